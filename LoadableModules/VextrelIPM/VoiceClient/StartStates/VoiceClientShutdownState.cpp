// The shutdown state: runner shut down, power-off preparation, and the phase it answers.
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

#include <stdexcept>

namespace {
[[maybe_unused]] VoiceClientShutdownState* const theInstance = VoiceClientShutdownState::instance();
} // namespace

VoiceClientShutdownState* VoiceClientShutdownState::instance() {
    static VoiceClientShutdownState state;
    return &state;
}

VoiceClientShutdownState::VoiceClientShutdownState() : VoiceClientState(L"Shutdown") {}

void VoiceClientShutdownState::doEnter() {
    // A runner that refuses is logged by the base; the terminal is prepared for power off anyway.
    try {
        shutdownRunner();
    } catch (const std::runtime_error&) {
    }
    const auto utilities = getVoiceClientUtilities();
    utilities->setDialoguePhase(utilities->prepareForPowerOff());
}

void VoiceClientShutdownState::handleMessage(const PMS_MSG_HEADER*, const void*) {}
