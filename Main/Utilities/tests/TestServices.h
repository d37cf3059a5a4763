// Test doubles shared by the module and resource monitor tests: an environment service with fixed
// values, a real service directory, a recording listener, a count of the process's threads by name.
#pragma once

#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/Utilities/ResourceMonitorNotificationServiceV1.h"
#include "testing/support/MapEnvironment.h"

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostpartstest {

using StubEnvironment = testsupport::MapEnvironment;

class NullLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
public:
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring&) override { return nullptr; }
};

// A real directory; the environment, when given, is registered as a host service before the
// gates open, as the host does.
inline std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl>
makeDirectory(const std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1>& environment) {
    auto directory = std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME, std::make_shared<NullLoggerRegistry>());
    if (environment)
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
    directory->allowModuleServiceRegistration();
    directory->allowModuleServiceLookup();
    return directory;
}

class RecordingListener : public DidaruzuDovodoro::ResourceMonitor::NotificationListenerV1 {
public:
    void notifyResourceUsage(const DidaruzuDovodoro::ResourceMonitor::ResourceValueMap& values) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_rounds;
            m_last = values;
            m_threadId = std::this_thread::get_id();
            hook = onNotify;
        }
        m_changed.notify_all();
        if (hook)
            hook();
    }

    // Waits up to two seconds until at least rounds notifications have arrived.
    bool waitForRounds(int rounds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_rounds >= rounds; });
    }
    int rounds() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rounds;
    }
    DidaruzuDovodoro::ResourceMonitor::ResourceValueMap last() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    std::thread::id threadId() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threadId;
    }

    std::function<void()> onNotify; // set before registering; runs on the helper thread

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_rounds = 0;
    DidaruzuDovodoro::ResourceMonitor::ResourceValueMap m_last;
    std::thread::id m_threadId;
};

// Threads of this process whose name starts with prefix (names are cut to 15 bytes).
inline int countThreadsNamed(const std::string& prefix) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind(prefix, 0) == 0)
            ++count;
    }
    return count;
}

// Polls the condition for up to two seconds.
template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline const char HELPER_THREAD_NAME[] = "Resource Monito";

} // namespace hostpartstest
