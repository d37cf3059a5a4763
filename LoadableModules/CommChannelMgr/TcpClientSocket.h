// A small IPv4 TCP client socket for the network printer channel: bounded connect, bounded
// writes, readiness waits.
#pragma once

#include <cstddef>
#include <string>

#include <netinet/in.h>

namespace CommChannelMgr {

// IPv4 address of a printer: a dotted host is used as it is, a name is resolved (first IPv4
// address); the port is a decimal number 1..65535. False when either is invalid.
bool buildPrinterAddress(const std::wstring& host, const std::wstring& port, sockaddr_in& address);

// Readable bytes as text, non-printable bytes as <0xNN>.
std::wstring bytesAsText(const unsigned char* data, std::size_t length);

enum class WaitResult { Ready, Timeout, Error };

// One connection; the descriptor is closed by close() or the destructor.
class TcpClientSocket {
public:
    TcpClientSocket() = default;
    ~TcpClientSocket();
    TcpClientSocket(const TcpClientSocket&) = delete;
    TcpClientSocket& operator=(const TcpClientSocket&) = delete;

    bool create();
    // Connects within timeoutMs; the socket is blocking again afterwards.
    bool connect(const sockaddr_in& address, int timeoutMs);
    // Each blocking send gives up after timeoutMs without progress.
    void setSendTimeout(int timeoutMs);
    // One send call; the number of bytes sent, or -1 (lastError() holds errno).
    long sendSome(const unsigned char* data, std::size_t length);
    // Sends all bytes; fails once stallMs pass without progressBytes (or the rest of the data)
    // having gone out since the last such progress (lastError() is then ETIMEDOUT). sent holds
    // the bytes handed to the system either way.
    bool sendAll(const unsigned char* data, std::size_t length, int stallMs, std::size_t progressBytes,
                 std::size_t& sent);
    // Waits until the socket is readable (data, end of stream, error or urgent data).
    WaitResult waitReadable(int timeoutMs);
    // One recv call; bytes received (0 at end of stream) or -1.
    long receive(unsigned char* buffer, std::size_t length);
    void shutdownBoth();
    void close();

    int lastError() const { return m_lastError; }

private:
    int m_fd = -1;
    int m_lastError = 0;
};

} // namespace CommChannelMgr
