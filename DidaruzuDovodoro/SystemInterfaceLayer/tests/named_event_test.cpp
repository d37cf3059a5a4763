// Named events across handles, threads and processes: sharing, reset modes, lifetime with the
// last holder, orphans of crashed holders, isolation, the signal-handler set, the sweep of
// events that killed holders left behind, and the run-time folder they live in.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::SingleInstanceGuard;
using processtest::exitCodeOf;
using processtest::spawnHelper;
using processtest::uniqueName;
using processtest::uniqueWideName;

namespace {

// Checks named events as their users see them: through handles in one process, through helper
// processes that run a small script of words, and through the file that stands behind each name.
// stateOf reads an event's reset mode, signal and holder count without waiting on it. Tests of
// crashed holders use a second "ready" event, set last by the helper, so that the kill comes after
// the events under test are in place. The later tests cover the folder that holds the files and
// the sweep that removes what dead holders left.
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
    // The second opener asked for a signalled event; nothing is there to acquire because the first
    // creator made it unsignalled.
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
    // A second take succeeds because neither a wait nor a tryAcquire consumes the signal of a
    // manual-reset event.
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
        // Both handles live in this block, so the event loses its last holder at the closing brace
        // and the name must be free afterwards.
        EventHandle existing = openExistingNamedEventObject(name);
        ASSERT_TRUE(existing);
        EXPECT_TRUE(existing->waitFor(0));
    }
    // Cleared first, so that the ENOENT below can only come from this open.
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
    // Only the lower bound is checked, since a loaded machine may wake the thread much later than
    // 40 ms.
    EXPECT_GE(getTickCount64() - start, 40u);

    // The set may come before or after the thread begins to wait. Both orders must pass, because
    // an auto-reset signal stays until a wait takes it.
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
            // The limit lets the three waiters that get nothing end by themselves, so the joins
            // return. A waiter that starts after the set may still be the one released.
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

    // The helper works through its words in order: it opens toChild, sets toParent, then waits up
    // to 5000 ms on toChild. Because the open comes before the set, the parent can count on two
    // holders as soon as its own wait returns.
    pid_t child = spawnHelper({"open", toChild, "manual", "set", toParent, "wait", toChild, "5000"});
    ASSERT_TRUE(parentSide->waitFor(5000));
    EXPECT_EQ(stateOf(childSide).holders, 2u); // the child opened it too (it waits on it)
    childSide->set();
    EXPECT_EQ(exitCodeOf(child), 0);
    // exitCodeOf has waited for the child to end, so its hold on the event must be gone by now.
    EXPECT_EQ(stateOf(childSide).holders, 1u);
}

TEST(NamedEvent, EventOfACrashedHolderIsNotInheritedByTheNextOpener) {
    const std::string name = uniqueName("orphan");
    // The helper holds the set manual-reset event and ends without closing it.
    EXPECT_EQ(exitCodeOf(spawnHelper({"open", name, "manual", "set", name, "crash", "0"})), 0);
    // The dead process does not count as a holder, so the name leads to nothing even though no one
    // closed the event.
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
    // A helper ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(exitCodeOf(spawnHelper({"open", name, "manual", "set", name, "kill-self"})), 128 + SIGKILL);
    EventHandle again = openNamedEventObject(widen(name), false, false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->waitFor(0)) << "a live holder keeps the event and its state";
    EXPECT_TRUE(stateOf(again).manualReset);
    // The killed helper was a second holder; opening the name again must drop it from the count
    // and leave this process alone.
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
        // Opening the left name again must find the set event, which shows that the silence of b
        // comes from separate events and not from a lost signal.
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
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // variable has to be set before the test runs, as a null pointer cannot become a string.
    const std::string saved = getenv("BRONTHEIM_IPC_NS");
    setenv("BRONTHEIM_IPC_NS", (saved + "-other").c_str(), 1);
    EventHandle there = openExistingNamedEventObject(name);
    setenv("BRONTHEIM_IPC_NS", saved.c_str(), 1);
    EXPECT_FALSE(there);
}

