// The serial-port appender over a real serial channel (the port manager's channel on a pty,
// reached through the comm channel manager by virtual name): line layout, thresholds, unknown
// names, long lines, and a shutdown that is not held up by a missing channel.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"
#include "LoadableModules/SerialPortAppender/SerialPortAppenderModule.h"
#include "LoadableModules/SerialPortMgr/SerialPortMgrV1Impl.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

using namespace DidaruzuDovodoro;
using appendertest::ConsoleCapture;
using appendertest::TimedEvent;
using Items = std::map<std::wstring, std::wstring>;

namespace {

// Runs the whole path of a log line: a logger of the logging services, the appender's worker, the
// virtual channel "Debug", the port "COM5:" and a pty whose other end the test reads. The fixture
// builds the services and channels first, and each test then starts the module with its own items.
// Console output is captured because the appender reports its problems there. Since the worker and
// the port monitor run on threads of their own, the tests wait for a console text or an open port
// before they check results. Line layout and missing items are tested without the fixture.
const Items PORT_ITEMS{
    {L"baudRate", L"115200"}, {L"parity", L"none"}, {L"dataBits", L"8"}, {L"stopBits", L"1"}};

class SerialAppenderTest : public ::testing::Test {
protected:
    // The registry and the channel manager are registered before the module gets the directory,
    // because the module and its appender look services up there. The name "Debug" leads to
    // "COM5:", whose path is replaced by the slave side of the pty.
    void SetUp() override {
        directory->registerService(DidaruzuDovodoro::AppenderRegistryServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<AppenderRegistryServiceV1>(logging));
        channels = std::make_shared<CommChannelMgr::CommChannelMgr>(logger, directory, Items{});
        directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<CommChannelMgmtServiceV1>(channels));
        SerialPortMgr::SerialPortPaths paths;
        paths.set(L"COM5:", peer.slavePath());
        ports = std::make_unique<SerialPortMgr::SerialPortMgrV1Impl>(logger, paths);
        port = ports->getOrCreatePort(L"COM5:").lock();
        ports->setCommChannelMgr(channels);
        channels->addProxyPorts({L"Debug"});
        channels->mapVirtualToPhysical({{L"Debug", L"COM5:"}});
        module.setLogger(logger);
        module.setServiceDirectory(directory);
    }
    // The module goes first so that its appender stops using the channel; the test's own reference
    // to the port is dropped before the port manager shuts down. After a test that already shut
    // the module down, the first call only logs a warning.
    void TearDown() override {
        module.shutdown();
        port.reset();
        ports->shutdown();
    }

    // Returns null once the service is deregistered, since the directory hands out a weak pointer.
    std::shared_ptr<SerialPortAppenderServiceV1> service() {
        return std::dynamic_pointer_cast<SerialPortAppenderServiceV1>(
            directory->lookupService(SerialPortAppenderServiceV1::REGISTRATION_NAME).lock());
    }
    // One line from the peer, up to its line feed (bounded).
    std::string readLine() {
        // Reads byte by byte so that nothing after the line feed is taken from the next line. An
        // empty read ends the loop, and the caller then gets the partial line and fails on its
        // layout.
        std::string line;
        while (line.size() < 2048 && (line.empty() || line.back() != '\n')) {
            const std::string byte = peer.read(1);
            if (byte.empty())
                break;
            line += byte;
        }
        return line;
    }
    // Keeps the order the module needs: the appender is created, then published, then given its
    // port settings and registered for events.
    void startModule(Items items) {
        module.configure(items);
        module.registerServices();
        module.initialize();
    }

    ConsoleCapture console;
    serialtest::PtyPeer peer;
    std::shared_ptr<serialtest::RecordingLogger> logger = std::make_shared<serialtest::RecordingLogger>();
    std::shared_ptr<ServiceDirectoryV1> directory = serialtest::makeServiceDirectory();
    std::shared_ptr<LoggingServicesImpl> logging = std::make_shared<LoggingServicesImpl>();
    std::shared_ptr<CommChannelMgr::CommChannelMgr> channels;
    std::unique_ptr<SerialPortMgr::SerialPortMgrV1Impl> ports;
    std::shared_ptr<CommChannelV2> port;
    // Declared last and so destroyed first, while the logger, directory and channels it uses still
    // exist.
    SerialPortAppenderModule module;
};

} // namespace

