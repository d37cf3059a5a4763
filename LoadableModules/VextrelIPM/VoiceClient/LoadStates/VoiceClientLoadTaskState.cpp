// The load-task state.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientGetOperatorConfigState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientLoadRequests.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <algorithm>
#include <any>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr uint32_t PROMPT_LOADING_NOTICE = 29;
constexpr uint32_t PROMPT_TASK_LOADED = 30;
constexpr uint32_t PROMPT_TASK_NOT_UNLOADABLE = 16;

constexpr int32_t EVENT_TASK_LOADED = 4;
constexpr uint32_t TASK_SWITCH_RESTART_WAIT_MS = 5000;

const std::wstring PACKAGE_FILE = L"task.zip";
const std::wstring OPERATOR_FILE = L"oper.voo";
// The module variant the switch hands packages to; the host loads it in place of the task
// runner once "RunAsMeridane" is 0.
const std::string CLIENT_VARIANT_MODULE = "VextrelInProcessModule_Client";

bool namesDigest(const std::wstring& md5) {
    return OSIL::isMd5Hex(OSIL::narrow(md5));
}

std::wstring fileDigest(const std::wstring& path) {
    unsigned char digest[16] = {};
    OSIL::md5FileDigest(path, digest);
    return OSIL::widen(OSIL::md5Hex(digest));
}

} // namespace

VoiceClientLoadTaskState* VoiceClientLoadTaskState::instance() {
    static VoiceClientLoadTaskState state;
    return &state;
}

VoiceClientLoadTaskState::VoiceClientLoadTaskState() : VoiceClientState(L"Load task") {}

VoiceClientLoadTaskState::~VoiceClientLoadTaskState() {
    taskPackage.reset();
}

std::wstring VoiceClientLoadTaskState::clientDataFolder() {
    return OSIL::widen(OSIL::getDataRootPath()) + L"Modules/VextrelInProcessModule_Client/Data/";
}

std::wstring VoiceClientLoadTaskState::meridaneDataFolder() {
    return OSIL::widen(OSIL::getDataRootPath()) + L"Modules/VextrelInProcessModule_Meridane/Data/";
}

int32_t VoiceClientLoadTaskState::getMsToWait() {
    return getStateMachine()->getMsLeftToWait();
}

void VoiceClientLoadTaskState::doEnter() {
    shutdownRequested = false;
    actionItemLoadRequested = false;
    noticeTimerArmed = false;
    runnerLoadPending = false;
    currentRequest = 0;
    outstandingRequests.clear();
    const auto utilities = getVoiceClientUtilities();
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_TASK_LOAD);

    VoiceClientStateMachine* machine = getStateMachine();
    if (!getRunnerService()->canUnloadTaskPackage()) {
        logWarn(L"Cannot unload current task to load a new one. Aborting task load.");
        taskPackage.reset();
        machine->pendingTaskPackage.reset();
        announceTaskNotUnloadable();
        getSpeakService()->stopPeriodicBeep();
        utilities->clearComputationBusy();
        leaveTaskLoad(false);
        return;
    }

    inactivateRunner();
    utilities->waitUntilRecognizerIdle();
    utilities->resetRecognizerResourceMonitor();

    taskPackage = std::move(machine->pendingTaskPackage);
    machine->pendingTaskPackage.reset();
    if (!taskPackage) {
        const std::wstring text = L"Null task package object detected in LoadState::doEnter.";
        logError(text);
        throw std::runtime_error(OSIL::narrow(text));
    }

    armLoadingNotice();
    startLoadFeedback();
    taskPackage->setFilePath(utilities->getFlashRoot() + PACKAGE_FILE);

    switch (taskPackage->getFromActionItem()) {
    case VoiceClientTaskPackage::FROM_NONE:
        requestTaskPackageByKey(taskPackage->getPk(), taskPackage->getFilePath());
        return;
    case VoiceClientTaskPackage::FROM_ACTION_ITEM:
        requestActionItemPackage(taskPackage->getActionItem(), taskPackage->getFilePath());
        return;
    case VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD:
        startRunnerLoad(false);
        return;
    default:
        logWarn(L"Cannot determine source location for task package to be loaded.");
        reportTaskSourceError();
        failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
        return;
    }
}

void VoiceClientLoadTaskState::armLoadingNotice() {
    setLoadingNoticeTimeout();
}

