// ZeroMQ sockets over libzmq: the process's one context, socket options, the ZAP handler thread
// that admits CURVE keys and judges the peers of other listeners by their standing, and errors as
// ZmqError.
#include "Platform/Zmq/ZmqBaseSocket.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zmq.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace DidaruzuDovodoro::Platform::Zmq {

namespace {

constexpr int64_t MAX_MESSAGE_BYTES = 1 << 20;
constexpr int PUBLISH_HIGH_WATER_MARK = 10000;
// A connection that has not finished its handshake by then is dropped (libzmq's default is 30 s).
constexpr int HANDSHAKE_BOUND_MS = 5000;
constexpr const char* ZAP_ENDPOINT = "inproc://zeromq.zap.01";

[[noreturn]] void throwZmqError(const std::string& operation) {
    const int errnum = zmq_errno();
    throw ZmqError(operation + ": " + zmq_strerror(errnum), errnum);
}

// Created on first use and never destroyed: sockets may outlive every static object, and
// zmq_ctx_term would block while any socket is open. One I/O thread, set before any socket: the
// ZAP handler relies on a listener and its connections' sessions sharing it (below).
void* processContext() {
    static void* const context = [] {
        void* created = zmq_ctx_new();
        if (!created)
            throwZmqError("zmq_ctx_new");
        if (zmq_ctx_set(created, ZMQ_IO_THREADS, 1) != 0)
            throwZmqError("zmq_ctx_set(ZMQ_IO_THREADS)");
        return created;
    }();
    return context;
}

// The host of a "tcp://host:port" endpoint; empty for other transports.
std::optional<std::string> tcpHost(const std::string& endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (endpoint.rfind("tcp://", 0) != 0 || colon == std::string::npos || colon < 6)
        return std::nullopt;
    return endpoint.substr(6, colon - 6);
}

// Answers ZAP requests for the TCP listeners of the process, one ZAP domain per socket: a CURVE
// domain admits a client whose public key is registered for it, an open domain admits every NULL
// client. That every listener has a domain matters on its own: libzmq refuses ZMTP 1.0 and 2.0
// peers only on sockets with ZAP, and on its paths for them a message that the session cannot
// take aborts the process (process_routing_id_msg asserts it); any byte but 0xFF first takes a
// peer there.
//
// A listener of the NULL mechanism is watched too, whatever its endpoint names (an address, a
// wildcard, an interface): its monitor reports each accepted descriptor, and the connection of a
// peer on this machine that runs as another user (not root, not ours) is reset before the
// handshake can end. libzmq emits a connection's ACCEPTED event before its session sends the ZAP
// request (the listener and the session share the context's one I/O thread), so the handler
// drains every monitor before it answers any request: no reply of ours admits a connection it has
// not judged.
class ZapHandler {
public:
    static ZapHandler& instance() {
        // Never destroyed: its thread polls the ZAP socket until the process ends.
        static ZapHandler* const handler = new ZapHandler();
        return *handler;
    }

    void setCurveDomain(const std::string& domain, std::set<std::string> keys) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_domains[domain] = Domain{true, std::move(keys)};
    }

    void setOpenDomain(const std::string& domain) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_domains[domain] = Domain{false, {}};
    }

    // Called on the socket's thread before its first bind: from then on every accepted connection
    // of the socket is judged by its peer's standing.
    void watchPeers(const std::string& domain, void* socket, std::shared_ptr<Logger> logger) {
        const std::string endpoint = "inproc://zmq-peer-monitor." + domain;
        if (zmq_socket_monitor(socket, endpoint.c_str(), ZMQ_EVENT_ACCEPTED) != 0)
            throwZmqError("zmq_socket_monitor " + endpoint);
        void* reader = zmq_socket(processContext(), ZMQ_PAIR);
        // Unlimited: libzmq's I/O thread would block on a full monitor pipe.
        const int unlimited = 0;
        const int linger = 0;
        if (!reader || zmq_setsockopt(reader, ZMQ_RCVHWM, &unlimited, sizeof unlimited) != 0 ||
            zmq_setsockopt(reader, ZMQ_LINGER, &linger, sizeof linger) != 0 ||
            zmq_connect(reader, endpoint.c_str()) != 0) {
            const int errnum = zmq_errno();
            if (reader)
                zmq_close(reader);
            zmq_socket_monitor(socket, nullptr, 0);
            throw ZmqError("monitor reader " + endpoint + ": " + zmq_strerror(errnum), errnum);
        }
        // The reader moves to the handler's thread: the lock orders the hand-over.
        std::lock_guard<std::mutex> lock(m_lock);
        m_added.push_back(
            Monitor{domain, reader, std::move(logger), std::make_unique<OSIL::GatedLine>("refused")});
        m_wake->set();
    }

    // After the socket has stopped its monitor (or never had one).
    void removeDomain(const std::string& domain) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_domains.erase(domain);
        m_removed.push_back(domain);
        m_wake->set();
    }

