// The console tool's JSON-RPC service.
#include "Farwarden/JsonRpcSvc.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/AuthRequest.h"
#include "Farwarden/LuaLibraries.h"
#include "Farwarden/TcpServerTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <utility>

namespace {
void out(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
void err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
uint64_t nowMs() {
    return DidaruzuDovodoro::OSIL::getTickCount64();
}

namespace OSIL = DidaruzuDovodoro::OSIL;

// Module search paths: the program's own lua folder only, never the working folder.
void setPackagePaths(lua_State* L) {
    std::string exeDir = DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::getExeDirectory());
    lua_getglobal(L, "package");
    if (std::getenv("LUA_PATH") == nullptr) {
        std::string path = exeDir + "lua/?.lua;" + exeDir + "lua/?/init.lua";
        lua_pushstring(L, path.c_str());
        lua_setfield(L, -2, "path");
    }
    if (std::getenv("LUA_CPATH") == nullptr) {
        std::string cpath = exeDir + "lua/?.so";
        lua_pushstring(L, cpath.c_str());
        lua_setfield(L, -2, "cpath");
    }
    lua_pop(L, 1);
}
} // namespace

bool JsonMessageFramer::scan(const std::string& message) {
    for (; m_position < message.size(); ++m_position)
        m_braces.feed(message[m_position]);
    return m_braces.balanced();
}

void JsonMessageFramer::reset() {
    *this = JsonMessageFramer();
}

// One request for the Lua worker, shared by the connection that made it and the worker, so that
// a connection that gives up at a stop leaves the worker a valid job.
struct JsonRpcSvc::Job {
    std::string message;
    OSIL::Peer peer; // who sent it: a transfer it starts is held to it
    std::string response;
    bool done = false;
};

// Serves one connection on its own thread, then hands it back to the transport.
class JsonRpcSvc::ConnectionThread : public OSIL::Thread {
public:
    ConnectionThread(JsonRpcSvc& service, QUIB::ICommServerConnection* connection, Place place)
        : Thread(nullptr, "JsonRpcConn"), m_service(service), m_connection(connection),
          m_place(std::move(place)) {}

protected:
    uint32_t run() override {
        m_service.serveConnection(m_connection, m_place);
        if (m_connection->isOpen())
            m_connection->close();
        m_place.release();
        m_service.m_transport->releaseClientConnection(m_connection);
        m_service.connectionEnded();
        return 0;
    }

private:
    JsonRpcSvc& m_service;
    QUIB::ICommServerConnection* m_connection;
    Place m_place;
};

JsonRpcSvc::JsonRpcSvc() : m_scriptStop(std::make_shared<StopSignal>()) {}

JsonRpcSvc::~JsonRpcSvc() {
    out("jsonrpcsvc: destructor\n");
    try {
        if (signalStop())
            waitStop();
    } catch (...) {
    }
}

bool JsonRpcSvc::configure(const QUIB::ParamMap& params) {
    out("jsonrpcsvc: configure\n");
    if (m_thread) {
        err("Cannot configure service - thread already running.\n");
        return false;
    }
    bool ok = true;
    for (const auto& [name, value] : params) {
        uint64_t number = 0;
        if (name == "timeout") {
            if (parseUnsignedParam(value, number))
                m_timeoutMs = static_cast<uint32_t>(number);
        } else if (name == "memthreshold") {
            if (parseUnsignedParam(value, number))
                m_memThreshold = static_cast<uint32_t>(number);
        } else if (name == "maxrequest") {
            if (parseUnsignedParam(value, number))
                m_maxRequest = static_cast<uint32_t>(number);
        } else if (name == "authtimeout") {
            if (parseUnsignedParam(value, number))
                m_authTimeoutMs = static_cast<uint32_t>(number);
        } else {
            err("Cannot configure server - invalid parameter: " + name + ".\n");
            ok = false;
        }
    }
    return ok;
}

bool JsonRpcSvc::setQuibTransport(QUIB::IConfigurable* transport) {
    out("jsonrpcsvc: setQuibTransport\n");
    if (m_thread) {
        err("Cannot set QUIB transport - thread already running.\n");
        return false;
    }
    m_transport = dynamic_cast<QUIB::ICommServer*>(transport);
    if (m_transport == nullptr) {
        err("Invalid transport type - QUIB::ICommServer type required.\n");
        return false;
    }
    return true;
}

