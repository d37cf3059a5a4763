// The redirecting web site of the display's browser tests (peers/redirecting_site.py, its path in
// SITE_PEER): a local server on 127.0.0.1 whose pages try to take the browser to an outside
// server on 127.0.0.2, and the requests both have answered, seen in its collected output.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/LoopbackListener.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace nuvoguitest {

class RedirectingSite {
public:
    RedirectingSite() {
        const int listener = testsupport::listenOnLoopback(&m_port);
        if (listener < 0)
            return;
        testsupport::ChildOptions options;
        options.program = "/usr/bin/python3";
        options.input = testsupport::Redirect::descriptor(listener);
        options.output = testsupport::Redirect::capture();
        m_process = testsupport::ChildProcess::start({"python3", SITE_PEER}, options);
        ::close(listener);
        const std::string marker = "OUTSIDE ";
        if (!m_process.waitForOutput("\n", std::chrono::seconds(10)))
            return;
        const std::string first = m_process.output();
        if (first.rfind(marker, 0) == 0)
            m_outsidePort = static_cast<std::uint16_t>(std::stoi(first.substr(marker.size())));
    }

    // Both servers listen.
    bool ready() const { return m_port != 0 && m_outsidePort != 0; }
    std::wstring local(const std::string& path) const {
        return L"http://127.0.0.1:" + std::to_wstring(m_port) + std::wstring(path.begin(), path.end());
    }
    std::wstring outside(const std::string& path) const {
        return L"http://127.0.0.2:" + std::to_wstring(m_outsidePort) + std::wstring(path.begin(), path.end());
    }

    // The local server has answered the path.
    bool answered(const std::string& path) const { return hasLine("127.0.0.1 " + path); }
    // The outside server has answered the path.
    bool outsideAnswered(const std::string& path) const { return hasLine("127.0.0.2 " + path); }
    // The outside server has answered any request.
    bool outsideReached() const { return m_process.output().find("\n127.0.0.2 ") != std::string::npos; }
    // Every request answered so far, one "<address> <path>" a line.
    std::string requests() const { return m_process.output(); }

private:
    bool hasLine(const std::string& line) const {
        return m_process.output().find("\n" + line + "\n") != std::string::npos;
    }

    std::uint16_t m_port = 0;
    std::uint16_t m_outsidePort = 0;
    testsupport::ChildProcess m_process;
};

} // namespace nuvoguitest
