// The headset interface's power-management service against the headset simulator: battery states
// of both generations, power listener notifications, and the battery age written to the headset.
#include "LoadableModules/OmbraAudio/interface/tests/InterfaceRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace {

using namespace interfacetest;
using PowerService = DidaruzuDovodoro::OmbraPowerMgmtServiceV1;
using Change = std::pair<int32_t, int32_t>;
using Changes = std::vector<Change>;

constexpr uint32_t SECONDS_PER_DAY = 86400;

// Records every state change; optionally throws afterwards (a std::exception or not).
class RecordingPowerListener : public DidaruzuDovodoro::OmbraPowerMgmtEventHandler {
public:
    enum class Throw { NOTHING, STD_EXCEPTION, OTHER };
    explicit RecordingPowerListener(Throw throwing = Throw::NOTHING) : m_throwing(throwing) {}

    void onStateChange(int32_t oldState, int32_t newState) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changes.emplace_back(oldState, newState);
        }
        m_changed.notify_all();
        if (m_throwing == Throw::STD_EXCEPTION)
            throw std::runtime_error("listener failure");
        if (m_throwing == Throw::OTHER)
            throw 7;
    }
    Changes changes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }
    bool waitForCount(size_t n, std::chrono::milliseconds bound = 10s) {
        return waitUntil(m_mutex, m_changed, bound, [&] { return m_changes.size() >= n; });
    }

private:
    const Throw m_throwing;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Changes m_changes;
};

std::string hexWord(uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%02X%02X", value & 0xFF, value >> 8);
    return text;
}

// The 20 bytes of a status answer after its header: sidetone (wire level 0..65535), features,
// gain, volume, a spare word, input and output rates, a spare word, battery millivolts, a spare.
std::string statusPayload(uint16_t millivolts, uint16_t inputGain = 8, uint16_t sidetoneWire = 0,
                          uint16_t volume = 5) {
    return hexWord(sidetoneWire) + hexWord(0) + hexWord(inputGain) + hexWord(volume) + hexWord(0) +
           hexWord(11025) + hexWord(11025) + hexWord(0) + hexWord(millivolts) + hexWord(0);
}

std::string runtimePayload(uint16_t millivolts, int8_t celsius, uint8_t hours) {
    char text[5];
    std::snprintf(text, sizeof text, "%02X%02X", static_cast<uint8_t>(celsius), hours);
    return hexWord(millivolts) + text;
}

// Sends headset answers (name, payload) in one write, as solicited responses.
bool sendAnswers(headsetsimtest::HeadsetSim& sim,
                 const std::vector<std::pair<std::string, std::string>>& answers) {
    std::string packets;
    for (const auto& [name, payload] : answers) {
        if (!packets.empty())
            packets += ", ";
        packets += R"({"response": ")" + name + R"(", "payload": ")" + payload + R"("})";
    }
    return sim.commandOk(R"({"cmd": "send", "packets": [)" + packets + "]}");
}
bool sendStatus(headsetsimtest::HeadsetSim& sim, uint16_t millivolts) {
    return sendAnswers(sim, {{"GETSTAT_RESPONSE", statusPayload(millivolts)}});
}

// What the headset reports in its static information before the terminal connects. The control
// socket takes one request a line.
bool setStaticInfo(headsetsimtest::HeadsetSim& sim, std::string valuesJson) {
    std::replace(valuesJson.begin(), valuesJson.end(), '\n', ' ');
    return sim.commandOk(R"({"cmd": "set", "values": )" + valuesJson + "}");
}

// The clock the interface reads: time() may come from the coarse clock, a tick behind it.
uint32_t nowUtc() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// The journal lines of commands the headset received with this code, from line index from.
std::vector<std::string> commandsReceived(headsetsimtest::HeadsetSim& sim, const std::string& code,
                                          size_t from = 0) {
    std::vector<std::string> found;
    const std::vector<std::string> lines = sim.journal();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("\"dir\": \"in\"") != std::string::npos &&
            lines[i].find("\"code\": \"" + code + "\"") != std::string::npos)
            found.push_back(lines[i]);
    return found;
}

// A number field of a journal line's decoded fields ("date", "value"); -1 when absent.
int64_t journalField(const std::string& line, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(line, match, std::regex("\"" + name + "\": (-?[0-9]+)")))
        return -1;
    return std::stoll(match[1]);
}

