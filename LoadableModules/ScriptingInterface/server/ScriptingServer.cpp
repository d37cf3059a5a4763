// The scripting server's accept and connection loops.
#include "LoadableModules/ScriptingInterface/server/ScriptingServer.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "LoadableModules/ScriptingInterface/server/RequestFramer.h"
#include "LoadableModules/ScriptingInterface/server/SocketException.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace ScriptingInterface {

using DidaruzuDovodoro::Logger;
namespace Scripting = DidaruzuDovodoro::Scripting;

// "authenticate" with the secret as its one parameter: 1 and the connection may go on, or an error
// and the connection is closed.
class ScriptingServer::AuthenticateMethod : public Scripting::Method {
public:
    AuthenticateMethod(ScriptingServer& server) : Method("authenticate"), m_server(server) {}

    void invoke(Scripting::Request& request, Scripting::Response& response) override {
        const std::string presented = request.getStringParam(0);
        if (!m_server.m_options.secret.empty() &&
            DidaruzuDovodoro::OSIL::constantTimeEquals(presented, m_server.m_options.secret)) {
            m_server.m_authenticated = true;
            response.setResult(1);
        } else {
            response.setError("authentication failed");
        }
    }

private:
    ScriptingServer& m_server;
};

ScriptingServer::ScriptingServer(std::shared_ptr<MethodRegistry> registry, std::shared_ptr<Logger> logger,
                                 ScriptingServerOptions options)
    : m_registry(std::move(registry)), m_logger(std::move(logger)), m_options(std::move(options)),
      m_authRegistry(std::make_shared<MethodRegistry>()) {
    m_authRegistry->registerMethod(std::make_shared<AuthenticateMethod>(*this));
    // Auto-reset: each wake ends one wait.
    m_wake = DidaruzuDovodoro::OSIL::createEventObject(false, false);
    if (!m_wake)
        throw LanguageComm::CSocketException();
}

ScriptingServer::~ScriptingServer() {
    m_authRegistry->clear();
}

void ScriptingServer::log(void (Logger::*level)(const std::wstring&), const std::wstring& text) const {
    if (m_logger)
        ((*m_logger).*level)(text);
}

void ScriptingServer::open() {
    in_addr loopback{};
    const bool onLoopback = inet_pton(AF_INET, m_options.bindAddress.c_str(), &loopback) == 1 &&
                            DidaruzuDovodoro::OSIL::isLoopbackIpv4(ntohl(loopback.s_addr));
    if (!onLoopback)
        m_options.authenticateAll = true;
    m_listener.bindAddress(m_options.bindAddress, m_options.port);
    m_listener.listen(-1);
    m_port = m_listener.getLocalPort();
}

void ScriptingServer::requestStop() {
    m_stopRequested = true;
    wake();
}

void ScriptingServer::wake() {
    m_wake->set();
}

bool ScriptingServer::needsAuthentication(int handle) const {
    return m_options.authenticateAll || !DidaruzuDovodoro::OSIL::isTrustedLoopbackPeer(handle);
}

void ScriptingServer::serve() {
    const int waitMs = static_cast<int>(m_options.waitMs);
    while (!m_stopRequested) {
        log(&Logger::info, L"RemoteScripting listening for connections on port " + std::to_wstring(m_port));
        try {
            bool pending = false;
            while (!pending) {
                pending = m_listener.waitReadable(waitMs, m_wake->pollDescriptor());
                m_wake->tryAcquire();
                if (m_stopRequested)
                    break;
            }
            if (m_stopRequested)
                break;
            LanguageComm::CTcpStreamSocket connection(m_listener.accept());
            // Before the line, so a test may step the clock once it sees it.
            const uint64_t acceptedAt = m_options.clock.nowMs();
            ++m_connections;
            log(&Logger::info, L"Accepted a connection to the remote scripting module");
            try {
                serveConnection(connection, acceptedAt);
            } catch (...) {
                log(&Logger::info, L"Closing stream socket");
                throw;
            }
            log(&Logger::info, L"Closing stream socket");
        } catch (const LanguageComm::CSocketException&) {
            log(&Logger::info, L"Caught an exception while receiving/processing a json-rpc message");
        } catch (const std::exception&) {
            log(&Logger::info, L"Caught an exception while receiving/processing a json-rpc message");
        }
    }
    log(&Logger::info, L"Closing server socket");
    m_listener.close();
}

