// Recording fakes of the comm, Bluetooth, headset-pairing, PAN and charger services the pairing,
// comm-port and printer families of the bridge call.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtCfgServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/SerialPortMgr/include/SerialPortMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/BluetoothPanMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/PelterdockConfigServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bridgetest {

// A channel that keeps what it is told.
class FakeChannel : public BluetoothCommChannel {
public:
    explicit FakeChannel(std::wstring name) : name(std::move(name)) {}
    void setConfig(const CommChannelConfig& items) override {
        for (const auto& [key, value] : items)
            config[key] = value;
        ++setConfigCalls;
    }
    void getConfig(CommChannelConfig& out) override { out = config; }
    void resetConfig() override {
        config.clear();
        ++resetCalls;
    }
    int send(const unsigned char*, int length) override { return length; }
    int receive(unsigned char*, int) override { return 0; }
    std::wstring getName() override { return name; }
    bool isOpen() override { return false; }
    bool open(int) override { return false; }
    bool waitForOpen(int) override { return false; }
    bool close() override { return true; }
    void setAutoReconnect(bool on) override { autoReconnect = on; }
    bool getPinForAddress(const uint64_t&, std::string&) override { return false; }
    void registerListener(std::weak_ptr<BluetoothEventListenerV1>, const std::wstring&) override {}
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1>) override {}

    std::wstring name;
    CommChannelConfig config;
    int setConfigCalls = 0;
    int resetCalls = 0;
    bool autoReconnect = true;
};

// The comm-channel manager's two services: proxies by virtual name and the last mapping.
class FakeChannelRegistry : public CommChannelMgmtServiceV1, public CommChannelMgmtCfgServiceV1 {
public:
    std::weak_ptr<CommChannelV1> getCommChannel(const std::wstring& name) override {
        throwFor(mode);
        const auto it = proxies.find(name);
        return it == proxies.end() ? std::weak_ptr<CommChannelV1>() : it->second;
    }
    void addCommChannel(const std::wstring&, std::weak_ptr<CommChannelV1>) override {}
    bool removeCommChannel(const std::wstring&) override { return false; }
    void listPhysicalChannels(std::vector<std::wstring>& out) override { out.clear(); }
    void addProxyPorts(const std::vector<std::wstring>& names) override {
        throwFor(mode);
        addedProxies = names;
        for (const auto& name : names)
            if (!proxies.count(name))
                proxies[name] = std::make_shared<FakeChannel>(name);
    }
    void mapVirtualToPhysical(std::map<std::wstring, std::wstring> map) override {
        throwFor(mode);
        mapped.push_back(std::move(map));
    }

    std::map<std::wstring, std::shared_ptr<FakeChannel>> proxies;
    std::vector<std::wstring> addedProxies;
    std::vector<std::map<std::wstring, std::wstring>> mapped;
    Mode mode = Mode::Normal;
};

// COM ports: every name asked for is recorded and gets a channel.
class FakeSerialPorts : public SerialPortMgmtServiceV1 {
public:
    std::weak_ptr<CommChannelV2> getOrCreatePort(const std::wstring& name) override {
        created.push_back(name);
        auto& port = ports[name];
        if (!port)
            port = std::make_shared<FakeChannel>(name);
        return port;
    }
    bool findPort(const std::wstring& name, std::weak_ptr<CommChannelV2>& out) override {
        const auto it = ports.find(name);
        if (it == ports.end())
            return false;
        out = it->second;
        return true;
    }
    std::vector<std::wstring> created;
    std::map<std::wstring, std::shared_ptr<FakeChannel>> ports;
};

class FakeBluetooth : public VextrelTest::IdleBluetoothMgmtService {
public:
    bool isEnabled() override {
        throwFor(mode);
        return enabled;
    }
    void enable(bool) override {
        calls.push_back(L"enable");
        enabled = true;
    }
    void disable() override {
        calls.push_back(L"disable");
        enabled = false;
    }
    std::shared_ptr<BluetoothCommChannel> getOrCreateChannel(int type) override {
        calls.push_back(L"create " + std::to_wstring(type));
        auto& channel = channels[unsigned(type)];
        if (!channel)
            channel = std::make_shared<FakeChannel>(L"bt" + std::to_wstring(type));
        return channel;
    }
    bool findChannel(unsigned type, std::shared_ptr<BluetoothCommChannel>& channel) override {
        const auto it = channels.find(type);
        if (it == channels.end())
            return false;
        channel = it->second;
        return true;
    }