bool JsonRpcSvc::start() {
    out("jsonrpcsvc: start\n");
    if (m_transport == nullptr) {
        err("Cannot start service - no associated comm server.\n");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
        m_jobs.clear();
    }
    m_scriptStop->clear();
    OSIL::SecretAdmissionLimits limits;
    limits.places = std::min<size_t>(limits.places, std::max(1u, m_transport->maxConnections()));
    // The message window bounds the first request too.
    limits.presentWithinMs = std::min(m_authTimeoutMs, m_timeoutMs);
    limits.byteBound = AUTH_REQUEST_BOUND;
    m_admission = std::make_unique<OSIL::SecretAdmission>(
        "JSON-RPC", limits, [](const std::string& line) { printLine(stderr, line); },
        REFUSAL_LOG_INTERVAL_MS);
    if (!m_transport->start()) {
        err("Unable to start transport.\n");
        return false;
    }
    try {
        m_thread = std::make_unique<ServiceThread>(this, &JsonRpcSvc::serverThread, nullptr, "JsonRpcSvc");
        m_thread->resume();
    } catch (...) {
        m_thread.reset();
        err("Unable to create thread.\n");
        return false;
    }
    return true;
}

bool JsonRpcSvc::signalStop() {
    out("jsonrpcsvc: signalStop\n");
    if (!m_thread)
        return true;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_scriptStop->raise(); // a running method ends at its next sleep, wait or 1000 instructions
    if (!m_transport->signalStop()) {
        err("Unable to signal transport.\n");
        return false;
    }
    return true;
}

bool JsonRpcSvc::waitStop() {
    out("jsonrpcsvc: waitStop\n");
    if (!m_thread)
        return true;
    m_thread->join();
    m_thread.reset();
    if (!m_transport->waitStop()) {
        err("Unable to stop transport.\n");
        return false;
    }
    return true;
}

bool JsonRpcSvc::stopRequested() {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

lua_State* JsonRpcSvc::createLuaState() {
    lua_State* L = luaL_newstate();
    if (L == nullptr)
        return nullptr;
    luaL_openlibs(L);
    setPackagePaths(L);
    int status = loadLuaResource(L, "JSON");
    if (status == 0) {
        lua_settop(L, 0);
        status = loadLuaResource(L, "JSONRPC");
    }
    if (status != 0) {
        const char* text = status > 0 ? lua_tostring(L, -1) : nullptr;
        err(std::string("JSON-RPC: Error loading library 'JsonRpc.\n': ") + (text ? text : ""));
        lua_close(L);
        return nullptr;
    }
    lua_settop(L, 0);
    struct Opener {
        const char* name;
        lua_CFunction open;
    };
    const Opener openers[] = {{"win32", luaopen_win32},
                              {"base64", luaopen_base64},
                              {"fts", luaopen_fts},
                              {"voiceclient", luaopen_voiceclient},
                              {"farwarden", luaopen_farwarden}};
    for (const Opener& opener : openers) {
        lua_pushcfunction(L, opener.open);
        lua_pushstring(L, opener.name);
        lua_call(L, 1, 0);
    }
    return L;
}

bool JsonRpcSvc::runRequest(lua_State* L, const std::string& message, std::string& response) {
    response.clear();
    int top = lua_gettop(L);
    lua_getglobal(L, "callJsonRpcFunc");
    lua_pushlstring(L, message.c_str(), message.size() + 1); // the terminating zero belongs to it
    bool ok = true;
    if (lua_pcall(L, 1, 1, 0) != 0) {
        // The decoder's errors quote the request: the peer's text, so escaped and bounded.
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        const std::string shown =
            DidaruzuDovodoro::loggablePeerTextUtf8(std::string_view(text ? text : "", text ? length : 0));
        err("JSON-RPC: Error running function 'callJsonRpcFunc': " + shown + ".");
        ok = false;
    } else if (lua_isnil(L, -1)) {
        // a notification: nothing to send
    } else if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        const char* text = lua_tostring(L, -1);
        response.assign(text, strlen(text));
    } else {
        err("JSON-RPC: Function 'processFuncRequest' must return a string or nil.");
        ok = false;
    }
    lua_settop(L, top);
    if (!ok)
        err("PLOX_JSONRPC_processFuncRequest() returned FALSE.\n");
    return ok;
}

void JsonRpcSvc::runJob(lua_State* L, Job& job) {
    setRequestPeer(L, &job.peer);
    runRequest(L, job.message, job.response);
    setRequestPeer(L, nullptr);
    if (strnlen(job.response.c_str(), job.response.size()) >= m_memThreshold)
        lua_gc(L, LUA_GCCOLLECT, 0);
}

