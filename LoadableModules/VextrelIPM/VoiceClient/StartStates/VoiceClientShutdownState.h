// VoiceClientShutdownState: the dialogue's last state. On entry it shuts the task runner down and
// prepares the voice client for power off; it then ignores every message and is never left.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

class VoiceClientShutdownState : public VoiceClientState {
public:
    static VoiceClientShutdownState* instance();

    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;

private:
    VoiceClientShutdownState();
};
