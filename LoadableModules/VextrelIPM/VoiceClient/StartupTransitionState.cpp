#include "LoadableModules/VextrelIPM/VoiceClient/StartupTransitionState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientStateMachine.h"

VoiceClientStartupTransitionState::VoiceClientStartupTransitionState()
    : VoiceClientState(L"Startup Transition") {}

VoiceClientStartupTransitionState* VoiceClientStartupTransitionState::instance() {
    static VoiceClientStartupTransitionState state;
    return &state;
}

void VoiceClientStartupTransitionState::doEnter() {
    VoiceClientStateMachine* machine = getStateMachine();
    machine->startupTemplateRoute = false;
    if (machine->isAutoPairingAllowed()) {
        machine->changeState(VoiceClientPairingWirelessHeadsetState::instance());
        return;
    }
    if (!machine->tryGoOnAir())
        machine->changeState(VoiceClientIdleState::instance());
}

void VoiceClientStartupTransitionState::handleMessage(const PMS_MSG_HEADER*, const void*) {}
