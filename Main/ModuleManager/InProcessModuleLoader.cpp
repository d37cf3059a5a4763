// The module loader: module list, start-up phases, shutdown and the loader service.
#include "Main/ModuleManager/InProcessModuleLoader.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/ModuleManager/ModuleProxyText.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"

#include <exception>
#include <fstream>
#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

constexpr const wchar_t* LOADER_LOGGER_NAME = L"DidaruzuDovodoro::InProcessModuleLoader";
constexpr const wchar_t* TRIM_SET = L" \t\n\r";

std::wstring trim(const std::wstring& line) {
    const size_t first = line.find_first_not_of(TRIM_SET);
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t last = line.find_last_not_of(TRIM_SET);
    return line.substr(first, last - first + 1);
}

// One byte per character; module names are plain ASCII.
std::wstring widenBytes(const std::string& bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes)
        text += static_cast<wchar_t>(c);
    return text;
}

} // namespace

// Every call that reaches a module's code goes through here. A ModuleError is the proxy's own,
// logged already; anything else was thrown by the module (or while binding it) and its type may
// live in the module's library, which a failed start-up unloads before the host's handlers
// compare types with the exception: it is logged and replaced, still inside the handler here,
// by a ModuleError carrying its text.
template <class Call>
auto InProcessModuleLoader::callModule(InProcessModuleProxy& proxy, const wchar_t* operation, Call&& call) {
    std::string text;
    try {
        return call();
    } catch (const ModuleError&) {
        throw;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unknown exception";
    }
    // The name comes from module.conf or a caller, the text from the module: both as log lines
    // show outside text, since the failure also reaches the terminal.
    const std::string failure = "module '" + loggablePeerTextUtf8(proxy.getName()) + "' failed in " +
                                OSIL::narrow(operation) + ": " + loggablePeerTextUtf8(text);
    BRONTHEIM_LOG(logger, fatal, OSIL::widen(failure));
    throw ModuleError(failure);
}

void InProcessModuleLoader::runPhase(void (InProcessModuleProxy::*phase)(), const wchar_t* operation) {
    for (const auto& proxy : modules)
        callModule(*proxy, operation, [&] { ((*proxy).*phase)(); });
}

InProcessModuleLoader::InProcessModuleLoader(std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry_,
                                             std::shared_ptr<ServiceDirectoryV1> serviceDirectory_,
                                             ModuleHostSupport support_)
    : loggerRegistry(std::move(loggerRegistry_)), serviceDirectory(std::move(serviceDirectory_)),
      support(std::move(support_)) {
    if (loggerRegistry)
        logger = loggerRegistry->getLogger(LOADER_LOGGER_NAME);
}

InProcessModuleLoader::~InProcessModuleLoader() {
    // Never unbind a module whose services and threads are still live.
    if (modules.empty())
        return;
    try {
        shutdownAllModules();
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(logger, error, L"shutting down modules failed: " + loggablePeerText(e.what()));
    } catch (...) {
        BRONTHEIM_LOG(logger, error, L"shutting down modules failed");
    }
}

void InProcessModuleLoader::progress(unsigned position, unsigned maximum) {
    if (support.setProgress)
        support.setProgress(position, maximum);
}

std::shared_ptr<InProcessModuleProxy> InProcessModuleLoader::createProxy(const std::wstring& name) {
    // The logger's name is part of each of its lines.
    std::shared_ptr<Logger> moduleLogger =
        logger ? logger->getSubLogger(loggablePeerText(name)) : std::shared_ptr<Logger>();
    return std::make_shared<InProcessModuleProxy>(moduleLogger, name, loggerRegistry, serviceDirectory,
                                                  support);
}

std::vector<std::wstring> InProcessModuleLoader::getModuleNames() const {
    std::vector<std::wstring> names;
    for (const auto& proxy : modules) {
        if (proxy)
            names.push_back(proxy->getName());
    }
    return names;
}

