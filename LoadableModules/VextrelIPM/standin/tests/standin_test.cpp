#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace standin = VextrelApplication::standin;

constexpr auto BOUND = 5s;

// The configuration manager keeps its sources in this process's own registry.
const auto& g_root = testsupport::processDataRoot();

TEST(StandinRecord, ConcurrentCallsAreAllKeptInEachThreadsOrder) {
    standin::clearCalls();
    constexpr int THREADS = 16;
    constexpr int CALLS = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < CALLS; ++i)
                standin::record("thread" + std::to_string(t), std::to_wstring(i));
        });
    // A reader copies the record while the writers append.
    std::thread reader([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
            (void)standin::calls();
    });
    go = true;
    EXPECT_TRUE(standin::waitForCalls("thread15", CALLS, BOUND));
    for (auto& thread : threads)
        thread.join();
    reader.join();

    EXPECT_EQ(standin::calls().size(), static_cast<size_t>(THREADS * CALLS));
    for (int t = 0; t < THREADS; ++t) {
        const auto mine = standin::callsOf("thread" + std::to_string(t));
        ASSERT_EQ(mine.size(), static_cast<size_t>(CALLS));
        for (int i = 0; i < CALLS; ++i)
            ASSERT_EQ(mine[i].detail, std::to_wstring(i));
    }
}

TEST(StandinRecord, KeepsTheLatestCalls) {
    standin::clearCalls();
    for (size_t i = 0; i < standin::MAX_RECORDED_CALLS + 10; ++i)
        standin::record("bulk", std::to_wstring(i));
    const auto kept = standin::calls();
    ASSERT_EQ(kept.size(), standin::MAX_RECORDED_CALLS);
    EXPECT_EQ(kept.front().detail, L"10");
    EXPECT_EQ(kept.back().detail, std::to_wstring(standin::MAX_RECORDED_CALLS + 9));
}

TEST(StandinRecord, WaitForCallsTimesOutWhenTheCallNeverComes) {
    standin::clearCalls();
    EXPECT_FALSE(standin::waitForCalls("never", 1, 20ms));
}

} // namespace
