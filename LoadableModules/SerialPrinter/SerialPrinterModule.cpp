// Phases of the serial printer module.
#include "LoadableModules/SerialPrinter/SerialPrinterModule.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"

#include <stdexcept>

namespace SerialPrinter {

namespace {

const std::wstring& required(const std::map<std::wstring, std::wstring>& items, const wchar_t* key,
                             const char* what) {
    auto it = items.find(key);
    if (it == items.end())
        throw std::runtime_error(std::string("Missing configuration parameter: ") + what);
    return it->second;
}

} // namespace

void SerialPrinterModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    const std::wstring baud = required(configItems, L"Baud", "baudRate");
    const std::wstring parity = required(configItems, L"Parity", "parity");
    const std::wstring wordLen = required(configItems, L"WordLen", "wordLen");
    const std::wstring stopBits = required(configItems, L"StopBits", "stopBits");
    const auto& logger = getLogger();
    BRONTHEIM_LOG(logger, info,
                  std::wstring(L"Setting serial port config:") + L" baud rate: " + baud + L" parity: " +
                      parity + L" data bits: " + wordLen + L" stop bits: " + stopBits);
    std::shared_ptr<DidaruzuDovodoro::Logger> child =
        logger ? logger->getSubLogger(L"SerialPrintService") : nullptr;
    if (!child)
        child = logger;
    m_service = std::make_shared<SerialPrintServiceImplV1>(child, getServiceDirectory(), baud, parity,
                                                           stopBits, wordLen);
}

void SerialPrinterModule::registerServices() {
    const auto& logger = getLogger();
    const bool logging = isLoggingOn(logger);
    if (const auto& directory = getServiceDirectory(); directory && m_service) {
        if (logging)
            logger->info(L"Registering Printer Service");
        directory->registerService(PrintInterfaceServiceV1::REGISTRATION_NAME, m_service);
    } else if (logging) {
        logger->warn(L"No service directory available - not registering print service");
    }
}

void SerialPrinterModule::initialize() {
    const auto bluetooth = DidaruzuDovodoro::lookupService<BluetoothMgmtServiceV1>(
        getServiceDirectory(), BluetoothMgmtServiceV1::REGISTRATION_NAME);
    if (!bluetooth) {
        BRONTHEIM_LOG(getLogger(), warn, L"No Bluetooth Mgmt service; can't create printer BT channel");
        return;
    }
    // The printer channel now exists and is in the channel registry; the service keeps it.
    bluetooth->getOrCreateChannel(BluetoothMgmtServiceV1::BT_PRINT);
}

void SerialPrinterModule::shutdown() {
    if (!m_service)
        return;
    if (const auto& directory = getServiceDirectory())
        directory->deregisterService(m_service);
    else
        BRONTHEIM_LOG(getLogger(), warn, L"Unable to de-register as No service directory available");
    m_service.reset();
}

} // namespace SerialPrinter
