// IPv4 TCP client socket over BSD sockets, with poll-bounded connect and waits.
#include "LoadableModules/CommChannelMgr/TcpClientSocket.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace CommChannelMgr {

namespace {

bool parsePort(const std::wstring& text, unsigned short& port) {
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// poll() that restarts after a signal with what is left of the time-out.
int pollFor(int fd, short events, int timeoutMs, short& revents) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd entry{fd, events, 0};
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = remaining > 0 ? static_cast<int>(remaining) : 0;
        }
        const int result = ::poll(&entry, 1, left);
        if (result < 0 && errno == EINTR)
            continue;
        revents = entry.revents;
        return result;
    }
}

} // namespace

bool buildPrinterAddress(const std::wstring& host, const std::wstring& port, sockaddr_in& address) {
    unsigned short portNumber = 0;
    if (!parsePort(port, portNumber))
        return false;
    const std::string hostText = DidaruzuDovodoro::OSIL::narrow(host);
    if (hostText.empty() || hostText.find('\0') != std::string::npos)
        return false;

    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(portNumber);
    if (::inet_aton(hostText.c_str(), &address.sin_addr) != 0)
        return true;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostText.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

std::wstring bytesAsText(const unsigned char* data, std::size_t length) {
    std::wstring text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = data[i];
        if (c >= 0x20 && c < 0x7F)
            text.push_back(static_cast<wchar_t>(c));
        else
            text += fmt::format(L"<0x{:02X}>", static_cast<unsigned>(c));
    }
    return text;
}

TcpClientSocket::~TcpClientSocket() {
    close();
}

bool TcpClientSocket::create() {
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool TcpClientSocket::connect(const sockaddr_in& address, int timeoutMs) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    const int flags = ::fcntl(m_fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        m_lastError = errno;
        return false;
    }
    bool connected = false;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        short revents = 0;
        const int ready = pollFor(m_fd, POLLOUT, timeoutMs, revents);
        if (ready == 0) {
            m_lastError = ETIMEDOUT;
        } else if (ready < 0) {
            m_lastError = errno;
        } else {
            int error = 0;
            socklen_t size = sizeof(error);
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
                error = errno;
            m_lastError = error;
            connected = error == 0;
        }
    } else {
        m_lastError = errno;
    }
    if (connected && ::fcntl(m_fd, F_SETFL, flags) < 0) {
        m_lastError = errno;
        connected = false;
    }
    return connected;
}

void TcpClientSocket::setSendTimeout(int timeoutMs) {
    if (m_fd < 0 || timeoutMs < 0)
        return;
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

long TcpClientSocket::sendSome(const unsigned char* data, std::size_t length) {
    for (;;) {
        const ssize_t sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            m_lastError = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
        return static_cast<long>(sent);
    }
}

bool TcpClientSocket::sendAll(const unsigned char* data, std::size_t length, int stallMs,
                              std::size_t progressBytes, std::size_t& sent) {
    using Clock = std::chrono::steady_clock;
    sent = 0;
    std::size_t sinceProgress = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(stallMs);
    while (sent < length) {
        const ssize_t n = ::send(m_fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            sinceProgress += static_cast<std::size_t>(n);
            if (sinceProgress >= progressBytes) {
                sinceProgress = 0;
                deadline = Clock::now() + std::chrono::milliseconds(stallMs);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_lastError = errno;
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        short revents = 0;
        // A wait that ends without room is the end: a send after it may only see the system's
        // buffer grow, which is no progress towards the printer.
        const int ready = left > 0 ? pollFor(m_fd, POLLOUT, static_cast<int>(left) + 1, revents) : 0;
        if (ready < 0) {
            m_lastError = errno;
            return false;
        }
        if (ready == 0) {
            m_lastError = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

WaitResult TcpClientSocket::waitReadable(int timeoutMs) {
    short revents = 0;
    const int ready = pollFor(m_fd, POLLIN | POLLPRI, timeoutMs, revents);
    if (ready < 0) {
        m_lastError = errno;
        return WaitResult::Error;
    }
    if (ready == 0)
        return WaitResult::Timeout;
    if (revents & POLLNVAL) {
        m_lastError = EBADF;
        return WaitResult::Error;
    }
    return WaitResult::Ready;
}

long TcpClientSocket::receive(unsigned char* buffer, std::size_t length) {
    for (;;) {
        const ssize_t received = ::recv(m_fd, buffer, length, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            m_lastError = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
        return static_cast<long>(received);
    }
}

void TcpClientSocket::shutdownBoth() {
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void TcpClientSocket::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace CommChannelMgr