// Waits until the n-th command with this code has been received; its line.
std::optional<std::string> waitForNthCommand(headsetsimtest::HeadsetSim& sim, const std::string& code,
                                             size_t n) {
    std::optional<std::string> line;
    pollUntil(10s, [&] {
        const auto found = commandsReceived(sim, code);
        if (found.size() < n)
            return false;
        line = found[n - 1];
        return true;
    });
    return line;
}

// Waits until the interface's last battery reading is the given one (the answer was handled).
bool waitForLevel(InterfaceRig& rig, uint16_t millivolts) {
    return pollUntil(10s, [&] { return rig.oai->getBatteryLevel() == millivolts; });
}

// ---- Battery state ----

// A second-generation headset with its own thresholds (hardware other than 0x0200): the state
// follows voltage and temperature; only changes notify, and a reading of 0 mV never does.
TEST(PowerBatteryStateTest, SecondGenerationFollowsVoltageAndTemperature) {
    RigOptions options;
    options.simulatorArguments = {"--battery-status", "3650"};
    InterfaceRig rig(options);
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    // Normal: low 3600, critical 3400; below 0 degrees: low 3700, critical 3500.
    ASSERT_TRUE(setStaticInfo(rig.sim, R"({"lowThreshold": 3600, "criticalThreshold": 3400,
        "coldLowThreshold": 3700, "coldCriticalThreshold": 3500, "coldTemperature": 0})"));
    rig.create();
    EXPECT_EQ(rig.oai->getBatteryState(), PowerService::UNKNOWN);
    EXPECT_EQ(rig.oai->getBatteryLevel(), 0);
    auto listener = std::make_shared<RecordingPowerListener>();
    rig.oai->registerPowerStatusListener(listener);
    ASSERT_TRUE(rig.pairAndConnect());

    // The status answer of the set-up came before the headset's thresholds.
    EXPECT_EQ(rig.oai->getHeadsetGeneration(), PowerService::GENERATION_3);
    EXPECT_EQ(rig.oai->getBatteryLevel(), 3650);
    EXPECT_EQ(rig.oai->getBatteryState(), PowerService::NORMAL);
    EXPECT_EQ(listener->changes(), (Changes{{0, 1}}));

    // Cold: the freezing thresholds apply without a new voltage.
    ASSERT_TRUE(sendAnswers(rig.sim, {{"RUNTIME_INFO", runtimePayload(3650, -5, 7)}}));
    ASSERT_TRUE(listener->waitForCount(2));
    EXPECT_EQ(rig.oai->getBatteryState(), PowerService::LOW);
    EXPECT_TRUE(
        rig.logged(L"Received runtime info from the headset:  mV capacity remaining: 3650 temp (C): -5 "
                   L"runtime hrs since last charge: 7"));

    // Repeated readings notify once, at the change.
    ASSERT_TRUE(sendAnswers(rig.sim, {{"GETSTAT_RESPONSE", statusPayload(3650)},
                                      {"GETSTAT_RESPONSE", statusPayload(3650)},
                                      {"GETSTAT_RESPONSE", statusPayload(3450)},
                                      {"GETSTAT_RESPONSE", statusPayload(3450)}}));
    ASSERT_TRUE(listener->waitForCount(3));
    // 0 mV: no reading, no notification; the next reading reports from 0.
    ASSERT_TRUE(sendStatus(rig.sim, 0));
    ASSERT_TRUE(waitForLevel(rig, 0));
    EXPECT_EQ(rig.oai->getBatteryState(), PowerService::UNKNOWN);
    ASSERT_TRUE(sendStatus(rig.sim, 3800));
    ASSERT_TRUE(listener->waitForCount(4));
    EXPECT_EQ(rig.oai->getBatteryState(), PowerService::NORMAL);
    EXPECT_EQ(listener->changes(), (Changes{{0, 1}, {1, 2}, {2, 3}, {0, 1}}));

    // The disconnection drops the manager and tells the listeners (0, 0).
    rig.oai->disconnectHeadset(true);
    ASSERT_TRUE(listener->waitForCount(5));
    EXPECT_EQ(listener->changes().back(), Change(0, 0));
    EXPECT_EQ(rig.oai->getBatteryState(), PowerService::UNKNOWN);
    EXPECT_EQ(rig.oai->getBatteryLevel(), 0);
    EXPECT_EQ(rig.oai->getHeadsetGeneration(), PowerService::GENERATION_3);
}

