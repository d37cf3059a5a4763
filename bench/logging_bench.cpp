// Cost of a log call through the rolling log file, and with logging switched off, from 1 and 8
// threads, side by side with spdlog's asynchronous logger over its rotating file sink. Both files
// are written without a disk sync per write (spdlog's sink buffers in the C library and syncs
// only on request); the summary at the end compares the no-drop batches with the goal.
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/LoggerImpl.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("logging_bench: no temporary folder");
        }
        folder = pattern;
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
        spd->set_pattern("%H:%M:%S.%e [tickCount: 123456789] [tid: %t] -- %-5l %n - %v",
                         spdlog::pattern_time_type::local);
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

// Made on first use; main ends it after the runs, which removes the folder of both log files.
std::unique_ptr<Setup> g_setup;

Setup& setup() {
    if (!g_setup) {
        g_setup = std::make_unique<Setup>();
    }
    return *g_setup;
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
        state.counters["dropped"] =
            benchmark::Counter(static_cast<double>(s.appender->getTotalDropped() - droppedBefore),
                               benchmark::Counter::kAvgIterations);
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

// Batch times of the no-drop runs, for the summary printed at the end: the median batch of each
// side and their ratio against the goal.
constexpr double NO_DROPS_GOAL = 1.2;
std::vector<double> g_brontheimBatchUs;
std::vector<double> g_spdlogBatchUs;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Batches small enough for the queue, drained outside the timing: what a caller pays when the
// worker keeps up.
template <typename LogOne>
void logBatchesWithoutDrops(benchmark::State& state, std::vector<double>& batchUs, LogOne logOne) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            logOne();
        }
        batchUs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_Brontheim_LogOnNoDrops(benchmark::State& state) {
    Setup& s = setup();
    logBatchesWithoutDrops(state, g_brontheimBatchUs, [&] { s.logger->info(WIDE_MESSAGE); });
}

void BM_Spdlog_LogOnNoDrops(benchmark::State& state) {
    Setup& s = setup();
    logBatchesWithoutDrops(state, g_spdlogBatchUs, [&] { s.spd->info(NARROW_MESSAGE); });
}

void printNoDropsSummary() {
    const double ours = median(g_brontheimBatchUs);
    const double theirs = median(g_spdlogBatchUs);
    if (ours <= 0 || theirs <= 0) {
        return;
    }
    const double ratio = ours / theirs;
    std::printf(
        "No-drop batch of 1000 lines (median of %zu and %zu batches): %.1f us against spdlog's %.1f us, "
        "ratio %.2f, goal at most %.1f: %s\n",
        g_brontheimBatchUs.size(), g_spdlogBatchUs.size(), ours, theirs, ratio, NO_DROPS_GOAL,
        ratio <= NO_DROPS_GOAL ? "met" : "missed");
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
    printNoDropsSummary();
    g_setup.reset();
    benchmark::Shutdown();
    return 0;
}