void VoiceClientLoadTaskState::startLoadFeedback() {
    const auto utilities = getVoiceClientUtilities();
    speakLoadingNotice();
    getSpeakService()->startSystemBusyBeep();
    utilities->setComputationBusy();
    utilities->postMessage(MSG_REQUEST_STARTED);
    clearTaskProperties();
    utilities->beginTaskLoad();
    utilities->setTaskToLoadSpokenName(taskPackage->getSpokenName());
}

void VoiceClientLoadTaskState::speakLoadingNotice() {
    getSpeakService()->VKillSpeech(SPK_KILL_KILLABLE);
    getStateMachine()->speakPhrase(PROMPT_LOADING_NOTICE, false, false, Vextrel::Speak::FLAG_NON_KILLABLE);
}

void VoiceClientLoadTaskState::clearTaskProperties() {
    getVoiceClientMgmtService()->sendTerminalProperties(getVoiceClientUtilities()->getTerminalState(),
                                                        {{"TaskPkgName", ""}, {"TaskPkgPk", ""}});
}

uint64_t VoiceClientLoadTaskState::beginRequest() {
    currentRequest = ++lastRequestId;
    outstandingRequests.push_back(currentRequest);
    return currentRequest;
}

void VoiceClientLoadTaskState::requestTaskPackageByKey(const std::wstring& key, const std::wstring& path) {
    taskPackage->reportLoadStatus(Vextrel::CODE_TASK_LOAD_IN_PROGRESS);
    const uint64_t id = beginRequest();
    try {
        getVoiceClientMgmtService()->getTaskPackage(key, path);
    } catch (...) {
        // A request that was not made has no completion to wait for.
        outstandingRequests.erase(std::remove(outstandingRequests.begin(), outstandingRequests.end(), id),
                                  outstandingRequests.end());
        throw;
    }
}

void VoiceClientLoadTaskState::requestActionItemPackage(
    const std::shared_ptr<Vextrel::LoadTaskActionItem>& item, const std::wstring& path) {
    if (!item) {
        logWarn(L"Cannot determine source location for task package to be loaded.");
        reportTaskSourceError();
        failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
        return;
    }
    actionItemLoadRequested = true;
    taskPackage->setMd5(OSIL::widen(item->getMd5()));
    item->setPackagePath(path);
    item->setStatus(Vextrel::CODE_TASK_LOAD_IN_PROGRESS);

    const int32_t token = PMS_Park(std::any(item));
    const uint64_t id = beginRequest();
    try {
        getVoiceClientMgmtService()->sendMessage(
            Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND, &token, sizeof(token));
    } catch (...) {
        outstandingRequests.erase(std::remove(outstandingRequests.begin(), outstandingRequests.end(), id),
                                  outstandingRequests.end());
        throw;
    }
}

void VoiceClientLoadTaskState::taskPackageComplete(int32_t status) {
    if (outstandingRequests.empty()) {
        VoiceClientState::taskPackageComplete(status);
        return;
    }
    const uint64_t id = outstandingRequests.front();
    outstandingRequests.pop_front();
    if (id != currentRequest) {
        logInfo(L"Ignoring the completion of an earlier task package request, status " +
                std::to_wstring(status));
        return;
    }
    currentRequest = 0;

    getStateMachine()->stopTimer();
    if (status == 0) {
        startRunnerLoad(true);
        return;
    }
    if (status == MGMT_STATUS_REFUSED) {
        speakPhrase1066();
        reportTaskLoadFailed();
        failTaskLoad(Vextrel::CODE_TASK_LOAD_REFUSED);
        return;
    }
    reportTaskLoadFailed();
    failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
}

bool VoiceClientLoadTaskState::packageMatchesDigest() {
    const std::wstring expected = taskPackage->getMd5();
    if (!namesDigest(expected))
        return true;
    const std::wstring actual = fileDigest(taskPackage->getFilePath());
    if (actual == OSIL::toLower(expected))
        return true;
    logWarn(L"TASKLOAD: task package " + taskPackage->getFilePath() + L" has digest " + actual +
            L", expected " + expected);
    return false;
}