// The file behind an event name of this test's namespace.
std::string objectFile(const std::string& name) {
    // The namespace is read at the time of the call, so a test that changes the namespace variable
    // gets the path of the namespace then in force.
    return runtimeFolderPath() + "/brontheim+" + posix::ipcNamespace() + "+" + posix::escapeIpcName(name);
}

bool objectExists(const std::string& name) {
    struct stat info {};
    return stat(objectFile(name).c_str(), &info) == 0;
}

TEST(NamedEvent, LivesInTheRunTimeFolderAndIsFoundThereByAnotherProcess) {
    const std::string name = uniqueName("located");
    EventHandle event = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(event) << namedEventFailure();
    // A successful open leaves no failure text behind.
    EXPECT_EQ(namedEventFailure(), "");
    struct stat info {};
    ASSERT_EQ(stat(objectFile(name).c_str(), &info), 0) << objectFile(name);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(runtimeFolderPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing of this namespace in the shared-memory folder any more.
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/brontheim+" + posix::ipcNamespace() + "+" +
                                         posix::escapeIpcName(name)));
    // The helper finds it through its inherited environment, sets it and waits for it.
    EXPECT_EQ(exitCodeOf(spawnHelper({"set", name, "wait", name, "0"})), 0);
    // The helper's own wait did not use up the signal, because the event was created with manual
    // reset.
    EXPECT_TRUE(event->waitFor(0));
}

// A file under the event's name that its user did not make as an event is refused, the reason
// named; root hands one to another user, as a folder open to others would have let them plant.
TEST(NamedEvent, FileUnderTheNameThatIsNoEventOfThisUserIsRefused) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> plant;
        int error;
        const char* reason;
        bool needsRoot;
    };
    const std::string target = processtest::tempPath("planted-target");
    std::ofstream(target) << "x";
    const std::vector<Case> cases = {
        {"a file of another user",
         [](const std::string& path) {
             // O_EXCL makes the plant fail if something already stands under the name, and the
             // owner is changed through the open descriptor. Giving a file away needs root, hence
             // the last field of this case.
             const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
             const bool made = fd >= 0 && fchown(fd, 65534, 65534) == 0;
             if (fd >= 0)
                 close(fd);
             return made;
         },
         EACCES, "belongs to another user", true},
        {"a symbolic link",
         [&](const std::string& path) { return symlink(target.c_str(), path.c_str()) == 0; }, ELOOP,
         "is a symbolic link", false},
        {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }, EINVAL,
         "is not a plain file", false},
    };
    // The planted files need the folder to exist already; without this open each plant could fail
    // for lack of a parent folder.
    ASSERT_TRUE(RuntimeFolder::open(true)) << RuntimeFolder::open(true).failure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0)
            continue;
        const std::string name = uniqueName("planted");
        ASSERT_TRUE(c.plant(objectFile(name)));
        errno = 0;
        EXPECT_FALSE(openNamedEventObject(widen(name), true, false));
        EXPECT_EQ(errno, c.error);
        // Taken before the sweep below, which can set the failure text itself.
        const std::string failure = namedEventFailure();
        EXPECT_NE(failure.find("the event " + name), std::string::npos) << failure;
        EXPECT_NE(failure.find(objectFile(name) + " " + c.reason), std::string::npos) << failure;
        // A sweep must leave alone what is no event of this user, so the planted entry has to be
        // there still.
        sweepAbandonedNamedEvents();
        EXPECT_TRUE(std::filesystem::is_symlink(objectFile(name)) ||
                    std::filesystem::exists(objectFile(name)));
        // unlink removes the link itself and not its target, whose content is checked after the
        // loop.
        unlink(objectFile(name).c_str());
    }
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x") << "the link's target was written";
}

