// The utilities' construction, the operations that forward to the terminal library, the bridge
// and PMS, and the management loads handed to VoiceClientLoadRequests.
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/HekkHeadsetConnectMonitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientLoadRequests.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioOutput.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Maintenance.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/OPERDATVOLUME.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"

#include <utility>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr uint32_t DEBUG_CHANNEL_WRENLET = 12;
// The source path the assertion reports name.
constexpr const char* SOURCE_PATH = "VoiceClient\\VoiceClientUtilities";

// An integer parameter from any source; the default when missing.
int intParam(const char* name, int defaultValue) {
    int value = defaultValue;
    CONFIG_getIntParam(name, &value, defaultValue);
    return value;
}

// A narrow text the library allocated (SYSMEM_malloc), copied and freed.
std::string takeAllocated(char* text) {
    std::string copy = text ? text : "";
    SYSMEM_free(text);
    return copy;
}

} // namespace

VoiceClientUtilitiesImpl::VoiceClientUtilitiesImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    VoiceClientLoadRequests::Inputs inputs;
    inputs.dialoguePhase = [this] { return getDialoguePhase(); };
    inputs.isDravoPairingInProgress = [this] { return isDravoPairingInProgress(); };
    inputs.isDravoPendingConfirmation = [this] { return isDravoPendingConfirmation(); };
    inputs.isDcPowerPresent = [this] { return isDcPowerPresent(); };
    inputs.isExternalPowerPresent = [this] { return isExternalPowerPresent(); };
    inputs.getFlashRoot = [this] { return getFlashRoot(); };
    inputs.getCurrentTaskPk = [this] { return getCurrentTaskPk(); };
    inputs.getCurrentTaskSpokenName = [this] { return getCurrentTaskSpokenName(); };
    inputs.storeCurrentTaskMd5 = [this](const std::wstring& md5) { storeCurrentTaskMd5(md5); };
    inputs.applySerialLogging = [this] { applySerialLogging(); };
    inputs.enableLoggingForTaskLoad = [this] { enableLoggingForTaskLoad(); };
    inputs.disableLoggingForTaskLoad = [this] { disableLoggingForTaskLoad(); };
    inputs.logToDebugChannel = [this](const std::wstring& text) { logToDebugChannel(text); };
    m_loads = std::make_unique<VoiceClientLoadRequests>(m_logger, std::move(inputs));
}

VoiceClientUtilitiesImpl::~VoiceClientUtilitiesImpl() {
    std::shared_ptr<HekkHeadsetConnectMonitor> monitor;
    {
        std::lock_guard<std::mutex> lock(m_monitorLock);
        monitor = std::move(m_monitor);
    }
    if (monitor)
        monitor->unbind();
}

void VoiceClientUtilitiesImpl::setServiceDirectory(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
    std::lock_guard<std::mutex> lock(m_monitorLock);
    m_directory = std::move(directory);
}

void VoiceClientUtilitiesImpl::setHeadsetConnectMonitor(std::shared_ptr<HekkHeadsetConnectMonitor> monitor) {
    std::lock_guard<std::mutex> lock(m_monitorLock);
    m_monitor = std::move(monitor);
}

uint16_t VoiceClientUtilitiesImpl::getPmsNodeId() const {
    return m_pmsNodeId.load();
}

void VoiceClientUtilitiesImpl::setSleepForTesting(std::function<void(uint32_t)> sleep) {
    m_sleep = std::move(sleep);
}

void VoiceClientUtilitiesImpl::sleepFor(uint32_t milliseconds) {
    if (m_sleep)
        m_sleep(milliseconds);
    else
        OSIL::sleep(milliseconds);
}

void VoiceClientUtilitiesImpl::logError(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, error, text);
}

void VoiceClientUtilitiesImpl::logWarn(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, warn, text);
}

void VoiceClientUtilitiesImpl::logInfo(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, info, text);
}

void VoiceClientUtilitiesImpl::logDebug(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, debug, text);
}

// The configuration status check of the pending-task-load and change-task reads.
void VoiceClientUtilitiesImpl::checkReadStatus(int32_t status, int line) const {
    Vextrel::Fldbug::check(status == CONFIG_SUCCESS || status == PARAM_NOT_FOUND,
                           "cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND", SOURCE_PATH, line);
}

