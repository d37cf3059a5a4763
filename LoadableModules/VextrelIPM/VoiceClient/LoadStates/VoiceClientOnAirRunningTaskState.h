// The on-air running task state: the task runner leads the dialogue; this state wakes it, offers it
// the buttons first and answers its requests (sleep, volume, restart, power status, report problem).
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

class VoiceClientOnAirRunningTaskState : public VoiceClientState {
public:
    static VoiceClientOnAirRunningTaskState* instance();

    void runnerSleep() override;
    void runnerVolumeUp() override;
    void runnerVolumeDown() override;
    void runnerRestart() override;
    void runnerPowerStatus() override;
    void runnerReportProblem() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;

private:
    VoiceClientOnAirRunningTaskState();

    void speakSleepPromptOnce();
    void speakTrainingBusy();
    // The operator's volume changed: their settings go to the server when the state is left.
    void markOperatorSettingsChanged();

    bool sleepPromptSpoken = false;
};
