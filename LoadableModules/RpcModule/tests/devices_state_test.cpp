// The "bluetooth" and "maintenance_mode" namespaces: one change request, then the state read at
// once and every 50 ms until it shows or more than 10 s have passed on the stepped clock.
#include "LoadableModules/RpcModule/handlers/RpcBluetoothMgmt.h"
#include "LoadableModules/RpcModule/handlers/RpcMaintenanceModeMgmt.h"
#include "LoadableModules/RpcModule/tests/RpcFakes_devices.h"

#include <gtest/gtest.h>

#include <functional>

namespace rpcdevicestest {
namespace {

using DidaruzuDovodoro::MaintenanceModeServiceV1;
using RpcModule::RpcBluetoothMgmt;
using RpcModule::RpcMaintenanceModeMgmt;

// How long a change takes to show, and what the wait then does.
struct Lag {
    int reads;       // reads after the first that still show the old state; -1 never shows
    unsigned sleeps; // 50 ms sleeps taken
    bool succeeds;
};
// A state that never shows: read at 0, 50, ... 10050 ms, the limit noticed after the last read.
constexpr Lag LAGS[] = {{0, 0, true}, {1, 1, true}, {199, 199, true}, {201, 201, true}, {-1, 201, false}};

class RpcBluetoothTest : public HandlerFixture<RpcBluetoothMgmt> {
protected:
    RpcBluetoothTest() { handler->setClock(clock.clock()); }
    SteppedClock clock;
};

TEST_F(RpcBluetoothTest, EachChangeIsRequestedOnceAndWaitedForWithinTheLimit) {
    struct Case {
        const char* method;
        const char* request;
        bool discovery; // the discovery flag, else the stack's
        bool from;
        const char* limitText;
    };
    const Case cases[] = {
        {"bluetooth.enable", "enable(false)", false, false, "Enabling stack exceeded time limit"},
        {"bluetooth.disable", "disable", false, true, "Disabling stack exceeded time limit"},
        {"bluetooth.force_discoverable", "enableDiscovery", true, false,
         "Enabling BT discoverable exceeded time limit"},
        {"bluetooth.force_undiscoverable", "disableDiscovery", true, true,
         "Disabling BT discoverable exceeded time limit"},
    };
    for (const Case& c : cases) {
        for (const Lag& lag : LAGS) {
            SCOPED_TRACE(std::string(c.method) + " lag " + std::to_string(lag.reads));
            auto service = std::make_shared<ScriptedBluetooth>();
            LaggingFlag& flag = c.discovery ? service->discovery : service->stack;
            flag = LaggingFlag(c.from);
            flag.lag = lag.reads;
            provide<BluetoothMgmtServiceV1>(service);
            clock.sleeps.clear();

            const Json::Value response = call(c.method, json("[true]"));
            if (lag.succeeds)
                EXPECT_TRUE(answeredTrue(response)) << response.toStyledString();
            else
                EXPECT_EQ(response["error"].asString(), c.limitText);
            EXPECT_EQ(service->calls, std::vector<std::string>{c.request});
            EXPECT_EQ(clock.sleeps, std::vector<uint32_t>(lag.sleeps, 50));
            EXPECT_EQ(flag.reads, static_cast<int>(lag.sleeps) + 1);
            if (!lag.succeeds) {
                EXPECT_GT(clock.slept(), 10000u);
            }
            EXPECT_TRUE(logger->records().empty()) << logger->dump();
        }
    }
}

TEST_F(RpcBluetoothTest, TheQueriesAnswerTheServiceState) {
    auto service = std::make_shared<ScriptedBluetooth>();
    provide<BluetoothMgmtServiceV1>(service);
    for (bool state : {false, true}) {
        service->stack = LaggingFlag(state);
        service->discovery = LaggingFlag(!state);
        EXPECT_EQ(call("bluetooth.is_enabled")["result"], Json::Value(state));
        EXPECT_EQ(call("bluetooth.is_discoverable", json("[1, 2]"))["result"], Json::Value(!state));
    }
    EXPECT_TRUE(service->calls.empty());
}

TEST_F(RpcBluetoothTest, EveryMethodLooksTheServiceUpAtItsCall) {
    const char* methods[] = {"bluetooth.enable",
                             "bluetooth.disable",
                             "bluetooth.is_enabled",
                             "bluetooth.force_discoverable",
                             "bluetooth.force_undiscoverable",
                             "bluetooth.is_discoverable"};
    EXPECT_EQ(methodNames().size(), std::size(methods));
    for (const char* method : methods)
        EXPECT_EQ(thrownBy(method), "Could not acquire valid Bluetooth Mgmt service") << method;

    auto service = std::make_shared<ScriptedBluetooth>();
    provide<BluetoothMgmtServiceV1>(service);
    EXPECT_TRUE(answeredTrue(call("bluetooth.enable")));
    // Gone between two calls: the next call notices.
    service.reset();
    EXPECT_EQ(thrownBy("bluetooth.is_enabled"), "Could not acquire valid Bluetooth Mgmt service");
}

class RpcMaintenanceTest : public HandlerFixture<RpcMaintenanceModeMgmt> {
protected:
    RpcMaintenanceTest() {
        handler->setClock(clock.clock());
        provide<MaintenanceModeServiceV1>(service);
    }
    SteppedClock clock;
    std::shared_ptr<ScriptedMaintenance> service = std::make_shared<ScriptedMaintenance>();
};

TEST_F(RpcMaintenanceTest, EachChangeIsRequestedOnceAndWaitedForWithinTheLimit) {
    for (const bool entering : {true, false}) {
        for (const Lag& lag : LAGS) {
            SCOPED_TRACE(std::string(entering ? "enable" : "disable") + " lag " + std::to_string(lag.reads));
            service->mode = LaggingFlag(!entering);
            service->mode.lag = lag.reads;
            service->enterCalls = service->exitCalls = 0;
            clock.sleeps.clear();

            const Json::Value response =
                call(entering ? "maintenance_mode.enable" : "maintenance_mode.disable");
            if (lag.succeeds)
                EXPECT_TRUE(answeredTrue(response)) << response.toStyledString();
            else
                EXPECT_EQ(response["error"].asString(), entering
                                                            ? "Entering Maintenance Mode exceeded time limit"
                                                            : "Exiting Maintenance Mode exceeded time limit");
            EXPECT_EQ(service->enterCalls, entering ? 1 : 0);
            EXPECT_EQ(service->exitCalls, entering ? 0 : 1);
            EXPECT_EQ(clock.sleeps, std::vector<uint32_t>(lag.sleeps, 50));
        }
    }
}

TEST_F(RpcMaintenanceTest, IsEnabledFollowsASuccessfulEnableAndARepeatAnswersAtOnce) {
    service->mode.lag = 3;
    EXPECT_EQ(call("maintenance_mode.is_enabled")["result"], Json::Value(false));
    EXPECT_TRUE(answeredTrue(call("maintenance_mode.enable")));
    EXPECT_EQ(call("maintenance_mode.is_enabled")["result"], Json::Value(true));

    clock.sleeps.clear();
    EXPECT_TRUE(answeredTrue(call("maintenance_mode.enable")));
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(service->mode.requests, 1) << "the service ignored the second request";
}

TEST_F(RpcMaintenanceTest, EveryMethodLooksTheServiceUpAtItsCall) {
    EXPECT_EQ(methodNames(), (std::vector<std::string>{"maintenance_mode.disable", "maintenance_mode.enable",
                                                       "maintenance_mode.is_enabled"}));
    withdraw<MaintenanceModeServiceV1>();
    for (const std::string& method : methodNames())
        EXPECT_EQ(thrownBy(method), "Could not acquire valid Maintenace Mode Mgmt service") << method;
    EXPECT_EQ(service->enterCalls + service->exitCalls, 0);
}

} // namespace
} // namespace rpcdevicestest
