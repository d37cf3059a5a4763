// The host's main sequence: the command line checked, single instance, stream redirection,
// start-up, waiting for a shutdown request (named event, SIGINT, SIGTERM, SIGHUP or postQuit),
// shutdown and its duration.
#include "Main/Host/HostMain.h"

#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/ServiceDirectory/ShutdownTime.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StopSignals.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Main/Host/PlatformLogFileAppender.h"
#include "Main/Host/PlatformObjects.h"
#include "Main/Host/SplashWindow.h"
#include "Main/Host/WinSock.h"
#include "tools/support/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace DidaruzuDovodoro;

namespace {

constexpr unsigned SPLASH_FLAGS = SPLASH_PROGRESS_BAR | SPLASH_FULL_SCREEN;
constexpr const wchar_t* GUARD_NAME = L"Vextrel";
constexpr const wchar_t* STDOUT_FILE = L"BrontheimVoice_stdout.txt";
constexpr const wchar_t* STDERR_FILE = L"BrontheimVoice_stderr.txt";
// Overrides the guard's wait for a running instance (milliseconds), for tests and site checks.
constexpr const char* ACTIVATION_TIMEOUT_VARIABLE = "BRONTHEIM_ACTIVATION_TIMEOUT_MS";

const tools::CommandLine COMMAND_LINE(
    "BrontheimVoice",
    "usage: BrontheimVoice [-c FILE] [-l LANG] [-f PACKAGE] [-o OPERATOR]\n"
    "Runs the terminal on its data root ($BRONTHEIM_HOME) with the modules of\n"
    "<data root>Bin/module.conf until Ctrl-C, SIGTERM, SIGHUP or its named shutdown event\n"
    "KolvShutdownPs<pid> stops it (another while it stops is the same stop); a second start\n"
    "brings the running one to the front.\n"
    "  -c FILE      imports the registry configuration file FILE in place of config.vrg\n"
    "  -l LANG      activates the voice module of the language LANG before the modules load\n"
    "  -f PACKAGE   loads the task package file PACKAGE in place of the stored task\n"
    "  -o OPERATOR  starts the voice client with the operator OPERATOR\n"
    "A start on a data root that another terminal, or bvtask, holds and that it cannot bring to\n"
    "the front (started with another $XDG_RUNTIME_DIR) is refused.\n"
    "Exit codes: 0 clean run or refocused second start, 1 failed start-up or a shutdown caused by\n"
    "a module's fatal error, 2 the running instance does not answer, the data root is in use, or a\n"
    "usage error (the reason on standard error), 3 the log folder or the standard streams could not\n"
    "be set up.\n");
// The switches, each followed by its value; each is read where it is used
// (OSIL::getCommandLineSwitchValue).
constexpr const char* HOST_SWITCHES[] = {"-c", "-l", "-f", "-o"};

std::shared_ptr<PlatformObjects> g_platformObjects;

// The shutdown event as postQuit reaches it; the stop signals set it too (OSIL::StopSignals).
std::mutex g_shutdownEventMutex;
OSIL::EventHandle g_shutdownEvent;

FILE* g_redirectedStdout = nullptr;
FILE* g_redirectedStderr = nullptr;
// The error stream the host was started with (its terminal), kept once the streams are redirected.
FILE* g_terminalError = nullptr;

void writeLine(FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void errorLine(const std::string& text) {
    writeLine(stderr, text);
}
void outputLine(const std::string& text) {
    writeLine(stdout, text);
}

void publishShutdownEvent(const OSIL::EventHandle& event) {
    std::lock_guard<std::mutex> lock(g_shutdownEventMutex);
    g_shutdownEvent = event;
}

// SIGINT, SIGTERM and SIGHUP set the shutdown event; one that comes while the host stops, or after,
// is the same stop (the handlers stay until the process ends), so repeated stops never cut the
// shutdown short: a host wedged in it is ended by SIGKILL.
void installSignalHandlers(const OSIL::EventHandle& event) {
    OSIL::installStopSignals();
    OSIL::setStopSignalEvent(event.get());
}

// The signals let go of the event before the handle closes, so that none reaches a closed event.
void closeShutdownEvent(OSIL::EventHandle& event) {
    OSIL::setStopSignalEvent(nullptr);
    {
        std::lock_guard<std::mutex> lock(g_shutdownEventMutex);
        g_shutdownEvent.reset();
    }
    event.reset();
}

void applyActivationTimeoutOverride() {
    const char* text = std::getenv(ACTIVATION_TIMEOUT_VARIABLE);
    if (text == nullptr || *text == '\0')
        return;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end == '\0' && value <= UINT32_MAX)
        SingleInstanceGuard::setActivationTimeout(static_cast<uint32_t>(value));
}

// 0 when the file can be opened for reading, else the errno of the failure. Opened without
// blocking, so that a FIFO given by mistake does not hold the start.
int readFailure(const std::wstring& path) {
    const int fd = ::open(OSIL::nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat status {};
    const int failure = ::fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    ::close(fd);
    return failure;
}

// The process's command line checked as the modules will read it, before anything starts: the
// exit code when the run ends here (--help, --version, a usage error or a -c file that cannot be
// read), nothing when the host starts.
std::optional<int> checkCommandLine() {
    std::vector<std::wstring> words;
    OSIL::splitCommandLine(OSIL::getProcessCommandLine(), words);
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string word = OSIL::narrow(words[i]);
        if (const std::optional<int> answered = COMMAND_LINE.answer(word))
            return answered;
        if (std::find(std::begin(HOST_SWITCHES), std::end(HOST_SWITCHES), word) == std::end(HOST_SWITCHES))
            return tools::looksLikeOption(word) ? COMMAND_LINE.unknownOption(word)
                                                : COMMAND_LINE.unexpectedArgument(word);
        if (i + 1 >= words.size())
            return COMMAND_LINE.missingValue(word);
        const std::wstring& value = words[++i];
        if (word != "-c")
            continue;
        if (const int failure = readFailure(value); failure != 0) {
            COMMAND_LINE.error("-c " + OSIL::escapeControlCharacters(OSIL::narrow(value)) + ": " +
                               std::strerror(failure));
            return HOST_EXIT_USAGE;
        }
    }
    return std::nullopt;
}

// In place of the message box: caption and text of the notice on the error stream.
void reportHungInstance() {
    try {
        SystringFileReader reader;
        const std::string text = OSIL::narrow(reader.getSystring(1000));
        const std::string caption = OSIL::narrow(reader.getSystring(1001));
        errorLine(caption + ": " + text);
    } catch (...) {
        errorLine("Couldn't create a systring file reader");
    }
}

// The first step of a start, before anything is written: the log folder, made when missing (a
// running host's is there), can be written. A data root that cannot hold it is named with the
// setting it comes from and the OS's reason.
void prepareLogFolder() {
    const std::wstring logFolder = OSIL::getLogDirectory();
    bool made = false;
    OSIL::OsReason reason;
    try {
        made = OSIL::createDirectory(logFolder);
        reason = OSIL::getLastOsReason();
    } catch (const OSIL::FilesystemError& e) {
        reason = e.getOsReason();
    }
    if (!made) {
        std::string text =
            OSIL::withOsReason("cannot make the log folder " + OSIL::narrow(logFolder), reason);
        // A file in the way: the data root itself, or the nearest of its parents that is there.
        const std::string root = OSIL::getDataRootShown();
        std::string existing = root;
        struct stat status {};
        bool there = false;
        while (!(there = ::stat(existing.c_str(), &status) == 0) && existing.size() > 1)
            existing = existing.substr(0, std::max<size_t>(existing.rfind('/'), 1));
        if (there && !S_ISDIR(status.st_mode)) {
            text += ": the data root " + root + " (" + OSIL::getDataRootSetting() + ") " +
                    (existing == root ? std::string("is not a folder")
                                      : "cannot be made: " + existing + " is not a folder");
        }
        throw OSIL::FilesystemError(text);
    }
    requireWritableLogFolder(logFolder, STDERR_FILE);
}

// The refusal of a start on a data root another process holds: a terminal of another run-time
// folder (another $XDG_RUNTIME_DIR, or none), which this start cannot bring to the front, or a tool.
std::string dataRootRefusal(const SingleInstanceGuard::data_root_in_use_error& e) {
    const DataRootHolder& holder = e.holder();
    std::string text = std::string("Host start-up refused: ") + e.what();
    if (holder.program != program_invocation_short_name)
        return text + ": start the terminal once it has ended";
    return text + ", whose run-time folder is " +
           (holder.runtimeFolder.empty() ? std::string("unknown") : holder.runtimeFolder) +
           " (this start's is " + OSIL::runtimeFolderPath() +
           "), so this start cannot bring it to the front: stop it first";
}

// Runs only once this process holds the guard, so that a second instance leaves the files of
// the running one alone; its messages go to the streams it was started with.
void redirectStandardStreams() {
    const std::wstring logFolder = OSIL::getLogDirectory();
    const std::wstring stderrPath = logFolder + STDERR_FILE;
    if (OSIL::fileExists(stderrPath)) {
        // The last run's file becomes the backup by a rename into a free name: copying it, or
        // renaming over the old backup, makes the file system flush it first.
        const std::string backup = OSIL::nativePath(stderrPath + L".backup");
        ::unlink(backup.c_str());
        if (::rename(OSIL::nativePath(stderrPath).c_str(), backup.c_str()) != 0)
            OSIL::copyFile(stderrPath, stderrPath + L".backup");
    }
    const int terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal >= 0 && (g_terminalError = ::fdopen(terminal, "w")) == nullptr)
        ::close(terminal);
    // The last run's stdout file goes before a new one is made: truncating it in place makes the
    // file system wait until the blocks the last run wrote are committed (milliseconds under load).
    const std::wstring stdoutPath = logFolder + STDOUT_FILE;
    ::unlink(OSIL::nativePath(stdoutPath).c_str());
    g_redirectedStdout = redirectStandardStream(stdoutPath, stdout, false);
    g_redirectedStderr = redirectStandardStream(stderrPath, stderr, false);
}

