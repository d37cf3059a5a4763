// The console tool's JSON-RPC service: one thread with one Lua state, requests cut from the
// transport's byte stream by counting braces and answered by the Lua function callJsonRpcFunc.
#pragma once
#include "Farwarden/Quib.h"

#include <lua5.1/lua.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Brace counting over a message that arrives in chunks; braces inside strings do not count.
class JsonMessageFramer {
public:
    // Examines the bytes of message not seen yet; true when the message is complete.
    bool scan(const std::string& message);
    void reset();

private:
    uint32_t m_opening = 0;
    uint32_t m_closing = 0;
    bool m_inString = false;
    bool m_escape = false;
    size_t m_position = 0;
};

class JsonRpcSvc : public QUIB::IQuibService {
public:
    JsonRpcSvc() = default;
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

private:
    void serverThread();
    bool stopRequested();
    void serveConnection(lua_State* L, QUIB::ICommServerConnection* connection);
    // For a connection that must authenticate first: true when the request was handled here.
    bool handleAuthentication(lua_State* L, const std::string& message, const std::string& credential,
                              bool& authenticated, std::string& response, bool& refuse);

    std::mutex m_mutex;
    bool m_stop = false;
    uint32_t m_timeoutMs = 10000;
    uint32_t m_memThreshold = 16384;
    std::thread m_thread;
    QUIB::ICommServer* m_transport = nullptr;
};
