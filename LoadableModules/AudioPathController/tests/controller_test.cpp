// The controller: registration, listeners, forwarding, the active-interface state table,
// settings carried across a switch and output rate matching.
#include "LoadableModules/AudioPathController/tests/ControllerHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace apctest;

namespace {

// ---- the state table of active-interface switching ----

struct SwitchCase {
    const char* name;
    int32_t initial;        // 0, 100 (wired registered) or 101 (wired and headset, headset connected)
    bool headsetRegistered; // for initial 0 or 100
    bool headsetAvailable;
    std::string wiredHeadsetId;
    int32_t supervisorMode;
    std::string event; // "register<t>", "connect<t>", "disconnect<t>", "available<t>", "unavailable<t>"
    int32_t expected;
    // The exact sequence the listener must see for the event; empty means that no call may arrive.
    std::vector<std::string> calls;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& c) {
    return out << c.name;
}

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTable, EventGivesTheNextActiveInterfaceAndTheListenerCalls) {
    const SwitchCase& c = GetParam();
    ControllerHarness h;
    std::map<int32_t, std::shared_ptr<FakeAudioInterface>> ai = {
        {100, h.makeAi(L"ZEDOV32 Analog AI")}, {101, h.makeAi(L"DRAVO V1")}, {102, h.makeAi(L"Audio Card")}};
    ai[100]->headsetId = c.wiredHeadsetId;
    ai[101]->available = c.headsetAvailable;

    if (c.initial >= 100)
        h.registerAi(ai[100], 100);
    if (c.initial == 101 || c.headsetRegistered)
        h.registerAi(ai[101], 101);
    // Registering the headset after the wired interface leaves 100 active, so a connect report
    // makes the switch to 101. It goes to the status listener set during registerAi(), so it must
    // come after that call.
    if (c.initial == 101) {
        HeadsetInfo info;
        info.setAiType(101);
        ai[101]->statusListener->onHeadsetConnect(info);
    }
    ASSERT_EQ(c.initial, h.controller->getActiveAiType());
    if (c.supervisorMode != 0)
        h.controller->setSupervisorAudioMode(c.supervisorMode);

    // Registering while an interface is active already produces a call, such as "ai 100", so the
    // list is cleared to leave the calls of the event alone.
    auto listener = std::make_shared<RecordingListener>();
    h.controller->registerListener(listener);
    listener->calls.clear();

    // The last three characters are the type and the rest is the kind: "disconnect101" gives
    // "disconnect" and 101. An event whose type has another number of digits would be split
    // wrongly.
    const std::string kind = c.event.substr(0, c.event.size() - 3);
    const int32_t type = std::stoi(c.event.substr(c.event.size() - 3));
    if (kind == "register") {
        h.registerAi(ai[type], type);
    } else if (kind == "connect") {
        // This and the later events go through the fake's status listener, so a row may use them
        // for a registered type only; otherwise that pointer is null.
        HeadsetInfo info;
        info.setAiType(type);
        ai[type]->statusListener->onHeadsetConnect(info);
    } else if (kind == "disconnect") {
        ai[type]->statusListener->onHeadsetDisconnect();
    } else if (kind == "available") {
        ai[type]->statusListener->onAvailable();
    } else if (kind == "unavailable") {
        ai[type]->statusListener->onUnavailable();
    } else {
        // A misspelt kind fails here instead of passing as an event that changes nothing.
        FAIL() << "unknown event " << c.event;
    }

    EXPECT_EQ(c.expected, h.controller->getActiveAiType());
    EXPECT_EQ(c.calls, listener->calls);
    if (c.expected != 0) {
        // The generic names now lead to the active interface's own services.
        auto published = h.published<FakeAudioInterface>(AudioInterfaceServiceV1::REGISTRATION_NAME);
        ASSERT_NE(nullptr, published);
        EXPECT_EQ(ai[c.expected]->name, published->name);
        EXPECT_EQ(c.expected, h.controller->getActiveAiId());
    }
}

