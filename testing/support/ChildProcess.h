// Child processes for tests: start a program from an argument vector (or run a function in a
// forked copy of the test), wait for it with a bound, collect what it writes, and kill it when
// the test lets go of it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// Where one standard stream of a child goes.
struct Redirect {
    enum class Kind { Inherit, Null, Capture, File, AppendFile, Descriptor, SameAsOutput };
    Kind kind = Kind::Inherit;
    std::string path{};
    int fd = -1;

    static Redirect inherit() { return {}; }
    static Redirect null() { return {Kind::Null}; }
    // Into the child's collected output (output()); standard output and error may share it.
    static Redirect capture() { return {Kind::Capture}; }
    // A file, created or truncated (mode 0644), or appended to.
    static Redirect file(std::string path) { return {Kind::File, std::move(path)}; }
    static Redirect appendFile(std::string path) { return {Kind::AppendFile, std::move(path)}; }
    // A descriptor of the test, e.g. one end of a pty pair.
    static Redirect descriptor(int fd) { return {Kind::Descriptor, {}, fd}; }
    // Standard error only: wherever standard output goes.
    static Redirect sameAsOutput() { return {Kind::SameAsOutput}; }
};

struct ChildOptions {
    std::string program{};                  // the file to run; empty: argv[0]
    std::string directory{};                // working folder; empty: the test's
    std::vector<std::string> environment{}; // "NAME=value" entries set over the test's environment
    bool replaceEnvironment = false;        // environment is the child's whole environment
    std::optional<pid_t> processGroup{};    // 0: a group of its own
    Redirect input = Redirect::inherit();
    Redirect output = Redirect::inherit();
    Redirect error = Redirect::inherit();
};

// Exit code of a waitpid status: the code, 128 + the signal for a killed child, -1 otherwise.
inline int exitCodeFromStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

namespace detail {

inline int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits up to bound for the child behind pidfd (or pid, when there is no pidfd) to end; true
// when it has. Does not reap.
inline bool awaitEnd(int pidfd, pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (pidfd >= 0) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{pidfd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
            if (ready > 0)
                return true;
            if (ready == 0)
                return false;
            if (errno != EINTR)
                break;
        }
    }
    // Without a pidfd: look at the child without reaping it until the deadline.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return true; // not our child any more: nothing to wait for
        if (info.si_pid == pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace detail

// Waits up to timeoutMs for a child of the test to end and reaps it. Returns the waitpid
// status, or -1 when it did not end in time (it is then killed and reaped) or is not a child.
inline int waitChild(pid_t pid, uint32_t timeoutMs) {
    const int pidfd = detail::openPidfd(pid);
    const bool ended = detail::awaitEnd(pidfd, pid, std::chrono::milliseconds(timeoutMs));
    if (!ended) {
        if (pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        else
            ::kill(pid, SIGKILL);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, 0);
    return ended && reaped == pid ? status : -1;
}

// Exit code of a child of the test (exitCodeFromStatus), -1 when it did not end in time.
inline int exitCodeOf(pid_t pid, uint32_t timeoutMs = 5000) {
    const int status = waitChild(pid, timeoutMs);
    return status == -1 ? -1 : exitCodeFromStatus(status);
}

// One child process, killed (SIGKILL) and reaped when the object goes unless it has ended or
// been released. Movable, not copyable.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            finish();
            m_pid = std::exchange(other.m_pid, -1);
            m_pidfd = std::exchange(other.m_pidfd, -1);
            m_outputFd = std::exchange(other.m_outputFd, -1);
            m_status = std::exchange(other.m_status, std::nullopt);
            m_error = std::exchange(other.m_error, 0);
        }
        return *this;
    }
    ~ChildProcess() { finish(); }

