// Comm-port allocation: which client gets which port, the channels created and configured, the
// Bluetooth and manual-pairing switches, the failure modes and the serialised allocation.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"

#include "LoadableModules/VextrelIPM/adapters/MaintModeListenerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommBridgeTest.h"
#include "LoadableModules/VextrelIPM/services/MaintModeServiceImpl.h"
#include "testing/support/TestThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

using Ports = std::map<std::wstring, std::wstring>;

class CommPortsTest : public bridgetest::CommBridgeTest {
protected:
    void SetUp() override {
        CommBridgeTest::SetUp();
        attachBluetoothSupport();
        record->maintenanceModeService = maintenance;
    }
    // Every client's "Port" value: the given ones, the others removed.
    void setPorts(const Ports& ports) {
        // Ports are deleted for every client first, so a table row cannot inherit one from the row
        // before.
        for (unsigned index = 0; index < COMM_CLIENT_COUNT; ++index)
            VextrelInProcessModule::deleteDeviceConfigRegistryValue(commClientName(index) + L"Port");
        for (const auto& [client, port] : ports)
            setRegistryValue(client + L"Port", port);
    }
    // The seven entries handed to the comm-channel manager, starting from no port for each.
    static Ports expectedMap(const Ports& given) {
        // A client without a port must still be in the map, with an empty text. Headset has no
        // entry here because its channel goes to the pairing service and not to the manager.
        Ports all{{L"Barcode", L""},      {L"Printer", L""}, {L"Rfid", L""},   {L"TrainDevice", L""},
                  {L"SerialConfig", L""}, {L"Debug", L""},   {L"Display", L""}};
        for (const auto& [client, port] : given)
            all[client] = port;
        return all;
    }
};

