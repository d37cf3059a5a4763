// The continuous socket: the "Continuous Socket" thread (node "ContinuousSocket") that keeps one
// connection to the host open, optionally negotiates a per-terminal port, and carries a FIFO of
// ODR and LUT requests over it, answering each request once.
#include "lib_vextrel/COMMworkers/CommWorkersInternal.h"
#include "lib_vextrel/COMMworkers/TransferReply.h"
#include "lib_vextrel/SYSTEM/ThreadSlot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/COMMutils/COMMUTILS.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace Vextrel::CommWorkers {
namespace {

using DidaruzuDovodoro::OSIL::getTickCount;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::SOCKET_EMFILE;
using DidaruzuDovodoro::OSIL::SOCKET_ENOBUFS;
using DidaruzuDovodoro::OSIL::SOCKET_ENOTCONN;
using DidaruzuDovodoro::OSIL::SOCKET_ESHUTDOWN;
using DidaruzuDovodoro::OSIL::widen;

constexpr uint32_t HOUR_MS = 3600u * 1000u;

// Internal results.
enum {
    R_PART_SENT = 100,
    R_SENT = 101,
    R_CONFIRM_WAIT = 102,
    R_CONFIRMED = 103,
    R_LUT_MORE = 200,
    R_LUT_DONE = 201,
    R_KILLED = 202,
};

struct Flags {
    std::mutex lock;
    std::condition_variable changed;
    int32_t running = 0;
    int32_t closing = 0;
    int threads = 0;
};

Flags g_flags;
System::ThreadSlot g_threadSlot; // the last "Continuous Socket"

struct Thread {
    uint16_t ownId = PMS_INVALID_ID_NUM;
    int fd = -1;
    bool connected = false;
    in_addr hostAddress{};
    bool firstRequest = false;
    const COMM_CSOCKET_REQUEST* current = nullptr;
    std::deque<const COMM_CSOCKET_REQUEST*> queue;
    const COMM_CSOCKET_REQUEST* selfPosted = nullptr; // the queued request the thread posted itself
    std::string sendBuffer;
    bool sendAllocated = false;
    size_t sendOffset = 0;
    DidaruzuDovodoro::OSIL::IncomingFile receiveFile; // the LUT answer, beside its name until complete
    std::wstring receiveName;
    ContinuousLutAnswer lut;
    bool lutFirstRead = true;
    bool confirmEnabled = false, confirmVerify = false;
    unsigned char confirmByte = 0;
    int subState = 0;
    uint32_t startTick = 0, timeoutMs = 0, nextReminder = 0;
    uint32_t speakSeconds = 30;
};

Thread g_cs;

// The clock of request time-outs and reminders.
uint32_t now() {
    const auto& clock = tuning().continuousClock;
    return clock ? clock() : getTickCount();
}

std::wstring text(const wchar_t* value) {
    return value != nullptr ? std::wstring(value) : std::wstring();
}

int32_t transferStatus(int result) {
    if (result == 1)
        return COMM_STATUS_SUCCESS;
    if (result <= -301 && result >= -311)
        return COMM_STATUS_LOGIN_FAILED;
    switch (result) {
    case -313:
        return COMM_STATUS_FAILURE;
    case -320:
        return COMM_STATUS_TIMEOUT;
    case -321:
        return COMM_STATUS_NETWORK_ERROR;
    case -322:
        return COMM_STATUS_CONNECTION_LOST;
    case -323:
    case -324:
    case -325:
    case -329:
        return COMM_STATUS_FILE_ERROR;
    case -326:
        return COMM_STATUS_SEND_ERROR;
    case -328:
        return COMM_STATUS_READ_ERROR;
    default:
        return COMM_STATUS_NOT_RESOLVED;
    }
}

uint16_t responseType(int32_t kind) {
    switch (kind) {
    case CSOCKET_KIND_ODR:
        return PMS_MSG_COMM_PUT_DONE;
    case CSOCKET_KIND_LUT_RECEIVE:
        return PMS_MSG_COMM_GET_DONE;
    case CSOCKET_KIND_LUT_REQUEST:
        return PMS_MSG_COMM_TRANSFER_DONE;
    default:
        FLDBUG_sendPrintf(L"CSOCKET: Bad Continuous socket command, command = {}", kind);
        return PMS_MSG_COMM_TRANSFER_DONE;
    }
}

// The one status message of a request.
void answer(const COMM_CSOCKET_REQUEST* request, int result) {
    const int32_t status = transferStatus(result);
    const COMM_RESPONSE response{status, request};
    if (PMS_send(g_cs.ownId, request->requester, responseType(request->command), &response, sizeof response,
                 PMS_PRIORITY_LOW) == PMS_SUCCESS)
        FLDBUG_sendPrintf(L"CSOCKET: Transfer Status sent: csocket status = {}, transfer status = {}", result,
                          status);
    else
        FLDBUG_sendPrintf(L"CSOCKET: PMS error, Unable to send file status to file manager");
    COMM_countTransferResult(status);
}

void closeSocket(bool abortive) {
    if (g_cs.fd >= 0) {
        if (abortive && !setAbortiveClose(g_cs.fd))
            FLDBUG_sendPrintf(L"CSOCKET: Error configuring socket for abort");
        ::close(g_cs.fd);
    }
    g_cs.fd = -1;
    g_cs.connected = false;
}

// Closes the LUT file: complete, it takes its name's place; otherwise, or when that fails, it goes.
// True when the name holds the answer.
bool closeReceiveFile(bool complete) {
    if (!g_cs.receiveFile)
        return false;
    if (complete && g_cs.receiveFile.commit())
        return true;
    if (complete)
        FLDBUG_sendPrintf(
            L"CSOCKET: Unable to put LUT file {} in place{}", g_cs.receiveName,
            DidaruzuDovodoro::OSIL::withOsReason(std::wstring(), DidaruzuDovodoro::OSIL::getLastOsReason()));
    dropAnswer(g_cs.receiveFile, g_cs.receiveName);
    return false;
}

void freeSendBuffer() {
    g_cs.sendBuffer.clear();
    g_cs.sendAllocated = false;
    g_cs.sendOffset = 0;
}

// Posts the head of the queue to the thread itself.
void postNext() {
    if (g_cs.queue.empty())
        return;
    const COMM_CSOCKET_REQUEST* next = g_cs.queue.front();
    g_cs.queue.pop_front();
    FLDBUG_sendPrintf(L"CSOCKET: Queued transactive now beginning, file name = {}", text(next->sendFile));
    g_cs.selfPosted = next;
    if (PMS_send(g_cs.ownId, g_cs.ownId, PMS_MSG_CSOCKET_REQUEST, &next, sizeof next, PMS_PRIORITY_MEDIUM) !=
        PMS_SUCCESS) {
        FLDBUG_sendPrintf(L"CSOCKET: Initial Command PMS send Error");
        g_cs.selfPosted = nullptr;
        answer(next, -300);
    }
}

void report(int result) {
    if (g_cs.current != nullptr)
        answer(g_cs.current, result);
    g_cs.current = nullptr;
    g_cs.subState = 0;
    postNext();
}

int pollError() {
    int pending = 0;
    socklen_t size = sizeof pending;
    ::getsockopt(g_cs.fd, SOL_SOCKET, SO_ERROR, &pending, &size);
    return DidaruzuDovodoro::OSIL::socketErrorCode(pending != 0 ? pending : errno);
}

// 1 readable, 0 not, -1 error (the socket error into *error).
int readable(int* error) {
    pollfd entry{g_cs.fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 0);
    if (ready < 0 || (entry.revents & (POLLERR | POLLNVAL))) {
        *error = pollError();
        return -1;
    }
    return ready > 0 ? 1 : 0;
}

int openConnection(const COMM_CSOCKET_REQUEST& request, uint32_t timeoutMs) {
    const std::wstring host = text(request.host), port = text(request.port);
    if (host.empty() || port.empty())
        return -301;
    in_addr address{};
    if (!resolveHost(host, &address)) {
        FLDBUG_sendPrintf(L"CSOCKET: Error, unable to resolve host name, {}\n", host);
        return -301;
    }
    const uint16_t number = servicePort(port);
    if (number == 0) {
        FLDBUG_sendPrintf(L"CSOCKET: Login Failed, bad port: Port = {}\n", port);
        return -302;
    }
    g_cs.hostAddress = address;
    if (!isAddressReachable(address)) {
        FLDBUG_sendPrintf(L"CSOCKET: Host not reachable\n");
        return -321;
    }
    FLDBUG_sendPrintf(L"CSOCKET: continuous socket opening connection to Host = {}, Port = {}\n", host, port);
    int error = 0;
    int fd = connectBounded(address, number, timeoutMs, &error);
    if (fd < 0) {
        if (error == SOCKET_EMFILE || error == SOCKET_ENOBUFS)
            FLDBUG_sendPrintf(L"CSOCKET: Unable to create socket, socket() call failed\n");
        FLDBUG_sendPrintf(L"CSOCKET: continuous socket connection failed, Error = {}\n", error);
        return -304;
    }
    int negotiable = 0;
    CONFIG_getIntParam("CSocketNegotiable", &negotiable, 0);
    if (negotiable > 0) {
        const wchar_t* serial = QXLD_GetSerialNum();
        std::string number8 = serial != nullptr ? narrow(serial) : std::string();
        if (number8.empty() || number8.size() > 27) {
            FLDBUG_sendPrintf(L"CSOCKET: Unknown, Bad Serial Number, aborting transfer");
            ::close(fd);
            return -305;
        }
        FLDBUG_sendPrintf(L"CSOCKET: Serial Number of terminal is {}\n", widen(number8));
        number8 += "\n\n";
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, static_cast<int>(timeoutMs)) != 1 ||
            ::send(fd, number8.data(), number8.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(number8.size())) {
            FLDBUG_sendPrintf(L"CSOCKET: Error sending Serial Number to host computer");
            ::close(fd);
            return -306;
        }
        int initSeconds = 0;
        CONFIG_getIntParam("CSocketInitConnTimeout", &initSeconds, 0);
        const uint32_t waitMs = initSeconds >= 1 && initSeconds <= 900 ? initSeconds * 1000u : timeoutMs;
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(waitMs));
        if (ready == 0) {
            ::close(fd);
            return -307;
        }
        if (ready < 0) {
            FLDBUG_sendPrintf(L"CSOCKET: Login Read Error, {}",
                              DidaruzuDovodoro::OSIL::socketErrorCode(errno));
            ::close(fd);
            return -309;
        }
        char answerText[30] = {};
        const ssize_t got = ::recv(fd, answerText, 29, 0);
        if (got <= 0) {
            FLDBUG_sendPrintf(L"CSOCKET: Error Getting Port from Host, terminating connection, Error = {}",
                              got < 0 ? DidaruzuDovodoro::OSIL::socketErrorCode(errno) : 0);
            ::close(fd);
            return -309;
        }
        ::close(fd);
        fd = -1;
        if (got < 10) {
            FLDBUG_sendPrintf(L"CSOCKET: Read Login Error, terminating, Error = {}", got);
            return -308;
        }
        FLDBUG_sendPrintf(L"CSOCKET: continuous socket getting port from input data, data = {}",
                          widen(std::string(answerText, static_cast<size_t>(got))));
        const int negotiated = parseNegotiatedPort(answerText, static_cast<size_t>(got));
        if (negotiated == -310) {
            FLDBUG_sendPrintf(L"CSOCKET: Error Bad Port Data");
            return -310;
        }
        if (negotiated < 0) {
            FLDBUG_sendPrintf(L"CSOCKET: Open of Continuous Socket Failed, Bad Port: Port = {}\n",
                              negotiated);
            return -311;
        }
        fd = connectBounded(address, static_cast<uint16_t>(negotiated), timeoutMs, &error);
        if (fd < 0) {
            FLDBUG_sendPrintf(L"CSOCKET: continuous socket connect() call failed, Error = {}\n", error);
            return -304;
        }
    }
    g_cs.fd = fd;
    char setting[514] = {};
    CONFIG_getStringParamA("CSocketODRConfirmationByte", setting, "", sizeof setting);
    g_cs.confirmEnabled = g_cs.confirmVerify = false;
    if (setting[0] == 0) {
        FLDBUG_sendPrintf(L"CSOCKET: No ODR Confirmation Parameter found");
    } else {
        FLDBUG_sendPrintf(L"CSOCKET: Found ODR Confirmation Parameter {}", widen(setting));
        const int expected = parseConfirmationByte(setting);
        if (expected < 0) {
            FLDBUG_sendPrintf(L"CSOCKET: Invalid confirmation byte parsed {}, confirmation disabled",
                              widen(setting));
        } else {
            g_cs.confirmEnabled = true;
            g_cs.confirmVerify = expected != 256;
            g_cs.confirmByte = static_cast<unsigned char>(expected & 0xFF);
        }
    }
    return 1;
}

