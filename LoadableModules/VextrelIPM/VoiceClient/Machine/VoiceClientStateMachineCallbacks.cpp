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

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

using DidaruzuDovodoro::VoiceClientStateChangeListener;
using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::widen;

using namespace VoiceClientStateCallbacks;

namespace {

// The machine's operation for each runner event kind.
constexpr auto RUNNER_EVENTS = [] {
    std::array<void (VoiceClientStateMachine::*)(), TaskRunnerCallback::EVENT_KIND_COUNT> events{};
    events[TaskRunnerCallback::wakeup] = &VoiceClientStateMachine::runnerWakeup;
    events[TaskRunnerCallback::sleep] = &VoiceClientStateMachine::runnerSleep;
    events[TaskRunnerCallback::volumeUp] = &VoiceClientStateMachine::runnerVolumeUp;
    events[TaskRunnerCallback::volumeDown] = &VoiceClientStateMachine::runnerVolumeDown;
    events[TaskRunnerCallback::restart] = &VoiceClientStateMachine::runnerRestart;
    events[TaskRunnerCallback::powerStatus] = &VoiceClientStateMachine::runnerPowerStatus;
    events[TaskRunnerCallback::reportProblem] = &VoiceClientStateMachine::runnerReportProblem;
    events[TaskRunnerCallback::taskPackageCanBeUnloaded] =
        &VoiceClientStateMachine::runnerTaskPackageCanBeUnloaded;
    return events;
}();
static_assert(std::ranges::none_of(RUNNER_EVENTS, [](auto event) { return event == nullptr; }),
              "every runner event kind has its operation");

} // namespace

// The runner callback of one event kind: calls the machine's operation for it.
class VoiceClientStateMachine::RunnerEventCallback final : public TaskRunnerCallback {
public:
    RunnerEventCallback(VoiceClientStateMachine* machine, int32_t kind)
        : TaskRunnerCallback(kind), m_machine(machine) {}
    void invoke() override { (m_machine->*RUNNER_EVENTS[static_cast<std::size_t>(eventKind)])(); }

private:
    VoiceClientStateMachine* m_machine;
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

    for (int32_t kind = 0; kind < TaskRunnerCallback::EVENT_KIND_COUNT; ++kind)
        m_runnerCallbacks[kind] = std::make_shared<RunnerEventCallback>(this, kind);
    m_taskPackageLoadCallback = std::make_shared<RunnerTaskPackageLoadCallback>(this);
    m_messageCallback = std::make_shared<RunnerMessageCallback>(this);

    for (const auto& callback : m_runnerCallbacks)
        runner->registerCallback(callback);
}

// Under the lock; dropped before start; a failure of the state falls back to Idle.
template <typename StateCall>
void VoiceClientStateMachine::forwardToState(Callback callback, StateCall&& call) {
    const wchar_t* const name = NAMES[callback];
    Guard guard(m_lock);
    VoiceClientState* state = m_currentState;
    if (!state) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO,
                std::wstring(L"Ignoring ") + name + L" before the dialogue started");
        return;
    }
    try {
        call(*state);
    } catch (const std::exception& error) {
        recoverToIdle(name, error);
    } catch (...) {
        recoverToIdle(name, std::runtime_error("unknown exception"));
    }
}

template <typename... Parameters, typename... Arguments>
void VoiceClientStateMachine::forwardToHandler(Callback callback,
                                               void (VoiceClientState::*handler)(Parameters...),
                                               Arguments&... arguments) {
    forwardToState(callback, [&](VoiceClientState& state) { (state.*handler)(arguments...); });
}

