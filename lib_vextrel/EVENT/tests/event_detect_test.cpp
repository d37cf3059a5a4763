// Event detect's rules on an injected clock: button holds, the pairing chord, the forwarder's
// debounce, charger and running rules, the battery callbacks' messages and the minute counter.
#include "lib_vextrel/EVENT/EventDetectLogic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using Vextrel::Event::ButtonHold;
using Vextrel::Event::DetectForwarder;

namespace {

// One scripted raw button message: its time in milliseconds, its type, and whether the button went
// down or up. Scripts must be in time order, because play only looks at the next entry.
struct Raw {
    uint32_t at;
    uint16_t type;
    bool pressed;
};

// Plays the script as the helper thread sees it: a message at its time, or a receive time-out
// 100 ms after the last step while a button is down. Forwards as (time, message).
std::vector<std::pair<uint32_t, uint16_t>> play(const std::vector<Raw>& script, uint32_t until,
                                                int32_t threshold = 20) {
    // Both lambdas given to ButtonHold capture now by reference, so each step sets the clock first
    // and then calls the logic. A message forwarded during a step is thereby stamped with that
    // step's time.
    uint32_t now = 0;
    std::vector<std::pair<uint32_t, uint16_t>> sent;
    ButtonHold hold(
        threshold, [&] { return now; }, [&](uint16_t m) { sent.emplace_back(now, m); });
    size_t next = 0;
    for (;;) {
        // The until limit bounds only the time-outs. Without it a script that leaves a button down
        // would produce time-outs for ever.
        const bool timeoutDue = hold.anyDown() && now + 100 <= until;
        // With nothing down the clock jumps straight to the next message, since no time-outs run
        // then. With a button down, a message due exactly at now + 100 wins over the time-out:
        // yellow down at 0 and up at 1000 gives time-outs at 100 to 900, then the release at 1000.
        if (next < script.size() && (!hold.anyDown() || script[next].at <= now + 100)) {
            now = script[next].at;
            hold.onRaw(script[next].type, script[next].pressed);
            ++next;
        } else if (timeoutDue) {
            now += 100;
            hold.onTimeout();
        } else {
            break;
        }
        // Runs after messages and time-outs alike, so logic that depends on the combined button
        // state sees it settled after either kind of step.
        hold.afterStep();
    }
    return sent;
}

constexpr uint16_t YELLOW = PMS_EVENT_RAW_YELLOW_BUTTON;
constexpr uint16_t OPERATOR = PMS_EVENT_RAW_OPERATOR_BUTTON;
constexpr uint16_t PLUS = PMS_EVENT_RAW_PLUS_BUTTON;
constexpr uint16_t MINUS = PMS_EVENT_RAW_MINUS_BUTTON;

using Sent = std::vector<std::pair<uint32_t, uint16_t>>;

TEST(ButtonHoldTest, ScriptsOfPressesAndHolds) {
    struct Case {
        const char* name;
        std::vector<Raw> script;
        uint32_t until;
        Sent expected;
    };
    // The expected times follow from the 100 ms steps. Yellow needs more than 20 time-outs, so the
    // hold fires on the 21st, at 2100; a release at 2050 comes after only 20 and still counts as a
    // tap. For the chord the steps run from the second press at 20, giving 20 + 21 * 100 = 2120. A
    // chord released early sends neither the pairing message nor the two single-button messages.
    const std::vector<Case> cases = {
        {"yellow released after 1 s", {{0, YELLOW, true}, {1000, YELLOW, false}}, 5000, {{1000, 6000}}},
        {"yellow held 3 s: shutdown after 21 time-outs, nothing at release",
         {{0, YELLOW, true}, {3000, YELLOW, false}},
         5000,
         {{2100, 6035}}},
        {"yellow released just before the hold",
         {{0, YELLOW, true}, {2050, YELLOW, false}},
         5000,
         {{2050, 6000}}},
        {"plus tapped", {{0, PLUS, true}, {50, PLUS, false}}, 5000, {{50, 6001}}},
        {"plus held: sent after 2 time-outs, nothing at release",
         {{0, PLUS, true}, {1000, PLUS, false}},
         5000,
         {{200, 6001}}},
        {"operator held", {{0, OPERATOR, true}, {900, OPERATOR, false}}, 5000, {{200, 6003}}},
        {"minus tapped twice",
         {{0, MINUS, true}, {30, MINUS, false}, {500, MINUS, true}, {530, MINUS, false}},
         5000,
         {{30, 6002}, {530, 6002}}},
        {"plus and minus held 2.5 s: one pairing message",
         {{0, PLUS, true}, {20, MINUS, true}, {2500, PLUS, false}, {2510, MINUS, false}},
         5000,
         {{2120, 6030}}},
        {"plus and minus held 1.5 s: nothing",
         {{0, PLUS, true}, {20, MINUS, true}, {1500, PLUS, false}, {1510, MINUS, false}},
         5000,
         {}},
        {"an early-released chord does not count toward the next",
         {{0, PLUS, true},
          {20, MINUS, true},
          {1500, PLUS, false},
          {1510, MINUS, false},
          {6000, PLUS, true},
          {6010, MINUS, true},
          {6500, PLUS, false},
          {6510, MINUS, false}},
         9000,
         {}},
        {"chord kept down after pairing is not repeated",
         {{0, PLUS, true}, {20, MINUS, true}, {7000, PLUS, false}, {7010, MINUS, false}},
         9000,
         {{2120, 6030}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.script, c.until), c.expected);
    }
}

// A threshold of 5 fires on the sixth time-out, at 600, which shows again that the count must
// exceed the threshold and not merely reach it.
TEST(ButtonHoldTest, TheYellowThresholdIsConfigurable) {
    EXPECT_EQ(play({{0, YELLOW, true}, {3000, YELLOW, false}}, 5000, 5), (Sent{{600, 6035}}));
}

// --- Forwarder ------------------------------------------------------------------------------------

class ForwarderTest : public ::testing::Test {
protected:
    // Control counts as running by default, so that tests of other rules are not stopped by the
    // running check; tests of that check clear the flag themselves.
    ForwarderTest() { shared.eventControlRunning = 1; }
    void SetUp() override { forwarder.setShared(&shared); }