// The event file of an earlier boot may hold a lock word that no process of this boot will
// release (the file outlives a power cut below the data root).
TEST(NamedEvent, FileOfAnEarlierBootIsMadeAfresh) {
    const std::string name = uniqueName("earlier-boot");
    const std::string ready = uniqueName("ready");
    EventHandle readyEvent = openNamedEventObject(widen(ready), true, false);
    ASSERT_TRUE(readyEvent);
    // A holder killed with SIGKILL leaves the file, set, behind.
    const pid_t holder = spawnHelper({"open", name, "manual", "set", name, "set", ready, "hang"});
    // The result is kept and asserted only after the kill and the reaping, so that a failed wait
    // does not leave the hanging helper behind.
    const bool held = readyEvent->waitFor(5000);
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    ASSERT_NE(processtest::waitChild(holder, 5000), -1);
    ASSERT_TRUE(held);

    // Offsets of the file: six 32-bit words, the boot id (40 bytes), then the lock word.
    constexpr off_t BOOT = 24, LOCK = 64;
    // The kernel gives a boot id of 36 characters, which fits the 40-byte field with its closing
    // zero and some room.
    std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
    std::string boot;
    std::getline(bootFile, boot);
    const int fd = ::open(objectFile(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char stored[40] = {};
    ASSERT_EQ(pread(fd, stored, sizeof stored, BOOT), static_cast<ssize_t>(sizeof stored));
    ASSERT_FALSE(boot.empty());
    // This comparison guards the raw writes below: if the fields had moved, they would damage
    // other parts of the file and the test would prove nothing.
    ASSERT_EQ(std::string(stored), boot) << "the layout this test knows has changed";
    const std::string earlier = "00000000-0000-0000-0000-000000000000";
    const int32_t takenByAGoneThread = 0x3ffffff0;
    // Writes 36 characters and the closing zero, bytes 24 to 60, and so stays short of the lock
    // word at 64.
    ASSERT_EQ(pwrite(fd, earlier.c_str(), earlier.size() + 1, BOOT),
              static_cast<ssize_t>(earlier.size() + 1));
    // With the lock word taken, an opener that trusted the file would wait for a release that does
    // not come. The changed boot id is what tells it to make the event afresh.
    ASSERT_EQ(pwrite(fd, &takenByAGoneThread, sizeof takenByAGoneThread, LOCK),
              static_cast<ssize_t>(sizeof takenByAGoneThread));
    close(fd);

    // Opened in a helper, so that a lock that is never released cannot hold the test.
    const pid_t opener = spawnHelper({"open", name, "manual", "wait", name, "0"});
    // Returns -1 when the helper has not ended within 5000 ms, which here means it is stuck on the
    // lock.
    const int status = processtest::waitChild(opener, 5000);
    if (status == -1)
        kill(opener, SIGKILL);
    // Asserted after the kill, so that a stuck opener is stopped even when the test fails.
    ASSERT_NE(status, -1) << "the opener hangs on the lock word of an earlier boot";
    // Made afresh: the earlier signal is gone.
    EXPECT_EQ(testsupport::exitCodeFromStatus(status), 1);
    EventHandle again = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->waitFor(0));
}

// $XDG_RUNTIME_DIR pointed at a fresh folder of the test, so that the run-time folder is
// "<it>/brontheim"; the variable is unset again afterwards (the test's data root unsets it).
class RunTimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Numbers the folders, so each test of the fixture gets its own; with a repeated path the
        // mkdir below would fail.
        static int count = 0;
        m_runtime = processtest::tempPath("xdg-runtime-" + std::to_string(++count));
        ASSERT_EQ(mkdir(m_runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        m_folder = m_runtime + "/brontheim";
        // Confirms that the variable is read afresh after the change; otherwise the tests would
        // work on the folder used by the rest of the program.
        ASSERT_EQ(runtimeFolderPath(), m_folder);
    }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    std::string m_runtime;
    std::string m_folder;
};

TEST_F(RunTimeFolderTest, MissingFolderIsMadeForItsOwnerOnly) {
    EXPECT_FALSE(RuntimeFolder::open(false));
    EXPECT_EQ(RuntimeFolder::open(false).error(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(m_folder)) << "opening for a look made the folder";
    // With an empty mask nothing takes permission bits away, so the 0700 checked below must come
    // from the code that makes the folder. The mask belongs to the whole process and is put back
    // right after the call.
    const mode_t saved = umask(0);
    RuntimeFolder folder = RuntimeFolder::open(true);
    umask(saved);
    ASSERT_TRUE(folder) << folder.failure();
    EXPECT_EQ(folder.path(), m_folder);
    EXPECT_EQ(folder.failure(), "");
    struct stat info {};
    ASSERT_EQ(stat(m_folder.c_str(), &info), 0);
    // The wider mask also catches set-id and sticky bits, which 0777 would hide.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // The lock files of the guard beside the events.
    EXPECT_EQ(SingleInstanceGuard::lockFilePath(L"G").rfind(m_folder + "/", 0), 0u);
    EventHandle event = openNamedEventObject(uniqueWideName("beside"), true, false);
    ASSERT_TRUE(event) << namedEventFailure();
}

// Each folder that another user could create or remove names in, or that is not this user's
// folder at all, is refused by the folder, the events, the sweep and the guard, the reason named.
TEST_F(RunTimeFolderTest, FolderOthersCouldReachIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        int error;
        std::string reason;
        bool needsRoot;
    };
    const std::string elsewhere = m_runtime + "/elsewhere";
    const std::vector<Case> cases = {
        {"open to others",
         [](const std::string& path) {
             // mkdir's mode is cut by the umask, for example 0777 to 0755 under 022; chmod is not,
             // so the folder really gets the mode that the expected text names.
             return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0777) == 0;
         },
         EACCES, "is open to its group or others (mode 0777); only its owner may have access (mode 0700)",
         false},
        {"open to its group",
         [](const std::string& path) {
             return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0750) == 0;
         },
         EACCES, "is open to its group or others (mode 0750); only its owner may have access (mode 0700)",
         false},
        {"sticky and open to all",
         [](const std::string& path) {
             // The sticky bit stops others from removing names they do not own, but they can still
             // create new ones, so the folder must be refused all the same.
             return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 01777) == 0;
         },
         EACCES, "is open to its group or others (mode 1777); only its owner may have access (mode 0700)",
         false},
        {"another user's",
         [](const std::string& path) {
             // The text can name user 0 because the case runs only as root.
             return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), 65534, 65534) == 0;
         },
         EACCES, "belongs to user 65534, not to this user (0)", true},
        {"a symbolic link to a folder of its own",
         [&](const std::string& path) {
             // The folder behind the link would pass by itself, being this user's own with mode
             // 0700, so the link alone causes the refusal.
             return mkdir(elsewhere.c_str(), 0700) == 0 && symlink(elsewhere.c_str(), path.c_str()) == 0;
         },
         ELOOP, "is a symbolic link", false},
        {"a plain file", [](const std::string& path) { return static_cast<bool>(std::ofstream(path)); },
         ENOTDIR, "is not a folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0)
            continue;
        std::filesystem::remove_all(m_folder);
        // Cleared separately, because remove_all on a link takes away the link and not the folder
        // it leads to.
        std::filesystem::remove_all(elsewhere);
        ASSERT_TRUE(c.make(m_folder));
        // The folder, the events, the sweep and the guard must all carry this same text, each with
        // its own words around it.
        const std::string failure = "the run-time folder " + m_folder + " " + c.reason;

        const RuntimeFolder folder = RuntimeFolder::open(true);
        EXPECT_FALSE(folder);
        EXPECT_EQ(folder.error(), c.error);
        EXPECT_NE(folder.failure().find(failure), std::string::npos) << folder.failure();

        const std::string name = uniqueName("refused");
        errno = 0;
        EXPECT_FALSE(openNamedEventObject(widen(name), true, false));
        EXPECT_EQ(errno, c.error);
        EXPECT_NE(namedEventFailure().find("the event " + name + ": " + failure), std::string::npos)
            << namedEventFailure();
        EXPECT_FALSE(openExistingNamedEventObject(widen(name)));
        // A sweep of a good folder with nothing to remove returns 0 too, so the failure text below
        // is what shows that it was refused.
        EXPECT_EQ(sweepAbandonedNamedEvents(), 0u);
        EXPECT_NE(namedEventFailure().find(failure), std::string::npos) << namedEventFailure();

        // Built outside the try block: the refusal is expected from enterStartup and not from the
        // constructor.
        SingleInstanceGuard guard(widen(uniqueName("guard")));
        try {
            guard.enterStartup();
            ADD_FAILURE() << "the guard started in the refused folder";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(failure), std::string::npos) << e.what();
        }
        // Nothing was made in the folder or behind the link.
        std::error_code ignored;
        // is_directory follows links, so in the link case this looks into the folder behind it.
        // For the plain file it is false and the check is passed over.
        if (std::filesystem::is_directory(m_folder, ignored)) {
            EXPECT_TRUE(std::filesystem::is_empty(m_folder, ignored));
        }
        if (std::filesystem::is_directory(elsewhere, ignored)) {
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere, ignored));
        }
        std::filesystem::remove_all(m_folder);
    }
}

