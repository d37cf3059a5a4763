// A kind of line that peers could make the tool print without end, printed from any thread at
// most once per interval (OSIL::IntervalGate), each line that passes followed by how many were
// held back since the last one.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

class GatedLine {
public:
    static constexpr uint64_t DEFAULT_INTERVAL_MS = 10000;

    // what names the lines held back: " (N more <what> since the last report)".
    GatedLine(std::FILE* stream, std::string what, uint64_t intervalMs = DEFAULT_INTERVAL_MS)
        : m_stream(stream), m_what(std::move(what)), m_gate(intervalMs) {}

    // Prints text, the note and a line end, unless the gate holds it back.
    void print(const std::string& text) {
        const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
        std::lock_guard lock(m_mutex);
        if (!m_gate.pass(now))
            return;
        const std::string line = text + m_gate.heldBackNote(m_what) + "\n";
        std::fputs(line.c_str(), m_stream);
        std::fflush(m_stream);
    }

private:
    std::FILE* m_stream;
    const std::string m_what;
    std::mutex m_mutex;
    DidaruzuDovodoro::OSIL::IntervalGate m_gate;
};
