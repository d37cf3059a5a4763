// The recording fake of the dialogue's utilities.
#include "testing/dialogue/FakeUtilities.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"

#include <cstring>
#include <stdexcept>

namespace dialoguetest {

namespace {

std::string text(const std::wstring& value) {
    return DidaruzuDovodoro::OSIL::narrow(value);
}

std::string flag(bool value) {
    return value ? "1" : "0";
}

} // namespace

void FakeUtilities::note(std::string call) {
    bool fails = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        fails = !m_throwOn.empty() && call.rfind(m_throwOn, 0) == 0;
        record(call);
    }
    m_called.notify_all();
    if (fails)
        throw std::runtime_error("fake utilities refuse " + call);
}

void FakeUtilities::throwOn(const std::string& callPrefix) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_throwOn = callPrefix;
}

int64_t FakeUtilities::answerOf(const std::string& name, int64_t fallback) {
    note(name);
    return result(name, fallback);
}

bool FakeUtilities::waitForCalls(const std::string& name, std::size_t count,
                                 std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    return m_called.wait_for(lock, bound, [&] { return CallRecorder::count(name) >= count; });
}

void FakeUtilities::setPostMessageHandler(std::function<bool(uint16_t)> handler) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_postMessageHandler = std::move(handler);
}

void FakeUtilities::setPendingTaskLoad(std::optional<VoiceClientTaskPackage> package) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pendingTask = std::move(package);
}
void FakeUtilities::setPendingOperatorLoad(std::optional<Operator> pendingOperator) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pendingOperator = std::move(pendingOperator);
}
void FakeUtilities::setPendingVoiceModuleLoad(std::optional<VoiceModule> module) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pendingVoiceModule = std::move(module);
}
void FakeUtilities::setSerialNumber(const std::wstring& serialNumber) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_serialNumber = serialNumber;
}
void FakeUtilities::setHeadsetAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_headsetAddress = address;
}
void FakeUtilities::setCurrentHeadsetId(const std::string& headsetId) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_currentHeadsetId = headsetId;
}
void FakeUtilities::setHeadsetInfo(std::optional<HeadsetInfo> info) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_headsetInfo = std::move(info);
}
void FakeUtilities::setCurrentTask(const std::wstring& pk, const std::wstring& spokenName) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_currentTaskPk = pk;
    m_currentTaskSpokenName = spokenName;
}
void FakeUtilities::setCurrentTaskMd5(const std::wstring& md5) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_currentTaskMd5 = md5;
}
void FakeUtilities::setFlashRoot(const std::wstring& root) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_flashRoot = root;
}
void FakeUtilities::setRamRoot(const std::wstring& root) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_ramRoot = root;
}
void FakeUtilities::setSoftwareVersion(const std::wstring& version) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_softwareVersion = version;
}
void FakeUtilities::setDeviceMessages(const DeviceMessageList& messages) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_deviceMessages = messages;
}
void FakeUtilities::setHeadsetConnectMonitor(std::shared_ptr<HekkHeadsetConnectMonitor> monitor) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_monitor = std::move(monitor);
}
void FakeUtilities::setServiceDirectory(std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_directory = std::move(directory);
}

