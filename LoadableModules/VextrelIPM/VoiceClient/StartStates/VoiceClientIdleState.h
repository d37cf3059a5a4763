// VoiceClientIdleState: the resting state the dialogue returns to, with the runner asleep or
// inactive. It starts work that is pending (task, operator and voice loads ordered by the server,
// template sending, automatic headset pairing), goes on air on the yellow button or a runner
// wake-up, opens the main menu on the operator button and changes the volume on up and down.
//
// The pairing and wireless-headset confirmation states derive from it and reuse its operations.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include <cstdint>
#include <string>

class VoiceClientIdleState : public VoiceClientState {
public:
    // The state the machine falls back to.
    static VoiceClientIdleState* instance();

    void runnerWakeup() override;
    // A task load that waited for the running task to allow its unload starts now.
    void runnerTaskPackageCanBeUnloaded() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;
    void doLeave() override;
    // Puts the runner to sleep only outside maintenance mode, with the focus and no headset
    // pairing running.
    void pauseRunner() override;

    // Each starts its kind of ordered load when it is pending and may start now, and answers
    // whether it changed the state.
    bool tryStartTaskLoad();
    bool tryStartOperatorLoad();
    bool tryStartVoiceLoad();
    // Loads the operator whose key is the number in decimal, when an operator load may start.
    bool loadOperatorByNumber(uint32_t number);

protected:
    // Derived states pass their own names. The idle family holds no inactivity power-off guard.
    explicit VoiceClientIdleState(std::wstring name);

    // The task, operator and voice loads tried in that order; true when one started.
    bool startPendingWork();

private:
    void preparePendingOperator();
    void preparePendingTaskPackage();
    void preparePendingVoiceModule();
};
