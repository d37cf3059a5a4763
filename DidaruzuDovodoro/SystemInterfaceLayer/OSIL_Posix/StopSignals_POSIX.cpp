// The stop signals: handlers that latch the stop in an eventfd and pass it on to a named event,
// touching nothing but lock-free atomics, write(2) and the named event's futex word.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_received{0};
std::atomic<bool> g_latched{false};
// The eventfd readable from the first stop on; never read, never closed.
std::atomic<int> g_latchFd{-1};
std::atomic<EventObject*> g_event{nullptr};
// Handlers that may still use the event they loaded.
std::atomic<int> g_handlersInEvent{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<EventObject*>::is_always_lock_free,
              "the handler's state must be lock-free");

// The latch as a handle: manual reset, never reset.
class StopLatch final : public KernelObject {
public:
    int pollDescriptor() const override { return g_latchFd.load(); }
    bool tryAcquire() override { return g_latched.load(); }
};

std::mutex g_installMutex;
OSHandle g_latch;

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    g_received.compare_exchange_strong(none, signal);
    if (!g_latched.exchange(true)) {
        const uint64_t one = 1;
        (void)!::write(g_latchFd.load(), &one, sizeof one);
    }
    g_handlersInEvent.fetch_add(1);
    if (EventObject* event = g_event.load())
        setEventFromSignalHandler(*event);
    g_handlersInEvent.fetch_sub(1);
    errno = savedErrno;
}

} // namespace

sigset_t stopSignalSet() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : STOP_SIGNALS)
        sigaddset(&signals, signal);
    return signals;
}

void installStopSignals() {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (g_latch)
        return;
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(withOsReason("Cannot make the stop signals' latch", OsReason{errno, {}}));
    g_latchFd.store(fd);
    g_latch = std::make_shared<StopLatch>();
    // No SA_RESETHAND: a stop signal that comes while the process stops is the same stop. The
    // others wait while one runs.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_mask = stopSignalSet();
    action.sa_flags = SA_RESTART;
    for (const int signal : STOP_SIGNALS)
        sigaction(signal, &action, nullptr);
}

int stopSignalReceived() {
    return g_received.load();
}

OSHandle stopSignalLatch() {
    std::lock_guard<std::mutex> lock(g_installMutex);
    return g_latch;
}

void setStopSignalEvent(EventObject* event) {
    g_event.store(event);
    if (event == nullptr) {
        while (g_handlersInEvent.load() != 0)
            sched_yield();
        return;
    }
    if (g_latched.load())
        event->set();
}

} // namespace DidaruzuDovodoro::OSIL
