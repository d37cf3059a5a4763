// A task runner that records its calls, answers the results a test sets and calls the dialogue
// back on a thread of its own, as the real runner's event and load threads do.
#pragma once

#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"
#include "testing/dialogue/CallRecorder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dialoguetest {

// Results (setResult by name, 0 by default): loadPersistedTaskPackage, sleep, wakeup, goInactive,
// shutdown, enqueueMessage, loadTaskPackage, unloadTaskPackage, deleteCurrentTaskPackage;
// hasTaskPackage and canUnloadTaskPackage (1 by default) as 0/1.
class FakeRunner : public VextrelTest::NullTaskRunner, public CallRecorder {
public:
    // The package getTaskPackage copies out.
    void setTaskPackage(const TaskPackage& package);
    // Makes enqueueMessage throw std::runtime_error.
    std::atomic<bool> throwOnEnqueue{false};

    // The registered callback of that kind runs on the runner's thread "Task State Change
    // Request"; the call returns when it has. False when no callback of that kind is held. These
    // calls take the machine's lock on the runner's thread: the caller must not hold it.
    bool fireCallback(int32_t kind);
    // Ends the last load on the thread "Task Load": parse success, or failure with the code.
    // False when no load was started or its callback is gone.
    bool finishLoad(bool success, int32_t code = 0);
    // Tells the last message callback about a device message, on the runner's thread.
    bool finishMessage(uint32_t messageNumber, bool success);

    std::vector<int32_t> registeredKinds() const;
    std::vector<std::pair<uint32_t, std::wstring>> enqueued() const;
    std::shared_ptr<MessageCallback> lastMessageCallback() const;
    TaskPackage lastLoadedPackage() const;

    int loadPersistedTaskPackage() override { return status("loadPersistedTaskPackage"); }
    int sleep() override { return status("sleep"); }
    int wakeup() override { return status("wakeup"); }
    int goInactive() override { return status("goInactive"); }
    int shutdown() override { return status("shutdown"); }
    bool hasTaskPackage() override { return answer("hasTaskPackage", 0) != 0; }
    void getTaskPackage(TaskPackage& package) override;
    bool canUnloadTaskPackage() override { return answer("canUnloadTaskPackage", 1) != 0; }
    void enableUnloadProhibitor() override { record("enableUnloadProhibitor"); }
    void disableUnloadProhibitor() override { record("disableUnloadProhibitor"); }
    int enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                       std::shared_ptr<MessageCallback> callback) override;
    int loadTaskPackage(const TaskPackage& package,
                        std::shared_ptr<TaskPackageLoadCallback> callback) override;
    int unloadTaskPackage() override { return status("unloadTaskPackage"); }
    int deleteCurrentTaskPackage() override { return status("deleteCurrentTaskPackage"); }
    void installTaskPackage(const TaskPackage&) override { record("installTaskPackage"); }
    void registerCallback(std::shared_ptr<TaskRunnerCallback> callback) override;
    void unregisterCallback(int32_t eventKind) override;
    bool injectVocabWord(const std::wstring&) override { return answer("injectVocabWord", 0) != 0; }
    bool handleButton0() override { return answer("handleButton0", 0) != 0; }
    bool handleButton1() override { return answer("handleButton1", 0) != 0; }
    bool handleButton2() override { return answer("handleButton2", 0) != 0; }
    bool handleButton3() override { return answer("handleButton3", 0) != 0; }
    void notifyOperatorLoaded() override { record("notifyOperatorLoaded"); }
    // The words getAllVocab adds to the set it is given (the set is not emptied first).
    void setAllVocab(std::set<std::wstring> words) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_allVocab = std::move(words);
    }
    void getAllVocab(std::set<std::wstring>& words) override {
        record("getAllVocab");
        std::lock_guard<std::mutex> lock(m_mutex);
        words.insert(m_allVocab.begin(), m_allVocab.end());
    }

private:
    int status(const std::string& name) { return static_cast<int>(answer(name, 0)); }

    mutable std::mutex m_mutex;
    std::set<std::wstring> m_allVocab;
    TaskPackage m_package;
    TaskPackage m_lastLoaded;
    std::map<int32_t, std::weak_ptr<TaskRunnerCallback>> m_callbacks;
    std::vector<int32_t> m_registeredKinds;
    std::vector<std::pair<uint32_t, std::wstring>> m_enqueued;
    std::weak_ptr<TaskPackageLoadCallback> m_loadCallback;
    std::weak_ptr<MessageCallback> m_messageCallback;
};

} // namespace dialoguetest
