// Turns one JSON-RPC request into a call of a registered method and fills the reply; owns the
// method table and the fourteen namespace handlers.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/RpcModule/handlers/HeartbeatClock.h"

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

inline constexpr const char* MALFORMED_REQUEST_TEXT = "Malformed JSON request, cannot parse... Ignoring";

class RpcCommandProcessor : public RpcJsonCmdNamespaceHandler {
public:
    // Registers the built-in methods and creates every handler, in the fixed order.
    RpcCommandProcessor(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                        std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish,
                        HeartbeatClock heartbeat = {});
    ~RpcCommandProcessor() override;

    // The request callback of the communications manager (server thread).
    void onRequest(const char* data, int32_t length, Json::Value& response);

    // Takes ownership and lets the handler register its methods.
    void addHandler(RpcJsonCmdNamespaceHandler* handler);
    // Destroys the handlers; no request may be dispatched afterwards.
    void removeAllHandlers();

    void registerMethods(RpcMethodTable& table) override;
    RpcMethodTable& methodTable() { return *m_methods; }

private:
    void processRequest(const Json::Value& request, Json::Value& response);
    void dispatch(const Json::Value& method, const Json::Value& params, Json::Value& response);
    static void finishResponse(Json::Value& response);

    void getAllValidCommands(const Json::Value& params, Json::Value& response);
    void logMsg(const Json::Value& params, Json::Value& response);

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Mutex m_handlerLock;
    std::vector<std::shared_ptr<RpcJsonCmdNamespaceHandler>> m_handlers;
    std::unique_ptr<RpcMethodTable> m_methods;
};

} // namespace RpcModule
