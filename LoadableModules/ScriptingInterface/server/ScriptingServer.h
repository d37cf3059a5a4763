// The scripting socket server: one TCP client at a time, brace-framed requests run by the method
// registry, each response written back on the same connection. Since the one client holds the
// server, every stage of a connection is bounded, so no peer keeps it from the next.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"
#include "LoadableModules/ScriptingInterface/server/Sockets.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ScriptingInterface {

struct ScriptingServerOptions {
    static constexpr uint16_t DEFAULT_PORT = 17456;
    // Long enough for a script pausing between its requests (waiting for speech, say).
    static constexpr uint32_t DEFAULT_IDLE_TIMEOUT_MS = 60000;
    // A client that must authenticate does so with its first request, at once.
    static constexpr uint32_t DEFAULT_AUTHENTICATION_TIMEOUT_MS = 2000;
    // A response of the largest size reaches a reading client on any link far sooner.
    static constexpr uint32_t DEFAULT_SEND_TIMEOUT_MS = 10000;

    // Loopback unless a wider address is configured; port 0 lets the system pick one.
    std::string bindAddress = "127.0.0.1";
    uint16_t port = DEFAULT_PORT;
    // Every connection must first authenticate with it (set whenever bindAddress is not
    // loopback); on loopback only peers of another user must.
    bool authenticateAll = false;
    std::string secret;
    uint32_t waitMs = 1000;
    // From the first byte of a request other than a blank to its last.
    uint32_t requestTimeoutMs = 5000;
    // The longest a connection may go without a complete request, from its accept and from each
    // complete request on: blanks and partial requests do not extend it.
    uint32_t idleTimeoutMs = DEFAULT_IDLE_TIMEOUT_MS;
    // From the accept of a connection that must authenticate until it has.
    uint32_t authenticationTimeoutMs = DEFAULT_AUTHENTICATION_TIMEOUT_MS;
    // The whole of one response; a client that does not read it in time is dropped.
    uint32_t sendTimeoutMs = DEFAULT_SEND_TIMEOUT_MS;
    DidaruzuDovodoro::OSIL::InjectableClock clock;
};

class ScriptingServer {
public:
    ScriptingServer(std::shared_ptr<MethodRegistry> registry,
                    std::shared_ptr<DidaruzuDovodoro::Logger> logger, ScriptingServerOptions options);
    ~ScriptingServer();
    ScriptingServer(const ScriptingServer&) = delete;
    ScriptingServer& operator=(const ScriptingServer&) = delete;

    // Creates, binds and listens; throws CSocketException.
    void open();
    uint16_t getPort() const { return m_port; }
    // Serves until requestStop; closes the listening socket before it returns.
    void serve();
    // Any thread: ends serve within one wait, at once when it is waiting.
    void requestStop();
    bool isStopRequested() const { return m_stopRequested.load(); }
    // Any thread: lets a waiting serve look at its clock now.
    void wake();
    // The connections accepted so far, for tests.
    uint32_t getConnectionCount() const { return m_connections.load(); }

private:
    class AuthenticateMethod;

    void serveConnection(LanguageComm::CTcpStreamSocket& connection, uint64_t acceptedAt);
    // False when the connection is to end: the response was not sent within its bound, or a stop
    // was requested meanwhile.
    bool sendResponse(LanguageComm::CTcpStreamSocket& connection, const std::string& response);
    // The wait before a deadline is checked: no more than waitMs, and long enough to pass it.
    int waitWithin(uint64_t now, uint64_t deadline) const;
    bool needsAuthentication(int handle) const;
    void log(void (DidaruzuDovodoro::Logger::*level)(const std::wstring&), const std::wstring& text) const;

    std::shared_ptr<MethodRegistry> m_registry;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    ScriptingServerOptions m_options;
    // Answers an unauthenticated connection: authenticate only.
    std::shared_ptr<MethodRegistry> m_authRegistry;
    bool m_authenticated = false;
    LanguageComm::CTcpListenSocket m_listener;
    uint16_t m_port = 0;
    std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> m_wake;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<uint32_t> m_connections{0};
};

} // namespace ScriptingInterface