// The send buffer, a piece at a time.
int sendMore() {
    pollfd entry{g_cs.fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, 0);
    if (ready < 0 || (entry.revents & (POLLERR | POLLNVAL))) {
        const int error = pollError();
        freeSendBuffer();
        if (error == SOCKET_ENOTCONN || error == SOCKET_ESHUTDOWN) {
            FLDBUG_sendPrintf(L"CSOCKET: Send Error, lost connection to host (sending), Error ={}", error);
            return -322;
        }
        FLDBUG_sendPrintf(L"CSOCKET: Send Error, unexpected send error, terminating connection, Error ={}",
                          error);
        return -326;
    }
    if (ready == 0)
        return R_PART_SENT;
    const ssize_t count = ::send(g_cs.fd, g_cs.sendBuffer.data() + g_cs.sendOffset,
                                 g_cs.sendBuffer.size() - g_cs.sendOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return R_PART_SENT;
        FLDBUG_sendPrintf(L"CSOCKET: send error, closing socket");
        freeSendBuffer();
        return -326;
    }
    g_cs.sendOffset += static_cast<size_t>(count);
    if (g_cs.sendOffset >= g_cs.sendBuffer.size()) {
        freeSendBuffer();
        return R_SENT;
    }
    return R_PART_SENT;
}

