// The exports getModule and freeModule of NUVOM_VextrelIPM.so. The module class takes the
// library's record, and a second getModule answers the same module, so the common export macro
// does not fit.
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) std::weak_ptr<DidaruzuDovodoro::InProcessModule>
getModule() {
    return VextrelApplication::acquireModule();
}

extern "C" __attribute__((visibility("default"))) void freeModule() {
    VextrelApplication::releaseModule();
}

static_assert(std::is_same_v<decltype(getModule), DidaruzuDovodoro::GetModuleFunction> &&
              std::is_same_v<decltype(freeModule), DidaruzuDovodoro::FreeModuleFunction>);
