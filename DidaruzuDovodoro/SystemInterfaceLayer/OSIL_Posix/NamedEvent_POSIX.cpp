// Named events shared by the processes of one user: one mapped file per name in the user's
// run-time folder, holding a futex state word and the table of the processes that hold the event.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

namespace {

constexpr uint32_t SEGMENT_MAGIC = 0x424E4556; // "BNEV"
constexpr uint32_t SEGMENT_LAYOUT = 2;
constexpr size_t MAX_HOLDERS = 240;
constexpr size_t MAX_FILE_NAME = 200;
constexpr size_t BOOT_ID_SIZE = 40;

struct Holder {
    int32_t pid;
    uint32_t handles; // open handles of that process
    uint64_t startTime;
};

// The layout in shared memory. The state word is the futex: 1 signalled, 0 not.
struct Segment {
    uint32_t magic; // SEGMENT_MAGIC once initialised (under flock of the object)
    uint32_t layout;
    uint32_t state;
    uint32_t manualReset;
    uint32_t unlinked; // the name was removed: openers of this object must start again
    uint32_t holderCount;
    // The boot that initialised the object ("" unknown): a file of an earlier boot may have kept
    // its lock word taken, and is initialised again.
    char boot[BOOT_ID_SIZE];
    pthread_mutex_t lock; // robust, process-shared: guards the holder table and unlinked
    Holder holders[MAX_HOLDERS];
};

std::atomic_ref<uint32_t> stateWord(Segment* segment) {
    return std::atomic_ref<uint32_t>(segment->state);
}

long futex(uint32_t* word, int op, uint32_t value, const timespec* timeout, uint32_t bitset) {
    return syscall(SYS_futex, word, op, value, timeout, nullptr, bitset);
}

void wakeAll(Segment* segment) {
    futex(&segment->state, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

// This boot's id; empty when procfs does not tell it.
const std::string& bootId() {
    static const std::string id = [] {
        char text[BOOT_ID_SIZE] = {};
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::string();
        const ssize_t length = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        std::string result(text, length > 0 ? static_cast<size_t>(length) : 0);
        while (!result.empty() && (result.back() == '\n' || result.back() == '\0'))
            result.pop_back();
        return result;
    }();
    return id;
}

// Why the last open or sweep of named events on this thread failed.
thread_local std::string t_failure;

int failWith(int error, std::string why) {
    t_failure = std::move(why);
    return error;
}

std::string filePrefix() {
    return "brontheim+" + posix::ipcNamespace() + "+";
}

// File name in the run-time folder: the user's namespace, then the escaped event name; names too
// long for the file system keep a prefix and a 64-bit hash of the whole ('~' never occurs
// otherwise). Lock files there never hold two '+'.
std::string fileNameFor(const std::wstring& name) {
    std::string escaped = posix::escapeIpcName(narrow(name));
    if (escaped.size() > MAX_FILE_NAME) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (unsigned char c : escaped)
            hash = (hash ^ c) * 0x100000001b3ull;
        char suffix[24];
        snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
        escaped = escaped.substr(0, MAX_FILE_NAME - 17) + suffix;
    }
    return filePrefix() + escaped;
}

class SegmentLock {
public:
    explicit SegmentLock(Segment* segment) : m_segment(segment) {
        int rc = pthread_mutex_lock(&segment->lock);
        if (rc == EOWNERDEAD) {
            // A holder died inside the lock; the table stays usable (dead entries are purged).
            pthread_mutex_consistent(&segment->lock);
        }
    }
    ~SegmentLock() { pthread_mutex_unlock(&m_segment->lock); }
    SegmentLock(const SegmentLock&) = delete;
    SegmentLock& operator=(const SegmentLock&) = delete;

private:
    Segment* m_segment;
};

void purgeDeadHolders(Segment* segment) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < segment->holderCount && i < MAX_HOLDERS; ++i) {
        const Holder& h = segment->holders[i];
        if (h.handles > 0 && posix::processMayBeAlive(h.pid, h.startTime))
            segment->holders[kept++] = h;
    }
    segment->holderCount = kept;
}

