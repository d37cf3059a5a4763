// The socket transfer threads: "BSD Socket" (node "Bsd_sock") takes one ODR or LUT request at a
// time, watches its time-out and retries LUT transfers; "Socket Worker" (node "Bsd_sock_worker")
// owns the short-lived connection and carries the transfer out.
#include "lib_vextrel/COMMworkers/CommWorkersInternal.h"
#include "lib_vextrel/COMMworkers/TransferReply.h"
#include "lib_vextrel/SYSTEM/ThreadSlot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/COMMutils/COMMUTILS.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/platform/Pms.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace Vextrel::CommWorkers {
namespace {

using DidaruzuDovodoro::OSIL::getTickCount;
using DidaruzuDovodoro::OSIL::narrow;

// IDLE accepts a new command. startRequest sets HANDED before the worker is told, transfer() sets
// RUNNING once the worker has picked the request up, and abortTransfer sets ABORTING. replyStatus
// and retryLut lead back to IDLE. The watchdog acts on HANDED and RUNNING, so a transfer already
// in ABORTING is not aborted a second time.
enum TransferState { IDLE = 0, HANDED = 1, RUNNING = 2, ABORTING = 3 };
// Size of one send from the file and of the receive buffers. The send loop takes a piece shorter
// than this as the last one.
constexpr size_t PIECE = 1024;

// Shared by the socket thread, the worker and the callers of start and stop. The worker alone
// opens and closes fd; the socket thread at most shuts it down. No message is sent while the lock
// is held.
struct SocketShared {
    std::mutex lock; // state, socket, watchdog limit, thread count
    std::condition_variable changed;
    // The request travels here, not in the message to the worker, which carries no data. The
    // struct is copied bytewise, so host, port and file names are plain pointers whose strings
    // must stay valid until the final reply, retries included.
    BSDSOCK_COMMAND request{};
    int state = IDLE;
    int fd = -1;
    uint32_t watchdogMs = 0;
    // Taken in startRequest together with watchdogMs, so it lies a little before the worker's own
    // start tick in transfer().
    uint32_t startTick = 0;
    uint16_t threadId = PMS_INVALID_ID_NUM;
    uint16_t workerId = PMS_INVALID_ID_NUM;
    uint16_t replyId = PMS_INVALID_ID_NUM;
    // Counts the socket thread and the worker. Each is added before its thread is created, so that
    // BSDSOCK_stopThread cannot see 0 while one is still starting.
    int threads = 0;
    // LUT retry sequence; -1 when none runs.
    int totalTries = -1, triesLeft = -1, tryTimeout = -1;
};

SocketShared g_sock;
System::ThreadSlot g_socketSlot; // "BSD Socket"
System::ThreadSlot g_workerSlot; // the last "Socket Worker"
// Kept outside sendAll because one call carries at most one piece of 1024 bytes, and a local
// counter would never reach the 64 KiB mark. With full pieces and no waiting, the look comes
// before the 65th piece.
size_t g_sentSinceCheck = 0;     // worker only: bytes sent since the last look for out-of-band data

// Takes one thread off the count and wakes BSDSOCK_stopThread, which waits for 0. It is also
// called for a thread that was counted but could not be created.
void socketThreadEnded() {
    std::lock_guard guard(g_sock.lock);
    --g_sock.threads;
    g_sock.changed.notify_all();
}

// The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
// gives 0x200, 512 ms. The signed result is usable for spans below about 24.8 days.
int32_t elapsedSince(uint32_t tick) {
    return static_cast<int32_t>(getTickCount() - tick);
}

// The reply for the current request; every reply but the busy refusal ends the retry sequence
// and returns the state to idle.
void replyStatus(int32_t status) {
    uint16_t source, destination;
    {
        // The state must be idle before the reply goes out: the receiver may answer it with a new
        // command at once, which socketLoop would refuse as busy if the old state still stood.
        std::lock_guard guard(g_sock.lock);
        g_sock.state = IDLE;
        g_sock.totalTries = g_sock.triesLeft = g_sock.tryTimeout = -1;
        source = g_sock.threadId;
        destination = g_sock.replyId;
    }
    if (!sendWorkerReply(source, destination, PMS_MSG_SOCKET_REPLY, status))
        FLDBUG_sendPrintf(L"Unable to send Socket Command reply to COMM Manager, PMS_ID = {}", destination);
}

// May be called with no connection open, as transfer() does when openConnection has failed.
// Closing and resetting to -1 under one lock keeps abortTransfer from shutting down a number the
// system has meanwhile given to another descriptor.
void closeSocket() {
    std::lock_guard guard(g_sock.lock);
    if (g_sock.fd >= 0)
        ::close(g_sock.fd);
    g_sock.fd = -1;
}

bool aborting() {
    std::lock_guard guard(g_sock.lock);
    return g_sock.state == ABORTING;
}

// Hard-closes the connection under the lock: the worker's waits see the shutdown at once and it
// closes the descriptor itself (a descriptor closed under a waiting thread could be reused).
void abortTransfer() {
    bool had = false;
    {
        std::lock_guard guard(g_sock.lock);
        if (g_sock.fd >= 0) {
            had = true;
            if (!setAbortiveClose(g_sock.fd))
                FLDBUG_sendPrintf(L"Error configuring socket for abort");
            // Set before the shutdown and under the same lock. The worker woken by the shutdown
            // asks aborting(), which needs this lock, and so finds ABORTING instead of taking the
            // end of the stream for a close by the remote host.
            g_sock.state = ABORTING;
            ::shutdown(g_sock.fd, SHUT_RDWR);
        }
    }
    if (had) {
        FLDBUG_sendPrintf(L"BSD: Closing Socket - Abort");
        FLDBUG_sendPrintf(L"BSD: Socket Closed - Abort");
    }
}

// Works through host, port, reachability and connect, each with its own status: FAILURE for a
// missing parameter, LOGIN_FAILED for a name that does not resolve, UNREACHABLE, and
// CONNECTION_LOST when the connect itself fails. The caller sends the reply.
int32_t openConnection(const BSDSOCK_COMMAND& request, uint32_t startTick, uint32_t limitMs) {
    const std::wstring host = request.host ? request.host : L"";
    const std::wstring port = request.port ? request.port : L"";
    FLDBUG_sendPrintf(L"BSD: Opening Socket to {}, Port {}, timeout {} sec", host, port,
                      request.timeoutSeconds);
    if (host.empty() || port.empty()) {
        FLDBUG_sendPrintf(L"BSD: Can't Open Socket, Bad Host or User Parameter");
        return COMM_STATUS_FAILURE;
    }
    in_addr address{};
    if (!resolveHost(host, &address)) {
        FLDBUG_sendPrintf(L"BSD: Error, unable to resolve host name, {}", host);
        ERROR_errorMsg(5157, 0, L"Socket Host Name or IP Address Bad");
        return COMM_STATUS_LOGIN_FAILED;
    }
    const uint16_t number = servicePort(port);
    if (number == 0) {
        FLDBUG_sendPrintf(L"BSD: Unable to resolve service name (port), {}", port);
        ERROR_errorMsg(5158, 0, L"Socket Service Name or Port Bad");
        return COMM_STATUS_LOGIN_FAILED;
    }
    if (!isAddressReachable(address)) {
        FLDBUG_sendPrintf(L"BSD: Host not reachable");
        return COMM_STATUS_UNREACHABLE;
    }
    FLDBUG_sendPrintf(L"BSD: Connecting");
    // Name resolution and the reachability test use up the same time budget. With a limit of 10000
    // ms and 4000 ms gone, 6000 are left for the connect. The floor of 1 matters because a
    // negative rest would turn into a huge unsigned wait.
    const int32_t left = static_cast<int32_t>(limitMs) - elapsedSince(startTick);
    int error = 0;
    const int fd = connectBounded(address, number, static_cast<uint32_t>(std::max(1, left)), &error);
    if (fd < 0) {
        FLDBUG_sendPrintf(L"Unable to connect to socket");
        FLDBUG_sendPrintf(L"BSD: {}, WinSock error = {}, ERROR = {}", L"connect", error, -107);
        return COMM_STATUS_CONNECTION_LOST;
    }
    // From here on abortTransfer can reach the connection, and socketFd() hands it to the send and
    // receive helpers.
    std::lock_guard guard(g_sock.lock);
    g_sock.fd = fd;
    return COMM_STATUS_SUCCESS;
}

int socketFd() {
    std::lock_guard guard(g_sock.lock);
    return g_sock.fd;
}

// Sends all bytes within limitMs of startTick; more: further pieces follow at once (the kernel
// joins them into full segments instead of sending one small segment per piece).
int32_t sendAll(const char* data, size_t length, uint32_t startTick, uint32_t limitMs, bool more) {
    if (length == 0) {
        FLDBUG_sendPrintf(L"BSD: nothing to send!!!!");
        return COMM_STATUS_SUCCESS;
    }
    const int fd = socketFd();
    size_t sent = 0;
    bool waitForRoom = false;
    while (sent < length) {
        if (aborting()) {
            FLDBUG_sendPrintf(L"BSD: Got Kill Command, aborting send");
            return COMM_STATUS_ABORTED;
        }
        const int32_t left = static_cast<int32_t>(limitMs) - elapsedSince(startTick);
        if (left <= 0) {
            FLDBUG_sendPrintf(L"BSD: Timeout on send, aborting");
            netLogSnapshot();
            return COMM_STATUS_TIMEOUT;
        }
        // The socket is non-blocking: try the send first and wait for room only when there is
        // none; out-of-band data is looked for before every 64 KiB.
        if (g_sentSinceCheck >= 64 * PIECE || waitForRoom) {
            pollfd entry{fd, POLLOUT | POLLPRI, 0};
            // A wait for room is cut into steps of at most 100 ms so that an abort and the time
            // limit are looked at regularly. When only out-of-band data is being looked for, the
            // time-out is 0 and the poll does not delay the sending.
            const int ready = ::poll(&entry, 1, waitForRoom ? std::min<int32_t>(left, 100) : 0);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                FLDBUG_sendPrintf(L"Socket error on send (select()).");
                return COMM_STATUS_FAILURE;
            }
            if (aborting()) {
                FLDBUG_sendPrintf(L"BSD: Got Kill Command, aborting send");
                return COMM_STATUS_ABORTED;
            }
            if (ready > 0 && (entry.revents & POLLPRI)) {
                FLDBUG_sendPrintf(L"BSD: Error: Received out of band data while sending");
                return COMM_STATUS_FAILURE;
            }
            // Both are reset even when poll found nothing, so the next round goes straight to
            // send(); if there is still no room, EAGAIN brings it back here to wait.
            g_sentSinceCheck = 0;
            waitForRoom = false;
            if (ready == 0)
                continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the whole process.
        const ssize_t count = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (count < 0) {
            // EAGAIN means the send buffer is full, so the next round polls first. EINTR is simply
            // tried again without waiting.
            if (errno == EAGAIN || errno == EINTR) {
                waitForRoom = errno == EAGAIN;
                continue;
            }
            FLDBUG_sendPrintf(L"error attempting to write to socket");
            return COMM_STATUS_FAILURE;
        }
        // send() may take less than it was offered; the loop goes on from data + sent.
        g_sentSinceCheck += static_cast<size_t>(count);
        sent += static_cast<size_t>(count);
    }
    return COMM_STATUS_SUCCESS;
}

// Receives what is there, waiting until limitMs after startTick (limitMs 0: one look).
int32_t receiveSome(char* buffer, size_t size, uint32_t startTick, uint32_t limitMs, bool closeIsError,
                    size_t* received) {
    *received = 0;
    const int fd = socketFd();
    for (;;) {
        if (aborting()) {
            FLDBUG_sendPrintf(L"BSD: Got Kill Command, aborting receive");
            return COMM_STATUS_ABORTED;
        }
        // The limit counts from startTick, not from this call, so several calls with the same
        // startTick share one budget.
        const int32_t left = limitMs == 0 ? 0 : static_cast<int32_t>(limitMs) - elapsedSince(startTick);
        if (limitMs != 0 && left <= 0) {
            FLDBUG_sendPrintf(L"BSD: Receive data via socket timed out, aborting");
            return COMM_STATUS_TIMEOUT;
        }
        pollfd entry{fd, POLLIN | POLLPRI, 0};
        // Steps of at most 50 ms, after which abort and limit are checked again. With limitMs 0
        // the wait is 0 and an empty socket ends below as COMM_STATUS_TIMEOUT.
        const int ready = ::poll(&entry, 1, std::min<int32_t>(left, 50));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            FLDBUG_sendPrintf(L"Socket error on receive (select()).");
            return COMM_STATUS_FAILURE;
        }
        if (aborting()) {
            FLDBUG_sendPrintf(L"BSD: Got Kill Command, aborting receive");
            return COMM_STATUS_ABORTED;
        }
        if (ready == 0) {
            if (limitMs == 0)
                return COMM_STATUS_TIMEOUT;
            continue;
        }
        // Urgent data alone counts as an error; if ordinary data is there as well, that is read
        // first.
        if ((entry.revents & POLLPRI) != 0 && (entry.revents & POLLIN) == 0) {
            FLDBUG_sendPrintf(L"BSD: Exception occured on the socket, received {} bytes, ERROR = {}", 0,
                              -101);
            return COMM_STATUS_FAILURE;
        }
        const ssize_t count = ::recv(fd, buffer, size, 0);
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            if (aborting())
                return COMM_STATUS_ABORTED;
            FLDBUG_sendPrintf(L"Error receiving from socket");
            return COMM_STATUS_FAILURE;
        }
        // recv() gives 0 when the remote host has closed, but also after the shutdown in
        // abortTransfer, hence the abort check first. If a close is no error, the caller gets
        // SUCCESS with *received still 0 and has to test the count.
        if (count == 0) {
            if (aborting())
                return COMM_STATUS_ABORTED;
            if (closeIsError) {
                FLDBUG_sendPrintf(L"Socket unexpectedly closed by remote host!!!");
                return COMM_STATUS_CONNECTION_LOST;
            }
            return COMM_STATUS_SUCCESS;
        }
        *received = static_cast<size_t>(count);
        return COMM_STATUS_SUCCESS;
    }
}