private:
    struct Domain {
        bool curve = false;
        std::set<std::string> keys;
    };

    // The handler thread's end of one socket's monitor, and the line of its refusals: the first
    // at once, later ones counted into one line at most once per interval, so a peer that
    // reconnects without end cannot fill the log.
    struct Monitor {
        std::string domain;
        void* reader = nullptr;
        std::shared_ptr<Logger> logger;
        std::unique_ptr<OSIL::GatedLine> refusals;
    };

    class ZapThread : public OSIL::Thread {
    public:
        explicit ZapThread(ZapHandler* handler) : Thread(nullptr, "ZmqZapHandler"), m_handler(handler) {}

    protected:
        uint32_t run() override { return m_handler->serve(); }

    private:
        ZapHandler* m_handler;
    };

    // The ZAP socket is bound here, before any socket with a ZAP domain binds: without a handler
    // libzmq would admit every client.
    ZapHandler() {
        m_wake = OSIL::createEventObject(false, false);
        if (!m_wake)
            throw ZmqError(std::string("ZAP wake event: ") + std::strerror(errno), errno);
        m_socket = zmq_socket(processContext(), ZMQ_REP);
        if (!m_socket)
            throwZmqError("zmq_socket(ZAP)");
        int linger = 0;
        zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof linger);
        if (zmq_bind(m_socket, ZAP_ENDPOINT) != 0)
            throwZmqError(std::string("zmq_bind ") + ZAP_ENDPOINT);
        m_thread = new ZapThread(this);
        m_thread->resume();
    }

    static std::string frameText(zmq_msg_t& frame) {
        return std::string(static_cast<const char*>(zmq_msg_data(&frame)), zmq_msg_size(&frame));
    }

    // The frames of one message; empty when none is waiting.
    static std::vector<std::string> receiveFrames(void* socket) {
        std::vector<std::string> frames;
        int more = 0;
        do {
            zmq_msg_t frame;
            zmq_msg_init(&frame);
            // The later frames of a message arrive with its first.
            if (zmq_msg_recv(&frame, socket, ZMQ_DONTWAIT) < 0) {
                zmq_msg_close(&frame);
                return {};
            }
            frames.push_back(frameText(frame));
            more = zmq_msg_more(&frame);
            zmq_msg_close(&frame);
        } while (more);
        return frames;
    }

    uint32_t serve() {
        std::vector<zmq_pollitem_t> items;
        for (;;) {
            items.assign({zmq_pollitem_t{m_socket, 0, ZMQ_POLLIN, 0},
                          zmq_pollitem_t{nullptr, m_wake->pollDescriptor(), ZMQ_POLLIN, 0}});
            for (const Monitor& monitor : m_monitors)
                items.push_back(zmq_pollitem_t{monitor.reader, 0, ZMQ_POLLIN, 0});
            if (zmq_poll(items.data(), static_cast<int>(items.size()), -1) < 0) {
                if (zmq_errno() == ETERM)
                    return 0;
                continue;
            }
            if (items[1].revents & ZMQ_POLLIN)
                m_wake->tryAcquire();
            // A request is taken first and answered after every monitor was drained: its
            // connection's ACCEPTED event was sent before it, so that connection has been judged.
            const std::vector<std::string> request =
                (items[0].revents & ZMQ_POLLIN) ? receiveFrames(m_socket) : std::vector<std::string>();
            applyChanges();
            for (Monitor& monitor : m_monitors)
                drain(monitor);
            if (!request.empty())
                answer(request);
        }
    }

    void applyChanges() {
        std::vector<Monitor> added;
        std::vector<std::string> removed;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            added.swap(m_added);
            removed.swap(m_removed);
        }
        for (Monitor& monitor : added)
            m_monitors.push_back(std::move(monitor));
        for (const std::string& domain : removed) {
            for (auto it = m_monitors.begin(); it != m_monitors.end(); ++it) {
                if (it->domain == domain) {
                    zmq_close(it->reader);
                    m_monitors.erase(it);
                    break;
                }
            }
        }
    }

    void drain(Monitor& monitor) {
        for (;;) {
            const std::vector<std::string> frames = receiveFrames(monitor.reader);
            if (frames.empty())
                return;
            uint16_t event = 0;
            uint32_t value = 0;
            if (frames.size() != 2 || frames[0].size() != sizeof event + sizeof value)
                continue;
            std::memcpy(&event, frames[0].data(), sizeof event);
            std::memcpy(&value, frames[0].data() + sizeof event, sizeof value);
            if (event == ZMQ_EVENT_ACCEPTED)
                judge(monitor, static_cast<int>(value), frames[1]);
        }
    }

    void judge(Monitor& monitor, int descriptor, const std::string& endpoint) {
        const std::optional<sockaddr_storage> listener = endpointAddress(endpoint);
        // A descriptor that is no longer a connection of this listener was closed, and its
        // connection ended with it.
        if (!listener || !isConnectionOf(descriptor, *listener))
            return;
        const OSIL::Peer peer = OSIL::classifyPeer(descriptor);
        if (peer.standing != OSIL::PeerStanding::OtherLocalUser)
            return;
        resetConnection(descriptor);
        logRefusal(monitor, endpoint, peer);
    }

    // The address of a listener's endpoint as libzmq reports it ("tcp://127.0.0.1:5000",
    // "tcp://[::1]:5000", "tcp://0.0.0.0:5000"); empty for an endpoint of another kind.
    static std::optional<sockaddr_storage> endpointAddress(const std::string& endpoint) {
        const std::optional<std::string> host = tcpHost(endpoint);
        const std::string digits = endpoint.substr(endpoint.rfind(':') + 1);
        if (!host || digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const unsigned long port = std::stoul(digits);
        if (port == 0 || port > 65535)
            return std::nullopt;
        sockaddr_storage address{};
        if (host->size() > 2 && host->front() == '[' && host->back() == ']') {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(static_cast<uint16_t>(port));
            if (::inet_pton(AF_INET6, host->substr(1, host->size() - 2).c_str(), &in6.sin6_addr) != 1)
                return std::nullopt;
            return address;
        }
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, host->c_str(), &in.sin_addr) != 1)
            return std::nullopt;
        return address;
    }

    // A connected TCP socket whose local end is the listener's port and address (any address for
    // a wildcard listener).
    static bool isConnectionOf(int descriptor, const sockaddr_storage& listener) {
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            return false;
        int protocol = 0;
        length = sizeof protocol;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 ||
            protocol != IPPROTO_TCP)
            return false;
        sockaddr_storage local{}, remote{};
        socklen_t localLength = sizeof local, remoteLength = sizeof remote;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0 ||
            local.ss_family != listener.ss_family)
            return false;
        if (local.ss_family == AF_INET) {
            const auto& ours = reinterpret_cast<const sockaddr_in&>(local);
            const auto& wanted = reinterpret_cast<const sockaddr_in&>(listener);
            return ours.sin_port == wanted.sin_port && (wanted.sin_addr.s_addr == htonl(INADDR_ANY) ||
                                                        ours.sin_addr.s_addr == wanted.sin_addr.s_addr);
        }
        const auto& ours = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& wanted = reinterpret_cast<const sockaddr_in6&>(listener);
        return ours.sin6_port == wanted.sin6_port && (IN6_IS_ADDR_UNSPECIFIED(&wanted.sin6_addr) ||
                                                      IN6_ARE_ADDR_EQUAL(&ours.sin6_addr, &wanted.sin6_addr));
    }

    // Disconnects the socket without closing the descriptor, which libzmq owns: connecting to
    // AF_UNSPEC resets the TCP connection and drops what it had queued, so libzmq's next read
    // fails and it closes the connection itself.
    static void resetConnection(int descriptor) {
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        if (::connect(descriptor, &unspecified, sizeof unspecified) != 0)
            ::shutdown(descriptor, SHUT_RDWR);
    }

    static void logRefusal(Monitor& monitor, const std::string& endpoint, const OSIL::Peer& peer) {
        const std::optional<std::string> line =
            monitor.refusals->pass("ZeroMQ " + endpoint + ": refused " + peer.describe() +
                                       ": a peer of another user is served only with a CURVE key",
                                   "another user");
        if (line && isLoggingOn(monitor.logger))
            monitor.logger->warn(OSIL::widen(*line));
    }

    void answer(const std::vector<std::string>& frames) {
        // version, request id, domain, address, identity, mechanism, credentials... Every request
        // is answered: a REP socket takes no next one before.
        bool admitted = false;
        if (frames.size() >= 6) {
            const std::string& domain = frames[2];
            const std::string& mechanism = frames[5];
            std::lock_guard<std::mutex> lock(m_lock);
            const auto it = m_domains.find(domain);
            if (it != m_domains.end()) {
                if (it->second.curve)
                    admitted = mechanism == "CURVE" && frames.size() >= 7 && frames[6].size() == 32 &&
                               isAuthorized(it->second, frames[6]);
                else
                    admitted = mechanism == "NULL";
            }
        }
        const std::string status = admitted ? "200" : "400";
        const std::string text = admitted ? "OK" : "Not admitted";
        const std::string reply[] = {"1.0", frames.size() > 1 ? frames[1] : std::string(), status, text, "",
                                     ""};
        for (size_t i = 0; i < 6; ++i)
            zmq_send(m_socket, reply[i].data(), reply[i].size(), i + 1 < 6 ? ZMQ_SNDMORE : 0);
    }

    static bool isAuthorized(const Domain& domain, const std::string& binaryKey) {
        char z85[41] = {};
        if (!zmq_z85_encode(z85, reinterpret_cast<const uint8_t*>(binaryKey.data()), 32))
            return false;
        return domain.keys.count(z85) != 0;
    }

    std::mutex m_lock;
    std::map<std::string, Domain> m_domains; // under m_lock
    std::vector<Monitor> m_added;            // under m_lock, taken by the thread
    std::vector<std::string> m_removed;      // under m_lock, taken by the thread
    std::vector<Monitor> m_monitors;         // the thread's
    std::shared_ptr<OSIL::EventObject> m_wake;
    void* m_socket = nullptr;
    ZapThread* m_thread = nullptr;
};

