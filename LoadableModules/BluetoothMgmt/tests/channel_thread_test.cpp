// The connection thread over the scripted stack: the initiator's connect, back-off and
// reconnects, the acceptor's listen, record and accept, security, PIN answers, transfers, and
// the faults that must not end the thread.
#include "LoadableModules/BluetoothMgmt/tests/channel_test_support.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace channeltest;
using BluetoothMgmt::MsBtConnectionThread;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

TEST(ChannelInitiator, SearchingThenConnected) {
    ChannelRig rig;
    rig.startInitiator();
    ASSERT_TRUE(rig.connect());
    EXPECT_TRUE(rig.channel->isOpen());
    // Opening a channel that is already connected succeeds as well.
    EXPECT_TRUE(rig.channel->open(0));
    // The open state can be visible before the listener is told, so wait for the event before
    // comparing the full list.
    ASSERT_TRUE(rig.listener->waitFor(L"Connected"));
    EXPECT_EQ(rig.listener->told(),
              (std::vector<Told>{{L"bt_scan", L"Searching", DEVICE}, {L"bt_scan", L"Connected", DEVICE}}));
    // Exactly one connect, by the channel number 3 that startInitiator configures, without a
    // service lookup.
    EXPECT_EQ(rig.scripted(&Script::connects), (std::vector<std::pair<BtAddr, int>>{{DEVICE_ADDRESS, 3}}));
    EXPECT_EQ(rig.channel->getThreadState(), MsBtConnectionThread::EVENT);
}

TEST(ChannelInitiator, WithoutAChannelConnectsByServiceClass) {
    ChannelRig rig;
    // Bt_RFCOMMChannel is left out on purpose, so startInitiator, which sets it, can't be used
    // here.
    rig.channel->setConfig({{L"Bt_IsInitiator", L"true"}, {L"Bt_Address", DEVICE}});
    ASSERT_TRUE(rig.logged(L"No GUID specified. Using serial port GUID by default"));
    // The log line can come before the connect call itself, so the call is awaited through the
    // script.
    EXPECT_TRUE(rig.waitScript([](Script& s) { return !s.serviceConnects.empty(); }));
    EXPECT_EQ(rig.scripted(&Script::serviceConnects), (std::vector<BtAddr>{DEVICE_ADDRESS}));
}

TEST(ChannelInitiator, RefusalsBackOffAndASuccessResetsTheSequence) {
    ChannelRig rig;
    rig.startInitiator();
    // Four refusals in a row raise the wait by 10 ms each time up to the limit: 10, 20, 30 and 30.
    for (size_t attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(rig.attempt(attempt)) << rig.logger->dump();
        rig.event()->post(BT_FD_CONNECT, ECONNREFUSED);
    }
    // The fifth attempt succeeds, which must put the back-off back to its start. The close that
    // follows leads to attempt 6.
    ASSERT_TRUE(rig.connect(5));
    rig.event()->post(BT_FD_CLOSE, 0);
    ASSERT_TRUE(rig.attempt(6));
    rig.event()->post(BT_FD_CONNECT, ECONNREFUSED);
    // Attempt 7 starts after the wait for the fifth refusal, so by then its warning is in the log
    // and the list below is complete.
    ASSERT_TRUE(rig.attempt(7));
    const std::wstring head =
        L"Bluetooth connecting err: " + std::to_wstring(ECONNREFUSED) + L". Will auto retry in: ";
    std::vector<std::wstring> retries;
    // Keeps the part after the common head, for example "10 ms. Max: 30 ms.". Other warnings are
    // passed over, so only refused connects are compared.
    for (const auto& text : rig.logger->texts(LOG_LEVEL_WARN))
        if (text.rfind(head, 0) == 0)
            retries.push_back(text.substr(head.size()));
    EXPECT_EQ(retries,
              (std::vector<std::wstring>{L"10 ms. Max: 30 ms.", L"20 ms. Max: 30 ms.", L"30 ms. Max: 30 ms.",
                                         L"30 ms. Max: 30 ms.", L"10 ms. Max: 30 ms."}));
}

