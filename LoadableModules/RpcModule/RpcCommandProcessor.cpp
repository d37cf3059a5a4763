// The RPC command processor: parse, dispatch, reply.
#include "LoadableModules/RpcModule/RpcCommandProcessor.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/CompactJsonWriter.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "LoadableModules/RpcModule/handlers/RpcAudioPathMgmt.h"
#include "LoadableModules/RpcModule/handlers/RpcBluetoothMgmt.h"
#include "LoadableModules/RpcModule/handlers/RpcButtonPressProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcConfigParamProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcDcmProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcDravoMgr.h"
#include "LoadableModules/RpcModule/handlers/RpcEnvironmentProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcMaintenanceModeMgmt.h"
#include "LoadableModules/RpcModule/handlers/RpcNfcMgmt.h"
#include "LoadableModules/RpcModule/handlers/RpcRecognitionProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcSpeechOutProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcSystemProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcTaskRunnerProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcTime.h"

#include <mutex>
#include <string>

namespace RpcModule {

using DidaruzuDovodoro::loggablePeerText;
using DidaruzuDovodoro::OSIL::widen;

RpcCommandProcessor::RpcCommandProcessor(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         RpcPublishFunction publish, HeartbeatClock heartbeat)
    : m_directory(std::move(directory)), m_logger(std::move(logger)),
      m_methods(std::make_unique<RpcMethodTable>()) {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_handlerLock);
    registerMethods(*m_methods);
    addHandler(new RpcButtonPressProcessing(m_directory, m_logger));
    addHandler(new RpcEnvironmentProcessing(m_directory, m_logger));
    addHandler(new RpcTaskRunnerProcessing(m_directory, m_logger, publish));
    addHandler(new RpcRecognitionProcessing(m_directory, m_logger, publish));
    addHandler(new RpcSpeechOutProcessing(m_directory, m_logger, publish));
    addHandler(new RpcConfigParamProcessing(m_directory, m_logger));
    addHandler(new RpcBluetoothMgmt(m_directory, m_logger));
    addHandler(new RpcMaintenanceModeMgmt(m_directory, m_logger));
    addHandler(new RpcAudioPathMgmt(m_directory, m_logger));
    addHandler(new RpcNfcMgmt(m_directory, m_logger));
    addHandler(new RpcDravoMgr(m_directory, m_logger));
    addHandler(new RpcTime(m_directory, m_logger, publish));
    addHandler(new RpcSystemProcessing(m_directory, m_logger, publish, std::move(heartbeat)));
    addHandler(new RpcDcmProcessing(m_directory, m_logger, publish));
}

RpcCommandProcessor::~RpcCommandProcessor() {
    removeAllHandlers();
}

void RpcCommandProcessor::registerMethods(RpcMethodTable& table) {
    addMethod(table, "", "get_all_valid_commands", this, &RpcCommandProcessor::getAllValidCommands);
    addMethod(table, "", "log_msg", this, &RpcCommandProcessor::logMsg);
}

void RpcCommandProcessor::addHandler(RpcJsonCmdNamespaceHandler* handler) {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_handlerLock);
    std::shared_ptr<RpcJsonCmdNamespaceHandler> owned(handler);
    m_handlers.push_back(owned);
    owned->registerMethods(*m_methods);
}

void RpcCommandProcessor::removeAllHandlers() {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_handlerLock);
    for (auto& handler : m_handlers)
        handler.reset();
    m_handlers.clear();
}

void RpcCommandProcessor::onRequest(const char* data, int32_t length, Json::Value& response) {
    const std::string text(data ? data : "", data && length > 0 ? static_cast<size_t>(length) : 0);
    Json::Value request;
    const bool parsed = readJson(text, request);
    // Only an object (or null, answered empty below) is a request: other values are never
    // dispatched.
    if (!parsed || !(request.isObject() || request.isNull())) {
        response["error"] = MALFORMED_REQUEST_TEXT;
        BRONTHEIM_LOG(m_logger, warn, widen(MALFORMED_REQUEST_TEXT));
        return;
    }
    BRONTHEIM_LOG(m_logger, debug, L"Received JSON from client: " + widen(loggableJsonText(text)));
    processRequest(request, response);
}

void RpcCommandProcessor::processRequest(const Json::Value& request, Json::Value& response) {
    response = Json::Value();
    if (request.isNull()) {
        BRONTHEIM_LOG(m_logger, warn, L"Incoming RPC is NULL, ignoring");
        return;
    }
    if (!request.isMember("id") || request["id"].isNull()) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Client RPC has no 'id' member: " + loggableStyledJson(request) +
                          L" treating as a notification");
        return;
    }
    response["id"] = request["id"];
    if (!request.isMember("method")) {
        BRONTHEIM_LOG(m_logger, warn, L"Client RPC has no 'method' member: " + loggableStyledJson(request));
        response["error"] = "Client RPC has no 'method' member";
        return;
    }
    dispatch(request["method"], request["params"], response);
    finishResponse(response);
}

void RpcCommandProcessor::dispatch(const Json::Value& method, const Json::Value& params,
                                   Json::Value& response) {
    if (!method.isString()) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Provided method in RPC JSON call is not a string: " + loggableStyledJson(method));
        response["error"] = "Provided method is not a string";
        return;
    }
    RpcMethod function;
    if (!m_methods->findMethod(method.asString(), function)) {
        BRONTHEIM_LOG(m_logger, warn, L"No known handler for RPC method: " + loggableStyledJson(method));
        response["error"] = "No known handler for RPC method: " + method.asString();
        return;
    }
    std::string errorText;
    try {
        function(params, response);
    } catch (const std::exception& e) {
        errorText = "RPC: " + writeStyledJson(method) + " threw an exception: " + e.what();
    } catch (...) {
        errorText = "RPC: " + writeStyledJson(method) + " threw an unknow exception type";
    }
    if (!errorText.empty()) {
        response["error"] = errorText;
        BRONTHEIM_LOG(m_logger, warn,
                      L"RPC returning error: " + loggablePeerText(errorText, RPC_LOG_TEXT_LIMIT));
    }
}

void RpcCommandProcessor::finishResponse(Json::Value& response) {
    if (!response["error"].isNull()) {
        response["result"] = Json::Value();
        return;
    }
    if (response["result"].isNull())
        response["result"] = true;
}

void RpcCommandProcessor::getAllValidCommands(const Json::Value&, Json::Value& response) {
    std::vector<std::string> names;
    m_methods->getMethodNames(names);
    Json::Value& result = response["result"];
    result = Json::Value(Json::arrayValue);
    for (const std::string& name : names)
        result.append(name);
}

void RpcCommandProcessor::logMsg(const Json::Value& params, Json::Value& response) {
    (void)response;
    const std::string text = rpcParamText(rpcParam(params, 0));
    BRONTHEIM_LOG(m_logger, info, L"RPC injected: " + loggablePeerText(text, RPC_LOG_TEXT_LIMIT));
}

} // namespace RpcModule
