// Shared pieces of the process and named-event tests.
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/TestDataRoot.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace process_test {

namespace {
// Every test process (and the helpers it starts) gets its own event namespace and data root.
const testsupport::TestDataRoot& g_isolation =
    testsupport::processDataRoot({.stem = "osil-process-test", .homeEndsWithSlash = false, .setRegistry = false});
std::atomic<int> g_counter{0};
} // namespace

std::string uniqueName(const std::string& stem) { return stem + "." + std::to_string(++g_counter); }
std::wstring uniqueWideName(const std::string& stem) { return DidaruzuDovodoro::OSIL::widen(uniqueName(stem)); }

std::string helperPath() { return PROCESS_TEST_HELPER; }

std::string tempPath(const std::string& name) { return g_isolation.path() + "/" + name; }

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        throw std::runtime_error("posix_spawn failed: " + std::to_string(rc));
    return pid;
}

pid_t spawnHelper(const std::vector<std::string>& script) {
    std::vector<std::string> argv{helperPath()};
    argv.insert(argv.end(), script.begin(), script.end());
    return spawnProgram(helperPath(), argv);
}

int waitChild(pid_t pid, uint32_t timeoutMs) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int rc;
        do {
            rc = poll(&entry, 1, static_cast<int>(timeoutMs));
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
            close(pidfd);
            int ignored = 0;
            waitpid(pid, &ignored, 0);
            return -1;
        }
        close(pidfd);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return status;
}

int exitCodeOf(pid_t pid, uint32_t timeoutMs) {
    int status = waitChild(pid, timeoutMs);
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace process_test
