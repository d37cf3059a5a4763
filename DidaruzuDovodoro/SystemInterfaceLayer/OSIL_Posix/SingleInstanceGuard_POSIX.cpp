// The single-instance guard over an flock'ed lock file that records its owner and the owner's state,
// and the data root's lock, an flock'ed file in the data root that records its holder.
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

constexpr const char* DATA_ROOT_LOCK_NAME = "terminal.lock";
// How long a reader waits for the record of a holder that has just taken the lock.
constexpr uint32_t HOLDER_RECORD_WAIT_MS = 500;

// The data roots this process holds, by lock file path; their descriptors stay open until it ends.
std::mutex g_dataRootMutex;
std::vector<std::string> g_heldDataRoots;

// "<pid> <start time> <program> <run-time folder>\n": the program as the process was started,
// blanks and control characters as '_'; the folder its events and instance locks are in (empty
// when none is known), a line end in it as '?'.
void writeHolderRecord(int fd) {
    std::string program = program_invocation_short_name;
    std::replace_if(
        program.begin(), program.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F; }, '_');
    std::string runtimeFolder = OSIL::runtimeFolderPath();
    std::replace(runtimeFolder.begin(), runtimeFolder.end(), '\n', '?');
    char head[64];
    const int length = snprintf(head, sizeof head, "%ld %llu ", static_cast<long>(getpid()),
                                static_cast<unsigned long long>(OSIL::posix::ownStartTime()));
    const std::string record =
        std::string(head, static_cast<size_t>(length)) + program + " " + runtimeFolder + "\n";
    if (pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()))
        ftruncate(fd, static_cast<off_t>(record.size()));
}

// The holder's record; false unless it names a process that may still run.
bool readHolderRecord(int fd, DataRootHolder& holder) {
    char buffer[256];
    const ssize_t length = pread(fd, buffer, sizeof buffer - 1, 0);
    if (length <= 0)
        return false;
    buffer[length] = '\0';
    long pid = 0;
    unsigned long long startTime = 0;
    int consumed = 0;
    if (sscanf(buffer, "%ld %llu %n", &pid, &startTime, &consumed) != 2 || pid <= 0)
        return false;
    std::string rest(buffer + consumed);
    rest = rest.substr(0, rest.find('\n'));
    for (char& c : rest) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            c = '?';
    }
    const size_t blank = rest.find(' ');
    holder =
        DataRootHolder{pid, rest.substr(0, blank), blank == std::string::npos ? "" : rest.substr(blank + 1)};
    return OSIL::posix::processMayBeAlive(static_cast<pid_t>(pid), startTime);
}

// The holder of the lock on fd, which another process holds: its record, waited for a moment when
// it is still an earlier holder's (the new one writes its own just after it took the lock).
DataRootHolder lockHolder(int fd) {
    DataRootHolder holder;
    const uint64_t start = OSIL::getTickCount64();
    while (!readHolderRecord(fd, holder)) {
        if (OSIL::getTickCount64() - start >= HOLDER_RECORD_WAIT_MS)
            return {};
        OSIL::sleep(LOCK_POLL_MS);
    }
    return holder;
}

} // namespace

std::string DataRootHolder::describe() const {
    if (pid <= 0)
        return "a process whose pid was not recorded";
    return (program.empty() ? std::string("the process") : program) + " with pid " + std::to_string(pid);
}

SingleInstanceGuard::data_root_in_use_error::data_root_in_use_error(std::string root, DataRootHolder holder)
    : std::runtime_error("the data root " + root + " is in use by " + holder.describe()),
      m_root(std::move(root)), m_holder(std::move(holder)) {}

std::string SingleInstanceGuard::dataRootLockPath() {
    const std::string root = OSIL::getDataRootPath();
    if (root.empty())
        throw std::runtime_error("no data root (HOME unknown)");
    return root + DATA_ROOT_LOCK_NAME;
}

std::optional<DataRootHolder> SingleInstanceGuard::claimDataRoot() {
    const std::string path = dataRootLockPath();
    std::lock_guard<std::mutex> lock(g_dataRootMutex);
    if (std::find(g_heldDataRoots.begin(), g_heldDataRoots.end(), path) != g_heldDataRoots.end())
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("the data root's lock file cannot be opened (" +
                                 OSIL::osReasonText({errno, path}) + ")");
    switch (tryLock(fd)) {
    case LockAttempt::Obtained:
        writeHolderRecord(fd);
        // Left open: the lock ends with the process.
        g_heldDataRoots.push_back(path);
        return std::nullopt;
    case LockAttempt::Busy: {
        DataRootHolder holder = lockHolder(fd);
        ::close(fd);
        return holder;
    }
    case LockAttempt::Failed:
        break;
    }
    const int failure = errno;
    ::close(fd);
    throw std::runtime_error("the data root's lock file cannot be locked (" +
                             OSIL::osReasonText({failure, path}) + ")");
}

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

void SingleInstanceGuard::holdDataRoot() {
    m_dataRootHolder = claimDataRoot();
    if (m_dataRootHolder && (m_dataRootHolder->program != program_invocation_short_name ||
                             m_dataRootHolder->runtimeFolder != OSIL::runtimeFolderPath()))
        throw data_root_in_use_error(OSIL::getDataRootShown(), *m_dataRootHolder);
}

void SingleInstanceGuard::releaseLock() {
    flock(m_lockFile, LOCK_UN);
    close(m_lockFile);
    m_lockFile = -1;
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
    const uint32_t timeout = g_activationTimeoutMs.load();
    const uint64_t start = OSIL::getTickCount64();
    auto timeLeft = [&] { return OSIL::getTickCount64() - start < timeout; };
    for (;;) {
        m_lockFile = openat(folder.descriptor(), lockFileName(m_name).c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFile < 0)
            throw std::runtime_error("SingleInstanceGuard::enterStartup: unable to create mutex.");

        // Another instance that is starting up or shutting down holds the lock: wait for it to let go.
        LockAttempt attempt = tryLock(m_lockFile);
        while (attempt == LockAttempt::Busy && timeLeft()) {
            OSIL::sleep(LOCK_POLL_MS);
            attempt = tryLock(m_lockFile);
        }
        if (attempt != LockAttempt::Obtained) {
            close(m_lockFile);
            m_lockFile = -1;
            if (attempt == LockAttempt::Busy)
                throw activation_timeout_error();
            throw std::runtime_error(
                "SingleInstanceGuard::enterStartup: unexpected WaitForSingleObject result");
        }

        // The lock is free in RUNNING only; a record in another state was left by an owner that
        // ended holding the lock (abandoned), so this process carries on as the single instance.
        OwnerRecord owner;
        if (readRecord(m_lockFile, owner) && owner.state == RUNNING &&
            OSIL::posix::processMayBeAlive(static_cast<pid_t>(owner.pid), owner.startTime)) {
            if (auto activate = OSIL::openNamedEventObject(m_name + L".Activate", false, false))
                activate->set();
            releaseLock();
            return false;
        }
        // The data root's holder (of this program and run-time folder) has not taken this lock yet,
        // or has let go of it as it ends: this lock is let go again until the holder runs or ends.
        if (m_dataRootHolder)
            m_dataRootHolder = claimDataRoot();
        if (!m_dataRootHolder)
            break;
        releaseLock();
        if (!timeLeft())
            throw activation_timeout_error();
        OSIL::sleep(LOCK_POLL_MS);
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
