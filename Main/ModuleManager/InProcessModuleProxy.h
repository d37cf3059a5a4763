// The module proxy: the host's one handle on one module. It derives the module's folders,
// unpacks its archive, binds its library (or built-in object), drives its phases, runs it on a
// thread of its own and unbinds it again.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "Main/ModuleManager/ModuleDescriptor.h"
#include "Main/ModuleManager/ModuleHostSupport.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro {

class InProcessModule;
class LoggerRegistryServiceV1;
class ServiceDirectoryV1;

// A failure of a module's load or phase as the host sees it: thrown by the proxy (logged at FATAL
// before) and by the loader in place of what module code threw, whose type may live in the
// module's library and must not outlive its unloading. Its type lives in the host.
class ModuleError : public std::runtime_error {
public:
    explicit ModuleError(const std::string& text);
    ~ModuleError() override;
};

// Last-write time of a module archive, to the nanosecond.
struct ModuleFileAttribs {
    timespec lastWriteTime{};
};

// Not thread-safe: every operation but the run thread's body runs on the loader's thread.
// The proxy's own failures of load and of the phases are logged at FATAL and thrown as
// ModuleError; what module code throws passes through (the loader converts it).
class InProcessModuleProxy {
public:
    // Looks up the environment for the file-system roots and derives the module's folders.
    // Throws std::runtime_error when the environment service is not registered.
    InProcessModuleProxy(std::shared_ptr<Logger> logger, const std::wstring& name,
                         std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry,
                         std::shared_ptr<ServiceDirectoryV1> serviceDirectory,
                         const ModuleHostSupport& support = ModuleHostSupport());
    // Closes the archive, ends the run thread and unbinds the module; never throws.
    ~InProcessModuleProxy();

    InProcessModuleProxy(const InProcessModuleProxy&) = delete;
    InProcessModuleProxy& operator=(const InProcessModuleProxy&) = delete;

    // Opens the archive, reads its descriptor, brings the module's files up to date and binds
    // the module.
    void load();
    void doSetLogger();
    void doSetDirectories();
    void doSetServiceDirectory();
    void doSetupEnvironment();
    void doConfigure();
    void doRegisterServices();
    void doInitialize();
    // Starts the module's run on a thread of its own.
    void doRun();
    unsigned int doGetNumPendingOperations();
    // The module's shutdown (its exceptions are logged), then the run thread is ended.
    void doShutdown();
    // freeModule, then the library is unloaded (a built-in module is destroyed instead). A
    // library whose run thread did not end stays loaded.
    void unload();
    // Deletes the files the descriptor extracts.
    void deleteFiles();

    std::wstring getName() const { return name; }

    // True while a module object is bound.
    bool isBound() const;

    // Folders as handed to the module.
    const std::wstring& getArchivePath() const { return archivePath; }
    const std::wstring& getUnpackDir() const { return unpackDir; }
    const std::wstring& getPersistentDir() const { return persistentDir; }
    const std::wstring& getNonPersistentDir() const { return nonPersistentDir; }
    const std::wstring& getPersistentModuleDir() const { return persistentModuleDir; }

private:
    class RunThread;

    std::wstring makePersistentModuleDir(const std::wstring& rel);
    std::shared_ptr<InProcessModule> lockModule(const wchar_t* lockFailureText, const char* exceptionText);
    void cleanupThread();

    void openArchive();
    bool recordArchiveTime(const std::wstring& path);
    void readModuleDescriptor();
    void checkDescriptorPaths();
    void copyFiles();
    void copyFile(const ModuleFileEntry& entry);
    bool needsUnpack(const std::wstring& destination);
    bool stampUnpackedFile(const std::wstring& destination);
    void closeArchive();
    std::wstring resolvePath(const std::wstring& path, const std::wstring& defaultPath);
    std::wstring findLibrary(const std::wstring& libraryPath);
    void loadLibrary();
    void deleteModuleFile(const ModuleFileEntry& entry);

    [[noreturn]] void fail(const std::wstring& fatalText, const std::string& exceptionText);

    std::shared_ptr<Logger> logger;
    std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry;
    std::shared_ptr<ServiceDirectoryV1> serviceDirectory;
    std::wstring name;
    // The name as log lines and messages show it, escaped: module.conf and the loader's callers
    // are outside input, and a name is checked only as the module loads.
    std::wstring shown;
    std::wstring ramRoot;
    std::wstring flashRoot;
    std::wstring moduleCacheRoot;
    std::wstring archivePath;
    std::wstring unpackDir;
    void* archiveHandle = nullptr;
    std::unique_ptr<ModuleDescriptor> descriptor;
    OSIL::DynamicLibrary library;
    std::unique_ptr<RunThread> threadHandle;
    std::weak_ptr<InProcessModule> moduleRef;
    std::wstring nonPersistentDir;
    std::wstring persistentDir;
    std::wstring persistentModuleDir;
    std::shared_ptr<ModuleFileAttribs> archiveAttribs;

    std::shared_ptr<const BuiltinModuleTable> builtinModules;
    uint32_t threadJoinTimeoutMs;
    std::function<void(const std::wstring&, const std::wstring&)> runFailed;
    // A run thread that did not end keeps its library loaded for the rest of the process.
    bool libraryPinned = false;
};

} // namespace DidaruzuDovodoro