    // Starts options.program, else argv[0] (looked up in PATH when it holds no '/'), with the
    // argument vector.
    static ChildProcess start(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
        ChildProcess child;
        if (argv.empty()) {
            child.m_error = EINVAL;
            return child;
        }
        if (options.output.kind == Redirect::Kind::Capture || options.error.kind == Redirect::Kind::Capture) {
            child.m_outputFd = ::memfd_create("child-output", MFD_CLOEXEC);
            if (child.m_outputFd < 0) {
                child.m_error = errno;
                return child;
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
        child.addRedirect(actions, options.input, STDIN_FILENO);
        child.addRedirect(actions, options.output, STDOUT_FILENO);
        child.addRedirect(actions, options.error, STDERR_FILENO);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        if (options.processGroup) {
            flags |= POSIX_SPAWN_SETPGROUP;
            posix_spawnattr_setpgroup(&attributes, *options.processGroup);
        }
        posix_spawnattr_setflags(&attributes, flags);

        std::vector<std::string> words = argv;
        std::vector<char*> arguments;
        for (std::string& word : words)
            arguments.push_back(word.data());
        arguments.push_back(nullptr);
        std::vector<std::string> entries;
        if (!options.replaceEnvironment)
            for (char** entry = environ; *entry != nullptr; ++entry)
                entries.emplace_back(*entry);
        for (const std::string& entry : options.environment) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(entries,
                          [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
            entries.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        const std::string& program = options.program.empty() ? argv[0] : options.program;
        const int spawned =
            ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, arguments.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            child.m_error = spawned;
            return child;
        }
        child.adopt(pid);
        return child;
    }

    // Runs body in a forked copy of the test; its result is the exit code (98 when it throws).
    // The copy ends with _exit, so nothing of the test's shutdown runs in it.
    static ChildProcess fork(const std::function<int()>& body) {
        ChildProcess child;
        const pid_t pid = ::fork();
        if (pid == 0) {
            int code = 98;
            try {
                code = body();
            } catch (...) {
            }
            ::_exit(code);
        }
        if (pid < 0)
            child.m_error = errno;
        else
            child.adopt(pid);
        return child;
    }

    bool started() const { return m_pid > 0; }
    explicit operator bool() const { return started(); }
    // The errno of a failed start.
    int startError() const { return m_error; }
    pid_t pid() const { return m_pid; }

    // Waits up to bound for the child to end and reaps it: its waitpid status, or nothing while
    // it still runs (or was never started).
    std::optional<int> wait(std::chrono::milliseconds bound) {
        if (m_status || m_pid <= 0)
            return m_status;
        if (!detail::awaitEnd(m_pidfd, m_pid, bound))
            return std::nullopt;
        int status = 0;
        m_status = ::waitpid(m_pid, &status, 0) == m_pid ? status : -1;
        closePidfd();
        return m_status;
    }

    // Exit code (exitCodeFromStatus) once the child ends; -1 when it was not started or did not
    // end within bound (it is then killed).
    int exitCode(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        const std::optional<int> status = wait(bound);
        if (!status) {
            kill();
            return -1;
        }
        return *status == -1 ? -1 : exitCodeFromStatus(*status);
    }

    // True while the child has not ended (it is reaped once it has).
    bool running() { return started() && !m_status && !wait(std::chrono::milliseconds(0)); }

    bool signal(int number) {
        if (!started() || m_status)
            return false;
        if (m_pidfd >= 0)
            return ::syscall(SYS_pidfd_send_signal, m_pidfd, number, nullptr, 0) == 0;
        return ::kill(m_pid, number) == 0;
    }

    // Kills the child and reaps it.
    void kill() {
        if (signal(SIGKILL))
            wait(std::chrono::seconds(30));
    }

    // Gives the child up: it is neither waited for nor killed by this object any more.
    pid_t release() {
        closePidfd();
        m_status.reset();
        return std::exchange(m_pid, -1);
    }

    // What the child has written so far to the streams set to Redirect::capture().
    std::string output() const {
        std::string text;
        if (m_outputFd < 0)
            return text;
        char buffer[4096];
        off_t offset = 0;
        ssize_t got;
        while ((got = ::pread(m_outputFd, buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
            offset += got;
        }
        return text;
    }

    // Waits up to bound for the collected output to contain fragment.
    bool waitForOutput(const std::string& fragment,
                       std::chrono::milliseconds bound = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (output().find(fragment) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void adopt(pid_t pid) {
        m_pid = pid;
        m_pidfd = detail::openPidfd(pid);
        if (m_pidfd >= 0)
            ::fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
    }

    void addRedirect(posix_spawn_file_actions_t& actions, const Redirect& redirect, int target) const {
        switch (redirect.kind) {
        case Redirect::Kind::Inherit:
            break;
        case Redirect::Kind::Null:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
            break;
        case Redirect::Kind::Capture:
            posix_spawn_file_actions_adddup2(&actions, m_outputFd, target);
            break;
        case Redirect::Kind::File:
            posix_spawn_file_actions_addopen(&actions, target, redirect.path.c_str(),
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            break;
        case Redirect::Kind::AppendFile:
            posix_spawn_file_actions_addopen(&actions, target, redirect.path.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
            break;
        case Redirect::Kind::Descriptor:
            posix_spawn_file_actions_adddup2(&actions, redirect.fd, target);
            break;
        case Redirect::Kind::SameAsOutput:
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, target);
            break;
        }
    }

    void closePidfd() {
        if (m_pidfd >= 0)
            ::close(std::exchange(m_pidfd, -1));
    }

    void finish() {
        kill();
        closePidfd();
        if (m_outputFd >= 0)
            ::close(std::exchange(m_outputFd, -1));
        m_pid = -1;
        m_status.reset();
    }

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_outputFd = -1;
    std::optional<int> m_status;
    int m_error = 0;
};

// Runs a program to its end: its exit code (ChildProcess::exitCode) and collected output.
struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Output and error are collected unless options send them elsewhere.
inline RunResult run(const std::vector<std::string>& argv, ChildOptions options = {},
                     std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    if (options.output.kind == Redirect::Kind::Inherit)
        options.output = Redirect::capture();
    if (options.error.kind == Redirect::Kind::Inherit)
        options.error = Redirect::sameAsOutput();
    ChildProcess child = ChildProcess::start(argv, options);
    RunResult result;
    result.exitCode = child.exitCode(bound);
    result.output = child.output();
    return result;
}

} // namespace testsupport
