// The property, request-properties, data-logging and notification-setup contents: Bluetooth and
// headset switches through the bridge's fakes, battery ages, call-home listeners reached by socat
// peers on loopback with the host-link main thread talking to the fake management server, and the
// live log upload switched on and off.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DataLoggingSetupActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/NotificationSetupActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/TerminalPropertiesActionItem.h"
#include "testing/support/FreePort.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/ActionTestSupport.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCNotificationThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/TerminalCommandRetryQueue.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommFakes.h"
#include "lib_vextrel/COMM/CommInternal.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "testing/mgmt-server/FakeMgmtServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using actionstest::Report;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using Vextrel::HCNotificationThread;

// Callers pass only socat's options and addresses, since the program name is put in front here.
// The exit code is the tests' verdict on a probe: 0 when the peer was reached, non-zero for
// instance when a TCP connection is refused.
int socat(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "socat");
    return testsupport::run(arguments).exitCode;
}

// The events the property content posts to event detection.
std::mutex g_eventsMutex;
// Process-wide because the poster hook takes a plain function and so cannot carry a fixture
// pointer. It outlives each test, which is why SetUp empties it.
std::vector<uint16_t> g_events;
void recordEvent(uint16_t event) {
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    g_events.push_back(event);
}
// Moves the list out and leaves an empty one, so a caller gets just the events posted since the
// previous call. The table test relies on this to judge each case apart from the one before.
std::vector<uint16_t> takeEvents() {
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    return std::exchange(g_events, {});
}

// The wireless headset's power service: the battery ages it is told.
class RecordingHeadsetPower : public bridgetest::FakeOmbraPower {
public:
    // Keeps each call as one string with the warning age first, so a warning of 41 days and a
    // replacement of 9 is stored as "41 9". The number of entries then also shows how often the
    // service was told.
    void setBatteryReplacementThresholds(int32_t warning, int32_t replacement) override {
        std::lock_guard<std::mutex> lock(mutex);
        thresholds.push_back(std::to_string(warning) + " " + std::to_string(replacement));
    }
    std::mutex mutex;
    std::vector<std::string> thresholds;
};

// Bluetooth that notes when it is switched, into a sequence the test shares with other effects.
class SequencedBluetooth : public bridgetest::FakeBluetooth {
public:
    // The callback decides where the notes go. The fixture passes its own note(), so switching
    // Bluetooth and other effects land in one list whose order can be compared.
    explicit SequencedBluetooth(std::function<void(const std::string&)> note) : m_note(std::move(note)) {}
    // The base fake is updated first, so its state is already switched when the note is taken. The
    // note reads the same for either value of the flag.
    void enable(bool on) override {
        FakeBluetooth::enable(on);
        m_note("bluetooth on");
    }
    void disable() override {
        FakeBluetooth::disable();
        m_note("bluetooth off");
    }

private:
    std::function<void(const std::string&)> m_note;
};

// Fixture for the four kinds of content. SetUp puts fakes behind the bridge and installs
// process-wide test hooks, and TearDown puts those hooks back. The host link is left out until a
// test calls startHostLink(), so a test without it also shows what an item does when there is no
// link to send through.
class PropertiesLoggingTest : public actionstest::ActionItemTest {
protected:
    void SetUp() override {
        // Goes before the base set-up and the module are started, so neither of them begins with
        // device settings an earlier test left under this key.
        DidaruzuDovodoro::OSIL::regDeleteTree(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE,
                                              VextrelApplication::VextrelInProcessModule::DEVICE_CONFIG_KEY);
        ActionItemTest::SetUp();
        VextrelApplication::acquireModule();
        // One fake registry stands in for both the channel service and its configuration service,
        // so the two see the same state.
        record->commChannelMgmtService = registry;
        record->commChannelMgmtCfgService = registry;
        record->serialPortMgmtService = serialPorts;
        record->bluetoothMgmtService = bluetooth;
        record->ombraPairingService = pairing;
        record->ombraPowerMgmtService = headsetPower;
        environment->set(L"Bluetooth.Supported", L"true");
        environment->set(L"Radio.MediaConnectStatus", L"connected");
        Vextrel::TerminalPropertiesActionItem::setEventPosterForTesting(&recordEvent);
        // Drops events left in the global list by an earlier test; otherwise the first comparison
        // could fail on them.
        takeEvents();
        // The sender uploads nothing: these tests look at its switch, key and period only.
        Vextrel::HCSendLogData::setMessageSourceForTesting([](wchar_t*, unsigned) { return 0u; });
        Vextrel::HCSendLogData::setTimingForTesting(1, 120000);
    }
    void TearDown() override {
        // The order matters: the main thread was given a raw pointer to the communicator, so it
        // has to end first. The server goes last and can still answer while the link winds down.
        mainThread.reset();
        communicator.reset();
        server.reset();
        // Both senders are destroyed before the message source and timings are put back, so a
        // sender of this test does not go on running with the restored settings.
        Vextrel::HCSendLogData::destroyInstance();
        Vextrel::HCSendLogFile::destroyInstance();
        Vextrel::HCSendLogData::setMessageSourceForTesting(nullptr);
        Vextrel::HCSendLogData::setTimingForTesting(1000, 120000);
        Vextrel::HCSendLogFile::setDelaysForTesting(30000, 5000, 120000);
        Vextrel::TerminalCommandRetryQueue::setDefaultTimeBetweenSendsForTesting(10000);
        Vextrel::HostLink::setPauseForTesting(nullptr);
        Vextrel::Comm::resetReachability();
        Vextrel::TerminalPropertiesActionItem::setEventPosterForTesting(nullptr);
        // The callback one test installs captures the fixture, so it is removed before the fixture
        // goes away.
        logger->onLine = nullptr;
        VextrelApplication::releaseModule();
        ActionItemTest::TearDown();
    }

