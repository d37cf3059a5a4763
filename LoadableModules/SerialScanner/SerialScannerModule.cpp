// Phases of the serial scanner module.
#include "LoadableModules/SerialScanner/SerialScannerModule.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"

#include <stdexcept>

namespace SerialScanner {

SerialScannerModule::~SerialScannerModule() {
    if (m_service)
        m_service->shutdownScanners();
}

void SerialScannerModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    for (const auto& [name, value] : configItems) {
        if (!m_config.emplace(name, value).second) {
            BRONTHEIM_LOG(getLogger(), error,
                          L"Error storing barcode configuration parameter'" + name + L"'");
            throw std::runtime_error("Error storing barcode configuration parameter");
        }
    }
}

void SerialScannerModule::registerServices() {
    const auto& logger = getLogger();
    std::shared_ptr<DidaruzuDovodoro::Logger> child =
        logger ? logger->getSubLogger(L"SerialScanningSvc") : nullptr;
    if (!child)
        child = logger;
    BRONTHEIM_LOG(child, debug, L"creating serial scanning service");
    m_service = std::make_shared<SerialScannerServiceV1Impl>(child, getServiceDirectory(), m_config);
    BRONTHEIM_LOG(child, debug, L"Registering serial scanning service with service directory");
    if (const auto& directory = getServiceDirectory())
        directory->registerService(SerialScannerInterfaceServiceV1::REGISTRATION_NAME, m_service);
}

void SerialScannerModule::initialize() {
    const auto bluetooth = DidaruzuDovodoro::lookupService<BluetoothMgmtServiceV1>(
        getServiceDirectory(), BluetoothMgmtServiceV1::REGISTRATION_NAME);
    if (!bluetooth) {
        BRONTHEIM_LOG(getLogger(), warn, L"No Bluetooth Mgmt service; can't create printer BT channel");
        return;
    }
    // The scanner channel now exists and is in the channel registry; the service keeps it.
    bluetooth->getOrCreateChannel(BluetoothMgmtServiceV1::BT_SCAN);
}

void SerialScannerModule::shutdown() {
    if (!m_service)
        return;
    if (const auto& directory = getServiceDirectory())
        directory->deregisterService(m_service);
    else
        BRONTHEIM_LOG(getLogger(), warn, L"Unable to de-register as No service directory available");
    m_service->shutdownScanners();
    m_service.reset();
}

} // namespace SerialScanner