void VoiceClientLoadTaskState::startRunnerLoad(bool downloaded) {
    TaskPackage record;
    record.primaryKey = taskPackage->getPk();
    record.name = taskPackage->getName();
    record.spokenName = taskPackage->getSpokenName();
    record.packageFilePath = taskPackage->getFilePath();

    if (!packageMatchesDigest()) {
        reportTaskLoadFailed();
        failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
        return;
    }

    int allowSwitch = 1;
    getConfigMgr()->findIntParam(L"AllowTaskRunnerSwitch", allowSwitch, 1);
    const bool holdsVoiceApplication =
        getVoiceClientUtilities()->taskPackageHasVadFile(record.packageFilePath);
    if (!holdsVoiceApplication && allowSwitch != 0) {
        logInfo(L"TASKLOAD: Did not find a VAD file in the task package (zip) file");
        if (moduleListNamesClientVariant()) {
            switchTaskRunner();
            return;
        }
        // A restart would bring back the same modules: the task runner is the only one there is.
        logInfo(L"TASKLOAD: the module list names no other task runner; the task runner takes the package");
    }

    // The running task's configuration gives way to the downloaded package's only now that the
    // package is here and checked.
    if (downloaded)
        taskPackage->deleteTaskConfiguration();
    runnerLoadPending = true;
    if (getRunnerService()->loadTaskPackage(record, getStateMachine()->getTaskPackageLoadCallback()) != 0) {
        runnerLoadPending = false;
        reportTaskLoadFailed();
        failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
    }
}

bool VoiceClientLoadTaskState::moduleListNamesClientVariant() {
    // The list the host's module loader reads, with its rules: one name a line, blanks around it
    // ignored, "#" comments a line out.
    std::string content;
    if (OSIL::readWholeFile(OSIL::getDataRootPath() + "Bin/module.conf", content) != OSIL::FileReadResult::Ok)
        return false;
    constexpr const char* BLANKS = " \t\r";
    for (const std::string& line : OSIL::splitLines(content)) {
        const size_t first = line.find_first_not_of(BLANKS);
        if (first != std::string::npos &&
            line.compare(first, line.find_last_not_of(BLANKS) + 1 - first, CLIENT_VARIANT_MODULE) == 0)
            return true;
    }
    return false;
}

void VoiceClientLoadTaskState::ensureDirectory(const std::wstring& path) {
    if (!OSIL::fileExists(path))
        OSIL::createDirectory(path);
}

bool VoiceClientLoadTaskState::copyVerified(const std::wstring& from, const std::wstring& to,
                                            const std::wstring& name) {
    const std::wstring source = from + name;
    const std::wstring target = to + name;
    if (!OSIL::fileExists(source))
        return true;
    std::string original, copy;
    try {
        OSIL::copyFile(source, target);
    } catch (const std::exception& error) {
        logError(L"TaskLoad: could not copy " + source + L": " + OSIL::widen(error.what()));
        return false;
    }
    if (OSIL::readWholeFile(OSIL::nativePath(source), original) != OSIL::FileReadResult::Ok ||
        OSIL::readWholeFile(OSIL::nativePath(target), copy) != OSIL::FileReadResult::Ok || original != copy) {
        logError(L"TaskLoad: the copy of " + source + L" does not hold its bytes");
        return false;
    }
    return true;
}

