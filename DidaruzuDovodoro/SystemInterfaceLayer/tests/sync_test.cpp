// Tests of mutexes, events, semaphores, handle sharing, the wait for several objects and the
// waitable queue.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DeltaClockAndThreadTime.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/EventGuards.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/HandleGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Semaphore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"
#include "testing/support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;

namespace {

// When started as the peer of the cross-process test, set the named event and leave.
const bool g_childRole = [] {
    // This initializer runs before main, so a peer process never reaches the test runner. In an
    // ordinary run the variable is not set and start-up goes on.
    const char* name = std::getenv("BRONTHEIM_SYNC_TEST_SET_EVENT");
    if (name == nullptr)
        return false;
    try {
        Event event(true, false, std::string(name));
        event.set();
    } catch (...) {
        // An exception must not leave a static initializer, as that would end the process through
        // std::terminate. Exit code 2 tells the parent that opening or setting the event failed.
        _exit(2);
    }
    // Leaving by _exit skips exit handlers and static destructors, and keeps the peer from running
    // the whole test suite itself.
    _exit(0);
}();

// Waits that must come back are bounded by this.
constexpr uint32_t BOUND_MS = 2000;

// Runs the callable and returns the text of the expected exception, or a marker that matches none
// of the expected messages. An exception of another type passes through and fails the test in the
// framework.
template <class Exception, class F> std::string messageOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// An object without a descriptor, signalled by a flag (as named events are).
class FlagObject : public KernelObject {
public:
    // A negative descriptor says there is nothing to poll, so a wait can learn of the signal only
    // by calling tryAcquire.
    int pollDescriptor() const override { return -1; }
    // Reading and clearing are one atomic step, so of several waiters only one takes a given
    // signal, as with an auto-reset event.
    bool tryAcquire() override { return flag.exchange(false); }
    std::atomic<bool> flag{false};
};

TEST(MutexTest, TryEnterFailsForOtherThreadAndReentersForOwner) {
    Mutex mutex;
    mutex.enter();
    // The owner now holds the mutex twice, so the first leave below still keeps other threads out.
    EXPECT_TRUE(mutex.tryEnter()); // recursive for the owner
    mutex.leave();
    // The attempt needs a real second thread. With a deferred launch it would run inside get() on
    // the owner's thread and succeed as a recursive entry.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.tryEnter(); }).get());
    mutex.leave();
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    bool taken = mutex.tryEnter();
                    // The thread that took the mutex must also leave it, before it ends and before
                    // the mutex is destroyed.
                    if (taken)
                        mutex.leave();
                    return taken;
                }).get());
}

TEST(MutexTest, GuardUnlocksWhenLeftByException) {
    Mutex mutex;
    EXPECT_THROW(
        {
            Guard guard(mutex);
            throw std::runtime_error("x");
        },
        std::runtime_error);
    // Another thread has to ask, because this one could enter again even if the guard had left the
    // mutex locked.
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    bool taken = mutex.tryEnter();
                    if (taken)
                        mutex.leave();
                    return taken;
                }).get());
}

TEST(EventTest, ResetModesAndInitialState) {
    struct Case {
        bool manual;
        bool initial;
        std::vector<bool> waits; // results of successive waitForSingle(0)
    };
    // An auto-reset event that starts set satisfies one wait and is then clear, giving true,
    // false. A manual-reset event answers each wait the same until it is reset.
    const Case cases[] = {
        {false, false, {false, false}},
        {false, true, {true, false}},
        {true, false, {false}},
        {true, true, {true, true, true}},
    };
    for (const Case& c : cases) {
        Event event(c.manual, c.initial);
        for (size_t i = 0; i < c.waits.size(); ++i)
            EXPECT_EQ(c.waits[i], event.waitForSingle(0))
                << "manual " << c.manual << " initial " << c.initial << " wait " << i;
    }
}

TEST(EventTest, SecondSetDoesNotCountTwiceAndResetClears) {
    Event autoEvent(false, false);
    // An event holds a state and not a count, so two sets before a wait release a single wait.
    autoEvent.set();
    autoEvent.set();
    EXPECT_TRUE(autoEvent.waitForSingle(0));
    EXPECT_FALSE(autoEvent.waitForSingle(0));

    Event manual(true, false);
    manual.set();
    manual.set();
    EXPECT_TRUE(manual.waitForSingle(0));
    manual.reset();
    EXPECT_FALSE(manual.waitForSingle(0));
    manual.reset(); // resetting a reset event is fine
    EXPECT_FALSE(manual.waitForSingle(0));
}