// Hardware 0x0200 takes the low thresholds of the cell its battery serial number names
// (revision 10 or more: new cell, low 3500 mV; else old cell, low 3260 mV).
TEST(PowerBatteryStateTest, CellRevisionChoosesLowThreshold) {
    struct Row {
        const char* batterySerial;
        int32_t stateAt3400;
    };
    for (const Row& row : {Row{"BAT0009", PowerService::NORMAL}, Row{"BAT0010", PowerService::LOW},
                           Row{"BATXXAB", PowerService::NORMAL}}) {
        SCOPED_TRACE(row.batterySerial);
        RigOptions options;
        options.simulatorArguments = {"--hardware-version", "0x0200",           "--battery-serial",
                                      row.batterySerial,    "--battery-status", "3400"};
        InterfaceRig rig(options);
        ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
        ASSERT_TRUE(rig.pairAndConnect());
        EXPECT_EQ(rig.oai->getHeadsetGeneration(), PowerService::GENERATION_2);
        // New thresholds show with the next reading.
        ASSERT_TRUE(sendStatus(rig.sim, 3401));
        ASSERT_TRUE(waitForLevel(rig, 3401));
        EXPECT_EQ(rig.oai->getBatteryState(), row.stateAt3400);
    }
}

// A first-generation headset (protocol below 2.0) gets the fixed thresholds 3300/3100 mV. The
// interface refuses it after its configuration answer; with no paired address nothing changes
// identity, so the session lives until the initial answers time out and takes these readings.
TEST(PowerBatteryStateTest, FirstGenerationFixedThresholds) {
    RigOptions options;
    options.simulatorArguments = {"--protocol-version", "0x0104", "--battery-status", "0"};
    options.timings.initialAnswersMs = 60000;
    InterfaceRig rig(options);
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.create();
    auto listener = std::make_shared<RecordingPowerListener>();
    rig.oai->registerPowerStatusListener(listener);
    rig.startRunLoop();
    rig.oai->setPairingRequired(false);
    rig.oai->setCommChannel(std::static_pointer_cast<CommChannelV1>(rig.channel));
    ASSERT_TRUE(
        pollUntil(10s, [&] { return rig.oai->getHeadsetGeneration() == PowerService::GENERATION_1; }));
    // The set-up's own status answer (0 mV) went out before the readings below.
    ASSERT_TRUE(rig.sim.waitForJournal({"\"dir\": \"out\"", "\"code\": \"GETSTAT_RESPONSE\""}));

    struct Row {
        uint16_t millivolts;
        int32_t state;
    };
    for (const Row& row : {Row{3301, 1}, Row{3300, 2}, Row{3101, 2}, Row{3100, 3}, Row{0, 0}, Row{3301, 1}}) {
        SCOPED_TRACE(row.millivolts);
        ASSERT_TRUE(sendStatus(rig.sim, row.millivolts));
        ASSERT_TRUE(waitForLevel(rig, row.millivolts));
        EXPECT_EQ(rig.oai->getBatteryState(), row.state);
    }
    EXPECT_EQ(listener->changes(), (Changes{{0, 1}, {1, 2}, {2, 3}, {0, 1}}));
}

// The status answer also carries gain, sidetone and volume; a reported gain outside 1..15 is
// clamped (0 would index below the gain table) and a sidetone level above 1 % means sidetone on.
TEST(PowerBatteryStateTest, StatusAnswerSetsAudioValues) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    ASSERT_TRUE(rig.pairAndConnect());
    const auto gainReported = [&](uint16_t gain, uint16_t sidetoneWire, uint16_t millivolts) {
        EXPECT_TRUE(
            sendAnswers(rig.sim, {{"GETSTAT_RESPONSE", statusPayload(millivolts, gain, sidetoneWire, 9)}}));
        EXPECT_TRUE(waitForLevel(rig, millivolts));
        return rig.oai->getInputGain();
    };
    const float lowest = gainReported(1, 0, 3701);
    EXPECT_FALSE(rig.oai->isSidetoneEnabled());
    EXPECT_EQ(rig.oai->getOutputVolume(), 9);
    const float highest = gainReported(15, 65535, 3702);
    EXPECT_TRUE(rig.oai->isSidetoneEnabled());
    EXPECT_NE(lowest, highest);
    EXPECT_EQ(gainReported(0, 0, 3703), lowest);
    EXPECT_EQ(gainReported(22, 0, 3704), highest);
}

// ---- Power status listeners ----

