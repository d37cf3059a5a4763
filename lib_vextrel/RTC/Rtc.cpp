// RTC: the offset clock, the cached zone and the daylight-saving decision.
#include "lib_vextrel/RTC/RTC.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstring>
#include <cwchar>
#include <stdexcept>

using DidaruzuDovodoro::OSIL::Guard;

namespace {

// Keeps a settable clock on top of the system's local time and decides whether a given wall time
// is standard or daylight time. One mutex-guarded State holds the zone, its last known status and
// a tick offset. Setting the time only changes the offset, and reading adds it back, so the system
// clock itself is left alone. The zone is read from the system on first use unless one was
// installed before. IsDaylightSavingsTime turns the zone's two change rules into dates of the
// given year and compares ticks. In the repeated autumn hour it cannot decide, so callers fall
// back on the cached status or on the caller's flag.
constexpr int32_t kFailure = -100;
constexpr int32_t kCciConfigSource = 7;
constexpr int64_t kTicksPerMinute = 60LL * 10000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// The fields are read and written with the mutex held. RTC_ZONE_NOT_READ in zoneStatus is what
// makes readZoneLocked load the zone, so any other value keeps the current zone in place.
struct State {
    DidaruzuDovodoro::OSIL::Mutex mutex;
    TIME_ZONE_INFORMATION zone{};
    int32_t zoneStatus = RTC_ZONE_NOT_READ;
    int64_t offset = 0; // ticks added to the system's local time
    std::function<SYSTEMTIME()> localTime;
};

State& state() {
    static State s;
    return s;
}

// Gives the local time without the offset set by RTC_SetTime.
SYSTEMTIME localNow() {
    State& s = state();
    Guard guard(s.mutex);
    return s.localTime ? s.localTime() : DidaruzuDovodoro::OSIL::getSystemLocalTime();
}

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWeekNames[] = {"Not specified", "1st", "2nd", "3rd", "4th", "last"};

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int year, int month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

// A month of 0 means "no change date" and then demands that the other fields are 0 too. Otherwise
// year 0 marks a yearly rule whose day is a week number, and another year marks a fixed date. The
// day is only held to 1 to 31 here; 30 February is refused later by the tick conversion, and a
// rule with week 9 by GetDateOfNthWeekdayOfMonth.
bool validDate(const SYSTEMTIME& date) {
    if (date.month == 0)
        return date.year == 0 && date.dayOfWeek == 0 && date.day == 0 && date.hour == 0 && date.minute == 0 &&
               date.second == 0 && date.milliseconds == 0;
    return (date.year == 0 || (date.year >= 1900 && date.year <= 2100)) && date.month <= 12 &&
           date.day >= 1 && date.day <= 31 && date.dayOfWeek <= 6 && date.hour <= 23 && date.minute <= 59 &&
           date.second <= 59 && date.milliseconds <= 999;
}

// Month is not looked at. The limits on day and dayOfWeek keep the name table lookups in
// RTC_logTimeZone within bounds.
bool isRule(const SYSTEMTIME& date) {
    return date.year == 0 && date.dayOfWeek < 7 && date.day >= 1 && date.day <= 5;
}

std::string nameOf(const wchar_t* name, size_t capacity) {
    return DidaruzuDovodoro::OSIL::narrow(std::wstring(name, wcsnlen(name, capacity)));
}

// The target must hold 32 characters: at most 31 are copied and the terminator follows them.
void copyName(wchar_t* target, const std::string& name) {
    const std::wstring wide = DidaruzuDovodoro::OSIL::widen(name);
    const size_t length = std::min<size_t>(wide.size(), 31);
    std::wmemcpy(target, wide.data(), length);
    target[length] = 0;
}

// The system's own zone and status at the first read.
void readZoneLocked(State& s) {
    if (s.zoneStatus != RTC_ZONE_NOT_READ)
        return;
    const SYSTEMTIME now = s.localTime ? s.localTime() : DidaruzuDovodoro::OSIL::getSystemLocalTime();
    s.zone = Vextrel::Rtc::zoneFromSystem(now.year);
    // A zone without change dates is left undecided here; RTC_GetTime reports that as standard
    // time.
    if (s.zone.StandardDate.month == 0) {
        s.zoneStatus = RTC_ZONE_UNKNOWN;
    } else {
        s.zoneStatus = IsDaylightSavingsTime(&now, &s.zone);
        if (s.zoneStatus == RTC_ZONE_UNKNOWN) { // the repeated hour: the system knows which pass it is
            // This asks the system's real clock, not the replaceable local time source, because a
            // wall time alone cannot tell the first pass of the hour from the second.
            const time_t t = ::time(nullptr);
            struct tm local {};
            ::localtime_r(&t, &local);
            s.zoneStatus = local.tm_isdst > 0 ? RTC_ZONE_DAYLIGHT : RTC_ZONE_STANDARD;
        }
    }
}

void storeDstFlag(bool daylight) {
    CONFIG_setIntParam(kCciConfigSource, "DST", daylight ? 1 : 0);
    CONFIG_saveConfiguration();
}

void addRuleOrDate(fmt::memory_buffer& out, const SYSTEMTIME& d) {
    fmt::format_to(std::back_inserter(out), "{}:{}:{}  {}/{}/{}  DOW {}", d.hour, d.minute, d.second, d.month,
                   d.day, d.year, d.dayOfWeek);
}

// The rule date of a change: the wall time just before it, in the offset in force before it.
SYSTEMTIME ruleOf(time_t change, long offsetBefore) {
    const time_t wall = change + offsetBefore;
    struct tm t {};
    ::gmtime_r(&wall, &t);
    SYSTEMTIME rule{};
    rule.month = static_cast<uint16_t>(t.tm_mon + 1);
    rule.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
    const int year = t.tm_year + 1900;
    // A weekday with no further occurrence in its month becomes week 5, meaning "last". For 10
    // March, 10 + 7 = 17 fits in 31 days, so the week is (10 - 1) / 7 + 1 = 2; for 27 October, 34
    // exceeds 31, so it is 5.
    rule.day =
        static_cast<uint16_t>(t.tm_mday + 7 > monthLength(year, t.tm_mon + 1) ? 5 : (t.tm_mday - 1) / 7 + 1);
    rule.hour = static_cast<uint16_t>(t.tm_hour);
    rule.minute = static_cast<uint16_t>(t.tm_min);
    rule.second = static_cast<uint16_t>(t.tm_sec);
    return rule;
}

} // namespace

