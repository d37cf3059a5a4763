// Test support for the diagnostics link: the Python PC tool on loopback (cia_pc_tool.py), read as
// lines with bounded waits and driven by commands.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CIA/CIA.h"
#include "testing/support/LinePeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ciatest {

using namespace std::chrono_literals;
inline constexpr auto BOUND = 15s;

using testsupport::fromHex;
using testsupport::toHex;

// One record of a TX_DATA or TX_DATA_QUERIABLE payload.
struct Record {
    uint32_t tick;
    uint16_t id;
    uint8_t tag;
    std::string text;
};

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
    // The records of a packet after the one recordsUntil stopped at, and the packets' type.
    std::vector<Record> leftover;
    std::string leftoverType;

private:
    testsupport::LinePeer m_peer;
    std::vector<std::string> m_seen;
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

inline std::string le16(uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// RX_QUERY of the id with the tag and the query data.
inline std::string query(uint16_t id, uint8_t tag, const std::string& data = {}) {
    return "\xD3" + le16(id) + std::string(1, char(tag)) + le16(uint16_t(data.size())) + data;
}

inline void setParam(const wchar_t* name, const std::wstring& value) {
    ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(name), value), 0);
}

// Points the link (with audio) at the tool, starts it and answers its configuration request: every
// table at threshold 5, event 0x0206 (level 0 by default) at level 3. The message service and the
// system sockets are up.
inline void startLink(PcTool& tool, std::shared_ptr<CIAQueriablesInterface> queriables) {
    setParam(L"Cia_System_Enable", L"1");
    setParam(L"Cia_System_AudioEnable", L"1");
    setParam(L"Cia_Communication_FennHost", L"127.0.0.1");
    setParam(L"Cia_Communication_FennService", DidaruzuDovodoro::OSIL::widen(tool.port));
    setParam(L"Cia_Communication_TransmitInterval", L"10");
    ASSERT_EQ(0, CIA_initialize(std::move(queriables)));
    ASSERT_TRUE(tool.waitFor("version ")) << "the terminal connected and introduced itself";
    ASSERT_TRUE(tool.waitFor("reqconfig"));
    tool.send("\xD1" + le16(0) + le16(2) + le16(0) + le16(0) + std::string(2, '\0') + le16(0x0000) + "\x05" +
              le16(0x0206) + "\x03");
    ASSERT_TRUE(tool.waitFor("rxack d1"));
}

// Stops the link and forgets the switches startLink set.
inline void stopLink() {
    EXPECT_EQ(0, CIA_shutdown());
    getConfigMgr()->deleteParamFromAllSources(L"Cia_System_Enable");
    getConfigMgr()->deleteParamFromAllSources(L"Cia_System_AudioEnable");
}

// The records of the tool's packets of the type ("a2" events, "a3" queriable answers) until one
// with the id arrives, within the tool's bound; the records seen, in order.
// A packet may carry records after that one (a parameter read's report sent in the same packet):
// the list ends with the record of the id and the rest wait for the next call.
inline std::vector<Record> recordsUntil(PcTool& tool, const std::string& type, uint16_t id) {
    std::vector<Record> all;
    const auto take = [&](const std::vector<Record>& got) {
        for (size_t i = 0; i < got.size(); ++i) {
            all.push_back(got[i]);
            if (got[i].id == id) {
                tool.leftover.assign(got.begin() + static_cast<std::ptrdiff_t>(i) + 1, got.end());
                tool.leftoverType = type;
                return true;
            }
        }
        return false;
    };
    if (tool.leftoverType == type && take(std::exchange(tool.leftover, {})))
        return all;
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    for (;;) {
        const auto line = tool.waitFor("packet " + type + " ", deadline);
        if (!line)
            return all;
        std::istringstream fields(*line);
        int sequence = 0;
        std::string hex;
        fields >> sequence >> hex;
        if (take(records(fromHex(hex))))
            return all;
    }
}

} // namespace ciatest
