// The state base: entry and leave, the logging defaults of the callbacks, runner control, the
// spoken phrases and the services through the machine.
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/InactivityPowerOffInhibitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

using namespace VoiceClientStateCallbacks;

namespace {

VoiceClientStateMachine& machineFor(VoiceClientStateMachine* machine, const char* getter) {
    if (!machine)
        throw std::runtime_error(std::string("Cannot access null state machine in ") + getter);
    return *machine;
}

// Error line and std::runtime_error with the same text.
[[noreturn]] void fail(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const char* text) {
    BRONTHEIM_LOG(logger, error, std::wstring(text, text + std::char_traits<char>::length(text)));
    throw std::runtime_error(text);
}

void errorLine(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const wchar_t* text) {
    BRONTHEIM_LOG(logger, error, text);
}

} // namespace

VoiceClientState::VoiceClientState(std::wstring name) : m_name(std::move(name)) {}

VoiceClientState::~VoiceClientState() = default;

void VoiceClientState::logInfo(const std::wstring& text) {
    const auto logger = getLogger();
    BRONTHEIM_LOG(logger, info, text);
}

void VoiceClientState::ignore(Callback callback) {
    logInfo(std::wstring(L"Ignoring ") + NAMES[callback]);
}
void VoiceClientState::ignore(Callback callback, int32_t status) {
    logInfo(std::wstring(L"Ignoring ") + NAMES[callback] + L" with status " + std::to_wstring(status));
}

void VoiceClientState::taskListComplete(int32_t status, ResponseList) {
    ignore(TASK_LIST_COMPLETE, status);
}
void VoiceClientState::taskPackageComplete(int32_t status) {
    ignore(TASK_PACKAGE_COMPLETE, status);
}
void VoiceClientState::operTeamsComplete(int32_t status, ResponseList) {
    ignore(OPER_TEAMS_COMPLETE, status);
}
void VoiceClientState::operListComplete(int32_t status, ResponseList) {
    ignore(OPER_LIST_COMPLETE, status);
}
void VoiceClientState::getOperConfigComplete(int32_t status, OperConfig, RecentOperators) {
    ignore(GET_OPER_CONFIG_COMPLETE, status);
}
void VoiceClientState::templatePackageComplete(int32_t status) {
    ignore(TEMPLATE_PACKAGE_COMPLETE, status);
}
void VoiceClientState::storeOperTemplateComplete(int32_t status) {
    ignore(STORE_OPER_TEMPLATE_COMPLETE, status);
}
void VoiceClientState::voiceModuleComplete(int32_t status, std::shared_ptr<Vextrel::MemoryMappedFileWriter>) {
    ignore(VOICE_MODULE_COMPLETE, status);
}

int32_t VoiceClientState::getMsToWait() {
    return -1;
}

void VoiceClientState::runnerWakeup() {
    ignore(RUNNER_WAKEUP);
}
void VoiceClientState::runnerSleep() {
    ignore(RUNNER_SLEEP);
}
void VoiceClientState::runnerVolumeUp() {
    ignore(RUNNER_VOLUME_UP);
}
void VoiceClientState::runnerVolumeDown() {
    ignore(RUNNER_VOLUME_DOWN);
}
void VoiceClientState::runnerRestart() {
    ignore(RUNNER_RESTART);
}
void VoiceClientState::runnerPowerStatus() {
    ignore(RUNNER_POWER_STATUS);
}
void VoiceClientState::runnerReportProblem() {
    ignore(RUNNER_REPORT_PROBLEM);
}
void VoiceClientState::runnerTaskPackageCanBeUnloaded() {
    getRunnerService()->enableUnloadProhibitor();
    ignore(RUNNER_TASK_PACKAGE_CAN_BE_UNLOADED);
}
void VoiceClientState::runnerDoneParsingSuccessful() {
    ignore(RUNNER_DONE_PARSING_SUCCESSFUL);
}
void VoiceClientState::runnerDoneParsingFailure(int32_t) {
    ignore(RUNNER_DONE_PARSING_FAILURE);
}

void VoiceClientState::setStateMachine(VoiceClientStateMachine* machine) {
    if (!machine)
        throw std::invalid_argument("Cannot set state machine to a null pointer");
    m_stateMachine = machine;
}

void VoiceClientState::clearStateMachine() {
    m_stateMachine = nullptr;
}

void VoiceClientState::doEnter() {}
void VoiceClientState::doLeave() {}

void VoiceClientState::enter(VoiceClientStateMachine* machine) {
    setStateMachine(machine);
    logInfo(L"Entering VC state: <" + m_name + L">");
    if (inhibitsInactivityPowerOff) {
        // The new guard reports its start before the one it replaces reports its end.
        powerOffInhibitor = std::make_shared<InactivityPowerOffInhibitor>(getVoiceClientUtilities(),
                                                                          lowPriorityActivity, getLogger());
    }
    machine->notifyStateChanged();
    doEnter();
}

void VoiceClientState::leave() {
    logInfo(L"Leaving VC state: <" + m_name + L">");
    powerOffInhibitor.reset();
    // Not entered afterwards, also when the leave work fails.
    struct Detach {
        VoiceClientState& state;
        ~Detach() { state.m_stateMachine = nullptr; }
    } detach{*this};
    doLeave();
}

void VoiceClientState::processMessage(const PMS_MSG_HEADER* header, const void* body) {
    if (!header) {
        const auto logger = getLogger();
        BRONTHEIM_LOG(logger, warn, L"Got NULL PMS msg ptr in process method");
        return;
    }
    handleMessage(header, body);
}