// Reads and discards what has already arrived, without waiting. Closing a TCP socket with unread
// data can make the system send a reset, which may cost the peer data it has not read yet. The
// loop ends on an empty socket, a remote close or an error.
void drainSocket() {
    char buffer[PIECE];
    size_t count = 0;
    while (receiveSome(buffer, sizeof buffer, 0, 0, false, &count) == COMM_STATUS_SUCCESS && count > 0) {
    }
}

int termCharacter() {
    int value = 10;
    CONFIG_getIntParam("SocketTermChar", &value, 10);
    // The value is later cast to char, so it must fit a signed byte: 200 is refused and becomes
    // 10, while -1 is accepted and goes out as 0xFF.
    if (value < -128 || value > 127) {
        FLDBUG_sendPrintf(L"BSD: Invalid socket term character {} found, using default", value);
        value = 10;
    }
    return value;
}

// Reads a single byte and compares it with the configured one; 256 from the parser accepts
// whatever byte comes. A time-out is reported as COMM_STATUS_CONFIRMATION, while an abort or a
// lost connection keeps its own status. The wait shares the time budget of the transfer.
int32_t checkConfirmation(const std::string& setting, uint32_t startTick, uint32_t limitMs) {
    // Parsed before anything is received, so a bad setting fails at once instead of waiting for a
    // byte that could not be judged.
    const int expected = parseConfirmationByte(setting);
    if (expected < 0) {
        FLDBUG_sendPrintf(L"BSD: Invalid confirmation byte {}, can not continue, transfer fails",
                          DidaruzuDovodoro::OSIL::widen(setting));
        return COMM_STATUS_CONFIRMATION;
    }
    char byte = 0;
    size_t count = 0;
    int32_t status = receiveSome(&byte, 1, startTick, limitMs, true, &count);
    if (status == COMM_STATUS_TIMEOUT)
        return COMM_STATUS_CONFIRMATION;
    if (status != COMM_STATUS_SUCCESS)
        return status;
    // Through unsigned char, because a plain char may be signed: byte 0x86 has to compare as 134,
    // not as -122.
    const unsigned received = static_cast<unsigned char>(byte);
    if (expected == 256) {
        FLDBUG_sendPrintf(L"BSD: Received Unverified Confirmation, 0x{:x}, Passed!", received);
        return COMM_STATUS_SUCCESS;
    }
    if (static_cast<unsigned>(expected) == received) {
        FLDBUG_sendPrintf(L"BSD: Confirmation, Expected 0x{:x}, Received 0x{:x}  Passed!", expected,
                          received);
        return COMM_STATUS_SUCCESS;
    }
    FLDBUG_sendPrintf(L"BSD: Confirmation, Expected 0x{:x}, Received 0x{:x}  Failed!", expected, received);
    return COMM_STATUS_CONFIRMATION;
}

