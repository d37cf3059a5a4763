// The RPC server's sockets and its server thread.
#include "LoadableModules/RpcModule/RpcCommunicationsMgr.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/CompactJsonWriter.h"
#include "LoadableModules/RpcModule/RpcLogText.h"

#include <zmq.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace RpcModule {

namespace Zmq = DidaruzuDovodoro::Platform::Zmq;
using DidaruzuDovodoro::OSIL::widen;

namespace {

constexpr const char* THREAD_NAME = "RpcCommunicationsMgr";
constexpr uint32_t STOP_WAIT_MS = 5000;
// A closed listener is released by ZeroMQ's I/O thread a moment later: re-binding its port
// waits for that, up to REBIND_TRIES * REBIND_PAUSE_MS.
constexpr int REBIND_TRIES = 250;
constexpr int REBIND_PAUSE_MS = 20;

bool isWildcardAddress(const std::string& address) {
    return address == "*" || address == "0.0.0.0" || address == "::" || address == "[::]";
}

} // namespace

RpcCommunicationsMgr::RpcCommunicationsMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                           RpcRequestCallback callback, RpcCommSettings settings,
                                           ZmqSocketFactory factory)
    : m_logger(std::move(logger)), m_callback(std::move(callback)), m_settings(std::move(settings)),
      m_factory(factory ? std::move(factory) : ZmqSocketFactory(&Zmq::getZmqBaseSocket)) {
    // Manual reset: a stop stays visible to every poll until the next start clears it.
    m_stopEvent = DidaruzuDovodoro::OSIL::createEventObject(true, false);
    if (!m_stopEvent)
        throw std::runtime_error(std::string("stop event: ") + std::strerror(errno));
    m_requests.push_back(
        {m_factory(m_logger), Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(m_settings.requestPort)});
    m_notifications = m_factory(m_logger);
    if (wideEndpointWanted()) {
        m_requests.push_back({m_factory(m_logger), wideEndpoint(m_settings.requestPort)});
        m_wideNotifications = m_factory(m_logger);
    }
    // The interface version the protocol was defined against, and the library in use.
    BRONTHEIM_LOG(m_logger, info, L"ZMQ version: 3.2.4");
    BRONTHEIM_LOG(m_logger, info, L"ZMQ library version: " + widen(Zmq::ZmqUtils::getLibraryVersion()));
}

RpcCommunicationsMgr::~RpcCommunicationsMgr() {
    stop();
    m_thread.reset();
    m_callback = nullptr;
    m_wideNotifications.reset();
    m_notifications.reset();
    m_requests.clear();
}

bool RpcCommunicationsMgr::wideEndpointWanted() const {
    if (m_settings.bindAddress.empty())
        return false;
    if (isWildcardAddress(m_settings.bindAddress)) {
        BRONTHEIM_LOG(m_logger, error,
                      L"BindAddress " + widen(m_settings.bindAddress) +
                          L" is refused: a wildcard would take the loopback ports too; name one address");
        return false;
    }
    if (!m_settings.curveServerKeys) {
        BRONTHEIM_LOG(m_logger, error,
                      L"No CURVE server keys: the endpoint on " + widen(m_settings.bindAddress) +
                          L" is not opened");
        return false;
    }
    return true;
}

std::string RpcCommunicationsMgr::wideEndpoint(int port) const {
    const bool ipv6 =
        m_settings.bindAddress.find(':') != std::string::npos && m_settings.bindAddress[0] != '[';
    return "tcp://" + (ipv6 ? "[" + m_settings.bindAddress + "]" : m_settings.bindAddress) + ":" +
           std::to_string(port);
}