    std::vector<std::wstring> calls;
    std::map<unsigned, std::shared_ptr<FakeChannel>> channels;
    Mode mode = Mode::Normal;
};

// The headset pairing service recording what it is told, on the audio families' fake.
class FakeHeadsetPairing : public FakeOmbraPairing {
public:
    FakeHeadsetPairing() { manualPairing = false; }
    bool startSearch(bool) override {
        throwFor(mode);
        calls.push_back(L"startSearch");
        return searchAccepted;
    }
    void stopSearch(int seconds) override { calls.push_back(L"stopSearch " + std::to_wstring(seconds)); }
    void setPairingEnabled(bool on) override {
        calls.push_back(on ? L"setPairingEnabled 1" : L"setPairingEnabled 0");
        pairingEnabled = on;
    }
    bool isPairingEnabled() override {
        throwFor(mode);
        return pairingEnabled;
    }
    void setPairedHeadset(std::wstring address, int32_t source, std::wstring name) override {
        calls.push_back(L"setPairing " + address + L" " + std::to_wstring(source) + L" " + name);
    }
    void clearPairing() override { calls.push_back(L"clearPairing"); }
    int32_t getPairingSource() override { return pairingSource; }
    void setCommChannel(std::weak_ptr<CommChannelV1> channel) override {
        const auto locked = channel.lock();
        calls.push_back(L"setCommChannel " + (locked ? locked->getName() : L"-"));
    }
    std::string getHeadsetId() override {
        throwFor(mode);
        return headsetId;
    }
    void enableManualPairing() override {
        calls.push_back(L"enableManualPairing");
        manualPairing = true;
    }
    void disableManualPairing() override {
        calls.push_back(L"disableManualPairing");
        manualPairing = false;
    }
    bool isManualPairingEnabled() override { return manualPairing; }
    bool isAutoPairActive() override { return autoPair; }
    bool isAutoPairConfiguredOn() override { return autoPair; }

    bool pairingEnabled = true;
    bool searchAccepted = true;
    bool autoPair = true;
    int32_t pairingSource = 5;
    std::string headsetId;
    std::vector<std::wstring> calls;
};

class FakeOmbraPower : public DidaruzuDovodoro::OmbraPowerMgmtServiceV1 {
public:
    int32_t getBatteryState() override {
        throwFor(mode);
        return state;
    }
    void registerPowerStatusListener(std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler>) override {}
    void unregisterPowerStatusListener(std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler>) override {
    }
    uint16_t getBatteryLevel() override {
        throwFor(mode);
        return level;
    }
    void setBatteryReplacementThresholds(int32_t, int32_t) override {}
    int32_t getHeadsetGeneration() override { return 0; }

    int32_t state = 2;
    uint16_t level = 3712;
    Mode mode = Mode::Normal;
};

class FakePan : public BluetoothPanMgmtServiceV1 {
public:
    void registerListener(std::shared_ptr<BluetoothEventListenerV1>) override {}
    void unregisterListener(std::shared_ptr<BluetoothEventListenerV1>) override {}
    bool createConnection(const DidaruzuDovodoro::Audio::BtAddress& address, const std::wstring& name,
                          int32_t role) override {
        throwFor(mode);
        calls.push_back(L"create " + address.toText() + L" " + name + L" " + std::to_wstring(role));
        return true;
    }
    void deleteConnection(const PanConnectionInfo& connection) override {
        calls.push_back(L"delete " + connection.address.toText());
    }
    void getConnections(std::vector<PanConnectionInfo>& out) override {
        throwFor(mode);
        out = connections;
    }
    void enable() override { calls.push_back(L"enable"); }
    void disable() override { calls.push_back(L"disable"); }

    std::vector<PanConnectionInfo> connections;
    std::vector<std::wstring> calls;
    Mode mode = Mode::Normal;
};

class FakeCharger : public PelterdockConfigServiceV1 {
public:
    void notifyResponseReceived() override {}
    bool isConfigBad() override { return false; }
    void setCommChannelName(const std::wstring& name) override { channelName = name; }
    std::wstring channelName;
};

class FakeMaintenance : public DidaruzuDovodoro::MaintenanceModeServiceV1 {
public:
    void enterMaintenanceMode() override { active = true; }
    void exitMaintenanceMode() override { active = false; }
    bool isMaintenanceModeActive() override { return active; }
    void registerListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}
    bool active = false;
};

} // namespace bridgetest
