#include "LoadableModules/VextrelIPM/services/ScannerInterfaceServiceImpl.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/SerialScanner/include/SerialScannerInterfaceServiceV1.h"

#include <utility>

namespace VextrelApplication {

using DidaruzuDovodoro::OSIL::Guard;

ScannerInterfaceServiceImpl::ScannerInterfaceServiceImpl(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory)
    : m_logger(std::move(logger)), m_config(DidaruzuDovodoro::lookupService<ConfigParamSvcV1>(
                                       directory, ConfigParamSvcV1::REGISTRATION_NAME)) {}

ScannerInterfaceServiceImpl::~ScannerInterfaceServiceImpl() {
    shutdownScanners();
}

void ScannerInterfaceServiceImpl::logDebug(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, debug, text);
}

void ScannerInterfaceServiceImpl::logInfo(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, info, text);
}

void ScannerInterfaceServiceImpl::logWarn(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, warn, text);
}

void ScannerInterfaceServiceImpl::logError(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, error, text);
}

void ScannerInterfaceServiceImpl::forEachLive(const std::function<void(ScannerInterfaceServiceV1&)>& action) {
    for (const auto& entry : m_services) {
        if (const auto service = entry.lock())
            action(*service);
    }
}

std::vector<std::wstring> ScannerInterfaceServiceImpl::getAvailableScanningDevices() {
    logDebug(L"Enumerating available scanning devices");
    return {};
}

void ScannerInterfaceServiceImpl::selectDefaultScanningDevice(const std::wstring& name) {
    Guard guard(m_lock);
    logDebug(L"Selecting '" + name + L"' as the default scanning device");
    forEachLive([&name](ScannerInterfaceServiceV1& service) { service.selectDefaultScanningDevice(name); });
}

void ScannerInterfaceServiceImpl::setScannerTimeout(int32_t timeout) {
    Guard guard(m_lock);
    logDebug(L"Setting scanner timeout to <" + std::to_wstring(timeout) + L">");
    forEachLive([timeout](ScannerInterfaceServiceV1& service) { service.setScannerTimeout(timeout); });
}

bool ScannerInterfaceServiceImpl::isTriggerScannerSupported() {
    Guard guard(m_lock);
    try {
        if (m_services.empty()) {
            logError(L"No Scanner Service Available. triggerScanner() is not supported.");
            return false;
        }
        for (const auto& entry : m_services) {
            const auto service = entry.lock();
            if (service && service->isTriggerScannerSupported())
                return true;
        }
        logError(L"No registered scanner service supports triggerScanner API");
    } catch (...) {
        logError(L"Unknown exception in isTriggerScannerSupported() ");
    }
    return false;
}

void ScannerInterfaceServiceImpl::triggerScanner(int32_t timeoutMs) {
    Guard guard(m_lock);
    try {
        if (timeoutMs == 0) {
            logWarn(L" Ignoring call to triggerScanner() with timeout of ZERO ms.");
            return;
        }
        if (m_services.empty()) {
            logError(L"No Scanner Service Available. triggerScanner() call ignored.");
            return;
        }
        forEachLive([timeoutMs](ScannerInterfaceServiceV1& service) {
            if (service.isTriggerScannerSupported())
                service.triggerScanner(timeoutMs);
        });
    } catch (...) {
        logError(L"Unknown exception in triggerScanner()");
    }
}

void ScannerInterfaceServiceImpl::scanRequest(const wchar_t* ignoredText, const wchar_t* processingText,
                                              int errorLine, void (ScannerInterfaceServiceV1::*operation)()) {
    Guard guard(m_lock);
    try {
        if (m_services.empty()) {
            logInfo(ignoredText);
            return;
        }
        logDebug(processingText);
        forEachLive([operation](ScannerInterfaceServiceV1& service) { (service.*operation)(); });
    } catch (...) {
        logError(L"Unknown exception. Line:" + std::to_wstring(errorLine));
    }
}

void ScannerInterfaceServiceImpl::startScan() {
    scanRequest(L"Ignoring Scan Request - No Scanner Service Available", L"Processing Scan Request", 191,
                &ScannerInterfaceServiceV1::startScan);
}

