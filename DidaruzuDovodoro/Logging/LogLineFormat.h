// The text lines of the log file and of the TCP log stream, as UTF-8.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggingEvent.h"

#include <string>

namespace DidaruzuDovodoro {

// "hh:mm:ss.mmm [tickCount: T] [tid: HEX] -- LEVEL logger - message\r\n"
std::string formatLogFileLine(const LoggingEvent& event);
// "hh:mm:ss.mmm [tickCount: T] [tid: DEC] LEVEL logger - message\r\n"
std::string formatLogStreamLine(const LoggingEvent& event);

// Append the file line to out. Throws std::invalid_argument for an unknown level, leaving out
// unchanged.
void appendLogFileLine(std::string& out, const LoggingEvent& event);

} // namespace DidaruzuDovodoro
