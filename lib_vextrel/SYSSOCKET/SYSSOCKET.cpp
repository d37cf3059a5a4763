// The system sockets: open, read, write and close with time-outs over POSIX sockets, and the
// watcher thread that reports connects and waiting data of every registered socket.
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/LoopbackServerCheck.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

using DidaruzuDovodoro::OSIL::getTickCount;
using DidaruzuDovodoro::OSIL::socketErrorCode;

namespace {

// Milliseconds the watcher rests between passes; a finished connect or waiting data can go
// unreported for about this long, and longer while the record is locked by its owner.
constexpr uint32_t WATCH_PAUSE_MS = 29;
// Longest single wait for room in WriteData before the loop polls again and checks its deadline.
constexpr int WRITE_RETRY_MS = 125;

constinit std::atomic<SYSSOCKET_HOST_RESOLVER> g_resolver{nullptr};
constinit std::atomic<SYSSOCKET_REACHABILITY_CHECK> g_reachable{nullptr};

int32_t resolveHost(const char* host, sockaddr_in* address) {
    if (const SYSSOCKET_HOST_RESOLVER resolver = g_resolver.load())
        return resolver(host, address);
    return ::inet_pton(AF_INET, host, &address->sin_addr) == 1 ? 0 : -100;
}

// The address is in network order, straight from sin_addr. With no check installed the answer is
// true, so checkReachable then has no effect.
bool isReachable(uint32_t address) {
    const SYSSOCKET_REACHABILITY_CHECK reachable = g_reachable.load();
    return !reachable || reachable(address);
}

// What the callers' threads and the watcher share. The mutex guards the slots, highest, stop and
// thread. The table only points to records and does not own them: taking one out of a slot frees
// nothing. A thread that needs both locks takes this mutex first and then at most tries the
// record's own, as the watcher does.
struct WatchTable {
    std::mutex mutex;
    std::array<SYSSOCKET_INFO*, SYSSOCKET_TABLE_SIZE> slots{};
    // Index of the last used slot, -1 when the table is empty. Scans stop here, so it must never
    // lie below a used slot; slots under it may be null.
    int highest = -1;
    bool stop = false;
    // Wakes the watcher's pause between passes when stop is set.
    std::condition_variable stopped;
    std::unique_ptr<DidaruzuDovodoro::OSIL::Thread> thread;
};

// Built on first use and never destroyed, so a thread still running while the process exits finds
// a valid mutex and table.
WatchTable& table() {
    static WatchTable* instance = new WatchTable;
    return *instance;
}

const char* nameOf(const SYSSOCKET_INFO* info) {
    return info && !info->description.empty() ? info->description.c_str() : "????";
}

// A connect that has completed: the server may be spoken to unless it is on this machine with a
// socket of another user (the diagnostics link sends its records there and serves its requests),
// which is refused as a failed connect; a server that keeps refusing is told once a minute.
bool serverAdmitted(const SYSSOCKET_INFO* info) {
    // Both statics are built once, on the first completed connect, and refusals comes first
    // because check is constructed with it.
    static DidaruzuDovodoro::OSIL::GatedLine refusals("refused servers", 60000);
    static const Vextrel::LoopbackServerCheck check(
        "SOCKET", refusals, [](const std::string& line) { FLDBUG_printfA("{}\n", line); });
    return check.admit(info->fd);
}

// The default argument reads errno where the call is made, so call this directly after the failing
// function, before anything else can change errno. Pass 0 when no system call failed, as for a
// time-out; the socket error is then logged as 0.
void logFailure(const SYSSOCKET_INFO* info, const char* text, int32_t status, int err = errno) {
    FLDBUG_printfA("SOCKET: {}: {}, WinSock error = {}, error = {}\n", nameOf(info), text,
                   err ? socketErrorCode(err) : 0, status);
}

// Returns false when the record is in no slot, which is normal for a connect that failed before
// registration or one the watcher has already dropped. Since the watcher holds the table mutex for
// a whole pass, this waits for the pass to end; after it returns the watcher cannot reach the
// record.
bool unregister(SYSSOCKET_INFO* info) {
    WatchTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    for (int i = 0; i <= t.highest; ++i) {
        if (t.slots[i] == info) {
            t.slots[i] = nullptr;
            // Shrinks past all empty slots at the end: with slots 0, 1 and 3 used, removing 3
            // takes highest from 3 to 1, not 2.
            while (t.highest >= 0 && !t.slots[t.highest])
                --t.highest;
            return true;
        }
    }
    return false;
}

// Takes the lowest free slot, so gaps are filled before highest grows. The watcher may visit the
// record as soon as the mutex is released, so its ids must be set before this call.
int32_t registerRecord(SYSSOCKET_INFO* info) {
    WatchTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    for (int i = 0; i < SYSSOCKET_TABLE_SIZE; ++i) {
        if (!t.slots[i]) {
            t.slots[i] = info;
            t.highest = std::max(t.highest, i);
            return SYSSOCKET_SUCCESS;
        }
    }
    return SYSSOCKET_TABLE_FULL;
}

void closeFd(SYSSOCKET_INFO* info) {
    if (info->fd >= 0)
        ::close(info->fd);
    info->fd = -1;
}

// The failure path of every operation: the record leaves the watch table before it is freed, so
// the watcher never visits a freed record.
int32_t failAndFree(SYSSOCKET_INFO** pp, int32_t status) {
    // Works for records that were never registered or have no descriptor yet, so startConnect can
    // use it at every stage. The caller must not hold the record's mutex, which is destroyed with
    // the record.
    SYSSOCKET_INFO* info = *pp;
    unregister(info);
    closeFd(info);
    delete info;
    *pp = nullptr;
    return status;
}

void abortFd(SYSSOCKET_INFO* info) {
    if (info->fd < 0)
        return;
    // Lingering switched on with zero seconds makes close drop unsent data and reset the
    // connection instead of ending it in the normal way.
    linger hard{1, 0};
    if (::setsockopt(info->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard) != 0)
        logFailure(info, "Error configuring socket for abort", 0);
    if (::close(info->fd) != 0)
        logFailure(info, "Error aborting socket connection", 0);
    else
        FLDBUG_printfA("SOCKET: socket {} successfully aborted\n", nameOf(info));
    // Cleared even when close failed, so the descriptor is not closed a second time; the number
    // may already belong to another file. The record itself stays and must still be freed.
    info->fd = -1;
}

// A configured service of that name wins, even if the text is a number. Otherwise the text must be
// one to five decimal digits between 1 and 65535: "8080" gives 8080, while "70000", "0" and "80a"
// give SYSSOCKET_BAD_PORT.
int32_t resolvePort(const std::string& port, uint16_t* out) {
    int configured = 0;
    if (!port.empty() && CONFIG_getServicePort(&configured, port.c_str(), "tcp") == 0 && configured > 0 &&
        configured <= 65535) {
        *out = static_cast<uint16_t>(configured);
        return SYSSOCKET_SUCCESS;
    }
    // The length limit comes before the conversion: five digits always fit a long, so std::stol
    // cannot throw here.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return SYSSOCKET_BAD_PORT;
    const long value = std::stol(port);
    if (value < 1 || value > 65535)
        return SYSSOCKET_BAD_PORT;
    *out = static_cast<uint16_t>(value);
    return SYSSOCKET_SUCCESS;
}

// Creates the record and starts its connect; the record is freed on every failure.
int32_t startConnect(SYSSOCKET_INFO** pp, const char* description, const char* host, const char* port,
                     int timeoutSeconds, bool checkReachable) {
    *pp = nullptr;
    // The nothrow form turns lack of memory for the record into a status. The caller's pointer is
    // set right after the fields are filled, because failAndFree takes the record from it.
    auto* info = new (std::nothrow) SYSSOCKET_INFO;
    if (!info)
        return SYSSOCKET_NO_MEMORY;
    info->host = host ? host : "";
    info->port = port ? port : "";
    info->description = description && *description ? description : "???";
    *pp = info;
    FLDBUG_printfA("SOCKET: Opening Socket to {}, Port {}, timeout {} sec\n", info->host, info->port,
                   timeoutSeconds);
    sockaddr_in address{};
    if (info->host.empty() || resolveHost(info->host.c_str(), &address) != 0) {
        FLDBUG_printfA("\n\nSOCKET: Bad Host {}\n", info->host);
        return failAndFree(pp, SYSSOCKET_BAD_HOST);
    }
    // Set after the resolver ran, so whatever family or port a resolver leaves in the address is
    // replaced.
    address.sin_family = AF_INET;
    uint16_t portNumber = 0;
    if (resolvePort(info->port, &portNumber) != SYSSOCKET_SUCCESS)
        return failAndFree(pp, SYSSOCKET_BAD_PORT);
    address.sin_port = htons(portNumber);
    if (checkReachable && !isReachable(address.sin_addr.s_addr))
        return failAndFree(pp, SYSSOCKET_UNREACHABLE);
    info->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (info->fd < 0) {
        logFailure(info, "Unable to create socket", SYSSOCKET_CREATE_FAILED);
        return failAndFree(pp, SYSSOCKET_CREATE_FAILED);
    }
    // Must come before connect: a blocking socket would hold the caller in connect for the
    // system's own time-out instead of timeoutSeconds.
    const int flags = ::fcntl(info->fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(info->fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        logFailure(info, "Unable to make socket non blocking", SYSSOCKET_CREATE_FAILED);
        return failAndFree(pp, SYSSOCKET_CREATE_FAILED);
    }
    const int one = 1;
    ::setsockopt(info->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FLDBUG_printfA("SOCKET: Connecting {}\n", nameOf(info));
    // EINPROGRESS is the normal answer of a non-blocking connect. Success here therefore only
    // means the attempt has started; the callers learn the result by polling for writability.
    if (::connect(info->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        logFailure(info, "Unable to connect to socket", SYSSOCKET_CONNECT_FAILED);
        return failAndFree(pp, SYSSOCKET_CONNECT_FAILED);
    }
    // May wrap past the top of 32 bits; visit compares by signed difference, which allows for
    // that. SYSSOCKET_Open does not use this value, as it waits in poll instead.
    info->connectDeadline = getTickCount() + static_cast<uint32_t>(timeoutSeconds) * 1000u;
    return SYSSOCKET_SUCCESS;
}

// A finished non-blocking connect: 0, or the socket's error (found through SO_ERROR).
int connectError(int fd) {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
        return errno;
    return err;
}

// 1 readable/writable, 0 nothing, -1 error or exception.
int pollOne(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n;
    // A signal restarts the wait with the full time-out, so the total can exceed timeoutMs.
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -2;
    if (n == 0)
        return 0;
    if (p.revents & (POLLERR | POLLNVAL))
        return -1;
    return 1;
}

void notify(uint16_t id, uint16_t type, bool* sent) {
    *sent = SYSMSG_send(0xFFFF, id, type, nullptr, 0, 0) == PMS_SUCCESS;
}

// One look at one record, called with both the table mutex and the record's mutex held and without
// waiting. While connectionMadeId is set the connect is still to be reported and data is not
// looked at; once it is cleared, later passes watch for data. Records that are finished with go
// into remove, because the caller is still walking the slots.
void visit(SYSSOCKET_INFO* info, std::vector<SYSSOCKET_INFO*>& remove) {
    if (info->connectionMadeId != SYSSOCKET_NO_ID) {
        const int ready = info->fd < 0 ? -1 : pollOne(info->fd, POLLOUT, 0);
        uint16_t message = 0;
        if (ready < 0 || (ready > 0 && connectError(info->fd) != 0)) {
            FLDBUG_printfA("SOCKET: {} Could not establish connection.\n", nameOf(info));
            message = SYSSOCKET_MSG_CONNECT_FAILED;
        } else if (ready > 0 && !serverAdmitted(info)) {
            abortFd(info);
            message = SYSSOCKET_MSG_CONNECT_FAILED;
        } else if (ready > 0) {
            message = SYSSOCKET_MSG_CONNECTED;
        } else if (static_cast<int32_t>(getTickCount() - info->connectDeadline) > 0) {
            abortFd(info);
            message = SYSSOCKET_MSG_CONNECT_TIMEOUT;
        }
        if (message) {
            bool sent = false;
            notify(info->connectionMadeId, message, &sent);
            // The id is cleared only when the message was accepted. If SYSMSG_send fails, the
            // record stays as it is and the next pass tries again.
            if (sent) {
                info->connectionMadeId = SYSSOCKET_NO_ID;
                // A failed connect leaves the table but is not freed: the owner still holds the
                // pointer and must call a close or abort function.
                if (message != SYSSOCKET_MSG_CONNECTED)
                    remove.push_back(info);
            }
        }
        return;
    }
    // One message is sent per read: dataReadyNotified stays set until SYSSOCKET_ReadData clears
    // it, otherwise each pass would repeat the message while the data waits.
    if (info->dataReadyId != SYSSOCKET_NO_ID && !info->dataReadyNotified && info->fd >= 0) {
        const int ready = pollOne(info->fd, POLLIN | POLLPRI, 0);
        if (ready == 0)
            return;
        if (ready == -2)
            FLDBUG_printfA("\nSOCKET: At READ_ERROR\n");
        bool sent = false;
        // A socket error (-1) is reported as waiting data too; the owner's read then meets the
        // error and returns its status.
        notify(info->dataReadyId, ready == -2 ? SYSSOCKET_MSG_POLL_ERROR : SYSSOCKET_MSG_DATA_WAITING, &sent);
        if (sent)
            info->dataReadyNotified = true;
    }
}

class SysSocketThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    SysSocketThread()
        : Thread(std::make_shared<DidaruzuDovodoro::NullLogger>(L"Null Logger"), "SysSocket", NORMAL) {}
    ~SysSocketThread() override { join(1000); }

protected:
    // Holds the table mutex for the whole pass and gives it up only in the pause, so registering,
    // closing and counting wait for the end of a pass.
    uint32_t run() override {
        WatchTable& t = table();
        std::unique_lock<std::mutex> guard(t.mutex);
        while (!t.stop) {
            std::vector<SYSSOCKET_INFO*> remove;
            for (int i = 0; i <= t.highest; ++i) {
                SYSSOCKET_INFO* info = t.slots[i];
                if (!info)
                    continue;
                // Only tried, never waited for: an owner may sit in ReadData with a long time-out,
                // and waiting here would stall every other socket and anyone who needs the table.
                // A skipped record gets its turn in a later pass.
                std::unique_lock<std::recursive_timed_mutex> record(info->mutex, std::try_to_lock);
                if (!record.owns_lock()) {
                    // Changed without the record's mutex, which is fine because only the watcher
                    // uses this counter.
                    ++info->missedLocks;
                    continue;
                }
                // Logged once the lock is obtained again, and only after two or more misses in a
                // row; a single miss is ordinary.
                if (info->missedLocks > 1)
                    FLDBUG_printfA("SOCKET: Couldn't get mutex {} consecutive times.\n", info->missedLocks);
                info->missedLocks = 0;
                visit(info, remove);
            }
            // Done after the walk, with the table still locked. An owner that reacts to the
            // message by closing waits in unregister, so these pointers stay valid until here.
            for (SYSSOCKET_INFO* info : remove) {
                for (int i = 0; i <= t.highest; ++i)
                    if (t.slots[i] == info)
                        t.slots[i] = nullptr;
            }
            while (t.highest >= 0 && !t.slots[t.highest])
                --t.highest;
            // Releases the mutex while it waits. The test of stop also covers a shutdown that set
            // it before the wait began, when the wake-up alone would be missed.
            t.stopped.wait_for(guard, std::chrono::milliseconds(WATCH_PAUSE_MS), [&] { return t.stop; });
        }
        return 0;
    }
};

} // namespace

// A null pointer brings back the built-in behaviour for that part. Connects already started are
// not affected.
void SYSSOCKET_setHostResolver(SYSSOCKET_HOST_RESOLVER resolver, SYSSOCKET_REACHABILITY_CHECK reachable) {
    g_resolver = resolver;
    g_reachable = reachable;
}

int32_t SYSSOCKET_Startup(void) {
    WatchTable& t = table();
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        // A second call while the watcher exists changes nothing, so the slots of live sockets are
        // not wiped.
        if (t.thread)
            return SYSSOCKET_SUCCESS;
        // Starts with an empty table: records registered before this point are no longer watched,
        // though their owners can still use and close them.
        t.slots.fill(nullptr);
        t.highest = -1;
        t.stop = false;
    }
    auto thread = std::make_unique<SysSocketThread>();
    // Resumed without the table mutex held. The watcher may make its first pass before the pointer
    // is stored below, which does no harm as it does not read that pointer.
    thread->resume();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.thread = std::move(thread);
    return SYSSOCKET_SUCCESS;
}

void SYSSOCKET_Shutdown(void) {
    WatchTable& t = table();
    std::unique_ptr<DidaruzuDovodoro::OSIL::Thread> thread;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        t.stop = true;
        // Moved out under the lock but ended outside it: the watcher must take the mutex again to
        // leave its pause, so joining while holding it would block both. Without a running watcher
        // the pointer is null and the reset does nothing. Registered records are neither closed
        // nor freed.
        thread = std::move(t.thread);
    }
    t.stopped.notify_all();
    // The watcher ends at once from its pause (or after the pass it is in); the destructor joins it.
    thread.reset();
}

