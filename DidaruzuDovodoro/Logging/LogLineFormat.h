// The text lines of the log file and of the TCP log stream, as UTF-8.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggingEvent.h"

#include <cstddef>
#include <string>

namespace DidaruzuDovodoro {

// "hh:mm:ss.mmm [tickCount: T] [tid: HEX] -- LEVEL logger - message\r\n"
std::string formatLogFileLine(const LoggingEvent& event);
// "hh:mm:ss.mmm [tickCount: T] [tid: DEC] LEVEL logger - message\r\n"
std::string formatLogStreamLine(const LoggingEvent& event);

// Append the file line to out. Throws std::invalid_argument for an unknown level, leaving out
// unchanged.
void appendLogFileLine(std::string& out, const LoggingEvent& event);

// Room for the longest tick prefix: "hh:mm:ss.mmm - " with every field at its widest and a tick
// count of ten digits, then ": ".
constexpr size_t TICK_PREFIX_CAPACITY = 40;

// The prefix of the ring-buffer and serial log lines, "hh:mm:ss.mmm - tick: " (only "tick: "
// withoutTime), written to out (room for TICK_PREFIX_CAPACITY characters, not terminated);
// returns its length. Allocates nothing.
size_t writeTickPrefix(const LoggingEvent& event, bool withoutTime, wchar_t* out);

} // namespace DidaruzuDovodoro
