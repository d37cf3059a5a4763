// The module proxy's folders, phases, run thread and unbinding; the archive and library
// binding are in InProcessModuleArchive.cpp.
#include "Main/ModuleManager/InProcessModuleProxy.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/ModuleManager/ModuleProxyText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace DidaruzuDovodoro {

using ModuleText::hex;
using ModuleText::hexOrZero;

namespace {

constexpr const wchar_t* OTHER_SCANNER = L"OtherScanner";
constexpr size_t MAX_PATH_CHARS = 260;

constexpr uint32_t EXIT_MODULE_GONE = 0xDEADBEE1;
constexpr uint32_t EXIT_STD_EXCEPTION = 0xDEADBEE2;
constexpr uint32_t EXIT_UNKNOWN_EXCEPTION = 0xDEADBEE3;

std::wstring withSeparator(std::wstring path) {
    if (!path.empty() && path.back() != L'/' && path.back() != L'\\')
        path += L'/';
    return path;
}

bool isRooted(const std::wstring& path) {
    return !path.empty() && (path.front() == L'/' || path.front() == L'\\');
}

// "%NAME%" replaced by the variable's value; unknown names and a lone '%' stay as they are.
// False when the result does not fit a path buffer of 260 characters with its terminator.
bool expandEnvironmentStrings(const std::wstring& text, std::wstring& expanded) {
    expanded.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find(L'%', pos);
        if (open == std::wstring::npos) {
            expanded.append(text, pos, std::wstring::npos);
            break;
        }
        expanded.append(text, pos, open - pos);
        const size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            expanded.append(text, open, std::wstring::npos);
            break;
        }
        const std::wstring variable = text.substr(open + 1, close - open - 1);
        const char* value = variable.empty() ? nullptr : std::getenv(OSIL::narrow(variable).c_str());
        if (value) {
            expanded += OSIL::widen(value);
            pos = close + 1;
        } else {
            // Not a variable: keep the first '%' and look again from the second.
            expanded.append(text, open, close - open);
            pos = close;
        }
    }
    return expanded.size() + 1 <= MAX_PATH_CHARS;
}

} // namespace

ModuleError::ModuleError(const std::string& text) : std::runtime_error(text) {}
ModuleError::~ModuleError() = default;

// The module's run thread; its handle is the object itself.
class InProcessModuleProxy::RunThread : public OSIL::Thread {
public:
    RunThread(std::shared_ptr<Logger> logger, const std::wstring& moduleName,
              std::weak_ptr<InProcessModule> module,
              std::function<void(const std::wstring&, const std::wstring&)> runFailed)
        : Thread(logger, moduleName), m_logger(std::move(logger)), m_name(moduleName),
          m_module(std::move(module)), m_runFailed(std::move(runFailed)) {}

protected:
    uint32_t run() override;

private:
    std::shared_ptr<Logger> m_logger;
    std::wstring m_name;
    std::weak_ptr<InProcessModule> m_module;
    std::function<void(const std::wstring&, const std::wstring&)> m_runFailed;
};

uint32_t InProcessModuleProxy::RunThread::run() {
    FunctionTrace trace(m_logger, L"InProcessModuleProxy::inProcessModuleRunner");
    BRONTHEIM_LOG(m_logger, info, L"asked to run module '" + m_name + L"'");
    uint32_t exitCode = 0;
    std::wstring failure;
    {
        std::shared_ptr<InProcessModule> module;
        try {
            module = m_module.lock();
            if (!module) {
                BRONTHEIM_LOG(m_logger, error, L"failed to lock module '" + m_name + L"'; cannot run it");
                exitCode = EXIT_MODULE_GONE;
                failure = L"the module was gone";
            } else {
                BRONTHEIM_LOG(m_logger, info, L"calling runModuleThread for module '" + m_name + L"'");
                exitCode = static_cast<uint32_t>(module->runModuleThread(this));
                BRONTHEIM_LOG(m_logger, info,
                              L"run finished for module '" + m_name + L"'; exit code was " +
                                  hexOrZero(exitCode));
                failure = L"exit code " + hexOrZero(exitCode);
            }
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const std::exception& e) {
            BRONTHEIM_LOG(m_logger, error,
                          L"run method of module  '" + m_name + L"' threw an exception: " +
                              loggablePeerText(e.what()));
            exitCode = EXIT_STD_EXCEPTION;
            failure = loggablePeerText(e.what());
        } catch (...) {
            BRONTHEIM_LOG(m_logger, error,
                          L"run method of module  '" + m_name + L"' threw an unknown exception");
            exitCode = EXIT_UNKNOWN_EXCEPTION;
            failure = L"unknown exception";
        }
    }
    // Only the host's thread holds the module from here on.
    m_module.reset();
    if (exitCode != 0) {
        BRONTHEIM_LOG(m_logger, fatal,
                      L"Triggering shutdown because run method of module  '" + m_name +
                          L"' had a fatal error");
        if (m_runFailed)
            m_runFailed(m_name, failure);
        OSIL::signalShutdownEvent(0);
    }
    return exitCode;
}

