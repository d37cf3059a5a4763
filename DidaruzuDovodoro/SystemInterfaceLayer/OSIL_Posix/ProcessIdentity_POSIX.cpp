// Process identity from procfs and names of per-user IPC objects.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL::posix {

// Splits one read of the stat line into blank-separated fields. startTime is written only when the
// result is Alive, so callers must preset it or check the state first.
ProcessState readProcessStartTime(pid_t pid, uint64_t& startTime) {
    if (pid <= 0)
        return ProcessState::Gone;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    // Other failures, such as no permission or no free descriptor, say nothing about the process,
    // so they must not count as Gone.
    if (fd < 0)
        return errno == ENOENT || errno == ESRCH ? ProcessState::Gone : ProcessState::Unknown;
    char buffer[1024];
    ssize_t length;
    do {
        length = ::read(fd, buffer, sizeof buffer - 1);
    } while (length < 0 && errno == EINTR);
    // Saved before close, which may overwrite errno. ESRCH here means the process ended between
    // open and read.
    int readError = errno;
    ::close(fd);
    if (length <= 0)
        return length < 0 && readError == ESRCH ? ProcessState::Gone : ProcessState::Unknown;
    buffer[length] = '\0';

    // The command name in parentheses may hold blanks and ')' itself: fields start after the last ')'.
    const char* p = strrchr(buffer, ')');
    if (p == nullptr)
        return ProcessState::Unknown;
    ++p;
    // Field 3 is the state, field 22 the start time.
    int field = 2;
    // For "7 (a) b) S 1 ..." the scan starts after the second ')': 'S' becomes field 3, '1' field
    // 4, and the loop stops with token at the start of field 22.
    const char* token = nullptr;
    while (*p != '\0' && field < 22) {
        while (*p == ' ')
            ++p;
        token = p;
        ++field;
        // A zombie keeps its procfs entry until it is reaped, so a readable stat file alone
        // doesn't prove a running process.
        if (field == 3 && (*token == 'Z' || *token == 'X'))
            return ProcessState::Gone;
        while (*p != '\0' && *p != ' ')
            ++p;
    }
    if (field != 22 || token == nullptr)
        return ProcessState::Unknown;
    startTime = strtoull(token, nullptr, 10);
    return ProcessState::Alive;
}

uint64_t ownStartTime() {
    static std::atomic<pid_t> cachedPid{0};
    static std::atomic<uint64_t> cachedStart{0};
    pid_t self = getpid();
    // In a forked child the copied pid differs from getpid(), which forces a fresh read.
    if (cachedPid.load(std::memory_order_acquire) == self)
        return cachedStart.load(std::memory_order_relaxed);
    uint64_t start = 0;
    readProcessStartTime(self, start);
    cachedStart.store(start, std::memory_order_relaxed);
    // Stored last with release: a thread that sees its own pid here also sees the matching start
    // time.
    cachedPid.store(self, std::memory_order_release);
    return start;
}

bool processMayBeAlive(pid_t pid, uint64_t startTime) {
    uint64_t actual = 0;
    switch (readProcessStartTime(pid, actual)) {
    case ProcessState::Gone:
        return false;
    case ProcessState::Unknown:
        return true;
    case ProcessState::Alive:
        break;
    }
    // A reused pid shows a different start time, so the original process is gone.
    return actual == startTime;
}

std::string escapeIpcName(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(utf8.size());
    // Unsigned, so that bytes from 0x80 up give hex indexes 0 to 15. '_' is escaped too, which
    // keeps the mapping reversible: "a_b/c" becomes "a_5Fb_2Fc".
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-') {
            result += static_cast<char>(c);
        } else {
            result += '_';
            result += hex[c >> 4];
            result += hex[c & 0xF];
        }
    }
    return result;
}

std::string ipcNamespace() {
    std::string ns = std::to_string(static_cast<unsigned long>(geteuid()));
    const char* isolation = getenv("BRONTHEIM_IPC_NS");
    if (isolation != nullptr && *isolation != '\0') {
        // escapeIpcName never yields '+', so the first one ends the user id: 1000 with "t 1" gives
        // "1000+t_201". An empty variable counts as unset.
        ns += '+';
        ns += escapeIpcName(isolation);
    }
    return ns;
}

} // namespace DidaruzuDovodoro::OSIL::posix
