// Management load requests: the pending and current items of operator, task and voice-module
// loads, the checks whether a load may start, and the reports of the outcome.
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientLoadRequests.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <cstring>
#include <stdexcept>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr const char* CONFIG_SOURCE_FILE = "VoiceClient\\VoiceClientUtilities";
// Buffers of the configuration reads, in characters with the terminator.
constexpr uint32_t TASK_NAME_CHARS = 514 + 1;
constexpr uint32_t TASK_KEY_CHARS = 1030 + 1;

// The names of the management server's items as the log lines show them.
std::wstring nameOf(const Vextrel::OperatorLoadActionItem& item) {
    return DidaruzuDovodoro::loggablePeerText(item.getOperatorName());
}
std::wstring nameOf(const Vextrel::LoadTaskActionItem& item) {
    return DidaruzuDovodoro::loggablePeerText(item.getTaskName());
}
std::wstring nameOf(const Vextrel::LoadVoiceModuleActionItem& item) {
    return DidaruzuDovodoro::loggablePeerText(item.getFileName());
}

// The item whose park token is the body's first 32-bit word; empty (and logged) when the message
// carries no token or the token holds no item of this kind. A value of another kind stays parked.
template <class Item>
std::shared_ptr<Item> unparkItem(const PMS_MSG_HEADER* header, const void* body, const char* kind) {
    if (!header || !body || header->dataLen < sizeof(int32_t)) {
        FLDBUG_printfA("DIALOG: message {} carries no park token\n", header ? header->msgType : 0);
        return nullptr;
    }
    int32_t token = 0;
    std::memcpy(&token, body, sizeof(token));
    try {
        return PMS_UnparkAs<std::shared_ptr<Item>>(token);
    } catch (const std::exception& error) {
        FLDBUG_printfA("DIALOG: message {} token {} holds no {} item: {}\n", header->msgType, token, kind,
                       DidaruzuDovodoro::loggablePeerTextUtf8(std::string_view(error.what())));
    }
    return nullptr;
}

// The digits a key starts with as a number; -1 when it starts with none.
int64_t leadingDecimal(const std::wstring& key) {
    if (key.empty() || key[0] < L'0' || key[0] > L'9')
        return -1;
    int64_t value = 0;
    for (const wchar_t c : key) {
        if (c < L'0' || c > L'9' || value > INT32_MAX)
            break;
        value = value * 10 + (c - L'0');
    }
    return value;
}

std::wstring readText(const wchar_t* name, uint32_t chars) {
    std::wstring buffer(chars, L'\0');
    CONFIG_getStringParamW(name, buffer.data(), L"", chars);
    buffer.resize(std::wcslen(buffer.c_str()));
    return buffer;
}

int readInt(const char* name, int defaultValue) {
    int value = defaultValue;
    CONFIG_getIntParam(name, &value, defaultValue);
    return value;
}

void writeText(const wchar_t* name, const std::wstring& value) {
    CONFIG_setParamValueW(CONFIG_SOURCE_UNIT_CFG, name, value.c_str());
}

} // namespace

VoiceClientLoadRequests::VoiceClientLoadRequests(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                 Inputs inputs)
    : m_logger(std::move(logger)), m_inputs(std::move(inputs)) {
    // The load that runs in phase 2 is the load-task state's.
    if (!m_inputs.taskBeingLoaded)
        m_inputs.taskBeingLoaded = [] { return VoiceClientLoadTaskState::instance()->getTaskPackageKey(); };
}

// --- Inputs ------------------------------------------------------------------------------------

int32_t VoiceClientLoadRequests::phase() const {
    return m_inputs.dialoguePhase ? m_inputs.dialoguePhase() : 0;
}

void VoiceClientLoadRequests::fail(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, error, text);
    throw std::runtime_error(OSIL::narrow(text));
}

bool VoiceClientLoadRequests::dravoBusy() const {
    return (m_inputs.isDravoPairingInProgress && m_inputs.isDravoPairingInProgress()) ||
           (m_inputs.isDravoPendingConfirmation && m_inputs.isDravoPendingConfirmation());
}

std::wstring VoiceClientLoadRequests::keyBeingLoaded() const {
    return m_inputs.taskBeingLoaded ? m_inputs.taskBeingLoaded() : std::wstring();
}

// --- Configuration ---------------------------------------------------------------------------

// --- Load and cancel messages ------------------------------------------------------------------

