// The machine's initialisation and end, the runner, load and message callbacks, the forwarding of
// callbacks and management completions to the current state, and the listener notifications of
// operator, task-package and voice-module changes.
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateScripting.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"

#include <stdexcept>
#include <string>

using DidaruzuDovodoro::VoiceClientStateChangeListener;
using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::widen;

namespace {

// A runner callback of one kind that calls one operation of the machine.
template <int32_t Kind, void (VoiceClientStateMachine::*Operation)()>
class ForwardingRunnerCallback : public TaskRunnerCallback {
public:
    explicit ForwardingRunnerCallback(VoiceClientStateMachine* machine)
        : TaskRunnerCallback(Kind), m_machine(machine) {}
    void invoke() override { (m_machine->*Operation)(); }

private:
    VoiceClientStateMachine* m_machine;
};

} // namespace

class VoiceClientStateMachine::RunnerWakeupCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::wakeup, &VoiceClientStateMachine::runnerWakeup> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};
class VoiceClientStateMachine::RunnerSleepCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::sleep, &VoiceClientStateMachine::runnerSleep> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};
class VoiceClientStateMachine::RunnerVolumeUpCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::volumeUp,
                                      &VoiceClientStateMachine::runnerVolumeUp> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};
class VoiceClientStateMachine::RunnerVolumeDownCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::volumeDown,
                                      &VoiceClientStateMachine::runnerVolumeDown> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};
class VoiceClientStateMachine::RunnerRestartCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::restart, &VoiceClientStateMachine::runnerRestart> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};
class VoiceClientStateMachine::RunnerPowerStatusCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::powerStatus,
                                      &VoiceClientStateMachine::runnerPowerStatus> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};
class VoiceClientStateMachine::RunnerReportProblemCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::reportProblem,
                                      &VoiceClientStateMachine::runnerReportProblem> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};
class VoiceClientStateMachine::RunnerTaskPackageCanBeUnloadedCallback
    : public ForwardingRunnerCallback<TaskRunnerCallback::taskPackageCanBeUnloaded,
                                      &VoiceClientStateMachine::runnerTaskPackageCanBeUnloaded> {
    using ForwardingRunnerCallback::ForwardingRunnerCallback;
};

class VoiceClientStateMachine::RunnerTaskPackageLoadCallback final : public TaskPackageLoadCallback {
public:
    explicit RunnerTaskPackageLoadCallback(VoiceClientStateMachine* machine) : m_machine(machine) {}
    void doneParsingSuccessful() override { m_machine->runnerDoneParsingSuccessful(); }
    void doneParsingFailure(int32_t errorCode) override { m_machine->runnerDoneParsingFailure(errorCode); }

private:
    VoiceClientStateMachine* m_machine;
};

class VoiceClientStateMachine::RunnerMessageCallback final : public MessageCallback {
public:
    explicit RunnerMessageCallback(VoiceClientStateMachine* machine) : m_machine(machine) {}
    void deviceMessageSuccessful(uint32_t messageNumber) override {
        m_machine->deviceMessageSuccessful(messageNumber);
    }
    void deviceMessageFailure(uint32_t messageNumber) override {
        m_machine->deviceMessageFailure(messageNumber);
    }
    bool deviceMessageValid(uint32_t messageNumber) override {
        return m_machine->isDeviceMessageValid(messageNumber);
    }

private:
    VoiceClientStateMachine* m_machine;
};

VoiceClientStateMachine::VoiceClientStateMachine()
    : m_clock(DialogueClock::steady()), m_timer(std::make_shared<WaitForEventTimer>(nullptr, m_clock)) {}

VoiceClientStateMachine::~VoiceClientStateMachine() {
    if (const auto registry = m_registry.lock()) {
        registry->deregisterMethod(VCStateMachine_GetState::NAME);
        registry->deregisterMethod(VCStateMachine_PrepareForProfileLoad::NAME);
    }
    if (const auto runner = m_runner.lock()) {
        for (int32_t kind = 0; kind < TaskRunnerCallback::EVENT_KIND_COUNT; ++kind)
            runner->unregisterCallback(kind);
    } else {
        logLine(DidaruzuDovodoro::LOG_LEVEL_WARN, L"No valid runner service to unregister callbacks");
    }
}

