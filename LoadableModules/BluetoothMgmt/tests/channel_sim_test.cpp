// The channel on the simulated stack with Python device peers: connect and transfer, PIN and
// encryption required by the device, reconnect after a peer close, the acceptor's published
// record, and a peer that stops reading.
#include "LoadableModules/BluetoothMgmt/MsBluetoothCommChannelV2.h"
#include "LoadableModules/BluetoothMgmt/tests/channel_test_support.h"
#include "Platform/Bluetooth/SimStack.h"
#include "testing/btsim/BtSimPeer.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <fstream>
#include <sstream>

using namespace channeltest;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

// The same address recurs as a wide literal in the configurations below and as DEVICE in the
// expected events, so a change here must be made in all three places.
const char* const PEER = "001A7DDA7113";
const char* const LOCAL = "0017E9000001";

// Members are destroyed in reverse order of declaration, so the directory that holds the device
// file, declared first, outlives the stack and the channel.
struct SimRig {
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<ConfigParamSvcStub> params = [] {
        auto p = std::make_shared<ConfigParamSvcStub>();
        // Small back-off values in milliseconds keep the tests short: repeated failures wait 20,
        // 40 and then 60 ms, and stay at 60.
        p->params = {{L"Bt_backoffTimeIncrement", L"20"}, {L"Bt_maxReconnectTimeout", L"60"}};
        return p;
    }();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<BtStack> stack;
    std::unique_ptr<BluetoothMgmt::MsBluetoothCommChannelV2> channel;

    explicit SimRig(const std::vector<std::string>& devices) {
        const std::string file = dir.str() + "/devices.json";
        // The device list has to be on disk before the stack is created, because the stack gets
        // nothing but the path.
        btsimtest::writeDeviceFile(file, devices);
        stack = createBtStack("sim", file);
        channel = std::make_unique<BluetoothMgmt::MsBluetoothCommChannelV2>(
            logger, std::make_shared<BluetoothMgmt::MsDesktopStackMgr>(logger), stack, params, L"bt_rfid",
            fastTimings());
        // The listener is registered before any configuration is set, otherwise the first
        // Searching or Listening event could be missed and the exact event lists below would not
        // match.
        channel->registerListener(listener, L"bt_rfid");
    }
    // Takes the channel down while the logger, listener and stack it was given are still members
    // of a live rig, whatever order they are declared in.
    ~SimRig() { channel.reset(); }

    // The cast relies on the stack having been created under the name "sim" in the constructor.
    std::string statePath() { return std::dynamic_pointer_cast<SimBtStack>(stack)->statePath(); }
    Json::Value records() {
        std::ifstream in(statePath());
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        // A state file that can't be read or parsed counts as an empty list, so a caller sees size
        // 0 rather than an exception.
        if (!Json::parseFromStream(builder, in, &root, &errors))
            return Json::Value(Json::arrayValue);
        return root["records"];
    }
    void initiator(CommChannelConfig extra = {}) {
        CommChannelConfig config{{L"Bt_IsInitiator", L"true"}, {L"Bt_Address", L"001A7DDA7113"}};
        // Entries in extra replace the defaults of the same name, so a test can override the role
        // or the address as well as add settings.
        for (const auto& [k, v] : extra)
            config[k] = v;
        channel->setConfig(config);
    }
    std::string receiveText(size_t length) {
        std::string text(length, '\0');
        // Reads straight into the string's own storage, then cuts it to what arrived. Asking for 4
        // bytes and getting none gives "", and a negative result is treated like 0.
        const int n = channel->receive(reinterpret_cast<unsigned char*>(text.data()), int(length));
        text.resize(size_t(n < 0 ? 0 : n));
        return text;
    }
};

} // namespace

TEST(ChannelSim, InitiatorConnectsAndReceivesTheScannersLine) {
    // The doubled backslashes hand the peer the escapes as plain text. It sends a real carriage
    // return and line feed for them, so the line is 5 digits plus 2 control bytes, the 7 read
    // below.
    btsimtest::SimPeer peer = btsimtest::startPeer("scanner", {"--line", "12345\\r\\n"});
    // The port goes into the device entry that the simulated stack reads, so the test can't go on
    // without one.
    ASSERT_NE(peer.port, 0);
    SimRig rig({btsimtest::deviceJson(PEER, peer.port)});
    rig.initiator({{L"ReadTimeout", L"3000"}});
    ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump();
    ASSERT_TRUE(peer.waitFor(std::string("CONNECTED ") + LOCAL));
    EXPECT_EQ(rig.receiveText(7), "12345\r\n");
    // The channel can be open before the listener has been told, so the event is awaited before
    // the whole list is compared.
    ASSERT_TRUE(rig.listener->waitFor(L"Connected"));
    EXPECT_EQ(rig.listener->told(),
              (std::vector<Told>{{L"bt_rfid", L"Searching", DEVICE}, {L"bt_rfid", L"Connected", DEVICE}}));
}

