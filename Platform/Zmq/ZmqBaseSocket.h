// A ZeroMQ socket whose kind is fixed by its first bind or connect; errors become exceptions.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
}

namespace DidaruzuDovodoro::Platform::Zmq {

// Socket kinds as ZeroMQ numbers them.
constexpr int ZMQ_KIND_PUB = 1;
constexpr int ZMQ_KIND_SUB = 2;
constexpr int ZMQ_KIND_REP = 4;

// Thrown for every failing ZeroMQ call; what() is zmq_strerror's text with the operation.
class ZmqError : public std::runtime_error {
public:
    ZmqError(const std::string& what, int errnum) : std::runtime_error(what), m_errnum(errnum) {}
    int errnum() const { return m_errnum; }

private:
    int m_errnum;
};

// CURVE server keys (Z85 texts, 40 characters each) for a socket that serves beyond loopback.
struct CurveServerKeys {
    std::string publicKey;
    std::string secretKey;
};

// One socket; not thread-safe (one thread at a time, as ZeroMQ requires).
class ZmqBaseSocket {
public:
    virtual ~ZmqBaseSocket() = default;
    // Both create the native socket as `kind` on first use; throw ZmqError on failure.
    virtual void connect(const std::string& endpoint, int kind) = 0;
    // A TCP endpoint admits ZMTP 3 peers only (older ones are dropped at the handshake, which
    // must end within 5 s); without CURVE it serves a peer on this machine only when it runs as
    // this process's user or as root, whatever address, wildcard or interface the endpoint names:
    // another user's connection is reset before its handshake ends, so none of its messages
    // arrives and none reaches it.
    virtual void bind(const std::string& endpoint, int kind) = 0;
    // Waits for one message into `message` (a zmq_msg_t*); returns its byte count, or -1 with
    // errno set.
    virtual int receive(void* message, int flags) = 0;
    // Sends the text as one message; false on failure (errno set).
    virtual bool send(const std::string& text, int flags) = 0;
    // The native socket for zmq_poll; null before the first bind or connect.
    virtual void* handle() = 0;
    virtual void subscribe(const char* filter) = 0;
    // Closes the native socket; the next bind or connect makes a new one.
    virtual void close() = 0;
    // Applied at the next bind: the socket then accepts only CURVE clients whose public key is
    // one of `authorizedClientKeys` (Z85), checked through the ZAP handler of the process.
    virtual void setCurveServer(const CurveServerKeys& keys,
                                std::vector<std::string> authorizedClientKeys) = 0;
};

// A new socket on the process's one ZeroMQ context. Sockets have linger 0 and a maximum message
// size of 1 MiB; publish sockets a send high-water mark.
std::shared_ptr<ZmqBaseSocket> getZmqBaseSocket(std::shared_ptr<DidaruzuDovodoro::Logger> logger);

namespace ZmqUtils {
// "inproc://<name>": equal names give equal endpoints.
std::string getInprocessSocketName(const char* name);
// "tcp://127.0.0.1:<port>": same-machine clients only.
std::string getLocalTcpServerSockNameFromPort(int port);
// The linked library's version, "major.minor.patch".
std::string getLibraryVersion();
} // namespace ZmqUtils

} // namespace DidaruzuDovodoro::Platform::Zmq
