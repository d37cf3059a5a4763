// The host program as a real process on a temporary data root: its command line answered or
// refused before anything starts, start-up report, stop by SIGINT, SIGTERM, SIGHUP (more of them
// while it stops being the same stop) and the named shutdown event, a second instance, a hung
// first instance, a broken start-up, and a restart through the restart utility when it is built.
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Host/tests/HostTestSupport.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/HostProcessRig.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

using namespace DidaruzuDovodoro;

namespace {

constexpr uint32_t START_TIMEOUT_MS = 30000;
constexpr uint32_t EXIT_TIMEOUT_MS = 30000;

// Positions of the lines in the text, in the order given; false when one is missing or out of order.
bool inOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t position = 0;
    for (const std::string& line : lines) {
        position = text.find(line, position);
        if (position == std::string::npos)
            return false;
        position += line.size();
    }
    return true;
}

std::atomic<int> g_rootCounter{0};

// One data root, registry and event namespace per test; the host finds its module list in the
// RAM root's "Bin" folder.
class HostProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = "host" + std::to_string(++g_rootCounter);
        m_root = hosttest::makeFolder(name);
        ::setenv("BRONTHEIM_HOME", m_root.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_root + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("hostproc" + std::to_string(::getpid()) + "-" + name).c_str(), 1);
        ::unsetenv("BRONTHEIM_ACTIVATION_TIMEOUT_MS");
        writeModuleList("PSUtils\n");
        std::filesystem::create_directories(m_root + "Common");
        std::filesystem::copy(BUILTIN_ARCHIVE_ROOT, m_root + "Common/Modules",
                              std::filesystem::copy_options::recursive);
        // Held from before the start, so that the host's report cannot vanish with its handle.
        m_startSuccessful = OSIL::createStartSuccessfulEvent();
        ASSERT_NE(m_startSuccessful, nullptr);
    }

    // The children still running are killed and reaped as m_children goes.
    void TearDown() override {
        for (pid_t pid : m_strangers)
            ::kill(pid, SIGKILL);
    }

    // Starts a program with the test's environment and its console streams in name + ".out"/".err".
    pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& name) {
        testsupport::ChildProcess child = testsupport::ChildProcess::start(
            arguments, {.program = program,
                        .output = testsupport::Redirect::file(m_root + name + ".out"),
                        .error = testsupport::Redirect::file(m_root + name + ".err")});
        EXPECT_TRUE(child.started()) << program << ": " << std::strerror(child.startError());
        const pid_t pid = child.pid();
        if (child)
            m_children.insert_or_assign(pid, std::move(child)); // an entry under a reused pid has been reaped
        return pid;
    }

    // Exit code of a child started by spawn within the time, or -1 (it is then killed and reaped).
    int waitForExit(pid_t pid, uint32_t timeoutMs) {
        const auto child = m_children.find(pid);
        return child == m_children.end() ? -1 : child->second.exitCode(std::chrono::milliseconds(timeoutMs));
    }

    bool isRunning(pid_t pid) {
        const auto child = m_children.find(pid);
        return child != m_children.end() && child->second.running();
    }

    void writeModuleList(const std::string& content) {
        hosttest::writeFile(m_root + "Bin/module.conf", content);
    }

    pid_t startHost(const std::string& name, const std::vector<std::string>& extraArguments = {}) {
        std::vector<std::string> arguments{HOST_PROGRAM};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        return spawn(HOST_PROGRAM, arguments, name);
    }

    // Waits for "KolvPsStartSuccessful"; false when the host ends first or the time runs out.
    bool waitForStart(pid_t pid) {
        return testsupport::waitForHostStart(pid, std::chrono::milliseconds(START_TIMEOUT_MS));
    }

    bool startSuccessfulIsSet() {
        OSIL::NamedEventState state;
        return OSIL::queryNamedEvent(*m_startSuccessful, state) && state.signalled;
    }

    // A config.vrg that turns the host's log file on at DEBUG.
    void enableDebugLog() {
        hosttest::writeFile(m_root + "Common/config.vrg",
                            "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                            "\"LoggingThreshold\"=\"DEBUG\"\n");
    }

