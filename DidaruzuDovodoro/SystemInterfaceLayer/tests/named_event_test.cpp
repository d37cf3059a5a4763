// Named events across handles, threads and processes: sharing, reset modes, lifetime with the
// last holder, orphans of crashed holders, isolation, the signal-handler set and the sweep of
// events that killed holders left behind.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace DidaruzuDovodoro::OSIL;
using processtest::exitCodeOf;
using processtest::spawnHelper;
using processtest::uniqueName;
using processtest::uniqueWideName;

namespace {

NamedEventState stateOf(const EventHandle& event) {
    NamedEventState state;
    EXPECT_TRUE(queryNamedEvent(*event, state));
    return state;
}

TEST(NamedEvent, HandlesOfOneNameShareOneEventAndTheFirstCreatorFixesTheMode) {
    const std::wstring name = uniqueWideName("share");
    EventHandle first = openNamedEventObject(name, false, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pollDescriptor(), -1);
    // The flags of a later opener have no effect.
    EventHandle second = openNamedEventObject(name, true, true);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->tryAcquire());
    EXPECT_FALSE(stateOf(second).manualReset);

    first->set();
    EXPECT_TRUE(second->waitFor(0)); // auto reset: consumed by the first wait that sees it
    EXPECT_FALSE(first->waitFor(0));
    EXPECT_EQ(stateOf(first).holders, 1u); // one process, however many handles
}

TEST(NamedEvent, ManualResetStaysSignalledUntilReset) {
    EventHandle event = openNamedEventObject(uniqueWideName("manual"), true, true);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->waitFor(0));
    EXPECT_TRUE(event->tryAcquire());
    event->reset();
    EXPECT_FALSE(event->waitFor(0));
    event->set();
    EXPECT_TRUE(event->waitFor(10));
    EXPECT_TRUE(stateOf(event).signalled);
}

TEST(NamedEvent, VanishesWithItsLastHandle) {
    const std::wstring name = uniqueWideName("lifetime");
    {
        EventHandle event = openNamedEventObject(name, true, true);
        ASSERT_TRUE(event);
        EventHandle existing = openExistingNamedEventObject(name);
        ASSERT_TRUE(existing);
        EXPECT_TRUE(existing->waitFor(0));
    }
    errno = 0;
    EXPECT_FALSE(openExistingNamedEventObject(name));
    EXPECT_EQ(errno, ENOENT);
    // Created afresh, so the old signal is gone and the new flags hold.
    EventHandle again = openNamedEventObject(name, false, false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->waitFor(0));
    EXPECT_FALSE(stateOf(again).manualReset);
}

TEST(NamedEvent, WaitTimesOutAfterItsTimeAndWakesOnSetFromAnotherThread) {
    EventHandle event = openNamedEventObject(uniqueWideName("futex"), false, false);
    ASSERT_TRUE(event);
    const uint64_t start = getTickCount64();
    EXPECT_FALSE(event->waitFor(40));
    EXPECT_GE(getTickCount64() - start, 40u);

    auto waiter = std::async(std::launch::async, [&] { return event->waitFor(INFINITE_WAIT); });
    event->set();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(event->tryAcquire()); // the waiter consumed it
}

TEST(NamedEvent, AutoResetSignalReleasesExactlyOneOfSeveralWaiters) {
    EventHandle event = openNamedEventObject(uniqueWideName("one-of"), false, false);
    ASSERT_TRUE(event);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event->waitFor(300))
                ++released;
        });
    event->set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 1);
}

TEST(NamedEvent, SetInAChildProcessWakesTheParentAndBack) {
    const std::string toParent = uniqueName("to-parent");
    const std::string toChild = uniqueName("to-child");
    EventHandle parentSide = openNamedEventObject(widen(toParent), false, false);
    EventHandle childSide = openNamedEventObject(widen(toChild), true, false);
    ASSERT_TRUE(parentSide && childSide);

    pid_t child = spawnHelper({"open", toChild, "manual", "set", toParent, "wait", toChild, "5000"});
    ASSERT_TRUE(parentSide->waitFor(5000));
    EXPECT_EQ(stateOf(childSide).holders, 2u); // the child opened it too (it waits on it)
    childSide->set();
    EXPECT_EQ(exitCodeOf(child), 0);
    EXPECT_EQ(stateOf(childSide).holders, 1u);
}

TEST(NamedEvent, EventOfACrashedHolderIsNotInheritedByTheNextOpener) {
    const std::string name = uniqueName("orphan");
    // The helper holds the set manual-reset event and ends without closing it.
    EXPECT_EQ(exitCodeOf(spawnHelper({"open", name, "manual", "set", name, "crash", "0"})), 0);
    EXPECT_FALSE(openExistingNamedEventObject(widen(name)));
    EventHandle fresh = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->waitFor(0));
    EXPECT_EQ(stateOf(fresh).holders, 1u);
}

