// The on-air running task state.
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientOnAirRunningTaskState.h"

#include "LoadableModules/TaskRunner/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/BtDiscoverableMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VSpeakServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <string>

namespace {

constexpr int32_t KILL_ALL_SPEECH = 1;
constexpr uint32_t PROMPT_TRAINING_BUSY = 166;
constexpr int32_t KILLABLE = 1;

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
        utilities->setDialoguePhase(7);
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
    getSpeakService()->VKillSpeech(KILL_ALL_SPEECH);
    getStateMachine()->speakPhrase(PROMPT_TRAINING_BUSY, false, false, KILLABLE);
}

void VoiceClientOnAirRunningTaskState::markOperatorSettingsChanged() {
    if (const auto current = getStateMachine()->currentOperator)
        current->setParamsNeedUpdating(true);
}

void VoiceClientOnAirRunningTaskState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    const uint16_t type = header->msgType;
    if (type == 6010) {
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    }
    const bool offeredToTask = type == 6000 || type == 6001 || type == 6002 || type == 6003;
    const bool leavesAir = type == 1012 || type == 1013 || type == 6006;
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
    case 6000:
        if (!runner->handleButton2()) {
            inactivateRunner();
            speak->VKillSpeech(KILL_ALL_SPEECH);
            speakSleepPromptOnce();
            getStateMachine()->changeState(VoiceClientIdleState::instance());
        }
        return;
    case 6001:
        if (!runner->handleButton0()) {
            speak->VKillSpeech(KILL_ALL_SPEECH);
            getVoiceClientUtilities()->volumeUp();
            markOperatorSettingsChanged();
        }
        return;
    case 6002:
        if (!runner->handleButton1()) {
            speak->VKillSpeech(KILL_ALL_SPEECH);
            getVoiceClientUtilities()->volumeDown();
            markOperatorSettingsChanged();
        }
        return;
    case 6003:
        if (!runner->handleButton3())
            getStateMachine()->enterMainMenu();
        return;
    default:
        speak->VKillSpeech(KILL_ALL_SPEECH);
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
