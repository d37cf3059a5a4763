// Event control's decisions on a recording set of actions and an injected clock: the table of
// (state, message) -> (state, actions), the power-off handshake, the battery warning cadence and
// the cradle time-out.
#include "lib_vextrel/EVENT/PowerStateMachine.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using Vextrel::Event::ControlActions;
using Vextrel::Event::Node;
using Vextrel::Event::PowerStateMachine;

namespace {

// The switch has no default, which lets the compiler warn when a Node enumerator is added without
// a name here. The final return serves only values outside the enumeration.
const char* nodeName(Node node) {
    switch (node) {
    case Node::Comm:
        return "Comm";
    case Node::Dialog:
        return "Dialog";
    case Node::Phd:
        return "Phd";
    case Node::TmplSend:
        return "TmplSend";
    case Node::EvDetect:
        return "EvDetect";
    case Node::NetAuthCheck:
        return "NetAuthCheck";
    }
    return "?";
}

// Records every action as one short line; logs and socket-send lines apart.
class RecordingActions : public ControlActions {
public:
    // Time stands still unless a test sets now or calls Rig::minutes; sleepMs records its argument
    // without waiting or moving the clock.
    uint32_t tickCount() override { return now; }
    void sleepMs(uint32_t ms) override { actions.push_back(fmt::format("sleep {}", ms)); }
    void log(const std::string& text) override { logs.push_back(text); }
    void wrenlet(const std::string& text) override { wrenlets.push_back(text); }
    void assertFailed(const char* condition) override {
        actions.push_back(fmt::format("assert {}", condition));
    }
    // The attempt is recorded even when the node is unreachable, so the action list shows who was
    // tried. The returned status is what tells the machine whether to expect an acknowledgement.
    PMS_STATUS send(Node node, uint16_t type, uint16_t priority) override {
        actions.push_back(fmt::format("send {} {} p{}", nodeName(node), type, priority));
        return unreachable.count(node) ? PMS_BAD_ID_ERR : PMS_SUCCESS;
    }
    void setIndicatorState(int32_t value) override { actions.push_back(fmt::format("indicator {}", value)); }
    bool isConfigBad() override { return configBad; }
    void restartPlatform(int flag) override { actions.push_back(fmt::format("restart {}", flag)); }
    void shutdownPlatform() override { actions.push_back("shutdownPlatform"); }
    bool speakText(uint16_t id) override {
        actions.push_back(fmt::format("speak {}", id));
        return speechAccepted;
    }
    void suppressSpeech() override { actions.push_back("suppress"); }
    void notifyEndOfSpeech() override { actions.push_back("notifyEnd"); }
    void waitForEndOfAllSpeech() override { actions.push_back("waitEnd"); }
    void stopPeriodicBeep() override { actions.push_back("stopBeep"); }
    void applyMicMonitorSetting() override { actions.push_back("micMonitor"); }
    void errorMsg(int32_t code, uint16_t id, const char* text) override {
        actions.push_back(fmt::format("error {} {}", code, id));
        errorTexts.push_back(text);
    }
    // A configured value is written even when paramStatus is an error. That lets a test tell a
    // machine that ignores the value on error from one that uses it. Names not in params keep the
    // caller's default, and one status applies to every parameter.
    int32_t getIntParam(const char* name, int32_t& value) override {
        auto it = params.find(name);
        if (it != params.end())
            value = it->second;
        return paramStatus;
    }
    std::wstring supervisorAudio() override { return supervisor; }
    // Narrowing character by character is enough here, because the tests use only the digits 0 and
    // 1 as values.
    void setSupervisorAudio(const std::wstring& value) override {
        actions.push_back("supervisor " + std::string(value.begin(), value.end()));
    }
    bool saveConfiguration() override {
        actions.push_back("save");
        return saveSucceeds;
    }
    void writeTermOffMarker() override { actions.push_back("writeMarker"); }
    void deleteTermOffMarker() override { actions.push_back("deleteMarker"); }
    void minuteWork() override { actions.push_back("minuteWork"); }
    void installBatteryCallbacks() override { actions.push_back("installCallbacks"); }
    void reportTerminalProperties() override { actions.push_back("reportProperties"); }
    bool hasGasGauge() override { return gasGauge; }
    std::optional<int32_t> headsetPowerValue() override { return headsetValue; }
    // The width of 6 includes the 0x prefix, so 0x601 is recorded as "0x0601".
    void reportDiagnosticsEvent(uint16_t id) override { actions.push_back(fmt::format("diag {:#06x}", id)); }
    void generateSnapshot() override { actions.push_back("snapshot"); }

