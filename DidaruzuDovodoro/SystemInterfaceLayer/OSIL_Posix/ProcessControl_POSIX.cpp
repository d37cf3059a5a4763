// Process events, process handles over pidfds, and the stop and launch procedures.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts, watches and stops processes, and lets them report progress through named events. A
// process handle wraps a pidfd, which turns readable when the process ends, so it can be waited
// for together with events. Children started by spawnProcess are also entered in g_launched, a map
// guarded by g_launchedLock, so that they are reaped even after their handles are gone. Stopping
// signals the shutdown event, waits in windows that each progress report renews, and kills when a
// window passes without one; launching waits in the same way for a report of success.
extern char** environ;

#ifndef P_PIDFD
// For headers without this macro; reapIfLaunched passes it to waitid to name a child by its pidfd.
#define P_PIDFD 3
#endif

namespace DidaruzuDovodoro::OSIL {

// ---- process events ------------------------------------------------------------------------

namespace {
// These three names hold no process id, so they are shared between processes, unlike the shutdown
// event, whose name ends in the id.
const wchar_t SHUTTING_DOWN_EVENT[] = L"KolvPsShuttingDown";
const wchar_t STARTING_UP_EVENT[] = L"KolvPsStartingUp";
const wchar_t START_SUCCESSFUL_EVENT[] = L"KolvPsStartSuccessful";

// A null event is ignored. The handle is taken by value and let go on return, so the signal
// reaches someone just when another holder keeps the event open.
void setAndClose(EventHandle event) {
    if (event)
        event->set();
}
} // namespace

// An id of 0 stands for the calling process; 4711 gives "KolvShutdownPs4711".
std::wstring shutdownEventName(uint32_t processId) {
    if (processId == 0)
        processId = getCurrentProcessId();
    return L"KolvShutdownPs" + widen(std::to_string(processId));
}

EventHandle createNamedShutdownEvent(uint32_t processId) {
    return openNamedEventObject(shutdownEventName(processId), true, false);
}
EventHandle createShuttingDownEvent() {
    return openNamedEventObject(SHUTTING_DOWN_EVENT, false, false);
}
EventHandle createStartingUpEvent() {
    return openNamedEventObject(STARTING_UP_EVENT, false, false);
}
EventHandle createStartSuccessfulEvent() {
    return openNamedEventObject(START_SUCCESSFUL_EVENT, true, false);
}

void signalShutdownEvent(uint32_t processId) {
    setAndClose(createNamedShutdownEvent(processId));
}
void signalShuttingDown() {
    setAndClose(createShuttingDownEvent());
}
void signalStartingUp() {
    setAndClose(createStartingUpEvent());
}
void signalStartSuccessful() {
    setAndClose(createStartSuccessfulEvent());
}

// ---- wait windows --------------------------------------------------------------------------

namespace {
// Milliseconds. The wait loops load these anew for each window, so a change takes effect from the
// next window, not in one already running.
std::atomic<uint32_t> g_shutdownWindowMs{80000};
std::atomic<uint32_t> g_terminateWaitMs{80000};
std::atomic<uint32_t> g_startupWindowMs{60000};
} // namespace

// Each value is loaded on its own, so a read during setProcessControlTimeouts can mix old and new
// values.
ProcessControlTimeouts getProcessControlTimeouts() {
    return ProcessControlTimeouts{g_shutdownWindowMs.load(), g_terminateWaitMs.load(),
                                  g_startupWindowMs.load()};
}

void setProcessControlTimeouts(const ProcessControlTimeouts& timeouts) {
    g_shutdownWindowMs = timeouts.shutdownWindowMs;
    g_terminateWaitMs = timeouts.terminateWaitMs;
    g_startupWindowMs = timeouts.startupWindowMs;
}

// ---- process handles -----------------------------------------------------------------------

namespace {

// What is known of a child started by spawnProcess; shared by its handles.
struct ChildStatus {
    // Empty until the child has been reaped or its code is known to be lost.
    std::optional<uint32_t> exitCode;
};

// Children started here and not yet reaped: reaped here once they end, as nobody else waits for
// them. The status, while a handle holds it, receives the exit code.
std::mutex g_launchedLock;
// Weak pointers, so the map does not keep a status alive. An entry whose handles are gone still
// stays here, because the child has yet to be reaped.
std::map<pid_t, std::weak_ptr<ChildStatus>> g_launched;

using LaunchedEntry = std::map<pid_t, std::weak_ptr<ChildStatus>>::iterator;

// Under g_launchedLock: records the end and forgets the child.
LaunchedEntry forgetEnded(LaunchedEntry entry, uint32_t exitCode) {
    // If no handle is left, the code is dropped. The returned iterator lets
    // reapEndedLaunchedProcesses go on after the erase.
    if (std::shared_ptr<ChildStatus> status = entry->second.lock())
        status->exitCode = exitCode;
    return g_launched.erase(entry);
}

uint32_t exitCodeOf(const siginfo_t& info) {
    // A normal exit gives its own code, so exit(3) yields 3; a child ended by a signal has no exit
    // code and yields 1.
    return info.si_code == CLD_EXITED ? static_cast<uint32_t>(info.si_status) : 1u;
}

void reapIfLaunched(pid_t pid, int pidfd) {
    std::lock_guard<std::mutex> lock(g_launchedLock);
    // Not in the map means that it was not started here or has been reaped already; there is
    // nothing to wait for then.
    auto entry = g_launched.find(pid);
    if (entry == g_launched.end())
        return;
    // With WNOHANG, waitid also returns 0 for a child that still runs, and si_pid is then 0. The
    // entry stays for a later call.
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0) {
        if (info.si_pid != 0)
            forgetEnded(entry, exitCodeOf(info));
    } else if (errno == ECHILD) {
        forgetEnded(entry, 0); // reaped elsewhere (SIGCHLD ignored): the code is gone
    }
}

// Collects launched children that ended while nobody held a handle of theirs.
void reapEndedLaunchedProcesses() {
    std::lock_guard<std::mutex> lock(g_launchedLock);
    for (auto entry = g_launched.begin(); entry != g_launched.end();) {
        siginfo_t info{};
        // An unreaped child keeps its id, so waiting by id cannot hit another process here. Each
        // child is asked for by itself, which leaves children started by other code in the program
        // to their own waiters.
        const int rc = waitid(P_PID, static_cast<id_t>(entry->first), &info, WEXITED | WNOHANG);
        if (rc == 0 && info.si_pid == entry->first)
            entry = forgetEnded(entry, exitCodeOf(info));
        else if (rc < 0 && errno == ECHILD)
            entry = forgetEnded(entry, 0);
        else
            ++entry;
    }
}

// Owns the pidfd and closes it, hence no copying. m_child is set for handles from spawnProcess and
// null for those from openProcess, which therefore cannot tell an exit code.
class ProcessObject final : public KernelObject {
public:
    ProcessObject(pid_t pid, int pidfd, std::shared_ptr<ChildStatus> child = nullptr)
        : m_pid(pid), m_pidfd(pidfd), m_child(std::move(child)) {}
    ~ProcessObject() override {
        // Reaping needs the pidfd, so it comes before the close. A child that still runs stays in
        // g_launched and is collected by a later sweep.
        if (m_child)
            reapIfLaunched(m_pid, m_pidfd);
        close(m_pidfd);
    }
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;

