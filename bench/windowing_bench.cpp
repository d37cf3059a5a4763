// A post from another thread until its handler has run, beside the same hand-off over a bare
// mutex-and-condition-variable queue; a cross-thread send round trip beside a promise/future
// round trip through a worker's queue. The window layer runs its loop on a GUI thread of its own.
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Windowing.h"
#include "bench/BenchRatioReporter.h"

#include "testing/support/TestThread.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace {

using namespace DidaruzuDovodoro::Platform::Windowing;

constexpr UINT MSG_PING = WM_USER + 1;
constexpr UINT MSG_ECHO = WM_USER + 2;

// The handler's acknowledgement, the same for both hand-offs.
struct Ack {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t count = 0;
    void signal() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        cv.notify_one();
    }
    void waitFor(std::uint64_t n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return count >= n; });
    }
};

Ack g_windowAck;
Ack g_plainAck;

class BenchWindow : public WindowImpl {
public:
    bool processWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message == MSG_PING) {
            g_windowAck.signal();
            result = 0;
            return true;
        }
        if (message == MSG_ECHO) {
            result = static_cast<LRESULT>(wParam + 1);
            return true;
        }
        return false;
    }
};

HWND g_window = 0;

// --- the window layer ---------------------------------------------------------------------------

void BM_PostToHandler(benchmark::State& state) {
    std::uint64_t sent = 0;
    {
        std::lock_guard lock(g_windowAck.mutex);
        sent = g_windowAck.count;
    }
    for (auto _ : state) {
        postMessage(g_window, MSG_PING);
        g_windowAck.waitFor(++sent);
    }
}

void BM_SendRoundTrip(benchmark::State& state) {
    WPARAM n = 0;
    for (auto _ : state) {
        LRESULT r = sendMessage(g_window, MSG_ECHO, n);
        benchmark::DoNotOptimize(r);
        ++n;
    }
}

// --- bare hand-offs -----------------------------------------------------------------------------

struct PlainQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> work;
    void push(std::function<void()> item) {
        {
            std::lock_guard lock(mutex);
            work.push_back(std::move(item));
        }
        ready.notify_one();
    }
    std::function<void()> pop() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return !work.empty(); });
        auto item = std::move(work.front());
        work.pop_front();
        return item;
    }
};

PlainQueue g_plain;
bool g_plainStop = false; // the worker's own

void plainWorker() {
    while (!g_plainStop)
        g_plain.pop()();
}

void BM_PlainHandOff(benchmark::State& state) {
    std::uint64_t sent = 0;
    {
        std::lock_guard lock(g_plainAck.mutex);
        sent = g_plainAck.count;
    }
    for (auto _ : state) {
        g_plain.push([] { g_plainAck.signal(); });
        g_plainAck.waitFor(++sent);
    }
}

void BM_PromiseRoundTrip(benchmark::State& state) {
    std::uintptr_t n = 0;
    for (auto _ : state) {
        auto promise = std::make_shared<std::promise<std::uintptr_t>>();
        auto future = promise->get_future();
        g_plain.push([promise, n] { promise->set_value(n + 1); });
        benchmark::DoNotOptimize(future.get());
        ++n;
    }
}

BENCHMARK(BM_PostToHandler)->UseRealTime();
BENCHMARK(BM_PlainHandOff)->UseRealTime();
BENCHMARK(BM_SendRoundTrip)->UseRealTime();
BENCHMARK(BM_PromiseRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    auto gui = std::make_unique<testsupport::TestThread>("bench-gui", [&] {
        auto desktop = Desktop::open(DesktopOptions{});
        BenchWindow window;
        window.create(0, {0, 0, 100, 100}, L"bench", WS_OVERLAPPEDWINDOW);
        {
            std::lock_guard lock(mutex);
            g_window = window.handle();
            ready = true;
        }
        cv.notify_all();
        runMessageLoop();
        window.destroyWindow();
        desktop->close();
    });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return ready; });
    }
    auto plain = std::make_unique<testsupport::TestThread>("bench-plain", plainWorker);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("post to handler / bare hand-off", "BM_PostToHandler/real_time",
                        "BM_PlainHandOff/real_time", 2);
    reporter.printRatio("send round trip / promise round trip", "BM_SendRoundTrip/real_time",
                        "BM_PromiseRoundTrip/real_time", 2);

    postQuitMessage(0);
    gui.reset();
    g_plain.push([] { g_plainStop = true; });
    plain.reset();
    benchmark::Shutdown();
    return 0;
}