void RpcCommunicationsMgr::start() {
    try {
        m_notifications->bind(Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(m_settings.notificationPort),
                              Zmq::ZMQ_KIND_PUB);
        if (m_wideNotifications) {
            try {
                m_wideNotifications->setCurveServer(*m_settings.curveServerKeys,
                                                    m_settings.authorizedClientKeys);
                m_wideNotifications->bind(wideEndpoint(m_settings.notificationPort), Zmq::ZMQ_KIND_PUB);
            } catch (const Zmq::ZmqError& e) {
                m_wideNotifications->close();
                BRONTHEIM_LOG(m_logger, error,
                              L"The CURVE notification endpoint is not served: " + widen(e.what()));
            }
        }
        clearStopRequest();
        m_thread.reset();
        m_thread = std::make_unique<DidaruzuDovodoro::OSIL::ThreadedMethod<RpcCommunicationsMgr>>(
            this, &RpcCommunicationsMgr::serve, m_logger, THREAD_NAME);
        m_thread->resume();
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, warn, L"Failed to startup RPC Comm mgr, no RPC support");
        BRONTHEIM_LOG(m_logger, warn, L"Reason: " + widen(e.what()));
    }
}

void RpcCommunicationsMgr::stop() {
    if (!m_thread)
        return;
    if (m_thread->isRunning()) {
        if (!m_stopEvent->set())
            BRONTHEIM_LOG(m_logger, error, L"Failed to signal the RPC server thread to stop");
        m_thread->join(STOP_WAIT_MS);
    }
    m_thread.reset();
}

bool RpcCommunicationsMgr::isServing() const {
    return m_thread && m_thread->isRunning();
}

void RpcCommunicationsMgr::clearStopRequest() {
    m_stopEvent->reset();
}

bool RpcCommunicationsMgr::stopRequested(int waitMs) const {
    return m_stopEvent->waitFor(static_cast<uint32_t>(waitMs));
}

bool RpcCommunicationsMgr::publish(const std::string& text) {
    return publish([&text] { return text; });
}

bool RpcCommunicationsMgr::publish(const std::function<std::string()>& compose) {
    std::string text;
    bool sent = false;
    {
        std::lock_guard<std::mutex> lock(m_publishLock);
        text = compose();
        sent = m_notifications->send(text, 0);
        if (m_wideNotifications && m_wideNotifications->handle())
            sent = m_wideNotifications->send(text, 0) && sent;
    }
    // Logged outside the lock: an appender's wait must not hold up every publisher.
    if (!sent) {
        BRONTHEIM_LOG(m_logger, warn, L"Failed to send msg: " + widen(loggableJsonText(text)));
        return false;
    }
    BRONTHEIM_LOG(m_logger, debug,
                  L"Published asynch notification string: <" + widen(loggableJsonText(text)) + L">");
    return true;
}

uint32_t RpcCommunicationsMgr::serve() {
    m_requests.front().socket->bind(m_requests.front().endpoint, Zmq::ZMQ_KIND_REP);
    // The wider endpoint is an addition: when its address cannot be bound, loopback is still served.
    for (size_t i = 1; i < m_requests.size(); ++i) {
        try {
            m_requests[i].socket->setCurveServer(*m_settings.curveServerKeys,
                                                 m_settings.authorizedClientKeys);
            m_requests[i].socket->bind(m_requests[i].endpoint, Zmq::ZMQ_KIND_REP);
        } catch (const Zmq::ZmqError& e) {
            m_requests[i].socket->close();
            BRONTHEIM_LOG(m_logger, error, L"The CURVE request endpoint is not served: " + widen(e.what()));
        }
    }
    const uint32_t result = serveUntilStopped();
    // Closed on the thread that used them: a request after the stop is refused, not left waiting.
    for (RequestEndpoint& request : m_requests)
        request.socket->close();
    return result;
}

uint32_t RpcCommunicationsMgr::serveUntilStopped() {
    std::vector<zmq_pollitem_t> items;
    std::vector<RequestEndpoint*> polled;
    for (;;) {
        items.assign(1, zmq_pollitem_t{nullptr, m_stopEvent->pollDescriptor(), ZMQ_POLLIN, 0});
        polled.clear();
        for (RequestEndpoint& request : m_requests) {
            if (request.socket->handle()) {
                items.push_back(zmq_pollitem_t{request.socket->handle(), 0, ZMQ_POLLIN, 0});
                polled.push_back(&request);
            }
        }
        if (zmq_poll(items.data(), static_cast<int>(items.size()), -1) < 0) {
            if (zmq_errno() == EINTR)
                continue;
            BRONTHEIM_LOG(m_logger, error, L"RPC Manager poll failed: " + widen(zmq_strerror(zmq_errno())));
            return 1;
        }
        if (items[0].revents & ZMQ_POLLIN) {
            BRONTHEIM_LOG(m_logger, info, L"RPC Manager thread got shutdown");
            return 0;
        }
        for (size_t i = 0; i < polled.size(); ++i)
            if (items[i + 1].revents & ZMQ_POLLIN)
                serveOne(*polled[i]);
    }
}