// One entry per object; a listener that throws (of either kind) is logged, stays registered and
// does not keep the others from being told; an expired or unregistered listener hears nothing.
TEST(PowerListenerTest, RegistrationAndThrowingListeners) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.create();
    auto quiet = std::make_shared<RecordingPowerListener>();
    auto throwsStd = std::make_shared<RecordingPowerListener>(RecordingPowerListener::Throw::STD_EXCEPTION);
    auto throwsOther = std::make_shared<RecordingPowerListener>(RecordingPowerListener::Throw::OTHER);
    auto removed = std::make_shared<RecordingPowerListener>();
    auto neverRegistered = std::make_shared<RecordingPowerListener>();
    for (const auto& listener : {quiet, quiet, throwsStd, throwsOther, removed})
        rig.oai->registerPowerStatusListener(listener);
    rig.oai->unregisterPowerStatusListener(removed);
    rig.oai->unregisterPowerStatusListener(neverRegistered);
    {
        auto expired = std::make_shared<RecordingPowerListener>();
        rig.oai->registerPowerStatusListener(expired);
    }
    ASSERT_TRUE(rig.pairAndConnect()); // the set-up's status answer reports 0 mV
    ASSERT_TRUE(sendStatus(rig.sim, 3000));
    ASSERT_TRUE(quiet->waitForCount(1));
    ASSERT_TRUE(sendStatus(rig.sim, 0));
    ASSERT_TRUE(waitForLevel(rig, 0));
    ASSERT_TRUE(sendStatus(rig.sim, 3900));
    ASSERT_TRUE(quiet->waitForCount(2));
    rig.oai->disconnectHeadset(true);
    for (const auto& listener : {quiet, throwsStd, throwsOther})
        ASSERT_TRUE(listener->waitForCount(3));

    const Changes expected{{0, 1}, {0, 1}, {0, 0}};
    EXPECT_EQ(quiet->changes(), expected);
    EXPECT_EQ(throwsStd->changes(), expected);
    EXPECT_EQ(throwsOther->changes(), expected);
    EXPECT_TRUE(removed->changes().empty());
    EXPECT_TRUE(neverRegistered->changes().empty());
    EXPECT_EQ(rig.logCount(L"notifyPowerStatusListeners: listener threw exception on onStateChange(0, 1)"),
              4u);
    // A listener records its call before it throws: the log line follows.
    EXPECT_TRUE(rig.waitForLog(
        L"privateRunThreadDisconnect: listener threw exception on onStateChange: listener failure"));
    EXPECT_TRUE(
        rig.waitForLog(L"privateRunThreadDisconnect: listener threw unknown exception on onStateChange."));
}

// ---- Battery age ----

// The verdict on a headset that has a first-use date is written into it and replaces the
// headset's health code in the headset information; the date itself is left alone.
TEST(PowerBatteryAgeTest, VerdictFromFirstUseDate) {
    struct Row {
        uint32_t daysAgo;
        int32_t verdict;
    };
    for (const Row& row : {Row{400, 1}, Row{731, 2}, Row{365, 0}}) {
        SCOPED_TRACE(row.daysAgo);
        InterfaceRig rig;
        ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
        const uint32_t firstUse = nowUtc() - row.daysAgo * SECONDS_PER_DAY;
        ASSERT_TRUE(setStaticInfo(rig.sim, R"({"firstUse": )" + std::to_string(firstUse) +
                                               R"(, "healthCode": 7, "batterySerial": "BAT0042"})"));
        rig.create();
        rig.oai->setBatteryReplacementThresholds(365, 730); // kept until a session exists
        ASSERT_TRUE(rig.pairAndConnect());
        const auto health = waitForNthCommand(rig.sim, "SET_BATT_STATUS", 1);
        ASSERT_TRUE(health);
        EXPECT_EQ(journalField(*health, "value"), row.verdict);
        HeadsetInfo info;
        ASSERT_TRUE(rig.oai->getHeadsetInfo(info));
        EXPECT_TRUE(info.batteryHealthCodeValid);
        EXPECT_EQ(info.batteryHealthCode, static_cast<uint32_t>(row.verdict));
        EXPECT_EQ(info.battFirstUseDateUtc, firstUse);
        EXPECT_EQ(info.batterySerialNumber, "BAT0042");
        EXPECT_TRUE(commandsReceived(rig.sim, "SET_FIRST_USE").empty());
    }
}

