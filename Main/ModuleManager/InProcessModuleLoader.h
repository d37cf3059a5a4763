// The module loader: reads module.conf, starts every module phase by phase, shuts them down in
// reverse order, and serves "DidaruzuDovodoro::InProcessModuleLoaderServiceV2".
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Main/ModuleManager/InProcessModuleLoaderServiceV2.h"
#include "Main/ModuleManager/InProcessModuleProxy.h"
#include "Main/ModuleManager/ModuleHostSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class LoggerRegistryServiceV1;
class ServiceDirectoryV1;

// No lock: bootstrap and shutdown run on the host's main thread; the service operations must not
// overlap each other or those (getNumPendingOperations only reads the list).
class InProcessModuleLoader : public InProcessModuleLoaderServiceV2 {
public:
    // Reads nothing and starts nothing.
    InProcessModuleLoader(std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry,
                          std::shared_ptr<ServiceDirectoryV1> serviceDirectory,
                          ModuleHostSupport support = ModuleHostSupport());
    // Shuts down whatever modules are still in the list.
    ~InProcessModuleLoader() override;

    InProcessModuleLoader(const InProcessModuleLoader&) = delete;
    InProcessModuleLoader& operator=(const InProcessModuleLoader&) = delete;

    // Reads module.conf from the RAM root's "Bin" folder and starts the modules it lists. A
    // failure shuts down the modules already bound, in reverse order, and is rethrown.
    void bootstrapModules();
    // The nine start-up phases, each over all modules in list order.
    void startAllModules();
    // shutdown of every module in reverse order, then environment values removed, then the
    // modules unbound in reverse order.
    void shutdownAllModules();

    unsigned int getNumPendingOperations() override;
    void replaceModule(const std::wstring& newName, const std::wstring& oldName) override;
    void startModule(const std::wstring& name) override;
    void stopModule(const std::wstring& name) override;

    // Module names in list order.
    std::vector<std::wstring> getModuleNames() const;

private:
    std::shared_ptr<InProcessModuleProxy> createProxy(const std::wstring& name);
    void readModuleList(const std::wstring& path);
    void startOneModule(InProcessModuleProxy& proxy);
    template <class Call> auto callModule(InProcessModuleProxy& proxy, const wchar_t* operation, Call&& call);
    // One start-up phase over all modules, in list order.
    void runPhase(void (InProcessModuleProxy::*phase)(), const wchar_t* operation);
    void progress(unsigned position, unsigned maximum);

    std::shared_ptr<Logger> logger;
    std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry;
    std::shared_ptr<ServiceDirectoryV1> serviceDirectory;
    std::vector<std::shared_ptr<InProcessModuleProxy>> modules;
    ModuleHostSupport support;
};

} // namespace DidaruzuDovodoro