#ifdef PHASE_MODULE
    // Common/Modules/<name>/<name>.module holding the phase module, failing as failIn says.
    void makePhaseModule(const std::string& name, const std::string& failIn) {
        testsupport::writeModuleArchive(
            m_root,
            {.name = name, .items = testsupport::moduleConfigItem("failIn", failIn), .library = PHASE_MODULE},
            std::chrono::milliseconds(EXIT_TIMEOUT_MS));
    }
#endif

    // A config.vrg that turns the host's log file on at DEBUG and sets "Marker".
    static std::string configWithMarker(const std::string& marker) {
        return "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
               "\"LoggingThreshold\"=\"DEBUG\"\n\"Marker\"=\"" +
               marker + "\"\n";
    }
    std::string configPath() const {
        return m_root + "Common/config.vrg";
    }
    std::string configurationText() {
        return hosttest::readFile(m_root + "Common/BrontheimVoice/Configuration.txt");
    }
    std::string digestText() {
        return hosttest::readFile(m_root + "Common/LastVrgMd5FileName.txt");
    }

    // config.vrg as iconv converts text from the given encoding into UTF-16 (with its mark).
    void writeUtf16Config(const std::string& text, const std::string& from) {
        hosttest::writeFile(m_root + "config.src", text);
        const pid_t iconv =
            spawn("/usr/bin/iconv",
                  {"iconv", "-f", from, "-t", "UTF-16", "-o", configPath(), m_root + "config.src"}, "iconv");
        ASSERT_EQ(waitForExit(iconv, EXIT_TIMEOUT_MS), 0) << consoleOf("iconv.err");
    }

    // Starts the host, waits for its start report and stops it.
    void runOnce(const std::string& name) {
        ASSERT_TRUE(m_startSuccessful->reset());
        const pid_t host = startHost(name);
        ASSERT_TRUE(waitForStart(host)) << logFile("BrontheimVoice_stderr.txt");
        OSIL::signalShutdownEvent(static_cast<uint32_t>(host));
        ASSERT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 0);
    }

    std::string logFile(const std::string& name) {
        return hosttest::readFile(m_root + "Log/" + name);
    }
    std::string consoleOf(const std::string& file) {
        return hosttest::readFile(m_root + file);
    }

    std::string m_root;
    OSIL::EventHandle m_startSuccessful;
    std::map<pid_t, testsupport::ChildProcess> m_children;
    std::vector<pid_t> m_strangers; // started by others: killed, never reaped here
};

const std::vector<std::string> SHUTDOWN_LINES = {
    "Waiting for external shutdown event or a SIGINT (Ctrl-C).",
    "uberShutdown complete.",
    "... shutdown complete!",
};

// --help, --version and a refused command line end the run before the guard, the streams and the
// log: the data root gets no log folder and the guard's lock file is not made.
TEST_F(HostProcessTest, CommandLineIsAnsweredOrRefusedBeforeAnythingStarts) {
    const std::string missing = m_root + "no-such.vrg";
    const std::string folder = m_root + "a-folder";
    std::filesystem::create_directories(folder);
    const std::string tryHelp = "Try 'BrontheimVoice --help'.\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        {{"--version"}, 0, std::string("BrontheimVoice ") + BRONTHEIM_VERSION + "\n", ""},
        {{"-l", "en_US", "--version"}, 0, std::string("BrontheimVoice ") + BRONTHEIM_VERSION + "\n", ""},
        {{"--bogus"}, 2, "", "BrontheimVoice: unknown option --bogus\n" + tryHelp},
        {{"-c", configPath(), "-x"}, 2, "", "BrontheimVoice: unknown option -x\n" + tryHelp},
        {{"stray"}, 2, "", "BrontheimVoice: unexpected argument stray\n" + tryHelp},
        {{"-c", missing}, 2, "", "BrontheimVoice: -c " + missing + ": No such file or directory\n"},
        {{"-o", "Anna", "-c", folder}, 2, "", "BrontheimVoice: -c " + folder + ": Is a directory\n"},
        // The file's name as the terminal is shown it: escaped.
        {{"-c", m_root + "no\x1b[2J\r\nforged.vrg"},
         2,
         "",
         "BrontheimVoice: -c " + m_root + "no\\x1B[2J\\r\\nforged.vrg: No such file or directory\n"},
        {{"-c"}, 2, "", "BrontheimVoice: -c needs a value\n" + tryHelp},
        {{"-l", "en_US", "-o"}, 2, "", "BrontheimVoice: -o needs a value\n" + tryHelp},
    };
    enableDebugLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const pid_t host = startHost("cli", c.arguments);
        EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), c.exitCode);
        EXPECT_EQ(consoleOf("cli.out"), c.output);
        EXPECT_EQ(consoleOf("cli.err"), c.errors);
    }
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const pid_t host = startHost("help", {help});
        EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 0);
        EXPECT_EQ(consoleOf("help.err"), "");
        const std::string usage = consoleOf("help.out");
        EXPECT_EQ(usage.rfind("usage: BrontheimVoice [-c FILE] [-l LANG] [-f PACKAGE] [-o OPERATOR]\n", 0),
                  0u)
            << usage;
        for (const char* line : {"\n  -c FILE ", "\n  -l LANG ", "\n  -f PACKAGE ", "\n  -o OPERATOR ",
                                 "\n  -h, --help ", "\n  --version "})
            EXPECT_NE(usage.find(line), std::string::npos) << line << "\n" << usage;
    }
    EXPECT_FALSE(std::filesystem::exists(m_root + "Log")) << "the host started";
    EXPECT_FALSE(std::filesystem::exists(SingleInstanceGuard::lockFilePath(L"Vextrel")))
        << "the guard was taken";
    EXPECT_FALSE(startSuccessfulIsSet());
}

