// The load-task state: brings the pending task package into the task runner as "task.zip" in the
// flash root (fetched by key, downloaded for an action item, or already there), waits for the
// runner to parse it, and reports the outcome. The running task stays loaded until the runner
// takes the new package; a load that fails leaves the terminal with the task it had. A package
// without a voice application goes to the other terminal module variant, which a platform restart
// then runs, when the host's module list has that variant.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class VoiceClientTaskPackage;

namespace Vextrel {
class LoadTaskActionItem;
} // namespace Vextrel

class VoiceClientLoadTaskState : public VoiceClientState {
public:
    static VoiceClientLoadTaskState* instance();

    ~VoiceClientLoadTaskState() override;

    void taskPackageComplete(int32_t status) override;
    int32_t getMsToWait() override;
    void runnerDoneParsingSuccessful() override;
    void runnerDoneParsingFailure(int32_t code) override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;

    // Key of the package the state loads or loaded last; empty before its first load.
    std::wstring getTaskPackageKey() const;

    // The folders of the two module variants, below the data root.
    static std::wstring clientDataFolder();
    static std::wstring meridaneDataFolder();

private:
    VoiceClientLoadTaskState();

    void armLoadingNotice();
    void startLoadFeedback();
    void speakLoadingNotice();
    void clearTaskProperties();
    void requestTaskPackageByKey(const std::wstring& key, const std::wstring& path);
    void requestActionItemPackage(const std::shared_ptr<Vextrel::LoadTaskActionItem>& item,
                                  const std::wstring& path);
    // downloaded: the package was fetched for this load (the running task's configuration then
    // gives way to it when the runner takes it).
    void startRunnerLoad(bool downloaded);
    // Whether the host's module list holds the variant that the task-runner switch hands the
    // package to; without it there is no other runner to switch to.
    static bool moduleListNamesClientVariant();
    void switchTaskRunner();
    void completeTaskLoad();
    void sendTaskProperties();
    void announceTaskLoaded();
    void announceTaskNotUnloadable();
    void reportTaskLoadFailed();
    void reportTaskSourceError();
    // After a parse failure: the runner loads its stored task again.
    void restoreStoredTask();
    void failTaskLoad(int32_t code);
    void leaveTaskLoad(bool loaded);
    void ensureDirectory(const std::wstring& path);
    void handleTaskLoadCommand();
    // A package record that names a digest must hold those bytes.
    bool packageMatchesDigest();
    // Copies name from one folder to the other and checks the copy; true when the source had none.
    bool copyVerified(const std::wstring& from, const std::wstring& to, const std::wstring& name);
    // A request id for the next package request; completions come in the order of the requests.
    uint64_t beginRequest();

    bool shutdownRequested = false;
    bool actionItemLoadRequested = false;
    bool noticeTimerArmed = false;
    std::shared_ptr<VoiceClientTaskPackage> taskPackage;
    // Package requests whose completions are still to come, oldest first; only the completion of
    // currentRequest is acted on, the others are stale.
    std::deque<uint64_t> outstandingRequests;
    uint64_t currentRequest = 0;
    uint64_t lastRequestId = 0;
    // The runner has the package and its parse result is to come.
    bool runnerLoadPending = false;
};