bool isZ85Key(const std::string& text) {
    uint8_t decoded[32];
    return text.size() == 40 && zmq_z85_decode(decoded, text.c_str()) != nullptr;
}

class ZmqSocket : public ZmqBaseSocket {
public:
    explicit ZmqSocket(std::shared_ptr<Logger> logger) : m_logger(std::move(logger)) {}
    ~ZmqSocket() override { close(); }

    void connect(const std::string& endpoint, int kind) override {
        ensureSocket(kind);
        if (zmq_connect(m_socket, endpoint.c_str()) != 0)
            throwZmqError("zmq_connect " + endpoint);
    }

    void bind(const std::string& endpoint, int kind) override {
        ensureSocket(kind);
        if (tcpHost(endpoint) && m_zapDomain.empty())
            openDomain();
        if (zmq_bind(m_socket, endpoint.c_str()) != 0)
            throwZmqError("zmq_bind " + endpoint);
    }

    int receive(void* message, int flags) override {
        if (!m_socket) {
            errno = ENOTSOCK;
            return -1;
        }
        return zmq_msg_recv(static_cast<zmq_msg_t*>(message), m_socket, flags);
    }

    bool send(const std::string& text, int flags) override {
        if (!m_socket) {
            errno = ENOTSOCK;
            return false;
        }
        return zmq_send(m_socket, text.data(), text.size(), flags) >= 0;
    }

