// The shared event record of the module loader's tests.
#include "Main/ModuleManager/tests/modules/LoaderTestRecorder.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace loadertest {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<std::wstring> g_events;
bool g_gateOpen = true;

} // namespace

void record(const std::wstring& event) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_events.push_back(event);
    }
    g_changed.notify_all();
}

std::vector<std::wstring> events() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_events;
}

void clearEvents() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.clear();
}

bool waitForEvent(const std::wstring& event, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(
        lock, bound, [&] { return std::find(g_events.begin(), g_events.end(), event) != g_events.end(); });
}

void closeGate() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_gateOpen = false;
}

void openGate() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_gateOpen = true;
    }
    g_changed.notify_all();
}

bool waitAtGate(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, bound, [] { return g_gateOpen; });
}

} // namespace loadertest
