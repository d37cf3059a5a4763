// The clock a DRVCOMM session, its reader and its writer measure ticks and sleep by.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"

// Ticks are 32-bit milliseconds that wrap: compare two ticks by their unsigned difference.
using DrvcommClock = DidaruzuDovodoro::OSIL::InjectableClock;

// True when more than limitMs have passed from tick `from` to tick `now` (wrap-safe).
inline bool drvcommTickElapsed(uint32_t now, uint32_t from, uint32_t limitMs) {
    return static_cast<uint32_t>(now - from) > limitMs;
}