namespace Vextrel::Rtc {

// Finds the zone's rules by probing the C library hour by hour through the UTC year, since
// localtime_r tells only the state at one instant. If the year has several changes in the same
// direction, the last one is kept.
TIME_ZONE_INFORMATION zoneFromSystem(int year) {
    ::tzset();
    TIME_ZONE_INFORMATION zone{};
    struct tm start {};
    start.tm_year = year - 1900;
    start.tm_mon = 0;
    start.tm_mday = 1;
    const time_t begin = ::timegm(&start);
    start.tm_year = year + 1 - 1900;
    const time_t end = ::timegm(&start);
    struct tm probe {};
    // Each call also refills probe, so the offset and name read from it belong to the last instant
    // asked about. They must be read before the bisection below calls this again.
    auto isDst = [&](time_t t) {
        ::localtime_r(&t, &probe);
        return probe.tm_isdst > 0;
    };
    bool haveStandard = false, haveDaylight = false;
    long standardOffset = 0, daylightOffset = 0;
    std::string standardName, daylightName;
    time_t toDaylight = 0, toStandard = 0;
    bool foundToDaylight = false, foundToStandard = false;
    bool previous = isDst(begin);
    for (time_t t = begin; t < end; t += 3600) {
        const bool dst = isDst(t);
        if (dst && !haveDaylight) {
            haveDaylight = true;
            daylightOffset = probe.tm_gmtoff;
            daylightName = probe.tm_zone != nullptr ? probe.tm_zone : "";
        } else if (!dst && !haveStandard) {
            haveStandard = true;
            standardOffset = probe.tm_gmtoff;
            standardName = probe.tm_zone != nullptr ? probe.tm_zone : "";
        }
        if (dst != previous && t > begin) {
            // Bisect the last hour for the first second of the new state.
            time_t low = t - 3600, high = t;
            // low stays in the old state and high in the new one, so when they are one second
            // apart high is the first second after the change. An hour takes at most 12 halvings.
            while (high - low > 1) {
                const time_t mid = low + (high - low) / 2;
                (isDst(mid) == dst ? high : low) = mid;
            }
            (dst ? toDaylight : toStandard) = high;
            (dst ? foundToDaylight : foundToStandard) = true;
        }
        previous = dst;
    }
    if (!haveStandard) { // a zone in daylight time all year: no change to describe
        const time_t t = begin;
        // Called only to refill probe, so the all-year offset becomes the zone's base offset.
        isDst(t);
        standardOffset = probe.tm_gmtoff;
    }
    // Bias counts minutes to add to local time to reach UTC, the opposite sign of tm_gmtoff: an
    // offset of -18000 seconds gives 300.
    zone.Bias = static_cast<int32_t>(-standardOffset / 60);
    copyName(zone.StandardName, !standardName.empty() ? standardName : (tzname[0] ? tzname[0] : ""));
    copyName(zone.DaylightName, !daylightName.empty() ? daylightName : (tzname[1] ? tzname[1] : ""));
    // Both changes are needed for a usable rule pair; otherwise the dates and the daylight bias
    // stay 0. With offsets of -18000 and -14400 the daylight bias is -(3600) / 60 = -60. Each date
    // is expressed in the offset that was in force before its change.
    if (haveStandard && haveDaylight && foundToDaylight && foundToStandard) {
        zone.DaylightBias = static_cast<int32_t>(-(daylightOffset - standardOffset) / 60);
        zone.DaylightDate = ruleOf(toDaylight, standardOffset);
        zone.StandardDate = ruleOf(toStandard, daylightOffset);
    }
    return zone;
}

// An empty function brings back the system's local time.
void setLocalTimeSource(std::function<SYSTEMTIME()> source) {
    State& s = state();
    Guard guard(s.mutex);
    s.localTime = std::move(source);
}

// The local time source stays installed; the next use of the zone reads it again from the system.
void resetForTest() {
    State& s = state();
    Guard guard(s.mutex);
    s.zone = TIME_ZONE_INFORMATION{};
    s.zoneStatus = RTC_ZONE_NOT_READ;
    s.offset = 0;
}

} // namespace Vextrel::Rtc