// A failed start-up on the terminal the host was started from: the reason, the FATAL texts of the
// start-up (they name what is missing) and where the whole report is.
void reportFailureOnTerminal(const std::string& reason) {
    if (g_terminalError == nullptr)
        return;
    std::string text = startupFailureReport("BrontheimVoice", reason, "start-up failed: ");
    if (g_redirectedStderr)
        text += "BrontheimVoice: the full report is in " +
                OSIL::narrow(OSIL::getLogDirectory() + STDERR_FILE) + "\n";
    std::fputs(text.c_str(), g_terminalError);
    std::fflush(g_terminalError);
}

// A shutdown caused by modules whose run failed, on the terminal: each failure, and where the log
// is. Before the host was up it is a failed start-up.
void reportRunFailuresOnTerminal(const std::vector<std::wstring>& failures, bool cameUp) {
    if (g_terminalError == nullptr)
        return;
    std::string text;
    for (const std::wstring& failure : failures)
        text += std::string("BrontheimVoice: ") + (cameUp ? "stopped: " : "start-up failed: ") +
                OSIL::narrow(failure) + "\n";
    text += "BrontheimVoice: the log is in " + OSIL::narrow(OSIL::getLogDirectory()) + "\n";
    std::fputs(text.c_str(), g_terminalError);
    std::fflush(g_terminalError);
}