void VoiceClientStateMachine::setServices(
    std::shared_ptr<VSpeakServiceV1> speak, std::shared_ptr<BluetoothMgmtServiceV1> bluetooth,
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systring,
    std::shared_ptr<TaskRunnerServiceV1> runner, std::shared_ptr<VoiceClientMgmtServiceV1> mgmt,
    std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> tts,
    std::shared_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> voiceModuleManager,
    std::shared_ptr<RecognizerServiceV1> recognizer,
    std::shared_ptr<DidaruzuDovodoro::Scripting::MethodRegistryServiceV1> registry,
    std::shared_ptr<DidaruzuDovodoro::OnAirPermissionServiceV1> onAirPermission,
    std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> environment,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<VoiceClientUtilities> utilities,
    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities) {
    m_logger = std::move(logger);
    setLogger(m_logger);
    m_getStateMethod = std::make_shared<VCStateMachine_GetState>(this);
    m_prepareForProfileLoadMethod = std::make_shared<VCStateMachine_PrepareForProfileLoad>(this);

    if (!speak || !systring || !runner || !mgmt || !tts) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Invalid pointer received by VoiceClient state machine");
        throw std::invalid_argument("Invalid pointer received by VoiceClient state machine");
    }
    m_speak = speak;
    m_bluetooth = bluetooth;
    m_systring = systring;
    m_runner = runner;
    m_mgmt = mgmt;
    m_tts = tts;
    m_utilities = std::move(utilities);
    m_templateUtilities = std::move(templateUtilities);
    m_recognizer = recognizer;
    m_voiceModuleManager = voiceModuleManager;
    m_registry = registry;
    m_onAirPermission = onAirPermission;
    m_environment = environment;

    m_timer = std::make_shared<WaitForEventTimer>(m_logger, m_clock);

    if (registry) {
        registry->registerMethod(m_getStateMethod);
        registry->registerMethod(m_prepareForProfileLoadMethod);
    }

    m_currentState = nullptr;
    startupChainActive = false;
    startupTemplateRoute = false;

    m_runnerCallbacks[0] = std::make_shared<RunnerWakeupCallback>(this);
    m_runnerCallbacks[1] = std::make_shared<RunnerSleepCallback>(this);
    m_runnerCallbacks[2] = std::make_shared<RunnerVolumeUpCallback>(this);
    m_runnerCallbacks[3] = std::make_shared<RunnerVolumeDownCallback>(this);
    m_runnerCallbacks[4] = std::make_shared<RunnerRestartCallback>(this);
    m_runnerCallbacks[5] = std::make_shared<RunnerPowerStatusCallback>(this);
    m_runnerCallbacks[6] = std::make_shared<RunnerReportProblemCallback>(this);
    m_runnerCallbacks[7] = std::make_shared<RunnerTaskPackageCanBeUnloadedCallback>(this);
    m_taskPackageLoadCallback = std::make_shared<RunnerTaskPackageLoadCallback>(this);
    m_messageCallback = std::make_shared<RunnerMessageCallback>(this);

    for (const auto& callback : m_runnerCallbacks)
        runner->registerCallback(callback);
}

// Under the lock; dropped before start; a failure of the state falls back to Idle.
template <typename StateCall>
void VoiceClientStateMachine::forwardToState(const wchar_t* what, StateCall&& call) {
    Guard guard(m_lock);
    VoiceClientState* state = m_currentState;
    if (!state) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO,
                std::wstring(L"Ignoring ") + what + L" before the dialogue started");
        return;
    }
    try {
        call(*state);
    } catch (const std::exception& error) {
        recoverToIdle(what, error);
    } catch (...) {
        recoverToIdle(what, std::runtime_error("unknown exception"));
    }
}

void VoiceClientStateMachine::taskListComplete(int32_t status, ResponseList tasks) {
    forwardToState(L"task-list-complete",
                   [&](VoiceClientState& state) { state.taskListComplete(status, tasks); });
}
void VoiceClientStateMachine::taskPackageComplete(int32_t status) {
    forwardToState(L"task-package-complete",
                   [&](VoiceClientState& state) { state.taskPackageComplete(status); });
}
void VoiceClientStateMachine::operTeamsComplete(int32_t status, ResponseList teams) {
    forwardToState(L"oper-teams-complete",
                   [&](VoiceClientState& state) { state.operTeamsComplete(status, teams); });
}
void VoiceClientStateMachine::operListComplete(int32_t status, ResponseList operators) {
    forwardToState(L"oper-list-complete",
                   [&](VoiceClientState& state) { state.operListComplete(status, operators); });
}
void VoiceClientStateMachine::getOperConfigComplete(int32_t status, OperConfig config,
                                                    RecentOperators recent) {
    forwardToState(L"get-oper-config-complete",
                   [&](VoiceClientState& state) { state.getOperConfigComplete(status, config, recent); });
}
void VoiceClientStateMachine::storeOperConfigComplete(int32_t status) {
    forwardToState(L"store-oper-config-complete",
                   [&](VoiceClientState& state) { state.storeOperConfigComplete(status); });
}
void VoiceClientStateMachine::templatePackageComplete(int32_t status) {
    forwardToState(L"template-package-complete",
                   [&](VoiceClientState& state) { state.templatePackageComplete(status); });
}
void VoiceClientStateMachine::storeOperTemplateComplete(int32_t status) {
    forwardToState(L"store-oper-template-complete",
                   [&](VoiceClientState& state) { state.storeOperTemplateComplete(status); });
}
void VoiceClientStateMachine::voiceModuleComplete(int32_t status,
                                                  std::shared_ptr<Vextrel::MemoryMappedFileWriter> module) {
    forwardToState(L"voice-module-complete",
                   [&](VoiceClientState& state) { state.voiceModuleComplete(status, module); });
}