std::wstring VoiceClientUtilitiesImpl::getPmsNodeName() {
    return L"V_DIALOG";
}

void VoiceClientUtilitiesImpl::setupPlatformNotifications() {
    if (m_platformNotifications)
        m_platformNotifications();
}

void VoiceClientUtilitiesImpl::setPlatformNotifications(std::function<void()> install) {
    m_platformNotifications = std::move(install);
}

// --- Task loads ---

void VoiceClientUtilitiesImpl::beginTaskLoad() {
    m_loads->beginTaskLoad();
}

void VoiceClientUtilitiesImpl::completeTaskLoad(const VoiceClientTaskPackage& package) {
    m_loads->completeTaskLoad(package);
}

void VoiceClientUtilitiesImpl::finishTaskLoad(int32_t terminalMessage) {
    m_loads->finishTaskLoad(terminalMessage);
}

void VoiceClientUtilitiesImpl::clearDialogProcessingActionItem() {
    COMM_setDialogProcessingActionItem(0);
}

std::shared_ptr<Vextrel::LoadTaskActionItem> VoiceClientUtilitiesImpl::getCurrentTaskLoadItem() {
    return m_loads->getCurrentTaskLoadItem();
}

bool VoiceClientUtilitiesImpl::isAutoTaskLoadEnabled() {
    return intParam("AutoTaskLoadEnable", 1) != 0;
}

bool VoiceClientUtilitiesImpl::isChangeTaskEnabled() {
    int value = 1;
    checkReadStatus(CONFIG_getIntParam("ChangeTaskEnabled", &value, 1), __LINE__);
    return value == 1;
}

void VoiceClientUtilitiesImpl::requestTaskLoad(const VoiceClientTaskPackage& package) {
    m_loads->requestTaskLoad(package);
}

bool VoiceClientUtilitiesImpl::isTaskLoadPending() {
    return m_loads->isTaskLoadPending();
}

bool VoiceClientUtilitiesImpl::canStartTaskLoad() {
    return m_loads->canStartTaskLoad();
}

VoiceClientTaskPackage VoiceClientUtilitiesImpl::startTaskLoad() {
    return m_loads->startTaskLoad();
}

std::wstring VoiceClientUtilitiesImpl::getCurrentTaskPk() {
    return QXLD_getTaskPackagePk();
}

std::wstring VoiceClientUtilitiesImpl::getCurrentTaskSpokenName() {
    return QXLD_getTaskPackageSpokenName();
}

void VoiceClientUtilitiesImpl::setTaskToLoadSpokenName(const std::wstring& spokenName) {
    CONFIG_setParamValueW(CONFIG_SOURCE_UNIT_CFG, L"TaskToLoadSpokenName", spokenName.c_str());
}

void VoiceClientUtilitiesImpl::storeCurrentTaskMd5(const std::wstring& md5) {
    logInfo(L"Storing current task's MD5 as: <" + md5 + L">");
    CONFIG_setParamValueW(CONFIG_SOURCE_UNIT_CFG, L"CurrentLoadedTaskMd5", md5.c_str());
}

std::wstring VoiceClientUtilitiesImpl::getCurrentTaskMd5() {
    std::vector<wchar_t> buffer(515, L'\0');
    CONFIG_getStringParamW(L"CurrentLoadedTaskMd5", buffer.data(), L"", static_cast<uint32_t>(buffer.size()));
    return std::wstring(buffer.data());
}

void VoiceClientUtilitiesImpl::setVoiceLanguageSwitched() {
    COMM_setVoiceLangChanged(1);
}

bool VoiceClientUtilitiesImpl::isSpeakTaskNameOnLanguageSwitchEnabled() {
    return COMM_speakTaskNameIfLangChanges();
}

int32_t VoiceClientUtilitiesImpl::checkMaintenanceForce() {
    return EVENT_checkMaintenanceForce();
}

// --- Operator loads ---

void VoiceClientUtilitiesImpl::completeOperatorLoad() {
    m_loads->completeOperatorLoad();
}

