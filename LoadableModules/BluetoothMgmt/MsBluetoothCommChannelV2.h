// A Bluetooth serial-port-profile channel: its "Bt_" configuration keys become connection
// settings for its connection thread, its transfers go through that thread, and the thread's
// connection events reach the registered listeners.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/BluetoothMgmt/BluetoothStackMgr.h"
#include "LoadableModules/BluetoothMgmt/MsBtConnectionThread.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothCommChannel.h"
#include "Platform/Bluetooth/BtStack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

class ConfigParamSvcV1;

namespace BluetoothMgmt {

class MsBluetoothCommChannelV2 : public BluetoothCommChannel {
public:
    // Creates and starts the connection thread, named after the channel.
    MsBluetoothCommChannelV2(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                             std::shared_ptr<BluetoothStackMgr> stackMgr,
                             std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtStack> stack,
                             std::weak_ptr<ConfigParamSvcV1> configParams, const std::wstring& name,
                             BtChannelTimings timings = {});
    // Stops and joins the connection thread before anything else goes.
    ~MsBluetoothCommChannelV2() override;

    // Every key is checked before any is stored: a 12-character "Bt_Address" that is no address
    // throws std::runtime_error "Couldn't GetBA in getBtAddr" and nothing changes.
    void setConfig(const CommChannelConfig& items) override;
    // The keys set, without the PIN.
    void getConfig(CommChannelConfig& out) override;
    void resetConfig() override;
    int send(const unsigned char* data, int length) override;
    int receive(unsigned char* buffer, int length) override;
    bool purge() override { return false; }
    std::wstring getName() override { return m_name; }
    void logTimeouts() override {}
    bool isOpen() override;
    bool open(int timeoutMs) override;
    bool waitForOpen(int timeoutMs) override;
    bool close() override;
    void setAutoReconnect(bool on) override;

    bool getPinForAddress(const uint64_t& address, std::string& pin) override;
    // Throws std::runtime_error when the pair is registered already.
    void registerListener(std::weak_ptr<BluetoothEventListenerV1> listener,
                          const std::wstring& channelName) override;
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1> listener) override;

    // Called on the connection thread.
    void notifyListeners(const std::wstring& event, const std::wstring& detail);

    // The maximum packet size in force (-1: no limit).
    int32_t getMaxPacketSize();
    // For tests and tools: what the next configuration starts from, and where the thread is.
    BtConnectionSettings getPendingSettings();
    MsBtConnectionThread::State getThreadState();

private:
    using ListenerPair = std::pair<std::weak_ptr<BluetoothEventListenerV1>, std::wstring>;
    struct ListenerOrder {
        bool operator()(const ListenerPair& a, const ListenerPair& b) const {
            if (a.first.owner_before(b.first))
                return true;
            if (b.first.owner_before(a.first))
                return false;
            return a.second < b.second;
        }
    };

    void trace(const wchar_t* mark, const wchar_t* operation);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<MsBtConnectionThread> m_thread;
    std::weak_ptr<ConfigParamSvcV1> m_configParams;
    DidaruzuDovodoro::OSIL::Mutex m_sendLock;
    DidaruzuDovodoro::OSIL::Mutex m_receiveLock;
    // Guards the configuration map; held while the thread reconfigures.
    DidaruzuDovodoro::OSIL::Mutex m_configLock;
    // Guards the listener registry and the last event. Apart from m_configLock because the thread
    // reports while a setConfig or resetConfig holding that lock waits for it.
    DidaruzuDovodoro::OSIL::Mutex m_listenerLock;
    CommChannelConfig m_config;
    std::atomic<int32_t> m_maxPacketSize{-1};
    std::set<ListenerPair, ListenerOrder> m_listeners;
    std::wstring m_lastEvent;
    std::wstring m_lastDetail;
    const std::wstring m_name;
    const BtChannelTimings m_timings;
};

} // namespace BluetoothMgmt