// Under the segment's lock: removes the name of an object that no live process holds any more.
// Openers that mapped the object before see `unlinked` and open the name again.
bool unlinkIfAbandoned(Segment* segment, const std::string& path) {
    if (segment->unlinked)
        return false;
    purgeDeadHolders(segment);
    if (segment->holderCount != 0)
        return false;
    segment->unlinked = 1;
    ::unlink(path.c_str());
    return true;
}

Holder* findHolder(Segment* segment, pid_t pid, uint64_t startTime) {
    for (uint32_t i = 0; i < segment->holderCount && i < MAX_HOLDERS; ++i) {
        Holder& h = segment->holders[i];
        if (h.pid == pid && h.startTime == startTime)
            return &h;
    }
    return nullptr;
}

bool initialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

class NamedEvent final : public EventObject {
public:
    NamedEvent(std::string path, Segment* segment, pid_t owner, uint64_t ownerStart)
        : m_path(std::move(path)), m_segment(segment), m_owner(owner), m_ownerStart(ownerStart) {}

    ~NamedEvent() override {
        // A forked child shares the mapping but is not a registered holder: it only unmaps.
        if (getpid() == m_owner) {
            SegmentLock lock(m_segment);
            if (Holder* self = findHolder(m_segment, m_owner, m_ownerStart)) {
                if (self->handles > 0)
                    --self->handles;
            }
            unlinkIfAbandoned(m_segment, m_path);
        }
        munmap(m_segment, sizeof(Segment));
    }

    int pollDescriptor() const override { return -1; }

    bool tryAcquire() override {
        auto state = stateWord(m_segment);
        if (m_segment->manualReset)
            return state.load(std::memory_order_acquire) != 0;
        uint32_t expected = 1;
        return state.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }

    bool waitFor(uint32_t timeoutMs) override {
        if (tryAcquire())
            return true;
        if (timeoutMs == 0)
            return false;
        timespec deadline{};
        if (timeoutMs != INFINITE_WAIT) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += timeoutMs / 1000;
            deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
        }
        for (;;) {
            // Sleeps only while the word is still 0; an absolute monotonic deadline survives EINTR.
            const timespec* until = timeoutMs == INFINITE_WAIT ? nullptr : &deadline;
#if defined(__SANITIZE_THREAD__)
            // ThreadSanitizer runs a signal's handler only when the thread next enters a function
            // it intercepts, and a futex wait is none (the kernel restarts it after the
            // sanitizer's stub): the wait goes in slices, each followed by such a call, so that a
            // handler which sets this event (the host's SIGTERM) does run.
            timespec slice{};
            clock_gettime(CLOCK_MONOTONIC, &slice);
            slice.tv_nsec += 50 * 1000000L;
            if (slice.tv_nsec >= 1000000000L) {
                slice.tv_sec += 1;
                slice.tv_nsec -= 1000000000L;
            }
            const bool sliced = !until || slice.tv_sec < until->tv_sec ||
                                (slice.tv_sec == until->tv_sec && slice.tv_nsec < until->tv_nsec);
            if (sliced)
                until = &slice;
#endif
            const long rc = futex(&m_segment->state, FUTEX_WAIT_BITSET, 0, until, FUTEX_BITSET_MATCH_ANY);
            int error = rc < 0 ? errno : 0;
#if defined(__SANITIZE_THREAD__)
            ::poll(nullptr, 0, 0);
            if (error == ETIMEDOUT && sliced)
                error = 0;
#endif
            if (tryAcquire())
                return true;
            if (error == ETIMEDOUT)
                return false;
            if (error != 0 && error != EAGAIN && error != EINTR)
                return false;
        }
    }

    bool set() override {
        // Lock-free and allocation-free: the host's signal handler calls it.
        stateWord(m_segment).store(1, std::memory_order_release);
        wakeAll(m_segment);
        return true;
    }

    bool reset() override {
        stateWord(m_segment).store(0, std::memory_order_release);
        return true;
    }

    void query(NamedEventState& state) const {
        state.manualReset = m_segment->manualReset != 0;
        state.signalled = stateWord(m_segment).load(std::memory_order_acquire) != 0;
        SegmentLock lock(m_segment);
        purgeDeadHolders(m_segment);
        state.holders = m_segment->holderCount;
    }

