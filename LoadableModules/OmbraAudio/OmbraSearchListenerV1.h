// Listener of the headset pairing service's searches.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"

#include <cstdint>
#include <vector>

// Called under the pairing service's lock; listeners are destroyed through their own class.
class OmbraSearchListenerV1 {
public:
    // Written by the pairing service before every onSearchStarted: 1 or -1, telling the two kinds
    // of search apart.
    int32_t searchMode = 1;

    virtual void onSearchStarted() = 0;
    virtual void onDeviceFound(const BtDeviceRecord& device) = 0;
    virtual void onSearchCancelled(const std::vector<BtDeviceRecord>& devices) = 0;
    virtual void onSearchComplete(const std::vector<BtDeviceRecord>& devices) = 0;
    virtual void onSearchFailed(const std::vector<BtDeviceRecord>& devices) = 0;

protected:
    ~OmbraSearchListenerV1() = default;
};
