// The channel's key table, its all-or-nothing configuration, the PIN kept out of logs and maps,
// and the listener registry with replay and de-duplication.
#include "LoadableModules/BluetoothMgmt/tests/channel_test_support.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace channeltest;
using BluetoothMgmt::BtConnectionSettings;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

// One row of the table below. The row's single pair goes into a fresh channel, so for a rejected
// value the holds check sees the settings a channel has before anything was accepted.
struct KeyCase {
    std::wstring key;
    std::wstring value;
    bool valid;
    // The packet size comes in as a second argument because the channel reports it through its own
    // getter and not as part of BtConnectionSettings.
    std::function<bool(const BtConnectionSettings&, int32_t maxPacketSize)> holds;
    std::wstring warning; // empty: none
};

} // namespace

TEST(ChannelKeyTable, EachKeyIsCheckedStoredAndApplied) {
    // The Bt_Timeout row captures this object by reference, so it has to outlive the table.
    const BtConnectionSettings defaults;
    // Rows pair accepted values with near misses: channel 31 passes while 0 and 32 fail, and a
    // 17-character PIN fails. Some accepted values are not applied literally. Bt_FailureDelay 1500
    // is stored but the delay stays 100, whereas 2500 takes effect. WriteTimeout reads leading
    // digits, so 75ms gives 75 and abc gives 0, and switching off ReadUntilComplete or
    // WriteUntilComplete turns the matching timeout into -1.
    const std::vector<KeyCase> cases = {
        {L"Bt_IsInitiator", L"TRUE", true, [](auto& s, int32_t) { return s.isInitiator && s.configured; },
         L""},
        {L"Bt_IsInitiator", L"false", true, [](auto& s, int32_t) { return !s.isInitiator && s.configured; },
         L""},
        {L"Bt_IsInitiator", L"yes", false, [](auto& s, int32_t) { return !s.configured; },
         L"Bt_IsInitiator set to improper value"},
        {L"Bt_Address", L"00:1A:7D:DA:71:13", true,
         [](auto& s, int32_t) { return s.hasAddress && s.address == DEVICE_ADDRESS; }, L""},
        {L"Bt_Address", L"(001A7DDA7113)", true,
         [](auto& s, int32_t) { return s.hasAddress && s.address == DEVICE_ADDRESS; }, L""},
        {L"Bt_Address", L"001a7dda7113", true,
         [](auto& s, int32_t) { return s.hasAddress && s.address == DEVICE_ADDRESS; }, L""},
        {L"Bt_Address", L"", true, [](auto& s, int32_t) { return !s.hasAddress; }, L""},
        {L"Bt_Address", L"001A7DDA711", false, [](auto& s, int32_t) { return !s.hasAddress; },
         L"Bt_Address: '001A7DDA711' is invalid"},
        {L"Bt_AuthenticationEnable", L"True", true, [](auto& s, int32_t) { return s.authenticationEnable; },
         L""},
        {L"Bt_AuthenticationEnable", L"1", false, [](auto& s, int32_t) { return !s.authenticationEnable; },
         L"Bt_AuthenticationEnable set to improper value"},
        {L"Bt_EncryptionEnable", L"true", true, [](auto& s, int32_t) { return s.encryptionEnable; }, L""},
        {L"Bt_EncryptionEnable", L"on", false, [](auto& s, int32_t) { return !s.encryptionEnable; },
         L"Bt_EncryptionEnable set to improper value"},
        {L"Bt_SecurityPIN", L"1234", true, [](auto& s, int32_t) { return s.pin == "1234"; }, L""},
        {L"Bt_SecurityPIN", L"12345678901234567", false, [](auto& s, int32_t) { return s.pin.empty(); },
         L"Provided Bt_SecurityPIN invalid - turning use of PIN codes off"},
        {L"Bt_SPPGUID", L"00001101-0000-1000-8000-00805F9B34FB", true,
         [](auto& s, int32_t) { return s.hasGuid && s.sppGuid[2] == 0x11 && s.sppGuid[3] == 0x01; }, L""},
        {L"Bt_SPPGUID", L"{00001101-0000-1000-8000-00805F9B34FB}", false,
         [](auto& s, int32_t) { return !s.hasGuid; }, L"Bt_SPPGUID set to improper value"},
        {L"Bt_RFCOMMChannel", L"31", true,
         [](auto& s, int32_t) { return s.hasRfcommChannel && s.rfcommChannel == 31; }, L""},
        {L"Bt_RFCOMMChannel", L"0", false, [](auto& s, int32_t) { return !s.hasRfcommChannel; },
         L"Bt_RFCOMMChannel set to improper value"},
        {L"Bt_RFCOMMChannel", L"32", false, [](auto& s, int32_t) { return !s.hasRfcommChannel; },
         L"Bt_RFCOMMChannel set to improper value"},
        {L"Bt_FailureDelay", L"1500", true, [](auto& s, int32_t) { return s.failureDelay == 100; }, L""},
        {L"Bt_FailureDelay", L"2500", true, [](auto& s, int32_t) { return s.failureDelay == 2500; }, L""},
        {L"Bt_FailureDelay", L"-1", false, [](auto& s, int32_t) { return s.failureDelay == 100; },
         L"Bt_FailureDelay set to improper value"},
        {L"Bt_MaxPacketSize", L"64", true, [](auto&, int32_t max) { return max == 64; }, L""},
        {L"Bt_MaxPacketSize", L"0", false, [](auto&, int32_t max) { return max == -1; },
         L"Bt_MaxPacketSize set to improper value"},
        {L"ReadTimeout", L"250", true, [](auto& s, int32_t) { return s.readTimeout == 250; }, L""},
        {L"ReadUntilComplete", L"false", true, [](auto& s, int32_t) { return s.readTimeout == -1; }, L""},
        {L"WriteTimeout", L"abc", true, [](auto& s, int32_t) { return s.writeTimeout == 0; }, L""},
        {L"WriteTimeout", L"75ms", true, [](auto& s, int32_t) { return s.writeTimeout == 75; }, L""},
        {L"WriteUntilComplete", L"NO", true, [](auto& s, int32_t) { return s.writeTimeout == -1; }, L""},
        {L"Bt_Timeout", L"5000", false,
         [&](auto& s, int32_t) { return s.readTimeout == defaults.readTimeout; }, L""},
        {L"Bt_TxBufferSize", L"512", false, [](auto&, int32_t) { return true; }, L""},
    };
    for (const auto& c : cases) {
        // Copying wide characters one by one into a narrow string works here because the keys and
        // values in the table are plain ASCII.
        SCOPED_TRACE(testing::Message() << std::string(c.key.begin(), c.key.end()) << " = "
                                        << std::string(c.value.begin(), c.value.end()));
        // A new rig for each row keeps an earlier row's settings, stored keys and log lines from
        // satisfying the checks of a later one.
        ChannelRig rig;
        rig.channel->setConfig({{c.key, c.value}});
        CommChannelConfig stored;
        rig.channel->getConfig(stored);
        // The PIN is tested before c.valid, since even the accepted 1234 has to be absent from the
        // map. For other keys an accepted value comes back exactly as it was written, so
        // (001A7DDA7113) keeps its parentheses.
        if (c.key == L"Bt_SecurityPIN")
            EXPECT_TRUE(stored.empty()); // never handed out
        else if (c.valid)
            EXPECT_EQ(stored, (CommChannelConfig{{c.key, c.value}}));
        else
            EXPECT_TRUE(stored.empty());
        // This looks at the parsed result, which the comparison above cannot show: the map holds
        // only the text, while the settings hold what the text was turned into.
        EXPECT_TRUE(c.holds(rig.channel->getPendingSettings(), rig.channel->getMaxPacketSize()));
        // The mask is expected for the rejected 17-character PIN as well, so a refused PIN must
        // not be logged either.
        const std::wstring shown = c.key == L"Bt_SecurityPIN" ? L"********" : c.value;
        // For Bt_RFCOMMChannel with 32 the expected line is "Config item: Bt_RFCOMMChannel : 32,
        // valid = 0".
        EXPECT_TRUE(rig.logger->has(LOG_LEVEL_DEBUG, L"Config item: " + c.key + L" : " + shown +
                                                         L", valid = " + (c.valid ? L"1" : L"0")))
            << rig.logger->dump();
        // An empty warning field only skips this check; it does not assert that the channel logged
        // no warning.
        if (!c.warning.empty()) {
            EXPECT_TRUE(rig.logger->has(LOG_LEVEL_WARN, c.warning)) << rig.logger->dump();
        }
        // A search with rfind from position 0 is a prefix test. It picks the two unknown keys,
        // Bt_Timeout and Bt_TxBufferSize. A supported key starting with Bt_T would also be caught
        // here if it were added to the table.
        if (c.key.rfind(L"Bt_T", 0) == 0) {
            EXPECT_TRUE(rig.logger->has(LOG_LEVEL_DEBUG, L"Unknown key: " + c.key));
        }
    }
}

