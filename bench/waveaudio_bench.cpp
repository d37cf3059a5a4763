// Wave audio through the file backend at "as fast as taken" pace: latency from a buffer handed to
// the device to its notification, and heap allocations per buffer once running (goal: none).
#include "Platform/WaveAudio/WaveAudio.h"
#include "testing/support/Files.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Pairs with the counting operator new above, which allocates with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace DidaruzuDovodoro::Platform::WaveAudio;

struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t done = 0;

    static void callback(void*, WaveMessage message, std::uintptr_t instance, WaveHeader*) {
        if (message != WOM_DONE && message != WIM_DATA)
            return;
        auto* self = reinterpret_cast<Completion*>(instance);
        std::lock_guard lock(self->mutex);
        ++self->done;
        self->cv.notify_one();
    }
    void waitFor(std::uint64_t count) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done >= count; });
    }
};

void BM_WaveOutWriteToDone(benchmark::State& state) {
    const testsupport::TempDir dir("wavebench");
    auto driver = WaveDriver::create("file:out=" + dir.str() + ",pace=fast");
    Completion completion;
    WaveOut* out = nullptr;
    if (driver->openOut(out, makePcm16Mono(11025), &Completion::callback,
                        reinterpret_cast<std::uintptr_t>(&completion)) != WAVE_OK) {
        state.SkipWithError("openOut failed");
        return;
    }
    std::vector<char> data(static_cast<std::size_t>(state.range(0)), 1);
    WaveHeader header{data.data(), static_cast<std::uint32_t>(data.size())};
    out->prepareHeader(header);
    std::uint64_t sent = 0;
    // Warm up: the first buffers may allocate inside the standard library or the file system.
    for (int i = 0; i < 8; ++i) {
        out->write(header);
        completion.waitFor(++sent);
    }
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        out->write(header);
        completion.waitFor(++sent);
    }
    const std::uint64_t allocated = allocations.load() - before;
    state.counters["allocs_per_buffer"] = double(allocated) / double(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    out->reset();
    out->unprepareHeader(header);
    out->close();
}
BENCHMARK(BM_WaveOutWriteToDone)->Arg(2048)->Arg(5292)->UseRealTime();

void BM_WaveInAddToData(benchmark::State& state) {
    auto driver = WaveDriver::create("null");
    Completion completion;
    WaveIn* in = nullptr;
    if (driver->openIn(in, makePcm16Mono(16000), &Completion::callback,
                       reinterpret_cast<std::uintptr_t>(&completion)) != WAVE_OK) {
        state.SkipWithError("openIn failed");
        return;
    }
    std::vector<char> data(2048);
    WaveHeader header{data.data(), static_cast<std::uint32_t>(data.size())};
    in->prepareHeader(header);
    in->start();
    std::uint64_t received = 0;
    for (int i = 0; i < 8; ++i) {
        in->addBuffer(header);
        completion.waitFor(++received);
    }
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        in->addBuffer(header);
        completion.waitFor(++received);
    }
    state.counters["allocs_per_buffer"] = double(allocations.load() - before) / double(state.iterations());
    in->reset();
    in->unprepareHeader(header);
    in->close();
}
BENCHMARK(BM_WaveInAddToData)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