// The command lines the console tool and the restart utility give the host start it: the switches
// in any order, values that begin with '-', a readable -c file (-l names a voice module, which
// this data root has none of).
TEST_F(HostProcessTest, HostSwitchesWithTheirValuesStartTheHost) {
    hosttest::writeFile(configPath(), configWithMarker("from -c"));
    const pid_t host =
        startHost("host", {"-f", m_root + "no-such-package.zip", "-o", "-Anna-", "-c", configPath()});
    ASSERT_TRUE(waitForStart(host)) << logFile("BrontheimVoice_stderr.txt");
    OSIL::signalShutdownEvent(static_cast<uint32_t>(host));
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 0);
    EXPECT_EQ(consoleOf("host.err"), "");
    EXPECT_NE(configurationText().find("Marker=from -c\r\n"), std::string::npos) << configurationText();
}

TEST_F(HostProcessTest, StopsOnSigintSigtermAndSighup) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(m_root + "Log/logShutdownTime.log");
        m_startSuccessful->reset();
        const pid_t host = startHost("host");
        ASSERT_TRUE(waitForStart(host));
        ASSERT_EQ(::kill(host, signal), 0);
        EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 0);

        const std::string out = logFile("BrontheimVoice_stdout.txt");
        // The start is reported just before the waiting line, so a signal may come before it.
        EXPECT_NE(out.find(SHUTDOWN_LINES[0]), std::string::npos) << out;
        EXPECT_TRUE(inOrder(out, {"SIGINT\n", SHUTDOWN_LINES[1], SHUTDOWN_LINES[2]})) << out;
        const std::string err = logFile("BrontheimVoice_stderr.txt");
        EXPECT_TRUE(inOrder(err, {"Initializing\n", "Initialization successful\n"})) << err;
        EXPECT_TRUE(hosttest::fileExists(m_root + "Log/logShutdownTime.log"));
    }
}

