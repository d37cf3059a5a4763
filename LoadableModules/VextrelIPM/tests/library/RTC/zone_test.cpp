// The zone record from tzdata, checked against zdump, and the daylight decision at the edges of
// each change; the calendar rules under it.
#include "lib_vextrel/RTC/RTC.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_INFO;

namespace {

const std::map<std::string, int> kMonths = {{"Jan", 1}, {"Feb", 2},  {"Mar", 3},  {"Apr", 4},
                                            {"May", 5}, {"Jun", 6},  {"Jul", 7},  {"Aug", 8},
                                            {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
const std::map<std::string, int> kDays = {{"Sun", 0}, {"Mon", 1}, {"Tue", 2}, {"Wed", 3},
                                          {"Thu", 4}, {"Fri", 5}, {"Sat", 6}};

// One side of a zdump change line: the local time, the flag and the offset.
struct Local {
    SYSTEMTIME time{};
    int dayOfWeek = 0;
    bool dst = false;
    long gmtoff = 0;
};

// "<zone>  Sun Mar 10 06:59:59 2024 UT = Sun Mar 10 01:59:59 2024 EST isdst=0 gmtoff=-18000"
bool parseLine(const std::string& line, Local& local) {
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos || line.find("NULL") != std::string::npos)
        return false;
    std::istringstream in(line.substr(equals + 3));
    std::string day, month, clock, name, isdst, gmtoff;
    int date = 0, year = 0;
    in >> day >> month >> date >> clock >> year >> name >> isdst >> gmtoff;
    int h = 0, m = 0, s = 0;
    if (std::sscanf(clock.c_str(), "%d:%d:%d", &h, &m, &s) != 3)
        return false;
    local.time = SYSTEMTIME{static_cast<uint16_t>(year),
                            static_cast<uint16_t>(kMonths.at(month)),
                            static_cast<uint16_t>(kDays.at(day)),
                            static_cast<uint16_t>(date),
                            static_cast<uint16_t>(h),
                            static_cast<uint16_t>(m),
                            static_cast<uint16_t>(s),
                            0};
    local.dayOfWeek = kDays.at(day);
    local.dst = isdst == "isdst=1";
    local.gmtoff = std::stol(gmtoff.substr(gmtoff.find('=') + 1));
    return true;
}

struct Change {
    Local before;
    Local after;
};

std::vector<Change> zdumpChanges(const std::string& zone, int year) {
    const testsupport::RunResult zdump =
        testsupport::run({"zdump", "-v", "-c", std::to_string(year) + "," + std::to_string(year + 1), zone});
    if (zdump.exitCode != 0)
        throw std::runtime_error("zdump failed (" + std::to_string(zdump.exitCode) + "): " + zdump.output);
    std::vector<Local> sides;
    std::istringstream lines(zdump.output);
    std::string line;
    while (std::getline(lines, line)) {
        Local local;
        if (parseLine(line, local))
            sides.push_back(local);
    }
    std::vector<Change> changes;
    for (size_t i = 0; i + 1 < sides.size(); i += 2)
        changes.push_back({sides[i], sides[i + 1]});
    return changes;
}

SYSTEMTIME plusSeconds(const SYSTEMTIME& time, int64_t seconds) {
    return RTC_TicksToSystemTime(RTC_SystemTimeToTicks(time) + static_cast<uint64_t>(seconds * 10000000LL));
}

int weekOf(const SYSTEMTIME& date) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = lengths[date.month - 1];
    if (date.month == 2 && date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0))
        length = 29;
    return date.day + 7 > length ? 5 : (date.day - 1) / 7 + 1;
}

class ZoneTest : public bridgetest::BridgeTest {
protected:
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
        BridgeTest::TearDown();
    }
    static void useZone(const std::string& zone) {
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
};