void VoiceClientLoadRequests::storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    if (!header)
        return;
    switch (header->msgType) {
    case Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND:
    case Vextrel::Remote::PMS_MSG_REMOTE_TASK_LOAD_COMMAND:
        storeTaskLoadMsgInfo(header, body);
        return;
    case Vextrel::OperatorLoadActionItem::PMS_MSG_OPERATOR_LOAD_COMMAND:
        storeOperatorLoadMsgInfo(header, body);
        return;
    case Vextrel::LoadVoiceModuleActionItem::PMS_MSG_VOICE_LOAD_COMMAND:
        storeVoiceLoadMsgInfo(header, body);
        return;
    default:
        return;
    }
}

void VoiceClientLoadRequests::cancelLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    if (!header)
        return;
    switch (header->msgType) {
    case Vextrel::LoadTaskActionItem::PMS_MSG_CANCEL_TASK_LOAD_COMMAND:
        cancelTaskLoadMsgInfo(header, body);
        return;
    case Vextrel::OperatorLoadActionItem::PMS_MSG_CANCEL_OPERATOR_LOAD_COMMAND:
        cancelOperatorLoadMsgInfo(header, body);
        return;
    case Vextrel::LoadVoiceModuleActionItem::PMS_MSG_CANCEL_VOICE_LOAD_COMMAND:
        cancelVoiceLoadMsgInfo(header, body);
        return;
    default:
        return;
    }
}

void VoiceClientLoadRequests::storeTaskLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    const uint16_t type = header ? header->msgType : 0;
    Vextrel::Fldbug::check(type == Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND ||
                               type == Vextrel::Remote::PMS_MSG_REMOTE_TASK_LOAD_COMMAND,
                           "(pmsMsgHdr->msgType == PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND) || "
                           "(pmsMsgHdr->msgType == PMS_MSG_REMOTE_TASK_LOAD_COMMAND)",
                           CONFIG_SOURCE_FILE, __LINE__);

    if (type == Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND) {
        auto item = unparkItem<Vextrel::LoadTaskActionItem>(header, body, "task-load");
        if (!item)
            return;
        // The terminal's own load (change task) asked the server for this package: its command
        // becomes the running load's item. A command for another task waits as any other does.
        if (phase() == VoiceClientUtilities::PHASE_TASK_LOAD && !m_currentTaskItem &&
            isItemForTask(*item, keyBeingLoaded())) {
            FLDBUG_sendPrintf(L"DIALOG: storeTaskLoadMsgInfo, initiated from the client (change task, ...");
            m_currentTaskItem = std::move(item);
            COMM_setDialogProcessingActionItem(true);
            return;
        }
        if (m_pendingTaskItem) {
            FLDBUG_sendPrintf(L"{}{}{}\n", L"DIALOG: Can't have two pending task loads at once.",
                              L"Failing a pending task load for task: ", nameOf(*m_pendingTaskItem));
            m_pendingTaskItem->setStatus(Vextrel::CODE_TASK_LOAD_FAILED);
        }
        m_pendingTaskItem = std::move(item);
        m_pendingTaskItem->setStatus(Vextrel::CODE_TASK_LOAD_PENDING);
        FLDBUG_sendPrintf(L"DIALOG: Stored Task Load AI for task: {}\n", nameOf(*m_pendingTaskItem));
        if (!m_currentTaskItem) {
            DIALOG_setPendingTaskLoad(true);
            CONFIG_saveConfiguration();
        }
        FLDBUG_sendPrintf(L"DIALOG: Stored Harborstaple Task Load Info for task: {}\n",
                          nameOf(*m_pendingTaskItem));
        return;
    }

    if (type == Vextrel::Remote::PMS_MSG_REMOTE_TASK_LOAD_COMMAND) {
        const std::wstring name = readText(L"TmgrGroupDefaultTaskName", TASK_NAME_CHARS);
        if (name.empty())
            return;
        writeText(L"TaskToLoad", name);
        DIALOG_setPendingTaskLoad(true);
        CONFIG_saveConfiguration();
        FLDBUG_sendPrintf(L"DIALOG: Stored Remote Task Load Info for task: {}\n", name);
    }
}