private:
    std::string m_path; // the file in the run-time folder
    Segment* m_segment;
    pid_t m_owner;
    uint64_t m_ownerStart;
};

// Maps the object open at fd, initialised; closes fd. Null with errno set on failure.
Segment* mapSegment(int fd, bool manualReset, bool initialState) {
    auto fail = [fd](int err) -> Segment* {
        close(fd);
        errno = err;
        return nullptr;
    };
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(EINVAL);
    // Only this user creates names in the folder; a file of another one was put there by force.
    if (info.st_uid != geteuid())
        return fail(EACCES);
    if (static_cast<size_t>(info.st_size) < sizeof(Segment) && ftruncate(fd, sizeof(Segment)) != 0)
        return fail(errno);
    void* address = mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return fail(errno);
    auto* segment = static_cast<Segment*>(address);

    // The robust mutex cannot guard its own initialisation: a file lock on the object does
    // (released by the kernel if the initialiser dies).
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const std::string& boot = bootId();
    bool fresh = std::atomic_ref<uint32_t>(segment->magic).load(std::memory_order_acquire) != SEGMENT_MAGIC;
    if (!fresh && !boot.empty() && segment->boot[0] != '\0')
        fresh = std::strncmp(segment->boot, boot.c_str(), BOOT_ID_SIZE) != 0;
    bool initialised = true;
    if (fresh) {
        std::memset(static_cast<void*>(segment), 0, sizeof(Segment));
        segment->layout = SEGMENT_LAYOUT;
        boot.copy(segment->boot, BOOT_ID_SIZE - 1);
        segment->manualReset = manualReset ? 1 : 0;
        segment->state = initialState ? 1 : 0;
        initialised = initialiseMutex(&segment->lock);
        if (initialised)
            std::atomic_ref<uint32_t>(segment->magic).store(SEGMENT_MAGIC, std::memory_order_release);
    }
    flock(fd, LOCK_UN);
    close(fd);
    if (!initialised || segment->layout != SEGMENT_LAYOUT) {
        munmap(segment, sizeof(Segment));
        errno = initialised ? EPROTO : ENOMEM;
        return nullptr;
    }
    return segment;
}

enum class OpenResult { Opened, Retry, Failed };

