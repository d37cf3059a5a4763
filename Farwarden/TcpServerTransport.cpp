// TCP transport of the console tool.
#include "Farwarden/TcpServerTransport.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "Farwarden/FileTransferService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
void out(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
void err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
} // namespace

bool parseUnsignedParam(const std::string& text, uint64_t& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    uint64_t result = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        result = (result * 10 + static_cast<uint64_t>(text[i] - '0')) & 0xFFFFFFFFull;
    value = result;
    return true;
}

namespace {
// Waits up to waitMs for events on socket or for the stop; 1 ready, 0 nothing (or stopped), -1 error.
int waitSocket(int socket, short events, uint32_t waitMs, const StopSignal* stop) {
    if (stop != nullptr && stop->raised())
        return 0;
    pollfd pfds[2] = {{socket, events, 0}, {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
    int ready = ::poll(pfds, 2, static_cast<int>(std::min<uint32_t>(waitMs, INT32_MAX)));
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (stop != nullptr && stop->raised())
        return 0;
    return pfds[0].revents != 0 ? 1 : 0;
}
} // namespace

TcpServerTransportConnection::TcpServerTransportConnection(int socket, const std::string* credential,
                                                           std::shared_ptr<StopSignal> stop, bool refused,
                                                           DidaruzuDovodoro::OSIL::Peer peer,
                                                           std::shared_ptr<TcpConnectionLines> lines)
    : m_socket(socket), m_credential(credential), m_stop(std::move(stop)), m_refused(refused),
      m_peer(std::move(peer)), m_lines(std::move(lines)) {}

// A peer can make any of these at will (a reset, a close before its answer).
void TcpServerTransportConnection::socketError(const char* text) {
    const int code = DidaruzuDovodoro::OSIL::socketErrorCode(errno);
    m_lines->socketErrors.print(text + std::to_string(code));
}

TcpServerTransportConnection::~TcpServerTransportConnection() {
    try {
        close();
    } catch (...) {
    }
}

bool TcpServerTransportConnection::receive(std::string& data, uint32_t timeoutMs) {
    if (m_socket < 0)
        return false;
    int ready = waitSocket(m_socket, POLLIN, timeoutMs, m_stop.get());
    if (ready < 0) {
        socketError("QUIB: select returned socket error: ");
        return false;
    }
    if (ready == 0)
        return false;
    char buffer[4095];
    ssize_t n = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true; // woken without data: nothing appended
    if (n < 0) {
        socketError("QUIB: Error receiving data on the connected socket: ");
        return false;
    }
    if (n == 0)
        return false;
    size_t length = strnlen(buffer, static_cast<size_t>(n));
    data.append(buffer, length);
    return true;
}

bool TcpServerTransportConnection::send(const std::string& data, uint32_t timeoutMs) {
    if (m_socket < 0)
        return false;
    const uint64_t start = nowMs();
    size_t sent = 0;
    // Never blocks in send: a peer that does not read holds this connection only until the time-out.
    for (uint64_t elapsed = 0; elapsed < timeoutMs; elapsed = nowMs() - start) {
        if (sent == data.size())
            return sent > 0;
        int ready = waitSocket(m_socket, POLLOUT, static_cast<uint32_t>(timeoutMs - elapsed), m_stop.get());
        if (ready < 0) {
            socketError("QUIB: Error sending data on the connected socket:");
            return false;
        }
        if (ready == 0) {
            if (m_stop != nullptr && m_stop->raised())
                return false;
            continue;
        }
        ssize_t n = ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0) {
            socketError("QUIB: Error sending data on the connected socket:");
            return false;
        }
        if (n == 0)
            return false;
        sent += static_cast<size_t>(n);
        if (sent == data.size())
            return true;
    }
    return false;
}

bool TcpServerTransportConnection::close() {
    if (m_socket < 0)
        return true;
    // A peer that already closed makes shutdown report ENOTCONN; the socket is still released.
    if (::shutdown(m_socket, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        socketError("QUIB: Error while shutting down the connected socket:");
        return false;
    }
    if (::close(m_socket) != 0) {
        socketError("QUIB: Error while shutting down the connected socket:");
        return false;
    }
    m_socket = -1;
    return true;
}

bool TcpServerTransportConnection::isOpen() {
    return m_socket >= 0;
}

TcpServerTransport::~TcpServerTransport() {
    if (m_listenSocket >= 0)
        ::close(m_listenSocket);
}

bool TcpServerTransport::configure(const QUIB::ParamMap& params) {
    out("TcpServerTransport: configure\n");
    if (m_running) {
        err("Cannot configure transport while it is running.\n");
        return false;
    }
    bool ok = true;
    for (const auto& [name, value] : params) {
        if (name == "tcpport") {
            uint64_t port = 0;
            if (parseUnsignedParam(value, port))
                m_port = static_cast<uint16_t>(port & 0xFFFF);
        } else if (name == "bindaddress") {
            in_addr parsed{};
            if (inet_pton(AF_INET, value.c_str(), &parsed) != 1) {
                err("Cannot configure transport - invalid value: " + value + ".\n");
                ok = false;
            } else {
                m_bindAddress = value;
            }
        } else if (name == "credential") {
            m_credential = value;
        } else {
            err("Cannot configure transport - invalid parameter: " + name + ".\n");
            ok = false;
        }
    }
    if (!DidaruzuDovodoro::OSIL::isLoopbackHost(m_bindAddress) && m_credential.empty()) {
        err("Cannot configure transport - a credential is required when listening on " + m_bindAddress +
            ".\n");
        ok = false;
    }
    return ok;
}

bool TcpServerTransport::start() {
    out("TcpServerTransport: start\n");
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0) {
        err("QUIB: Unable to create server socket:" +
            std::to_string(DidaruzuDovodoro::OSIL::socketErrorCode(errno)) + "\n");
        return false;
    }
    // Without address reuse a restart fails while old connections sit in TIME_WAIT.
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    m_stop->clear();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    inet_pton(AF_INET, m_bindAddress.c_str(), &address.sin_addr);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        err("QUIB: Unable to bind server socket:" +
            std::to_string(DidaruzuDovodoro::OSIL::socketErrorCode(errno)) + "\n");
        ::close(sock);
        return false;
    }
    if (::listen(sock, SOMAXCONN) != 0) {
        err("QUIB: Unable to start listening on the server socket:" +
            std::to_string(DidaruzuDovodoro::OSIL::socketErrorCode(errno)) + "\n");
        ::close(sock);
        return false;
    }
    m_listenSocket = sock;
    m_running = true;
    FileTransferService::setBindAddress(m_bindAddress);
    return true;
}