TEST_F(CommPortsTest, EachClientGetsThePortTheRulesGiveIt) {
    struct Case {
        const char* name;
        Ports registryPorts;
        bool maintenance;
        bool chargerPresent;
        bool training;
        std::wstring debugSerialOut; // "" leaves the parameter out
        bool bluetoothSupported;
        // Lists only the clients that get a port; expectedMap() adds the others with an empty one.
        Ports expected;
        // The complete list of WARN lines in order, so an additional warning fails the row as
        // well.
        std::vector<std::wstring> warnings;
    };
    // In the first row Barcode and Printer both ask for COM2:. Barcode is served first, Printer
    // ends empty, and Debug, which asked for nothing, falls back to COM1: with a warning. In the
    // maintenance row the same warning appears, yet Debug stays empty because COM1: has gone to
    // SerialConfig. With serial output off the warning also comes without a port. The last row
    // shows that an ill-formed name is warned about but stays in the map.
    const Case cases[] = {
        {"two clients want one port: the earlier in the order gets it",
         {{L"Barcode", L"COM2:"}, {L"Printer", L"COM2:"}},
         false,
         false,
         false,
         L"",
         true,
         {{L"Barcode", L"COM2:"}, {L"Debug", L"COM1:"}},
         {L"Debug logging defaulting to Red port"}},
        {"aliases in any case",
         {{L"Barcode", L"RED"}, {L"Printer", L"blue"}, {L"Rfid", L"usb"}, {L"Debug", L"network_print"}},
         false,
         false,
         false,
         L"",
         true,
         {{L"Barcode", L"COM1:"}, {L"Printer", L"COM2:"}, {L"Debug", L"TCP:"}},
         {}},
        {"maintenance mode takes the Bluetooth ports and, with the charger, gives COM1: to the serial link",
         {{L"Barcode", L"bt_scan"}, {L"Printer", L"network_print"}, {L"Headset", L"bt_headset"}},
         true,
         true,
         false,
         L"",
         true,
         {{L"Printer", L"TCP:"}, {L"SerialConfig", L"COM1:"}},
         {L"Debug logging defaulting to Red port"}},
        {"the training device comes before the scanners while training runs",
         {{L"TrainDevice", L"COM4:"}, {L"Barcode", L"COM4:"}, {L"Debug", L"COM3:"}},
         false,
         false,
         true,
         L"",
         true,
         {{L"TrainDevice", L"COM4:"}, {L"Debug", L"COM3:"}},
         {}},
        {"no training device without training, no debug port when serial output is off, COM10: accepted",
         {{L"TrainDevice", L"COM4:"}, {L"Printer", L"COM10:"}},
         false,
         false,
         false,
         L"0",
         true,
         {{L"Printer", L"COM10:"}},
         {L"Debug logging defaulting to Red port"}},
        {"a Bluetooth kind without Bluetooth support, an ill-formed serial name",
         {{L"Barcode", L"BT_SCAN"}, {L"Printer", L"COMX:"}, {L"Debug", L"COM2"}},
         false,
         false,
         false,
         L"",
         false,
         {{L"Printer", L"COMX:"}, {L"Debug", L"COM2"}},
         {L"Ignoring physical port: bt_scan as BT is not supported", L"Failed to create:COMX:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPorts(c.registryPorts);
        maintenance->active = c.maintenance;
        // Assigned in both cases, so a charger from an earlier row does not stay in the record and
        // claim COM1: again.
        record->pelterdockConfigService =
            c.chargerPresent ? std::shared_ptr<PelterdockConfigServiceV1>(charger) : nullptr;
        record->trainingStarted = c.training;
        if (c.debugSerialOut.empty())
            deleteParam(1, L"DebugSerOutEnabled");
        else
            setParam(1, L"DebugSerOutEnabled", c.debugSerialOut);
        if (c.bluetoothSupported)
            environment->set(L"Bluetooth.Supported", L"true");
        else
            environment->values.erase(L"Bluetooth.Supported");
        // Cleared right before the allocation, after the settings are made, so the counts below
        // belong to this row alone.
        registry->mapped.clear();
        logger->clear();

        const PortAssignment result = assignCommPorts();

        EXPECT_EQ(expectedMap(c.expected), result);
        // Exactly one hand-over per allocation, and the map handed over must equal the returned
        // one. Fatal on failure, because front() on an empty list is undefined.
        ASSERT_EQ(1u, registry->mapped.size());
        EXPECT_EQ(result, registry->mapped.front());
        EXPECT_EQ(c.warnings, logger->texts(LOG_LEVEL_WARN)) << logger->dump();
    }
}

TEST_F(CommPortsTest, ChannelsAreCreatedForTheirPortsAndTheHeadsetsGoesToThePairingService) {
    setPorts({{L"Printer", L"bt_print"},
              {L"Barcode", L"COM3:"},
              {L"Headset", L"bt_headset"},
              {L"Debug", L"TCP:"}});
    setParam(1, L"BluetoothPrinterConnectionMenuEnable", L"1");
    assignCommPorts();
    // Only the COM port needs a serial channel: the Bluetooth ports are made by the Bluetooth
    // service, and TCP: makes none here.
    EXPECT_EQ((std::vector<std::wstring>{L"COM3:"}), serialPorts->created);
    // Kind 2 is the headset and kind 1 the printer, as the channel handed to pairing (bt2) shows.
    // The comparison includes the order, so the headset's channel has to be created first.
    EXPECT_EQ((std::vector<std::wstring>{L"create 2", L"create 1"}), bluetooth->calls);
    EXPECT_FALSE(bluetooth->channels.at(1)->autoReconnect);
    EXPECT_EQ((std::vector<std::wstring>{L"setCommChannel bt2"}), pairing->calls);
}

TEST_F(CommPortsTest, ASerialPortWithoutItsChannelIsLeftOutAndTheOtherClientsKeepTheirs) {
    // No serial port manager (the embedded default loads none): the default debug port COM1: and
    // the barcode's COM3: have no channel, the printer's Bluetooth port is still mapped.
    setPorts({{L"Printer", L"bt_print"}, {L"Barcode", L"COM3:"}});
    // Taken away after the ports are set, so the clients still ask for serial ports and the lack
    // appears only when their channels are made.
    record->serialPortMgmtService.reset();
    registry->mapped.clear();

    const PortAssignment result = assignCommPorts();

    EXPECT_EQ(expectedMap({{L"Printer", L"bt_print"}}), result);
    ASSERT_EQ(1u, registry->mapped.size());
    EXPECT_EQ(result, registry->mapped.front());
    // An absent manager is an expected setup and must not be logged as an error; the client left
    // without its port is reported at INFO.
    EXPECT_EQ(0u, logger->texts(LOG_LEVEL_ERROR).size()) << logger->dump();
    EXPECT_EQ(1u, logger->count(LOG_LEVEL_INFO, L"Debug left without a port: no channel for COM1:"))
        << logger->dump();
}

TEST_F(CommPortsTest, AllocationConfiguresTheBoundClientsFromTheRegistryAndThePinFromTheConfiguration) {
    setParam(1, L"PrinterPort", L"COM2:");
    setParam(1, L"PrinterBaud", L"9600");
    setParam(1, L"PrinterBt_AuthenticationEnable", L"true");
    setParam(1, L"PrinterBt_SecurityPIN", L"4711");
    // Both clients get a proxy but only Printer has a port, which separates being known from being
    // bound.
    registry->addProxyPorts({L"Printer", L"Barcode"});

    QXLD_AllocateCommPorts();

    const auto& printer = registry->proxies.at(L"Printer");
    // The proxy sees setting names without the client prefix: PrinterBaud arrives as Baud.
    EXPECT_EQ(L"9600", printer->config.at(L"Baud"));
    // The PIN has to be read from the configuration. The registry holds only its mirrored form, as
    // the next check shows, and a device could not pair with that.
    EXPECT_EQ(L"4711", printer->config.at(L"Bt_SecurityPIN"));
    EXPECT_NE(L"4711", registryValue(L"PrinterBt_SecurityPIN"));
    EXPECT_EQ(0, registry->proxies.at(L"Barcode")->setConfigCalls); // no port, not configured
}

TEST_F(CommPortsTest, SwitchesFollowTheConfiguration) {
    struct Case {
        const char* name;
        std::wstring bluetoothParam; // "" leaves it out
        bool bluetoothOn;
        bool manualPairingOn;
        std::vector<std::wstring> bluetoothCalls;
        std::vector<std::wstring> pairingCalls;
    };
    // A switch is called only when the wanted state differs from the present one. In the first row
    // Bluetooth is already on and gets no call, while manual pairing is off and is enabled. The
    // word true is accepted in any case, but "1" is not true here and switches Bluetooth off.
    const Case cases[] = {
        {"absent parameters mean on", L"", true, false, {}, {L"enableManualPairing"}},
        {"any case of true counts as true", L"TRUE", true, true, {}, {}},
        {"switched on", L"true", false, true, {L"enable"}, {}},
        {"any other text switches Bluetooth off", L"1", true, true, {L"disable"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bluetoothParam.empty())
            deleteParam(1, L"Bluetooth_IsEnabled");
        else
            setParam(1, L"Bluetooth_IsEnabled", c.bluetoothParam);
        bluetooth->enabled = c.bluetoothOn;
        bluetooth->calls.clear();
        pairing->manualPairing = c.manualPairingOn;
        pairing->calls.clear();

        QXLD_AllocateCommPorts();

        EXPECT_EQ(c.bluetoothCalls, bluetooth->calls);
        // The pairing service may receive other calls during an allocation, so only the
        // manual-pairing ones are picked out for the comparison.
        std::vector<std::wstring> manual;
        for (const auto& call : pairing->calls)
            if (call.find(L"ManualPairing") != std::wstring::npos)
                manual.push_back(call);
        EXPECT_EQ(c.pairingCalls, manual);
    }
}

TEST_F(CommPortsTest, SwitchingBluetoothOffClearsTheSerialPairings) {
    setParam(1, L"Bluetooth_IsEnabled", L"false");
    setParam(1, L"PrinterBt_Address", L"001122334455");
    setParam(1, L"BarcodeBt_Address", L"001122334466");
    // Only the printer's kind has a channel and only Printer has a proxy, so one reset is
    // expected. The stored addresses of both Printer and Barcode must go nevertheless: clearing
    // them needs neither a channel nor a proxy.
    bluetooth->channels[1] = std::make_shared<bridgetest::FakeChannel>(L"bt1");
    registry->addProxyPorts({L"Printer"});

    QXLD_AllocateCommPorts();

    std::wstring value;
    EXPECT_FALSE(VextrelInProcessModule::getModuleConfigString(L"PrinterBt_Address", value));
    EXPECT_FALSE(VextrelInProcessModule::getModuleConfigString(L"BarcodeBt_Address", value));
    EXPECT_EQ(1, registry->proxies.at(L"Printer")->resetCalls);
    EXPECT_EQ((std::vector<std::wstring>{L"disable"}), bluetooth->calls);
}

TEST_F(CommPortsTest, AllocationFailureModes) {
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        SCOPED_TRACE(bridgetest::modeName(mode));
        // Restarted for each mode, because NoRecord releases the record. The base class functions
        // are called directly, so the Bluetooth support and maintenance service that this
        // fixture's own SetUp adds are not attached again.
        CommBridgeTest::TearDown();
        CommBridgeTest::SetUp();
        registry->mode = mode;
        if (mode == Mode::NoRecord)
            releaseRecord();
        else if (mode != Mode::Missing)
            attachCommServices();
        registry->mapped.clear();

        QXLD_AllocateCommPorts();

        expectFailureLines(mode, L"QXLD_AllocateCommPorts");
        // Only the normal mode completes a mapping. In the throwing modes the exception has to end
        // in the bridge as failure lines, and with the services missing the call returns without a
        // log line.
        EXPECT_EQ(mode == Mode::Normal ? 1u : 0u, registry->mapped.size());
        if (mode == Mode::Missing) {
            EXPECT_EQ(0u, logger->size()) << logger->dump();
        }
        logger->clear();
    }
}

TEST_F(CommPortsTest, ResetTouchesOnlyTheBluetoothProxiesThatExist) {
    // Three proxies, three outcomes: Printer has a Bluetooth channel and is reset, Barcode has a
    // Bluetooth kind but no channel, and Rfid has no Bluetooth kind at all.
    registry->addProxyPorts({L"Barcode", L"Printer", L"Rfid"});
    bluetooth->channels[1] = std::make_shared<bridgetest::FakeChannel>(L"bt1");
    pairing->calls.clear();
    QXLD_ResetBluetoothConfig();
    EXPECT_EQ(0, registry->proxies.at(L"Barcode")->resetCalls);
    EXPECT_EQ(1, registry->proxies.at(L"Printer")->resetCalls);
    EXPECT_EQ(0, registry->proxies.at(L"Rfid")->resetCalls);
    EXPECT_EQ(1u,
              logger->count(LOG_LEVEL_INFO, L"QXLD_ResetBluetoothConfig resetting bt channel for: Printer"));

    // Without the service the opening line is still logged and nothing may follow it, which the
    // total of one line confirms.
    record->bluetoothMgmtService.reset();
    logger->clear();
    QXLD_ResetBluetoothConfig();
    EXPECT_EQ(std::vector<std::wstring>{L"QXLD Resetting Bluetooth channels"}, logger->texts(LOG_LEVEL_INFO));
    EXPECT_EQ(1u, logger->size());
}

TEST_F(CommPortsTest, ProxiesAndDeviceChannelNames) {
    QXLD_ConfigureCommChannels();
    EXPECT_EQ((std::vector<std::wstring>{L"Barcode", L"Printer", L"Rfid", L"TrainDevice", L"SerialConfig",
                                         L"Debug", L"Display"}),
              registry->addedProxies);
    record->pelterdockConfigService = charger;
    // Initialising does two things: it tells the charger which virtual channel to use, and it runs
    // one allocation, seen as a single mapping.
    QXLD_InitializeCommPorts();
    EXPECT_EQ(L"SerialConfig", charger->channelName);
    EXPECT_EQ(1u, registry->mapped.size());
}

TEST_F(CommPortsTest, NameConversions) {
    const struct {
        std::wstring kind, client;
    } pairs[] = {{L"bt_print", L"Printer"}, {L"bt_scan", L"Barcode"}, {L"bt_headset", L"Headset"}};
    for (const auto& p : pairs) {
        EXPECT_EQ(p.client, QXLD_btKindToClient(p.kind));
        EXPECT_EQ(p.kind, clientToBtKind(p.client));
    }
    // Both conversions are exact about case, unlike the port setting, where BT_SCAN is recognised.
    // An unknown name gives an empty text and not an error.
    EXPECT_EQ(L"", QXLD_btKindToClient(L"BT_PRINT"));
    EXPECT_EQ(L"", clientToBtKind(L"printer"));
    EXPECT_EQ(L"", clientToBtKind(L"Rfid"));
    // The nearest invalid index on either side. Such an index must give an empty port and an ERROR
    // line, not a read outside the client table.
    for (const int index : {-1, 8}) {
        EXPECT_EQ(L"", commClientPort(index));
        EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Invalid comm client: " + std::to_wstring(index)));
    }
    // A serial name is COM in any case, then digits, then an optional single colon. Three digits
    // pass (COM255:) and four do not (COM1000:).
    for (const auto* name : {L"COM1:", L"COM2", L"COM10:", L"COM255:", L"com3"})
        EXPECT_TRUE(isSerialPortName(name)) << DidaruzuDovodoro::OSIL::narrow(name);
    for (const auto* name : {L"COM", L"COM:", L"COMX:", L"COM1000:", L"CO11:", L"TCP:", L"COM1::"})
        EXPECT_FALSE(isSerialPortName(name)) << DidaruzuDovodoro::OSIL::narrow(name);
}

// A registry whose mapping takes a while and notes whether two allocations ever overlapped in it.
class OverlapRegistry : public bridgetest::FakeChannelRegistry {
public:
    void mapVirtualToPhysical(std::map<std::wstring, std::wstring>) override {
        const int now = ++inside;
        int seen = maxInside.load();
        // Raises the maximum without a lock. A failed exchange reloads seen with the value another
        // thread stored, so the loop ends once this count is stored or a value at least as high is
        // there. The yields that follow hold the thread inside long enough for an overlap to
        // occur.
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
        --inside;
        ++calls;
    }
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> calls{0};
};

TEST_F(CommPortsTest, AllocationsFromManyThreadsRunOneAtATime) {
    auto overlap = std::make_shared<OverlapRegistry>();
    // The same object serves as both services, so whichever of the two the allocation uses, the
    // mapping ends in the counter.
    record->commChannelMgmtService = overlap;
    record->commChannelMgmtCfgService = overlap;
    setPorts({{L"Printer", L"COM2:"}});
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 5; ++i)
                QXLD_AllocateCommPorts();
        });
    for (auto& thread : threads)
        thread.join();
    // Eight threads with five calls each make 40, so no allocation was dropped to avoid a
    // collision. A maximum of 1 then means that no two were ever inside together.
    EXPECT_EQ(40, overlap->calls.load());
    EXPECT_EQ(1, overlap->maxInside.load());
}

