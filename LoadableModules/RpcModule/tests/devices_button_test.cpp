// The "button" namespace over the host's keypad service: key events in order, the press time and
// its bounds, names checked before the first event, and the injector's registration for the
// handler's life.
#include "LoadableModules/RpcModule/RpcParams.h"
#include "LoadableModules/RpcModule/handlers/RpcButtonPressProcessing.h"
#include "LoadableModules/RpcModule/tests/RpcFakes_devices.h"

#include <gtest/gtest.h>

namespace rpcdevicestest {
namespace {

using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1;
using RpcModule::RpcButtonPressProcessing;
using Trace = std::vector<std::string>;

class RpcButtonTest : public HandlerFixture<RpcButtonPressProcessing> {
protected:
    RpcButtonTest() {
        clock.trace = &trace;
        handler->setClock(clock.clock());
        keypad->registerReceiver(receiver);
    }
    void provideKeypad() { provide<R7KeypadDeviceRegistryServiceV1>(keypad); }

    Trace trace;
    SteppedClock clock;
    std::shared_ptr<CountingKeypadService> keypad = std::make_shared<CountingKeypadService>();
    std::shared_ptr<TracingReceiver> receiver = std::make_shared<TracingReceiver>(trace);
};

TEST_F(RpcButtonTest, RegistersItsMethodsInTheNamespace) {
    EXPECT_EQ(methodNames(), (std::vector<std::string>{"button.press_and_release_buttons",
                                                       "button.press_buttons", "button.release_buttons"}));
}

struct EventCase {
    std::string method;
    std::string params;
    Trace events;
};

TEST_F(RpcButtonTest, PressesAndReleasesTheNamedKeysInArrayOrder) {
    const EventCase cases[] = {
        {"button.press_buttons", R"(["plus"])", {"plus down"}},
        {"button.press_buttons", R"(["plus", "nobutton", "Minus", "minus"])", {"plus down", "minus down"}},
        {"button.press_buttons",
         R"(["play_pause", "plus", "minus", "operator", "shutdown"])",
         {"play_pause down", "plus down", "minus down", "operator down", "shutdown down"}},
        {"button.press_buttons", "[]", {}},
        {"button.press_buttons", "", {}},
        {"button.press_buttons", R"("plus")", {}},
        {"button.press_buttons", R"([null, true])", {}},
        {"button.release_buttons", R"(["shutdown", "play_pause"])", {"shutdown up", "play_pause up"}},
        {"button.press_and_release_buttons",
         R"([200, "operator"])",
         {"operator down", "sleep 200", "operator up"}},
        {"button.press_and_release_buttons",
         R"([0, "plus", "minus"])",
         {"plus down", "minus down", "sleep 0", "plus up", "minus up"}},
        {"button.press_and_release_buttons", R"([100])", {"sleep 100"}},
        {"button.press_and_release_buttons",
         R"([10000, "play_pause"])",
         {"play_pause down", "sleep 10000", "play_pause up"}},
    };
    provideKeypad();
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.method + " " + c.params);
        trace.clear();
        const Json::Value response = call(c.method, json(c.params));
        EXPECT_TRUE(answeredTrue(response)) << response.toStyledString();
        EXPECT_EQ(trace, c.events);
    }
    // Every call went through the one injector.
    EXPECT_EQ(keypad->registered.size(), 1u);
}

TEST_F(RpcButtonTest, RefusesAMissingOrInvalidPressTimeBeforeAnyEvent) {
    struct Case {
        std::string params;
        std::string error;
    };
    const std::string missing = "Failed to provide a button press time for RPC";
    const std::string invalid = "Button press time provided was invalid";
    const Case cases[] = {
        {"", missing},
        {"[]", missing},
        {"[null, \"plus\"]", missing},
        {"{\"time\": 100}", missing},
        {R"(["200", "plus"])", invalid},
        {R"(["200 ", "plus"])", invalid},
        {R"(["plus"])", invalid},
        {R"([2.5, "plus"])", invalid},
        {R"([200.0, "plus"])", invalid},
        {R"([-1, "plus"])", invalid},
        {R"([10001, "plus"])", invalid},
        {R"([3000000000, "plus"])", invalid},
        {R"([-3000000000, "plus"])", invalid},
        {R"([true, "plus"])", invalid},
        {R"([[100], "plus"])", invalid},
    };
    provideKeypad();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        trace.clear();
        logger->clear();
        const Json::Value response = call("button.press_and_release_buttons", json(c.params));
        EXPECT_EQ(response["error"].asString(), c.error);
        EXPECT_TRUE(trace.empty());
        const std::wstring prefix = c.error == missing
                                        ? L"Failed to provide a button press time for RPC: "
                                        : L"Button press time provided was invalid for method: ";
        EXPECT_EQ(logger->countContaining(LOG_LEVEL_WARN, prefix), 1u) << logger->dump();
    }
}