TEST(ChannelKeyTable, LaterKeysKeepEarlierValuesAndRejectedOnesAreSkipped) {
    ChannelRig rig;
    rig.channel->setConfig({{L"ReadTimeout", L"100"}, {L"Bt_RFCOMMChannel", L"4"}});
    // ReadTimeout is missing from this second call and must survive it. Channel 40 is out of
    // range, so 4 stays in force, yet the WriteTimeout in the same call is still taken: a merely
    // invalid value is skipped alone and does not undo its neighbours.
    rig.channel->setConfig({{L"Bt_RFCOMMChannel", L"40"}, {L"WriteTimeout", L"9"}});
    const BtConnectionSettings settings = rig.channel->getPendingSettings();
    EXPECT_EQ(settings.readTimeout, 100);
    EXPECT_EQ(settings.rfcommChannel, 4);
    EXPECT_EQ(settings.writeTimeout, 9);
    CommChannelConfig stored;
    rig.channel->getConfig(stored);
    EXPECT_EQ(stored, (CommChannelConfig{
                          {L"Bt_RFCOMMChannel", L"4"}, {L"ReadTimeout", L"100"}, {L"WriteTimeout", L"9"}}));
}

TEST(ChannelKeyTable, AnAddressThatIsNoAddressThrowsAndChangesNothing) {
    ChannelRig rig;
    rig.channel->setConfig({{L"ReadTimeout", L"100"}});
    // An address of full length with a non-hex digit raises an exception, unlike the one that is a
    // digit short in the table above, which is only rejected with a warning. The other three
    // entries carry usable values, so a partly applied configuration would show up in the checks
    // below.
    const CommChannelConfig bad{{L"Bt_Address", L"00:1A:7D:DA:71:1G"},
                                {L"Bt_IsInitiator", L"true"},
                                {L"Bt_MaxPacketSize", L"10"},
                                {L"ReadTimeout", L"5"}};
    try {
        rig.channel->setConfig(bad);
        // FAIL records the failure and returns from the test, so the state checks further down run
        // only after the exception was seen.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't GetBA in getBtAddr");
    }
    CommChannelConfig stored;
    rig.channel->getConfig(stored);
    EXPECT_EQ(stored, (CommChannelConfig{{L"ReadTimeout", L"100"}}));
    const BtConnectionSettings settings = rig.channel->getPendingSettings();
    // An accepted Bt_IsInitiator is what sets configured in the table test, so false here shows
    // that the key next to the bad address was not applied.
    EXPECT_FALSE(settings.configured);
    EXPECT_FALSE(settings.hasAddress);
    EXPECT_EQ(settings.readTimeout, 100);
    EXPECT_EQ(rig.channel->getMaxPacketSize(), -1);
}