void VoiceClientLoadTaskState::switchTaskRunner() {
    const auto utilities = getVoiceClientUtilities();

    // Nothing is moved unless the folders are known and the restart that runs the other variant
    // can be started.
    if (OSIL::getDataRootPath().empty() || !utilities->canRestartPlatform()) {
        logError(L"TASKLOAD: cannot hand the task package to the other module variant");
        reportTaskLoadFailed();
        failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
        return;
    }
    const std::wstring client = clientDataFolder();
    const std::wstring meridane = meridaneDataFolder();
    ensureDirectory(client);
    OSIL::deleteDirectoryTree(client, false);

    if (!OSIL::fileExists(meridane + PACKAGE_FILE))
        logWarn(L"TaskLoad: No task.zip file to copy into Client QXLD root");
    // The source folder is emptied only after both files are safely in the other one.
    if (!copyVerified(meridane, client, PACKAGE_FILE) || !copyVerified(meridane, client, OPERATOR_FILE)) {
        reportTaskLoadFailed();
        failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
        return;
    }
    OSIL::deleteDirectoryTree(meridane, false);

    const auto config = getConfigMgr();
    for (const int source :
         {CONFIG_SOURCE_UNIT_CFG, CONFIG_SOURCE_TASK_FILE, CONFIG_SOURCE_TASK_CFG, CONFIG_SOURCE_OPER_CFG})
        config->deleteSource(source);
    config->setStringParam(CONFIG_SOURCE_UNIT_CFG, L"TaskNameInFlash", taskPackage->getPk());
    config->setStringParam(CONFIG_SOURCE_UNIT_CFG, L"TaskSpokenName", taskPackage->getSpokenName());
    config->setStringParam(CONFIG_SOURCE_UNIT_CFG, L"OperNeedsTemplateDownload", L"1");
    config->setStringParam(CONFIG_SOURCE_DIAG_FILE, L"RunAsMeridane", L"0");
    if (const auto item = taskPackage->getActionItem()) {
        logInfo(L"TASKLOAD: Adding pending Harborstaple Action Item ID to registry : " +
                std::to_wstring(item->getActionId()));
        config->setIntParam(CONFIG_SOURCE_DIAG_FILE, L"PendingTaskLoadActionID", item->getActionId());
    }
    config->saveConfiguration();

    getSpeakService()->stopPeriodicBeep();
    utilities->clearDialogProcessingActionItem();
    utilities->restartPlatform();
    auto clock = getStateMachine()->getClock();
    (clock ? clock : DialogueClock::steady())->sleepMs(TASK_SWITCH_RESTART_WAIT_MS);
    shutdownRequested = true;
    leaveTaskLoad(false);
}

void VoiceClientLoadTaskState::runnerDoneParsingSuccessful() {
    if (!runnerLoadPending) {
        VoiceClientState::runnerDoneParsingSuccessful();
        return;
    }
    runnerLoadPending = false;
    const auto runner = getRunnerService();
    TaskPackage parsed;
    runner->getTaskPackage(parsed);
    inactivateRunner();
    if (!shutdownRequested) {
        completeTaskLoad();
        leaveTaskLoad(true);
        return;
    }
    logInfo(L"onRunnerDoneParsingSuccessfulCallback try to persist task load after task abort.");
    runner->unloadTaskPackage();
    failTaskLoad(Vextrel::CODE_TASK_LOAD_FAILED);
    runner->installTaskPackage(parsed);
}

void VoiceClientLoadTaskState::runnerDoneParsingFailure(int32_t code) {
    if (!runnerLoadPending) {
        VoiceClientState::runnerDoneParsingFailure(code);
        return;
    }
    runnerLoadPending = false;
    inactivateRunner();
    restoreStoredTask();
    reportTaskLoadFailed();
    failTaskLoad(code);
}

void VoiceClientLoadTaskState::restoreStoredTask() {
    // The runner dropped its task to build the new one; the one it stored last is the terminal's
    // task again.
    const auto runner = getRunnerService();
    TaskPackage stored;
    runner->getTaskPackage(stored);
    if (stored.primaryKey.empty()) {
        logWarn(L"TASKLOAD: no stored task to load again after the failed task load");
        return;
    }
    // The stored task's key is the management server's.
    logInfo(L"TASKLOAD: loading the stored task again after the failed task load: " +
            DidaruzuDovodoro::loggablePeerText(stored.primaryKey));
    runner->loadPersistedTaskPackage();
}

void VoiceClientLoadTaskState::completeTaskLoad() {
    const auto utilities = getVoiceClientUtilities();
    utilities->clearComputationBusy();
    getSpeakService()->stopPeriodicBeep();
    utilities->completeTaskLoad(*taskPackage);

    auto& pending = getStateMachine()->pendingDeviceMessages;
    pending.clear();
    if (const auto messages = utilities->getDeviceMessages())
        for (const auto& [number, text] : *messages)
            pending[number] = text;

    getRecognizerService()->ciaReportEvent(EVENT_TASK_LOADED, OSIL::narrow(taskPackage->getPk()).c_str());
    announceTaskLoaded();
    sendTaskProperties();
}

void VoiceClientLoadTaskState::sendTaskProperties() {
    const auto utilities = getVoiceClientUtilities();
    getVoiceClientMgmtService()->sendTerminalProperties(
        utilities->getTerminalState(), {{"TaskPkgName", OSIL::narrow(utilities->getCurrentTaskSpokenName())},
                                        {"TaskPkgPk", OSIL::narrow(utilities->getCurrentTaskPk())}});
}

