// The "config_param" RPC namespace: parameters read and written through the voice client's
// parameter service, deleted and tested in the configuration manager's sources.
#include "LoadableModules/RpcModule/handlers/RpcConfigParamProcessing.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

namespace {

const char* const NAMESPACE = "config_param";

struct SourceName {
    const char* name;
    int source;
};
const SourceName SOURCES[] = {
    {"unit_tmgr", CONFIG_SOURCE_UNIT_TMGR},      {"unit_cfg", CONFIG_SOURCE_UNIT_CFG},
    {"task_file", CONFIG_SOURCE_TASK_FILE},      {"oper_file", CONFIG_SOURCE_OPER_FILE},
    {"oper_cfg", CONFIG_SOURCE_OPER_CFG},        {"diag_file", CONFIG_SOURCE_DIAG_FILE},
    {"temp_storage", CONFIG_SOURCE_CONFIG_TEMP},
};

const char* const SECRET_REFUSED = "Secret config params cannot be read or changed over RPC";

// Params that are not an array hold no elements.
unsigned elementCount(const Json::Value& params) {
    return params.isArray() ? params.size() : 0;
}

} // namespace

using DidaruzuDovodoro::loggablePeerText;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
namespace lines = DidaruzuDovodoro::ConfigLineFormat;

RpcConfigParamProcessing::RpcConfigParamProcessing(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcConfigParamProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "get_string_config_param", this,
              &RpcConfigParamProcessing::getStringConfigParam);
    addMethod(table, NAMESPACE, "set_string_config_param", this,
              &RpcConfigParamProcessing::setStringConfigParam);
    addMethod(table, NAMESPACE, "clear_config_param", this, &RpcConfigParamProcessing::clearConfigParam);
    addMethod(table, NAMESPACE, "is_config_param_set", this, &RpcConfigParamProcessing::isConfigParamSet);
}

std::shared_ptr<ConfigParamSvcV1> RpcConfigParamProcessing::paramService() {
    auto service = DidaruzuDovodoro::lookupService<ConfigParamSvcV1>(m_directory.lock(),
                                                                     ConfigParamSvcV1::REGISTRATION_NAME);
    if (!service)
        throw std::runtime_error("Could not acquire valid Config param service");
    return service;
}

void RpcConfigParamProcessing::warn(const std::wstring& text, const Json::Value& params) {
    BRONTHEIM_LOG(m_logger, warn, text + loggableStyledJson(params));
}

bool RpcConfigParamProcessing::checkName(const std::wstring& name, Json::Value& response) {
    if (!name.empty() && name.find(L'=') == std::wstring::npos && !lines::holdsLineBreak(name))
        return true;
    BRONTHEIM_LOG(m_logger, warn, L"Invalid config param name: " + loggablePeerText(name));
    response["error"] = "Invalid config param name";
    return false;
}

bool RpcConfigParamProcessing::refuseSecret(const std::wstring& name, const wchar_t* method,
                                            Json::Value& response) {
    if (!lines::isCredentialName(name))
        return false;
    BRONTHEIM_LOG(m_logger, warn,
                  std::wstring(L"Refused ") + method + L" of secret config param " + loggablePeerText(name));
    response["error"] = SECRET_REFUSED;
    return true;
}

int RpcConfigParamProcessing::configSourceFromParam(const Json::Value& value) {
    if (isEmptyParam(value))
        return CONFIG_SOURCE_DIAG_FILE;
    const std::string text = rpcParamText(value);
    for (const SourceName& entry : SOURCES) {
        if (text == entry.name)
            return entry.source;
    }
    BRONTHEIM_LOG(m_logger, warn, L"Unknown config source provided: " + loggablePeerText(text));
    throw std::runtime_error("Unknown config source provided");
}

