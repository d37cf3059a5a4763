// A network namespace joined to this one by a veth pair, each end with an address of its own /30
// (chosen from the process id, so parallel test programs do not meet; one at a time in a
// process); removed when it goes.
// Making one needs CAP_NET_ADMIN: error() tells why it could not be made.
#pragma once

#include "testing/support/ChildProcess.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class NetNamespace {
public:
    NetNamespace() {
        const unsigned pid = static_cast<unsigned>(::getpid());
        m_name = "rpch" + std::to_string(pid);
        m_hostLink = "rph" + std::to_string(pid);
        m_innerLink = "rpn" + std::to_string(pid);
        const std::string base =
            "10." + std::to_string(200 + (pid >> 14) % 50) + "." + std::to_string((pid >> 6) & 255) + ".";
        const unsigned first = (pid & 63) * 4;
        m_hostAddress = base + std::to_string(first + 1);
        m_innerAddress = base + std::to_string(first + 2);
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", m_name},
            {"ip", "link", "add", m_hostLink, "type", "veth", "peer", "name", m_innerLink},
            {"ip", "link", "set", m_innerLink, "netns", m_name},
            {"ip", "addr", "add", m_hostAddress + "/30", "dev", m_hostLink},
            {"ip", "link", "set", m_hostLink, "up"},
            {"ip", "netns", "exec", m_name, "ip", "addr", "add", m_innerAddress + "/30", "dev", m_innerLink},
            {"ip", "netns", "exec", m_name, "ip", "link", "set", m_innerLink, "up"},
            {"ip", "netns", "exec", m_name, "ip", "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            const RunResult result = run(step, {}, std::chrono::seconds(10));
            if (result.exitCode != 0) {
                m_error = step[0] + " " + step[1] + " " + step[2] + ": " + result.output;
                return;
            }
            m_made = true;
        }
    }
    ~NetNamespace() {
        if (!m_made)
            return;
        run({"ip", "link", "del", m_hostLink}, {}, std::chrono::seconds(10));
        run({"ip", "netns", "del", m_name}, {}, std::chrono::seconds(10));
    }
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ready() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    // The address of this side's end, and of the end inside the namespace.
    const std::string& hostAddress() const { return m_hostAddress; }
    const std::string& innerAddress() const { return m_innerAddress; }
    // The start of an argument vector that runs a program inside the namespace.
    std::vector<std::string> prefix() const { return {"ip", "netns", "exec", m_name}; }

private:
    std::string m_name, m_hostLink, m_innerLink, m_hostAddress, m_innerAddress, m_error;
    bool m_made = false;
};

} // namespace testsupport
