// PsReviver: its request parsing and folder lock in process, and the real program run against
// stand-in hosts (the scripted process test helper) that cooperate, ignore or never start.
#include "DidaruzuDovodoro/DidaruzuDovodoroRestart/PsReviver.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <grp.h>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::Restart;
using OSIL::narrow;
using OSIL::widen;
using processtest::exitCodeOf;
using processtest::helperPath;
using processtest::spawnHelper;
using processtest::spawnProgram;
using processtest::tempPath;
using processtest::uniqueName;
using processtest::waitChild;

namespace {

// ---- in process ----------------------------------------------------------------------------

TEST(RestartRequest, AcceptsTheThreePairsInAnyOrderAndNothingElse) {
    // processId counts only in the accepted rows; the refused ones carry 0 to fill the field, and
    // the loop checks them against the preset id instead.
    struct Case {
        std::vector<std::wstring> words;
        bool accepted;
        uint32_t processId;
    };
    // The accepted rows share one path and one command line, because the loop compares both with
    // fixed literals; only the order of the pairs and the id may differ.
    const std::vector<Case> cases = {
        {{L"-PsExePath", L"/opt/bv/BrontheimVoice", L"-PsCmdLine", L"bv -c x", L"-PsProcId", L"42"},
         true,
         42},
        {{L"-PsProcId", L"7", L"-PsExePath", L"/opt/bv/BrontheimVoice", L"-PsCmdLine", L"bv -c x"}, true, 7},
        {{L"-PsCmdLine", L"bv -c x", L"-PsProcId", L"0", L"-PsExePath", L"/opt/bv/BrontheimVoice"}, true, 0},
        // five and seven words (the program's own name in front)
        {{L"-PsExePath", L"/opt/bv/BrontheimVoice", L"-PsCmdLine", L"bv", L"-PsProcId"}, false, 0},
        {{L"PsReviver", L"-PsExePath", L"/opt/bv/BrontheimVoice", L"-PsCmdLine", L"bv", L"-PsProcId", L"1"},
         false,
         0},
        // a switch twice, so another is missing; switches are matched with case
        {{L"-PsExePath", L"/a", L"-PsExePath", L"/b", L"-PsProcId", L"1"}, false, 0},
        {{L"-PsExePath", L"/a", L"-PsCmdLine", L"bv", L"-psprocid", L"1"}, false, 0},
        {{L"-PsExePath", L"/a", L"-PsCmdLine", L"bv", L"-PsProcId=", L"1"}, false, 0},
        // a value in a switch's place
        {{L"/a", L"-PsExePath", L"bv", L"-PsCmdLine", L"1", L"-PsProcId"}, false, 0},
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        RestartRequest request;
        // No row uses 99, so finding it afterwards proves that a refusal wrote nothing, and an
        // accepted id of 0 can be told from a field that was never set.
        request.processId = 99;
        const bool accepted = parseRestartRequest(c.words, request);
        const std::string shown = narrow(c.words.empty() ? L"(none)" : c.words[0] + L" ...");
        // A wrong verdict ends the test here, since the checks below would otherwise look at the
        // fields of the wrong branch.
        ASSERT_EQ(accepted, c.accepted) << shown;
        if (accepted) {
            EXPECT_EQ(request.programPath, L"/opt/bv/BrontheimVoice");
            EXPECT_EQ(request.commandLine, L"bv -c x");
            EXPECT_EQ(request.processId, c.processId);
        } else {
            EXPECT_EQ(request.processId, 99u) << "a refused request is left as it was: " << shown;
        }
    }
}

TEST(RestartRequest, ProcessIdReadsLeadingDigitsOnly) {
    // Reading starts at the first character, so a sign or a leading blank gives 0, while whatever
    // follows the digits is dropped ("12abc" is 12). 4294967295 is the largest value that fits.
    // Anything above must saturate: cut to 32 bits, 4294967296 would become 0 and the twenty-digit
    // number some unrelated id.
    const std::vector<std::pair<std::wstring, uint32_t>> cases = {
        {L"1234", 1234},
        {L"0", 0},
        {L"", 0},
        {L"abc", 0},
        {L"-1", 0},
        {L"-42", 0},
        {L"+5", 0},
        {L" 5", 0},
        {L"12abc", 12},
        {L"7 8", 7},
        {L"4294967295", 4294967295u},
        {L"4294967296", 0xFFFFFFFFu},
        {L"99999999999999999999", 0xFFFFFFFFu},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseProcessId(text), expected) << narrow(text);
}

TEST(RestartTimings, DefaultsAreTheShippedWindowsAndTheEnvironmentShortensThem) {
    const char* names[] = {"BRONTHEIM_REVIVER_STOP_WINDOW_MS", "BRONTHEIM_REVIVER_KILL_WAIT_MS",
                           "BRONTHEIM_REVIVER_START_WINDOW_MS", "BRONTHEIM_REVIVER_LOCK_WAIT_MS",
                           "BRONTHEIM_REVIVER_SETTLE_MS"};
    // Values inherited from the shell that runs the tests would hide the defaults, so all five are
    // cleared first.
    for (const char* name : names)
        unsetenv(name);
    RestartTimings timings = restartTimingsFromEnvironment();
    EXPECT_EQ(timings.process.shutdownWindowMs, 80000u);
    EXPECT_EQ(timings.process.terminateWaitMs, 80000u);
    EXPECT_EQ(timings.process.startupWindowMs, 60000u);
    EXPECT_EQ(timings.folderLockWaitMs, 5000u);
    EXPECT_EQ(timings.settleMs, 1000u);

    // The values differ from one another, so two windows read from each other's variable would
    // show. The "0" for the lock must come through as a real value and not count as unset.
    setenv("BRONTHEIM_REVIVER_STOP_WINDOW_MS", "300", 1);
    setenv("BRONTHEIM_REVIVER_KILL_WAIT_MS", "12", 1);
    setenv("BRONTHEIM_REVIVER_START_WINDOW_MS", "450", 1);
    setenv("BRONTHEIM_REVIVER_LOCK_WAIT_MS", "0", 1);
    setenv("BRONTHEIM_REVIVER_SETTLE_MS", "soon", 1); // no number: the default stays
    timings = restartTimingsFromEnvironment();
    EXPECT_EQ(timings.process.shutdownWindowMs, 300u);
    EXPECT_EQ(timings.process.terminateWaitMs, 12u);
    EXPECT_EQ(timings.process.startupWindowMs, 450u);
    EXPECT_EQ(timings.folderLockWaitMs, 0u);
    EXPECT_EQ(timings.settleMs, 1000u);

    // 99999999999 is more than 32 bits can hold. Only the upper bound is pinned here; the exact
    // value that such a setting is cut to is left open.
    setenv("BRONTHEIM_REVIVER_STOP_WINDOW_MS", "99999999999", 1);
    EXPECT_LT(restartTimingsFromEnvironment().process.shutdownWindowMs, OSIL::INFINITE_WAIT)
        << "every wait stays bounded";
    // setenv changes the whole test process, so the variables are removed again for the tests that
    // follow.
    for (const char* name : names)
        unsetenv(name);
}

TEST(FolderLock, OneLockPerProgramFolderWhateverTheSeparators) {
    // The key is the folder and not the program: two programs in /opt/bv share a lock, and both
    // kinds of separator lead to the same one. A bare name without a folder must not fall together
    // with /opt/bv either.
    EXPECT_EQ(folderLockPath(L"/opt/bv/BrontheimVoice"), folderLockPath(L"/opt/bv/Other"));
    EXPECT_EQ(folderLockPath(L"/opt/bv/BrontheimVoice"), folderLockPath(L"\\opt\\bv\\BrontheimVoice"));
    EXPECT_NE(folderLockPath(L"/opt/bv/BrontheimVoice"), folderLockPath(L"/opt/bw/BrontheimVoice"));
    EXPECT_NE(folderLockPath(L"BrontheimVoice"), folderLockPath(L"/opt/bv/BrontheimVoice"));
    // Outside text never shapes the file name beyond its hash.
    const std::string path = folderLockPath(L"/../../etc/x");
    EXPECT_EQ(path.find(".."), std::string::npos) << path;
}

TEST(FolderLock, WaitsForAHolderBoundedAndTakesAFreeLockAtOnce) {
    const std::wstring program = L"/opt/folder-lock-test/BrontheimVoice";
    // With a wait of 0 a free lock must still be obtained. This call also has to leave the lock
    // file behind, because the open below has no O_CREAT and would fail without it.
    EXPECT_EQ(passFolderLock(program, 0), FolderLockResult::Obtained);

    // A flock belongs to the open file description, so this second open in the same process blocks
    // passFolderLock just as another process would.
    const int holder = open(folderLockPath(program).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes this fail at once if the call above had kept the lock, so it also shows that
    // passFolderLock passes through the lock and does not hold it.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const uint64_t start = OSIL::getTickCount64();
    EXPECT_EQ(passFolderLock(program, 150), FolderLockResult::TimedOut);
    EXPECT_GE(OSIL::getTickCount64() - start, 150u);

    // Let go while another waits: the waiter gets it well within its window.
    auto waiter = std::async(std::launch::async, [&] { return passFolderLock(program, 10000); });
    // The unlock may come before the other thread has reached the lock at all. Both orders must
    // end in Obtained, so the test does not depend on timing. The explicit async policy matters: a
    // deferred call would not start before get().
    flock(holder, LOCK_UN);
    EXPECT_EQ(waiter.get(), FolderLockResult::Obtained);
    close(holder);
}

TEST(MessageText, LinesAreTextsWithTheirExtraAndCrLf) {
    const std::string file = tempPath("message-texts.vtx");
    // The stream is a temporary that is closed at the end of this statement, so the texts are on
    // disk before the reader is built from the file.
    std::ofstream(file) << "1015,Restart\r\n1012,Refused: \r\n";
    auto texts = std::make_shared<SystringFileReader>(widen(file));

    PsReviver reviver(texts, RestartTimings{});
    EXPECT_EQ(reviver.getTitle(), L"Restart");
    // Three words are no complete request, so run refuses them. The title (1015) forms the first
    // line; the second is 1012 with its trailing blank, followed by the words. Only "/x y/z" is
    // quoted, because it contains a blank.
    EXPECT_FALSE(reviver.run({"-PsExePath", "/x y/z", "-PsCmdLine"}));
    EXPECT_EQ(reviver.getMessageText(), L"Restart\r\nRefused: -PsExePath \"/x y/z\" -PsCmdLine\r\n");

    // Without a text file every text becomes "***". The extra is appended directly, hence "***a"
    // with no blank, as the blank in the test above comes from the text itself.
    PsReviver withoutTexts(nullptr, RestartTimings{});
    EXPECT_FALSE(withoutTexts.run({"a"}));
    EXPECT_EQ(withoutTexts.getTitle(), L"***");
    EXPECT_EQ(withoutTexts.getMessageText(), L"***\r\n***a\r\n");
}

// ---- the program against stand-in hosts ----------------------------------------------------

const char TEXTS[] = "// test texts\r\n"
                     "1012,Command line refused: \r\n"
                     "1013,The platform could not be stopped.\r\n"
                     "1014,The platform could not be started.\r\n"
                     "1015,Platform restart\r\n"
                     "1016,Restart stopped: \r\n"
                     "1017,Restart stopped by an unknown error.\r\n";

struct RunOptions {
    // The group PsReviver runs in (0: one of its own): signalling its own group must never
    // reach the test runner.
    pid_t processGroup = 0;
    bool asNobody = false;                  // drop to the unprivileged user (the test runs as root)
    std::string program;                    // a copy of PsReviver to run instead of the built one
    std::vector<std::string> environment{}; // "NAME=value" entries set over the test's
};

// exitCode stays -1 when no child could be forked. Values of 120 to 123 come from the child's
// set-up in runReviver, so they cannot be mistaken for PsReviver's own 0 or 1.
struct RunResult {
    int exitCode = -1;
    std::string errors;
    uint64_t elapsedMs = 0;
};

// Runs the real program as a child process against helper processes that play the old and the new
// host. A test learns the outcome from the exit code, the standard error text, the elapsed time,
// the pid file written by the new host and the state of the shutdown events. Process ids are
// collected in m_leftovers, so that a failing test leaves no host behind.
class ReviverProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Hosts that PsReviver starts outlive it: they become ours, to be reaped here.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The error output expected by the tests is made of these texts: 1015 as the title line,
        // then the reason. reportFailure drops the CR of each CR LF, which is why the expected
        // strings contain plain line feeds.
        const std::string folder = tempPath("Common/BrontheimVoice/Systring");
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/systring.vtx", std::ios::binary) << TEXTS;
    }