TEST(ChannelSim, ThePeersCloseIsReportedAndTheChannelReconnects) {
    // Two connections are allowed: the first is closed by the peer after its line, the second
    // serves the reconnect.
    btsimtest::SimPeer peer =
        btsimtest::startPeer("scanner", {"--line", "a", "--close-after", "--connections", "2"});
    ASSERT_NE(peer.port, 0);
    SimRig rig({btsimtest::deviceJson(PEER, peer.port)});
    rig.initiator({{L"ReadTimeout", L"3000"}});
    ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump();
    // The close is seen once the data before it was read.
    EXPECT_EQ(rig.receiveText(1), "a");
    ASSERT_TRUE(rig.listener->waitFor(L"Disconnected", 1, std::chrono::seconds(10))) << rig.logger->dump();
    // A second Connected without another setConfig shows that the channel reconnects by itself.
    ASSERT_TRUE(rig.listener->waitFor(L"Connected", 2, std::chrono::seconds(10))) << rig.logger->dump();
    // Code 0 is an orderly close by the peer, not a socket error.
    EXPECT_TRUE(rig.logger->contains(L"FD_CLOSE detected - code: 0"));
}

TEST(ChannelSim, EchoWithReadTimeouts) {
    btsimtest::SimPeer peer = btsimtest::startPeer("echo");
    ASSERT_NE(peer.port, 0);
    SimRig rig({btsimtest::deviceJson(PEER, peer.port)});
    rig.initiator({{L"ReadTimeout", L"300"}, {L"WriteTimeout", L"1000"}});
    ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump();
    const std::string hello = "hello over rfcomm";
    // All 17 bytes must be taken in one call, and the echo must return the same 17 within the 300
    // ms read time-out.
    EXPECT_EQ(rig.channel->send(reinterpret_cast<const unsigned char*>(hello.data()), int(hello.size())),
              int(hello.size()));
    EXPECT_EQ(rig.receiveText(hello.size()), hello);
    // Nothing more comes: the read ends at its time-out with what it has.
    EXPECT_EQ(rig.receiveText(4), "");
    // A read that timed out is a normal result and must not drop the link.
    EXPECT_TRUE(rig.channel->isOpen());
}

TEST(ChannelSim, ARequiredPinIsAnsweredOnlyWithTheRightOne) {
    btsimtest::SimPeer peer = btsimtest::startPeer("echo", {"--connections", "0"});
    ASSERT_NE(peer.port, 0);
    {
        // Each block has its own rig, so the channel with the wrong PIN is gone before the one
        // with the right PIN starts. Both use the same peer process.
        SimRig rig({btsimtest::deviceJson(PEER, peer.port, "\"pin\": \"1234\"")});
        rig.initiator({{L"Bt_SecurityPIN", L"9999"}});
        // Waiting for the second refusal shows that the thread tried again after the first. The
        // number comes from EACCES itself, so the text follows the platform's value.
        ASSERT_TRUE(rig.logger->waitFor(L"Bluetooth connecting err: " + std::to_wstring(EACCES), 2,
                                        std::chrono::seconds(10)))
            << rig.logger->dump();
        EXPECT_FALSE(rig.channel->isOpen());
    }
    {
        SimRig rig({btsimtest::deviceJson(PEER, peer.port, "\"pin\": \"1234\"")});
        rig.initiator({{L"Bt_SecurityPIN", L"1234"}});
        ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump();
        // The channel is destroyed before the log is searched, so its shutdown lines are covered
        // too. The PIN must not appear in any of them.
        rig.channel.reset();
        EXPECT_FALSE(rig.logger->contains(L"1234")) << rig.logger->dump();
    }
}

TEST(ChannelSim, RequiredEncryptionNeedsTheFlag) {
    btsimtest::SimPeer peer = btsimtest::startPeer("echo", {"--connections", "0"});
    ASSERT_NE(peer.port, 0);
    {
        SimRig rig({btsimtest::deviceJson(PEER, peer.port, "\"encryption\": true")});
        // Authentication alone is a lower level than the device demands, so the connect is refused
        // with EACCES.
        rig.initiator({{L"Bt_AuthenticationEnable", L"true"}});
        ASSERT_TRUE(rig.logger->waitFor(L"Bluetooth connecting err: " + std::to_wstring(EACCES), 1,
                                        std::chrono::seconds(10)))
            << rig.logger->dump();
        EXPECT_FALSE(rig.channel->isOpen());
    }
    {
        SimRig rig({btsimtest::deviceJson(PEER, peer.port, "\"encryption\": true")});
        // Encryption needs no separate authentication flag to satisfy the device.
        rig.initiator({{L"Bt_EncryptionEnable", L"true"}});
        ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump();
    }
}