#ifdef PHASE_MODULE
// Stop signals that come while the host stops, again and of the other kinds, are the same stop:
// the shutdown goes on to its end and the host exits 0 (a second SIGINT or SIGTERM used to end it
// at once, exit code 130 or 143). A module holds the shutdown until the signals have been sent.
TEST_F(HostProcessTest, StopSignalsWhileTheHostStopsAreTheSameStop) {
    const std::string hold = "hold-" + std::to_string(::getpid());
    const OSIL::EventHandle held = OSIL::openNamedEventObject(OSIL::widen(hold + ".Held"), true, false);
    const OSIL::EventHandle release = OSIL::openNamedEventObject(OSIL::widen(hold + ".Release"), true, false);
    ASSERT_TRUE(held && release);
    enableDebugLog();
    testsupport::writeModuleArchive(m_root,
                                    {.name = "Holding",
                                     .items = testsupport::moduleConfigItem("holdShutdown", hold),
                                     .library = PHASE_MODULE},
                                    std::chrono::milliseconds(EXIT_TIMEOUT_MS));
    writeModuleList("PSUtils\nHolding\n");
    const pid_t host = startHost("host");
    ASSERT_TRUE(waitForStart(host)) << logFile("BrontheimVoice_stderr.txt");
    ASSERT_EQ(::kill(host, SIGTERM), 0);
    ASSERT_TRUE(held->waitFor(EXIT_TIMEOUT_MS)) << logFile("BrontheimVoice_stdout.txt");
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGINT})
        ASSERT_EQ(::kill(host, signal), 0);
    ASSERT_TRUE(release->set());
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 0);

    const std::string out = logFile("BrontheimVoice_stdout.txt");
    EXPECT_TRUE(inOrder(out, {"SIGINT\n", SHUTDOWN_LINES[1], SHUTDOWN_LINES[2]})) << out;
    EXPECT_EQ(out.find("SIGINT\n"), out.rfind("SIGINT\n")) << out;
    const std::string log = logFile("BrontheimVoice.log");
    EXPECT_TRUE(inOrder(log, {"shutting down module 'Holding'", "shutting down module 'PSUtils'",
                              "Flushing Logger(s) after shutdown"}))
        << log;
}
#endif

TEST_F(HostProcessTest, StopsOnItsNamedShutdownEvent) {
    const pid_t host = startHost("host");
    ASSERT_TRUE(waitForStart(host));
    EXPECT_TRUE(startSuccessfulIsSet());
    OSIL::signalShutdownEvent(static_cast<uint32_t>(host));
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 0);

    const std::string out = logFile("BrontheimVoice_stdout.txt");
    EXPECT_TRUE(inOrder(out, SHUTDOWN_LINES)) << out;
    EXPECT_EQ(out.find("SIGINT\n"), std::string::npos);
    EXPECT_TRUE(hosttest::fileExists(m_root + "Log/logShutdownTime.log"));
    // The platform objects wrote the configuration mirror at start-up.
    EXPECT_TRUE(hosttest::fileExists(m_root + "Common/BrontheimVoice/Configuration.txt"));
}

TEST_F(HostProcessTest, StartRemovesTheEventsOfAKilledHost) {
    const pid_t killed = startHost("killed");
    ASSERT_TRUE(waitForStart(killed));
    const std::string shutdownEvent = OSIL::narrow(OSIL::shutdownEventName(static_cast<uint32_t>(killed)));
    const std::string object = OSIL::runtimeFolderPath() + "/brontheim+" + OSIL::posix::ipcNamespace() + "+" +
                               OSIL::posix::escapeIpcName(shutdownEvent);
    ::kill(killed, SIGKILL);
    ASSERT_EQ(waitForExit(killed, EXIT_TIMEOUT_MS), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(object)) << "a killed holder leaves its event behind";

    runOnce("next");
    EXPECT_FALSE(std::filesystem::exists(object));
    const std::string out = logFile("BrontheimVoice_stdout.txt");
    EXPECT_NE(out.find("Removed "), std::string::npos) << out;
}

