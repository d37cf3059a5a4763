// Fakes for the Bluetooth management service's tests: channels that record their listeners, a
// service whose channels are those fakes, a recording registry, environment and search listener,
// and a stepped clock.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/MsBluetoothMgmtServiceImpl.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace servicetest {

// A stack with no adapter: every request is refused with ENODEV.
class NoAdapterStack : public DidaruzuDovodoro::Platform::Bluetooth::BtStack {
public:
    using BtAddr = DidaruzuDovodoro::Platform::Bluetooth::BtAddr;
    using Uuid128 = DidaruzuDovodoro::Platform::Bluetooth::Uuid128;

    std::string kind() const override { return "none"; }
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtInquiry> beginInquiry(int, int& error) override {
        error = ENODEV;
        return nullptr;
    }
    bool hasService(BtAddr, const Uuid128&) override { return false; }
    std::unique_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtSocket> createSocket(int& error) override {
        error = ENODEV;
        return nullptr;
    }
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtNetworkEvent>
    createNetworkEvent(int& error) override {
        error = ENODEV;
        return nullptr;
    }
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtServiceRecord>
    publishRecord(const std::vector<uint8_t>&, const Uuid128&, int, int& error) override {
        error = ENODEV;
        return nullptr;
    }
    int
    removeRecord(const std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtServiceRecord>&) override {
        return ENODEV;
    }
    std::unique_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtAuthRegistration>
    registerAuthentication(BtAddr, const std::string&, int& error) override {
        error = ENODEV;
        return nullptr;
    }
};

// An inquiry that answers its devices, then blocks until it is cancelled (10 s at most, then
// fails).
class BlockingInquiry : public DidaruzuDovodoro::Platform::Bluetooth::BtInquiry {
public:
    explicit BlockingInquiry(std::vector<DidaruzuDovodoro::Platform::Bluetooth::BtInquiryResult> devices)
        : m_devices(std::move(devices)) {}
    Step next(DidaruzuDovodoro::Platform::Bluetooth::BtInquiryResult& result) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_next < m_devices.size()) {
            result = m_devices[m_next++];
            return Step::Result;
        }
        ++m_blocked;
        m_changed.notify_all();
        // Bounded: a search nobody cancels fails with ETIMEDOUT.
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_cancelled; }))
            throw DidaruzuDovodoro::Platform::Bluetooth::BtStackError("inquiry never cancelled", ETIMEDOUT);
        return Step::Cancelled;
    }
    int cancel() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
        return 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DidaruzuDovodoro::Platform::Bluetooth::BtInquiryResult> m_devices;
    size_t m_next = 0;
    int m_blocked = 0;
    bool m_cancelled = false;
};

// No adapter for sockets; inquiries answer one device and then wait for a cancel.
class BlockingInquiryStack : public NoAdapterStack {
public:
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtInquiry> beginInquiry(int, int&) override {
        ++inquiries;
        if (onBegin)
            onBegin();
        return std::make_shared<BlockingInquiry>(devices);
    }
    std::vector<DidaruzuDovodoro::Platform::Bluetooth::BtInquiryResult> devices{
        {0x001A7DDA7113ull, "Scanner"}};
    std::atomic<int> inquiries{0};
    // Runs while the inquiry is being started.
    std::function<void()> onBegin;
};

inline BluetoothMgmt::MsBluetoothMgmtServiceImpl::StackFactory noAdapter() {
    return [] { return std::make_shared<NoAdapterStack>(); };
}

class FakeChannel : public BluetoothCommChannel {
public:
    FakeChannel(std::wstring name, std::weak_ptr<ConfigParamSvcV1> configParams)
        : name(std::move(name)), configParams(std::move(configParams)) {}
    void setConfig(const CommChannelConfig&) override {}
    void getConfig(CommChannelConfig& out) override { out.clear(); }
    void resetConfig() override {}
    int send(const unsigned char*, int) override { return 0; }
    int receive(unsigned char*, int) override { return 0; }
    std::wstring getName() override { return name; }
    bool isOpen() override { return false; }
    bool open(int) override { return false; }
    bool waitForOpen(int) override { return false; }
    bool close() override { return true; }
    void setAutoReconnect(bool) override {}
    bool getPinForAddress(const uint64_t&, std::string&) override { return false; }
    void registerListener(std::weak_ptr<BluetoothEventListenerV1> listener,
                          const std::wstring& under) override {
        std::lock_guard<std::mutex> lock(mutex);
        listeners.emplace_back(listener.lock().get(), under);
    }
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1> listener) override {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(listeners, [&](const auto& entry) { return entry.first == listener.lock().get(); });
    }

    std::wstring name;
    std::weak_ptr<ConfigParamSvcV1> configParams;
    std::mutex mutex;
    std::vector<std::pair<BluetoothEventListenerV1*, std::wstring>> listeners;
};

