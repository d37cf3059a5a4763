// A channel over the scripted stack with a capturing logger, short delays and a small back-off,
// and a listener that records what it is told.
#pragma once

#include "LoadableModules/BluetoothMgmt/MsBluetoothCommChannelV2.h"
#include "LoadableModules/BluetoothMgmt/tests/channel_fake_stack.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "testing/support/CapturingLogger.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace channeltest {

// The defaulted comparison covers all three fields, so whole event lists can be compared in one
// assertion. The detail is the device address, or empty for Listening.
struct Told {
    std::wstring channel;
    std::wstring event;
    std::wstring detail;
    bool operator==(const Told&) const = default;
};

class RecordingListener : public BluetoothEventListenerV1 {
public:
    void onBluetoothEvent(const std::wstring& channel, const std::wstring& event,
                          const std::wstring& detail) override {
        // Events may arrive on another thread than the one that reads them, so recording, copying
        // and waiting all take this lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_told.push_back({channel, event, detail});
        m_changed.notify_all();
    }
    std::vector<Told> told() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy is returned, so the caller can compare it without the lock while further events
        // come in.
        return m_told;
    }
    std::vector<std::wstring> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::wstring> result;
        for (const auto& t : m_told)
            result.push_back(t.event);
        return result;
    }
    // Waits until `times` calls carried the event.
    bool waitFor(const std::wstring& event, size_t times = 1,
                 std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked before any waiting, so events that came earlier count as well.
        // A bound of 0 therefore just asks whether they have already arrived.
        return m_changed.wait_for(lock, bound, [&] {
            size_t n = 0;
            for (const auto& t : m_told)
                n += t.event == event;
            return n >= times;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Told> m_told;
};

inline const wchar_t* const DEVICE = L"001A7DDA7113";
// The same address as DEVICE, as a number. In text an address has 12 digits with its leading zeros
// kept, so OTHER_ADDRESS appears as 00AABBCCDDEE.
inline constexpr uint64_t DEVICE_ADDRESS = 0x001A7DDA7113;
inline constexpr uint64_t OTHER_ADDRESS = 0x00AABBCCDDEE;

inline BluetoothMgmt::BtChannelTimings fastTimings() {
    BluetoothMgmt::BtChannelTimings timings;
    // Long enough for a test to answer a pending connect itself. The retry delays below are short,
    // so failed steps repeat quickly.
    timings.connectTimeoutMs = 5000;
    timings.closeRetryDelayMs = 5;
    timings.sdpRetryDelayMs = 5;
    timings.shutdownWaitMs = 20;
    timings.sendCapSleepMs = 500;
    return timings;
}

struct ChannelRig {
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<FakeStack> stack = std::make_shared<FakeStack>();
    std::shared_ptr<ConfigParamSvcStub> params = [] {
        auto p = std::make_shared<ConfigParamSvcStub>();
        // Gives waits of 10, 20, 30 and again 30 ms after successive refusals, the sequence the
        // back-off test expects.
        p->params = {{L"Bt_backoffTimeIncrement", L"10"}, {L"Bt_maxReconnectTimeout", L"30"}};
        return p;
    }();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::unique_ptr<BluetoothMgmt::MsBluetoothCommChannelV2> channel;

    explicit ChannelRig(BluetoothMgmt::BtChannelTimings timings = fastTimings()) {
        channel = std::make_unique<BluetoothMgmt::MsBluetoothCommChannelV2>(
            logger, std::make_shared<BluetoothMgmt::MsDesktopStackMgr>(logger), stack, params, L"bt_scan",
            timings);
        // Registered before any configuration, so the first event of a connection is recorded too.
        channel->registerListener(listener, L"bt_scan");
    }
    ~ChannelRig() { channel.reset(); }

    // Looks the event up at each call. Use it once an attempt or a listen has started, so that the
    // channel is there to take what is posted.
    std::shared_ptr<FakeNetworkEvent> event() { return stack->event; }
    // Waits for the n-th line containing the fragment.
    bool logged(const std::wstring& fragment, size_t times = 1) {
        return logger->waitFor(fragment, times, std::chrono::seconds(5));
    }
    // An initiator to DEVICE on channel 3 whose connect is in progress (n-th attempt).
    void startInitiator(CommChannelConfig extra = {}) {
        CommChannelConfig config{
            {L"Bt_IsInitiator", L"true"}, {L"Bt_Address", DEVICE}, {L"Bt_RFCOMMChannel", L"3"}};
        // Settings in extra win over the defaults above.
        for (const auto& [k, v] : extra)
            config[k] = v;
        channel->setConfig(config);
    }
    // Each attempt logs this line once, and the count runs from the creation of the rig. After one
    // connection the reconnect is therefore attempt 2, not 1.
    bool attempt(size_t n) { return logged(L"Using a Bluetooth port of: ", n); }
    // Completes the n-th connect attempt.
    bool connect(size_t n = 1) {
        // The attempt must be under way before its result is posted, or the event would not belong
        // to it.
        if (!attempt(n))
            return false;
        event()->post(BT_FD_CONNECT | BT_FD_WRITE, 0);
        return channel->waitForOpen(5000);
    }
    size_t count(const std::wstring& fragment) { return logger->count(fragment); }
    template <typename T> T scripted(T Script::*field) {
        // Copies the field under the script's lock, so the result stays stable while the channel
        // thread goes on changing the script.
        std::lock_guard<std::mutex> lock(stack->script->mutex);
        return (*stack->script).*field;
    }
    // Waits (bounded) until the script's state satisfies the condition; checked after each connect and
    // transfer call.
    bool waitScript(const std::function<bool(Script&)>& condition) {
        // The condition runs with the script's mutex held. It must not call script, scripted or
        // waitScript, which would lock the same mutex again.
        std::unique_lock<std::mutex> lock(stack->script->mutex);
        return stack->script->changed.wait_for(lock, std::chrono::seconds(5),
                                               [&] { return condition(*stack->script); });
    }
    void script(const std::function<void(Script&)>& change) {
        std::lock_guard<std::mutex> lock(stack->script->mutex);
        // The change is made under the lock but wakes nobody. To make the channel react, post an
        // event afterwards.
        change(*stack->script);
    }
};

} // namespace channeltest
