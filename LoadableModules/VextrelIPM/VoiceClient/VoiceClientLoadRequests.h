// The loads the management server orders (operator, task package, voice module) and the task
// loads asked for through the configuration ("PendingTaskLoad", "TaskToLoad"): for each kind one
// pending and one current action item, whether a load may start now, its start, and the report of
// its outcome to the item or, without one, to the server as a terminal message.
//
// The utilities hold one object and forward their load operations to it. Everything except the
// two static configuration operations runs on the dialogue's thread.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "lib_vextrel/platform/Pms.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
} // namespace DidaruzuDovodoro

namespace Vextrel {
class LoadTaskActionItem;
class LoadVoiceModuleActionItem;
class OperatorLoadActionItem;
} // namespace Vextrel

class VoiceClientLoadRequests {
public:
    // What the loads need of the rest of the utilities, called on the dialogue's thread. An empty
    // function answers 0, false or the empty text, or does nothing.
    struct Inputs {
        // The dialogue phase code (VoiceClientUtilities::PHASE_...).
        std::function<int32_t()> dialoguePhase;
        std::function<bool()> isDravoPairingInProgress;
        std::function<bool()> isDravoPendingConfirmation;
        std::function<bool()> isDcPowerPresent;
        std::function<bool()> isExternalPowerPresent;
        // The flash root, ending with a separator.
        std::function<std::wstring()> getFlashRoot;
        // Key and spoken name of the package the task runner holds.
        std::function<std::wstring()> getCurrentTaskPk;
        std::function<std::wstring()> getCurrentTaskSpokenName;
        std::function<void(const std::wstring&)> storeCurrentTaskMd5;
        std::function<void()> applySerialLogging;
        std::function<void()> enableLoggingForTaskLoad;
        std::function<void()> disableLoggingForTaskLoad;
        std::function<void(const std::wstring&)> logToDebugChannel;
        // Key of the package the running task load is for; when empty, the load-task state's
        // package key (VoiceClientLoadTaskState::getTaskPackageKey).
        std::function<std::wstring()> taskBeingLoaded;
    };

    VoiceClientLoadRequests(std::shared_ptr<DidaruzuDovodoro::Logger> logger, Inputs inputs);
    VoiceClientLoadRequests(const VoiceClientLoadRequests&) = delete;
    VoiceClientLoadRequests& operator=(const VoiceClientLoadRequests&) = delete;

    // --- Load and cancel messages: each takes its item out of the park store once ---
    // 1001, 1002, 1003, 1073; other types are ignored.
    void storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    // 1019, 1071, 1072; other types are ignored.
    void cancelLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    // A 1002 during a task load without item becomes the current item when it names the task
    // being loaded; any other one becomes the pending item (64), failing an older pending one (5).
    void storeTaskLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    void storeOperatorLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    void storeVoiceLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    void cancelTaskLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    void cancelOperatorLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    void cancelVoiceLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body);
    // Clears the dialogue-processing flag when it is set and no current item of any kind exists.
    void clearStaleDialogProcessingFlag(const PMS_MSG_HEADER* header, const void* body);

    // --- Pending loads and whether they may start ---
    bool isOperatorLoadPending() const;
    // From the configuration alone, or a pending item.
    bool isTaskLoadPending() const;
    bool isVoiceModuleLoadPending() const;
    bool canStartOperatorLoad();
    bool canStartTaskLoad();
    bool canStartVoiceModuleLoad();
    bool canStartProfileLoad();

    // --- Task loads ---
    // The pending item becomes the current one; without one the package comes from "TaskToLoad".
    VoiceClientTaskPackage startTaskLoad();
    // Neither touches the runner's task: the load-task state decides what becomes of it.
    void beginTaskLoad();
    void completeTaskLoad(const VoiceClientTaskPackage& package);
    void finishTaskLoad(int32_t terminalMessage);
    // "TaskToLoad" = the package's key, the pending flag set, the configuration saved.
    void requestTaskLoad(const VoiceClientTaskPackage& package);
    void restartTaskIfConfigured();
    // The item the running task load answers; empty when none.
    std::shared_ptr<Vextrel::LoadTaskActionItem> getCurrentTaskLoadItem() const;
    // Whether the item orders the task of the package key: the digits the key starts with are the
    // item's task key ("42abc" names task 42; a key without leading digits names none).
    static bool isItemForTask(const Vextrel::LoadTaskActionItem& item, const std::wstring& key);

    // --- Operator loads ---
    // Throws std::runtime_error "Operator load action item wasn't properly cleared" when the
    // previous item is still current (both items are reported failed first).
    Operator startOperatorLoad();
    void completeOperatorLoad();
    void endOperatorLoad();

    // --- Voice-module loads ---
    // Throws std::runtime_error "Voice load action item wasn't properly cleared" likewise. Both
    // throw as well when no item is pending.
    VoiceModule startVoiceModuleLoad();
    void beginVoiceModuleLoad(const VoiceModule& module);
    void completeVoiceModuleLoad();
    void clearVoiceModuleLoad();

    // --- Flags ---
    // Set when an operator load completes (or setOperatorLoaded), cleared when a task load begins.
    bool isOperatorLoaded() const;
    void setOperatorLoaded(bool loaded);
    // Set by restartTaskIfConfigured, consumed by the next startTaskLoad.
    bool isRestartFromFlash() const;

private:
    int32_t phase() const;
    bool dravoBusy() const;
    std::wstring keyBeingLoaded() const;
    // Logs the text at error level and throws it as std::runtime_error.
    [[noreturn]] void fail(const std::wstring& text) const;
    // To the item when there is one, else to the server as a terminal message.
    void reportTaskOutcome(int32_t terminalMessage);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    Inputs m_inputs;

    std::shared_ptr<Vextrel::OperatorLoadActionItem> m_pendingOperatorItem;
    std::shared_ptr<Vextrel::OperatorLoadActionItem> m_currentOperatorItem;
    std::shared_ptr<Vextrel::LoadTaskActionItem> m_pendingTaskItem;
    std::shared_ptr<Vextrel::LoadTaskActionItem> m_currentTaskItem;
    std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> m_pendingVoiceItem;
    std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> m_currentVoiceItem;
    bool m_restartFromFlash = false;
    bool m_operatorLoaded = false;
};
