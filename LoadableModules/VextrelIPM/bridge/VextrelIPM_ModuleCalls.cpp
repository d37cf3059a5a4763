// Bridge functions that call the module object or the voice client engine.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleCalls.h"

#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"

using namespace VextrelApplication::Bridge;

namespace {

// Runs body with the module object; nothing (fallback) without record or module.
template <class Result, class Body> Result withModule(const char* function, Result fallback, Body&& body) {
    return bridgeCall(function, fallback, [&](ApiInterface&) -> Result {
        const auto module = VextrelApplication::currentModule();
        return module ? body(*module) : fallback;
    });
}

} // namespace

QXLD_API bool QXLD_IsOmbraAutoPairEnabled() {
    return withModule(
        "QXLD_IsOmbraAutoPairEnabled", false,
        [](VextrelApplication::VextrelInProcessModule& module) { return module.isOmbraAutoPairEnabled(); });
}

QXLD_API void QXLD_notifyConfigEvent() {
    withModule("QXLD_notifyConfigEvent", 0, [](VextrelApplication::VextrelInProcessModule& module) {
        module.notifyConfigEvent();
        return 0;
    });
}

QXLD_API void QXLD_notifyConfigParamChanged(const wchar_t* name, const wchar_t* value) {
    withModule("QXLD_notifyConfigParamChanged", 0, [&](VextrelApplication::VextrelInProcessModule& module) {
        module.notifyConfigParamChanged(name ? name : L"", value ? value : L"");
        return 0;
    });
}

QXLD_API void QXLD_TtpReacquireService() {
    withModule("QXLD_TtpReacquireService", 0, [](VextrelApplication::VextrelInProcessModule& module) {
        module.initializeTtpService();
        return 0;
    });
}

// The voice client engine's utilities, from the record's engine.
QXLD_API std::weak_ptr<VoiceClientUtilities> QXLD_getVoiceClientUtilities() {
    return bridgeCall("QXLD_getVoiceClientUtilities", std::weak_ptr<VoiceClientUtilities>(),
                      [](ApiInterface& api) -> std::weak_ptr<VoiceClientUtilities> {
                          const auto engine = api.voiceClientEngine.lock();
                          return engine ? engine->getSharedMember() : std::weak_ptr<VoiceClientUtilities>();
                      });
}