// Without the replacement ages nothing is written for a headset with a date, and its own health
// code shows; once the ages come, the verdict is sent.
TEST(PowerBatteryAgeTest, UnknownAgesLeaveHealthCodeAlone) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    const uint32_t firstUse = nowUtc() - 10 * SECONDS_PER_DAY;
    ASSERT_TRUE(
        setStaticInfo(rig.sim, R"({"firstUse": )" + std::to_string(firstUse) +
                                   R"(, "healthCode": 7, "chargerPlacements": 12, "hoursInCharger": 34,
                                           "hoursInUse": 56, "warningMinutes": 78})"));
    ASSERT_TRUE(rig.pairAndConnect());
    HeadsetInfo info;
    ASSERT_TRUE(rig.oai->getHeadsetInfo(info));
    EXPECT_EQ(info.batteryHealthCode, 7u);
    EXPECT_EQ(info.timesBatteryPlacedInCharger, 12u);
    EXPECT_EQ(info.battHoursInCharger, 34u);
    EXPECT_EQ(info.battHoursInUse, 56u);
    EXPECT_EQ(info.averageWarningTimeInMinutes, 78u);
    EXPECT_EQ(info.battFirstUseDateUtc, firstUse);

    rig.oai->setBatteryReplacementThresholds(365, 730);
    const auto health = waitForNthCommand(rig.sim, "SET_BATT_STATUS", 1);
    ASSERT_TRUE(health);
    EXPECT_EQ(journalField(*health, "value"), 0);
    // The one status command is the one after the ages came.
    EXPECT_EQ(commandsReceived(rig.sim, "SET_BATT_STATUS").size(), 1u);
    EXPECT_TRUE(commandsReceived(rig.sim, "SET_FIRST_USE").empty());
    ASSERT_TRUE(rig.oai->getHeadsetInfo(info));
    EXPECT_EQ(info.batteryHealthCode, 0u);
    EXPECT_TRUE(
        rig.logged(L"Received battery warning threshold (days): 365 and critical threshold (days): 730"));
}

// A headset without a first-use date: good (0) is sent at once; when the ages come the current
// time is written as its first use, once per connection; a new connection writes it again.
TEST(PowerBatteryAgeTest, FirstUseDateWrittenOncePerConnection) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    ASSERT_TRUE(setStaticInfo(rig.sim, R"({"firstUse": 0, "healthCode": 7})"));
    ASSERT_TRUE(rig.pairAndConnect());
    auto health = waitForNthCommand(rig.sim, "SET_BATT_STATUS", 1);
    ASSERT_TRUE(health);
    EXPECT_EQ(journalField(*health, "value"), 0);
    HeadsetInfo info;
    ASSERT_TRUE(rig.oai->getHeadsetInfo(info));
    EXPECT_EQ(info.batteryHealthCode, 0u);
    EXPECT_TRUE(
        rig.logged(L"Can't set first use, don't have valid thresholds: replace soon (days): -1 replace "
                   L"now (days): -1"));

    const uint32_t before = nowUtc();
    rig.oai->setBatteryReplacementThresholds(365, 730);
    const auto firstUse = waitForNthCommand(rig.sim, "SET_FIRST_USE", 1);
    ASSERT_TRUE(firstUse);
    EXPECT_GE(journalField(*firstUse, "date"), before);
    EXPECT_LE(journalField(*firstUse, "date"), nowUtc());
    health = waitForNthCommand(rig.sim, "SET_BATT_STATUS", 2);
    ASSERT_TRUE(health);
    EXPECT_EQ(journalField(*health, "value"), 0);

    // The verdict is sent again; the date is not moved.
    rig.oai->setBatteryReplacementThresholds(365, 730);
    ASSERT_TRUE(waitForNthCommand(rig.sim, "SET_BATT_STATUS", 3));
    EXPECT_EQ(commandsReceived(rig.sim, "SET_FIRST_USE").size(), 1u);

    // The headset still reports no date on the next connection: it is written again.
    const size_t mark = rig.sim.journal().size();
    ASSERT_TRUE(rig.oai->restartConnection());
    ASSERT_TRUE(rig.sim.waitForCommand("SET_FIRST_USE", mark));
    EXPECT_TRUE(rig.waitForState(OmbraAudio::CONNECTED));
}

// ---- Link status ----

TEST(PowerLinkStatusTest, LoggedWithSignedRssi) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    ASSERT_TRUE(rig.pairAndConnect());
    ASSERT_TRUE(sendAnswers(rig.sim, {{"LINK_STATUS", "0AC864FBF6F1"}}));
    EXPECT_TRUE(rig.waitForLog(L"DRAVO link status | quality low: 10 quality high: 200 quality avg: 100 RSSI "
                               L"low: -5 RSSI high: -10 RSSI avg: -15"));
}

} // namespace