void VoiceClientUtilitiesImpl::setOperatorLoaded() {
    m_loads->setOperatorLoaded(true);
}

void VoiceClientUtilitiesImpl::endOperatorLoad() {
    m_loads->endOperatorLoad();
}

bool VoiceClientUtilitiesImpl::isAutoOperatorLoadEnabled() {
    const bool enabled = intParam("AutoOperatorLoadEnable", 1) != 0;
    FLDBUG_sendPrintf(L"{}", enabled ? L"DIALOG: Auto Operator Loading enabled"
                                     : L"DIALOG: Auto Operator Loading disabled");
    return enabled;
}

bool VoiceClientUtilitiesImpl::hasOperatorName() {
    char* name = nullptr;
    OPER_getOperName(&name);
    return !takeAllocated(name).empty();
}

std::wstring VoiceClientUtilitiesImpl::getOperatorName() {
    char* name = nullptr;
    OPER_getOperName(&name);
    return OSIL::widen(takeAllocated(name));
}

void VoiceClientUtilitiesImpl::setOperatorName(const std::wstring& name) {
    // The name goes into an assignment text of the configuration: a line break in it would start
    // another assignment.
    std::string text = OSIL::narrow(name);
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    OPERDAT_setOperName(text.c_str());
}

void VoiceClientUtilitiesImpl::logStartupTimestamps() {
    FLDBUG_sendPrintf(L"TIMESTAMP: STARTUP {}: \n", static_cast<unsigned long>(OSIL::getTickCount()));
    // No shutdown time stamp is recorded on this platform.
    FLDBUG_sendPrintf(L"TIMESTAMP: Unable to read shutdown timestamp file");
}

int32_t VoiceClientUtilitiesImpl::getLoadingModelsNoticeInterval() {
    int value = 30;
    CONFIG_getIntParamTyped(SysParamInt::GreyFalcon_OperLoad_LoadingModelsNoticeInterval, &value, false);
    return value;
}

bool VoiceClientUtilitiesImpl::isOperatorLoadPending() {
    return m_loads->isOperatorLoadPending();
}

bool VoiceClientUtilitiesImpl::canStartOperatorLoad() {
    return m_loads->canStartOperatorLoad();
}

Operator VoiceClientUtilitiesImpl::startOperatorLoad() {
    return m_loads->startOperatorLoad();
}

void VoiceClientUtilitiesImpl::toSafeFileName(std::wstring text, std::wstring& out) {
    out = FILESYS_escapedName(text);
}

// --- Voice-module loads ---

void VoiceClientUtilitiesImpl::beginVoiceModuleLoad(const VoiceModule& module) {
    std::wstring activeFile, activeChecksum;
    if (const auto manager = QXLD_GetVoiceModuleManagerService().lock())
        manager->getActiveVoiceModule(activeFile, activeChecksum);
    m_voiceModuleBeforeLoad = activeFile;
    m_loads->beginVoiceModuleLoad(module);
}

void VoiceClientUtilitiesImpl::completeVoiceModuleLoad() {
    m_loads->completeVoiceModuleLoad();
}

void VoiceClientUtilitiesImpl::clearVoiceModuleLoad() {
    m_voiceModuleBeforeLoad.clear();
    m_loads->clearVoiceModuleLoad();
}

bool VoiceClientUtilitiesImpl::isAutoVoiceLoadEnabled() {
    const int value = intParam("AutoVoiceLoadEnable", 1);
    logInfo(L"AVBO: Config parameter to enable feature is set to: " + std::to_wstring(value));
    return value != 0;
}

bool VoiceClientUtilitiesImpl::isVoiceModuleLoadPending() {
    return m_loads->isVoiceModuleLoadPending();
}

bool VoiceClientUtilitiesImpl::canStartVoiceModuleLoad() {
    return m_loads->canStartVoiceModuleLoad();
}

VoiceModule VoiceClientUtilitiesImpl::startVoiceModuleLoad() {
    return m_loads->startVoiceModuleLoad();
}

// --- Headset, operator prompt and pairing ---

std::string VoiceClientUtilitiesImpl::getHeadsetAddress() {
    const auto monitor = getHeadsetConnectMonitor();
    return monitor ? monitor->getHeadsetAddress() : std::string();
}

