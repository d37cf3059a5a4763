// The scripting socket server: one TCP client at a time, brace-framed requests run by the method
// registry, each response written back on the same connection. Since the one client holds the
// server, every stage of a connection is bounded, so no peer keeps it from the next.
//
// Peers that must present the secret first wait for it side by side in the places of a
// SecretAdmission, each with its deadline and its byte bound; a wrong secret keeps its place
// through the pause before its answer. Only peers that need no secret, or have presented it, queue
// for the one place, in the order they became ready. One thread polls the listener, the waiting
// peers and the client being served together.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"
#include "LoadableModules/ScriptingInterface/server/Sockets.h"

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // loopback); otherwise only peers that are not this user's must.
    bool authenticateAll = false;
    std::string secret;
    uint32_t waitMs = 1000;
    // From the first byte of a request other than a blank to its last.
    uint32_t requestTimeoutMs = 5000;
    // The longest a connection may go without a complete request, from its accept and from each
    // complete request on: blanks and partial requests do not extend it.
    uint32_t idleTimeoutMs = DEFAULT_IDLE_TIMEOUT_MS;
    // From the accept of a connection that must authenticate until its authenticate request.
    uint32_t authenticationTimeoutMs = DEFAULT_AUTHENTICATION_TIMEOUT_MS;
    // The whole of one response; a client that does not read it in time is dropped.
    uint32_t sendTimeoutMs = DEFAULT_SEND_TIMEOUT_MS;
    DidaruzuDovodoro::OSIL::InjectableClock clock;
};

class ScriptingServer {
public:
    // Connections accepted and not yet served (waiting for their secret or queued); past it, new
    // ones stay in the listen backlog.
    static constexpr size_t MAX_WAITING = 32;
    static constexpr int BACKLOG = 64;
    // Lines that peers' connections cause: at most one a gate's interval at INFO, the rest at DEBUG;
    // refusals of peers that owe the secret at most one an interval.
    static constexpr uint64_t PEER_LOG_INTERVAL_MS = DidaruzuDovodoro::OSIL::GatedLine::DEFAULT_INTERVAL_MS;

    ScriptingServer(std::shared_ptr<MethodRegistry> registry,
                    std::shared_ptr<DidaruzuDovodoro::Logger> logger, ScriptingServerOptions options);
    ~ScriptingServer();
    ScriptingServer(const ScriptingServer&) = delete;
    ScriptingServer& operator=(const ScriptingServer&) = delete;

    // Creates, binds and listens; throws CSocketException.
    void open();
    uint16_t getPort() const { return m_port; }
    // Serves until requestStop; closes the listening socket and every connection before it returns.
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
    struct Connection;
    enum class Outcome { Open, Close, Authenticated };

    uint64_t now() const { return m_options.clock.nowMs(); }
    // One wait for the listener, the waiting connections and the client, and what follows from
    // what came; false once a stop is requested.
    bool pollOnce(std::vector<pollfd>& handles);
    // Accepts what waits in the backlog, a bounded number at a time.
    void acceptWaiting();
    void admit(int handle);
    // Takes in what the poll reported for the connection (0: nothing) and runs the requests it
    // completes; a failing socket call or method closes the connection.
    Outcome step(Connection& connection, short events);
    Outcome advance(Connection& connection, short events);
    // Runs the complete requests the connection holds, one response at a time.
    Outcome runRequests(Connection& connection);
    // Sends what the connection's socket takes now of the pending response; true when all is sent.
    bool sendPending(Connection& connection);
    // Close when a bound of the connection has passed (saying which); sends a held answer once
    // its pause is over.
    Outcome checkBounds(Connection& connection, uint64_t checked);
    // The answer to a wrong secret, at the end of its pause.
    Outcome sendHeld(Connection& connection, uint64_t checked);
    // Takes the next queued connection into service, when none is served.
    void serveNext();
    void close(std::unique_ptr<Connection>& connection);
    // The wait before a deadline is checked: no more than waitMs, and long enough to pass it.
    int waitWithin(uint64_t now, uint64_t deadline) const;
    void log(void (DidaruzuDovodoro::Logger::*level)(const std::wstring&), const std::wstring& text) const;
    // A line a peer's connection causes: at the level when its gate passes (with the count held
    // back since), else at DEBUG.
    void logGated(DidaruzuDovodoro::OSIL::GatedLine& line,
                  void (DidaruzuDovodoro::Logger::*level)(const std::wstring&), const std::wstring& text,
                  std::string_view reason = {});

    std::shared_ptr<MethodRegistry> m_registry;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    ScriptingServerOptions m_options;
    LanguageComm::CTcpListenSocket m_listener;
    uint16_t m_port = 0;
    std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> m_wake;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<uint32_t> m_connections{0};
    // The places of peers that owe the secret, its comparison and the refusal line; outlives the
    // connections that hold a place.
    DidaruzuDovodoro::OSIL::SecretAdmission m_admission;

    // The serve thread's own:
    // Connections that owe the secret, in the order accepted.
    std::vector<std::unique_ptr<Connection>> m_authenticating;
    // Connections ready to be served, in the order they became ready.
    std::deque<std::unique_ptr<Connection>> m_ready;
    std::unique_ptr<Connection> m_served;
    // When the last served connection ended: the next one's bounds run from then at the earliest.
    uint64_t m_freeSince = 0;
    // The listener is left alone until then after an accept failed for want of resources.
    uint64_t m_acceptPausedUntil = 0;
    DidaruzuDovodoro::OSIL::GatedLine m_acceptLine{"connections", PEER_LOG_INTERVAL_MS};
    DidaruzuDovodoro::OSIL::GatedLine m_acceptFailureLine{"accept failures", PEER_LOG_INTERVAL_MS};
    DidaruzuDovodoro::OSIL::GatedLine m_closeLine{"connections closed", PEER_LOG_INTERVAL_MS};
};

} // namespace ScriptingInterface
