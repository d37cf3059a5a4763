// Start-up and shutdown of the host's services and modules.
#include "Main/Host/PlatformObjects.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/ServiceDirectory/ShutdownTime.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentServiceV1Impl.h"
#include "Main/Host/BuiltinVoiceModuleHook.h"
#include "Main/Host/PlatformIdeAppender.h"
#include "Main/Host/PlatformLogFileAppender.h"
#include "Main/Host/ProgramFiles.h"
#include "Main/Host/SplashWindow.h"
#include "Main/Host/StartupLog.h"
#include "Main/Host/WinSock.h"
#include "Main/Keypad/R7KeypadServiceImpl.h"
#include "Main/ModuleManager/InProcessModuleLoader.h"
#include "Main/RegistryImport/RegistryImport.h"
#include "Main/ServiceSelector/ServiceSelectorV1Impl.h"
#include "Main/Utilities/PSUtilsModule.h"
#include "Main/VoiceModuleManager/BuiltinVoiceModuleManager.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

namespace {

const std::wstring STARS(160, L'*');
const std::wstring HYPHENS(160, L'-');

std::mutex g_failureMutex;
std::vector<std::wstring> g_failureTexts;
std::vector<std::wstring> g_runFailures;

// On the failed module's run thread.
void recordRunFailure(const std::wstring& module, const std::wstring& failure) {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    g_runFailures.push_back(L"module '" + module + L"' failed in run: " + failure);
}

void reportTeardownFailure(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

PlatformObjects::PlatformObjects(const std::wstring& toolName) {
    try {
        construct(toolName);
    } catch (...) {
        unwindFailedStart();
        throw;
    }
}

void PlatformObjects::construct(const std::wstring& toolName) {
    // 1-3: logging, and the host's two appenders with the settings known so far. Until the log
    // file exists the start-up log keeps what is logged (bounded, see StartupLog).
    m_loggingServices = std::make_shared<LoggingServicesImpl>();
    m_startupLog = std::make_shared<StartupLog>();
    m_loggingServices->addAppender(m_startupLog);
    m_logFileAppender =
        std::make_shared<PlatformLogFileAppender>(m_loggingServices, ownLogFileName(toolName));
    m_logFileAppender->setStartupLog(m_startupLog);
    m_logFileAppender->refresh();
    m_ideAppender = std::make_shared<PlatformIdeAppender>(m_loggingServices);
    m_ideAppender->refresh();

    std::shared_ptr<Logger> logger = m_loggingServices->getLogger(L"STARTUP");
    logger->info(STARS);

    // 5-6: the directory, and the logging services under their other two names.
    m_serviceDirectory = std::make_shared<ServiceDirectoryV1Impl>(LoggerRegistryServiceV1::REGISTRATION_NAME,
                                                                  m_loggingServices);
    m_serviceDirectory->registerService(
        AppenderRegistryServiceV1::REGISTRATION_NAME,
        std::static_pointer_cast<AppenderRegistryServiceV1>(m_loggingServices));
    m_serviceDirectory->registerService(LoggerControlServiceV1::REGISTRATION_NAME,
                                        std::static_pointer_cast<LoggerControlServiceV1>(m_loggingServices));

    // 7-10: the flash root, published as a temporary parameter.
    logger->info(L"Reading flash root");
    std::shared_ptr<ConfigMgr> configMgr = getConfigMgr();
    configMgr->setLogger(m_loggingServices->getLogger(L"ConfigMgr"));
    std::wstring flashRoot = OSIL::getDataRoot();
    if (flashRoot.empty() || (flashRoot.back() != L'\\' && flashRoot.back() != L'/')) {
        logger->warn(L"Root did not end in slash; adding it");
        flashRoot += L'/';
    }
    flashRoot += L"Common/";
    configMgr->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, OSIL::getFlashRootKeyName(), flashRoot);
    logger->info(L"Flash root is " + flashRoot);
    // The events and the single-instance lock are in place by now; where, when not the session's.
    if (const std::string note = OSIL::runtimeFolderPlace().note; !note.empty())
        logger->info(OSIL::widen(note));

    // 11-13: the registry configuration file, then the logging settings it may carry. The import
    // writes the registry directly, so Configuration.txt is written after it, from what the
    // sources hold: written before, it would miss what the import put there, and the next start
    // would clear the sources it names.
    setKeyPrefixSubstitution("HKEY_LOCAL_MACHINE\\Brontheim", "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice");
    logger->info(L"Importing file");
    const bool newConfigFile = IMPORTREG_importFile(flashRoot, m_loggingServices->getLogger(L"IMPORT_REG"));
    configMgr->writeConfigFile();
    m_logFileAppender->refresh();
    m_ideAppender->refresh();

    unsigned long lastShutdownMs = 0;
    if (readShutdownTime(lastShutdownMs)) {
        BRONTHEIM_LOG(logger, debug, fmt::format(L"Last shutdown took {} ms", lastShutdownMs));
    } else {
        logger->debug(L"Last shutdown duration not available.");
    }

    // 15-16: the environment, before any module can read it.
    m_environmentService = std::make_shared<EnvironmentServiceV1Impl>(m_loggingServices);
    if (newConfigFile) {
        logger->info(L"Imported a new config file. Setting env svc flag.");
        m_environmentService->addStaticValue(L"ConfigFileHasBeenUpdated", L"true");
    }
    if (!toolName.empty())
        m_environmentService->addStaticValue(TOOL_NAME_ENVIRONMENT_KEY, toolName);
    m_serviceDirectory->registerService(EnvironmentServiceV1::REGISTRATION_NAME,
                                        std::static_pointer_cast<EnvironmentServiceV1>(m_environmentService));
    m_serviceDirectory->registerService(
        EnvironmentConfigServiceV1::REGISTRATION_NAME,
        std::static_pointer_cast<EnvironmentConfigServiceV1>(m_environmentService));

    // 17-18: keypad and language strings.
    m_keypadService = std::make_shared<R7KeypadServiceImpl>(m_loggingServices->getLogger(L"KeypadService"));
    m_serviceDirectory->registerService(R7KeypadServiceV1::REGISTRATION_NAME,
                                        std::static_pointer_cast<R7KeypadServiceV1>(m_keypadService));
    m_serviceDirectory->registerService(
        R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME,
        std::static_pointer_cast<R7KeypadDeviceRegistryServiceV1>(m_keypadService));
    m_systringService =
        std::make_shared<LanguageSystringServiceV2Impl>(m_loggingServices->getLogger(L"SystringSvc"));
    m_serviceDirectory->registerService(LanguageSystringServiceV2::REGISTRATION_NAME, m_systringService);

    // 19: the built-in voice module, kept outside the aggregate; progress reports go to the log.
    createBuiltinVoiceModule(m_loggingServices->getLogger(L"Tts"), m_serviceDirectory);
    setSplashProgressLogger(logger);

    // 20-23: voice modules. module.conf lies in the RAM root's "Bin" folder, where the loader reads it.
    m_voiceModuleManager =
        std::make_shared<BuiltinVoiceModuleManager>(OSIL::getDataRoot() + L"Bin", flashRoot + L"Modules",
                                                    m_loggingServices->getLogger(L"VoiceModuleMgr"));
    std::wstring language;
    if (OSIL::getCommandLineSwitchValue(OSIL::getProcessCommandLine(), L"-l", language))
        m_voiceModuleManager->activateVoiceModule(L"VoiceModule_" + language + L".module", std::wstring());
    std::vector<VoiceModuleInfo> voiceModules;
    m_voiceModuleManager->getVoiceModules(voiceModules);
    const std::wstring voiceModuleCount = std::to_wstring(voiceModules.size());
    m_environmentService->addStaticValue(L"FileSystem.MaxNumCachedVoiceModules", voiceModuleCount);
    m_environmentService->addStaticValue(L"FileSystem.NumBuiltInVoiceModules", voiceModuleCount);
    m_serviceDirectory->registerService(VoiceModuleManagerServiceV1::REGISTRATION_NAME, m_voiceModuleManager);

    // 24-26: selector and loader; then modules may register services.
    m_serviceSelector = std::make_shared<ServiceSelectorV1Impl>(
        m_serviceDirectory, m_loggingServices->getLogger(L"ServiceSelector"));
    m_serviceDirectory->registerService(ServiceSelectorV1::REGISTRATION_NAME, m_serviceSelector);
    ModuleHostSupport support;
    support.startWinSock = &startWinSock;
    support.setProgress = &setProgress;
    support.runFailed = &recordRunFailure;
    support.builtinModules =
        std::make_shared<BuiltinModuleTable>(psUtilsModuleFactory(), builtinVoiceModuleFactory());
    m_moduleLoader = std::make_shared<InProcessModuleLoader>(m_loggingServices, m_serviceDirectory, support);
    m_serviceDirectory->registerService(InProcessModuleLoaderServiceV2::REGISTRATION_NAME, m_moduleLoader);
    m_serviceDirectory->allowModuleServiceRegistration();

    // 27-28: the modules, then the keys.
    try {
        m_moduleLoader->bootstrapModules();
    } catch (...) {
        m_loggingServices->flushAllAppenders();
        throw;
    }
    m_keypadService->enableKeys();
    // A start without a log file (logging off, as with a refused configuration on a new data root)
    // still tells what it refused: its ERROR and FATAL lines go to the error stream.
    if (!m_startupLog->handedOver())
        m_startupLog->writeTo(stderr, LOG_LEVEL_ERROR);
    endStartupLog();
}

void PlatformObjects::endStartupLog() noexcept {
    if (!m_startupLog)
        return;
    try {
        m_loggingServices->removeAppender(m_startupLog);
    } catch (...) {
    }
    m_startupLog->close();
    m_startupLog.reset();
}

// Modules that started must be shut down (last first) before the loader unbinds them, and the
// log lines of the failed start-up must reach the files.
void PlatformObjects::unwindFailedStart() noexcept {
    try {
        if (m_moduleLoader)
            m_moduleLoader->shutdownAllModules();
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "PlatformObjects: Exception thrown while shutting down after a failed start: %s\n",
                     e.what());
    } catch (...) {
        std::fputs("PlatformObjects: Unknown exception thrown while shutting down after a failed start\n",
                   stderr);
    }
    try {
        if (m_loggingServices)
            m_loggingServices->flushAllAppenders();
    } catch (...) {
    }
    // Without a log file the lines of the start-up go to the error stream.
    if (m_startupLog) {
        try {
            m_startupLog->writeTo(stderr);
            std::lock_guard<std::mutex> lock(g_failureMutex);
            g_failureTexts = m_startupLog->fatalTexts();
        } catch (...) {
        }
        endStartupLog();
    }
    std::fflush(stderr);
}

