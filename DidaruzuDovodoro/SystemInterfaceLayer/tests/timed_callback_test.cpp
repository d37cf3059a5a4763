// Tests of timed callbacks: one-shot and periodic calls, stop, restart, errors in the functor.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TimedCallback.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;

namespace {

constexpr uint32_t BOUND_MS = 2000;

TEST(TimedCallbackTest, OneShotCallsOnceThenIsNotRunning) {
    TimedCallback timer(nullptr);
    std::atomic<int> calls{0};
    Event called(false, false);
    timer.start(
        [&] {
            ++calls;
            called.set();
        },
        5, true);
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(called.waitForSingle(BOUND_MS));
    EXPECT_FALSE(timer.isRunning()); // waits for the call to return
    // A second timer as a clock: the first must not have fired again by then.
    TimedCallback later(nullptr);
    Event laterCalled(false, false);
    // 30 ms is six times the first timer's delay, long enough for a wrongly periodic timer to have
    // fired again.
    later.start([&] { laterCalled.set(); }, 30, true);
    ASSERT_TRUE(laterCalled.waitForSingle(BOUND_MS));
    EXPECT_EQ(1, calls.load());
}

TEST(TimedCallbackTest, PeriodicCallsUntilStopped) {
    TimedCallback timer(nullptr);
    std::atomic<int> calls{0};
    Event third(true, false);
    timer.start(
        [&] {
            // Just the third call sets the event, but the timer keeps ticking until stop(), so the
            // count may already be above 3 when it is read.
            if (++calls == 3)
                third.set();
        },
        5, false);
    ASSERT_TRUE(third.waitForSingle(BOUND_MS));
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    // Read after stop() and isRunning(), when no call may still be in progress. The 25 ms that
    // follow would hold five more periods if the timer were still going.
    const int afterStop = calls.load();
    TimedCallback later(nullptr);
    Event laterCalled(false, false);
    later.start([&] { laterCalled.set(); }, 25, true);
    ASSERT_TRUE(laterCalled.waitForSingle(BOUND_MS));
    EXPECT_EQ(afterStop, calls.load());
}

TEST(TimedCallbackTest, FunctorMayStopOrRestartItsOwnTimer) {
    TimedCallback timer(nullptr);
    std::atomic<int> calls{0};
    Event done(true, false);
    std::function<void()> body = [&] {
        if (++calls < 3) {
            // start() and stop() must not wait here for the running call to return, because they
            // are made from that very call. Calls 1 and 2 restart the one-shot timer and call 3
            // stops it.
            timer.start(body, 5, true); // restart from inside the call
        } else {
            timer.stop();
            done.set();
        }
    };
    timer.start(body, 5, true);
    ASSERT_TRUE(done.waitForSingle(BOUND_MS));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(3, calls.load());
}

TEST(TimedCallbackTest, ExceptionsAreLoggedAndThePeriodGoesOn) {
    auto logger = std::make_shared<CapturingLogger>();
    TimedCallback timer(logger);
    std::atomic<int> calls{0};
    timer.start(
        [&] {
            // The first tick throws a standard exception and later ones an int, so the second
            // message can appear only if the period survived the first exception.
            if (++calls == 1)
                throw std::runtime_error("bad tick");
            throw 3;
        },
        5, false);
    ASSERT_TRUE(logger->waitForText(L"TimedCallback caught unknown exception type"));
    timer.stop();
    const auto errors = logger->texts(LOG_LEVEL_ERROR);
    // More ticks may fire between the awaited message and stop(), so the number of errors has no
    // upper bound here.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(L"TimedCallback caught exception: bad tick", errors[0]);
    EXPECT_EQ(L"TimedCallback caught unknown exception type", errors[1]);
}

TEST(TimedCallbackTest, EmptyFunctorStopsWithWarning) {
    auto logger = std::make_shared<CapturingLogger>();
    TimedCallback timer(logger);
    // start() accepts a null functor; it is noticed when the timer comes due. Although the timer
    // is periodic, it stops then, and exactly one warning is logged.
    timer.start(std::shared_ptr<TimedCallback::Functor>(), 5, false);
    ASSERT_TRUE(logger->waitForText(L"TimedCallback functor to signal was NULL, stopping timer"));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(1u, logger->texts(LOG_LEVEL_WARN).size());
}

TEST(TimedCallbackTest, DelayThatCannotBeSetThrows) {
    auto logger = std::make_shared<CapturingLogger>();
    TimedCallback timer(logger);
    // The two delays lie just outside the accepted range, one on each side. Each must throw, log
    // one error and leave the timer not running, which makes two errors in all.
    for (uint32_t delay : {0u, TimedCallback::MAXIMUM_DELAY_MS + 1}) {
        try {
            timer.start([] {}, delay, true);
            ADD_FAILURE() << "no failure for " << delay;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Call to timeSetEvent failed in TimedCallback", e.what());
        }
        EXPECT_FALSE(timer.isRunning());
    }
    EXPECT_EQ(2u, logger->texts(LOG_LEVEL_ERROR).size());
}

TEST(TimedCallbackTest, DestroyedTimerNeverCalls) {
    std::atomic<int> calls{0};
    {
        TimedCallback timer(nullptr);
        timer.start([&] { ++calls; }, 20, true);
    }
    TimedCallback later(nullptr);
    Event laterCalled(false, false);
    // Fires at about 40 ms, well after the 20 ms at which the destroyed timer would have called.
    later.start([&] { laterCalled.set(); }, 40, true);
    ASSERT_TRUE(laterCalled.waitForSingle(BOUND_MS));
    EXPECT_EQ(0, calls.load());
}

TEST(TimedCallbackTest, StoppingTheTimerTheServiceSleepsForKeepsTheOthersGoing) {
    // The far timer is the earliest one, so the service thread sleeps until its time when it is
    // stopped; the next start wakes the service thread from that sleep.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> farCalls{0};
        TimedCallback far(nullptr);
        far.start([&] { ++farCalls; }, 10000, true);
        far.stop();
        TimedCallback near(nullptr);
        Event nearCalled(false, false);
        near.start([&] { nearCalled.set(); }, 5, true);
        // If the wake-up were lost, the service thread would sleep on towards the far timer's
        // 10000 ms, beyond this 2000 ms bound, and the round would fail.
        ASSERT_TRUE(nearCalled.waitForSingle(BOUND_MS)) << round;
        EXPECT_EQ(0, farCalls.load());
    }
}

TEST(TimedCallbackTest, ResolutionIsATenthWithinBounds) {
    // A tenth of the delay, held between 5 and 500: 49 gives 4 and is raised to 5, 100 gives 10,
    // 60000 gives 6000 and is cut to 500.
    const std::pair<uint32_t, uint32_t> cases[] = {{10, 5}, {49, 5}, {100, 10}, {5000, 500}, {60000, 500}};
    for (auto [delay, resolution] : cases)
        EXPECT_EQ(resolution, TimedCallback::resolutionFor(delay)) << delay;
}

} // namespace