    uint32_t now = 1000;
    std::vector<uint16_t> sent;
    std::vector<std::string> logs;
    EVENT_SHARED_DATA shared{TermOn, 0, 0, 0, 0};
    // The lambdas read and write the fixture's own members, so a test moves the clock simply by
    // changing now. The send lambda reports success every time.
    DetectForwarder forwarder{{[this] { return now; }, [this](const std::string& l) { logs.push_back(l); },
                               [this](uint16_t m) {
                                   sent.push_back(m);
                                   return PMS_SUCCESS;
                               }}};
};

// The gap is measured from the last button message forwarded, not the last one seen. Yellow goes
// at 1000, plus at 1050 is dropped, and minus at 1100 passes although it is only 50 ms after plus.
// The operator press then arrives at 610, earlier than the last forwarded button, and must pass
// too.
TEST_F(ForwarderTest, ButtonMessagesCloserThan100MsAreDropped) {
    forwarder.forward(PMS_EVENT_YELLOW_BUTTON, false);
    now += 50;
    forwarder.forward(PMS_EVENT_PLUS_BUTTON, false);
    now += 50;
    forwarder.forward(PMS_EVENT_MINUS_BUTTON, false); // 100 ms after the last forwarded one
    now += 10;
    forwarder.forward(PMS_EVENT_MINUTE_TICK, false); // not a button: never debounced
    now -= 500;                                      // the clock went backwards: never drops
    forwarder.forward(PMS_EVENT_OPERATOR_BUTTON, false);
    EXPECT_EQ(sent, (std::vector<uint16_t>{6000, 6002, 6012, 6003}));
}

// The exact comparison of logs also shows that the two dropped messages leave no line. The state
// in the line is the numeric power state, 2 for TermOn.
TEST_F(ForwarderTest, WhileControlIsNotRunningOnlyChargerMessagesPass) {
    shared.eventControlRunning = 0;
    forwarder.forward(PMS_EVENT_YELLOW_BUTTON, false);
    forwarder.forward(PMS_EVENT_BATTERY_LOW, false);
    forwarder.forward(PMS_EVENT_UNCRADLED, false);
    EXPECT_EQ(sent, std::vector<uint16_t>{6007});
    EXPECT_EQ(logs, std::vector<std::string>{"EVDETCT: sending UNCRADLED message. currentState 2"});
}

// The second argument forces a charger message through while forwarding is switched off, so the
// last of the two uncradled messages is the one sent.
TEST_F(ForwarderTest, ChargerMessagesAreThrownAwayUnlessForwardedOrForced) {
    forwarder.setForwardChargerMessages(false);
    forwarder.forward(PMS_EVENT_CRADLED, false);
    forwarder.forward(PMS_EVENT_UNCRADLED, false);
    forwarder.forward(PMS_EVENT_UNCRADLED, true);
    EXPECT_EQ(sent, std::vector<uint16_t>{6007});
    EXPECT_EQ(logs, (std::vector<std::string>{"EVDETCT: throwing away CRADLED message",
                                              "EVDETCT: throwing away UNCRADLED message",
                                              "EVDETCT: sending UNCRADLED message. currentState 2"}));
}

// Forcing does not help here: without the shared record the message is dropped before any other
// rule lets it through.
TEST_F(ForwarderTest, NothingGoesBeforeTheSharedModuleIsOpen) {
    forwarder.setShared(nullptr);
    forwarder.forward(PMS_EVENT_CRADLED, true);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(logs, std::vector<std::string>{"EVDETCT EVENT -- can't notify control, its not started yet."});
}

} // namespace

