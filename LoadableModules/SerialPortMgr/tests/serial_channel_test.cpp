// COM port channels over pty pairs: settings parsing, transfers, busy ports, a vanishing device,
// DSR monitoring, and the manager and module with a real registry and service directory.
#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "LoadableModules/SerialPortMgr/CommChannelSerial.h"
#include "LoadableModules/SerialPortMgr/SerialPortMgrV1Impl.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>

using namespace SerialPortMgr;
using serialtest::PtyPeer;
using serialtest::RecordingLogger;

namespace {

// Drives the serial channel from outside: a pty slave stands in for the COM port, the test plays
// the peer on the master side, and a recording logger shows what the channel did. Opening goes on
// in the background, so a test typically sets a configuration, waits for the open or for a log
// line, and then transfers. One test swaps in a scripted device to control DSR, and the last two
// reach the port through the manager, a real registry and the loaded module.
SerialChannelOptions fastOptions(const std::string& path) {
    SerialChannelOptions options;
    options.devicePath = path;
    // With a busy retry after 30 ms and a DSR poll after 20 ms, the waits of 100 to 300 ms below
    // span several rounds.
    options.timings.busyRetryMs = 30;
    options.timings.dsrPollMs = 20;
    options.timings.closeWaitMs = 2000;
    return options;
}

// ReadTimeout bounds how long an empty read blocks. Passing these same items twice also lets a
// test check that an unchanged configuration is not applied again.
const CommChannelConfig LINE_115200{{L"Baud", L"115200"},
                                    {L"Parity", L"none"},
                                    {L"WordLen", L"8"},
                                    {L"StopBits", L"1"},
                                    {L"ReadTimeout", L"200"}};

} // namespace

TEST(SerialSettingsTest, ParsesItemsAndRejectsIllegalValues) {
    SerialSettings s;
    parseSerialConfig({{L"Baud", L"9600"}}, s, nullptr);
    EXPECT_EQ(s.baudRate, 9600u);
    EXPECT_EQ(s.writeMultiplier, 2u);
    // The record is reused on purpose: it still holds the multiplier 2 that came with the baud
    // rate, and an explicit WriteTimeout has to replace it with a constant of 1000 and a
    // multiplier of 0.
    parseSerialConfig({{L"Baud", L"9600"}, {L"WriteTimeout", L"1000"}}, s, nullptr);
    EXPECT_EQ(s.writeConstant, 1000u);
    EXPECT_EQ(s.writeMultiplier, 0u);

    struct Case {
        const wchar_t* key;
        const wchar_t* value;
        int expected; // -1: rejected
    };
    // Expected numbers are the record's codes, not the configured words: two stop bits are stored
    // as 1, and the parity word "1" is stored as 0, none.
    const Case cases[] = {
        {L"Parity", L"even", 2},      {L"Parity", L"SPACE", 4},
        {L"Parity", L"1", 0},         {L"Parity", L"E", -1},
        {L"StopBits", L"two", 1},     {L"StopBits", L"3", -1},
        {L"WordLen", L"7", 7},        {L"WordLen", L"9", -1},
        {L"FlowControl", L"AUTO", 1}, {L"FlowControl", L"handshake", 1},
        {L"FlowControl", L"1", -1},   {L"FlowControl", L"none", 0},
        {L"Baud", L"9601", -1},
    };
    for (const Case& c : cases) {
        // A fresh record per row keeps a value parsed for an earlier row from satisfying the
        // comparison.
        SerialSettings settings;
        if (c.expected < 0) {
            EXPECT_THROW(parseSerialConfig({{c.key, c.value}}, settings, nullptr), std::invalid_argument)
                << c.value;
            continue;
        }
        parseSerialConfig({{c.key, c.value}}, settings, nullptr);
        const std::wstring key = c.key;
        // The last branch takes any other key as FlowControl. The Baud row does not get here
        // because it is a rejected one; an accepted Baud row would need a branch of its own. An
        // empty optional equals no number, so an item that was accepted but not stored fails as
        // well.
        const auto got = key == L"Parity"     ? settings.parity
                         : key == L"StopBits" ? settings.stopBits
                         : key == L"WordLen"  ? settings.dataBits
                                              : settings.flowControl;
        EXPECT_EQ(got, c.expected) << c.key << L"=" << c.value;
    }

    SerialSettings queues;
    parseSerialConfig({{L"RxQueueSizeBytes", L"4096"}}, queues, nullptr);
    EXPECT_EQ(queues.rxQueueSize, 4096u);
    EXPECT_FALSE(queues.txQueueSize.has_value());
}