TEST(ChannelSim, APeerThatStopsReadingGivesTransmitItsPartialCount) {
    btsimtest::SimPeer peer = btsimtest::startPeer("stall");
    ASSERT_NE(peer.port, 0);
    SimRig rig({btsimtest::deviceJson(PEER, peer.port)});
    rig.initiator({{L"WriteTimeout", L"200"}});
    ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump();
    // The peer must have stopped reading before the send starts, otherwise it could still drain
    // part of the data.
    ASSERT_TRUE(peer.waitFor("STALLED"));
    // 16 << 20 is 16,777,216 bytes, meant to exceed what the buffers on the way can hold. The send
    // then fills them, waits out its 200 ms and returns a count between 0 and the full size.
    std::vector<unsigned char> data(16 << 20, 'x');
    const int sent = rig.channel->send(data.data(), int(data.size()));
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, int(data.size()));
    EXPECT_TRUE(rig.channel->isOpen());
}

TEST(ChannelSim, AcceptorPublishesItsRecordAcceptsAndRemovesIt) {
    SimRig rig({});
    rig.channel->setConfig({{L"Bt_IsInitiator", L"false"}, {L"ReadTimeout", L"3000"}});
    ASSERT_TRUE(rig.listener->waitFor(L"Listening"));
    // This line is logged once the record is published, so the state file is not read before it.
    ASSERT_TRUE(
        rig.logger->waitFor(L"handleAccepting success - going to event state", 1, std::chrono::seconds(5)));
    Json::Value records = rig.records();
    ASSERT_EQ(records.size(), 1u) << rig.logger->dump();
    EXPECT_EQ(records[0]["record"].asString().size(), 126u); // the 63 bytes
    // The standard Serial Port service class, used because the configuration names no other.
    EXPECT_EQ(records[0]["serviceClass"].asString(), "00001101-0000-1000-8000-00805F9B34FB");
    const int channel = records[0]["channel"].asInt();
    // The channel number in the published record must be the one the socket was really bound to,
    // or clients would look in the wrong place.
    EXPECT_TRUE(rig.logger->contains(L"Rfcomm port of local connection is " + std::to_wstring(channel)));

    // The inbound peer is given the state file, so it starts after the record in it was checked.
    btsimtest::SimPeer inbound = btsimtest::startInboundPeer(rig.statePath(), PEER, {"--line", "hi"});
    ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump() << inbound.output();
    ASSERT_TRUE(rig.listener->waitFor(L"Connected"));
    EXPECT_EQ(rig.listener->told().back(), (Told{L"bt_rfid", L"Connected", DEVICE}));
    EXPECT_EQ(rig.receiveText(2), "hi");
    // Once a client is accepted the record is withdrawn, so no other device is invited while the
    // link is in use.
    EXPECT_EQ(rig.records().size(), 0u);
}

TEST(ChannelSim, AnAcceptorWithAnAddressRefusesAnotherPeer) {
    SimRig rig({});
    rig.channel->setConfig({{L"Bt_IsInitiator", L"false"}, {L"Bt_Address", L"001A7DDA7113"}});
    ASSERT_TRUE(
        rig.logger->waitFor(L"handleAccepting success - going to event state", 1, std::chrono::seconds(5)));
    btsimtest::SimPeer stranger = btsimtest::startInboundPeer(rig.statePath(), "00AABBCCDDEE");
    ASSERT_TRUE(rig.logger->waitFor(L"Refused a client that is not the configured device: '00AABBCCDDEE'", 1,
                                    std::chrono::seconds(10)))
        << rig.logger->dump() << stranger.output();
    // The stranger sees its link closed, while the acceptor keeps listening.
    EXPECT_TRUE(stranger.waitFor("CLOSED"));
    EXPECT_FALSE(rig.channel->isOpen());
    // The record stays published after a refusal, so the configured device can still find the
    // service, as the next peer does.
    EXPECT_EQ(rig.records().size(), 1u);

    btsimtest::SimPeer device = btsimtest::startInboundPeer(rig.statePath(), PEER);
    ASSERT_TRUE(rig.channel->waitForOpen(10000)) << rig.logger->dump() << device.output();
}

TEST(ChannelSim, AnAddressFamilyErrorOnConnectIsRetriedNotFatal) {
    // The scripted error takes the place of a real peer, so port 0 is enough here.
    SimRig rig({btsimtest::deviceJson(PEER, 0, "\"connectError\": \"EAFNOSUPPORT\"")});
    rig.initiator();
    // One such line would show just the failure. The second proves that the thread survived it and
    // tried again.
    ASSERT_TRUE(rig.logger->waitFor(
        L"winsock - no AF support for bluetooth on connect call - closing out and retrying", 2,
        std::chrono::seconds(10)))
        << rig.logger->dump();
}
