// Listener of scan results; scanning services call it on their own reader threads.
#pragma once

#include <string>

class ScannerEventListenerV1 {
public:
    virtual ~ScannerEventListenerV1() = default;
    // One successful scan: the decoded text.
    virtual void onScanData(const std::wstring& scanText) = 0;
    // A device event number; the serial scanner never sends it.
    virtual void onScanEvent(int) {}
    virtual void onScanTimeout() {}
    virtual void onScanCanceled() {}
};