void VoiceClientLoadRequests::storeOperatorLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    // A message without an item leaves the pending one alone.
    auto item = unparkItem<Vextrel::OperatorLoadActionItem>(header, body, "operator-load");
    if (!item)
        return;
    if (m_pendingOperatorItem) {
        FLDBUG_sendPrintf(L"{}{}{}\n", L"DIALOG: Can't have two pending operator loads at once.",
                          L"Failing a pending operator load for operator: ", nameOf(*m_pendingOperatorItem));
        m_pendingOperatorItem->setStatus(Vextrel::CODE_OPERATOR_LOAD_FAILED);
    }
    m_pendingOperatorItem = std::move(item);
    m_pendingOperatorItem->setStatus(Vextrel::CODE_OPERATOR_LOAD_PENDING);
    FLDBUG_sendPrintf(L"DIALOG: Stored Operator Load AI for operator: {}\n", nameOf(*m_pendingOperatorItem));
}

void VoiceClientLoadRequests::storeVoiceLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    auto item = unparkItem<Vextrel::LoadVoiceModuleActionItem>(header, body, "voice-load");
    if (!item)
        return;
    if (m_pendingVoiceItem) {
        FLDBUG_sendPrintf(L"{}{}{}\n", L"DIALOG: Can't have two pending voice loads at once.",
                          L"Failing a pending voice load for voice: ", nameOf(*m_pendingVoiceItem));
        m_pendingVoiceItem->setStatus(Vextrel::CODE_VOICE_LOAD_FAILED);
    }
    m_pendingVoiceItem = std::move(item);
    m_pendingVoiceItem->setStatus(Vextrel::CODE_VOICE_LOAD_PENDING);
    FLDBUG_sendPrintf(L"DIALOG: Stored Voice Load AI for voice: {}\n", nameOf(*m_pendingVoiceItem));
}

void VoiceClientLoadRequests::cancelTaskLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    const auto item = unparkItem<Vextrel::LoadTaskActionItem>(header, body, "task-load");
    if (!item)
        return;
    if (item == m_pendingTaskItem) {
        FLDBUG_sendPrintf(L"DIALOG: Cancelling a pending task load for task: {}", nameOf(*item));
        item->setStatus(Vextrel::CODE_ACTION_ITEM_CANCELED);
        m_pendingTaskItem.reset();
        if (!m_currentTaskItem && phase() != VoiceClientUtilities::PHASE_TASK_LOAD) {
            writeText(L"TaskToLoadSpokenName", L"");
            writeText(L"TaskToLoad", L"");
            writeText(L"TmgrGroupDefaultTaskName", L"");
        }
        DIALOG_setPendingTaskLoad(false);
        CONFIG_saveConfiguration();
    } else if (item == m_currentTaskItem) {
        FLDBUG_sendPrintf(L"{}{}{}\n", L"DIALOG: Can't cancel a pending task load for task: ", nameOf(*item),
                          L" because it's in progress");
    }
}

void VoiceClientLoadRequests::cancelOperatorLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    const auto item = unparkItem<Vextrel::OperatorLoadActionItem>(header, body, "operator-load");
    if (!item)
        return;
    if (item == m_pendingOperatorItem) {
        FLDBUG_sendPrintf(L"DIALOG: Cancelling a pending operator load for operator: {}", nameOf(*item));
        item->setStatus(Vextrel::CODE_ACTION_ITEM_CANCELED);
        m_pendingOperatorItem.reset();
    } else if (item == m_currentOperatorItem) {
        FLDBUG_sendPrintf(L"{}{}{}\n", L"DIALOG: Can't cancel a pending operator load for operator: ",
                          nameOf(*item), L" because it's in progress");
    }
}

void VoiceClientLoadRequests::cancelVoiceLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    const auto item = unparkItem<Vextrel::LoadVoiceModuleActionItem>(header, body, "voice-load");
    if (!item)
        return;
    if (item == m_pendingVoiceItem) {
        FLDBUG_sendPrintf(L"DIALOG: Cancelling a pending voice load for voice: {}", nameOf(*item));
        item->setStatus(Vextrel::CODE_ACTION_ITEM_CANCELED);
        m_pendingVoiceItem.reset();
    } else if (item == m_currentVoiceItem) {
        FLDBUG_sendPrintf(L"{}{}{}\n", L"DIALOG: Can't cancel a pending voice load for voice: ",
                          nameOf(*item), L" because it's in progress");
    }
}

void VoiceClientLoadRequests::clearStaleDialogProcessingFlag(const PMS_MSG_HEADER*, const void*) {
    if (COMM_isDialogProcessingActionItem() && !m_currentOperatorItem && !m_currentTaskItem &&
        !m_currentVoiceItem)
        COMM_setDialogProcessingActionItem(false);
}