bool VoiceClientUtilitiesImpl::isAutoOperatorPromptEnabled() {
    return intParam("AutoOperatorPromptEnable", 1) != 0;
}

void VoiceClientUtilitiesImpl::setExtendedWait() {
    m_extendedWait = true;
}

void VoiceClientUtilitiesImpl::clearExtendedWait() {
    m_extendedWait = false;
}

bool VoiceClientUtilitiesImpl::isExtendedWait() {
    return m_extendedWait;
}

bool VoiceClientUtilitiesImpl::isAutoPairingPossible() {
    return QXLD_CanOmbraAutoPair();
}

bool VoiceClientUtilitiesImpl::isHeadsetIdKnown() {
    const char* wired = QXLD_GetAudioHeadsetID();
    const char* wireless = QXLD_GetOmbraHeadsetID();
    return (wired && *wired) || (wireless && *wireless);
}

bool VoiceClientUtilitiesImpl::needsHeadsetConfirmation() {
    return isNfcPairingSupported();
}

void VoiceClientUtilitiesImpl::stopDravoPairingSearch() {
    QXLD_stopDravoPairingSearch();
}

// --- Profile loads ---

bool VoiceClientUtilitiesImpl::canStartProfileLoad() {
    return m_loads->canStartProfileLoad();
}

void VoiceClientUtilitiesImpl::doNothing() {}

// --- Terminal services ---

void VoiceClientUtilitiesImpl::setComputationBusy() {
    EVENT_setComputationBusy(1);
}

void VoiceClientUtilitiesImpl::clearComputationBusy() {
    EVENT_setComputationBusy(0);
}

void VoiceClientUtilitiesImpl::displayText(const std::wstring& text) {
    COMM_displayDialog(text.c_str(), 0);
}

void VoiceClientUtilitiesImpl::displayTextType8(const std::wstring& text) {
    COMM_displayDialog(text.c_str(), 8);
}

void VoiceClientUtilitiesImpl::displayTextType6(const std::wstring& text) {
    COMM_displayDialog(text.c_str(), 6);
}

void VoiceClientUtilitiesImpl::writeDebugSnapshot() {
    QXLD_writeSnapshotAndTriggerLogUpload();
}

void VoiceClientUtilitiesImpl::writeDebugSnapshotAgain() {
    writeDebugSnapshot();
}

void VoiceClientUtilitiesImpl::speakBatteryStatus() {
    QXLD_speakBatteryStatus();
}

std::wstring VoiceClientUtilitiesImpl::getSerialNumber() {
    const wchar_t* serial = QXLD_GetSerialNum();
    return serial ? serial : L"";
}

void VoiceClientUtilitiesImpl::sendTerminalStateToDialog() {
    QXLD_sendToDialog(COMM_getTerminalState());
}

void VoiceClientUtilitiesImpl::logToDebugChannel(std::wstring text) {
    SOCKSEND_printfA(DEBUG_CHANNEL_WRENLET, "Wrenlet", "{}: {}\n",
                     static_cast<unsigned long>(OSIL::getTickCount()), OSIL::narrow(text));
}

int32_t VoiceClientUtilitiesImpl::prepareForPowerOff() {
    return DIALOG_powerOff();
}

void VoiceClientUtilitiesImpl::sendEventControl6008() {
    EVENT_turnOn();
}

void VoiceClientUtilitiesImpl::sendEventControl6009() {
    EVENT_goToSleep();
}

void VoiceClientUtilitiesImpl::resetDravoPairingFlags() {
    setDravoPairingInProgress(false);
    setDravoPendingConfirmation(false);
}

bool VoiceClientUtilitiesImpl::isMaintenanceModeActive() {
    return QXLD_IsMaintModeActive();
}

int32_t VoiceClientUtilitiesImpl::getTerminalState() {
    return COMM_getTerminalState();
}

std::wstring VoiceClientUtilitiesImpl::getFlashRoot() {
    const wchar_t* root = QXLD_GetFlashFileSysRoot();
    return root ? root : L"";
}

std::wstring VoiceClientUtilitiesImpl::getRamRoot() {
    const wchar_t* root = QXLD_GetRamFileSysRoot();
    return root ? root : L"";
}