// Entering maintenance mode through the real service and adapter frees the Bluetooth ports and
// gives the serial configuration link COM1:, while another thread keeps allocating.
TEST_F(CommPortsTest, EnteringMaintenanceModeFreesTheBluetoothPortsWhileAllocationsRun) {
    auto service = std::make_shared<MaintModeServiceImpl>(logger);
    // Made without an action of its own, unlike the listener in callbacks_test.cpp, which is given
    // an empty one. Once registered, it hears the service's real mode changes.
    auto adapter = std::make_shared<MaintModeListenerQXLD>(nullptr);
    service->registerListener(adapter);
    record->maintenanceModeService = service;
    record->pelterdockConfigService = charger;
    // Configuration parameters: each allocation mirrors them into the registry first.
    setParam(1, L"BarcodePort", L"bt_scan");
    setParam(1, L"PrinterPort", L"COM2:");

    // The other thread allocates once per mode change, while the change runs. Paced, not in a
    // loop: a looping allocator retakes the allocation lock at once and starves the changes, and
    // one scheduled only after the changes would leave the registry mirror unwritten.
    std::mutex mutex;
    std::condition_variable changed;
    int requested = 0; // allocations asked for, under mutex
    int finished = 0;  // under mutex
    bool stop = false; // under mutex
    // The count is raised under the mutex, so the allocator cannot miss it between testing its
    // condition and going to sleep. All waiters are woken, because the test and the allocator
    // share one condition variable.
    const auto allocateMeanwhile = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++requested;
        changed.notify_all();
    };
    // Bounded: false when the allocation asked for has not finished within 30 s.
    const auto allocationFinished = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished == requested; });
    };
    bool allocated = true;
    {
        // Declared after the mutex, condition and counters that it uses by reference, and inside a
        // block of its own, so the thread object is destroyed before them.
        testsupport::TestThread allocator("allocator", [&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return stop || finished < requested; });
                // Work comes before stopping: if stop is set while a request is outstanding, the
                // counts differ and the allocation is still run before the thread ends.
                if (finished == requested)
                    return; // stopped
                // Released during the allocation so that the test can go on changing the mode. If
                // it were held, the 30 s limit would fail too, since wait_for must retake the
                // mutex before it can return.
                lock.unlock();
                QXLD_AllocateCommPorts();
                lock.lock();
                ++finished;
                changed.notify_all();
            }
        });
        for (int i = 0; i < 10 && allocated; ++i) {
            allocateMeanwhile();
            service->enterMaintenanceMode();
            service->exitMaintenanceMode();
            allocated = allocationFinished();
        }
        if (allocated) {
            // The ten rounds end outside maintenance mode. This last change enters it and stays
            // there, which is the state the final mapping is checked in.
            allocateMeanwhile();
            service->enterMaintenanceMode();
            allocated = allocationFinished();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
    }
    // Checked only after the block, when the allocator has been told to stop. A fatal failure
    // inside it would return with the thread still waiting.
    ASSERT_TRUE(allocated) << "an allocation did not finish within 30 s";

    registry->mapped.clear();
    QXLD_FreeCommPorts();
    ASSERT_EQ(1u, registry->mapped.size());
    // Barcode asked for bt_scan and ends without a port, Printer keeps its serial COM2:, and
    // SerialConfig gets COM1: because the charger is in the record.
    EXPECT_EQ(expectedMap({{L"Printer", L"COM2:"}, {L"SerialConfig", L"COM1:"}}), registry->mapped.front());
}

} // namespace
