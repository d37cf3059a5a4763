// A kind of line that peers could make the tool print without end: OSIL::GatedLine (at most once
// per interval, with what it held back since), printed from any thread to a stream.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"

#include <cstdio>
#include <string>
#include <string_view>

// Writes text and a line end to the stream at once.
inline void printLine(std::FILE* stream, const std::string& text) {
    const std::string line = text + "\n";
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
}

class GatedPrinter {
public:
    // what names the lines held back: " (N more <what> since the last report)".
    GatedPrinter(std::FILE* stream, std::string what,
                 uint64_t intervalMs = DidaruzuDovodoro::OSIL::GatedLine::DEFAULT_INTERVAL_MS)
        : m_stream(stream), m_line(std::move(what), intervalMs) {}

    // Prints text unless the gate holds it back (counted under reason, when given).
    void print(std::string_view text, std::string_view reason = {}) {
        if (const auto line = m_line.pass(text, reason))
            printLine(m_stream, *line);
    }

private:
    std::FILE* m_stream;
    DidaruzuDovodoro::OSIL::GatedLine m_line;
};