    // Only the errorMsg lines, the warnings spoken.
    std::vector<std::string> errors() const {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        std::vector<std::string> out;
        std::copy_if(actions.begin(), actions.end(), std::back_inserter(out),
                     [](const std::string& a) { return a.rfind("error ", 0) == 0; });
        return out;
    }
    // Compares whole lines, so a trailing newline in the expected text matters; some of the
    // machine's lines have one and others do not.
    bool logged(const std::string& text) const {
        return std::find(logs.begin(), logs.end(), text) != logs.end();
    }

    // The defaults describe a terminal where everything works: all nodes reachable, speech
    // accepted, saving successful, supervisor audio off. A test changes only what it is about, and
    // does so before the message that reads it.
    uint32_t now = 0;
    std::vector<std::string> actions, logs, wrenlets, errorTexts;
    std::set<Node> unreachable;
    std::map<std::string, int32_t> params;
    int32_t paramStatus = 0;
    bool configBad = false, speechAccepted = true, saveSucceeds = true, gasGauge = false;
    std::optional<int32_t> headsetValue = 2;
    std::wstring supervisor = L"0";
};

// The flag defaults to 0, so a table entry such as {6000} is a complete message.
struct Msg {
    uint16_t type;
    uint32_t flag = 0;
};

// The machine on its recording actions and shared record.
struct Rig {
    // As initialization leaves it: indicator 3, state 1; then into `state` by real messages.
    void bringTo(uint32_t state, bool warnings = true) {
        // The states are reached through the machine's own transitions, so its private counters
        // and timeouts are set as those transitions leave them. Writing the state directly would
        // skip that. TermOn can only be reached here by way of TermSleep.
        machine.setIndicator(3);
        machine.setPowerState(TermStartup);
        if (warnings)
            send(PMS_EVENT_ENABLE_BATTERY_WARNINGS);
        switch (state) {
        case TermStartup:
            break;
        case TermSleep:
            send(PMS_EVENT_UNCRADLED);
            break;
        case TermOn:
            send(PMS_EVENT_UNCRADLED);
            send(PMS_EVENT_TURN_ON);
            break;
        case TermInCharger:
            send(PMS_EVENT_CRADLED);
            break;
        case TermTurningOff:
            send(PMS_EVENT_TURN_OFF);
            break;
        case TermFirmwareLoad:
            send(PMS_EVENT_FIRMWARE_LOAD);
            break;
        default:
            FAIL() << "no way into state " << state;
        }
        // A fatal assertion leaves only bringTo, not the calling test, which would go on from the
        // wrong state with the recordings uncleared.
        ASSERT_EQ(machine.powerState(), state);
        // Drops what the way into the state produced, so a test's expectations begin with its own
        // first message. The parameters, clock and shared record are kept.
        actions.actions.clear();
        actions.logs.clear();
        actions.wrenlets.clear();
    }
    // Every message carries a four-byte payload, also those that have no use for one. It points to
    // this call's parameter, so it is valid only until handle returns.
    void send(uint16_t type, uint32_t flag = 0) { machine.handle(type, &flag, sizeof flag); }
    void minutes(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the tick is sent, so the machine sees the minute as already
            // over: from 470 minutes, five ticks are handled at 471 to 475.
            actions.now += 60000;
            send(PMS_EVENT_MINUTE_TICK);
        }
    }

    // The order of these members matters: the machine keeps references to actions and shared, so
    // both must be built before it and destroyed after it. A copied Rig would have a machine still
    // bound to the first one's members.
    RecordingActions actions;
    EVENT_SHARED_DATA shared{TermStartup, 0, 0, 0, 0};
    PowerStateMachine machine{actions, shared};
};

// Inheriting from Rig lets tests use machine, actions and shared directly, and gtest builds a new
// object for each test.
class PowerStateMachineTest : public ::testing::Test, public Rig {};

struct Case {
    const char* name;
    uint32_t state;
    std::vector<Msg> before; // run after reaching the state, their actions not checked
    Msg message;
    uint32_t expectedState;
    std::vector<std::string> expectedActions;
};