// --- Pending loads and whether they may start --------------------------------------------------

bool VoiceClientLoadRequests::isOperatorLoadPending() const {
    return m_pendingOperatorItem != nullptr;
}

bool VoiceClientLoadRequests::isTaskLoadPending() const {
    return DIALOG_readPendingTaskLoad() || m_pendingTaskItem != nullptr;
}

bool VoiceClientLoadRequests::isVoiceModuleLoadPending() const {
    return m_pendingVoiceItem != nullptr;
}

bool VoiceClientLoadRequests::canStartTaskLoad() {
    if (m_currentTaskItem || dravoBusy())
        return false;
    const bool idle = phase() == VoiceClientUtilities::PHASE_STARTUP;
    if (EVENT_getTerminalPowerState() == TermInCharger && idle)
        return true;
    if (m_pendingTaskItem && idle && m_pendingTaskItem->isLoadUncradled())
        return true;
    return m_inputs.isDcPowerPresent && m_inputs.isDcPowerPresent() && idle;
}

bool VoiceClientLoadRequests::canStartOperatorLoad() {
    if (dravoBusy())
        return false;
    const bool idle = phase() == VoiceClientUtilities::PHASE_STARTUP;
    if (EVENT_getTerminalPowerState() == TermInCharger && idle)
        return true;
    if (m_pendingOperatorItem && idle && m_pendingOperatorItem->isLoadUncradled())
        return true;
    return m_inputs.isDcPowerPresent && m_inputs.isDcPowerPresent() && idle;
}

bool VoiceClientLoadRequests::canStartVoiceModuleLoad() {
    if (!m_pendingVoiceItem)
        return false;
    const int32_t current = phase();
    if (current == VoiceClientUtilities::PHASE_TASK_LOAD || current == VoiceClientUtilities::PHASE_OPERATOR ||
        current == VoiceClientUtilities::PHASE_VOICE_LOAD || dravoBusy())
        return false;
    const int32_t power = EVENT_getTerminalPowerState();
    if (power == TermInCharger)
        return true;
    if (power == TermSleep && (readInt("EVENT_ALLOW_FIRMWARE_UPDATE_OUT_OF_CHARGER", 0) != 0 ||
                               m_pendingVoiceItem->isLoadUncradled()))
        return true;
    return m_inputs.isDcPowerPresent && m_inputs.isDcPowerPresent() &&
           current == VoiceClientUtilities::PHASE_STARTUP;
}

bool VoiceClientLoadRequests::canStartProfileLoad() {
    const int32_t current = phase();
    if (current == VoiceClientUtilities::PHASE_TASK_LOAD || current == VoiceClientUtilities::PHASE_OPERATOR ||
        current == VoiceClientUtilities::PHASE_VOICE_LOAD || dravoBusy())
        return false;
    if (EVENT_getTerminalPowerState() == TermInCharger)
        return true;
    const bool idle = current == VoiceClientUtilities::PHASE_STARTUP;
    if (readInt("EVENT_ALLOW_FIRMWARE_UPDATE_OUT_OF_CHARGER", 0) != 0 && idle)
        return true;
    const bool powered = (m_inputs.isDcPowerPresent && m_inputs.isDcPowerPresent()) ||
                         (m_inputs.isExternalPowerPresent && m_inputs.isExternalPowerPresent());
    return powered && idle;
}

// --- Task loads ---------------------------------------------------------------------------------

VoiceClientTaskPackage VoiceClientLoadRequests::startTaskLoad() {
    VoiceClientTaskPackage package;
    if (m_pendingTaskItem) {
        const auto item = m_pendingTaskItem;
        package.setFromActionItem(VoiceClientTaskPackage::FROM_ACTION_ITEM);
        package.setActionItem(item);
        package.setName(OSIL::widen(item->getTaskName()));
        package.setSpokenName(OSIL::widen(item->getSpokenName()));
        package.setPk(std::to_wstring(item->getTaskPk()));
        m_currentTaskItem = item;
        m_pendingTaskItem.reset();
        COMM_setDialogProcessingActionItem(true);
        BRONTHEIM_LOG(m_logger, info,
                      L"Dialog: Started Task-Load for action item: " + std::to_wstring(item->getActionId()));
        CONFIG_setParamValueA(CONFIG_SOURCE_UNIT_CFG, "TaskToLoadSpokenName", item->getSpokenName().c_str());
        CONFIG_setIntParam(CONFIG_SOURCE_UNIT_CFG, "TaskToLoad", item->getTaskPk());
        return package;
    }

    const std::wstring flashRoot = m_inputs.getFlashRoot ? m_inputs.getFlashRoot() : std::wstring();
    if (m_restartFromFlash && !flashRoot.empty() && OSIL::fileExists(flashRoot + L"task.zip")) {
        BRONTHEIM_LOG(m_logger, info, L"Next task load reading from flash.");
        package.setFromActionItem(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD);
    } else {
        package.setFromActionItem(VoiceClientTaskPackage::FROM_NONE);
    }
    m_restartFromFlash = false;
    package.setPk(readText(L"TaskToLoad", TASK_KEY_CHARS));
    const std::wstring spokenName = readText(L"TaskToLoadSpokenName", TASK_KEY_CHARS);
    package.setSpokenName(spokenName);
    package.setName(spokenName);
    return package;
}

