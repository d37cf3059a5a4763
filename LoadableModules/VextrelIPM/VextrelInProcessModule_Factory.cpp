// The library's two process-wide references: the one ApiInterface record and the one module
// object. Both are replaced under a lock that readers share, so a bridge call on any thread takes
// a strong copy that keeps the record alive for its duration.
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace VextrelApplication {

namespace {

// A shared reference that any thread copies while one replaces it. (std::atomic<std::shared_ptr>
// of g++ 12 unlocks its load with relaxed order: a data race with the next exchange.)
template <class T> class SharedSlot {
public:
    std::shared_ptr<T> load() const {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return m_ref;
    }
    // The previous reference, which the caller releases outside the lock.
    std::shared_ptr<T> exchange(std::shared_ptr<T> ref) {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_ref.swap(ref);
        return ref;
    }

private:
    mutable std::shared_mutex m_mutex;
    std::shared_ptr<T> m_ref;
};

SharedSlot<ApiInterface> g_apiInterface;
// The library is the module's only owner; the host holds weak references.
SharedSlot<VextrelInProcessModule> g_module;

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