TEST(SerialSettingsTest, PortNamesMapToDevicePaths) {
    // Port numbers count from 1 and device numbers from 0, so COM1 gives ttyS0 and com12 gives
    // ttyS11; the colon and the case make no difference.
    EXPECT_EQ(SerialPortPaths::defaultPath(L"COM1:"), "/dev/ttyS0");
    EXPECT_EQ(SerialPortPaths::defaultPath(L"com12"), "/dev/ttyS11");
    // Zero, no number, another prefix and text before or after the port name all give an empty
    // path, so no piece of such a name ends up in a device path.
    for (const wchar_t* bad : {L"COM0:", L"COM:", L"LPT1:", L"COM1/../x", L"../COM1"})
        EXPECT_EQ(SerialPortPaths::defaultPath(bad), "") << bad;

    SerialPortPaths paths;
    std::wstring rejected;
    // The map is walked in key order, so COM3 is taken before COM4 is refused. A false result
    // therefore does not undo the entries accepted earlier.
    EXPECT_FALSE(paths.configure({{L"DevicePath.COM3", L"/dev/ttyUSB0"}, {L"DevicePath.COM4", L"relative"}},
                                 rejected));
    EXPECT_EQ(rejected, L"DevicePath.COM4");
    // The entry was configured as "COM3" and is found as "COM3:", while the refused COM4 falls
    // back to its default, ttyS3.
    EXPECT_EQ(paths.resolve(L"COM3:"), "/dev/ttyUSB0");
    EXPECT_EQ(paths.resolve(L"COM4:"), "/dev/ttyS3");
}

