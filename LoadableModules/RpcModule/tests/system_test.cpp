// The "system" namespace: the heartbeat thread over a stepped clock (each period ends when the
// test says), its notification's members, the stream switch, and the registration count.
#include "LoadableModules/DataStream/DataStreamServiceV1Impl.h"
#include "LoadableModules/RpcModule/handlers/RpcSystemProcessing.h"
#include "LoadableModules/RpcModule/handlers/SystemMemoryStatus.h"
#include "LoadableModules/RpcModule/tests/RpcConfigTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using DidaruzuDovodoro::OSIL::Event;
using rpcconfigtest::answersTrue;
using rpcconfigtest::json;

// Each wait of the heartbeat lasts until the test steps the clock past it or the stop event
// comes; the requested periods are recorded.
class SteppedClock {
public:
    RpcModule::HeartbeatClock clock() {
        return RpcModule::HeartbeatClock{[this](Event& stop, uint32_t ms) { return wait(stop, ms); }};
    }
    // Ends the wait in progress: one period passes. Call it only once waitsStarted has grown.
    void step() { m_step.set(); }
    bool waitForWaits(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_periods.size() >= count; });
    }
    std::vector<uint32_t> periods() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_periods;
    }

private:
    bool wait(Event& stop, uint32_t ms) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_periods.push_back(ms);
        }
        m_changed.notify_all();
        unsigned index = 0;
        DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects({stop.getHandle(), m_step.getHandle()},
                                                                       index);
        return index == 0;
    }

    Event m_step{false, false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_periods;
};

class SystemTest : public ::testing::Test {
protected:
    void registerServices(bool environment = true) {
        if (environment)
            rig.directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, env);
        rig.directory->registerService(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME,
                                       streams);
    }
    void start() {
        handler.emplace(rig.directory, rig.logger, rig.published.function(), clock.clock());
        handler->registerMethods(rig.table);
    }
    // One period passes; true once `published` notifications are there.
    void tickAndWait(size_t waitsSoFar) {
        ASSERT_TRUE(clock.waitForWaits(waitsSoFar));
        clock.step();
        ASSERT_TRUE(clock.waitForWaits(waitsSoFar + 1));
    }

    rpcconfigtest::HandlerRig rig;
    std::shared_ptr<testsupport::MapEnvironment> env = std::make_shared<testsupport::MapEnvironment>();
    std::shared_ptr<DataStream::DataStreamServiceV1Impl> streams =
        std::make_shared<DataStream::DataStreamServiceV1Impl>(nullptr);
    SteppedClock clock;
    std::optional<RpcModule::RpcSystemProcessing> handler;
};

TEST_F(SystemTest, HeartbeatEveryPeriodCarriesTheDeviceFacts) {
    env->values = {{L"Radio.BssId", L"00:11:22:33:44:55"},
                   {L"Device.Id", L"SN-\u00e9"},
                   {L"Device.BatteryLevel", L"80"},
                   {L"Device.BatteryVoltage", L"3.9"},
                   {L"Device.BatteryState", L"charging"}};
    registerServices();
    start();
    ASSERT_TRUE(clock.waitForWaits(1));
    EXPECT_EQ(rig.published.count(), 0u);
    tickAndWait(1);
    ASSERT_EQ(rig.published.count(), 1u);
    tickAndWait(2);
    ASSERT_EQ(rig.published.count(), 2u);
    for (const uint32_t period : clock.periods())
        EXPECT_EQ(period, 30000u);

    std::string topic;
    const Json::Value body = rig.published.body(1, &topic);
    EXPECT_EQ(topic, "system");
    EXPECT_EQ(body["subtype"].asString(), "heartbeat");
    EXPECT_EQ(body["radio_bssid"].asString(), "00:11:22:33:44:55");
    EXPECT_EQ(body["serial"].asString(), "SN-\xc3\xa9");
    EXPECT_EQ(body["battery"], json(R"({"level": "80", "voltage": "3.9", "state": "charging"})"));
    const Json::Value& memory = body["memory"];
    EXPECT_EQ(memory.getMemberNames(), (std::vector<std::string>{"available_physical", "available_virtual",
                                                                 "load", "total_physical", "total_virtual"}));
    EXPECT_GT(memory["total_physical"].asUInt64(), 0u);
    EXPECT_LE(memory["available_physical"].asUInt64(), memory["total_physical"].asUInt64());
    EXPECT_GE(memory["load"].asInt(), 0);
    EXPECT_LE(memory["load"].asInt(), 100);
    EXPECT_GT(memory["total_virtual"].asUInt64(), 0u);
    EXPECT_LT(memory["available_virtual"].asUInt64(), memory["total_virtual"].asUInt64());
}

TEST_F(SystemTest, MissingValuesLeaveTheirMembersOutAndAnEmptyBatteryIsNull) {
    env->values = {{L"Device.Id", L"7"}};
    registerServices();
    start();
    tickAndWait(1);
    ASSERT_EQ(rig.published.count(), 1u);
    const Json::Value body = rig.published.body(0);
    EXPECT_FALSE(body.isMember("radio_bssid"));
    EXPECT_EQ(body["serial"].asString(), "7");
    ASSERT_TRUE(body.isMember("battery"));
    EXPECT_TRUE(body["battery"].isNull());
    EXPECT_TRUE(body["memory"].isObject());
}