// A run-time folder that others may reach is a failed start-up (1), not one of the log folder or
// the standard streams (3); the terminal is told which event, which folder and why.
TEST_F(HostProcessTest, RefusedRunTimeFolderFailsTheStartNamingTheFolderAndWhy) {
    const std::string runtime = m_root + "open-runtime";
    std::filesystem::create_directories(runtime + "/brontheim");
    // $XDG_RUNTIME_DIR itself this user's own, else it is passed over for the data root's run/.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::filesystem::permissions(runtime + "/brontheim", std::filesystem::perms::all);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const pid_t host = startHost("refused");
    const int exitCode = waitForExit(host, EXIT_TIMEOUT_MS);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");

    EXPECT_EQ(exitCode, 1);
    const std::string errors = consoleOf("refused.err");
    EXPECT_NE(errors.find("Host start-up failed: Cannot create the process events: the event KolvShutdownPs" +
                          std::to_string(host) + ": the run-time folder " + runtime +
                          "/brontheim is open to its group or others (mode 0777); only its owner may have "
                          "access (mode 0700)\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("Initializing"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::is_empty(runtime + "/brontheim"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "Log/BrontheimVoice_stderr.txt"));
}

TEST_F(HostProcessTest, SecondInstanceRefocusesTheFirstAndLeavesItsFilesAlone) {
    const pid_t first = startHost("first");
    ASSERT_TRUE(waitForStart(first));
    OSIL::EventHandle activate = OSIL::openNamedEventObject(L"Vextrel.Activate", false, false);
    ASSERT_NE(activate, nullptr);

    const pid_t second = startHost("second");
    EXPECT_EQ(waitForExit(second, EXIT_TIMEOUT_MS), 0);
    EXPECT_NE(consoleOf("second.err").find("Another instance is running; signaled it to refocus.\n"),
              std::string::npos)
        << consoleOf("second.err");
    EXPECT_TRUE(activate->waitFor(0));
    EXPECT_TRUE(isRunning(first));

    // The first instance's console file still holds its start-up.
    EXPECT_NE(logFile("BrontheimVoice_stderr.txt").find("Initialization successful"), std::string::npos);

    ASSERT_EQ(::kill(first, SIGINT), 0);
    EXPECT_EQ(waitForExit(first, EXIT_TIMEOUT_MS), 0);
    EXPECT_TRUE(inOrder(logFile("BrontheimVoice_stdout.txt"), SHUTDOWN_LINES));
}

TEST_F(HostProcessTest, InstanceThatDoesNotAnswerIsReported) {
    hosttest::writeFile(m_root + "Common/BrontheimVoice/Systring/systring.vtx",
                        "1000,The other terminal does not answer.\n1001,Already running\n");
    SingleInstanceGuard hung(L"Vextrel");
    ASSERT_TRUE(hung.enterStartup());
    ::setenv("BRONTHEIM_ACTIVATION_TIMEOUT_MS", "100", 1);

    const pid_t host = startHost("host");
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 2);
    const std::string err = consoleOf("host.err");
    EXPECT_TRUE(inOrder(err, {"Already running: The other terminal does not answer.\n",
                              "Another instance is running; it could not be signaled to refocus.\n"}))
        << err;
    EXPECT_FALSE(hosttest::fileExists(m_root + "Log/BrontheimVoice_stdout.txt"));
}

TEST_F(HostProcessTest, BrokenStartUpExitsNonZeroAndNeverReportsSuccess) {
    hosttest::writeFile(m_root + "Log/BrontheimVoice_stderr.txt", "the previous run\n");
    writeModuleList("PSUtils\nNoSuchModule\n");

    const pid_t host = startHost("host");
    EXPECT_FALSE(waitForStart(host));
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 1);
    EXPECT_FALSE(startSuccessfulIsSet());

    EXPECT_EQ(logFile("BrontheimVoice_stderr.txt.backup"), "the previous run\n");
    const std::string err = logFile("BrontheimVoice_stderr.txt");
    EXPECT_TRUE(inOrder(err, {"Initializing\n", "DidaruzuDovodoro::uberInit caught exception: ",
                              "Exception thrown during initialization: "}))
        << err;
    EXPECT_EQ(err.find("Initialization successful"), std::string::npos);
    const std::string out = logFile("BrontheimVoice_stdout.txt");
    EXPECT_EQ(out.find("shutdown complete"), std::string::npos) << out;
}

// The last run's stdout file is replaced by a new one: its lines are gone, and a link left at its
// place is replaced, never followed into the file it names.
TEST_F(HostProcessTest, StartReplacesTheLastStdoutFileWithoutFollowingALink) {
    std::filesystem::create_directories(m_root + "Log");
    hosttest::writeFile(m_root + "elsewhere.txt", "not the host's\n");
    std::filesystem::create_symlink(m_root + "elsewhere.txt", m_root + "Log/BrontheimVoice_stdout.txt");
    runOnce("linked");
    EXPECT_EQ(hosttest::readFile(m_root + "elsewhere.txt"), "not the host's\n");
    EXPECT_FALSE(std::filesystem::is_symlink(m_root + "Log/BrontheimVoice_stdout.txt"));
    EXPECT_TRUE(inOrder(logFile("BrontheimVoice_stdout.txt"), SHUTDOWN_LINES));

    std::string lastRun;
    for (int i = 0; i < 200; ++i)
        lastRun += "a line of the last run\n";
    hosttest::writeFile(m_root + "Log/BrontheimVoice_stdout.txt", lastRun);
    runOnce("again");
    const std::string out = logFile("BrontheimVoice_stdout.txt");
    EXPECT_EQ(out.find("a line of the last run"), std::string::npos) << out;
    EXPECT_TRUE(inOrder(out, SHUTDOWN_LINES)) << out;
}

