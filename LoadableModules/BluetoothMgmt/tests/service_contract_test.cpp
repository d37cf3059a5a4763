// The service's contract over fake channels: the no-op stack state, the one event listener, the
// capabilities, the channel table with the registry, and the failed stack start.
#include "LoadableModules/BluetoothMgmt/tests/ServiceTestSupport.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/MapServiceDirectory.h"

#include <gtest/gtest.h>

using namespace servicetest;
using BluetoothMgmt::MsBluetoothMgmtServiceImpl;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_FATAL;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;
using testsupport::LogLine;

namespace {

class ServiceContractTest : public ::testing::Test {
protected:
    ServiceContractTest() {
        directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME, registry);
        directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, params);
    }

    bool logged(DidaruzuDovodoro::LogLevel level, const std::wstring& text) {
        for (const auto& line : logger->records())
            if (line == LogLine{level, text})
                return true;
        return false;
    }
    FakeChannel& fake(const std::shared_ptr<BluetoothCommChannel>& channel) {
        return dynamic_cast<FakeChannel&>(*channel);
    }

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<FakeChannelService> service = std::make_shared<FakeChannelService>(logger, noAdapter());
    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>();
    std::shared_ptr<NoParams> params = std::make_shared<NoParams>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
};

TEST_F(ServiceContractTest, StackStateIsFixedAndItsChangesOnlyLog) {
    service->enable(true);
    service->enableDiscovery();
    EXPECT_TRUE(service->isEnabled());
    EXPECT_FALSE(service->isDiscoverable());
    service->disable();
    service->disableDiscovery();
    EXPECT_TRUE(service->isEnabled());
    EXPECT_FALSE(service->isDiscoverable());
    EXPECT_TRUE(service->revokeLinkKey(L"001A7DDA7113"));
    const std::vector<LogLine> expected = {
        {LOG_LEVEL_WARN, L"enable() is a no op on this stack"},
        {LOG_LEVEL_WARN, L"enableDiscovery() is a no op on this stack"},
        {LOG_LEVEL_WARN, L"disable() is a no op on this stack"},
        {LOG_LEVEL_WARN, L"disableDiscovery() is a no op on this stack"},
    };
    EXPECT_EQ(logger->records(), expected);
}

TEST_F(ServiceContractTest, CapabilitiesAreTheSixStaticValuesInOrder) {
    auto environment = std::make_shared<RecordingEnvironment>();
    service->publishCapabilities(environment);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Bluetooth.Supported", L"true"},
        {L"Bluetooth.Enabled.Modifiable", L"false"},
        {L"Bluetooth.Discoverable.Modifiable", L"false"},
        {L"Bluetooth.Printer.Supported", L"false"},
        {L"Bluetooth.Scanner.Supported", L"false"},
        {L"Bluetooth.Headset.Supported", L"true"},
    };
    EXPECT_EQ(environment->values, expected);
    EXPECT_TRUE(logged(
        DidaruzuDovodoro::LOG_LEVEL_INFO,
        L"Published Bluetooth capabilities: Bluetooth.Supported=true, Bluetooth.Enabled.Modifiable=false, "
        L"Bluetooth.Discoverable.Modifiable=false, Bluetooth.Printer.Supported=false, "
        L"Bluetooth.Scanner.Supported=false, Bluetooth.Headset.Supported=true"));
    service->publishCapabilities(nullptr); // nothing to publish into, no crash
}

TEST_F(ServiceContractTest, OnlyOneLiveListener) {
    auto first = std::make_shared<NullListener>();
    auto second = std::make_shared<NullListener>();
    service->registerListener(first);
    for (const auto& listener : {first, second}) {
        try {
            service->registerListener(listener);
            ADD_FAILURE() << "a second registration was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Only 1 Bluetooth listener can be present at a time");
        }
    }
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Only 1 Bluetooth listener can be present at a time"));
    // Once the first has gone, a new one is taken without an unregistration.
    first.reset();
    EXPECT_NO_THROW(service->registerListener(second));
}

TEST_F(ServiceContractTest, ListenerReachesExistingAndLaterChannels) {
    const auto scan = service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_SCAN);
    auto listener = std::make_shared<NullListener>();
    service->registerListener(listener);
    const auto headset = service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_HEADSET);
    using Entry = std::pair<BluetoothEventListenerV1*, std::wstring>;
    EXPECT_EQ(fake(scan).listeners, (std::vector<Entry>{{listener.get(), L"bt_scan"}}));
    EXPECT_EQ(fake(headset).listeners, (std::vector<Entry>{{listener.get(), L"bt_headset"}}));

    // Another listener is refused and leaves the registered one everywhere.
    auto other = std::make_shared<NullListener>();
    service->unregisterListener(other);
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Listener to unreg != registered one. Ignoring request"));
    EXPECT_EQ(fake(scan).listeners.size(), 1u);
    EXPECT_THROW(service->registerListener(other), std::runtime_error);

    std::weak_ptr<BluetoothEventListenerV1> gone = std::make_shared<NullListener>();
    service->unregisterListener(gone);
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Invalid listener provided... Doing nothing."));

    service->unregisterListener(listener);
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Unregistering listener from 2 Bluetooth channels."));
    EXPECT_TRUE(fake(scan).listeners.empty());
    EXPECT_TRUE(fake(headset).listeners.empty());
    EXPECT_NO_THROW(service->registerListener(other));
}

