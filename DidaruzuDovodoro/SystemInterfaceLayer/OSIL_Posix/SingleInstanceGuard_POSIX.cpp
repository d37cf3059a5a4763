// The single-instance guard over an flock'ed lock file that records its owner and the owner's state.
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro {

namespace {

std::atomic<uint32_t> g_activationTimeoutMs{5000};
constexpr uint32_t LOCK_POLL_MS = 10;

// File name of a guard: backslashes become underscores (as the instance mutex's name had them);
// anything that could leave the folder or hide the file is escaped as %XX.
std::string lockFileName(const std::wstring& name) {
    std::wstring mapped = name;
    for (wchar_t& c : mapped) {
        if (c == L'\\')
            c = L'_';
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    if (const char* ns = getenv("BRONTHEIM_IPC_NS"); ns && *ns)
        result = OSIL::posix::escapeIpcName(ns) + "+";
    bool first = true;
    for (unsigned char c : OSIL::narrow(mapped)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == ' ' || (c == '.' && !first) || c >= 0x80;
        if (plain) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 0xF];
        }
        first = false;
    }
    return result + ".lock";
}

struct OwnerRecord {
    long pid = 0;
    unsigned long long startTime = 0;
    int state = -1;
};

bool readRecord(int fd, OwnerRecord& record) {
    char buffer[128];
    ssize_t length = pread(fd, buffer, sizeof buffer - 1, 0);
    if (length <= 0)
        return false;
    buffer[length] = '\0';
    return sscanf(buffer, "%ld %llu %d", &record.pid, &record.startTime, &record.state) == 3;
}

enum class LockAttempt { Obtained, Busy, Failed };

LockAttempt tryLock(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return LockAttempt::Obtained;
        if (errno == EWOULDBLOCK)
            return LockAttempt::Busy;
        if (errno != EINTR)
            return LockAttempt::Failed;
    }
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::wstring& name)
    : m_currentState(BIRTH), m_lockFile(-1), m_name(name) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

void SingleInstanceGuard::setActivationTimeout(uint32_t milliseconds) {
    g_activationTimeoutMs = milliseconds;
}
uint32_t SingleInstanceGuard::getActivationTimeout() {
    return g_activationTimeoutMs.load();
}

std::string SingleInstanceGuard::lockFilePath(const std::wstring& name) {
    const std::string folder = OSIL::runtimeFolderPath();
    if (folder.empty())
        throw std::runtime_error("SingleInstanceGuard: no data root (HOME unknown)");
    return folder + "/" + lockFileName(name);
}

void SingleInstanceGuard::writeRecord(State state) {
    char buffer[96];
    int length =
        snprintf(buffer, sizeof buffer, "%ld %llu %d\n", static_cast<long>(getpid()),
                 static_cast<unsigned long long>(OSIL::posix::ownStartTime()), static_cast<int>(state));
    if (pwrite(m_lockFile, buffer, static_cast<size_t>(length), 0) == length)
        ftruncate(m_lockFile, length);
}

bool SingleInstanceGuard::enterStartup() {
    if (BIRTH != m_currentState) {
        OSIL::OSIL_Assert("BIRTH==m_currentState", __FILE__, 39);
        throw invalid_state_error();
    }
    m_currentState = STARTUP;

    const OSIL::RuntimeFolder folder = OSIL::RuntimeFolder::open(true);
    if (!folder)
        throw std::runtime_error("SingleInstanceGuard::enterStartup: " + folder.failure());
    m_lockFile = openat(folder.descriptor(), lockFileName(m_name).c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFile < 0)
        throw std::runtime_error("SingleInstanceGuard::enterStartup: unable to create mutex.");

    LockAttempt attempt = tryLock(m_lockFile);
    if (attempt == LockAttempt::Busy) {
        // Another instance is starting up or shutting down: wait for it to let go.
        const uint32_t timeout = g_activationTimeoutMs.load();
        const uint64_t start = OSIL::getTickCount64();
        while (attempt == LockAttempt::Busy && OSIL::getTickCount64() - start < timeout) {
            OSIL::sleep(LOCK_POLL_MS);
            attempt = tryLock(m_lockFile);
        }
    }
    if (attempt != LockAttempt::Obtained) {
        close(m_lockFile);
        m_lockFile = -1;
        if (attempt == LockAttempt::Busy)
            throw activation_timeout_error();
        throw std::runtime_error("SingleInstanceGuard::enterStartup: unexpected WaitForSingleObject result");
    }

    // The lock is free in RUNNING only; a record in another state was left by an owner that
    // ended holding the lock (abandoned), so this process carries on as the single instance.
    OwnerRecord owner;
    if (readRecord(m_lockFile, owner) && owner.state == RUNNING &&
        OSIL::posix::processMayBeAlive(static_cast<pid_t>(owner.pid), owner.startTime)) {
        if (auto activate = OSIL::openNamedEventObject(m_name + L".Activate", false, false))
            activate->set();
        flock(m_lockFile, LOCK_UN);
        close(m_lockFile);
        m_lockFile = -1;
        return false;
    }
    writeRecord(STARTUP);
    m_activateEvent = OSIL::openNamedEventObject(m_name + L".Activate", false, false);
    return true;
}

void SingleInstanceGuard::enterRunning() {
    if (STARTUP != m_currentState) {
        OSIL::OSIL_Assert("STARTUP==m_currentState", __FILE__, 102);
        throw invalid_state_error();
    }
    m_currentState = RUNNING;
    if (m_lockFile >= 0) {
        writeRecord(RUNNING);
        flock(m_lockFile, LOCK_UN);
    }
}

void SingleInstanceGuard::enterShutdown() {
    if (RUNNING != m_currentState) {
        OSIL::OSIL_Assert("RUNNING==m_currentState", __FILE__, 113);
        throw invalid_state_error();
    }
    m_currentState = SHUTDOWN;
    if (m_lockFile >= 0) {
        while (flock(m_lockFile, LOCK_EX) != 0 && errno == EINTR) {
        }
        writeRecord(SHUTDOWN);
    }
}

} // namespace DidaruzuDovodoro