// Another local user cannot create a name in the folder, however open the folders above it are.
TEST_F(RunTimeFolderTest, AnotherUserCannotCreateANameInIt) {
    if (const auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    const std::string name = uniqueName("squat");
    EventHandle event = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(event) << namedEventFailure();
    // The folders above it may be entered by anyone for this test.
    std::vector<std::pair<std::string, mode_t>> opened;
    // Cuts one component per turn, for example "/a/b/c", "/a/b", "/a", and stops at the empty
    // string, so "/" is not touched. It starts above m_folder, whose own mode must stay as it is
    // because that is what is being tested.
    for (std::string folder = m_runtime; folder.size() > 1; folder = folder.substr(0, folder.rfind('/'))) {
        struct stat info {};
        // Folders that others can already enter are left out, so just the changed ones are
        // recorded, with the full mode needed to restore them.
        if (stat(folder.c_str(), &info) == 0 && (info.st_mode & 0001) == 0)
            opened.push_back({folder, info.st_mode & 07777});
    }
    // Adds read and entry for others but no write, so the other user can reach the run-time folder
    // without being able to change anything on the way.
    for (const auto& [folder, mode] : opened)
        chmod(folder.c_str(), mode | 0005);
    const std::string planted = m_folder + "/brontheim+" + posix::ipcNamespace() + "+KolvPsStartSuccessful";
    const testsupport::RunResult touched =
        testsupport::run(testsupport::asOtherUser({"/usr/bin/touch", planted}));
    const testsupport::RunResult listed =
        testsupport::run(testsupport::asOtherUser({"/usr/bin/ls", m_folder}));
    // The modes go back before any result is judged, so no check can leave the folders open.
    for (const auto& [folder, mode] : opened)
        chmod(folder.c_str(), mode);
    EXPECT_NE(touched.exitCode, 0) << touched.output;
    // A non-zero exit alone could also mean that the command did not run; the message shows that
    // access was denied. As the folders above are open, the denial comes from the run-time folder.
    EXPECT_NE(touched.output.find("Permission denied"), std::string::npos) << touched.output;
    EXPECT_NE(listed.exitCode, 0) << listed.output;
    EXPECT_FALSE(std::filesystem::exists(planted));
}

// A signal handler receives only the signal number, so the event has to reach it through a global,
// set before the handler is installed.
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
    // A marker value: if the set changed errno in the handler, the interrupted code would see
    // something else afterwards.
    errno = EDOM;
    // The handler has run by the time raise returns, so errno can be checked at once.
    raise(SIGUSR1);
    EXPECT_EQ(errno, EDOM);
    // Put back while the event is still open, so a later SIGUSR1 cannot reach an event that has
    // been closed.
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
    // Counts the openers still at work; the sweeping thread runs until it reaches zero, so sweeps
    // overlap the whole churn.
    std::atomic<int> working{4};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                EventHandle h = openNamedEventObject(name, true, false);
                // Unlike the first name, this one has no lasting handle, so its event may vanish
                // and be created again at any moment while other threads open it.
                EventHandle gone = openNamedEventObject(transient, false, false); // opened and closed by all
                // All threads share one process, so the count must stay at 1 however many handles
                // are open. Another number would mean a lost or doubled holder.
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
    // The signal is set through the oldest handle and looked for through a new one. Had the name
    // been given to a second event during the churn, the wait below would find nothing.
    anchor->set();
    EventHandle check = openExistingNamedEventObject(name);
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->waitFor(0));
    // All handles to this name closed inside the loops, so its last closer must have removed it.
    EXPECT_FALSE(openExistingNamedEventObject(transient));
}