bool JsonRpcSvc::runOnWorker(const std::shared_ptr<Job>& job) {
    std::unique_lock lock(m_mutex);
    if (m_stop)
        return false;
    m_jobs.push_back(job);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return job->done || m_stop; });
    // Once stopping, a method's connection ends without an answer, also when the method has just
    // ended because of the stop ("Service stopping.").
    return job->done && !m_stop;
}

bool JsonRpcSvc::waitUnlessStopped(uint64_t until) {
    std::unique_lock lock(m_mutex);
    for (uint64_t now = nowMs(); now < until; now = nowMs()) {
        if (m_stop)
            return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(until - now));
    }
    return !m_stop;
}

void JsonRpcSvc::sendFinalAnswer(QUIB::ICommServerConnection& connection, const std::string& answer,
                                 uint32_t timeoutMs) {
    // What the peer sent after its request is read first, so that the close does not reset the
    // connection before the answer has reached it.
    std::string ignored;
    connection.receive(ignored, 0);
    if (!answer.empty())
        connection.send(answer, timeoutMs);
    connection.close();
}

bool JsonRpcSvc::authenticate(QUIB::ICommServerConnection& connection, Place& place) {
    const OSIL::Peer& peer = place.peer();
    std::string message;
    JsonMessageFramer framer;
    for (;;) {
        const uint64_t now = nowMs();
        // The clock is read in whole milliseconds, so the last one counts as over.
        if (now + 1 >= place.deadline()) {
            m_admission->refuse(peer,
                                "no authentication within " +
                                    std::to_string(m_admission->limits().presentWithinMs) + " ms",
                                now);
            connection.close();
            return false;
        }
        std::string chunk;
        if (!connection.receive(chunk, static_cast<uint32_t>(place.deadline() - now))) {
            if (stopRequested() || nowMs() + 1 < place.deadline()) {
                connection.close(); // stopping, or the peer closed or failed
                return false;
            }
            continue;
        }
        message += chunk;
        if (!place.admitsBytes(message.size())) {
            m_admission->refuse(peer,
                                "sent more than " + std::to_string(m_admission->limits().byteBound) +
                                    " bytes before authenticating",
                                nowMs());
            connection.close();
            return false;
        }
        if (framer.scan(message))
            break;
    }
    const AuthRequest request = readAuthRequest(message);
    const std::string* credential = connection.requiredCredential();
    if (!request.readable || !request.authenticate) {
        m_admission->refuse(
            peer, request.readable ? "a request before authenticating" : "an unreadable request", nowMs());
        sendFinalAnswer(connection, request.readable ? authAnswer(request, false) : std::string(),
                        m_timeoutMs);
        return false;
    }
    // A wrong credential is answered, and the connection closed, only after its pause; the place
    // stays taken meanwhile, so that guesses side by side are bounded by the places.
    if (!m_admission->verify(place, request.secret.value_or(std::string()), credential ? *credential : "",
                             nowMs())) {
        if (waitUnlessStopped(place.pauseEnd()))
            sendFinalAnswer(connection, authAnswer(request, false), m_timeoutMs);
        else
            connection.close(); // stopping: no answer
        return false;
    }
    place.release();
    const std::string answer = authAnswer(request, true);
    if (!answer.empty() && !connection.send(answer, m_timeoutMs))
        connection.close();
    return connection.isOpen();
}

void JsonRpcSvc::serveConnection(QUIB::ICommServerConnection* connection, Place& place) {
    if (place && !authenticate(*connection, place))
        return;
    const OSIL::Peer peer = connection->peer();
    JsonMessageFramer framer;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop || !connection->isOpen())
                break;
        }
        std::string message;
        framer.reset();
        bool answered = false;
        const uint64_t start = nowMs();
        const uint64_t window = m_timeoutMs;
        for (uint64_t now = nowMs(); now - start < window; now = nowMs()) {
            std::string chunk;
            const uint32_t remaining = static_cast<uint32_t>(start + window - now);
            if (!connection->receive(chunk, remaining)) {
                // A wait that ran out the window with part of a request is reported below; the
                // clock is read in whole milliseconds, so the last one counts as over.
                const bool windowOver = nowMs() - start + 1 >= window;
                if (!windowOver || message.empty())
                    connection->close();
                break;
            }
            message += chunk;
            if (message.size() > m_maxRequest) {
                m_oversizeLog.print("JSON-RPC: Request larger than " + std::to_string(m_maxRequest) +
                                    " bytes; connection closed.");
                connection->close();
                break;
            }
            if (!framer.scan(message))
                continue;
            auto job = std::make_shared<Job>();
            // Handed to the job: what is left is empty, so no incomplete request is reported below.
            job->message = std::exchange(message, std::string());
            job->peer = peer;
            if (!runOnWorker(job)) {
                connection->close(); // stopping: the method's connection ends with it
                break;
            }
            if (!job->response.empty() && !connection->send(job->response, m_timeoutMs))
                connection->close();
            answered = true;
            break;
        }
        // A request still incomplete when its window is over: the peer is cut off, so that it
        // cannot keep the connection by trickling bytes.
        if (!answered && !message.empty() && connection->isOpen()) {
            m_incompleteLog.print("JSON-RPC: Request incomplete after " + std::to_string(m_timeoutMs) +
                                  " ms; connection closed.");
            connection->close();
        }
    }
}