InProcessModuleProxy::InProcessModuleProxy(std::shared_ptr<Logger> logger_, const std::wstring& name_,
                                           std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry_,
                                           std::shared_ptr<ServiceDirectoryV1> serviceDirectory_,
                                           const ModuleHostSupport& support)
    : logger(std::move(logger_)), loggerRegistry(std::move(loggerRegistry_)),
      serviceDirectory(std::move(serviceDirectory_)), name(name_), shown(loggablePeerText(name_)),
      builtinModules(support.builtinModules), threadJoinTimeoutMs(support.threadJoinTimeoutMs),
      runFailed(support.runFailed) {
    auto environment =
        lookupService<EnvironmentServiceV1>(serviceDirectory, EnvironmentServiceV1::REGISTRATION_NAME);
    if (!environment)
        fail(L"Unable to access environment service for module '" + shown + L"'",
             "Unable to access environment service");
    environment->getValue(L"FileSystem.RamRoot", ramRoot);
    environment->getValue(L"FileSystem.FlashRoot", flashRoot);
    environment->getValue(L"FileSystem.ModuleCacheRoot", moduleCacheRoot);
    environment.reset();
    ramRoot = withSeparator(ramRoot);
    flashRoot = withSeparator(flashRoot);

    // A name that is no plain folder name gets no folders; load refuses it.
    if (!isValidModuleName(name))
        return;
    if (name == OTHER_SCANNER)
        archivePath = flashRoot + L"Modules/RfidScanner/RfidScanner.module";
    else
        archivePath = flashRoot + L"Modules/" + name + L"/" + name + L".module";

    const std::wstring rel = L"Modules/" + name + L"/";
    nonPersistentDir = ramRoot + rel + L"Data/";
    persistentModuleDir = makePersistentModuleDir(rel);
    persistentDir = persistentModuleDir + L"Data/";
    unpackDir = persistentModuleDir;
}

InProcessModuleProxy::~InProcessModuleProxy() {
    FunctionTrace trace(logger, L"~InProcessModuleProxy: " + shown);
    try {
        closeArchive();
    } catch (const std::exception&) {
        // Logged by closeArchive.
    }
    cleanupThread();
    try {
        unload();
    } catch (const std::exception& e) {
        // The library lacks freeModule: it stays loaded rather than run freed code.
        BRONTHEIM_LOG(logger, error,
                      L"module '" + shown + L"' could not be unloaded: " + loggablePeerText(e.what()));
    }
}

std::wstring InProcessModuleProxy::makePersistentModuleDir(const std::wstring& rel) {
    std::wstring configured;
    const int32_t status = getConfigMgr()->getStringParam(L"PersistentModuleDataRoot", configured, L"");
    if (status == CONFIG_SUCCESS) {
        std::wstring expanded;
        if (expandEnvironmentStrings(configured, expanded)) {
            // Module data and libraries go where the configuration says only when it names an
            // absolute folder; a relative one would follow the working directory.
            if (isRooted(expanded))
                return withSeparator(expanded) + rel;
            BRONTHEIM_LOG(logger, warn,
                          L"PersistentModuleDataRoot '" + expanded +
                              L"' is not an absolute path; using the flash root for '" + shown + L"'");
        }
    }
    return flashRoot + rel;
}

void InProcessModuleProxy::fail(const std::wstring& fatalText, const std::string& exceptionText) {
    BRONTHEIM_LOG(logger, fatal, fatalText);
    throw ModuleError(exceptionText);
}

bool InProcessModuleProxy::isBound() const {
    return !moduleRef.expired();
}

std::shared_ptr<InProcessModule> InProcessModuleProxy::lockModule(const wchar_t* lockFailureText,
                                                                  const char* exceptionText) {
    std::shared_ptr<InProcessModule> module = moduleRef.lock();
    if (!module)
        fail(lockFailureText + shown + L"'", exceptionText);
    return module;
}

