// The "env" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcEnvironmentProcessing.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace RpcModule {

using DidaruzuDovodoro::EnvironmentServiceV1;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

// One text for all three methods.
std::shared_ptr<EnvironmentServiceV1>
acquireService(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    auto service = DidaruzuDovodoro::lookupService<EnvironmentServiceV1>(
        directory.lock(), EnvironmentServiceV1::REGISTRATION_NAME);
    if (!service)
        throw std::runtime_error("Unable to acquire environment service, cannot get all values");
    return service;
}

// Values under a credential's name stay unread over RPC, as configuration parameters do.
bool isSecret(const std::wstring& key) {
    return DidaruzuDovodoro::ConfigLineFormat::isCredentialName(key);
}

} // namespace

RpcEnvironmentProcessing::RpcEnvironmentProcessing(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcEnvironmentProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "get_value", this, &RpcEnvironmentProcessing::getValue);
    addMethod(table, NAMESPACE, "get_keys", this, &RpcEnvironmentProcessing::getKeys);
    addMethod(table, NAMESPACE, "get_all_values", this, &RpcEnvironmentProcessing::getAllValues);
}

void RpcEnvironmentProcessing::getValue(const Json::Value& params, Json::Value& response) {
    const auto service = acquireService(m_directory);
    const std::string key = rpcParamText(rpcParam(params, 0));
    std::wstring value;
    if (isSecret(widen(key))) {
        // Answered as a key the environment lacks.
        BRONTHEIM_LOG(m_logger, warn,
                      L"Refused get of secret environment value " + DidaruzuDovodoro::loggablePeerText(key));
    } else if (service->getValue(widen(key), value)) {
        response["result"] = narrow(value);
        return;
    }
    response["error"] = "No entry for key: " + key;
}

void RpcEnvironmentProcessing::getKeys(const Json::Value&, Json::Value& response) {
    const auto service = acquireService(m_directory);
    std::vector<std::wstring> keys;
    service->getKeys(keys);
    for (const std::wstring& key : keys)
        response["result"].append(narrow(key));
}

void RpcEnvironmentProcessing::getAllValues(const Json::Value&, Json::Value& response) {
    const auto service = acquireService(m_directory);
    std::vector<std::wstring> keys;
    service->getKeys(keys);
    for (const std::wstring& key : keys) {
        std::wstring value;
        if (!isSecret(key) && service->getValue(key, value))
            response["result"][narrow(key)] = narrow(value);
    }
}

} // namespace RpcModule