int32_t SYSSOCKET_OpenAsync(SYSSOCKET_INFO** pp, const char* description, const char* host, const char* port,
                            int timeoutSeconds, uint16_t connectionMadeId, uint16_t dataReadyId,
                            bool checkReachable) {
    if (!pp)
        return SYSSOCKET_NO_SOCKET;
    // Checked before a record exists, so only the pointer is cleared. The id is required because
    // the message is the only way the result reaches the caller, and visit takes SYSSOCKET_NO_ID
    // to mean that no connect is pending.
    if (!FLDBUG_ASSERT(connectionMadeId != SYSSOCKET_NO_ID) || !FLDBUG_ASSERT(timeoutSeconds > 0)) {
        *pp = nullptr;
        return SYSSOCKET_CONNECT_FAILED;
    }
    const int32_t status = startConnect(pp, description, host, port, timeoutSeconds, checkReachable);
    if (status != SYSSOCKET_SUCCESS)
        return status;
    (*pp)->connectionMadeId = connectionMadeId;
    (*pp)->dataReadyId = dataReadyId;
    // Both ids are set by now, as the watcher may visit the record as soon as it is in the table.
    if (registerRecord(*pp) != SYSSOCKET_SUCCESS)
        return failAndFree(pp, SYSSOCKET_TABLE_FULL);
    return SYSSOCKET_SUCCESS;
}

