// A module library for the tests: one module class and the two exports the host binds.
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <atomic>
#include <string>

namespace {

std::atomic<int> g_liveModules{0};

class LibraryTestModule : public DidaruzuDovodoro::InProcessModule {
public:
    LibraryTestModule() { ++g_liveModules; }
    ~LibraryTestModule() override { --g_liveModules; }

    void configure(const std::map<std::wstring, std::wstring>& items) override {
        const auto it = items.find(L"exitCode");
        m_exitCode = it == items.end() ? 0 : std::stoul(it->second);
    }

    unsigned long run() override { return m_exitCode; }

private:
    unsigned long m_exitCode = 0;
};

} // namespace

// Lets the test see when module objects are destroyed.
extern "C" __attribute__((visibility("default"))) int liveModuleCount() {
    return g_liveModules.load();
}

BRONTHEIM_DEFINE_MODULE_EXPORTS(LibraryTestModule);