// A failed read and an empty setting look the same to the caller: both give an empty string.
std::string stringParam(const char* name) {
    char buffer[514] = {};
    if (CONFIG_getStringParamA(name, buffer, "", sizeof buffer) != 0)
        return std::string();
    return buffer;
}

// Re-queues a LUT that timed out while tries are left; false when no try is left.
bool retryLut(const BSDSOCK_COMMAND& request, bool afterLimit) {
    uint16_t threadId;
    {
        std::lock_guard guard(g_sock.lock);
        // triesLeft is -1 when retries are off and 0 on the last try; in both cases the caller has
        // to send the reply.
        if (g_sock.triesLeft <= 0)
            return false;
        --g_sock.triesLeft;
        // The socket thread refuses commands unless the state is idle, so this must come before
        // the re-queued one. The retry fields are left as they are, since startRequest knows a
        // retry by totalTries not being negative.
        g_sock.state = IDLE;
        threadId = g_sock.threadId;
    }
    FLDBUG_sendPrintf(L"BSD: Failed to receive LUT (TIMEOUT ERROR), automatically retrying");
    const int32_t sent =
        BSDSOCK_sendCommand(threadId, request.host, request.port, request.sendFile, request.receiveFile,
                            request.timeoutSeconds, PMS_PRIORITY_MEDIUM);
    // If the command could not be queued, no next try will answer, so the reply is sent here, with
    // the queueing result as its status. The function still returns true, because the caller must
    // not reply a second time.
    if (sent != 1) {
        if (afterLimit)
            FLDBUG_sendPrintf(L"BSD: Failed to receive LUT, initiallly TIMEOUT ERROR, auto retry failed");
        else
            FLDBUG_sendPrintf(L"BSD: Failed to receive LUT, initially a TIMEOUT ERROR, auto retry failed");
        replyStatus(sent);
    }
    return true;
}

