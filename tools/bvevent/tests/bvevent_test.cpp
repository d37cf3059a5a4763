// bvevent against events held by the test: exit codes of set, reset, wait and state, and the
// sweep of an event that a killed bvevent left behind.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace DidaruzuDovodoro::OSIL;

namespace {

struct Isolation {
    Isolation() { setenv("BRONTHEIM_IPC_NS", ("bvevent-test-" + std::to_string(getpid())).c_str(), 1); }
} g_isolation;

// Starts bvevent with its output discarded; returns its pid, -1 when it cannot start.
pid_t startBvevent(const std::vector<std::string>& args) {
    std::vector<std::string> words{BVEVENT_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, BVEVENT_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Runs bvevent with its output discarded; returns its exit code (-1 when it did not exit).
int bvevent(const std::vector<std::string>& args) {
    const pid_t pid = startBvevent(args);
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(Bvevent, SetResetStateAndWaitOfAHeldManualEvent) {
    const std::string name = "bvevent.manual";
    EventHandle event = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(event);
    EXPECT_EQ(bvevent({"state", name}), 1);
    EXPECT_EQ(bvevent({"wait", "10", name}), 1);
    EXPECT_EQ(bvevent({"set", name}), 0);
    EXPECT_TRUE(event->waitFor(0));
    EXPECT_EQ(bvevent({"state", name}), 0);
    EXPECT_EQ(bvevent({"wait", name, "10"}), 0);
    EXPECT_EQ(bvevent({"reset", name}), 0);
    EXPECT_FALSE(event->waitFor(0));
}

TEST(Bvevent, StateDoesNotConsumeAnAutoResetSignal) {
    const std::string name = "bvevent.auto";
    EventHandle event = openNamedEventObject(widen(name), false, true);
    ASSERT_TRUE(event);
    EXPECT_EQ(bvevent({"state", name}), 0);
    EXPECT_EQ(bvevent({"wait", "0", name}), 0);   // this one consumes it
    EXPECT_FALSE(event->waitFor(0));
}

TEST(Bvevent, EventNobodyHoldsAndUsageErrors) {
    EXPECT_EQ(bvevent({"set", "bvevent.nobody"}), 3);
    EXPECT_EQ(bvevent({"state", "bvevent.nobody"}), 3);
    EXPECT_EQ(bvevent({"wait", "5", "bvevent.nobody"}), 1);
    EXPECT_FALSE(openExistingNamedEventObject(L"bvevent.nobody")) << "the waiter's event outlived it";
    EXPECT_EQ(bvevent({}), 2);
    EXPECT_EQ(bvevent({"toggle", "x"}), 2);
    EXPECT_EQ(bvevent({"set"}), 2);
    EXPECT_EQ(bvevent({"wait", "x", "y"}), 2);
}

TEST(Bvevent, SweepRemovesTheEventOfAKilledWaiter) {
    const std::string name = "bvevent.killed";
    const std::string object =
        "/dev/shm/brontheim+" + posix::ipcNamespace() + "+" + posix::escapeIpcName(name);
    EventHandle event = openNamedEventObject(widen(name), true, false);
    ASSERT_TRUE(event);
    const pid_t waiter = startBvevent({"wait", name});
    ASSERT_GT(waiter, 0);
    // The waiter holds the event once it counts as a second holder.
    NamedEventState state;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queryNamedEvent(*event, state) && state.holders < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    event.reset();
    kill(waiter, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    ASSERT_EQ(state.holders, 2u);
    ASSERT_TRUE(WIFSIGNALED(status));
    struct stat info {};
    ASSERT_EQ(stat(object.c_str(), &info), 0) << "the killed waiter left its event behind";

    EXPECT_EQ(bvevent({"sweep"}), 0);
    EXPECT_NE(stat(object.c_str(), &info), 0);
    EXPECT_EQ(bvevent({"sweep"}), 0);
    EXPECT_EQ(bvevent({"sweep", name}), 2);
}

} // namespace