TEST_F(ZoneTest, ZonesWithChangesMatchZdumpAndTheirEdges) {
    for (const std::string zone :
         {"America/New_York", "Australia/Sydney", "Europe/Berlin", "America/Santiago"}) {
        for (const int year : {2009, 2024}) {
            SCOPED_TRACE(zone + " " + std::to_string(year));
            useZone(zone);
            const TIME_ZONE_INFORMATION info = Vextrel::Rtc::zoneFromSystem(year);
            const std::vector<Change> changes = zdumpChanges(zone, year);
            ASSERT_EQ(2u, changes.size());
            EXPECT_TRUE(RTC_validateZone(&info));
            for (const Change& change : changes) {
                // The rule date is the wall time the change happens at, in the offset before it.
                const SYSTEMTIME at = plusSeconds(change.before.time, 1);
                const SYSTEMTIME& rule = change.after.dst ? info.DaylightDate : info.StandardDate;
                EXPECT_EQ(0, rule.year);
                EXPECT_EQ(at.month, rule.month);
                EXPECT_EQ(at.dayOfWeek, rule.dayOfWeek);
                EXPECT_EQ(weekOf(at), rule.day);
                EXPECT_EQ(at.hour, rule.hour);
                EXPECT_EQ(at.minute, rule.minute);
                EXPECT_EQ(at.day, GetDateOfNthWeekdayOfMonth(at.year, rule.month, rule.dayOfWeek, rule.day));
                const long standard = change.after.dst ? change.before.gmtoff : change.after.gmtoff;
                const long daylight = change.after.dst ? change.after.gmtoff : change.before.gmtoff;
                EXPECT_EQ(-standard / 60, info.Bias);
                EXPECT_EQ(0, info.StandardBias);
                EXPECT_EQ(-(daylight - standard) / 60, info.DaylightBias);

                // Edges. Entering daylight time: the last second before is standard, the first
                // wall time after is daylight. Leaving it: the hour before the change is the one
                // that repeats, which the zone cannot tell; outside it the answer is clear.
                const int64_t shift = daylight - standard;
                if (change.after.dst) {
                    EXPECT_EQ(1, IsDaylightSavingsTime(&change.before.time, &info));
                    EXPECT_EQ(2, IsDaylightSavingsTime(&change.after.time, &info));
                } else {
                    const SYSTEMTIME lastClear = plusSeconds(change.before.time, -shift);
                    const SYSTEMTIME firstStandard = plusSeconds(change.after.time, shift);
                    EXPECT_EQ(2, IsDaylightSavingsTime(&lastClear, &info));
                    EXPECT_EQ(0, IsDaylightSavingsTime(&change.before.time, &info));
                    EXPECT_EQ(0, IsDaylightSavingsTime(&change.after.time, &info));
                    EXPECT_EQ(1, IsDaylightSavingsTime(&firstStandard, &info));
                }
            }
        }
    }
}

TEST_F(ZoneTest, ZonesWithoutChangesHaveNoDates) {
    for (const auto& [zone, bias] :
         std::vector<std::pair<std::string, int>>{{"UTC", 0}, {"Asia/Tokyo", -540}, {"Asia/Kolkata", -330}}) {
        SCOPED_TRACE(zone);
        useZone(zone);
        ASSERT_TRUE(zdumpChanges(zone, 2024).empty());
        const TIME_ZONE_INFORMATION info = Vextrel::Rtc::zoneFromSystem(2024);
        EXPECT_EQ(bias, info.Bias);
        EXPECT_EQ(0, info.StandardDate.month);
        EXPECT_EQ(0, info.DaylightDate.month);
        EXPECT_TRUE(RTC_validateZone(&info));
        const SYSTEMTIME summer{2024, 7, 0, 1, 12, 0, 0, 0};
        EXPECT_EQ(1, IsDaylightSavingsTime(&summer, &info));
    }
}

TEST(CalendarTest, NthWeekdayAndDayOfWeek) {
    EXPECT_EQ(8, GetDateOfNthWeekdayOfMonth(2009, 3, 0, 2));
    EXPECT_EQ(25, GetDateOfNthWeekdayOfMonth(2009, 10, 0, 5));
    EXPECT_EQ(1, GetDateOfNthWeekdayOfMonth(2009, 11, 0, 1));
    EXPECT_EQ(29, GetDateOfNthWeekdayOfMonth(2024, 2, 4, 5)); // leap February: Thursday the 29th
    EXPECT_EQ(22, GetDateOfNthWeekdayOfMonth(2023, 2, 3, 5)); // last Wednesday of February 2023
    EXPECT_EQ(0, GetDateOfNthWeekdayOfMonth(2009, 3, 0, 6));
    EXPECT_EQ(0, GetDateOfNthWeekdayOfMonth(2009, 3, 0, 0));
    EXPECT_EQ(0, RTC_dayOfWeek(2009, 3, 8));
    EXPECT_EQ(1, RTC_dayOfWeek(1601, 1, 1));
    EXPECT_EQ(4, RTC_dayOfWeek(1970, 1, 1));
    EXPECT_EQ(2, RTC_dayOfWeek(2000, 2, 29));
}