// Leaves the manual-reset events set and held by a helper process killed with SIGKILL.
void abandonEvents(const std::vector<std::string>& names) {
    // Held until the helper is reaped, so that only the given events are left behind.
    const std::string ready = uniqueName("ready");
    EventHandle readyEvent = openNamedEventObject(widen(ready), true, false);
    ASSERT_TRUE(readyEvent);
    // Builds one script for a single helper: open and set for each name, then set the ready event
    // and hang. The ready event is last, so its signal means that all the names are open and set.
    std::vector<std::string> script;
    for (const std::string& name : names)
        script.insert(script.end(), {"open", name, "manual", "set", name});
    script.insert(script.end(), {"set", ready, "hang"});
    const pid_t pid = spawnHelper(script);
    // Kept for later, so that the helper is killed and reaped even if it did not get ready in
    // time.
    const bool holding = readyEvent->waitFor(5000);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const int status = processtest::waitChild(pid, 5000);
    ASSERT_TRUE(holding);
    // The end must be by SIGKILL: a helper that ended in an orderly way might have closed its
    // events, leaving nothing to sweep.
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

    // The helper left three names, but the shared one is also held by this process, so two are
    // removed.
    EXPECT_EQ(sweepAbandonedNamedEvents(), 2u);
    EXPECT_FALSE(objectExists(abandoned1));
    EXPECT_FALSE(objectExists(abandoned2));
    EXPECT_TRUE(objectExists(shared) && objectExists(mine));
    EXPECT_TRUE(sharedHere->waitFor(0)) << "the killed holder's signal stays with the live holder";
    EXPECT_EQ(stateOf(sharedHere).holders, 1u);
    // A second sweep finds nothing more, so the first one did the whole job.
    EXPECT_EQ(sweepAbandonedNamedEvents(), 0u);

    EventHandle reopened = openNamedEventObject(widen(abandoned1), true, false);
    ASSERT_TRUE(reopened);
    // The old signal went with the removed file; the name now leads to a new, unset event.
    EXPECT_FALSE(reopened->waitFor(0));
}

