#include "LoadableModules/VextrelIPM/VoiceClient/Machine/StartupTransitionState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"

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
