// The window layer across threads: sends and invokes from other threads, senders released when
// their window dies or the desktop closes, a message box answered from another thread while
// posted messages flow, timers on the real clock, and many threads posting while windows die.
#include "Platform/Windowing/tests/WindowingTestSupport.h"

#include "testing/support/TestThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <string>
#include <thread>

using namespace windowingtest;
using testsupport::TestThread;

namespace {

// A one-shot flag a thread can wait on with a bound.
class Signal {
public:
    // Writes the flag under the mutex and notifies once the lock is released, so a woken waiter
    // can take the mutex at once. Nothing resets the flag, so a wait() that begins after set()
    // returns true without sleeping.
    void set() {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }
    // The predicate is checked before sleeping and after each wake-up, which covers both an early
    // set() and a spurious wake-up. A false result means the bound passed with the flag still
    // unset.
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, bound, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

// Gives the kernel's thread id, because that is the name of the thread's directory under
// /proc/self/task; std::thread::id does not provide it.
pid_t currentTid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// True once the thread sleeps in the kernel (a blocked sender waits on its condition), within
// a bound.
bool waitUntilSleeping(pid_t tid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    while (std::chrono::steady_clock::now() < until) {
        // The file is reopened on each round to get a fresh snapshot. If it cannot be read, the
        // line stays empty and the loop tries again until the bound passes.
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        // The thread name stands in parentheses and may itself hold ')' or spaces, so the last ')'
        // is the one to look for. In "12 (a) b) S 1" it is at index 8, and the state letter
        // follows at index 10.
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S')
            return true;
        std::this_thread::yield();
    }
    return false;
}

class ThreadsTest : public DesktopTest {};

TEST_F(ThreadsTest, SendsAndWindowCallsFromAnotherThreadRunOnTheGuiThread) {
    // The test thread is the one that later runs the loop, so its id is what the handler compares
    // against.
    auto gui = std::this_thread::get_id();
    std::atomic<int> offThread{0};
    Recorder window(&journal, [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (std::this_thread::get_id() != gui)
            offThread++;
        if (message == WM_USER)
            return static_cast<LRESULT>(wParam + 1);
        return std::nullopt;
    });
    HWND hwnd = topLevel(window);
    LRESULT answer = 0;
    std::wstring text;
    bool visible = false;
    {
        TestThread worker("sender", [&] {
            // The handler adds one to wParam, so 42 in answer shows that its result travelled back
            // to the sending thread.
            answer = sendMessage(hwnd, WM_USER, 41);
            setWindowText(hwnd, L"from a thread");
            showWindow(hwnd, SW_SHOW);
            text = getWindowText(hwnd);
            visible = isWindowVisible(hwnd);
            EXPECT_TRUE(Desktop::current()->invoke([&] { destroyWindow(hwnd); }));
            // Posted last, since the calls above need the running loop to serve them. Its argument
            // becomes the return value of runMessageLoop below.
            postQuitMessage(0);
        });
        EXPECT_EQ(runMessageLoop(), 0);
    }
    // answer, text and visible are plain variables written by the worker; they are read here,
    // after the scope that ends the worker.
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(text, L"from a thread");
    EXPECT_TRUE(visible);
    EXPECT_FALSE(isWindow(hwnd));
    EXPECT_EQ(offThread.load(), 0);
    EXPECT_EQ(journal.of(WM_SHOWWINDOW).size(), 1u);
}

TEST_F(ThreadsTest, ASenderBlockedWhenTheWindowDiesIsReleasedWithZero) {
    Recorder window(&journal, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            return 5;
        return std::nullopt;
    });
    HWND hwnd = topLevel(window);
    std::atomic<pid_t> tid{0};
    Signal started;
    // Three values are told apart here: -1 if the send never returned, 5 if the handler answered
    // it, and 0 if the sender was released.
    LRESULT answer = -1;
    {
        TestThread worker("blocked sender", [&] {
            // Stored before the signal, so that once started.wait() succeeds the test thread reads
            // the real id and not the initial 0.
            tid = currentTid();
            started.set();
            answer = sendMessage(hwnd, WM_USER);
        });
        ASSERT_TRUE(started.wait());
        // Sleeping means the send is already pending when the window is destroyed. No loop runs on
        // this thread in the meantime, so the message cannot be delivered first.
        ASSERT_TRUE(waitUntilSleeping(tid));
        destroyWindow(hwnd);
    }
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(journal.of(WM_USER).empty());
    // A send to the dead window returns at once.
    LRESULT late = -1;
    {
        TestThread worker("late sender", [&] { late = sendMessage(hwnd, WM_USER); });
    }
    EXPECT_EQ(late, 0);
}

// Once the GUI thread's loop has returned, other threads are refused at once, and a sender
// queued behind WM_QUIT is released.
TEST_F(ThreadsTest, WhenTheLoopHasEndedOtherThreadsAreRefusedAtOnce) {
    std::atomic<pid_t> tid{0};
    Signal quitPosted, started, loopReturned;
    Recorder window(&journal);
    HWND hwnd = topLevel(window);
    // The handler and the worker take turns: the handler queues WM_QUIT and signals, the worker
    // then blocks in its send, and the handler returns only after seeing it asleep. As the handler
    // occupies the GUI thread throughout, the send cannot be served before the loop reaches
    // WM_QUIT.
    window.setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) {
            postQuitMessage(2);
            quitPosted.set();
            // The sender's message lands behind WM_QUIT.
            EXPECT_TRUE(started.wait());
            EXPECT_TRUE(waitUntilSleeping(tid));
            return 0;
        }
        return std::nullopt;
    });
    LRESULT queuedBehindQuit = -1, late = -1;
    // These start with the opposite of the expected results, so a call that leaves them unchanged
    // fails the checks below.
    bool latePost = true, lateInvoke = true;
    std::wstring lateText = L"unset";
    {
        TestThread worker("sender", [&] {
            // Sent only once WM_QUIT is queued: a send before it would be delivered.
            EXPECT_TRUE(quitPosted.wait());
            tid = currentTid();
            started.set();
            queuedBehindQuit = sendMessage(hwnd, WM_USER + 1);
            // The calls after this point run while the GUI thread is in no loop and is about to
            // wait for this worker, so they have to return by themselves.
            EXPECT_TRUE(loopReturned.wait());
            late = sendMessage(hwnd, WM_USER + 1);
            latePost = postMessage(hwnd, WM_USER + 1);
            lateInvoke = Desktop::current()->invoke([] {});
            lateText = getWindowText(hwnd);
        });
        postMessage(hwnd, WM_USER);
        EXPECT_EQ(runMessageLoop(), 2);
        loopReturned.set();
    }
    EXPECT_EQ(queuedBehindQuit, 0);
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(latePost);
    EXPECT_FALSE(lateInvoke);
    EXPECT_EQ(lateText, L"");
    // Would deliver whatever was left in the queue, and so shows that neither the released send
    // nor the refused ones linger there.
    pumpMessages();
    EXPECT_TRUE(journal.of(WM_USER + 1).empty());
    // The GUI thread itself still works, and pumping opens the queue to other threads again.
    EXPECT_TRUE(postMessage(hwnd, WM_USER + 1));
    pumpMessages();
    EXPECT_EQ(journal.of(WM_USER + 1).size(), 1u);
    bool posted = false;
    {
        TestThread worker("poster", [&] { posted = postMessage(hwnd, WM_USER + 1); });
    }
    EXPECT_TRUE(posted);
}