void ScannerInterfaceServiceImpl::stopScan() {
    scanRequest(L"Ignoring Stop Scan Request - No Scanner Service Available", L"Processing Stop Scan Request",
                222, &ScannerInterfaceServiceV1::stopScan);
}

void ScannerInterfaceServiceImpl::shutdownScanners() {
    Guard guard(m_lock);
    if (!m_services.empty())
        logDebug(L"Resetting scanner services");
    m_config.reset();
}

void ScannerInterfaceServiceImpl::enableScanners() {
    Guard guard(m_lock);
    try {
        if (const auto config = m_config.lock())
            configureSerialScanner(*config);
        logDebug(L"Enabling all scanners. " + std::to_wstring(m_services.size()) +
                 L" scanning services registered");
        forEachLive([](ScannerInterfaceServiceV1& service) { service.enableScanners(); });
    } catch (...) {
        logError(L"Unknown exception. Line:325");
    }
}

void ScannerInterfaceServiceImpl::disableScanners() {
    Guard guard(m_lock);
    try {
        logDebug(L"Disabling all scanners. " + std::to_wstring(m_services.size()) +
                 L" scanning services registered");
        forEachLive([](ScannerInterfaceServiceV1& service) { service.disableScanners(); });
    } catch (...) {
        logError(L"Unknown exception. Line:351");
    }
}

void ScannerInterfaceServiceImpl::configureSerialScanner(ConfigParamSvcV1& config) {
    Guard guard(m_lock);
    forEachLive([this, &config](ScannerInterfaceServiceV1& service) {
        auto* serial = dynamic_cast<SerialScannerInterfaceServiceV1*>(&service);
        if (!serial) {
            logDebug(L"configureSerialScanner - saw a scanning svc that wasn't serial");
            return;
        }
        serial->restoreScannerDefaults();
        std::string terminators;
        for (const wchar_t* name : {L"BarcodeTermChar1", L"BarcodeTermChar2"}) {
            int32_t value = 0;
            if (config.getParamAsInt(name, value))
                terminators += static_cast<char>(value & 0xFF);
        }
        if (!terminators.empty())
            serial->setEndOfScanChars(terminators);
        int32_t value = 0;
        if (config.getParamAsInt(L"BarcodeMaxTimeScanAhead", value))
            serial->setScanAheadTimeout(value);
        if (config.getParamAsInt(L"BarcodeBufferDataTimeout", value))
            serial->setScanDataBufferTimeout(value);
        if (config.getParamAsInt(L"BarcodeCleanPrefixedChars", value) && value == 1)
            serial->setScanCleanPrefixedChars(true);
        if (config.getParamAsInt(L"BarcodeVerboseDebug", value) && value == 1)
            serial->setScanVerboseDebug(true);
        if (config.getParamAsInt(L"BarcodeCleanNonPrintables", value) && value == 0)
            serial->setScanCleanNonPrintables(false);
        if (config.getParamAsInt(L"BarcodeCharSet", value))
            serial->setScanCharset(value);
    });
}

void ScannerInterfaceServiceImpl::registerScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) {
    Guard guard(m_lock);
    logDebug(L"Registering scanner listener");
    forEachLive(
        [&listener](ScannerInterfaceServiceV1& service) { service.registerScannerListener(listener); });
}

void ScannerInterfaceServiceImpl::unregisterScannerListener(
    std::shared_ptr<ScannerEventListenerV1> listener) {
    Guard guard(m_lock);
    logDebug(L"Unregistering scanner listener");
    forEachLive(
        [&listener](ScannerInterfaceServiceV1& service) { service.unregisterScannerListener(listener); });
}

void ScannerInterfaceServiceImpl::addScanningService(std::weak_ptr<ScannerInterfaceServiceV1> service) {
    Guard guard(m_lock);
    m_services.insert(std::move(service));
}

void ScannerInterfaceServiceImpl::removeScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) {}

} // namespace VextrelApplication
