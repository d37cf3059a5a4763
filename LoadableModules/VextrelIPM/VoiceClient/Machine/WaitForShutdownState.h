// A parking state: the dialogue waits only for the turn-off message.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

// "Wait for Shutdown": 6010 leads to the Shutdown state; every other message is logged.
class VoiceClientWaitForShutdownState : public VoiceClientState {
public:
    static VoiceClientWaitForShutdownState* instance();

    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;

private:
    VoiceClientWaitForShutdownState();
};