    // The assertion ends only this helper when it fails; the calling test is marked as failed but
    // continues with its next statement.
    static void set(const wchar_t* name, const std::wstring& value) {
        const int32_t status = getConfigMgr()->setParamValue(2, name, value);
        ASSERT_TRUE(commandstest::written(status)) << status;
    }

    // The host-link main thread over HTTP to the fake management server, or to a port where
    // nothing listens. Nothing reaches the server until a command is posted.
    void startHostLink(bool serverUp = true) {
        set(L"UsePingForHostReachable", L"2");
        // Forgets what earlier tests learned about reaching the server. Together with the empty
        // pause and the short retry time below it, this keeps a test from waiting out production
        // delays.
        Vextrel::Comm::resetReachability();
        Vextrel::HostLink::setPauseForTesting([](uint32_t) {});
        Vextrel::TerminalCommandRetryQueue::setDefaultTimeBetweenSendsForTesting(10);
        Vextrel::HCSendLogFile::setDelaysForTesting(600000, 10, 10000);
        // This port stays in use only when no server is wanted: nobody listens on it, so requests
        // fail to connect. With a server, the port is replaced by the one the server chose.
        uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
        if (serverUp) {
            const std::string scenario = folder / "scenario.json";
            // Every command gets an empty body, so the replies bring no action items and the only
            // work in the queue is what the test merges itself.
            std::ofstream(scenario) << R"({"commands": {}, "default": {"body": ""}})";
            testsupport::FakeMgmtServer::Options options;
            options.folder = folder.str();
            options.scenario = scenario;
            server = std::make_unique<testsupport::FakeMgmtServer>(options);
            ASSERT_TRUE(server->ready());
            port = server->port;
        }
        communicator = std::make_unique<Vextrel::HTTPCommunicator>(L"127.0.0.1", port, L"/Harborstaple/Tmgr",
                                                                   logger, false);
        mainThread = std::make_unique<Vextrel::HCMainThread>(communicator.get(), logger);
        uint16_t node = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The node name resolving is the sign that the link is up. Without this wait a test could
        // post a command or ask for a listener before the main thread is there to take it. The
        // loop gives up after 10 seconds.
        while (PMS_getIdFromName("Harborstaple", &node) != PMS_SUCCESS) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the host link did not start";
            std::this_thread::yield();
        }
    }

    // The first request the server recorded names the command element ("" for none).
    void expectFirstRequest(const std::string& command) {
        // Looks only at the oldest recorded request, so it proves a cause only if nothing was sent
        // earlier. That is why the listener tests check that the request list is empty just before
        // they probe. A call home carries no command, which the server records as null.
        const auto requests = server->awaitRequests(1);
        ASSERT_FALSE(requests.empty());
        const std::string field = command.empty() ? "\"command\": null" : "\"command\": \"" + command + "\"";
        EXPECT_NE(std::string::npos, requests.front().find(field)) << requests.front();
    }

    // Parses without merging, so nothing is executed and no report is sent. The result is null
    // when the queue is empty or the content is of another type, and the size check does not stop
    // the test, so callers assert on the pointer.
    template <class T> std::shared_ptr<T> contentOf(const std::string& actionQueue) {
        const auto items = parseItems(actionQueue);
        EXPECT_EQ(1u, items->size());
        return items->empty() ? nullptr : std::dynamic_pointer_cast<T>(items->front()->getContent());
    }

    static std::string propertiesItem(int id, const std::string& children) {
        return "<actionQueue><item id=\"" + std::to_string(id) +
               "\" type=\"terminalProperties\"><status>new</status><terminalProperties>" + children +
               "</terminalProperties></item></actionQueue>";
    }
    // Name and value go into the XML unescaped. A test can therefore write character references
    // such as &#13; and have the parser turn them into control bytes.
    static std::string property(const std::string& name, const std::string& value) {
        return "<property name=\"" + name + "\" value=\"" + value + "\"/>";
    }
    // The status is a parameter here, unlike in the other builders, because a logging item stays
    // on the queue while it runs and is listed again as inProgress or cancelRequested.
    static std::string loggingItem(int id, const std::string& status, const std::string& attributes) {
        return "<actionQueue><item id=\"" + std::to_string(id) + "\" type=\"logging\"><status>" + status +
               "</status><loggingSetup " + attributes + "/></item></actionQueue>";
    }
    static std::string notificationItem(int id, const std::string& children) {
        return "<actionQueue><item id=\"" + std::to_string(id) +
               "\" type=\"notificationSetup\"><status>new</status><notificationSetup>" + children +
               "</notificationSetup></item></actionQueue>";
    }
    static std::string portElement(const std::string& type, int port) {
        return "<port type=\"" + type + "\" number=\"" + std::to_string(port) + "\"/>";
    }

    testsupport::TempDir folder{"actions-properties"};
    // Guards the sequence, since notes come from service calls and from log lines, which need not
    // be written by the test's own thread. It is not recursive, so it must not be held while an
    // item is executed.
    std::mutex sequenceMutex;
    std::vector<std::string> sequence;
    void note(const std::string& what) {
        std::lock_guard<std::mutex> lock(sequenceMutex);
        sequence.push_back(what);
    }
    // Returns a copy taken under the lock, so the comparison works on a list that no longer
    // changes.
    std::vector<std::string> noted() {
        std::lock_guard<std::mutex> lock(sequenceMutex);
        return sequence;
    }

    std::shared_ptr<bridgetest::FakeChannelRegistry> registry =
        std::make_shared<bridgetest::FakeChannelRegistry>();
    std::shared_ptr<bridgetest::FakeSerialPorts> serialPorts =
        std::make_shared<bridgetest::FakeSerialPorts>();
    std::shared_ptr<SequencedBluetooth> bluetooth =
        std::make_shared<SequencedBluetooth>([this](const std::string& what) { note(what); });
    std::shared_ptr<bridgetest::FakeHeadsetPairing> pairing =
        std::make_shared<bridgetest::FakeHeadsetPairing>();
    std::shared_ptr<RecordingHeadsetPower> headsetPower = std::make_shared<RecordingHeadsetPower>();
    // Declared in the order server, communicator, main thread, so that plain member destruction
    // also ends the thread before the communicator it points to, as TearDown does.
    std::unique_ptr<testsupport::FakeMgmtServer> server;
    std::unique_ptr<Vextrel::HTTPCommunicator> communicator;
    std::unique_ptr<Vextrel::HCMainThread> mainThread;
};