    static void TearDownTestSuite() {
        const std::filesystem::path copy = programForNobody();
        // When its chmod fails, programForNobody returns the path of the built program, whose
        // parent is the build folder. Without this check on the folder's name, remove_all would
        // delete that folder.
        if (copy.parent_path().filename().string().rfind("reviver-nobody-", 0) == 0)
            std::filesystem::remove_all(copy.parent_path());
    }

    void SetUp() override {
        // Short windows keep the tests quick; runReviver hands them on through the environment.
        // They are set again before each test, so a test that changes one need not restore it.
        setenv("BRONTHEIM_REVIVER_STOP_WINDOW_MS", "300", 1);
        setenv("BRONTHEIM_REVIVER_KILL_WAIT_MS", "5000", 1);
        setenv("BRONTHEIM_REVIVER_START_WINDOW_MS", "5000", 1);
        setenv("BRONTHEIM_REVIVER_LOCK_WAIT_MS", "200", 1);
        setenv("BRONTHEIM_REVIVER_SETTLE_MS", "0", 1);
    }

    void TearDown() override {
        for (pid_t pid : m_leftovers) {
            // Signal 0 only asks whether the id exists. Hosts that were already reaped fail this
            // probe and are passed over; one that ended without being reaped still answers, and
            // the wait below collects it.
            if (kill(pid, 0) == 0) {
                kill(pid, SIGKILL);
                waitChild(pid, 2000);
            }
        }
    }

