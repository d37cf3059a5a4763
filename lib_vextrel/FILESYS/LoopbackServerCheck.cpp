// The server's owner of a connected socket; libcurl's connections to loopback servers made through
// its socket callbacks: connected here with a bounded wait, checked, then handed to libcurl as
// already connected.
#include "lib_vextrel/FILESYS/LoopbackServerCheck.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace Vextrel {

namespace {

// Connects libcurl's loopback sockets itself, so the server's owner is checked before any byte
// goes out. install registers two callbacks on a handle. openSocket connects within the time
// limit, asks admit, and notes the accepted descriptor in m_connectedHere; socketOptions then sees
// that descriptor and tells libcurl to skip its own connect. Sockets that are not for such a
// connection go back to libcurl unconnected. Code that connects its own socket calls admit
// directly.
uint16_t portOf(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return 0;
}

// A blocking connect within the bound; the socket is blocking again afterwards.
bool connectWithin(int fd, const sockaddr* address, socklen_t length, uint32_t timeoutMs) {
    // The flags are kept so the last fcntl can restore them exactly. A false return may leave the
    // socket non-blocking, which is harmless in openSocket because it closes the socket then.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS)
            return false;
        pollfd entry{fd, POLLOUT, 0};
        int ready = 0;
        do
            ready = ::poll(&entry, 1, static_cast<int>(timeoutMs));
        while (ready < 0 && errno == EINTR);
        // Writability alone does not mean success: a refused connect also wakes poll, and only
        // SO_ERROR tells the two apart. ready is 0 when the time ran out.
        int error = 0;
        socklen_t size = sizeof error;
        if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return false;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

} // namespace

LoopbackServerCheck::LoopbackServerCheck(std::string link, DidaruzuDovodoro::OSIL::GatedLine& refusals,
                                         Sink sink, uint32_t connectTimeoutMs, Clock clock)
    : m_link(std::move(link)), m_refusals(refusals), m_sink(std::move(sink)),
      m_connectTimeoutMs(connectTimeoutMs), m_clock(std::move(clock)) {}

// The verdict does not depend on the gate: when the gate holds a repeated line back, nothing is
// written but the answer is still false.
bool LoopbackServerCheck::admit(int connectedSocket) const {
    const std::optional<std::string> refusal = DidaruzuDovodoro::OSIL::refusedLoopbackServer(connectedSocket);
    if (!refusal)
        return true;
    const std::string text = m_link + ": closed without sending: " + *refusal;
    const std::optional<std::string> line =
        m_clock ? m_refusals.pass(text, m_clock()) : m_refusals.pass(text);
    if (line && m_sink)
        m_sink(*line);
    return false;
}

// Each option is set only if the one before succeeded, so the first failing code is the one
// returned. Both data pointers are this object, not a copy, which is why the class cannot be
// copied.
CURLcode LoopbackServerCheck::install(CURL* handle) {
    CURLcode code = curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &LoopbackServerCheck::openSocket);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, static_cast<void*>(this));
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &LoopbackServerCheck::socketOptions);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
    return code;
}

CURLcode LoopbackServerCheck::remove(CURL* handle) {
    CURLcode code = curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, nullptr);
    return code;
}

curl_socket_t LoopbackServerCheck::openSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    auto* check = static_cast<LoopbackServerCheck*>(self);
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    // Port 0 is a socket libcurl binds (an active FTP data port), not one it connects.
    if (purpose != CURLSOCKTYPE_IPCXN || !DidaruzuDovodoro::OSIL::isLoopbackAddress(&address->addr) ||
        portOf(&address->addr) == 0)
        return fd;
    if (!connectWithin(fd, &address->addr, address->addrlen, check->m_connectTimeoutMs)) {
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    // The check needs a connected socket, so it must follow connectWithin and precede the return,
    // after which libcurl may send.
    if (!check->admit(fd)) {
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    check->m_connectedHere = fd;
    return fd;
}

int LoopbackServerCheck::socketOptions(void* self, curl_socket_t socket, curlsocktype) {
    auto* check = static_cast<LoopbackServerCheck*>(self);
    if (socket == CURL_SOCKET_BAD || socket != check->m_connectedHere)
        return CURL_SOCKOPT_OK;
    // Cleared once used, because the system hands out descriptor numbers again and a later
    // unconnected socket could carry the same one.
    check->m_connectedHere = CURL_SOCKET_BAD;
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

} // namespace Vextrel