// With the wired interface active, a headset connect switches to 101, yet wiredHeadsetId "W1"
// holds it at 100. With 101 active, a wired connect changes nothing while supervisor mode 2 is
// set. A wired disconnect moves to the headset if it is registered and available, and the listener
// hears "disconnect 100" before "ai 101"; otherwise it hears the disconnect alone. A connect or
// available report of the active interface repeats its "ai" call. Row names must be unique and use
// letters and digits, because they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchTable,
    ::testing::Values(
        SwitchCase{"WiredRegistersFirst", 0, false, true, "", 0, "register100", 100, {"ai 100"}},
        SwitchCase{"CardRegistersWithNone", 0, false, true, "", 0, "register102", 102, {"ai 102"}},
        SwitchCase{"CardRegistersOverWired", 100, false, true, "", 0, "register102", 102, {"ai 102"}},
        SwitchCase{"HeadsetRegistersUnchanged", 100, false, true, "", 0, "register101", 100, {}},
        SwitchCase{
            "HeadsetConnectIgnoredWhileWiredHeadsetIn", 100, true, true, "W1", 0, "connect101", 100, {}},
        SwitchCase{"WiredConnectKeptForSupervisor", 101, false, true, "", 2, "connect100", 101, {}},
        SwitchCase{
            "HeadsetConnectSwitches", 100, true, true, "", 0, "connect101", 101, {"ai 101", "connect 101"}},
        SwitchCase{"ConnectOfActiveReapplies",
                   101,
                   false,
                   true,
                   "",
                   0,
                   "connect101",
                   101,
                   {"ai 101", "connect 101"}},
        SwitchCase{"WiredDisconnectToAvailableHeadset",
                   100,
                   true,
                   true,
                   "",
                   0,
                   "disconnect100",
                   101,
                   {"disconnect 100", "ai 101"}},
        SwitchCase{"WiredDisconnectWithoutHeadset",
                   100,
                   false,
                   true,
                   "",
                   0,
                   "disconnect100",
                   100,
                   {"disconnect 100"}},
        SwitchCase{"WiredDisconnectHeadsetUnavailable",
                   100,
                   true,
                   false,
                   "",
                   0,
                   "disconnect100",
                   100,
                   {"disconnect 100"}},
        SwitchCase{"HeadsetDisconnectToWired",
                   101,
                   false,
                   true,
                   "",
                   0,
                   "disconnect101",
                   100,
                   {"disconnect 101", "ai 100"}},
        SwitchCase{"HeadsetUnavailableToWired", 101, false, true, "", 0, "unavailable101", 100, {"ai 100"}},
        SwitchCase{"ActiveAvailableReapplies", 100, false, true, "", 0, "available100", 100, {"ai 100"}},
        SwitchCase{"DisconnectOfInactiveIgnored", 100, true, true, "", 0, "disconnect101", 100, {}},
        SwitchCase{"AvailableOfInactiveIgnored", 101, false, true, "", 0, "available100", 101, {}}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// ---- registration, listeners and forwarding ----

TEST(ControllerTest, RegistrationRules) {
    ControllerHarness h;
    auto wired = h.makeAi(L"ZEDOV32 Analog AI");
    auto other = h.makeAi(L"Other");
    h.controller->registerAi(other, 103, L"Other", 103);
    EXPECT_EQ(0, h.controller->getActiveAiType());
    EXPECT_EQ(0, h.controller->getActiveAiId());
    EXPECT_TRUE(h.logger->records().empty());

    h.registerAi(wired, 100);
    EXPECT_TRUE(
        h.logger->has(LOG_LEVEL_INFO, L"we have no AI already so making the wired analog AI the active one"));
    EXPECT_EQ(100, h.controller->getActiveAiId());
    try {
        // The last argument 5 differs from the earlier 100, so the refusal must come from the
        // type.
        h.controller->registerAi(other, 100, L"Other", 5);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("AI of this type already registered", e.what());
    }
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN, L"Other already registered"));
    EXPECT_EQ(L"ZEDOV32 Analog AI", h.controller->getAiName(100));
    EXPECT_EQ(L"N/A", h.controller->getAiName(101));
    EXPECT_EQ(L"NULL AI", h.controller->getAiName(0));
}

// The controller keeps registered interfaces weakly: the one a module released is freed, then
// skipped like an unregistered one, and the reloaded module can register its new one.
// An interface reports to its listeners from its own threads while it holds its own listener
// lock; registering must not hold the controller's lock across the interface's registration,
// or the two threads wait for each other.
TEST(ControllerTest, AnInterfaceReportingDuringItsRegistrationDoesNotDeadlock) {
    // Plays the part of the interface's own thread: the report starts while registerAi() is still
    // inside registerStatusListener(), which waits for it.
    class ReportingInterface : public FakeAudioInterface {
    public:
        using FakeAudioInterface::FakeAudioInterface;
        void registerStatusListener(std::shared_ptr<AudioInterfaceStatusListener> listener) override {
            FakeAudioInterface::registerStatusListener(listener);
            std::promise<void> done;
            std::future<void> reported = done.get_future();
            reporter = std::thread([listener, done = std::move(done)]() mutable {
                HeadsetInfo info;
                info.setAiType(101);
                listener->onHeadsetConnect(info);
                done.set_value();
            });
            // A report blocked by the controller's lock makes this wait time out instead of
            // hanging; registration then goes on, the lock is released and the thread can finish,
            // so the test fails with reportedInTime false.
            reportedInTime = reported.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        }
        bool reportedInTime = false;
        std::thread reporter;
    };
    ControllerHarness h;
    h.registerAi(h.makeAi(L"ZEDOV32 Analog AI"), 100);
    auto headset = h.makeAi<ReportingInterface>(L"DRAVO V1");
    h.registerAi(headset, 101);
    // Joined before the interface is destroyed, since destroying a joinable std::thread ends the
    // process, and before the checks, so that the report has finished.
    headset->reporter.join();
    EXPECT_TRUE(headset->reportedInTime);
    EXPECT_EQ(101, h.controller->getActiveAiType());
}