    // A stand-in host that holds its shutdown event, reports on a ready event, then runs the rest;
    // the helper itself or a copy of it.
    pid_t startHost(const std::vector<std::string>& rest, const std::string& program = helperPath()) {
        // The test opens the ready event before the host is spawned, so the host's "set" cannot
        // come too early. The script takes the shutdown event first and reports ready second: once
        // the wait below returns, a shutdown request has an event to reach.
        const std::string ready = uniqueName("ready");
        auto readyEvent = OSIL::openNamedEventObject(widen(ready), true, false);
        std::vector<std::string> script{program, "holdshutdown", "set", ready};
        script.insert(script.end(), rest.begin(), rest.end());
        pid_t pid = spawnProgram(program, script);
        // Recorded before the wait, so that TearDown also ends a host that never became ready.
        m_leftovers.push_back(pid);
        // An EXPECT and not an ASSERT, since the ASSERT macros return without a value and this
        // method has to return the pid.
        EXPECT_TRUE(readyEvent && readyEvent->waitFor(5000)) << "stand-in host not ready";
        return pid;
    }

    // The -PsCmdLine value that makes the helper write its pid, then run the script.
    std::string newHostCommandLine(const std::string& pidFile, const std::vector<std::string>& script) {
        // The first word is the program's name for the new process. Each word is quoted by itself
        // and the joined line travels as a single argument, so paths with blanks survive when
        // PsReviver splits it again. "writepid" comes first, so a host that fails later in its
        // start-up can still be found by newHostPid.
        std::wstring line = OSIL::quoteCommandLineArgument(widen(helperPath()));
        std::vector<std::string> words{"writepid", pidFile};
        words.insert(words.end(), script.begin(), script.end());
        for (const std::string& word : words)
            line += L" " + OSIL::quoteCommandLineArgument(widen(word));
        return narrow(line);
    }

