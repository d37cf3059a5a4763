// Process control against real helper processes: shutdown events, stopping, launching and the
// single-instance guard; and the command-line splitter and switch lookup.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using processtest::exitCodeOf;
using processtest::helperPath;
using processtest::spawnHelper;
using processtest::tempPath;
using processtest::uniqueName;
using processtest::waitChild;

namespace {

// ---- command line --------------------------------------------------------------------------

TEST(CommandLine, SplitsByQuoteAndBackslashRules) {
    // The line is one raw command line and words is what the splitter must give for it, with C++
    // escaping on top: the literal for the three-backslash case is an a, three backslashes, a
    // quote and a b.
    struct Case {
        std::wstring line;
        std::vector<std::wstring> words;
    };
    // Before a quote, backslashes count in pairs: each pair gives one backslash, and an odd one
    // left over makes the quote literal, so three plus a quote give one backslash and a quote,
    // while two plus a quote give one backslash and open or close quoting. An opening quote
    // already starts a word, which is why the last case has an empty second word.
    const std::vector<Case> cases = {
        {L"", {}},
        {L"   \t ", {}},
        {L"  a  b\tc ", {L"a", L"b", L"c"}},
        {L"-c \"C:\\Program Files\\x.vrg\" -l de", {L"-c", L"C:\\Program Files\\x.vrg", L"-l", L"de"}},
        {L"a\\\\\\\"b", {L"a\\\"b"}},           // three backslashes + quote: one backslash, a quote
        {L"\"a\\\\\" b", {L"a\\", L"b"}},       // two backslashes + quote: one backslash, quote closes
        {L"a\\\\b c\\", {L"a\\\\b", L"c\\"}},   // backslashes not before a quote stay
        {L"x\"y z\"w", {L"xy zw"}},             // quotes inside a word
        {L"\"\" b", {L"", L"b"}},               // an empty quoted argument before white space
        {L"a \"open end", {L"a", L"open end"}}, // still quoted at the end
        {L"a \"", {L"a", L""}},
    };
    for (const Case& c : cases) {
        // The leftover word shows that the splitter replaces the content of the vector: if it
        // appended, each case would fail, and the two blank lines check that the result is emptied
        // even when there is nothing to add.
        std::vector<std::wstring> words{L"stale"};
        splitCommandLine(c.line, words);
        EXPECT_EQ(words, c.words) << narrow(c.line);
    }
}

TEST(CommandLine, QuotedArgumentsSplitBackToThemselves) {
    // The arguments ending in backslashes are the delicate ones: inside quotes, a final backslash
    // left single would turn the closing quote into a literal one and join the argument to its
    // neighbour.
    const std::vector<std::wstring> arguments = {L"plain",    L"with space",          L"quote\"inside",
                                                 L"trail\\",  L"both \\\" mixed\\\\", L"tab\there",
                                                 L"C:\\dir\\"};
    std::wstring line;
    for (const auto& a : arguments)
        line += quoteCommandLineArgument(a) + L" ";
    std::vector<std::wstring> words;
    splitCommandLine(line, words);
    EXPECT_EQ(words, arguments);
}

TEST(CommandLine, SwitchFindsTheValueAfterAWholeArgument) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* switchName;
        bool found;
        const wchar_t* value;
    };
    // The switch has to be a whole word in the same case, so neither -cx nor -C counts as -c. The
    // first match wins, and a switch that is the last word has no value and counts as not found.
    const Case cases[] = {
        {L"prog -c \"/data/My Files/config.vrg\"", L"-c", true, L"/data/My Files/config.vrg"},
        {L"  \tprog -l de_DE -c a.vrg", L"-l", true, L"de_DE"},
        {L"prog -l de_DE -c a.vrg", L"-c", true, L"a.vrg"},
        {L"prog -l de_DE -c", L"-c", false, L"untouched"},
        {L"prog -cx path", L"-c", false, L"untouched"},
        {L"prog -C path", L"-c", false, L"untouched"},
        {L"prog \"-c\" path", L"-c", true, L"path"},
        {L"prog -c a -c b", L"-c", true, L"a"},
        {L"prog -x a\\\\\\\"b", L"-x", true, L"a\\\"b"},     // three backslashes and a quote
        {L"prog -x a\\\\\"b c\" d", L"-x", true, L"a\\b c"}, // two backslashes open quoting
        {L"prog -x a\\\\b", L"-x", true, L"a\\\\b"},         // backslashes without a quote stay
        {L"prog -x \"\" -y", L"-x", true, L""},              // an empty quoted argument counts
        {L"prog -x \"open to the end", L"-x", true, L"open to the end"},
    };
    for (const Case& c : cases) {
        // A value that no found case expects, so that the comparison below also proves that a
        // failed lookup leaves the caller's string alone.
        std::wstring value = L"untouched";
        EXPECT_EQ(getCommandLineSwitchValue(c.commandLine, c.switchName, value), c.found)
            << narrow(c.commandLine);
        EXPECT_EQ(value, c.value) << narrow(c.commandLine);
    }
}