int32_t SYSSOCKET_Open(SYSSOCKET_INFO** pp, const char* description, const char* host, const char* port,
                       int timeoutSeconds, uint16_t dataReadyId, bool checkReachable) {
    if (!pp)
        return SYSSOCKET_NO_SOCKET;
    // Zero and negative time-outs become one second; a negative one would make poll wait without
    // limit.
    if (timeoutSeconds <= 0)
        timeoutSeconds = 1;
    const int32_t status = startConnect(pp, description, host, port, timeoutSeconds, checkReachable);
    if (status != SYSSOCKET_SUCCESS)
        return status;
    SYSSOCKET_INFO* info = *pp;
    const int ready = pollOne(info->fd, POLLOUT, timeoutSeconds * 1000);
    if (ready == -2) {
        logFailure(info, "Socket error on connect select", SYSSOCKET_SELECT_FAILED);
        return failAndFree(pp, SYSSOCKET_SELECT_FAILED);
    }
    if (ready == 0) {
        logFailure(info, "Timeout attempting to connect to socket", SYSSOCKET_CONNECT_TIMEOUT, 0);
        return failAndFree(pp, SYSSOCKET_CONNECT_TIMEOUT);
    }
    // For -1 no errno is at hand, so the failure is logged as a refused connection; otherwise
    // SO_ERROR decides.
    const int err = ready < 0 ? ECONNREFUSED : connectError(info->fd);
    if (err != 0) {
        logFailure(info, "Failure connecting to socket", SYSSOCKET_CONNECT_FAILED, err);
        return failAndFree(pp, SYSSOCKET_CONNECT_FAILED);
    }
    if (!serverAdmitted(info))
        return failAndFree(pp, SYSSOCKET_CONNECT_FAILED);
    FLDBUG_printfA("SOCKET: Socket {} is now connected to remote system.\n", nameOf(info));
    info->dataReadyId = dataReadyId;
    // Registered only once connected and with connectionMadeId still unset, so the watcher sends
    // no connect message and looks for data only.
    if (registerRecord(info) != SYSSOCKET_SUCCESS)
        return failAndFree(pp, SYSSOCKET_TABLE_FULL);
    return SYSSOCKET_SUCCESS;
}