TEST_F(HostProcessTest, ShutdownLogShowsTheModulesBetweenTheMarkers) {
    enableDebugLog();
    const pid_t host = startHost("host");
    ASSERT_TRUE(waitForStart(host));
    OSIL::signalShutdownEvent(static_cast<uint32_t>(host));
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 0);
    const std::string log = logFile("BrontheimVoice.log");
    EXPECT_TRUE(inOrder(log, {"STARTUP - Last shutdown duration not available.", "Progress 10 of 10",
                              "SHUTDOWN - " + std::string(160, '-'), "shutting down module 'PSUtils'",
                              "SHUTDOWN - " + std::string(160, '*'), "Flushing Logger(s) after shutdown"}))
        << log;
}

#ifdef PHASE_MODULE
TEST_F(HostProcessTest, ModuleFailingAtStartUpHasTheOthersShutDownAndLogged) {
    enableDebugLog();
    makePhaseModule("Failing", "initialize");
    writeModuleList("PSUtils\nFailing\n");
    const pid_t host = startHost("host");
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 1);
    EXPECT_FALSE(startSuccessfulIsSet());
    const std::string log = logFile("BrontheimVoice.log");
    EXPECT_TRUE(inOrder(log, {"Initializing 'PSUtils'", "Initializing 'Failing'",
                              "shutting down module 'Failing'", "shutting down module 'PSUtils'"}))
        << log;
    EXPECT_EQ(log.find("Running 'PSUtils'"), std::string::npos);
}
#endif

TEST_F(HostProcessTest, StartOnAnEmptyDataRootNamesTheMissingModuleListOnTheTerminal) {
    std::filesystem::remove_all(m_root + "Bin");
    std::filesystem::remove_all(m_root + "Common");
    const pid_t host = startHost("host");
    EXPECT_EQ(waitForExit(host, EXIT_TIMEOUT_MS), 1);
    EXPECT_FALSE(startSuccessfulIsSet());

    const std::string moduleList = m_root + "Bin/module.conf";
    const std::string terminal = consoleOf("host.err");
    EXPECT_TRUE(inOrder(
        terminal,
        {"BrontheimVoice: start-up failed: failed to open module configuration file " + moduleList + "\n",
         "BrontheimVoice: the full report is in " + m_root + "Log/BrontheimVoice_stderr.txt\n"}))
        << terminal;
    EXPECT_EQ(terminal.find("configuration file\n"), std::string::npos) << "the cause was said twice";

    // No log file was made: the start-up's log lines went to the error stream, in order.
    EXPECT_FALSE(hosttest::fileExists(m_root + "Log/BrontheimVoice.log"));
    const std::string err = logFile("BrontheimVoice_stderr.txt");
    EXPECT_TRUE(inOrder(
        err, {"Initializing\n", "INFO  STARTUP - " + std::string(160, '*'), "INFO  STARTUP - Importing file",
              "WARN  IMPORT_REG - Config file doesn't exist. Skipping",
              "FATAL DidaruzuDovodoro::InProcessModuleLoader - failed to open module configuration file " +
                  moduleList,
              "Exception thrown during initialization: failed to open module configuration file"}))
        << err;
}

TEST_F(HostProcessTest, StartUpLinesBeforeTheLogFileExistsReachItInOrder) {
    hosttest::writeFile(configPath(),
                        configWithMarker("early") + "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n");
    runOnce("host");
    const std::string log = logFile("BrontheimVoice.log");
    EXPECT_TRUE(
        inOrder(log, {"INFO  STARTUP - " + std::string(160, '*'), "INFO  STARTUP - Reading flash root",
                      "DEBUG IMPORT_REG - Entering IMPORTREG_importFile",
                      "INFO  IMPORT_REG - Opening Config File <" + configPath() + ">",
                      "WARN  IMPORT_REG - Ignoring key outside the configuration",
                      "DEBUG STARTUP - Last shutdown duration not available."}))
        << log;
}

