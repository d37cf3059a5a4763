// Task-runner event delivery: client callbacks on the thread "Task State Change Request", in the
// order raised, one at a time; events that cannot be delivered are logged, never thrown.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/tests/events_test_support.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using eventstest::BOUND;
using eventstest::currentThreadName;
using testsupport::CapturingLogger;

namespace {

// What every callback of a test writes: the kinds in the order invoked, and on which thread.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> kinds;
    std::vector<std::string> threads;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    bool waitForCount(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, BOUND, [&] { return kinds.size() >= n; });
    }
    std::vector<int32_t> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return kinds;
    }
};

class RecordingCallback : public TaskRunnerCallback {
public:
    RecordingCallback(int32_t kind, std::shared_ptr<Deliveries> deliveries, std::function<void()> body = {})
        : TaskRunnerCallback(kind), m_shared(std::move(deliveries)), m_deliveries(*m_shared),
          m_body(std::move(body)) {}

    void invoke() override {
        const int now = ++m_deliveries.running;
        int most = m_deliveries.mostAtOnce;
        while (now > most && !m_deliveries.mostAtOnce.compare_exchange_weak(most, now)) {
        }
        if (m_body)
            m_body();
        --m_deliveries.running;
        {
            std::lock_guard<std::mutex> lock(m_deliveries.mutex);
            m_deliveries.kinds.push_back(eventKind);
            m_deliveries.threads.push_back(currentThreadName());
            m_deliveries.changed.notify_all();
        }
    }

private:
    // Shared, as a delivery thread left running after a stop may still be inside invoke.
    std::shared_ptr<Deliveries> m_shared;
    Deliveries& m_deliveries;
    std::function<void()> m_body;
};

// A gate a callback waits at, so that the test decides when the delivery thread goes on.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;

    void passThrough() {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait_for(lock, BOUND, [&] { return open; });
    }
    bool waitReached() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, BOUND, [&] { return reached; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

struct DeliveryTest : ::testing::Test {
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<Deliveries> shared = std::make_shared<Deliveries>();
    Deliveries& deliveries = *shared;
    StateChangeRequestHandler handler{logger};

    std::shared_ptr<RecordingCallback> makeCallback(int32_t kind, std::function<void()> body = {}) {
        return std::make_shared<RecordingCallback>(kind, shared, std::move(body));
    }
};

const std::string DELIVERY_THREAD = eventstest::kernelThreadName("Task State Change Request");

} // namespace

TEST_F(DeliveryTest, CallbackRunsOnceOnTheDeliveryThreadNotTheRaisers) {
    auto sleep = makeCallback(TaskRunnerCallback::sleep);
    handler.registerCallback(sleep);
    handler.triggerCallback(TaskRunnerCallback::sleep);
    ASSERT_TRUE(deliveries.waitForCount(1));
    EXPECT_EQ(deliveries.taken(), std::vector<int32_t>{TaskRunnerCallback::sleep});
    EXPECT_EQ(deliveries.threads, std::vector<std::string>{DELIVERY_THREAD});
    EXPECT_NE(currentThreadName(), DELIVERY_THREAD);
}

// Three raisers at once: the delivered sequence is exactly the order in which the events were
// raised, and no two callbacks ever run together.
TEST_F(DeliveryTest, EventsFromThreeThreadsArriveInOrderOneAtATime) {
    std::vector<std::shared_ptr<RecordingCallback>> callbacks;
    for (int32_t kind :
         {TaskRunnerCallback::volumeUp, TaskRunnerCallback::volumeDown, TaskRunnerCallback::restart}) {
        callbacks.push_back(makeCallback(kind, [] { std::this_thread::yield(); }));
        handler.registerCallback(callbacks.back());
    }
    constexpr int PER_THREAD = 200;
    std::mutex raising;
    std::vector<int32_t> raised;
    std::vector<std::unique_ptr<testsupport::TestThread>> raisers;
    for (const auto& callback : callbacks)
        raisers.push_back(
            std::make_unique<testsupport::TestThread>("raiser", [&, kind = callback->eventKind] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    std::lock_guard<std::mutex> lock(raising);
                    handler.triggerCallback(kind);
                    raised.push_back(kind);
                }
            }));
    raisers.clear(); // joins every raiser
    ASSERT_TRUE(deliveries.waitForCount(raised.size()));
    EXPECT_EQ(deliveries.taken(), raised);
    EXPECT_EQ(deliveries.mostAtOnce, 1);
    EXPECT_EQ(logger->countContaining(LOG_LEVEL_ERROR, L""), 0u) << logger->dump();
}