TEST(SerialChannelTest, TransfersBothWaysOverAPty) {
    // Declared before the channel and so destroyed after it: the channel closes its port while the
    // master side still exists.
    PtyPeer peer;
    auto logger = std::make_shared<RecordingLogger>();
    CommChannelSerial channel(logger, L"COM9:", fastOptions(peer.slavePath()));
    EXPECT_FALSE(channel.isOpen());
    // Sending on a closed port returns 0 instead of throwing, so a caller has to treat 0 as
    // "nothing went out yet".
    EXPECT_EQ(channel.send(reinterpret_cast<const unsigned char*>("x"), 1), 0);

    // No open() call is needed: setting the configuration is enough to get the port opened in the
    // background.
    channel.setConfig(LINE_115200);
    ASSERT_TRUE(channel.waitForOpen(3000));
    EXPECT_EQ(logger->count(L"Set port data configuration. Baud: 115200"), 1u);

    // A NUL and a byte above 0x7f go through as they are.
    const std::string out("PRINT\x00\xff\r\n line", 14);
    // The explicit length 14 (5 letters, 4 special bytes, 5 for " line") keeps the NUL from ending
    // the string early.
    ASSERT_EQ(channel.send(reinterpret_cast<const unsigned char*>(out.data()), int(out.size())),
              int(out.size()));
    EXPECT_EQ(peer.read(out.size()), out);

    // A read waits at most the read time-out and returns what came; until-complete gathers pieces.
    unsigned char buffer[64];
    EXPECT_EQ(channel.receive(buffer, sizeof buffer), 0);
    peer.write("abc");
    EXPECT_EQ(channel.receive(buffer, sizeof buffer), 3);
    channel.setConfig({{L"ReadUntilComplete", L"yes"}});
    peer.write("12");
    peer.write("345");
    // Without ReadUntilComplete this could return after the first piece, 2 bytes; with it the read
    // goes on until 2 + 3 = 5 bytes are there.
    ASSERT_EQ(channel.receive(buffer, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "12345");

    // The same items again change nothing and apply nothing.
    channel.setConfig(LINE_115200);
    EXPECT_EQ(logger->count(L"Set port data configuration."), 1u);
    CommChannelConfig stored;
    // A rejected item must leave the stored configuration as it was, so Parity still reads "none"
    // afterwards.
    EXPECT_THROW(channel.setConfig({{L"Parity", L"E"}}), std::invalid_argument);
    channel.getConfig(stored);
    EXPECT_EQ(stored.at(L"Parity"), L"none");
    EXPECT_THROW(channel.send(nullptr, 1), std::runtime_error);

    EXPECT_TRUE(channel.purge());
    EXPECT_TRUE(channel.close());
    EXPECT_FALSE(channel.isOpen());
}

TEST(SerialChannelTest, LessCommonRatesAndParitiesApply) {
    PtyPeer peer;
    auto logger = std::make_shared<RecordingLogger>();
    CommChannelSerial channel(logger, L"COM9:", fastOptions(peer.slavePath()));
    channel.setConfig({{L"Baud", L"56000"}, {L"Parity", L"MARK"}, {L"WordLen", L"7"}, {L"StopBits", L"2"}});
    ASSERT_TRUE(channel.waitForOpen(3000));
    EXPECT_EQ(logger->count(L"SetCommState call failed"), 0u);
    // The log shows the stored codes: MARK is 3 and two stop bits are 1. The absence of the
    // SetCommState message shows that the rate of 56000 was accepted too.
    EXPECT_EQ(logger->count(L"Set port data configuration. Baud: 56000 parity: 3 data bits: 7 stop bits: 1"),
              1u);
}

TEST(SerialChannelTest, BusyPortIsReportedOnceAndOpensWhenFreed) {
    PtyPeer peer;
    const int holder = ::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // The lock is what makes the port busy, since a second open of a pty slave would otherwise
    // succeed. flock belongs to the open file description, so it also conflicts with an open made
    // in this same process.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    auto logger = std::make_shared<RecordingLogger>();
    CommChannelSerial channel(logger, L"COM9:", fastOptions(peer.slavePath()));
    channel.setAutoReconnect(false);
    // 200 ms leaves room for about six tries at 30 ms, yet the busy message may appear just once.
    EXPECT_FALSE(channel.open(200));
    EXPECT_EQ(logger->count(L"is currently in use"), 1u);

    ::close(holder);
    // There is no second open() call: the request that timed out above is still pending, even with
    // automatic reconnection off, and a later retry fulfils it.
    EXPECT_TRUE(channel.waitForOpen(3000));
    EXPECT_EQ(logger->count(L"is currently in use"), 1u);
}

TEST(SerialChannelTest, CloseDuringBusyRetryDropsTheRequest) {
    PtyPeer peer;
    const int holder = ::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    CommChannelSerial channel(std::make_shared<RecordingLogger>(), L"COM9:", fastOptions(peer.slavePath()));
    EXPECT_FALSE(channel.open(100));
    EXPECT_TRUE(channel.close());
    ::close(holder);
    // The port is free now, so a request that had survived close() would be fulfilled within this
    // wait, which is ten retry periods long.
    EXPECT_FALSE(channel.waitForOpen(300));
}

TEST(SerialChannelTest, VanishedDeviceIsReopenedWhenItReturns) {
    testsupport::TempDir dir("serialtest");
    auto first = std::make_unique<PtyPeer>();
    // The channel is given the link rather than the pty path, so the test can put another pty
    // behind an unchanged device path.
    const std::string link = dir.link("scanner", first->slavePath());
    auto logger = std::make_shared<RecordingLogger>();
    CommChannelSerial channel(logger, L"COM9:", fastOptions(link));
    channel.setConfig(LINE_115200);
    ASSERT_TRUE(channel.waitForOpen(3000));

    // The device goes away while nobody transfers: the monitor thread notices on its own.
    first->closeMaster();
    ASSERT_TRUE(logger->waitFor(L"line hung up or failed"));
    // The first attempt to reopen the dead pty is reported with the busy message. Waiting for it
    // proves that the channel is already retrying before the replacement appears.
    ASSERT_TRUE(logger->waitFor(L"is currently in use")) << logger->dump();
    EXPECT_FALSE(channel.isOpen());
    first.reset();

    PtyPeer second;
    dir.link("scanner", second.slavePath());
    // Nobody calls open() or setConfig() again; automatic reconnection, which this test leaves on,
    // has to find the new pty by itself.
    ASSERT_TRUE(channel.waitForOpen(3000));
    second.write("back");
    unsigned char buffer[8];
    EXPECT_EQ(channel.receive(buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "back");
}

TEST(SerialChannelTest, FailedTransferWithoutAutoReconnectRaises) {
    PtyPeer peer;
    CommChannelSerial channel(std::make_shared<RecordingLogger>(), L"COM9:", fastOptions(peer.slavePath()));
    // With reconnection on, the channel would try to get the line back; off, the failure has to
    // reach the caller as an exception.
    channel.setAutoReconnect(false);
    channel.setConfig(LINE_115200);
    ASSERT_TRUE(channel.open(3000));
    peer.closeMaster();
    unsigned char buffer[4];
    // The read fails with the hang-up, unless the monitor closed the port first (then 0).
    try {
        EXPECT_EQ(channel.receive(buffer, 4), 0);
    } catch (const GenericCommError& error) {
        EXPECT_NE(error.getErrorCode(), 0u);
    }
    // Closing still succeeds whether the failed read or the monitor got to the port first.
    EXPECT_TRUE(channel.close());
}

namespace {

// A device with scripted modem lines; transfers move nothing.
class FakeDevice : public SerialDevice {
public:
    // The test thread changes these while the channel's monitor thread reads them, hence the
    // atomics.
    std::atomic<bool> dsr{false};
    std::atomic<int> dsrError{0};
    std::atomic<int> opens{0};

    int open(const std::string&) override {
        ++opens;
        m_open = true;
        return 0;
    }
    int close() override {
        m_open = false;
        return 0;
    }
    bool isOpen() const override { return m_open; }
    int getLine(SerialLineSettings& s) override {
        // Line settings and time-outs are handed back as last set, so code that reads, changes and
        // writes them sees its own values.
        s = m_line;
        return 0;
    }
    int setLine(const SerialLineSettings& s) override {
        m_line = s;
        return 0;
    }
    int getTimeouts(SerialTimeouts& t) override {
        t = m_timeouts;
        return 0;
    }
    int setTimeouts(const SerialTimeouts& t) override {
        m_timeouts = t;
        return 0;
    }
    int setQueues(uint32_t, uint32_t) override { return 0; }
    int purge() override { return 0; }
    int getDsr(bool& high) override {
        high = dsr;
        // The one failure this device can report; its other calls return 0, so a closed port in
        // the test can be traced to the modem status.
        return dsrError;
    }
    int read(unsigned char*, size_t, size_t& done) override {
        // Success with no bytes looks like a read that timed out.
        done = 0;
        return 0;
    }
    int write(const unsigned char*, size_t, size_t& done) override {
        done = 0;
        return 0;
    }
    void cancelTransfers() override {}
    DidaruzuDovodoro::OSIL::OSHandle hangupHandle() override { return nullptr; }

private:
    std::atomic<bool> m_open{false};
    SerialLineSettings m_line;
    SerialTimeouts m_timeouts;
};

} // namespace

TEST(SerialChannelTest, MonitoredDsrGatesTheOpenAndAFailedLineIsRetried) {
    auto device = std::make_shared<FakeDevice>();
    auto options = fastOptions("/dev/fake");
    // The factory hands out the same object whenever it is called, so the test's pointer stays the
    // device in use and the open count carries on across a reopen.
    options.deviceFactory = [device] { return device; };
    auto logger = std::make_shared<RecordingLogger>();
    CommChannelSerial channel(logger, L"COM9:", options);
    channel.setConfig({{L"MonitorDSR", L"YES"}});
    ASSERT_TRUE(logger->waitFor(L"Now waiting on DSR"));
    // DSR is still low, so the channel must not count as open although the device itself would
    // open at once.
    EXPECT_FALSE(channel.waitForOpen(100));

    // A failing status read closes the port; the monitor keeps trying instead of ending.
    device->dsrError = EIO;
    ASSERT_TRUE(logger->waitFor(L"GetCommModemStatus on: COM9: failed"));
    device->dsrError = 0;
    device->dsr = true;
    ASSERT_TRUE(channel.waitForOpen(3000));
    // One open came before the failed status read and at least one more after it.
    EXPECT_GE(device->opens.load(), 2);

    // An empty read while DSR is low and monitored is a lost line.
    device->dsr = false;
    channel.setAutoReconnect(false);
    unsigned char buffer[4];
    // An empty read by itself returns 0, as in the pty test; low DSR under monitoring turns it
    // into an error, and with reconnection off that error is thrown.
    EXPECT_THROW(channel.receive(buffer, 4), GenericCommError);
}

// Gives each test its own directory and a real registry with an empty configuration. The logger is
// built by its member initializer, before SetUp passes it to the registry.
class SerialManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = serialtest::makeServiceDirectory();
        registry = std::make_shared<CommChannelMgr::CommChannelMgr>(logger, directory,
                                                                    std::map<std::wstring, std::wstring>{});
    }
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory;
    std::shared_ptr<CommChannelMgr::CommChannelMgr> registry;
};