void ScriptingServer::serveConnection(LanguageComm::CTcpStreamSocket& connection, uint64_t acceptedAt) {
    m_authenticated = !needsAuthentication(connection.getHandle());
    if (!m_authenticated && m_options.secret.empty()) {
        log(&Logger::warn,
            L"Refused a scripting connection: it must authenticate and no secret is configured");
        return;
    }
    const auto now = [this] { return m_options.clock.nowMs(); };
    const uint64_t authenticationEnd = acceptedAt + m_options.authenticationTimeoutMs;
    uint64_t idleEnd = acceptedAt + m_options.idleTimeoutMs;
    // No request under way: a deadline never passed.
    constexpr uint64_t NO_REQUEST = UINT64_MAX;
    uint64_t requestEnd = NO_REQUEST;
    RequestFramer framer;
    char chunk[RequestFramer::GROWTH_STEP];
    std::string request;
    std::string response;
    for (;;) {
        uint64_t nearest = std::min(idleEnd, requestEnd);
        if (!m_authenticated)
            nearest = std::min(nearest, authenticationEnd);
        const bool ready = connection.waitReadable(waitWithin(now(), nearest), m_wake->pollDescriptor());
        m_wake->tryAcquire();
        if (m_stopRequested)
            return;
        if (ready) {
            const size_t received = connection.receive(chunk, sizeof chunk);
            if (received == 0) {
                log(&Logger::info, L"json-rpc connection was closed");
                return;
            }
            try {
                framer.append(chunk, received);
            } catch (const std::bad_alloc&) {
                log(&Logger::info, L"Failed to allocate memory for the json-rpc receive buffer");
                return;
            }
            if (requestEnd == NO_REQUEST && !framer.empty())
                requestEnd = now() + m_options.requestTimeoutMs;
            // After the request's start is taken, so a test may step the clock once it sees this.
            BRONTHEIM_LOG(m_logger, debug, L"Received " + std::to_wstring(received) + L" bytes");
            if (framer.tooLarge()) {
                log(&Logger::info, L"Request of more than " +
                                       std::to_wstring(RequestFramer::MAX_REQUEST_BYTES) +
                                       L" bytes; closing the connection");
                return;
            }
            while (framer.takeRequest(request)) {
                log(&Logger::info, L"Received a complete json request");
                const bool wasAuthenticated = m_authenticated;
                MethodRegistry& registry = wasAuthenticated ? *m_registry : *m_authRegistry;
                if (!registry.invoke(request, response))
                    return;
                // The bounds run from the answer, taken before it goes out: its client can act on
                // it (send, or wait) only after this.
                const uint64_t answered = now();
                if (!sendResponse(connection, response))
                    return;
                if (!wasAuthenticated && !m_authenticated)
                    return;
                idleEnd = answered + m_options.idleTimeoutMs;
                requestEnd = framer.empty() ? NO_REQUEST : answered + m_options.requestTimeoutMs;
            }
        }
        const uint64_t checked = now();
        if (checked > requestEnd) {
            log(&Logger::info, L"Timeout waiting for a complete request");
            return;
        }
        if (!m_authenticated && checked > authenticationEnd) {
            log(&Logger::info, L"No authentication within " +
                                   std::to_wstring(m_options.authenticationTimeoutMs) +
                                   L" ms of the accept; closing the connection");
            return;
        }
        if (checked > idleEnd) {
            log(&Logger::info, L"No complete request within " + std::to_wstring(m_options.idleTimeoutMs) +
                                   L" ms; closing the connection");
            return;
        }
    }
}

bool ScriptingServer::sendResponse(LanguageComm::CTcpStreamSocket& connection, const std::string& response) {
    const uint64_t end = m_options.clock.nowMs() + m_options.sendTimeoutMs;
    size_t sent = connection.sendAvailable(response.data(), response.size());
    if (sent < response.size())
        BRONTHEIM_LOG(m_logger, debug,
                      L"Waiting to send " + std::to_wstring(response.size() - sent) +
                          L" more bytes of a response");
    while (sent < response.size()) {
        const uint64_t now = m_options.clock.nowMs();
        if (now > end) {
            log(&Logger::info, L"Timeout sending a response of " + std::to_wstring(response.size()) +
                                   L" bytes; closing the connection");
            return false;
        }
        connection.waitWritable(waitWithin(now, end), m_wake->pollDescriptor());
        m_wake->tryAcquire();
        if (m_stopRequested)
            return false;
        sent += connection.sendAvailable(response.data() + sent, response.size() - sent);
    }
    return true;
}

int ScriptingServer::waitWithin(uint64_t now, uint64_t deadline) const {
    // One past the deadline, so that the check after the wait finds it passed.
    const uint64_t left = deadline >= now ? deadline - now + 1 : 0;
    return static_cast<int>(std::min<uint64_t>(left, m_options.waitMs));
}

} // namespace ScriptingInterface