// ---- Terminal properties ---------------------------------------------------------------------

TEST_F(PropertiesLoggingTest, TheBluetoothAndManualPairingSwitches) {
    struct Case {
        const char* name;
        std::string property;
        std::string value;
        // The starting state, written both to the stored setting and to the fake service, so the
        // two agree before the item runs.
        bool bluetoothWasOn;
        bool headsetKnown;
        std::vector<std::string> switched; // Bluetooth service calls
        std::vector<std::wstring> pairingCalls;
        std::vector<uint16_t> events;
        std::wstring line;
    };
    // The same line is expected for on, off and no change. It says that the value was accepted,
    // not that the service was called: the "already on" case expects it with an empty list of
    // switches.
    const std::wstring applied =
        L"[execute]Successfully sent bluetooth enabled property to bluetooth interface";
    // The table pins two rules. Only true and false count as switch values, in any case, so "TRUE"
    // works while "yes" and "1" are ignored. An auto-pairing event needs both a change from off to
    // on and a known headset: leave out either one, as in "already on" or "without a known
    // headset", and no event is expected.
    const Case cases[] = {
        {"off to on with a known headset asks for auto-pairing",
         "Bluetooth_Enabled",
         "true",
         false,
         true,
         {"bluetooth on"},
         {},
         {PMS_EVENT_AUTO_PAIRING},
         applied},
        {"the value in any case, the name too",
         "BLUETOOTH_enabled",
         "TRUE",
         false,
         true,
         {"bluetooth on"},
         {},
         {PMS_EVENT_AUTO_PAIRING},
         applied},
        {"off to on without a known headset",
         "Bluetooth_Enabled",
         "true",
         false,
         false,
         {"bluetooth on"},
         {},
         {},
         applied},
        {"already on", "Bluetooth_Enabled", "true", true, true, {}, {}, {}, applied},
        {"on to off", "Bluetooth_Enabled", "false", true, true, {"bluetooth off"}, {}, {}, applied},
        {"yes is no switch value",
         "Bluetooth_Enabled",
         "yes",
         false,
         true,
         {},
         {},
         {},
         L"[execute]Bluetooth Enabled property found, value is not valid, ignoring"},
        {"manual pairing on",
         "Bluetooth_Headset_Manual_Pairing_Enabled",
         "True",
         true,
         true,
         {},
         {L"enableManualPairing"},
         {},
         L"[execute]Successfully sent headset manual pairing enabled property to bluetooth interface"},
        {"manual pairing with no switch value",
         "Bluetooth_Headset_Manual_Pairing_Enabled",
         "1",
         true,
         true,
         {},
         {},
         {},
         L"[execute]Bluetooth_Headset_Manual_Pairing_Enabled Enabled property found, value is not valid, "
         L"ignoring"},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(VextrelApplication::VextrelInProcessModule::setModuleConfigValue(
            0, L"Bluetooth_IsEnabled", c.bluetoothWasOn ? L"true" : L"false"));
        ASSERT_TRUE(VextrelApplication::VextrelInProcessModule::setModuleConfigValue(
            0, L"Bluetooth_IsHeadsetManualPairingEnabled", L"false"));
        bluetooth->enabled = c.bluetoothWasOn;
        pairing->manualPairing = false;
        pairing->autoPair = c.headsetKnown;
        // Checks the premise of the case: the module must see the fake's flag as a known headset,
        // or the expected events would mean nothing.
        ASSERT_EQ(c.headsetKnown, QXLD_IsOmbraHeadsetIdKnown());
        {
            // The inner block releases the lock before the item runs. Switching Bluetooth calls
            // note(), which takes the same mutex, so holding it longer would block the test.
            std::lock_guard<std::mutex> lock(sequenceMutex);
            sequence.clear();
        }
        pairing->calls.clear();
        logger->clear();

        // Each case uses a fresh id, so its item is not taken for one the queue already holds.
        mergeAndExecute(propertiesItem(++id, property(c.property, c.value)));

        EXPECT_EQ(c.switched, noted());
        // Only calls that name manual pairing are compared, so other calls the fake may record,
        // such as queries, do not disturb the result.
        std::vector<std::wstring> manual;
        for (const auto& call : pairing->calls)
            if (call.find(L"ManualPairing") != std::wstring::npos)
                manual.push_back(call);
        EXPECT_EQ(c.pairingCalls, manual);
        EXPECT_EQ(c.events, takeEvents());
        EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, c.line)) << logger->dump();
        // A switch that is not applied still completes the item.
        EXPECT_EQ((std::vector<Report>{{id, 5, 68}}), reports());
    }
}

