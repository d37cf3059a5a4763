// Service "SerialScannerInterfaceServiceV1": a bar-code scanner on a byte channel, with the
// settings of serial scan-data assembly.
#pragma once

#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"

#include <memory>
#include <string>

class SerialScannerInterfaceServiceV1 : public ScannerInterfaceServiceV1 {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"SerialScannerInterfaceServiceV1";

    bool isTriggerScannerSupported() override { return false; }
    void triggerScanner(int32_t) override {}
    void addScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {}
    void removeScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {}

    // End chars CR LF, scan-ahead 100 ms, buffer time-out 750 ms, no prefix cleaning, no verbose
    // debug, no scan time-out.
    virtual void restoreScannerDefaults() = 0;
    virtual void setEndOfScanChars(std::string chars) = 0;
    virtual std::string getEndOfScanChars() = 0;
    virtual void setScanAheadTimeout(int milliseconds) = 0;
    virtual int getScanAheadTimeout() = 0;
    virtual void setScanDataBufferTimeout(int milliseconds) = 0;
    virtual int getScanDataBufferTimeout() = 0;
    virtual void setScanCleanPrefixedChars(bool on) = 0;
    virtual bool getScanCleanPrefixedChars() = 0;
    virtual void setScanVerboseDebug(bool on) = 0;
    virtual bool getScanVerboseDebug() = 0;
    virtual void setScanCleanNonPrintables(bool on) = 0;
    virtual bool getScanCleanNonPrintables() = 0;
    // Windows code page of the scanned bytes (65001 UTF-8).
    virtual void setScanCharset(int codePage) = 0;
    virtual int getScanCharset() = 0;
};
