// The idle state: pending work on entry and on the matching messages, the buttons, headset and
// pairing messages, and the runner's requests.
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadVoiceState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <cstring>

namespace {
[[maybe_unused]] VoiceClientIdleState* const theInstance = VoiceClientIdleState::instance();
} // namespace

VoiceClientIdleState* VoiceClientIdleState::instance() {
    static VoiceClientIdleState state(L"Idle");
    return &state;
}

VoiceClientIdleState::VoiceClientIdleState(std::wstring name) : VoiceClientState(std::move(name)) {
    // The terminal may power itself off for inactivity while it sleeps.
    inhibitsInactivityPowerOff = false;
}

void VoiceClientIdleState::doEnter() {
    const auto utilities = getVoiceClientUtilities();
    VoiceClientStateMachine* machine = getStateMachine();
    // A start-up load that ends here is over; later template loads take their usual way on.
    machine->startupTemplateRoute = false;
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_STARTUP);
    utilities->sendEventControl6009();
    inactivateRunner();
    if (utilities->isMaintenanceModeActive()) {
        utilities->waitUntilRecognizerIdle();
        utilities->resetDravoPairingFlags();
    }
    if (machine->checkForNewHeadset())
        return;
    if (utilities->isTemplateSendFlagged()) {
        utilities->registerTemplateSendNotification();
    } else if (startPendingWork()) {
        return;
    }
    pauseRunner();
    // Only a terminal that knows no headset yet asks to pair one automatically.
    if (utilities->isAutoPairingPossible())
        utilities->postMessage(PMS_EVENT_AUTO_PAIRING);
}

void VoiceClientIdleState::pauseRunner() {
    const auto utilities = getVoiceClientUtilities();
    if (!utilities->isMaintenanceModeActive() && utilities->appHasFocus() &&
        !utilities->isDravoPairingInProgress())
        VoiceClientState::pauseRunner();
}

bool VoiceClientIdleState::tryStartTaskLoad() {
    const auto utilities = getVoiceClientUtilities();
    if (utilities->isTemplateSendFlagged())
        return false;
    const auto runner = getRunnerService();
    runner->disableUnloadProhibitor();
    if (utilities->isTaskLoadPending() && runner->canUnloadTaskPackage() && utilities->canStartTaskLoad()) {
        preparePendingTaskPackage();
        getStateMachine()->changeState(VoiceClientLoadTaskState::instance());
        return true;
    }
    runner->enableUnloadProhibitor();
    return false;
}

bool VoiceClientIdleState::tryStartOperatorLoad() {
    const auto utilities = getVoiceClientUtilities();
    if (utilities->isTemplateSendFlagged() || !utilities->isOperatorLoadPending() ||
        !utilities->canStartOperatorLoad())
        return false;
    preparePendingOperator();
    getStateMachine()->changeState(VoiceClientLoadOperatorState::instance());
    return true;
}

bool VoiceClientIdleState::tryStartVoiceLoad() {
    const auto utilities = getVoiceClientUtilities();
    if (utilities->isTemplateSendFlagged() || !utilities->isVoiceModuleLoadPending() ||
        !utilities->canStartVoiceModuleLoad())
        return false;
    preparePendingVoiceModule();
    getStateMachine()->changeState(VoiceClientLoadVoiceState::instance());
    return true;
}

bool VoiceClientIdleState::startPendingWork() {
    return tryStartTaskLoad() || tryStartOperatorLoad() || tryStartVoiceLoad();
}

void VoiceClientIdleState::preparePendingOperator() {
    getStateMachine()->pendingOperator =
        std::make_shared<Operator>(getVoiceClientUtilities()->startOperatorLoad());
}

void VoiceClientIdleState::preparePendingTaskPackage() {
    getStateMachine()->pendingTaskPackage =
        std::make_shared<VoiceClientTaskPackage>(getVoiceClientUtilities()->startTaskLoad());
}

void VoiceClientIdleState::preparePendingVoiceModule() {
    getStateMachine()->pendingVoiceModule =
        std::make_shared<VoiceModule>(getVoiceClientUtilities()->startVoiceModuleLoad());
}

bool VoiceClientIdleState::loadOperatorByNumber(uint32_t number) {
    if (!getVoiceClientUtilities()->canStartOperatorLoad())
        return false;
    Operator op;
    op.setOperatorPk(std::to_wstring(number));
    getStateMachine()->pendingOperator = std::make_shared<Operator>(op);
    getStateMachine()->changeState(VoiceClientLoadOperatorState::instance());
    return true;
}