// One attempt: open (or create) the object, initialise it once, register as holder.
OpenResult openOnce(const RuntimeFolder& folder, const std::string& fileName, bool create, bool manualReset,
                    bool initialState, std::shared_ptr<EventObject>& result) {
    int fd = ::openat(folder.descriptor(), fileName.c_str(),
                      O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return OpenResult::Failed;
    Segment* segment = mapSegment(fd, manualReset, initialState);
    if (segment == nullptr)
        return OpenResult::Failed;

    const std::string path = folder.path() + "/" + fileName;
    pid_t self = getpid();
    uint64_t selfStart = posix::ownStartTime();
    OpenResult outcome = OpenResult::Opened;
    int failure = 0;
    {
        SegmentLock lock(segment);
        if (segment->unlinked) {
            // Its last holder (or a sweep) removed the name after we opened it: the name now
            // means a new object.
            outcome = OpenResult::Retry;
        } else if (!create && unlinkIfAbandoned(segment, path)) {
            outcome = OpenResult::Failed;
            failure = ENOENT;
        } else {
            purgeDeadHolders(segment);
            if (segment->holderCount == 0) {
                // New, or orphaned by holders that ended without closing: the event vanished with
                // them, so this opener creates it afresh (a stale signal must not survive).
                segment->manualReset = manualReset ? 1 : 0;
                stateWord(segment).store(initialState ? 1 : 0, std::memory_order_release);
            }
            if (Holder* holder = findHolder(segment, self, selfStart)) {
                ++holder->handles;
            } else if (segment->holderCount >= MAX_HOLDERS) {
                outcome = OpenResult::Failed;
                failure = EMFILE;
            } else {
                segment->holders[segment->holderCount++] = Holder{self, 1, selfStart};
            }
        }
    }
    if (outcome != OpenResult::Opened) {
        munmap(segment, sizeof(Segment));
        errno = failure;
        return outcome;
    }
    result = std::make_shared<NamedEvent>(path, segment, self, selfStart);
    return OpenResult::Opened;
}

// The reason of a failed open of the event's file, for a message.
std::string openFailure(const std::wstring& name, const std::string& path, int error) {
    const std::string event = "the event " + narrow(name);
    switch (error) {
    case ENOENT:
        return "no process holds " + event;
    case EACCES:
        return event + ": " + path + " belongs to another user";
    case ELOOP:
        return event + ": " + path + " is a symbolic link";
    case EINVAL:
        return event + ": " + path + " is not a plain file";
    case EMFILE:
        return event + ": " + path + ": too many holders or open files (" + std::strerror(error) + ")";
    default:
        return event + ": " + path + ": " + std::strerror(error);
    }
}

// Removes the object behind the file name when no live process holds it. Locked as an opener
// locks it, so an opener that mapped the object meanwhile sees `unlinked` and opens the name again.
bool removeIfAbandoned(const RuntimeFolder& folder, const std::string& fileName) {
    int fd = ::openat(folder.descriptor(), fileName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    Segment* segment = mapSegment(fd, false, false);
    if (segment == nullptr)
        return false;
    bool removed = false;
    {
        SegmentLock lock(segment);
        removed = unlinkIfAbandoned(segment, folder.path() + "/" + fileName);
    }
    munmap(segment, sizeof(Segment));
    return removed;
}

std::shared_ptr<EventObject> openNamed(const std::wstring& name, bool create, bool manualReset,
                                       bool initialState) {
    t_failure.clear();
    if (name.empty()) {
        errno = failWith(EINVAL, "a named event needs a name");
        return nullptr;
    }
    const RuntimeFolder folder = RuntimeFolder::open(create);
    if (!folder) {
        errno = failWith(folder.error(), "the event " + narrow(name) + ": " + folder.failure());
        return nullptr;
    }
    const std::string fileName = fileNameFor(name);
    std::shared_ptr<EventObject> result;
    // A retry means a closer removed the name between our open and our registration; that can
    // only repeat while others keep closing the last handle at the same moment.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        switch (openOnce(folder, fileName, create, manualReset, initialState, result)) {
        case OpenResult::Opened:
            return result;
        case OpenResult::Failed: {
            const int error = errno;
            errno = failWith(error, openFailure(name, folder.path() + "/" + fileName, error));
            return nullptr;
        }
        case OpenResult::Retry:
            break;
        }
    }
    errno = failWith(EAGAIN,
                     "the event " + narrow(name) + ": its file was removed by others 1000 times in a row");
    return nullptr;
}

} // namespace

std::shared_ptr<EventObject> openNamedEventObject(const std::wstring& name, bool manualReset,
                                                  bool initialState) {
    return openNamed(name, true, manualReset, initialState);
}

EventHandle openExistingNamedEventObject(const std::wstring& name) {
    return openNamed(name, false, false, false);
}

std::string namedEventFailure() {
    return t_failure;
}

size_t sweepAbandonedNamedEvents() {
    t_failure.clear();
    const RuntimeFolder folder = RuntimeFolder::open(false);
    if (!folder) {
        // No folder yet: nothing was left behind.
        if (folder.error() != ENOENT)
            t_failure = folder.failure();
        return 0;
    }
    // Objects of this namespace only: the rest of a name never holds '+' (escapeIpcName), while
    // a namespace that extends this one continues with "+<isolation>+".
    const std::string prefix = filePrefix();
    const int listing = ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (entries == nullptr) {
        t_failure = folder.path() + ": " + std::strerror(errno);
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find('+', prefix.size()) == std::string::npos)
            names.push_back(name);
    }
    closedir(entries);
    size_t removed = 0;
    for (const std::string& name : names)
        removed += removeIfAbandoned(folder, name) ? 1 : 0;
    return removed;
}

bool queryNamedEvent(const EventObject& event, NamedEventState& state) {
    const auto* named = dynamic_cast<const NamedEvent*>(&event);
    if (named == nullptr)
        return false;
    named->query(state);
    return true;
}

void setEventFromSignalHandler(EventObject& event) noexcept {
    int savedErrno = errno;
    event.set();
    errno = savedErrno;
}

} // namespace DidaruzuDovodoro::OSIL
