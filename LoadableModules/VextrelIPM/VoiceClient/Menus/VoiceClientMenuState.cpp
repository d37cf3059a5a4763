// The common base of the voice menus.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"

#include <stdexcept>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {
constexpr uint16_t SYSTRING_NO_OPERATOR = 19;
constexpr uint16_t SYSTRING_HELP = 159;
constexpr uint16_t SYSTRING_MENU_CANCELED = 161;
constexpr uint16_t SYSTRING_DEFAULT_PROMPT = 173;
} // namespace

VoiceClientMenuState::VoiceClientMenuState(const std::wstring& name) : VoiceClientState(name) {}

VoiceClientMenuState::BorrowedMachine::BorrowedMachine(VoiceClientMenuState& state,
                                                       VoiceClientStateMachine* stateMachine)
    : m_state(state), m_alreadyEntered(state.isCurrent()) {
    // A menu asked while it is itself current keeps its machine.
    if (!m_alreadyEntered)
        m_state.setStateMachine(stateMachine);
}

VoiceClientMenuState::BorrowedMachine::~BorrowedMachine() {
    if (!m_alreadyEntered)
        m_state.clearStateMachine();
}

bool VoiceClientMenuState::isLeavingMessage(uint16_t type) {
    switch (type) {
    case PMS_EVENT_YELLOW_BUTTON:
    case MSG_HEADSET_CONNECTED:
    case MSG_HEADSET_DISCONNECTED:
    case MSG_FOCUS_LOST:
    case PMS_EVENT_CRADLED:
    case PMS_EVENT_PREPARE_TERM_OFF:
        return true;
    default:
        return false;
    }
}

int32_t VoiceClientMenuState::getMsToWait() {
    return getStateMachine()->getMsLeftToWait();
}

void VoiceClientMenuState::doEnter() {
    getStateMachine()->resetTimer();
}

void VoiceClientMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    const uint16_t type = messageType(header);
    VoiceClientStateMachine* machine = getStateMachine();
    switch (type) {
    case MSG_TIMER_EXPIRED:
        machine->updateTimer();
        if (!machine->isTimeoutLimitExceeded()) {
            speakPromptAndHelp();
            machine->restartTimer();
        } else {
            speakMenuCanceled();
            exitMenu(VoiceClientIdleState::instance());
        }
        break;
    case MSG_REQUEST_STARTED:
        machine->resetTimer();
        break;
    case MSG_HEADSET_CONNECTED:
        exitMenu(VoiceClientIdleState::instance());
        break;
    case MSG_HEADSET_DISCONNECTED:
    case MSG_FOCUS_LOST:
    case PMS_EVENT_YELLOW_BUTTON:
    case PMS_EVENT_CRADLED:
        killSpeech(SPK_KILL_ALL);
        speakMenuCanceled();
        exitMenu(VoiceClientIdleState::instance());
        break;
    case PMS_EVENT_PREPARE_TERM_OFF:
        killSpeech(SPK_KILL_KILLABLE);
        machine->changeState(VoiceClientShutdownState::instance());
        break;
    case PMS_EVENT_PAIRING_BUTTONS:
        exitMenu(VoiceClientIdleState::instance());
        machine->processMessage(header, data);
        break;
    default:
        logWarn(L"Unhandled message in base menu state handler: " + std::to_wstring(type));
        break;
    }
}

void VoiceClientMenuState::handleButtons(const PMS_MSG_HEADER* header, const void* data,
                                         const ButtonActions& actions) {
    const uint16_t type = messageType(header);
    switch (type) {
    case PMS_EVENT_PLUS_BUTTON:
        getStateMachine()->resetTimer();
        actions.up();
        return;
    case PMS_EVENT_MINUS_BUTTON:
        getStateMachine()->resetTimer();
        actions.down();
        return;
    case PMS_EVENT_OPERATOR_BUTTON:
        getStateMachine()->resetTimer();
        actions.choose();
        return;
    default:
        if (actions.leaving && isLeavingMessage(type))
            *actions.leaving = true;
        VoiceClientMenuState::handleMessage(header, data);
        return;
    }
}

void VoiceClientMenuState::speakItemName(VoiceClientStateMachine*) {}

bool VoiceClientMenuState::isItemEnabled(VoiceClientStateMachine*) {
    return true;
}

