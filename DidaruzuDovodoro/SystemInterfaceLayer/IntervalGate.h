// At most once per interval: for log lines that outside peers could make the process repeat
// without end (refusals, resets). The caller passes the time, so tests and injectable clocks drive
// it; not thread-safe (one gate per thread that uses it).
#pragma once

#include <cstdint>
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

} // namespace DidaruzuDovodoro::OSIL
