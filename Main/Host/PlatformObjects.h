// The host's own services in one aggregate: its constructor is the host's whole start-up after
// the single-instance check (services created and registered, modules started), its destructor
// the whole shutdown.
#pragma once

#include <memory>
#include <string>
#include <vector>

class BuiltinVoiceModuleManager;

namespace DidaruzuDovodoro {

class EnvironmentServiceV1Impl;
class InProcessModuleLoader;
class LanguageSystringServiceV2Impl;
class LoggingServicesImpl;
class PlatformIdeAppender;
class PlatformLogFileAppender;
class R7KeypadServiceImpl;
class ServiceDirectoryV1Impl;
class ServiceSelectorV1Impl;
class StartupLog;

// Construction and teardown run on the host's main thread.
class PlatformObjects {
public:
    // Either returns with every host service registered and every module running, or throws;
    // a failing start-up shuts down the modules already started (last first) before the
    // services are released in reverse declaration order. toolName: none in the host; a tool
    // that runs the host's services gives its name ("bvtask"), and its files are its own
    // (ProgramFiles.h): its log (Log/bvtask.log) and, published to the modules as the
    // environment value TOOL_NAME_ENVIRONMENT_KEY, its default audio output (Audio/bvtask.wav),
    // so that it never rolls the log nor replaces the audio output of a host on the same data root.
    explicit PlatformObjects(const std::wstring& toolName = std::wstring());
    // Never throws; a failure is written to the error stream and teardown goes on.
    ~PlatformObjects();
    PlatformObjects(const PlatformObjects&) = delete;
    PlatformObjects& operator=(const PlatformObjects&) = delete;

private:
    void construct(const std::wstring& toolName);
    void unwindFailedStart() noexcept;
    void endStartupLog() noexcept;

    // Released in reverse order; the directory only observes the services, so it goes after them.
    std::shared_ptr<LoggingServicesImpl> m_loggingServices;
    std::shared_ptr<ServiceDirectoryV1Impl> m_serviceDirectory;
    std::shared_ptr<EnvironmentServiceV1Impl> m_environmentService;
    std::shared_ptr<InProcessModuleLoader> m_moduleLoader;
    std::shared_ptr<R7KeypadServiceImpl> m_keypadService;
    std::shared_ptr<LanguageSystringServiceV2Impl> m_systringService;
    std::shared_ptr<ServiceSelectorV1Impl> m_serviceSelector;
    std::shared_ptr<BuiltinVoiceModuleManager> m_voiceModuleManager;
    std::shared_ptr<PlatformLogFileAppender> m_logFileAppender;
    std::shared_ptr<PlatformIdeAppender> m_ideAppender;
    // Registered only while the constructor runs.
    std::shared_ptr<StartupLog> m_startupLog;
};

// The FATAL log texts of the last start-up that failed in this process, in order (they name what
// was missing, for example the module list's path); empty when none failed.
std::vector<std::wstring> startupFailureTexts();

// A failure that ended a program's start-up (or its run), as the program says it on its error
// stream, each cause once: "<program>: <heading><reason>\n", the reason replaced by the first of
// startupFailureTexts that holds it (it says more: "... module.conf" for "failed to open module
// configuration file"), then "<program>: <text>\n" for each other text that the reason does not
// hold.
std::string startupFailureReport(const std::string& program, const std::string& reason,
                                 const std::string& heading = std::string());

// The modules whose run failed in this process (each failure also sets the shutdown event), in
// order: "module '<name>' failed in run: <what failed>"; empty when none did.
std::vector<std::wstring> moduleRunFailures();

} // namespace DidaruzuDovodoro
