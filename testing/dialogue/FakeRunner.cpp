/*
 * Keeps what the dialogue hands to the runner and lets a test play the runner's side back.
 * Packages, messages and callbacks are stored under m_mutex as the calls arrive; the fire and
 * finish methods then lock a stored callback and invoke it on another thread. Callbacks are held
 * weakly, so the fake does not keep their owners alive, and they are invoked with the mutex
 * released, so they may call the runner again.
 */
#include "testing/dialogue/FakeRunner.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/dialogue/RunOnThread.h"

#include <stdexcept>

namespace dialoguetest {

void FakeRunner::setTaskPackage(const TaskPackage& package) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_package = package;
}

void FakeRunner::getTaskPackage(TaskPackage& package) {
    record("getTaskPackage");
    std::lock_guard<std::mutex> lock(m_mutex);
    package = m_package;
}

int FakeRunner::enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                               std::shared_ptr<MessageCallback> callback) {
    record("enqueueMessage " + std::to_string(messageNumber) + " " + DidaruzuDovodoro::OSIL::narrow(message));
    // The refused call is already recorded, but the message list and the last callback stay as
    // they were.
    if (throwOnEnqueue)
        throw std::runtime_error("enqueueMessage refused");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enqueued.emplace_back(messageNumber, message);
    m_messageCallback = callback;
    return static_cast<int>(result("enqueueMessage", 0));
}

int FakeRunner::loadTaskPackage(const TaskPackage& package,
                                std::shared_ptr<TaskPackageLoadCallback> callback) {
    record("loadTaskPackage " + DidaruzuDovodoro::OSIL::narrow(package.primaryKey));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastLoaded = package;
    m_loadCallback = callback;
    return static_cast<int>(result("loadTaskPackage", 0));
}

void FakeRunner::registerCallback(std::shared_ptr<TaskRunnerCallback> callback) {
    // A null callback is recorded as kind -1 and otherwise ignored.
    record("registerCallback " + std::to_string(callback ? callback->eventKind : -1));
    if (!callback)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // One callback is held per kind, the newest replacing the older. The list of kinds only grows:
    // registering 2 twice gives 2, 2, and unregistering removes neither.
    m_callbacks[callback->eventKind] = callback;
    m_registeredKinds.push_back(callback->eventKind);
}

void FakeRunner::unregisterCallback(int32_t eventKind) {
    record("unregisterCallback " + std::to_string(eventKind));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks.erase(eventKind);
}

bool FakeRunner::fireCallback(int32_t kind) {
    std::shared_ptr<TaskRunnerCallback> callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_callbacks.find(kind);
        if (it != m_callbacks.end())
            callback = it->second.lock();
    }
    if (!callback)
        return false;
    // The shared pointer taken above keeps the callback alive until invoke() returns, even if it
    // unregisters itself.
    runOnThread("Task State Change Request", [&] { callback->invoke(); });
    return true;
}

bool FakeRunner::finishLoad(bool success, int32_t code) {
    std::shared_ptr<TaskPackageLoadCallback> callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The stored callback is not cleared, so a second finishLoad() reports to it again while
        // it lives.
        callback = m_loadCallback.lock();
    }
    if (!callback)
        return false;
    runOnThread("Task Load", [&] {
        if (success)
            callback->doneParsingSuccessful();
        else
            callback->doneParsingFailure(code);
    });
    return true;
}

bool FakeRunner::finishMessage(uint32_t messageNumber, bool success) {
    const auto callback = lastMessageCallback();
    if (!callback)
        return false;
    runOnThread("Task Message", [&] {
        // The callback may disown the number and then hears nothing more, yet finishMessage()
        // still returns true.
        if (callback->deviceMessageValid(messageNumber)) {
            if (success)
                callback->deviceMessageSuccessful(messageNumber);
            else
                callback->deviceMessageFailure(messageNumber);
        }
    });
    return true;
}

std::vector<int32_t> FakeRunner::registeredKinds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registeredKinds;
}

std::vector<std::pair<uint32_t, std::wstring>> FakeRunner::enqueued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enqueued;
}

std::shared_ptr<MessageCallback> FakeRunner::lastMessageCallback() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messageCallback.lock();
}

TaskPackage FakeRunner::lastLoadedPackage() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastLoaded;
}

} // namespace dialoguetest
