// Battery runtime status managers of both headset generations, and the battery age helpers.
#include "LoadableModules/OmbraAudio/headset/BatteryAge.h"
#include "LoadableModules/OmbraAudio/headset/Dravo1BatteryRuntimeStatusMgr.h"
#include "LoadableModules/OmbraAudio/headset/Dravo2DefaultBatteryRuntimeStatusMgr.h"
#include "LoadableModules/OmbraAudio/headset/HeadsetBatteryThresholds.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace OmbraAudio;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;

namespace {

[[maybe_unused]] const auto& g_dataRoot = testsupport::processDataRoot();

// The static information's thresholds of a later headset: low, critical, cold low, cold critical,
// cold temperature.
struct HeadsetThresholds {
    uint32_t low, critical, coldLow, coldCritical;
    int32_t coldTemperature;
};
constexpr HeadsetThresholds STATIC_INFO{3400, 3200, 3300, 3000, -10};

struct BatteryCase {
    const char* name;
    int generation;
    const wchar_t* lowOverride;      // configuration text, nullptr: absent
    const wchar_t* criticalOverride; // configuration text, nullptr: absent
    int32_t kind;                    // setHeadsetKind, 0: not called
    std::optional<bool> newCell;     // selectCellThresholds
    bool headsetThresholds;          // setHeadsetThresholds(STATIC_INFO)
    std::optional<int32_t> temperature;
    std::vector<std::pair<uint32_t, int32_t>> voltageToState;
};

std::ostream& operator<<(std::ostream& out, const BatteryCase& c) {
    return out << c.name;
}

// Each test starts and ends without threshold overrides in the configuration.
class OverrideFixture : public ::testing::Test {
protected:
    void SetUp() override { clearOverrides(); }
    void TearDown() override { clearOverrides(); }
    static void clearOverrides() {
        getConfigMgr()->deleteParamFromAllSources(LOW_VOLTAGE_THRESHOLD_KEY);
        getConfigMgr()->deleteParamFromAllSources(CRITICAL_VOLTAGE_THRESHOLD_KEY);
    }
};

class BatteryTable : public OverrideFixture, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryTable, VoltageGivesState) {
    const BatteryCase& c = GetParam();
    if (c.lowOverride)
        getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, LOW_VOLTAGE_THRESHOLD_KEY, c.lowOverride);
    if (c.criticalOverride)
        getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, CRITICAL_VOLTAGE_THRESHOLD_KEY,
                                      c.criticalOverride);

    auto logger = std::make_shared<CapturingLogger>();
    std::unique_ptr<OmbraBatteryRuntimeStatusMgr> manager;
    if (c.generation == 1)
        manager = std::make_unique<Dravo1BatteryRuntimeStatusMgr>(logger);
    else
        manager = std::make_unique<Dravo2DefaultBatteryRuntimeStatusMgr>(logger);
    EXPECT_EQ(0, manager->getBatteryState()) << "no reading yet";

    if (c.kind != 0)
        manager->setHeadsetKind(c.kind);
    if (c.newCell)
        manager->selectCellThresholds(*c.newCell);
    if (c.headsetThresholds)
        manager->setHeadsetThresholds(STATIC_INFO.low, STATIC_INFO.critical, STATIC_INFO.coldLow,
                                      STATIC_INFO.coldCritical, STATIC_INFO.coldTemperature);
    if (c.temperature) {
        manager->setTemperature(*c.temperature);
        EXPECT_EQ(0, manager->getBatteryState()) << "a temperature alone is no reading";
    }
    for (const auto& [millivolts, state] : c.voltageToState) {
        manager->setVoltage(millivolts);
        EXPECT_EQ(millivolts, manager->getVoltage());
        EXPECT_EQ(state, manager->getBatteryState()) << millivolts << " mV";
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothGenerations, BatteryTable,
    ::testing::Values(
        BatteryCase{"FirstGenerationDefaults",
                    1,
                    nullptr,
                    nullptr,
                    0,
                    {},
                    false,
                    {},
                    {{3301, 1}, {3300, 2}, {3101, 2}, {3100, 3}, {1, 3}, {0, 0}}},
        // The second-generation set-up steps are no-ops for the first generation.
        BatteryCase{"FirstGenerationIgnoresHeadsetSetup",
                    1,
                    nullptr,
                    nullptr,
                    3,
                    true,
                    true,
                    -30,
                    {{3301, 1}, {3300, 2}, {3100, 3}}},
        BatteryCase{"FirstGenerationOverrides",
                    1,
                    L"3600",
                    L"3400",
                    0,
                    {},
                    false,
                    {},
                    {{3601, 1}, {3600, 2}, {3401, 2}, {3400, 3}}},
        BatteryCase{"UnreadableOverrideIsNone", 1, L"abc", L"0", 0, {}, false, {}, {{3301, 1}, {3100, 3}}},
        // No static information yet: the low thresholds are 0, so only critical exists.
        BatteryCase{"SecondGenerationBeforeStaticInfo",
                    2,
                    nullptr,
                    nullptr,
                    0,
                    {},
                    false,
                    {},
                    {{3151, 1}, {3150, 3}, {0, 0}}},
        BatteryCase{"Kind2OldCellWarm",
                    2,
                    nullptr,
                    nullptr,
                    2,
                    false,
                    false,
                    20,
                    {{3261, 1}, {3260, 2}, {3151, 2}, {3150, 3}}},
        BatteryCase{"Kind2OldCellFreezing",
                    2,
                    nullptr,
                    nullptr,
                    2,
                    false,
                    false,
                    -20,
                    {{3221, 1}, {3220, 2}, {3151, 2}, {3150, 3}}},
        BatteryCase{"Kind2NewCellWarm", 2, nullptr, nullptr, 2, true, false, 20, {{3501, 1}, {3500, 2}}},
        BatteryCase{"Kind2NewCellFreezing", 2, nullptr, nullptr, 2, true, false, -16, {{3401, 1}, {3400, 2}}},
        // The cold limit is -15 until the headset gives one: -15 itself is not below it.
        BatteryCase{"Kind2NewCellAtDefaultColdLimit", 2, nullptr, nullptr, 2, true, false, -15, {{3401, 2}}},
        BatteryCase{"Kind3HeadsetThresholdsBelowColdLimit",
                    2,
                    nullptr,
                    nullptr,
                    3,
                    {},
                    true,
                    -11,
                    {{3301, 1}, {3300, 2}, {3100, 2}, {3001, 2}, {3000, 3}}},
        BatteryCase{"Kind3HeadsetThresholdsAtColdLimit",
                    2,
                    nullptr,
                    nullptr,
                    3,
                    {},
                    true,
                    -10,
                    {{3401, 1}, {3400, 2}, {3201, 2}, {3200, 3}, {3100, 3}}},
        BatteryCase{"Kind3TemperatureUnknownUsesNormalPair",
                    2,
                    nullptr,
                    nullptr,
                    3,
                    {},
                    true,
                    {},
                    {{3401, 1}, {3400, 2}, {3200, 3}}},
        // A low override survives the cell choice and the headset's thresholds; the critical
        // thresholds and the cold limit still come from the headset.
        BatteryCase{"LowOverrideKeptCriticalFromHeadset",
                    2,
                    L"3600",
                    nullptr,
                    3,
                    false,
                    true,
                    -11,
                    {{3601, 1}, {3600, 2}, {3001, 2}, {3000, 3}}},
        BatteryCase{"LowOverrideKeptWarm",
                    2,
                    L"3600",
                    nullptr,
                    3,
                    true,
                    true,
                    20,
                    {{3601, 1}, {3600, 2}, {3201, 2}, {3200, 3}}},
        BatteryCase{"CriticalOverrideKeptLowFromHeadset",
                    2,
                    nullptr,
                    L"3300",
                    3,
                    {},
                    true,
                    -11,
                    {{3301, 1}, {3300, 3}}},
        // Kind 2 is critical at the normal-temperature critical threshold even when freezing,
        // where kind 3 (Kind3HeadsetThresholdsBelowColdLimit) is only low.
        BatteryCase{"Kind2CriticalAtNormalThresholdWhenFreezing",
                    2,
                    nullptr,
                    nullptr,
                    2,
                    {},
                    true,
                    -11,
                    {{3301, 1}, {3201, 2}, {3200, 3}, {3100, 3}}}),
    [](const ::testing::TestParamInfo<BatteryCase>& info) { return std::string(info.param.name); });

