// Service "BluetoothManagmentServiceV1" (spelled so): the PC's Bluetooth stack state, device
// inquiries, the four serial-port-profile channels by proxy type and their event listener.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothCommChannel.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothEventListenerV1.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class EnvironmentConfigServiceV1;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

// Criteria of one device inquiry.
struct BtSearchCriteria {
    // Device-name prefixes; empty matches every name.
    std::vector<std::wstring> names;
    // Compared with the start of the 12-digit address; empty matches every address.
    std::wstring addressPrefix;
    // 0 no service check; 3 the serial port profile; any other value the headset's own service.
    int32_t service = 0;
    // The search ends when this many devices matched.
    uint32_t maxMatches = 0;
    // Inquiry length handed to the stack, 1 to 60.
    int32_t inquiryTimeout = 0;
};

// One device found.
struct BtDeviceRecord {
    // A blank followed by address when the stack reports no name.
    std::wstring name;
    // 12 upper-case hexadecimal digits, most significant byte first.
    std::wstring address;
    // The same digits in pairs separated by ':'.
    std::wstring colonAddress;
};

class BluetoothMgmtServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"BluetoothManagmentServiceV1";

    // Proxy types and the channel each selects.
    enum BtProxyType : int32_t { BT_SCAN = 0, BT_PRINT = 1, BT_HEADSET = 2, BT_RFID = 3 };

    // Creation of the service may raise it when the machine has no usable Bluetooth.
    class BluetoothNotSupported : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Listener of findDevices, called on the caller's thread during that call; exactly one of the
    // last three ends every search that did not throw.
    class BluetoothSearchListenerV1 {
    public:
        virtual void onSearchStarted() = 0;
        virtual void onDeviceFound(const BtDeviceRecord& device) = 0;
        virtual void onSearchCancelled(const std::vector<BtDeviceRecord>& matches) = 0;
        virtual void onSearchComplete(const std::vector<BtDeviceRecord>& matches) = 0;
        virtual void onSearchFailed(const std::vector<BtDeviceRecord>& matches) = 0;

    protected:
        ~BluetoothSearchListenerV1() = default;
    };

    virtual bool isEnabled() = 0;
    virtual void enable(bool flag) = 0;
    virtual void disable() = 0;
    virtual bool isDiscoverable() = 0;
    virtual void enableDiscovery() = 0;
    virtual void disableDiscovery() = 0;
    // One listener at a time: a second one while the first still locks throws std::runtime_error
    // "Only 1 Bluetooth listener can be present at a time".
    virtual void registerListener(std::weak_ptr<BluetoothEventListenerV1> listener) = 0;
    virtual void unregisterListener(std::weak_ptr<BluetoothEventListenerV1> listener) = 0;
    // Adds the "Bluetooth.*" capability values to the environment; nothing for an empty pointer.
    virtual void
    publishCapabilities(const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& env) = 0;
    virtual void shutdown() = 0;
    // Synchronous inquiry on the caller's thread; the number of matches. Throws
    // std::invalid_argument when inquiryTimeout is outside 1 to 60.
    virtual uint32_t findDevices(const BtSearchCriteria& criteria, BluetoothSearchListenerV1& listener) = 0;
    virtual bool revokeLinkKey(const std::wstring& address) = 0;
    // Cancels a running findDevices and waits up to that many seconds for it to end.
    virtual void stopFind(int seconds) = 0;
    virtual void registerChannels(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) = 0;
    // The channel of the proxy type, created and added to the channel registry on first use.
    virtual std::shared_ptr<BluetoothCommChannel> getOrCreateChannel(int proxyType) = 0;
    // False when no channel of that type exists yet; a type above 3 throws std::invalid_argument
    // "Invalid proxy type: <type>".
    virtual bool findChannel(unsigned proxyType, std::shared_ptr<BluetoothCommChannel>& channel) = 0;

    // Names the voice client's bridge uses for the last two.
    std::shared_ptr<BluetoothCommChannel> createCommChannel(int proxyType) {
        return getOrCreateChannel(proxyType);
    }
    bool getProxyChannel(unsigned proxyType, std::weak_ptr<CommChannelV1>& channel) {
        std::shared_ptr<BluetoothCommChannel> found;
        if (!findChannel(proxyType, found))
            return false;
        channel = found;
        return true;
    }
};