void VoiceClientLoadRequests::beginTaskLoad() {
    if (m_inputs.enableLoggingForTaskLoad)
        m_inputs.enableLoggingForTaskLoad();
    EVENT_operationStarted(1);
    EVENT_checkMaintenanceForce();
    COMM_sendToComm();
    m_operatorLoaded = false;
    DIALOG_setPendingTaskLoad(false);
    // The runner's task stays loaded: the runner replaces it when it is given the new package, and
    // a load that fails before then leaves the terminal with the task it had.
    CONFIG_saveConfiguration();
}

void VoiceClientLoadRequests::reportTaskOutcome(int32_t terminalMessage) {
    if (m_currentTaskItem)
        m_currentTaskItem->setStatus(terminalMessage);
    else
        QXLD_mgmtSvcCall(terminalMessage);
}

void VoiceClientLoadRequests::completeTaskLoad(const VoiceClientTaskPackage& package) {
    EVENT_operationEnded(1);
    EVENT_clearMaintenanceForce();
    if (m_currentTaskItem)
        COMM_setDialogProcessingActionItem(false);
    reportTaskOutcome(Vextrel::CODE_TASK_LOAD_COMPLETE);
    m_currentTaskItem.reset();

    if (m_inputs.storeCurrentTaskMd5)
        m_inputs.storeCurrentTaskMd5(package.getMd5());
    writeText(L"TaskToLoadSpokenName", L"");
    CONFIG_saveConfiguration();

    if (m_inputs.applySerialLogging)
        m_inputs.applySerialLogging();
    if (m_inputs.disableLoggingForTaskLoad)
        m_inputs.disableLoggingForTaskLoad();

    const std::wstring spokenName = package.getSpokenName();
    const std::wstring line = spokenName.empty()
                                  ? std::wstring(L"Task load complete. Task spoken name is NULL")
                                  : L"Task load complete. Task spoken name: <" + spokenName + L">";
    if (DidaruzuDovodoro::isLoggingOn(m_logger)) {
        m_logger->info(L"Finished with task load.  Loading operator.");
        m_logger->info(line);
    }
    if (m_inputs.logToDebugChannel)
        m_inputs.logToDebugChannel(line);
}

void VoiceClientLoadRequests::finishTaskLoad(int32_t terminalMessage) {
    EVENT_operationEnded(1);
    EVENT_clearMaintenanceForce();
    reportTaskOutcome(terminalMessage);
    COMM_setDialogProcessingActionItem(false);
    m_currentTaskItem.reset();
}

void VoiceClientLoadRequests::requestTaskLoad(const VoiceClientTaskPackage& package) {
    writeText(L"TaskToLoad", package.getPk());
    DIALOG_setPendingTaskLoad(true);
    CONFIG_saveConfiguration();
}

void VoiceClientLoadRequests::restartTaskIfConfigured() {
    if (readInt("RestartTask", 0) != 1 || DIALOG_readPendingTaskLoad())
        return;
    const std::wstring key = m_inputs.getCurrentTaskPk ? m_inputs.getCurrentTaskPk() : std::wstring();
    if (key.empty())
        return;
    FLDBUG_sendPrintf(L"EVCTRL:  Restarting Task");
    writeText(L"TaskToLoad", key);
    const std::wstring spokenName =
        m_inputs.getCurrentTaskSpokenName ? m_inputs.getCurrentTaskSpokenName() : std::wstring();
    if (!spokenName.empty())
        writeText(L"TaskToLoadSpokenName", spokenName);
    m_restartFromFlash = readInt("RestartTaskFromFlashEnable", 1) != 0;
    DIALOG_setPendingTaskLoad(true);
    CONFIG_saveConfiguration();
}

