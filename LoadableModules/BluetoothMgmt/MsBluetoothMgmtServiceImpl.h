// The Bluetooth management service over the platform's Bluetooth stack: the no-op stack state,
// device inquiries with their criteria, the channel table of the four serial-port-profile
// channels and the one event listener.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/BluetoothMgmt/BluetoothStackMgr.h"
#include "LoadableModules/BluetoothMgmt/BtClock.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "Platform/Bluetooth/BtStack.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CommChannelMgmtServiceV1;
class ConfigParamSvcV1;

namespace BluetoothMgmt {

class MsBluetoothMgmtServiceImpl : public BluetoothMgmtServiceV1 {
public:
    // Opens the stack the service works on; a BtStackError from it is the failed stack start-up.
    using StackFactory = std::function<std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtStack>()>;

    // The minimum time between the starts of two searches.
    static constexpr uint32_t SEARCH_SPACING_MS = 3000;

    // Throws std::runtime_error "Cannot open up the Bluetooth stack: " + the stack's failure and the
    // OS's reason when the stack cannot start.
    MsBluetoothMgmtServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               const StackFactory& openStack, BtClock clock = {});
    ~MsBluetoothMgmtServiceImpl() override;

    bool isEnabled() override;
    void enable(bool flag) override;
    void disable() override;
    bool isDiscoverable() override;
    void enableDiscovery() override;
    void disableDiscovery() override;
    void registerListener(std::weak_ptr<BluetoothEventListenerV1> listener) override;
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1> listener) override;
    void
    publishCapabilities(const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& env) override;
    void shutdown() override;
    uint32_t findDevices(const BtSearchCriteria& criteria, BluetoothSearchListenerV1& listener) override;
    bool revokeLinkKey(const std::wstring& address) override;
    void stopFind(int seconds) override;
    void registerChannels(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) override;
    std::shared_ptr<BluetoothCommChannel> getOrCreateChannel(int proxyType) override;
    bool findChannel(unsigned proxyType, std::shared_ptr<BluetoothCommChannel>& channel) override;

    // A new channel of that name; exceptions of the construction pass on.
    virtual std::shared_ptr<BluetoothCommChannel>
    createChannel(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                  std::shared_ptr<BluetoothStackMgr> stackMgr, std::weak_ptr<ConfigParamSvcV1> configParams,
                  const std::wstring& name);

    // "bt_scan", "bt_print", "bt_headset", "bt_rfid"; throws std::invalid_argument above 3.
    static std::wstring channelName(unsigned proxyType);

    const std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtStack>& getStack() const {
        return m_stack;
    }

private:
    using Matches = std::vector<BtDeviceRecord>;

    bool matchesCriteria(const BtSearchCriteria& criteria, const BtDeviceRecord& device,
                         DidaruzuDovodoro::Platform::Bluetooth::BtAddr address);
    // Ends the search that is running: the inquiry forgotten, the cancel flag cleared, idle set.
    void endSearch();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtStack> m_stack;
    std::shared_ptr<BluetoothStackMgr> m_stackMgr;
    BtClock m_clock;

    // The service mutex; re-entered by getOrCreateChannel through findChannel.
    std::recursive_mutex m_mutex;
    std::map<std::wstring, std::shared_ptr<BluetoothCommChannel>> m_channels;
    std::weak_ptr<BluetoothEventListenerV1> m_listener;
    std::weak_ptr<ConfigParamSvcV1> m_configParams;
    std::weak_ptr<CommChannelMgmtServiceV1> m_registry;

    // Held for a whole search; neither it nor the service mutex is taken by stopFind.
    std::mutex m_searchLock;
    std::optional<uint64_t> m_lastSearchStart;
    // Guards the search's start and end against stopFind: the idle event, the flag, the inquiry.
    std::mutex m_searchStateLock;
    DidaruzuDovodoro::OSIL::Event m_searchIdle{true, true};
    std::atomic<bool> m_cancel{false};
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtInquiry> m_inquiry;
};

} // namespace BluetoothMgmt
