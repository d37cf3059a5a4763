// Test support for the diagnostics link: the Python PC tool on loopback (cia_pc_tool.py), read as
// lines with bounded waits and driven by commands.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/LineReader.h"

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

inline std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

class PcTool {
public:
    PcTool() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        testsupport::ChildOptions options;
        options.input = testsupport::Redirect::descriptor(in[0]);
        options.output = testsupport::Redirect::descriptor(out[1]);
        m_child = testsupport::ChildProcess::start({"python3", CIA_PC_TOOL}, options);
        ::close(in[0]);
        ::close(out[1]);
        m_toChild = in[1];
        m_fromChild = out[0];
        m_lines.setDescriptor(m_fromChild);
        const auto line = nextLine();
        if (!line || line->rfind("port ", 0) != 0)
            throw std::runtime_error("PC tool did not start");
        port = line->substr(5);
    }
    ~PcTool() {
        ::close(m_toChild);
        m_child.wait(BOUND);
        ::close(m_fromChild);
    }
    void command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(m_toChild, text.data(), text.size()) != ssize_t(text.size()))
            throw std::runtime_error("PC tool input");
    }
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
            auto line = m_lines.next(std::chrono::duration_cast<std::chrono::milliseconds>(left));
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
    std::optional<std::string> nextLine() { return m_lines.next(BOUND); }

    testsupport::ChildProcess m_child;
    int m_toChild = -1, m_fromChild = -1;
    testsupport::LineReader m_lines;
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
