// ZeroMQ peers for tests: REQ and SUB clients over cppzmq on their own context, CURVE key pairs
// and a socket monitor that waits for handshake events.
#pragma once

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zmqtest {

// Both halves are Z85 text of 40 characters, the form that the curve options below and
// CurveServerKeys take.
struct KeyPair {
    std::string publicKey;
    std::string secretKey;
};

inline KeyPair makeKeyPair() {
    // zmq_curve_keypair writes 40 characters and a terminating zero into each buffer, so 41 bytes
    // is the least that fits.
    char publicKey[41] = {};
    char secretKey[41] = {};
    if (zmq_curve_keypair(publicKey, secretKey) != 0)
        throw std::runtime_error("zmq_curve_keypair failed");
    return {publicKey, secretKey};
}

// A client socket whose handshake events can be awaited.
class MonitoredSocket {
public:
    MonitoredSocket(zmq::socket_type type, const std::string& endpoint, const KeyPair* clientKeys = nullptr,
                    const std::string& serverPublicKey = {})
        : m_context(1), m_socket(m_context, type) {
        // Without this, destroying the context would wait for requests that a refusing server
        // never takes.
        m_socket.set(zmq::sockopt::linger, 0);
        // CURVE options count only for later connects, so they precede the connect below. Null
        // clientKeys leaves the socket without CURVE, and serverPublicKey is then ignored.
        if (clientKeys) {
            m_socket.set(zmq::sockopt::curve_serverkey, serverPublicKey);
            m_socket.set(zmq::sockopt::curve_publickey, clientKeys->publicKey);
            m_socket.set(zmq::sockopt::curve_secretkey, clientKeys->secretKey);
        }
        static std::atomic<unsigned> next{0};
        const std::string monitorEndpoint = "inproc://zmqtest-monitor-" + std::to_string(next++);
        if (zmq_socket_monitor(m_socket.handle(), monitorEndpoint.c_str(), ZMQ_EVENT_ALL) != 0)
            throw std::runtime_error("zmq_socket_monitor failed");
        m_monitor = zmq::socket_t(m_context, zmq::socket_type::pair);
        m_monitor.set(zmq::sockopt::linger, 0);
        m_monitor.connect(monitorEndpoint);
        // Connecting last lets the monitor see the events of the first handshake too.
        m_socket.connect(endpoint);
    }

    zmq::socket_t& socket() { return m_socket; }

    // True when an event of the mask arrives within the bound.
    bool waitForEvent(uint16_t mask, int timeoutMs = 10000) {
        // Fixed once, so that events outside the mask cannot prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            zmq::pollitem_t item{m_monitor.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, left) <= 0)
                continue;
            // The monitor sends each event as two frames, first the id with its value, then the
            // address. Both are taken here, or the next pass would read an address as an event.
            zmq::message_t event;
            zmq::message_t address;
            (void)m_monitor.recv(event);
            (void)m_monitor.recv(address);
            uint16_t id = 0;
            std::memcpy(&id, event.data(), sizeof id);
            // Event ids are single bits, so a mask can join several with |. An event that does not
            // match is consumed, and a later call cannot wait for it.
            if (id & mask)
                return true;
        }
    }

protected:
    // A context per client: one client's stalled connection never holds up another's.
    zmq::context_t m_context;
    // Declared after the context so that both sockets are destroyed first; terminating a context
    // blocks while one of its sockets is open.
    zmq::socket_t m_socket;
    zmq::socket_t m_monitor;
};

class ReqClient : public MonitoredSocket {
public:
    explicit ReqClient(const std::string& endpoint, const KeyPair* clientKeys = nullptr,
                       const std::string& serverPublicKey = {})
        : MonitoredSocket(zmq::socket_type::req, endpoint, clientKeys, serverPublicKey) {}

    // A REQ socket alternates strictly between send and receive: a second send before the reply
    // was taken throws zmq::error_t.
    void send(std::string_view text) {
        m_socket.send(zmq::buffer(text.data(), text.size()), zmq::send_flags::none);
    }

    // The next reply, or nothing within the bound.
    std::optional<std::string> receive(int timeoutMs = 10000) {
        zmq::pollitem_t item{m_socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, std::chrono::milliseconds(timeoutMs)) <= 0)
            return std::nullopt;
        zmq::message_t reply;
        if (!m_socket.recv(reply))
            return std::nullopt;
        // An empty reply gives an empty string, which differs from the nullopt of a timeout.
        return reply.to_string();
    }

    // After a timeout the request is still pending, so another call() would throw in send();
    // receive() may still fetch the late reply.
    std::optional<std::string> call(std::string_view text, int timeoutMs = 10000) {
        send(text);
        return receive(timeoutMs);
    }
};

class SubClient : public MonitoredSocket {
public:
    SubClient(const std::string& endpoint, const std::string& prefix, const KeyPair* clientKeys = nullptr,
              const std::string& serverPublicKey = {})
        : MonitoredSocket(zmq::socket_type::sub, endpoint, clientKeys, serverPublicKey) {
        m_socket.set(zmq::sockopt::rcvhwm, 100000);
        // The filter reaches the publisher asynchronously, so messages published right after
        // construction can be missed; synchronize() closes that gap.
        m_socket.set(zmq::sockopt::subscribe, prefix);
    }

    // Filters add up: a message arrives when it starts with at least one of them.
    void subscribe(const std::string& prefix) { m_socket.set(zmq::sockopt::subscribe, prefix); }

    std::optional<std::string> receive(int timeoutMs = 10000) {
        zmq::pollitem_t item{m_socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, std::chrono::milliseconds(timeoutMs)) <= 0)
            return std::nullopt;
        zmq::message_t message;
        if (!m_socket.recv(message))
            return std::nullopt;
        return message.to_string();
    }

    // Publishes probes until one arrives, so that the subscription is known to the publisher;
    // then takes every message up to and including `marker`, which publishMarker sends once.
    bool synchronize(const std::function<void()>& publishProbe, const std::function<void()>& publishMarker,
                     const std::string& marker, int timeoutMs = 10000) {
        // One deadline covers both phases, the probing and the wait for the marker.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            publishProbe();
            // Each probe gets 20 ms, so the default bound allows about 500 of them. A probe must
            // start with a subscribed prefix, or none ever arrives.
            if (receive(20))
                break;
        }
        // Probes still queued come before the marker and are discarded below, so the next
        // receive() after success starts behind it.
        publishMarker();
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // This also keeps a negative timeout from zmq::poll, which would wait without limit.
            if (left.count() <= 0)
                return false;
            const std::optional<std::string> message = receive(static_cast<int>(left.count()));
            // The whole text must be equal, and the marker must itself match a filter to arrive.
            if (message && *message == marker)
                return true;
        }
    }
};

} // namespace zmqtest
