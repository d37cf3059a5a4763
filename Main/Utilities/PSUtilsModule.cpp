// The built-in utilities module and its process-wide instance.
#include "Main/Utilities/PSUtilsModule.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<PSUtilsModule> g_instance;

std::shared_ptr<DidaruzuDovodoro::Logger> subLogger(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                                                    const wchar_t* suffix) {
    return logger ? logger->getSubLogger(suffix) : nullptr;
}

} // namespace

PSUtilsModule::PSUtilsModule() = default;

PSUtilsModule::~PSUtilsModule() {
    m_resourceMonitor.reset();
    m_encryptionService.reset();
}

void PSUtilsModule::configure(const std::map<std::wstring, std::wstring>&) {}

void PSUtilsModule::registerServices() {
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory = getServiceDirectory();
    if (!directory)
        throw std::runtime_error("PSUtilsModule::registerServices: no service directory");

    debug(L"creating data encryption interface");
    std::wstring deviceId = L"unknown";
    std::wstring swVersion = L"unknown";
    const auto environment = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
        *directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    if (environment) {
        deviceId.clear();
        swVersion.clear();
        environment->getValue(L"Device.Id", deviceId);
        environment->getValue(L"SwVersion.Displayed", swVersion);
    }
    m_encryptionService = std::make_shared<DidaruzuDovodoro::DataEncryptionServiceImpl>(
        subLogger(getLogger(), L"EncryptionService"), deviceId, swVersion);
    debug(L"Registering data encryption service with the service directory");
    directory->registerService(DidaruzuDovodoro::DataEncryptionServiceV1::REGISTRATION_NAME,
                               m_encryptionService);

    debug(L"creating Resource Monitor Service");
    m_resourceMonitor = std::make_shared<ResourceMonitorNotificationServiceV1Impl>(
        subLogger(getLogger(), L"ResourceMonitorNotifyService"), directory);
    debug(L"Registering Resource Monitor with the service directory");
    directory->registerService(DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1::REGISTRATION_NAME,
                               m_resourceMonitor);
}

void PSUtilsModule::initialize() {
    DidaruzuDovodoro::FunctionTrace trace(getLogger(), L"PSUtilsModule::initialize");
}

void PSUtilsModule::shutdown() {
    DidaruzuDovodoro::FunctionTrace trace(getLogger(), L"PSUtilsModule::shutdown");
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory = getServiceDirectory();
    if (!directory) {
        const auto& logger = getLogger();
        BRONTHEIM_LOG(logger, warn, L"Unable to de-register as there are no service directory available");
        return;
    }
    if (m_encryptionService) {
        directory->deregisterService(m_encryptionService);
        m_encryptionService.reset();
    }
    if (m_resourceMonitor) {
        directory->deregisterService(m_resourceMonitor);
        m_resourceMonitor.reset();
    }
}

void PSUtilsModule::debug(const wchar_t* text) {
    const auto& logger = getLogger();
    BRONTHEIM_LOG(logger, debug, text);
}

std::weak_ptr<DidaruzuDovodoro::InProcessModule> createPSUtilsModule() {
    auto module = std::make_shared<PSUtilsModule>();
    std::weak_ptr<DidaruzuDovodoro::InProcessModule> reference = module;
    std::shared_ptr<PSUtilsModule> previous;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        previous = std::exchange(g_instance, std::move(module));
    }
    return reference; // previous is released here, outside the lock
}

void freePSUtilsModule() {
    std::shared_ptr<PSUtilsModule> previous;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        previous = std::move(g_instance);
    }
}

BuiltinModuleFactory psUtilsModuleFactory() {
    return BuiltinModuleFactory{&createPSUtilsModule, &freePSUtilsModule};
}
