// At most once per interval: for log lines that outside peers could make the process repeat
// without end (refusals, resets, accepts). IntervalGate is the bare gate for one thread; GatedLine
// the line itself, from any thread, with what it held back. The caller may pass the time, so tests
// and injectable clocks drive it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace DidaruzuDovodoro::OSIL {

class IntervalGate {
public:
    explicit IntervalGate(uint64_t intervalMs) : m_intervalMs(intervalMs) {}

    // True at the first call and once the interval has passed since the last true, which starts
    // it again; each false is counted.
    bool pass(uint64_t nowMs) {
        if (m_last && nowMs - *m_last < m_intervalMs) {
            ++m_held;
            return false;
        }
        m_last = nowMs;
        m_heldAtPass = m_held;
        m_held = 0;
        return true;
    }

    // How many calls were held back before the last one that passed.
    uint64_t heldBeforeLastPass() const { return m_heldAtPass; }
    // What a line that passed adds about those: " (N more <what> since the last report)", or
    // nothing when none was held back.
    std::string heldBackNote(std::string_view what) const {
        if (m_heldAtPass == 0)
            return {};
        return " (" + std::to_string(m_heldAtPass) + " more " + std::string(what) + " since the last report)";
    }
    uint64_t intervalMs() const { return m_intervalMs; }

private:
    uint64_t m_intervalMs;
    std::optional<uint64_t> m_last;
    uint64_t m_held = 0;
    uint64_t m_heldAtPass = 0;
};

// A kind of line written from any thread at most once per interval, followed by what was held
// back since: " (N more <what> since the last report)", and when the held-back lines gave reasons,
// ": <count> <reason>, ..." inside the brackets.
class GatedLine {
public:
    static constexpr uint64_t DEFAULT_INTERVAL_MS = 10000;

    explicit GatedLine(std::string what, uint64_t intervalMs = DEFAULT_INTERVAL_MS)
        : m_what(std::move(what)), m_gate(intervalMs) {}

    // The line to write now, or nothing while the gate holds it back (counted under reason).
    std::optional<std::string> pass(std::string_view text, uint64_t nowMs, std::string_view reason = {}) {
        std::lock_guard lock(m_mutex);
        if (!m_gate.pass(nowMs)) {
            if (!reason.empty()) {
                auto it = m_heldReasons.find(reason);
                if (it == m_heldReasons.end())
                    it = m_heldReasons.emplace(std::string(reason), 0).first;
                ++it->second;
            }
            return std::nullopt;
        }
        std::string line(text);
        if (const uint64_t held = m_gate.heldBeforeLastPass()) {
            line += " (" + std::to_string(held) + " more " + m_what + " since the last report";
            const char* separator = ": ";
            for (const auto& [why, count] : m_heldReasons) {
                line += separator + std::to_string(count) + " " + why;
                separator = ", ";
            }
            line += ")";
        }
        m_heldReasons.clear();
        return line;
    }
    // The same on the monotonic clock.
    std::optional<std::string> pass(std::string_view text, std::string_view reason = {}) {
        return pass(text, getTickCount64(), reason);
    }

private:
    const std::string m_what;
    std::mutex m_mutex;
    IntervalGate m_gate;
    std::map<std::string, uint64_t, std::less<>> m_heldReasons;
};

} // namespace DidaruzuDovodoro::OSIL
