// The offset clock over an injected system clock: setting the time moves only the offset, the
// daylight flag and the zone go to configuration source 7, the time string and differences.
#include "lib_vextrel/RTC/RTC.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

using DidaruzuDovodoro::LOG_LEVEL_INFO;

namespace {

testsupport::TestDataRoot& g_root = testsupport::processDataRoot();

// The US Eastern rules as the system would give them.
TIME_ZONE_INFORMATION eastern() {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = 300;
    std::wcscpy(zone.StandardName, L"EST");
    std::wcscpy(zone.DaylightName, L"EDT");
    zone.StandardDate = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
    zone.DaylightDate = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    zone.DaylightBias = -60;
    return zone;
}

class RtcTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        getConfigMgr()->deleteAllSources();
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
        Vextrel::Rtc::resetForTest();
        Vextrel::Rtc::setLocalTimeSource([this] { return clock; });
    }
    void TearDown() override {
        Vextrel::Rtc::setLocalTimeSource({});
        Vextrel::Rtc::resetForTest();
        ::unsetenv("TZ");
        ::tzset();
        BridgeTest::TearDown();
    }
    static std::wstring stored(const std::wstring& name) {
        std::wstring value;
        if (getConfigMgr()->getStringParamFromSource(name, 7, value) != CONFIG_SUCCESS)
            return L"<missing>";
        return value;
    }
    // The system's local time as the library sees it.
    SYSTEMTIME clock{2024, 7, 1, 15, 10, 20, 30, 0};
};

TEST_F(RtcTest, SetTimeMovesOnlyTheOffset) {
    RTC_TIME now{};
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(10, now.hour);
    EXPECT_EQ(24, now.year);
    EXPECT_EQ(1, now.dst);
    const SYSTEMTIME systemBefore = clock;

    RTC_TIME ahead{30, 20, 11, 15, 7, 24, 1};
    ASSERT_EQ(0, RTC_SetTime(&ahead));
    // The system clock (the source) is what it was; the terminal runs an hour ahead of it.
    EXPECT_EQ(systemBefore.hour, clock.hour);
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(11, now.hour);
    EXPECT_EQ(20, now.minute);
    clock.minute = 50; // 30 minutes later on the system clock
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(11, now.hour);
    EXPECT_EQ(50, now.minute);
    // Across midnight and the month.
    clock = SYSTEMTIME{2024, 7, 3, 31, 23, 30, 0, 0};
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ((std::vector<int>{8, 1, 0, 30}), (std::vector<int>{now.month, now.day, now.hour, now.minute}));

    EXPECT_EQ(L"1", stored(L"DST"));
    const auto lines = fieldDebug->texts(LOG_LEVEL_INFO);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(L"RTC_SetTime(11:20:30, day 0  7/15/2024)", lines[lines.size() - 2]);
    EXPECT_EQ(L"RTC_SetTime: TZ (bias 4 hrs  EDT) - Daylight saving time", lines.back());
}

TEST_F(RtcTest, SetTimeInWinterStoresStandardAndRefusesBadTimes) {
    RTC_TIME winter{0, 0, 12, 15, 1, 24, 1}; // the caller's flag loses to the zone's answer
    ASSERT_EQ(0, RTC_SetTime(&winter));
    EXPECT_EQ(L"0", stored(L"DST"));
    RTC_TIME now{};
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(0, now.dst);
    EXPECT_EQ(1, now.month);

    RTC_TIME bad{0, 0, 12, 30, 2, 24, 0};
    EXPECT_EQ(-100, RTC_SetTime(&bad));
    EXPECT_EQ(L"RTC_SetTime: invalid time specified", fieldDebug->texts(LOG_LEVEL_INFO).back());
    clock.month = 13;
    EXPECT_EQ(-100, RTC_GetTime(&now));
    EXPECT_EQ(L"RTC_GetTime: invalid current time", fieldDebug->texts(LOG_LEVEL_INFO).back());
    char text[32] = {};
    int32_t length = 0;
    EXPECT_EQ(0, RTC_getTimeString(text, sizeof text, &length));
    EXPECT_STREQ("DATE/TIME UNAVAILABLE", text);
    EXPECT_EQ(21, length);
}