    std::vector<std::string> request(const std::string& commandLine, const std::string& processId) {
        // PROGRAM is the helper itself, so a host made by startHost with its default program runs
        // PROGRAM and PsReviver may stop it.
        return {"-PsExePath", helperPath(), "-PsCmdLine", commandLine, "-PsProcId", processId};
    }

    // The unprivileged user may not reach the build folder (a clone under a private temporary
    // folder): it runs a copy of the program from a folder everyone can enter.
    static std::string programForNobody() {
        // Both statics are set up once, on the first call, and in this order: the function that
        // fills copy already uses folder.
        static const testsupport::TempDir folder("reviver-nobody");
        static const std::string copy = [] {
            if (chmod(folder.str().c_str(), 0755) != 0)
                return std::string(PS_REVIVER_PROGRAM);
            const std::string program = folder / "PsReviver";
            std::filesystem::copy_file(PS_REVIVER_PROGRAM, program);
            std::filesystem::permissions(program, std::filesystem::perms(0755));
            return program;
        }();
        return copy;
    }

    // The unprivileged user's own run-time folder: it cannot enter the test's data root.
    static std::string runtimeFolderForNobody() {
        // 65534 is the user and group that runReviver switches to. The folder must belong to that
        // user with mode 0700, because a run-time folder open to others is refused. The static
        // flag makes the hand-over happen once.
        static const testsupport::TempDir folder("reviver-nobody-runtime");
        static const bool handedOver =
            chmod(folder.str().c_str(), 0700) == 0 && chown(folder.str().c_str(), 65534, 65534) == 0;
        static_cast<void>(handedOver);
        return folder.str();
    }

