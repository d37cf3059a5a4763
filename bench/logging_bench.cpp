// Cost of a log call through the rolling log file, and with logging switched off, from 1 and 8
// threads, side by side with spdlog's asynchronous logger over its rotating file sink.
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/LoggerImpl.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using namespace DidaruzuDovodoro;
namespace fs = std::filesystem;

namespace {

// Same message length for both; the line layouts match in length as well.
const wchar_t* const WIDE_MESSAGE = L"Recognizer result accepted: word=ready confidence=0.93 slot=7";
const char* const NARROW_MESSAGE = "Recognizer result accepted: word=ready confidence=0.93 slot=7";
constexpr uint32_t MAX_FILE_SIZE = 64u * 1024u * 1024u;
constexpr uint32_t BACKUPS = 2;
constexpr size_t SPDLOG_QUEUE = 3000; // the rolling file's queue length

struct Setup {
    Setup() {
        char pattern[] = "/tmp/logging_bench.XXXXXX";
        folder = ::mkdtemp(pattern);
        // Write-through off on both sides: the comparison is about the logging path, not the disk.
        appender = std::make_shared<AsyncRollingFileAppender>((folder / "BrontheimVoice.log").wstring(),
                                                              MAX_FILE_SIZE, BACKUPS, false);
        appender->setThreshold(LOG_LEVEL_DEBUG);
        services.addAppender(appender);
        logger = services.getLogger(L"BENCH");

        spdlog::init_thread_pool(SPDLOG_QUEUE, 1);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((folder / "spdlog.log").string(),
                                                                           MAX_FILE_SIZE, BACKUPS);
        spd = std::make_shared<spdlog::async_logger>("BENCH", sink, spdlog::thread_pool(),
                                                     spdlog::async_overflow_policy::overrun_oldest);
        spd->set_pattern("%H:%M:%S.%e [tickCount: 123456789] [tid: %t] -- %-5l %n - %v", spdlog::pattern_time_type::local);
        spd->set_level(spdlog::level::debug);
    }
    ~Setup() {
        services.removeAppender(appender);
        appender.reset();
        spd.reset();
        spdlog::shutdown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    LoggingServicesImpl services;
    std::shared_ptr<AsyncRollingFileAppender> appender;
    std::shared_ptr<Logger> logger;
    std::shared_ptr<spdlog::async_logger> spd;
};

Setup& setup() {
    static Setup s;
    return s;
}

// Lets the workers catch up between runs, so each run starts with empty queues.
void drain() {
    setup().appender->flush();
    while (spdlog::thread_pool()->queue_size() > 0) {
        std::this_thread::yield();
    }
}

void BM_Brontheim_LogOn(benchmark::State& state) {
    Setup& s = setup();
    if (state.thread_index() == 0) {
        drain();
    }
    const uint64_t droppedBefore = s.appender->getTotalDropped();
    for (auto _ : state) {
        s.logger->info(WIDE_MESSAGE);
    }
    if (state.thread_index() == 0) {
        state.counters["dropped"] = benchmark::Counter(
            static_cast<double>(s.appender->getTotalDropped() - droppedBefore), benchmark::Counter::kAvgIterations);
    }
}

void BM_Spdlog_LogOn(benchmark::State& state) {
    Setup& s = setup();
    if (state.thread_index() == 0) {
        drain();
    }
    const size_t droppedBefore = spdlog::thread_pool()->overrun_counter();
    for (auto _ : state) {
        s.spd->info(NARROW_MESSAGE);
    }
    if (state.thread_index() == 0) {
        state.counters["dropped"] =
            benchmark::Counter(static_cast<double>(spdlog::thread_pool()->overrun_counter() - droppedBefore),
                               benchmark::Counter::kAvgIterations);
    }
}

// Batches small enough for the queue, drained outside the timing: what a caller pays when the
// worker keeps up.
void BM_Brontheim_LogOnNoDrops(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            s.logger->info(WIDE_MESSAGE);
        }
        state.PauseTiming();
        drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_Spdlog_LogOnNoDrops(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            s.spd->info(NARROW_MESSAGE);
        }
        state.PauseTiming();
        drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// Lines written per second including the worker: log a batch, then wait until it is written.
void BM_Brontheim_Throughput(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            s.logger->info(WIDE_MESSAGE);
        }
        s.appender->flush();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_Brontheim_LogOff(benchmark::State& state) {
    Setup& s = setup();
    if (state.thread_index() == 0) {
        s.services.setLoggingLevel(LOG_LEVEL_OFF);
    }
    for (auto _ : state) {
        s.logger->info(WIDE_MESSAGE);
    }
    if (state.thread_index() == 0) {
        s.services.setLoggingLevel(LOG_LEVEL_ALL);
    }
}

void BM_Brontheim_GuardedOff(benchmark::State& state) {
    Setup& s = setup();
    if (state.thread_index() == 0) {
        s.services.setLoggingLevel(LOG_LEVEL_OFF);
    }
    for (auto _ : state) {
        if (s.logger->isLoggingEnabled()) {
            s.logger->info(L"never built " + std::to_wstring(state.iterations()));
        }
    }
    if (state.thread_index() == 0) {
        s.services.setLoggingLevel(LOG_LEVEL_ALL);
    }
}

void BM_Spdlog_LogOff(benchmark::State& state) {
    Setup& s = setup();
    if (state.thread_index() == 0) {
        s.spd->set_level(spdlog::level::off);
    }
    for (auto _ : state) {
        s.spd->info(NARROW_MESSAGE);
    }
    if (state.thread_index() == 0) {
        s.spd->set_level(spdlog::level::debug);
    }
}

BENCHMARK(BM_Brontheim_LogOn)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Spdlog_LogOn)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Brontheim_LogOnNoDrops);
BENCHMARK(BM_Spdlog_LogOnNoDrops);
BENCHMARK(BM_Brontheim_Throughput)->UseRealTime();
BENCHMARK(BM_Brontheim_LogOff)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Brontheim_GuardedOff)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Spdlog_LogOff)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The framework's console lines (flush reports) would drown the results.
    if (std::getenv("LOGGING_BENCH_CONSOLE") == nullptr) {
        setConsoleLineSink([](const std::string&) {});
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
