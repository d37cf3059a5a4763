// The child-process helper the tests start their peers with.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/KillOnChange.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <stdexcept>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Signal 0 delivers nothing and only tests whether the pid exists. A killed child that nobody has
// waited for is still a zombie with a pid, so ESRCH here shows that the child was reaped as well
// as ended.
bool gone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

TEST(ChildProcess, ExitCodesAndCollectedOutput) {
    struct Case {
        const char* script;
        int exitCode;
        const char* output;
    } cases[] = {
        {"echo out; echo err >&2; exit 3", 3, "out\nerr\n"},
        {"exit 0", 0, ""},
        {"kill -TERM $$", 128 + SIGTERM, ""},
    };
    // Without options the output holds both streams, here in the order they were written. A child
    // ended by a signal reports 128 plus the signal number, so SIGTERM (15) gives 143.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const RunResult result = run({"sh", "-c", c.script});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(ChildProcess, FolderEnvironmentAndStreams) {
    // Symbolic links are resolved first, since the child's pwd prints the real path and the
    // comparison is by text.
    const std::filesystem::path folder = std::filesystem::canonical(std::filesystem::temp_directory_path());
    ::setenv("CHILD_TEST_KEPT", "kept", 1);
    ::setenv("CHILD_TEST_SET", "old", 1);
    // Entries given in environment are laid over the inherited ones: CHILD_TEST_KEPT survives and
    // CHILD_TEST_SET changes from "old" to "new".
    EXPECT_EQ(run({"sh", "-c", "pwd; echo $CHILD_TEST_KEPT $CHILD_TEST_SET"},
                  {.directory = folder.string(), .environment = {"CHILD_TEST_SET=new"}})
                  .output,
              folder.string() + "\nkept new\n");
    // With replaceEnvironment nothing is inherited, not even PATH, yet the program still has to be
    // found by its bare name.
    EXPECT_EQ(run({"env"}, {.environment = {"ONLY=this"}, .replaceEnvironment = true}).output, "ONLY=this\n");

    // The pid in the name keeps test processes that run at the same time off each other's files.
    const std::string in = (folder / ("child-test-in-" + std::to_string(::getpid()))).string();
    const std::string out = in + ".out";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before cat opens it.
    std::ofstream(in) << "from a file\n";
    EXPECT_EQ(run({"cat"}, {.input = Redirect::file(in), .output = Redirect::file(out)}).exitCode, 0);
    std::ifstream written(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "from a file\n");
    EXPECT_EQ(
        run({"sh", "-c", "echo only-error >&2"}, {.output = Redirect::null(), .error = Redirect::capture()})
            .output,
        "only-error\n");
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

TEST(ChildProcess, WaitsAreBoundedAndALeftChildIsKilled) {
    ChildProcess sleeper = ChildProcess::start({"sleep", "60"});
    ASSERT_TRUE(sleeper.started());
    const pid_t first = sleeper.pid();
    // The two bounded calls differ: wait() reports the time-out and leaves the child running,
    // while exitCode() kills it at the bound and gives -1. They have to come in this order.
    EXPECT_FALSE(sleeper.wait(20ms));
    EXPECT_TRUE(sleeper.running());
    EXPECT_EQ(sleeper.exitCode(20ms), -1);
    EXPECT_TRUE(gone(first)) << "a child past its bound is killed and reaped";

    // Kept outside the block because the pid is needed after the object that owned the child is
    // gone.
    pid_t second = -1;
    {
        ChildProcess left = ChildProcess::start({"sleep", "60"});
        second = left.pid();
        ASSERT_GT(second, 0);
    }
    EXPECT_TRUE(gone(second)) << "the destructor kills and reaps";

    ChildProcess moved = ChildProcess::start({"sleep", "60"});
    const pid_t third = moved.pid();
    // A move hands the child over without ending it, so only the target may still refer to the
    // process.
    ChildProcess target = std::move(moved);
    // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from child is left empty
    EXPECT_FALSE(moved.started());
    EXPECT_TRUE(target.running());
    target = ChildProcess();
    EXPECT_TRUE(gone(third)) << "assigning over a running child kills it";

    ChildProcess bare = ChildProcess::start({"sleep", "60"});
    // After release() the object no longer ends the child, and the bare pid has to be waited for
    // by the caller. waitChild kills and reaps at its bound too.
    const pid_t fourth = bare.release();
    EXPECT_EQ(waitChild(fourth, 20), -1);
    EXPECT_TRUE(gone(fourth));
}

TEST(ChildProcess, StartFailureAndForkedBodies) {
    // A program that cannot be executed shows up as an errno value in startError(). Its exit code
    // is -1, the same as after a time-out, so exitCode() alone does not tell the two apart.
    ChildProcess missing = ChildProcess::start({"/nonexistent/program"});
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.startError(), ENOENT);
    EXPECT_EQ(missing.exitCode(), -1);

    // What the body returns becomes the exit code. An exception leaving the body becomes 98
    // instead of unwinding into the child's copy of the test runner.
    EXPECT_EQ(ChildProcess::fork([] { return 7; }).exitCode(), 7);
    EXPECT_EQ(ChildProcess::fork([]() -> int { throw std::runtime_error("x"); }).exitCode(), 98);
    EXPECT_EQ(exitCodeOf(ChildProcess::fork([] { return 5; }).release()), 5);
}