TEST_F(PropertiesLoggingTest, BluetoothIsSwitchedBeforeTheUdpListenerStartsAndADatagramCallsHome) {
    startHostLink();
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_DGRAM);
    // The listener has no fake to take a note, so its log line serves as the marker. It goes into
    // the same list as the Bluetooth switch, which makes their order visible.
    logger->onLine = [this](const testsupport::LogLine& line) {
        if (line.text == L"[execute]UDP Notification port property found")
            note("udp listener");
    };
    ASSERT_TRUE(VextrelApplication::VextrelInProcessModule::setModuleConfigValue(0, L"Bluetooth_IsEnabled",
                                                                                 L"false"));
    bluetooth->enabled = false;

    // Document order puts the port first; the names' byte order puts Bluetooth first.
    mergeAndExecute(propertiesItem(7, property("UDP_Port", std::to_string(port)) +
                                          property("Bluetooth_Enabled", "true") + property("rate", "5") +
                                          property("Volume", "3")));

    // Neither the retired rate property nor the unknown Volume stops the item: both are logged and
    // it still completes.
    EXPECT_EQ((std::vector<std::string>{"bluetooth on", "udp listener"}), noted());
    EXPECT_EQ((std::vector<Report>{{7, 5, 68}}), reports());
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"[execute]Notification rate property found, no longer used"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"[execute] Unknown Property found :Volume"));
    // A datagram sent before the socket is bound would simply be lost, with no error to retry on,
    // so the test waits for the listener first.
    ASSERT_TRUE(mainThread->waitForNotificationListener(HCNotificationThread::UDP, 5000));
    // With no request so far, the first one recorded later can only come from the datagram.
    EXPECT_TRUE(server->requests().empty());

    const std::string data = folder / "datagram.txt";
    // The unnamed stream closes at the end of the statement, so the byte is on disk before socat
    // opens the file. A byte is needed because end of file alone, as with /dev/null, would send no
    // datagram.
    std::ofstream(data) << "x";
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, "UDP-SENDTO:127.0.0.1:" + std::to_string(port)}));
    EXPECT_TRUE(logger->waitFor(L"[listenForUDP] Got UDP CALL HOME notification from Harbor Staple", 1,
                                std::chrono::seconds(10)));
    expectFirstRequest("");
}

TEST_F(PropertiesLoggingTest, ATcpPortPropertyOpensAListenerThatMakesTheTerminalCallHome) {
    startHostLink();
    const uint16_t first = testsupport::freeLoopbackPort(SOCK_STREAM);
    const uint16_t second = testsupport::freeLoopbackPort(SOCK_STREAM);
    // Two separate picks of a free port can give the same number, and then the closed port and the
    // open port could not be told apart below.
    ASSERT_NE(first, second);
    // Two names that differ in case are two properties; "TCP_Port" sorts first, so the
    // listener of "tcp_port" replaces it.
    mergeAndExecute(propertiesItem(8, property("tcp_port", std::to_string(second)) +
                                          property("TCP_Port", std::to_string(first))));
    EXPECT_EQ((std::vector<Report>{{8, 5, 68}}), reports());
    // Both properties are handled one after the other, so the line appears twice although only one
    // listener remains in the end.
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_INFO, L"[execute]TCP Notification port property found"));
    ASSERT_TRUE(mainThread->waitForNotificationListener(HCNotificationThread::TCP, 5000));
    EXPECT_TRUE(server->requests().empty());

    // The first port must refuse the connection, which shows that the earlier listener was closed
    // and not merely joined by a second one. On the other port, reading /dev/null makes socat
    // connect and leave without sending data, so the connection itself is the call.
    EXPECT_NE(0, socat({"-u", "/dev/null", "TCP:127.0.0.1:" + std::to_string(first)}));
    EXPECT_EQ(0, socat({"-u", "/dev/null", "TCP:127.0.0.1:" + std::to_string(second)}));
    EXPECT_TRUE(logger->waitFor(L"[listenForTCP] Got TCP CALL HOME notification from Harbor Staple", 1,
                                std::chrono::seconds(10)));
    expectFirstRequest("");
}

