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
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace DidaruzuDovodoro::OSIL {

// ---- process events ------------------------------------------------------------------------

namespace {
const wchar_t SHUTTING_DOWN_EVENT[] = L"KolvPsShuttingDown";
const wchar_t STARTING_UP_EVENT[] = L"KolvPsStartingUp";
const wchar_t START_SUCCESSFUL_EVENT[] = L"KolvPsStartSuccessful";

void setAndClose(EventHandle event) {
    if (event)
        event->set();
}
} // namespace

std::wstring shutdownEventName(uint32_t processId) {
    if (processId == 0)
        processId = getCurrentProcessId();
    return L"KolvShutdownPs" + widen(std::to_string(processId));
}

EventHandle createNamedShutdownEvent(uint32_t processId) {
    return openNamedEventObject(shutdownEventName(processId), true, false);
}
EventHandle createShuttingDownEvent() { return openNamedEventObject(SHUTTING_DOWN_EVENT, false, false); }
EventHandle createStartingUpEvent() { return openNamedEventObject(STARTING_UP_EVENT, false, false); }
EventHandle createStartSuccessfulEvent() { return openNamedEventObject(START_SUCCESSFUL_EVENT, true, false); }

void signalShutdownEvent(uint32_t processId) { setAndClose(createNamedShutdownEvent(processId)); }
void signalShuttingDown() { setAndClose(createShuttingDownEvent()); }
void signalStartingUp() { setAndClose(createStartingUpEvent()); }
void signalStartSuccessful() { setAndClose(createStartSuccessfulEvent()); }

// ---- wait windows --------------------------------------------------------------------------

namespace {
std::atomic<uint32_t> g_shutdownWindowMs{80000};
std::atomic<uint32_t> g_terminateWaitMs{80000};
std::atomic<uint32_t> g_startupWindowMs{60000};
} // namespace

ProcessControlTimeouts getProcessControlTimeouts() {
    return ProcessControlTimeouts{g_shutdownWindowMs.load(), g_terminateWaitMs.load(), g_startupWindowMs.load()};
}

void setProcessControlTimeouts(const ProcessControlTimeouts& timeouts) {
    g_shutdownWindowMs = timeouts.shutdownWindowMs;
    g_terminateWaitMs = timeouts.terminateWaitMs;
    g_startupWindowMs = timeouts.startupWindowMs;
}

// ---- process handles -----------------------------------------------------------------------

namespace {

// Children started by launchProcess: reaped here once they end, as nobody else waits for them.
std::mutex g_launchedLock;
std::set<pid_t> g_launched;

void reapIfLaunched(pid_t pid, int pidfd) {
    std::lock_guard<std::mutex> lock(g_launchedLock);
    if (g_launched.count(pid) == 0)
        return;
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0) {
        if (info.si_pid != 0)
            g_launched.erase(pid);
    } else if (errno == ECHILD) {
        g_launched.erase(pid); // reaped elsewhere (SIGCHLD ignored)
    }
}

// Collects launched children that ended while nobody held a handle of theirs.
void reapEndedLaunchedProcesses() {
    std::lock_guard<std::mutex> lock(g_launchedLock);
    for (auto it = g_launched.begin(); it != g_launched.end();) {
        pid_t rc = waitpid(*it, nullptr, WNOHANG);
        if (rc == *it || (rc < 0 && errno == ECHILD))
            it = g_launched.erase(it);
        else
            ++it;
    }
}

class ProcessObject final : public KernelObject {
public:
    ProcessObject(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    ~ProcessObject() override { close(m_pidfd); }
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;

    pid_t pid() const { return m_pid; }
    int pollDescriptor() const override { return m_pidfd; }

    bool tryAcquire() override { return waitFor(0); }

    bool waitFor(uint32_t timeoutMs) override {
        const uint64_t start = getTickCount64();
        for (;;) {
            int waitMs = -1;
            if (timeoutMs != INFINITE_WAIT) {
                uint64_t elapsed = getTickCount64() - start;
                uint64_t left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
                waitMs = static_cast<int>(left > INT_MAX ? INT_MAX : left);
            }
            pollfd entry{m_pidfd, POLLIN, 0};
            int rc = poll(&entry, 1, waitMs);
            if (rc > 0) {
                reapIfLaunched(m_pid, m_pidfd);
                return true;
            }
            if (rc == 0 && waitMs >= 0 && waitMs < INT_MAX)
                return false;
            if (rc < 0 && errno != EINTR)
                return false;
        }
    }

    bool kill() { return syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) == 0; }

private:
    pid_t m_pid;
    int m_pidfd;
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
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX)) {
        errno = EINVAL;
        return nullptr;
    }
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    if (pidfd < 0)
        return nullptr;
    return std::make_shared<ProcessObject>(static_cast<pid_t>(processId), pidfd);
}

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
    std::vector<OSHandle> handles{process};
    if (shuttingDown)
        handles.push_back(shuttingDown);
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
    if (!terminateProcess(process) && errno != EBUSY)
        return false;
    return process->waitFor(g_terminateWaitMs.load());
}

} // namespace

bool stopProcess(uint32_t processId) {
    // 0 would name the caller's own shutdown event: there is no process 0 to stop.
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX))
        return true;
    reapEndedLaunchedProcesses();
    signalShutdownEvent(processId);
    OSHandle process = openProcess(processId);
    if (!process)
        return true;
    return shutDownOrKill(process);
}

bool stopProcess(const OSHandle& process) {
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

bool waitForStartup(const OSHandle& process, const EventHandle& startSuccessful, const EventHandle& startingUp) {
    if (!process || !startSuccessful || !startingUp)
        return false;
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
    for (char& c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

} // namespace

bool waitForProcessStartup(const OSHandle& process) {
    return waitForStartup(process, createStartSuccessfulEvent(), createStartingUpEvent());
}

bool launchProcess(const std::wstring& programPath, const std::wstring& commandLine, uint32_t& processId) {
    reapEndedLaunchedProcesses();
    const std::string path = nativePath(programPath);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<std::wstring> words;
    splitCommandLine(commandLine, words);
    std::vector<std::string> arguments;
    for (const std::wstring& word : words)
        arguments.push_back(narrow(word));
    if (arguments.empty())
        arguments.push_back(path);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Held from before the start, so that a report the program makes at once is not lost with
    // the last handle of the event.
    EventHandle startSuccessful = createStartSuccessfulEvent();
    EventHandle startingUp = createStartingUpEvent();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // standard streams only
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc;
    {
        // Registered before it can end, so that whoever sees its end reaps it.
        std::lock_guard<std::mutex> lock(g_launchedLock);
        rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
        if (rc == 0)
            g_launched.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        errno = rc;
        return false;
    }

    bool started;
    {
        OSHandle process = openProcess(static_cast<uint32_t>(pid));
        started = waitForStartup(process, startSuccessful, startingUp);
    }
    if (started) {
        processId = static_cast<uint32_t>(pid);
        return true;
    }
    stopProcess(static_cast<uint32_t>(pid));
    return false;
}

} // namespace DidaruzuDovodoro::OSIL