int checkConfirmation() {
    int error = 0;
    const int state = readable(&error);
    if (state == 0)
        return R_CONFIRM_WAIT;
    if (state < 0) {
        if (error == SOCKET_ENOTCONN || error == SOCKET_ESHUTDOWN) {
            FLDBUG_sendPrintf(L"CSOCKET: Read Error, Lost Connection, Error = {}", error);
            return -322;
        }
        FLDBUG_sendPrintf(L"CSOCKET: Fatal Read Error, Terminating Connection, Error = {}", error);
        return -328;
    }
    unsigned char buffer[512];
    const ssize_t got = ::recv(g_cs.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EAGAIN)
            return R_CONFIRM_WAIT;
        FLDBUG_sendPrintf(L"CSOCKET: Read Error, SOCKET_ERROR, terminating connection, Error = {}\n",
                          DidaruzuDovodoro::OSIL::socketErrorCode(errno));
        return -328;
    }
    if (got == 0) {
        FLDBUG_sendPrintf(L"CSOCKET: Lost Socket Connection (read), Error = {}", 0);
        return -322;
    }
    FLDBUG_sendPrintf(L"CSOCKET: Read {} characters from continuous socket", got);
    if (!g_cs.confirmVerify) {
        FLDBUG_sendPrintf(L"CSOCKET: Received Unverified Confirmation, 0x{:x}, Passed!", buffer[0]);
        return R_CONFIRMED;
    }
    if (buffer[0] == g_cs.confirmByte) {
        FLDBUG_sendPrintf(L"CSOCKET: Confirmation, Expected 0x{:x}, Received 0x{:x}  Passed!",
                          g_cs.confirmByte, buffer[0]);
        return R_CONFIRMED;
    }
    FLDBUG_sendPrintf(L"CSOCKET: Confirmation, Expected 0x{:x}, Received 0x{:x}  Failed!", g_cs.confirmByte,
                      buffer[0]);
    return -315;
}