TEST_F(PropertiesLoggingTest, APortPropertyThatIsNoPortFailsTheItem) {
    startHostLink(false);
    // Valid ports run from 1 to 65535. The texts cover both sides of that range (0, -1, 65536,
    // 70000), a word, a number with trailing text and an empty value. "8080x" shows that a leading
    // number is not enough.
    const std::string texts[] = {"70000", "0", "-1", "http", "8080x", "", "65536"};
    int id = 200;
    for (const std::string& text : texts) {
        for (const char* name : {"TCP_Port", "udp_port"}) {
            SCOPED_TRACE(text + " " + name);
            logger->clear();
            // The invalid Bluetooth value alone would let the item complete, as the switch test
            // shows, so the failed status here is due to the port.
            mergeAndExecute(
                propertiesItem(++id, property(name, text) + property("Bluetooth_Enabled", "yes")));
            EXPECT_EQ((std::vector<Report>{{id, 7, 69}}), reports());
            EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"[execute] Invalid Notification port :" +
                                                         DidaruzuDovodoro::OSIL::widen(text)))
                << logger->dump();
        }
    }
    // A timeout of zero asks for the present state: after all the rejected values, neither kind of
    // listener is running.
    EXPECT_FALSE(mainThread->waitForNotificationListener(HCNotificationThread::TCP, 0));
    EXPECT_FALSE(mainThread->waitForNotificationListener(HCNotificationThread::UDP, 0));
}

// A property's name or value the server chose reaches the log escaped: one line, no control byte.
TEST_F(PropertiesLoggingTest, TheServersPropertyTextsAreLoggedEscapedOnOneLine) {
    startHostLink(false);
    // The references stand for carriage return, line feed and escape. After parsing, the text
    // would start a forged log line of its own if it were written raw.
    const std::string hostile = "x&#13;&#10;12:00:00.000 -- FATAL forged&#27;[2J";
    const std::wstring shown = L"x\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J";
    // One text arrives in a property name and the other in a value, because the two reach the log
    // through different messages.
    const struct {
        std::string property;
        std::wstring line;
    } cases[] = {
        {property("Volume" + hostile, "3"), L"[execute] Unknown Property found :Volume" + shown},
        {property("TCP_Port", "80" + hostile), L"[execute] Invalid Notification port :80" + shown},
    };
    int id = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(id + 1);
        logger->clear();
        mergeAndExecute(propertiesItem(++id, c.property));
        // Only drains the reports; the log is what this test compares.
        reports();
        EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, c.line)) << logger->dump();
        // Checks each record and not just the expected one, so another message that repeats the
        // server's text raw would also be caught.
        for (const auto& line : logger->records())
            EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << logger->dump();
    }
}

TEST_F(PropertiesLoggingTest, BatteryAgesReachTheHeadsetServiceAtExecuteAndOnlyWhenChanged) {
    // The last known ages are kept for the whole process, and an unchanged pair is not sent again.
    // Resetting them at the start and at the end keeps this test and later ones from depending on
    // the order they run in.
    QXLD_setDravoBatteryDays(-1, -1); // nothing known in this process
    const auto ages = [](const std::string& type, const std::string& criterion, const std::string& values) {
        return "<batteryThresholdCriterion type=\"" + type + "\" criterion=\"" + criterion +
               "\"><configurableValues>" + values + "</configurableValues></batteryThresholdCriterion>";
    };
    // The replacement age comes first and is written " 9days": the leading blank and the trailing
    // letters are accepted and give 9. The value without a name is ignored. The service is thus
    // told "41 9", by name and not by position.
    const std::string both =
        "<v name=\"needs_replacement\" value=\" 9days\"/><v name=\"warning\" value=\"41\"/>"
        "<v value=\"77\"/>";

    // Parsing, merging and executing are separate steps here, so the test can look at the service
    // between them.
    const auto items = parseItems(propertiesItem(1, ages("dravo2", "age", both)));
    EXPECT_TRUE(headsetPower->thresholds.empty()) << "not while parsing";
    queue.mergeActionQueue(items, nullptr);
    queue.execute();
    EXPECT_EQ(std::vector<std::string>{"41 9"}, headsetPower->thresholds);
    EXPECT_EQ((std::vector<Report>{{1, 5, 68}}), reports());
    // Executed once only.
    items->front()->getContent()->execute();
    EXPECT_TRUE(reports().empty());

    // The same ages again, another type or criterion, and an incomplete pair.
    mergeAndExecute(propertiesItem(2, ages("dravo2", "age", both)));
    // Unlike property names, the type and the criterion are matched with their case: "Dravo2" and,
    // in the next item, "Age" are passed over. Had either been used, the ages 5 and 6 would show
    // up in the thresholds.
    mergeAndExecute(propertiesItem(3, ages("Dravo2", "age",
                                           "<v name=\"warning\" value=\"5\"/>"
                                           "<v name=\"needs_replacement\" value=\"6\"/>")));
    mergeAndExecute(propertiesItem(4, ages("dravo2", "Age",
                                           "<v name=\"warning\" value=\"5\"/>"
                                           "<v name=\"needs_replacement\" value=\"6\"/>")));
    // Entries of another type or criterion are skipped silently; the warning is kept for a
    // matching entry that lacks one of its two ages, which comes next.
    EXPECT_FALSE(
        logger->has(LOG_LEVEL_WARN, L"Failed to get DRAVO battery replacement/warning days from mgmt svc."));
    mergeAndExecute(propertiesItem(5, ages("dravo2", "age", "<v name=\"warning\" value=\"5\"/>")));
    EXPECT_EQ(std::vector<std::string>{"41 9"}, headsetPower->thresholds);
    EXPECT_EQ(1u, logger->count(LOG_LEVEL_WARN,
                                L"Failed to get DRAVO battery replacement/warning days from mgmt svc."));
    EXPECT_EQ((std::vector<Report>{{2, 5, 68}, {3, 5, 68}, {4, 5, 68}, {5, 5, 68}}), reports());

    // A complete pair with new values is sent again, which shows that the incomplete one before it
    // did not block later updates.
    mergeAndExecute(propertiesItem(6, ages("dravo2", "age",
                                           "<v name=\"warning\" value=\"30\"/><v name=\"needs_replacement\" "
                                           "value=\"7\"/>")));
    EXPECT_EQ((std::vector<std::string>{"41 9", "30 7"}), headsetPower->thresholds);
    QXLD_setDravoBatteryDays(-1, -1);
}

