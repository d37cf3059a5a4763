// Loopback TCP for tests: a listening socket on 127.0.0.1 (at a free port, or a given one) that
// tests hand to a peer process (connections wait in its backlog until the peer runs), and a
// bounded connection to a loopback port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace testsupport {

// The listening descriptor (the caller closes it), its port into *port; -1 on failure. A non-zero
// *port asks for that port (reused at once after the previous holder ended, as a peer restarted
// on its old port needs); 0 takes a free one.
inline int listenOnLoopback(uint16_t* port, int backlog = 16) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    if (*port != 0) {
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(*port);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// A TCP connection to `to`:port, from the address `from` when one is given (both IPv4 texts), that
// gives up after 5 s when the listener never takes it; -1 (errno kept) on failure.
inline int connectToLoopback(uint16_t port, const char* to = "127.0.0.1", const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if ((from && (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                  ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)) ||
        ::inet_pton(AF_INET, to, &address.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const timeval unbounded{0, 0}; // the caller's sends block as on any socket
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &unbounded, sizeof unbounded);
    return fd;
}

} // namespace testsupport