// Event detect's message comes last, after the four threads have been told and the speech has been
// dealt with. These lists must stand above the table: objects in one source file are initialized
// in the order of their definition, and the table copies them.
const std::vector<std::string> turnOffActions = {"diag 0x0601",
                                                 "indicator 6",
                                                 "send TmplSend 6010 p0",
                                                 "send Dialog 6010 p0",
                                                 "send Phd 6010 p0",
                                                 "send Comm 6010 p0",
                                                 "speak 138",
                                                 "suppress",
                                                 "notifyEnd",
                                                 "send EvDetect 6022 p1"};
// Same four notifications as a power-off but without speech; the prompt is spoken only if a
// turn-off message arrives later, as the "firmware turn off" row shows.
const std::vector<std::string> firmwareActions = {
    "indicator 4", "send TmplSend 6010 p0", "send Dialog 6010 p0", "send Phd 6010 p0", "send Comm 6010 p0"};
// Unlike a power-off, this path notifies no threads. It waits for the speech to end before
// shutting the platform down, since the prompt would otherwise be cut off, and it leaves the power
// state as it was.
const std::vector<std::string> shutdownActions = {"indicator 7", "speak 138", "suppress",
                                                  "notifyEnd",   "waitEnd",   "shutdownPlatform"};

// Some rows work only as a group. With message 6018, flag 1 means busy, and 0 and 7 alike mean not
// busy. Messages 6026 and 6027 nest in the charger: only the first begin and the last end act, and
// while held a not-busy message keeps indicator 3. Four threads are reached, so the fourth 6011
// completes the handshake, giving TermShutDown after a turn-off but TermFirmwareReady after a
// firmware load. Message 5008 ends a firmware load at once, yet has no effect while a turn-off
// still awaits acknowledgements.
const std::vector<Case> cases = {
    // TermStartup
    {"startup cradled",
     TermStartup,
     {},
     {6006},
     TermInCharger,
     {"indicator 3", "send Comm 6006 p1", "send Dialog 6006 p0"}},
    {"startup uncradled",
     TermStartup,
     {},
     {6007},
     TermSleep,
     {"indicator 3", "send Comm 6009 p1", "send Dialog 6000 p0"}},
    {"startup minute", TermStartup, {}, {6012}, TermStartup, {"minuteWork"}},
    {"startup button ignored", TermStartup, {}, {6000}, TermStartup, {}},
    {"startup turn off", TermStartup, {}, {6021}, TermTurningOff, turnOffActions},
    {"startup firmware", TermStartup, {}, {6023}, TermFirmwareLoad, firmwareActions},
    {"startup shutdown button", TermStartup, {}, {6035}, TermStartup, shutdownActions},
    {"startup netauth", TermStartup, {}, {6040}, TermStartup, {"send NetAuthCheck 18002 p1"}},
    {"startup battery low", TermStartup, {}, {6004}, TermStartup, {"error 518 100", "reportProperties"}},
    // TermOn
    {"on yellow", TermOn, {}, {6000}, TermOn, {"send Dialog 6000 p0"}},
    {"on operator", TermOn, {}, {6003}, TermOn, {"send Dialog 6003 p0"}},
    {"on cradled",
     TermOn,
     {},
     {6006},
     TermInCharger,
     {"indicator 2", "send Comm 6006 p1", "send Dialog 6006 p0"}},
    {"on sleep", TermOn, {}, {6009}, TermSleep, {"indicator 2", "send Comm 6009 p1"}},
    {"on busy", TermOn, {}, {6018, 1}, TermOn, {"indicator 3"}},
    {"on not busy", TermOn, {{6018, 1}}, {6018, 0}, TermOn, {"indicator 5"}},
    {"on busy other", TermOn, {}, {6018, 7}, TermOn, {"indicator 5"}},
    {"on minute", TermOn, {}, {6012}, TermOn, {"minuteWork"}},
    {"on turn on ignored", TermOn, {}, {6008}, TermOn, {}},
    {"on uncradled ignored", TermOn, {}, {6007}, TermOn, {}},
    {"on critical",
     TermOn,
     {},
     {6005},
     TermOn,
     {"error 520 102", "indicator 7", "speak 138", "suppress", "notifyEnd", "waitEnd", "shutdownPlatform"}},
    {"on critical once", TermOn, {{6005}}, {6005}, TermOn, {}},
    {"on headset low", TermOn, {}, {6037}, TermOn, {"error 525 196"}},
    {"on headset critical", TermOn, {}, {6038}, TermOn, {"error 526 197"}},
    // TermSleep
    {"sleep plus", TermSleep, {}, {6001}, TermSleep, {"send Dialog 6001 p0"}},
    {"sleep turn on",
     TermSleep,
     {},
     {6008},
     TermOn,
     {"indicator 5", "stopBeep", "send Comm 6008 p1", "micMonitor"}},
    {"sleep cradled",
     TermSleep,
     {},
     {6006},
     TermInCharger,
     {"indicator 3", "send Comm 6006 p1", "send Dialog 6006 p0"}},
    {"sleep not busy", TermSleep, {}, {6018, 0}, TermSleep, {"indicator 2"}},
    {"sleep pairing", TermSleep, {}, {6030}, TermSleep, {"send Dialog 6030 p0"}},
    {"sleep auto pairing", TermSleep, {}, {6031}, TermSleep, {"send Dialog 6031 p0"}},
    {"sleep go to sleep ignored", TermSleep, {}, {6009}, TermSleep, {}},
    {"sleep battery low", TermSleep, {}, {6004}, TermSleep, {"error 518 100", "reportProperties"}},
    // TermInCharger
    {"charger plus", TermInCharger, {}, {6001}, TermInCharger, {"send Dialog 6001 p0"}},
    {"charger yellow ignored", TermInCharger, {}, {6000}, TermInCharger, {}},
    {"charger low ignored", TermInCharger, {}, {6004}, TermInCharger, {}},
    {"charger critical", TermInCharger, {}, {6005}, TermInCharger, {"error 517 0"}},
    {"charger uncradled", TermInCharger, {}, {6007}, TermSleep, {"indicator 3", "send Comm 6009 p1"}},
    {"charger hold begin", TermInCharger, {}, {6026}, TermInCharger, {"indicator 3", "deleteMarker"}},
    {"charger hold nested", TermInCharger, {{6026}}, {6026}, TermInCharger, {}},
    {"charger hold end",
     TermInCharger,
     {{6026}},
     {6027},
     TermInCharger,
     {"save", "writeMarker", "indicator 2"}},
    {"charger hold end inner", TermInCharger, {{6026}, {6026}}, {6027}, TermInCharger, {}},
    {"charger not busy held", TermInCharger, {{6026}}, {6018, 0}, TermInCharger, {"indicator 3"}},
    {"charger not busy", TermInCharger, {{6018, 1}}, {6018, 0}, TermInCharger, {"indicator 2"}},
    {"charger firmware", TermInCharger, {}, {6023}, TermFirmwareLoad, firmwareActions},
    // TermTurningOff
    {"off button ignored", TermTurningOff, {}, {6000}, TermTurningOff, {}},
    {"off busy", TermTurningOff, {}, {6018, 1}, TermTurningOff, {"indicator 7"}},
    {"off first ack", TermTurningOff, {}, {6011}, TermTurningOff, {}},
    {"off speech end while awaiting", TermTurningOff, {}, {5008}, TermTurningOff, {}},
    {"off last ack", TermTurningOff, {{6011}, {6011}, {6011}}, {6011}, TermShutDown, {"save", "writeMarker"}},
    {"off shutdown button ignored", TermTurningOff, {}, {6035}, TermTurningOff, {}},
    // TermFirmwareLoad
    {"firmware reset", TermFirmwareLoad, {}, {6025}, TermFirmwareLoad, {"sleep 5000", "restart 0"}},
    {"firmware uncradled", TermFirmwareLoad, {}, {6007}, TermFirmwareLoad, {"sleep 5000", "restart 0"}},
    {"firmware clear flash", TermFirmwareLoad, {}, {6029}, TermFirmwareLoad, {"sleep 5000", "restart 1"}},
    {"firmware turn off",
     TermFirmwareLoad,
     {},
     {6021},
     TermFirmwareLoad,
     {"speak 138", "suppress", "notifyEnd"}},
    {"firmware speech end", TermFirmwareLoad, {}, {5008}, TermShutDown, {}},
    {"firmware last ack", TermFirmwareLoad, {{6011}, {6011}, {6011}}, {6011}, TermFirmwareReady, {}},
    {"firmware ready reset",
     TermFirmwareLoad,
     {{6011}, {6011}, {6011}, {6011}},
     {6025},
     TermFirmwareReady,
     {"sleep 5000", "restart 0"}},
};