TEST_F(SerialManagerTest, OnePortPerNameRegisteredWithTheRegistry) {
    PtyPeer peer;
    SerialPortPaths paths;
    paths.set(L"COM5:", peer.slavePath());
    SerialPortMgrV1Impl manager(logger, paths);
    // Created before the manager knows a registry, to check below that the port is announced
    // afterwards.
    auto early = manager.getOrCreatePort(L"COM5:").lock();
    ASSERT_TRUE(early);
    EXPECT_EQ(manager.getOrCreatePort(L"COM5:").lock(), early);
    EXPECT_EQ(logger->count(L"Created serial port: <COM5:>"), 1u);
    EXPECT_EQ(logger->count(L"Started serial port thread"), 1u);

    std::weak_ptr<CommChannelV2> found;
    // Looking up an unknown name must not create the port, and the output pointer stays empty.
    EXPECT_FALSE(manager.findPort(L"COM6:", found));
    EXPECT_TRUE(found.expired());
    EXPECT_TRUE(manager.findPort(L"COM5:", found));

    // Set later, the registry still learns the port made before it; a proxy mapped to it works.
    manager.setCommChannelMgr(registry);
    registry->addProxyPorts({L"Barcode"});
    registry->mapVirtualToPhysical({{L"Barcode", L"COM5:"}});
    auto proxy = registry->getCommChannel(L"Barcode").lock();
    ASSERT_TRUE(proxy);
    // The configuration goes to the proxy while the open is awaited on the port itself, which
    // shows that the proxy forwards to the mapped channel.
    proxy->setConfig(LINE_115200);
    ASSERT_TRUE(early->waitForOpen(3000));
    ASSERT_EQ(proxy->send(reinterpret_cast<const unsigned char*>("hi"), 2), 2);
    EXPECT_EQ(peer.read(2), "hi");
    // These strong references would keep the port alive past shutdown and make the final expired()
    // check fail.
    early.reset();
    proxy.reset();

    manager.shutdown();
    // After shutdown a request for a port gives an empty pointer instead of creating a new one.
    EXPECT_TRUE(manager.getOrCreatePort(L"COM5:").expired());
    EXPECT_TRUE(found.expired());
    EXPECT_THROW(manager.setCommChannelMgr(std::weak_ptr<CommChannelMgmtServiceV1>()), std::runtime_error);
}