    pid_t pid() const { return m_pid; }
    int pollDescriptor() const override { return m_pidfd; }
    ChildStatus* child() const { return m_child.get(); }

    // Takes nothing away: an ended process stays signalled for later waits.
    bool tryAcquire() override { return waitFor(0); }

    // True once the process has ended. The remaining time is worked out again on each pass, so an
    // interrupted poll does not lengthen the wait: with 5000 ms and a signal after 2000, the next
    // poll gets 3000.
    bool waitFor(uint32_t timeoutMs) override {
        const uint64_t start = getTickCount64();
        for (;;) {
            int waitMs = -1;
            if (timeoutMs != INFINITE_WAIT) {
                uint64_t elapsed = getTickCount64() - start;
                uint64_t left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
                // poll takes an int. A timeout of 3000000000 ms first waits 2147483647, and the
                // check after poll sees INT_MAX and goes round for the rest instead of reporting a
                // timeout.
                waitMs = static_cast<int>(left > INT_MAX ? INT_MAX : left);
            }
            pollfd entry{m_pidfd, POLLIN, 0};
            int rc = poll(&entry, 1, waitMs);
            if (rc > 0) {
                // Reaped before returning, so that the exit code is already stored when the caller
                // learns of the end. This also works through an openProcess handle to a child
                // started here.
                reapIfLaunched(m_pid, m_pidfd);
                return true;
            }
            if (rc == 0 && waitMs >= 0 && waitMs < INT_MAX)
                return false;
            if (rc < 0 && errno != EINTR)
                return false;
        }
    }