// The redirected streams stay open: what is written while the process ends (static destructors,
// a sanitizer's report) belongs in the log files too, and a closed descriptor 2 could be reused by
// a file that would then receive it.
void closeRedirectedStreams() {
    if (g_redirectedStderr) {
        std::fflush(g_redirectedStderr);
        g_redirectedStderr = nullptr;
    }
    if (g_redirectedStdout) {
        std::fflush(g_redirectedStdout);
        g_redirectedStdout = nullptr;
    }
    if (g_terminalError) {
        std::fclose(g_terminalError);
        g_terminalError = nullptr;
    }
}

} // namespace

FILE* redirectStandardStream(const std::wstring& path, FILE* stream, bool buffered) {
    FILE* reopened = std::freopen(OSIL::nativePath(path).c_str(), "w", stream);
    if (reopened == nullptr)
        throw std::runtime_error("couldn't open file: " + OSIL::narrow(path));
    if (!buffered)
        std::setvbuf(reopened, nullptr, _IONBF, 0);
    return reopened;
}

void uberShutdown() {
    std::shared_ptr<PlatformObjects> objects = std::move(g_platformObjects);
    g_platformObjects.reset();
    objects.reset();
    cleanupWinSock();
}

namespace DidaruzuDovodoro {

void uberInit() {
    try {
        g_platformObjects = std::make_shared<PlatformObjects>();
    } catch (const std::exception& e) {
        errorLine(std::string("DidaruzuDovodoro::uberInit caught exception: ") + e.what());
        throw;
    } catch (...) {
        errorLine("DidaruzuDovodoro::uberInit caught exception while initializing PlatformObjects.");
        throw;
    }
}

void postQuit() {
    std::lock_guard<std::mutex> lock(g_shutdownEventMutex);
    if (g_shutdownEvent)
        g_shutdownEvent->set();
}

int hostMain() {
    // Nothing is written before the data root is this process's: a second start leaves the log,
    // the console files and the stores of the running one alone.
    prepareLogFolder();
    applyActivationTimeoutOverride();
    SingleInstanceGuard guard(GUARD_NAME);
    try {
        guard.holdDataRoot();
    } catch (const SingleInstanceGuard::data_root_in_use_error& e) {
        errorLine(dataRootRefusal(e));
        return HOST_EXIT_DATA_ROOT_IN_USE;
    } catch (const std::runtime_error& e) {
        errorLine(std::string("Host start-up failed: ") + e.what());
        return HOST_EXIT_INIT_FAILED;
    }

    // Before the streams are redirected: the reason goes to the terminal the host was started from.
    OSIL::EventHandle shutdownEvent = OSIL::createNamedShutdownEvent(0);
    const std::string shutdownFailure = shutdownEvent ? std::string() : OSIL::namedEventFailure();
    OSIL::EventHandle startSuccessfulEvent = OSIL::createStartSuccessfulEvent();
    if (!shutdownEvent || !startSuccessfulEvent) {
        errorLine("Host start-up failed: Cannot create the process events: " +
                  (shutdownEvent ? OSIL::namedEventFailure() : shutdownFailure));
        return HOST_EXIT_INIT_FAILED;
    }

    try {
        if (!guard.enterStartup()) {
            errorLine("Another instance is running; signaled it to refocus.");
            return HOST_EXIT_OK;
        }
    } catch (const SingleInstanceGuard::activation_timeout_error&) {
        reportHungInstance();
        errorLine("Another instance is running; it could not be signaled to refocus.");
        return HOST_EXIT_INSTANCE_HUNG;
    } catch (const std::runtime_error& e) {
        // Its lock file in the run-time folder, where the events are: a failed start-up as well.
        errorLine(std::string("Host start-up failed: ") + e.what());
        return HOST_EXIT_INIT_FAILED;
    }

    redirectStandardStreams();
    // Events of earlier hosts that were killed (their shutdown events above all) would stay forever.
    if (const size_t swept = OSIL::sweepAbandonedNamedEvents(); swept > 0)
        outputLine("Removed " + std::to_string(swept) + " abandoned named event(s)");
    showSplash(SPLASH_FLAGS);
    publishShutdownEvent(shutdownEvent);
    installSignalHandlers(shutdownEvent);

    try {
        errorLine("Initializing");
        uberInit();
        errorLine("Initialization successful");
    } catch (const std::exception& e) {
        errorLine(std::string("Exception thrown during initialization: ") + e.what());
        reportFailureOnTerminal(e.what());
        closeShutdownEvent(shutdownEvent);
        startSuccessfulEvent.reset();
        return HOST_EXIT_INIT_FAILED;
    } catch (...) {
        errorLine("Unknown exception thrown during initialization");
        reportFailureOnTerminal("unknown exception");
        closeShutdownEvent(shutdownEvent);
        startSuccessfulEvent.reset();
        return HOST_EXIT_INIT_FAILED;
    }

    OSIL::OSIL_SetStartupTime(OSIL::getCurrentTime());
    hideSplash();
    guard.enterRunning();
    // A module whose run failed already has asked for the shutdown: the host did not come up.
    const bool cameUp = moduleRunFailures().empty();
    if (cameUp) {
        startSuccessfulEvent->set();
        outputLine("Waiting for external shutdown event or a SIGINT (Ctrl-C).");
    }
    startSuccessfulEvent.reset();

    // No window messages here: a quit request sets the shutdown event itself (postQuit).
    shutdownEvent->waitFor(OSIL::INFINITE_WAIT);
    if (OSIL::stopSignalReceived() != 0)
        outputLine("SIGINT");

    showSplash(SPLASH_FLAGS);
    const uint32_t shutdownStart = OSIL::getTickCount();
    try {
        guard.enterShutdown();
    } catch (...) {
        errorLine("enterShutdown threw exception");
    }
    try {
        uberShutdown();
        outputLine("uberShutdown complete.");
    } catch (const std::exception& e) {
        errorLine(std::string("Exception thrown during shutdown: ") + e.what());
    } catch (...) {
        errorLine("Unknown exception thrown during shutdown");
    }
    writeShutdownTime(static_cast<uint32_t>(OSIL::getTickCount() - shutdownStart));
    hideSplash();
    outputLine("... shutdown complete!");
    closeShutdownEvent(shutdownEvent);
    if (const std::vector<std::wstring> failures = moduleRunFailures(); !failures.empty()) {
        for (const std::wstring& failure : failures)
            errorLine("Stopped because " + OSIL::narrow(failure));
        reportRunFailuresOnTerminal(failures, cameUp);
        return HOST_EXIT_MODULE_FAILED;
    }
    return HOST_EXIT_OK;
}

int runHost() {
    if (const std::optional<int> ended = checkCommandLine())
        return *ended;
    std::signal(SIGPIPE, SIG_IGN);
    int exitCode = HOST_EXIT_OK;
    try {
        exitCode = hostMain();
    } catch (const std::exception& e) {
        errorLine(std::string("Host start-up failed: ") + e.what());
        reportFailureOnTerminal(e.what());
        exitCode = HOST_EXIT_SETUP_FAILED;
    } catch (...) {
        errorLine("Host start-up failed");
        reportFailureOnTerminal("unknown exception");
        exitCode = HOST_EXIT_SETUP_FAILED;
    }
    // A failure after the start-up still stops the modules before the program ends.
    if (g_platformObjects) {
        try {
            uberShutdown();
        } catch (...) {
        }
    }
    closeRedirectedStreams();
    return exitCode;
}

} // namespace DidaruzuDovodoro