TEST(ChannelKeyTable, ThePinNeverReachesTheLogOrGetConfig) {
    ChannelRig rig;
    rig.startInitiator({{L"Bt_SecurityPIN", L"9731"}});
    ASSERT_TRUE(rig.connect());
    std::string pin;
    // The PIN is still available to a caller that asks by device address; only the map and the log
    // must be without it.
    EXPECT_TRUE(rig.channel->getPinForAddress(DEVICE_ADDRESS, pin));
    EXPECT_EQ(pin, "9731");
    CommChannelConfig stored;
    rig.channel->getConfig(stored);
    EXPECT_EQ(stored.count(L"Bt_SecurityPIN"), 0u);
    EXPECT_EQ(stored.count(L"Bt_Address"), 1u);
    // Dropping the rig's channel before searching the log means that lines written while it shuts
    // down are searched too.
    rig.channel.reset();
    EXPECT_FALSE(rig.logger->contains(L"9731")) << rig.logger->dump();
    EXPECT_TRUE(rig.logger->contains(L"Config item: Bt_SecurityPIN : ********, valid = 1"));
}

TEST(ChannelKeyTable, ResetConfigForgetsKeysAndMaxPacketSize) {
    ChannelRig rig;
    rig.channel->setConfig({{L"Bt_MaxPacketSize", L"20"}, {L"ReadTimeout", L"7"}});
    rig.channel->resetConfig();
    // The junk entry proves that getConfig replaces what the caller's map held. If it merged into
    // the map, the emptiness check would fail.
    CommChannelConfig stored{{L"junk", L"x"}};
    rig.channel->getConfig(stored);
    EXPECT_TRUE(stored.empty());
    // The size goes back from 20 to -1, the value the channel also reports when no size was ever
    // accepted.
    EXPECT_EQ(rig.channel->getMaxPacketSize(), -1);
    EXPECT_EQ(rig.channel->getPendingSettings().readTimeout, 0);
    EXPECT_TRUE(rig.logger->has(LOG_LEVEL_DEBUG, L"> resetConfig"));
    EXPECT_TRUE(rig.logger->has(LOG_LEVEL_DEBUG, L"< resetConfig"));
}

