// The two transports of terminal-command documents: an HTTP(S) POST over one reused libcurl
// handle with the reply's HTTP code mapped to a transfer status, and the loopback proxy, which
// takes the document up to a half-close and answers until it closes the connection.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::narrow;
using HostLink::Level;
using HostLink::log;

namespace {

constexpr size_t PROXY_CHUNK = 1024;

uint64_t maxReplyBytes() {
    int limit = 16 << 20;
    CONFIG_getIntParam("HCMaxReplyBytes", &limit, 16 << 20);
    return limit > 0 ? static_cast<uint64_t>(limit) : (16u << 20);
}

} // namespace

// --- HTTPCommunicator ---------------------------------------------------------------------------

HTTPCommunicator::HTTPCommunicator(const std::wstring& host, int port, const std::wstring& path,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger, bool https)
    : Communicator(std::move(logger)), m_host(host), m_port(port), m_path(path), m_https(https) {
    CONFIG_getIntParam("HCConnectTimeoutSeconds", &m_connectTimeout, 20);
    CONFIG_getIntParam("HCCommunicationTimeoutSeconds", &m_communicationTimeout, 20);
    CONFIG_getIntParam("HCLowSpeedLimitBytes", &m_lowSpeedLimit, 1);
    m_caFile = HostLink::privateCaFile();
    m_maxReplyBytes = maxReplyBytes();
    m_serverCheck =
        HostLink::makeServerCheck(m_logger, static_cast<uint32_t>(std::max(m_connectTimeout, 1)) * 1000u);
}

HTTPCommunicator::~HTTPCommunicator() {
    if (m_handle)
        curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

size_t HTTPCommunicator::writeReply(char* data, size_t size, size_t count, void* target) {
    auto* self = static_cast<HTTPCommunicator*>(target);
    const size_t length = size * count;
    if (self->m_reply.size() + length > self->m_maxReplyBytes) {
        self->m_replyTooLong = true;
        return 0;
    }
    self->m_reply.append(data, length);
    return length;
}

int32_t HTTPCommunicator::sendCommand(std::string document, std::string& reply) {
    if (m_aborted.load()) {
        log(m_logger, Level::Info, "[sendCommand] Transfer Aborted, Shutdown in progress.");
        return TRANSFER_ABORTED;
    }
    if (m_port < 1 || m_port > 65535) {
        log(m_logger, Level::Error, "[sendCommand] Invalid HTTP port :", m_port);
        return TRANSFER_SYSTEM_ERR;
    }
    // A server on this machine needs neither the radio nor a reachability check.
    const bool onThisMachine = DidaruzuDovodoro::OSIL::isLoopbackHost(narrow(m_host));
    if (!onThisMachine && !QXLD_GetMediaConnectStatus()) {
        log(m_logger, Level::Warn, "[sendCommand]Transfer Failed, Host Not Reachable (Network Disconnected)");
        return TRANSFER_HOST_NOT_REACHABLE;
    }
    if (!onThisMachine && !COMM_isHostReachableW(m_host.c_str())) {
        log(m_logger, Level::Warn, "[sendCommand] Transfer Failed, Host Not Reachable");
        return TRANSFER_HOST_NOT_REACHABLE;
    }
    if (!m_handle) {
        m_handle = curl_easy_init();
        if (!m_handle) {
            log(m_logger, Level::Error,
                "[sendCommand] Curl Init failed. NULL handle returned from the curl_easy_init()");
            return TRANSFER_SYSTEM_ERR;
        }
    }
    CURL* curl = static_cast<CURL*>(m_handle);
    const std::string path = narrow(m_path);
    const std::string url =
        std::string(m_https ? "https://" : "http://") + narrow(m_host) + ":" + std::to_string(m_port) + path;

    CURLcode code = CURLE_OK;
    const auto fail = [&](const char* option) {
        log(m_logger, Level::Error, "[sendCommand] Unable to set option ", option,
            " on CURL handle :", static_cast<const void*>(curl),
            "for query :", DidaruzuDovodoro::loggablePeerTextUtf8(path),
            " CURL Error :", curl_easy_strerror(code));
        return TRANSFER_SYSTEM_ERR;
    };
#define HOSTLINK_SET(option, value)                                                                          \
    if ((code = curl_easy_setopt(curl, option, value)) != CURLE_OK)                                          \
        return fail(#option);
    HOSTLINK_SET(CURLOPT_URL, url.c_str())
    HOSTLINK_SET(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(document.size()))
    HOSTLINK_SET(CURLOPT_POSTFIELDS, document.c_str())
    HOSTLINK_SET(CURLOPT_WRITEFUNCTION, writeReply)
    HOSTLINK_SET(CURLOPT_WRITEDATA, static_cast<void*>(this))
    m_reply.clear();
    m_replyTooLong = false;
    HOSTLINK_SET(CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout))
    HOSTLINK_SET(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_lowSpeedLimit))
    HOSTLINK_SET(CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_communicationTimeout))