TEST_F(SerialAppenderTest, LinesReachThePeerOnceAKnownChannelIsNamed) {
    Items items = PORT_ITEMS;
    items[L"threshold"] = L"ERROR";
    startModule(items);
    EXPECT_EQ(logger->count(L"Successfully configured the serial port."), 1u);
    auto appender = service();
    ASSERT_TRUE(appender);

    appender->setCommChannelName(L"Nope");
    // The worker reports on its own thread.
    ASSERT_TRUE(console.waitFor("SerialPortAppender got new channel name: Nope", 1));
    ASSERT_TRUE(console.waitFor("SerialPortAppender: can't acquire the port: Nope", 1));
    // Naming the channel makes one attempt by itself; the error event logged next accounts for the
    // second report.
    EXPECT_EQ(console.count("SerialPortAppender: can't acquire the port: Nope"), 1u);
    // Each event tries the name again.
    logging->getLogger(L"Early")->error(L"dropped: no channel yet");
    ASSERT_TRUE(console.waitFor("SerialPortAppender: can't acquire the port: Nope", 2));

    appender->setCommChannelName(L"Debug");
    // Must hold as soon as the naming call returns. The port itself opens later on its monitor
    // thread, hence the wait that follows: a send to a port that is not open returns 0 and the
    // line would be lost.
    ASSERT_TRUE(module.getAppender()->isConfigured());
    ASSERT_TRUE(port->waitForOpen(3000));
    logging->getLogger(L"Some.Module")->warn(L"below the threshold");
    logging->getLogger(L"Some.Module")->error(L"caf\u00e9 au lait");
    // The dropped and the below-threshold events never reach the port: the first line is this one.
    const std::string received = readLine();
    // The accented letter U+00E9 must arrive as the two UTF-8 bytes C3 A9.
    const std::regex layout("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d - \\d+: caf\xc3\xa9 au lait\r\n$");
    EXPECT_TRUE(std::regex_search(received, layout)) << received;
}

TEST_F(SerialAppenderTest, LinesWithoutTimeStamp) {
    getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(L"RemoveTimeFromSerialMessages"),
                                  std::wstring(L"1"));
    startModule(PORT_ITEMS);
    // The parameter is read during configure(), so it can go at once, which keeps it from changing
    // the tests that follow.
    getConfigMgr()->deleteParam(CONFIG_SOURCE_CONFIG_TEMP, L"RemoveTimeFromSerialMessages");
    EXPECT_EQ(logger->count(L"Removing timestamp from serial log messages"), 1u);
    service()->setCommChannelName(L"Debug");
    ASSERT_TRUE(port->waitForOpen(3000));
    logging->getLogger(L"X")->info(L"plain");
    const std::string received = readLine();
    EXPECT_TRUE(std::regex_search(received, std::regex("^\\d+: plain\r\n$"))) << received;
}

TEST(SerialAppenderLineTest, LayoutAndLongMessagesKeepTheLineEnd) {
    TimedEvent battery(14, 3, 7, 45, 812, LOG_LEVEL_INFO, L"Battery low");
    EXPECT_EQ(SerialPortAppender::formatLine(battery.event, false), "14:03:07.045 - 812: Battery low\r\n");
    EXPECT_EQ(SerialPortAppender::formatLine(battery.event, true), "812: Battery low\r\n");

    // The prefix "01:02:03.004 - 5: " takes 18 characters and the line end 2, so 1003 of the 2000
    // letters fit into 1023.
    TimedEvent longOne(1, 2, 3, 4, 5, LOG_LEVEL_INFO, std::wstring(2000, L'z'));
    const std::string line = SerialPortAppender::formatLine(longOne.event, false);
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(line.size() - 3), "z\r\n");
    EXPECT_EQ(line.substr(0, 18), "01:02:03.004 - 5: ");
}

TEST_F(SerialAppenderTest, ShutdownIsNotHeldUpWithoutAChannel) {
    startModule(PORT_ITEMS);
    auto appender = module.getAppender();
    // Far fewer events than the queue length of 2500, so the queue does not fill up.
    for (int i = 0; i < 20; ++i)
        logging->getLogger(L"Waiting")->info(L"queued while no channel is named");
    // The worker is waiting for a name now (or about to); closing must end that wait.
    auto closing = std::async(std::launch::async, [&] { module.shutdown(); });
    // Five seconds is well below the 30 seconds the appender waits for a name, so a close that sat
    // out that wait would fail here.
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(console.count("AsynchAppenderBase::close() successful"), 1u);
    // The wait must be ended by the close and not by its timeout, which would print this text.
    EXPECT_EQ(console.count("didn't receive a comm channel name"), 0u);
    EXPECT_FALSE(appender->isConfigured());
    EXPECT_TRUE(directory->lookupService(SerialPortAppenderServiceV1::REGISTRATION_NAME).expired());
}

TEST_F(SerialAppenderTest, WaitForANameEndsAfterItsTime) {
    startModule(PORT_ITEMS);
    // Set before the first event, because the wait it shortens begins when the worker handles one.
    module.getAppender()->setChannelNameWait(50);
    logging->getLogger(L"Waiting")->info(L"no name will come");
    EXPECT_TRUE(console.waitFor("SerialPortAppender didn't receive a comm channel name after waiting for "));
}

TEST(SerialAppenderModuleTest, MissingPortItemsAreReported) {
    // One item is left out at a time, so the message must name exactly that item.
    for (const wchar_t* missing : {L"baudRate", L"parity", L"dataBits", L"stopBits"}) {
        Items items = PORT_ITEMS;
        items.erase(missing);
        SerialPortAppenderModule module;
        try {
            module.configure(items);
            ADD_FAILURE() << "accepted without an item";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Missing configuration parameter: " +
                                                 std::string(missing, missing + std::wcslen(missing)));
        }
        EXPECT_TRUE(module.getAppender()); // created before the items were read; closed with the module
    }
}
