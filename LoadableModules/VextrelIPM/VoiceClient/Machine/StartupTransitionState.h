// The state that ends start-up: pairing a wireless headset, going on air, or sleeping in Idle.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

// "Startup Transition": decides during its own entry and leaves again; it handles no message.
class VoiceClientStartupTransitionState : public VoiceClientState {
public:
    static VoiceClientStartupTransitionState* instance();

    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;

private:
    VoiceClientStartupTransitionState();
};