TEST_F(SystemTest, WithoutEnvironmentOnlyMemoryIsAdded) {
    registerServices(false);
    start();
    tickAndWait(1);
    ASSERT_EQ(rig.published.count(), 1u);
    const Json::Value body = rig.published.body(0);
    EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"memory", "subtype", "tickcount", "time"}));
}

TEST_F(SystemTest, StreamOffSilencesTicksUntilSwitchedOnWithoutARestart) {
    registerServices();
    start();
    streams->setStreamStatus(L"DS_HEART_BEAT", false);
    tickAndWait(1);
    tickAndWait(2);
    EXPECT_EQ(rig.logger->count(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"DS_HEART_BEAT is currently turned-off"),
              2u);
    EXPECT_EQ(rig.published.count(), 0u);
    streams->setStreamStatus(L"DS_HEART_BEAT", true);
    tickAndWait(3);
    EXPECT_EQ(rig.published.count(), 1u);
    EXPECT_TRUE(handler->isHeartbeatRunning());
}

TEST_F(SystemTest, ServicesRegisteredAfterTheStartAreFoundAtTheNextTick) {
    start();
    tickAndWait(1);
    EXPECT_EQ(rig.published.count(), 0u);
    EXPECT_FALSE(rig.logger->contains(L"DS_HEART_BEAT"));
    registerServices();
    tickAndWait(2);
    EXPECT_EQ(rig.published.count(), 1u);
    // And a data-stream service that goes away silences the next tick.
    rig.directory->deregisterService(streams);
    tickAndWait(3);
    EXPECT_EQ(rig.published.count(), 1u);
}

TEST_F(SystemTest, CountStartsAndStopsTheThreadAndNeverDropsBelowZero) {
    registerServices();
    start();
    EXPECT_EQ(handler->getRegistrationCount(), 1);
    EXPECT_TRUE(handler->isHeartbeatRunning());

    EXPECT_TRUE(answersTrue(rig.call("system.register_for_system_events")));
    EXPECT_TRUE(answersTrue(rig.call("system.register_for_system_events")));
    EXPECT_TRUE(answersTrue(rig.call("system.unregister_for_system_events")));
    EXPECT_TRUE(answersTrue(rig.call("system.unregister_for_system_events")));
    EXPECT_EQ(handler->getRegistrationCount(), 1);
    EXPECT_TRUE(handler->isHeartbeatRunning());

    EXPECT_TRUE(answersTrue(rig.call("system.unregister_for_system_events")));
    EXPECT_EQ(handler->getRegistrationCount(), 0);
    EXPECT_FALSE(handler->isHeartbeatRunning());
    EXPECT_TRUE(answersTrue(rig.call("system.unregister_for_system_events", json("[1, 2]"))));
    EXPECT_EQ(handler->getRegistrationCount(), 0);

    // A new thread starts with a fresh period and ticks as before.
    ASSERT_TRUE(clock.waitForWaits(1));
    EXPECT_TRUE(answersTrue(rig.call("system.register_for_system_events")));
    EXPECT_EQ(handler->getRegistrationCount(), 1);
    EXPECT_TRUE(handler->isHeartbeatRunning());
    tickAndWait(2);
    EXPECT_EQ(rig.published.count(), 1u);
}

TEST_F(SystemTest, DestructionEndsTheWaitAtOnce) {
    registerServices();
    // The real clock: a 30 s wait that only the stop event can end early.
    handler.emplace(rig.directory, rig.logger, rig.published.function());
    std::atomic<bool> destroyed{false};
    {
        testsupport::TestThread destroyer("destroyer", [&] {
            handler.reset();
            destroyed = true;
        });
        // A bound that only catches a hang: the period is 30 s.
        EXPECT_TRUE(destroyer.join(10000));
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(rig.published.count(), 0u);
}

TEST(SystemMemory, FiguresFromMeminfoAndTheAddressSpace) {
    const std::string meminfo =
        "MemTotal:        1000 kB\nMemFree:          100 kB\nMemAvailable:     250 kB\n";
    const auto status = RpcModule::memoryStatusFrom(meminfo, 1 << 20, 1 << 18);
    EXPECT_EQ(status.totalPhysical, 1024000u);
    EXPECT_EQ(status.availablePhysical, 256000u);
    EXPECT_EQ(status.load, 75);
    EXPECT_EQ(status.totalVirtual, 1u << 20);
    EXPECT_EQ(status.availableVirtual, (1u << 20) - (1u << 18));

    // Without MemAvailable the free figure stands in; a process over its limit has none left.
    const auto old = RpcModule::memoryStatusFrom("MemTotal: 400 kB\nMemFree: 100 kB\n", 10, 20);
    EXPECT_EQ(old.availablePhysical, 102400u);
    EXPECT_EQ(old.load, 75);
    EXPECT_EQ(old.availableVirtual, 0u);
    // Past 4 GiB nothing saturates.
    const auto big = RpcModule::memoryStatusFrom("MemTotal: 67108864 kB\nMemAvailable: 33554432 kB\n", 0, 0);
    EXPECT_EQ(big.totalPhysical, 68719476736ull);
    EXPECT_EQ(big.load, 50);
    // An unreadable file gives zeros, not a division by zero.
    EXPECT_EQ(RpcModule::memoryStatusFrom("", 0, 0).load, 0);
}

} // namespace