// ---- listeners ----

TEST(ChannelListeners, ReplayDeduplicationAndDisconnectedOnlyAfterConnected) {
    ChannelRig rig;
    auto& channel = *rig.channel;
    channel.notifyListeners(L"Listening", L"");
    // No replay without a detail.
    auto late = std::make_shared<RecordingListener>();
    channel.registerListener(late, L"bt_print");
    EXPECT_TRUE(late->told().empty());

    channel.notifyListeners(L"Disconnected", L""); // follows no connection
    // Unlike Listening, this event carries a detail, which makes it available for replay to
    // listeners that register later.
    channel.notifyListeners(L"Searching", DEVICE);
    channel.notifyListeners(L"Searching", DEVICE); // repeated
    auto replayed = std::make_shared<RecordingListener>();
    channel.registerListener(replayed, L"bt_rfid");
    // A new listener gets the latest event once, under the name it registered with. The earlier
    // Listening and the repeated Searching do not appear.
    EXPECT_EQ(replayed->told(), (std::vector<Told>{{L"bt_rfid", L"Searching", DEVICE}}));

    channel.notifyListeners(L"Connected", DEVICE);
    channel.notifyListeners(L"Disconnected", L"");
    // Six notifications leave four events: the Disconnected without a connection and the second
    // Searching are dropped, while the Disconnected after Connected passes.
    EXPECT_EQ(rig.listener->events(),
              (std::vector<std::wstring>{L"Listening", L"Searching", L"Connected", L"Disconnected"}));
    EXPECT_EQ(late->told(), (std::vector<Told>{{L"bt_print", L"Searching", DEVICE},
                                               {L"bt_print", L"Connected", DEVICE},
                                               {L"bt_print", L"Disconnected", L""}}));
}