TEST_F(PowerStateMachineTest, TableOfStateAndMessage) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps counters such as holds and awaited acknowledgements from
        // leaking into the next one; the fixture's own rig is not used here.
        Rig rig;
        rig.bringTo(c.state);
        for (const Msg& b : c.before)
            rig.send(b.type, b.flag);
        // The preparing messages record actions too, for example the first 6005 in "on critical
        // once" speaks and shuts down. Without this clear they would be compared as well.
        rig.actions.actions.clear();
        rig.send(c.message.type, c.message.flag);
        // Reads the shared record, since that is where other threads get the state.
        EXPECT_EQ(rig.shared.powerState, c.expectedState);
        // Compares the whole list, so an extra action or a changed order fails a row. Logs are not
        // compared here.
        EXPECT_EQ(rig.actions.actions, c.expectedActions);
    }
}

// Both lists are compared exactly, so each value yields a single line in one place: 5 and 8 go to
// the debug log, and 12 goes to the socket-send channel with the tick in front.
TEST_F(PowerStateMachineTest, IndicatorLinesNameTheLedAndFlashingOnesGoToChannel12) {
    actions.now = 4242;
    machine.setIndicator(5);
    machine.setIndicator(8);
    machine.setIndicator(12);
    EXPECT_EQ(actions.actions, (std::vector<std::string>{"indicator 5", "indicator 8", "indicator 12"}));
    EXPECT_EQ(actions.logs, (std::vector<std::string>{"EVENT: GREEN_ON\n", "EVENT: ORANGE_FLASH\n"}));
    EXPECT_EQ(actions.wrenlets, (std::vector<std::string>{"4242: EVENT: GREEN_ORANGE_FLASH\n"}));
    EXPECT_EQ(machine.indicator(), 12);
}

