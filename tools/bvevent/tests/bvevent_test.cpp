// bvevent against events held by the test: exit codes of set, reset, wait and state, the
// sweep of an event that a killed bvevent left behind, and a run-time folder it refuses.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;

namespace {

// A data root and event namespace of the test's own; bvevent inherits them.
const testsupport::TestDataRoot& g_isolation = testsupport::processDataRoot({.stem = "bvevent-test"});

// Starts bvevent with its output discarded.
testsupport::ChildProcess startBvevent(const std::vector<std::string>& args) {
    // The program path goes first, as the child's argv[0], and the caller's words follow.
    std::vector<std::string> words{BVEVENT_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return testsupport::ChildProcess::start(
        words, {.output = testsupport::Redirect::null(), .error = testsupport::Redirect::null()});
}

// Runs bvevent with its output discarded; returns its exit code (-1 when it did not exit).
int bvevent(const std::vector<std::string>& args) {
    return startBvevent(args).exitCode();
}

TEST(Bvevent, SetResetStateAndWaitOfAHeldManualEvent) {
    const std::string name = "bvevent.manual";
    // The test holds the event throughout, so its state outlives each short bvevent run. Without
    // this handle the set would be lost when that process ended.
    EventHandle event = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(event);
    EXPECT_EQ(bvevent({"state", name}), 1);
    EXPECT_EQ(bvevent({"wait", "10", name}), 1);
    EXPECT_EQ(bvevent({"set", name}), 0);
    // A wait does not use up a manual reset signal, so the state and wait below still find it set.
    EXPECT_TRUE(event->waitFor(0));
    EXPECT_EQ(bvevent({"state", name}), 0);
    // The same wait with MS behind the name; both orders are accepted.
    EXPECT_EQ(bvevent({"wait", name, "10"}), 0);
    EXPECT_EQ(bvevent({"reset", name}), 0);
    EXPECT_FALSE(event->waitFor(0));
}

TEST(Bvevent, StateDoesNotConsumeAnAutoResetSignal) {
    const std::string name = "bvevent.auto";
    EventHandle event = openNamedEventObject(widen(name), false, true);
    ASSERT_TRUE(event);
    EXPECT_EQ(bvevent({"state", name}), 0);
    // By its name this event would default to manual reset, but it exists already as auto reset
    // and the wait consumes the signal, so the mode of the existing event counts.
    EXPECT_EQ(bvevent({"wait", "0", name}), 0); // this one consumes it
    EXPECT_FALSE(event->waitFor(0));
}

TEST(Bvevent, EventNobodyHoldsAndUsageErrors) {
    EXPECT_EQ(bvevent({"set", "bvevent.nobody"}), 3);
    EXPECT_EQ(bvevent({"state", "bvevent.nobody"}), 3);
    // Unlike set and state, wait creates the missing event, so the result is a time-out (1) and
    // not 3.
    EXPECT_EQ(bvevent({"wait", "5", "bvevent.nobody"}), 1);
    EXPECT_FALSE(openExistingNamedEventObject(L"bvevent.nobody")) << "the waiter's event outlived it";
    EXPECT_EQ(bvevent({}), 2);
    EXPECT_EQ(bvevent({"toggle", "x"}), 2);
    EXPECT_EQ(bvevent({"set"}), 2);
    // Neither word is a number, so no MS can be told from the NAME.
    EXPECT_EQ(bvevent({"wait", "x", "y"}), 2);
}

TEST(Bvevent, SweepRemovesTheEventOfAKilledWaiter) {
    const std::string name = "bvevent.killed";
    const std::string object =
        runtimeFolderPath() + "/brontheim+" + posix::ipcNamespace() + "+" + posix::escapeIpcName(name);
    // Opened before the waiter starts, so that the test can watch the number of holders rise from
    // 1 to 2.
    EventHandle event = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(event);
    testsupport::ChildProcess waiter = startBvevent({"wait", name});
    ASSERT_TRUE(waiter.started());
    // The waiter holds the event once it counts as a second holder.
    NamedEventState state;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Killing the waiter before it has opened the event would leave nothing to sweep, so the test
    // polls for the second holder, for 5 seconds at most.
    while (queryNamedEvent(*event, state) && state.holders < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The test lets go first, which makes the waiter the last holder. SIGKILL cannot be caught, so
    // the waiter gets no chance to remove the event.
    event.reset();
    ASSERT_TRUE(waiter.signal(SIGKILL));
    ASSERT_EQ(waiter.exitCode(), 128 + SIGKILL);
    // Checked after the kill, so that a missed deadline still ends the waiter, which has no time
    // limit of its own.
    ASSERT_EQ(state.holders, 2u);
    struct stat info {};
    ASSERT_EQ(stat(object.c_str(), &info), 0) << "the killed waiter left its event behind";

    EXPECT_EQ(bvevent({"sweep"}), 0);
    EXPECT_NE(stat(object.c_str(), &info), 0);
    // A second sweep finds nothing left of this event, and that is a success too.
    EXPECT_EQ(bvevent({"sweep"}), 0);
    EXPECT_EQ(bvevent({"sweep", name}), 2);
}

TEST(Bvevent, RefusedRunTimeFolderIsNamedWithItsReason) {
    const std::string runtime = g_isolation.folder() + "open-runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((runtime + "/brontheim").c_str(), 0700), 0);
    // The mode is set with chmod because the umask would strip bits from the mode given to mkdir.
    ASSERT_EQ(chmod((runtime + "/brontheim").c_str(), 0707), 0);
    const std::string reason = "the run-time folder " + runtime +
                               "/brontheim is open to its group or others (mode 0707); only its owner may "
                               "have access (mode 0700)\n";
    // The three commands reach the folder by different calls: opening an existing event, opening
    // or creating one, and sweeping. Each must refuse it and give the same reason.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"set", "KolvPsStartSuccessful"},
                                                 {"wait", "0", "KolvPsStartSuccessful"},
                                                 {"sweep"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> words{BVEVENT_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        const testsupport::RunResult result =
            testsupport::run(words, {.environment = {"XDG_RUNTIME_DIR=" + runtime}});
        // A refused folder is a system error (4), not a missing event (3), so a caller cannot
        // mistake it for an event nobody holds.
        EXPECT_EQ(result.exitCode, 4);
        EXPECT_NE(result.output.find(reason), std::string::npos) << result.output;
        EXPECT_EQ(result.output.rfind("bvevent: ", 0), 0u) << result.output;
    }
}

} // namespace