// Reads until the parser reports a complete answer, writing the converted text as it comes, then
// commits or drops the file, replies and closes. Of the failures only a time-out is tried again;
// an abort, a write error or an early close by the remote host is reported directly.
void receiveLut(const BSDSOCK_COMMAND& request, uint32_t startTick, uint32_t T) {
    const std::wstring receiveName = request.receiveFile;
    // Written beside the name and put in its place once complete.
    DidaruzuDovodoro::OSIL::IncomingFile file =
        FILESYS_receiveFile(receiveName.c_str(), FILESYS_LOCATION_RAM);
    if (!file) {
        FLDBUG_sendPrintf(L"BSD: Transfer FAILED, unable to create local file, {}", receiveName);
        ERROR_errorMsg(5160, 0, L"Unable to get file via socket, unable to open");
        replyStatus(COMM_STATUS_FAILURE);
        closeSocket();
        return;
    }
    std::string delimiters, substitutes;
    const std::string setting = stringParam("LUT_DELIMITERS");
    // A shorter setting is ignored, and the parser then works with empty delimiter and substitute
    // lists.
    if (setting.size() >= 5) {
        FLDBUG_sendPrintf(L"BSD SOCK:  LUT Delimiters / Substitutions = {}",
                          DidaruzuDovodoro::OSIL::widen(setting));
        if (!parseLutDelimiters(setting, &delimiters, &substitutes))
            FLDBUG_sendPrintf(L"BSD SOCK: Error, Format Error with LUT_DELIMITER Configuration Parameter");
    }
    LutAnswer answer(delimiters, substitutes);
    uint64_t received = 0, written = 0;
    bool writeFailed = false;
    const LutAnswer::Writer writer = [&](const char* data, size_t count) {
        if (!file.write(data, count)) {
            // Tells a failure of the local file apart from one of the connection, which matters
            // for the reply and for the retry below.
            writeFailed = true;
            return false;
        }
        written += count;
        return true;
    };
    int32_t status = COMM_STATUS_SUCCESS;
    bool first = true;
    bool limitPassed = false;
    char buffer[PIECE];
    while (!answer.complete()) {
        const uint32_t elapsed = static_cast<uint32_t>(elapsedSince(startTick));
        // Upper bound for a host that keeps sending without ever completing its answer. It is
        // checked before each wait, so a wait begun just before 4 * T can still run up to 5 s past
        // it.
        if (elapsed >= 4 * T) {
            limitPassed = true;
            status = COMM_STATUS_TIMEOUT;
            break;
        }
        // Data that keeps coming extends the limit. With T = 10000, data at 2000 ms leaves the
        // limit at 10000, while data at 8000 ms moves it to 13000: the next bytes get at least 5
        // s.
        const uint32_t limit = std::max(T, elapsed + 5000);
        {
            std::lock_guard guard(g_sock.lock);
            // The watchdog limit has to move along, otherwise the socket thread would abort a slow
            // but living answer 500 ms after T.
            g_sock.watchdogMs = limit;
        }
        size_t count = 0;
        status = receiveSome(buffer, sizeof buffer, startTick, limit, true, &count);
        if (status != COMM_STATUS_SUCCESS)
            break;
        COMM_print_ODR_LUT_Data(buffer, static_cast<uint32_t>(count), "BSD: Data Received", first ? 0 : 1);
        first = false;
        received += count;
        size_t consumed = 0;
        if (!answer.feed(buffer, count, writer, &consumed)) {
            FLDBUG_sendPrintf(L"BSD: Writing of socket got data to file failed");
            status = COMM_STATUS_FAILURE;
            break;
        }
        // Bytes after the end of the answer are dropped, and up to 4 of them without a word: of
        // 100 bytes with 90 consumed, the 10 left bring the warning.
        if (answer.complete() && count - consumed >= 5)
            FLDBUG_sendPrintf(L"BSD: Warning: data received contained blank line.  Data after it discarded.");
    }
    bool failed = status != COMM_STATUS_SUCCESS;
    if (::shutdown(socketFd(), SHUT_WR) != 0 && !failed)
        FLDBUG_sendPrintf(L"Socket error on shutdown - treat as non-fatal.");
    // Text the parser still holds at the end goes to the file if it is longer than one byte; a
    // single byte is left out.
    if (!failed && answer.pending().size() > 1 && !writer(answer.pending().data(), answer.pending().size())) {
        FLDBUG_sendPrintf(L"BSD: Writing of socket got data to file failed2");
        failed = true;
    }
    CIA_ReportEvent(CIA_EVENT_LUT_RECEIVED, static_cast<uint32_t>(received));
    // The file goes, or takes its name's place, before the reply, so the requester never sees a
    // half answer.
    if (!failed && !file.commit()) {
        FLDBUG_sendPrintf(
            L"BSD: Transfer FAILED, unable to put local file in place, {}{}", receiveName,
            DidaruzuDovodoro::OSIL::withOsReason(std::wstring(), DidaruzuDovodoro::OSIL::getLastOsReason()));
        // The status is still SUCCESS here, as the transfer itself went well. Without writeFailed
        // the branch below would reply with that status although no file is in place.
        failed = writeFailed = true;
    }
    if (failed) {
        dropAnswer(file, receiveName);
        // Checked before the time-out, so a local file error is never retried. When retryLut
        // returns true, the reply is either left to the next try or already sent by retryLut.
        if (writeFailed) {
            replyStatus(COMM_STATUS_FAILURE);
        } else if (status == COMM_STATUS_TIMEOUT && retryLut(request, limitPassed)) {
            // the next try replies
        } else {
            netLogSnapshot();
            if (limitPassed)
                FLDBUG_sendPrintf(L"BSD: Failed to receive LUT, TIMEOUT ERROR");
            replyStatus(status);
        }
    } else {
        FLDBUG_sendPrintf(L"BSD: Socket got file {} {} bytes, wrote as {} {} bytes",
                          request.sendFile ? request.sendFile : L"", received, receiveName, written);
        // The file already bears its final name, so the requester need not wait for the draining
        // and closing. A command it sends right away stays in the worker's queue until this
        // function has closed the socket.
        replyStatus(COMM_STATUS_SUCCESS);
        drainSocket();
    }
    FLDBUG_sendPrintf(L"BSD: Closing Socket - LUT Transfer");
    closeSocket();
}

