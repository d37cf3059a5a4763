// The host link's injectable pause and tick count.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/TestHook.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

DidaruzuDovodoro::OSIL::TestHook<void(uint32_t)> g_pause;
DidaruzuDovodoro::OSIL::TestHook<uint64_t()> g_ticks;

} // namespace

namespace Vextrel::HostLink {

void pause(uint32_t milliseconds) {
    const auto pauseFunction = g_pause.get();
    if (pauseFunction)
        pauseFunction(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t ticks() {
    const auto ticksFunction = g_ticks.get();
    if (ticksFunction)
        return ticksFunction();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void setPauseForTesting(std::function<void(uint32_t)> pauseFunction) {
    g_pause.set(std::move(pauseFunction));
}

void setTicksForTesting(std::function<uint64_t()> ticksFunction) {
    g_ticks.set(std::move(ticksFunction));
}

} // namespace Vextrel::HostLink