TEST(NamedEventSweep, LeavesOtherNamespacesAlone) {
    const std::string saved = getenv("BRONTHEIM_IPC_NS");
    const std::string other = saved + "-other";
    const std::string name = uniqueName("elsewhere");
    setenv("BRONTHEIM_IPC_NS", other.c_str(), 1);
    // Worked out while the other namespace is in force, so the path stays right for the checks
    // made after switching back.
    const std::string file = objectFile(name);
    // The helper inherits the changed variable, so its event lands in the other namespace.
    abandonEvents({name});
    setenv("BRONTHEIM_IPC_NS", saved.c_str(), 1);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);

    EXPECT_EQ(sweepAbandonedNamedEvents(), 0u);
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    setenv("BRONTHEIM_IPC_NS", other.c_str(), 1);
    // The same leftover is removed once its own namespace is in force, which shows that the first
    // sweep passed it over for its namespace and not because it was still held.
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
    // Each opener fills its own row of the table, which has its full size beforehand, so the rows
    // need no lock; this counter tells the sweepers when to stop.
    std::atomic<int> opening{2};
    std::promise<void> go;
    // A shared future, because four threads wait on it. It lets them start together, so that the
    // sweeps meet names not yet opened.
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value, as the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            start.wait();
            for (size_t i = 0; i < names.size(); ++i) {
                // The first opener goes up from 0, the second down from 149, so early names are
                // opened by one while sweepers may remove them and the other comes to them late.
                const size_t k = t == 0 ? i : names.size() - 1 - i;
                opened[t][k] = openNamedEventObject(widen(names[k]), true, false);
            }
            --opening;
        });
        threads.emplace_back([&] {
            start.wait();
            // Sweeping goes on until both openers are through, so names already reopened are swept
            // over again and must survive.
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
        // Set through one opener's handle and looked for through a new handle and the other
        // opener's. All three agree only if the name leads to a single event.
        opened[0][k]->set();
        EventHandle again = openExistingNamedEventObject(widen(names[k]));
        ASSERT_TRUE(again) << "a sweep removed a held event";
        EXPECT_TRUE(again->waitFor(0));
        EXPECT_TRUE(opened[1][k]->waitFor(0));
    }
}

} // namespace