std::wstring FakeUtilities::getPmsNodeName() {
    note("getPmsNodeName");
    return L"V_DIALOG";
}
void FakeUtilities::setupPlatformNotifications() {
    note("setupPlatformNotifications");
}
void FakeUtilities::beginTaskLoad() {
    note("beginTaskLoad");
}
void FakeUtilities::completeTaskLoad(const VoiceClientTaskPackage& package) {
    note("completeTaskLoad " + text(package.getPk()));
}
void FakeUtilities::finishTaskLoad(int32_t terminalMessage) {
    note("finishTaskLoad " + std::to_string(terminalMessage));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_currentTaskItem.reset();
}
void FakeUtilities::clearDialogProcessingActionItem() {
    note("clearDialogProcessingActionItem");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_currentTaskItem.reset();
}
std::shared_ptr<Vextrel::LoadTaskActionItem> FakeUtilities::getCurrentTaskLoadItem() {
    note("getCurrentTaskLoadItem");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_currentTaskItem;
}
void FakeUtilities::setTaskBeingLoaded(int32_t taskPk) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_taskBeingLoaded = taskPk;
}
std::shared_ptr<Vextrel::LoadTaskActionItem> FakeUtilities::pendingTaskLoadItem() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pendingTaskItem;
}
bool FakeUtilities::isAutoTaskLoadEnabled() {
    return answerBool("isAutoTaskLoadEnabled", true);
}
bool FakeUtilities::isChangeTaskEnabled() {
    return answerBool("isChangeTaskEnabled", true);
}
void FakeUtilities::requestTaskLoad(const VoiceClientTaskPackage& package) {
    note("requestTaskLoad " + text(package.getPk()));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pendingTask = package;
}
bool FakeUtilities::taskPackageHasVadFile(const std::wstring& zipPath) {
    note("taskPackageHasVadFile " + text(zipPath));
    return result("taskPackageHasVadFile", 1) != 0;
}
bool FakeUtilities::isTaskLoadPending() {
    note("isTaskLoadPending");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pendingTask.has_value();
}
bool FakeUtilities::canStartTaskLoad() {
    return answerBool("canStartTaskLoad", true);
}
VoiceClientTaskPackage FakeUtilities::startTaskLoad() {
    note("startTaskLoad");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    VoiceClientTaskPackage package = m_pendingTask.value_or(VoiceClientTaskPackage());
    m_pendingTask.reset();
    return package;
}
std::wstring FakeUtilities::getCurrentTaskPk() {
    note("getCurrentTaskPk");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_currentTaskPk;
}
std::wstring FakeUtilities::getCurrentTaskSpokenName() {
    note("getCurrentTaskSpokenName");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_currentTaskSpokenName;
}
void FakeUtilities::setTaskToLoadSpokenName(const std::wstring& spokenName) {
    note("setTaskToLoadSpokenName " + text(spokenName));
}
void FakeUtilities::storeCurrentTaskMd5(const std::wstring& md5) {
    note("storeCurrentTaskMd5 " + text(md5));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_currentTaskMd5 = md5;
}
std::wstring FakeUtilities::getCurrentTaskMd5() {
    note("getCurrentTaskMd5");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_currentTaskMd5;
}
void FakeUtilities::setVoiceLanguageSwitched() {
    note("setVoiceLanguageSwitched");
}
bool FakeUtilities::isSpeakTaskNameOnLanguageSwitchEnabled() {
    return answerBool("isSpeakTaskNameOnLanguageSwitchEnabled", false);
}
void FakeUtilities::speakTaskNameAfterLanguageSwitch() {
    note("speakTaskNameAfterLanguageSwitch");
}
void FakeUtilities::speakCurrentTask(bool showOnDisplay, bool withClosingPhrase) {
    note("speakCurrentTask " + flag(showOnDisplay) + " " + flag(withClosingPhrase));
}
int32_t FakeUtilities::checkMaintenanceForce() {
    return static_cast<int32_t>(answerOf("checkMaintenanceForce", 0));
}
void FakeUtilities::completeOperatorLoad() {
    note("completeOperatorLoad");
}
void FakeUtilities::setOperatorLoaded() {
    note("setOperatorLoaded");
}
void FakeUtilities::endOperatorLoad() {
    note("endOperatorLoad");
}
bool FakeUtilities::isAutoOperatorLoadEnabled() {
    return answerBool("isAutoOperatorLoadEnabled", true);
}
bool FakeUtilities::hasOperatorName() {
    note("hasOperatorName");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return !m_operatorName.empty();
}
std::wstring FakeUtilities::getOperatorName() {
    note("getOperatorName");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_operatorName;
}
void FakeUtilities::setOperatorName(const std::wstring& name) {
    note("setOperatorName " + text(name));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_operatorName = name;
}
void FakeUtilities::logStartupTimestamps() {
    note("logStartupTimestamps");
}
int32_t FakeUtilities::getLoadingModelsNoticeInterval() {
    return static_cast<int32_t>(answerOf("getLoadingModelsNoticeInterval", 30));
}
bool FakeUtilities::isOperatorLoadPending() {
    note("isOperatorLoadPending");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pendingOperator.has_value();
}
bool FakeUtilities::canStartOperatorLoad() {
    return answerBool("canStartOperatorLoad", true);
}
Operator FakeUtilities::startOperatorLoad() {
    note("startOperatorLoad");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    Operator taken = m_pendingOperator.value_or(Operator());
    m_pendingOperator.reset();
    return taken;
}
void FakeUtilities::toSafeFileName(std::wstring value, std::wstring& out) {
    note("toSafeFileName " + text(value));
    out = value;
}
void FakeUtilities::beginVoiceModuleLoad(const VoiceModule& module) {
    note("beginVoiceModuleLoad " + text(module.getFilename()));
}
void FakeUtilities::completeVoiceModuleLoad() {
    note("completeVoiceModuleLoad");
}
void FakeUtilities::clearVoiceModuleLoad() {
    note("clearVoiceModuleLoad");
}
bool FakeUtilities::isAutoVoiceLoadEnabled() {
    return answerBool("isAutoVoiceLoadEnabled", true);
}
bool FakeUtilities::isHeadsetVoiceCheckNeeded() {
    return answerBool("isHeadsetVoiceCheckNeeded", false);
}
bool FakeUtilities::isVoiceModuleLoadPending() {
    note("isVoiceModuleLoadPending");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pendingVoiceModule.has_value();
}
bool FakeUtilities::canStartVoiceModuleLoad() {
    return answerBool("canStartVoiceModuleLoad", true);
}
VoiceModule FakeUtilities::startVoiceModuleLoad() {
    note("startVoiceModuleLoad");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    VoiceModule module = m_pendingVoiceModule.value_or(VoiceModule());
    m_pendingVoiceModule.reset();
    return module;
}
std::string FakeUtilities::getHeadsetAddress() {
    note("getHeadsetAddress");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_headsetAddress;
}
void FakeUtilities::speakOperatorPrompt(const std::wstring& operatorName) {
    note("speakOperatorPrompt " + text(operatorName));
}
bool FakeUtilities::isAutoOperatorPromptEnabled() {
    return answerBool("isAutoOperatorPromptEnabled", true);
}
void FakeUtilities::setExtendedWait() {
    note("setExtendedWait");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_extendedWait = true;
}
void FakeUtilities::clearExtendedWait() {
    note("clearExtendedWait");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_extendedWait = false;
}
bool FakeUtilities::isExtendedWait() {
    note("isExtendedWait");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_extendedWait;
}
bool FakeUtilities::isAutoPairingPossible() {
    return answerBool("isAutoPairingPossible", false);
}
bool FakeUtilities::isHeadsetIdKnown() {
    return answerBool("isHeadsetIdKnown", false);
}
bool FakeUtilities::isDravoPairingInProgress() {
    note("isDravoPairingInProgress");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pairingInProgress;
}
void FakeUtilities::setDravoPairingInProgress(bool inProgress) {
    note("setDravoPairingInProgress " + flag(inProgress));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pairingInProgress = inProgress;
}
bool FakeUtilities::isDravoPendingConfirmation() {
    note("isDravoPendingConfirmation");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pendingConfirmation;
}
bool FakeUtilities::needsHeadsetConfirmation() {
    return answerBool("needsHeadsetConfirmation", false);
}
void FakeUtilities::setDravoPendingConfirmation(bool pending) {
    note("setDravoPendingConfirmation " + flag(pending));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pendingConfirmation = pending;
}
bool FakeUtilities::isPairingAllowed(uint16_t messageType) {
    note("isPairingAllowed " + std::to_string(messageType));
    return result("isPairingAllowed", 0) != 0;
}
void FakeUtilities::stopDravoPairingSearch() {
    note("stopDravoPairingSearch");
}
bool FakeUtilities::isProfileLoadPending() {
    return answerBool("isProfileLoadPending", false);
}
bool FakeUtilities::canStartProfileLoad() {
    return answerBool("canStartProfileLoad", true);
}
void FakeUtilities::waitForPendingProfileLoad() {
    note("waitForPendingProfileLoad");
}
void FakeUtilities::doNothing() {
    note("doNothing");
}
void FakeUtilities::setComputationBusy() {
    note("setComputationBusy");
}
void FakeUtilities::clearComputationBusy() {
    note("clearComputationBusy");
}
void FakeUtilities::displayText(const std::wstring& value) {
    note("displayText " + text(value));
}
void FakeUtilities::displayTextType8(const std::wstring& value) {
    note("displayTextType8 " + text(value));
}
void FakeUtilities::displayTextType6(const std::wstring& value) {
    note("displayTextType6 " + text(value));
}
void FakeUtilities::reportProblem() {
    note("reportProblem");
}
void FakeUtilities::writeDebugSnapshot() {
    note("writeDebugSnapshot");
}
void FakeUtilities::writeDebugSnapshotAgain() {
    note("writeDebugSnapshotAgain");
}
void FakeUtilities::speakBatteryStatus() {
    note("speakBatteryStatus");
}
void FakeUtilities::reportDialogError(int32_t errorNumber) {
    note("reportDialogError " + std::to_string(errorNumber));
}
std::wstring FakeUtilities::getSerialNumber() {
    note("getSerialNumber");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_serialNumber;
}
void FakeUtilities::startNetworkAuthCheck() {
    note("startNetworkAuthCheck");
}
void FakeUtilities::stopNetworkAuthCheck() {
    note("stopNetworkAuthCheck");
}
void FakeUtilities::sendNetworkAuthCheckMessage(uint16_t messageType) {
    note("sendNetworkAuthCheckMessage " + std::to_string(messageType));
}
void FakeUtilities::sendTerminalStateToDialog() {
    note("sendTerminalStateToDialog");
}
void FakeUtilities::logToDebugChannel(std::wstring value) {
    note("logToDebugChannel " + text(value));
}
uint32_t FakeUtilities::getAudioInterfaceValue() {
    return static_cast<uint32_t>(answerOf("getAudioInterfaceValue", 0));
}
bool FakeUtilities::getHeadsetInfo(HeadsetInfo& out) {
    note("getHeadsetInfo");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_headsetInfo)
        return false;
    out = *m_headsetInfo;
    return true;
}
int32_t FakeUtilities::getTerminalStatus() {
    return static_cast<int32_t>(answerOf("getTerminalStatus", 0));
}
int32_t FakeUtilities::prepareForPowerOff() {
    return static_cast<int32_t>(answerOf("prepareForPowerOff", 0));
}
void FakeUtilities::notifyOperatorRunningTask() {
    note("notifyOperatorRunningTask");
}
void FakeUtilities::sendEventControl6008() {
    note("sendEventControl6008");
}
void FakeUtilities::sendEventControl6009() {
    note("sendEventControl6009");
}
void FakeUtilities::resetDravoPairingFlags() {
    note("resetDravoPairingFlags");
    setDravoPairingInProgress(false);
    setDravoPendingConfirmation(false);
}
bool FakeUtilities::isMaintenanceModeActive() {
    return answerBool("isMaintenanceModeActive", false);
}
bool FakeUtilities::appHasFocus() {
    return answerBool("appHasFocus", true);
}
int32_t FakeUtilities::getTerminalState() {
    return static_cast<int32_t>(answerOf("getTerminalState", 0));
}
std::wstring FakeUtilities::getFlashRoot() {
    note("getFlashRoot");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_flashRoot;
}
std::wstring FakeUtilities::getRamRoot() {
    note("getRamRoot");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_ramRoot;
}
std::wstring FakeUtilities::getSoftwareVersion() {
    note("getSoftwareVersion");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_softwareVersion;
}
void FakeUtilities::loadNewVoiceModule(std::shared_ptr<VoiceModule> module) {
    note("loadNewVoiceModule " + (module ? text(module->getFilename()) : std::string("null")));
    // Result 0: the module loader refuses the switch, as the real one does, by throwing.
    if (result("loadNewVoiceModule", 1) == 0)
        throw std::runtime_error("Unable to locate a loaded module matching the name");
}
void FakeUtilities::refreshSamplingFrequency() {
    note("refreshSamplingFrequency");
}
void FakeUtilities::rebootTerminal() {
    note("rebootTerminal");
}
bool FakeUtilities::isDcPowerPresent() {
    return answerBool("isDcPowerPresent", false);
}
bool FakeUtilities::isExternalPowerPresent() {
    return answerBool("isExternalPowerPresent", false);
}
void FakeUtilities::startNormalPriorityActivity() {
    note("startNormalPriorityActivity");
}
void FakeUtilities::endNormalPriorityActivity() {
    note("endNormalPriorityActivity");
}
void FakeUtilities::startLowPriorityActivity() {
    note("startLowPriorityActivity");
}
void FakeUtilities::endLowPriorityActivity() {
    note("endLowPriorityActivity");
}
bool FakeUtilities::postMessage(uint16_t messageType) {
    std::function<bool(uint16_t)> handler;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        handler = m_postMessageHandler;
    }
    const bool answer = handler ? handler(messageType) : result("postMessage", 1) != 0;
    note("postMessage " + std::to_string(messageType));
    return answer;
}
void FakeUtilities::initialize() {
    note("initialize");
}
void FakeUtilities::cancelLoadMsgInfo(const PMS_MSG_HEADER* header, const void*) {
    note("cancelLoadMsgInfo " + std::to_string(header ? header->msgType : 0));
}
void FakeUtilities::storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    note("storeLoadMsgInfo " + std::to_string(header ? header->msgType : 0));
    if (!header || header->msgType != 1002 || !body || header->dataLen < sizeof(int32_t))
        return;
    int32_t token = 0;
    std::memcpy(&token, body, sizeof(token));
    std::shared_ptr<Vextrel::LoadTaskActionItem> item;
    try {
        item = PMS_UnparkAs<std::shared_ptr<Vextrel::LoadTaskActionItem>>(token);
    } catch (const std::exception&) {
        note("storeLoadMsgInfo unexpected item");
        return;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (item && m_dialoguePhase == PHASE_TASK_LOAD && !m_currentTaskItem &&
        m_taskBeingLoaded == item->getTaskPk())
        m_currentTaskItem = std::move(item);
    else
        m_pendingTaskItem = std::move(item);
}
bool FakeUtilities::storeDeviceMessage(const PMS_MSG_HEADER* header, const void*) {
    note("storeDeviceMessage " + std::to_string(header ? header->msgType : 0));
    return result("storeDeviceMessage", 0) != 0;
}
void FakeUtilities::decodeDeviceMessage(const std::string& record, int32_t& number, std::wstring& value) {
    note("decodeDeviceMessage " + std::to_string(record.size()));
    number = static_cast<int32_t>(result("decodeDeviceMessage", 0));
    value.clear();
}
void FakeUtilities::completeDeviceMessage(int32_t number, bool skipCheck) {
    note("completeDeviceMessage " + std::to_string(number) + " " + flag(skipCheck));
}
bool FakeUtilities::isDeviceMessageCurrent(int32_t number) {
    note("isDeviceMessageCurrent " + std::to_string(number));
    return result("isDeviceMessageCurrent", 0) != 0;
}
std::shared_ptr<VoiceClientUtilities::DeviceMessageList> FakeUtilities::getDeviceMessages() {
    note("getDeviceMessages");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return std::make_shared<DeviceMessageList>(m_deviceMessages);
}
bool FakeUtilities::isTemplateSendFlagged() {
    return answerBool("isTemplateSendFlagged", false);
}
void FakeUtilities::registerTemplateSendNotification() {
    note("registerTemplateSendNotification");
}
void FakeUtilities::restartTaskIfConfigured() {
    note("restartTaskIfConfigured");
}
void FakeUtilities::clearStaleDialogProcessingFlag(const PMS_MSG_HEADER* header, const void*) {
    note("clearStaleDialogProcessingFlag " + std::to_string(header ? header->msgType : 0));
}
void FakeUtilities::setDialoguePhase(int32_t phase) {
    note("setDialoguePhase " + std::to_string(phase));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_dialoguePhase = phase;
}
int32_t FakeUtilities::getDialoguePhase() {
    note("getDialoguePhase");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_dialoguePhase;
}
void FakeUtilities::endNormalPriorityActivityAndPost6000() {
    note("endNormalPriorityActivityAndPost6000");
}
void FakeUtilities::volumeUp() {
    note("volumeUp");
}
void FakeUtilities::volumeDown() {
    note("volumeDown");
}
void FakeUtilities::setOutputVolume(int32_t level) {
    note("setOutputVolume " + std::to_string(level));
}
void FakeUtilities::applySerialLogging() {
    note("applySerialLogging");
}
void FakeUtilities::enableLoggingForTaskLoad() {
    note("enableLoggingForTaskLoad");
}
void FakeUtilities::disableLoggingForTaskLoad() {
    note("disableLoggingForTaskLoad");
}
std::wstring FakeUtilities::loadSystring(uint16_t systringId) {
    note("loadSystring " + std::to_string(systringId));
    return L"systring " + std::to_wstring(systringId);
}
void FakeUtilities::speakText(const std::wstring& value, uint32_t speakFlags) {
    note("speakText " + text(value) + " " + std::to_string(speakFlags));
}
bool FakeUtilities::isNfcPairingSupported() {
    return answerBool("isNfcPairingSupported", false);
}
bool FakeUtilities::readPendingTaskLoad() {
    return answerBool("readPendingTaskLoad", false);
}
void FakeUtilities::clearPendingTaskLoad() {
    note("clearPendingTaskLoad");
}
std::string FakeUtilities::getCurrentHeadsetId() {
    note("getCurrentHeadsetId");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_currentHeadsetId;
}
void FakeUtilities::applySidetoneLevel() {
    note("applySidetoneLevel");
}
void FakeUtilities::enableSidetone() {
    note("enableSidetone");
}
void FakeUtilities::disableSidetone() {
    note("disableSidetone");
}
std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> FakeUtilities::getServiceDirectory() {
    note("getServiceDirectory");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_directory;
}
std::shared_ptr<HekkHeadsetConnectMonitor> FakeUtilities::getHeadsetConnectMonitor() {
    note("getHeadsetConnectMonitor");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_monitor;
}
void FakeUtilities::waitUntilRecognizerIdle() {
    note("waitUntilRecognizerIdle");
}
void FakeUtilities::resetRecognizerResourceMonitor() {
    note("resetRecognizerResourceMonitor");
}
void FakeUtilities::refreshRecognizerTemplateExtensions() {
    note("refreshRecognizerTemplateExtensions");
}
void FakeUtilities::speakCurrentOperator() {
    note("speakCurrentOperator");
}
bool FakeUtilities::canRestartPlatform() {
    note("canRestartPlatform");
    return result("canRestartPlatform", 1) != 0;
}
bool FakeUtilities::restartPlatform() {
    note("restartPlatform");
    return result("restartPlatform", 1) != 0;
}
bool FakeUtilities::areTemplatesCurrent() {
    note("areTemplatesCurrent");
    return result("areTemplatesCurrent", 1) != 0;
}
void FakeUtilities::markTemplatesCurrent() {
    note("markTemplatesCurrent");
}

} // namespace dialoguetest