    // Runs PsReviver to its end and returns what it did. Arguments and environment are prepared
    // completely before the fork; the child only sets up its group, error stream and user, and
    // then replaces itself with the program.
    RunResult runReviver(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
        const std::string errorsFile = tempPath(uniqueName("reviver-stderr"));
        // An explicit program wins over the copy for the unprivileged user; asNobody still drops
        // the user in that case.
        std::vector<std::string> argv{!options.program.empty() ? options.program
                                      : options.asNobody       ? programForNobody()
                                                               : std::string(PS_REVIVER_PROGRAM)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The pointers refer into the strings of argv, so they are taken only after the last
        // insertion: a growing vector would move the strings and leave the pointers dangling. The
        // same order holds for environment and variables below.
        std::vector<char*> pointers;
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        std::vector<std::string> environment = options.environment;
        if (options.asNobody)
            environment.push_back("XDG_RUNTIME_DIR=" + runtimeFolderForNobody());
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            // The name keeps its "=", so that an entry set by the test replaces just the variable
            // of exactly that name: "HOME=" matches "HOME=/x" but not "HOMEDIR=/x". Inherited
            // variables are added only when the test has not set them.
            const std::string name = text.substr(0, text.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(),
                             [&](const std::string& set) { return set.rfind(name, 0) == 0; }))
                environment.push_back(text);
        }
        std::vector<char*> variables;
        for (std::string& variable : environment)
            variables.push_back(variable.data());
        variables.push_back(nullptr);

        RunResult result;
        const uint64_t start = OSIL::getTickCount64();
        testsupport::ChildProcess reviver = testsupport::ChildProcess::fork([&] {
            if (setpgid(0, options.processGroup) != 0)
                return 120;
            // Opened before the user is dropped: the unprivileged user may not be able to reach
            // the test's folder, but it can write through a descriptor that is already open.
            int fd = open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || dup2(fd, 2) < 0)
                return 121;
            // The groups have to go before the user, because after setuid the process no longer
            // has the right to change them.
            if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                return 122;
            // execve returns only when it fails, so reaching the next line means that the program
            // could not be run.
            execve(pointers[0], pointers.data(), variables.data());
            return 123;
        });
        if (!reviver)
            return result;
        result.exitCode = reviver.exitCode(std::chrono::seconds(20));
        result.elapsedMs = OSIL::getTickCount64() - start;
        std::ifstream in(errorsFile);
        std::stringstream text;
        text << in.rdbuf();
        result.errors = text.str();
        return result;
    }

    // The pid the new host wrote, 0 when there is none.
    pid_t newHostPid(const std::string& pidFile) {
        // A missing file leaves pid at 0. A pid that was found is recorded for TearDown here,
        // since PsReviver and not startHost started that process.
        std::ifstream in(pidFile);
        long pid = 0;
        in >> pid;
        if (pid > 0)
            m_leftovers.push_back(static_cast<pid_t>(pid));
        return static_cast<pid_t>(pid);
    }

    static bool isRunning(pid_t pid) {
        // waitFor(0) does not wait, it only asks whether the process has ended. A process that
        // cannot be opened counts as not running.
        OSIL::OSHandle process = OSIL::openProcess(static_cast<uint32_t>(pid));
        return process && !process->waitFor(0);
    }

    // Asks a stand-in host to shut down (PsReviver's hosts are ours to reap once it ended); its exit code.
    int stopHost(pid_t pid) {
        OSIL::signalShutdownEvent(static_cast<uint32_t>(pid));
        return exitCodeOf(pid, 5000);
    }

    // True when the process's shutdown event is set (or cannot be looked at).
    static bool shutdownRequested(pid_t pid) {
        OSIL::NamedEventState state;
        // An event that cannot be opened or queried counts as a request, so the tests that expect
        // no request cannot pass merely because the look at the event failed.
        auto shutdown = OSIL::createNamedShutdownEvent(static_cast<uint32_t>(pid));
        return !shutdown || !OSIL::queryNamedEvent(*shutdown, state) || state.signalled;
    }

    std::vector<pid_t> m_leftovers;
};

TEST_F(ReviverProgramTest, StopsACooperativeHostAndStartsTheNewOne) {
    const pid_t old = startHost({"waitshutdown", "exit", "0"});
    const std::string pidFile = tempPath(uniqueName("new.pid"));
    const RunResult run = runReviver(request(
        newHostCommandLine(pidFile, {"holdshutdown", "starting", "success", "waitshutdown", "exit", "0"}),
        std::to_string(old)));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // The old host is a child of the test, so after its exit it remains a zombie until it is
    // reaped here. PsReviver has to recognise its end in that state; if it missed it, the 300 ms
    // stop window and the 5000 ms kill wait would break the time limit below.
    EXPECT_EQ(exitCodeOf(old), 0) << "the old host was killed instead of shut down";
    EXPECT_LT(run.elapsedMs, 3000u) << "a host that ends on request is not waited out";

    const pid_t fresh = newHostPid(pidFile);
    ASSERT_GT(fresh, 0);
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(isRunning(fresh));
    EXPECT_EQ(stopHost(fresh), 0);
}

