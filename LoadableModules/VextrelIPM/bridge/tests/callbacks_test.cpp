// Callback registration in the listener adapters, buttons and focus: each Setup function against a
// missing adapter or service and a throwing one, the adapters' replays, and the focus setting.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Callbacks.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/KeypadHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/MaintModeListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/ResourceMonitorListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/SysMsgHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "Main/Keypad/R7KeypadServiceV1.h"
#include "Main/Utilities/ResourceMonitorNotificationServiceV1.h"
#include "testing/support/TestDataRoot.h"

#include <functional>

using namespace bridgetest;

namespace {

// Bound at namespace scope, so processDataRoot() runs during static initialisation, ahead of the
// other globals below and before a fixture is built.
const auto& g_root = testsupport::processDataRoot();

// Play and minus answer true, plus and operator false, so neighbouring button codes give different
// answers and a query that reaches its neighbour shows up.
class FakeKeypad : public DidaruzuDovodoro::R7KeypadServiceV1, public Recorder {
public:
    // The comma runs throwFor(mode) first and then yields the answer, so one line serves the
    // normal and the throwing modes.
    bool isPlayPressed() override { return throwFor(mode), true; }
    bool isPlusPressed() override { return throwFor(mode), false; }
    bool isMinusPressed() override { return throwFor(mode), true; }
    bool isOperatorPressed() override { return throwFor(mode), false; }
    void registerReceiver(std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver>) override {}
    void unregisterReceiver(std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver>) override {}
    // The note lets a test count how often the keys are switched on, while the flag makes
    // areKeysEnabled() answer true from then on. Both are needed to show that a second setup
    // leaves the keys alone.
    void enableKeys() override {
        note("enableKeys");
        enabled = true;
    }
    void disableKeys() override { enabled = false; }
    bool areKeysEnabled() override { return throwFor(mode), enabled; }
    bool enabled = false;
};

// One registered listener at a time, as the host's monitor keeps it.
class FakeResourceMonitor : public DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1, public Recorder {
public:
    void registerListener(std::shared_ptr<DidaruzuDovodoro::ResourceMonitor::NotificationListenerV1> listener,
                          uint32_t periodMs) override {
        // Noted before the duplicate check, so a refused registration is in the log too:
        // registering twice with 2000 leaves two "register 2000" entries but one listener. The
        // exception leaves the first listener in place, and its text comes back in the bridge's
        // error line.
        note("register " + std::to_string(periodMs));
        if (registered)
            throw std::runtime_error("Attempt to register multiple resource monitor listeners");
        registered = listener;
    }
    // Drops whatever listener is held without comparing it with the argument. With none
    // registered, the call leaves only its note.
    void
    unregisterListener(std::shared_ptr<DidaruzuDovodoro::ResourceMonitor::NotificationListenerV1>) override {
        note("unregister");
        registered.reset();
    }
    std::shared_ptr<DidaruzuDovodoro::ResourceMonitor::NotificationListenerV1> registered;
};

// Only present: the bridge asks nothing of it.
using PresentBluetooth = VextrelTest::IdleBluetoothMgmtService;

// What the C callbacks received, as texts.
CallLog g_received;

// The callbacks are plain functions with no captured state, so they can report only through the
// global g_received. Numbers become decimal text: onButton(4, 1) adds "button 4 1".
void onButton(uint32_t button, uint32_t pressed) {
    g_received.add("button " + std::to_string(button) + " " + std::to_string(pressed));
}
void onBattery(uint32_t previous, uint32_t now) {
    g_received.add("battery " + std::to_string(previous) + " " + std::to_string(now));
}
void onMaintenance(int32_t active) {
    g_received.add("maintenance " + std::to_string(active));
}
void onSystemEvent(int32_t event, void*) {
    g_received.add("system " + std::to_string(event));
}
void onBluetooth(const char* kind, const char* status) {
    g_received.add(std::string("bluetooth ") + kind + " " + status);
}
// Records only that a report arrived. The pointer is not read, so no test here depends on its
// contents.
void onResources(const QXLD_ResourceInfo*) {
    g_received.add("resources");
}

// One row of the failure test: the name expected in the failure lines, the call itself, and the
// INFO text expected when the service or adapter is absent.
struct SetupCall {
    const wchar_t* function;
    std::function<void()> call;
    const wchar_t* missingText; // INFO
};

// The texts are checked against the bridge's own wording, so a changed log message there needs the
// same change here. A new Setup function needs a row, and also a place in reachesService below if
// it calls a fake that can throw.
const std::vector<SetupCall> SETUPS = {
    {L"QXLD_SetupButtonNotification", [] { QXLD_SetupButtonNotification(onButton); },
     L"Attempt to register button notification when keypad service is not available"},
    {L"QXLD_SetupBatteryNotification", [] { QXLD_SetupBatteryNotification(onBattery); },
     L"Attempt to register power manager event notification when service is not present"},
    {L"QXLD_SetupMaintenanceModeNotification", [] { QXLD_SetupMaintenanceModeNotification(onMaintenance); },
     L"Attempt to register maintenance notification when maintenance mode handler is present"},
    {L"QXLD_SetupSystemEventNotification", [] { QXLD_SetupSystemEventNotification(onSystemEvent); },
     L"Attempt to register system event notification when notification handler is already present"},
    {L"QXLD_SetupBluetoothNotification", [] { QXLD_SetupBluetoothNotification(onBluetooth); },
     L"Attempt to register bluetooth notification when bluetooth service is not available"},
    {L"QXLD_SetupResourceMonitoring", [] { QXLD_SetupResourceMonitoring(onResources, 2000); },
     L"Attempt to register for resource monitor notification when resource monitor (or the listener) is not "
     L"available"},
};

// Services and adapters are members, made anew for each test, so a battery state or waiting
// shutdown event kept by an adapter cannot reach the next test. They stay unattached until
// useServices() puts them in the record. g_received is global and has to be cleared by hand.
class CallbacksTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        g_received.calls.clear();
        assertions.clear();
        DidaruzuDovodoro::OSIL::setDebugOutputSink(
            [this](const std::wstring& line) { assertions.push_back(line); });
    }
    void TearDown() override {
        // The sink's lambda holds this fixture's address, so it is taken off before the fixture is
        // destroyed. A debug line arriving later would otherwise write into a dead vector.
        DidaruzuDovodoro::OSIL::setDebugOutputSink({});
        // The configuration manager outlives the fixture, so a leftover IgnoreFocusLoss would
        // change the focus answers of later tests.
        getConfigMgr()->deleteParamFromAllSources(L"IgnoreFocusLoss");
        FamilyTest::TearDown();
    }
    // NoRecord takes the whole record away, Missing leaves it without these members, and the
    // remaining modes attach everything. The mode reaches only the keypad and the monitor; the
    // adapters are real objects that know nothing of it.
    void useServices(Mode mode) override {
        keypad->mode = monitor->mode = mode;
        if (mode == Mode::NoRecord) {
            releaseRecord();
        } else if (mode != Mode::Missing) {
            record->keypadService = keypad;
            record->keypadHandler = keypadHandler;
            record->powerMgmtEventHandler = powerHandler;
            record->maintModeListener = maintListener;
            record->sysMsgHandler = sysMsgHandler;
            record->resourceMonitorService = monitor;
            record->resourceMonitorListener = resourceListener;
            record->bluetoothMgmtService = bluetooth;
            record->bluetoothListener = bluetoothListener;
        }
    }

    std::vector<std::wstring> assertions;
    std::shared_ptr<FakeKeypad> keypad = std::make_shared<FakeKeypad>();
    std::shared_ptr<FakeResourceMonitor> monitor = std::make_shared<FakeResourceMonitor>();
    std::shared_ptr<VextrelApplication::KeypadHandlerQXLD> keypadHandler =
        std::make_shared<VextrelApplication::KeypadHandlerQXLD>();
    std::shared_ptr<VextrelApplication::PowerMgmtEventHandlerQXLD> powerHandler =
        std::make_shared<VextrelApplication::PowerMgmtEventHandlerQXLD>(logger);
    std::shared_ptr<VextrelApplication::MaintModeListenerQXLD> maintListener =
        std::make_shared<VextrelApplication::MaintModeListenerQXLD>(nullptr, [] {});
    std::shared_ptr<VextrelApplication::SysMsgHandlerQXLD> sysMsgHandler =
        std::make_shared<VextrelApplication::SysMsgHandlerQXLD>();
    std::shared_ptr<PresentBluetooth> bluetooth = std::make_shared<PresentBluetooth>();
    std::shared_ptr<VextrelApplication::BluetoothListenerQXLD> bluetoothListener =
        std::make_shared<VextrelApplication::BluetoothListenerQXLD>();
    std::shared_ptr<VextrelApplication::ResourceMonitorListenerQXLD> resourceListener =
        std::make_shared<VextrelApplication::ResourceMonitorListenerQXLD>();
};