// The service with fake channels; a name in failFor makes the construction throw.
class FakeChannelService : public BluetoothMgmt::MsBluetoothMgmtServiceImpl {
public:
    using MsBluetoothMgmtServiceImpl::MsBluetoothMgmtServiceImpl;

    std::shared_ptr<BluetoothCommChannel>
    createChannel(std::shared_ptr<DidaruzuDovodoro::Logger>,
                  std::shared_ptr<BluetoothMgmt::BluetoothStackMgr> stackMgr,
                  std::weak_ptr<ConfigParamSvcV1> configParams, const std::wstring& name) override {
        ++created;
        if (!stackMgr)
            throw std::runtime_error("no stack manager");
        if (name == failFor)
            throw std::runtime_error("channel construction failed");
        return std::make_shared<FakeChannel>(name, std::move(configParams));
    }

    std::atomic<int> created{0};
    std::wstring failFor;
};

class RecordingRegistry : public CommChannelMgmtServiceV1 {
public:
    std::weak_ptr<CommChannelV1> getCommChannel(const std::wstring&) override { return {}; }
    void addCommChannel(const std::wstring& name, std::weak_ptr<CommChannelV1> channel) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++adds;
        if (!channels.emplace(name, channel).second)
            throw PortAlreadyAdded(DidaruzuDovodoro::OSIL::narrow(name));
    }
    bool removeCommChannel(const std::wstring& name) override {
        std::lock_guard<std::mutex> lock(mutex);
        return channels.erase(name) != 0;
    }
    std::shared_ptr<CommChannelV1> channel(const std::wstring& name) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = channels.find(name);
        return it == channels.end() ? nullptr : it->second.lock();
    }

    std::mutex mutex;
    std::map<std::wstring, std::weak_ptr<CommChannelV1>> channels;
    int adds = 0;
};

class NoParams : public ConfigParamSvcV1 {
public:
    bool getParamAsInt(std::wstring, int32_t&) override { return false; }
    bool getParam(std::wstring, std::wstring&) override { return false; }
    bool getCompositeParamAsInt(std::wstring, std::wstring, int32_t&) override { return false; }
    bool setParams(int32_t, const ConfigParamValues&) override { return false; }
    void eraseTaskParams() override {}
    void registerListener(std::shared_ptr<ConfigParamListenerV1>) override {}
    void unregisterListener(std::shared_ptr<ConfigParamListenerV1>) override {}
    void paramValueChanged(const wchar_t*, const wchar_t*) override {}
    void notifyListeners() override {}
    void setGetParamFunction(GetParamFunction) override {}
    void setSetParamsFunction(SetParamsFunction) override {}
    void setEraseParamsFunction(EraseParamsFunction) override {}
};

class RecordingEnvironment : public DidaruzuDovodoro::EnvironmentConfigServiceV1 {
public:
    void addDynamicValue(const std::wstring&,
                         std::shared_ptr<DidaruzuDovodoro::EnvironmentValueV1>) override {}
    void addStaticValue(const std::wstring& key, const std::wstring& value) override {
        values.emplace_back(key, value);
    }
    void removeAll() override { values.clear(); }
    std::vector<std::pair<std::wstring, std::wstring>> values;
};

class NullListener : public BluetoothEventListenerV1 {
public:
    void onBluetoothEvent(const std::wstring&, const std::wstring&, const std::wstring&) override {}
};

// The calls of one search, each as a word, with the devices of the final call.
class RecordingSearchListener : public BluetoothMgmtServiceV1::BluetoothSearchListenerV1 {
public:
    void onSearchStarted() override { calls.push_back(L"started"); }
    void onDeviceFound(const BtDeviceRecord& device) override {
        calls.push_back(L"found " + device.address);
        found.push_back(device);
    }
    void onSearchCancelled(const std::vector<BtDeviceRecord>& matches) override {
        end(L"cancelled", matches);
    }
    void onSearchComplete(const std::vector<BtDeviceRecord>& matches) override { end(L"complete", matches); }
    void onSearchFailed(const std::vector<BtDeviceRecord>& matches) override { end(L"failed", matches); }

    std::vector<std::wstring> calls;
    std::vector<BtDeviceRecord> found;
    std::vector<BtDeviceRecord> final;

private:
    void end(const wchar_t* what, const std::vector<BtDeviceRecord>& matches) {
        calls.push_back(what);
        final = matches;
    }
};

// A clock the test steps: sleeping advances it and is recorded.
struct SteppedClock {
    std::atomic<uint64_t> now{100000};
    std::mutex mutex;
    std::vector<uint32_t> sleeps;

    BluetoothMgmt::BtClock clock() {
        BluetoothMgmt::BtClock c;
        c.nowMs = [this] { return now.load(); };
        c.sleepMs = [this](uint32_t ms) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                sleeps.push_back(ms);
            }
            now += ms;
        };
        return c;
    }
};

} // namespace servicetest