    // Sent through the pidfd, so it cannot strike another process that has since been given the
    // same id.
    bool kill() { return syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) == 0; }

private:
    pid_t m_pid;
    int m_pidfd;
    std::shared_ptr<ChildStatus> m_child;
};

// One wait window: the index of the signalled handle, or -1 when the window passed or the
// wait failed (a failed wait proves nothing about the process).
int waitOneWindow(const std::vector<OSHandle>& handles, uint32_t windowMs) {
    unsigned index = 0;
    try {
        if (!WaitableObject::waitForMultipleObjects(handles, index, windowMs))
            return -1;
    } catch (const std::exception&) {
        return -1;
    }
    return static_cast<int>(index);
}

} // namespace

OSHandle openProcess(uint32_t processId) {
    // pid_t is signed, so larger ids would turn negative in the cast. Failures return null with
    // errno set, here or by the system call.
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX)) {
        errno = EINVAL;
        return nullptr;
    }
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    if (pidfd < 0)
        return nullptr;
    return std::make_shared<ProcessObject>(static_cast<pid_t>(processId), pidfd);
}

// 0 for a null handle and for a handle of some other kind of object, such as an event.
uint32_t getProcessIdOf(const OSHandle& process) {
    auto* object = dynamic_cast<ProcessObject*>(process.get());
    return object ? static_cast<uint32_t>(object->pid()) : 0;
}

bool terminateProcess(const OSHandle& process) {
    auto* object = dynamic_cast<ProcessObject*>(process.get());
    if (object == nullptr) {
        errno = EBADF;
        return false;
    }
    // True means that the signal was sent or that the process had already ended. It does not wait
    // for the end; shutDownOrKill does that afterwards.
    if (object->kill())
        return true;
    return errno == ESRCH; // already ended
}

// ---- stop and launch -----------------------------------------------------------------------

bool waitForProcessShutdown(const OSHandle& process) {
    if (!process)
        return false;
    // Without the progress event the process is still waited for, for one window.
    EventHandle shuttingDown = createShuttingDownEvent();
    // The process must come first: below, index 0 means that it ended and index 1 that it reported
    // progress.
    std::vector<OSHandle> handles{process};
    if (shuttingDown)
        handles.push_back(shuttingDown);
    // Each report starts a full window, so the total has no upper limit. With 80000 ms and a
    // report at 70000, the wait runs on to 150000.
    for (;;) {
        // After a failed wait the caller goes on to terminate.
        const int index = waitOneWindow(handles, g_shutdownWindowMs.load());
        if (index < 0)
            return false;
        if (index == 0)
            return true;
        // "KolvPsShuttingDown": the process is making progress, give it a fresh window.
    }
}

namespace {

// The wait, the kill when it times out, and the wait after the kill.
bool shutDownOrKill(const OSHandle& process) {
    if (waitForProcessShutdown(process))
        return true;
    // errno comes from terminateProcess and must be read before another call changes it. EBUSY is
    // the one failure after which the last wait is still made.
    if (!terminateProcess(process) && errno != EBUSY)
        return false;
    // SIGKILL takes effect some time after it is sent, so success is reported once the process has
    // really ended within this window.
    return process->waitFor(g_terminateWaitMs.load());
}

} // namespace

bool stopProcess(uint32_t processId) {
    // 0 would name the caller's own shutdown event: there is no process 0 to stop.
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX))
        return true;
    // A child that has ended but is not reaped still holds its id and could be opened below as if
    // it were there.
    reapEndedLaunchedProcesses();
    signalShutdownEvent(processId);
    // Opened after the signal; a process without a handle is taken as gone.
    OSHandle process = openProcess(processId);
    if (!process)
        return true;
    return shutDownOrKill(process);
}

bool stopProcess(const OSHandle& process) {
    // The caller's handle is used for the wait and the kill; the id serves to name the shutdown
    // event and to reject a handle that is not a process.
    const uint32_t processId = getProcessIdOf(process);
    if (processId == 0) {
        errno = EBADF;
        return false;
    }
    reapEndedLaunchedProcesses();
    signalShutdownEvent(processId);
    return shutDownOrKill(process);
}