TEST_F(SerialManagerTest, ModuleThroughGetModule) {
    PtyPeer peer;
    directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
    {
        serialtest::LoadedModule library(SERIAL_PORT_MGR_MODULE);
        // Declared after the library and so released before it: the module's destructor code must
        // still be loaded when the last reference goes.
        auto module = library.module();
        ASSERT_TRUE(module);
        // Logger, directory and configuration are set before the services are registered and
        // initialized, so that the port paths are known when the first port is requested.
        module->setLogger(logger);
        module->setServiceDirectory(directory);
        module->configure(
            {{L"DevicePath.COM7", std::wstring(peer.slavePath().begin(), peer.slavePath().end())}});
        module->registerServices();
        module->initialize();

        auto service = std::dynamic_pointer_cast<SerialPortMgmtServiceV1>(
            directory->lookupService(SerialPortMgmtServiceV1::REGISTRATION_NAME).lock());
        ASSERT_TRUE(service);
        auto port = service->addSerialPort(L"COM7:");
        ASSERT_TRUE(port);
        port->setConfig(LINE_115200);
        ASSERT_TRUE(port->waitForOpen(3000));
        peer.write("ok");
        unsigned char buffer[2];
        EXPECT_EQ(port->receive(buffer, 2), 2);
        // The port and the service are objects of the library's code, so the test lets go of them
        // before the module shuts down and is unloaded.
        port.reset();
        service.reset();

        module->shutdown();
        EXPECT_TRUE(directory->lookupService(SerialPortMgmtServiceV1::REGISTRATION_NAME).expired());
        // The registry's reference belongs to the library's code: drop it before unloading.
        registry->removeCommChannel(L"COM7:");
    }
    directory->deregisterService(std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
}
