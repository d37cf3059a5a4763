// Listener of the headset pairing service's searches.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"

#include <cstdint>
#include <vector>

// Called on the search thread "DRAVO Search" under the pairing service's search-listener lock;
// held weakly, destroyed through their own class. A record's list holds what was found so far.
class OmbraSearchListenerV1 {
public:
    // The result limit, written by the pairing service on every live listener before each
    // onSearchStarted: 1 stop at the first matching headset, -1 no limit.
    int32_t searchMode = 1;

    virtual void onSearchStarted() = 0;
    virtual void onDeviceFound(const BtDeviceRecord& device) = 0;
    virtual void onSearchCancelled(const std::vector<BtDeviceRecord>& devices) = 0;
    virtual void onSearchComplete(const std::vector<BtDeviceRecord>& devices) = 0;
    virtual void onSearchFailed(const std::vector<BtDeviceRecord>& devices) = 0;

protected:
    ~OmbraSearchListenerV1() = default;
};
