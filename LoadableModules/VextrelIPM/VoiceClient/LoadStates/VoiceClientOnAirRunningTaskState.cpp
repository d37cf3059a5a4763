// The on-air running task state.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"

#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <string>

namespace {

constexpr uint32_t PROMPT_TRAINING_BUSY = 166;

} // namespace

VoiceClientOnAirRunningTaskState* VoiceClientOnAirRunningTaskState::instance() {
    static VoiceClientOnAirRunningTaskState state;
    return &state;
}

VoiceClientOnAirRunningTaskState::VoiceClientOnAirRunningTaskState()
    : VoiceClientState(L"On air running task") {}

void VoiceClientOnAirRunningTaskState::doEnter() {
    const auto utilities = getVoiceClientUtilities();
    utilities->applySidetoneLevel();
    utilities->enableSidetone();

    if (wakeupRunner()) {
        utilities->setDialoguePhase(VoiceClientUtilities::PHASE_ON_AIR);
        getRecognizerService()->ciaReportEvent(0);
        sleepPromptSpoken = false;
        utilities->sendEventControl6008();
        utilities->notifyOperatorRunningTask();
        return;
    }
    logWarn(L"Failed to wake up runner on 'on-air running task state - going idle");
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientOnAirRunningTaskState::speakSleepPromptOnce() {
    if (sleepPromptSpoken)
        return;
    announceIdle();
    sleepPromptSpoken = true;
}

void VoiceClientOnAirRunningTaskState::speakTrainingBusy() {
    getSpeakService()->VKillSpeech(SPK_KILL_ALL);
    getStateMachine()->speakPhrase(PROMPT_TRAINING_BUSY, false, false, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientOnAirRunningTaskState::markOperatorSettingsChanged() {
    if (const auto current = getStateMachine()->currentOperator)
        current->setParamsNeedUpdating(true);
}

void VoiceClientOnAirRunningTaskState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    const uint16_t type = header->msgType;
    if (type == PMS_EVENT_PREPARE_TERM_OFF) {
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    }
    const bool offeredToTask = type == PMS_EVENT_YELLOW_BUTTON || type == PMS_EVENT_PLUS_BUTTON ||
                               type == PMS_EVENT_MINUS_BUTTON || type == PMS_EVENT_OPERATOR_BUTTON;
    const bool leavesAir =
        type == MSG_HEADSET_CONNECTED || type == MSG_HEADSET_DISCONNECTED || type == PMS_EVENT_CRADLED;
    if (!offeredToTask && !leavesAir) {
        logWarn(L"Unhandled message in on-air running task state handler: " + std::to_wstring(type));
        return;
    }
    if (getRecognizerService()->isTrainingActive()) {
        speakTrainingBusy();
        return;
    }

    const auto runner = getRunnerService();
    const auto speak = getSpeakService();
    switch (type) {
    case PMS_EVENT_YELLOW_BUTTON:
        if (!runner->handleButton2()) {
            inactivateRunner();
            speak->VKillSpeech(SPK_KILL_ALL);
            speakSleepPromptOnce();
            getStateMachine()->changeState(VoiceClientIdleState::instance());
        }
        return;
    case PMS_EVENT_PLUS_BUTTON:
        if (!runner->handleButton0()) {
            speak->VKillSpeech(SPK_KILL_ALL);
            getVoiceClientUtilities()->volumeUp();
            markOperatorSettingsChanged();
        }
        return;
    case PMS_EVENT_MINUS_BUTTON:
        if (!runner->handleButton1()) {
            speak->VKillSpeech(SPK_KILL_ALL);
            getVoiceClientUtilities()->volumeDown();
            markOperatorSettingsChanged();
        }
        return;
    case PMS_EVENT_OPERATOR_BUTTON:
        if (!runner->handleButton3())
            getStateMachine()->enterMainMenu();
        return;
    default:
        speak->VKillSpeech(SPK_KILL_ALL);
        speakSleepPromptOnce();
        getStateMachine()->changeState(VoiceClientIdleState::instance());
        return;
    }
}

void VoiceClientOnAirRunningTaskState::runnerSleep() {
    speakSleepPromptOnce();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientOnAirRunningTaskState::runnerRestart() {
    inactivateRunner();
    if (!wakeupRunner()) {
        speakSleepPromptOnce();
        getStateMachine()->changeState(VoiceClientIdleState::instance());
    }
}

void VoiceClientOnAirRunningTaskState::runnerVolumeUp() {
    getVoiceClientUtilities()->volumeUp();
    markOperatorSettingsChanged();
}

void VoiceClientOnAirRunningTaskState::runnerVolumeDown() {
    getVoiceClientUtilities()->volumeDown();
    markOperatorSettingsChanged();
}

void VoiceClientOnAirRunningTaskState::runnerPowerStatus() {
    getVoiceClientUtilities()->speakBatteryStatus();
}

// A problem report is a debug snapshot followed by the log upload, as the report-problem menu makes it.
void VoiceClientOnAirRunningTaskState::runnerReportProblem() {
    getVoiceClientUtilities()->writeDebugSnapshot();
}

void VoiceClientOnAirRunningTaskState::doLeave() {
    if (const auto discoverable = getStateMachine()->getBtDiscoverableMgr())
        discoverable->updateDiscoverable();
    getVoiceClientUtilities()->disableSidetone();
    getRecognizerService()->ciaReportEvent(1);
    sendOperatorConfiguration(getStateMachine()->currentOperator);
}