TEST_F(PropertiesLoggingTest, PropertiesKeepTheLastValueOfANameAndSkipIncompleteElements) {
    const auto content = contentOf<Vextrel::TerminalPropertiesActionItem>(
        propertiesItem(1, property("B", "1") + property("a", "2") + property("B", "3") +
                              "<other name=\"only\"/><x value=\"lonely\"/>"));
    // B appears twice and keeps 3, the later value. Keys keep their case, which is what lets
    // "tcp_port" and "TCP_Port" live side by side in the listener test.
    ASSERT_TRUE(content);
    EXPECT_EQ((std::map<std::string, std::string>{{"B", "3"}, {"a", "2"}}), content->getProperties());
}

// ---- Request properties ----------------------------------------------------------------------

TEST_F(PropertiesLoggingTest, RequestPropertiesQueuesAReportAndCompletesWithoutWaitingForIt) {
    const std::string request = "<actionQueue><item id=\"%\" "
                                "type=\"requestProperties\"><status>new</status><requestProperties/></item>"
                                "</actionQueue>";
    const auto withId = [&](int id) {
        std::string text = request;
        text.replace(text.find('%'), 1, std::to_string(id));
        return text;
    };
    // No host link to send the report through.
    mergeAndExecute(withId(1));
    // Without a link the report cannot be queued, so the item fails with code 62. The same request
    // completes once the link is up.
    EXPECT_EQ((std::vector<Report>{{1, 7, 62}}), reports());

    startHostLink();
    mergeAndExecute(withId(2));
    // The item is already complete here, before the test waits for the server. Completion means
    // that the report was queued, not that it was delivered.
    EXPECT_EQ((std::vector<Report>{{2, 5, 61}}), reports());
    expectFirstRequest("sendTerminalProperties");
}

TEST_F(PropertiesLoggingTest, RequestPropertiesCompletesWithTheServerDown) {
    startHostLink(false);
    // The item has no content element, so the type attribute alone is enough to choose the kind.
    // The link runs but its port has no listener, and queueing still succeeds.
    mergeAndExecute("<actionQueue><item id=\"3\" type=\"requestProperties\"><status>new</status></item>"
                    "</actionQueue>");
    EXPECT_EQ((std::vector<Report>{{3, 5, 61}}), reports());
}

TEST_F(PropertiesLoggingTest, EachKindReportsItsCancelCode) {
    struct Case {
        std::string type;
        std::string content;
        int32_t code;
    };
    // Logging has a cancel code of its own, 59, while the other three kinds share 56. All of them
    // report status 4.
    const Case cases[] = {
        {"requestProperties", "<requestProperties/>", 56},
        {"terminalProperties", "<terminalProperties/>", 56},
        {"notificationSetup", "<notificationSetup/>", 56},
        {"logging", "<loggingSetup logPK=\"K\"/>", 59},
    };
    int id = 300;
    for (const Case& c : cases) {
        for (const char* status : {"canceled", "cancelRequested"}) {
            SCOPED_TRACE(c.type + " " + status);
            mergeAndExecute("<actionQueue><item id=\"" + std::to_string(++id) + "\" type=\"" + c.type +
                            "\"><status>" + status + "</status>" + c.content + "</item></actionQueue>");
            EXPECT_EQ((std::vector<Report>{{id, 4, c.code}}), reports());
        }
    }
    // None of them switched the upload on or off.
    EXPECT_EQ(nullptr, Vextrel::HCSendLogData::existingInstance());
}

// ---- Data logging ----------------------------------------------------------------------------