std::vector<std::wstring> startupFailureTexts() {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    return g_failureTexts;
}

std::string startupFailureReport(const std::string& program, const std::string& reason,
                                 const std::string& heading) {
    std::string cause = reason;
    std::string others;
    for (const std::wstring& fatal : startupFailureTexts()) {
        const std::string text = OSIL::narrow(fatal);
        if (reason.find(text) != std::string::npos)
            continue;
        if (cause == reason && text.find(reason) != std::string::npos)
            cause = text;
        else
            others += program + ": " + text + "\n";
    }
    return program + ": " + heading + cause + "\n" + others;
}

std::vector<std::wstring> moduleRunFailures() {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    return g_runFailures;
}

PlatformObjects::~PlatformObjects() {
    try {
        getConfigMgr()->setLogger(std::make_shared<NullLogger>(L"ConfigMgr"));
        std::shared_ptr<Logger> logger = m_loggingServices->getLogger(L"SHUTDOWN");
        logger->info(HYPHENS);
        releaseBuiltinVoiceModuleTts();
        m_moduleLoader->shutdownAllModules();
        releaseBuiltinVoiceModule();
        logger->info(STARS);
        logger->debug(L"Flushing Logger(s) after shutdown");
        m_loggingServices->flushAllAppenders();
        logger->debug(L"Done");
        m_logFileAppender->stop();
        m_ideAppender->stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "~PlatformObjects(): Exception thrown during shutdown: %s\n", e.what());
        std::fflush(stderr);
    } catch (...) {
        reportTeardownFailure("~PlatformObjects(): Unknown exception thrown during shutdown");
    }
}

} // namespace DidaruzuDovodoro
