// A recording fake of the runner context: every call's name in order, planned readiness answers,
// settable results, an optional exception or hook per operation. Safe to call from any thread.
#pragma once

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace taskrunnertest {

class RecordingTaskRunner : public TaskRunner {
public:
    struct EnqueuedMessage {
        uint32_t messageNumber = 0;
        std::wstring message;
        std::shared_ptr<MessageCallback> callback;
    };

    // --- Planning -------------------------------------------------------------------------------

    // Answers of isRecognizerReady, first to last; once used up, the default answer.
    void planRecognizerReady(std::initializer_list<bool> answers) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readyAnswers.insert(m_readyAnswers.end(), answers.begin(), answers.end());
    }
    void setRecognizerReadyDefault(bool ready) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readyDefault = ready;
    }
    // The result of one of the bool operations (loadPersistedTaskPackage, canUnloadTaskPackage,
    // injectVocabWord, handleButton0..3); false until set.
    void setResult(const std::string& operation, bool result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results[operation] = result;
    }
    // Every later call of the operation throws the exception (after recording the call and running
    // its hook).
    template <typename Exception> void throwFrom(const std::string& operation, Exception exception) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_throws[operation] = std::make_exception_ptr(std::move(exception));
    }
    void clearThrow(const std::string& operation) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_throws.erase(operation);
    }
    // Run inside every later call of the operation, on the caller's thread, without the fake's
    // lock held.
    void onCall(const std::string& operation, std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hooks[operation] = std::move(hook);
    }
    // What getTaskPackage, getPersistedTaskPackage, getAllVocab and getActiveVocab hand out.
    void setTaskPackage(const TaskPackage& package) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taskPackage = package;
    }
    void setPersistedTaskPackage(const TaskPackage& package) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_persistedPackage = package;
    }
    void setAllVocab(const std::set<std::wstring>& words) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_allVocab = words;
    }
    void setActiveVocab(const std::set<std::wstring>& words) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_activeVocab = words;
    }

    // --- What was called ------------------------------------------------------------------------

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // True once at least count calls have been recorded; waits at most bound.
    bool waitForCalls(size_t count, std::chrono::milliseconds bound) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_called.wait_for(lock, bound, [&] { return m_calls.size() >= count; });
    }
    // The package last given to loadTaskPackage or installTaskPackage, and the load's callback.
    TaskPackage lastLoadedPackage() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastLoaded;
    }
    TaskPackage lastInstalledPackage() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastInstalled;
    }
    std::shared_ptr<TaskPackageLoadCallback> lastLoadCallback() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastLoadCallback;
    }
    std::vector<EnqueuedMessage> enqueuedMessages() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::wstring> injectedWords() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_injected;
    }

    // --- TaskRunner -----------------------------------------------------------------------------

    bool loadPersistedTaskPackage() override { return boolCall("loadPersistedTaskPackage"); }
    void sleep() override { call("sleep"); }
    void wakeup() override { call("wakeup"); }
    void goInactive() override { call("goInactive"); }
    void shutdown() override { call("shutdown"); }
    void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back({messageNumber, message, callback});
        }
        call("enqueueMessage");
    }
    void loadTaskPackage(const TaskPackage& package,
                         std::shared_ptr<TaskPackageLoadCallback> callback) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastLoaded = package;
            m_lastLoadCallback = callback;
        }
        call("loadTaskPackage");
    }
    bool canUnloadTaskPackage() override { return boolCall("canUnloadTaskPackage"); }
    void unloadTaskPackage() override { call("unloadTaskPackage"); }
    void enableUnloadProhibitor() override { call("enableUnloadProhibitor"); }
    void disableUnloadProhibitor() override { call("disableUnloadProhibitor"); }
    void getTaskPackage(TaskPackage& package) override {
        call("getTaskPackage");
        std::lock_guard<std::mutex> lock(m_mutex);
        package = m_taskPackage;
    }
    void getPersistedTaskPackage(TaskPackage& package) override {
        call("getPersistedTaskPackage");
        std::lock_guard<std::mutex> lock(m_mutex);
        package = m_persistedPackage;
    }
    void deleteCurrentTaskPackage() override { call("deleteCurrentTaskPackage"); }
    void installTaskPackage(const TaskPackage& package) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastInstalled = package;
        }
        call("installTaskPackage");
    }
    void getAllVocab(std::set<std::wstring>& words) override {
        call("getAllVocab");
        std::lock_guard<std::mutex> lock(m_mutex);
        words = m_allVocab;
    }
    void getActiveVocab(std::set<std::wstring>& words) override {
        call("getActiveVocab");
        std::lock_guard<std::mutex> lock(m_mutex);
        words = m_activeVocab;
    }
    bool injectVocabWord(const std::wstring& word) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_injected.push_back(word);
        }
        return boolCall("injectVocabWord");
    }
    bool handleButton0() override { return boolCall("handleButton0"); }
    bool handleButton1() override { return boolCall("handleButton1"); }
    bool handleButton2() override { return boolCall("handleButton2"); }
    bool handleButton3() override { return boolCall("handleButton3"); }
    void notifyOperatorLoaded() override { call("notifyOperatorLoaded"); }
    bool isRecognizerReady() override {
        call("isRecognizerReady");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_readyAnswers.empty()) {
            return m_readyDefault;
        }
        bool answer = m_readyAnswers.front();
        m_readyAnswers.pop_front();
        return answer;
    }
    void startOperatorPreparation() override { call("startOperatorPreparation"); }
    void cancelOperatorPreparation() override { call("cancelOperatorPreparation"); }
    void resumeRecognizer() override { call("resumeRecognizer"); }

private:
    // Records the call, runs its hook, then throws its planned exception if any.
    void call(const std::string& operation) {
        std::function<void()> hook;
        std::exception_ptr exception;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(operation);
            auto h = m_hooks.find(operation);
            if (h != m_hooks.end()) {
                hook = h->second;
            }
            auto t = m_throws.find(operation);
            if (t != m_throws.end()) {
                exception = t->second;
            }
        }
        m_called.notify_all();
        if (hook) {
            hook();
        }
        if (exception) {
            std::rethrow_exception(exception);
        }
    }
    bool boolCall(const std::string& operation) {
        call(operation);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto r = m_results.find(operation);
        return r != m_results.end() && r->second;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_called;
    std::vector<std::string> m_calls;
    std::deque<bool> m_readyAnswers;
    bool m_readyDefault = true;
    std::map<std::string, bool> m_results;
    std::map<std::string, std::exception_ptr> m_throws;
    std::map<std::string, std::function<void()>> m_hooks;
    TaskPackage m_taskPackage;
    TaskPackage m_persistedPackage;
    TaskPackage m_lastLoaded;
    TaskPackage m_lastInstalled;
    std::shared_ptr<TaskPackageLoadCallback> m_lastLoadCallback;
    std::vector<EnqueuedMessage> m_messages;
    std::vector<std::wstring> m_injected;
    std::set<std::wstring> m_allVocab;
    std::set<std::wstring> m_activeVocab;
};

} // namespace taskrunnertest