TEST_F(PropertiesLoggingTest, LoggingRunsWhileItsItemIsInProgressAndStopsWhenItIsCanceled) {
    mergeAndExecute(loggingItem(20, "new", "logPK=\"PK7\" timeInterval=\"30\" url=\"http://x/\""));
    // Status 1 is in progress: the item is not completed, because the upload goes on until the
    // item is canceled.
    EXPECT_EQ((std::vector<Report>{{20, 1, 58}}), reports());
    Vextrel::HCSendLogData* sender = Vextrel::HCSendLogData::existingInstance();
    ASSERT_NE(nullptr, sender);
    EXPECT_TRUE(sender->isEnabled());
    EXPECT_EQ("PK7", sender->getLogPK());
    // The attribute is in seconds and the sender keeps milliseconds, so 30 becomes 30000.
    EXPECT_EQ(30000u, sender->getIntervalMs());
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"[execute]Data Logging Setup successfully"));

    // Listed again (any status but a cancel request): nothing changes, the pass keeps executing it.
    mergeAndExecute(loggingItem(20, "new", "logPK=\"PK7\""));
    mergeAndExecute(loggingItem(20, "inProgress", "logPK=\"PK7\""));
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"[mergeItemWithMasterQueue] ActionItem :20 already on the queue"));
    ASSERT_EQ(1u, queue.items().size());
    // The queue keeps its own status, although the first relisting said "new". Taking over the
    // server's value would run the setup again.
    EXPECT_EQ(1, queue.items().front()->getStatus());

    mergeAndExecute(loggingItem(20, "cancelRequested", "logPK=\"PK7\""));
    EXPECT_EQ((std::vector<Report>{{20, 4, 59}}), reports());
    // Canceling only disables the sender. The object stays, so the pointer fetched before is still
    // good to ask.
    EXPECT_FALSE(sender->isEnabled());
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"[determineTerminalStatus]Disable Logging Mechanism request submitted"));
    EXPECT_TRUE(logger->containsLine(L"INFO [mergeItemWithMasterQueue] Issue a request to cancel this :"));
    // The reply that canceled it did not keep it: the pass after it erased it.
    EXPECT_TRUE(queue.items().empty());
}

TEST_F(PropertiesLoggingTest, TheUploadPeriodIsClampedToWhatMillisecondsHold) {
    struct Case {
        std::string attribute;
        uint32_t intervalMs;
    };
    // Without the attribute the period is 15 seconds. Zero, negative numbers and words are raised
    // to 1 second. At the top, 4294967 seconds make 4294967000 ms, which fits in 32 bits, while
    // 4294968 would make 4294968000, more than the maximum of 4294967295, and is held at the value
    // before it.
    const Case cases[] = {
        {"", 15000},
        {"timeInterval=\"1\"", 1000},
        {"timeInterval=\"0\"", 1000},
        {"timeInterval=\"-5\"", 1000},
        {"timeInterval=\"soon\"", 1000},
        {"timeInterval=\"4294967\"", 4294967000u},
        {"timeInterval=\"4294968\"", 4294967000u},
        {"timeInterval=\"99999999999\"", 4294967000u},
    };
    int id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        mergeAndExecute(loggingItem(++id, "new", "logPK=\"K\" " + c.attribute));
        Vextrel::HCSendLogData* sender = Vextrel::HCSendLogData::existingInstance();
        ASSERT_NE(nullptr, sender);
        EXPECT_TRUE(sender->isEnabled());
        EXPECT_EQ(c.intervalMs, sender->getIntervalMs());
        // The upload must be off before the next round: while one item has it on, a later item
        // does not change the period, and the next case would read the old value.
        mergeAndExecute(loggingItem(id, "cancelRequested", ""));
        EXPECT_FALSE(sender->isEnabled());
        EXPECT_EQ((std::vector<Report>{{id, 1, 58}, {id, 4, 59}}), reports());
    }
}

TEST_F(PropertiesLoggingTest, OnlyTheItemThatSwitchedTheUploadOnSwitchesItOff) {
    mergeAndExecute(loggingItem(31, "new", "logPK=\"FIRST\" timeInterval=\"20\""));
    mergeAndExecute(loggingItem(32, "new", "logPK=\"SECOND\" timeInterval=\"90\""));
    // The second item also reports that it is in progress, although it takes nothing over: the key
    // stays "FIRST" and the period stays at 20 seconds.
    EXPECT_EQ((std::vector<Report>{{31, 1, 58}, {32, 1, 58}}), reports());
    Vextrel::HCSendLogData* sender = Vextrel::HCSendLogData::existingInstance();
    ASSERT_NE(nullptr, sender);
    EXPECT_EQ("FIRST", sender->getLogPK());

    // The second item's cancel, and an unknown logging item that arrives canceled.
    mergeAndExecute(loggingItem(32, "cancelRequested", ""));
    mergeAndExecute(loggingItem(33, "canceled", ""));
    EXPECT_EQ((std::vector<Report>{{32, 4, 59}, {33, 4, 59}}), reports());
    // Both cancels are reported as done, yet the upload goes on, because neither item was the one
    // that switched it on.
    EXPECT_TRUE(sender->isEnabled());
    EXPECT_EQ(20000u, sender->getIntervalMs());

    mergeAndExecute(loggingItem(31, "cancelRequested", ""));
    EXPECT_EQ((std::vector<Report>{{31, 4, 59}}), reports());
    EXPECT_FALSE(sender->isEnabled());
}

TEST_F(PropertiesLoggingTest, ALoggingItemTheServerBelievesRunningIsRunAgain) {
    mergeAndExecute(loggingItem(50, "inProgress", "logPK=\"AGAIN\""));
    EXPECT_EQ((std::vector<Report>{{50, 1, 58}}), reports());
    // Despite the wording of this line, the item is put on the queue and executed, which the
    // report above and the running sender below show.
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO,
                    L"[mergeItemWithMasterQueue] ActionItem :50 is not on the queue no processing needed"));
    Vextrel::HCSendLogData* sender = Vextrel::HCSendLogData::existingInstance();
    ASSERT_NE(nullptr, sender);
    EXPECT_TRUE(sender->isEnabled());
    EXPECT_EQ("AGAIN", sender->getLogPK());
    // A content whose item is not new does nothing when executed.
    queue.items().front()->getContent()->execute();
    EXPECT_TRUE(reports().empty());
}