TEST_F(CallbacksTest, SetupFunctionsLogWhatIsMissingAndSurviveFailures) {
    forEachCase(SETUPS,
                [&](const SetupCall& setup, Mode mode) {
                    setup.call();
                    if (mode == Mode::Missing) {
                        EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO, setup.missingText))
                            << logger->dump();
                    }
                    // Only these two functions call a fake that can throw. The other four work on
                    // adapters, so the throwing modes cause no failure there and failure lines
                    // would be the wrong expectation. Without a record, all six are checked.
                    const bool reachesService =
                        std::wstring(setup.function) == L"QXLD_SetupButtonNotification" ||
                        std::wstring(setup.function) == L"QXLD_SetupResourceMonitoring";
                    if (reachesService || mode == Mode::NoRecord)
                        expectFailureLines(mode, setup.function);
                },
                {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther});
}

TEST_F(CallbacksTest, ButtonsAreQueriedByCode) {
    useServices(Mode::Normal);
    EXPECT_TRUE(QXLD_IsButtonPressed(0));
    EXPECT_FALSE(QXLD_IsButtonPressed(1));
    EXPECT_TRUE(QXLD_IsButtonPressed(2));
    EXPECT_FALSE(QXLD_IsButtonPressed(3));
    EXPECT_TRUE(assertions.empty());
    // One code just above the valid range of 0 to 3 and one below it. Each call answers false and
    // leaves one INFO line and one assertion, hence the two counts of 2.
    for (const int invalid : {4, -1}) {
        EXPECT_FALSE(QXLD_IsButtonPressed(invalid));
    }
    EXPECT_EQ(2u, logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Invalid button query received"));
    // Fatal on a mismatch, because the next line indexes the vector and must not do so when it is
    // empty.
    ASSERT_EQ(2u, assertions.size());
    EXPECT_NE(std::wstring::npos, assertions[0].find(L"OSIL_Assert(0): FILE: VextrelIPM")) << assertions[0];

    // The record is changed in place and the next call sees it, so the bridge must fetch the
    // service on each query and not remember it from the first.
    record->keypadService.reset();
    EXPECT_FALSE(QXLD_IsButtonPressed(0));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Button query recieved by no keypad service exists.  returning false"));

    keypad->mode = Mode::ThrowsStd;
    record->keypadService = keypad;
    EXPECT_FALSE(QXLD_IsButtonPressed(0));
    expectFailureLines(Mode::ThrowsStd, L"QXLD_IsButtonPressed");
}

TEST_F(CallbacksTest, ButtonSetupSwitchesTheKeysOnAndGetsTheWaitingShutdownEvents) {
    useServices(Mode::Normal);
    // A null callback is still a setup: the keys go on, and the shutdown events that follow have
    // nobody to go to, so the adapter keeps them until a real callback comes.
    QXLD_SetupButtonNotification(nullptr);
    EXPECT_EQ(std::vector<std::string>{"enableKeys"}, keypad->log.get());
    keypadHandler->shutdownPressed();
    keypadHandler->shutdownReleased();
    EXPECT_TRUE(g_received.get().empty());
    QXLD_SetupButtonNotification(onButton);
    // Both waiting events are replayed during registration, in the order they happened: pressed
    // (1) before released (0), under button code 4.
    EXPECT_EQ((std::vector<std::string>{"button 4 1", "button 4 0"}), g_received.get());
    EXPECT_EQ(1u, keypad->log.get().size()); // the keys were on already
}

TEST_F(CallbacksTest, BatteryCallbackHearsTheLastStatesOnceThereAreAny) {
    useServices(Mode::Normal);
    QXLD_SetupBatteryNotification(onBattery);
    EXPECT_TRUE(g_received.get().empty());
    powerHandler->onPowerStateChange(1, 2);
    QXLD_SetupBatteryNotification(onBattery);
    // The two equal entries have different sources. The first is the live change reaching the
    // callback already installed, the second is the replay of the last states on the repeated
    // setup. A single entry would mean that one of the two paths is broken.
    EXPECT_EQ((std::vector<std::string>{"battery 1 2", "battery 1 2"}), g_received.get());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Registering battery callback"));
}

TEST_F(CallbacksTest, ResourceMonitoringAttachesAndDetachesTheAdapter) {
    useServices(Mode::Normal);
    QXLD_SetupResourceMonitoring(onResources, 2000);
    EXPECT_EQ(resourceListener, monitor->registered);
    // The bridge does not detach the old registration first, so the monitor refuses this one. The
    // exception must end as an ERROR line, with the earlier registration still working.
    QXLD_SetupResourceMonitoring(onResources, 2000);
    EXPECT_EQ(1u,
              logger->count(
                  DidaruzuDovodoro::LOG_LEVEL_ERROR,
                  L"QXLD_SetupResourceMonitoring exception: Attempt to register multiple resource monitor "
                  L"listeners"))
        << logger->dump();
    EXPECT_EQ(resourceListener, monitor->registered);

    // A null callback means detach, and the period is then of no account: the log shows a bare
    // "unregister". After that the monitor accepts a new registration, here with 50.
    QXLD_SetupResourceMonitoring(nullptr, 0);
    EXPECT_FALSE(monitor->registered);
    QXLD_SetupResourceMonitoring(onResources, 50);
    EXPECT_EQ((std::vector<std::string>{"register 2000", "register 2000", "unregister", "register 50"}),
              monitor->log.get());
}

TEST_F(CallbacksTest, FocusCountsOnlyWhenFocusLossIsNotIgnored) {
    useServices(Mode::Normal);
    // Focus is lost before the loop, so an answer of true from QXLD_AppHasFocus() can come only
    // from the loss being ignored.
    sysMsgHandler->onFocusLost();
    // Absent, "1" and "00" all mean ignored; only the exact text "0" makes focus count. "00" is
    // there to show that the setting is not compared as a number. The cast gives the list one
    // element type, which a bare nullptr beside string literals would not.
    for (const wchar_t* setting : {static_cast<const wchar_t*>(nullptr), L"1", L"00"}) {
        logger->clear();
        getConfigMgr()->deleteParamFromAllSources(L"IgnoreFocusLoss");
        if (setting) {
            ASSERT_GE(getConfigMgr()->setParamValue(0, L"IgnoreFocusLoss", setting), 0);
        }
        EXPECT_TRUE(QXLD_IsFocusLossIgnored());
        EXPECT_TRUE(QXLD_AppHasFocus());
        EXPECT_EQ(0u, logger->size()) << logger->dump();
    }
    ASSERT_GE(getConfigMgr()->setParamValue(0, L"IgnoreFocusLoss", L"0"), 0);
    EXPECT_FALSE(QXLD_IsFocusLossIgnored());
    EXPECT_FALSE(QXLD_AppHasFocus());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"QXLD returning hasFocus=0"));
    sysMsgHandler->onFocusGained();
    EXPECT_TRUE(QXLD_AppHasFocus());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"QXLD returning hasFocus=1"));

    // The setting is still "0" here, so the adapter is really asked for. Without it the answer is
    // false, not the true of the ignoring case.
    record->sysMsgHandler.reset();
    EXPECT_FALSE(QXLD_AppHasFocus());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"QXLD couldn't get focus status. System Msg Service unavailable"));
}