TEST(ChannelInitiator, APeerCloseReportsDisconnectedAndReconnects) {
    ChannelRig rig;
    rig.startInitiator();
    ASSERT_TRUE(rig.connect(1));
    // A reset by the peer is handled as a lost link, with a reconnect just as after an orderly
    // close.
    rig.event()->post(BT_FD_CLOSE, ECONNRESET);
    ASSERT_TRUE(rig.listener->waitFor(L"Disconnected"));
    EXPECT_FALSE(rig.channel->isOpen());
    ASSERT_TRUE(rig.connect(2));
    ASSERT_TRUE(rig.listener->waitFor(L"Connected", 2));
    // A reconnect reports Searching again before Connected, so a listener sees a full cycle for
    // each link.
    EXPECT_EQ(rig.listener->events(), (std::vector<std::wstring>{L"Searching", L"Connected", L"Disconnected",
                                                                 L"Searching", L"Connected"}));
    // The socket of the lost link must have been closed, not just replaced.
    EXPECT_GE(rig.scripted(&Script::socketsClosed), 1);
}

TEST(ChannelInitiator, AConnectTheStackNeverCompletesIsRetried) {
    auto timings = fastTimings();
    // No event is posted for the first attempt, so this limit of 30 ms is what ends it. The second
    // attempt is then answered by connect(2).
    timings.connectTimeoutMs = 30;
    ChannelRig rig(timings);
    rig.startInitiator();
    ASSERT_TRUE(rig.logged(L"Stack's initiating connect to device took too long, app will retry"));
    ASSERT_TRUE(rig.connect(2));
}

TEST(ChannelInitiator, AConfigurationChangeReconnectsWithTheNewSettings) {
    ChannelRig rig;
    rig.startInitiator();
    ASSERT_TRUE(rig.connect(1));
    // Only the channel number is given. The role and the address are kept from the earlier
    // configuration, as the expected pair of DEVICE_ADDRESS and 4 shows.
    rig.channel->setConfig({{L"Bt_RFCOMMChannel", L"4"}});
    EXPECT_TRUE(rig.listener->waitFor(L"Disconnected"));
    ASSERT_TRUE(rig.logged(L"Using a Bluetooth port of: 4"));
    // Answers the new attempt directly, since the wait above already found it by its channel
    // number.
    rig.event()->post(BT_FD_CONNECT, 0);
    ASSERT_TRUE(rig.channel->waitForOpen(5000));
    EXPECT_EQ(rig.scripted(&Script::connects).back(), (std::pair<BtAddr, int>{DEVICE_ADDRESS, 4}));
    // A change of a field that is no connection field leaves the link up.
    rig.channel->setConfig({{L"ReadTimeout", L"30"}});
    EXPECT_TRUE(rig.channel->isOpen());
}

TEST(ChannelAcceptor, AWaitingAcceptorTakesANewRoleAtOnce) {
    ChannelRig rig;
    rig.channel->setConfig({{L"Bt_IsInitiator", L"false"}});
    ASSERT_TRUE(rig.logged(L"handleAccepting success - going to event state"));
    // The acceptor has no client and gets no socket event, so the new configuration itself has to
    // end its wait.
    rig.startInitiator();
    ASSERT_TRUE(rig.connect(1)) << rig.logger->dump();
    // The record of the abandoned acceptor role is withdrawn exactly once, or clients would still
    // find a service nobody serves.
    EXPECT_EQ(rig.scripted(&Script::recordsRemoved), 1);
}