void JsonRpcSvc::connectionEnded() {
    {
        std::lock_guard lock(m_mutex);
        if (m_connections > 0)
            --m_connections;
    }
    m_changed.notify_all();
}

void JsonRpcSvc::refuseConnection(QUIB::ICommServerConnection* connection) {
    m_admission->refuse(connection->peer(), "only this user's loopback peers are served without a credential",
                        nowMs());
    constexpr uint32_t REFUSAL_SEND_MS = 100; // an empty send buffer takes it at once
    sendFinalAnswer(*connection, REFUSAL_TEXT, REFUSAL_SEND_MS);
    m_transport->releaseClientConnection(connection);
}

// The usage text (Host.cpp) names the limits.
static_assert(OSIL::SecretAdmissionLimits{}.places == 8 &&
              OSIL::SecretAdmissionLimits{}.wrongSecretPauseMs == 1000);
static_assert(JsonRpcSvc::AUTH_REQUEST_BOUND == 1024);

uint32_t JsonRpcSvc::acceptThread() {
    const unsigned maxConnections = std::max(1u, m_transport->maxConnections());
    std::list<std::unique_ptr<ConnectionThread>> threads;
    while (!stopRequested()) {
        threads.remove_if(
            [](const std::unique_ptr<ConnectionThread>& thread) { return !thread->isRunning(); });
        {
            std::unique_lock lock(m_mutex);
            if (m_connections >= maxConnections) {
                m_changed.wait_for(lock, std::chrono::milliseconds(m_timeoutMs),
                                   [&] { return m_stop || m_connections < maxConnections; });
                continue;
            }
        }
        QUIB::ICommServerConnection* connection = m_transport->acceptClientConnection(m_timeoutMs);
        if (connection == nullptr)
            continue;
        if (connection->refused()) {
            refuseConnection(connection);
            continue;
        }
        // Loopback peers of this user or root present a required credential too, but in a place
        // outside the bound: peers that may never authenticate cannot keep them from one.
        Place place;
        if (connection->requiredCredential() != nullptr) {
            place = m_admission->enter(connection->peer(), nowMs());
            if (!place) {
                connection->close(); // every place is taken (the refusal is written)
                m_transport->releaseClientConnection(connection);
                continue;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_connections;
        }
        try {
            threads.push_back(std::make_unique<ConnectionThread>(*this, connection, std::move(place)));
            threads.back()->resume();
        } catch (...) {
            err("Unable to create thread.\n");
            connection->close();
            m_transport->releaseClientConnection(connection);
            connectionEnded();
        }
    }
    for (auto& thread : threads)
        thread->join();
    return 0;
}

uint32_t JsonRpcSvc::serverThread() {
    out("jsonrpcsvc: serverThread\n");
    lua_State* L = createLuaState();
    if (L == nullptr)
        return 1;
    setScriptStopSignal(L, m_scriptStop.get());
    try {
        m_acceptor =
            std::make_unique<ServiceThread>(this, &JsonRpcSvc::acceptThread, nullptr, "JsonRpcAccept");
        m_acceptor->resume();
    } catch (...) {
        err("Unable to create thread.\n");
        m_acceptor.reset();
    }
    while (m_acceptor) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        runJob(L, *job);
        {
            std::lock_guard lock(m_mutex);
            job->done = true;
        }
        m_changed.notify_all();
    }
    if (m_acceptor) {
        m_acceptor->join();
        m_acceptor.reset();
    }
    lua_close(L);
    return 0;
}

extern "C" QUIB::IConfigurable* quib_jsonrpc_createObj() {
    out("jsonrpcsvc: quib_jsonrpc_createObj\n");
    return new JsonRpcSvc();
}

extern "C" void quib_jsonrpc_destroyObj(QUIB::IConfigurable* object) {
    out("jsonrpcsvc: quib_jsonrpc_destroyObj\n");
    delete object;
}