TEST_F(ThreadsTest, ClosingTheDesktopReleasesBlockedSendersAndInvokers) {
    Recorder window(&journal);
    HWND hwnd = topLevel(window);
    std::atomic<pid_t> sendTid{0}, invokeTid{0};
    Signal sendStarted, invokeStarted;
    LRESULT answer = -1;
    bool invoked = true;
    bool ran = false;
    {
        TestThread sender("sender", [&] {
            sendTid = currentTid();
            sendStarted.set();
            answer = sendMessage(hwnd, WM_USER);
        });
        TestThread invoker("invoker", [&] {
            invokeTid = currentTid();
            // Fetched before the signal, so that invoke() is the one step left between the signal
            // and the sleep the test thread waits for.
            auto d = Desktop::current();
            invokeStarted.set();
            invoked = d->invoke([&] { ran = true; });
        });
        ASSERT_TRUE(sendStarted.wait());
        ASSERT_TRUE(invokeStarted.wait());
        ASSERT_TRUE(waitUntilSleeping(sendTid));
        ASSERT_TRUE(waitUntilSleeping(invokeTid));
        // Runs on the GUI thread with both callers pending and no loop started. The send comes
        // back with 0, invoke() with false and its callable unrun, and the window still open gets
        // its WM_DESTROY.
        desktop->close();
    }
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(invoked);
    EXPECT_FALSE(ran);
    EXPECT_EQ(journal.windowsThatGot(WM_DESTROY), std::vector<HWND>{hwnd});
}

TEST_F(ThreadsTest, AMessageBoxAnsweredFromAnotherThreadWhilePostedMessagesFlow) {
    std::mutex mutex;
    std::condition_variable cv;
    int received = 0;
    bool ownerDisabled = false;
    Recorder owner(&journal);
    HWND hOwner = topLevel(owner);
    // Runs on the GUI thread from inside the box's own loop, while the worker reads received;
    // hence the mutex around the counter and the notification.
    owner.setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER + 7)
            return std::nullopt;
        std::lock_guard lock(mutex);
        ++received;
        ownerDisabled = !isWindowEnabled(hOwner);
        cv.notify_all();
        return 0;
    });
    int answer = 0;
    {
        TestThread worker("answerer", [&] {
            // The box is open once the tree shows it (the dump runs inside the nested loop).
            bool open = false;
            for (int i = 0; i < 100000 && !open; ++i)
                open = !driver::dumpTree()["messageBox"].isNull();
            EXPECT_TRUE(open);
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(postMessage(hOwner, WM_USER + 7, i));
            {
                std::unique_lock lock(mutex);
                // The box is answered only after all twenty messages have arrived. An earlier
                // answer could leave some of them to be delivered after the box had closed, which
                // would not show that they flow while it is open.
                EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return received == 20; }));
            }
            EXPECT_TRUE(driver::answerMessageBox(IDCANCEL));
        });
        // Blocks the GUI thread until the worker answers; in the meantime the box's loop serves
        // the dumps, the posts and the answer itself.
        answer = messageBox(hOwner, L"Wait", L"", MB_OKCANCEL);
    }
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(received, 20);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(isWindowEnabled(hOwner));
    auto posted = journal.of(WM_USER + 7);
    // One thread posted wParam 0 to 19 in sequence, so index and value agree only if the queue
    // kept that order.
    for (std::size_t i = 0; i < posted.size(); ++i)
        EXPECT_EQ(posted[i].wParam, i);
}