std::wstring VoiceClientUtilitiesImpl::getSoftwareVersion() {
    const wchar_t* version = QXLD_GetSoftwareVersion();
    return version ? version : L"";
}

void VoiceClientUtilitiesImpl::refreshSamplingFrequency() {
    QXLD_refreshSamplingFrequency();
}

bool VoiceClientUtilitiesImpl::isExternalPowerPresent() {
    return false;
}

void VoiceClientUtilitiesImpl::startNormalPriorityActivity() {
    EVENT_operationStarted(1);
}

void VoiceClientUtilitiesImpl::endNormalPriorityActivity() {
    EVENT_operationEnded(1);
}

void VoiceClientUtilitiesImpl::startLowPriorityActivity() {
    EVENT_operationStarted(0);
}

void VoiceClientUtilitiesImpl::endLowPriorityActivity() {
    EVENT_operationEnded(0);
}

bool VoiceClientUtilitiesImpl::postMessage(uint16_t messageType) {
    return PMS_send(PMS_INVALID_ID_NUM, m_pmsNodeId.load(), messageType, nullptr, 0, PMS_PRIORITY_LOW) ==
           PMS_SUCCESS;
}

// --- Messages the state machine pre- and post-processes ---

void VoiceClientUtilitiesImpl::cancelLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    m_loads->cancelLoadMsgInfo(header, body);
}

void VoiceClientUtilitiesImpl::storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    m_loads->storeLoadMsgInfo(header, body);
}

bool VoiceClientUtilitiesImpl::isTemplateSendFlagged() {
    return TSND_isTemplateSendFlagged() != 0;
}

void VoiceClientUtilitiesImpl::restartTaskIfConfigured() {
    m_loads->restartTaskIfConfigured();
}

void VoiceClientUtilitiesImpl::clearStaleDialogProcessingFlag(const PMS_MSG_HEADER* header,
                                                              const void* body) {
    m_loads->clearStaleDialogProcessingFlag(header, body);
}

// --- Phase, volume, logging, speech ---

void VoiceClientUtilitiesImpl::setDialoguePhase(int32_t phase) {
    m_dialoguePhase.store(phase);
}

int32_t VoiceClientUtilitiesImpl::getDialoguePhase() {
    return m_dialoguePhase.load();
}

void VoiceClientUtilitiesImpl::endNormalPriorityActivityAndPost6000() {
    EVENT_operationEnded(1);
    PMS_send(PMS_MY_ID_NUM, PMS_MY_ID_NUM, PMS_EVENT_YELLOW_BUTTON, nullptr, 0, PMS_PRIORITY_LOW);
}

void VoiceClientUtilitiesImpl::setOutputVolume(int32_t level) {
    int32_t volume = level;
    OPERDAT_adjustOutputVolume(0, &volume);
}

std::wstring VoiceClientUtilitiesImpl::loadSystring(uint16_t systringId) {
    const wchar_t* text = SPK_VLoadString(systringId);
    return text ? text : L"";
}

void VoiceClientUtilitiesImpl::speakText(const std::wstring& text, uint32_t speakFlags) {
    SPK_VSpeakPszTxt(text.c_str(), speakFlags, nullptr);
}

bool VoiceClientUtilitiesImpl::isNfcPairingSupported() {
    return false;
}

// --- Also called by the terminal library and the action items ---

bool VoiceClientUtilitiesImpl::readPendingTaskLoad() {
    return DIALOG_readPendingTaskLoad();
}

void VoiceClientUtilitiesImpl::clearPendingTaskLoad() {
    DIALOG_setPendingTaskLoad(false);
}

std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> VoiceClientUtilitiesImpl::getServiceDirectory() {
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory;
    {
        std::lock_guard<std::mutex> lock(m_monitorLock);
        directory = m_directory;
    }
    if (auto held = directory.lock())
        return held;
    return QXLD_getServiceDirectory().lock();
}

std::shared_ptr<HekkHeadsetConnectMonitor> VoiceClientUtilitiesImpl::getHeadsetConnectMonitor() {
    std::lock_guard<std::mutex> lock(m_monitorLock);
    return m_monitor;
}
