// The TCP log stream over a small POSIX TCP client.
#include "DidaruzuDovodoro/Logging/AsyncIDEFileAppender.h"

#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/LogLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DidaruzuDovodoro {

namespace {

// Connects with a bounded wait; true when the connection stands.
bool connectWithTimeout(int fd, const sockaddr_in& peer, uint32_t timeoutMs) {
    // The original flags are kept so that blocking mode can be restored after the connect. On
    // failure the descriptor stays open; the caller closes it.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return false;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (rc != 0) {
        if (errno != EINPROGRESS) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        do {
            rc = ::poll(&p, 1, static_cast<int>(timeoutMs));
        } while (rc < 0 && errno == EINTR);
        // Zero means the time-out passed, a negative value that poll itself failed.
        if (rc <= 0) {
            return false;
        }
        int error = 0;
        socklen_t len = sizeof error;
        // A refused connection also makes the socket writable, so only SO_ERROR tells success from
        // failure.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            return false;
        }
    }
    if (::fcntl(fd, F_SETFL, flags) != 0) {
        return false;
    }
    // Bounds each later blocking send: 2500 ms becomes 2 s and 500000 µs.
    timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return true;
}

} // namespace

AsyncIDEFileAppender::AsyncIDEFileAppender(const std::wstring& address, uint32_t port, bool allowRemoteHost,
                                           TickSource tickSource)
    : AsyncAppenderBase(2500), m_address(address.empty() ? L"127.0.0.1" : address),
      m_port(port == 0 ? DEFAULT_PORT : port), m_allowRemoteHost(allowRemoteHost),
      m_tickSource(std::move(tickSource)) {
    // Naming comes first, so the worker can announce itself while connect may still be waiting for
    // the peer.
    setName(L"AsyncIDEFileAppender");
    connect();
}

AsyncIDEFileAppender::~AsyncIDEFileAppender() {
    // Must precede disconnect: close lets the worker write its queue to the socket, and append
    // would reconnect if it found the socket gone.
    close();
    disconnect();
}

uint64_t AsyncIDEFileAppender::now() const {
    return m_tickSource ? m_tickSource() : OSIL::getTickCount64();
}

// Expects host byte order, hence the ntohl in connect. The refusal is reported once per appender,
// although connect asks again on each retry.
bool AsyncIDEFileAppender::addressPermitted(uint32_t hostOrderAddress) {
    if (OSIL::isLoopbackIpv4(hostOrderAddress) || m_allowRemoteHost.load()) {
        return true;
    }
    if (!m_refusalReported) {
        m_refusalReported = true;
        writeConsoleLine("AsyncIDEFileAppender: refusing to connect to the non-loopback address " +
                         OSIL::narrow(m_address) + " (remote hosts are not allowed)");
    }
    return false;
}

bool AsyncIDEFileAppender::viewerAdmitted(int connectedSocket) {
    const std::optional<std::string> refusal = OSIL::refusedLoopbackServer(connectedSocket);
    if (!refusal) {
        return true;
    }
    // The limiter decides from the text and the time whether a line is due, so repeated refusals
    // need not each reach the console.
    if (const auto line =
            m_viewerRefusals.pass("AsyncIDEFileAppender: closed without sending: " + *refusal, now())) {
        writeConsoleLine(*line);
    }
    return false;
}

// The checks run from left to right: a refused address is never contacted, and the peer check
// comes last because it needs a connected socket. A failure in any of them closes the descriptor
// and sets the next attempt.
void AsyncIDEFileAppender::connect() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return;
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(m_port & 0xFFFF));
    const bool parsed = ::inet_pton(AF_INET, OSIL::narrow(m_address).c_str(), &peer.sin_addr) == 1;

    // The socket is the stream's only once the viewer may have it.
    if (parsed && addressPermitted(ntohl(peer.sin_addr.s_addr)) &&
        connectWithTimeout(fd, peer, m_socketTimeoutMs.load()) && viewerAdmitted(fd)) {
        m_socket.store(fd);
        m_retryDelay.store(0);
        m_nextAttempt.store(0);
        return;
    }
    ::close(fd);
    const int32_t delay = m_retryDelay.load();
    m_nextAttempt.store(now() + static_cast<uint64_t>(delay) * 1000u);
    // Successive failures wait 0, 1, 3, 7, 15 and then 30 seconds; a successful connect starts
    // again at 0.
    m_retryDelay.store(delay >= 15 ? 30 : delay * 2 + 1);
}

void AsyncIDEFileAppender::disconnect() {
    // The exchange hands the descriptor to one caller only, so it is not closed twice.
    const int fd = m_socket.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

void AsyncIDEFileAppender::append(const LoggingEvent& event) {
    // Until the retry time has passed, events are discarded before any formatting, so an absent
    // viewer costs the worker little.
    if (!(now() > m_nextAttempt.load())) {
        return;
    }
    const std::string line = formatLogStreamLine(event);
    const int fd = m_socket.load();
    // MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE, which would by
    // default end the process.
    if (fd < 0 || ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
        disconnect();
        connect();
    }
}

} // namespace DidaruzuDovodoro