std::shared_ptr<Vextrel::LoadTaskActionItem> VoiceClientLoadRequests::getCurrentTaskLoadItem() const {
    return m_currentTaskItem;
}

bool VoiceClientLoadRequests::isItemForTask(const Vextrel::LoadTaskActionItem& item,
                                            const std::wstring& key) {
    return item.getTaskPk() == leadingDecimal(key);
}

// --- Operator loads -----------------------------------------------------------------------------

Operator VoiceClientLoadRequests::startOperatorLoad() {
    if (m_currentOperatorItem) {
        m_currentOperatorItem->setStatus(Vextrel::CODE_OPERATOR_LOAD_FAILED);
        if (m_pendingOperatorItem)
            m_pendingOperatorItem->setStatus(Vextrel::CODE_OPERATOR_LOAD_FAILED);
        COMM_setDialogProcessingActionItem(false);
        m_currentOperatorItem.reset();
        m_pendingOperatorItem.reset();
        fail(L"Operator load action item wasn't properly cleared");
    }
    if (!m_pendingOperatorItem)
        fail(L"Operator load started without a pending action item");
    m_currentOperatorItem = m_pendingOperatorItem;
    m_pendingOperatorItem.reset();

    Operator loaded;
    loaded.setActionItem(m_currentOperatorItem);
    loaded.setOperatorPk(std::to_wstring(m_currentOperatorItem->getOperatorPk()));
    loaded.setOperName(OSIL::widen(m_currentOperatorItem->getOperatorName()));
    COMM_setDialogProcessingActionItem(true);
    BRONTHEIM_LOG(m_logger, info,
                  L"Dialog: Started Oper-Load thread for action item: " +
                      std::to_wstring(m_currentOperatorItem->getActionId()));
    return loaded;
}

void VoiceClientLoadRequests::completeOperatorLoad() {
    endOperatorLoad();
    m_operatorLoaded = true;
}

void VoiceClientLoadRequests::endOperatorLoad() {
    if (m_currentOperatorItem) {
        m_currentOperatorItem.reset();
        COMM_setDialogProcessingActionItem(false);
    }
    EVENT_clearMaintenanceForce();
}

// --- Voice-module loads -------------------------------------------------------------------------

VoiceModule VoiceClientLoadRequests::startVoiceModuleLoad() {
    if (m_currentVoiceItem) {
        m_currentVoiceItem->setStatus(Vextrel::CODE_VOICE_LOAD_FAILED);
        if (m_pendingVoiceItem)
            m_pendingVoiceItem->setStatus(Vextrel::CODE_VOICE_LOAD_FAILED);
        COMM_setDialogProcessingActionItem(false);
        m_currentVoiceItem.reset();
        m_pendingVoiceItem.reset();
        fail(L"Voice load action item wasn't properly cleared");
    }
    if (!m_pendingVoiceItem)
        fail(L"Voice load started without a pending action item");
    m_currentVoiceItem = m_pendingVoiceItem;
    m_pendingVoiceItem.reset();

    VoiceModule module;
    module.setActionItem(m_currentVoiceItem);
    module.populateFromActionItem();
    return module;
}

void VoiceClientLoadRequests::beginVoiceModuleLoad(const VoiceModule& module) {
    if (module.getActionItem())
        COMM_setDialogProcessingActionItem(true);
    EVENT_checkMaintenanceForce();
    EVENT_operationStarted(1);
}

void VoiceClientLoadRequests::completeVoiceModuleLoad() {
    COMM_setDialogProcessingActionItem(false);
    m_currentVoiceItem.reset();
    EVENT_clearMaintenanceForce();
    EVENT_operationEnded(1);
}

void VoiceClientLoadRequests::clearVoiceModuleLoad() {
    COMM_setDialogProcessingActionItem(false);
    m_currentVoiceItem.reset();
}

// --- Flags --------------------------------------------------------------------------------------

bool VoiceClientLoadRequests::isOperatorLoaded() const {
    return m_operatorLoaded;
}

void VoiceClientLoadRequests::setOperatorLoaded(bool loaded) {
    m_operatorLoaded = loaded;
}

bool VoiceClientLoadRequests::isRestartFromFlash() const {
    return m_restartFromFlash;
}