TEST_F(ReviverProgramTest, KillsAHostThatIgnoresItsShutdownAfterTheWindow) {
    const pid_t old = startHost({"hang"});
    const std::string pidFile = tempPath(uniqueName("new.pid"));
    const RunResult run = runReviver(request(
        newHostCommandLine(pidFile, {"holdshutdown", "success", "waitshutdown"}), std::to_string(old)));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The host holds its shutdown event but never reacts to it, so the whole stop window of 300 ms
    // has to pass before the kill.
    EXPECT_GE(run.elapsedMs, 300u);
    const int status = waitChild(old, 5000);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    const pid_t fresh = newHostPid(pidFile);
    ASSERT_GT(fresh, 0);
    EXPECT_EQ(stopHost(fresh), 0);
}

TEST_F(ReviverProgramTest, ProcessIdsThatNameNoProcessSignalNothing) {
    // All of these are read as id 0 while the command line stays complete, so the restart goes
    // ahead with nothing to stop. Passed on to kill, a 0 would address the caller's whole process
    // group.
    for (const std::string id : {"0", "-1", "-0", "abc", ""}) {
        SCOPED_TRACE("-PsProcId '" + id + "'");
        // PsReviver runs in the group of a bystander: signalling its own group would end both.
        const std::string ready = uniqueName("ready");
        auto readyEvent = OSIL::openNamedEventObject(widen(ready), true, false);
        // A process group of 0 makes the bystander the leader of a new group, so its pid is also
        // the group id that PsReviver is told to join below.
        const pid_t bystander = testsupport::ChildProcess::start(
                                    {helperPath(), "holdshutdown", "set", ready, "waitshutdown", "exit", "0"},
                                    {.processGroup = 0})
                                    .release();
        ASSERT_GT(bystander, 0);
        m_leftovers.push_back(bystander);
        // The bystander has to be up with its shutdown event before PsReviver runs, or the checks
        // on it afterwards would prove nothing.
        ASSERT_TRUE(readyEvent->waitFor(5000));

        const std::string pidFile = tempPath(uniqueName("new.pid"));
        RunOptions options;
        options.processGroup = bystander;
        const RunResult run = runReviver(
            request(newHostCommandLine(pidFile, {"holdshutdown", "success", "waitshutdown"}), id), options);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_LT(run.elapsedMs, 3000u) << "no stop window is waited for a process that does not exist";
        EXPECT_TRUE(isRunning(bystander)) << "a process of PsReviver's group was signalled";
        EXPECT_FALSE(shutdownRequested(bystander));

        const pid_t fresh = newHostPid(pidFile);
        ASSERT_GT(fresh, 0);
        EXPECT_EQ(stopHost(fresh), 0);
        EXPECT_EQ(stopHost(bystander), 0);
    }
}