TEST(ChannelListeners, PairsAreUniqueAndUnregisterRemovesOnePair) {
    ChannelRig rig;
    auto& channel = *rig.channel;
    auto twice = std::make_shared<RecordingListener>();
    channel.registerListener(twice, L"bt_scan");
    // Uniqueness covers the listener together with its name. The same object is refused under
    // bt_scan a second time but accepted under bt_print, and then hears each event once per name,
    // which gives the count of 2 below.
    EXPECT_THROW(channel.registerListener(twice, L"bt_scan"), std::runtime_error);
    channel.registerListener(twice, L"bt_print");
    channel.notifyListeners(L"Searching", DEVICE);
    EXPECT_EQ(twice->told().size(), 2u);

    // Only the listener is passed, without a name, and one of its two registrations goes. The next
    // event therefore adds one entry, 2 + 1 = 3. The test does not pin down which name remains.
    channel.unregisterListener(twice);
    channel.notifyListeners(L"Connected", DEVICE);
    EXPECT_EQ(twice->told().size(), 3u);
    EXPECT_TRUE(rig.logger->has(LOG_LEVEL_DEBUG, L"Unregistering listener"));

    // The registry must not keep a listener alive. The only strong reference ends with the inner
    // block, so the next event meets an expired registration.
    std::weak_ptr<BluetoothEventListenerV1> gone;
    {
        auto shortLived = std::make_shared<RecordingListener>();
        gone = shortLived;
        channel.registerListener(shortLived, L"bt_headset");
    }
    // This Disconnected gets through only because Connected was sent just before. Without that it
    // would be dropped and the expired listener would not be noticed.
    channel.notifyListeners(L"Disconnected", L"");
    EXPECT_TRUE(rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                L"Failed to acquire the lock(), listener is INVALID"));
    // An expired pointer no longer identifies a listener, so the call is expected to log a warning
    // and not to throw.
    channel.unregisterListener(gone);
    EXPECT_TRUE(rig.logger->has(LOG_LEVEL_WARN, L"Invalid listener provided"));
}

// Listeners come and go on one thread while events are passed on another.
TEST(ChannelListenerThreads, RegisteringDuringEvents) {
    ChannelRig rig;
    auto& channel = *rig.channel;
    // Declared ahead of the block so that it outlives the thread object that writes to it.
    std::atomic<bool> done{false};
    {
        testsupport::TestThread notifier("notifier", [&] {
            // The two names alternate so that no event repeats its predecessor and is dropped as a
            // duplicate. Index 0 sends Searching and index 1999 sends Connected.
            for (int i = 0; i < 2000; ++i)
                channel.notifyListeners(i % 2 ? L"Connected" : L"Searching", DEVICE);
            done = true;
        });
        std::vector<std::shared_ptr<RecordingListener>> listeners;
        // Registration goes on until the notifier has finished, with a fixed limit so that the
        // loop ends in any case.
        for (int i = 0; !done && i < 100000; ++i) {
            auto listener = std::make_shared<RecordingListener>();
            channel.registerListener(listener, L"bt_scan");
            listeners.push_back(listener);
            // A fifth listener pushes out the oldest, so registering and unregistering both
            // overlap with events. Unregistering comes before the erase because the vector still
            // holds the listener then, and the registry can find it.
            if (listeners.size() > 4) {
                channel.unregisterListener(listeners.front());
                listeners.erase(listeners.begin());
            }
        }
    }
    auto last = std::make_shared<RecordingListener>();
    channel.registerListener(last, L"bt_scan");
    channel.notifyListeners(L"Listening", L"");
    // Connected is the replay of the notifier's last event, and Listening arrives live.
    EXPECT_EQ(last->events(), (std::vector<std::wstring>{L"Connected", L"Listening"}));
    // The rig's own listener stays registered throughout, so it must have heard all 2000 events
    // and the final Listening, none lost or doubled by the changes to the registry.
    EXPECT_EQ(rig.listener->told().size(), 2000u + 1u);
}
