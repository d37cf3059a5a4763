// A host for the voice-client module in the test process: the real service directory (seen
// through a recording wrapper), the real environment, the recording platform fakes registered
// under their registration strings, and the host's start-up phases in the host's order.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/host/ModuleStartup.h"
#include "LoadableModules/VextrelIPM/testsupport/RecordingPlatform.h"
#include "Main/Environment/EnvironmentServiceV1Impl.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace VextrelTest {

class CapturingLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
public:
    explicit CapturingLoggerRegistry(std::shared_ptr<testsupport::CapturingLogger> log)
        : log(std::move(log)) {}
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring& name) override {
        return log->namedLogger(name);
    }
    std::shared_ptr<testsupport::CapturingLogger> log;
};

// The real directory; registrations and deregistrations are journalled as
// "directory.register(<name>)" and "directory.deregister(<name>)".
class RecordingDirectory : public DidaruzuDovodoro::ServiceDirectoryV1 {
public:
    RecordingDirectory(std::shared_ptr<DidaruzuDovodoro::LoggerRegistryServiceV1> registry,
                       std::shared_ptr<Journal> journal)
        : m_inner(std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
              DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME, std::move(registry))),
          m_journal(std::move(journal)) {
        m_inner->allowModuleServiceRegistration();
    }
    void registerService(const std::wstring& name,
                         std::shared_ptr<DidaruzuDovodoro::Service> service) override {
        m_inner->registerService(name, service);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.emplace_back(name, service);
        m_journal->add(L"directory.register(" + name + L")");
    }
    unsigned long deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_names.begin(); it != m_names.end();) {
                if (it->second.lock() == service) {
                    m_journal->add(L"directory.deregister(" + it->first + L")");
                    it = m_names.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return m_inner->deregisterService(std::move(service));
    }
    unsigned long deregisterServiceName(const std::wstring& name) override {
        m_journal->add(L"directory.deregister(" + name + L")");
        return m_inner->deregisterServiceName(name);
    }
    std::weak_ptr<DidaruzuDovodoro::Service> lookupService(const std::wstring& name) override {
        return m_inner->lookupService(name);
    }
    void allowModuleServiceRegistration() override {}
    void allowModuleServiceLookup() override { m_inner->allowModuleServiceLookup(); }

private:
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> m_inner;
    std::shared_ptr<Journal> m_journal;
    std::mutex m_mutex;
    std::vector<std::pair<std::wstring, std::weak_ptr<DidaruzuDovodoro::Service>>> m_names;
};

// The platform services a terminal has, each a recording fake; registerAll puts them into the
// directory under their registration strings.
struct RecordingPlatform {
    explicit RecordingPlatform(std::shared_ptr<Journal> journal)
        : keypad(std::make_shared<FakeKeypadService>(journal)),
          systemMessages(std::make_shared<FakeSystemMessageService>(journal)),
          bluetooth(std::make_shared<FakeBluetoothMgmtService>(journal)),
          pan(std::make_shared<FakeBluetoothPanService>(journal)),
          pairing(std::make_shared<FakeOmbraPairingService>(journal)),
          headsetPower(std::make_shared<FakeOmbraPowerMgmtService>(journal)),
          networkPrinter(std::make_shared<FakeNetworkPrinterStatusService>(journal)),
          audioPath(std::make_shared<FakeAudioPathControlService>(journal)),
          audio(std::make_shared<FakeAudioInterface>()) {}