TEST(EventTest, WaitTimesOutAndWakesOnSetFromAnotherThread) {
    Event event(false, false);
    const uint64_t before = getTickCount64();
    EXPECT_FALSE(event.waitForSingle(30));
    // The tick counter has whole milliseconds, so a wait of 30 may be seen as 29 when it starts
    // late within a tick.
    EXPECT_GE(getTickCount64() - before, 29u);

    Event started(true, false);
    auto waiter = std::async(std::launch::async, [&] {
        // This says only that the thread is running, not that it is already waiting. Both orders
        // work, since an auto-reset event stays set until a wait takes it.
        started.set();
        return event.waitForSingle(BOUND_MS);
    });
    ASSERT_TRUE(started.waitForSingle(BOUND_MS));
    event.set();
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(event.waitForSingle(0)); // consumed by the waiter
}

TEST(EventTest, NullHandleOperationsThrow) {
    // The braces matter: with parentheses this line would declare a function instead of an event
    // with an empty handle.
    Event event{std::shared_ptr<EventObject>()};
    // All three operations report the same text, even reset and the wait, so the message does not
    // tell which call failed.
    EXPECT_EQ("Attempt to set invalid event.", messageOf<std::runtime_error>([&] { event.set(); }));
    EXPECT_EQ("Attempt to set invalid event.", messageOf<std::runtime_error>([&] { event.reset(); }));
    EXPECT_EQ("Attempt to set invalid event.",
              messageOf<std::runtime_error>([&] { event.waitForSingle(0); }));
}

TEST(EventGuardTest, SetAndResetForTheScope) {
    Event event(true, false);
    {
        // The guard sets the event on entry and resets it on exit. The event is manual-reset, so
        // the waits here look at its state without changing it.
        EventSetGuard guard(event);
        EXPECT_TRUE(event.waitForSingle(0));
    }
    EXPECT_FALSE(event.waitForSingle(0));
    event.set();
    {
        // The mirror case: the event is clear inside the scope and set again when the guard goes.
        EventResetGuard guard(event);
        EXPECT_FALSE(event.waitForSingle(0));
    }
    EXPECT_TRUE(event.waitForSingle(0));
}

class NamedEventTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps the named events of test runs going on at the same time apart. It
        // is set once, before the suite opens its first event.
        setenv("BRONTHEIM_IPC_NS", ("synctest" + std::to_string(getpid())).c_str(), 1);
    }
    // For process 1234 the first name would be "SyncShared1234_1". The counter is static because
    // each test gets a fixture of its own, and a member would start again at the same number.
    std::string uniqueName(const char* stem) {
        return stem + std::to_string(getpid()) + "_" + std::to_string(++s_counter);
    }
    static inline int s_counter = 0;
};

TEST_F(NamedEventTest, TwoObjectsOfOneNameShareTheEvent) {
    const std::string name = uniqueName("SyncShared");
    Event first(true, false, name);
    Event second(false, true, widen(name)); // opened: its flags have no effect
    // Had the second object's flags been applied, the event would start set and this wait would
    // succeed.
    EXPECT_FALSE(second.waitForSingle(0));

    auto waiter = std::async(std::launch::async, [&] { return second.waitForSingle(BOUND_MS); });
    first.set();
    EXPECT_TRUE(waiter.get());
    // The waiter's wait went through the second object, which asked for auto-reset. The event is
    // still set, so the mode of the creator governs both.
    EXPECT_TRUE(first.waitForSingle(0)); // manual reset, as created
}

TEST_F(NamedEventTest, SetInAnotherProcessWakesWaiter) {
    const std::string name = uniqueName("SyncCross");
    // The event exists before the peer starts and stays open here, so the peer's set lands on this
    // event and outlives the peer.
    Event event(true, false, name);

    // The peer is this same program, started again. The environment variable carries the event's
    // name and turns it into the peer before main.
    testsupport::ChildProcess child = testsupport::ChildProcess::start(
        {"/proc/self/exe"}, {.environment = {"BRONTHEIM_SYNC_TEST_SET_EVENT=" + name}});
    ASSERT_TRUE(child.started());

    EXPECT_TRUE(event.waitForSingle(BOUND_MS));
    // Zero means that the peer opened and set the event; it leaves with 2 if either step threw.
    EXPECT_EQ(child.exitCode(std::chrono::milliseconds(BOUND_MS)), 0);
}

