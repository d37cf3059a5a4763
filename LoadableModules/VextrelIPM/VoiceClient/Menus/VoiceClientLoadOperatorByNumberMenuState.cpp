// The load-operator-by-number menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientLoadOperatorByNumberMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <stdexcept>

namespace {
// Fetches the operators of one team and lets the operator pick one by spelling a number on a
// wheel. doEnter sends the request and returns; the answer arrives in operListComplete, which
// hands the list to numberLookup and opens the entry. Button messages then turn the wheel or
// select, and selectWheelEntry decides after each selection whether to load, take back a digit,
// start over or go on. The flag listReady bars selections before the list is there, and leaving
// makes a late answer go unheeded.
constexpr uint16_t SYSTRING_BEFORE_NAME = 61;
constexpr uint16_t SYSTRING_AFTER_NAME = 177;
constexpr uint16_t SYSTRING_NO_OPERATOR = 178;
constexpr uint16_t SYSTRING_WHEEL_DONE = 179;
constexpr uint16_t SYSTRING_ENTERED_BEFORE = 180;
constexpr uint16_t SYSTRING_NUMBER_AFTER = 181;
constexpr uint16_t SYSTRING_PROMPT = 182;
constexpr uint16_t SYSTRING_NO_PREFIX_BEFORE = 183;
constexpr uint16_t SYSTRING_NO_PREFIX_AFTER = 184;
constexpr uint16_t SYSTRING_NOT_FOUND_BEFORE = 185;
constexpr uint16_t SYSTRING_FOUND_BEFORE = 186;
constexpr uint16_t SYSTRING_FOUND_AFTER = 187;

[[maybe_unused]] VoiceClientLoadOperatorByNumberMenuState* const theInstance =
    VoiceClientLoadOperatorByNumberMenuState::instance();
} // namespace

VoiceClientLoadOperatorByNumberMenuState* VoiceClientLoadOperatorByNumberMenuState::instance() {
    static VoiceClientLoadOperatorByNumberMenuState state;
    return &state;
}

VoiceClientLoadOperatorByNumberMenuState::VoiceClientLoadOperatorByNumberMenuState()
    : VoiceClientMenuState(L"Load operator by number menu") {}

// The lookup and both flags are reset before the request goes out, because operListComplete reads
// leaving and sets listReady; resetting them afterwards could wipe out an answer that has already
// come.
void VoiceClientLoadOperatorByNumberMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    getStateMachine()->pauseTimer();
    numberLookup.reset();
    leaving = false;
    listReady = false;
    startBusyIndication();
    try {
        getVoiceClientMgmtService()->getOperList(
            VoiceClientLoadOperatorByNumberMenuState::OPERATOR_NUMBER_TEAM);
    } catch (const std::runtime_error& error) {
        // If this menu is no longer the current state, the error goes on to the caller; exiting to
        // idle from here would pull the machine out of whichever state has taken over.
        if (!isCurrent())
            throw;
        logException(L"VoiceClientLoadOperatorByNumberMenuState::doEnter: ", error);
        getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_OPERATOR_FILES);
        exitMenu(VoiceClientIdleState::instance());
    }
}

// After a successful answer the busy indication has already been stopped in operListComplete, so
// stopBusyIndication is called a second time on leaving.
void VoiceClientLoadOperatorByNumberMenuState::doLeave() {
    stopBusyIndication();
}

// Once leaving is set, the answer is dropped, so it cannot speak or change the state any more. The
// status is checked before the list, and a null list is treated like an empty one. Both failures
// report an error and go to idle.
void VoiceClientLoadOperatorByNumberMenuState::operListComplete(int32_t status, ResponseList operators) {
    if (leaving)
        return;
    if (status != 0) {
        getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_OPERATOR_FILES);
        exitMenu(VoiceClientIdleState::instance());
        return;
    }
    if (!operators || operators->empty()) {
        getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_NO_OPERATORS_IN_TEAM);
        exitMenu(VoiceClientIdleState::instance());
        return;
    }
    getVoiceClientUtilities()->postMessage(MSG_REQUEST_STARTED);
    stopBusyIndication();
    // The list is moved into the lookup, so operators must not be used after this line. listReady
    // follows only once the lookup holds the list.
    numberLookup.setOperatorList(std::move(operators));
    listReady = true;
    speakNumberEntryIntro();
}

void VoiceClientLoadOperatorByNumberMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    // Turning the wheel works even before the list has arrived; only selecting waits for it. Each
    // turn cuts off killable speech, so the new entry is heard at once. The address of leaving is
    // passed along so that the button handling can set it.
    handleButtons(header, data,
                  {[this] {
                       wheelUp();
                       killSpeech(SPK_KILL_KILLABLE);
                       speakWheelEntry();
                   },
                   [this] {
                       wheelDown();
                       killSpeech(SPK_KILL_KILLABLE);
                       speakWheelEntry();
                   },
                   [this] { selectWheelEntry(); }, &leaving});
}

bool VoiceClientLoadOperatorByNumberMenuState::isItemEnabled(VoiceClientStateMachine*) {
    return false;
}

