// The terminal library's clock: an offset kept over the system's local time (setting the time
// never changes the computer's clock), the time-zone record filled from the system's tzdata, and
// the daylight-saving decision from the zone's rule dates.
#pragma once

#include "lib_vextrel/VUTILS/WinTypes.h"

#include <stdbool.h>
#include <stdint.h>

#include <functional>
#include <string>

extern "C" {

// Terminal time: year is two digits (2000 + value); dst 1 while daylight-saving time is in force.
typedef struct RTC_TIME {
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint8_t year;
    uint8_t dst;
} RTC_TIME;

// The zone record. A date with year 0 is a rule: day is the week of the month (1-4, 5 = last) of
// the day of week (0 = Sunday); month 0 means the zone has no change of time.
typedef struct TIME_ZONE_INFORMATION {
    int32_t Bias; // minutes, UTC = local + Bias
    wchar_t StandardName[32];
    SYSTEMTIME StandardDate;
    int32_t StandardBias;
    wchar_t DaylightName[32];
    SYSTEMTIME DaylightDate;
    int32_t DaylightBias;
} TIME_ZONE_INFORMATION;

// Zone status: -1 not yet read, 0 unknown, 1 standard time, 2 daylight time.
enum { RTC_ZONE_NOT_READ = -1, RTC_ZONE_UNKNOWN = 0, RTC_ZONE_STANDARD = 1, RTC_ZONE_DAYLIGHT = 2 };

// 0, or -100 when the current time cannot be converted.
int32_t RTC_GetTime(RTC_TIME* time);
// Sets the terminal's clock (an offset) and daylight flag; 0 or -100.
int32_t RTC_SetTime(const RTC_TIME* time);
// Installs the zone and stores it in configuration source 7; true when stored.
bool RTC_SetTimeZone(const TIME_ZONE_INFORMATION* zone);
// The cached zone (the system's on first use); true when the zone status is 1 or 2.
bool RTC_GetTimeZoneInfo(TIME_ZONE_INFORMATION* zone);
// The same copy; the zone status.
int32_t RTC_readTimeZoneInfo(TIME_ZONE_INFORMATION* zone);
// Caches the record with the status IsDaylightSavingsTime(now, record); 1.
int32_t RTC_installTimeZone(const TIME_ZONE_INFORMATION* zone);
// Zone status 2 (set) or 1; stores "DST" in source 7 and saves the configuration.
void RTC_setDstFlag(bool daylight);
// Seconds from earlier to later, corrected for a change of daylight time between them.
int64_t RTC_secondsBetween(const RTC_TIME* later, const RTC_TIME* earlier);
// "MM/DD/YY hh:mm:ss" or "DATE/TIME UNAVAILABLE"; -100 when the text does not fit in size
// (terminator excluded), else 0 with the length in *length (may be null).
int32_t RTC_getTimeString(char* buffer, uint32_t size, int32_t* length);

// 0 (cannot tell), 1 standard time, 2 daylight time.
int32_t IsDaylightSavingsTime(const SYSTEMTIME* time, const TIME_ZONE_INFORMATION* zone);
// Day of month of the week-th (1-4, 5 = last) day of week; 0 for a week outside 1 to 5.
uint16_t GetDateOfNthWeekdayOfMonth(uint16_t year, uint16_t month, uint16_t dayOfWeek, uint16_t weekOfMonth);
// 0 (Sunday) to 6.
int32_t RTC_dayOfWeek(int32_t year, int32_t month, int32_t day);
bool RTC_validateZone(const TIME_ZONE_INFORMATION* zone);
void RTC_logTimeZone(const char* prefix, const TIME_ZONE_INFORMATION* zone);
void RTC_logZoneKind(const char* prefix, const TIME_ZONE_INFORMATION* zone, int32_t status);

} // extern "C"

// 100-nanosecond units since 1601-01-01 (Windows validity rules: years 1601 to 30827, months,
// days of the month, hours, minutes, seconds and milliseconds in range; the day of week is not
// checked). Throw std::invalid_argument ("RTC_SystemTimeToTicks: invalid system time",
// "RTC_TicksToSystemTime: invalid tick time").
uint64_t RTC_SystemTimeToTicks(const SYSTEMTIME& time);
// The record's calendar time (year 2000 + year); the daylight flag is not carried.
inline SYSTEMTIME RTC_TimeToSystemTime(const RTC_TIME& time) {
    SYSTEMTIME st{};
    st.year = static_cast<uint16_t>(2000 + time.year);
    st.month = time.month;
    st.day = time.day;
    st.hour = time.hour;
    st.minute = time.minute;
    st.second = time.second;
    return st;
}
SYSTEMTIME RTC_TicksToSystemTime(uint64_t ticks);

namespace Vextrel::Rtc {

// The zone record of the process's zone (TZ, else /etc/localtime) for the given year, from
// tzdata: the year is bisected for its daylight changes; rule-form dates at the local wall time of
// each change (week 5 for the last week); month 0 when the year has no change.
TIME_ZONE_INFORMATION zoneFromSystem(int year);

// Where the library takes the operating system's local time from (the system clock by default;
// tests inject their own). An empty function restores the default.
void setLocalTimeSource(std::function<SYSTEMTIME()> source);

// Forgets the cached zone, the zone status and the offset (as at load).
void resetForTest();

} // namespace Vextrel::Rtc