TEST_F(ServiceContractTest, FindChannelChecksTheTypeAndLeavesThePointerAlone) {
    std::shared_ptr<BluetoothCommChannel> channel =
        std::make_shared<FakeChannel>(L"mine", std::weak_ptr<ConfigParamSvcV1>());
    const auto before = channel;
    EXPECT_FALSE(service->findChannel(2, channel));
    EXPECT_EQ(channel, before);
    for (const unsigned type : {4u, 100u}) {
        try {
            service->findChannel(type, channel);
            ADD_FAILURE() << "type " << type << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid proxy type: " + std::to_string(type));
        }
    }
    EXPECT_THROW(service->getOrCreateChannel(4), std::invalid_argument);
    EXPECT_THROW(service->getOrCreateChannel(-1), std::invalid_argument);
    EXPECT_EQ(service->created, 0);
}

TEST_F(ServiceContractTest, EachProxyTypeGetsItsNamedChannelOnce) {
    service->registerChannels(directory);
    const wchar_t* names[] = {L"bt_scan", L"bt_print", L"bt_headset", L"bt_rfid"};
    for (int type = 0; type < 4; ++type) {
        const auto channel = service->getOrCreateChannel(type);
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->getName(), names[type]);
        EXPECT_EQ(service->getOrCreateChannel(type), channel);
        std::shared_ptr<BluetoothCommChannel> found;
        EXPECT_TRUE(service->findChannel(static_cast<unsigned>(type), found));
        EXPECT_EQ(found, channel);
        EXPECT_EQ(registry->channel(names[type]), channel);
        // Channels made after registerChannels read the parameters through the service found there.
        EXPECT_EQ(fake(channel).configParams.lock(), params);
    }
    EXPECT_EQ(service->created, 4);
    EXPECT_EQ(registry->adds, 4);
}

TEST_F(ServiceContractTest, ChannelsBeforeTheRegistryAreAddedByRegisterChannels) {
    const auto headset = service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_HEADSET);
    EXPECT_TRUE(logged(LOG_LEVEL_WARN, L"Cannot register comm channel: 'bt_headset' no Comm Channel Mgr"));
    EXPECT_EQ(registry->adds, 0);

    service->registerChannels(std::make_shared<testsupport::MapServiceDirectory>());
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Invalid CommChannelMgr service; Cannot register BT channels"));
    EXPECT_EQ(registry->adds, 0);

    service->registerChannels(directory);
    EXPECT_EQ(registry->channel(L"bt_headset"), headset);
    // A second registration meets PortAlreadyAdded, which is ignored.
    EXPECT_NO_THROW(service->registerChannels(directory));
    EXPECT_EQ(registry->adds, 2);
    EXPECT_EQ(registry->channels.size(), 1u);
}

TEST_F(ServiceContractTest, ConstructionErrorsPassOnAndLeaveNoChannel) {
    service->failFor = L"bt_print";
    try {
        service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_PRINT);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "channel construction failed");
    }
    std::shared_ptr<BluetoothCommChannel> found;
    EXPECT_FALSE(service->findChannel(BluetoothMgmtServiceV1::BT_PRINT, found));
    service->failFor.clear();
    EXPECT_TRUE(service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_PRINT));
}

TEST_F(ServiceContractTest, ShutdownEmptiesTheTableAndReleasesTheChannels) {
    service->registerChannels(directory);
    std::weak_ptr<BluetoothCommChannel> scan = service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_SCAN);
    service->shutdown();
    EXPECT_TRUE(scan.expired()); // the registry holds it weakly only
    std::shared_ptr<BluetoothCommChannel> found;
    EXPECT_FALSE(service->findChannel(BluetoothMgmtServiceV1::BT_SCAN, found));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"No headset search in progress... No need to stop"));
}

// The stack's own failure, and a real one of the simulator's state file (its folder is a file): the
// exception's text says what failed with the OS's reason and the file, once; the service logs
// nothing of its own, since the module loader logs that text.
TEST(ServiceStartTest, AStackThatCannotStartStopsTheService) {
    namespace Bt = DidaruzuDovodoro::Platform::Bluetooth;
    testsupport::TempDir dir("bt-start");
    testsupport::writeFile(dir / "plain", "a file where the state folder would be\n");
    testsupport::writeFile(dir / "devices.json",
                           "{\"localAddress\": \"0017E9000001\", \"stateFile\": \"plain/state.json\"}");
    const std::string statePath = dir / "plain/state.json";
    const struct {
        const char* name;
        std::function<std::shared_ptr<Bt::BtStack>()> open;
        std::string what;
    } cases[] = {
        {"no stack", []() -> std::shared_ptr<Bt::BtStack> { throw Bt::BtStackError("no stack", ENODEV); },
         "Cannot open up the Bluetooth stack: no stack (No such device)"},
        {"a stack with a file named elsewhere",
         []() -> std::shared_ptr<Bt::BtStack> { throw Bt::BtStackError("no record", EACCES, "/x/records"); },
         "Cannot open up the Bluetooth stack: no record (/x/records: Permission denied)"},
        {"state file below a file", [&] { return Bt::createBtStack("sim", dir / "devices.json"); },
         "Cannot open up the Bluetooth stack: Bluetooth simulator state file " + statePath +
             " cannot be written (Not a directory)"},
        {"no stack made", [] { return std::shared_ptr<Bt::BtStack>(); },
         "Cannot open up the Bluetooth stack: no stack was made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logger = std::make_shared<CapturingLogger>();
        try {
            MsBluetoothMgmtServiceImpl service(logger, c.open);
            ADD_FAILURE() << "the service was made";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.what);
        }
        EXPECT_EQ(logger->records(), std::vector<LogLine>{});
    }
}

} // namespace