TEST(CommandLine, SwitchValuesComeBackUnchanged) {
    const std::vector<std::wstring> values = {L"plain",         L"with space",     L"",
                                              L"quote\"inside", L"trailing\\",     L"spaced trailing\\",
                                              L"tab\there",     L"back\\\\\"slash"};
    std::wstring commandLine = L"/opt/brontheim/BrontheimVoice";
    // Switches are numbered from -0 to -7, and each value but the last stands directly before the
    // next switch. A value quoted wrongly would swallow that switch or split in two, and the
    // lookups after it would fail as well.
    for (size_t i = 0; i < values.size(); ++i)
        commandLine += L" -" + std::to_wstring(i) + L" " + quoteCommandLineArgument(values[i]);
    for (size_t i = 0; i < values.size(); ++i) {
        // Starts empty, so for the empty value the true result is what tells a found empty
        // argument from a missing switch.
        std::wstring value;
        EXPECT_TRUE(getCommandLineSwitchValue(commandLine, L"-" + std::to_wstring(i), value)) << i;
        EXPECT_EQ(value, values[i]) << i;
    }
}

TEST(CommandLine, ProcessCommandLineSplitsIntoTheArguments) {
    // The kernel gives the arguments here with a zero byte after each one, without quoting, which
    // makes it an independent source to compare the quoted command line with.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::wstring> expected;
    // Cuts at the zero bytes: for "a", zero, "bc", zero the words start at 0 and 2. An empty
    // argument is kept as an empty word, since two zero bytes in a row give a length of 0.
    for (size_t start = 0; start < raw.size();) {
        const size_t end = raw.find('\0', start);
        expected.push_back(widen(raw.substr(start, end - start)));
        start = end + 1;
    }
    std::vector<std::wstring> split;
    splitCommandLine(getProcessCommandLine(), split);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(split, expected);
}

// ---- process events ------------------------------------------------------------------------

class ProcessControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The timeouts are shared by the whole test process, so they are saved here and put back
        // in TearDown. The short values keep the tests that wait out a window quick; tests that
        // need other windows set them again in their body.
        m_saved = getProcessControlTimeouts();
        setProcessControlTimeouts({300, 3000, 300});
    }
    void TearDown() override { setProcessControlTimeouts(m_saved); }

    // An event the helper sets once it has opened its own shutdown event.
    std::string readyEvent() {
        // Call this before spawning the helper, since the returned name goes into its script. The
        // handle stays in the fixture, so the event is there from before the helper starts until
        // the test ends.
        m_readyName = uniqueName("ready");
        m_ready = openNamedEventObject(widen(m_readyName), true, false);
        return m_readyName;
    }
    // A failed open gives false here instead of a null access, and a helper that does not report
    // within five seconds fails the test instead of blocking it.
    bool waitReady() { return m_ready && m_ready->waitFor(5000); }

    ProcessControlTimeouts m_saved;
    std::string m_readyName;
    EventHandle m_ready;
};

