// The network authentication check state: the check's result message and the messages that
// stop it or are passed to it.
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientNetworkAuthenticationCheckState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/NetAuthCheck/NETAUTH.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <cstring>

namespace {
[[maybe_unused]] VoiceClientNetworkAuthenticationCheckState* const theInstance =
    VoiceClientNetworkAuthenticationCheckState::instance();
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
    case MSG_HEADSET_CONNECTED:
    case MSG_HEADSET_DISCONNECTED:
    case PMS_EVENT_YELLOW_BUTTON:
        getVoiceClientUtilities()->stopNetworkAuthCheck();
        getSpeakService()->VKillSpeech(SPK_KILL_ALL);
        returnToIdle();
        return;
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
    case PMS_EVENT_OPERATOR_BUTTON:
        getVoiceClientUtilities()->sendNetworkAuthCheckMessage(type);
        return;
    case PMS_EVENT_PREPARE_TERM_OFF:
        getVoiceClientUtilities()->stopNetworkAuthCheck();
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    case PMS_MSG_NETAUTH_RESULT: {
        // The result is the body's first 32-bit value; a body too short to hold one is a failed
        // check.
        uint32_t result = 0;
        if (body == nullptr || header->dataLen < sizeof result) {
            returnToIdle();
            return;
        }
        std::memcpy(&result, body, sizeof result);
        if (result == NETAUTH_RESULT_SUCCESS) {
            getStateMachine()->changeState(VoiceClientOnAirRunningTaskState::instance());
        } else if (result != NETAUTH_RESULT_STOPPED) {
            if (result == NETAUTH_RESULT_PMS_ERROR)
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