// The configuration manager applies Configuration.txt at every start, clearing each source it
// names first, so the file must hold what the import wrote.
TEST_F(HostProcessTest, ConfigurationSurvivesAStartWithoutItsFile) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "missing");
        const std::string marker = locked ? "second" : "first";
        hosttest::writeFile(configPath(), configWithMarker(marker));
        runOnce("host");
        EXPECT_NE(configurationText().find("Marker=" + marker + "\r\n"), std::string::npos)
            << configurationText();

        int holder = -1;
        if (locked) {
            holder = ::open(configPath().c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else {
            std::filesystem::remove(configPath());
        }
        runOnce("host");
        if (holder >= 0)
            ::close(holder);

        // The log of the second start exists only while "LoggingThreshold" survives.
        EXPECT_NE(logFile("BrontheimVoice.log")
                      .find(locked ? "Config file not read; keeping the current configuration"
                                   : "Config file doesn't exist. Skipping"),
                  std::string::npos);
        EXPECT_NE(configurationText().find("Marker=" + marker + "\r\n"), std::string::npos)
            << configurationText();
    }
}

TEST_F(HostProcessTest, ConfigFileThatCannotBeUsedKeepsThePreviousConfiguration) {
    enum class Bad { Binary, Utf16BeyondOneByte };
    for (const Bad bad : {Bad::Binary, Bad::Utf16BeyondOneByte}) {
        SCOPED_TRACE(static_cast<int>(bad));
        const std::string marker = bad == Bad::Binary ? "before binary" : "before utf16";
        hosttest::writeFile(configPath(), configWithMarker(marker));
        runOnce("host");
        const std::string digest = digestText();
        ASSERT_FALSE(digest.empty());

        if (bad == Bad::Binary)
            hosttest::writeFile(configPath(), hosttest::readFile(HOST_PROGRAM).substr(0, 4096));
        else
            writeUtf16Config(configWithMarker("\u03A9 replaced"), "UTF-8");
        runOnce("host");

        EXPECT_NE(logFile("BrontheimVoice.log")
                      .find("ERROR IMPORT_REG - Config file <" + configPath() + "> refused: "),
                  std::string::npos)
            << logFile("BrontheimVoice.log");
        EXPECT_NE(configurationText().find("Marker=" + marker + "\r\n"), std::string::npos)
            << configurationText();
        EXPECT_EQ(digestText(), digest);
    }
}

TEST_F(HostProcessTest, Utf16ConfigFileWithItsByteOrderMarkIsImported) {
    writeUtf16Config(configWithMarker("caf\xE9"), "ISO-8859-1");
    ASSERT_EQ(hosttest::readFile(configPath()).substr(0, 2), "\xFF\xFE");
    runOnce("host");
    EXPECT_NE(configurationText().find("Marker=caf\xC3\xA9\r\n"), std::string::npos) << configurationText();
    EXPECT_NE(logFile("BrontheimVoice.log").find("Activating new value"), std::string::npos);
}

#ifdef REVIVER_PROGRAM
// The pid the single-instance lock file records (its first word).
pid_t guardOwner() {
    const std::string record = hosttest::readFile(SingleInstanceGuard::lockFilePath(L"Vextrel"));
    return static_cast<pid_t>(std::atol(record.c_str()));
}

TEST_F(HostProcessTest, RestartUtilityStopsAndRelaunchesTheHost) {
    const pid_t first = startHost("first");
    ASSERT_TRUE(waitForStart(first));
    ASSERT_EQ(guardOwner(), first);
    ASSERT_TRUE(m_startSuccessful->reset());

    ::setenv("BRONTHEIM_REVIVER_SETTLE_MS", "0", 1);
    ::setenv("BRONTHEIM_REVIVER_START_WINDOW_MS", std::to_string(START_TIMEOUT_MS).c_str(), 1);
    const std::string commandLine = OSIL::narrow(OSIL::quoteCommandLineArgument(OSIL::widen(HOST_PROGRAM)));
    const pid_t reviver = spawn(REVIVER_PROGRAM,
                                {REVIVER_PROGRAM, "-PsExePath", HOST_PROGRAM, "-PsCmdLine", commandLine,
                                 "-PsProcId", std::to_string(first)},
                                "reviver");
    EXPECT_EQ(waitForExit(reviver, EXIT_TIMEOUT_MS), 0) << consoleOf("reviver.err");
    EXPECT_EQ(waitForExit(first, EXIT_TIMEOUT_MS), 0);
    EXPECT_TRUE(startSuccessfulIsSet());

    const pid_t second = guardOwner();
    ASSERT_GT(second, 0);
    ASSERT_NE(second, first);
    m_strangers.push_back(second);
    OSIL::OSHandle process = OSIL::openProcess(static_cast<uint32_t>(second));
    ASSERT_NE(process, nullptr);
    OSIL::signalShutdownEvent(static_cast<uint32_t>(second));
    EXPECT_TRUE(process->waitFor(EXIT_TIMEOUT_MS));
    EXPECT_TRUE(inOrder(logFile("BrontheimVoice_stdout.txt"), SHUTDOWN_LINES));
}
#endif

} // namespace