TEST_F(ProcessControlTest, ShutdownEventOfIdZeroIsTheCallersOwn) {
    EXPECT_EQ(shutdownEventName(1234), L"KolvShutdownPs1234");
    // Two handles opened by different ids must lead to one event: the signal is sent for id 0 and
    // seen through the handle opened with the real process id.
    EventHandle byZero = createNamedShutdownEvent(0);
    EventHandle byId = createNamedShutdownEvent(getCurrentProcessId());
    ASSERT_TRUE(byZero && byId);
    EXPECT_FALSE(byId->waitFor(0));
    signalShutdownRequest(0);
    EXPECT_TRUE(byId->waitFor(0));
    EXPECT_TRUE(byId->waitFor(0)) << "manual reset";
    byZero->reset();

    // No report may be pending at the start, or a launch could take a stale one for its own.
    NamedEventState state;
    for (const EventHandle& e :
         {createShuttingDownEvent(), createStartingUpEvent(), createStartSuccessfulEvent()}) {
        ASSERT_TRUE(e && queryNamedEvent(*e, state));
        EXPECT_FALSE(state.signalled);
    }
    // Success is a lasting state, so its event stays set once signalled. Starting-up is a repeated
    // report: with auto reset a wait uses up one signal, and the next signal can be told from it.
    ASSERT_TRUE(queryNamedEvent(*createStartSuccessfulEvent(), state));
    EXPECT_TRUE(state.manualReset);
    ASSERT_TRUE(queryNamedEvent(*createStartingUpEvent(), state));
    EXPECT_FALSE(state.manualReset);
}

TEST_F(ProcessControlTest, ChildShutdownEventIsReachedByItsId) {
    const std::string ready = readyEvent();
    // The order of the script words matters: the helper holds its shutdown event before it sets
    // the ready event, so the signal below cannot come too early. Exit code 7 shows that the
    // helper got past its wait.
    pid_t child = spawnHelper({"holdshutdown", "set", ready, "waitshutdown", "exit", "7"});
    ASSERT_TRUE(waitReady());
    signalShutdownEvent(static_cast<uint32_t>(child));
    EXPECT_EQ(exitCodeOf(child), 7);
}

TEST_F(ProcessControlTest, StopProcessOfNoProcessIsTrueAtOnce) {
    pid_t child = spawnHelper({"exit", "0"});
    ASSERT_EQ(exitCodeOf(child), 0); // reaped: the id names no process now
    const uint64_t start = getTickCount64();
    EXPECT_TRUE(stopProcess(static_cast<uint32_t>(child)));
    // Id 0 means the caller when a shutdown event is made or signalled, but not for stopProcess.
    // This handle would show a request that reached the test process by mistake.
    EventHandle own = createNamedShutdownEvent(0);
    EXPECT_TRUE(stopProcess(0));
    // As a signed process id this value is negative, and kill takes a negative id for a process
    // group, so it must be turned down before any signal is sent.
    EXPECT_TRUE(stopProcess(0x80000000u));
    EXPECT_FALSE(own->waitFor(0)) << "stopping process 0 must not ask the caller to shut down";
    // The limit lies below the shutdown window of 300 ms, so not one of the three calls can have
    // waited that window out.
    EXPECT_LT(getTickCount64() - start, 250u);
    EXPECT_FALSE(openProcess(0));
}

TEST_F(ProcessControlTest, StopProcessEndsACooperativeProcessWithoutKillingIt) {
    const std::string ready = readyEvent();
    pid_t child = spawnHelper({"holdshutdown", "set", ready, "waitshutdown", "exit", "0"});
    ASSERT_TRUE(waitReady());
    // The helper answers the request by leaving its wait and exiting. The exit code 0 below tells
    // this apart from a kill, which would leave no normal exit.
    EXPECT_TRUE(stopProcess(static_cast<uint32_t>(child)));
    EXPECT_EQ(exitCodeOf(child), 0);
}