TEST_F(RpcButtonTest, ANameThatIsNoTextStopsTheCallBeforeItsFirstEvent) {
    provideKeypad();
    EXPECT_EQ(thrownBy("button.press_buttons", json(R"(["plus", 7])")), RpcModule::NOT_CONVERTIBLE_TO_STRING);
    EXPECT_EQ(thrownBy("button.release_buttons", json(R"(["minus", ["plus"]])")),
              RpcModule::NOT_CONVERTIBLE_TO_STRING);
    EXPECT_EQ(thrownBy("button.press_and_release_buttons", json(R"([100, "plus", {}])")),
              RpcModule::NOT_CONVERTIBLE_TO_STRING);
    EXPECT_TRUE(trace.empty()) << trace.front();
    // Nothing was left pressed.
    EXPECT_FALSE(keypad->isPlusPressed());
}

TEST_F(RpcButtonTest, AMissingKeypadServiceIsRetriedAtTheNextCall) {
    const Json::Value response = call("button.press_buttons", json(R"(["plus"])"));
    EXPECT_EQ(response["error"].asString(), "Keypad service is absent, cannot process RPC");
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Keypad service is absent, cannot process RPC: pressButtons"));
    EXPECT_EQ(call("button.press_and_release_buttons", json("[5, \"plus\"]"))["error"].asString(),
              "Keypad service is absent, cannot process RPC");
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Keypad service is absent, cannot process RPC: pressAndReleaseButtons"));

    provideKeypad();
    EXPECT_TRUE(answeredTrue(call("button.release_buttons", json(R"(["plus"])"))));
    EXPECT_EQ(trace, Trace{"plus up"});
    EXPECT_EQ(keypad->registered.size(), 1u);
}

TEST_F(RpcButtonTest, AGoneDirectoryIsAnsweredWithItsOwnError) {
    auto orphan = std::make_unique<RpcButtonPressProcessing>(
        std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>(), logger);
    RpcModule::RpcMethodTable orphanTable;
    orphan->registerMethods(orphanTable);
    RpcModule::RpcMethod method;
    ASSERT_TRUE(orphanTable.findMethod("button.release_buttons", method));
    Json::Value response;
    method(json(R"(["plus"])"), response);
    EXPECT_EQ(response["error"].asString(), "Service directory is absent, cannot process RPC");
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Service directory is absent, cannot process RPC: releaseButtons"));
    // An injector that never registered is not unregistered.
    orphan.reset();
    EXPECT_FALSE(logger->contains(L"unregister")) << logger->dump();
}

TEST_F(RpcButtonTest, TheInjectorIsRegisteredOnceAndUnregisteredAtDestruction) {
    provideKeypad();
    call("button.press_buttons", json(R"(["plus"])"));
    call("button.release_buttons", json(R"(["plus"])"));
    ASSERT_EQ(keypad->registered.size(), 1u);
    const auto device = keypad->registered.front();
    // The keypad service switched the keys off at registration; the injector stays enabled.
    EXPECT_FALSE(keypad->areKeysEnabled());
    EXPECT_TRUE(device->isEnabled());

    handler.reset();
    ASSERT_EQ(keypad->unregistered.size(), 1u);
    EXPECT_EQ(keypad->unregistered.front(), device);
}

TEST_F(RpcButtonTest, DestructionWithoutTheKeypadServiceOnlyWarns) {
    provideKeypad();
    call("button.press_buttons", json("[]"));
    withdraw<R7KeypadDeviceRegistryServiceV1>();
    handler.reset();
    EXPECT_TRUE(keypad->unregistered.empty());
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Keypad service is absent, cannot unregister RPC keypress injector"));
}

// A registry whose receiver is gone as soon as it is handed out.
class ReceiverlessRegistry : public DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1 {
public:
    std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver>
    registerDevice(std::shared_ptr<DidaruzuDovodoro::KeypadDevice>) override {
        ++registrations;
        return std::make_shared<DidaruzuDovodoro::R7KeypadEventReceiver>();
    }
    void unregisterDevice(std::shared_ptr<DidaruzuDovodoro::KeypadDevice>) override {}
    int registrations = 0;
};

TEST_F(RpcButtonTest, AnExpiredReceiverIsAnExceptionAndTheInjectorStaysRegistered) {
    const auto registry = std::make_shared<ReceiverlessRegistry>();
    provide<R7KeypadDeviceRegistryServiceV1>(registry);
    for (const char* method : {"button.press_buttons", "button.press_and_release_buttons"})
        EXPECT_EQ(thrownBy(method, json(R"([1, "plus"])")),
                  "No keypress receiver object, cannot press and release button");
    EXPECT_EQ(registry->registrations, 1);
}

} // namespace
} // namespace rpcdevicestest