// Every way of having no live callback for the kind: an ERROR line with the kind, no exception,
// nothing delivered; a registered kind beside them still arrives.
TEST_F(DeliveryTest, EventWithoutLiveCallbackIsLoggedAndDropped) {
    auto power = makeCallback(TaskRunnerCallback::powerStatus);
    handler.registerCallback(power);
    handler.registerCallback(makeCallback(TaskRunnerCallback::reportProblem)); // destroyed at once
    handler.registerCallback(makeCallback(TaskRunnerCallback::restart));
    handler.unregisterCallback(TaskRunnerCallback::restart);
    handler.unregisterCallback(TaskRunnerCallback::wakeup); // never registered: nothing happens

    for (int32_t kind : {3, 6, 4, 0, -1, 8}) {
        SCOPED_TRACE(kind);
        EXPECT_NO_THROW(handler.triggerCallback(kind));
        EXPECT_EQ(
            logger->count(LOG_LEVEL_ERROR, L"Got NULL callback object when trying to triggerCallback for: " +
                                               std::to_wstring(kind)),
            1u);
    }
    handler.triggerCallback(TaskRunnerCallback::powerStatus);
    ASSERT_TRUE(deliveries.waitForCount(1));
    EXPECT_EQ(deliveries.taken(), std::vector<int32_t>{TaskRunnerCallback::powerStatus});
}

TEST_F(DeliveryTest, SecondCallbackOfAKindReplacesTheFirst) {
    auto first = makeCallback(TaskRunnerCallback::wakeup);
    auto secondDeliveries = std::make_shared<Deliveries>();
    auto second = std::make_shared<RecordingCallback>(TaskRunnerCallback::wakeup, secondDeliveries);
    handler.registerCallback(first);
    handler.registerCallback(second);
    handler.triggerCallback(TaskRunnerCallback::wakeup);
    ASSERT_TRUE(secondDeliveries->waitForCount(1));
    // A marker behind it shows the first had its chance and was not called.
    auto marker = makeCallback(TaskRunnerCallback::sleep);
    handler.registerCallback(marker);
    handler.triggerCallback(TaskRunnerCallback::sleep);
    ASSERT_TRUE(deliveries.waitForCount(1));
    EXPECT_EQ(deliveries.taken(), std::vector<int32_t>{TaskRunnerCallback::sleep});
}

TEST_F(DeliveryTest, RegisteringRefusesEmptyCallbackAndKindsOutsideTheTable) {
    try {
        handler.registerCallback(nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "NULL callback provided to registerCallback()");
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"NULL callback provided to registerCallback()"));
    for (int32_t kind : {-1, 8, 1000})
        EXPECT_THROW(handler.registerCallback(makeCallback(kind)), std::runtime_error) << kind;
    EXPECT_NO_THROW(handler.unregisterCallback(8));
}

