// Positional RPC parameters.
#include "LoadableModules/RpcModule/RpcParams.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

namespace RpcModule {

const Json::Value& rpcParam(const Json::Value& params, unsigned index) {
    static const Json::Value null;
    if (!params.isArray() || index >= params.size())
        return null;
    return params[index];
}

bool isEmptyParam(const Json::Value& value) {
    if (value.isNull())
        return true;
    return (value.isArray() || value.isObject()) && value.empty();
}

std::string rpcParamText(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue:
        return std::string();
    case Json::stringValue:
        return value.asString();
    case Json::booleanValue:
        return value.asBool() ? "true" : "false";
    default:
        throw std::runtime_error(NOT_CONVERTIBLE_TO_STRING);
    }
}

std::wstring rpcParamWideText(const Json::Value& params, unsigned index) {
    return DidaruzuDovodoro::OSIL::widen(rpcParamText(rpcParam(params, index)));
}

} // namespace RpcModule
