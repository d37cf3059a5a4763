// The host link's injectable pause and tick count.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex g_mutex;
std::function<void(uint32_t)> g_pause;
std::function<uint64_t()> g_ticks;

} // namespace

namespace Vextrel::HostLink {

void pause(uint32_t milliseconds) {
    std::function<void(uint32_t)> pauseFunction;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        pauseFunction = g_pause;
    }
    if (pauseFunction)
        pauseFunction(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t ticks() {
    std::function<uint64_t()> ticksFunction;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ticksFunction = g_ticks;
    }
    if (ticksFunction)
        return ticksFunction();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void setPauseForTesting(std::function<void(uint32_t)> pauseFunction) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pause = std::move(pauseFunction);
}

void setTicksForTesting(std::function<uint64_t()> ticksFunction) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ticks = std::move(ticksFunction);
}

} // namespace Vextrel::HostLink