using BatteryLogs = OverrideFixture;

TEST_F(BatteryLogs, ConstructionNamesThresholdsAndOverrides) {
    auto logger = std::make_shared<CapturingLogger>();
    Dravo1BatteryRuntimeStatusMgr first(logger);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Using DRAVO 1 low battery thresholds"));
    EXPECT_EQ(0u, logger->count(L"overridden"));

    getConfigMgr()->setIntParam(CONFIG_SOURCE_CONFIG_TEMP, LOW_VOLTAGE_THRESHOLD_KEY, 3600);
    getConfigMgr()->setIntParam(CONFIG_SOURCE_CONFIG_TEMP, CRITICAL_VOLTAGE_THRESHOLD_KEY, 3350);
    logger->clear();
    Dravo2DefaultBatteryRuntimeStatusMgr second(logger);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Using DRAVO headset low battery thresholds"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"DRAVO low battery threshold overridden to: 3600"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"DRAVO critical battery threshold overridden to: 3350"));

    // Overridden kinds log nothing when the headset's values arrive; the cold limit always does.
    logger->clear();
    second.selectCellThresholds(true);
    second.setHeadsetThresholds(3400, 3200, 3300, 3000, -10);
    EXPECT_EQ(0u, logger->count(L"battery threshold"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L" Setting DRAVO low temperature threshold dynamically to ::-10"));

    // A logger that is off suppresses the lines and nothing else.
    auto silent = std::make_shared<CapturingLogger>(false);
    Dravo1BatteryRuntimeStatusMgr quiet(silent);
    quiet.setVoltage(3550);
    EXPECT_EQ(2, quiet.getBatteryState());
    EXPECT_TRUE(silent->records().empty());
}

