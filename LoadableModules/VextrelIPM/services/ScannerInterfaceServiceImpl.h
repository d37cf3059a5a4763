// "ScannerInterfaceServiceV1": the aggregate of the scanning services the module found; each call
// goes to every live one, and the bar-code parameters reach the serial scanners before they are
// switched on.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace VextrelApplication {

class ScannerInterfaceServiceImpl : public ScannerInterfaceServiceV1 {
public:
    // Looks up the configuration parameter service once.
    ScannerInterfaceServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);
    ~ScannerInterfaceServiceImpl() override;
    ScannerInterfaceServiceImpl(const ScannerInterfaceServiceImpl&) = delete;
    ScannerInterfaceServiceImpl& operator=(const ScannerInterfaceServiceImpl&) = delete;

    // Always empty: the aggregate owns no device.
    std::vector<std::wstring> getAvailableScanningDevices() override;
    void selectDefaultScanningDevice(const std::wstring& name) override;
    // Passed to every live service.
    void setScannerTimeout(int32_t timeout) override;
    bool isTriggerScannerSupported() override;
    // Triggers every live service that supports triggering; a time-out of 0 is ignored.
    void triggerScanner(int32_t timeoutMs) override;
    void startScan() override;
    void stopScan() override;
    // Forgets the configuration service; the services themselves are not called.
    void shutdownScanners() override;
    // Applies the bar-code parameters to the serial scanners first.
    void enableScanners() override;
    void disableScanners() override;
    // A service's refusal (the serial scanner holds one listener) reaches the caller.
    void registerScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) override;
    void unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) override;
    // A service already held is not added twice.
    void addScanningService(std::weak_ptr<ScannerInterfaceServiceV1> service) override;
    // Does nothing: the set stays as the module built it.
    void removeScanningService(std::weak_ptr<ScannerInterfaceServiceV1> service) override;
    // Restores each serial scanner's defaults, then applies the "Barcode" scanner parameters.
    void configureSerialScanner(ConfigParamSvcV1& config);

private:
    using ServiceRef = std::weak_ptr<ScannerInterfaceServiceV1>;

    // Calls action on every live service in set order; the caller holds the lock.
    void forEachLive(const std::function<void(ScannerInterfaceServiceV1&)>& action);
    // startScan and stopScan: ignored without services, errors logged with their line number.
    void scanRequest(const wchar_t* ignoredText, const wchar_t* processingText, int errorLine,
                     void (ScannerInterfaceServiceV1::*operation)());
    void logDebug(const std::wstring& text);
    void logInfo(const std::wstring& text);
    void logWarn(const std::wstring& text);
    void logError(const std::wstring& text);

    std::set<ServiceRef, std::owner_less<ServiceRef>> m_services;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<ConfigParamSvcV1> m_config;
};

} // namespace VextrelApplication