TEST_F(CallbacksTest, MaintenanceAndSystemEventCallbacksAreInstalled) {
    useServices(Mode::Normal);
    QXLD_SetupSystemEventNotification(onSystemEvent);
    sysMsgHandler->onHibernate();
    QXLD_SetupMaintenanceModeNotification(onMaintenance);
    // Only the hibernate event, code 2, was raised. Installing the maintenance callback must not
    // call it, since no mode change has happened.
    EXPECT_EQ(std::vector<std::string>{"system 2"}, g_received.get());
    QXLD_SetupSystemEventNotification(nullptr);
    sysMsgHandler->onHibernate();
    EXPECT_EQ(1u, g_received.get().size());
}

TEST_F(CallbacksTest, BluetoothCallbackNeedsTheServiceAsWellAsTheListener) {
    useServices(Mode::Normal);
    record->bluetoothMgmtService.reset();
    QXLD_SetupBluetoothNotification(onBluetooth);
    // The event goes straight to the adapter, which would pass it on if the setup had installed
    // the callback despite the absent service.
    bluetoothListener->onBluetoothEvent(L"bt_print", L"Connected", L"");
    EXPECT_TRUE(g_received.get().empty());

    record->bluetoothMgmtService = bluetooth;
    QXLD_SetupBluetoothNotification(onBluetooth);
    bluetoothListener->onBluetoothEvent(L"bt_print", L"Disconnected", L"");
    // The kind bt_print arrives as the client name Printer. The earlier Connected event is not
    // replayed, so this is the only entry.
    EXPECT_EQ(std::vector<std::string>{"bluetooth Printer Disconnected"}, g_received.get());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"Registering Vextrel bluetooth event handler with QXLD bluetooth listener"));

    record->bluetoothListener.reset();
    QXLD_SetupBluetoothNotification(onBluetooth);
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                    L"Attempt to register bluetooth notification when bluetooth listener is not available"));
}

} // namespace