void VoiceClientStateMachine::taskListComplete(int32_t status, ResponseList tasks) {
    forwardToHandler(TASK_LIST_COMPLETE, &VoiceClientState::taskListComplete, status, tasks);
}
void VoiceClientStateMachine::taskPackageComplete(int32_t status) {
    forwardToHandler(TASK_PACKAGE_COMPLETE, &VoiceClientState::taskPackageComplete, status);
}
void VoiceClientStateMachine::operTeamsComplete(int32_t status, ResponseList teams) {
    forwardToHandler(OPER_TEAMS_COMPLETE, &VoiceClientState::operTeamsComplete, status, teams);
}
void VoiceClientStateMachine::operListComplete(int32_t status, ResponseList operators) {
    forwardToHandler(OPER_LIST_COMPLETE, &VoiceClientState::operListComplete, status, operators);
}
void VoiceClientStateMachine::getOperConfigComplete(int32_t status, OperConfig config,
                                                    RecentOperators recent) {
    forwardToHandler(GET_OPER_CONFIG_COMPLETE, &VoiceClientState::getOperConfigComplete, status, config,
                     recent);
}
void VoiceClientStateMachine::storeOperConfigComplete(int32_t status) {
    forwardToHandler(STORE_OPER_CONFIG_COMPLETE, &VoiceClientState::storeOperConfigComplete, status);
}
void VoiceClientStateMachine::templatePackageComplete(int32_t status) {
    forwardToHandler(TEMPLATE_PACKAGE_COMPLETE, &VoiceClientState::templatePackageComplete, status);
}
void VoiceClientStateMachine::storeOperTemplateComplete(int32_t status) {
    forwardToHandler(STORE_OPER_TEMPLATE_COMPLETE, &VoiceClientState::storeOperTemplateComplete, status);
}
void VoiceClientStateMachine::voiceModuleComplete(int32_t status,
                                                  std::shared_ptr<Vextrel::MemoryMappedFileWriter> module) {
    forwardToHandler(VOICE_MODULE_COMPLETE, &VoiceClientState::voiceModuleComplete, status, module);
}

void VoiceClientStateMachine::runnerWakeup() {
    forwardToHandler(RUNNER_WAKEUP, &VoiceClientState::runnerWakeup);
}
void VoiceClientStateMachine::runnerSleep() {
    forwardToHandler(RUNNER_SLEEP, &VoiceClientState::runnerSleep);
}
void VoiceClientStateMachine::runnerVolumeUp() {
    forwardToHandler(RUNNER_VOLUME_UP, &VoiceClientState::runnerVolumeUp);
}
void VoiceClientStateMachine::runnerVolumeDown() {
    forwardToHandler(RUNNER_VOLUME_DOWN, &VoiceClientState::runnerVolumeDown);
}
void VoiceClientStateMachine::runnerRestart() {
    forwardToHandler(RUNNER_RESTART, &VoiceClientState::runnerRestart);
}
void VoiceClientStateMachine::runnerPowerStatus() {
    forwardToHandler(RUNNER_POWER_STATUS, &VoiceClientState::runnerPowerStatus);
}
void VoiceClientStateMachine::runnerReportProblem() {
    forwardToHandler(RUNNER_REPORT_PROBLEM, &VoiceClientState::runnerReportProblem);
}
void VoiceClientStateMachine::runnerTaskPackageCanBeUnloaded() {
    forwardToHandler(RUNNER_TASK_PACKAGE_CAN_BE_UNLOADED, &VoiceClientState::runnerTaskPackageCanBeUnloaded);
}

void VoiceClientStateMachine::runnerDoneParsingSuccessful() {
    forwardToState(RUNNER_DONE_PARSING_SUCCESSFUL, [this](VoiceClientState& state) {
        state.runnerDoneParsingSuccessful();
        TaskPackage package;
        getTaskRunnerService()->getTaskPackage(package);
        notifyListeners(&VoiceClientStateChangeListener::taskPackageLoaded, true, package.name,
                        package.spokenName);
    });
}

void VoiceClientStateMachine::runnerDoneParsingFailure(int32_t code) {
    forwardToHandler(RUNNER_DONE_PARSING_FAILURE, &VoiceClientState::runnerDoneParsingFailure, code);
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