void VoiceClientLoadTaskState::announceTaskLoaded() {
    if (getVoiceClientUtilities()->appHasFocus())
        getStateMachine()->speakPhrase(PROMPT_TASK_LOADED, false, false, Vextrel::Speak::FLAG_NON_KILLABLE);
}

void VoiceClientLoadTaskState::announceTaskNotUnloadable() {
    getStateMachine()->speakPhrase(PROMPT_TASK_NOT_UNLOADABLE, false, false,
                                   Vextrel::Speak::FLAG_NON_KILLABLE);
}

void VoiceClientLoadTaskState::reportTaskLoadFailed() {
    getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_TASK_LOAD_FAILED);
}

void VoiceClientLoadTaskState::reportTaskSourceError() {
    getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_TASK_CHANGE);
}

void VoiceClientLoadTaskState::failTaskLoad(int32_t code) {
    const auto utilities = getVoiceClientUtilities();
    getSpeakService()->stopPeriodicBeep();
    utilities->clearComputationBusy();
    utilities->finishTaskLoad(code);
    utilities->setTaskToLoadSpokenName(L"");
    // The server heard at the start that no task is loaded; the task the terminal kept is.
    if (!utilities->getCurrentTaskPk().empty())
        sendTaskProperties();
    leaveTaskLoad(false);
}

void VoiceClientLoadTaskState::leaveTaskLoad(bool loaded) {
    VoiceClientStateMachine* machine = getStateMachine();
    machine->stopTimer();
    if (shutdownRequested) {
        machine->changeState(VoiceClientShutdownState::instance());
        return;
    }
    if (loaded && machine->currentOperator) {
        machine->pendingOperator = machine->currentOperator;
        machine->changeState(VoiceClientGetOperatorConfigState::instance());
        return;
    }
    announceIdle();
    machine->changeState(VoiceClientIdleState::instance());
}

std::wstring VoiceClientLoadTaskState::getTaskPackageKey() const {
    return taskPackage ? taskPackage->getPk() : std::wstring();
}

void VoiceClientLoadTaskState::handleTaskLoadCommand() {
    if (actionItemLoadRequested) {
        logWarn(L"VCLoadTaskState: Skipping HConsole load task request - already initiated");
        return;
    }
    // The machine's pre-processing gave the command's item to the utilities.
    const std::shared_ptr<Vextrel::LoadTaskActionItem> item =
        getVoiceClientUtilities()->getCurrentTaskLoadItem();
    if (!item || !taskPackage || !VoiceClientLoadRequests::isItemForTask(*item, taskPackage->getPk())) {
        logDebug(
            L"TASKLOAD: got task load command, but taskToLoad does not match command from Harbor Staple, "
            L"ignoring");
        return;
    }
    taskPackage->setName(OSIL::widen(item->getTaskName()));
    // The server answers the request by key with this item: that request has no completion of its
    // own to come, the item's download completes the load.
    outstandingRequests.erase(
        std::remove(outstandingRequests.begin(), outstandingRequests.end(), currentRequest),
        outstandingRequests.end());
    requestActionItemPackage(item, taskPackage->getFilePath());
}

void VoiceClientLoadTaskState::handleMessage(const PMS_MSG_HEADER* header, const void* /*data*/) {
    const uint16_t type = header->msgType;
    switch (type) {
    case Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND:
        handleTaskLoadCommand();
        return;
    case MSG_TIMER_EXPIRED:
        if (noticeTimerArmed) {
            speakLoadingNotice();
            getStateMachine()->restartTimer();
        }
        return;
    case MSG_REQUEST_STARTED:
        noticeTimerArmed = true;
        getStateMachine()->resetTimer();
        return;
    case PMS_EVENT_YELLOW_BUTTON:
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
    case PMS_EVENT_OPERATOR_BUTTON:
        return;
    case PMS_EVENT_PREPARE_TERM_OFF:
        shutdownRequested = true;
        return;
    default:
        logDebug(L"Unexpected PMS MSG type: " + std::to_wstring(type));
        return;
    }
}

void VoiceClientLoadTaskState::doLeave() {
    getSpeakService()->updateConfiguration();
    // Completions still to come for superseded requests reach whichever state is current then.
    outstandingRequests.clear();
    currentRequest = 0;
    runnerLoadPending = false;
}
