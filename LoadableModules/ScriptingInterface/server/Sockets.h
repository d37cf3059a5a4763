// Socket objects that own their descriptor and throw CSocketException for every failing call: the
// base with every operation, a listening TCP socket and a connected TCP socket.
#pragma once

#include "LoadableModules/ScriptingInterface/server/IpEndpoint.h"

#include <cstddef>
#include <string>

namespace LanguageComm {

class CSocket {
public:
    static constexpr int INVALID_HANDLE = -1;

    CSocket() = default;
    explicit CSocket(int handle) : m_handle(handle) {}
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Throws with 10022 when a socket is open already.
    void create(int family, int type, int protocol);
    // The object is empty afterwards, even when the close fails and throws.
    void close();
    void attach(int handle);
    int detach();
    int getHandle() const { return m_handle; }
    bool isOpen() const { return m_handle != INVALID_HANDLE; }

    void bind(const CSocketEndpoint& endpoint);
    void connect(const CSocketEndpoint& endpoint);
    // -1: the system's largest backlog.
    void listen(int backlog);
    int accept();
    int accept(CSocketEndpoint& peer);
    void getLocalName(CSocketEndpoint& endpoint) const;
    void getPeerName(CSocketEndpoint& endpoint) const;
    // 0 when the peer closed.
    size_t receive(void* buffer, size_t length);
    size_t send(const void* buffer, size_t length);
    size_t sendAll(const void* buffer, size_t length);
    // What the socket takes now without blocking (0 when its buffer is full).
    size_t sendAvailable(const void* buffer, size_t length);
    // Ready for reading (data, a pending connection, an error or the peer's close) within the time
    // (negative: no limit); false on time-out.
    bool waitReadable(int milliseconds);
    // The same, also ending the wait when wakeHandle becomes readable; true only when this socket
    // is ready.
    bool waitReadable(int milliseconds, int wakeHandle);
    // Room to send (or an error condition) within the time, the wait also ended by wakeHandle;
    // true only when this socket is ready.
    bool waitWritable(int milliseconds, int wakeHandle);
    void shutdown(int how);
    void getOption(int level, int name, void* value, socklen_t& length) const;
    void setOption(int level, int name, const void* value, socklen_t length);
    void ioControl(unsigned long request, int& argument);
    void setNonBlocking(bool nonBlocking);

private:
    bool waitFor(short events, int milliseconds, int wakeHandle);

    int m_handle = INVALID_HANDLE;
};

class CTcpListenSocket : private CSocket {
public:
    // Opens an IPv4 TCP socket that may reuse a recently used address.
    CTcpListenSocket();

    // Any local address.
    void bindPort(uint16_t port);
    void bindAddress(const std::string& host, uint16_t port);
    uint16_t getLocalPort() const;

    using CSocket::accept;
    using CSocket::attach;
    using CSocket::close;
    using CSocket::getHandle;
    using CSocket::isOpen;
    using CSocket::listen;
    using CSocket::setNonBlocking;
    using CSocket::waitReadable;
};

class CTcpStreamSocket : private CSocket {
public:
    CTcpStreamSocket();
    // An accepted connection.
    explicit CTcpStreamSocket(int handle) : CSocket(handle) {}

    void bindPort(uint16_t port);
    void connectTo(const std::string& host, uint16_t port);

    using CSocket::attach;
    using CSocket::close;
    using CSocket::detach;
    using CSocket::getHandle;
    using CSocket::getLocalName;
    using CSocket::getPeerName;
    using CSocket::isOpen;
    using CSocket::receive;
    using CSocket::send;
    using CSocket::sendAll;
    using CSocket::sendAvailable;
    using CSocket::shutdown;
    using CSocket::waitReadable;
    using CSocket::waitWritable;
};

} // namespace LanguageComm