void VoiceClientLoadOperatorByNumberMenuState::speakPrompt() {
    const std::wstring text = systringText(SYSTRING_PROMPT);
    getVoiceClientUtilities()->displayTextType8(text);
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientLoadOperatorByNumberMenuState::speakNumberEntryIntro() {
    const std::wstring name = getVoiceClientUtilities()->getOperatorName();
    std::wstring text;
    if (name.empty()) {
        text = systringText(SYSTRING_NO_OPERATOR);
        speakText(text, Vextrel::Speak::FLAG_KILLABLE);
    } else {
        text = speakComposed(SYSTRING_BEFORE_NAME, name, SYSTRING_AFTER_NAME, Vextrel::Speak::FLAG_KILLABLE);
    }
    speakWheelEntry();
    // Shown after speakWheelEntry, which puts the wheel word on the display itself; in the
    // opposite order the wheel word would replace the introduction.
    getVoiceClientUtilities()->displayTextType8(text);
}

void VoiceClientLoadOperatorByNumberMenuState::wheelUp() {
    numberLookup.next();
}

void VoiceClientLoadOperatorByNumberMenuState::wheelDown() {
    numberLookup.previous();
}

void VoiceClientLoadOperatorByNumberMenuState::speakWheelEntry() {
    const std::wstring text =
        numberLookup.isDonePosition() ? systringText(SYSTRING_WHEEL_DONE) : numberLookup.getCurrentWord();
    getVoiceClientUtilities()->displayTextType8(text);
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
}

// The order of the checks matters: a match wins, then a dead end, then the end of the entry. Take
// the operator numbers 12 and 345. Selecting 1 is repeated and the entry goes on; a following 9
// gives 19, with which no number begins, so it falls back to 1. Selecting 3, 4 and then done
// reports 34 as not found and starts over.
void VoiceClientLoadOperatorByNumberMenuState::selectWheelEntry() {
    if (!listReady) {
        logInfo(
            L"VoiceClientLoadOperatorByNumberMenuState: operator list not received yet, selection ignored");
        return;
    }
    numberLookup.select();
    if (numberLookup.isFound()) {
        speakOperatorFound();
        // The operator is set as pending before the state change, so the load state finds it when
        // it is entered.
        getStateMachine()->pendingOperator = std::make_shared<Operator>(numberLookup.getOperator());
        getStateMachine()->changeState(VoiceClientLoadOperatorState::instance());
        return;
    }
    if (!numberLookup.hasPinStartingWith()) {
        // Spoken before the digit is removed, since the sentence reads the entered number;
        // afterwards it would name 1 instead of the rejected 19.
        speakNoSuchPrefix();
        numberLookup.removeLastDigit();
        speakWheelEntry();
        return;
    }
    if (numberLookup.isComplete()) {
        // Done without any digit leads to the prompt and help instead of a not-found message. As
        // above, the message comes before restartSelection, while the entered digits are still
        // there.
        if (numberLookup.getEnteredNumber().empty())
            speakPromptAndHelp();
        else
            speakNumberNotFound();
        numberLookup.restartSelection();
        speakWheelEntry();
        return;
    }
    speakEnteredNumber();
    speakWheelEntry();
}

std::wstring VoiceClientLoadOperatorByNumberMenuState::getSpelledNumber() {
    // The spell tags make the speech engine read the digits one by one: 12 is heard as one, two
    // and not as twelve.
    return L"<spell>" + numberLookup.getEnteredNumber() + L"</spell>";
}

void VoiceClientLoadOperatorByNumberMenuState::speakNumberSentence(uint16_t first, uint16_t second) {
    speakComposed(first, getSpelledNumber(), second, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientLoadOperatorByNumberMenuState::speakEnteredNumber() {
    speakNumberSentence(SYSTRING_ENTERED_BEFORE, SYSTRING_NUMBER_AFTER);
}

void VoiceClientLoadOperatorByNumberMenuState::speakNoSuchPrefix() {
    speakNumberSentence(SYSTRING_NO_PREFIX_BEFORE, SYSTRING_NO_PREFIX_AFTER);
}

void VoiceClientLoadOperatorByNumberMenuState::speakNumberNotFound() {
    speakNumberSentence(SYSTRING_NOT_FOUND_BEFORE, SYSTRING_NUMBER_AFTER);
}

// With recorded speech loaded, the sentence is spoken in three parts and the operator's name is
// left out. Otherwise it is a single text ending with the name, spoken non-killable because the
// caller changes the state right afterwards.
void VoiceClientLoadOperatorByNumberMenuState::speakOperatorFound() {
    if (getSpeakService()->isRecordedSpeechLoaded()) {
        speakSystringText(SYSTRING_FOUND_BEFORE, Vextrel::Speak::FLAG_KILLABLE);
        speakText(getSpelledNumber(), Vextrel::Speak::FLAG_KILLABLE);
        speakSystringPrompt(SYSTRING_FOUND_AFTER);
        return;
    }
    speakText(systringText(SYSTRING_FOUND_BEFORE) + getSpelledNumber() + systringText(SYSTRING_FOUND_AFTER) +
                  numberLookup.getOperator().getOperName(),
              Vextrel::Speak::FLAG_NON_KILLABLE);
}