TEST_F(ProcessControlTest, StopProcessKillsASilentProcessAfterTheWindow) {
    const std::string ready = readyEvent();
    // This helper opens no shutdown event and never answers, so the request has no effect and the
    // kill has to end it.
    pid_t child = spawnHelper({"set", ready, "hang"});
    ASSERT_TRUE(waitReady());
    const uint64_t start = getTickCount64();
    EXPECT_TRUE(stopProcess(static_cast<uint32_t>(child)));
    // The lower bound is the window set in SetUp: a kill before 300 ms would take away the time a
    // slower program needs to close down.
    EXPECT_GE(getTickCount64() - start, 300u);
    int status = waitChild(child, 5000);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(ProcessControlTest, ShuttingDownSignalsRenewTheWindow) {
    // Signals at well under the window, for longer than the window in all, then ends by itself.
    setProcessControlTimeouts({400, 3000, 400});
    const std::string ready = readyEvent();
    // Four progress signals 150 ms apart take 600 ms, while the window is 400 ms. Counted from the
    // request, the window would close during the third pause; counted from the latest signal, it
    // never has more than about 150 ms to wait.
    pid_t child =
        spawnHelper({"holdshutdown", "set", ready, "waitshutdown", "progress", "4", "150", "exit", "0"});
    ASSERT_TRUE(waitReady());
    const uint64_t start = getTickCount64();
    EXPECT_TRUE(stopProcess(static_cast<uint32_t>(child)));
    EXPECT_GE(getTickCount64() - start, 600u);
    EXPECT_EQ(exitCodeOf(child), 0) << "the process was killed although it reported progress";
}

TEST_F(ProcessControlTest, FailedShutdownWaitDoesNotReportTheProcessGone) {
    // With no handle the wait cannot be done, and that must not read as success: a caller would
    // otherwise go on as if the process had ended or had started.
    EXPECT_FALSE(waitForProcessShutdown(nullptr));
    EXPECT_FALSE(waitForProcessStartup(nullptr));
}

TEST_F(ProcessControlTest, ProcessHandleIsSignalledWhenTheProcessEnds) {
    const std::string ready = readyEvent();
    pid_t child = spawnHelper({"holdshutdown", "set", ready, "waitshutdown"});
    ASSERT_TRUE(waitReady());
    OSHandle process = openProcess(static_cast<uint32_t>(child));
    ASSERT_TRUE(process);
    EXPECT_EQ(getProcessIdOf(process), static_cast<uint32_t>(child));
    EXPECT_GE(process->pollDescriptor(), 0);
    // The helper is waiting for a shutdown request that is not sent, so the short wait has to run
    // out. Without this check a handle that is always signalled would pass the rest.
    EXPECT_FALSE(process->waitFor(20));
    EXPECT_TRUE(terminateProcess(process));
    EXPECT_TRUE(process->waitFor(5000));
    EXPECT_TRUE(process->tryAcquire()) << "an ended process stays signalled";
    EXPECT_TRUE(terminateProcess(process)) << "killing an ended process is no failure";
    // Reaped last on purpose: until then the ended child keeps its process id, so no new process
    // can take it while the handle is being checked.
    waitChild(child, 1000);
}

// ---- spawning ------------------------------------------------------------------------------

std::string readText(const std::string& path) {
    // A file that is missing or empty gives an empty string, so a failed child shows up in the
    // checks on the text.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ProcessControlTest, SpawnedChildGivesItsExitCodeAndIsReaped) {
    const struct {
        std::vector<std::string> script;
        uint32_t exitCode;
    } cases[] = {{{"exit", "0"}, 0}, {{"exit", "3"}, 3}, {{"kill-self"}, 1}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments{helperPath()};
        arguments.insert(arguments.end(), c.script.begin(), c.script.end());
        uint32_t pid = 0;
        OSHandle process = spawnProcess(helperPath(), arguments, &pid);
        ASSERT_TRUE(process) << c.script[0];
        EXPECT_EQ(getProcessIdOf(process), pid);
        ASSERT_TRUE(process->waitFor(5000));
        // None of the cases ends with 99, so a call that returns true without storing the code is
        // noticed.
        uint32_t code = 99;
        ASSERT_TRUE(getProcessExitCode(process, code));
        EXPECT_EQ(code, c.exitCode) << c.script[0];
        // The handle goes first, so the check below is on the process id alone. The test never
        // waits for the child itself: collecting it is left to the code behind the handle.
        process.reset();
        EXPECT_FALSE(openProcess(pid)) << "the ended child was left a zombie";
    }
}

TEST_F(ProcessControlTest, SpawnedChildIsRunningUntilKilled) {
    OSHandle process = spawnProcess(helperPath(), {helperPath(), "hang"});
    ASSERT_TRUE(process);
    uint32_t code = 99;
    // False means that there is no exit code yet, and the variable keeps its old value. After the
    // kill the same call gives true and 1, as in the kill-self case above.
    EXPECT_FALSE(getProcessExitCode(process, code));
    EXPECT_EQ(code, 99u);
    ASSERT_TRUE(terminateProcess(process));
    ASSERT_TRUE(process->waitFor(5000));
    EXPECT_TRUE(getProcessExitCode(process, code));
    EXPECT_EQ(code, 1u);

    // Cleared first so that the EBADF below is known to come from this call. The test process can
    // be opened by id, but an exit code is given just for children made by spawnProcess.
    errno = 0;
    EXPECT_FALSE(getProcessExitCode(openProcess(getCurrentProcessId()), code)) << "not a spawned child";
    EXPECT_EQ(errno, EBADF);
}

// The child starts clean: no descriptor of the parent beyond the standard streams, no blocked
// or ignored signal; and in the folder and with the output file asked for.
TEST_F(ProcessControlTest, SpawnedChildInheritsOnlyTheStandardStreams) {
    const std::string folder = tempPath(uniqueName("spawn-folder"));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string output = tempPath(uniqueName("spawn") + ".out");
    const int leaked = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC
    ASSERT_GE(leaked, 3);
    // Both the blocked mask and an ignored signal pass through fork and exec to the new program
    // unless they are reset. SIGUSR1 stands for the first and SIGUSR2 for the second.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore {
    }, previousAction{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previousAction), 0);

    SpawnOptions options;
    // The program is given as plain sh, so it has to be found through PATH.
    options.searchPath = true;
    options.workingFolder = folder;
    options.standardOutput = output;
    OSHandle process = spawnProcess(
        "sh", {"sh", "-c", "pwd; ls /proc/self/fd | wc -l; grep -E '^Sig(Blk|Ign)' /proc/self/status"},
        nullptr, options);
    // Saved at once, because the calls that put the signal state back may change errno.
    const int spawnError = errno;
    // The parent's signal state is put back before the first ASSERT on the result: a failed ASSERT
    // leaves the function, and later tests would then run with SIGUSR1 blocked and SIGUSR2
    // ignored.
    sigaction(SIGUSR2, &previousAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(leaked);
    ASSERT_TRUE(process) << spawnError;
    ASSERT_TRUE(process->waitFor(5000));
    uint32_t code = 99;
    ASSERT_TRUE(getProcessExitCode(process, code));
    EXPECT_EQ(code, 0u);

    std::istringstream lines(readText(output));
    std::string workingFolder, blockedLine, ignoredLine;
    int descriptors = 0;
    // The output is the folder, the count, the SigBlk line and the SigIgn line. Skipping white
    // space after the number takes its line end away, or the first getline would return an empty
    // line.
    lines >> workingFolder >> descriptors >> std::ws;
    std::getline(lines, blockedLine);
    std::getline(lines, ignoredLine);
    EXPECT_EQ(workingFolder, folder);
    EXPECT_EQ(descriptors, 4) << "ls counts 0, 1, 2 and the descriptor it reads the folder through";
    // The mask is the hexadecimal number after the tab, with signal n at bit n - 1. Where SIGUSR2
    // is 12, that is bit 11, or 0x800.
    auto maskOf = [](const std::string& line) {
        return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    };
    ASSERT_EQ(blockedLine.rfind("SigBlk:", 0), 0u) << blockedLine;
    ASSERT_EQ(ignoredLine.rfind("SigIgn:", 0), 0u) << ignoredLine;
    EXPECT_EQ(maskOf(blockedLine), 0u);
    EXPECT_EQ(maskOf(ignoredLine) & (1ull << (SIGUSR2 - 1)), 0u) << "SIGUSR2 stayed ignored";
    ::unlink(output.c_str());
    ::rmdir(folder.c_str());
}