TEST(ChildProcess, SignalsBlockedOrIgnoredInTheTestAreNotInherited) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t saved;
    // Blocked and ignored signals both survive fork and exec. Unless the helper resets them, the
    // shell would outlive its own kill and reach "exit 0".
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previous), 0);
    const int blocked = run({"sh", "-c", "kill -USR1 $$; exit 0"}).exitCode;
    const int ignored = run({"sh", "-c", "kill -USR2 $$; exit 0"}).exitCode;
    // Both results are already stored, so the mask and the disposition are put back before
    // anything is compared and later tests in this process start from the old state.
    sigaction(SIGUSR2, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_EQ(blocked, 128 + SIGUSR1);
    EXPECT_EQ(ignored, 128 + SIGUSR2);
}

TEST(ChildProcess, OutputIsVisibleWhileTheChildRuns) {
    // exec makes sleep take over the shell's pid, so killing the child leaves no separate sleep
    // process behind.
    ChildProcess child =
        ChildProcess::start({"sh", "-c", "echo ready; exec sleep 60"}, {.output = Redirect::capture()});
    ASSERT_TRUE(child.waitForOutput("ready\n"));
    EXPECT_TRUE(child.running());
    EXPECT_FALSE(child.waitForOutput("never", 20ms));
}

} // namespace

namespace {

// Peers said to run as another user really do, in both forms.
TEST(OtherUser, ProgramsAndForkedBodiesRunAsThatUser) {
    if (const auto reason = otherUserUnavailable())
        GTEST_SKIP() << *reason;
    // Reached only when otherUserUnavailable() gave no reason to skip.
    const uid_t other = otherUserIds()->uid;
    ChildOptions options;
    options.output = Redirect::capture();
    ChildProcess program = ChildProcess::start(asOtherUser({"/usr/bin/id", "-u"}), options);
    ASSERT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.output(), std::to_string(other) + "\n");

    // The exit code tells the failures apart: 1 when the switch failed, 2 when the real or
    // effective user is wrong or supplementary groups remain. getgroups with size 0 just returns
    // their number.
    ChildProcess body = ChildProcess::fork([other] {
        if (!becomeOtherUser())
            return 1;
        return ::getuid() == other && ::geteuid() == other && ::getgroups(0, nullptr) == 0 ? 0 : 2;
    });
    EXPECT_EQ(body.exitCode(), 0);
}

} // namespace

namespace {

// The kill lands at the change asked for; a program that changes nothing just ends.
TEST(KillOnChange, KillsAtTheNthChangeOfAWatchedPath) {
    TempDir folder;
    // Each redirection creates a file, "a" before "b". The final sleep keeps the program alive, so
    // that there is still a process to kill once the change is noticed.
    const std::string script =
        "echo 1 > '" + (folder / "a") + "'; echo 2 > '" + (folder / "b") + "'; exec sleep 30";
    const KillOnChangeResult first = runAndKillOnChange({"/bin/sh", "-c", script}, {},
                                                        {{folder.path(), true}}, 1, std::chrono::seconds(20));
    EXPECT_TRUE(first.killed);
    EXPECT_EQ(first.exitCode, 128 + SIGKILL);
    EXPECT_EQ(first.changedName, "a");

    // The second run has to create both files anew. remove_all accepts a missing path, which
    // matters for "b": the first kill may have landed before it was made.
    std::filesystem::remove_all(folder / "a");
    std::filesystem::remove_all(folder / "b");
    // Only "b" is watched now, so the earlier creation of "a" must not count. That "a" exists
    // afterwards shows the program got past it.
    const KillOnChangeResult onB = runAndKillOnChange({"/bin/sh", "-c", script}, {}, {{folder / "b", false}},
                                                      1, std::chrono::seconds(20));
    EXPECT_TRUE(onB.killed);
    EXPECT_EQ(onB.changedName, "b");
    EXPECT_TRUE(std::filesystem::exists(folder / "a"));

    const KillOnChangeResult none = runAndKillOnChange({"/bin/true"}, {}, {{folder.path(), true}});
    EXPECT_FALSE(none.killed);
    EXPECT_EQ(none.exitCode, 0);
}

} // namespace