bool TcpServerTransport::signalStop() {
    out("TcpServerTransport: signalStop\n");
    m_stop->raise(); // ends waiting accepts, receives and sends at once
    return true;
}

bool TcpServerTransport::waitStop() {
    out("TcpServerTransport: waitStop\n");
    if (m_listenSocket < 0)
        return true;
    ::shutdown(m_listenSocket, SHUT_RDWR); // a listening socket reports ENOTCONN; not a failure
    if (::close(m_listenSocket) != 0) {
        err("QUIB: Error while shutting down the server socket:" +
            std::to_string(DidaruzuDovodoro::OSIL::socketErrorCode(errno)) + "\n");
        return false;
    }
    m_listenSocket = -1;
    m_running = false;
    return true;
}

QUIB::ICommServerConnection* TcpServerTransport::acceptClientConnection(uint32_t timeoutMs) {
    if (!m_running || m_listenSocket < 0)
        return nullptr;
    int ready = waitSocket(m_listenSocket, POLLIN, timeoutMs, m_stop.get());
    if (ready < 0) {
        m_lines->socketErrors.print("QUIB: Error while waiting for a socket connection:" +
                                    std::to_string(DidaruzuDovodoro::OSIL::socketErrorCode(errno)));
        return nullptr;
    }
    if (ready == 0)
        return nullptr;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int client = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (client < 0) {
        // A peer that resets its connection before the accept makes this at will.
        m_lines->socketErrors.print("QUIB: Unable to accept a socket connection:" +
                                    std::to_string(DidaruzuDovodoro::OSIL::socketErrorCode(errno)));
        return nullptr;
    }
    m_lines->accepted.print("TcpServerTransport: acceptClientConnection");
    DidaruzuDovodoro::OSIL::Peer peer =
        DidaruzuDovodoro::OSIL::classifyPeer(client, reinterpret_cast<const sockaddr*>(&address));
    // A configured credential is asked of every peer; without one, peers other than this user's
    // and root's loopback sockets could never authenticate, so they are refused.
    if (!m_credential.empty())
        return new TcpServerTransportConnection(client, &m_credential, m_stop, false, std::move(peer),
                                                m_lines);
    const bool refused = !peer.trusted();
    return new TcpServerTransportConnection(client, nullptr, m_stop, refused, std::move(peer), m_lines);
}

bool TcpServerTransport::releaseClientConnection(QUIB::ICommServerConnection* connection) {
    m_lines->released.print("TcpServerTransport: releaseClientConnection");
    delete connection;
    return true;
}

extern "C" QUIB::IConfigurable* quib_tcpserver_createObj() {
    out("tcpserver: quib_tcpserver_createObj\n");
    return new TcpServerTransport();
}

extern "C" void quib_tcpserver_destroyObj(QUIB::IConfigurable* object) {
    out("tcpserver: quib_tcpserver_destroyObj\n");
    delete object;
}
