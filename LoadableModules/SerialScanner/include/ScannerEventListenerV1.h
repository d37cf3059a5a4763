// Listener of scan results; scanning services call it on their own reader threads.
#pragma once

#include <cstdint>
#include <string>

class ScannerEventListenerV1 {
public:
    virtual ~ScannerEventListenerV1() = default;
    // One successful scan: the decoded text.
    virtual void scanReceived(const std::wstring& scanData) = 0;
    // A device event number; no scanning service of the system sends it.
    virtual void scanEvent(int32_t) {}
    virtual void scanTimedOut() {}
    virtual void scanCanceled() {}
};