int lutReceive(bool first) {
    if (first) {
        g_cs.lut = ContinuousLutAnswer{};
        g_cs.lutFirstRead = true;
        const std::wstring name = text(g_cs.current->receiveFile);
        if (g_cs.receiveFile) {
            FLDBUG_sendPrintf(L"CSOCKET: unable to open lut input file, {}", name);
            return -324;
        }
        FLDBUG_sendPrintf(L"CSOCKET: Opening LUT file, {}", name);
        g_cs.receiveName = name;
        // A new file beside the name, which takes the name's place once the answer is complete.
        g_cs.receiveFile = FILESYS_receiveFile(name.c_str(), FILESYS_LOCATION_RAM);
        if (!g_cs.receiveFile) {
            FLDBUG_sendPrintf(L"CSOCKET: Unable to open LUT inputfile, {}", name);
            return -324;
        }
    }
    const ContinuousLutAnswer::Writer writer = [](const char* data, size_t count) {
        return g_cs.receiveFile.write(data, count);
    };
    char buffer[ContinuousLutAnswer::READ_SIZE];
    for (int reads = 0; reads < 11; ++reads) {
        int error = 0;
        const int state = readable(&error);
        if (state == 0)
            return R_LUT_MORE;
        int result = 0;
        ssize_t got = 0;
        if (state < 0) {
            result = error == SOCKET_ENOTCONN || error == SOCKET_ESHUTDOWN ? -322 : -328;
        } else {
            got = ::recv(g_cs.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EAGAIN)
                return R_LUT_MORE;
            if (got < 0) {
                FLDBUG_sendPrintf(L"CSOCKET: Read Error, SOCKET_ERROR, terminating connection, Error = {}\n",
                                  DidaruzuDovodoro::OSIL::socketErrorCode(errno));
                result = -328;
            } else if (got == 0) {
                FLDBUG_sendPrintf(L"CSOCKET: Lost Socket Connection (read), Error = {}", 0);
                result = -322;
            }
        }
        if (result != 0) {
            closeReceiveFile(false);
            return result;
        }
        COMM_print_ODR_LUT_Data(buffer, static_cast<uint32_t>(got), "CSOCKET: Data Received",
                                g_cs.lutFirstRead ? 0 : 1);
        g_cs.lutFirstRead = false;
        switch (g_cs.lut.feed(buffer, static_cast<size_t>(got), writer)) {
        case ContinuousLutAnswer::Step::More:
            break;
        case ContinuousLutAnswer::Step::Complete:
            FLDBUG_sendPrintf(L"CSOCKET: Found LUT Ending");
            FLDBUG_sendPrintf(L"CSOCKET: Got Lut {}, Size = {}", g_cs.receiveName, g_cs.lut.bytesReceived());
            return closeReceiveFile(true) ? R_LUT_DONE : -329;
        case ContinuousLutAnswer::Step::TooManyLineEnds:
            FLDBUG_sendPrintf(L"CSOCKET: Error 4 or more <LF>s and/or <CR>s at the end of read buffer");
            closeReceiveFile(false);
            return -329;
        case ContinuousLutAnswer::Step::WriteFailed:
            FLDBUG_sendPrintf(L"CSOCKET: LUT file closed with error");
            closeReceiveFile(false);
            return -329;
        }
    }
    return R_LUT_MORE;
}

