// The module's phases over a map service directory, and the choice of the stack.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/BluetoothMgmt/BluetoothMgmtModule.h"
#include "LoadableModules/BluetoothMgmt/tests/ServiceTestSupport.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace servicetest;
using BluetoothMgmt::BluetoothMgmtModule;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;
using testsupport::LogLine;

namespace {

testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "bt-module-test"});

// The module is declared last, so it is destroyed first, while the logger, registry and directory
// it was given still exist. Its creator captures this fixture and writes serviceLoggerName.
class ModulePhasesTest : public ::testing::Test {
protected:
    // The channel registry must be in the directory before initialize, which connects the service
    // to it. The logger must be set before setupEnvironment, which throws without one.
    ModulePhasesTest() {
        directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME, registry);
        module.setLogger(logger);
        module.setServiceDirectory(directory);
    }

    // Asks the directory rather than the module, so it shows what other modules would find; the
    // result is null when nothing is registered.
    std::shared_ptr<BluetoothMgmtServiceV1> registered() {
        return DidaruzuDovodoro::lookupService<BluetoothMgmtServiceV1>(
            directory, BluetoothMgmtServiceV1::REGISTRATION_NAME);
    }
    bool logged(DidaruzuDovodoro::LogLevel level, const std::wstring& text) {
        for (const auto& line : logger->records())
            if (line == LogLine{level, text})
                return true;
        return false;
    }

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>(
        CapturingLogger::Options{.subLoggers = CapturingLogger::SubLoggers::Shared});
    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    // Held by its interface type; the tests cast it back to RecordingEnvironment to read the
    // values.
    std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> environment =
        std::make_shared<RecordingEnvironment>();
    std::wstring serviceLoggerName;
    // Runs during setupEnvironment and keeps the name of the logger it receives, so a test can
    // check which logger the module made for the service.
    BluetoothMgmtModule module{[this](std::shared_ptr<DidaruzuDovodoro::Logger> serviceLogger) {
        serviceLoggerName = serviceLogger->getName();
        return std::make_shared<FakeChannelService>(serviceLogger, noAdapter());
    }};
};

TEST_F(ModulePhasesTest, PhasesPublishRegisterConnectAndShutDown) {
    module.setupEnvironment(environment);
    EXPECT_EQ(serviceLoggerName, L"capture.BluetoothMgmtSvc");
    EXPECT_EQ(dynamic_cast<RecordingEnvironment&>(*environment).values.size(), 6u);
    module.configure({{L"anything", L"ignored"}});
    module.registerServices();
    // This local pointer keeps the service alive past shutdown, so its state can still be examined
    // then.
    const auto service = registered();
    ASSERT_TRUE(service);
    EXPECT_EQ(service, module.getService());

    // A user asks for the headset channel before initialize, twice; it reaches the registry once
    // the module connects the service to it, and is the same channel after.
    const auto headset = service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_HEADSET);
    EXPECT_EQ(service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_HEADSET), headset);
    // Before initialize the service knows the channel but the registry does not.
    EXPECT_FALSE(registry->channel(L"bt_headset"));
    module.initialize();
    EXPECT_EQ(registry->channel(L"bt_headset"), headset);
    EXPECT_EQ(service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_HEADSET), headset);
    // Three requests and one initialize led to a single add, so connecting the service does not
    // register the same channel twice.
    EXPECT_EQ(registry->adds, 1);
    // After initialize a new channel is added at once.
    const auto printer = service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_PRINT);
    EXPECT_EQ(registry->channel(L"bt_print"), printer);

    std::weak_ptr<BluetoothCommChannel> kept = headset;
    module.shutdown();
    EXPECT_FALSE(registered());
    EXPECT_FALSE(module.getService());
    std::shared_ptr<BluetoothCommChannel> found;
    // The service object still exists here, but shutdown has emptied it of its channels.
    EXPECT_FALSE(service->findChannel(BluetoothMgmtServiceV1::BT_HEADSET, found));
    // Shutdown gives up the module's and the service's hold on the channel; it does not destroy a
    // channel that someone else still uses.
    EXPECT_FALSE(kept.expired()); // this test still holds it
}

TEST_F(ModulePhasesTest, AListenerRegisteredEarlierReachesNewChannels) {
    module.setupEnvironment(environment);
    module.registerServices();
    module.initialize();
    auto listener = std::make_shared<NullListener>();
    // No channel exists yet, so the service has to remember the listener and pass it on when
    // bt_scan is created, together with that channel's name.
    registered()->registerListener(listener);
    const auto scan = registered()->getOrCreateChannel(BluetoothMgmtServiceV1::BT_SCAN);
    auto& channel = dynamic_cast<FakeChannel&>(*scan);
    ASSERT_EQ(channel.listeners.size(), 1u);
    EXPECT_EQ(channel.listeners[0].first, listener.get());
    EXPECT_EQ(channel.listeners[0].second, L"bt_scan");
}