void VoiceClientStateMachine::runnerWakeup() {
    forwardToState(L"runner wakeup callback", [](VoiceClientState& state) { state.runnerWakeup(); });
}
void VoiceClientStateMachine::runnerSleep() {
    forwardToState(L"runner sleep callback", [](VoiceClientState& state) { state.runnerSleep(); });
}
void VoiceClientStateMachine::runnerVolumeUp() {
    forwardToState(L"runner volume up callback", [](VoiceClientState& state) { state.runnerVolumeUp(); });
}
void VoiceClientStateMachine::runnerVolumeDown() {
    forwardToState(L"runner volume down callback", [](VoiceClientState& state) { state.runnerVolumeDown(); });
}
void VoiceClientStateMachine::runnerRestart() {
    forwardToState(L"runner restart callback", [](VoiceClientState& state) { state.runnerRestart(); });
}
void VoiceClientStateMachine::runnerPowerStatus() {
    forwardToState(L"runner power status callback",
                   [](VoiceClientState& state) { state.runnerPowerStatus(); });
}
void VoiceClientStateMachine::runnerReportProblem() {
    forwardToState(L"runner report problem callback",
                   [](VoiceClientState& state) { state.runnerReportProblem(); });
}
void VoiceClientStateMachine::runnerTaskPackageCanBeUnloaded() {
    forwardToState(L"runner task package can be unloaded callback",
                   [](VoiceClientState& state) { state.runnerTaskPackageCanBeUnloaded(); });
}

void VoiceClientStateMachine::runnerDoneParsingSuccessful() {
    forwardToState(L"runner done parsing successful callback", [this](VoiceClientState& state) {
        state.runnerDoneParsingSuccessful();
        TaskPackage package;
        getTaskRunnerService()->getTaskPackage(package);
        notifyListeners(&VoiceClientStateChangeListener::taskPackageLoaded, true, package.name,
                        package.spokenName);
    });
}

void VoiceClientStateMachine::runnerDoneParsingFailure(int32_t code) {
    forwardToState(L"runner done parsing failure callback",
                   [code](VoiceClientState& state) { state.runnerDoneParsingFailure(code); });
}

void VoiceClientStateMachine::deviceMessageSuccessful(uint32_t messageId) {
    logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Handling device message successful callback");
    getVoiceClientUtilities()->completeDeviceMessage(static_cast<int32_t>(messageId), true);
}

void VoiceClientStateMachine::deviceMessageFailure(uint32_t messageId) {
    logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Handling device message failure callback");
    getVoiceClientUtilities()->completeDeviceMessage(static_cast<int32_t>(messageId), false);
}

bool VoiceClientStateMachine::isDeviceMessageValid(uint32_t messageId) {
    logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Handling device message valid callback");
    return getVoiceClientUtilities()->isDeviceMessageCurrent(static_cast<int32_t>(messageId));
}

std::shared_ptr<TaskPackageLoadCallback> VoiceClientStateMachine::getTaskPackageLoadCallback() {
    return m_taskPackageLoadCallback;
}

std::shared_ptr<MessageCallback> VoiceClientStateMachine::getMessageCallback() {
    return m_messageCallback;
}

void VoiceClientStateMachine::inactivateRunner() {
    getVoiceClientUtilities()->setDialoguePhase(VoiceClientUtilities::PHASE_VOICE_MENU);
    if (getTaskRunnerService()->goInactive() != 0) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Could not inactivate Runner service");
        throw std::runtime_error("Could not inactivate Runner service");
    }
    startCommandTimer();
}

void VoiceClientStateMachine::notifyOperatorChanged(bool flag, std::shared_ptr<Operator> op) {
    notifyListeners(&VoiceClientStateChangeListener::operatorChanged, flag,
                    op ? op->getOperatorId() : std::wstring(), op ? op->getOperName() : std::wstring());
}

void VoiceClientStateMachine::notifyVoiceModuleLoaded() {
    std::wstring fileName;
    std::wstring checksum;
    getVoiceModuleManagerService()->getActiveVoiceModule(fileName, checksum);
    notifyListeners(&VoiceClientStateChangeListener::voiceModuleLoaded, true, fileName);
}
