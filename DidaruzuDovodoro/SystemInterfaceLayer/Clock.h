// The platform clock (the OS clock corrected by a skew kept in the registry) and the record of
// this run's and the previous run's start times.
#pragma once

#include <cstdint>

namespace DidaruzuDovodoro::OSIL {

// Local calendar time: year (four digits), month (1-12), day of month, hour, minute, second.
struct LocalTime {
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

// Registry key (under HKEY_LOCAL_MACHINE) of the skew and the start times.
extern const wchar_t* const STATISTICS_KEY;

// Seconds since 1970-01-01 UTC: the OS clock plus "TimeSkew" (32-bit, wrapping), read from the
// registry on every call; 0 skew when it is missing or malformed.
uint32_t getCurrentTime();

// Local calendar time of getCurrentTime().
void getLocalTime(LocalTime& localTime);

// Stores the skew that makes getCurrentTime() return referenceTime now. Throws
// std::runtime_error when the registry cannot be written.
void SetReferenceTime(uint32_t referenceTime);

// Records the start of this run: the previous "CurrentStartTime" moves to "LastStartTime".
// Throws std::runtime_error on a second call in the same process or when the key cannot be
// created.
void OSIL_SetStartupTime(uint32_t startTime);

// "LastStartTime", 0 when missing or malformed.
uint32_t getLastStartTime();

void sleepMs(uint32_t milliseconds);

} // namespace DidaruzuDovodoro::OSIL
