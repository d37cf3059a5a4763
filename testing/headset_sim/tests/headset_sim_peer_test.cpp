// The C++ fixture of the headset simulator: start on its own listener, a scripted terminal on its
// port, control requests and the journal.
#include "testing/headset_sim/HeadsetSimPeer.h"

#include "Platform/Bluetooth/SimDeviceFile.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Exactly count bytes from fd within the bound; fewer when the peer closes or the bound passes.
Bytes readBytes(int fd, size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    Bytes data;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (data.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            break;
        uint8_t chunk[256];
        const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, count - data.size()), 0);
        if (got <= 0)
            break;
        data.insert(data.end(), chunk, chunk + got);
    }
    return data;
}

bool sendBytes(int fd, const Bytes& data) {
    return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

// A terminal's query: length, SRCID 99, class 0, sequence, code.
Bytes query(uint8_t sequence, uint8_t code) {
    return {6, 0, 99, 0, sequence, code};
}

class HeadsetSimPeerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (terminal >= 0)
            ::close(terminal);
    }
    headsetsimtest::HeadsetSim sim;
    int terminal = -1;
};

TEST_F(HeadsetSimPeerTest, AnswersOnItsPortAndJournalsTheCommand) {
    ASSERT_TRUE(sim.start({"--protocol-version", "0x0104", "--firmware-version", "0x0302"})) << sim.failure();
    ASSERT_NE(sim.port(), 0);
    ASSERT_NE(sim.controlPort(), 0);
    terminal = sim.connectTerminal();
    ASSERT_GE(terminal, 0);
    ASSERT_TRUE(sendBytes(terminal, query(5, 0x00)));
    const Bytes answer = readBytes(terminal, 60);
    ASSERT_EQ(answer.size(), 60u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8), (Bytes{60, 0, 99, 1, 5, 0x00, 0x04, 0x01}));
    EXPECT_EQ(answer[24], 0x02); // firmware: minor, then major
    EXPECT_EQ(answer[25], 0x03);
    const auto line = sim.waitForCommand("GETCFG");
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"seq\": 5"), std::string::npos) << *line;
    EXPECT_TRUE(sim.waitForJournal({"\"code\": \"GETCFG_RESPONSE\"", "\"length\": 60"}));
    EXPECT_TRUE(sim.process().waitForOutput("CONNECTED -"));
}

TEST_F(HeadsetSimPeerTest, ControlRequestsReachTheTerminal) {
    ASSERT_TRUE(sim.start()) << sim.failure();
    terminal = sim.connectTerminal();
    ASSERT_GE(terminal, 0);
    ASSERT_TRUE(sendBytes(terminal, query(1, 0x0D)));
    ASSERT_EQ(readBytes(terminal, 14).size(), 14u);

    ASSERT_TRUE(sim.pressButton("plus"));
    EXPECT_EQ(readBytes(terminal, 8), (Bytes{8, 0, 0, 1, 0, 0x04, 1, 0}));
    ASSERT_TRUE(sim.sendDebugText("ready\x01"));
    EXPECT_EQ(readBytes(terminal, 12), (Bytes{12, 0, 0, 1, 0, 0x2E, 'r', 'e', 'a', 'd', 'y', 0}));
    EXPECT_FALSE(sim.commandOk(R"({"cmd": "no such thing"})"));

    ASSERT_TRUE(sim.dropLink());
    EXPECT_TRUE(readBytes(terminal, 1).empty());
    EXPECT_TRUE(sim.process().waitForOutput("CLOSED"));
    EXPECT_TRUE(sim.waitForJournal({"\"dir\": \"event\"", "\"code\": \"CLOSED\""}));
}

TEST_F(HeadsetSimPeerTest, RestartsOnTheSamePortAfterAKill) {
    ASSERT_TRUE(sim.start()) << sim.failure();
    const uint16_t port = sim.port();
    terminal = sim.connectTerminal();
    ASSERT_GE(terminal, 0);
    ASSERT_TRUE(sendBytes(terminal, query(1, 0x0D)));
    ASSERT_EQ(readBytes(terminal, 14).size(), 14u);

    ASSERT_TRUE(sim.restart({"--protocol-version", "0x0100"})) << sim.failure();
    EXPECT_TRUE(readBytes(terminal, 1).empty()); // the old connection broke with the process
    ::close(std::exchange(terminal, -1));
    EXPECT_EQ(sim.port(), port);
    terminal = sim.connectTerminal();
    ASSERT_GE(terminal, 0);
    ASSERT_TRUE(sendBytes(terminal, query(2, 0x00)));
    const Bytes answer = readBytes(terminal, 60);
    ASSERT_EQ(answer.size(), 60u);
    EXPECT_EQ(answer[7], 0x01); // the new run's version
    EXPECT_TRUE(sim.commandOk(R"({"cmd": "state"})"));
    EXPECT_TRUE(sim.waitForJournal({"\"code\": \"GETCFG\"", "\"seq\": 2"}));
    EXPECT_TRUE(sim.waitForJournal({"\"code\": \"PING\"", "\"seq\": 1"})); // the first run's lines stay
}

TEST(HeadsetSimPacker, PacksDescriptionsWithTheSimulatorsCodec) {
    EXPECT_EQ(headsetsimtest::packPackets({R"({"response": "LINK_STATUS", "payload": "010203", "seq": 4})",
                                           R"({"response": "UNPAIR", "srcid": 0})"}),
              (Bytes{9, 0, 99, 1, 4, 0x28, 1, 2, 3, 6, 0, 0, 1, 0, 0x22}));
    EXPECT_TRUE(headsetsimtest::packPackets({R"({"bogus": 1})"}).empty());
}

TEST(HeadsetSimDevice, DeviceEntryReadByTheBluetoothSimulator) {
    namespace bt = DidaruzuDovodoro::Platform::Bluetooth;
    headsetsimtest::HeadsetSim sim;
    ASSERT_TRUE(sim.start()) << sim.failure();
    const std::string file = R"({"localAddress": "0017E9000001", "devices": [)" +
                             sim.deviceJson("0017E9000002", "Headset \"A\"", R"("pin": "1234")") + "]}";
    const bt::SimDeviceConfig config = bt::parseSimDeviceFile(file);
    const bt::SimDevice* device = config.find(*bt::parseSimAddress("0017E9000002"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name, std::optional<std::string>("Headset \"A\""));
    EXPECT_EQ(device->channelPorts.at(2), sim.port());
    ASSERT_EQ(device->services.size(), 1u);
    EXPECT_EQ(device->services[0].channel, 2);
    EXPECT_EQ(device->services[0].uuid, *bt::parseSimUuid(headsetsimtest::HEADSET_SERVICE_UUID));
    EXPECT_EQ(device->pin, std::optional<std::string>("1234"));
}

} // namespace
