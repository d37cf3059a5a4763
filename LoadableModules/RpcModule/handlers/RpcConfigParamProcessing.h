// The "config_param" RPC namespace: parameters read and written through the voice client's
// parameter service, deleted and tested in the configuration manager's sources.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro
class ConfigParamSvcV1;
class ConfigMgr;

namespace RpcModule {

class RpcConfigParamProcessing : public RpcJsonCmdNamespaceHandler {
public:
    RpcConfigParamProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;

    // The source number a client's source name selects (7 for an empty parameter); throws
    // std::runtime_error for a name that is not one of the seven.
    int configSourceFromParam(const Json::Value& value);

private:
    void getStringConfigParam(const Json::Value& params, Json::Value& response);
    void setStringConfigParam(const Json::Value& params, Json::Value& response);
    void clearConfigParam(const Json::Value& params, Json::Value& response);
    void isConfigParamSet(const Json::Value& params, Json::Value& response);

    std::shared_ptr<ConfigParamSvcV1> paramService();
    // False, with the error set, for a name that is empty or holds "=" or a line break.
    bool checkName(const std::wstring& name, Json::Value& response);
    // True, with the error set and a WARN line without the value, for a credential's name
    // (ConfigLineFormat::isCredentialName): secrets are never read, changed or cleared over RPC.
    bool refuseSecret(const std::wstring& name, const wchar_t* method, Json::Value& response);
    void warn(const std::wstring& text, const Json::Value& params);
    // What clear and is_set both need: the configuration manager and the checked name of
    // element 0; null, with the error set, when either is missing (`missing` names the method's
    // own error for no parameter).
    std::shared_ptr<ConfigMgr> managerAndName(const Json::Value& params, Json::Value& response,
                                              const std::string& missing, std::wstring& name);

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace RpcModule