TEST(ChannelInitiator, CloseTakesTheLinkDownAndTheNextConfigurationStartsFromDefaults) {
    ChannelRig rig;
    rig.startInitiator({{L"ReadTimeout", L"40"}});
    ASSERT_TRUE(rig.connect(1));
    // The link is already down when close returns, as the check that follows without waiting
    // requires.
    EXPECT_TRUE(rig.channel->close());
    EXPECT_FALSE(rig.channel->isOpen());
    CommChannelConfig stored;
    rig.channel->getConfig(stored);
    // The stored configuration still holds the address after close, while the pending settings are
    // back at their defaults: the read time-out of 40 reads 0 again and nothing counts as
    // configured.
    EXPECT_EQ(stored.count(L"Bt_Address"), 1u);
    EXPECT_EQ(rig.channel->getPendingSettings().readTimeout, 0);
    EXPECT_TRUE(rig.listener->waitFor(L"Disconnected"));
    EXPECT_FALSE(rig.channel->getPendingSettings().configured);
}

// Every case that once ended the connection thread is now a failed step: the thread closes out,
// tries again and connects once the fault is gone.
TEST(ChannelThreadSurvives, FormerThreadEndingFaults) {
    // Each case gives a fault to raise while the first connect is pending and a log fragment that
    // proves the fault was really met.
    struct Case {
        const char* name;
        std::function<void(ChannelRig&)> inject; // after the first attempt started
        std::wstring logged;
    };
    const std::vector<Case> cases = {
        {"unexpected FD_CLOSE code", [](ChannelRig& rig) { rig.event()->post(BT_FD_CLOSE, EPERM); },
         L"Unexpected error code for FD_CLOSE: " + std::to_wstring(EPERM)},
        {"EAFNOSUPPORT on connect", [](ChannelRig& rig) { rig.event()->post(BT_FD_CONNECT, EAFNOSUPPORT); },
         L"winsock - no AF support for bluetooth on connect call"},
        {"failed enumeration", [](ChannelRig& rig) { rig.event()->failEnumerate(EIO); },
         L"WSAEnumNetworkEvents failed. Error code: " + std::to_wstring(EIO)},
        {"failed non-blocking switch",
         [](ChannelRig& rig) {
             // The switch is set to fail before the refusal is posted, because the retry after the
             // refusal is what creates the next socket and runs into it.
             rig.script([](Script& s) { s.nonBlockingError = EIO; });
             rig.event()->post(BT_FD_CONNECT, ECONNREFUSED);
             // The fault is lifted only after it has been logged, otherwise the retry might never
             // meet it. A failed assertion here leaves just the lambda, not the test.
             ASSERT_TRUE(rig.logged(L"ioctlsocket failed in configureSocket"));
             rig.script([](Script& s) { s.nonBlockingError = 0; });
         },
         L"ioctlsocket failed in configureSocket - closing out and retrying"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case starts the attempt count at 1 again and keeps one fault from
        // reaching the next case.
        ChannelRig rig;
        rig.startInitiator();
        ASSERT_TRUE(rig.attempt(1));
        c.inject(rig);
        ASSERT_TRUE(rig.logged(c.logged)) << rig.logger->dump();
        // The failed step logs no port line of its own, so the connect after the fault is attempt
        // 2 in every case.
        ASSERT_TRUE(rig.connect(2)) << rig.logger->dump();
        EXPECT_TRUE(rig.logger->contains(L"Going to CONFIGURE state"));
    }
}

TEST(ChannelThreadSurvives, ASocketTheStackRefusesWaitsForTheNextConfiguration) {
    ChannelRig rig;
    // Set before the configuration, so that the very first socket creation fails.
    rig.script([](Script& s) { s.createError = ENOBUFS; });
    rig.startInitiator();
    ASSERT_TRUE(rig.logged(L"Failed to create an RFCOMM socket. Error code: " + std::to_wstring(ENOBUFS)));
    rig.script([](Script& s) { s.createError = 0; });
    // The new configuration is what starts the next try. Channel 5 differs from the default 3, so
    // the line awaited can't come from the earlier settings.
    rig.channel->setConfig({{L"Bt_RFCOMMChannel", L"5"}});
    ASSERT_TRUE(rig.logged(L"Using a Bluetooth port of: 5"));
}

// ---- security ----

TEST(ChannelSecurity, TheFlagsSetTheSocketSecurityAndARefusalIsRetried) {
    struct Case {
        CommChannelConfig flags;
        BtSocket::Security level;
    };
    // Authentication alone asks for Medium. Encryption asks for High, with or without the
    // authentication flag.
    const std::vector<Case> cases = {
        {{{L"Bt_AuthenticationEnable", L"true"}}, BtSocket::Security::Medium},
        {{{L"Bt_EncryptionEnable", L"true"}}, BtSocket::Security::High},
        {{{L"Bt_AuthenticationEnable", L"true"}, {L"Bt_EncryptionEnable", L"true"}},
         BtSocket::Security::High},
    };
    for (const auto& c : cases) {
        ChannelRig rig;
        rig.startInitiator(c.flags);
        ASSERT_TRUE(rig.attempt(1));
        // The list holds exactly one level, so it is set once per attempt and before the connect
        // is logged.
        EXPECT_EQ(rig.scripted(&Script::securityLevels), (std::vector<BtSocket::Security>{c.level}));
    }
    ChannelRig plain;
    plain.startInitiator();
    ASSERT_TRUE(plain.attempt(1));
    // With neither flag set, the socket's security is not touched at all.
    EXPECT_TRUE(plain.scripted(&Script::securityLevels).empty());

    ChannelRig refused;
    refused.script([](Script& s) { s.securityError = EPERM; });
    refused.startInitiator({{L"Bt_EncryptionEnable", L"true"}});
    ASSERT_TRUE(
        refused.logged(L"Failed to set the requested link security. Error code: " + std::to_wstring(EPERM)));
    // A link whose requested security was refused must not be tried without it, so no connect
    // attempt may be logged while the error stands.
    EXPECT_EQ(refused.count(L"Using a Bluetooth port of: "), 0u);
    refused.script([](Script& s) { s.securityError = 0; });
    ASSERT_TRUE(refused.connect(1));
    // At least one refused request and the one that was granted: the level is asked for again on
    // each new socket.
    EXPECT_GE(refused.scripted(&Script::securityLevels).size(), 2u);
}

TEST(ChannelSecurity, APinRegistersTheConfiguredDeviceWithTheStackUntilTheLinkIsReset) {
    ChannelRig rig;
    rig.startInitiator({{L"Bt_SecurityPIN", L"1234"}});
    ASSERT_TRUE(rig.connect(1));
    const auto registrations = rig.scripted(&Script::registrations);
    ASSERT_FALSE(registrations.empty());
    // There may be more than one registration over the life of a link, but each must be for the
    // configured device and its PIN.
    for (const auto& [address, pin] : registrations) {
        EXPECT_EQ(address, DEVICE_ADDRESS);
        EXPECT_EQ(pin, "1234");
    }
    EXPECT_EQ(rig.scripted(&Script::liveRegistrations), 1);
    // The registration is gone by the time resetConfig returns, since the count is read without
    // waiting.
    rig.channel->resetConfig();
    EXPECT_EQ(rig.scripted(&Script::liveRegistrations), 0);

    ChannelRig none;
    none.startInitiator();
    ASSERT_TRUE(none.connect(1));
    EXPECT_TRUE(none.scripted(&Script::registrations).empty());
}

TEST(ChannelSecurity, GetPinForAddress) {
    std::string pin;
    // Initiator: only the configured device.
    {
        ChannelRig rig;
        rig.startInitiator({{L"Bt_SecurityPIN", L"1234"}});
        ASSERT_TRUE(rig.attempt(1));
        EXPECT_TRUE(rig.channel->getPinForAddress(DEVICE_ADDRESS, pin));
        EXPECT_EQ(pin, "1234");
        // Cleared so that the check below proves a refused request leaves the caller's string
        // alone.
        pin.clear();
        EXPECT_FALSE(rig.channel->getPinForAddress(OTHER_ADDRESS, pin));
        EXPECT_TRUE(pin.empty());
    }
    // Without a PIN nobody gets one.
    {
        ChannelRig rig;
        rig.startInitiator();
        ASSERT_TRUE(rig.attempt(1));
        EXPECT_FALSE(rig.channel->getPinForAddress(DEVICE_ADDRESS, pin));
    }
    // Acceptor with a device: only that device, in any state.
    {
        ChannelRig rig;
        // A configured address limits an acceptor to that device, even while it is waiting and
        // would otherwise answer anyone.
        rig.channel->setConfig(
            {{L"Bt_IsInitiator", L"false"}, {L"Bt_Address", DEVICE}, {L"Bt_SecurityPIN", L"55"}});
        ASSERT_TRUE(rig.logged(L"handleAccepting success - going to event state"));
        EXPECT_TRUE(rig.channel->getPinForAddress(DEVICE_ADDRESS, pin));
        EXPECT_FALSE(rig.channel->getPinForAddress(OTHER_ADDRESS, pin));
    }
    // Acceptor without a device: anyone while it waits for its first client, nobody after.
    {
        ChannelRig rig;
        rig.channel->setConfig({{L"Bt_IsInitiator", L"false"}, {L"Bt_SecurityPIN", L"qz7x"}});
        ASSERT_TRUE(rig.logged(L"handleAccepting success - going to event state"));
        pin.clear();
        EXPECT_TRUE(rig.channel->getPinForAddress(OTHER_ADDRESS, pin));
        EXPECT_EQ(pin, "qz7x");
        // The client is queued before the event is posted, because the channel takes it from the
        // queue when the event wakes it.
        rig.script([](Script& s) { s.pendingClients.push_back(OTHER_ADDRESS); });
        rig.event()->post(BT_FD_ACCEPT, 0);
        ASSERT_TRUE(rig.channel->waitForOpen(5000));
        // Even the device that has just connected gets no PIN now. The open answer ends with the
        // first client.
        EXPECT_FALSE(rig.channel->getPinForAddress(OTHER_ADDRESS, pin));
        // This PIN has letters that are not hex digits, so it can't turn up in the log as part of
        // an address or an error number.
        EXPECT_FALSE(rig.logger->contains(L"qz7x")) << rig.logger->dump();
    }
    // Acceptor without a device that is not yet listening: nobody.
    {
        ChannelRig rig;
        // Without a socket the acceptor never gets to listen, and the answer to any device must
        // wait until it does.
        rig.script([](Script& s) { s.createError = ENOBUFS; });
        rig.channel->setConfig({{L"Bt_IsInitiator", L"false"}, {L"Bt_SecurityPIN", L"qz7x"}});
        ASSERT_TRUE(rig.logged(L"Failed to create an RFCOMM socket."));
        EXPECT_FALSE(rig.channel->getPinForAddress(OTHER_ADDRESS, pin));
    }
}

// ---- acceptor ----

TEST(ChannelAcceptor, ListensPublishesAcceptsAndRemovesTheRecord) {
    ChannelRig rig;
    rig.channel->setConfig({{L"Bt_IsInitiator", L"false"}});
    ASSERT_TRUE(rig.logged(L"handleAccepting success - going to event state"));
    EXPECT_TRUE(rig.logger->contains(L"Port not specified for bind... Using any"));
    // No port was configured, so the stack picks one. The scripted stack's choice is 7, and the
    // channel has to ask the socket for it.
    EXPECT_TRUE(rig.logger->contains(L"Rfcomm port of local connection is 7"));
    EXPECT_EQ(rig.scripted(&Script::recordsPublished), 1);
    EXPECT_EQ(rig.scripted(&Script::recordsRemoved), 0);

    rig.script([](Script& s) { s.pendingClients.push_back(OTHER_ADDRESS); });
    rig.event()->post(BT_FD_ACCEPT, 0);
    ASSERT_TRUE(rig.channel->waitForOpen(5000));
    // Read without waiting, so the record must be withdrawn before the channel reports itself
    // open.
    EXPECT_EQ(rig.scripted(&Script::recordsRemoved), 1);
    ASSERT_TRUE(rig.listener->waitFor(L"Connected"));
    // Listening carries no address, as none is configured. Connected names the client that was
    // accepted.
    EXPECT_EQ(rig.listener->told(), (std::vector<Told>{{L"bt_scan", L"Listening", L""},
                                                       {L"bt_scan", L"Connected", L"00AABBCCDDEE"}}));

    // The client goes: the acceptor listens and publishes again.
    rig.event()->post(BT_FD_CLOSE, 0);
    ASSERT_TRUE(rig.listener->waitFor(L"Disconnected"));
    ASSERT_TRUE(rig.logged(L"handleAccepting success - going to event state", 2));
    EXPECT_EQ(rig.scripted(&Script::recordsPublished), 2);
    // A bound of 0 asks whether the second Listening is already there: it must be reported before
    // the success line awaited above.
    EXPECT_EQ(rig.listener->waitFor(L"Listening", 2, std::chrono::milliseconds(0)), true);
}

TEST(ChannelAcceptor, WithAnAddressRefusesAnyOtherPeer) {
    ChannelRig rig;
    rig.channel->setConfig({{L"Bt_IsInitiator", L"false"}, {L"Bt_Address", DEVICE}});
    ASSERT_TRUE(rig.logged(L"handleAccepting success - going to event state"));
    rig.script([](Script& s) { s.pendingClients.push_back(OTHER_ADDRESS); });
    rig.event()->post(BT_FD_ACCEPT, 0);
    ASSERT_TRUE(rig.logged(L"Refused a client that is not the configured device: '00AABBCCDDEE'"));
    EXPECT_FALSE(rig.channel->isOpen());
    // The stranger's socket must be closed, not just ignored, while the listening socket goes on.
    EXPECT_EQ(rig.scripted(&Script::clientsClosed), 1);
    EXPECT_EQ(rig.scripted(&Script::recordsRemoved), 0); // still published for the right device

    // No new configuration and no new listen are needed: the same acceptor takes the right device
    // after a refusal.
    rig.script([](Script& s) { s.pendingClients.push_back(DEVICE_ADDRESS); });
    rig.event()->post(BT_FD_ACCEPT, 0);
    ASSERT_TRUE(rig.channel->waitForOpen(5000));
    EXPECT_TRUE(rig.listener->waitFor(L"Connected"));
    EXPECT_EQ(rig.listener->told().back(), (Told{L"bt_scan", L"Connected", DEVICE}));
}

// ---- transfers ----

namespace {

// Connects in its constructor, where a fatal assertion can't be used. The outcome is kept in
// connected, and a test must check that before it uses the link.
struct ConnectedRig : ChannelRig {
    explicit ConnectedRig(CommChannelConfig extra, BluetoothMgmt::BtChannelTimings timings = fastTimings())
        : ChannelRig(timings) {
        startInitiator(std::move(extra));
        connected = connect(1);
    }
    bool connected = false;
};

std::vector<unsigned char> bytes(size_t n) {
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>('a' + i % 26);
    return data;
}

} // namespace

TEST(ChannelTransfer, NothingMovesWhileDisconnected) {
    ChannelRig rig;
    unsigned char buffer[4] = {};
    // A transfer without a link returns 0 and does not throw, so callers can poll before the
    // connection is up.
    EXPECT_EQ(rig.channel->send(buffer, 4), 0);
    EXPECT_EQ(rig.channel->receive(buffer, 4), 0);
}

TEST(ChannelTransfer, APeerThatStopsReadingGivesThePartialCount) {
    // Without a wait and with one of 40 ms the result is the same: the socket takes 10 of the 100
    // bytes, and send returns 10 instead of failing.
    for (const std::wstring timeout : {L"0", L"40"}) {
        ConnectedRig rig(CommChannelConfig{{L"WriteTimeout", timeout}});
        ASSERT_TRUE(rig.connected);
        rig.script([](Script& s) { s.sendRoom = 10; });
        const auto data = bytes(100);
        EXPECT_EQ(rig.channel->send(data.data(), 100), 10);
        EXPECT_EQ(rig.scripted(&Script::sent), std::string(data.begin(), data.begin() + 10));
    }
}

TEST(ChannelTransfer, ABlockedSendGoesOnWhenTheSocketTakesDataAgain) {
    ConnectedRig rig(CommChannelConfig{{L"WriteUntilComplete", L"yes"}});
    ASSERT_TRUE(rig.connected);
    rig.script([](Script& s) { s.sendRoom = 10; });
    const auto data = bytes(100);
    // Starts at -1, a value that neither a partial nor a full count could give, so a send that
    // never returned would be seen.
    std::atomic<int> sent{-1};
    {
        testsupport::TestThread sender("sender", [&] { sent = rig.channel->send(data.data(), 100); });
        // The first 10 bytes went and the next send met a full socket; make room and report it.
        EXPECT_TRUE(rig.waitScript([](Script& s) { return s.sent.size() == 10 && s.sendCalls >= 2; }));
        // Room is made before the event is posted. In the other order the sender could wake to a
        // socket that is still full and go back to waiting.
        rig.script([](Script& s) { s.sendRoom = 1000; });
        rig.event()->post(BT_FD_WRITE, 0);
    }
    EXPECT_EQ(sent, 100);
    EXPECT_EQ(rig.scripted(&Script::sent), std::string(data.begin(), data.end()));
}

TEST(ChannelTransfer, SendIsCutToTheMaximumPacketSizeAndPauses) {
    auto timings = fastTimings();
    std::vector<uint32_t> slept;
    // Records each pause instead of sleeping. The vector is declared before the rig because the
    // channel's clock refers to it until the rig is gone.
    timings.clock.sleepMs = [&](uint32_t ms) { slept.push_back(ms); };
    ConnectedRig rig(CommChannelConfig{{L"Bt_MaxPacketSize", L"4"}}, timings);
    ASSERT_TRUE(rig.connected);
    const auto data = bytes(10);
    // 10 bytes are cut to the limit of 4 and followed by a pause of 500 ms, the value from
    // fastTimings. The next 3 bytes are under the limit and go without one, so a single pause is
    // recorded.
    EXPECT_EQ(rig.channel->send(data.data(), 10), 4);
    EXPECT_EQ(rig.channel->send(data.data(), 3), 3);
    EXPECT_EQ(slept, (std::vector<uint32_t>{500}));
}

TEST(ChannelTransfer, ReceiveWithAndWithoutATimeout) {
    {
        ConnectedRig rig(CommChannelConfig{});
        ASSERT_TRUE(rig.connected);
        unsigned char buffer[10] = {};
        EXPECT_EQ(rig.channel->receive(buffer, 10), 0); // nothing waiting, time-out 0
        rig.script([](Script& s) { s.toReceive = "abc"; });
        // Asking for 10 bytes with 3 waiting returns 3 at once, as there is no time-out to wait
        // for the rest.
        EXPECT_EQ(rig.channel->receive(buffer, 10), 3);
        EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
    }
    {
        ConnectedRig rig(CommChannelConfig{{L"ReadTimeout", L"40"}});
        ASSERT_TRUE(rig.connected);
        rig.script([](Script& s) { s.toReceive = "ab"; });
        unsigned char buffer[10] = {};
        // With a time-out the read waits up to 40 ms for the missing 8 bytes, then returns the 2
        // it has.
        EXPECT_EQ(rig.channel->receive(buffer, 10), 2);
    }
}

TEST(ChannelTransfer, AReceiveWithoutLimitEndsWhenTheLinkDrops) {
    // With this setting a read has no time limit, so the lost link is what must end it.
    ConnectedRig rig(CommChannelConfig{{L"ReadUntilComplete", L"x"}});
    ASSERT_TRUE(rig.connected);
    rig.script([](Script& s) { s.toReceive = "xy"; });
    std::atomic<int> received{-1};
    {
        unsigned char buffer[10] = {};
        testsupport::TestThread reader("reader", [&] { received = rig.channel->receive(buffer, 10); });
        // Both bytes taken and the next receive found nothing.
        EXPECT_TRUE(rig.waitScript([](Script& s) { return s.toReceive.empty() && s.receiveCalls >= 2; }));
        // Posted after the reader has emptied the queue and asked again, so the close meets a read
        // that is really waiting.
        rig.event()->post(BT_FD_CLOSE, 0);
    }
    // The 2 bytes read before the close are returned, not dropped because the link went away.
    EXPECT_EQ(received, 2);
    EXPECT_TRUE(rig.logger->contains(L"Receive was terminated by event: 2. 2/10 bytes received"))
        << rig.logger->dump();
}

TEST(ChannelTransfer, ASocketErrorThrowsAndClearsTheConnection) {
    ConnectedRig rig(CommChannelConfig{});
    ASSERT_TRUE(rig.connected);
    rig.script([](Script& s) { s.sendError = ECONNRESET; });
    const auto data = bytes(5);
    // Caught by hand because both the message and the error code are checked, and the code must be
    // the socket's own error.
    try {
        rig.channel->send(data.data(), 5);
        FAIL() << "no exception";
    } catch (const GenericCommError& e) {
        EXPECT_STREQ(e.what(), "Unknown error on send");
        EXPECT_EQ(e.getErrorCode(), uint32_t(ECONNRESET));
    }
    EXPECT_FALSE(rig.channel->isOpen());
    // The error is thrown once. After it the channel counts as disconnected, so the same send now
    // returns 0 although the scripted error is still set.
    EXPECT_EQ(rig.channel->send(data.data(), 5), 0);
}

TEST(ChannelTransfer, ANullBufferIsRefused) {
    ConnectedRig rig(CommChannelConfig{});
    ASSERT_TRUE(rig.connected);
    // Checked on an open link, because a disconnected channel might return 0 before it looks at
    // the buffer.
    EXPECT_THROW(rig.channel->send(nullptr, 3), std::invalid_argument);
    EXPECT_THROW(rig.channel->receive(nullptr, 3), std::invalid_argument);
}

TEST(ChannelShutdown, DestroyingAConnectedChannelEndsATransferAndClosesTheSockets) {
    ConnectedRig rig(CommChannelConfig{{L"ReadUntilComplete", L"x"}});
    ASSERT_TRUE(rig.connected);
    std::atomic<int> received{-1};
    // The buffer and the counter are declared before the reader thread, which writes to both, so
    // they outlive it.
    unsigned char buffer[4] = {};
    testsupport::TestThread reader("reader", [&] { received = rig.channel->receive(buffer, 4); });
    // Makes sure the read has reached the socket, so close has a transfer in progress to end.
    EXPECT_TRUE(rig.waitScript([](Script& s) { return s.receiveCalls >= 1; }));
    rig.channel->close();
    // The reader must be out of the channel before the channel is destroyed below.
    reader.join();
    EXPECT_EQ(received, 0);
    rig.channel.reset();
    // Every socket the channel created has been closed by the time its destructor returns.
    EXPECT_EQ(rig.scripted(&Script::socketsClosed), rig.scripted(&Script::socketsCreated));
}
