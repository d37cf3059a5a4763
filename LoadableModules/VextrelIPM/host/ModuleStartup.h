// The voice-client module started in this process as the host program starts it: the module from
// the library's factory, then its phases in the host's order (logger, directories and service
// directory; environment; configuration; service registration; initialisation). A program that
// runs the module or its recognizer without the host uses ModuleProcessHost, which brings the
// minimum the module needs (a service directory, the host's environment service, loggers).
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "Main/Environment/EnvironmentServiceV1Impl.h"

#include <memory>
#include <string>
#include <utility>

namespace VextrelApplication {

class ModuleStartup {
public:
    enum class Phase { None, Created, SetLogger, SetupEnvironment, Configure, RegisterServices, Initialize };

    struct Services {
        std::shared_ptr<DidaruzuDovodoro::Logger> log;
        // The data root, ending with '/': Persistent/, NonPersistent/, Unpack/ and Modules/ below it.
        std::wstring dataRoot;
        std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory;
        std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> environment;
    };

    explicit ModuleStartup(Services services) : m_services(std::move(services)) {}
    // Shuts down what was initialised (a second shutdown finds it done), so the recognizer leaves
    // no engine instance, system audio or thread behind, and frees the module.
    ~ModuleStartup() {
        if (const auto m = module(); m && m_reached >= Phase::Initialize)
            m->shutdown();
        releaseModule();
    }
    ModuleStartup(const ModuleStartup&) = delete;
    ModuleStartup& operator=(const ModuleStartup&) = delete;

    std::shared_ptr<VextrelInProcessModule> module() const { return currentModule(); }

    // The phases not run yet up to and including the named one, in the host's order; a later call
    // goes on from where the last one stopped.
    void startUpTo(Phase last) {
        while (m_reached < last) {
            m_reached = static_cast<Phase>(static_cast<int>(m_reached) + 1);
            runPhase(m_reached);
        }
    }
    Phase reached() const { return m_reached; }

private:
    void runPhase(Phase phase) {
        if (phase == Phase::Created) {
            acquireModule();
            return;
        }
        const auto m = module();
        const std::wstring& root = m_services.dataRoot;
        switch (phase) {
        case Phase::SetLogger:
            m->setLogger(m_services.log);
            m->setDirectories(root + L"Persistent/", root + L"NonPersistent/", root + L"Unpack/",
                              root + L"Modules/");
            m->setServiceDirectory(m_services.directory);
            break;
        case Phase::SetupEnvironment:
            m->setupEnvironment(m_services.environment);
            break;
        case Phase::Configure:
            m->configure({});
            break;
        case Phase::RegisterServices:
            m->registerServices();
            break;
        case Phase::Initialize:
            m_services.directory->allowModuleServiceLookup();
            m->initialize();
            break;
        default:
            break;
        }
    }

    Services m_services;
    Phase m_reached = Phase::None;
};

// The module's host outside the host program: every logger one (by default a null logger), the
// real service directory holding the host's environment service, and the start-up.
class ModuleProcessHost {
public:
    class SingleLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
    public:
        explicit SingleLoggerRegistry(std::shared_ptr<DidaruzuDovodoro::Logger> log)
            : m_log(std::move(log)) {}
        std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring&) override { return m_log; }

    private:
        std::shared_ptr<DidaruzuDovodoro::Logger> m_log;
    };

    ModuleProcessHost(std::wstring dataRoot, std::shared_ptr<DidaruzuDovodoro::Logger> log = nullptr)
        : log(log ? std::move(log) : std::make_shared<DidaruzuDovodoro::NullLogger>(L"VextrelIPM")),
          loggers(std::make_shared<SingleLoggerRegistry>(this->log)),
          directory(std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
              DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME, loggers)),
          environment(std::make_shared<DidaruzuDovodoro::EnvironmentServiceV1Impl>(loggers)),
          startup({this->log, std::move(dataRoot), directory, environment}) {
        directory->allowModuleServiceRegistration();
        directory->registerService(
            DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
            std::static_pointer_cast<DidaruzuDovodoro::EnvironmentServiceV1>(environment));
    }

    std::shared_ptr<DidaruzuDovodoro::Logger> log;
    std::shared_ptr<SingleLoggerRegistry> loggers;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1Impl> environment;
    // Last, so it shuts the module down before the services go.
    ModuleStartup startup;
};

} // namespace VextrelApplication