// Carries out one request on the worker thread: connect, send the file if there is one, then
// receive the LUT answer or finish the ODR. Each way out sends one reply or hands it on through
// retryLut, and closes the socket.
void transfer() {
    BSDSOCK_COMMAND request;
    {
        std::lock_guard guard(g_sock.lock);
        g_sock.state = RUNNING;
        request = g_sock.request;
    }
    FLDBUG_sendPrintf(L"BSD WORKER: Received new transient socket command, transfer beginning");
    const uint32_t startTick = getTickCount();
    // At least one second: a time-out of 0 or less becomes 1000 ms.
    const uint32_t T = static_cast<uint32_t>(std::max(1, request.timeoutSeconds)) * 1000u;
    // A receive file is what makes the request a LUT; without one it is an ODR.
    const bool lut = request.receiveFile != nullptr;
    int32_t status = openConnection(request, startTick, T);
    if (status != COMM_STATUS_SUCCESS) {
        FLDBUG_sendPrintf(L"BSD: Unable to make connection, ODR/LUT transaction failed");
        replyStatus(status);
        closeSocket();
        return;
    }
    // openConnection allows the connect at least 1 ms even when the time is used up, so a late
    // success is caught here.
    if (static_cast<uint32_t>(elapsedSince(startTick)) >= T) {
        FLDBUG_sendPrintf(L"BSD: Timeout Error with opening socket");
        replyStatus(COMM_STATUS_TIMEOUT);
        closeSocket();
        return;
    }
    if (request.sendFile != nullptr) {
        HANDLE file = FILESYS_openFile(request.sendFile, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                       FILESYS_LOCATION_RAM);
        if (file == INVALID_HANDLE_VALUE) {
            FLDBUG_sendPrintf(L"BSD: Transfer FAILED, unable to open SEND file, {}", request.sendFile);
            ERROR_errorMsg(5159, 0, L"Unable to send file via socket, unable to open");
            replyStatus(COMM_STATUS_FAILURE);
            closeSocket();
            return;
        }
        FLDBUG_sendPrintf(L"BSD: Sending data via socket from file {}", request.sendFile);
        const char term = static_cast<char>(termCharacter());
        // The file is read ahead in blocks and sent in pieces of PIECE bytes; the sent data is
        // logged in runs of pieces (the log is the same text, with fewer calls).
        constexpr size_t BLOCK = 64 * PIECE;
        std::string block(BLOCK + 1, '\0');
        size_t blockLength = 0, blockOffset = 0;
        bool endOfFile = false;
        std::string unlogged;
        bool first = true;
        for (;;) {
            // Refills when less than a full piece is left. A 65536-byte file fills the block
            // exactly, so its end is not known yet; after 64 pieces the next read gives 0 bytes
            // and sets endOfFile.
            if (blockOffset + PIECE > blockLength && !endOfFile) {
                // Keep what is left, then fill up.
                blockLength -= blockOffset;
                std::memmove(block.data(), block.data() + blockOffset, blockLength);
                blockOffset = 0;
                uint32_t count = 0;
                if (!FILESYS_read(file, block.data() + blockLength,
                                  static_cast<uint32_t>(BLOCK - blockLength), &count)) {
                    FLDBUG_sendPrintf(L"BSD: Error reading file to send, {}", request.sendFile);
                    status = COMM_STATUS_FAILURE;
                    break;
                }
                blockLength += count;
                // A read that does not fill the block is taken as the end of the file.
                endOfFile = count == 0 || blockLength < BLOCK;
            }
            // Only the last piece is short, and it carries the terminator. 2500 bytes go out as
            // 1024, 1024 and 452 + 1; 2048 bytes as 1024, 1024 and the terminator alone; an empty
            // file as the terminator alone.
            size_t count = std::min(PIECE, blockLength - blockOffset);
            char* piece = block.data() + blockOffset;
            blockOffset += count;
            const bool last = count < PIECE;
            if (last)
                piece[count++] = term;
            if (lut)
                CIA_ReportEvent(CIA_EVENT_LUT_PIECE, static_cast<uint32_t>(count));
            else
                CIA_ReportEvent(CIA_EVENT_ODR_PIECE, static_cast<uint32_t>(count));
            // The pieces share the one budget of T from startTick. The last one is sent without
            // the "more" flag, so the kernel does not hold it back waiting for further data.
            status = sendAll(piece, count, startTick, T, !last);
            if (status != COMM_STATUS_SUCCESS)
                break;
            // The first piece is logged at once with flag 0, which starts the log entry; the later
            // runs use 1 to continue it.
            if (first) {
                COMM_print_ODR_LUT_Data(piece, static_cast<uint32_t>(count), "BSD: Data Sent", 0);
                first = false;
            } else {
                unlogged.append(piece, count);
            }
            if (unlogged.size() >= BLOCK || (last && !unlogged.empty())) {
                COMM_print_ODR_LUT_Data(unlogged.data(), static_cast<uint32_t>(unlogged.size()),
                                        "BSD: Data Sent", 1);
                unlogged.clear();
            }
            if (last)
                break;
        }
        // For a LUT the write side stays open until the answer is in; receiveLut shuts it down. An
        // ODR has no more to send once confirmed, so it is shut down here, and a failing shutdown
        // does not change the result.
        if (status == COMM_STATUS_SUCCESS && !lut) {
            const std::string confirmation = stringParam("ODRConfirmationByte");
            if (!confirmation.empty()) {
                status = checkConfirmation(confirmation, startTick, T);
                if (status != COMM_STATUS_SUCCESS)
                    FLDBUG_sendPrintf(L"BSD: ODR Confirmation Failed");
                else
                    CIA_ReportEvent(CIA_EVENT_ODR_CONFIRMED);
            } else {
                CIA_ReportEvent(CIA_EVENT_ODR_SENT);
            }
            if (status == COMM_STATUS_SUCCESS && ::shutdown(socketFd(), SHUT_WR) != 0)
                FLDBUG_sendPrintf(L"Socket error on shutdown - treat as non-fatal.");
        }
        // Both normal end and each break of the send loop pass here, so the file is closed once,
        // before the status decides how to go on.
        FILESYS_close(file);
        if (status != COMM_STATUS_SUCCESS) {
            replyStatus(status);
            closeSocket();
            return;
        }
    }
    if (lut) {
        receiveLut(request, startTick, T);
        return;
    }
    drainSocket();
    {
        std::lock_guard guard(g_sock.lock);
        // With lingering off, close() returns at once and the system still delivers what is
        // queued, so the ODR's last bytes are not cut off.
        const linger off{0, 0};
        ::setsockopt(g_sock.fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    closeSocket();
    FLDBUG_sendPrintf(L"BSD: Socket Closed - ODR Transfer");
    FLDBUG_sendPrintf(L"Socket send SUCCESSFUL");
    replyStatus(COMM_STATUS_SUCCESS);
}

// Joins PMS, publishes its id and then handles one message at a time. A close that arrives during
// a transfer waits in the queue until transfer() has returned, so the worker does not leave with a
// connection open.
uint32_t socketWorkerThread(void*) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (PMS_connect("Bsd_sock_worker", 32, &id) != PMS_SUCCESS) {
        FLDBUG_sendPrintf(L"BSD WORKER: PMS Failed to Connect, error = {}!", 1);
        socketThreadEnded();
        return 1;
    }
    {
        std::lock_guard guard(g_sock.lock);
        g_sock.workerId = id;
    }
    // Wakes socketThread, which holds back its start reply until workerId is set.
    g_sock.changed.notify_all();
    for (;;) {
        PMS_MSG_HEADER header{};
        unsigned char data[32];
        const PMS_STATUS status = PMS_receive(id, &header, data, PMS_WAIT_FOREVER);
        if (status == PMS_SUCCESS) {
            if (header.msgType == PMS_MSG_SOCKET_CLOSE) {
                FLDBUG_sendPrintf(L"BSD WORKER: Worker Thread Shutting Down");
                break;
            }
            if (header.msgType == PMS_MSG_SOCKET_COMMAND)
                transfer();
            else
                FLDBUG_sendPrintf(L"BSD WORKER: Unknown PMS message receive, ignored");
            continue;
        }
        FLDBUG_sendPrintf(L"BSD WORKER: PMS_receive error {} occurred", status);
        // These two errors end the thread, as receiving again could not help; after other errors
        // the loop goes on.
        if (status == PMS_BAD_ID_ERR || status == PMS_SOFTWARE_ERROR) {
            FLDBUG_sendPrintf(L"BSD WORKER: exiting due to PMS error");
            closeSocket();
            break;
        }
    }
    PMS_disconnect(id);
    socketThreadEnded();
    return 0;
}

// Works out the time-out of this try, stores the request and hands it to the worker. It is called
// from socketLoop while the state is idle, for new commands and for those re-queued by retryLut.
void startRequest(const BSDSOCK_COMMAND& request) {
    int timeout = std::max(1, request.timeoutSeconds);
    if (request.receiveFile != nullptr) {
        std::unique_lock guard(g_sock.lock);
        // A negative totalTries marks a fresh LUT; otherwise this is a retry and the time-out
        // fixed at the first try is used again. The lock is released while the configuration is
        // read.
        if (g_sock.totalTries < 0) {
            guard.unlock();
            int tries = 0;
            CONFIG_getIntParam("lutRetryCount", &tries, 0);
            guard.lock();
            if (tries >= 2) {
                tries = std::min(tries, 4);
                g_sock.totalTries = tries;
                // The requested time is shared among the tries, with at least 5 s each. A count of
                // 3 and a time-out of 30 give three tries of 10 s, with triesLeft = 2 after the
                // first is begun; 12 s over 4 tries would be 3 s each and becomes 5.
                g_sock.tryTimeout = std::max(5, timeout / tries);
                g_sock.triesLeft = tries - 1;
                timeout = g_sock.tryTimeout;
                FLDBUG_sendPrintf(L"BSD: LUT Retry Count Left = {}, Timeout = {}", tries, timeout);
            } else {
                FLDBUG_sendPrintf(L"BSD: LUT Retries is OFF");
            }
        } else {
            timeout = g_sock.tryTimeout;
            FLDBUG_sendPrintf(L"BSD: Retrying LUT Count Left = {}, Timeout = {}", g_sock.triesLeft + 1,
                              timeout);
        }
    }
    uint16_t self, worker;
    {
        std::lock_guard guard(g_sock.lock);
        // Request and state are stored before the message is sent. In the other order the worker
        // could read an old request, or have its RUNNING overwritten with HANDED.
        g_sock.request = request;
        g_sock.request.timeoutSeconds = timeout;
        g_sock.state = HANDED;
        g_sock.watchdogMs = static_cast<uint32_t>(timeout) * 1000u;
        g_sock.startTick = getTickCount();
        self = g_sock.threadId;
        worker = g_sock.workerId;
    }
    if (PMS_send(self, worker, PMS_MSG_SOCKET_COMMAND, nullptr, 0, PMS_PRIORITY_LOW) != PMS_SUCCESS) {
        FLDBUG_sendPrintf(L"BSD: Unable to send Socket Command to Worker Thread");
        replyStatus(COMM_STATUS_FAILURE);
    }
}

void socketLoop(uint16_t id) {
    for (;;) {
        int state;
        {
            std::lock_guard guard(g_sock.lock);
            state = g_sock.state;
        }
        PMS_MSG_HEADER header{};
        alignas(BSDSOCK_COMMAND) unsigned char data[sizeof(BSDSOCK_COMMAND) + 8];
        // When idle there is nothing to watch, so the wait has no end; otherwise a short wait
        // brings the loop round to the watchdog check below.
        const PMS_STATUS status = PMS_receive(id, &header, data, state == IDLE ? PMS_WAIT_FOREVER : 5);
        {
            // Read again, because the worker may have replied during the wait. With the old value,
            // a command sent right after that reply would be refused as busy.
            std::lock_guard guard(g_sock.lock);
            state = g_sock.state;
        }
        if (status == PMS_SUCCESS) {
            if (header.msgType == PMS_MSG_SOCKET_COMMAND) {
                if (state != IDLE) {
                    FLDBUG_sendPrintf(
                        L"BSD: Unable to process LUT or ODR command, LUT or ODR command currently "
                        L"being process");
                    // The busy refusal leaves the running transfer and the retry sequence alone.
                    if (!sendWorkerReply(id, g_sock.replyId, PMS_MSG_SOCKET_REPLY, COMM_STATUS_FAILURE))
                        FLDBUG_sendPrintf(L"Unable to send Socket Command reply to COMM Manager, PMS_ID = {}",
                                          g_sock.replyId);
                    continue;
                }
                // Zeroed first and copied no further than the struct, so a shorter message leaves
                // the remaining pointers null and a longer one does not overrun it.
                BSDSOCK_COMMAND request{};
                std::memcpy(&request, data, std::min<size_t>(header.dataLen, sizeof request));
                startRequest(request);
            } else if (header.msgType == PMS_MSG_SOCKET_CLOSE) {
                // The abort comes first: it gets the worker out of a running transfer, so that it
                // can reach the close message queued behind it.
                abortTransfer();
                if (BSDSOCK_close(g_sock.workerId) == 1)
                    FLDBUG_sendPrintf(L"BSD: Logout/Close Command to Worker Sent\n");
                else
                    FLDBUG_sendPrintf(L"BSD: Logout/Close Command to Worker Failed\n");
                return;
            } else {
                FLDBUG_sendPrintf(L"BSD: Got bad PMS message = {}", header.msgType);
            }
        } else if (status == PMS_NO_MESSAGE) {
            if (state == HANDED || state == RUNNING) {
                uint32_t limit, start;
                {
                    std::lock_guard guard(g_sock.lock);
                    limit = g_sock.watchdogMs;
                    start = g_sock.startTick;
                }
                const int32_t elapsed = elapsedSince(start);
                // The extra 500 ms let the worker's own limit strike first. That matters for a
                // LUT, since the worker reports TIMEOUT, which may be retried, while an abort from
                // here is not. With a limit of 10000 ms the abort comes after 10500.
                if (elapsed > static_cast<int32_t>(limit + 500)) {
                    FLDBUG_sendPrintf(
                        L"BSD: Aborting Socket Transfer, Timeout exceeded, Elapsed Time = {} ms", elapsed);
                    abortTransfer();
                }
            }
        } else {
            FLDBUG_sendPrintf(L"BSD: PMS_receive error {} occurred", status);
            if (status == PMS_BAD_ID_ERR || status == PMS_SOFTWARE_ERROR) {
                abortTransfer();
                return;
            }
        }
    }
}

// Joins PMS, starts the worker, waits for its id and only then reports success to V_COMM, so that
// the first command already finds a worker. Each failure takes this thread off the count again.
uint32_t socketThread(void*) {
    uint16_t id = PMS_INVALID_ID_NUM;
    uint16_t reply = PMS_INVALID_ID_NUM;
    // Looked up before joining PMS, so that a failure to join can be reported too; as this thread
    // has no id of its own then, PMS_MY_ID_NUM stands as the sender.
    const bool hasComm = PMS_getIdFromName("V_COMM", &reply) == PMS_SUCCESS;
    const PMS_STATUS connected = PMS_connect("Bsd_sock", sizeof(BSDSOCK_COMMAND) + 8, &id);
    if (connected != PMS_SUCCESS) {
        FLDBUG_sendPrintf(L"BSD: PMS Failed to Connect, error = {}!", connected);
        if (hasComm)
            sendWorkerReply(PMS_MY_ID_NUM, reply, PMS_MSG_SOCKET_START_REPLY, COMM_STATUS_FAILURE);
        socketThreadEnded();
        return 1;
    }
    auto fail = [&](const wchar_t* line) {
        if (hasComm)
            sendWorkerReply(id, reply, PMS_MSG_SOCKET_START_REPLY, COMM_STATUS_FAILURE);
        FLDBUG_sendPrintf(L"{}", line);
        PMS_disconnect(id);
        socketThreadEnded();
        return 1u;
    };
    if (!hasComm)
        return fail(L"BSD: Ugh!, Unable to find COMM manager PMS Name");
    {
        std::lock_guard guard(g_sock.lock);
        g_sock.threadId = id;
        g_sock.replyId = reply;
        g_sock.state = IDLE;
        g_sock.fd = -1;
        // Reset before the worker is created, or the wait below could be satisfied by the id of an
        // earlier worker.
        g_sock.workerId = PMS_INVALID_ID_NUM;
        g_sock.totalTries = g_sock.triesLeft = g_sock.tryTimeout = -1;
        // Counts the worker ahead of its creation. The notify is for BSDSOCK_stopThread, which may
        // be waiting for threadId.
        ++g_sock.threads;
        g_sock.changed.notify_all();
    }
    SYSTEM_HANDLE worker = SYSTEM_createThread(&socketWorkerThread, nullptr, 0, nullptr, "Socket Worker", 1);
    if (worker == nullptr) {
        // Takes back the count made for the worker; fail() then takes off this thread's own.
        socketThreadEnded();
        return fail(L"BSD: Ugh!, Unable to start socket worker thread");
    }
    g_workerSlot.keep(worker);
    // The worker joins PMS on its own; wait (bounded) until it has. Messages for this thread (a
    // request, a close) stay queued meanwhile.
    {
        std::unique_lock guard(g_sock.lock);
        if (!g_sock.changed.wait_for(guard, std::chrono::seconds(5),
                                     [] { return g_sock.workerId != PMS_INVALID_ID_NUM; })) {
            guard.unlock();
            return fail(L"BSD: Ugh!, socket worker thread failed to get a PMS ID");
        }
    }
    if (!sendWorkerReply(id, reply, PMS_MSG_SOCKET_START_REPLY, COMM_STATUS_SUCCESS))
        FLDBUG_sendPrintf(L"BSD: Unable to send start reply to COMM Manager, PMS_ID = {}", reply);
    socketLoop(id);
    PMS_disconnect(id);
    {
        std::lock_guard guard(g_sock.lock);
        // Withdrawn before the count drops, so a later BSDSOCK_stopThread does not send a close to
        // an id that is no longer connected.
        g_sock.threadId = PMS_INVALID_ID_NUM;
    }
    socketThreadEnded();
    return 0;
}

} // namespace
} // namespace Vextrel::CommWorkers