TEST_F(ProcessControlTest, SpawnOfAMissingProgramFails) {
    const struct {
        const char* program;
        bool searchPath;
    } cases[] = {{"/nonexistent/program", false}, {"no-such-program-here", true}, {"", false}};
    for (const auto& c : cases) {
        SpawnOptions options;
        options.searchPath = c.searchPath;
        // Cleared so that an ENOENT left by the case before cannot pass for this one. The caller
        // must get the error from the call itself, not later from a child that ends at once, and
        // its pid variable stays as it was.
        errno = 0;
        uint32_t pid = 77;
        EXPECT_FALSE(spawnProcess(c.program, {}, &pid, options)) << c.program;
        EXPECT_EQ(errno, ENOENT) << c.program;
        EXPECT_EQ(pid, 77u);
    }
}

// ---- launching -----------------------------------------------------------------------------

std::wstring helperCommandLine(const std::vector<std::string>& script) {
    // The program path comes first because the launched program gets its whole argument list,
    // argument 0 included, from this line. Each word is quoted, so a path with a space stays one
    // argument.
    std::wstring line = quoteCommandLineArgument(widen(helperPath()));
    for (const std::string& word : script)
        line += L" " + quoteCommandLineArgument(widen(word));
    return line;
}

uint32_t readPid(const std::string& path) {
    std::ifstream in(path);
    // Stays 0 when the file is missing or does not begin with a number, and 0 is never the id of a
    // child process.
    uint32_t pid = 0;
    in >> pid;
    return pid;
}

