// A CommChannelV2 over a connected stream socket, for tests of code that speaks over a comm
// channel: one end of a socketpair (the test holds the other) or a TCP connection to a loopback
// peer process. receive waits up to the read time-out (milliseconds, settable) and returns 0 on
// time-out or once the peer has closed; send writes everything or returns 0 on a failure.
#pragma once

#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"
#include "testing/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace testsupport {

class SocketChannel : public CommChannelV2 {
public:
    // Takes the descriptor (closed by close() or the destructor).
    explicit SocketChannel(int fd, std::wstring name = L"test_socket") : m_fd(fd), m_name(std::move(name)) {}
    ~SocketChannel() override {
        close();
        const int fd = m_shutFd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    // A connected socketpair: the channel on one end, the other end's descriptor into *peer.
    static std::shared_ptr<SocketChannel> makePair(int* peer) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return nullptr;
        *peer = fds[1];
        return std::make_shared<SocketChannel>(fds[0]);
    }

    // A TCP connection to 127.0.0.1:port; null when it fails.
    static std::shared_ptr<SocketChannel> connectTo(uint16_t port) {
        const int fd = connectToLoopback(port);
        if (fd < 0)
            return nullptr;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return std::make_shared<SocketChannel>(fd);
    }

    void setReadTimeoutMs(int ms) { m_readTimeoutMs = ms; }
    // Bytes sent and received so far.
    uint64_t bytesSent() const { return m_sent; }
    uint64_t bytesReceived() const { return m_received; }

    void setConfig(const CommChannelConfig& items) override {
        std::lock_guard<std::mutex> lock(m_configMutex);
        for (const auto& [key, value] : items)
            m_config[key] = value;
    }
    void getConfig(CommChannelConfig& out) override {
        std::lock_guard<std::mutex> lock(m_configMutex);
        out = m_config;
    }
    void resetConfig() override {
        std::lock_guard<std::mutex> lock(m_configMutex);
        m_config.clear();
    }
    CommChannelConfig config() {
        std::lock_guard<std::mutex> lock(m_configMutex);
        return m_config;
    }

    int send(const unsigned char* data, int length) override {
        const int fd = m_fd.load();
        if (fd < 0 || length < 0)
            return 0;
        int done = 0;
        while (done < length) {
            const ssize_t sent = ::send(fd, data + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return 0;
            done += static_cast<int>(sent);
        }
        m_sent += static_cast<uint64_t>(done);
        return done;
    }

    int receive(unsigned char* buffer, int length) override {
        const int fd = m_fd.load();
        if (fd < 0 || length <= 0)
            return 0;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, m_readTimeoutMs.load());
        if (ready <= 0)
            return 0;
        const ssize_t got = ::recv(fd, buffer, static_cast<size_t>(length), 0);
        if (got <= 0) {
            if (got == 0)
                m_peerClosed = true;
            return 0;
        }
        m_received += static_cast<uint64_t>(got);
        return static_cast<int>(got);
    }

    std::wstring getName() override { return m_name; }

    bool isOpen() override { return m_fd.load() >= 0 && !m_peerClosed; }
    bool open(int) override { return isOpen(); }
    bool waitForOpen(int) override { return isOpen(); }
    // Shuts the socket down, which wakes a receive waiting on another thread; the descriptor
    // itself is closed by the destructor, so its number cannot be reused under that receive.
    bool close() override {
        const int fd = m_fd.exchange(-1);
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            m_shutFd.store(fd);
        }
        return true;
    }
    void setAutoReconnect(bool on) override { m_autoReconnect = on; }
    bool autoReconnect() const { return m_autoReconnect; }

private:
    std::atomic<int> m_fd;
    std::atomic<int> m_shutFd{-1};
    std::wstring m_name;
    std::atomic<int> m_readTimeoutMs{50};
    std::atomic<bool> m_peerClosed{false};
    std::atomic<bool> m_autoReconnect{false};
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_received{0};
    std::mutex m_configMutex;
    CommChannelConfig m_config;
};

} // namespace testsupport
