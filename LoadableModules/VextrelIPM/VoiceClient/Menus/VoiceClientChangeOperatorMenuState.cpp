// The change-operator menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeOperatorMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientLoadOperatorByNumberMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <exception>

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 149;
constexpr uint16_t SYSTRING_REQUESTING_LIST = 60;
constexpr uint16_t SYSTRING_OPERATORS_BEFORE_NAME = 61;
constexpr uint16_t SYSTRING_OPERATORS_AFTER_NAME = 62;
constexpr uint16_t SYSTRING_OPERATORS_NO_OPERATOR = 63;
constexpr uint16_t SYSTRING_OPERATOR_PROMPT = 64;
constexpr uint16_t SYSTRING_TEAMS_ARRIVED = 66;
constexpr uint16_t SYSTRING_TEAM_PROMPT = 67;
constexpr uint16_t SYSTRING_NO_TEAMS = 90;

[[maybe_unused]] VoiceClientChangeOperatorMenuState* const theInstance =
    VoiceClientChangeOperatorMenuState::instance();
} // namespace

VoiceClientChangeOperatorMenuState* VoiceClientChangeOperatorMenuState::instance() {
    static VoiceClientChangeOperatorMenuState state;
    return &state;
}

VoiceClientChangeOperatorMenuState::VoiceClientChangeOperatorMenuState()
    : VoiceClientMenuState(L"Change operator menu") {}

void VoiceClientChangeOperatorMenuState::doEnter() {
    try {
        VoiceClientMenuState::doEnter();
        getStateMachine()->pauseTimer();
        operatorListMode = false;
        listReady = false;
        leaving = false;
        getVoiceClientUtilities()->waitUntilRecognizerIdle();
        const std::wstring text = systringText(SYSTRING_REQUESTING_LIST);
        speakText(text, Vextrel::Speak::FLAG_KILLABLE);
        getVoiceClientUtilities()->displayTextType8(text);
        startBusyIndication();
        getVoiceClientMgmtService()->getOperTeamsList();
    } catch (const std::exception& error) {
        if (!isCurrent())
            throw;
        logException(L"VoiceClientChangeOperatorMenuState::doEnter: ", error);
        failToIdle();
    }
}

void VoiceClientChangeOperatorMenuState::doLeave() {
    stopBusyIndication();
}

void VoiceClientChangeOperatorMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    handleButtons(header, data,
                  {[this] { nextEntry(); }, [this] { previousEntry(); }, [this] { onOper(); }, &leaving});
}

void VoiceClientChangeOperatorMenuState::nextEntry() {
    if (!listReady)
        return;
    stepForward(listCursor, currentList->size());
    speakCurrentEntry();
}

void VoiceClientChangeOperatorMenuState::previousEntry() {
    if (!listReady)
        return;
    stepBack(listCursor, currentList->size());
    speakCurrentEntry();
}

void VoiceClientChangeOperatorMenuState::speakCurrentEntry() {
    const std::wstring name = (*currentList)[listCursor].spokenName;
    killSpeech(SPK_KILL_KILLABLE);
    speakText(name, Vextrel::Speak::FLAG_KILLABLE);
    getVoiceClientUtilities()->displayTextType8(name);
}

void VoiceClientChangeOperatorMenuState::onOper() {
    if (!listReady)
        return;
    try {
        if (!operatorListMode) {
            if (atMenuStart()) {
                speakPromptAndHelp();
                return;
            }
            const std::wstring teamKey = (*currentList)[listCursor].key;
            operatorListMode = true;
            listReady = false;
            const std::wstring text = systringText(SYSTRING_REQUESTING_LIST);
            speakText(text, Vextrel::Speak::FLAG_KILLABLE);
            getVoiceClientUtilities()->displayTextType8(text);
            startBusyIndication();
            if (teamKey == VoiceClientLoadOperatorByNumberMenuState::OPERATOR_NUMBER_TEAM) {
                getStateMachine()->changeState(VoiceClientLoadOperatorByNumberMenuState::instance());
                return;
            }
            getStateMachine()->pauseTimer();
            getVoiceClientMgmtService()->getOperList(teamKey);
            return;
        }
        if (atMenuStart()) {
            speakPrompt();
            return;
        }
        const auto& entry = (*currentList)[listCursor];
        Operator chosen;
        chosen.setOperatorPk(entry.key);
        chosen.setOperName(entry.spokenName);
        getStateMachine()->pendingOperator = std::make_shared<Operator>(chosen);
        getStateMachine()->changeState(VoiceClientLoadOperatorState::instance());
    } catch (const std::exception& error) {
        if (!isCurrent())
            throw;
        logException(L"VoiceClientChangeOperatorMenuState::onOper: ", error);
        failToIdle();
    }
}

void VoiceClientChangeOperatorMenuState::operTeamsComplete(int32_t status, ResponseList teams) {
    if (leaving)
        return;
    if (status != 0) {
        failToIdle();
        return;
    }
    if (!teams || teams->empty()) {
        speakSystringText(SYSTRING_NO_TEAMS, Vextrel::Speak::FLAG_NON_KILLABLE);
        exitMenu(VoiceClientIdleState::instance());
        return;
    }
    getVoiceClientUtilities()->postMessage(MSG_REQUEST_STARTED);
    stopBusyIndication();
    speakTeamListPrompt();
    setList(std::move(teams));
}

void VoiceClientChangeOperatorMenuState::operListComplete(int32_t status, ResponseList operators) {
    if (leaving)
        return;
    if (status != 0) {
        failToIdle();
        return;
    }
    if (!operators || operators->empty()) {
        getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_NO_OPERATORS_IN_TEAM);
        exitMenu(VoiceClientIdleState::instance());
        return;
    }
    getVoiceClientUtilities()->postMessage(MSG_REQUEST_STARTED);
    stopBusyIndication();
    speakOperatorListPrompt();
    setList(std::move(operators));
}

void VoiceClientChangeOperatorMenuState::setList(ResponseList list) {
    currentList = std::move(list);
    listCursor = currentList->size();
    listReady = true;
}

void VoiceClientChangeOperatorMenuState::speakTeamListPrompt() {
    const std::wstring text = systringText(SYSTRING_TEAMS_ARRIVED);
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
    getVoiceClientUtilities()->displayTextType8(text);
}

void VoiceClientChangeOperatorMenuState::speakOperatorListPrompt() {
    const std::wstring name = getVoiceClientUtilities()->getOperatorName();
    std::wstring text;
    if (name.empty()) {
        text = systringText(SYSTRING_OPERATORS_NO_OPERATOR);
        speakText(text, Vextrel::Speak::FLAG_KILLABLE);
    } else {
        text = speakComposed(SYSTRING_OPERATORS_BEFORE_NAME, name, SYSTRING_OPERATORS_AFTER_NAME,
                             Vextrel::Speak::FLAG_KILLABLE);
    }
    getVoiceClientUtilities()->displayTextType8(text);
}

void VoiceClientChangeOperatorMenuState::speakPrompt() {
    killSpeech(SPK_KILL_KILLABLE);
    const std::wstring text =
        systringText(operatorListMode ? SYSTRING_OPERATOR_PROMPT : SYSTRING_TEAM_PROMPT);
    getVoiceClientUtilities()->displayTextType8(text);
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientChangeOperatorMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

void VoiceClientChangeOperatorMenuState::failToIdle() {
    getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_OPERATOR_FILES);
    exitMenu(VoiceClientIdleState::instance());
}
