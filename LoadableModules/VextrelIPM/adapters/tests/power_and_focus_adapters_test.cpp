// The system-message, power and headset battery adapters: events, translations and replays.
#include "CallbackRecorder.h"

#include "LoadableModules/VextrelIPM/adapters/OmbraPowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/SysMsgHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/services/ConfigParamSvcImpl.h"
#include "LoadableModules/VextrelIPM/services/MaintModeServiceImpl.h"

#include <gtest/gtest.h>

#include <functional>

using adaptertest::CallbackRecorder;
using adaptertest::Calls;
using namespace VextrelApplication;

namespace {

// Runs the system-message, power and headset battery adapters without any platform behind them:
// the tests call the event methods themselves, and plain callbacks write each call as a line into
// CallbackRecorder. take() hands back the lines and empties the recorder, so a test that records
// clears it first and then compares the whole list, which makes an extra call fail as surely as a
// missing one. The adapters differ in what they do with events that come before a callback is
// installed, and the expected lists pin that difference down.
void systemEventCallback(int32_t event, void* data) {
    CallbackRecorder::record("event {} {}", event, data ? "data" : "null");
}

TEST(SysMsgHandlerQXLD, FocusFlagAndEvents) {
    SysMsgHandlerQXLD handler;
    CallbackRecorder::take();
    EXPECT_TRUE(handler.hasFocus());
    // Without a callback only the flag changes.
    handler.onFocusLost();
    EXPECT_FALSE(handler.hasFocus());
    // Hibernating while the focus is already lost must not bring the flag back to true.
    handler.onHibernate();
    EXPECT_FALSE(handler.hasFocus());
    handler.onFocusGained();
    EXPECT_TRUE(handler.hasFocus());
    EXPECT_TRUE(CallbackRecorder::take().empty());

    // Installing the callback replays nothing: the first row below expects only its own line,
    // although three events came earlier.
    handler.setCallback(systemEventCallback);
    // All rows run on one handler, so their order matters. Hibernate comes once after a loss and
    // once after a gain, and both times the flag keeps the value the row before it left.
    const struct {
        void (SysMsgHandlerQXLD::*event)();
        const char* call;
        bool focusAfter;
    } cases[] = {
        {&SysMsgHandlerQXLD::onFocusLost, "event 1 null", false},
        {&SysMsgHandlerQXLD::onHibernate, "event 2 null", false},
        {&SysMsgHandlerQXLD::onFocusGained, "event 0 null", true},
        {&SysMsgHandlerQXLD::onHibernate, "event 2 null", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.call);
        (handler.*testCase.event)();
        EXPECT_EQ(CallbackRecorder::take(), Calls{testCase.call});
        EXPECT_EQ(handler.hasFocus(), testCase.focusAfter);
    }
}

// The parameters are unsigned, so an out-of-range state arrives as 255 and not as a negative
// number.
void batteryCallback(uint32_t previous, uint32_t current) {
    CallbackRecorder::record("battery {} {}", previous, current);
}

TEST(PowerMgmtEventHandlerQXLD, MappingAndReplayOfTheLastTransition) {
    using Step = std::function<void(PowerMgmtEventHandlerQXLD&)>;
    auto install = [](PowerMgmtEventHandlerQXLD& h) { h.setCallback(batteryCallback); };
    auto change = [](int32_t previous, int32_t current) {
        // The states are captured by value because the step runs later, when the arguments of
        // change are gone.
        return [=](PowerMgmtEventHandlerQXLD& h) { h.onPowerStateChange(previous, current); };
    };
    // Steps run from left to right, so putting install last tests the replay. With changes 1 to 2
    // and 2 to 3 before it, only "battery 2 3" is heard. Equality is what silences 9 to 9, since 9
    // alone would be reported as 255.
    const struct {
        const char* name;
        std::vector<Step> steps;
        Calls expected;
    } cases[] = {
        {"install without an event calls nothing", {install}, {}},
        {"states pass through", {install, change(0, 1), change(2, 3)}, {"battery 0 1", "battery 2 3"}},
        {"out of range becomes 255",
         {install, change(7, 1), change(1, -1)},
         {"battery 255 1", "battery 1 255"}},
        {"equal states are ignored", {install, change(2, 2), change(9, 9)}, {}},
        {"late install hears the last transition", {change(1, 2), change(2, 3), install}, {"battery 2 3"}},
        {"ignored events leave the stored pair", {change(1, 2), change(3, 3), install}, {"battery 1 2"}},
        {"removed callback hears nothing",
         {install, [](auto& h) { h.setCallback(nullptr); }, change(1, 2)},
         {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh handler for each row keeps the transition stored by one row from being replayed
        // in the next.
        PowerMgmtEventHandlerQXLD handler(nullptr);
        CallbackRecorder::take();
        for (const auto& step : testCase.steps)
            step(handler);
        EXPECT_EQ(CallbackRecorder::take(), testCase.expected);
    }
}

TEST(PowerMgmtEventHandlerQXLD, HoldsTheHandedServicesWithoutKeepingThemAlive) {
    PowerMgmtEventHandlerQXLD handler(nullptr);
    auto maintenance = std::make_shared<MaintModeServiceImpl>(nullptr);
    auto config = std::make_shared<ConfigParamSvcImpl>(nullptr);
    // The handler receives weak references, so the two local shared pointers stay the only owners.
    handler.setMaintenanceModeService(std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1>(maintenance));
    handler.setConfigParamService(std::weak_ptr<ConfigParamSvcV1>(config));
    EXPECT_EQ(handler.maintenanceModeService(), maintenance);
    EXPECT_EQ(handler.configParamService(), config);
    // These observers must be taken before the resets, as afterwards no pointer is left to make
    // them from.
    const std::weak_ptr<MaintModeServiceImpl> maintenanceGone = maintenance;
    const std::weak_ptr<ConfigParamSvcImpl> configGone = config;
    maintenance.reset();
    config.reset();
    // Had the handler kept a strong reference, the service would outlive the reset and this would
    // fail.
    EXPECT_TRUE(maintenanceGone.expired());
    EXPECT_TRUE(configGone.expired());
    EXPECT_FALSE(handler.maintenanceModeService());
    EXPECT_FALSE(handler.configParamService());
}

void headsetBatteryCallback(int32_t previous, int32_t current) {
    CallbackRecorder::record("headset battery {} {}", previous, current);
}

// Unlike the other power adapter, this one turns nothing into 255 and does not filter equal
// states: 2 to 7 is dropped whole, while 2 to 2 is reported.
TEST(OmbraPowerMgmtEventHandlerQXLD, StatesOutsideTheRangeAreDropped) {
    OmbraPowerMgmtEventHandlerQXLD handler;
    CallbackRecorder::take();
    // This transition is lost for good. A replay at installation would show up as a second line in
    // the first row.
    handler.onStateChange(1, 2); // no callback
    handler.setCallback(headsetBatteryCallback);
    const struct {
        int32_t previous, current;
        Calls expected;
    } cases[] = {
        {1, 2, {"headset battery 1 2"}}, {0, 3, {"headset battery 0 3"}}, {2, 7, {}}, {4, 1, {}}, {-1, 0, {}},
        {2, 2, {"headset battery 2 2"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.previous << " -> " << testCase.current);
        handler.onStateChange(testCase.previous, testCase.current);
        EXPECT_EQ(CallbackRecorder::take(), testCase.expected);
    }
    // 4 is the first value above the accepted states 0 to 3.
    EXPECT_THROW(OmbraPowerMgmtEventHandlerQXLD::toTerminalBatteryState(4), std::invalid_argument);
    // EXPECT_THROW checks only the type, so the message text gets its own call.
    try {
        OmbraPowerMgmtEventHandlerQXLD::toTerminalBatteryState(-1);
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid power state.");
    }
}

} // namespace