    void registerAll(DidaruzuDovodoro::ServiceDirectoryV1& directory, bool withAudio = true) {
        directory.registerService(DidaruzuDovodoro::R7KeypadServiceV1::REGISTRATION_NAME, keypad);
        directory.registerService(DidaruzuDovodoro::SystemMessageNotificationServiceV1::REGISTRATION_NAME,
                                  systemMessages);
        directory.registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME, bluetooth);
        directory.registerService(BluetoothPanMgmtServiceV1::REGISTRATION_NAME, pan);
        directory.registerService(DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME, pairing);
        directory.registerService(DidaruzuDovodoro::OmbraPowerMgmtServiceV1::REGISTRATION_NAME, headsetPower);
        directory.registerService(DidaruzuDovodoro::NetworkPrinterStatusServiceV1::REGISTRATION_NAME,
                                  networkPrinter);
        directory.registerService(DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME,
                                  audioPath);
        if (withAudio) {
            for (const auto& [name, service] : audio->registrations(audio, true))
                directory.registerService(name, service);
        }
    }

    std::shared_ptr<FakeKeypadService> keypad;
    std::shared_ptr<FakeSystemMessageService> systemMessages;
    std::shared_ptr<FakeBluetoothMgmtService> bluetooth;
    std::shared_ptr<FakeBluetoothPanService> pan;
    std::shared_ptr<FakeOmbraPairingService> pairing;
    std::shared_ptr<FakeOmbraPowerMgmtService> headsetPower;
    std::shared_ptr<FakeNetworkPrinterStatusService> networkPrinter;
    std::shared_ptr<FakeAudioPathControlService> audioPath;
    std::shared_ptr<FakeAudioInterface> audio;
};

// Owns the directory, environment and fakes; the module's start-up (the host's phases) runs over
// them. The process's data root (and registry) is the test's; the module is freed when the host
// goes.
class ModuleTestHost {
public:
    ModuleTestHost() : ModuleTestHost(DidaruzuDovodoro::AdapterWatcherOptions{}) {}
    // The environment's adapter watcher with these options (a test's own adapter table).
    explicit ModuleTestHost(DidaruzuDovodoro::AdapterWatcherOptions adapters)
        : journal(std::make_shared<Journal>()),
          log(std::make_shared<testsupport::CapturingLogger>(testsupport::CapturingLogger::Options{
              .name = L"VextrelIPM", .subLoggers = testsupport::CapturingLogger::SubLoggers::Shared})),
          loggerRegistry(std::make_shared<CapturingLoggerRegistry>(log)),
          directory(std::make_shared<RecordingDirectory>(loggerRegistry, journal)),
          environment(std::make_shared<DidaruzuDovodoro::EnvironmentServiceV1Impl>(loggerRegistry,
                                                                                   std::move(adapters))),
          platform(journal),
          startup({log, DidaruzuDovodoro::OSIL::widen(testsupport::processDataRoot().path() + "/"), directory,
                   environment}) {
        directory->registerService(
            DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
            std::static_pointer_cast<DidaruzuDovodoro::EnvironmentServiceV1>(environment));
        journal->clear();
    }
    // The start-up shuts down what it initialised (a second shutdown finds it done), so the
    // recognizer leaves no engine instance, system audio or thread to the next test.
    ModuleTestHost(const ModuleTestHost&) = delete;
    ModuleTestHost& operator=(const ModuleTestHost&) = delete;

    std::shared_ptr<VextrelApplication::VextrelInProcessModule> module() const {
        return VextrelApplication::currentModule();
    }

    // getModule, then the phases not run yet up to and including the named one, in the host's
    // order; a later call goes on from where the last one stopped.
    using Phase = VextrelApplication::ModuleStartup::Phase;
    void startUpTo(Phase last) { startup.startUpTo(last); }

    std::wstring environmentValue(const std::wstring& key) {
        std::wstring value;
        environment->getValue(key, value);
        return value;
    }
    bool hasEnvironmentValue(const std::wstring& key) {
        std::wstring value;
        return environment->getValue(key, value);
    }

    std::shared_ptr<Journal> journal;
    std::shared_ptr<testsupport::CapturingLogger> log;
    std::shared_ptr<CapturingLoggerRegistry> loggerRegistry;
    std::shared_ptr<RecordingDirectory> directory;
    std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1Impl> environment;
    RecordingPlatform platform;

private:
    // Last: it shuts the module down before the services and fakes go.
    VextrelApplication::ModuleStartup startup;
};

// The module's run on a thread of its own, as the host runs it; with a logger, a fault on it is a
// FATAL line of that logger.
class ModuleRunThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    explicit ModuleRunThread(std::shared_ptr<VextrelApplication::VextrelInProcessModule> module,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger = nullptr)
        : Thread(std::move(logger), "vextrel-run"), m_module(std::move(module)) {}

protected:
    uint32_t run() override { return static_cast<uint32_t>(m_module->run()); }

private:
    std::shared_ptr<VextrelApplication::VextrelInProcessModule> m_module;
};

} // namespace VextrelTest
