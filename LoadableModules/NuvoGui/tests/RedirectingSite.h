// The redirecting web site of the display's browser tests (peers/redirecting_site.py, its path in
// SITE_PEER): a local server on 127.0.0.1 whose pages try to take the browser to an outside
// server on one of this machine's addresses off loopback (every loopback address is a local
// page), and the requests both have answered, seen in its collected output. Where loopback is all
// there is, the outside address is one this machine does not have and no server answers there.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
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
        m_outside = outsideAddress();
        m_process = testsupport::ChildProcess::start({"python3", SITE_PEER, m_outside}, options);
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
        return L"http://" + std::wstring(m_outside.begin(), m_outside.end()) + L":" +
               std::to_wstring(m_outsidePort) + std::wstring(path.begin(), path.end());
    }

    // The local server has answered the path.
    bool answered(const std::string& path) const { return hasLine("127.0.0.1 " + path); }
    // The outside server has answered the path.
    bool outsideAnswered(const std::string& path) const { return hasLine(m_outside + " " + path); }
    // The outside server has answered any request.
    bool outsideReached() const {
        return m_process.output().find("\n" + m_outside + " ") != std::string::npos;
    }
    // Every request answered so far, one "<address> <path>" a line.
    std::string requests() const { return m_process.output(); }

private:
    // This machine's first IPv4 address off loopback, else a documentation address (192.0.2.1).
    static std::string outsideAddress() {
        std::string found = "192.0.2.1";
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return found;
        for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            found = text;
            break;
        }
        ::freeifaddrs(list);
        return found;
    }

    bool hasLine(const std::string& line) const {
        return m_process.output().find("\n" + line + "\n") != std::string::npos;
    }

    std::uint16_t m_port = 0;
    std::uint16_t m_outsidePort = 0;
    std::string m_outside;
    testsupport::ChildProcess m_process;
};

} // namespace nuvoguitest