using namespace Vextrel::CommWorkers;

// Returns once the thread is created. Whether it really came up is told later by the
// PMS_MSG_SOCKET_START_REPLY message.
int32_t BSDSOCK_startThread(void) {
    {
        std::lock_guard guard(g_sock.lock);
        ++g_sock.threads;
    }
    SYSTEM_HANDLE thread = SYSTEM_createThread(&socketThread, nullptr, 0, nullptr, "BSD Socket", 1);
    if (thread == nullptr) {
        socketThreadEnded();
        return COMM_STATUS_FAILURE;
    }
    g_socketSlot.keep(thread);
    return COMM_STATUS_SUCCESS;
}

// Sends a close to the socket thread, which passes it on to the worker, and waits for both. The
// waits share one deadline; false means that the time ran out with a thread still there.
bool BSDSOCK_stopThread(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint16_t id;
    {
        // A socket thread that is starting has joined PMS but not yet published its id: wait for
        // the id (or the thread's end), or the close would never be sent.
        std::unique_lock guard(g_sock.lock);
        g_sock.changed.wait_until(
            guard, deadline, [] { return g_sock.threads == 0 || g_sock.threadId != PMS_INVALID_ID_NUM; });
        id = g_sock.threadId;
    }
    if (id != PMS_INVALID_ID_NUM)
        BSDSOCK_close(id);
    {
        std::unique_lock guard(g_sock.lock);
        if (!g_sock.changed.wait_until(guard, deadline, [] { return g_sock.threads == 0; }))
            return false;
    }
    // The count reaches 0 shortly before the threads really return, so their slots are waited for
    // as well, within what is left of the time.
    return g_workerSlot.waitEnded(deadline) && g_socketSlot.waitEnded(deadline);
}