// Drains what the host sent unasked, then reads the send file and sends it.
int sendRequest() {
    const COMM_CSOCKET_REQUEST& request = *g_cs.current;
    if (request.command == CSOCKET_KIND_LUT_RECEIVE)
        return lutReceive(true);
    if (request.command != CSOCKET_KIND_ODR && request.command != CSOCKET_KIND_LUT_REQUEST)
        return -999;
    const std::wstring sendName = text(request.sendFile);
    if (sendName.empty())
        return -323;
    if (g_cs.sendAllocated) {
        FLDBUG_sendPrintf(L"CSOCKET: can not SYSMEM_malloc, memory already SYSMEM_malloc");
        return -313;
    }
    for (;;) {
        int error = 0;
        const int state = readable(&error);
        if (state == 0)
            break;
        if (state < 0) {
            if (error == SOCKET_ENOTCONN || error == SOCKET_ESHUTDOWN) {
                FLDBUG_sendPrintf(L"CSOCKET: Socket Connection terminated by Host, Error = {}", error);
                return -322;
            }
            FLDBUG_sendPrintf(L"CSOCKET: Socket Error, Connection Being Terminated, Error = {}", error);
            return -326;
        }
        char discard[512];
        const ssize_t got = ::recv(g_cs.fd, discard, sizeof discard, MSG_DONTWAIT);
        if (got == 0) {
            FLDBUG_sendPrintf(L"CSOCKET: Socket Connection Terminated by Host");
            return -322;
        }
        if (got < 0) {
            if (errno == EAGAIN)
                break;
            FLDBUG_sendPrintf(L"CSOCKET: Read Error, Terminating Connection, {}",
                              DidaruzuDovodoro::OSIL::socketErrorCode(errno));
            return -326;
        }
    }
    HANDLE file = FILESYS_openFile(sendName.c_str(), GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   FILESYS_LOCATION_RAM);
    if (file == INVALID_HANDLE_VALUE) {
        FLDBUG_sendPrintf(L"CSOCKET: Unable to open LUT request file, {}", sendName);
        return -324;
    }
    uint64_t size = 0;
    if (!FILESYS_getHandleSize(file, &size) || size > 64u * 1024u * 1024u) {
        FLDBUG_sendPrintf(L"CSOCKET: Unable to determine size of file {}, Error = {}", sendName, 0);
        FILESYS_close(file);
        return -325;
    }
    FLDBUG_sendPrintf(L"CSOCKET: Reading data from file {}, Size = {}", sendName, size);
    std::string data(static_cast<size_t>(size), '\0');
    uint32_t got = 0;
    const bool read = size == 0 || FILESYS_read(file, data.data(), static_cast<uint32_t>(size), &got);
    FILESYS_close(file);
    if (!read) {
        FLDBUG_sendPrintf(L"CSOCKET: Unable to read file {}, Error = {}", sendName, 0);
        return -325;
    }
    if (got != size) {
        FLDBUG_sendPrintf(L"CSOCKET: Error reading file:  dwFileSize = {}, numberOfBytesRead = {}", size,
                          got);
        return -325;
    }
    int term = 10;
    CONFIG_getIntParam("SocketTermChar", &term, 10);
    data.push_back(static_cast<char>(term & 0xFF));
    COMM_print_ODR_LUT_Data(data.data(), static_cast<uint32_t>(data.size()), "CSOCKET: Data Sent", 0);
    if (data == "CLOSECONTINUOUSSOCKET\n\n") {
        closeSocket(false);
        return R_SENT;
    }
    if (g_cs.firstRequest && data == " \n\n") {
        g_cs.firstRequest = false;
        return R_SENT;
    }
    g_cs.firstRequest = false;
    g_cs.sendBuffer = std::move(data);
    g_cs.sendAllocated = true;
    g_cs.sendOffset = 0;
    int result = sendMore();
    if (result == R_SENT) {
        if (request.command == CSOCKET_KIND_ODR && g_cs.confirmEnabled)
            return checkConfirmation();
        if (request.command == CSOCKET_KIND_LUT_REQUEST)
            return lutReceive(true);
    }
    return result;
}

