// The pairing wireless headset state.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SPEAK/SPK.h"

namespace {

constexpr uint32_t PROMPT_PAIRING = 194;
constexpr uint32_t PROMPT_SEARCH_FAILED = 195;
constexpr uint32_t PROMPT_PAIRING_ENDED = 161;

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
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_STARTUP);
    utilities->setDravoPairingInProgress(true);
    inactivateRunner();
    getStateMachine()->speakPhrase(PROMPT_PAIRING, false, false, Vextrel::Speak::FLAG_KILLABLE);
    getSpeakService()->startPeriodicBeep(30, 20, 1, 500);
}

void VoiceClientPairingWirelessHeadsetState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    const auto utilities = getVoiceClientUtilities();
    const bool pairing = utilities->isDravoPairingInProgress();
    const uint16_t type = header->msgType;
    switch (type) {
    case Vextrel::OperatorLoadActionItem::PMS_MSG_OPERATOR_LOAD_COMMAND:
        logInfo(L"Ignoring oper load commands in wireless headset state");
        return;
    case Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND:
    case Vextrel::Remote::PMS_MSG_REMOTE_TASK_LOAD_COMMAND:
        logInfo(L"Ignoring task load commands in wireless headset state");
        return;
    case Vextrel::LoadVoiceModuleActionItem::PMS_MSG_VOICE_LOAD_COMMAND:
        logInfo(L"Ignoring voice load commands in wireless headset state");
        return;
    case MSG_HEADSET_CONNECTED:
        if (utilities->getAudioInterfaceValue() == DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET)
            return;
        endPairing(true);
        return;
    case MSG_HEADSET_DISCONNECTED:
        logInfo(L"VC: got headset disconnect message, while pairing wireless. Ignoring");
        return;
    case PMS_EVENT_YELLOW_BUTTON:
        logInfo(L"VC: Can't abort Pairing - Ignoring  yellow button");
        return;
    case PMS_EVENT_OPERATOR_BUTTON:
        logInfo(L"VC: Can't abort Pairing - Ignoring operator button");
        return;
    case PMS_EVENT_PAIRING_BUTTONS:
    case PMS_EVENT_AUTO_PAIRING:
        if (pairing)
            logInfo(L"VC: Ignoring 2nd pairing request (already pairing)");
        else if (utilities->isPairingAllowed(type))
            getStateMachine()->changeState(this);
        else
            logInfo(L"Failed to start DRAVO headset search while already in pairing state.");
        return;
    case PMS_EVENT_HEADSET_SEARCH_COMPLETED:
        searchFinished = true;
        searchFailureCount = 0;
        utilities->setDravoPairingInProgress(false);
        getSpeakService()->stopPeriodicBeep();
        endPairing(false);
        return;
    case PMS_EVENT_HEADSET_SEARCH_FAILED:
        searchFinished = true;
        utilities->setDravoPairingInProgress(false);
        getSpeakService()->stopPeriodicBeep();
        getStateMachine()->speakPhrase(PROMPT_SEARCH_FAILED, false, false, Vextrel::Speak::FLAG_KILLABLE);
        if (++searchFailureCount >= searchFailureLimit) {
            utilities->sendTerminalStateToDialog();
            searchFailureCount = 0;
        }
        endPairing(!utilities->isHeadsetIdKnown());
        return;
    case PMS_EVENT_HEADSET_SEARCH_STARTED:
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
    getStateMachine()->speakPhrase(PROMPT_PAIRING_ENDED, false, false, Vextrel::Speak::FLAG_NON_KILLABLE);
}
