// The auto operator load state.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientAutoOperatorLoadState.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/HekkHeadsetConnectMonitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr int32_t STATUS_NO_ASSOCIATION = 8;

constexpr uint32_t PROMPT_LOOKING_UP = 60;
constexpr uint32_t PROMPT_STILL_LOOKING = 192;
constexpr uint32_t PROMPT_NO_OPERATOR = 189;
constexpr uint32_t PROMPT_CHOOSE = 246;
constexpr uint32_t PROMPT_CONFIRM = 159;
constexpr uint32_t PROMPT_GIVING_UP = 161;
constexpr uint32_t PROMPT_LOOKUP_FAILED = 188;
constexpr uint32_t PROMPT_NO_OPERATOR_LOADED = 19;

} // namespace

VoiceClientAutoOperatorLoadState* VoiceClientAutoOperatorLoadState::instance() {
    static VoiceClientAutoOperatorLoadState state;
    return &state;
}

VoiceClientAutoOperatorLoadState::VoiceClientAutoOperatorLoadState()
    : VoiceClientState(L"Auto operator load") {}

VoiceClientAutoOperatorLoadState::~VoiceClientAutoOperatorLoadState() {
    choices.setList(nullptr);
    candidateOperator.reset();
}

int32_t VoiceClientAutoOperatorLoadState::getMsToWait() {
    return getVoiceClientUtilities()->isExtendedWait() ? 30000 : 20000;
}