namespace {

bool waitForStartup(const OSHandle& process, const EventHandle& startSuccessful,
                    const EventHandle& startingUp) {
    // All three are required, whereas waitForProcessShutdown manages without its progress event.
    if (!process || !startSuccessful || !startingUp)
        return false;
    // The order fixes the indexes tested below: 0 is success, 1 is progress, 2 is the process
    // ending before it reported success.
    const std::vector<OSHandle> handles{startSuccessful, startingUp, process};
    for (;;) {
        const int index = waitOneWindow(handles, g_startupWindowMs.load());
        if (index < 0 || index == 2)
            return false;
        if (index == 0)
            return true;
        // "KolvPsStartingUp": a fresh window.
    }
}

std::string nativePath(const std::wstring& path) {
    std::string result = narrow(path);
    // Turns Windows separators round, so "Bin\Tool" becomes "Bin/Tool".
    for (char& c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

} // namespace

// The events are opened only at this call, so a report made earlier can be missed unless someone
// already held them. launchProcess opens them before the start for that reason.
bool waitForProcessStartup(const OSHandle& process) {
    return waitForStartup(process, createStartSuccessfulEvent(), createStartingUpEvent());
}

OSHandle spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                      uint32_t* processId, const SpawnOptions& options) {
    reapEndedLaunchedProcesses();
    if (program.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // The arguments include argv[0]; when there are none, the program's own path takes that place.
    std::vector<std::string> words = arguments.empty() ? std::vector<std::string>{program} : arguments;
    // The pointers lead into words, which must stay unchanged until the spawn call has returned.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // File actions run in the order they are added. The output file is opened before the change of
    // folder, so a relative name counts from the caller's folder, not from workingFolder.
    if (!options.standardOutput.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.standardOutput.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // standard streams only
    // Blocked and ignored signals would otherwise carry over to the new program. It starts with
    // nothing blocked and default handling, so that a plain SIGTERM, for one, ends it as usual.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Without these flags the mask and the defaults set above have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto child = std::make_shared<ChildStatus>();
    pid_t pid = 0;
    int rc;
    int pidfd = -1;
    {
        // Registered before it can end, so that whoever sees its end reaps it.
        std::lock_guard<std::mutex> lock(g_launchedLock);
        rc = options.searchPath
                 ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        if (rc == 0) {
            g_launched[pid] = child;
            // Not yet reaped (that needs the lock), so the id still names this child.
            pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        // posix_spawn returns its error instead of setting errno. It is stored after the destroy
        // calls, so they cannot overwrite it.
        errno = rc;
        return nullptr;
    }
    if (pidfd < 0)
        return nullptr;
    // Written on success alone; null when the caller does not want the id.
    if (processId)
        *processId = static_cast<uint32_t>(pid);
    return std::make_shared<ProcessObject>(pid, pidfd, std::move(child));
}

bool getProcessExitCode(const OSHandle& process, uint32_t& exitCode) {
    auto* object = dynamic_cast<ProcessObject*>(process.get());
    // Exit codes are known just for handles that spawnProcess returned.
    if (object == nullptr || object->child() == nullptr) {
        errno = EBADF;
        return false;
    }
    // tryAcquire reaps an ended child and thereby fills in the code: a child that left with 3 has
    // no code at the first test, and 3 at the second.
    if (!object->child()->exitCode && object->tryAcquire() && !object->child()->exitCode)
        object->child()->exitCode = 0; // ended and reaped by someone else: the code is gone
    // Still running: exitCode is left untouched.
    if (!object->child()->exitCode)
        return false;
    exitCode = *object->child()->exitCode;
    return true;
}

bool launchProcess(const std::wstring& programPath, const std::wstring& commandLine, uint32_t& processId) {
    std::vector<std::wstring> words;
    // The first word becomes argv[0], so the command line is expected to begin with the program's
    // name.
    splitCommandLine(commandLine, words);
    std::vector<std::string> arguments;
    for (const std::wstring& word : words)
        arguments.push_back(narrow(word));

    // Held from before the start, so that a report the program makes at once is not lost with
    // the last handle of the event.
    EventHandle startSuccessful = createStartSuccessfulEvent();
    EventHandle startingUp = createStartingUpEvent();

    uint32_t pid = 0;
    // The inner block drops the process handle before stopProcess runs. A child that started well
    // stays in g_launched and is reaped by a later call once it ends.
    bool started;
    {
        OSHandle process = spawnProcess(nativePath(programPath), arguments, &pid);
        if (!process)
            return false;
        started = waitForStartup(process, startSuccessful, startingUp);
    }
    if (started) {
        // The caller's variable is written after a confirmed start and keeps its old value on
        // failure.
        processId = pid;
        return true;
    }
    // A start that ran out of time can leave the program running, so it is asked to shut down and
    // killed if it does not. The launch counts as failed either way.
    stopProcess(pid);
    return false;
}

} // namespace DidaruzuDovodoro::OSIL
