// Log calls with the ring-buffer appender attached, from 1 and 4 threads, beside the same calls
// with the rolling log file attached instead; and a collection of a full ring.
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "LoadableModules/RingBufferModule/RingBufferAppender.h"
#include "testing/support/Files.h"

#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>

using namespace DidaruzuDovodoro;

namespace {

const wchar_t* const MESSAGE = L"Recognizer result accepted: word=ready confidence=0.93 slot=7";

struct Setup {
    Setup() {
        ring = std::make_shared<RingBufferAppender>(nullptr, -1, -1);
        file = std::make_shared<AsyncRollingFileAppender>((folder.path() / "BrontheimVoice.log").wstring(),
                                                          64u * 1024u * 1024u, 2, false);
        logger = services.getLogger(L"BENCH");
    }
    ~Setup() {
        attach(nullptr);
        ring->close();
        file->close();
    }
    // Only one of the two appenders is registered at a time.
    void attach(std::shared_ptr<AppenderBase> appender) {
        std::lock_guard<std::mutex> lock(mutex);
        if (attached == appender)
            return;
        if (attached)
            services.removeAppender(attached);
        attached = std::move(appender);
        if (attached)
            services.addAppender(attached);
    }

    testsupport::TempDir folder{"logappenders_bench"}; // goes last, after the appenders
    LoggingServicesImpl services;
    std::shared_ptr<RingBufferAppender> ring;
    std::shared_ptr<AsyncRollingFileAppender> file;
    std::shared_ptr<AppenderBase> attached;
    std::shared_ptr<Logger> logger;
    std::mutex mutex;
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_RingBufferAppender_LogCall(benchmark::State& state) {
    if (state.thread_index() == 0)
        setup().attach(setup().ring);
    for (auto _ : state)
        setup().logger->info(MESSAGE);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingBufferAppender_LogCall)->Threads(1)->Threads(4)->UseRealTime();

void BM_RollingFileAppender_LogCall(benchmark::State& state) {
    if (state.thread_index() == 0)
        setup().attach(setup().file);
    for (auto _ : state)
        setup().logger->info(MESSAGE);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        setup().file->flush();
}
BENCHMARK(BM_RollingFileAppender_LogCall)->Threads(1)->Threads(4)->UseRealTime();

// Collecting a full default ring (about 3000 lines), the time loggers are held up by it.
void BM_RingBufferAppender_CollectFullRing(benchmark::State& state) {
    RingBufferAppender appender(nullptr, -1, -1);
    const LoggingEvent event(1000, 1, LOG_LEVEL_INFO, MESSAGE, L"BENCH");
    std::list<std::wstring> lines;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 4000; ++i)
            appender.doAppend(event);
        state.ResumeTiming();
        benchmark::DoNotOptimize(appender.getNewMessages(lines));
    }
    appender.close();
}
BENCHMARK(BM_RingBufferAppender_CollectFullRing);

} // namespace

BENCHMARK_MAIN();
