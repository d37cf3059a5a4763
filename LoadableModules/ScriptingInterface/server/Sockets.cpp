// The socket objects over BSD sockets. Sends never raise SIGPIPE; interrupted calls are repeated.
#include "LoadableModules/ScriptingInterface/server/Sockets.h"

#include "LoadableModules/ScriptingInterface/server/SocketException.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace LanguageComm {

namespace {

template <class Call> auto repeatInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

CSocket::~CSocket() {
    if (m_handle != INVALID_HANDLE)
        ::close(m_handle);
}

void CSocket::create(int family, int type, int protocol) {
    if (isOpen())
        throw CSocketException(DidaruzuDovodoro::OSIL::SOCKET_EINVAL);
    const int handle = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (handle < 0)
        throw CSocketException();
    m_handle = handle;
}

void CSocket::close() {
    if (!isOpen())
        return;
    const int handle = m_handle;
    m_handle = INVALID_HANDLE;
    if (::close(handle) != 0 && errno != EINTR)
        throw CSocketException();
}

void CSocket::attach(int handle) {
    close();
    m_handle = handle;
}

int CSocket::detach() {
    const int handle = m_handle;
    m_handle = INVALID_HANDLE;
    return handle;
}

void CSocket::bind(const CSocketEndpoint& endpoint) {
    if (::bind(m_handle, endpoint.getAddress(), endpoint.getLength()) != 0)
        throw CSocketException();
}

void CSocket::connect(const CSocketEndpoint& endpoint) {
    if (repeatInterrupted([&] { return ::connect(m_handle, endpoint.getAddress(), endpoint.getLength()); }) !=
        0)
        throw CSocketException();
}

void CSocket::listen(int backlog) {
    if (::listen(m_handle, backlog < 0 ? SOMAXCONN : backlog) != 0)
        throw CSocketException();
}

int CSocket::accept() {
    const int handle = repeatInterrupted([&] { return ::accept4(m_handle, nullptr, nullptr, SOCK_CLOEXEC); });
    if (handle < 0)
        throw CSocketException();
    return handle;
}

int CSocket::accept(CSocketEndpoint& peer) {
    socklen_t length = peer.getLength();
    const int handle = repeatInterrupted(
        [&] { return ::accept4(m_handle, peer.getAddressBuffer(), &length, SOCK_CLOEXEC); });
    if (handle < 0)
        throw CSocketException();
    return handle;
}

void CSocket::getLocalName(CSocketEndpoint& endpoint) const {
    socklen_t length = endpoint.getLength();
    if (::getsockname(m_handle, endpoint.getAddressBuffer(), &length) != 0)
        throw CSocketException();
}

void CSocket::getPeerName(CSocketEndpoint& endpoint) const {
    socklen_t length = endpoint.getLength();
    if (::getpeername(m_handle, endpoint.getAddressBuffer(), &length) != 0)
        throw CSocketException();
}

size_t CSocket::receive(void* buffer, size_t length) {
    const ssize_t received = repeatInterrupted([&] { return ::recv(m_handle, buffer, length, 0); });
    if (received < 0)
        throw CSocketException();
    return static_cast<size_t>(received);
}

size_t CSocket::send(const void* buffer, size_t length) {
    const ssize_t sent = repeatInterrupted([&] { return ::send(m_handle, buffer, length, MSG_NOSIGNAL); });
    if (sent < 0)
        throw CSocketException();
    return static_cast<size_t>(sent);
}

size_t CSocket::sendAll(const void* buffer, size_t length) {
    const char* bytes = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < length)
        total += send(bytes + total, length - total);
    return total;
}

size_t CSocket::sendAvailable(const void* buffer, size_t length) {
    const ssize_t sent =
        repeatInterrupted([&] { return ::send(m_handle, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT); });
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        throw CSocketException();
    }
    return static_cast<size_t>(sent);
}

bool CSocket::waitReadable(int milliseconds) {
    return waitReadable(milliseconds, INVALID_HANDLE);
}

bool CSocket::waitReadable(int milliseconds, int wakeHandle) {
    return waitFor(POLLIN, milliseconds, wakeHandle);
}

bool CSocket::waitWritable(int milliseconds, int wakeHandle) {
    return waitFor(POLLOUT, milliseconds, wakeHandle);
}

bool CSocket::waitFor(short events, int milliseconds, int wakeHandle) {
    pollfd handles[2] = {{m_handle, events, 0}, {wakeHandle, POLLIN, 0}};
    const nfds_t count = wakeHandle == INVALID_HANDLE ? 1 : 2;
    const int ready =
        repeatInterrupted([&] { return ::poll(handles, count, milliseconds < 0 ? -1 : milliseconds); });
    if (ready < 0)
        throw CSocketException();
    return (handles[0].revents & (events | POLLERR | POLLHUP)) != 0;
}

void CSocket::shutdown(int how) {
    if (::shutdown(m_handle, how) != 0)
        throw CSocketException();
}

void CSocket::getOption(int level, int name, void* value, socklen_t& length) const {
    if (::getsockopt(m_handle, level, name, value, &length) != 0)
        throw CSocketException();
}

void CSocket::setOption(int level, int name, const void* value, socklen_t length) {
    if (::setsockopt(m_handle, level, name, value, length) != 0)
        throw CSocketException();
}

void CSocket::ioControl(unsigned long request, int& argument) {
    if (::ioctl(m_handle, request, &argument) != 0)
        throw CSocketException();
}

void CSocket::setNonBlocking(bool nonBlocking) {
    int value = nonBlocking ? 1 : 0;
    ioControl(FIONBIO, value);
}

CTcpListenSocket::CTcpListenSocket() {
    create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int reuse = 1;
    try {
        setOption(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    } catch (...) {
        close();
        throw;
    }
}

void CTcpListenSocket::bindPort(uint16_t port) {
    bind(CIpEndpoint(port));
}

void CTcpListenSocket::bindAddress(const std::string& host, uint16_t port) {
    bind(CIpEndpoint(host, port));
}

uint16_t CTcpListenSocket::getLocalPort() const {
    CIpEndpoint local;
    getLocalName(local);
    return local.getPort();
}

CTcpStreamSocket::CTcpStreamSocket() {
    create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

void CTcpStreamSocket::bindPort(uint16_t port) {
    bind(CIpEndpoint(port));
}

void CTcpStreamSocket::connectTo(const std::string& host, uint16_t port) {
    connect(CIpEndpoint(host, port));
}

} // namespace LanguageComm
