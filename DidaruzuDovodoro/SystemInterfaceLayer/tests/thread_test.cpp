// Tests of threads: start gate, join, exit codes, priorities, logging of the thread's life,
// exceptions and faults in a body, and the destructor's join window.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PriorityBoostGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "testing/support/CapturingLogger.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_FATAL;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using testsupport::CapturingLogger;

namespace {

// Longest time in milliseconds a test waits for something it expects to happen, so a lost wake-up
// becomes a failed check and not a hang. Checks that must not wait pass 0.
constexpr uint32_t BOUND_MS = 2000;

// A thread whose body is a function.
class FunctionThread : public Thread {
public:
    // What a body captures by reference must be declared before the FunctionThread: locals are
    // destroyed in reverse order, so the destructor's join then ends the body before its captures
    // go.
    FunctionThread(std::shared_ptr<DidaruzuDovodoro::Logger> logger, const std::wstring& name,
                   std::function<uint32_t()> body, int priority = NORMAL)
        : Thread(std::move(logger), name, priority), m_body(std::move(body)) {}
    // The join has to be in this class. m_body is destroyed when this destructor's body ends and
    // ~Thread runs after that, so a thread still inside run() would be calling a destroyed
    // functor.
    ~FunctionThread() override { join(); }

protected:
    uint32_t run() override { return m_body(); }

private:
    std::function<uint32_t()> m_body;
};

// Captures the assertion reports written while it lives.
class AssertCapture {
public:
    // The sink keeps a pointer to this object, and a report can arrive on the thread under test
    // while the test's own thread reads the text; hence the lock on both sides.
    AssertCapture() {
        setDebugOutputSink([this](const std::wstring& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += text;
        });
    }
    // Replaces the sink that points here, so a later report can't append to a destroyed string.
    // The sink becomes empty; an earlier one isn't put back, so captures must not be nested.
    ~AssertCapture() { setDebugOutputSink({}); }
    std::wstring text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::wstring m_text;
};

// IDs in most expected records are lower-case hex without padding: 4660 gives 0x1234. The fault
// records use another form and format the ID themselves.
std::wstring hexId(uint32_t id) {
    return fmt::format(L"0x{:x}", id);
}

TEST(ThreadTest, ExitCodeAfterWaitingForTheEnd) {
    Event go(true, false);
    // The body stays blocked on go, so the thread is certainly alive while isRunning() and join(0)
    // are checked below.
    FunctionThread thread(nullptr, L"seven", [&] {
        go.waitForSingle(BOUND_MS);
        return 7u;
    });
    thread.resume();
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.join(0));
    go.set();
    // Nothing joins between set() and this call, so getExitCode() itself has to wait for the body
    // to return 7. That wait also keeps the next two checks free of a race.
    EXPECT_EQ(7u, thread.getExitCode());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(thread.join(0));
}

TEST(ThreadTest, NeverResumedThreadDoesNotRun) {
    std::atomic<bool> ran{false};
    {
        FunctionThread thread(nullptr, L"idle", [&] {
            ran = true;
            return 1u;
        });
        EXPECT_NE(0u, thread.getId());
        // A thread that was never let go counts as ended: the join succeeds at once and the exit
        // code is 0, not the body's 1. The join in ~FunctionThread relies on this to return.
        EXPECT_TRUE(thread.join(0));
        EXPECT_FALSE(thread.isRunning());
        EXPECT_EQ(0u, thread.getExitCode());
    }
    // Checked after the inner scope, so it also proves that destroying the thread doesn't let the
    // body run.
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, SecondResumeOnlyReportsTheAssertion) {
    AssertCapture capture;
    std::atomic<int> runs{0};
    FunctionThread thread(nullptr, L"twice", [&] { return static_cast<uint32_t>(++runs); });
    thread.resume();
    thread.resume();
    EXPECT_TRUE(thread.join(BOUND_MS));
    EXPECT_EQ(1, runs.load());
    // The expected text is the asserted expression as it stands in Thread, so renaming m_isStarted
    // there breaks this test.
    EXPECT_NE(std::wstring::npos, capture.text().find(L"OSIL_Assert(!m_impl->m_isStarted)"));
}