TEST(SemaphoreTest, CountIsTheCountAfterTheLastRelease) {
    Semaphore semaphore(0, 5);
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.release());
    EXPECT_EQ(2, semaphore.getCount());
    EXPECT_TRUE(semaphore.waitForSingle(0));
    // The wait has taken one unit, so one is left, yet getCount still answers 2. It must not be
    // used to decide whether a wait would succeed.
    EXPECT_EQ(2, semaphore.getCount());
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
}

TEST(SemaphoreTest, ReleaseAtMaximumReturnsFalse) {
    Semaphore semaphore(2, 2);
    // At the maximum a release is refused by its return value, without an exception and without
    // changing the count.
    EXPECT_FALSE(semaphore.release());
    EXPECT_EQ(2, semaphore.getCount());
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.release()); // the released unit is back
    EXPECT_EQ(2, semaphore.getCount());
    EXPECT_FALSE(semaphore.release());
}

TEST(SemaphoreTest, InvalidCountsAreRefused) {
    // The refused pairs are a negative start, a maximum of zero, a start above the maximum and a
    // negative maximum.
    const std::pair<int32_t, int32_t> cases[] = {{-1, 5}, {0, 0}, {6, 5}, {0, -3}};
    for (auto [initial, maximum] : cases) {
        // The init-captures copy the two values, since C++17 does not let a lambda capture
        // structured bindings directly.
        EXPECT_EQ("Couldn't create semaphore. Error = 87",
                  messageOf<std::runtime_error>(
                      [initial = initial, maximum = maximum] { Semaphore semaphore(initial, maximum); }))
            << initial << "/" << maximum;
    }
}

TEST(SemaphoreTest, WaiterWakesOnRelease) {
    Semaphore semaphore(0, 1);
    auto waiter = std::async(std::launch::async, [&] { return semaphore.wait(); });
    // No handshake with the waiter is needed: a unit released before the wait begins is kept and
    // taken later.
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(semaphore.tryWait());
}

TEST(HandleObjectTest, CopiesShareTheKernelObject) {
    Event event(false, false);
    HandleObject copy(event.getHandle());
    HandleObject second(copy);
    EXPECT_EQ(event.getHandle(), second.getHandle());
    // getHandle returns the base type, so a cast is needed to reach set. The event sees the change
    // because all copies refer to one kernel object.
    ASSERT_TRUE(std::dynamic_pointer_cast<EventObject>(second.getHandle())->set());
    EXPECT_TRUE(event.waitForSingle(0));
}

TEST(HandleObjectTest, AssigningAnEmptyObjectEmptiesTheTarget) {
    Event event(true, false);
    // A weak pointer observes the object without being one of its owners, so it can show when the
    // last real owner has let go.
    std::weak_ptr<KernelObject> watch = event.getHandle();
    {
        HandleObject target(event.getHandle());
        HandleObject empty;
        target = empty;
        EXPECT_EQ(nullptr, target.getHandle());
        target = target; // self-assignment keeps things as they are
        EXPECT_EQ(nullptr, target.getHandle());
    }
    EXPECT_FALSE(watch.expired()); // the event's own handle is untouched
    event.set();
    EXPECT_TRUE(event.waitForSingle(0));

    // The handle is passed as a temporary, which leaves this object as its only owner. Assigning
    // an empty object must then destroy the kernel object at once.
    auto alone = std::make_unique<HandleObject>(createEventObject(true, false));
    std::weak_ptr<KernelObject> closed = alone->getHandle();
    *alone = HandleObject();
    EXPECT_TRUE(closed.expired()); // the last holder closed it
}

TEST(HandleGuardTest, LastOwnerClosesTheDescriptor) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto guard = std::make_shared<HandleGuard>(fd);
    auto second = guard;
    guard.reset();
    // An open descriptor gives its flags, and masking out the close-on-exec bit leaves 0. A closed
    // one gives -1, which the mask turns into -2, so the two cannot be confused.
    EXPECT_EQ(0, fcntl(fd, F_GETFD) & ~FD_CLOEXEC); // still open
    second.reset();
    // The check relies on nothing else opening a file in between, as the system would hand out the
    // same number again.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));
}