    void* handle() override { return m_socket; }

    void subscribe(const char* filter) override {
        if (!m_socket ||
            zmq_setsockopt(m_socket, ZMQ_SUBSCRIBE, filter, std::string_view(filter).size()) != 0)
            throwZmqError("zmq_setsockopt(ZMQ_SUBSCRIBE)");
    }

    void close() override {
        if (m_socket) {
            // Stopped first: the monitor's events must not outlive the handler's reader.
            if (m_watched)
                zmq_socket_monitor(m_socket, nullptr, 0);
            zmq_close(m_socket);
            m_socket = nullptr;
        }
        m_watched = false;
        if (!m_zapDomain.empty()) {
            ZapHandler::instance().removeDomain(m_zapDomain);
            m_zapDomain.clear();
        }
    }

    void setCurveServer(const CurveServerKeys& keys, std::vector<std::string> authorizedClientKeys) override {
        if (!isZ85Key(keys.publicKey) || !isZ85Key(keys.secretKey))
            throw ZmqError("CURVE server keys are not 40-character Z85 texts", EINVAL);
        m_curveKeys = keys;
        m_authorized.clear();
        for (const std::string& key : authorizedClientKeys)
            if (isZ85Key(key))
                m_authorized.insert(key);
        m_curve = true;
    }

private:
    void ensureSocket(int kind) {
        if (m_socket)
            return;
        void* socket = zmq_socket(processContext(), kind);
        if (!socket)
            throwZmqError("zmq_socket");
        try {
            setOption(socket, ZMQ_LINGER, 0);
            const int64_t maxBytes = MAX_MESSAGE_BYTES;
            if (zmq_setsockopt(socket, ZMQ_MAXMSGSIZE, &maxBytes, sizeof maxBytes) != 0)
                throwZmqError("zmq_setsockopt(ZMQ_MAXMSGSIZE)");
            setOption(socket, ZMQ_HANDSHAKE_IVL, HANDSHAKE_BOUND_MS);
            if (kind == ZMQ_PUB)
                setOption(socket, ZMQ_SNDHWM, PUBLISH_HIGH_WATER_MARK);
            if (m_curve)
                applyCurve(socket);
        } catch (...) {
            zmq_close(socket);
            throw;
        }
        m_socket = socket;
    }

