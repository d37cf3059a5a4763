// The fake management server (fake_mgmt_server.py) run for a test: started on 127.0.0.1 (or the
// address of its options), its port read from its first line of output, its request record read
// back as JSON lines.
#pragma once

#include "testing/support/ChildProcess.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef FAKE_MGMT_SERVER_SCRIPT
#error "FAKE_MGMT_SERVER_SCRIPT must name testing/mgmt-server/fake_mgmt_server.py"
#endif

namespace testsupport {

class FakeMgmtServer {
public:
    struct Options {
        std::string folder;              // where the record (and certificates) go
        std::string scenario{};          // a scenario file, or none
        std::string files{};             // the folder of files replies name
        bool https = false;              // a self-signed certificate made in <folder>/certs
        std::string certHost{};          // the name it is made for (default 127.0.0.1)
        std::vector<std::string> more{}; // further arguments
        std::string address{};           // the IPv4 address it listens on (default 127.0.0.1)
    };

    explicit FakeMgmtServer(const Options& options)
        : m_record(options.folder + "/requests.jsonl"),
          m_address(options.address.empty() ? "127.0.0.1" : options.address) {
        std::vector<std::string> argv{"python3", FAKE_MGMT_SERVER_SCRIPT, "--record", m_record, "--address",
                                      m_address};
        if (!options.scenario.empty())
            argv.insert(argv.end(), {"--scenario", options.scenario});
        if (!options.files.empty())
            argv.insert(argv.end(), {"--files", options.files});
        if (options.https) {
            m_certificate = options.folder + "/certs/cert.pem";
            argv.insert(argv.end(), {"--https", options.folder + "/certs"});
        }
        if (!options.certHost.empty())
            argv.insert(argv.end(), {"--cert-host", options.certHost});
        argv.insert(argv.end(), options.more.begin(), options.more.end());
        ChildOptions child;
        child.program = "/usr/bin/python3";
        child.output = Redirect::capture();
        child.error = Redirect::inherit();
        m_child = ChildProcess::start(argv, child);
        if (m_child.waitForOutput("\n", std::chrono::seconds(20)))
            port = static_cast<uint16_t>(std::stoi(m_child.output()));
    }
    ~FakeMgmtServer() { m_child.kill(); }

    bool ready() const { return port != 0; }
    std::string base() const {
        return std::string(m_certificate.empty() ? "http" : "https") + "://" + m_address + ":" +
               std::to_string(port);
    }
    std::string url(const std::string& path) const { return base() + path; }
    // The certificate the server made (HTTPS only).
    const std::string& certificate() const { return m_certificate; }

    // Every request recorded so far, one JSON object each.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream in(m_record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The requests once there are at least count of them, or after the bound.
    std::vector<std::string> awaitRequests(size_t count,
                                           std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::vector<std::string> lines = requests();
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lines = requests();
        }
        return lines;
    }
    const std::string& recordPath() const { return m_record; }

    uint16_t port = 0;

private:
    std::string m_record;
    std::string m_address;
    std::string m_certificate;
    ChildProcess m_child;
};

} // namespace testsupport