TEST_F(PowerStateMachineTest, ButtonLinesWhileOnAndAsleep) {
    bringTo(TermOn);
    actions.now = 77;
    send(PMS_EVENT_YELLOW_BUTTON);
    send(PMS_EVENT_TURN_ON); // ignored while on
    send(PMS_EVENT_GO_TO_SLEEP);
    send(PMS_EVENT_MINUS_BUTTON);
    // The two wordings end differently in the debug log, the first without a newline and the
    // second with one, whereas the channel lines end in a carriage return and newline in both
    // cases.
    EXPECT_TRUE(actions.logged("EVENT -- Yellow button pressed while TermOn."));
    EXPECT_TRUE(actions.logged("EVENT -- Minus button pressed while sleeping\n"));
    EXPECT_EQ(actions.wrenlets.front(), "77: EVENT -- Yellow button pressed while TermOn.\r\n");
    EXPECT_EQ(actions.wrenlets.back(), "77: EVENT -- Minus button pressed while sleeping\r\n");
}

// Messages that arrive before warnings are enabled are dropped, not queued. The warning state
// stays 0, and after enabling, the single error comes from the new low message; a replayed one
// would add a second entry.
TEST_F(PowerStateMachineTest, BatteryMessagesWaitForWarningsToBeEnabled) {
    bringTo(TermOn, false);
    send(PMS_EVENT_BATTERY_LOW);
    send(PMS_EVENT_BATTERY_CRITICAL);
    EXPECT_TRUE(actions.errors().empty());
    EXPECT_EQ(shared.batteryWarningState, 0u);
    send(PMS_EVENT_ENABLE_BATTERY_WARNINGS);
    EXPECT_TRUE(machine.batteryWarningsEnabled());
    send(PMS_EVENT_BATTERY_LOW);
    EXPECT_EQ(actions.errors(), std::vector<std::string>{"error 518 100"});
    EXPECT_EQ(shared.batteryWarningState, 1u);
}

// --- The power-off handshake -------------------------------------------------------------------

TEST_F(PowerStateMachineTest, PowerOffWaitsForEveryReachedThreadThenWritesTheMarker) {
    // One node out of four refuses the message, so the machine must wait for three
    // acknowledgements. Counting the failed send would leave it waiting for a thread that was
    // never told.
    actions.unreachable = {Node::Phd};
    bringTo(TermOn);
    send(PMS_EVENT_TURN_OFF);
    EXPECT_EQ(machine.acknowledgementsAwaited(), 3);
    EXPECT_EQ(shared.powerState, uint32_t{TermTurningOff});
    send(PMS_EVENT_READY_FOR_TERM_OFF);
    send(PMS_EVENT_READY_FOR_TERM_OFF);
    send(5008); // speech ended; still one thread to hear from
    EXPECT_FALSE(machine.stopRequested());
    // Everything before the last acknowledgement is cleared, which shows that saving and writing
    // the marker belong to that final step, in that order.
    actions.actions.clear();
    send(PMS_EVENT_READY_FOR_TERM_OFF);
    EXPECT_TRUE(machine.stopRequested());
    EXPECT_EQ(shared.powerState, uint32_t{TermShutDown});
    EXPECT_EQ(actions.actions, (std::vector<std::string>{"save", "writeMarker"}));
}