void InProcessModuleProxy::doSetLogger() {
    auto module =
        lockModule(L"Failed to lock module to set Logger for '", "failed to lock module; cannot set logger");
    BRONTHEIM_LOG(logger, info, L"Setting logger for '" + shown + L"'");
    module->setLogger(loggerRegistry ? loggerRegistry->getLogger(name) : std::shared_ptr<Logger>());
}

void InProcessModuleProxy::doSetDirectories() {
    auto module = lockModule(L"Failed to lock module to set directories for '",
                             "failed to lock module; cannot set directories");
    BRONTHEIM_LOG(logger, info, L"Setting directories for '" + shown + L"'");
    module->setDirectories(persistentDir, nonPersistentDir, persistentModuleDir, persistentModuleDir);
}

void InProcessModuleProxy::doSetServiceDirectory() {
    auto module = lockModule(L"Failed to lock module to set ServiceDirectory for '",
                             "failed to lock module; cannot set service directory");
    BRONTHEIM_LOG(logger, info, L"Setting ServiceDirectory for '" + shown + L"'");
    module->setServiceDirectory(serviceDirectory);
}

void InProcessModuleProxy::doSetupEnvironment() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::doSetupEnvironment");
    auto module =
        lockModule(L"Failed to lock module to configure for '", "failed to lock module; cannot configure");
    BRONTHEIM_LOG(logger, info, L"Setting up environment for '" + shown + L"'");
    auto environment = lookupService<EnvironmentConfigServiceV1>(
        serviceDirectory, EnvironmentConfigServiceV1::REGISTRATION_NAME);
    if (!environment)
        fail(L"Unable to access environment configuration service",
             "Unable to access environment configuration service");
    module->setupEnvironment(environment);
}

void InProcessModuleProxy::doConfigure() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::doConfigure");
    auto module =
        lockModule(L"Failed to lock module to configure for '", "failed to lock module; cannot configure");
    BRONTHEIM_LOG(logger, info, L"Configuring '" + shown + L"'");
    std::map<std::wstring, std::wstring> items;
    if (descriptor) {
        for (const ModuleConfigItem& item : descriptor->configItems)
            items.emplace(item.name, item.value); // a repeated name keeps its first value
    }
    module->configure(items);
}

void InProcessModuleProxy::doRegisterServices() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::doRegisterServices");
    auto module = lockModule(L"Failed to lock module to register services for '",
                             "failed to lock module; cannot register services");
    BRONTHEIM_LOG(logger, info, L"Registering services for '" + shown + L"'");
    module->registerServices();
}

void InProcessModuleProxy::doInitialize() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::doInitialize");
    auto module =
        lockModule(L"Failed to lock module to initialize '", "failed to lock module; cannot initialize");
    BRONTHEIM_LOG(logger, info, L"Initializing '" + shown + L"'");
    module->initialize();
    BRONTHEIM_LOG(logger, info, L"Finished init of: '" + shown + L"'");
}

void InProcessModuleProxy::doRun() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::doRun");
    BRONTHEIM_LOG(logger, info, L"Running '" + shown + L"'");
    if (threadHandle)
        cleanupThread(); // a module runs on one thread at a time
    try {
        threadHandle = std::make_unique<RunThread>(logger, name, moduleRef, runFailed);
    } catch (const std::exception&) {
        fail(L"Failed to create thread for module '" + shown + L"'; last error was " +
                 hex(OSIL::lastOsError()),
             "failed to create thread for module");
    }
    BRONTHEIM_LOG(logger, debug,
                  fmt::format(L"Thread handle is {}", static_cast<const void*>(threadHandle.get())));
    threadHandle->resume();
}

unsigned int InProcessModuleProxy::doGetNumPendingOperations() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::doGetNumPendingOperations");
    std::shared_ptr<InProcessModule> module = moduleRef.lock();
    if (!module) {
        BRONTHEIM_LOG(
            logger, error,
            L"module '" + shown +
                L"' doesn't appear to be active (couldn't get shared pointer); unable to get number of "
                L"pending operations");
        return 0;
    }
    BRONTHEIM_LOG(logger, info, L"getting number of pending operations for '" + shown + L"'...");
    return module->getNumPendingOperations();
}