VoiceClientStateMachine* VoiceClientState::getStateMachine() const {
    if (!m_stateMachine)
        throw std::invalid_argument("NULL state machine in getStateMachine");
    return m_stateMachine;
}

void VoiceClientState::speakSystring(uint32_t id, uint32_t options, bool display) {
    const auto systring = getSystringService();
    const auto speak = getSpeakService();
    const std::wstring text = systring->getSystring(static_cast<int32_t>(id));
    speak->VSpeakTxt(text, options, nullptr);
    if (display)
        getVoiceClientUtilities()->displayText(text);
}

void VoiceClientState::announceIdle() {
    speakSystring(13, 2, true);
}
void VoiceClientState::speakPhrase193() {
    speakSystring(193, 1, false);
}
uint32_t VoiceClientState::setLoadingNoticeTimeout() {
    VoiceClientStateMachine* machine = getStateMachine();
    const int64_t seconds = getVoiceClientUtilities()->getLoadingModelsNoticeInterval();
    const int64_t ms = std::clamp<int64_t>(seconds * 1000, 0, std::numeric_limits<int32_t>::max());
    if (ms > 0)
        machine->setTimeout(static_cast<uint32_t>(ms), 0);
    else
        machine->stopTimer();
    return static_cast<uint32_t>(ms);
}

void VoiceClientState::speakPhrase1066() {
    speakSystring(1066, 4, false);
}

void VoiceClientState::changeRunnerStateForFocus(uint16_t messageType, bool forceInactive) {
    const auto runner = getRunnerService();
    const int result =
        (messageType == MSG_FOCUS_LOST || forceInactive) ? runner->goInactive() : runner->sleep();
    if (result != 0)
        fail(getLogger(), "Could not change Runner state due to focus change");
}

void VoiceClientState::startupRunner() {
    if (getRunnerService()->loadPersistedTaskPackage() != 0)
        errorLine(getLogger(), L"Could not startup Runner service");
}

void VoiceClientState::inactivateRunner() {
    if (getRunnerService()->goInactive() != 0)
        errorLine(getLogger(), L"Could not inactivate Runner service");
}

void VoiceClientState::pauseRunner() {
    if (getRunnerService()->sleep() != 0)
        errorLine(getLogger(), L"Could not pause Runner service");
}

bool VoiceClientState::wakeupRunner() {
    const auto runner = getRunnerService();
    VoiceClientStateMachine& machine = *getStateMachine();
    try {
        const auto callback = machine.getMessageCallback();
        for (const auto& [code, text] : machine.pendingDeviceMessages)
            runner->enqueueMessage(static_cast<uint32_t>(code), text, callback);
    } catch (...) {
        errorLine(getLogger(), L"Failed to enqueue pending device messages with Task Runner Service");
        return false;
    }
    machine.pendingDeviceMessages.clear();
    return runner->wakeup() == 0;
}

void VoiceClientState::shutdownRunner() {
    const auto runner = machineFor(m_stateMachine, "shutdownRunner").peekTaskRunnerService();
    if (!runner) {
        const auto logger = getLogger();
        BRONTHEIM_LOG(logger, warn, L"No runner service to call shutdown on");
        return;
    }
    if (runner->shutdown() != 0)
        fail(getLogger(), "Could not shutdown Runner service");
}

std::shared_ptr<DidaruzuDovodoro::Logger> VoiceClientState::getLogger() {
    return machineFor(m_stateMachine, "getLogger").getLogger();
}
std::shared_ptr<RecognizerServiceV1> VoiceClientState::getRecognizerService() {
    return machineFor(m_stateMachine, "getRecognizerService").getRecognizerService();
}
std::shared_ptr<BluetoothMgmtServiceV1> VoiceClientState::getBluetoothService() {
    return machineFor(m_stateMachine, "getBluetoothService").getBluetoothService();
}
std::shared_ptr<TaskRunnerServiceV1> VoiceClientState::getRunnerService() {
    return machineFor(m_stateMachine, "getRunnerService").getTaskRunnerService();
}
std::shared_ptr<VSpeakServiceV1> VoiceClientState::getSpeakService() {
    return machineFor(m_stateMachine, "getSpeakService").getSpeakService();
}
std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> VoiceClientState::getSystringService() {
    if (!m_stateMachine)
        throw std::runtime_error(
            "VoiceClientState::getSystringService: Cannot access null state machine in getSystringService");
    return m_stateMachine->getSystringService();
}
std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> VoiceClientState::getTtsService() {
    return machineFor(m_stateMachine, "getTtsService").getTtsService();
}
std::shared_ptr<VoiceClientMgmtServiceV1> VoiceClientState::getVoiceClientMgmtService() {
    return machineFor(m_stateMachine, "getVoiceClientMgmtService").getMgmtService();
}
std::shared_ptr<VoiceClientUtilities> VoiceClientState::getVoiceClientUtilities() {
    return machineFor(m_stateMachine, "getVoiceClientUtilities").getVoiceClientUtilities();
}
std::shared_ptr<VoiceClientTemplateUtilities> VoiceClientState::getVoiceClientTemplateUtilities() {
    return machineFor(m_stateMachine, "getVoiceClientTemplateUtilities").getTemplateUtilities();
}
std::shared_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1>
VoiceClientState::getVoiceModuleManagerService() {
    return machineFor(m_stateMachine, "getVoiceModuleManagerService").getVoiceModuleManagerService();
}
