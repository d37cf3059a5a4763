// Support of the local-service tests: a configuration parameter service over an in-memory store,
// as the engine's functions would give it.
#pragma once

#include "LoadableModules/VextrelIPM/services/ConfigParamSvcImpl.h"

#include <cwchar>
#include <map>
#include <memory>
#include <string>

namespace servicetest {

// The engine's configuration: parameters by name; setParams stores each pair as it stands.
struct ConfigStore {
    std::map<std::wstring, std::wstring> params;
    int erasedClass = -1;
    bool writerFails = false;

    void install(ConfigParamSvcV1& service) {
        service.setGetParamFunction([this](const wchar_t* name, wchar_t* buffer, size_t capacity) {
            buffer[0] = L'\0';
            const auto it = params.find(name);
            if (it == params.end())
                return false;
            std::wcsncpy(buffer, it->second.c_str(), capacity - 1);
            buffer[capacity - 1] = L'\0';
            return true;
        });
        service.setSetParamsFunction([this](int32_t, const ConfigParamValues& values) {
            if (writerFails)
                return false;
            for (const auto& parameter : values)
                params[parameter.name] = parameter.value;
            return true;
        });
        service.setEraseParamsFunction([this](int32_t configClass) { erasedClass = configClass; });
    }
};

inline std::shared_ptr<VextrelApplication::ConfigParamSvcImpl>
makeConfigService(ConfigStore& store, std::shared_ptr<DidaruzuDovodoro::Logger> logger = nullptr) {
    auto service = std::make_shared<VextrelApplication::ConfigParamSvcImpl>(std::move(logger));
    store.install(*service);
    return service;
}

} // namespace servicetest
