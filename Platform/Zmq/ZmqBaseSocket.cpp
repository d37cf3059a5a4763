// ZeroMQ sockets over libzmq: the process's one context, socket options, the CURVE server side
// with its ZAP handler thread, and errors as ZmqError.
#include "Platform/Zmq/ZmqBaseSocket.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <zmq.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace DidaruzuDovodoro::Platform::Zmq {

namespace {

constexpr int64_t MAX_MESSAGE_BYTES = 1 << 20;
constexpr int PUBLISH_HIGH_WATER_MARK = 10000;
constexpr const char* ZAP_ENDPOINT = "inproc://zeromq.zap.01";

[[noreturn]] void throwZmqError(const std::string& operation) {
    const int errnum = zmq_errno();
    throw ZmqError(operation + ": " + zmq_strerror(errnum), errnum);
}

// Created on first use and never destroyed: sockets may outlive every static object, and
// zmq_ctx_term would block while any socket is open.
void* processContext() {
    static void* const context = [] {
        void* created = zmq_ctx_new();
        if (!created)
            throwZmqError("zmq_ctx_new");
        return created;
    }();
    return context;
}

// Answers ZAP requests for every CURVE server socket of the process: a connection is admitted
// when its client public key is one of those registered for the socket's ZAP domain.
class ZapHandler {
public:
    static ZapHandler& instance() {
        // Never destroyed: its thread blocks in the ZAP socket until the process ends.
        static ZapHandler* const handler = new ZapHandler();
        return *handler;
    }

    void setDomainKeys(const std::string& domain, std::set<std::string> keys) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_domains[domain] = std::move(keys);
    }

    void removeDomain(const std::string& domain) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_domains.erase(domain);
    }

private:
    class ZapThread : public OSIL::Thread {
    public:
        explicit ZapThread(ZapHandler* handler) : Thread(nullptr, "ZmqZapHandler"), m_handler(handler) {
            setBody([handler] { return handler->serve(); });
        }

    protected:
        uint32_t run() override { return m_handler->serve(); }

    private:
        ZapHandler* m_handler;
    };

    // The ZAP socket is bound here, before any CURVE socket binds: without a handler libzmq would
    // admit every client.
    ZapHandler() {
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

    uint32_t serve() {
        for (;;) {
            std::vector<std::string> frames;
            int more = 0;
            do {
                zmq_msg_t frame;
                zmq_msg_init(&frame);
                if (zmq_msg_recv(&frame, m_socket, 0) < 0) {
                    zmq_msg_close(&frame);
                    if (zmq_errno() == ETERM)
                        return 0;
                    frames.clear();
                    break;
                }
                frames.push_back(frameText(frame));
                more = zmq_msg_more(&frame);
                zmq_msg_close(&frame);
            } while (more);
            if (frames.size() < 6)
                continue;
            // version, request id, domain, address, identity, mechanism, credentials...
            const bool admitted = frames.size() >= 7 && frames[5] == "CURVE" && frames[6].size() == 32 &&
                                  isAuthorized(frames[2], frames[6]);
            const std::string status = admitted ? "200" : "400";
            const std::string text = admitted ? "OK" : "Unknown client key";
            const std::string reply[] = {"1.0", frames[1], status, text, "", ""};
            for (size_t i = 0; i < 6; ++i)
                zmq_send(m_socket, reply[i].data(), reply[i].size(), i + 1 < 6 ? ZMQ_SNDMORE : 0);
        }
    }

    bool isAuthorized(const std::string& domain, const std::string& binaryKey) {
        char z85[41] = {};
        if (!zmq_z85_encode(z85, reinterpret_cast<const uint8_t*>(binaryKey.data()), 32))
            return false;
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_domains.find(domain);
        return it != m_domains.end() && it->second.count(z85) != 0;
    }

    std::mutex m_lock;
    std::map<std::string, std::set<std::string>> m_domains;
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
            zmq_close(m_socket);
            m_socket = nullptr;
        }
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
        static std::atomic<unsigned> nextDomain{0};
        ZapHandler& zap = ZapHandler::instance();
        const std::string domain = "curve-" + std::to_string(nextDomain++);
        zap.setDomainKeys(domain, m_authorized);
        m_zapDomain = domain;
        setOption(socket, ZMQ_CURVE_SERVER, 1);
        if (zmq_setsockopt(socket, ZMQ_CURVE_SECRETKEY, m_curveKeys.secretKey.c_str(), 40) != 0)
            throwZmqError("zmq_setsockopt(ZMQ_CURVE_SECRETKEY)");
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
    std::string m_zapDomain;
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
