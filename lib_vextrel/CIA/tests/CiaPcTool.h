// Test support for the diagnostics link: the Python PC tool on loopback (cia_pc_tool.py), read as
// lines with bounded waits and driven by commands.
#pragma once

#include "testing/support/LinePeer.h"

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace ciatest {

using namespace std::chrono_literals;
inline constexpr auto BOUND = 15s;

using testsupport::fromHex;
using testsupport::toHex;

class PcTool {
public:
    PcTool() : m_peer({"python3", CIA_PC_TOOL}, BOUND) {
        const auto line = m_peer.next();
        if (!line || line->rfind("port ", 0) != 0)
            throw std::runtime_error("PC tool did not start");
        port = line->substr(5);
    }
    void command(const std::string& line) { m_peer.send(line); }
    void send(const std::string& bytes) { command("send " + toHex(bytes)); }

    // The next line that starts with the prefix (others are kept in seen()), within the bound;
    // lines of other kinds arriving all the time do not stretch it.
    std::optional<std::string> waitFor(const std::string& prefix) {
        return waitFor(prefix, std::chrono::steady_clock::now() + BOUND);
    }
    std::optional<std::string> waitFor(const std::string& prefix,
                                       std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= 0s)
                return std::nullopt;
            auto line = m_peer.next(std::chrono::duration_cast<std::chrono::milliseconds>(left));
            if (!line)
                return std::nullopt;
            if (line->rfind(prefix, 0) == 0)
                return line->substr(prefix.size());
            m_seen.push_back(*line);
        }
    }
    const std::vector<std::string>& seen() const { return m_seen; }

    std::string port;

private:
    testsupport::LinePeer m_peer;
    std::vector<std::string> m_seen;
};

// One record of a TX_DATA or TX_DATA_QUERIABLE payload.
struct Record {
    uint32_t tick;
    uint16_t id;
    uint8_t tag;
    std::string text;
};

// The records of a payload; a record running past the payload ends the list with a text "<cut>".
inline std::vector<Record> records(const std::string& payload) {
    std::vector<Record> out;
    size_t at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < 8) {
            out.push_back({0, 0, 0, "<cut>"});
            break;
        }
        const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(payload[at + i])); };
        Record r{byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24,
                 uint16_t(byte(4) | byte(5) << 8),
                 uint8_t(byte(6)),
                 {}};
        const size_t end = payload.find('\0', at + 7);
        if (end == std::string::npos) {
            out.push_back({0, 0, 0, "<cut>"});
            break;
        }
        r.text = payload.substr(at + 7, end - at - 7);
        out.push_back(r);
        at = end + 1;
    }
    return out;
}

} // namespace ciatest