TEST_F(ModulePhasesTest, WithoutAServiceThePhasesOnlyWarn) {
    // Of the creation errors tested here, this is the one setupEnvironment swallows: it logs an
    // error and leaves the module without a service.
    BluetoothMgmtModule unsupported([](std::shared_ptr<DidaruzuDovodoro::Logger>)
                                        -> std::shared_ptr<BluetoothMgmt::MsBluetoothMgmtServiceImpl> {
        throw BluetoothMgmtServiceV1::BluetoothNotSupported("no radio");
    });
    unsupported.setLogger(logger);
    unsupported.setServiceDirectory(directory);
    unsupported.setupEnvironment(environment);
    unsupported.registerServices();
    unsupported.initialize();
    unsupported.shutdown();
    EXPECT_TRUE(dynamic_cast<RecordingEnvironment&>(*environment).values.empty());
    EXPECT_FALSE(registered());
    // Three lines for four phases: shutdown has nothing to withdraw and stays silent. The whole
    // log is compared, so an extra line would fail the test.
    const std::vector<LogLine> expected = {
        {LOG_LEVEL_ERROR, L"Could not create mgmt service"},
        {LOG_LEVEL_WARN, L"No valid Bluetooth Mgmt service. Not registering"},
        {LOG_LEVEL_WARN, L"No Bluetooth Mgmt Svc... Can't initialize"},
    };
    EXPECT_EQ(logger->records(), expected);
}

TEST_F(ModulePhasesTest, OtherCreationErrorsAndAMissingLoggerStopTheStart) {
    // An error other than BluetoothNotSupported passes out of setupEnvironment, so a broken stack
    // stops the start instead of being taken for missing support.
    BluetoothMgmtModule failing([](std::shared_ptr<DidaruzuDovodoro::Logger>)
                                    -> std::shared_ptr<BluetoothMgmt::MsBluetoothMgmtServiceImpl> {
        throw std::runtime_error("Cannot open up the Bluetooth stack: no stack (No such device)");
    });
    failing.setLogger(logger);
    EXPECT_THROW(failing.setupEnvironment(environment), std::runtime_error);

    BluetoothMgmtModule noLogger;
    try {
        noLogger.setupEnvironment(environment);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BluetoothMgmtModule::setupEnvironment : Cannot get logger");
    }
}

TEST_F(ModulePhasesTest, WithoutADirectoryInitializeWarns) {
    module.setupEnvironment(environment);
    // Taken away only after the service was created, so the warnings that follow are about the
    // directory and not about a missing service.
    module.setServiceDirectory(nullptr);
    module.initialize();
    EXPECT_TRUE(
        logged(LOG_LEVEL_WARN,
               L"Cannot acquire the service directory. cannot provide BT svc with the comm chan svc"));
    module.shutdown();
    EXPECT_TRUE(logged(LOG_LEVEL_WARN, L"Unable to de-register as No service directory available"));
}

// The stack named by the environment or the configuration manager, the latter first.
class StackChoiceTest : public ::testing::Test {
protected:
    // Both sources outlive a test. A leftover BluetoothStack entry would do the most harm, since
    // the configuration manager wins over the environment and would decide the next test's stack.
    void TearDown() override {
        ::unsetenv("BRONTHEIM_BT_STACK");
        ::unsetenv("BRONTHEIM_BT_SIM_DEVICE_FILE");
        getConfigMgr()->deleteParamFromAllSources(L"BluetoothStack");
        getConfigMgr()->deleteParamFromAllSources(L"BluetoothSimDeviceFile");
    }
};

TEST_F(StackChoiceTest, UnsetIsBluezAndTheSimulatorIsOnlyChosenExplicitly) {
    ::unsetenv("BRONTHEIM_BT_STACK");
    EXPECT_EQ(BluetoothMgmt::chooseBtStack().kind, "bluez");

    ::setenv("BRONTHEIM_BT_STACK", "sim", 1);
    // Choosing the simulator without naming a device file is an error; there is no fallback to
    // bluez.
    EXPECT_THROW(BluetoothMgmt::chooseBtStack(), std::runtime_error); // no device file
    ::setenv("BRONTHEIM_BT_SIM_DEVICE_FILE", "Common/bt.json", 1);
    const auto sim = BluetoothMgmt::chooseBtStack();
    EXPECT_EQ(sim.kind, "sim");
    EXPECT_EQ(sim.simDeviceFile, g_root.path() + "/Common/bt.json");
    // A step up, an absolute path, and a path that goes down one folder and up two, ending above
    // the root. They raise invalid_argument, which is not a runtime_error, so this case stays
    // distinct from the missing file above.
    for (const char* outside : {"../bt.json", "/etc/bt.json", "Common/../../bt.json"}) {
        ::setenv("BRONTHEIM_BT_SIM_DEVICE_FILE", outside, 1);
        EXPECT_THROW(BluetoothMgmt::chooseBtStack(), std::invalid_argument) << outside;
    }
}

TEST_F(StackChoiceTest, TheConfigurationManagerComesBeforeTheEnvironment) {
    ::setenv("BRONTHEIM_BT_STACK", "bluez", 1);
    ::setenv("BRONTHEIM_BT_SIM_DEVICE_FILE", "from-environment.json", 1);
    // A negative result means the value was not stored; the test then stops, as the choice would
    // come from the environment.
    ASSERT_GE(getConfigMgr()->setStringParam(CONFIG_SOURCE_DCM_CFG, L"BluetoothStack", L"sim"), 0);
    ASSERT_GE(getConfigMgr()->setStringParam(CONFIG_SOURCE_DCM_CFG, L"BluetoothSimDeviceFile",
                                             L"Common/devices.json"),
              0);
    // The environment names bluez and another file, so either value showing up here would mean the
    // wrong source was read.
    const auto choice = BluetoothMgmt::chooseBtStack();
    EXPECT_EQ(choice.kind, "sim");
    EXPECT_EQ(choice.simDeviceFile, g_root.path() + "/Common/devices.json");
}

} // namespace
