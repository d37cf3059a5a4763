// The simulated stack with Python device peers: connecting by channel and by service class,
// refusals, PIN and encryption requirements, acceptors with their records and the preface,
// inquiries and their cancellation.
#include "Platform/Bluetooth/SimStack.h"
#include "testing/btsim/BtSimPeer.h"
#include "testing/support/Files.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::Platform::Bluetooth;

namespace {

constexpr BtAddr LOCAL = 0x0017E9000001ull;
// The same device as SCANNER_TEXT: the number goes to the stack's calls, the text to the device
// file and the peers. Change both together.
constexpr BtAddr SCANNER = 0x001A7DDA7113ull;
const char* const SCANNER_TEXT = "001A7DDA7113";
// For sockets that carry data. BT_FD_ACCEPT is left out, and the tests ask for it on their
// listeners by itself or with BT_FD_CLOSE.
constexpr unsigned ALL_EVENTS = BT_FD_READ | BT_FD_WRITE | BT_FD_CONNECT | BT_FD_CLOSE;

Uuid128 serialPort() {
    // Dereferenced without a check, which holds because the literal is a well-formed UUID.
    return *parseSimUuid("00001101-0000-1000-8000-00805F9B34FB");
}

class SimStackTest : public ::testing::Test {
protected:
    // Must stay ahead of deviceFile and statePath, which are built from it in order of
    // declaration. It is also destroyed after them and after the record.
    testsupport::TempDir dir;
    std::string deviceFile = dir.str() + "/devices.json";

    std::shared_ptr<BtStack> stack(const std::vector<std::string>& devices, const std::string& extra = {}) {
        // Each call writes over the same device file, so a test that needs a second stack creates
        // it when it is done with the first file. The extra text holds top-level JSON keys without
        // a leading comma.
        btsimtest::writeDeviceFile(deviceFile, devices, extra);
        return createBtStack("sim", deviceFile);
    }

    // An acceptor on the lowest free channel with its record in the state file; null on failure.
    std::unique_ptr<BtSocket> publishedListener(BtStack& sim) {
        int error = -1;
        std::unique_ptr<BtSocket> listener = sim.createSocket(error);
        // Port 0 asks for the lowest free channel. The record below names channel 1, so this
        // helper fits only a stack on which nothing is bound yet.
        EXPECT_EQ(listener->bind(0), 0);
        EXPECT_EQ(listener->listen(1), 0);
        // Comes after bind, because publishRecord refuses a channel that is not bound. The handle
        // goes into the fixture, so it outlives this call and is still held while a peer connects.
        record = sim.publishRecord({0x35, 0x00}, serialPort(), 1, error);
        EXPECT_NE(record, nullptr) << error;
        return record ? std::move(listener) : nullptr;
    }

