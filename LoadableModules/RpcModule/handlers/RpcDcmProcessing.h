// The "dcm" RPC namespace: a client's own lines in the log, and the data streams switched.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <cstdint>
#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

// dcm_log's number: null 0, a boolean 0 or 1, a non-negative integer or real in range; anything
// else throws std::runtime_error with the conversion's text.
uint32_t rpcParamUInt(const Json::Value& value);

// A parameter's truth: booleans as they are, numbers when not zero, texts, arrays and objects
// when not empty, null false.
bool rpcParamTruth(const Json::Value& value);

class RpcDcmProcessing : public RpcJsonCmdNamespaceHandler {
public:
    // It publishes nothing; the publish function is not kept.
    RpcDcmProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                     std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish);
    void registerMethods(RpcMethodTable& table) override;

private:
    void dcmLog(const Json::Value& params, Json::Value& response);
    void dsConfig(const Json::Value& params, Json::Value& response);

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace RpcModule