// A static information answer as the headset sends it: the battery serial number at bytes 22-37,
// the thresholds (low, critical, cold low, cold critical, cold temperature) at 64-73.
DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket staticInfo(const char* batterySerial) {
    std::array<uint8_t, 74> bytes{};
    bytes[0] = 74;
    std::memcpy(&bytes[22], batterySerial, std::strlen(batterySerial));
    const uint16_t thresholds[] = {3400, 3200, 3300, 3000, static_cast<uint16_t>(-10)};
    for (size_t i = 0; i < 5; ++i) {
        bytes[64 + 2 * i] = static_cast<uint8_t>(thresholds[i] & 0xFF);
        bytes[65 + 2 * i] = static_cast<uint8_t>(thresholds[i] >> 8);
    }
    DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket info{};
    DRVCOMM_Library::copyUpTo(info, bytes.data(), bytes.size());
    return info;
}

TEST_F(BatteryLogs, StaticInformationChoosesThresholdsByHardware) {
    struct Case {
        uint16_t hardware;
        const char* serial;
        int32_t kind;
        int32_t temperature;
        std::vector<std::pair<uint32_t, int32_t>> voltageToState;
    };
    const Case cases[] = {
        // Hardware 0x0200: the cell's thresholds; the headset's own are not used.
        {0x0200, "BP2-00017-10", 2, 20, {{3501, 1}, {3500, 2}, {3401, 2}, {3150, 3}}},
        {0x0200, "BP2-00017-09", 2, 20, {{3261, 1}, {3260, 2}}},
        {0x0200, "BP2-00017-09", 2, -20, {{3221, 1}, {3220, 2}}},
        // Other hardware: the headset's thresholds and cold temperature.
        {0x0300, "BP2-00017-10", 3, 20, {{3401, 1}, {3400, 2}, {3201, 2}, {3200, 3}}},
        {0x0300, "BP2-00017-10", 3, -11, {{3301, 1}, {3300, 2}, {3001, 2}, {3000, 3}}},
        {0x0300, "BP2-00017-10", 3, -10, {{3301, 2}, {3100, 3}}},
    };
    auto logger = std::make_shared<CapturingLogger>();
    for (const Case& c : cases) {
        Dravo2DefaultBatteryRuntimeStatusMgr manager(logger);
        EXPECT_EQ(c.kind, applyHeadsetBatteryThresholds(manager, c.hardware, staticInfo(c.serial), logger));
        manager.setTemperature(c.temperature);
        for (const auto& [millivolts, state] : c.voltageToState) {
            manager.setVoltage(millivolts);
            EXPECT_EQ(state, manager.getBatteryState())
                << std::hex << c.hardware << std::dec << " " << c.serial << " " << c.temperature << " C "
                << millivolts << " mV";
        }
    }
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L" Setting DRAVO low temperature threshold dynamically to ::-10"));
}

