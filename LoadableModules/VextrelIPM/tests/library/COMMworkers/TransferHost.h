// A Python host computer (transfer_host.py) on a loopback port; what it receives goes to its log
// file.
#pragma once

#include "testing/support/ListeningPeer.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace commworkerstest {

class TransferHost {
public:
    TransferHost(const std::string& folder, std::vector<std::string> arguments) : m_log(folder + "host.log") {
        arguments.insert(arguments.begin() + 1, m_log);
        auto peer = testsupport::startListeningPeer(TRANSFER_HOST_SCRIPT, arguments);
        port = peer.port;
        m_child = std::move(peer.process);
    }
    ~TransferHost() { m_child.kill(); }
    // Everything received so far.
    std::string received() const {
        std::ifstream in(m_log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What was received once it holds at least count bytes, or after five seconds.
    std::string awaitReceived(size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string bytes = received();
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            bytes = received();
        }
        return bytes;
    }
    std::wstring portText() const { return std::to_wstring(port); }

    uint16_t port = 0;

private:
    std::string m_log;
    testsupport::ChildProcess m_child;
};

} // namespace commworkerstest