TEST_F(ReviverProgramTest, NewHostThatNeverReportsSuccessIsStoppedAndTheExitCodeSaysSo) {
    setenv("BRONTHEIM_REVIVER_START_WINDOW_MS", "300", 1);
    const std::string pidFile = tempPath(uniqueName("new.pid"));
    // Keeps reporting progress for a while, then falls silent without ever reporting success.
    const RunResult run = runReviver(request(
        newHostCommandLine(pidFile, {"holdshutdown", "starting", "sleep", "150", "starting", "waitshutdown"}),
        "0"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "Platform restart\nThe platform could not be started.\n");
    // The second "starting" arrives after at least 150 ms and opens a new window of 300 ms, which
    // gives 450. Without the renewal the run would give up about 300 ms after the first report.
    EXPECT_GE(run.elapsedMs, 450u) << "the starting-up report renews the window";

    const pid_t fresh = newHostPid(pidFile);
    ASSERT_GT(fresh, 0);
    EXPECT_FALSE(isRunning(fresh)) << "the host that did not start is left running";
}

TEST_F(ReviverProgramTest, HostThatCannotStartOrEndsDuringStartupFailsWithoutWaitingTheWindow) {
    // The window is far above the 10000 ms limit checked below, so a run that waited it out would
    // fail. The 5000 ms from SetUp would stay under that limit and hide such a wait.
    setenv("BRONTHEIM_REVIVER_START_WINDOW_MS", "60000", 1);
    const std::string pidFile = tempPath(uniqueName("new.pid"));
    const std::vector<std::vector<std::string>> requests = {
        {"-PsExePath", tempPath("no-such-program"), "-PsCmdLine", "no-such-program", "-PsProcId", "0"},
        request(newHostCommandLine(pidFile, {"starting", "crash", "3"}), "0"),
    };
    for (const auto& arguments : requests) {
        const RunResult run = runReviver(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments[1];
        EXPECT_EQ(run.errors, "Platform restart\nThe platform could not be started.\n");
        EXPECT_LT(run.elapsedMs, 10000u);
    }
}

TEST_F(ReviverProgramTest, RefusedCommandLineTouchesNoProcess) {
    const pid_t host = startHost({"waitshutdown", "exit", "0"});
    const std::string id = std::to_string(host);
    const std::string exe = helperPath();
    // The fault named as every program of the terminal names a usage error
    // (tools/support/CommandLine.h), then the refused restart's own report, exit code 1.
    const struct {
        std::vector<std::string> line;
        std::string fault;
    } cases[] = {
        {{"-PsExePath", exe, "-PsCmdLine", "x", "-PsProcId"}, "-PsProcId needs a value"},
        {{"PsReviver", "-PsExePath", exe, "-PsCmdLine", "x", "-PsProcId", id},
         "unexpected argument PsReviver"},
        {{"-PsExePath", exe, "-PsCmdLine", "x", "-PsProcessId", id}, "unknown option -PsProcessId"},
        {{"-PsProcId", id, "-PsCmdLine", "x", "-PsProcId", id}, "-PsProcId given twice"},
        {{"-PsExePath", exe, "-PsCmdLine", "x"}, "-PsProcId is missing"},
        {{}, "-PsExePath is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const RunResult run = runReviver(c.line);
        std::wstring shown;
        // Rebuilds the line as the report shows it: each word quoted where needed, with a blank
        // between words and none in front.
        for (const std::string& word : c.line)
            shown += (shown.empty() ? L"" : L" ") + OSIL::quoteCommandLineArgument(widen(word));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "PsReviver: " + c.fault +
                                  "\nTry 'PsReviver --help'.\nPlatform restart\nCommand line refused: " +
                                  narrow(shown) + "\n");
    }
    EXPECT_TRUE(isRunning(host));
    EXPECT_FALSE(shutdownRequested(host)) << "the host was asked to shut down";
    EXPECT_EQ(stopHost(host), 0);
}

TEST_F(ReviverProgramTest, HostThatCannotBeStoppedFailsAndNothingIsStarted) {
    // A host PsReviver may not signal: one of root's when it runs unprivileged, else init.
    RunOptions options;
    std::string target;
    // As root the test owns a host that the unprivileged PsReviver may not signal. Otherwise
    // process 1 serves as the target, and the test is skipped when that process belongs to the
    // same user, as it could then be signalled.
    if (geteuid() == 0) {
        target = std::to_string(startHost({"hang"}));
        options.asNobody = true;
    } else {
        struct stat init {};
        if (stat("/proc/1", &init) != 0 || init.st_uid == geteuid())
            GTEST_SKIP() << "no process of another user to try";
        target = "1";
    }
    // The marker lies in /tmp because the unprivileged user must be able to write it; in a folder
    // closed to that user its absence would prove nothing. The test's pid keeps parallel runs
    // apart.
    const std::string marker = "/tmp/" + uniqueName("reviver-started-" + std::to_string(getpid()));
    const RunResult run = runReviver(request(newHostCommandLine(marker, {"success"}), target), options);
    EXPECT_EQ(run.exitCode, 1);
    // The stop line comes; the unprivileged run cannot read the test's texts ("***").
    EXPECT_TRUE(run.errors == "Platform restart\nThe platform could not be stopped.\n" ||
                run.errors == "***\n***\n")
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a host was started after the failed stop";
    if (target != "1") {
        EXPECT_TRUE(isRunning(std::stoi(target)));
    }
    std::error_code ignored;
    std::filesystem::remove(marker, ignored);
}

TEST_F(ReviverProgramTest, LeavesAProcessOfAnotherProgramAloneAndStartsTheHost) {
    // A mistyped id: a process of the same user that runs another program.
    const pid_t unrelated = spawnProgram("/bin/sleep", {"sleep", "60"});
    ASSERT_GT(unrelated, 0);
    m_leftovers.push_back(unrelated);
    ASSERT_TRUE(isRunning(unrelated));

    const std::string pidFile = tempPath(uniqueName("new.pid"));
    const RunResult run = runReviver(request(
        newHostCommandLine(pidFile, {"holdshutdown", "success", "waitshutdown"}), std::to_string(unrelated)));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(isRunning(unrelated)) << "a process that is no host was killed";
    EXPECT_FALSE(shutdownRequested(unrelated));

    const pid_t fresh = newHostPid(pidFile);
    ASSERT_GT(fresh, 0);
    EXPECT_EQ(stopHost(fresh), 0);
}

TEST_F(ReviverProgramTest, ProgramThatCannotBeRunStopsNothing) {
    const pid_t host = startHost({"waitshutdown", "exit", "0"});
    const std::string notExecutable = tempPath(uniqueName("not-a-program"));
    std::ofstream(notExecutable) << "text\n";
    chmod(notExecutable.c_str(), 0644);
    const std::string folder = tempPath(uniqueName("a-folder"));
    std::filesystem::create_directories(folder);
    // The three ways in which a program cannot be run: it is missing, it has no execute
    // permission, or it is a folder. The folder normally carries the execute bit, so a check of
    // that bit alone would let it through.
    for (const std::string& program : {tempPath("no-such-program"), notExecutable, folder}) {
        SCOPED_TRACE(program);
        const RunResult run =
            runReviver({"-PsExePath", program, "-PsCmdLine", "x", "-PsProcId", std::to_string(host)});
        EXPECT_EQ(run.exitCode, 1);
        // The report names the failed start (1014) and not a failed stop, although an old host was
        // given: the program is checked before the host is touched.
        EXPECT_EQ(run.errors, "Platform restart\nThe platform could not be started.\n");
    }
    EXPECT_TRUE(isRunning(host));
    EXPECT_FALSE(shutdownRequested(host)) << "the host was asked to shut down";
    EXPECT_EQ(stopHost(host), 0);
}

// Events could neither stop the old host nor report the new one's start in a run-time folder
// that is refused: the reason is named and nothing is stopped.
TEST_F(ReviverProgramTest, RefusedRunTimeFolderStopsNothingAndSaysWhy) {
    const pid_t host = startHost({"waitshutdown", "exit", "0"});
    const std::string runtime = tempPath(uniqueName("open-runtime"));
    std::filesystem::create_directories(runtime + "/brontheim");
    // $XDG_RUNTIME_DIR itself this user's own, else it is passed over for the data root's run/.
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    // Set with chmod because the umask would take bits from the mode given when the folder is
    // created, and the expected message names exactly 0777.
    ASSERT_EQ(chmod((runtime + "/brontheim").c_str(), 0777), 0);
    const std::string marker = tempPath(uniqueName("reviver-started"));
    RunOptions options;
    // Only PsReviver gets this folder. The test and its host keep their own, so shutdownRequested
    // below still looks at the event that the host really holds.
    options.environment = {"XDG_RUNTIME_DIR=" + runtime};
    const RunResult run =
        runReviver(request(newHostCommandLine(marker, {"success"}), std::to_string(host)), options);
    EXPECT_EQ(run.exitCode, 1);
    // Text 1016 ends in a blank and is followed by the reason, so the message names the refused
    // folder and its mode.
    EXPECT_EQ(run.errors,
              "Platform restart\nRestart stopped: the run-time folder " + runtime +
                  "/brontheim is open to its group or others (mode 0777); only its owner may have "
                  "access (mode 0700)\n");
    EXPECT_TRUE(isRunning(host));
    EXPECT_FALSE(shutdownRequested(host)) << "the host was asked to shut down";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a host was started";
    EXPECT_EQ(stopHost(host), 0);
}

TEST_F(ReviverProgramTest, StopsTheHostBesideItWhenAnotherProgramIsToBeStarted) {
    // An installation folder: PsReviver and the host program (a copy of the helper) side by side.
    const std::string folder = tempPath(uniqueName("installation"));
    std::filesystem::create_directories(folder);
    const std::string reviver = folder + "/PsReviver";
    const std::string installedHost = folder + "/BrontheimVoice";
    std::filesystem::copy_file(PS_REVIVER_PROGRAM, reviver);
    std::filesystem::copy_file(helperPath(), installedHost);
    std::filesystem::permissions(reviver, std::filesystem::perms(0755));
    std::filesystem::permissions(installedHost, std::filesystem::perms(0755));

    // The old host runs the installed copy, while request names the helper's own path as PROGRAM.
    // The two files differ, so PsReviver may stop this host only because it is the one beside it.
    const pid_t old = startHost({"waitshutdown", "exit", "0"}, installedHost);
    const std::string pidFile = tempPath(uniqueName("new.pid"));
    RunOptions options;
    options.program = reviver;
    const RunResult run =
        runReviver(request(newHostCommandLine(pidFile, {"holdshutdown", "success", "waitshutdown"}),
                           std::to_string(old)),
                   options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Exit code 0 comes from the end of the host's script after "waitshutdown", so the host was
    // asked to stop; a killed one would have ended by a signal.
    EXPECT_EQ(exitCodeOf(old), 0) << "the installation's host was not asked to shut down";

    const pid_t fresh = newHostPid(pidFile);
    ASSERT_GT(fresh, 0);
    EXPECT_EQ(stopHost(fresh), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
