// The wireless-headset confirmation state: the serial number repeated until the operator reacts.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientWirelessHeadsetConfirmationState.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <cwctype>
#include <string>

// Speaks the serial number in a loop made of messages: doEnter speaks it, the speak service
// reports the end of the utterance on its own thread, and onEndOfSpeech turns that into a message
// for the dialogue. handleMessage then starts the pause, and the timer message at its end speaks
// again. Leaving goes through goIdle, or to the pairing state once a headset search starts. The
// service pointers cross between the two threads under m_peersMutex, the wait and the awaiting
// flag as atomics.
std::shared_ptr<VoiceClientWirelessHeadsetConfirmationState>
VoiceClientWirelessHeadsetConfirmationState::getInstance() {
    // Owned by a shared_ptr from the start because speakSerialNumber calls shared_from_this. The
    // constructor is private, which rules out std::make_shared.
    static const std::shared_ptr<VoiceClientWirelessHeadsetConfirmationState> s_instance(
        new VoiceClientWirelessHeadsetConfirmationState());
    return s_instance;
}

VoiceClientWirelessHeadsetConfirmationState::VoiceClientWirelessHeadsetConfirmationState()
    : VoiceClientIdleState(L"WirelessHeadsetConfirmation") {}

VoiceClientWirelessHeadsetConfirmationState::~VoiceClientWirelessHeadsetConfirmationState() = default;

int32_t VoiceClientWirelessHeadsetConfirmationState::getMsToWait() {
    return confirmationWaitMs.load();
}

void VoiceClientWirelessHeadsetConfirmationState::speakSerialNumber() {
    const auto utilities = getVoiceClientUtilities();
    const auto speak = getSpeakService();
    std::wstring text = utilities->getSerialNumber();
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    {
        // onEndOfSpeech reads these pointers on the speak service's thread, so they are in place
        // before a callback can come.
        std::lock_guard<std::mutex> lock(m_peersMutex);
        m_speak = speak;
        m_utilities = utilities;
    }
    speak->VSpeakTxt(text, Vextrel::Speak::FLAG_KILLABLE, nullptr);
    // Set before the notification is requested, as the end may be reported at once from the other
    // thread. If the flag were still false, onEndOfSpeech would return without posting and the
    // pause would not start.
    awaitingEndOfSpeech = true;
    // Must come before VNotifyEndOfSpeech, which throws when no callback is set.
    speak->setCallback(shared_from_this());
    speak->VNotifyEndOfSpeech();
}

void VoiceClientWirelessHeadsetConfirmationState::doEnter() {
    // doLeave does not clear this flag, so a value left over from an earlier visit is dropped
    // here.
    awaitingEndOfSpeech = false;
    getVoiceClientUtilities()->setDravoPendingConfirmation(true);
    speakSerialNumber();
    // This cannot overwrite the 5000 of a very short utterance: that value is set in
    // handleMessage, on this same thread, after doEnter has returned.
    confirmationWaitMs = -1;
}

void VoiceClientWirelessHeadsetConfirmationState::onEndOfSpeech() {
    if (!awaitingEndOfSpeech)
        return;
    std::shared_ptr<VSpeakServiceV1> speak;
    std::shared_ptr<VoiceClientMessaging> utilities;
    {
        // The lock covers just the taking of strong pointers. They keep both objects alive for the
        // calls below, which run without the mutex held.
        std::lock_guard<std::mutex> lock(m_peersMutex);
        speak = m_speak.lock();
        utilities = m_utilities.lock();
    }
    if (speak)
        speak->clearCallback(this);
    if (utilities)
        utilities->postMessage(PMS_SPEAK_END_OF_SPEECH);
}

void VoiceClientWirelessHeadsetConfirmationState::withdrawCallback() {
    std::shared_ptr<VSpeakServiceV1> speak;
    {
        std::lock_guard<std::mutex> lock(m_peersMutex);
        speak = m_speak.lock();
    }
    if (speak)
        speak->clearCallback(this);
}

void VoiceClientWirelessHeadsetConfirmationState::doLeave() {
    repostedType = 0;
    getVoiceClientUtilities()->setDravoPendingConfirmation(false);
    // Once the end of speech has been handled, onEndOfSpeech has already withdrawn the callback.
    if (awaitingEndOfSpeech)
        withdrawCallback();
}