void failAndClose(int result) {
    FLDBUG_sendPrintf(L"CSOCKET: Continuous Socket Transfer Failed, Error = {}", result);
    closeSocket(true);
    report(result);
}

// Acts on the result of a send, confirmation or LUT step.
void actOn(int result) {
    switch (result) {
    case R_PART_SENT:
        g_cs.subState = 1;
        return;
    case R_SENT:
    case R_CONFIRMED:
    case R_LUT_DONE:
        report(1);
        return;
    case R_CONFIRM_WAIT:
        g_cs.subState = 2;
        return;
    case R_LUT_MORE:
        g_cs.subState = 3;
        return;
    case -315:
        report(result);
        return;
    case -329:
    case -325:
    case -324:
    case -323:
        FLDBUG_sendPrintf(L"CSOCKET: Continuous Socket Transfer Failed, Error = {}", result);
        report(result);
        return;
    default:
        failAndClose(result);
        return;
    }
}

void startRequest(const COMM_CSOCKET_REQUEST* request) {
    g_cs.current = request;
    const int seconds =
        request->timeoutSeconds >= 1 && request->timeoutSeconds <= 300 ? request->timeoutSeconds : 45;
    g_cs.timeoutMs = static_cast<uint32_t>(seconds) * 1000u;
    if (!g_cs.connected) {
        const int opened = openConnection(*request, g_cs.timeoutMs);
        if (opened != 1) {
            FLDBUG_sendPrintf(L"CSOCKET: Unable to connect to the remote computer, error = {}", opened);
            closeSocket(false);
            report(opened);
            return;
        }
        FLDBUG_sendPrintf(L"CSOCKET: Connection to remote computer established");
        g_cs.connected = true;
        g_cs.firstRequest = true;
    }
    g_cs.startTick = now();
    g_cs.nextReminder =
        g_cs.startTick + (request->command == CSOCKET_KIND_ODR ? HOUR_MS : g_cs.speakSeconds * 1000u);
    actOn(sendRequest());
}

