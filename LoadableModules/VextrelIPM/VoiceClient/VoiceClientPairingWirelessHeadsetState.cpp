// The pairing wireless headset state.
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientPairingWirelessHeadsetState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/VSpeakServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientStartupState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

namespace {

constexpr uint32_t PROMPT_PAIRING = 194;
constexpr uint32_t PROMPT_SEARCH_FAILED = 195;
constexpr uint32_t PROMPT_PAIRING_ENDED = 161;
constexpr int32_t KILLABLE = 1;
constexpr int32_t NON_KILLABLE = 2;
constexpr uint32_t WIRELESS_HEADSET = 101;

} // namespace

VoiceClientPairingWirelessHeadsetState* VoiceClientPairingWirelessHeadsetState::instance() {
    static VoiceClientPairingWirelessHeadsetState state;
    return &state;
}

// Unlike the idle state it holds off the inactivity power-off, as a low-priority activity.
VoiceClientPairingWirelessHeadsetState::VoiceClientPairingWirelessHeadsetState()
    : VoiceClientIdleState(L"PairingWirelessHeadset") {
    inhibitsInactivityPowerOff = true;
    lowPriorityActivity = true;
}

int32_t VoiceClientPairingWirelessHeadsetState::getMsToWait() {
    return -1;
}

void VoiceClientPairingWirelessHeadsetState::doEnter() {
    searchFinished = false;
    const auto utilities = getVoiceClientUtilities();
    utilities->setDialoguePhase(1);
    utilities->setDravoPairingInProgress(true);
    inactivateRunner();
    getStateMachine()->speakPhrase(PROMPT_PAIRING, false, false, KILLABLE);
    getSpeakService()->startPeriodicBeep(30, 20, 1, 500);
}

void VoiceClientPairingWirelessHeadsetState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    const auto utilities = getVoiceClientUtilities();
    const bool pairing = utilities->isDravoPairingInProgress();
    const uint16_t type = header->msgType;
    switch (type) {
    case 1001:
        logInfo(L"Ignoring oper load commands in wireless headset state");
        return;
    case 1002:
    case 1003:
        logInfo(L"Ignoring task load commands in wireless headset state");
        return;
    case 1073:
        logInfo(L"Ignoring voice load commands in wireless headset state");
        return;
    case 1012:
        if (utilities->getAudioInterfaceValue() == WIRELESS_HEADSET)
            return;
        endPairing(true);
        return;
    case 1013:
        logInfo(L"VC: got headset disconnect message, while pairing wireless. Ignoring");
        return;
    case 6000:
        logInfo(L"VC: Can't abort Pairing - Ignoring  yellow button");
        return;
    case 6003:
        logInfo(L"VC: Can't abort Pairing - Ignoring operator button");
        return;
    case 6030:
    case 6031:
        if (pairing)
            logInfo(L"VC: Ignoring 2nd pairing request (already pairing)");
        else if (utilities->isPairingAllowed(type))
            getStateMachine()->changeState(this);
        else
            logInfo(L"Failed to start DRAVO headset search while already in pairing state.");
        return;
    case 6032:
        searchFinished = true;
        searchFailureCount = 0;
        utilities->setDravoPairingInProgress(false);
        getSpeakService()->stopPeriodicBeep();
        endPairing(false);
        return;
    case 6033:
        searchFinished = true;
        utilities->setDravoPairingInProgress(false);
        getSpeakService()->stopPeriodicBeep();
        getStateMachine()->speakPhrase(PROMPT_SEARCH_FAILED, false, false, KILLABLE);
        if (++searchFailureCount >= searchFailureLimit) {
            utilities->sendTerminalStateToDialog();
            searchFailureCount = 0;
        }
        endPairing(!utilities->isHeadsetIdKnown());
        return;
    case 6034:
        return;
    default:
        VoiceClientIdleState::handleMessage(header, data);
        return;
    }
}

void VoiceClientPairingWirelessHeadsetState::endPairing(bool announce) {
    VoiceClientStateMachine* machine = getStateMachine();
    if (machine->startupChainActive) {
        machine->changeState(VoiceClientStartupState::instance());
        return;
    }
    if (announce)
        announceIdle();
    machine->changeState(VoiceClientIdleState::instance());
}

void VoiceClientPairingWirelessHeadsetState::doLeave() {
    const auto utilities = getVoiceClientUtilities();
    const bool wasPairing = utilities->isDravoPairingInProgress();
    utilities->setDravoPairingInProgress(false);
    if (searchFinished)
        return;
    if (wasPairing)
        utilities->stopDravoPairingSearch();
    getSpeakService()->stopPeriodicBeep();
    getStateMachine()->speakPhrase(PROMPT_PAIRING_ENDED, false, false, NON_KILLABLE);
}