void VoiceClientWirelessHeadsetConfirmationState::goIdle(bool announce) {
    VoiceClientStateMachine* machine = getStateMachine();
    // Asked for by start-up's headset check: start-up's work still waits, as after a voice load.
    if (machine->startupChainActive) {
        machine->changeState(VoiceClientStartupState::instance());
        return;
    }
    if (announce)
        announceIdle();
    machine->changeState(VoiceClientIdleState::instance());
}

void VoiceClientWirelessHeadsetConfirmationState::handleMessage(const PMS_MSG_HEADER* header,
                                                                const void* body) {
    const uint16_t type = header->msgType;
    switch (type) {
    // The load commands are swallowed here; in the default branch they would reach Idle's handler.
    case Vextrel::OperatorLoadActionItem::PMS_MSG_OPERATOR_LOAD_COMMAND:
        logInfo(L"Ignoring oper load commands in wireless confirmation state");
        return;
    case Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND:
    case Vextrel::Remote::PMS_MSG_REMOTE_TASK_LOAD_COMMAND:
        logInfo(L"Ignoring task load commands in wireless confirmation state");
        return;
    case Vextrel::LoadVoiceModuleActionItem::PMS_MSG_VOICE_LOAD_COMMAND:
        logInfo(L"Ignoring voice load commands in wireless confirmation state");
        return;
    case MSG_HEADSET_CONNECTED:
    case MSG_HEADSET_DISCONNECTED:
        goIdle(true);
        return;
    case MSG_TIMER_EXPIRED:
        speakSerialNumber();
        // No pause runs while the number is spoken; the end-of-speech message starts the next one.
        confirmationWaitMs = -1;
        return;
    case MSG_FOCUS_GAINED:
    case MSG_FOCUS_LOST:
    case PMS_EVENT_CRADLED:
        if (repostedType == type) {
            // The own repost, back here because entering Idle came straight back to the
            // confirmation (the headset still needs it): handled as Idle handles it, where posting
            // it once more would go round for ever.
            repostedType = 0;
            VoiceClientIdleState::handleMessage(header, body);
            return;
        }
        {
            // Taken first: a state that has been left has no machine.
            VoiceClientStateMachine* machine = getStateMachine();
            // Posted rather than handled here, so that the state entered by goIdle gets the
            // message.
            getVoiceClientUtilities()->postMessage(type);
            logWarn(L"Wireless confirmation state going idle; got msg: " + std::to_wstring(type));
            goIdle(true);
            // Set after goIdle because doLeave clears repostedType on the way out. It is needed
            // just when entering Idle led straight back to this state.
            if (machine->getCurrentState() == this)
                repostedType = type;
        }
        return;
    case PMS_SPEAK_END_OF_SPEECH:
        // A message that arrives when no utterance is awaited leaves the wait untouched.
        if (awaitingEndOfSpeech) {
            confirmationWaitMs = REPEAT_PAUSE_MS;
            awaitingEndOfSpeech = false;
        }
        return;
    case PMS_EVENT_YELLOW_BUTTON:
    case PMS_EVENT_OPERATOR_BUTTON:
        logInfo(L"VC: Ending Headset Confirmation b/c of play/pause/oper button");
        goIdle(false);
        return;
    case PMS_EVENT_PAIRING_BUTTONS:
    case PMS_EVENT_AUTO_PAIRING:
        // Neither answer changes the state here; the move to pairing comes with
        // PMS_EVENT_HEADSET_SEARCH_STARTED.
        if (getVoiceClientUtilities()->isPairingAllowed(type))
            logInfo(L"VC: DRAVO pairing button pressed while confirming... inititated pairing.");
        else
            logInfo(L"VC: DRAVO pairing button pressed while confirming, but pairing not allowed");
        return;
    case PMS_EVENT_HEADSET_SEARCH_STARTED:
        getStateMachine()->changeState(VoiceClientPairingWirelessHeadsetState::instance());
        return;
    default:
        VoiceClientIdleState::handleMessage(header, body);
        return;
    }
}
