// The network authentication check state: the check's result message and the messages that
// stop it or are passed to it.
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientNetworkAuthenticationCheckState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/VSpeakServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

#include <cstring>

namespace {
[[maybe_unused]] VoiceClientNetworkAuthenticationCheckState* const theInstance =
    VoiceClientNetworkAuthenticationCheckState::instance();

constexpr uint32_t CHECK_PASSED = 0;
constexpr uint32_t CHECK_SOFTWARE_ERROR = 2;
constexpr uint32_t CHECK_STOPPED = 3;
} // namespace

VoiceClientNetworkAuthenticationCheckState* VoiceClientNetworkAuthenticationCheckState::instance() {
    static VoiceClientNetworkAuthenticationCheckState state;
    return &state;
}

VoiceClientNetworkAuthenticationCheckState::VoiceClientNetworkAuthenticationCheckState()
    : VoiceClientState(L"Network authentication check") {}

void VoiceClientNetworkAuthenticationCheckState::doEnter() {
    const auto utilities = getVoiceClientUtilities();
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_NETWORK_AUTH_CHECK);
    utilities->startNetworkAuthCheck();
}

void VoiceClientNetworkAuthenticationCheckState::handleMessage(const PMS_MSG_HEADER* header,
                                                               const void* body) {
    const uint16_t type = header->msgType;
    switch (type) {
    case 1012: // headset connected
    case 1013: // headset disconnected
    case 6000: // yellow button
        getVoiceClientUtilities()->stopNetworkAuthCheck();
        getSpeakService()->VKillSpeech(1);
        returnToIdle();
        return;
    case 6001:
    case 6002:
    case 6003:
        getVoiceClientUtilities()->sendNetworkAuthCheckMessage(type);
        return;
    case 6010:
        getVoiceClientUtilities()->stopNetworkAuthCheck();
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    case 18000: {
        // The result is the body's first 32-bit value; a body too short to hold one is a failed
        // check.
        uint32_t result = 0;
        if (body == nullptr || header->dataLen < sizeof result) {
            returnToIdle();
            return;
        }
        std::memcpy(&result, body, sizeof result);
        if (result == CHECK_PASSED) {
            getStateMachine()->changeState(VoiceClientOnAirRunningTaskState::instance());
        } else if (result != CHECK_STOPPED) {
            if (result == CHECK_SOFTWARE_ERROR)
                logInfo(L"Software Error during Network Authentication Mode");
            returnToIdle();
        }
        return;
    }
    default:
        logWarn(L"Unhandled message in network authentication check state handler: " + std::to_wstring(type));
        return;
    }
}

void VoiceClientNetworkAuthenticationCheckState::returnToIdle() {
    announceIdle();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}
