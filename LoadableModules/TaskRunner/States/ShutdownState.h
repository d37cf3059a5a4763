// The runner has been shut down (final).
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class ShutdownState final : public TaskRunnerState {
public:
    // The one instance.
    static ShutdownState* instance();

    TaskRunnerState* loadPersistedTaskPackage(Context context) override;
    TaskRunnerState* sleep(Context context) override;
    TaskRunnerState* wakeup(Context context) override;
    TaskRunnerState* goInactive(Context context) override;
    TaskRunnerState* shutdown(Context context) override;
    void enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback) override;
    TaskRunnerState* loadTaskPackage(Context context, const TaskPackage& package,
                                     std::shared_ptr<TaskPackageLoadCallback> callback) override;
    TaskRunnerState* completeTaskPackageLoad() override;
    TaskRunnerState* cancelTaskPackageLoad() override;
    bool canUnloadTaskPackage(Context context) override;
    void enableUnloadProhibitor(Context context) override;
    void disableUnloadProhibitor(Context context) override;
    TaskRunnerState* unloadTaskPackage(Context context) override;
    TaskRunnerState* deleteCurrentTaskPackage(Context context) override;
    void getTaskPackage(Context context, TaskPackage& package) override;
    void getAllVocab(Context context, std::set<std::wstring>& words) override;
    void getActiveVocab(Context context, std::set<std::wstring>& words) override;
    bool injectVocabWord(Context context, const std::wstring& word) override;
    bool handleButton0(Context context) override;
    bool handleButton1(Context context) override;
    bool handleButton2(Context context) override;
    bool handleButton3(Context context) override;
    void notifyOperatorLoaded(Context context) override;

private:
    ShutdownState() = default;
};