void VoiceClientAutoOperatorLoadState::speak(uint32_t systringId) {
    getStateMachine()->speakPhrase(systringId, false, false, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientAutoOperatorLoadState::doEnter() {
    VoiceClientStateMachine* machine = getStateMachine();
    try {
        const auto utilities = getVoiceClientUtilities();
        utilities->setDialoguePhase(VoiceClientUtilities::PHASE_HEADSET_OPERATOR_LOAD);
        inactivateRunner();
        configReceived = headsetReconnected = promptGiven = choiceMoved = false;
        expiryCount = 0;
        candidateOperator = std::make_shared<Operator>();
        confirmationWanted = utilities->isAutoOperatorPromptEnabled();
        speak(PROMPT_LOOKING_UP);
        getVoiceClientMgmtService()->getOperConfigByHeadsetId(utilities->getHeadsetAddress(),
                                                              utilities->getCurrentHeadsetId());
    } catch (const std::exception& error) {
        // An answer given inside the request may already have left this state.
        if (machine->getCurrentState() != this)
            throw;
        const std::string text = error.what();
        logWarn(
            L"VoiceClientAutoOperatorLoadState::doEnter: " +
            (text.empty() ? std::wstring(L"Unknown exception") : DidaruzuDovodoro::loggablePeerText(text)));
        announceIdle();
        machine->changeState(VoiceClientIdleState::instance());
    }
}

void VoiceClientAutoOperatorLoadState::getOperConfigComplete(int32_t status, OperConfig config,
                                                             RecentOperators recent) {
    // An answer without a configuration is one without an operator: the not-found path.
    const std::map<std::string, std::string> empty;
    const auto found = std::make_shared<Operator>(config ? *config : empty);
    configReceived = true;
    expiryCount = 0;
    prepareOperatorChoice(std::move(recent), *found);

    if (headsetReconnected) {
        abandonAssociation();
        return;
    }
    if (status == STATUS_NO_ASSOCIATION || found->getOperatorPk().empty() || found->getOperName().empty()) {
        handleAssociationNotFound();
        return;
    }
    if (status != 0) {
        handleAssociationError();
        return;
    }
    handleAssociationFound(found);
}

void VoiceClientAutoOperatorLoadState::prepareOperatorChoice(RecentOperators operatorPairs,
                                                             const Operator& found) {
    const auto utilities = getVoiceClientUtilities();
    utilities->clearExtendedWait();
    if (!operatorPairs)
        return;
    const std::wstring key = found.getOperatorPk();
    // A list of our own: the service's answer is left as it came.
    auto pairs = std::make_shared<std::vector<std::pair<std::string, std::string>>>(*operatorPairs);
    if (!key.empty())
        pairs->erase(std::remove_if(pairs->begin(), pairs->end(),
                                    [&](const auto& pair) { return OSIL::widen(pair.first) == key; }),
                     pairs->end());
    if (pairs->empty() ||
        utilities->getAudioInterfaceValue() != DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET)
        return;
    utilities->setExtendedWait();
    if (!key.empty())
        pairs->insert(pairs->begin(),
                      OperatorChoiceCursor::makeEntry(OSIL::narrow(key), OSIL::narrow(found.getOperName())));
    choices.setList(pairs);
}

void VoiceClientAutoOperatorLoadState::handleAssociationFound(const std::shared_ptr<Operator>& found) {
    const auto utilities = getVoiceClientUtilities();
    promptGiven = true;
    // Without a monitor the headset counts as changed.
    const auto monitor = utilities->getHeadsetConnectMonitor();
    if (monitor && !monitor->hasHeadsetChanged() && utilities->hasOperatorName()) {
        getStateMachine()->changeState(VoiceClientOnAirRunningTaskState::instance());
        return;
    }
    candidateOperator = found;
    if (confirmationWanted) {
        utilities->speakOperatorPrompt(candidateOperator->getOperName());
        return;
    }
    getStateMachine()->pendingOperator = candidateOperator;
    getStateMachine()->changeState(VoiceClientLoadOperatorState::instance());
}

void VoiceClientAutoOperatorLoadState::handleAssociationNotFound() {
    const auto utilities = getVoiceClientUtilities();
    logInfo(L"VC: Headset Association not found");
    if (!utilities->hasOperatorName()) {
        speak(PROMPT_NO_OPERATOR_LOADED);
        getStateMachine()->enterChangeOperatorMenu();
        return;
    }
    promptGiven = true;
    speak(PROMPT_NO_OPERATOR);
    if (utilities->isExtendedWait()) {
        speak(PROMPT_CHOOSE);
        speak(PROMPT_CONFIRM);
        return;
    }
    utilities->speakCurrentOperator();
    getStateMachine()->enterChangeOperatorMenu();
}

void VoiceClientAutoOperatorLoadState::handleAssociationError() {
    logInfo(L"DIALOG: Unable to retrieve headset association");
    reportAssociationFailure();
}

void VoiceClientAutoOperatorLoadState::abandonAssociation() {
    getSpeakService()->VKillSpeech(SPK_KILL_ALL);
    speak(PROMPT_GIVING_UP);
    announceIdle();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientAutoOperatorLoadState::reportAssociationFailure() {
    getSpeakService()->VKillSpeech(SPK_KILL_ALL);
    speak(PROMPT_LOOKUP_FAILED);
    speak(PROMPT_GIVING_UP);
    announceIdle();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientAutoOperatorLoadState::speakNoOperatorToAccept() {
    speak(PROMPT_NO_OPERATOR);
    if (getVoiceClientUtilities()->isExtendedWait()) {
        speak(PROMPT_CHOOSE);
        speak(PROMPT_CONFIRM);
    }
}

void VoiceClientAutoOperatorLoadState::speakCurrentChoice() {
    const std::wstring name = OSIL::widen(choices.currentSpokenName());
    getSpeakService()->VKillSpeech(SPK_KILL_KILLABLE);
    getSpeakService()->VSpeakTxt(name, Vextrel::Speak::FLAG_KILLABLE, nullptr);
    getVoiceClientUtilities()->displayTextType8(name);
}

void VoiceClientAutoOperatorLoadState::acceptOperator() {
    expiryCount = 0;
    getSpeakService()->VKillSpeech(SPK_KILL_ALL);
    if (getVoiceClientUtilities()->isExtendedWait() && !choices.isEmpty()) {
        candidateOperator->setOperatorPk(OSIL::widen(choices.currentKey()));
        candidateOperator->setOperName(OSIL::widen(choices.currentSpokenName()));
    }
    // The key is the management server's.
    logInfo(L"DIALOG: Changing Operator to " +
            DidaruzuDovodoro::loggablePeerText(candidateOperator->getOperatorPk()));
    getStateMachine()->pendingOperator = candidateOperator;
    getStateMachine()->changeState(VoiceClientLoadOperatorState::instance());
}

void VoiceClientAutoOperatorLoadState::onTimerExpired() {
    promptGiven = true;
    choiceMoved = false;
    if (expiryCount <= 2 && !configReceived) {
        ++expiryCount;
        speak(PROMPT_STILL_LOOKING);
        return;
    }
    if (expiryCount != 0) {
        abandonAssociation();
        return;
    }
    expiryCount = 1;
    if (candidateOperator->getOperatorPk().empty())
        speakNoOperatorToAccept();
    else
        getVoiceClientUtilities()->speakOperatorPrompt(candidateOperator->getOperName());
}

void VoiceClientAutoOperatorLoadState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    const uint16_t type = header->msgType;
    // Choice mode is on only together with a list to walk.
    const bool choosing = getVoiceClientUtilities()->isExtendedWait() && !choices.isEmpty();
    switch (type) {
    case MSG_HEADSET_CONNECTED:
        headsetReconnected = true;
        return;
    case MSG_HEADSET_DISCONNECTED:
        abandonAssociation();
        return;
    case MSG_TIMER_EXPIRED:
        onTimerExpired();
        return;
    case PMS_EVENT_YELLOW_BUTTON:
        if (promptGiven)
            abandonAssociation();
        return;
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
        if (choosing) {
            getStateMachine()->resetTimer();
            if (type == PMS_EVENT_PLUS_BUTTON)
                choices.next();
            else
                choices.previous();
            speakCurrentChoice();
        } else if (configReceived) {
            getSpeakService()->VKillSpeech(SPK_KILL_ALL);
            getVoiceClientUtilities()->speakOperatorPrompt(candidateOperator->getOperName());
        }
        choiceMoved = true;
        return;
    case PMS_EVENT_OPERATOR_BUTTON:
        if (choiceMoved || !candidateOperator->getOperatorPk().empty()) {
            if (configReceived)
                acceptOperator();
            return;
        }
        getSpeakService()->VKillSpeech(SPK_KILL_ALL);
        speakNoOperatorToAccept();
        return;
    case PMS_EVENT_PREPARE_TERM_OFF:
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    default:
        logWarn(L"Unhandled message in processing headset association state handler: " +
                std::to_wstring(type));
        return;
    }
}