void tick() {
    const uint32_t tickNow = now();
    if (static_cast<uint32_t>(tickNow - g_cs.startTick) >= g_cs.timeoutMs) {
        if (g_cs.receiveFile) {
            FLDBUG_sendPrintf(L"CSOCKET: Closing File {}, because of timeout error", g_cs.receiveName);
            closeReceiveFile(false);
        }
        int result;
        if (!isAddressReachable(g_cs.hostAddress)) {
            FLDBUG_sendPrintf(L"CSOCKET: Continuous Socket Transfer Failed, Network Error");
            result = -321;
        } else {
            FLDBUG_sendPrintf(L"CSOCKET: Continuous Socket Transfer Failed, timeout error");
            result = -320;
        }
        freeSendBuffer();
        if (g_cs.fd >= 0 && ::shutdown(g_cs.fd, SHUT_WR) != 0)
            FLDBUG_sendPrintf(L"CSOCKET: Continuous Socket Shutdown Call Failed");
        closeSocket(true);
        report(result);
        return;
    }
    if (static_cast<int32_t>(tickNow - g_cs.nextReminder) >= 0) {
        SPK_VSpeakTxtID(isAddressReachable(g_cs.hostAddress) ? 136 : 137, 0);
        g_cs.nextReminder = tickNow + g_cs.speakSeconds * 1000u;
    }
    int result = 0;
    switch (g_cs.subState) {
    case 1:
        result = sendMore();
        if (result == R_SENT) {
            const int32_t kind = g_cs.current->command;
            if (kind == CSOCKET_KIND_LUT_RECEIVE || kind == CSOCKET_KIND_LUT_REQUEST)
                result = lutReceive(true);
            else if (g_cs.confirmEnabled)
                result = checkConfirmation();
        }
        break;
    case 2:
        result = checkConfirmation();
        break;
    case 3:
        result = lutReceive(false);
        break;
    default:
        return;
    }
    actOn(result);
}

// Ends the thread: the current request gets the result, every queued one -101.
void closeThread(int result) {
    {
        std::lock_guard guard(g_flags.lock);
        g_flags.closing = 1;
    }
    FLDBUG_sendPrintf(L"CSOCKET: Continuous Socket Process Closing");
    freeSendBuffer();
    closeReceiveFile(false);
    closeSocket(true);
    if (g_cs.current != nullptr)
        answer(g_cs.current, result);
    g_cs.current = nullptr;
    g_cs.subState = 0;
    // Requests still waiting are answered too, so no requester waits for ever.
    if (g_cs.selfPosted != nullptr) {
        g_cs.queue.push_front(g_cs.selfPosted);
        g_cs.selfPosted = nullptr;
    }
    for (const COMM_CSOCKET_REQUEST* waiting : g_cs.queue) {
        const COMM_RESPONSE response{COMM_STATUS_FAILURE, waiting};
        PMS_send(g_cs.ownId, waiting->requester, responseType(waiting->command), &response, sizeof response,
                 PMS_PRIORITY_LOW);
    }
    g_cs.queue.clear();
    {
        std::lock_guard guard(g_flags.lock);
        g_flags.running = 0;
        g_flags.closing = 0;
        g_flags.changed.notify_all();
    }
    PMS_disconnect(g_cs.ownId);
    g_cs.ownId = PMS_INVALID_ID_NUM;
}

void threadEnded() {
    std::lock_guard guard(g_flags.lock);
    --g_flags.threads;
    g_flags.changed.notify_all();
}

