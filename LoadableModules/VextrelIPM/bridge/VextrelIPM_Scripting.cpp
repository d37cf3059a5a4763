// Scripting methods and module services.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Scripting.h"

#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "Main/ModuleManager/InProcessModuleLoaderServiceV2.h"

#include <exception>
#include <stdexcept>

using namespace VextrelApplication::Bridge;

QXLD_API bool QXLD_AddScriptingMethod(std::shared_ptr<DidaruzuDovodoro::Scripting::Method> method) {
    return bridgeCall("QXLD_AddScriptingMethod", false, [&](ApiInterface& api) {
        const auto registry = api.methodRegistryService.lock();
        return registry && method && registry->registerMethod(method);
    });
}

QXLD_API bool QXLD_RemoveScriptingMethod(const std::string& name) {
    return bridgeCall("QXLD_RemoveScriptingMethod", false, [&](ApiInterface& api) {
        const auto registry = api.methodRegistryService.lock();
        return registry && registry->deregisterMethod(name);
    });
}

QXLD_API void QXLD_switchVoiceModule(const std::wstring& newName, const std::wstring& oldName) {
    const auto api = currentRecord();
    if (!api)
        return;
    const auto loader = api->moduleLoaderService.lock();
    if (!loader) {
        log(*api, LogLevel::Warn, L"Unable to access module loader service");
        throw std::exception();
    }
    loader->replaceModule(newName, oldName);
}

// The name other callers use.
QXLD_API void QXLD_loadVoiceModule(const std::wstring& newName, const std::wstring& oldName) {
    QXLD_switchVoiceModule(newName, oldName);
}

namespace VextrelApplication::Bridge {

void insertUniqueMapEntry(std::map<std::wstring, std::wstring>& map, const std::wstring& key,
                          const std::wstring& value) {
    if (!map.emplace(key, value).second) {
        log(LogLevel::Info, L"Error adding value to std::map");
        throw std::runtime_error("Error adding value to std::map");
    }
}

} // namespace VextrelApplication::Bridge
