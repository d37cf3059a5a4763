// Clocks of the OS layer: the millisecond tick count, local time, thread ids, sleeping.
#pragma once

#include <cstdint>

namespace DidaruzuDovodoro::OSIL {

// Milliseconds since system start (CLOCK_MONOTONIC); the 32-bit form wraps after 49.7 days.
uint32_t getTickCount();
uint64_t getTickCount64();

// The OS local-time record: year, month (1-12), day of week (0 = Sunday), day, hour, minute,
// second, milliseconds.
struct SystemTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Local wall-clock time of the system clock, without any skew.
SystemTime getSystemLocalTime();

// The calling thread's OS id (the kernel thread id).
uint32_t getCurrentThreadId();
uint32_t getCurrentProcessId();

void sleep(uint32_t milliseconds);

} // namespace DidaruzuDovodoro::OSIL