void InProcessModuleLoader::bootstrapModules() {
    BRONTHEIM_LOG(logger, info, L"bootstrapping modules");
    auto environment =
        lookupService<EnvironmentServiceV1>(serviceDirectory, EnvironmentServiceV1::REGISTRATION_NAME);
    if (!environment) {
        BRONTHEIM_LOG(logger, fatal,
                      L"Unable to access environment service; cannot locate module configuration file");
        throw std::runtime_error("Unable to access environment service");
    }
    std::wstring ramRoot;
    environment->getValue(L"FileSystem.RamRoot", ramRoot);
    environment.reset();
    if (!ramRoot.empty() && ramRoot.back() != L'/' && ramRoot.back() != L'\\')
        ramRoot += L'/';
    readModuleList(ramRoot + L"Bin/module.conf");
}

void InProcessModuleLoader::readModuleList(const std::wstring& path) {
    std::ifstream file(OSIL::nativePath(path), std::ios::binary);
    if (!file) {
        BRONTHEIM_LOG(logger, fatal, L"failed to open module configuration file " + path);
        throw std::runtime_error("failed to open module configuration file");
    }
    int runAsMeridane = 1;
    getConfigMgr()->getIntParam(L"RunAsMeridane", runAsMeridane, 1);
    const bool meridane = runAsMeridane != 0;

    std::string bytes;
    while (std::getline(file, bytes)) {
        const std::wstring line = trim(widenBytes(bytes));
        if (line.empty()) {
            BRONTHEIM_LOG(logger, debug, L"skipping blank line in module configuration file");
            continue;
        }
        if (line.front() == L'#') {
            BRONTHEIM_LOG(logger, info, L"skipping commented-out module " + loggablePeerText(line));
            continue;
        }
        if (meridane && line == L"VextrelInProcessModule_Client")
            continue;
        if (!meridane && (line == L"TaskRunner" || line == L"VextrelInProcessModule_Meridane"))
            continue;
        BRONTHEIM_LOG(logger, info,
                      L"adding module file '" + loggablePeerText(line) + L"' to list to be loaded");
        modules.push_back(createProxy(line));
    }
    // The file stays open while the modules start, as the voice-module manager expects.
    startAllModules();
}

void InProcessModuleLoader::startAllModules() {
    BRONTHEIM_LOG(logger, info, L"starting up modules");
    try {
        progress(1, 10);
        runPhase(&InProcessModuleProxy::load, L"load");

        progress(2, 10);
        if (auto manager = lookupService<VoiceModuleManagerServiceV1>(
                serviceDirectory, VoiceModuleManagerServiceV1::REGISTRATION_NAME))
            manager->registerBuiltinVoiceModules();
        runPhase(&InProcessModuleProxy::doSetLogger, L"setLogger");

        progress(3, 10);
        runPhase(&InProcessModuleProxy::doSetDirectories, L"setDirectories");

        progress(4, 10);
        runPhase(&InProcessModuleProxy::doSetServiceDirectory, L"setServiceDirectory");

        progress(5, 10);
        runPhase(&InProcessModuleProxy::doSetupEnvironment, L"setupEnvironment");

        progress(6, 10);
        runPhase(&InProcessModuleProxy::doConfigure, L"configure");

        progress(7, 10);
        runPhase(&InProcessModuleProxy::doRegisterServices, L"registerServices");

        progress(8, 10);
        if (serviceDirectory)
            serviceDirectory->allowModuleServiceLookup();
        if (support.startWinSock)
            support.startWinSock();
        runPhase(&InProcessModuleProxy::doInitialize, L"initialize");

        progress(9, 10);
        runPhase(&InProcessModuleProxy::doRun, L"run");

        progress(10, 10);
    } catch (...) {
        // Modules that have registered services or run threads must stop before any library
        // is unloaded: shut them down in reverse order, end their threads, then unbind them.
        BRONTHEIM_LOG(logger, error,
                      L"start-up of modules failed; shutting down the modules already started");
        try {
            shutdownAllModules();
        } catch (const std::exception& e) {
            BRONTHEIM_LOG(logger, error, L"shutting down modules failed: " + loggablePeerText(e.what()));
        } catch (...) {
            BRONTHEIM_LOG(logger, error, L"shutting down modules failed");
        }
        throw;
    }
}