TEST(BatteryAge, VerdictByAgeInWholeDays) {
    constexpr uint32_t NOW = 1700000000;
    constexpr uint32_t DAY = 86400;
    struct Case {
        uint32_t firstUse;
        int32_t soon, now;
        int32_t verdict;
    };
    const Case cases[] = {
        {NOW - 400 * DAY, 365, 730, 1},
        {NOW - 731 * DAY, 365, 730, 2},
        {NOW - 730 * DAY - DAY / 2, 365, 730, 1}, // 730.5 days: 730 whole days, not above 730
        {NOW - 365 * DAY, 365, 730, 0},
        {NOW - 366 * DAY + 1, 365, 730, 0}, // 365.99 days
        {NOW + 10 * DAY, 365, 730, 0},      // a date after the clock
        {0, 365, 730, 0},                   // the headset has none
        {0, -1, -1, 0},
        {NOW - 900 * DAY, -1, 730, 3},
        {NOW - 900 * DAY, 365, -1, 3},
    };
    auto logger = std::make_shared<CapturingLogger>();
    for (const Case& c : cases)
        EXPECT_EQ(c.verdict, batteryAgeVerdict(c.firstUse, NOW, c.soon, c.now, logger))
            << c.firstUse << " " << c.soon << " " << c.now;
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"First use date of: " + std::to_wstring(NOW - 731 * DAY) +
                                                L" and critical threshold of: 730 exceeds current date: " +
                                                std::to_wstring(NOW)));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"First use date of: " + std::to_wstring(NOW - 400 * DAY) +
                                                L" and warning threshold of: 365 exceeds current date: " +
                                                std::to_wstring(NOW)));
}

TEST(BatteryAge, FirstUseDateProposal) {
    constexpr uint32_t NOW = 1700000000;
    struct Case {
        uint32_t firstUse;
        int32_t soon, now;
        bool setInThisConnection;
        uint32_t clock;
        uint32_t proposal;
    };
    const Case cases[] = {
        {0, 365, 730, false, NOW, NOW},        // no date in the headset: write the clock
        {1, 365, 730, false, NOW, 1},          // nothing known yet
        {1500000000, 365, 730, false, NOW, 1}, // the headset has a date
        {NOW - 100, 365, 730, true, NOW, NOW}, // written in this connection: again
        {0, -1, 730, false, NOW, 1},           // ages not received
        {0, 365, -1, false, NOW, 1},
        {0, 365, 730, false, 1000000000, 1}, // a clock before 2012
        {0, 365, 730, false, 1325376000 + 86400, 1325376000 + 86400},
    };
    auto logger = std::make_shared<CapturingLogger>();
    for (const Case& c : cases)
        EXPECT_EQ(c.proposal,
                  proposeFirstUseDate(c.clock, c.firstUse, c.soon, c.now, c.setInThisConnection, logger))
            << c.firstUse << " " << c.soon << " " << c.now << " " << c.setInThisConnection << " " << c.clock;
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG,
                            L"Can't set first use, don't have valid thresholds: replace soon "
                            L"(days): -1 replace now (days): 730"));
    EXPECT_EQ(1u, logger->count(L"Current date of: 1000000000 exceeds earliest date possible: "));
}

TEST(BatteryAge, CellRevisionFromSerialNumber) {
    const std::pair<const wchar_t*, bool> cases[] = {
        // Leading digits of the last two characters only: "1A" reads as 1, "A1" as 0.
        {L"BAT000123409", false},
        {L"BAT000123410", true},
        {L"BAT000123499", true},
        {L"BAT0001234AB", false},
        {L"BAT00012341A", false},
        {L"BAT0001234A1", false},
        {L"7", false},
        {L"12", true},
        {L"", false},
    };
    auto logger = std::make_shared<CapturingLogger>();
    for (const auto& [serial, isNew] : cases)
        EXPECT_EQ(isNew, batteryCellIsNew(serial, logger)) << std::wstring(serial).size();
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L" Unable to read battery serial number"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L" Battery pack revision corresponds to new battery cell"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L" Battery pack revision corresponds to old battery cell"));
}

} // namespace