TEST(NamedEvent, LiveHolderKeepsTheEventWhileACrashedOneIsPurged) {
    const std::string name = uniqueName("mixed");
    EventHandle mine = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(mine);
    EXPECT_EQ(exitCodeOf(spawnHelper({"open", name, "manual", "set", name, "kill-self"})), 128 + SIGKILL);
    EventHandle again = openNamedEventObject(widen(name), false, false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->waitFor(0)) << "a live holder keeps the event and its state";
    EXPECT_TRUE(stateOf(again).manualReset);
    EXPECT_EQ(stateOf(again).holders, 1u);
}

TEST(NamedEvent, NamesAreKeptApart) {
    // Pairs that a careless mapping of names to objects would merge.
    const std::vector<std::pair<std::wstring, std::wstring>> pairs = {
        {L"a/b", L"a_2Fb"},
        {L"a\\b", L"a/b"},
        {L"Upper", L"upper"},
        {L"\u00e9v\u00e9nement", L"_C3_A9v_C3_A9nement"},
        {std::wstring(300, L'x') + L"1", std::wstring(300, L'x') + L"2"},
    };
    for (const auto& [left, right] : pairs) {
        EventHandle a = openNamedEventObject(left, true, false);
        EventHandle b = openNamedEventObject(right, true, false);
        ASSERT_TRUE(a && b) << narrow(left);
        a->set();
        EXPECT_FALSE(b->waitFor(0)) << narrow(left) << " and " << narrow(right);
        EventHandle sameAsA = openExistingNamedEventObject(left);
        ASSERT_TRUE(sameAsA) << narrow(left);
        EXPECT_TRUE(sameAsA->waitFor(0));
    }
    EXPECT_FALSE(openNamedEventObject(L"", true, false));
}

TEST(NamedEvent, NamespaceVariableIsolatesEvents) {
    const std::wstring name = uniqueWideName("isolated");
    EventHandle here = openNamedEventObject(name, true, true);
    ASSERT_TRUE(here);
    const std::string saved = getenv("BRONTHEIM_IPC_NS");
    setenv("BRONTHEIM_IPC_NS", (saved + "-other").c_str(), 1);
    EventHandle there = openExistingNamedEventObject(name);
    setenv("BRONTHEIM_IPC_NS", saved.c_str(), 1);
    EXPECT_FALSE(there);
}

TEST(NamedEvent, ObjectPlantedByAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to hand a file to another user";
    const std::string name = uniqueName("planted");
    const std::string shmName = "/brontheim+" + posix::ipcNamespace() + "+" + posix::escapeIpcName(name);
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);
    errno = 0;
    EXPECT_FALSE(openNamedEventObject(widen(name), true, false));
    EXPECT_EQ(errno, EACCES);
    shm_unlink(shmName.c_str());
}

EventObject* g_signalTarget = nullptr;
void onSignal(int) {
    setEventFromSignalHandler(*g_signalTarget);
}

TEST(NamedEvent, SetFromASignalHandlerKeepsErrno) {
    EventHandle event = openNamedEventObject(uniqueWideName("signal"), true, false);
    ASSERT_TRUE(event);
    g_signalTarget = event.get();
    struct sigaction action {
    }, previous{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    errno = EDOM;
    raise(SIGUSR1);
    EXPECT_EQ(errno, EDOM);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(event->waitFor(0));
}

TEST(NamedEvent, ConcurrentOpenersLastClosersAndSweepsNeverSplitAnEvent) {
    // One handle stays open throughout; every handle opened meanwhile must be the same event.
    const std::wstring name = uniqueWideName("churn");
    const std::wstring transient = uniqueWideName("transient");
    EventHandle anchor = openNamedEventObject(name, true, false);
    ASSERT_TRUE(anchor);
    std::atomic<int> failures{0};
    std::atomic<int> working{4};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                EventHandle h = openNamedEventObject(name, true, false);
                EventHandle gone = openNamedEventObject(transient, false, false); // opened and closed by all
                if (!h || !gone || stateOf(h).holders != 1)
                    ++failures;
            }
            --working;
        });
    threads.emplace_back([&] {
        while (working > 0)
            sweepAbandonedNamedEvents();
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    anchor->set();
    EventHandle check = openExistingNamedEventObject(name);
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->waitFor(0));
    EXPECT_FALSE(openExistingNamedEventObject(transient));
}