TEST(ControllerTest, ReleasedInterfaceIsFreedSkippedAndReplaceable) {
    ControllerHarness h;
    h.registerAi(h.makeAi(L"ZEDOV32 Analog AI"), 100);
    std::weak_ptr<FakeAudioInterface> released;
    {
        auto headset = h.makeAi(L"Brontheim DRAVO Wireless Headset");
        headset->available = true;
        h.registerAi(headset, 101);
        released = headset;
        // The module's unloading: its group leaves the selector, its objects are released.
        h.selector->deregisterServiceGroup(headset->name);
        // The harness's reference is the last entry of ais, and the local headset pointer ends
        // with the block. Both must go, or the interface could not have expired below.
        h.ais.pop_back();
    }
    EXPECT_TRUE(released.expired());

    // Type 101 was registered, but its interface is gone, so the controller stays on 100 as it
    // does for an unavailable headset.
    h.controller->onHeadsetDisconnect(100);
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_INFO,
                              L"Wired headset disconnected, but DRAVO is unavailable so can't switch"));
    EXPECT_EQ(100, h.controller->getActiveAiType());

    auto reloaded = h.makeAi(L"Brontheim DRAVO Wireless Headset");
    reloaded->available = true;
    // The expired entry does not block its type, unlike the live interface of type 100 in
    // RegistrationRules, which makes a second registration throw.
    EXPECT_NO_THROW(h.registerAi(reloaded, 101));
    h.controller->onHeadsetDisconnect(100);
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_INFO,
                              L"Wired headset disconnected, so switching to DRAVO since it is available"));
    EXPECT_EQ(101, h.controller->getActiveAiType());
}

TEST(ControllerTest, ListenerSetRules) {
    ControllerHarness h;
    auto listener = std::make_shared<RecordingListener>();
    h.controller->registerListener(listener);
    EXPECT_TRUE(listener->calls.empty()); // no interface active yet
    EXPECT_THROW(h.controller->registerListener(listener), std::invalid_argument);

    // This listener expires without being unregistered, and the next notification has to pass over
    // it and still reach the other one.
    auto doomed = std::make_shared<RecordingListener>();
    h.controller->registerListener(doomed);
    doomed.reset();
    h.registerAi(h.makeAi(L"ZEDOV32 Analog AI"), 100);
    EXPECT_EQ((std::vector<std::string>{"ai 100"}), listener->calls);

    auto late = std::make_shared<RecordingListener>();
    h.controller->registerListener(late);
    EXPECT_EQ((std::vector<std::string>{"ai 100"}), late->calls);

    h.controller->unregisterListener(std::make_shared<RecordingListener>());
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN, L"listener not registered"));
    h.controller->unregisterListener(listener);
    // An available report of the active interface notifies again: late goes from 1 call to 2,
    // while the unregistered listener stays at 1.
    h.controller->onAvailable(100);
    EXPECT_EQ(1u, listener->calls.size());
    EXPECT_EQ(2u, late->calls.size());
}

TEST(ControllerTest, ForwardingWithoutActiveInterfaceThrowsItsOwnText) {
    ControllerHarness h;
    HeadsetInfo info;
    // Each text starts with the method's name, so a message shared by two methods would fail.
    const std::pair<std::string, std::function<void()>> calls[] = {
        {"getHeadsetInfo: no active AI", [&] { h.controller->getHeadsetInfo(info); }},
        {"getInputStream: no active AI", [&] { h.controller->getInputStream(0); }},
        {"getOutputStream: no active AI", [&] { h.controller->getOutputStream(0); }},
        {"getSpeechOutDelay: no active AI", [&] { h.controller->getSpeechOutDelay(); }},
    };
    for (const auto& [text, call] : calls) {
        try {
            call();
            ADD_FAILURE() << text << ": no exception";
        } catch (const AudioInterfaceUnavailableException& e) {
            EXPECT_EQ(text, e.what());
        }
    }
    // Without an active interface this returns true instead of throwing like the four calls above.
    EXPECT_TRUE(h.controller->restartCurrentAiConnection());

    auto wired = h.makeAi(L"ZEDOV32 Analog AI");
    h.registerAi(wired, 100);
    EXPECT_EQ(wired->output, h.controller->getOutputStream(0));
    EXPECT_EQ(wired->input, h.controller->getInputStream(0));
    EXPECT_EQ(7, h.controller->getSpeechOutDelay());
    EXPECT_FALSE(h.controller->restartCurrentAiConnection()); // the interface's own answer
}