// With nobody to wait for, the machine must stop within the turn-off message itself, as no
// acknowledgement will come to trigger it later. This way out does not save the configuration.
TEST_F(PowerStateMachineTest, PowerOffWithNoThreadReachedEndsAtOnceWithoutWaitingForSpeech) {
    actions.unreachable = {Node::TmplSend, Node::Dialog, Node::Phd, Node::Comm};
    bringTo(TermSleep);
    send(PMS_EVENT_TURN_OFF);
    EXPECT_TRUE(machine.stopRequested());
    EXPECT_EQ(shared.powerState, uint32_t{TermShutDown});
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "save"), 0);
}

// A failed save withholds the marker but must not hold up the power-off. All four nodes are
// reachable here, hence four acknowledgements.
TEST_F(PowerStateMachineTest, PowerOffNotSavedWritesNoMarker) {
    actions.saveSucceeds = false;
    bringTo(TermOn);
    send(PMS_EVENT_TURN_OFF);
    for (int i = 0; i < 4; ++i)
        send(PMS_EVENT_READY_FOR_TERM_OFF);
    EXPECT_TRUE(machine.stopRequested());
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "writeMarker"), 0);
}

// With a timeout of 2 and no acknowledgement, the second minute logs the delay, the third and
// fourth still wait, and the fifth stops the machine. The marker is not written, because the
// handshake never completed.
TEST_F(PowerStateMachineTest, PowerOffTimeoutCutsOffSilentThreads) {
    bringTo(TermSleep); // the sleep transition read EVENT_POWEROFF_READY_TIMEOUT (2)
    send(PMS_EVENT_TURN_OFF);
    minutes(1);
    EXPECT_FALSE(actions.logged("EVCTRL: Delay TERM OFF, Waiting for VQ files to be stored to FLASH"));
    minutes(1);
    EXPECT_TRUE(actions.logged("EVCTRL: Delay TERM OFF, Waiting for VQ files to be stored to FLASH"));
    minutes(2);
    EXPECT_FALSE(machine.stopRequested());
    minutes(1);
    EXPECT_TRUE(machine.stopRequested());
    EXPECT_TRUE(actions.logged("EVCTRL: We Are Powering OFF, Timeout Expired"));
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "writeMarker"), 0);
}

// The platform shutdown is only recorded here, so the machine lives on and can be given a
// turn-off. The actions are cleared in between because the shutdown itself speaks text 138; the
// turn-off must not say it a second time.
TEST_F(PowerStateMachineTest, SpeakOnPowerOffIsClearedBySystemShutdown) {
    bringTo(TermOn);
    send(PMS_EVENT_SHUTDOWN_BUTTON);
    actions.actions.clear();
    send(PMS_EVENT_TURN_OFF);
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "speak 138"), 0);
}

// The old value is put back after the wait, so that the mute covers the whole prompt, and before
// the platform shuts down, after which nothing could restore it. With the default value "0"
// neither setting takes place, as the shutdown rows of the table show.
TEST_F(PowerStateMachineTest, SystemShutdownMutesSupervisorAudioWhileSpeakingAndRestoresIt) {
    actions.supervisor = L"1";
    bringTo(TermStartup);
    send(PMS_EVENT_SHUTDOWN_BUTTON);
    EXPECT_EQ(actions.actions,
              (std::vector<std::string>{"indicator 7", "supervisor 0", "speak 138", "suppress", "notifyEnd",
                                        "waitEnd", "supervisor 1", "shutdownPlatform"}));
}

// --- The two mended faults -----------------------------------------------------------------------

TEST_F(PowerStateMachineTest, CradledWhileOnAndRemovedBeforeSleepLeavesTheCharger) {
    // Leaving the cradle before the dialogue has answered with go-to-sleep must end in TermSleep
    // and clear the flag. If the flag stayed set, the machine would still regard itself as cradled
    // from the powered-on state.
    bringTo(TermOn);
    send(PMS_EVENT_CRADLED);
    EXPECT_TRUE(machine.cradledWhileOn());
    send(PMS_EVENT_UNCRADLED);
    EXPECT_EQ(shared.powerState, uint32_t{TermSleep});
    EXPECT_FALSE(machine.cradledWhileOn());
    // The dialogue's late go-to-sleep does nothing more, and the cradle time-out never fires.
    send(PMS_EVENT_GO_TO_SLEEP);
    // Puts the clock far beyond the 480 powered-on minutes, so a machine that still believed
    // itself in the charger would restart within the ten ticks.
    actions.now = 1000u * 60000u;
    minutes(10);
    EXPECT_EQ(shared.powerState, uint32_t{TermSleep});
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "restart 0"), 0);
}