TEST_F(ProcessControlTest, LaunchSucceedsAfterStartingUpSignalsRenewTheWindow) {
    // Two silences, each shorter than the window, longer than the window together.
    setProcessControlTimeouts({300, 3000, 500});
    uint32_t pid = 0;
    // With a window of 500 ms, the starting signal at 300 ms moves the limit to about 800 ms, and
    // success comes at about 600 ms. Without the renewal the launch would be given up at 500 ms.
    const uint64_t start = getTickCount64();
    ASSERT_TRUE(launchProcess(widen(helperPath()),
                              helperCommandLine({"holdshutdown", "sleep", "300", "starting", "sleep", "300",
                                                 "success", "waitshutdown"}),
                              pid));
    EXPECT_GE(getTickCount64() - start, 600u);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(openProcess(pid));
    EXPECT_TRUE(stopProcess(pid));
    EXPECT_FALSE(openProcess(pid)) << "the ended child must be reaped";
}

TEST_F(ProcessControlTest, LaunchFailsWhenTheProgramEndsBeforeReporting) {
    setProcessControlTimeouts({300, 3000, 5000});
    uint32_t pid = 4242;
    const uint64_t start = getTickCount64();
    // The window is 5000 ms here, so a return within half of that shows that the wait watches the
    // process as well as its reports. A failed start leaves the caller's pid alone.
    EXPECT_FALSE(startProcess(widen(helperPath()), helperCommandLine({"exit", "3"}), pid));
    EXPECT_LT(getTickCount64() - start, 2500u) << "the end of the process must end the wait";
    EXPECT_EQ(pid, 4242u);
}

TEST_F(ProcessControlTest, LaunchStopsAProgramThatNeverReports) {
    // A failed launch gives no process id back, so the helper writes its own id to this file
    // before it hangs. That is the way to check afterwards that it was really stopped.
    const std::string pidFile = tempPath(uniqueName("silent") + ".pid");
    uint32_t pid = 0;
    EXPECT_FALSE(launchProcess(widen(helperPath()), helperCommandLine({"writepid", pidFile, "hang"}), pid));
    EXPECT_EQ(pid, 0u);
    const uint32_t silent = readPid(pidFile);
    ASSERT_NE(silent, 0u);
    EXPECT_FALSE(openProcess(silent)) << "the silent program was left running";
}

TEST_F(ProcessControlTest, LaunchReportsAMissingProgram) {
    uint32_t pid = 99;
    EXPECT_FALSE(launchProcess(widen(tempPath("no-such-program")), L"x", pid));
    EXPECT_EQ(pid, 99u);
}

TEST_F(ProcessControlTest, ReportOfAnEarlierProcessDoesNotMakeALaunchSucceed) {
    // A program reported success and ended without closing the event (a crash): gone with it.
    EXPECT_EQ(exitCodeOf(spawnHelper({"open", "KolvPsStartSuccessful", "manual", "success", "crash", "0"})),
              0);
    setProcessControlTimeouts({100, 3000, 150});
    uint32_t pid = 0;
    // This helper never reports. The success event is manual reset, so if its signalled state had
    // outlived the crashed process, this launch would find it set and succeed at once.
    EXPECT_FALSE(launchProcess(widen(helperPath()), helperCommandLine({"hang"}), pid));
}