TEST(ControllerTest, SettingsCarryOverToTheNewInterface) {
    ControllerHarness h;
    auto wired = h.makeAi(L"ZEDOV32 Analog AI");
    auto headset = h.makeAi(L"DRAVO V1");
    wired->volume = 75;
    wired->gain = 12.5f;
    wired->sidetoneEnabled = false;
    headset->minVolume = 4096;
    headset->maxVolume = 65535;
    headset->sidetoneEnabled = true;
    h.registerAi(wired, 100);
    h.registerAi(headset, 101);
    HeadsetInfo info;
    info.setAiType(101);
    headset->statusListener->onHeadsetConnect(info);

    // Volume moves as a share of the range: 75 of 0..100 is 75 %, and 4096 + 0.75 * (65535 - 4096)
    // = 50175.25, stored as 50175. The gain is carried over as the same 12.5, and the disabled
    // sidetone replaces the headset's enabled one.
    EXPECT_EQ(50175, headset->volume);
    EXPECT_FLOAT_EQ(12.5f, headset->gain);
    EXPECT_FALSE(headset->sidetoneEnabled);

    // Back, with a sidetone at 40 % and a zero-width volume range on the way.
    headset->sidetoneEnabled = true;
    headset->sidetone = 4.0f;
    // Equal limits leave no range to divide by; the expected share is then 0 %.
    headset->minVolume = headset->maxVolume = 500;
    wired->minSidetone = 10.0f;
    wired->maxSidetone = 20.0f;
    headset->statusListener->onHeadsetDisconnect();
    EXPECT_EQ(100, h.controller->getActiveAiType());
    EXPECT_EQ(0, wired->volume); // 0 % of 0..100
    EXPECT_TRUE(wired->sidetoneEnabled);
    // 4.0 of 0..10 is 40 %, so in 10..20 the result is 10 + 0.4 * 10 = 14.
    EXPECT_FLOAT_EQ(14.0f, wired->sidetone);
}

TEST(ControllerTest, OutputRateCandidatesFollowTheSpeechEngine) {
    struct Case {
        int ttsRate;
        std::vector<int32_t> accepted;
        std::vector<int32_t> expectedTries;
    };
    // The engine's own rate is tried first, and the first accepted rate ends the search. Engines
    // at 22050 and 16000 then go on to 22050 and 11025, which is why 22050 shows up twice in the
    // first row; the engine at 8000 goes straight to 11025. An empty accepted list takes any rate,
    // so the second row stops after one try.
    const Case cases[] = {
        {22050, {11025}, {22050, 22050, 11025}},
        {8000, {}, {8000}},
        {8000, {11025}, {8000, 11025}},
        {16000, {11025}, {16000, 22050, 11025}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ttsRate);
        ControllerHarness h;
        h.publish<FakeTts>(Language::TtsServiceV2::REGISTRATION_NAME)->rate = c.ttsRate;
        auto wired = h.makeAi(L"ZEDOV32 Analog AI");
        wired->acceptedRates = c.accepted;
        h.registerAi(wired, 100);
        // Discards requests made while the interface became active, so the list holds those of the
        // call under test.
        wired->rateRequests.clear();
        EXPECT_EQ(0, h.controller->matchOutputSampleRate());
        EXPECT_EQ(c.expectedTries, wired->rateRequests);
    }
    // With no speech service published, 22050 is tried and a warning logged; the fake accepts it,
    // so no further rate follows.
    ControllerHarness none;
    auto wired = none.makeAi(L"ZEDOV32 Analog AI");
    none.registerAi(wired, 100);
    wired->rateRequests.clear();
    none.controller->matchOutputSampleRate();
    EXPECT_EQ((std::vector<int32_t>{22050}), wired->rateRequests);
    EXPECT_TRUE(none.logger->has(LOG_LEVEL_WARN, L"No TTS service to match output sampling rate to"));

    ControllerHarness other;
    // A service of the wrong kind has to end like a missing one: 22050 and the warning, not its
    // 8000.
    other.publish<NotTts>(Language::TtsServiceV2::REGISTRATION_NAME);
    auto otherWired = other.makeAi(L"ZEDOV32 Analog AI");
    other.registerAi(otherWired, 100);
    otherWired->rateRequests.clear();
    other.controller->matchOutputSampleRate();
    EXPECT_EQ((std::vector<int32_t>{22050}), otherWired->rateRequests);
    EXPECT_TRUE(other.logger->has(LOG_LEVEL_WARN, L"No TTS service to match output sampling rate to"));
}

} // namespace