TEST(CalendarTest, TickConversions) {
    EXPECT_EQ(0u, RTC_SystemTimeToTicks(SYSTEMTIME{1601, 1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(116444736000000000ull, RTC_SystemTimeToTicks(SYSTEMTIME{1970, 1, 0, 1, 0, 0, 0, 0}));
    const SYSTEMTIME leap{2024, 2, 4, 29, 23, 59, 58, 999};
    const SYSTEMTIME back = RTC_TicksToSystemTime(RTC_SystemTimeToTicks(leap));
    EXPECT_EQ(leap.year, back.year);
    EXPECT_EQ(leap.month, back.month);
    EXPECT_EQ(leap.day, back.day);
    EXPECT_EQ(4, back.dayOfWeek);
    EXPECT_EQ(leap.hour, back.hour);
    EXPECT_EQ(leap.second, back.second);
    EXPECT_EQ(leap.milliseconds, back.milliseconds);
    for (const SYSTEMTIME bad :
         {SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{1600, 12, 0, 31, 0, 0, 0, 0},
          SYSTEMTIME{2024, 13, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2024, 1, 0, 1, 24, 0, 0, 0},
          SYSTEMTIME{2024, 1, 0, 0, 0, 0, 0, 0}, SYSTEMTIME{2024, 1, 0, 1, 0, 0, 0, 1000}}) {
        try {
            RTC_SystemTimeToTicks(bad);
            ADD_FAILURE() << "accepted " << bad.year << "-" << bad.month << "-" << bad.day;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ("RTC_SystemTimeToTicks: invalid system time", error.what());
        }
    }
    EXPECT_THROW(RTC_TicksToSystemTime(0x8000000000000000ull), std::invalid_argument);
}

TEST(CalendarTest, ZoneValidation) {
    TIME_ZONE_INFORMATION zone{};
    EXPECT_TRUE(RTC_validateZone(&zone));
    zone.StandardDate = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    EXPECT_FALSE(RTC_validateZone(&zone)); // standard month 3, daylight month 0
    zone.DaylightDate = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
    EXPECT_TRUE(RTC_validateZone(&zone));
    zone.DaylightDate.hour = 24;
    EXPECT_FALSE(RTC_validateZone(&zone));
    zone.DaylightDate.hour = 2;
    zone.StandardDate.year = 1899;
    EXPECT_FALSE(RTC_validateZone(&zone));
    zone.StandardDate.year = 0;
    zone.StandardDate.dayOfWeek = 7;
    EXPECT_FALSE(RTC_validateZone(&zone));
    EXPECT_FALSE(RTC_validateZone(nullptr));
    const SYSTEMTIME now{2024, 7, 0, 1, 12, 0, 0, 0};
    EXPECT_EQ(0, IsDaylightSavingsTime(&now, &zone));
}

TEST_F(ZoneTest, BadRulesAndShiftsAreLoggedWithTheirCodes) {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = 300;
    zone.DaylightBias = -60;
    zone.StandardDate = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
    zone.DaylightDate = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    const SYSTEMTIME now{2024, 7, 0, 1, 12, 0, 0, 0};
    EXPECT_EQ(2, IsDaylightSavingsTime(&now, &zone));
    zone.DaylightBias = 60; // a negative shift
    EXPECT_EQ(0, IsDaylightSavingsTime(&now, &zone));
    zone.DaylightBias = -60;
    zone.StandardDate.day = 0; // week 0 is no rule
    EXPECT_FALSE(RTC_validateZone(&zone));
    zone.StandardDate.day = 1;
    zone.StandardDate.month = 2;
    zone.StandardDate.year = 2023;
    zone.StandardDate.day = 30; // an absolute date that does not exist
    EXPECT_EQ(0, IsDaylightSavingsTime(&now, &zone));
    const auto lines = fieldDebug->texts(LOG_LEVEL_INFO);
    EXPECT_EQ((std::vector<std::wstring>{L"Error in IsDaylightSavingsTime(): 8",
                                         L"Error in IsDaylightSavingsTime(): 5"}),
              lines);
    GetDateOfNthWeekdayOfMonth(2009, 3, 0, 6);
    EXPECT_EQ(L"Error in GetDateOfNthWeekdayOfMonth - invalid WeekOfMonth parm: 6",
              fieldDebug->texts(LOG_LEVEL_INFO).back());
}

} // namespace
