// The ZeroMQ side of the RPC server: the request sockets served by the thread
// "RpcCommunicationsMgr", and the notification sockets published to from any thread.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "Platform/Zmq/ZmqBaseSocket.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace RpcModule {

// (request bytes, byte count, response): the response starts null; left null it is answered
// with an empty message.
using RpcRequestCallback = std::function<void(const char* data, int32_t length, Json::Value& response)>;

using ZmqSocketFactory = std::function<std::shared_ptr<DidaruzuDovodoro::Platform::Zmq::ZmqBaseSocket>(
    std::shared_ptr<DidaruzuDovodoro::Logger>)>;

struct RpcCommSettings {
    int requestPort = 5000;
    int notificationPort = 5001;
    // An address beyond loopback on which both ports are served too, only to CURVE clients whose
    // key is authorized; empty for none. Without server keys that endpoint is not opened.
    std::string bindAddress;
    std::optional<DidaruzuDovodoro::Platform::Zmq::CurveServerKeys> curveServerKeys;
    std::vector<std::string> authorizedClientKeys;
};

class RpcCommunicationsMgr {
public:
    // The factory makes the sockets (getZmqBaseSocket when empty).
    RpcCommunicationsMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcRequestCallback callback,
                         RpcCommSettings settings = {}, ZmqSocketFactory factory = {});
    ~RpcCommunicationsMgr();

    RpcCommunicationsMgr(const RpcCommunicationsMgr&) = delete;
    RpcCommunicationsMgr& operator=(const RpcCommunicationsMgr&) = delete;

    // Binds the notification sockets and starts the server thread; failures are logged, never
    // thrown.
    void start();
    // Ends the server thread (a stop right after start included); at once when none runs.
    void stop();
    // True while the server thread runs.
    bool isServing() const;

    // Sends one notification text; any thread.
    bool publish(const std::string& text);
    // Runs `compose` and sends its text under the one lock of all publishing, so notifications
    // are numbered and sent in the same order. `compose` only numbers and writes the text: it
    // must not publish, ask a service or take another lock (a thread holding that lock may be
    // publishing).
    bool publish(const std::function<std::string()>& compose);

    // The server thread's body.
    uint32_t serve();

private:
    struct RequestEndpoint {
        std::shared_ptr<DidaruzuDovodoro::Platform::Zmq::ZmqBaseSocket> socket;
        std::string endpoint;
    };

    uint32_t serveUntilStopped();
    bool wideEndpointWanted() const;
    std::string wideEndpoint(int port) const;
    void serveOne(RequestEndpoint& request);
    // Takes the parts after a request's first; their count, or -1 when receiving failed.
    int receiveRemainingParts(RequestEndpoint& request);
    bool sendReply(RequestEndpoint& request, const std::string& text, const std::string& requestText);
    // Closes the request socket and binds a new one (a REP socket whose send or receive failed
    // stays unusable); false when a stop came first or binding kept failing.
    bool recreate(RequestEndpoint& request);
    bool stopRequested(int waitMs) const;
    void clearStopRequest();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcRequestCallback m_callback;
    RpcCommSettings m_settings;
    ZmqSocketFactory m_factory;
    std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> m_stopEvent;
    std::vector<RequestEndpoint> m_requests; // loopback first, then the CURVE endpoint
    std::shared_ptr<DidaruzuDovodoro::Platform::Zmq::ZmqBaseSocket> m_notifications;
    std::shared_ptr<DidaruzuDovodoro::Platform::Zmq::ZmqBaseSocket> m_wideNotifications;
    std::mutex m_publishLock;
    std::unique_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<RpcCommunicationsMgr>> m_thread;
};

} // namespace RpcModule
