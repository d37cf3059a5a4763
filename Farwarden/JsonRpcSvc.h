// The console tool's JSON-RPC service: one thread with one Lua state, requests cut from the
// transport's byte stream by counting braces and answered by the Lua function callJsonRpcFunc.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/BraceBalance.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "Farwarden/GatedPrinter.h"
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
// thus holds only its own connection. Peers that owe the credential wait in the places of one
// OSIL::SecretAdmission (loopback peers of this user or root owe it too but never wait behind the
// others); past those a new one is closed as soon as it is accepted, so that the connections stay
// free for the trusted peers and for peers that have authenticated. A peer that owes it may send
// AUTH_REQUEST_BOUND bytes within the authentication time; its connection's thread reads and
// answers its authentication, which never reaches the worker, and answers a wrong credential only
// after the admission's pause (a second), keeping its place meanwhile.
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
    // What a peer that owes the credential may send before it is checked: an authenticate request
    // is some 60 bytes around its id and the credential, so this leaves room for a credential of
    // several hundred characters, written with escapes, and stops a peer before the worker or the
    // tool's memory could feel what it sends.
    static constexpr size_t AUTH_REQUEST_BOUND = 1024;
    // A line peers can make the tool repeat is printed at most this often, with the number held
    // back since.
    static constexpr uint64_t REFUSAL_LOG_INTERVAL_MS = 10000;
    // The answer to a peer that is refused as soon as it is accepted (no request read, so no id).
    static constexpr const char* REFUSAL_TEXT =
        R"({"id":null,"result":null,"error":"Authentication required."})";

private:
    struct Job;
    class ConnectionThread;
    using ServiceThread = DidaruzuDovodoro::OSIL::ThreadedMethod<JsonRpcSvc>;

    using Place = DidaruzuDovodoro::OSIL::SecretAdmission::Place;

    uint32_t serverThread();
    uint32_t acceptThread();
    bool stopRequested();
    // Waits until the tick count reaches until; false when the service stops first.
    bool waitUnlessStopped(uint64_t until);
    // place: held while the peer owes the credential.
    void serveConnection(QUIB::ICommServerConnection* connection, Place& place);
    // Reads, checks and answers the first request of a peer in place; true once it has
    // authenticated (its place given back), false when the connection is closed.
    bool authenticate(QUIB::ICommServerConnection& connection, Place& place);
    // Queues the job for the Lua worker and waits for it; false when the service stopped first.
    bool runOnWorker(const std::shared_ptr<Job>& job);
    void runJob(lua_State* L, Job& job);
    void connectionEnded();
    // Answers a refused connection with REFUSAL_TEXT, closes and releases it: on the acceptor, so
    // that it never takes one of the connections served.
    void refuseConnection(QUIB::ICommServerConnection* connection);
    // Sends the answer of a peer that is refused, and closes its connection.
    void sendFinalAnswer(QUIB::ICommServerConnection& connection, const std::string& answer,
                         uint32_t timeoutMs);

    std::mutex m_mutex;
    std::condition_variable m_changed; // a job queued or done, a connection ended, the stop
    bool m_stop = false;
    std::deque<std::shared_ptr<Job>> m_jobs;
    unsigned m_connections = 0;
    uint32_t m_timeoutMs = 10000;
    uint32_t m_memThreshold = 16384;
    uint32_t m_maxRequest = DEFAULT_MAX_REQUEST;
    uint32_t m_authTimeoutMs = DEFAULT_AUTH_TIMEOUT_MS;
    std::unique_ptr<ServiceThread> m_thread;
    std::unique_ptr<ServiceThread> m_acceptor; // made and joined by the service thread
    std::shared_ptr<StopSignal> m_scriptStop;
    QUIB::ICommServer* m_transport = nullptr;
    // The places of peers that owe the credential and the refusal line; made at the start, for
    // the configured times and the transport's connections.
    std::unique_ptr<DidaruzuDovodoro::OSIL::SecretAdmission> m_admission;
    // Connections that had authenticated or needed not, cut off on their own threads.
    GatedPrinter m_oversizeLog{stderr, "cut off", REFUSAL_LOG_INTERVAL_MS};
    GatedPrinter m_incompleteLog{stderr, "cut off", REFUSAL_LOG_INTERVAL_MS};
};
