// The library's two process-wide references: the one ApiInterface record and the one module
// object. Both are replaced atomically, so a bridge call on any thread takes a strong copy that
// keeps the record alive for its duration.
#include "LoadableModules/VextrelIPM/ApiInterface.h"

#include <atomic>
#include <memory>

namespace VextrelApplication {

namespace {
std::atomic<std::shared_ptr<ApiInterface>> g_apiInterface;
} // namespace

std::shared_ptr<ApiInterface> currentApiInterface() {
    return g_apiInterface.load();
}

void setCurrentApiInterface(std::shared_ptr<ApiInterface> record) {
    g_apiInterface.store(std::move(record));
}

} // namespace VextrelApplication

extern "C" void QXLD_releaseApiInterface() {
    // The exchange empties the reference before the count it held is dropped, so a call that
    // starts now sees no record; the record itself goes when the last running call lets it go.
    std::shared_ptr<VextrelApplication::ApiInterface> held =
        VextrelApplication::g_apiInterface.exchange(nullptr);
    held.reset();
}