void VoiceClientIdleState::handleMessage(const PMS_MSG_HEADER* header, const void* body) {
    const uint16_t type = header->msgType;
    VoiceClientStateMachine* machine = getStateMachine();
    const auto utilities = getVoiceClientUtilities();
    switch (type) {
    case Vextrel::OperatorLoadActionItem::PMS_MSG_OPERATOR_LOAD_COMMAND:
        tryStartOperatorLoad();
        return;
    case Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND:
    case Vextrel::Remote::PMS_MSG_REMOTE_TASK_LOAD_COMMAND:
        tryStartTaskLoad();
        return;
    case Vextrel::PMS_MSG_HC_COMMAND_RESPONSE:
        if (utilities->getTerminalStatus() == COMM_TERMINAL_IN_CHARGER) {
            utilities->restartTaskIfConfigured();
            tryStartTaskLoad();
        }
        return;
    case MSG_HEADSET_CONNECTED: {
        logInfo(L"VC: got headset connect message, while sleeping");
        inactivateRunner();
        if (machine->checkForNewHeadset())
            return;
        int wake = 0;
        const auto config = getConfigMgr();
        if (config && config->getIntParam(L"WakeOnHeadsetReconnect", wake, 0) == 0 && wake == 1)
            machine->tryGoOnAir();
        else
            pauseRunner();
        return;
    }
    case MSG_HEADSET_DISCONNECTED:
        logInfo(L"VC: got headset disconnect message, while sleeping");
        inactivateRunner();
        return;
    case Vextrel::Remote::PMS_MSG_REMOTE_VALUE: {
        // The operator's number is the body's first 32-bit value; without one nothing is loaded.
        uint32_t number = 0;
        if (body == nullptr || header->dataLen < sizeof number) {
            logWarn(L"Unhandled message in idle state handler: " + std::to_wstring(type));
            return;
        }
        std::memcpy(&number, body, sizeof number);
        loadOperatorByNumber(number);
        return;
    }
    case Vextrel::LoadVoiceModuleActionItem::PMS_MSG_VOICE_LOAD_COMMAND:
        tryStartVoiceLoad();
        return;
    case MSG_TIMER_EXPIRED:
        return;
    case MSG_FOCUS_GAINED:
    case MSG_FOCUS_LOST:
        changeRunnerStateForFocus(type, utilities->isDravoPairingInProgress());
        return;
    case PMS_EVENT_YELLOW_BUTTON:
        machine->tryGoOnAir();
        return;
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
        getSpeakService()->VKillSpeech(SPK_KILL_ALL);
        if (type == PMS_EVENT_PLUS_BUTTON)
            utilities->volumeUp();
        else
            utilities->volumeDown();
        if (machine->currentOperator)
            machine->currentOperator->setParamsNeedUpdating(true);
        return;
    case PMS_EVENT_OPERATOR_BUTTON:
        machine->enterMainMenu();
        return;
    case PMS_EVENT_CRADLED:
        inactivateRunner();
        utilities->waitUntilRecognizerIdle();
        utilities->resetDravoPairingFlags();
        if (!startPendingWork() && machine->currentOperator)
            sendOperatorConfiguration(machine->currentOperator);
        return;
    case PMS_EVENT_PREPARE_TERM_OFF:
        machine->changeState(VoiceClientShutdownState::instance());
        return;
    case PMS_EVENT_PAIRING_BUTTONS:
    case PMS_EVENT_AUTO_PAIRING:
        if (utilities->isPairingAllowed(type))
            logInfo(L"VC: DRAVO pairing button pressed... inititated pairing.");
        else
            logInfo(L"VC: DRAVO pairing button pressed, but pairing not allowed now.");
        return;
    case PMS_EVENT_HEADSET_SEARCH_STARTED:
        machine->changeState(VoiceClientPairingWirelessHeadsetState::instance());
        return;
    case PMS_MSG_TSND_SEND_COMPLETE:
        logInfo(L"VC: got template complete, while sleeping");
        startPendingWork();
        return;
    default:
        logWarn(L"Unhandled message in idle state handler: " + std::to_wstring(type));
        return;
    }
}

void VoiceClientIdleState::runnerWakeup() {
    getStateMachine()->tryGoOnAir();
}

void VoiceClientIdleState::runnerTaskPackageCanBeUnloaded() {
    tryStartTaskLoad();
}

void VoiceClientIdleState::doLeave() {
    getSpeakService()->updateConfiguration();
    // Idle also comes before any operator is loaded (no task chosen): then there is nothing to send.
    if (const auto current = getStateMachine()->currentOperator)
        sendOperatorConfiguration(current);
}
