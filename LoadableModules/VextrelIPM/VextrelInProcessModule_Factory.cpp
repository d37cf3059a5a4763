// The library's two process-wide references: the one ApiInterface record and the one module
// object. Both are replaced under a lock that readers share, so a bridge call on any thread takes
// a strong copy that keeps the record alive for its duration.
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include <memory>

namespace VextrelApplication {

namespace {

ReplaceableShared<ApiInterface> g_apiInterface;
// The library is the module's only owner; the host holds weak references.
ReplaceableShared<VextrelInProcessModule> g_module;

} // namespace

std::shared_ptr<ApiInterface> currentApiInterface() {
    return g_apiInterface.load();
}

void setCurrentApiInterface(std::shared_ptr<ApiInterface> record) {
    g_apiInterface.exchange(std::move(record));
}

std::shared_ptr<VextrelInProcessModule> currentModule() {
    return g_module.load();
}

std::shared_ptr<VextrelInProcessModule>
exchangeCurrentModule(std::shared_ptr<VextrelInProcessModule> module) {
    return g_module.exchange(std::move(module));
}

} // namespace VextrelApplication

extern "C" void QXLD_releaseApiInterface() {
    // The exchange empties the reference before the count it held is dropped, so a call that
    // starts now sees no record; the record itself goes when the last running call lets it go.
    VextrelApplication::g_apiInterface.exchange(nullptr).reset();
}