void RpcConfigParamProcessing::getStringConfigParam(const Json::Value& params, Json::Value& response) {
    const auto service = paramService();
    if (elementCount(params) == 0) {
        warn(L"No param provided to set a config param: ", params);
        response["error"] = "No parameter provided to set a config param";
        return;
    }
    const std::wstring name = rpcParamWideText(params, 0);
    if (!checkName(name, response) || refuseSecret(name, L"get", response))
        return;
    std::wstring value;
    if (!service->getParam(name, value)) {
        response["error"] = "API to get param value failed";
        return;
    }
    BRONTHEIM_LOG(m_logger, debug,
                  L"Read config param " + loggablePeerText(name) + L": " +
                      loggablePeerText(lines::loggableValue(name, value)));
    response["result"] = narrow(value);
}

void RpcConfigParamProcessing::setStringConfigParam(const Json::Value& params, Json::Value& response) {
    if (!params.isArray()) {
        warn(L"set string config param must be provided an array: ", params);
        response["error"] = "set string config param must be provided an array";
        return;
    }
    if (params.size() < 2) {
        warn(L"set string config param must be provided two params: ", params);
        response["error"] = "set string config param must be provided two params";
        return;
    }
    const auto service = paramService();
    if (isEmptyParam(params[0])) {
        warn(L"No param name provided to set a config param: ", params);
        response["error"] = "No provided to set a config param";
        return;
    }
    if (isEmptyParam(params[1])) {
        warn(L"No param value set a config param: ", params);
        response["error"] = "No value provided to set a config param";
        return;
    }
    const std::wstring name = rpcParamWideText(params, 0);
    const std::wstring value = rpcParamWideText(params, 1);
    if (!checkName(name, response) || refuseSecret(name, L"set", response))
        return;
    const int source = params.size() > 2 ? configSourceFromParam(params[2]) : CONFIG_SOURCE_DIAG_FILE;
    BRONTHEIM_LOG(m_logger, debug,
                  L"Setting config param in source " + std::to_wstring(source) + L": " +
                      loggablePeerText(name) + L"=" + loggablePeerText(lines::loggableValue(name, value)));
    if (!service->setParams(source, ConfigParamValues{ConfigParamValue{name, value}}))
        response["error"] = "API to set param value failed";
}

std::shared_ptr<ConfigMgr> RpcConfigParamProcessing::managerAndName(const Json::Value& params,
                                                                    Json::Value& response,
                                                                    const std::string& missing,
                                                                    std::wstring& name) {
    if (elementCount(params) == 0) {
        warn(widen(missing) + L": ", params);
        response["error"] = missing;
        return nullptr;
    }
    auto manager = getConfigMgr();
    if (!manager) {
        warn(L"No config mgr to process RPC command: ", params);
        response["error"] = "No config mgr to process RPC command";
        return nullptr;
    }
    name = rpcParamWideText(params, 0);
    return checkName(name, response) ? manager : nullptr;
}

void RpcConfigParamProcessing::clearConfigParam(const Json::Value& params, Json::Value& response) {
    std::wstring name;
    const auto manager =
        managerAndName(params, response, "Clear string config param must be provided 1 param", name);
    if (!manager || refuseSecret(name, L"clear", response))
        return;
    const unsigned count = elementCount(params);
    const int32_t code = count > 1 ? manager->deleteFromSource(configSourceFromParam(params[1]), name.c_str())
                                   : manager->deleteFromAllSources(name.c_str());
    if (code != CONFIG_SUCCESS && code != PARAM_NOT_FOUND) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Failed to delete config param from sources. Err: " + std::to_wstring(code));
        response["error"] = "Failed to delete config param from sources.";
    }
}

void RpcConfigParamProcessing::isConfigParamSet(const Json::Value& params, Json::Value& response) {
    std::wstring name;
    const auto manager = managerAndName(params, response, "isConfigParamSet must be provided 1 param", name);
    if (!manager)
        return;
    const unsigned count = elementCount(params);
    std::wstring value;
    const int32_t code =
        count > 1 ? manager->getStringParamFromSource(name, configSourceFromParam(params[1]), value)
                  : manager->getStringParam(name, value);
    if (code == CONFIG_SUCCESS) {
        response["result"] = true;
    } else if (code == PARAM_NOT_FOUND) {
        response["result"] = false;
    } else {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Failed to check for config param from sources. Err: " + std::to_wstring(code));
        response["error"] = "Failed to check for config param from sources.";
    }
}

} // namespace RpcModule
