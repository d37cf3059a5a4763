// "ScannerInterfaceServiceV1": the scanning-device interface. One scanning service implements it
// for its devices; the voice client's aggregate, registered under this name, passes each call on
// to the scanning services it holds.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/SerialScanner/include/ScannerEventListenerV1.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ScannerInterfaceServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"ScannerInterfaceServiceV1";

    virtual std::vector<std::wstring> getAvailableScanningDevices() = 0;
    virtual void selectDefaultScanningDevice(const std::wstring& name) = 0;
    // Milliseconds; -1: no time-out.
    virtual void setScannerTimeout(int32_t timeout) = 0;
    virtual bool isTriggerScannerSupported() = 0;
    virtual void triggerScanner(int32_t timeoutMs) = 0;
    virtual void startScan() = 0;
    virtual void stopScan() = 0;
    virtual void shutdownScanners() = 0;
    virtual void enableScanners() = 0;
    virtual void disableScanners() = 0;
    virtual void registerScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) = 0;
    virtual void unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) = 0;
    // The aggregate's set of scanning services; a scanning service ignores both.
    virtual void addScanningService(std::weak_ptr<ScannerInterfaceServiceV1> service) = 0;
    virtual void removeScanningService(std::weak_ptr<ScannerInterfaceServiceV1> service) = 0;
};

// Scanning services of other makers, used when some module registers one under these names.
class BuiltInScannerInterfaceServiceV1 : public ScannerInterfaceServiceV1 {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"BuiltInScannerInterfaceServiceV1";
};

class RfidScannerInterfaceServiceV1 : public ScannerInterfaceServiceV1 {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"RfidScannerInterfaceServiceV1";
};
