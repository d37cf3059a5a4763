// One Bluetooth serial-port-profile channel of the channel registry.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothEventListenerV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"

#include <cstdint>
#include <memory>
#include <string>

class BluetoothCommChannel : public CommChannelV2 {
public:
    // The PIN configured for the 48-bit device address; false when there is none.
    virtual bool getPinForAddress(const uint64_t& address, std::string& pin) = 0;
    // The listener is told about this channel's events under channelName.
    virtual void registerListener(std::weak_ptr<BluetoothEventListenerV1> listener,
                                  const std::wstring& channelName) = 0;
    virtual void unregisterListener(std::weak_ptr<BluetoothEventListenerV1> listener) = 0;
};