TEST_F(ProcessControlTest, LaunchedProgramGetsTheSplitArgumentsAndNoInheritedDescriptors) {
    int leaked = open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    const std::string reportFile = tempPath(uniqueName("report"));
    // Written by hand to test the splitting on the way to a real program: the quoted a b arrives
    // as one argument, and the backslash before the quote gives x"y. The report path is not
    // quoted, so it must hold no white space.
    const std::wstring line = quoteCommandLineArgument(widen(helperPath())) + L" report " +
                              widen(reportFile) + L" note \"a b\" note x\\\"y success";
    uint32_t pid = 0;
    ASSERT_TRUE(launchProcess(widen(helperPath()), line, pid));
    close(leaked);

    // The report is complete by now: success is the last word of the script, and launchProcess
    // returned true after that signal.
    std::ifstream in(reportFile);
    std::vector<std::string> args, fds;
    for (std::string row; std::getline(in, row);) {
        if (row.rfind("arg ", 0) == 0)
            args.push_back(row.substr(4));
        else if (row.rfind("fd ", 0) == 0)
            fds.push_back(row.substr(3));
    }
    const std::vector<std::string> expected = {helperPath(), "report", reportFile, "note",
                                               "a b",        "note",   "x\"y",     "success"};
    EXPECT_EQ(args, expected);
    // The message is built just on failure, when the list has an element, so front is not called
    // on an empty list.
    EXPECT_TRUE(fds.empty()) << "inherited descriptor " << fds.front();
    EXPECT_TRUE(stopProcess(pid));
}

// ---- single-instance guard -----------------------------------------------------------------

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The activation timeout and the debug sink are shared by all guards in the process, so
        // both are set for the test and undone in TearDown. The sink collects the text of refused
        // transitions for the tests to search.
        m_savedTimeout = SingleInstanceGuard::getActivationTimeout();
        SingleInstanceGuard::setActivationTimeout(200);
        setDebugOutputSink([this](const std::wstring& text) { m_debugOutput += text; });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed.
        setDebugOutputSink({});
        SingleInstanceGuard::setActivationTimeout(m_savedTimeout);
    }

    uint32_t m_savedTimeout = 0;
    std::wstring m_debugOutput;
};

TEST_F(GuardTest, TransitionsOutOfOrderAreRefusedAndLeaveTheState) {
    SingleInstanceGuard guard(widen(uniqueName("order")));
    EXPECT_THROW(guard.enterRunning(), SingleInstanceGuard::invalid_state_error);
    EXPECT_EQ(guard.getState(), SingleInstanceGuard::BIRTH);
    // A refused transition writes the condition that did not hold to the debug output, besides
    // throwing.
    EXPECT_NE(m_debugOutput.find(L"OSIL_Assert(STARTUP==m_currentState)"), std::wstring::npos);
    EXPECT_NE(m_debugOutput.find(L"LINE: 102"), std::wstring::npos);
    EXPECT_THROW(guard.enterShutdown(), SingleInstanceGuard::invalid_state_error);

    ASSERT_TRUE(guard.enterStartup());
    // Caught by hand because the text is checked as well as the type. The failure line is reached
    // when the second call does not throw.
    try {
        guard.enterStartup();
        ADD_FAILURE() << "second enterStartup accepted";
    } catch (const SingleInstanceGuard::invalid_state_error& e) {
        EXPECT_STREQ(e.what(), "SingleInstanceGuard::invalid_state_error: unexpected state transition");
    }
    EXPECT_NE(m_debugOutput.find(L"BIRTH==m_currentState"), std::wstring::npos);
    // The refused call has changed nothing, so the guard can still go through running to shutdown
    // in the regular order.
    EXPECT_EQ(guard.getState(), SingleInstanceGuard::STARTUP);
    guard.enterRunning();
    guard.enterShutdown();
    EXPECT_EQ(guard.getState(), SingleInstanceGuard::SHUTDOWN);
}

