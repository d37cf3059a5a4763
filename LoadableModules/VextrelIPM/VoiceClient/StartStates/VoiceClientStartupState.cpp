// The start-up state: the wake-up, the restore of operator and task, and the choice of the next
// state.
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/StartupTransitionState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

using DidaruzuDovodoro::OSIL::narrow;

namespace {
[[maybe_unused]] VoiceClientStartupState* const theInstance = VoiceClientStartupState::instance();
} // namespace

VoiceClientStartupState* VoiceClientStartupState::instance() {
    static VoiceClientStartupState state;
    return &state;
}

VoiceClientStartupState::VoiceClientStartupState()
    : VoiceClientState(L"Startup"), m_commandLineSource(DidaruzuDovodoro::OSIL::getProcessCommandLine) {}

void VoiceClientStartupState::setCommandLineSource(std::function<std::wstring()> source) {
    m_commandLineSource = std::move(source);
}

void VoiceClientStartupState::reset() {
    wakeupReceived = false;
    taskFromCommandLine = false;
}

void VoiceClientStartupState::doEnter() {
    VoiceClientStateMachine* machine = getStateMachine();
    machine->startupChainActive = true;
    getVoiceClientUtilities()->setDialoguePhase(VoiceClientUtilities::PHASE_STARTUP);
    if (wakeupReceived)
        runStartup();
}

void VoiceClientStartupState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    switch (header->msgType) {
    case MSG_TIMER_EXPIRED:
        return;
    case PMS_EVENT_PREPARE_TERM_OFF:
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    case PMS_STARTUP_WAKEUP:
        wakeupReceived = true;
        // A new headset may need its operator's voice first; the voice load comes back here.
        if (!getStateMachine()->checkForNewHeadset())
            runStartup();
        return;
    default:
        logWarn(L"Unhandled message in startup state handler: " + std::to_wstring(header->msgType));
        return;
    }
}

void VoiceClientStartupState::runStartup() {
    VoiceClientStateMachine* machine = getStateMachine();
    const auto utilities = getVoiceClientUtilities();
    utilities->setComputationBusy();
    startupRunner();
    restoreOperator();
    restoreTaskState();
    sendTaskProperties();
    // In the charger, or a power state that cannot be mapped.
    if (utilities->getTerminalStatus() == COMM_TERMINAL_IN_CHARGER)
        utilities->restartTaskIfConfigured();
    utilities->setupPlatformNotifications();
    utilities->clearComputationBusy();
    if (const auto discoverable = machine->getBtDiscoverableMgr())
        discoverable->updateDiscoverable();
    chooseNextState();
}

void VoiceClientStartupState::restoreOperator() {
    VoiceClientStateMachine* machine = getStateMachine();
    const auto utilities = getVoiceClientUtilities();
    const std::wstring folder = utilities->getFlashRoot();
    Operator::ParameterMap configuration;
    if (readCommandLineOperator(configuration)) {
        machine->startupTemplateRoute = true;
        auto op = std::make_shared<Operator>(configuration);
        op->setPath(folder);
        getVoiceClientMgmtService()->addLocalOperator(op->getOperName());
        op->populateFromParams(configuration);
        op->writePersistentConfig();
        machine->pendingOperator = op;
        return;
    }
    if (Operator::hasPersistentConfig(folder)) {
        auto op = std::make_shared<Operator>();
        op->setPath(folder);
        Operator::ParameterMap settings;
        op->restorePersistentConfig(&settings);
        applyOperatorVoiceSettings(settings);
        utilities->completeOperatorLoad();
        machine->currentOperator = op;
        const auto recognizer = getRecognizerService();
        recognizer->setOperator(op->getOperatorPk(), true);
        sendOperatorConfiguration(machine->currentOperator);
        TaskPackage package;
        getRunnerService()->getTaskPackage(package);
        if (package.fromCommandLine) {
            taskFromCommandLine = true;
        } else if (!package.primaryKey.empty()) {
            utilities->speakCurrentOperator();
            utilities->refreshRecognizerTemplateExtensions();
        }
        return;
    }
    utilities->setOperatorName(std::wstring());
}

bool VoiceClientStartupState::readCommandLineOperator(std::map<std::string, std::string>& configuration) {
    std::wstring name;
    if (!m_commandLineSource ||
        !DidaruzuDovodoro::OSIL::getCommandLineSwitchValue(m_commandLineSource(), L"-o", name))
        return false;
    const std::string id = narrow(DidaruzuDovodoro::OSIL::hashTextToDecimal(name));
    configuration["OperatorId"] = id;
    configuration["OperName"] = narrow(name);
    configuration["OperPath"] = "vextrel\\oper\\" + id;
    configuration["_OperatorPk"] = id;
    return true;
}

void VoiceClientStartupState::restoreTaskState() {
    TaskPackage package;
    getRunnerService()->getTaskPackage(package);
    if (package.spokenName.empty())
        return;
    const auto utilities = getVoiceClientUtilities();
    utilities->speakTaskNameAfterLanguageSwitch();
    utilities->disableLoggingForTaskLoad();
}

void VoiceClientStartupState::sendTaskProperties() {
    TaskPackage package;
    getRunnerService()->getTaskPackage(package);
    const std::map<std::string, std::string> properties = {{"TaskPkgName", narrow(package.spokenName)},
                                                           {"TaskPkgPk", narrow(package.primaryKey)}};
    getVoiceClientMgmtService()->sendTerminalProperties(getVoiceClientUtilities()->getTerminalState(),
                                                        properties);
}

void VoiceClientStartupState::chooseNextState() {
    VoiceClientStateMachine* machine = getStateMachine();
    machine->startupChainActive = false;
    if (machine->startupTemplateRoute) {
        machine->changeState(VoiceClientLoadOperatorState::instance());
    } else if (taskFromCommandLine) {
        machine->startupTemplateRoute = true;
        machine->changeState(VoiceClientLoadTemplatesState::instance());
    } else {
        machine->changeState(VoiceClientStartupTransitionState::instance());
    }
}