    void applyCurve(void* socket) {
        const std::string domain = nextDomain("curve-");
        ZapHandler::instance().setCurveDomain(domain, m_authorized);
        m_zapDomain = domain;
        setOption(socket, ZMQ_CURVE_SERVER, 1);
        if (zmq_setsockopt(socket, ZMQ_CURVE_SECRETKEY, m_curveKeys.secretKey.c_str(), 40) != 0)
            throwZmqError("zmq_setsockopt(ZMQ_CURVE_SECRETKEY)");
        setZapDomain(socket, domain);
    }

    // A NULL-mechanism listener's domain, before its first bind; its peers are judged.
    void openDomain() {
        const std::string domain = nextDomain("open-");
        ZapHandler& zap = ZapHandler::instance();
        zap.setOpenDomain(domain);
        m_zapDomain = domain;
        setZapDomain(m_socket, domain);
        zap.watchPeers(domain, m_socket, m_logger);
        m_watched = true;
    }

    static std::string nextDomain(const char* kind) {
        static std::atomic<unsigned> next{0};
        return kind + std::to_string(next++);
    }

    static void setZapDomain(void* socket, const std::string& domain) {
        if (zmq_setsockopt(socket, ZMQ_ZAP_DOMAIN, domain.data(), domain.size()) != 0)
            throwZmqError("zmq_setsockopt(ZMQ_ZAP_DOMAIN)");
    }

    static void setOption(void* socket, int option, int value) {
        if (zmq_setsockopt(socket, option, &value, sizeof value) != 0)
            throwZmqError("zmq_setsockopt(" + std::to_string(option) + ")");
    }

    std::shared_ptr<Logger> m_logger;
    void* m_socket = nullptr;
    bool m_curve = false;
    CurveServerKeys m_curveKeys;
    std::set<std::string> m_authorized;
    std::string m_zapDomain; // from the first TCP bind (or CURVE) until close
    bool m_watched = false;  // a monitor reports accepted connections to the ZAP handler
};

} // namespace

std::shared_ptr<ZmqBaseSocket> getZmqBaseSocket(std::shared_ptr<Logger> logger) {
    processContext();
    return std::make_shared<ZmqSocket>(std::move(logger));
}

namespace ZmqUtils {

std::string getInprocessSocketName(const char* name) {
    return std::string("inproc://") + name;
}

std::string getLocalTcpServerSockNameFromPort(int port) {
    return "tcp://127.0.0.1:" + std::to_string(port);
}

std::string getLibraryVersion() {
    int major = 0, minor = 0, patch = 0;
    zmq_version(&major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

} // namespace ZmqUtils

} // namespace DidaruzuDovodoro::Platform::Zmq