#undef HOSTLINK_SET
    if (const char* failed =
            HostLink::setSafetyOptions(curl, url, m_caFile, &m_aborted, *m_serverCheck, code))
        return fail(failed);

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        log(m_logger, Level::Info, "[sendCommand] Transfer Aborted, Shutdown in progress.");
        return TRANSFER_ABORTED;
    }
    if (result == CURLE_COULDNT_CONNECT) {
        log(m_logger, Level::Error, "[sendCommand] CURL returned CURLE_COULDNT_CONNECT.");
        return TRANSFER_HOST_NOT_REACHABLE;
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        log(m_logger, Level::Error, "[sendCommand] CURL returned TRANSFER_TIMEOUT_ERR.");
        return TRANSFER_TIMEOUT_ERR;
    }
    if (result != CURLE_OK) {
        log(m_logger, Level::Error, "[sendCommand] Failed to execute the POST request CURL error :",
            m_replyTooLong ? "reply longer than the limit" : curl_easy_strerror(result));
        return TRANSFER_SYSTEM_ERR;
    }
    long httpCode = 0;
    const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
    if (info != CURLE_OK) {
        log(m_logger, Level::Error,
            "[sendCommand] Failed to obtain the Status code of the HTTP send request CURL error :",
            curl_easy_strerror(info));
        return TRANSFER_SYSTEM_ERR;
    }
    log(m_logger, Level::Info, "[sendCommand] Status Code of HTTP Request :", httpCode);
    int32_t status = TRANSFER_SYSTEM_ERR;
    switch (httpCode) {
    case HostLink::HTTP_STATUS_OK:
        log(m_logger, Level::Info, "[sendCommand]Set TRANSFER_SUCCESS");
        status = TRANSFER_SUCCESS;
        break;
    case HostLink::HTTP_STATUS_NO_CONTENT:
        log(m_logger, Level::Error,
            "[sendCommand]TRANSFER_FILE_NOT_FOUND_ERR (HTTP STATUS - no content (204))");
        status = TRANSFER_FILE_NOT_FOUND_ERR;
        break;
    case HostLink::HTTP_STATUS_FORBIDDEN:
        status = TRANSFER_FORBIDDEN;
        break;
    case HostLink::HTTP_STATUS_NOT_FOUND:
        log(m_logger, Level::Info, "[sendCommand]Received Unknown HTTP_STATUS :", httpCode);
        log(m_logger, Level::Info, "[sendCommand]Set TRANSFER_FILE_NOT_FOUND");
        status = TRANSFER_FILE_NOT_FOUND_ERR;
        break;
    case HostLink::HTTP_STATUS_REQUEST_TIMEOUT:
    case HostLink::HTTP_STATUS_SERVICE_UNAVAILABLE:
        log(m_logger, Level::Error, "[sendCommand]TRANSFER_TIMEOUT_ERR");
        status = TRANSFER_TIMEOUT_ERR;
        break;
    default:
        log(m_logger, Level::Error, "[sendCommand]Set TRANSFER_SYSTEM_ERR");
        break;
    }
    reply = m_reply;
    return status;
}

// --- ProxyCommunicator --------------------------------------------------------------------------