    std::shared_ptr<BtServiceRecord> record;
    // Where the state goes when the device file has no "stateFile" key: beside devices.json, under
    // its name with ".state" put in.
    const std::string statePath = dir.str() + "/devices.state.json";
};

// Waits for the connect's outcome on a non-blocking socket: FD_CONNECT's error.
int connectOutcome(BtSocket& socket, const std::shared_ptr<BtNetworkEvent>& event) {
    BtNetworkEvents events;
    // The five seconds start anew after each wake-up. If a wait runs out, the answer is -1, which
    // matches neither success nor the error codes the tests expect.
    while (event->waitFor(5000)) {
        EXPECT_EQ(event->enumerate(socket, events), 0);
        // A wake-up may bring other events alone; the loop then goes back to waiting for the
        // connect's own result.
        if (events.events & BT_FD_CONNECT)
            return events.connectError;
    }
    return -1;
}

// Keeps the socket together with the event that reports on it. The -1 defaults tell "never
// happened" from 0, which is success: outcome stays -1 when connect answers anything but EAGAIN.
struct Link {
    std::unique_ptr<BtSocket> socket;
    std::shared_ptr<BtNetworkEvent> event;
    int result = -1;  // connect's answer
    int outcome = -1; // FD_CONNECT's error
};

// Starts a connect and waits for its end, so callers can check the immediate answer and the later
// outcome apart. A refusal is not a test failure here; it comes back in the link.
Link connectNonBlocking(BtStack& stack, BtAddr address, int channel,
                        BtSocket::Security security = BtSocket::Security::None) {
    Link link;
    int error = -1;
    link.socket = stack.createSocket(error);
    link.event = stack.createNetworkEvent(error);
    EXPECT_EQ(link.socket->setNonBlocking(true), 0);
    EXPECT_EQ(link.socket->setSecurity(security), 0);
    // Events and security are set before connect, so the attempt runs with the wanted security
    // level and its outcome has an event to arrive on.
    EXPECT_EQ(link.socket->selectEvents(link.event, ALL_EVENTS), 0);
    link.result = link.socket->connect(address, channel);
    // EAGAIN means the attempt is under way. With any other answer there may be no FD_CONNECT to
    // wait for.
    if (link.result == EAGAIN)
        link.outcome = connectOutcome(*link.socket, link.event);
    return link;
}

// Gathers data until count bytes are there, the other side closes or five seconds pass without an
// event. It can return fewer bytes, or more, since one read takes up to 256; callers compare the
// whole text, so both show up.
std::string receiveUntil(BtSocket& socket, const std::shared_ptr<BtNetworkEvent>& event, size_t count) {
    std::string got;
    char buffer[256];
    while (got.size() < count && event->waitFor(5000)) {
        BtNetworkEvents events;
        EXPECT_EQ(event->enumerate(socket, events), 0);
        int error = 0;
        // A negative answer falls through both branches: the wake-up was for something other than
        // data, and the loop waits again.
        const ptrdiff_t n = socket.receive(buffer, sizeof buffer, error);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            break;
    }
    return got;
}

TEST_F(SimStackTest, ConnectsByChannelSendsThePrefaceAndCarriesData) {
    // The doubled backslashes hand the peer the escapes as text, and it sends them as real CR and
    // LF: 5 digits and 2 control bytes make the 7 awaited below.
    btsimtest::SimPeer peer = btsimtest::startPeer("scanner", {"--line", "12345\\r\\n"});
    ASSERT_NE(peer.port, 0);
    auto sim = stack({btsimtest::deviceJson(SCANNER_TEXT, peer.port)});
    EXPECT_EQ(sim->kind(), "sim");
    Link link = connectNonBlocking(*sim, SCANNER, 1);
    ASSERT_EQ(link.result, EAGAIN);
    ASSERT_EQ(link.outcome, 0);
    // The peer can name the caller only from the preface, so this line shows that the preface was
    // sent and understood.
    EXPECT_TRUE(peer.waitFor("CONNECTED 0017E9000001"));
    EXPECT_EQ(receiveUntil(*link.socket, link.event, 7), "12345\r\n");
    BtAddr address = 0;
    int channel = 0;
    EXPECT_EQ(link.socket->localAddress(address, channel), 0);
    EXPECT_EQ(address, LOCAL);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(link.socket->peerAddress(address), 0);
    EXPECT_EQ(address, SCANNER);
}

TEST_F(SimStackTest, ConnectsByServiceClassAndEchoes) {
    btsimtest::SimPeer peer = btsimtest::startPeer("echo");
    auto sim = stack({btsimtest::deviceJson(SCANNER_TEXT, peer.port, {}, 7)});
    int error = -1;
    std::unique_ptr<BtSocket> socket = sim->createSocket(error);
    // Blocking: the outcome is the answer.
    ASSERT_EQ(socket->connectService(SCANNER, serialPort()), 0);
    ASSERT_EQ(socket->send("ping", 4, error), 4);
    char buffer[8] = {};
    size_t got = 0;
    // The echo is a byte stream and may come back in pieces, so one receive need not bring all
    // four bytes.
    while (got < 4) {
        const ptrdiff_t n = socket->receive(buffer + got, sizeof buffer - got, error);
        ASSERT_GT(n, 0) << error;
        got += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_TRUE(sim->hasService(SCANNER, serialPort()));
    EXPECT_FALSE(sim->hasService(SCANNER, *parseSimUuid("1108")));
    // A device that is not in the file answers false, just like a known device without the
    // service; neither is an error for hasService.
    EXPECT_FALSE(sim->hasService(0x112233445566ull, serialPort()));
}

TEST_F(SimStackTest, PrinterPeerRecordsBytesAndStallingPeerStopsTheSender) {
    const std::string recordFile = dir.str() + "/printed.bin";
    btsimtest::SimPeer printer = btsimtest::startPeer("printer", {"--record-file", recordFile});
    btsimtest::SimPeer stall = btsimtest::startPeer("stall");
    auto sim = stack({btsimtest::deviceJson(SCANNER_TEXT, printer.port),
                      btsimtest::deviceJson("001A7DDA7114", stall.port)});
    int error = -1;
    std::unique_ptr<BtSocket> socket = sim->createSocket(error);
    ASSERT_EQ(socket->connect(SCANNER, 1), 0);
    // The length has to be given, as the text has a NUL inside and would otherwise end there. The
    // literal spells 11 bytes, and 12 takes in its closing NUL too, hence the "COUNT 12" below.
    const std::string job("\x1B@job\r\n\0end", 12);
    ASSERT_EQ(socket->send(job.data(), job.size(), error), static_cast<ptrdiff_t>(job.size()));
    // Waits for the printer's report before reading the file, which could still be incomplete
    // right after send returns.
    EXPECT_TRUE(printer.waitFor("COUNT 12")) << printer.output();
    EXPECT_EQ(testsupport::readFile(recordFile), job) << "byte for byte, the preface left out";

    Link link = connectNonBlocking(*sim, 0x001A7DDA7114ull, 1);
    ASSERT_EQ(link.outcome, 0);
    ASSERT_TRUE(stall.waitFor("STALLED"));
    std::vector<char> block(65536, 'p');
    size_t sent = 0;
    // Sends until the buffers between the two ends are full. The loop ends only on a failed send
    // with EAGAIN; a failure with another code enters the body and stops at the check there.
    while (link.socket->send(block.data(), block.size(), error) > 0 || error != EAGAIN) {
        ASSERT_EQ(error, 0);
        sent += block.size();
        // Bounds the loop if the peer does read: 256 << 20 is 268,435,456 bytes, reached with the
        // 4,096th block of 65,536. Whole blocks are counted even if send took only part of one.
        ASSERT_LT(sent, size_t(256) << 20) << "the stalling peer took everything";
    }
    EXPECT_EQ(error, EAGAIN);
}

TEST_F(SimStackTest, RefusalsArriveAsConnectErrors) {
    btsimtest::SimPeer peer = btsimtest::startPeer("echo");
    // Filled in by a listener that is closed at once, which leaves a port number on which nothing
    // listens.
    uint16_t deadPort = 0;
    ::close(testsupport::listenOnLoopback(&deadPort));
    auto sim = stack({btsimtest::deviceJson(SCANNER_TEXT, peer.port),
                      btsimtest::deviceJson("00:1A:7D:DA:71:14", deadPort),
                      btsimtest::deviceJson("001A7DDA7115", 0, "\"connectError\": \"ETIMEDOUT\"")});
    // One row for each way a connect can end. The successful row comes last, so it also shows that
    // the refusals before it left the stack usable.
    struct Case {
        const char* what;
        BtAddr address;
        int channel;
        int expected;
    } cases[] = {
        {"unknown device", 0x665544332211ull, 1, ENETUNREACH},
        {"no such channel", SCANNER, 2, ECONNREFUSED},
        {"nothing listens on the port", 0x001A7DDA7114ull, 1, ECONNREFUSED},
        {"injected error", 0x001A7DDA7115ull, 1, ETIMEDOUT},
        {"the peer", SCANNER, 1, 0},
    };
    for (const Case& c : cases) {
        Link link = connectNonBlocking(*sim, c.address, c.channel);
        // Even a device missing from the file gets EAGAIN at first; on a non-blocking socket the
        // refusal comes only with FD_CONNECT.
        EXPECT_EQ(link.result, EAGAIN) << c.what;
        EXPECT_EQ(link.outcome, c.expected) << c.what;
    }
    int error = -1;
    std::unique_ptr<BtSocket> blocking = sim->createSocket(error);
    // A blocking socket gives the error as the call's own answer. A known device without the
    // service class is refused with the same code as one without the channel.
    EXPECT_EQ(blocking->connectService(SCANNER, *parseSimUuid("1108")), ECONNREFUSED);
    // Channels end at 30, so 31 is a bad argument and not a channel that happens to be closed.
    EXPECT_EQ(blocking->connect(SCANNER, 31), EINVAL);
}

TEST_F(SimStackTest, RequiredPinAndEncryptionAreEnforced) {
    btsimtest::SimPeer pinPeer = btsimtest::startPeer("echo", {"--connections", "0"});
    btsimtest::SimPeer cryptPeer = btsimtest::startPeer("echo", {"--connections", "0"});
    auto sim = stack({btsimtest::deviceJson(SCANNER_TEXT, pinPeer.port, "\"pin\": \"1234\""),
                      btsimtest::deviceJson("001A7DDA7116", cryptPeer.port, "\"encryption\": true")});
    EXPECT_EQ(connectNonBlocking(*sim, SCANNER, 1).outcome, EACCES) << "no registration";
    int error = -1;
    {
        // Both registrations are held at once: one has the right device with the wrong PIN, the
        // other the right PIN for a different device. Neither may let the scanner through, so
        // address and PIN must match in the same registration.
        auto wrong = sim->registerAuthentication(SCANNER, "9999", error);
        auto otherDevice = sim->registerAuthentication(0x001A7DDA7116ull, "1234", error);
        EXPECT_EQ(connectNonBlocking(*sim, SCANNER, 1).outcome, EACCES) << "wrong PIN";
    }
    {
        // A registration counts only while its handle lives. Keep it in a named variable, as a
        // discarded result would end it before the connect.
        auto right = sim->registerAuthentication(SCANNER, "1234", error);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(right->address(), SCANNER);
        EXPECT_EQ(connectNonBlocking(*sim, SCANNER, 1).outcome, 0);
    }
    EXPECT_EQ(connectNonBlocking(*sim, SCANNER, 1).outcome, EACCES) << "registration gone";

    // The device asks for encryption: Medium is not enough, High is.
    EXPECT_EQ(connectNonBlocking(*sim, 0x001A7DDA7116ull, 1, BtSocket::Security::Medium).outcome, EACCES);
    EXPECT_EQ(connectNonBlocking(*sim, 0x001A7DDA7116ull, 1, BtSocket::Security::High).outcome, 0);

    // A stack that cannot apply security says so.
    auto refusing = stack({}, "\"securityError\": \"EACCES\"");
    std::unique_ptr<BtSocket> socket = refusing->createSocket(error);
    // Asking for no security still succeeds on this stack, so the injected error touches only
    // sockets that want protection.
    EXPECT_EQ(socket->setSecurity(BtSocket::Security::None), 0);
    EXPECT_EQ(socket->setSecurity(BtSocket::Security::High), EACCES);
}

Json::Value readState(const std::string& path) {
    Json::Value root;
    std::istringstream in(testsupport::readFile(path));
    Json::CharReaderBuilder builder;
    std::string errors;
    // Not fatal: after a parse error the function still returns what it has, which may show no
    // records. A caller's check for 0 records therefore relies on this line as well.
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    return root;
}

TEST_F(SimStackTest, AcceptorPublishesItsRecordAndReadsThePeersPreface) {
    auto sim = stack({}, "\"stateFile\": \"run/acceptor-state.json\"");
    // Hides the fixture's path of the same name, because this device file names its own state
    // file, taken relative to the folder of the device file.
    const std::string statePath = dir.str() + "/run/acceptor-state.json";
    // The state file is there, with an empty list, as soon as the stack exists and before anything
    // is published.
    EXPECT_EQ(readState(statePath)["records"].size(), 0u);

    int error = -1;
    std::unique_ptr<BtSocket> listener = sim->createSocket(error);
    std::unique_ptr<BtSocket> second = sim->createSocket(error);
    std::shared_ptr<BtNetworkEvent> event = sim->createNetworkEvent(error);
    ASSERT_EQ(listener->setNonBlocking(true), 0);
    ASSERT_EQ(listener->bind(0), 0);
    // This socket never listens; bind alone is enough to take a channel. The order of the two
    // binds decides the numbers checked below, 1 and then 2.
    ASSERT_EQ(second->bind(0), 0);
    ASSERT_EQ(listener->listen(2), 0);
    BtAddr local = 0;
    int channel = -1;
    ASSERT_EQ(listener->localAddress(local, channel), 0);
    EXPECT_EQ(local, LOCAL);
    EXPECT_EQ(channel, 1) << "the lowest free channel";
    ASSERT_EQ(second->localAddress(local, channel), 0);
    EXPECT_EQ(channel, 2);
    std::unique_ptr<BtSocket> taken = sim->createSocket(error);
    // Asking for a channel by number does not fall back to another one when it is taken.
    EXPECT_EQ(taken->bind(2), EADDRINUSE);

    const std::vector<uint8_t> bytes{0x35, 0x11, 0x09, 0x00, 0x01, 0xAB};
    std::shared_ptr<BtServiceRecord> record = sim->publishRecord(bytes, serialPort(), 1, error);
    ASSERT_NE(record, nullptr) << error;
    Json::Value state = readState(statePath);
    ASSERT_EQ(state["records"].size(), 1u);
    EXPECT_EQ(state["localAddress"].asString(), "0017E9000001");
    EXPECT_EQ(state["records"][0]["channel"].asInt(), 1);
    // Two upper-case hex digits for each byte, in order, so the 6 bytes give 12 characters.
    EXPECT_EQ(state["records"][0]["record"].asString(), "3511090001AB");
    EXPECT_EQ(state["records"][0]["serviceClass"].asString(), "00001101-0000-1000-8000-00805F9B34FB");
    // The real port behind the channel is picked at run time, so the test can only say that there
    // is one.
    EXPECT_GT(state["records"][0]["port"].asInt(), 0);
    EXPECT_EQ(sim->publishRecord(bytes, serialPort(), 9, error), nullptr) << "channel not bound";
    EXPECT_EQ(error, EINVAL);

    // Selected before the peer starts, so its arrival is reported on this event.
    ASSERT_EQ(listener->selectEvents(event, BT_FD_ACCEPT | BT_FD_CLOSE), 0);
    // The peer is given the state file rather than a port, so the record has to be published
    // before it starts.
    btsimtest::SimPeer inbound = btsimtest::startInboundPeer(statePath, "001A7DDA7113", {"--line", "hello"});
    ASSERT_TRUE(event->waitFor(10000));
    BtNetworkEvents events;
    ASSERT_EQ(event->enumerate(*listener, events), 0);
    // Compared for equality, so no other event may be reported along with the accept.
    EXPECT_EQ(events.events, BT_FD_ACCEPT);
    std::unique_ptr<BtSocket> client = listener->accept(error);
    ASSERT_NE(client, nullptr) << error;
    BtAddr peer = 0;
    EXPECT_EQ(client->peerAddress(peer), 0);
    EXPECT_EQ(peer, SCANNER);
    std::shared_ptr<BtNetworkEvent> clientEvent = sim->createNetworkEvent(error);
    ASSERT_EQ(client->setNonBlocking(true), 0);
    // The peer may have sent its line before this call. receiveUntil waits first and reads
    // afterwards, so the test needs the event to be raised for data that is already there.
    ASSERT_EQ(client->selectEvents(clientEvent, ALL_EVENTS), 0);
    EXPECT_EQ(receiveUntil(*client, clientEvent, 5), "hello") << "the preface is not data";

    EXPECT_EQ(sim->removeRecord(record), 0);
    EXPECT_EQ(readState(statePath)["records"].size(), 0u);
    // A second removal is an error and does no harm to the handle, which the test still holds.
    EXPECT_EQ(sim->removeRecord(record), EINVAL);
}

TEST_F(SimStackTest, AnInboundDeviceThatRequiresAPinNeedsARegistration) {
    auto sim = stack({btsimtest::deviceJson(SCANNER_TEXT, 0, "\"pin\": \"1234\"")});
    int error = -1;
    std::unique_ptr<BtSocket> listener = publishedListener(*sim);
    ASSERT_NE(listener, nullptr);

    std::shared_ptr<BtNetworkEvent> event = sim->createNetworkEvent(error);
    // The listener is never made non-blocking by a call of its own; the test counts on accept
    // answering EAGAIN instead of waiting once events are selected.
    ASSERT_EQ(listener->selectEvents(event, BT_FD_ACCEPT), 0);
    btsimtest::SimPeer refused = btsimtest::startInboundPeer(statePath, SCANNER_TEXT);
    ASSERT_TRUE(event->waitFor(10000));
    BtNetworkEvents events;
    ASSERT_EQ(event->enumerate(*listener, events), 0);
    // FD_ACCEPT reports an arrival but does not promise a socket. The device needs a PIN, none is
    // registered, and so accept has nothing to hand out.
    EXPECT_EQ(listener->accept(error), nullptr);
    EXPECT_EQ(error, EAGAIN);
    // The refused peer is not left hanging: it sees its connection closed.
    EXPECT_TRUE(refused.waitFor("CLOSED")) << refused.output();

    // Held to the end of the test, since it must still be alive when the second connection is
    // checked. The refused peer is not tried again; a new one dials in.
    auto registration = sim->registerAuthentication(SCANNER, "1234", error);
    btsimtest::SimPeer paired = btsimtest::startInboundPeer(statePath, SCANNER_TEXT);
    ASSERT_TRUE(event->waitFor(10000));
    ASSERT_EQ(event->enumerate(*listener, events), 0);
    std::unique_ptr<BtSocket> client = listener->accept(error);
    ASSERT_NE(client, nullptr) << error;
    BtAddr peer = 0;
    EXPECT_EQ(client->peerAddress(peer), 0);
    EXPECT_EQ(peer, SCANNER);
}

TEST_F(SimStackTest, AnInboundPeerWithoutPrefaceHasNoAddress) {
    auto sim = stack({});
    int error = -1;
    std::unique_ptr<BtSocket> listener = publishedListener(*sim);
    ASSERT_NE(listener, nullptr);
    // The empty address makes the peer leave out the preface and start with its data.
    btsimtest::SimPeer inbound = btsimtest::startInboundPeer(statePath, "", {"--line", "no preface\\n"});
    std::unique_ptr<BtSocket> client = listener->accept(error); // blocking listener
    ASSERT_NE(client, nullptr) << error;
    BtAddr peer = 0;
    // The connection is usable, but without a preface nobody knows who called, so asking for the
    // address fails.
    EXPECT_EQ(client->peerAddress(peer), ENOTCONN);
    char buffer[32];
    size_t got = 0;
    // "no preface\n" is 11 bytes. The stack has to look at the first bytes to tell whether they
    // are a preface, and all of them must still reach the reader.
    while (got < 11) {
        const ptrdiff_t n = client->receive(buffer + got, sizeof buffer - got, error);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::string(buffer, got), "no preface\n") << "the bytes stay data";
}

TEST_F(SimStackTest, ConnectToTheLocalAdapterReachesItsOwnAcceptor) {
    auto sim = stack({});
    int error = -1;
    std::unique_ptr<BtSocket> listener = sim->createSocket(error);
    ASSERT_EQ(listener->bind(5), 0);
    ASSERT_EQ(listener->listen(1), 0);
    std::unique_ptr<BtSocket> caller = sim->createSocket(error);
    // A blocking connect on the same thread that calls accept afterwards: it has to complete
    // against the waiting listener alone, or the test would never reach the accept.
    ASSERT_EQ(caller->connect(LOCAL, 5), 0);
    std::unique_ptr<BtSocket> client = listener->accept(error);
    ASSERT_NE(client, nullptr);
    BtAddr peer = 0;
    EXPECT_EQ(client->peerAddress(peer), 0);
    EXPECT_EQ(peer, LOCAL);
    // A closed acceptor frees its channel.
    listener.reset();
    std::unique_ptr<BtSocket> again = sim->createSocket(error);
    // The caller and the accepted socket are both still open here, so the channel belongs to the
    // acceptor and not to its connections.
    EXPECT_EQ(again->bind(5), 0);
}

// Collects results until a step of another kind, which is left in last so the caller can tell a
// finished inquiry from a cancelled one. A BtStackError from next() passes through, and the
// results so far are lost.
std::vector<BtInquiryResult> runInquiry(BtInquiry& inquiry, BtInquiry::Step& last) {
    std::vector<BtInquiryResult> results;
    BtInquiryResult result;
    while ((last = inquiry.next(result)) == BtInquiry::Step::Result)
        results.push_back(result);
    return results;
}

TEST_F(SimStackTest, InquiryAnswersInFileOrderWithNamesOrNone) {
    auto sim = stack({"{\"address\": \"001A7DDA7113\", \"name\": \"Scanner\", \"inquiryDelayMs\": 30}",
                      "{\"address\": \"001A7DDA7114\", \"name\": null}",
                      "{\"address\": \"001A7DDA7115\", \"discoverable\": false}",
                      "{\"address\": \"001A7DDA7116\", \"name\": \"Printer\", \"inquiryDelayMs\": 5}"});
    int error = -1;
    std::shared_ptr<BtInquiry> inquiry = sim->beginInquiry(8, error);
    ASSERT_NE(inquiry, nullptr);
    BtInquiry::Step last;
    const std::vector<BtInquiryResult> results = runInquiry(*inquiry, last);
    EXPECT_EQ(last, BtInquiry::Step::NoMore);
    // Four devices are listed and one is not discoverable, which leaves three. They come in file
    // order although the first has the longest delay, 30 ms against 5 ms for the last.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].address, SCANNER);
    EXPECT_EQ(results[0].name, "Scanner");
    EXPECT_EQ(results[1].address, 0x001A7DDA7114ull);
    // A result has no "no name" state, so a null name arrives as an empty string.
    EXPECT_EQ(results[1].name, "");
    EXPECT_EQ(results[2].name, "Printer");

    // An inquiry of 1 unit (1.28 s) ends before a device that answers later.
    auto late = stack({"{\"address\": \"001A7DDA7113\", \"inquiryDelayMs\": 1000}",
                       "{\"address\": \"001A7DDA7114\", \"inquiryDelayMs\": 1000}"});
    inquiry = late->beginInquiry(1, error);
    const std::vector<BtInquiryResult> shortRun = runInquiry(*inquiry, last);
    EXPECT_EQ(last, BtInquiry::Step::NoMore);
    // The delays add up, one device after the other: the first answers at 1000 ms, the second
    // would at 2000 ms, past the end at 1280 ms. If they ran side by side, both would answer in
    // time.
    EXPECT_EQ(shortRun.size(), 1u);
}

// Runs next() once on a thread of its own.
class Searcher : public OSIL::Thread {
public:
    explicit Searcher(std::shared_ptr<BtInquiry> inquiry)
        : OSIL::Thread(nullptr, "inquiry test"), m_inquiry(std::move(inquiry)) {}
    // Joined here, before the members go, because run() uses them until it returns.
    ~Searcher() override { join(5000); }
    std::shared_ptr<OSIL::EventObject> waiting = OSIL::createEventObject(true, false);
    // Starts with a value that the cancelled call must not give, so a thread that never stored its
    // step fails the check. Atomic, as another thread reads it.
    std::atomic<BtInquiry::Step> step{BtInquiry::Step::Result};

protected:
    uint32_t run() override {
        // Set just before next(), so it tells that the thread runs, not that it already waits. A
        // cancel that falls in between must end the call too.
        waiting->set();
        BtInquiryResult result;
        step = m_inquiry->next(result);
        return 0;
    }

private:
    // Shared ownership keeps the inquiry alive for as long as the thread may be inside next().
    std::shared_ptr<BtInquiry> m_inquiry;
};

TEST_F(SimStackTest, InquiryCancelFromAnotherThreadEndsAWaitAtOnce) {
    auto sim = stack(
        {"{\"address\": \"001A7DDA7113\"}", "{\"address\": \"001A7DDA7114\", \"inquiryDelayMs\": 60000}"});
    int error = -1;
    // 48 units of 1.28 s are 61.44 s, longer than the second device's 60 s delay. Without the
    // cancel, the wait would far outlast the 5 s given to join.
    std::shared_ptr<BtInquiry> inquiry = sim->beginInquiry(48, error);
    BtInquiryResult result;
    // Takes the device that answers without delay, so the thread is left with the one that takes a
    // minute.
    ASSERT_EQ(inquiry->next(result), BtInquiry::Step::Result);
    Searcher searcher(inquiry);
    searcher.start();
    ASSERT_TRUE(searcher.waiting->waitFor(5000));
    EXPECT_EQ(inquiry->cancel(), 0);
    ASSERT_TRUE(searcher.join(5000)) << "cancel did not end the wait";
    EXPECT_EQ(searcher.step, BtInquiry::Step::Cancelled);
    // A cancel lasts: later calls give the same answer and do not go on with the remaining
    // devices.
    EXPECT_EQ(inquiry->next(result), BtInquiry::Step::Cancelled);
}

TEST_F(SimStackTest, InquiryRefusalAndFailureAreInjected) {
    auto refused = stack({"{\"address\": \"001A7DDA7113\"}"}, "\"refuseInquiry\": \"EACCES\"");
    int error = 0;
    // A refusal to start comes as a null inquiry with the code in error, while a failure halfway,
    // below, comes as an exception from next().
    EXPECT_EQ(refused->beginInquiry(8, error), nullptr);
    EXPECT_EQ(error, EACCES);

    auto failing = stack({"{\"address\": \"001A7DDA7113\"}", "{\"address\": \"001A7DDA7114\"}"},
                         "\"failInquiryAfter\": 1, \"failInquiryError\": \"ENETDOWN\"");
    std::shared_ptr<BtInquiry> inquiry = failing->beginInquiry(8, error);
    ASSERT_NE(inquiry, nullptr);
    BtInquiryResult result;
    EXPECT_EQ(inquiry->next(result), BtInquiry::Step::Result);
    try {
        // failInquiryAfter is 1, so one result is delivered and this second call throws, although
        // another device is still listed.
        inquiry->next(result);
        ADD_FAILURE() << "no failure";
    } catch (const BtStackError& failure) {
        EXPECT_EQ(failure.code(), ENETDOWN);
    }
}

TEST_F(SimStackTest, NoPinReachesTheStateFile) {
    auto sim = stack({btsimtest::deviceJson(SCANNER_TEXT, 0, "\"pin\": \"8642\"")});
    int error = -1;
    auto registration = sim->registerAuthentication(SCANNER, "8642", error);
    std::unique_ptr<BtSocket> listener = sim->createSocket(error);
    ASSERT_EQ(listener->bind(0), 0);
    ASSERT_EQ(listener->listen(1), 0);
    auto record = sim->publishRecord({0x35, 0x01, 0x00}, serialPort(), 1, error);
    ASSERT_NE(record, nullptr);
    const std::string state = testsupport::readFile(dir.str() + "/devices.state.json");
    // Shows first that the file really holds the published state; otherwise an empty file would
    // pass the PIN check below.
    EXPECT_NE(state.find("\"records\""), std::string::npos);
    EXPECT_EQ(state.find("8642"), std::string::npos);
}

TEST_F(SimStackTest, StackChoiceAndUnusableDeviceFiles) {
    // The device file has not been written yet, so the unknown kind is what gets refused, and with
    // a different exception type than the file errors below.
    EXPECT_THROW(createBtStack("radio", deviceFile), std::invalid_argument);
    try {
        createBtStack("sim", dir.str() + "/missing.json");
        ADD_FAILURE() << "a missing file made a stack";
    } catch (const BtStackError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_NE(std::string(error.what()).find("missing.json"), std::string::npos);
    }
    // Written directly, because the fixture's helper would also create the stack, and here that
    // call has to fail inside the try. The JSON is in order; only the path, which leaves the
    // device file's folder, is refused.
    testsupport::writeFile(deviceFile,
                           "{\"localAddress\": \"0017E9000001\", \"stateFile\": \"../out.json\"}");
    try {
        createBtStack("sim", deviceFile);
        ADD_FAILURE() << "a state file outside the folder was taken";
    } catch (const BtStackError& error) {
        EXPECT_EQ(error.code(), EINVAL);
        EXPECT_NE(std::string(error.what()).find("stateFile"), std::string::npos);
    }
    // Ten digits instead of twelve. The parser's complaint comes out of createBtStack as a
    // BtStackError with EINVAL, and its message still names the key.
    testsupport::writeFile(deviceFile, "{\"localAddress\": \"0017E90000\"}");
    try {
        createBtStack("sim", deviceFile);
        ADD_FAILURE() << "a bad address was taken";
    } catch (const BtStackError& error) {
        EXPECT_EQ(error.code(), EINVAL);
        EXPECT_NE(std::string(error.what()).find("localAddress"), std::string::npos) << error.what();
    }
}

} // namespace