// Waits up to timeoutMs for something to read, then makes one receive, so fewer than size bytes
// are normal. SYSSOCKET_TIMEOUT leaves the record usable; other failures free it and clear the
// caller's pointer. The record stays locked during the wait, so the watcher skips it meanwhile.
int32_t SYSSOCKET_ReadData(SYSSOCKET_INFO** pp, void* buffer, int size, int* bytesRead, int timeoutMs,
                           bool closeIsError) {
    if (bytesRead)
        *bytesRead = 0;
    if (!pp || !*pp)
        return SYSSOCKET_NO_SOCKET;
    SYSSOCKET_INFO* info = *pp;
    std::unique_lock<std::recursive_timed_mutex> record(info->mutex);
    // Allows the next message for this socket. It is cleared before the read, so bytes left over
    // or arriving later are reported again, even if this read times out.
    info->dataReadyNotified = false;
    const int ready = info->fd < 0 ? -2 : pollOne(info->fd, POLLIN | POLLPRI, std::max(timeoutMs, 0));
    int32_t status = SYSSOCKET_SUCCESS;
    if (ready == -2) {
        logFailure(info, "Socket error on receive (select)", SYSSOCKET_SELECT_FAILED);
        status = SYSSOCKET_SELECT_FAILED;
    } else if (ready == 0) {
        if (timeoutMs != 0)
            FLDBUG_printfA("SOCKET: Timeout attempting to read from socket {}\n", nameOf(info));
        return SYSSOCKET_TIMEOUT;
    } else {
        ssize_t n;
        do {
            // Does not block even if poll reported something that is gone by now; that case
            // returns SYSSOCKET_TIMEOUT below.
            n = ::recv(info->fd, buffer, static_cast<size_t>(std::max(size, 0)), MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            if (bytesRead)
                *bytesRead = static_cast<int>(n);
            return SYSSOCKET_SUCCESS;
        }
        if (n == 0) {
            // With closeIsError false the peer's close shows as success with *bytesRead 0, and the
            // record stays for the caller to close.
            if (!closeIsError)
                return SYSSOCKET_SUCCESS;
            logFailure(info, "Socket unexpectedly closed by remote host!!!", SYSSOCKET_CLOSED_BY_PEER, 0);
            status = SYSSOCKET_CLOSED_BY_PEER;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return SYSSOCKET_TIMEOUT;
        } else {
            logFailure(info, "Error receiving from socket", SYSSOCKET_RECEIVE_FAILED);
            status = SYSSOCKET_RECEIVE_FAILED;
        }
    }
    // Unlocked before the record is freed, because the lock object would otherwise release a mutex
    // that no longer exists.
    record.unlock();
    return failAndFree(pp, status);
}

// Sends until all bytes are taken, the time is up or the socket fails. *sent is kept current after
// each partial write: if 6000 of 10000 bytes went out before the time-out, it is 6000 with
// SYSSOCKET_TIMEOUT, the record is kept and the caller can go on from there.
int32_t SYSSOCKET_WriteData(SYSSOCKET_INFO** pp, const void* data, int count, int* sent, int timeoutMs) {
    if (sent)
        *sent = 0;
    if (!pp || !*pp)
        return SYSSOCKET_NO_SOCKET;
    if (count <= 0) {
        FLDBUG_printfA("SOCKET: nothing to send!!!!");
        return SYSSOCKET_SUCCESS;
    }
    SYSSOCKET_INFO* info = *pp;
    std::unique_lock<std::recursive_timed_mutex> record(info->mutex);
    const uint32_t deadline = getTickCount() + static_cast<uint32_t>(std::max(timeoutMs, 0));
    const auto* bytes = static_cast<const uint8_t*>(data);
    int done = 0;
    int32_t status = SYSSOCKET_SUCCESS;
    while (done < count) {
        pollfd p{info->fd, POLLOUT | POLLPRI, 0};
        const int n = info->fd < 0 ? -1 : ::poll(&p, 1, 0);
        if (n < 0 && errno != EINTR) {
            logFailure(info, "Socket error on send (select()).", SYSSOCKET_SELECT_FAILED);
            status = SYSSOCKET_SELECT_FAILED;
            break;
        }
        if (n > 0 && (p.revents & POLLOUT)) {
            // MSG_NOSIGNAL makes a connection closed by the peer come back as an error instead of
            // a SIGPIPE, which by default ends the process.
            const ssize_t w = ::send(info->fd, bytes + done, static_cast<size_t>(count - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) {
                done += static_cast<int>(w);
                if (sent)
                    *sent = done;
                // Goes straight on without looking at the deadline; time is checked only when no
                // progress was made.
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                logFailure(info, "error attempting to write to socket", SYSSOCKET_SEND_FAILED);
                status = SYSSOCKET_SEND_FAILED;
                break;
            }
        } else if (n > 0 && (p.revents & (POLLPRI | POLLERR | POLLHUP | POLLNVAL))) {
            logFailure(info, "Error: Received out of band data while sending", SYSSOCKET_SEND_FAILED);
            status = SYSSOCKET_SEND_FAILED;
            break;
        }
        // With timeoutMs 0 or less the call sends what fits now and gives up at the first moment
        // there is no room.
        if (timeoutMs <= 0 || static_cast<int32_t>(getTickCount() - deadline) > 0) {
            FLDBUG_printfA("SOCKET: Timeout on send, aborting {}\n", nameOf(info));
            return SYSSOCKET_TIMEOUT;
        }
        // Wait for room, never past the deadline.
        const int left = static_cast<int>(deadline - getTickCount());
        // With 300 ms left this waits up to 125 ms, with 40 ms left up to 40. The result is not
        // needed, as the loop polls again.
        pollfd wait{info->fd, POLLOUT, 0};
        ::poll(&wait, 1, std::max(0, std::min(WRITE_RETRY_MS, left)));
    }
    if (status == SYSSOCKET_SUCCESS)
        return SYSSOCKET_SUCCESS;
    record.unlock();
    return failAndFree(pp, status);
}

namespace {

// The end of every record: out of the table, the socket ended by how (under the record's lock),
// the record freed and the caller's pointer cleared; how's status.
template <class How> int32_t endRecord(SYSSOCKET_INFO** pp, How how) {
    if (!pp || !*pp)
        return SYSSOCKET_NO_SOCKET;
    SYSSOCKET_INFO* info = *pp;
    // Comes before the record's lock is taken, so this thread never waits for the table while
    // holding the record, and the watcher cannot pick the record up once it is being ended.
    unregister(info);
    int32_t status = SYSSOCKET_SUCCESS;
    {
        std::lock_guard<std::recursive_timed_mutex> record(info->mutex);
        // A record whose connect the watcher already aborted has no descriptor; how is then
        // skipped and the status is SYSSOCKET_SUCCESS.
        if (info->fd >= 0)
            status = how(info);
        info->fd = -1;
    }
    // Outside the block above, so the lock guard has released the mutex before it is destroyed.
    // The record is freed even when how reports a failure.
    delete info;
    *pp = nullptr;
    return status;
}

int32_t closeRecord(SYSSOCKET_INFO** pp, bool checked) {
    return endRecord(pp, [checked](SYSSOCKET_INFO* info) {
        // close is called in both variants; checked only decides whether its failure is logged and
        // returned.
        if (::close(info->fd) != 0 && checked) {
            logFailure(info, "Error closing socket", SYSSOCKET_CLOSE_FAILED);
            return int32_t(SYSSOCKET_CLOSE_FAILED);
        }
        return int32_t(SYSSOCKET_SUCCESS);
    });
}

} // namespace

int32_t SYSSOCKET_Close(SYSSOCKET_INFO** pp) {
    return closeRecord(pp, false);
}

int32_t SYSSOCKET_CloseChecked(SYSSOCKET_INFO** pp) {
    return closeRecord(pp, true);
}

int32_t SYSSOCKET_CloseWaitForAck(SYSSOCKET_INFO** pp, int waitSeconds) {
    return endRecord(pp, [waitSeconds](SYSSOCKET_INFO* info) {
        // Blocking again, so the close lingers until the peer took the data (bounded).
        const int flags = ::fcntl(info->fd, F_GETFL, 0);
        if (flags >= 0)
            ::fcntl(info->fd, F_SETFL, flags & ~O_NONBLOCK);
        // Makes close itself wait until the sent data is acknowledged or the seconds have run out.
        linger wait{1, std::max(waitSeconds, 0)};
        if (::setsockopt(info->fd, SOL_SOCKET, SO_LINGER, &wait, sizeof wait) != 0)
            logFailure(info, "Error configuring socket for close", 0);
        const uint32_t start = getTickCount();
        const int closed = ::close(info->fd);
        const uint32_t took = getTickCount() - start;
        if (closed != 0) {
            logFailure(info, "Error closing socket", SYSSOCKET_CLOSE_FAILED);
            return int32_t(SYSSOCKET_CLOSE_FAILED);
        }
        // The elapsed time decides, since close can return 0 although the linger time ran out.
        // With 3 seconds, 3000 ms still counts as delivered and 3001 ms gives SYSSOCKET_TIMEOUT.
        if (took <= static_cast<uint32_t>(std::max(waitSeconds, 0)) * 1000u) {
            logFailure(info, "Socket send SUCCESSFUL", 0, 0);
            return int32_t(SYSSOCKET_SUCCESS);
        }
        FLDBUG_printfA("SOCKET: {}: Closesocket timed out after {} ms.  Socket send failed.\n", nameOf(info),
                       took);
        return int32_t(SYSSOCKET_TIMEOUT);
    });
}

int32_t SYSSOCKET_Abort(SYSSOCKET_INFO** pp) {
    return endRecord(pp, [](SYSSOCKET_INFO* info) {
        abortFd(info);
        return int32_t(SYSSOCKET_SUCCESS);
    });
}

// Works on a bare descriptor, without a record or lock. A poll interrupted by a signal also gives
// 8, and so does urgent data, even when the socket is ready as well.
int32_t SOCKET_pollReady(int socket, bool wantWrite) {
    pollfd p{socket, static_cast<short>((wantWrite ? POLLOUT : POLLIN) | POLLPRI), 0};
    const int n = ::poll(&p, 1, 0);
    if (n < 0 || (n > 0 && (p.revents & (POLLERR | POLLNVAL | POLLPRI))))
        return 8;
    return n > 0 ? 0 : 7;
}

namespace Vextrel::SysSocket {
// Sockets whose connect failed or timed out stop counting once the watcher has told their owner,
// even before they are closed.
int watchedCount() {
    WatchTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    int n = 0;
    for (int i = 0; i <= t.highest; ++i)
        n += t.slots[i] != nullptr;
    return n;
}
// Becomes false as soon as SYSSOCKET_Shutdown has taken the thread out, which may be shortly
// before its last pass ends.
bool watcherRunning() {
    WatchTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.thread != nullptr;
}
} // namespace Vextrel::SysSocket