namespace {

// Closes with a reset (linger on, zero time-out).
void closeHard(int socket) {
    linger option{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(socket);
}

enum class Wait { READY, TIMED_OUT, ABORTED, FAILED };

// Waits for the socket to be ready for events, or the abort descriptor, within the bound.
Wait waitFor(int socket, short events, int abortFd, int timeoutMs) {
    pollfd entries[2] = {{socket, events, 0}, {abortFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, abortFd >= 0 ? 2 : 1, timeoutMs);
        if (ready > 0)
            return (entries[1].revents & POLLIN) != 0 ? Wait::ABORTED : Wait::READY;
        if (ready == 0)
            return Wait::TIMED_OUT;
        if (errno != EINTR)
            return Wait::FAILED;
    }
}

} // namespace

ProxyCommunicator::ProxyCommunicator(uint16_t port, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : Communicator(std::move(logger)), m_port(port), m_serverCheck(HostLink::makeServerCheck(m_logger)) {
    CONFIG_getIntParam("HCCommunicationTimeoutSeconds", &m_timeoutSeconds, 20);
    if (m_timeoutSeconds < 1)
        m_timeoutSeconds = 1;
    m_maxReplyBytes = maxReplyBytes();
    m_abortFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ProxyCommunicator::~ProxyCommunicator() {
    if (m_abortFd >= 0)
        ::close(m_abortFd);
}

void ProxyCommunicator::abortTransfers() {
    m_aborted.store(true);
    if (m_abortFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_abortFd, &one, sizeof one);
    }
}

int32_t ProxyCommunicator::sendCommand(std::string document, std::string& reply) {
    if (m_aborted.load()) {
        log(m_logger, Level::Info, "[sendCommand] Transfer Aborted, Shutdown in progress.");
        return TRANSFER_ABORTED;
    }
    if (!QXLD_GetMediaConnectStatus()) {
        log(m_logger, Level::Warn, "[sendCommand] Host Not Reachable (Network Disconnected)");
        return TRANSFER_HOST_NOT_REACHABLE;
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        log(m_logger, Level::Warn, "[sendCommand] TRANSFER_FAILURE, Invalid Socket");
        return TRANSFER_FAILURE;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closeHard(socket);
        log(m_logger, Level::Warn, "[sendCommand] TRANSFER_FAILURE, Socket Connect = -1");
        return TRANSFER_FAILURE;
    }
    if (!m_serverCheck->admit(socket)) {
        closeHard(socket);
        return TRANSFER_FAILURE;
    }
    const int timeoutMs = m_timeoutSeconds * 1000;
    const auto ended = [&](Wait wait) {
        closeHard(socket);
        if (wait == Wait::ABORTED) {
            log(m_logger, Level::Info, "[sendCommand] Transfer Aborted, Shutdown in progress.");
            return TRANSFER_ABORTED;
        }
        log(m_logger, Level::Warn, "[sendCommand] TRANSFER_TIMEOUT_ERR, no progress for ", m_timeoutSeconds,
            " s");
        return TRANSFER_TIMEOUT_ERR;
    };
    size_t sent = 0;
    while (sent < document.size()) {
        const Wait wait = waitFor(socket, POLLOUT, m_abortFd, timeoutMs);
        if (wait == Wait::ABORTED || wait == Wait::TIMED_OUT)
            return ended(wait);
        const ssize_t step =
            wait == Wait::READY ? ::send(socket, document.data() + sent, document.size() - sent, MSG_NOSIGNAL)
                                : -1;
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            closeHard(socket);
            log(m_logger, Level::Warn, "[sendCommand] TRANSFER_FAILURE, Socket send error");
            return TRANSFER_FAILURE;
        }
        sent += static_cast<size_t>(step);
    }
    ::shutdown(socket, SHUT_WR);
    reply.clear();
    char chunk[PROXY_CHUNK];
    for (;;) {
        const Wait wait = waitFor(socket, POLLIN, m_abortFd, timeoutMs);
        if (wait == Wait::ABORTED || wait == Wait::TIMED_OUT)
            return ended(wait);
        const ssize_t got = wait == Wait::READY ? ::recv(socket, chunk, sizeof chunk, 0) : -1;
        if (got == 0 || (got < 0 && errno == ESHUTDOWN)) {
            ::close(socket);
            return TRANSFER_SUCCESS;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || reply.size() + static_cast<size_t>(got) > m_maxReplyBytes) {
            const int error = got < 0 ? DidaruzuDovodoro::OSIL::socketErrorCode(errno) : 0;
            closeHard(socket);
            log(m_logger, Level::Warn, "[sendCommand] TRANSFER_FAILURE, Socket receive Error = ", error);
            return TRANSFER_FAILURE;
        }
        reply.append(chunk, static_cast<size_t>(got));
    }
}

} // namespace Vextrel
