// A loopback port of the given socket type for a server a test starts: free now and kept from
// every other test process of this user for the rest of this process's life.
//
// A port the kernel picked and the test let go again is not safe to hand to a host that binds it
// a second later: tests running beside it draw from the same ephemeral range (bind to port 0,
// wildcard endpoints, the source ports of outgoing connections) and can take it in between. So
// ports are taken below that range, which the kernel never hands out by itself, and a lock file
// per port in a folder the test processes share stops two of them taking the same one
// (testing/support/free_port.py follows the same protocol). Where that cannot be done (no such
// folder of this user, or no room below the range), the kernel's pick is the answer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace testsupport {

// 127.0.0.1 and the port.
inline sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

namespace freeport {

// The first port this scheme hands out; the ephemeral range's first port ends it.
inline constexpr uint16_t RESERVED_LOW = 20000;
inline constexpr uint16_t DEFAULT_EPHEMERAL_LOW = 32768;

inline uint16_t ephemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    if (range >> low && low > 0 && low <= 65535)
        return static_cast<uint16_t>(low);
    return DEFAULT_EPHEMERAL_LOW;
}

// The lock folder, made and checked once: this user's own and nobody else's to write.
inline std::optional<std::string> lockFolder() {
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        const std::string path = "/tmp/brontheim-test-ports-" + std::to_string(::geteuid());
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
            (status.st_mode & 0022) != 0)
            return std::nullopt;
        return path;
    }();
    return folder;
}

// True when a socket of the type can be bound to the loopback port now: nothing holds it, not even
// a closed connection waiting out its time.
inline bool bindable(uint16_t port, int type) {
    const int probe = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address = loopbackAddress(port);
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

// Locks the port's file for this process; the descriptor stays open (and the lock held) until the
// process ends. Another open of the same file, in this process or another, cannot lock it.
inline bool lockPort(const std::string& folder, uint16_t port) {
    const std::string path = folder + "/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

inline uint16_t kernelPick(int type) {
    const int probe = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

} // namespace freeport

inline uint16_t freeLoopbackPort(int type = SOCK_STREAM) {
    const std::optional<std::string> folder = freeport::lockFolder();
    const uint16_t end = freeport::ephemeralLow();
    if (!folder || end <= freeport::RESERVED_LOW + 1000)
        return freeport::kernelPick(type);
    static std::mutex lock;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    const unsigned count = end - freeport::RESERVED_LOW;
    // A random start, so that a port a test that just ended used is seldom the next one's.
    const unsigned start = std::uniform_int_distribution<unsigned>(0, count - 1)(random);
    for (unsigned i = 0; i < count; ++i) {
        const auto port = static_cast<uint16_t>(freeport::RESERVED_LOW + (start + i) % count);
        if (freeport::lockPort(*folder, port)) {
            if (freeport::bindable(port, type))
                return port;
            // Held by something else on this machine: keep the lock so this process skips it.
        }
    }
    return freeport::kernelPick(type);
}

} // namespace testsupport