extern "C" {

// Gives the day of the month, or 0 when the week is outside 1 to 5. For the first Sunday of
// November 2024, the 1st is a Friday (5), so first is 0 - 5 + 1 = -4, which is raised to 3.
uint16_t GetDateOfNthWeekdayOfMonth(uint16_t year, uint16_t month, uint16_t dayOfWeek, uint16_t weekOfMonth) {
    if (weekOfMonth < 1 || weekOfMonth > 5) {
        FLDBUG_printfA("Error in GetDateOfNthWeekdayOfMonth - invalid WeekOfMonth parm: {}", weekOfMonth);
        return 0;
    }
    int first = static_cast<int>(dayOfWeek) - RTC_dayOfWeek(year, month, 1) + 1;
    while (first < 1)
        first += 7;
    while (first > 7)
        first -= 7;
    int day = (weekOfMonth - 1) * 7 + first;
    // Week 5 means the last occurrence. For Sundays in October 2024, 28 + 6 = 34 is past 31 and
    // becomes 27. One step back is enough, because week 5 gives at most 35 and so at most 28
    // afterwards.
    if (weekOfMonth == 5 && day > monthLength(year, month))
        day -= 7;
    return static_cast<uint16_t>(day);
}

bool RTC_validateZone(const TIME_ZONE_INFORMATION* zone) {
    if (zone == nullptr)
        return false;
    if (!validDate(zone->StandardDate) || !validDate(zone->DaylightDate))
        return false;
    // Either both change dates are given or neither is, which lets other code test just one of the
    // two months.
    return (zone->StandardDate.month == 0) == (zone->DaylightDate.month == 0);
}

// Returns 0 when the answer is unknown or the input is refused, so a caller cannot tell the
// repeated hour from an error by the result alone. The time must be local wall time.
int32_t IsDaylightSavingsTime(const SYSTEMTIME* time, const TIME_ZONE_INFORMATION* zone) {
    if (time == nullptr || !RTC_validateZone(zone))
        return 0;
    // Without a bias or change dates there is nothing to switch, so the answer comes before the
    // time itself is checked.
    if ((zone->StandardBias == 0 && zone->DaylightBias == 0) || zone->StandardDate.month == 0)
        return 1;
    auto fail = [](int code) {
        FLDBUG_printfA("Error in IsDaylightSavingsTime(): {}", code);
        return 0;
    };
    SYSTEMTIME standard = zone->StandardDate;
    SYSTEMTIME daylight = zone->DaylightDate;
    // Works on copies, turning each yearly rule into a date in the year of the time asked about.
    // Dates that carry their own year are used as they are. The numbers 2 and 4 only mark in the
    // log which date failed.
    for (auto [date, code] : {std::pair<SYSTEMTIME*, int>{&standard, 2}, {&daylight, 4}}) {
        if (date->year != 0)
            continue;
        const uint16_t day = GetDateOfNthWeekdayOfMonth(time->year, date->month, date->dayOfWeek, date->day);
        if (day == 0)
            return fail(code);
        date->year = time->year;
        date->day = day;
    }
    int64_t standardTicks = 0, daylightTicks = 0, timeTicks = 0;
    try {
        standardTicks = static_cast<int64_t>(RTC_SystemTimeToTicks(standard));
    } catch (const std::invalid_argument&) {
        return fail(5);
    }
    try {
        daylightTicks = static_cast<int64_t>(RTC_SystemTimeToTicks(daylight));
    } catch (const std::invalid_argument&) {
        return fail(6);
    }
    try {
        timeTicks = static_cast<int64_t>(RTC_SystemTimeToTicks(*time));
    } catch (const std::invalid_argument&) {
        return fail(7);
    }
    // The length of the clock change: biases of 0 and -60 give 60 minutes. A negative length is
    // refused because the ranges below assume that daylight time is ahead.
    const int64_t shift = static_cast<int64_t>(zone->StandardBias - zone->DaylightBias) * kTicksPerMinute;
    if (shift < 0)
        return fail(8);
    // The change to standard time is given in daylight wall time, so the repeated hour lies just
    // before it. With changes on 10 March and 3 November 2024 at 02:00, daylight time runs from 10
    // March 02:00 up to 3 November 01:00, and 01:30 that night is undecided.
    if (daylightTicks + shift < standardTicks - shift) { // northern hemisphere
        if (timeTicks < daylightTicks)
            return RTC_ZONE_STANDARD;
        if (timeTicks < standardTicks - shift)
            return RTC_ZONE_DAYLIGHT;
        if (timeTicks >= standardTicks)
            return RTC_ZONE_STANDARD;
        return RTC_ZONE_UNKNOWN; // the repeated hour
    }
    // Here the year begins and ends in daylight time, with standard time in the middle, so the
    // tests run in the opposite order.
    if (timeTicks < standardTicks - shift)
        return RTC_ZONE_DAYLIGHT;
    if (timeTicks < standardTicks)
        return RTC_ZONE_UNKNOWN;
    if (timeTicks >= daylightTicks)
        return RTC_ZONE_DAYLIGHT;
    return RTC_ZONE_STANDARD;
}

int32_t RTC_GetTime(RTC_TIME* out) {
    if (out == nullptr)
        return kFailure;
    State& s = state();
    Guard guard(s.mutex);
    SYSTEMTIME adjusted{};
    try {
        const SYSTEMTIME now = s.localTime ? s.localTime() : DidaruzuDovodoro::OSIL::getSystemLocalTime();
        // A negative sum turns into a huge unsigned value, which the conversion rejects, so an
        // offset reaching before 1601 ends in the same error path as a bad date.
        adjusted = RTC_TicksToSystemTime(
            static_cast<uint64_t>(static_cast<int64_t>(RTC_SystemTimeToTicks(now)) + s.offset));
    } catch (const std::invalid_argument&) {
        FLDBUG_printfA("RTC_GetTime: invalid current time");
        return kFailure;
    }
    readZoneLocked(s);
    int32_t status = s.zoneStatus;
    // Prepares the fallback for an undecided hour: a cached daylight status counts only if the
    // zone has a bias, and an unknown one is reported as standard.
    if ((status == RTC_ZONE_DAYLIGHT && s.zone.StandardBias == 0 && s.zone.DaylightBias == 0) ||
        status == RTC_ZONE_UNKNOWN)
        status = RTC_ZONE_STANDARD;
    // A decisive answer replaces the cached status; in the repeated hour the cached one holds.
    const int32_t kind = IsDaylightSavingsTime(&adjusted, &s.zone);
    if (kind != RTC_ZONE_UNKNOWN)
        s.zoneStatus = status = kind;
    out->second = static_cast<uint8_t>(adjusted.second);
    out->minute = static_cast<uint8_t>(adjusted.minute);
    out->hour = static_cast<uint8_t>(adjusted.hour);
    out->day = static_cast<uint8_t>(adjusted.day);
    out->month = static_cast<uint8_t>(adjusted.month);
    // Only the last two digits of the year are kept, so 2024 is returned as 24.
    out->year = static_cast<uint8_t>(adjusted.year % 100);
    out->dst = status == RTC_ZONE_DAYLIGHT ? 1 : 0;
    return 0;
}

// The given time is local wall time. Its dst flag counts only when the zone's rules cannot decide,
// as in the repeated hour.
int32_t RTC_SetTime(const RTC_TIME* time) {
    if (time == nullptr)
        return kFailure;
    const SYSTEMTIME wanted = RTC_TimeToSystemTime(*time);
    int64_t wantedTicks = 0;
    try {
        wantedTicks = static_cast<int64_t>(RTC_SystemTimeToTicks(wanted));
    } catch (const std::invalid_argument&) {
        FLDBUG_printfA("RTC_SetTime: invalid time specified");
        return kFailure;
    }
    State& s = state();
    Guard guard(s.mutex);
    readZoneLocked(s);
    int32_t kind = IsDaylightSavingsTime(&wanted, &s.zone);
    if (kind == RTC_ZONE_STANDARD) {
        // RTC_setDstFlag takes the mutex that is already held here, so this relies on the same
        // thread being able to lock it again.
        RTC_setDstFlag(false);
    } else if (kind == RTC_ZONE_DAYLIGHT) {
        RTC_setDstFlag(true);
    } else {
        RTC_setDstFlag(time->dst != 0);
        kind = time->dst != 0 ? RTC_ZONE_DAYLIGHT : RTC_ZONE_STANDARD;
    }
    try {
        const SYSTEMTIME now = s.localTime ? s.localTime() : DidaruzuDovodoro::OSIL::getSystemLocalTime();
        // With the system at 10:00:00 and 10:05:00 wanted, the offset becomes 300 seconds, or
        // 3,000,000,000 ticks. It replaces the former offset rather than adding to it, because now
        // is the unadjusted time.
        s.offset = wantedTicks - static_cast<int64_t>(RTC_SystemTimeToTicks(now));
    } catch (const std::invalid_argument&) {
        FLDBUG_printfA("RTC_SetTime: invalid current time");
        return kFailure;
    }
    FLDBUG_printfA("RTC_SetTime({}:{:02}:{:02}, day {}  {}/{}/{})", wanted.hour, wanted.minute, wanted.second,
                   wanted.dayOfWeek, wanted.month, wanted.day, wanted.year);
    RTC_logZoneKind("RTC_SetTime:", &s.zone, kind);
    return 0;
}

// Sets the cached status that RTC_GetTime falls back on in the repeated hour, and saves the
// configuration on every call.
void RTC_setDstFlag(bool daylight) {
    State& s = state();
    Guard guard(s.mutex);
    s.zoneStatus = daylight ? RTC_ZONE_DAYLIGHT : RTC_ZONE_STANDARD;
    storeDstFlag(daylight);
}

// Changes only the state in memory; RTC_SetTimeZone also writes the configuration. The status is
// worked out from the system's time without the offset.
int32_t RTC_installTimeZone(const TIME_ZONE_INFORMATION* zone) {
    if (zone == nullptr)
        return 0;
    State& s = state();
    Guard guard(s.mutex);
    const SYSTEMTIME now = s.localTime ? s.localTime() : DidaruzuDovodoro::OSIL::getSystemLocalTime();
    s.zone = *zone;
    s.zoneStatus = IsDaylightSavingsTime(&now, zone);
    return 1;
}

bool RTC_SetTimeZone(const TIME_ZONE_INFORMATION* zone) {
    if (zone == nullptr)
        return false;
    const SYSTEMTIME now = localNow();
    const int32_t kind = IsDaylightSavingsTime(&now, zone);
    RTC_logTimeZone("RTC_SetTimeZone:", zone);
    int daylight = 0;
    if (kind == RTC_ZONE_DAYLIGHT) {
        daylight = 1;
    } else if (kind == RTC_ZONE_UNKNOWN) {
        // This must run before the new zone is installed, since installing overwrites the old
        // status that settles the undecided hour.
        State& s = state();
        Guard guard(s.mutex);
        readZoneLocked(s);
        // Neither source decisive (status 0): standard time is stored.
        daylight =
            s.zoneStatus == RTC_ZONE_DAYLIGHT && !(s.zone.StandardBias == 0 && s.zone.DaylightBias == 0);
    }
    RTC_installTimeZone(zone);
    State& s = state();
    Guard guard(s.mutex);
    // The length limit of 32 keeps the read inside the name arrays even if a name has no
    // terminator.
    const std::wstring names =
        fmt::format(L"{},{}", std::wstring(zone->StandardName, wcsnlen(zone->StandardName, 32)),
                    std::wstring(zone->DaylightName, wcsnlen(zone->DaylightName, 32)));
    const SYSTEMTIME& st = zone->StandardDate;
    const SYSTEMTIME& dt = zone->DaylightDate;
    // Nineteen numbers: the bias, eight fields of the standard date, its bias, eight fields of the
    // daylight date and its bias. A reader of this setting depends on that order.
    const std::wstring info = fmt::format(
        L"{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}", zone->Bias, st.year, st.month,
        st.dayOfWeek, st.day, st.hour, st.minute, st.second, st.milliseconds, zone->StandardBias, dt.year,
        dt.month, dt.dayOfWeek, dt.day, dt.hour, dt.minute, dt.second, dt.milliseconds, zone->DaylightBias);
    const int32_t nameStatus = CONFIG_setParamValueW(kCciConfigSource, L"TimeZoneName", names.c_str());
    const int32_t infoStatus = CONFIG_setParamValueW(kCciConfigSource, L"TimeZoneInfo", info.c_str());
    const int32_t dstStatus = CONFIG_setIntParam(kCciConfigSource, "DST", daylight);
    const int32_t saveStatus = CONFIG_saveConfiguration();
    // The writes and the save are all attempted even if an earlier one fails; a single negative
    // status makes the result false.
    return nameStatus >= 0 && infoStatus >= 0 && dstStatus >= 0 && saveStatus >= 0;
}

// A null zone is allowed when only the status is wanted.
int32_t RTC_readTimeZoneInfo(TIME_ZONE_INFORMATION* zone) {
    State& s = state();
    Guard guard(s.mutex);
    readZoneLocked(s);
    if (zone != nullptr)
        *zone = s.zone;
    return s.zoneStatus;
}

// The zone is filled in even when the result is false, which says only that the status is
// undecided.
bool RTC_GetTimeZoneInfo(TIME_ZONE_INFORMATION* zone) {
    const int32_t status = RTC_readTimeZoneInfo(zone);
    return status == RTC_ZONE_STANDARD || status == RTC_ZONE_DAYLIGHT;
}

// Gives elapsed seconds rather than the wall clock difference. A null or invalid time gives 0, the
// same as two equal times.
int64_t RTC_secondsBetween(const RTC_TIME* later, const RTC_TIME* earlier) {
    if (later == nullptr || earlier == nullptr)
        return 0;
    const SYSTEMTIME laterTime = RTC_TimeToSystemTime(*later);
    const SYSTEMTIME earlierTime = RTC_TimeToSystemTime(*earlier);
    int64_t seconds = 0;
    try {
        seconds = (static_cast<int64_t>(RTC_SystemTimeToTicks(laterTime)) -
                   static_cast<int64_t>(RTC_SystemTimeToTicks(earlierTime))) /
                  kTicksPerSecond;
    } catch (const std::invalid_argument&) {
        return 0;
    }
    State& s = state();
    Guard guard(s.mutex);
    readZoneLocked(s);
    const int64_t shift = static_cast<int64_t>(s.zone.StandardBias - s.zone.DaylightBias) * 60;
    const int32_t earlierKind = IsDaylightSavingsTime(&earlierTime, &s.zone);
    const int32_t laterKind = IsDaylightSavingsTime(&laterTime, &s.zone);
    // Noon to noon across the spring change is 86400 wall seconds but 82800 elapsed; across the
    // autumn change it is 90000. A time in the repeated hour gets no correction.
    if (earlierKind == RTC_ZONE_STANDARD && laterKind == RTC_ZONE_DAYLIGHT)
        seconds -= shift;
    else if (earlierKind == RTC_ZONE_DAYLIGHT && laterKind == RTC_ZONE_STANDARD)
        seconds += shift;
    return seconds;
}

// When the clock cannot be read, the buffer receives a fixed text and the call still returns 0, so
// success does not prove that a time was written.
int32_t RTC_getTimeString(char* buffer, uint32_t size, int32_t* length) {
    RTC_TIME now{};
    const std::string text = RTC_GetTime(&now) == 0
                                 ? fmt::format("{:02}/{:02}/{:02} {:02}:{:02}:{:02}", now.month, now.day,
                                               now.year, now.hour, now.minute, now.second)
                                 : std::string("DATE/TIME UNAVAILABLE");
    // Room for the terminator is required: the 17 characters of a time need a size of at least 18.
    if (buffer == nullptr || text.size() >= size)
        return kFailure;
    const size_t copied = std::min<size_t>(text.size(), 31);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = 0;
    if (length != nullptr)
        *length = static_cast<int32_t>(text.size());
    return 0;
}

void RTC_logTimeZone(const char* prefix, const TIME_ZONE_INFORMATION* zone) {
    if (zone == nullptr)
        return;
    const char* p = prefix != nullptr ? prefix : "";
    const SYSTEMTIME& st = zone->StandardDate;
    const SYSTEMTIME& dt = zone->DaylightDate;
    const std::string standardName = nameOf(zone->StandardName, 32);
    const std::string daylightName = nameOf(zone->DaylightName, 32);
    // Week and weekday names are used only if both dates are rules; otherwise both are printed as
    // plain numbers.
    if (isRule(st) && isRule(dt)) {
        FLDBUG_printfA(
            "{}:  Timezone info:   Bias {}\r\n  Standard:  {}\r\n     Bias: {}\r\n     Time: {}:{}:{} on {} "
            "{}. of month {}\r\n  DaylightSavings: {}\r\n     Bias: {}\r\n     Time: {}:{}:{} on {} {}. of "
            "month {}",
            p, zone->Bias / 60, standardName, zone->StandardBias, st.hour, st.minute, st.second,
            kWeekNames[st.day], kDayNames[st.dayOfWeek], st.month, daylightName, zone->DaylightBias, dt.hour,
            dt.minute, dt.second, kWeekNames[dt.day], kDayNames[dt.dayOfWeek], dt.month);
        return;
    }
    fmt::memory_buffer standardTime;
    addRuleOrDate(standardTime, st);
    fmt::memory_buffer daylightTime;
    addRuleOrDate(daylightTime, dt);
    FLDBUG_printfA("{}:  Timezone info:   Bias {}\r\n  Standard:  {}\r\n     Bias: {}\r\n     Time: {}\r\n  "
                   "DaylightSavings: {}\r\n     Bias: {}\r\n     Time: {}",
                   p, zone->Bias / 60, standardName, zone->StandardBias, fmt::to_string(standardTime),
                   daylightName, zone->DaylightBias, fmt::to_string(daylightTime));
}

// The logged bias is in whole hours, with the remainder dropped: 330 minutes shows as 5. For a
// bias of 300 and a daylight bias of -60, standard time shows 5 and daylight time 4.
void RTC_logZoneKind(const char* prefix, const TIME_ZONE_INFORMATION* zone, int32_t status) {
    if (zone == nullptr)
        return;
    const char* p = prefix != nullptr ? prefix : "";
    const std::string standardName = nameOf(zone->StandardName, 32);
    switch (status) {
    case RTC_ZONE_STANDARD:
        FLDBUG_printfA("{} TZ (bias {} hrs  {}) - {}", p, (zone->Bias + zone->StandardBias) / 60,
                       standardName, "Standard time");
        break;
    case RTC_ZONE_DAYLIGHT:
        FLDBUG_printfA("{} TZ (bias {} hrs  {}) - {}", p, (zone->Bias + zone->DaylightBias) / 60,
                       nameOf(zone->DaylightName, 32), "Daylight saving time");
        break;
    case RTC_ZONE_UNKNOWN:
        FLDBUG_printfA("{} TZ (bias {} hrs  {}) - {}", p, zone->Bias / 60, standardName,
                       "DST or Standard ???? - unknown");
        break;
    default:
        FLDBUG_printfA("{} TZ (bias {} hrs {}) - something else {}", p, zone->Bias / 60, standardName,
                       status);
        break;
    }
}

} // extern "C"