void VoiceClientMenuState::speakPrompt() {
    speakSystringText(SYSTRING_DEFAULT_PROMPT, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientMenuState::speakPromptAndHelp() {
    speakPrompt();
    speakHelp();
}

void VoiceClientMenuState::speakHelp() {
    speakSystringText(SYSTRING_HELP, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientMenuState::speakMenuCanceled() {
    const std::wstring text = systringText(SYSTRING_MENU_CANCELED);
    killSpeech(SPK_KILL_ALL);
    speakText(text, Vextrel::Speak::FLAG_NON_KILLABLE);
    getVoiceClientUtilities()->displayText(text);
}

void VoiceClientMenuState::exitMenu(VoiceClientState* target) {
    announceIdle();
    getStateMachine()->changeState(target);
}

bool VoiceClientMenuState::isOperatorLoaded() {
    return getVoiceClientUtilities()->hasOperatorName();
}

void VoiceClientMenuState::speakCurrentOperator() {
    getVoiceClientUtilities()->speakCurrentOperator();
}

void VoiceClientMenuState::speakNoOperatorLoaded() {
    speakSystringText(SYSTRING_NO_OPERATOR, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientMenuState::speakItemNameSystring(VoiceClientStateMachine* stateMachine, uint16_t systringId) {
    BorrowedMachine borrowed(*this, stateMachine);
    speakSystringText(systringId, Vextrel::Speak::FLAG_KILLABLE);
}

std::wstring VoiceClientMenuState::systringText(uint16_t systringId) {
    const wchar_t* text = getSystringService()->getSystring(systringId);
    return text ? std::wstring(text) : std::wstring();
}

void VoiceClientMenuState::speakText(const std::wstring& text, uint32_t flags) {
    getSpeakService()->VSpeakTxt(text, flags, nullptr);
}

void VoiceClientMenuState::speakSystringText(uint16_t systringId, uint32_t flags) {
    speakText(systringText(systringId), flags);
}

void VoiceClientMenuState::killSpeech(int32_t killType) {
    getSpeakService()->VKillSpeech(killType);
}

void VoiceClientMenuState::speakSystringPrompt(uint16_t systringId) {
    std::wstring text = systringText(systringId);
    uint32_t offset = 0;
    uint8_t format = 0;
    if (!getSpeakService()->findRecordedPrompt(text, offset, format))
        text.erase(0, text.find_first_not_of(L". "));
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
}

std::wstring VoiceClientMenuState::speakComposed(uint16_t first, const std::wstring& variable,
                                                 uint16_t second, uint32_t flags) {
    const std::wstring firstText = systringText(first);
    const std::wstring composed = firstText + variable + systringText(second);
    if (getSpeakService()->isRecordedSpeechLoaded()) {
        speakText(firstText, flags);
        speakText(variable, flags);
        speakSystringPrompt(second);
    } else {
        speakText(composed, flags);
    }
    return composed;
}

void VoiceClientMenuState::startBusyIndication() {
    getVoiceClientUtilities()->setComputationBusy();
    getSpeakService()->startSystemBusyBeep();
}

void VoiceClientMenuState::stopBusyIndication() {
    getVoiceClientUtilities()->clearComputationBusy();
    getSpeakService()->stopPeriodicBeep();
}

void VoiceClientMenuState::stepForward(size_t& cursor, size_t count) {
    if (count == 0)
        return;
    if (cursor < count)
        ++cursor;
    if (cursor >= count)
        cursor = 0;
}

void VoiceClientMenuState::stepBack(size_t& cursor, size_t count) {
    if (count == 0)
        return;
    if (cursor == 0 || cursor > count)
        cursor = count;
    --cursor;
}

std::shared_ptr<BluetoothCommChannel>
VoiceClientMenuState::findPrinterChannel(const std::wstring& resultLog) {
    const auto service = getBluetoothService();
    std::shared_ptr<BluetoothCommChannel> named;
    const bool found = service && service->findChannel(BluetoothMgmtServiceV1::BT_PRINT, named);
    logInfo(resultLog + (found ? L"1" : L"0"));
    // The caller decides on the channel itself, not on the service's answer.
    return named;
}

bool VoiceClientMenuState::isCurrent() {
    try {
        return getStateMachine()->getCurrentState() == this;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

void VoiceClientMenuState::logException(const std::wstring& prefix, const std::exception& error) {
    const char* what = error.what();
    // An exception's text may carry what a server or a task sent.
    logWarn(prefix + (what && *what ? DidaruzuDovodoro::loggablePeerText(std::string_view(what))
                                    : std::wstring(L"Unknown exception")));
}