TEST(WaitForMultipleTest, ListErrors) {
    unsigned index = 0;
    std::vector<OSHandle> none;
    EXPECT_EQ(
        "Empty event array passed to WaitableObject::waitForMultipleObjects",
        messageOf<std::invalid_argument>([&] { WaitableObject::waitForMultipleObjects(none, index, 0); }));

    std::vector<std::unique_ptr<Event>> events;
    std::vector<OSHandle> handles;
    // The limit is 64 handles: the list of 65 is refused even though each event in it is set, and
    // the same list cut to 64 is accepted.
    for (int i = 0; i < 65; ++i) {
        events.push_back(std::make_unique<Event>(true, true));
        handles.push_back(events.back()->getHandle());
    }
    EXPECT_EQ("OS Error: WaitForMultipleObjects wait failed. Error = 87", messageOf<std::runtime_error>([&] {
                  WaitableObject::waitForMultipleObjects(handles, index, 0);
              }));
    handles.resize(64);
    EXPECT_TRUE(WaitableObject::waitForMultipleObjects(handles, index, 0));
    // All 64 events are set, and the lowest position is the one reported.
    EXPECT_EQ(0u, index);

    // The first event is still set and could satisfy the wait, but the empty handle behind it
    // makes the whole call fail.
    handles = {events[0]->getHandle(), nullptr};
    EXPECT_EQ("OS Error: WaitForMultipleObjects wait failed. Error = 6", messageOf<std::runtime_error>([&] {
                  WaitableObject::waitForMultipleObjects(handles, index, 0);
              }));
}

TEST(WaitForMultipleTest, FirstSignalledWinsAndOnlyItIsConsumed) {
    Event first(false, true);
    Event second(false, true);
    Semaphore semaphore(1, 1);
    // The order of the list is the priority. The first wait takes the semaphore's only unit (index
    // 0), the second finds it empty and takes the first event (index 1), and the second event
    // stays set throughout.
    const std::vector<OSHandle> handles{semaphore.getHandle(), first.getHandle(), second.getHandle()};
    unsigned index = 99;
    ASSERT_TRUE(WaitableObject::waitForMultipleObjects(handles, index, 0));
    EXPECT_EQ(0u, index);
    ASSERT_TRUE(WaitableObject::waitForMultipleObjects(handles, index, 0));
    EXPECT_EQ(1u, index);
    EXPECT_TRUE(second.waitForSingle(0)); // untouched by the earlier waits
    // All three objects are used up by now, so this wait must time out. The odd starting value
    // shows whether the index was written.
    index = 42;
    EXPECT_FALSE(WaitableObject::waitForMultipleObjects(handles, index, 20));
    EXPECT_EQ(42u, index); // time-out leaves the index alone
}

TEST(WaitForMultipleTest, WakesForLaterHandleSignalledByAnotherThread) {
    Event first(false, false);
    Event second(false, false);
    const std::vector<OSHandle> handles{first.getHandle(), second.getHandle()};
    unsigned index = 7;
    auto waiter = std::async(std::launch::async,
                             [&] { return WaitableObject::waitForMultipleObjects(handles, index); });
    second.set();
    EXPECT_TRUE(waiter.get());
    // The index is written on the waiter's thread. Reading it here is sound only because get() has
    // already waited for that thread's result.
    EXPECT_EQ(1u, index);
}

TEST(WaitForMultipleTest, ObjectsWithoutDescriptorAreRechecked) {
    Event event(false, false);
    auto flag = std::make_shared<FlagObject>();
    const std::vector<OSHandle> handles{event.getHandle(), flag};
    unsigned index = 0;
    auto waiter = std::async(
        std::launch::async, [&] { return WaitableObject::waitForMultipleObjects(handles, index, BOUND_MS); });
    // Setting the flag wakes nobody, so the wait has to keep asking the object by itself and
    // notice the change before its bound.
    flag->flag = true;
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(1u, index);

    // The single-object wait of such an object honours its time-out too.
    EXPECT_FALSE(flag->waitFor(15));
    // The wait for several objects consumed the earlier signal, so the flag must be raised again.
    flag->flag = true;
    EXPECT_TRUE(flag->waitFor(0));
}

TEST(WaitableQueueTest, FifoOrderSizeAndClear) {
    waitable_queue<int> queue;
    for (int i = 1; i <= 3; ++i)
        queue.push(i);
    EXPECT_EQ(3u, queue.size());
    EXPECT_EQ(1, queue.pop());
    int item = 0;
    EXPECT_TRUE(queue.pop(item, 0));
    EXPECT_EQ(2, item);
    queue.clear();
    EXPECT_EQ(0u, queue.size());
    // Clearing removes the items for good: a pop with no waiting time finds nothing and returns
    // false at once.
    EXPECT_FALSE(queue.pop(item, 0));
}