void InProcessModuleProxy::doShutdown() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::doShutdown: " + shown);
    {
        std::shared_ptr<InProcessModule> module = moduleRef.lock();
        if (!module) {
            BRONTHEIM_LOG(
                logger, warn,
                L"module '" + shown +
                    L"' doesn't appear to be active (couldn't get shared pointer); not shutting it down");
        } else {
            BRONTHEIM_LOG(logger, info, L"shutting down module '" + shown + L"'...");
            try {
                module->shutdown();
            } catch (const std::exception& e) {
                BRONTHEIM_LOG(logger, error,
                              L"module  '" + shown + L"'s shutdown method threw an exception: " +
                                  loggablePeerText(e.what()));
            } catch (...) {
                BRONTHEIM_LOG(logger, error,
                              L"module  '" + shown + L"'s shutdown method threw an unknown exception");
            }
            BRONTHEIM_LOG(logger, info, L"...shutdown " + shown + L"'...complete ");
        }
    }
    cleanupThread();
}

void InProcessModuleProxy::cleanupThread() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::cleanupThread: " + shown);
    if (!threadHandle) {
        BRONTHEIM_LOG(logger, debug, L"skipping cleanup of thread as handle is 0");
        return;
    }
    // The module's shutdown should have ended its run; give it the join window to do so.
    if (threadHandle->join(threadJoinTimeoutMs)) {
        const uint32_t exitCode = threadHandle->getExitCode();
        BRONTHEIM_LOG(logger, info, L"thread already terminated, exit code was " + hexOrZero(exitCode));
        threadHandle.reset();
        return;
    }
    // Threads are never killed: one may hold a lock (the appender lock among them) that the
    // rest of the process needs. It runs on with its object, and its library stays loaded.
    BRONTHEIM_LOG(logger, warn, L"Module: " + shown + L" thread is still active. Terminating");
    BRONTHEIM_LOG(logger, error,
                  L"thread of module '" + shown + L"' did not end within " +
                      ModuleText::decimal(threadJoinTimeoutMs) +
                      L" ms; it is left running and its library stays loaded");
    libraryPinned = true;
    (void)threadHandle.release();
}

void InProcessModuleProxy::unload() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::unload: " + shown);
    if (descriptor && descriptor->dllPath.empty()) {
        if (builtinModules) {
            builtinModules->destroyBuiltinModule(name, logger);
        } else {
            fail(L"Unable to destroy built-in module '" + shown + L"'", "Unable to destroy built-in module");
        }
        return;
    }
    if (!library.isOpen()) {
        BRONTHEIM_LOG(logger, debug, L"skipping unload of module as handle is already 0");
        return;
    }
    if (libraryPinned) {
        // Its thread still runs the library's code, holding the module object.
        BRONTHEIM_LOG(logger, error,
                      L"library of module '" + shown + L"' stays loaded: its thread is still running");
        moduleRef.reset();
        library.release();
        return;
    }
    auto freeModule = reinterpret_cast<FreeModuleFunctionPtr>(library.findSymbol(FREE_MODULE_EXPORT_NAME));
    if (!freeModule) {
        fail(L"Failed to get InProcessModule 'freeModule' function pointer from DLL '" +
                 (descriptor ? descriptor->dllPath : std::wstring()) + L"'; last error was " +
                 hex(OSIL::lastOsError()) + L" (" + library.errorText() + L")",
             "Failed to get InProcessModule 'freeModule' function pointer");
    }
    try {
        FunctionTrace freeTrace(logger, L"InProcessModuleProxy::unload - freeModule: " + shown);
        freeModule();
    } catch (...) {
        // What it threw may be of the library's own type: not carried past its unloading, and
        // the library stays loaded.
        fail(L"freeModule of module '" + shown + L"' threw; its library stays loaded",
             "freeModule of the module threw");
    }
    BRONTHEIM_LOG(logger, info, L"freeing library");
    // Weak references whose count blocks live in the library's code must go before it does:
    // the proxy's own and the directory's entries of the services the module owned.
    moduleRef.reset();
    if (serviceDirectory)
        serviceDirectory->deregisterService(std::shared_ptr<Service>());
    if (library.close()) {
        BRONTHEIM_LOG(logger, info, L"succesfully freed library");
    } else {
        BRONTHEIM_LOG(logger, info,
                      L"failed to free library, last error was " + hex(OSIL::lastOsError()) + L" (" +
                          library.errorText() + L")");
    }
}

} // namespace DidaruzuDovodoro
