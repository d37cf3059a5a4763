// Module access through the record and the module object.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"

#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

using namespace VextrelApplication::Bridge;

namespace {

// The module folder that getter reads, into the caller's buffer; the buffer as it was without
// record or module. Read through the host's module base, whose type information the foundation
// holds.
using FolderGetter = std::wstring (DidaruzuDovodoro::InProcessModule::*)() const;
const wchar_t* moduleFolder(const char* function, ResultBuffer<260>& buffer, FolderGetter getter) {
    bridgeCall(function, [&](ApiInterface&) {
        const std::shared_ptr<DidaruzuDovodoro::InProcessModule> module = VextrelApplication::currentModule();
        if (module)
            buffer.set((module.get()->*getter)());
    });
    return buffer.get();
}

} // namespace

QXLD_API std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> QXLD_getServiceDirectory() {
    return bridgeCall("QXLD_getServiceDirectory", std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>(),
                      [](ApiInterface& api) { return api.serviceDirectory; });
}

QXLD_API std::weak_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> QXLD_GetVoiceModuleManagerService() {
    return bridgeCall("QXLD_GetVoiceModuleManagerService",
                      std::weak_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1>(),
                      [](ApiInterface& api) { return api.voiceModuleManagerService; });
}

QXLD_API std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> QXLD_GetEnvironmentService() {
    return bridgeCall("QXLD_GetEnvironmentService", std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1>(),
                      [](ApiInterface& api) { return api.environmentService; });
}

QXLD_API std::weak_ptr<ConfigParamSvcV1> QXLD_GetConfigParamService() {
    return bridgeCall("QXLD_GetConfigParamService", std::weak_ptr<ConfigParamSvcV1>(),
                      [](ApiInterface& api) { return api.configParamService; });
}

QXLD_API std::shared_ptr<DidaruzuDovodoro::Logger> QXLD_GetLogger() {
    return bridgeCall("QXLD_GetLogger", std::shared_ptr<DidaruzuDovodoro::Logger>(),
                      [](ApiInterface& api) { return fieldDebugLogger(api); });
}

QXLD_API const wchar_t* QXLD_GetFlashFileSysRoot() {
    static thread_local ResultBuffer<260> s_flashRoot;
    return moduleFolder("QXLD_GetFlashFileSysRoot", s_flashRoot,
                        &DidaruzuDovodoro::InProcessModule::getPersistentDir);
}

QXLD_API const wchar_t* QXLD_GetRamFileSysRoot() {
    static thread_local ResultBuffer<260> s_ramRoot;
    return moduleFolder("QXLD_GetRamFileSysRoot", s_ramRoot,
                        &DidaruzuDovodoro::InProcessModule::getNonPersistentDir);
}

QXLD_API const wchar_t* QXLD_GetModuleDir() {
    static thread_local ResultBuffer<260> s_moduleDir;
    const wchar_t* folder = moduleFolder("QXLD_GetModuleDir", s_moduleDir,
                                         &DidaruzuDovodoro::InProcessModule::getModuleUnpackDir);
    log(LogLevel::Debug, L"QXLD returning module dir as: ", folder);
    return folder;
}

QXLD_API void QXLD_GoingToSleep() {}
QXLD_API void QXLD_noOperation() {}
QXLD_API void QXLD_utilitiesNoOperation() {}