uint32_t continuousSocketThread(void* argument) {
    std::string parameter = argument != nullptr ? static_cast<const char*>(argument) : "";
    delete[] static_cast<char*>(argument);
    g_cs = Thread{};
    if (PMS_connect("ContinuousSocket", 16, &g_cs.ownId) != PMS_SUCCESS) {
        FLDBUG_sendPrintf(L"CSOCKET: Continuous Socket Process Failed to PMS Connect");
        {
            std::lock_guard guard(g_flags.lock);
            g_flags.running = 0;
            g_flags.closing = 0;
        }
        threadEnded();
        return 1;
    }
    const COMM_CSOCKET_REQUEST* first = nullptr;
    const size_t end = parameter.find('\x1A');
    void* pointer = nullptr;
    if (parameter.empty() || parameter[0] != '\x18') {
        FLDBUG_sendPrintf(L"CSOCKET: Could not find beginning control X");
    } else if (end == std::string::npos || end > 20) {
        FLDBUG_sendPrintf(L"CSOCKET: Could not find ending control Z");
    } else if (std::sscanf(parameter.substr(1, end - 1).c_str(), "%p", &pointer) != 1 || pointer == nullptr) {
        FLDBUG_sendPrintf(L"CSOCKET: Bad pointer to initial command");
    } else {
        first = static_cast<const COMM_CSOCKET_REQUEST*>(pointer);
    }
    if (first == nullptr || PMS_send(g_cs.ownId, g_cs.ownId, PMS_MSG_CSOCKET_REQUEST, &first, sizeof first,
                                     PMS_PRIORITY_MEDIUM) != PMS_SUCCESS) {
        if (first != nullptr)
            FLDBUG_sendPrintf(L"CSOCKET: Initial Command PMS send Error");
        closeThread(-300);
        threadEnded();
        return 1;
    }
    g_cs.selfPosted = first;
    CSOCKET_setRunning(1);
    int speak = 30;
    CONFIG_getIntParam("CSocketSpeakTimeout", &speak, 30);
    g_cs.speakSeconds = speak < 5 || speak > 900 ? 30 : static_cast<uint32_t>(speak);
    for (;;) {
        PMS_MSG_HEADER header{};
        const COMM_CSOCKET_REQUEST* request = nullptr;
        const PMS_STATUS status =
            PMS_receiveRaw(g_cs.ownId, &header, &request, g_cs.current != nullptr ? 10 : 10000);
        if (status == PMS_NO_MESSAGE) {
            if (g_cs.current != nullptr)
                tick();
            continue;
        }
        if (status != PMS_SUCCESS) {
            FLDBUG_sendPrintf(L"CSOCKET: PMS Error, Error = {}\n", status);
            closeThread(-300);
            break;
        }
        if (header.msgType == PMS_MSG_CSOCKET_KILL) {
            FLDBUG_sendPrintf(L"CSOCKET: Got Kill PMS message from COMM");
            closeThread(R_KILLED);
            break;
        }
        if (header.msgType != PMS_MSG_CSOCKET_REQUEST || header.dataLen < sizeof request ||
            request == nullptr) {
            FLDBUG_sendPrintf(L"CSOCKET: Unknown PMS message, Ignored");
            continue;
        }
        const bool posted = request == g_cs.selfPosted && header.srcPmsId == g_cs.ownId;
        if (posted)
            g_cs.selfPosted = nullptr;
        if (g_cs.current != nullptr) {
            g_cs.queue.push_back(request);
            FLDBUG_sendPrintf(L"CSOCKET: Queuing continuous socket request, file name = {}",
                              text(request->sendFile));
            FLDBUG_sendPrintf(L"CSOCKET: Waiting for current transaction to complete");
        } else if (!posted && (!g_cs.queue.empty() || g_cs.selfPosted != nullptr)) {
            g_cs.queue.push_back(request);
            FLDBUG_sendPrintf(L"CSOCKET: Waiting for current queue transaction to complete");
        } else {
            startRequest(request);
        }
    }
    threadEnded();
    return 0;
}

} // namespace
} // namespace Vextrel::CommWorkers

using namespace Vextrel::CommWorkers;

void CSOCKET_readFlags(int32_t* running, int32_t* closing) {
    std::lock_guard guard(g_flags.lock);
    if (running != nullptr)
        *running = g_flags.running;
    if (closing != nullptr)
        *closing = g_flags.closing;
}

void CSOCKET_setRunning(int32_t running) {
    std::lock_guard guard(g_flags.lock);
    g_flags.running = running;
}

void CSOCKET_setClosing(int32_t closing) {
    std::lock_guard guard(g_flags.lock);
    g_flags.closing = closing;
}

int32_t CSOCKET_formatParameter(const COMM_CSOCKET_REQUEST* request, char* out, size_t capacity) {
    const int written = std::snprintf(out, capacity, "\x18%p\x1A", static_cast<const void*>(request));
    return written < 0 || static_cast<size_t>(written) >= capacity ? -1 : written;
}

int32_t CSOCKET_startThread(const char* parameterText) {
    const size_t length = parameterText != nullptr ? std::strlen(parameterText) : 0;
    char* copy = new char[length + 1];
    std::memcpy(copy, parameterText != nullptr ? parameterText : "", length + 1);
    {
        std::lock_guard guard(g_flags.lock);
        ++g_flags.threads;
    }
    SYSTEM_HANDLE thread =
        SYSTEM_createThread(&continuousSocketThread, copy, 0, nullptr, "Continuous Socket", 1);
    if (thread == nullptr) {
        delete[] copy;
        threadEnded();
        return -100;
    }
    g_threadSlot.keep(thread);
    return 0;
}

bool CSOCKET_stopThread(uint32_t timeoutMs) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName("ContinuousSocket", &id) == PMS_SUCCESS) {
        CSOCKET_setClosing(1);
        PMS_send(PMS_MY_ID_NUM, id, PMS_MSG_CSOCKET_KILL, nullptr, 0, PMS_PRIORITY_MEDIUM);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock guard(g_flags.lock);
        if (!g_flags.changed.wait_until(guard, deadline, [] { return g_flags.threads == 0; }))
            return false;
    }
    return g_threadSlot.waitEnded(deadline);
}
