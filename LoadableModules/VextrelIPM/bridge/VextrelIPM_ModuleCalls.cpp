// Bridge functions that call the module object.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleCalls.h"

#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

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