// The queued entry holds the callback: a client that drops its object after raising still gets
// the call. A callback may raise further events; they come behind it.
TEST_F(DeliveryTest, QueuedCallbackOutlivesItsClientAndMayRaiseMore) {
    Gate gate;
    auto blocker = makeCallback(TaskRunnerCallback::restart, [&] { gate.passThrough(); });
    auto volumeDown = makeCallback(TaskRunnerCallback::volumeDown);
    auto volumeUp = makeCallback(TaskRunnerCallback::volumeUp,
                                 [&] { handler.triggerCallback(TaskRunnerCallback::volumeDown); });
    handler.registerCallback(blocker);
    handler.registerCallback(volumeUp);
    handler.registerCallback(volumeDown);

    handler.triggerCallback(TaskRunnerCallback::restart);
    ASSERT_TRUE(gate.waitReached());
    handler.triggerCallback(TaskRunnerCallback::volumeUp);
    std::weak_ptr<RecordingCallback> queued = volumeUp;
    volumeUp.reset();
    EXPECT_FALSE(queued.expired());
    gate.release();

    ASSERT_TRUE(deliveries.waitForCount(3));
    EXPECT_EQ(deliveries.taken(),
              (std::vector<int32_t>{TaskRunnerCallback::restart, TaskRunnerCallback::volumeUp,
                                    TaskRunnerCallback::volumeDown}));
    EXPECT_TRUE(queued.expired());
}

TEST_F(DeliveryTest, ThrowingCallbackDoesNotEndDelivery) {
    auto thrower =
        makeCallback(TaskRunnerCallback::reportProblem, [] { throw std::runtime_error("client fault"); });
    auto after = makeCallback(TaskRunnerCallback::sleep);
    handler.registerCallback(thrower);
    handler.registerCallback(after);
    handler.triggerCallback(TaskRunnerCallback::reportProblem);
    handler.triggerCallback(TaskRunnerCallback::sleep);
    ASSERT_TRUE(deliveries.waitForCount(1));
    EXPECT_EQ(deliveries.taken(), std::vector<int32_t>{TaskRunnerCallback::sleep});
    EXPECT_TRUE(logger->waitForText(L"client fault"));
}

TEST_F(DeliveryTest, AfterStopEventsAreDroppedWithAnInfoLine) {
    auto sleep = makeCallback(TaskRunnerCallback::sleep);
    handler.registerCallback(sleep);
    handler.stop();
    for (int32_t kind : {TaskRunnerCallback::sleep, TaskRunnerCallback::wakeup}) {
        EXPECT_NO_THROW(handler.triggerCallback(kind));
        EXPECT_TRUE(
            logger->has(LOG_LEVEL_INFO, L"Shutting down - cannot notify clients of task runner event: " +
                                            std::to_wstring(kind)));
    }
    EXPECT_NO_THROW(handler.registerCallback(makeCallback(TaskRunnerCallback::wakeup)));
    EXPECT_TRUE(deliveries.taken().empty());
    EXPECT_EQ(logger->countContaining(LOG_LEVEL_ERROR, L""), 0u) << logger->dump();
}

// A callback that keeps the thread past the stop's join: the stop warns and returns, and the
// thread, left to finish, still finds its queue when the callback returns.
TEST_F(DeliveryTest, StopOfABlockedThreadWarnsAndReturns) {
    const uint32_t window = DidaruzuDovodoro::OSIL::Thread::getDestructorJoinTimeout();
    DidaruzuDovodoro::OSIL::Thread::setDestructorJoinTimeout(0);
    Gate gate;
    auto blocker = makeCallback(TaskRunnerCallback::restart, [&] { gate.passThrough(); });
    auto sleep = makeCallback(TaskRunnerCallback::sleep);
    handler.registerCallback(blocker);
    handler.registerCallback(sleep);
    handler.triggerCallback(TaskRunnerCallback::restart);
    ASSERT_TRUE(gate.waitReached());
    handler.triggerCallback(TaskRunnerCallback::sleep);
    handler.stop();
    DidaruzuDovodoro::OSIL::Thread::setDestructorJoinTimeout(window);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"Failed to shutdown StateChangeRequestProcessingThread"));
    handler.triggerCallback(TaskRunnerCallback::sleep);
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"Shutting down - cannot notify clients of task runner event: 1"));
    gate.release();
    // The callback records last; the fixture outlives it.
    ASSERT_TRUE(deliveries.waitForCount(1));
}
