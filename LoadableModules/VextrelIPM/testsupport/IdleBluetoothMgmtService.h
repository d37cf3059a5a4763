// A Bluetooth management service that is there and does nothing: enabled and discoverable as its
// flags say, no devices, no channels. Test fakes derive from it and override what they observe.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"

#include <cstdint>
#include <memory>
#include <string>

namespace VextrelTest {

class IdleBluetoothMgmtService : public BluetoothMgmtServiceV1 {
public:
    bool isEnabled() override { return enabled; }
    void enable(bool flag) override { enabled = flag; }
    void disable() override { enabled = false; }
    bool isDiscoverable() override { return discoverable; }
    void enableDiscovery() override {}
    void disableDiscovery() override {}
    void registerListener(std::weak_ptr<BluetoothEventListenerV1>) override {}
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1>) override {}
    void publishCapabilities(const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>&) override {}
    void shutdown() override {}
    uint32_t findDevices(const BtSearchCriteria&, BluetoothSearchListenerV1&) override { return 0; }
    bool revokeLinkKey(const std::wstring&) override { return false; }
    void stopFind(int) override {}
    void registerChannels(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>) override {}
    std::shared_ptr<BluetoothCommChannel> getOrCreateChannel(int) override { return nullptr; }
    bool findChannel(unsigned, std::shared_ptr<BluetoothCommChannel>&) override { return false; }

    bool enabled = true;
    bool discoverable = false;
};

} // namespace VextrelTest
