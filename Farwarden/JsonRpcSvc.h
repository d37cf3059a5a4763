// The console tool's JSON-RPC service: one thread with one Lua state, requests cut from the
// transport's byte stream by counting braces and answered by the Lua function callJsonRpcFunc.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/BraceBalance.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "Farwarden/GatedLine.h"
#include "Farwarden/Quib.h"
#include "Farwarden/StopSignal.h"

#include <lua5.1/lua.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// Brace counting over a message that arrives in chunks; braces inside strings do not count.
class JsonMessageFramer {
public:
    // Examines the bytes of message not seen yet; true when the message is complete.
    bool scan(const std::string& message);
    void reset();

private:
    DidaruzuDovodoro::OSIL::BraceBalance m_braces;
    size_t m_position = 0;
};

// Threads: one Lua worker (the service thread) runs every request, in order, in the one Lua state;
// an acceptor takes connections from the transport, and each connection has its own I/O thread
// that assembles requests, hands them to the worker and sends the answers. A slow or silent peer
// thus holds only its own connection. Of the transport's connections, at most
// MAX_UNAUTHENTICATED may be held by peers that still owe the credential (other than loopback
// peers of this user or root, which owe it too but never wait behind them); past that a new one
// is closed as soon as it is accepted, so that the others stay free for the trusted peers and for
// peers that have authenticated.
class JsonRpcSvc : public QUIB::IQuibService {
public:
    JsonRpcSvc();
    ~JsonRpcSvc() override;
    bool configure(const QUIB::ParamMap& params) override;
    bool setQuibTransport(QUIB::IConfigurable* transport) override;
    bool start() override;
    bool signalStop() override;
    bool waitStop() override;

    // A Lua state with the standard libraries, the scripts and the native libraries, as the
    // service thread makes it; null (message on standard error) when a script fails to load.
    static lua_State* createLuaState();
    // Runs one request; false when it failed. response is empty when there is nothing to send.
    static bool runRequest(lua_State* L, const std::string& message, std::string& response);

    static constexpr uint32_t DEFAULT_MAX_REQUEST = 1024 * 1024;
    // How long a connection that must authenticate may take, from its accept, to do so.
    static constexpr uint32_t DEFAULT_AUTH_TIMEOUT_MS = 2000;
    // How many connections may wait at once for a credential that is not yet presented.
    static constexpr unsigned MAX_UNAUTHENTICATED = 8;
    // A refusal is reported at most this often, with the number held back since.
    static constexpr uint64_t REFUSAL_LOG_INTERVAL_MS = 10000;
    // The answer to a peer that is refused as soon as it is accepted (no request read, so no id).
    static constexpr const char* REFUSAL_TEXT =
        R"({"id":null,"result":null,"error":"Authentication required."})";

private:
    struct Job;
    class ConnectionThread;
    using ServiceThread = DidaruzuDovodoro::OSIL::ThreadedMethod<JsonRpcSvc>;

    uint32_t serverThread();
    uint32_t acceptThread();
    bool stopRequested();
    // owing: the connection holds one of the places of peers that owe the credential; cleared
    // (and the place given back) once it has authenticated.
    void serveConnection(QUIB::ICommServerConnection* connection, bool& owing);
    void leaveUnauthenticated(bool& owing);
    // Queues the job for the Lua worker and waits for it; false when the service stopped first.
    bool runOnWorker(const std::shared_ptr<Job>& job);
    void runJob(lua_State* L, Job& job);
    void connectionEnded(bool owing);
    // Answers a refused connection with REFUSAL_TEXT, closes and releases it: on the acceptor, so
    // that it never takes one of the connections served.
    void refuseConnection(QUIB::ICommServerConnection* connection);
    // Closes and releases a connection that would owe the credential while every place of those
    // is taken.
    void refuseCrowdedConnection(QUIB::ICommServerConnection* connection);
    // For a connection that must authenticate first: the request is answered here.
    static void handleAuthentication(lua_State* L, const std::string& message, const std::string& credential,
                                     bool& authenticated, std::string& response, bool& refuse);

    std::mutex m_mutex;
    std::condition_variable m_changed; // a job queued or done, a connection ended, the stop
    bool m_stop = false;
    std::deque<std::shared_ptr<Job>> m_jobs;
    unsigned m_connections = 0;
    // Of m_connections, those holding a place of peers that owe the credential.
    unsigned m_unauthenticated = 0;
    uint32_t m_timeoutMs = 10000;
    uint32_t m_memThreshold = 16384;
    uint32_t m_maxRequest = DEFAULT_MAX_REQUEST;
    uint32_t m_authTimeoutMs = DEFAULT_AUTH_TIMEOUT_MS;
    std::unique_ptr<ServiceThread> m_thread;
    std::unique_ptr<ServiceThread> m_acceptor; // made and joined by the service thread
    std::shared_ptr<StopSignal> m_scriptStop;
    QUIB::ICommServer* m_transport = nullptr;
    // Refusals, on the accept thread: peers could make one a connection without end.
    DidaruzuDovodoro::OSIL::IntervalGate m_refusalLog{REFUSAL_LOG_INTERVAL_MS};
    DidaruzuDovodoro::OSIL::IntervalGate m_crowdedLog{REFUSAL_LOG_INTERVAL_MS};
    // Connections cut off, on their own threads.
    GatedLine m_noAuthenticationLog{stderr, "cut off", REFUSAL_LOG_INTERVAL_MS};
    GatedLine m_oversizeLog{stderr, "cut off", REFUSAL_LOG_INTERVAL_MS};
    GatedLine m_incompleteLog{stderr, "cut off", REFUSAL_LOG_INTERVAL_MS};
};
