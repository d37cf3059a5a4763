// Base class of every module object, and the two exports by which a module library hands its
// module object to the host.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace DidaruzuDovodoro {

class Logger;
class ServiceDirectoryV1;
class EnvironmentConfigServiceV1;

// The host drives a module through these operations in slot order (logger, directories, service
// directory, environment, configuration, services, initialization, run, shutdown).
class InProcessModule {
public:
    InProcessModule();
    InProcessModule(const InProcessModule&) = default;
    InProcessModule& operator=(const InProcessModule&) = default;
    virtual ~InProcessModule();

    virtual void setLogger(std::shared_ptr<Logger> logger);
    virtual void setupEnvironment(std::shared_ptr<EnvironmentConfigServiceV1>& environment);
    // The module's configuration items, name to value, first value of a repeated name kept.
    virtual void configure(const std::map<std::wstring, std::wstring>& configItems) = 0;
    virtual void registerServices();
    virtual void initialize();
    // Body of the module's thread; its result is the thread's exit code.
    virtual unsigned long run();
    virtual void shutdown();
    virtual unsigned int getNumPendingOperations();

    void setDirectories(const std::wstring& persistentDir, const std::wstring& nonPersistentDir,
                        const std::wstring& moduleUnpackDir, const std::wstring& persistentModuleDir);

    // Each getter first creates its directory and missing parents (throws when that fails).
    std::wstring getPersistentDir() const;
    std::wstring getNonPersistentDir() const;
    std::wstring getModuleUnpackDir() const;
    std::wstring getPersistentModuleDir() const;

    void setServiceDirectory(std::shared_ptr<ServiceDirectoryV1> serviceDirectory);

    // Stores the handle of the thread that calls it, then runs the module.
    unsigned long runModuleThread(void* threadHandle);

    static void* const INVALID_THREAD_HANDLE;

protected:
    const std::shared_ptr<Logger>& getLogger() const { return m_logger; }
    const std::shared_ptr<ServiceDirectoryV1>& getServiceDirectory() const { return m_serviceDirectory; }
    void* getModuleThread() const { return m_moduleThread; }

private:
    std::wstring m_persistentDir;
    std::wstring m_nonPersistentDir;
    std::wstring m_moduleUnpackDir;
    std::wstring m_persistentModuleDir;
    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<ServiceDirectoryV1> m_serviceDirectory;
    void* m_moduleThread;
};

// Exports of a module library, C linkage, found by these names. getModule creates the library's
// one module object, which the library alone owns, and returns a weak reference to it; freeModule
// drops it. The host keeps the weak reference, locks it for each call and calls freeModule before
// it unloads the library. Every weak reference to the module (and every directory entry of the
// library's services) must be gone before the library is unloaded: the reference count block
// belongs to the library's code.
using GetModuleFunction = std::weak_ptr<InProcessModule>();
using FreeModuleFunction = void();
using GetModuleFunctionPtr = GetModuleFunction*;
using FreeModuleFunctionPtr = FreeModuleFunction*;

inline constexpr const char GET_MODULE_EXPORT_NAME[] = "getModule";
inline constexpr const char FREE_MODULE_EXPORT_NAME[] = "freeModule";

namespace ModuleExports {
// Called by getModule when the library still holds a module object; reports an assertion.
void reportModuleReplaced();
} // namespace ModuleExports

} // namespace DidaruzuDovodoro

// Defines getModule and freeModule for a module library whose module class is ModuleClass
// (default-constructible, derived from DidaruzuDovodoro::InProcessModule). Use once, at file scope.
#define BRONTHEIM_DEFINE_MODULE_EXPORTS(ModuleClass)                                                         \
    namespace {                                                                                              \
    std::shared_ptr<ModuleClass> g_brontheimLibraryModule;                                                   \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) std::weak_ptr<::DidaruzuDovodoro::InProcessModule>     \
    getModule() {                                                                                            \
        static_assert(std::is_base_of_v<::DidaruzuDovodoro::InProcessModule, ModuleClass>);                  \
        if (g_brontheimLibraryModule)                                                                        \
            ::DidaruzuDovodoro::ModuleExports::reportModuleReplaced();                                       \
        g_brontheimLibraryModule = std::make_shared<ModuleClass>();                                          \
        return std::weak_ptr<::DidaruzuDovodoro::InProcessModule>(g_brontheimLibraryModule);                 \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) void freeModule() {                                    \
        g_brontheimLibraryModule.reset();                                                                    \
    }                                                                                                        \
    static_assert(std::is_same_v<decltype(getModule), ::DidaruzuDovodoro::GetModuleFunction> &&              \
                  std::is_same_v<decltype(freeModule), ::DidaruzuDovodoro::FreeModuleFunction>)
