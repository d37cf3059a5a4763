// The scanning-device interface: device selection, scan control, power and one event listener.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/SerialScanner/ScannerEventListenerV1.h"

#include <memory>
#include <string>
#include <vector>

class ScannerInterfaceServiceV1 : public DidaruzuDovodoro::Service {
public:
    virtual std::vector<std::wstring> enumerateDevices() = 0;
    virtual void setDefaultDevice(const std::wstring& name) = 0;
    // -1: no time-out.
    virtual void setScanTimeout(int milliseconds) = 0;
    virtual bool supportsTriggerScanner() = 0;
    virtual void triggerScanner(int milliseconds) = 0;
    virtual void startScan() = 0;
    virtual void stopScan() = 0;
    virtual void shutdownScanner() = 0;
    virtual void enableScanners() = 0;
    virtual void disableScanners() = 0;
    virtual void registerListener(std::shared_ptr<ScannerEventListenerV1> listener) = 0;
    virtual void unregisterListener(std::shared_ptr<ScannerEventListenerV1> listener) = 0;
    virtual void addScannerService(std::weak_ptr<ScannerInterfaceServiceV1> service) = 0;
    virtual void removeScannerService(std::weak_ptr<ScannerInterfaceServiceV1> service) = 0;
};