// The shared-memory object behind an event name of this test's namespace.
std::string objectFile(const std::string& name) {
    return "/dev/shm/brontheim+" + posix::ipcNamespace() + "+" + posix::escapeIpcName(name);
}

bool objectExists(const std::string& name) {
    struct stat info {};
    return stat(objectFile(name).c_str(), &info) == 0;
}

// Leaves the manual-reset events set and held by a helper process killed with SIGKILL.
void abandonEvents(const std::vector<std::string>& names) {
    // Held until the helper is reaped, so that only the given events are left behind.
    const std::string ready = uniqueName("ready");
    EventHandle readyEvent = openNamedEventObject(widen(ready), true, false);
    ASSERT_TRUE(readyEvent);
    std::vector<std::string> script;
    for (const std::string& name : names)
        script.insert(script.end(), {"open", name, "manual", "set", name});
    script.insert(script.end(), {"set", ready, "hang"});
    const pid_t pid = spawnHelper(script);
    const bool holding = readyEvent->waitFor(5000);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const int status = processtest::waitChild(pid, 5000);
    ASSERT_TRUE(holding);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(NamedEventSweep, RemovesWhatKilledHoldersLeftAndKeepsHeldEvents) {
    const std::string abandoned1 = uniqueName("abandoned");
    const std::string abandoned2 = uniqueName("abandoned");
    const std::string shared = uniqueName("shared");
    const std::string mine = uniqueName("mine");
    EventHandle sharedHere = openNamedEventObject(widen(shared), true, false);
    EventHandle mineHere = openNamedEventObject(widen(mine), true, false);
    ASSERT_TRUE(sharedHere && mineHere);
    abandonEvents({abandoned1, abandoned2, shared});
    // Nobody opens those names again, so their objects stay until a sweep.
    ASSERT_TRUE(objectExists(abandoned1) && objectExists(abandoned2));

    EXPECT_EQ(sweepAbandonedNamedEvents(), 2u);
    EXPECT_FALSE(objectExists(abandoned1));
    EXPECT_FALSE(objectExists(abandoned2));
    EXPECT_TRUE(objectExists(shared) && objectExists(mine));
    EXPECT_TRUE(sharedHere->waitFor(0)) << "the killed holder's signal stays with the live holder";
    EXPECT_EQ(stateOf(sharedHere).holders, 1u);
    EXPECT_EQ(sweepAbandonedNamedEvents(), 0u);

    EventHandle reopened = openNamedEventObject(widen(abandoned1), true, false);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->waitFor(0));
}

TEST(NamedEventSweep, LeavesOtherNamespacesAlone) {
    const std::string saved = getenv("BRONTHEIM_IPC_NS");
    const std::string other = saved + "-other";
    const std::string name = uniqueName("elsewhere");
    setenv("BRONTHEIM_IPC_NS", other.c_str(), 1);
    const std::string file = objectFile(name);
    abandonEvents({name});
    setenv("BRONTHEIM_IPC_NS", saved.c_str(), 1);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);

    EXPECT_EQ(sweepAbandonedNamedEvents(), 0u);
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    setenv("BRONTHEIM_IPC_NS", other.c_str(), 1);
    EXPECT_EQ(sweepAbandonedNamedEvents(), 1u);
    setenv("BRONTHEIM_IPC_NS", saved.c_str(), 1);
    EXPECT_NE(stat(file.c_str(), &info), 0);
}

TEST(NamedEventSweep, OpenersRacingSweepsOfTheSameNamesGetTheLiveEvents) {
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i)
        names.push_back(uniqueName("race"));
    abandonEvents(names);
    // Openers in opposite orders meet the sweepers on every name.
    std::vector<std::vector<EventHandle>> opened(2, std::vector<EventHandle>(names.size()));
    std::atomic<int> opening{2};
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            start.wait();
            for (size_t i = 0; i < names.size(); ++i) {
                const size_t k = t == 0 ? i : names.size() - 1 - i;
                opened[t][k] = openNamedEventObject(widen(names[k]), true, false);
            }
            --opening;
        });
        threads.emplace_back([&] {
            start.wait();
            while (opening > 0)
                sweepAbandonedNamedEvents();
        });
    }
    go.set_value();
    for (auto& thread : threads)
        thread.join();
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        ASSERT_TRUE(opened[0][k] && opened[1][k]);
        // Both openers hold the one event the name leads to, created afresh.
        EXPECT_FALSE(opened[0][k]->waitFor(0));
        opened[0][k]->set();
        EventHandle again = openExistingNamedEventObject(widen(names[k]));
        ASSERT_TRUE(again) << "a sweep removed a held event";
        EXPECT_TRUE(again->waitFor(0));
        EXPECT_TRUE(opened[1][k]->waitFor(0));
    }
}

} // namespace