TEST_F(RtcTest, RepeatedHourKeepsTheCachedStatus) {
    const TIME_ZONE_INFORMATION zone = eastern();
    clock = SYSTEMTIME{2024, 11, 0, 3, 0, 30, 0, 0}; // still daylight time
    RTC_installTimeZone(&zone);
    RTC_TIME now{};
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(1, now.dst);
    clock.hour = 1; // 01:30: the zone cannot tell which pass this is
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(1, now.dst);
    clock.hour = 2;
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(0, now.dst);
}

TEST_F(RtcTest, SetTimeZoneStoresItInSourceSeven) {
    const TIME_ZONE_INFORMATION zone = eastern();
    ASSERT_TRUE(RTC_SetTimeZone(&zone));
    EXPECT_EQ(L"EST,EDT", stored(L"TimeZoneName"));
    EXPECT_EQ(L"300,0,11,0,1,2,0,0,0,0,0,3,0,2,2,0,0,0,-60", stored(L"TimeZoneInfo"));
    EXPECT_EQ(L"1", stored(L"DST")); // July
    TIME_ZONE_INFORMATION copy{};
    EXPECT_TRUE(RTC_GetTimeZoneInfo(&copy));
    EXPECT_EQ(2, RTC_readTimeZoneInfo(&copy));
    EXPECT_EQ(0, std::wcscmp(L"EDT", copy.DaylightName));
    const auto lines = fieldDebug->texts(LOG_LEVEL_INFO);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        L"RTC_SetTimeZone::  Timezone info:   Bias 5\r\n  Standard:  EST\r\n     Bias: 0\r\n     Time: 2:0:0 "
        L"on "
        L"1st Sun. of month 11\r\n  DaylightSavings: EDT\r\n     Bias: -60\r\n     Time: 2:0:0 on 2nd Sun. "
        L"of month 3",
        lines.front());
}

TEST_F(RtcTest, SecondsBetweenCorrectsForTheChange) {
    const TIME_ZONE_INFORMATION zone = eastern();
    RTC_installTimeZone(&zone);
    const RTC_TIME earlier{0, 0, 1, 10, 3, 24, 0}; // 2024-03-10 01:00 standard
    const RTC_TIME later{0, 0, 4, 10, 3, 24, 1};   // 04:00 daylight
    EXPECT_EQ(3 * 3600 - 3600, RTC_secondsBetween(&later, &earlier));
    EXPECT_EQ(-(3 * 3600 - 3600), RTC_secondsBetween(&earlier, &later));
    const RTC_TIME sameSide{0, 0, 5, 10, 3, 24, 1};
    EXPECT_EQ(3600, RTC_secondsBetween(&sameSide, &later));
}

TEST_F(RtcTest, TimeStringFitsOrFails) {
    char text[32];
    int32_t length = 0;
    EXPECT_EQ(-100, RTC_getTimeString(text, 17, &length)); // 17 characters need 18 bytes
    ASSERT_EQ(0, RTC_getTimeString(text, 18, &length));
    EXPECT_STREQ("07/15/24 10:20:30", text);
    EXPECT_EQ(17, length);
    EXPECT_EQ(0, RTC_getTimeString(text, 18, nullptr));
}

TEST_F(RtcTest, ZoneKindLines) {
    const TIME_ZONE_INFORMATION zone = eastern();
    RTC_logZoneKind("X", &zone, 1);
    RTC_logZoneKind("X", &zone, 0);
    RTC_logZoneKind("X", &zone, 7);
    EXPECT_EQ((std::vector<std::wstring>{L"X TZ (bias 5 hrs  EST) - Standard time",
                                         L"X TZ (bias 5 hrs  EST) - DST or Standard ???? - unknown",
                                         L"X TZ (bias 5 hrs EST) - something else 7"}),
              fieldDebug->texts(LOG_LEVEL_INFO));
}

} // namespace