TEST(ThreadsRealClock, ATimerSetFromAnotherThreadWakesTheLoop) {
    DesktopOptions options; // the monotonic clock
    auto desktop = Desktop::open(options);
    Journal journal;
    int ticks = 0;
    Recorder window(&journal, [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The && keeps other messages from raising the count. The third tick stops the timer and
        // ends the loop with code 4.
        if (message == WM_TIMER && ++ticks == 3) {
            killTimer(hwnd, 9);
            postQuitMessage(4);
        }
        return std::nullopt;
    });
    HWND hwnd = window.create(0, {0, 0, 10, 10}, L"", WS_OVERLAPPEDWINDOW);
    // Taken before the timer exists, so the measured time covers three full periods of 5 ms, which
    // gives the lower bound of 15 below.
    auto start = desktop->nowMs();
    {
        // The loop may already be waiting with no timer due when this call comes from the other
        // thread, so setting the timer has to wake it.
        TestThread worker("timer setter", [&] { EXPECT_EQ(setTimer(hwnd, 9, 5), 9u); });
        EXPECT_EQ(runMessageLoop(), 4);
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_GE(desktop->nowMs() - start, 15u);
    desktop->close();
}

// Eight threads post (and some send) to sixteen windows while the GUI thread destroys half of
// them: nothing crashes, and every message accepted for a window that stays is delivered.
TEST_F(ThreadsTest, ManyThreadsPostingWhileWindowsDie) {
    constexpr int WINDOWS = 16;
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 3000;
    // Posting threads raise accepted concurrently, so it is atomic; delivered is changed only in
    // the handlers, which run on the GUI thread, and plain ints suffice.
    std::array<std::atomic<int>, WINDOWS> accepted{};
    std::array<int, WINDOWS> delivered{};
    std::vector<std::unique_ptr<Recorder>> windows;
    std::vector<HWND> handles;
    for (int i = 0; i < WINDOWS; ++i) {
        windows.push_back(std::make_unique<Recorder>());
        handles.push_back(topLevel(*windows.back()));
    }
    for (int i = 0; i < WINDOWS; ++i) {
        windows[i]->setHandler([&, i](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_USER)
                return std::nullopt;
            ++delivered[i];
            // Odd-numbered windows destroy themselves on their 200th message. The threads aim 8 *
            // 3000 / 16 = 1500 messages at each window, so that count is reached with many still
            // to come.
            if (i % 2 == 1 && delivered[i] == 200)
                destroyWindow(hwnd);
            // A nonzero result lets the sending thread tell a delivered send from the 0 that a
            // released or refused sender gets.
            return 1;
        });
    }
    std::atomic<int> finished{0};
    {
        std::vector<std::unique_ptr<TestThread>> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.push_back(std::make_unique<TestThread>("poster " + std::to_string(t), [&, t] {
                for (int n = 0; n < PER_THREAD; ++n) {
                    // Each thread starts at a different window: thread 3 begins with window 3 and
                    // wraps round after window 15.
                    int w = (n + t) % WINDOWS;
                    bool ok;
                    if (t == 0 && n % 10 == 0)
                        ok = sendMessage(handles[w], WM_USER) == 1;
                    else
                        ok = postMessage(handles[w], WM_USER);
                    if (ok)
                        accepted[w]++;
                }
                // The last thread to finish posts the quit, so WM_QUIT is queued behind the
                // messages accepted from the other threads, and the loop delivers those first.
                if (++finished == THREADS)
                    postQuitMessage(0);
            }));
        }
        EXPECT_EQ(runMessageLoop(), 0);
    }
    int destroyed = 0;
    for (int i = 0; i < WINDOWS; ++i) {
        if (isWindow(handles[i])) {
            EXPECT_EQ(delivered[i], accepted[i].load()) << "window " << i;
        } else {
            ++destroyed;
            // A dead window stops at exactly 200, while accepted may be higher: messages already
            // queued when it died were accepted but not delivered.
            EXPECT_EQ(delivered[i], 200) << "window " << i;
            EXPECT_GE(accepted[i].load(), 200);
        }
    }
    EXPECT_EQ(destroyed, WINDOWS / 2);
}

} // namespace