void RpcCommunicationsMgr::serveOne(RequestEndpoint& request) {
    zmq_msg_t message;
    zmq_msg_init(&message);
    const int length = request.socket->receive(&message, 0);
    if (length < 0) {
        const int error = errno;
        zmq_msg_close(&message);
        BRONTHEIM_LOG(m_logger, warn,
                      L"Failed to receive a request on " + widen(request.endpoint) + L": " +
                          widen(zmq_strerror(error)) + L"; the request socket is made anew");
        recreate(request);
        return;
    }
    const char* data = static_cast<const char*>(zmq_msg_data(&message));
    int32_t requestLength = length;
    if (zmq_msg_more(&message)) {
        // A REP socket answers only after the last part: the parts are taken, and the request,
        // which must be one single-part message, is answered as the empty text is.
        const int parts = receiveRemainingParts(request);
        if (parts < 0) {
            zmq_msg_close(&message);
            recreate(request);
            return;
        }
        BRONTHEIM_LOG(m_logger, warn,
                      L"A request of " + std::to_wstring(parts + 1) + L" parts on " +
                          widen(request.endpoint) +
                          L" is answered as malformed: a request is one single-part message");
        requestLength = 0;
    }
    Json::Value response;
    try {
        m_callback(data, requestLength, response);
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, error, L"RPC request callback threw: " + widen(e.what()));
        response = Json::Value();
    }
    const std::string text = response.isNull() ? std::string() : writeCompactJson(response);
    const std::string requestText(data, static_cast<size_t>(requestLength));
    zmq_msg_close(&message);
    if (!sendReply(request, text, requestText)) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Failed to send the reply on " + widen(request.endpoint) + L": " +
                          widen(zmq_strerror(errno)) + L"; the request socket is made anew");
        recreate(request);
    }
}

int RpcCommunicationsMgr::receiveRemainingParts(RequestEndpoint& request) {
    int parts = 0;
    for (bool more = true; more; ++parts) {
        zmq_msg_t part;
        zmq_msg_init(&part);
        if (request.socket->receive(&part, 0) < 0) {
            const int error = errno;
            zmq_msg_close(&part);
            BRONTHEIM_LOG(m_logger, warn,
                          L"Failed to receive a request's part on " + widen(request.endpoint) + L": " +
                              widen(zmq_strerror(error)) + L"; the request socket is made anew");
            return -1;
        }
        more = zmq_msg_more(&part) != 0;
        zmq_msg_close(&part);
    }
    return parts;
}

bool RpcCommunicationsMgr::sendReply(RequestEndpoint& request, const std::string& text,
                                     const std::string& requestText) {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Responding to client with JSON: " + widen(loggableReplyText(text, requestText)));
    return request.socket->send(text, 0);
}

bool RpcCommunicationsMgr::recreate(RequestEndpoint& request) {
    const bool curve = &request != &m_requests.front();
    request.socket->close();
    for (int attempt = 0; attempt < REBIND_TRIES; ++attempt) {
        try {
            if (curve)
                request.socket->setCurveServer(*m_settings.curveServerKeys, m_settings.authorizedClientKeys);
            request.socket->bind(request.endpoint, Zmq::ZMQ_KIND_REP);
            BRONTHEIM_LOG(m_logger, info, L"Request socket bound again on " + widen(request.endpoint));
            return true;
        } catch (const Zmq::ZmqError& e) {
            request.socket->close();
            if (e.errnum() != EADDRINUSE) {
                BRONTHEIM_LOG(m_logger, error, L"Cannot bind the request socket again: " + widen(e.what()));
                return false;
            }
        }
        if (stopRequested(REBIND_PAUSE_MS))
            return false;
    }
    BRONTHEIM_LOG(m_logger, error,
                  L"Cannot bind the request socket again: " + widen(request.endpoint) + L" stays in use");
    return false;
}

} // namespace RpcModule