// The counter is an unsigned 16-bit value, so going below zero would wrap to 65535 and make the
// terminal look busy. The surplus end is reported by an assertion and a snapshot instead, and the
// next start brings the count to 1.
TEST_F(PowerStateMachineTest, MoreOperationEndsThanStartsStayAtZero) {
    bringTo(TermOn);
    send(PMS_EVENT_OPERATION_ENDED);
    EXPECT_EQ(machine.operationsInProgress(), 0);
    EXPECT_EQ(actions.actions, (std::vector<std::string>{"assert numOperationsInProgress > 0", "snapshot"}));
    EXPECT_TRUE(actions.logged("EVENT: numOperationsInProgress decremented to 0"));
    send(PMS_EVENT_OPERATION_STARTED, 1);
    EXPECT_EQ(machine.operationsInProgress(), 1);
    send(PMS_EVENT_OPERATION_ENDED);
    EXPECT_EQ(machine.operationsInProgress(), 0);
}

// --- Charger minutes ----------------------------------------------------------------------------

TEST_F(PowerStateMachineTest, CradleTimeoutRestartsAfterALongPowerOnUnlessHeld) {
    bringTo(TermInCharger);
    // The start tick is left at 0, so now is also the time since power-on. Two conditions must
    // meet for a restart: enough minutes in the cradle, 5 by default, and 480 minutes powered on.
    actions.now = 470u * 60000u; // 475 minutes on after the next five ticks: not yet
    minutes(5);
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "restart 0"), 0);
    send(PMS_EVENT_MAINT_HOLD_BEGIN);
    minutes(5); // 480 minutes on, but held
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "restart 0"), 0);
    send(PMS_EVENT_MAINT_HOLD_END);
    // Minute 481. Ending the hold does not restart anything by itself; the check is made on the
    // next minute tick.
    minutes(1);
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "restart 0"), 1);
    EXPECT_TRUE(actions.logged("Restarting based on cradle timeout after lengthy power on cycle"));
}

// With status -201 the values 1 and 0 written by getIntParam must be discarded. The next test uses
// the same values with status -200 and does restart, so the absence of a restart here shows that
// the defaults were used.
TEST_F(PowerStateMachineTest, ParameterErrorsFallBackToTheDefaultWithTwoLines) {
    actions.paramStatus = -201;
    actions.params["EVENT_CRADLED_TIMEOUT"] = 1;
    actions.params["EVENT_TERM_POWERED_ON_TIMEOUT"] = 0;
    bringTo(TermInCharger);
    minutes(1); // with the (ignored) values 1 and 0 this would restart at once
    EXPECT_TRUE(actions.logged(
        "EVENT CONTROL -- Warning!  PARAM error -201 when reading value for EVENT_CRADLED_TIMEOUT\n"));
    // This line carries the parameter's default, 480, in the place where the line for the first
    // parameter carries a name.
    EXPECT_TRUE(actions.logged("EVENT CONTROL -- Warning!  PARAM error -201 when reading value for 480\n"));
    EXPECT_TRUE(actions.logged("EVENT CONTROL -- Using default value of 5\n"));
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "restart 0"), 0);
}

// Status -200 is not treated as an error: the machine takes whatever getIntParam left in the
// value. With limits of 1 cradled minute and 0 powered-on minutes, the first tick restarts.
TEST_F(PowerStateMachineTest, ParameterNotFoundUsesTheReturnedValue) {
    actions.paramStatus = -200;
    actions.params["EVENT_CRADLED_TIMEOUT"] = 1;
    actions.params["EVENT_TERM_POWERED_ON_TIMEOUT"] = 0;
    bringTo(TermInCharger);
    minutes(1);
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "restart 0"), 1);
}

// --- Battery warning cadence --------------------------------------------------------------------

// The minute (counted from now) of each warning over the next `total` minute ticks.
std::vector<std::pair<int, std::string>> warningTimes(Rig& rig, int total) {
    std::vector<std::pair<int, std::string>> out;
    for (int minute = 1; minute <= total; ++minute) {
        // Clearing before each tick ties every warning to its own minute. Afterwards only the last
        // minute's actions remain in the recording.
        rig.actions.actions.clear();
        rig.minutes(1);
        for (const std::string& e : rig.actions.errors())
            out.emplace_back(minute, e);
    }
    return out;
}