TEST(ThreadTest, JoinOnItselfReportsTheAssertionAndFails) {
    AssertCapture capture;
    std::atomic<int> result{-1};
    Thread* self = nullptr;
    Event ready(true, false);
    FunctionThread thread(nullptr, L"self", [&] {
        ready.waitForSingle(BOUND_MS);
        // An infinite join on itself could never end, so it must be refused at once. The result
        // becomes 0 on refusal, 1 on a join that claims success, and stays -1 if this line isn't
        // reached.
        result = self->join(INFINITE_WAIT) ? 1 : 0;
        return 0u;
    });
    self = &thread;
    thread.resume();
    ready.set();
    EXPECT_TRUE(thread.join(BOUND_MS));
    EXPECT_EQ(0, result.load());
    EXPECT_NE(std::wstring::npos,
              capture.text().find(L"OSIL_Assert(getId() != Thread::getCurrentThreadId())"));
}

TEST(ThreadTest, LogsResumeStartAndFinish) {
    auto logger = std::make_shared<CapturingLogger>();
    FunctionThread thread(logger, L"Worker", [] { return 0u; });
    const uint32_t id = thread.getId();
    thread.resume();
    ASSERT_TRUE(thread.join(BOUND_MS));
    auto infos = logger->texts(LOG_LEVEL_INFO);
    // One record comes from resume() on the test's thread, two from the new thread. The finished
    // record must be written before join() returns, or this count would sometimes be 2.
    ASSERT_EQ(3u, infos.size());
    const std::wstring handle = L"[0-9A-F]{8,16}";
    const std::wstring started =
        L"Thread: <Worker> handle: <" + handle + L"> ID: <" + hexId(id) + L"> started";
    const std::wstring finished =
        L"Thread: <Worker> handle: <" + handle + L"> ID: <" + hexId(id) + L"> finished";
    const std::wstring resumed = L"Thread: <Worker> handle: <" + handle + L"> Caller's ID: <" +
                                 hexId(Thread::getCurrentThreadId()) + L"> ResumeThread";
    // The resume record may come before, between or after the thread's own two.
    auto position = [&](const std::wstring& pattern) {
        // regex_match must cover the whole record, so extra text fails too. With the order
        // started, resumed, finished the positions are 0, 1 and 2.
        for (size_t i = 0; i < infos.size(); ++i) {
            if (std::regex_match(infos[i], std::wregex(pattern)))
                return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_GE(position(resumed), 0);
    EXPECT_GE(position(started), 0);
    // Also covers a missing finished record: its position would be -1, which can't exceed that of
    // started, checked above to be at least 0.
    EXPECT_GT(position(finished), position(started));
}

TEST(ThreadTest, DisabledOrEmptyLoggerLogsNothing) {
    auto disabled = std::make_shared<CapturingLogger>(false);
    // Both bodies throw, which would normally log errors. A switched-off logger must record none
    // of it, and a null logger must not disturb the handling of the exception.
    FunctionThread quiet(disabled, L"quiet", []() -> uint32_t { throw std::runtime_error("boom"); });
    quiet.resume();
    FunctionThread none(nullptr, L"none", []() -> uint32_t { throw 5; });
    none.resume();
    EXPECT_TRUE(quiet.join(BOUND_MS));
    EXPECT_TRUE(none.join(BOUND_MS));
    EXPECT_TRUE(disabled->records().empty());
    EXPECT_EQ(0u, none.getExitCode());
}

TEST(ThreadTest, StandardExceptionIsLoggedAndEndsTheThread) {
    auto logger = std::make_shared<CapturingLogger>();
    FunctionThread thread(logger, L"thrower", []() -> uint32_t { throw std::runtime_error("boom"); });
    thread.resume();
    EXPECT_EQ(0u, thread.getExitCode());
    // The report is split into one record per line. Comparing whole vectors checks the order and
    // rejects extra records; getExitCode() has already waited for the end, so none can still
    // arrive.
    const std::vector<std::wstring> expected{L"ERROR: unhandled exception raised by thread: thrower",
                                             L"  Thread ID: " + hexId(thread.getId()),
                                             L"  Description: boom"};
    EXPECT_EQ(expected, logger->texts(LOG_LEVEL_ERROR));
}

TEST(ThreadTest, UnknownExceptionIsLoggedAndEndsTheThread) {
    auto logger = std::make_shared<CapturingLogger>();
    FunctionThread thread(logger, L"odd", []() -> uint32_t { throw 42; });
    thread.resume();
    EXPECT_EQ(0u, thread.getExitCode());
    // A thrown int carries no text, so there is no description record, just the name and the ID.
    const std::vector<std::wstring> expected{L"ERROR:  unknown unhandled exception thrown by thread: odd",
                                             L"\t Thread ID: " + hexId(thread.getId())};
    EXPECT_EQ(expected, logger->texts(LOG_LEVEL_ERROR));
}

// The bad pointers are the point: these bodies fault on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
[[gnu::noinline]] int readThrough(volatile int* pointer) {
    // The volatile access has to be carried out, and noinline keeps the compiler from seeing the
    // constant bad address at the call and dropping or rewriting it.
    return *pointer;
}
[[gnu::noinline]] void writeThrough(volatile int* pointer) {
    *pointer = 1;
}
#pragma GCC diagnostic pop
int divide(int a, int b) {
    // Both volatile: the optimiser turns 1 / x into a comparison that never traps.
    volatile int dividend = a;
    volatile int divisor = b;
    // Needs a processor that traps on integer division by zero, as x86 does; ARM yields 0 and no
    // fault would occur. The trap comes as a signal, not as a C++ exception, so no catch clause
    // sees it.
    return dividend / divisor;
}

TEST(ThreadTest, FaultsInTheBodyAreLoggedAndTheProcessGoesOn) {
    struct Case {
        const wchar_t* name;
        std::function<uint32_t()> body;
        // Eight hex digits without the 0x, which the expected text adds.
        const wchar_t* code;
        const wchar_t* violation; // second record, or none
    };
    const Case cases[] = {
        {L"reader", [] { return static_cast<uint32_t>(readThrough(nullptr)); }, L"C0000005",
         L"Access violation; attempted to read location 0x0"},
        {L"writer",
         [] {
             // A non-null address shows that the record reports where the access really went,
             // 0x10, and not a fixed 0x0. The return after it isn't reached, hence the expected
             // exit code of 0 and not 3.
             writeThrough(reinterpret_cast<int*>(0x10));
             return 3u;
         },
         L"C0000005", L"Access violation; attempted to write location 0x10"},
        {L"divider", [] { return static_cast<uint32_t>(divide(1, 0)); }, L"C0000094", nullptr},
    };
    for (const Case& c : cases) {
        // The logger logs fatal faults even when logging is switched off.
        auto logger = std::make_shared<CapturingLogger>(false);
        FunctionThread thread(logger, c.name, c.body);
        thread.resume();
        ASSERT_TRUE(thread.join(BOUND_MS)) << c.name;
        EXPECT_EQ(0u, thread.getExitCode());
        // This record is a single line and pads the ID to eight upper-case digits: 0x1234 appears
        // as 0x00001234, so hexId() can't be used here.
        std::vector<std::wstring> expected{fmt::format(
            L"Error: unhandled async exception raised by thread: {}  Thread ID: 0x{:08X}  Code: 0x{}", c.name,
            thread.getId(), c.code)};
        // A division fault has no address to report and so leaves one record; the access faults
        // leave two.
        if (c.violation != nullptr)
            expected.push_back(c.violation);
        EXPECT_EQ(expected, logger->texts(LOG_LEVEL_FATAL)) << c.name;
    }
    // The handler stays usable for later threads.
    auto logger = std::make_shared<CapturingLogger>();
    FunctionThread again(logger, L"again", [] { return static_cast<uint32_t>(readThrough(nullptr)); });
    again.resume();
    ASSERT_TRUE(again.join(BOUND_MS));
    EXPECT_EQ(2u, logger->texts(LOG_LEVEL_FATAL).size());
}

TEST(ThreadTest, InvalidPriorityIsLoggedAndIgnored) {
    auto logger = std::make_shared<CapturingLogger>();
    FunctionThread thread(
        logger, L"prio", [] { return 0u; }, Thread::BELOW_NORMAL);
    EXPECT_EQ(Thread::BELOW_NORMAL, thread.getPriority());
    // Both values are out of range, one on each side. Each call logs one error and leaves the
    // priority as it was; the thread need not have been resumed for that.
    thread.setPriority(6);
    thread.setPriority(-1);
    EXPECT_EQ(Thread::BELOW_NORMAL, thread.getPriority());
    const std::vector<std::wstring> expected{
        L"DidaruzuDovodoro::OSIL::Thread::setPriorityInvalid thread priority: 6",
        L"DidaruzuDovodoro::OSIL::Thread::setPriorityInvalid thread priority: -1"};
    EXPECT_EQ(expected, logger->texts(LOG_LEVEL_ERROR));
}

TEST(ThreadTest, LowestPriorityLowersTheThreadsNiceValue) {
    // getpriority() can return -1 as a valid nice value, so an error shows in errno alone, which
    // must be cleared before the call.
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(0, errno);
    FunctionThread thread(
        nullptr, L"low", [] { return 0u; }, Thread::LOWEST);
    errno = 0;
    // On Linux the nice value belongs to the single thread, so getId() must be the kernel's thread
    // ID. LOWEST adds 10, capped at 19: a base of 0 gives 10, a base of 12 gives 19. It is in
    // force before resume().
    EXPECT_EQ(std::min(19, base + 10), getpriority(PRIO_PROCESS, static_cast<id_t>(thread.getId())));
    EXPECT_EQ(Thread::LOWEST, thread.getPriority());
}

TEST(ThreadTest, NameIsGivenToTheOsThread) {
    FunctionThread thread(nullptr, L"A rather long thread name", [] { return 0u; });
    char name[32] = {};
    ASSERT_EQ(0, pthread_getname_np(thread.getNativeHandle(), name, sizeof name));
    // Linux keeps at most 15 characters and the terminating null, so the OS name is cut after "A
    // rather long t". getName() still returns the whole name.
    EXPECT_STREQ("A rather long t", name);
    EXPECT_EQ("A rather long thread name", thread.getName());
}

TEST(ThreadTest, EndHandleJoinsWaitForMultipleObjects) {
    Event stop(false, false);
    FunctionThread thread(nullptr, L"ender", [] { return 0u; });
    const std::vector<OSHandle> handles{stop.getHandle(), thread.getHandle()};
    unsigned index = 0;
    // The end handle of a thread not yet resumed isn't signalled, although join(0) on such a
    // thread succeeds.
    EXPECT_FALSE(WaitableObject::waitForMultipleObjects(handles, index, 0));
    thread.resume();
    ASSERT_TRUE(WaitableObject::waitForMultipleObjects(handles, index, BOUND_MS));
    // Index 1 is the thread's handle; stop, at index 0, is never set.
    EXPECT_EQ(1u, index);
}

TEST(ThreadTest, ExitCurrentThreadEndsWithCodeZero) {
    auto logger = std::make_shared<CapturingLogger>();
    std::atomic<bool> after{false};
    FunctionThread thread(logger, L"exiter", [&]() -> uint32_t {
        // Ends the thread from inside the body: the next two lines aren't reached, the code is 0
        // and not 9, and leaving this way must not be logged as an unhandled exception.
        Thread::exitCurrentThread();
        after = true;
        return 9u;
    });
    thread.resume();
    ASSERT_TRUE(thread.join(BOUND_MS));
    EXPECT_FALSE(after);
    EXPECT_EQ(0u, thread.getExitCode());
    EXPECT_TRUE(logger->texts(LOG_LEVEL_ERROR).empty());
}

class Worker {
public:
    // The first call returns 41, so an exit code of 41 also proves that the method ran once. The
    // counter isn't atomic; read it only after the thread has ended.
    uint32_t work() { return ++calls + 40; }
    int calls = 0;
};

TEST(ThreadedMethodTest, DestroyedRightAfterResumeStillRunsTheBody) {
    Worker worker;
    auto thread = std::make_unique<ThreadedMethod<Worker>>(&worker, &Worker::work, nullptr, L"quick");
    thread->resume();
    thread.reset(); // the destructor waits for the body it let go
    EXPECT_EQ(1, worker.calls);
}

TEST(ThreadedMethodTest, RunsTheMemberFunction) {
    Worker worker;
    ThreadedMethod<Worker> thread(&worker, &Worker::work, nullptr, L"method");
    thread.resume();
    EXPECT_EQ(41u, thread.getExitCode());
    EXPECT_EQ(1, worker.calls);
}

class Blocker {
public:
    uint32_t block() {
        started.set();
        // The bounded wait lets the body end by itself even when a test fails before it sets
        // release.
        release.waitForSingle(BOUND_MS);
        return 0;
    }
    Event started{true, false};
    Event release{true, false};
};

TEST(ThreadDestructorTest, ThreadOutlivingTheJoinWindowIsLoggedAndLeftToFinish) {
    const uint32_t window = Thread::getDestructorJoinTimeout();
    // The timeout is shared by all threads, so the old value is saved and put back. 20 ms is far
    // below the 2000 ms the body may block, so the window runs out first.
    Thread::setDestructorJoinTimeout(20);
    auto logger = std::make_shared<CapturingLogger>();
    // Declared outside the inner scope because the thread outlives its ThreadedMethod and goes on
    // using both events.
    Blocker blocker;
    uint32_t id = 0;
    {
        ThreadedMethod<Blocker> thread(&blocker, &Blocker::block, logger, L"blocker");
        id = thread.getId();
        thread.resume();
        // Makes sure the body is already blocked when the destructor starts its timed join.
        ASSERT_TRUE(blocker.started.waitForSingle(BOUND_MS));
    }
    Thread::setDestructorJoinTimeout(window);
    EXPECT_EQ(std::vector<std::wstring>{L"ERROR:  OSIL::Thread::~Thread terminating thread " + hexId(id)},
              logger->texts(LOG_LEVEL_ERROR));
    // Never killed: the body still finishes and reports it.
    blocker.release.set();
    // No object is left to join, so the log record is the sign that the body has returned. Waiting
    // for it also keeps blocker alive for as long as the thread uses it.
    EXPECT_TRUE(logger->waitForText(L"> finished"));
}

TEST(ThreadDestructorTest, EndedThreadIsDestroyedWithoutComplaint) {
    auto logger = std::make_shared<CapturingLogger>();
    Worker worker;
    {
        ThreadedMethod<Worker> thread(&worker, &Worker::work, logger, L"done");
        thread.resume();
        ASSERT_TRUE(thread.join(BOUND_MS));
    }
    EXPECT_TRUE(logger->texts(LOG_LEVEL_ERROR).empty());
}

TEST(PriorityBoostGuardTest, RaisesForTheScopeAndRestores) {
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(Thread::getCurrentThreadId()));
    ASSERT_EQ(0, errno);
    {
        PriorityBoostGuard boost;
        const int inside = getpriority(PRIO_PROCESS, static_cast<id_t>(Thread::getCurrentThreadId()));
        // Lowering a nice value needs a privilege, so an ordinary user may see no change. For root
        // the step is exactly 5, limited at -20: 0 becomes -5, -18 becomes -20.
        EXPECT_LE(inside, before);
        if (geteuid() == 0) {
            EXPECT_EQ(std::max(-20, before - 5), inside);
        }
    }
    EXPECT_EQ(before, getpriority(PRIO_PROCESS, static_cast<id_t>(Thread::getCurrentThreadId())));
}

} // namespace