void InProcessModuleLoader::shutdownAllModules() {
    BRONTHEIM_LOG(logger, info, L"shutting down modules");
    const unsigned total = static_cast<unsigned>(2 * modules.size());
    unsigned step = 0;
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        if (*it)
            (*it)->doShutdown();
        progress(++step, total);
    }
    if (auto environment = lookupService<EnvironmentConfigServiceV1>(
            serviceDirectory, EnvironmentConfigServiceV1::REGISTRATION_NAME))
        environment->removeAll();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        it->reset();
        progress(++step, total);
    }
    modules.clear();
}

unsigned int InProcessModuleLoader::getNumPendingOperations() {
    BRONTHEIM_LOG(logger, info, L"getting number of pending operations on modules...");
    unsigned int sum = 0;
    for (const auto& proxy : modules) {
        if (proxy)
            sum += callModule(*proxy, L"getNumPendingOperations",
                              [&] { return proxy->doGetNumPendingOperations(); });
    }
    BRONTHEIM_LOG(logger, info, L"...number of pending operations is " + ModuleText::decimal(sum));
    return sum;
}

void InProcessModuleLoader::startOneModule(InProcessModuleProxy& proxy) {
    callModule(proxy, L"load", [&] { proxy.load(); });
    callModule(proxy, L"setLogger", [&] { proxy.doSetLogger(); });
    callModule(proxy, L"setDirectories", [&] { proxy.doSetDirectories(); });
    callModule(proxy, L"setServiceDirectory", [&] { proxy.doSetServiceDirectory(); });
    callModule(proxy, L"setupEnvironment", [&] { proxy.doSetupEnvironment(); });
    callModule(proxy, L"configure", [&] { proxy.doConfigure(); });
    callModule(proxy, L"registerServices", [&] { proxy.doRegisterServices(); });
    callModule(proxy, L"initialize", [&] { proxy.doInitialize(); });
    callModule(proxy, L"run", [&] { proxy.doRun(); });
}

void InProcessModuleLoader::replaceModule(const std::wstring& newName, const std::wstring& oldName) {
    if (newName.empty()) {
        BRONTHEIM_LOG(logger, warn, L"No voice module found in the module.conf");
        throw std::exception();
    }
    auto it = modules.begin();
    for (; it != modules.end(); ++it) {
        if (*it && OSIL::equalsNoCase((*it)->getName(), oldName))
            break;
    }
    if (it == modules.end()) {
        BRONTHEIM_LOG(logger, warn,
                      L"Unable to locate a loaded module matching the name '" + loggablePeerText(oldName) +
                          L"'");
        throw std::exception();
    }
    BRONTHEIM_LOG(logger, info,
                  L"Shutting down the old voice module named '" + loggablePeerText((*it)->getName()) + L"'");
    (*it)->doShutdown();
    callModule(**it, L"unload", [&] { (*it)->unload(); });
    (*it)->deleteFiles();
    *it = createProxy(newName);
    startOneModule(**it);
}

void InProcessModuleLoader::startModule(const std::wstring& name) {
    BRONTHEIM_LOG(logger, info, L"starting module: " + loggablePeerText(name));
    modules.push_back(createProxy(name));
    startOneModule(*modules.back());
}

void InProcessModuleLoader::stopModule(const std::wstring& name) {
    BRONTHEIM_LOG(logger, info, L"stopping module: " + loggablePeerText(name));
    for (auto it = modules.begin(); it != modules.end(); ++it) {
        if (!*it || (*it)->getName() != name)
            continue;
        (*it)->doShutdown();
        callModule(**it, L"unload", [&] { (*it)->unload(); });
        (*it)->deleteFiles();
        modules.erase(it);
        return;
    }
}

} // namespace DidaruzuDovodoro