TEST_F(PowerStateMachineTest, TerminalLowWarningsHalveTheirIntervalThenTurnUrgent) {
    bringTo(TermOn); // turn-on read EVENT_PBATT_LOW_WARNING_CYCLE (4)
    send(PMS_EVENT_BATTERY_LOW);
    EXPECT_EQ(actions.errors(), std::vector<std::string>{"error 518 100"});
    const auto times = warningTimes(*this, 9);
    // The interval starts at 4 and halves after each warning: minute 4, then 4 + 2 = 6, then 6 + 1
    // = 7. Once it is down to one minute the text changes from 100 to 101, and the warning repeats
    // every minute.
    EXPECT_EQ(times, (std::vector<std::pair<int, std::string>>{{4, "error 518 100"},
                                                               {6, "error 518 100"},
                                                               {7, "error 519 101"},
                                                               {8, "error 519 101"},
                                                               {9, "error 519 101"}}));
}

// Twelve minutes cover three full intervals of 4. Without a gauge the urgent text would have begun
// at minute 7.
TEST_F(PowerStateMachineTest, WithAGasGaugeTheLowWarningKeepsItsInterval) {
    actions.gasGauge = true;
    bringTo(TermOn);
    send(PMS_EVENT_BATTERY_LOW);
    const auto times = warningTimes(*this, 12);
    EXPECT_EQ(times, (std::vector<std::pair<int, std::string>>{
                         {4, "error 518 100"}, {8, "error 518 100"}, {12, "error 518 100"}}));
}

TEST_F(PowerStateMachineTest, HeadsetCriticalTextFollowsTheServiceAndRetriesWithoutIt) {
    bringTo(TermOn);
    actions.headsetValue = 3;
    send(PMS_EVENT_HEADSET_BATTERY_CRITICAL);
    // Service value 3 selects text 251; value 1 below, like the default 2 in the table, selects
    // 197. The error code is 526 in each case.
    EXPECT_EQ(actions.errors(), std::vector<std::string>{"error 526 251"});
    EXPECT_EQ(shared.headsetBatteryWarning, 3u);
    actions.headsetValue.reset();
    actions.actions.clear();
    minutes(5); // countdown 5 ran out, but no service: nothing said
    EXPECT_TRUE(actions.errors().empty());
    actions.headsetValue = 1;
    minutes(1); // countdown stayed 0: the next tick tries again
    EXPECT_EQ(actions.errors(), std::vector<std::string>{"error 526 197"});
}

// In the charger a critical battery is first only announced, with error 517, which leaves time to
// restore the power. If the state is unchanged at the next minute tick, the warning 520 is spoken
// and the platform is shut down.
TEST_F(PowerStateMachineTest, CriticalInTheChargerThenOnTheNextMinuteShutsDown) {
    bringTo(TermInCharger);
    send(PMS_EVENT_BATTERY_CRITICAL);
    EXPECT_EQ(shared.criticalAnnounced, 1);
    // Checks the wording as well, since the action line records only the code and text id.
    EXPECT_EQ(actions.errorTexts, std::vector<std::string>{"Power Loss in cradle.  Remedy immediately!"});
    actions.actions.clear();
    minutes(1);
    EXPECT_EQ(actions.errors(), std::vector<std::string>{"error 520 102"});
    EXPECT_EQ(std::count(actions.actions.begin(), actions.actions.end(), "shutdownPlatform"), 1);
}

TEST_F(PowerStateMachineTest, SleepActivityResetsTheInactivityCounter) {
    bringTo(TermSleep);
    minutes(3);
    EXPECT_EQ(machine.inactivityMinutes(), 3u);
    // A start message with flag 0 does not count as activity, so the three minutes stand; only
    // flag 1 resets them.
    send(PMS_EVENT_OPERATION_STARTED, 0);
    EXPECT_EQ(machine.inactivityMinutes(), 3u);
    send(PMS_EVENT_OPERATION_STARTED, 1);
    EXPECT_EQ(machine.inactivityMinutes(), 0u);
    // The line holds the value from before the reset, so it has to be logged before the counter is
    // cleared. The match is on the exact text, spelling included.
    EXPECT_TRUE(actions.logged("EVENT_CONTROL -- reseting inactivity counter due to activity = 3\n"));
}

} // namespace