// ---- Notification setup ----------------------------------------------------------------------

TEST_F(PropertiesLoggingTest, NotificationSetupListensOnTcpAndUdpAndEachProbeCallsHome) {
    startHostLink();
    const uint16_t tcp = testsupport::freeLoopbackPort(SOCK_STREAM);
    const uint16_t udp = testsupport::freeLoopbackPort(SOCK_DGRAM);
    // The rate element sits beside the ports and neither starts anything nor makes the item fail.
    mergeAndExecute(
        notificationItem(60, "<rate>15</rate>" + portElement("tcp", tcp) + portElement("udp", udp)));
    EXPECT_EQ((std::vector<Report>{{60, 5, 52}}), reports());
    ASSERT_TRUE(mainThread->waitForNotificationListener(HCNotificationThread::TCP, 5000));
    ASSERT_TRUE(mainThread->waitForNotificationListener(HCNotificationThread::UDP, 5000));
    // Executed once only.
    queue.items().front()->getContent()->execute();
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(server->requests().empty());

    EXPECT_EQ(0, socat({"-u", "/dev/null", "TCP:127.0.0.1:" + std::to_string(tcp)}));
    EXPECT_TRUE(logger->waitFor(L"[listenForTCP] Got TCP CALL HOME notification from Harbor Staple", 1,
                                std::chrono::seconds(10)));
    // The TCP probe's request now stands first in the server's record, so this helper cannot tell
    // the UDP probe from it. The datagram is therefore judged by the listener's log line.
    expectFirstRequest("");
    const std::string data = folder / "datagram.txt";
    std::ofstream(data) << "ignored";
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, "UDP-SENDTO:127.0.0.1:" + std::to_string(udp)}));
    EXPECT_TRUE(logger->waitFor(L"[listenForUDP] Got UDP CALL HOME notification from Harbor Staple", 1,
                                std::chrono::seconds(10)));
}

TEST_F(PropertiesLoggingTest, NotificationEntriesThatCannotBeListenedOnFailTheItem) {
    using Port = Vextrel::NotificationSetupActionItem::Port;
    startHostLink(false);
    const uint16_t tcp = testsupport::freeLoopbackPort(SOCK_STREAM);
    struct Case {
        const char* name;
        std::string children;
        std::vector<Port> ports;
        int32_t status;
        int32_t code;
        std::wstring line;
    };
    // A parsed port is its number and its type, 1 for tcp and 2 for udp. Zero marks the half that
    // was not valid: "TCP" in upper case gives {tcp, 0} and 70000 gives {0, 2}. Entries that lack
    // an attribute are dropped, and an item left with no ports fails without a log line, hence the
    // empty text. One bad entry fails the item but does not keep a valid one from being started.
    const Case cases[] = {
        {"a type in upper case",
         portElement("TCP", tcp),
         {{tcp, 0}},
         7,
         53,
         L"[execute] Invalid Notification type for port :" + std::to_wstring(tcp)},
        {"no port entries", "<rate>15</rate><port type=\"tcp\"/><port number=\"5\"/>", {}, 7, 53, L""},
        {"a number that is no port",
         "<port type=\"udp\" number=\"70000\"/>",
         {{0, 2}},
         7,
         53,
         L"[execute] Invalid Notification port for type :2"},
        {"an invalid entry before a valid one",
         portElement("sctp", 9) + portElement("tcp", tcp),
         {{9, 0}, {tcp, 1}},
         7,
         53,
         L"[execute] Invalid Notification type for port :9"},
    };
    int id = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger->clear();
        const std::string text = notificationItem(++id, c.children);
        // The text is parsed on its own first, to compare the ports without starting a listener,
        // and then parsed again for the queue.
        const auto content = contentOf<Vextrel::NotificationSetupActionItem>(text);
        ASSERT_TRUE(content);
        EXPECT_EQ(c.ports, content->getPorts());
        mergeAndExecute(text);
        EXPECT_EQ((std::vector<Report>{{id, c.status, c.code}}), reports());
        if (!c.line.empty()) {
            EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, c.line)) << logger->dump();
        }
    }
    // Only the valid entry of the last case started a listener.
    EXPECT_TRUE(mainThread->waitForNotificationListener(HCNotificationThread::TCP, 5000));
    EXPECT_FALSE(mainThread->waitForNotificationListener(HCNotificationThread::UDP, 0));
}

TEST_F(PropertiesLoggingTest, APortTakenByAnotherListenerIsLoggedByTheListener) {
    startHostLink(false);
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The address is left at zero, which means all interfaces, so the listener's own bind to this
    // port fails whichever local address it uses.
    ASSERT_EQ(0, ::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(taken, 1));

    mergeAndExecute(notificationItem(80, portElement("tcp", port)));
    // The item does not wait for the listener to bind.
    EXPECT_EQ((std::vector<Report>{{80, 5, 52}}), reports());
    EXPECT_TRUE(logger->waitFor(L"[createSocket]Socket bind failed, Error :", 1, std::chrono::seconds(5)));
    // The item above reported success, so the log line and this check are what show that no
    // listener came up.
    EXPECT_FALSE(mainThread->waitForNotificationListener(HCNotificationThread::TCP, 1000));
    ::close(taken);
}

} // namespace