// The ring keeps first-in first-out order across its growth while it is wrapped round, and lets
// go of each item as it is taken.
TEST(WaitableQueueTest, RingKeepsOrderThroughGrowthAndReleasesTakenItems) {
    ring_deque<std::shared_ptr<int>> ring;
    // next numbers the items going in and expected the items coming out, so any loss, repeat or
    // swap shows as a mismatch.
    int next = 0;
    int expected = 0;
    for (int i = 0; i < 6; ++i)
        ring.push_back(std::make_shared<int>(next++));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(*ring.front(), expected++);
        ring.pop_front();
    }
    // Wrapped: the first slots are in use again before the ring grows past its 8.
    for (int i = 0; i < 20; ++i)
        ring.push_back(std::make_shared<int>(next++));
    // Six in and four out leave items 4 and 5, and 20 more make 22. Growth must therefore carry
    // over a ring whose contents run past the end of its storage, in order.
    EXPECT_EQ(ring.size(), 22u);
    std::weak_ptr<int> taken = ring.front();
    EXPECT_EQ(*ring.front(), expected++);
    ring.pop_front();
    // Moving the front index on is not enough: the slot must give up its item, or the ring would
    // keep the object alive until the slot is used again.
    EXPECT_TRUE(taken.expired());
    while (!ring.empty()) {
        EXPECT_EQ(*ring.front(), expected++);
        ring.pop_front();
    }
    // Both counters end at 26, so every item that went in came out.
    EXPECT_EQ(expected, next);

    std::weak_ptr<int> kept;
    ring.push_back(std::make_shared<int>(1));
    kept = ring.front();
    ring.clear();
    EXPECT_TRUE(ring.empty());
    // clear must also release the items it drops, not only set the size to zero.
    EXPECT_TRUE(kept.expired());
}

TEST(WaitableQueueTest, TimedPopAnswersFalseAfterTheTimeOut) {
    waitable_queue<std::shared_ptr<int>> queue;
    std::shared_ptr<int> item;
    const uint64_t before = getTickCount64();
    EXPECT_FALSE(queue.pop(item, 25));
    // One millisecond less than the 25 asked for is allowed, because the counter shows whole
    // ticks.
    EXPECT_GE(getTickCount64() - before, 24u);
    EXPECT_EQ(nullptr, item);
}

TEST(WaitableQueueTest, EveryWaitingConsumerGetsAnItem) {
    waitable_queue<int> queue;
    // Each consumer releases one unit just before it pops, so two successful waits mean that both
    // threads have got that far.
    Semaphore waiting(0, 2);
    auto consumer = [&] {
        waiting.release();
        int item = 0;
        // A time-out is turned into -1, which cannot be mistaken for one of the pushed values.
        return queue.pop(item, BOUND_MS) ? item : -1;
    };
    auto a = std::async(std::launch::async, consumer);
    auto b = std::async(std::launch::async, consumer);
    // Both consumers are about to wait; push both items at once so one wake must serve two.
    ASSERT_TRUE(waiting.waitForSingle(BOUND_MS));
    ASSERT_TRUE(waiting.waitForSingle(BOUND_MS));
    queue.push(10);
    queue.push(20);
    const int first = a.get();
    const int second = b.get();
    // Which consumer gets which item is not fixed, so the sum is compared. If one of them timed
    // out, the sum would be at most 19.
    EXPECT_EQ(30, first + second);
    EXPECT_NE(first, second);
}

TEST(DeltaClockAndThreadTimeTest, MeasuresThreadCpuTime) {
    // This watch is tied to the calling thread and must be read on it, while the default-built one
    // below measures the clock alone.
    DeltaClockAndThreadTime watch = DeltaClockAndThreadTime::forCurrentThread();
    DeltaClockAndThreadTime clockOnly;
    // Spin until this thread has used 20 ms of CPU, however busy the machine is.
    auto cpuNs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    };
    // The target is 20,000,000 ns of this thread's own CPU time. Time spent preempted does not
    // count, so the loop may take longer by the clock.
    const uint64_t until = cpuNs() + 20000000u;
    // A volatile variable keeps the additions from being optimized away.
    volatile uint64_t sink = 0;
    while (cpuNs() < until)
        sink = sink + 1;
    uint32_t clockMs = 0, threadMs = 0;
    watch.delta(clockMs, threadMs);
    EXPECT_GE(threadMs, 20u);
    EXPECT_LT(threadMs, 1000u);
    // Both figures are whole milliseconds, so rounding may put the thread time one above the clock
    // time.
    EXPECT_GE(clockMs + 1, threadMs); // one thread cannot use more CPU than time passed
    clockOnly.delta(clockMs, threadMs);
    EXPECT_GE(clockMs + 1, 20u);
    // threadMs still held the first watch's reading of 20 or more, so a zero shows that delta
    // writes it even when no thread is measured.
    EXPECT_EQ(0u, threadMs);
}

} // namespace