namespace {

// --- Battery callbacks and the minute counter -------------------------------------------------------

TEST(EventDetectRulesTest, TerminalBatteryReportsByPowerStateAndWarningState) {
    struct Case {
        const char* name;
        uint32_t newState;
        EVENT_SHARED_DATA shared;
        bool firmwareAllowed;
        std::vector<uint16_t> expected;
    };
    // When the terminal was in the charger, 6007 must come before the battery message. Event
    // control ignores 6004 while in the charger, so the opposite order would lose the warning. A
    // repeated level is normally silent, but level 2 is sent again while on until the third field
    // of the record says it was announced.
    const std::vector<Case> cases = {
        {"good while on", 0, {TermOn, 0, 0, 1, 0}, false, {}},
        {"good after low", 0, {TermOn, 1, 0, 1, 0}, false, {6020}},
        {"good in charger: out of it", 0, {TermInCharger, 0, 0, 1, 0}, false, {6007}},
        {"good in firmware load, not allowed out of charger",
         0,
         {TermFirmwareLoad, 0, 0, 1, 0},
         false,
         {6007}},
        {"good in firmware load, allowed", 0, {TermFirmwareReady, 0, 0, 1, 0}, true, {}},
        {"low 1", 1, {TermOn, 0, 0, 1, 0}, false, {6004}},
        {"low 1 again", 1, {TermOn, 1, 0, 1, 0}, false, {}},
        {"low 1 after critical", 1, {TermSleep, 2, 0, 1, 0}, false, {}},
        {"low 1 in charger", 1, {TermInCharger, 0, 0, 1, 0}, false, {6007, 6004}},
        {"low 2", 2, {TermSleep, 1, 0, 1, 0}, false, {6005}},
        {"low 2 again while on, not announced", 2, {TermOn, 2, 0, 1, 0}, false, {6005}},
        {"low 2 again while on, announced", 2, {TermOn, 2, 1, 1, 0}, false, {}},
        {"low 2 again asleep", 2, {TermSleep, 2, 0, 1, 0}, false, {}},
        {"low 2 while turning off", 2, {TermTurningOff, 0, 0, 1, 0}, false, {}},
        {"low 2 in charger", 2, {TermInCharger, 0, 0, 1, 0}, false, {6007, 6005}},
        {"charger", 3, {TermOn, 0, 0, 1, 0}, false, {6006}},
        {"charger while in charger", 3, {TermInCharger, 0, 0, 1, 0}, false, {6055}},
        {"unknown", 255, {TermOn, 1, 0, 1, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Vextrel::Event::terminalBatteryMessages(c.newState, c.shared, c.firmwareAllowed),
                  c.expected);
    }
}

TEST(EventDetectRulesTest, HeadsetBatteryReportsOnlyChanges) {
    struct Case {
        int32_t newState;
        uint32_t warning;
        std::optional<uint16_t> expected;
        bool known;
    };
    // A report depends on direction as well as difference: level 2 after warning 3 stays silent,
    // while level 1 after warning 2 is reported. Level 7 is unknown and yields no message.
    const Case cases[] = {
        {0, 1, 6039, true},         {0, 0, std::nullopt, true}, {1, 2, 6036, true},
        {1, 1, std::nullopt, true}, {2, 1, 6037, true},         {2, 3, std::nullopt, true},
        {3, 2, 6038, true},         {3, 3, std::nullopt, true}, {7, 1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The trace packs both inputs into one number, so 21 means level 2 with warning state 1.
        SCOPED_TRACE(c.newState * 10 + static_cast<int>(c.warning));
        // Starts as the opposite of the expected result, so the check fails if the function leaves
        // the flag unwritten.
        bool known = !c.known;
        EXPECT_EQ(Vextrel::Event::headsetBatteryMessage(c.newState, c.warning, known), c.expected);
        EXPECT_EQ(known, c.known);
    }
}

// The counter fires on the 61st call and starts over. The loop ends at 183 = 3 * 61, so the third
// firing falls on its last step.
TEST(EventDetectRulesTest, TheMinuteTickComesEvery61Seconds) {
    Vextrel::Event::MinuteCounter counter;
    std::vector<int> fired;
    for (int second = 1; second <= 183; ++second)
        if (counter.onSecond())
            fired.push_back(second);
    EXPECT_EQ(fired, (std::vector<int>{61, 122, 183}));
}

} // namespace