#ifdef SHIPPED_MODULE_LIST
// A voice change puts the new voice module's list in place of the shipped one: each shipped voice
// module lists the shipped modules, with its own name for the voice.
TEST(ShippedModuleLists, EveryVoiceModuleListsTheShippedModulesWithItsOwnVoice) {
    const auto modules = [](const std::filesystem::path& file) {
        std::vector<std::string> names;
        std::istringstream lines(testsupport::readFile(file.string()));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                names.push_back(line);
        return names;
    };
    const std::filesystem::path shippedList(SHIPPED_MODULE_LIST);
    const std::vector<std::string> shipped = modules(shippedList);
    const auto voice = std::find_if(shipped.begin(), shipped.end(), [](const std::string& name) {
        return name.rfind("VoiceModule_", 0) == 0;
    });
    ASSERT_NE(voice, shipped.end());
    const std::filesystem::path folders = shippedList.parent_path().parent_path() / "Common" / "Modules";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folders)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("VoiceModule_", 0) != 0 || !std::filesystem::exists(entry.path() / "module.conf"))
            continue;
        std::vector<std::string> expected = shipped;
        expected[static_cast<size_t>(voice - shipped.begin())] = name;
        EXPECT_EQ(modules(entry.path() / "module.conf"), expected) << name;
        ++checked;
    }
    EXPECT_GE(checked, 2);
}
#endif

#ifdef BUILD_DATA_DIR
// Every module library of the build, with the archive the build made for it, loads in the host,
// runs and shuts down cleanly.
TEST_F(HostProcessTest, EveryModuleLibraryLoadsRunsAndShutsDown) {
    const std::filesystem::path archives = std::filesystem::path(BUILD_DATA_DIR) / "Common" / "Modules";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(archives))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    // The shipped list's modules first, in its order (a module starts after those whose services
    // it needs, the voice client after the audio interface), then the others by name.
    std::vector<std::string> shipped;
    {
        std::istringstream lines(testsupport::readFile(SHIPPED_MODULE_LIST));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                shipped.push_back(line);
    }
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const auto rank = [&](const std::string& name) {
            return std::find(shipped.begin(), shipped.end(), name) - shipped.begin();
        };
        return rank(a) < rank(b);
    });
    std::filesystem::copy(archives, m_root + "Common/Modules",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // One voice module: every voice row binds the host's one voice module object.
    bool voiceListed = false;
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) {
                                   if (name.rfind("VoiceModule_", 0) != 0)
                                       return false;
                                   const bool extra = voiceListed;
                                   voiceListed = true;
                                   return extra;
                               }),
                names.end());
    std::string list;
    for (const std::string& name : names)
        list += name + "\n";
    writeModuleList(list);
    enableDebugLog();

    const pid_t host = startHost("host");
    ASSERT_TRUE(waitForStart(host)) << logFile("BrontheimVoice_stderr.txt");
    OSIL::signalShutdownEvent(static_cast<uint32_t>(host));
    const int exitCode = waitForExit(host, EXIT_TIMEOUT_MS);
    const std::string log = logFile("BrontheimVoice.log");
    EXPECT_EQ(exitCode, 0) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);

    for (const std::string& name : names) {
        EXPECT_NE(log.find("Running '" + name + "'"), std::string::npos) << name;
        EXPECT_NE(log.find("shutting down module '" + name + "'"), std::string::npos) << name;
    }
    const size_t fatal = log.find(" FATAL ");
    EXPECT_EQ(fatal, std::string::npos)
        << log.substr(fatal == std::string::npos || fatal < 4000 ? 0 : fatal - 4000, 4600);
}
#endif