TEST_F(GuardTest, SecondInstanceActivatesTheRunningOneAndEnds) {
    // The backslash separates two parts of the name and may not reach the lock file as it is:
    // there it becomes an underscore. The prefix with its backslash has 10 characters, which is
    // why substr(10) below gives the unique part.
    const std::string name = "Brontheim\\" + uniqueName("Guard");
    SingleInstanceGuard first(widen(name));
    ASSERT_TRUE(first.enterStartup());
    // The lock file carries the underscore, the activate event the name as given.
    const std::string lockFile = SingleInstanceGuard::lockFilePath(widen(name));
    EXPECT_NE(lockFile.find("Brontheim_" + name.substr(10) + ".lock"), std::string::npos) << lockFile;
    struct stat info {};
    EXPECT_EQ(stat(lockFile.c_str(), &info), 0);
    ASSERT_TRUE(first.getActivateEvent());
    first.enterRunning();

    // The helper has ended before the event is looked at, so its signal must already be there. The
    // first wait uses it up, and the second finds nothing.
    EXPECT_EQ(exitCodeOf(spawnHelper({"guard", name})), 10);
    EXPECT_TRUE(first.getActivateEvent()->waitFor(1000));
    EXPECT_FALSE(first.getActivateEvent()->waitFor(0)) << "auto reset";
}

TEST_F(GuardTest, InstanceStillStartingMakesTheNewcomerTimeOut) {
    const std::wstring name = widen(uniqueName("hung"));
    SingleInstanceGuard first(name);
    ASSERT_TRUE(first.enterStartup());
    // Two guards of one process shut each other out just as those of two processes do, so no
    // helper is needed here.
    SingleInstanceGuard second(name);
    const uint64_t start = getTickCount64();
    EXPECT_THROW(second.enterStartup(), SingleInstanceGuard::activation_timeout_error);
    EXPECT_GE(getTickCount64() - start, 200u);
    // The failed guard has already left BIRTH, and enterStartup is refused from other states.
    // Another try needs a new guard, as the third one below.
    EXPECT_EQ(second.getState(), SingleInstanceGuard::STARTUP);
    // The running instance answers once it has started.
    first.enterRunning();
    SingleInstanceGuard third(name);
    EXPECT_FALSE(third.enterStartup());
}

TEST_F(GuardTest, NewcomerWaitsForAnInstanceThatFinishesStartingUp) {
    SingleInstanceGuard::setActivationTimeout(5000);
    const std::wstring name = widen(uniqueName("handover"));
    SingleInstanceGuard first(name);
    ASSERT_TRUE(first.enterStartup());
    // The newcomer may reach the lock before or after the first guard enters running. Both orders
    // must end the same way: it finds a running instance, activates it and gets false.
    auto newcomer = std::async(std::launch::async, [&] {
        SingleInstanceGuard second(name);
        return second.enterStartup();
    });
    first.enterRunning();
    ASSERT_EQ(newcomer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(newcomer.get());
    EXPECT_TRUE(first.getActivateEvent()->waitFor(1000));
}

TEST_F(GuardTest, InstanceThatEndsWhileShuttingDownHandsOver) {
    SingleInstanceGuard::setActivationTimeout(5000);
    const std::string name = uniqueName("shutdown");
    const std::string readyName = uniqueName("ready");
    EventHandle ready = openNamedEventObject(widen(readyName), true, false);
    // The old instance reports ready after it has entered shutdown, so the newcomer meets it in
    // its last 150 ms and has to wait for its end.
    pid_t old =
        spawnHelper({"guard", name, "running", "shutdown", "set", readyName, "sleep", "150", "exit", "0"});
    ASSERT_TRUE(ready->waitFor(5000));
    SingleInstanceGuard newcomer(widen(name));
    EXPECT_TRUE(newcomer.enterStartup()) << "the lock of an ended instance counts as abandoned";
    // Reaped after the newcomer has taken over, so the handover must work while the ended process
    // is still a zombie.
    EXPECT_EQ(exitCodeOf(old), 0);
}

TEST_F(GuardTest, CrashedOwnerLeavesTheGuardToTheNextInstance) {
    // Crashed while starting (holding the lock), and crashed while running (lock free).
    const std::vector<std::vector<std::string>> endings = {{"kill-self"}, {"running", "crash", "0"}};
    for (const auto& ending : endings) {
        // A new name for each ending keeps the second case from meeting the lock file of the
        // first.
        const std::string name = uniqueName("crash");
        std::vector<std::string> script{"guard", name};
        script.insert(script.end(), ending.begin(), ending.end());
        // The owner has to be gone before the next guard tries. True then means that this guard is
        // the instance now, whether the lock was still held at the crash or already free.
        waitChild(spawnHelper(script), 5000);
        SingleInstanceGuard next(widen(name));
        EXPECT_TRUE(next.enterStartup()) << ending.front();
    }
}

} // namespace
