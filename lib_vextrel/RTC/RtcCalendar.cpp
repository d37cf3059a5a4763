// Calendar arithmetic of the clock: day of week and the 100-nanosecond tick scale since 1601.
#include "lib_vextrel/RTC/RTC.h"

#include <stdexcept>

namespace {

// Converts between calendar dates and a linear count of ticks, so that times can be compared and
// shifted with plain integer arithmetic. Both directions go through a day number, counted from
// 1970 by the two civil date helpers and moved to 1601 by a constant. Input outside the supported
// range raises std::invalid_argument, which callers must catch. The weekday formula stands apart
// and checks nothing.
constexpr uint64_t kTicksPerMillisecond = 10000;
constexpr uint64_t kTicksPerDay = 86400ull * 1000 * kTicksPerMillisecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysTo1970 = 134774;
// 30828-09-14 02:48:05.477, the last time the Windows conversion accepts.
constexpr uint64_t kMaxTicks = 0x7FFFFFFFFFFFFFFFull;

bool isLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to lie in 1 to 12, as it indexes the table directly.
int daysInMonth(int64_t year, int month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end. For 1970-01-01 this
    // gives year 1969, era 4 and day 135080 of the era; 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365, so the last day of a leap year is not
    // counted into the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

} // namespace

// Returns 0 for Sunday. January and February count as months 11 and 12 of the year before: 1
// February 2024 uses y = 2023 and m = 12 and gives 4, a Thursday.
extern "C" int32_t RTC_dayOfWeek(int32_t year, int32_t month, int32_t day) {
    const int32_t a = (14 - month) / 12;
    const int32_t y = year - a;
    const int32_t m = month + 12 * a - 2;
    return (day + y + y / 4 - y / 100 + y / 400 + 31 * m / 12) % 7;
}

uint64_t RTC_SystemTimeToTicks(const SYSTEMTIME& time) {
    // The month is tested before daysInMonth is called, and the short-circuit keeps a bad month
    // away from its table. dayOfWeek is ignored.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > daysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 ||
        time.second > 59 || time.milliseconds > 999)
        throw std::invalid_argument("RTC_SystemTimeToTicks: invalid system time");
    const int64_t days = daysFromCivil(time.year, time.month, time.day) + kDaysTo1970;
    const uint64_t milliseconds =
        ((static_cast<uint64_t>(time.hour) * 60 + time.minute) * 60 + time.second) * 1000 + time.milliseconds;
    return static_cast<uint64_t>(days) * kTicksPerDay + milliseconds * kTicksPerMillisecond;
}

SYSTEMTIME RTC_TicksToSystemTime(uint64_t ticks) {
    if (ticks > kMaxTicks)
        throw std::invalid_argument("RTC_TicksToSystemTime: invalid tick time");
    const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    // Anything below a millisecond is dropped, so converting back can give a slightly smaller tick
    // count.
    uint64_t milliseconds = (ticks % kTicksPerDay) / kTicksPerMillisecond;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days - kDaysTo1970, year, month, day);
    SYSTEMTIME time{};
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    time.dayOfWeek = static_cast<uint16_t>((days + 1) % 7); // 1601-01-01 was a Monday
    time.milliseconds = static_cast<uint16_t>(milliseconds % 1000);
    milliseconds /= 1000;
    time.second = static_cast<uint16_t>(milliseconds % 60);
    milliseconds /= 60;
    time.minute = static_cast<uint16_t>(milliseconds % 60);
    time.hour = static_cast<uint16_t>(milliseconds / 60);
    return time;
}
