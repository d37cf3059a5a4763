// Test support of the web server: a folder of pages, curl runs as clients, raw loopback
// connections, and bounded waits on the server's wait objects.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "Platform/WebServer/WebServerProxyServiceV1Impl.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace webservertest {

namespace WS = DidaruzuDovodoro::WebServer;
using DidaruzuDovodoro::Platform::WebServer::WebServerProxyServiceV1Impl;
using DidaruzuDovodoro::Platform::WebServer::WebServerSettings;

// What curl got: the status, the header lines (status line first) and the body.
struct Reply {
    int status = -1;
    std::vector<std::string> headerLines;
    std::string body;

    // The value of the first header of that name (case-insensitive), "" when absent.
    std::string header(const std::string& name) const {
        for (const std::string& line : headerLines) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos && ::strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
                colon == name.size()) {
                size_t start = colon + 1;
                while (start < line.size() && line[start] == ' ')
                    ++start;
                return line.substr(start);
            }
        }
        return "";
    }
    // Names of the headers in the order received.
    std::vector<std::string> headerNames() const {
        std::vector<std::string> names;
        for (size_t i = 1; i < headerLines.size(); ++i)
            if (const size_t colon = headerLines[i].find(':'); colon != std::string::npos)
                names.push_back(headerLines[i].substr(0, colon));
        return names;
    }
};

// One curl run against the server, started at once and read when it ends.
class Curl {
public:
    Curl(const std::string& url, const std::vector<std::string>& options = {}) : m_files("webserver-curl") {
        std::vector<std::string> argv = {"curl",       "-s",
                                         "-N",         "--path-as-is",
                                         "--max-time", "30",
                                         "-D",         m_files / "headers",
                                         "-o",         m_files / "body",
                                         "-w",         "%{http_code}"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(url);
        testsupport::ChildOptions childOptions;
        childOptions.output = testsupport::Redirect::capture();
        childOptions.error = testsupport::Redirect::null();
        m_child = testsupport::ChildProcess::start(argv, childOptions);
    }

    bool running() { return m_child.running(); }

    // Waits for curl to end; status -1 when it did not within the bound.
    Reply finish(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        Reply reply;
        if (m_child.exitCode(bound) < 0)
            return reply;
        const std::string code = m_child.output();
        reply.status = code.empty() ? -1 : std::atoi(code.c_str());
        std::string headers = testsupport::readFile(m_files / "headers");
        size_t start = 0;
        while (start < headers.size()) {
            size_t end = headers.find("\r\n", start);
            if (end == std::string::npos)
                end = headers.size();
            if (end > start)
                reply.headerLines.push_back(headers.substr(start, end - start));
            start = end + 2;
        }
        reply.body = testsupport::readFile(m_files / "body");
        return reply;
    }

private:
    testsupport::TempDir m_files;
    testsupport::ChildProcess m_child;
};

inline Reply fetch(const std::string& url, const std::vector<std::string>& options = {}) {
    return Curl(url, options).finish();
}

// Waits up to the bound for one of the objects the list names.
inline bool waitForAny(const WS::WaitList& list, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    unsigned index = 0;
    return DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(
        list, index, static_cast<uint32_t>(bound.count()));
}

inline bool waitForArrival(WS::DynamicContentDirectory& directory,
                           std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    WS::WaitList list;
    directory.addWaitObjects(list);
    return waitForAny(list, bound);
}

// The next request of the directory, waiting for its arrival when none is queued yet.
inline std::shared_ptr<WS::ContentRequest> takeRequest(WS::DynamicContentDirectory& directory) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        directory.resetRequestSignal();
        if (auto request = directory.nextRequest())
            return request;
        waitForArrival(directory, std::chrono::milliseconds(500));
    }
    return nullptr;
}

// A plain TCP connection to the server from the test itself.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Waits up to the bound for the server to close the connection (bytes it sends are read and
    // dropped); false when it is still open then.
    bool waitClosed(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[512];
            if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A folder of pages: an index, a script, a style in a subfolder, a page named without its
// extension, and links that lead out of the folder.
class PageFolder {
public:
    PageFolder() : m_root("webserver-pages") {
        testsupport::writeFile(m_root / "pages/index.html", "<html>index</html>");
        testsupport::writeFile(m_root / "pages/app.js", "var x = 1;");
        testsupport::writeFile(m_root / "pages/sub/style.css", "body {}");
        testsupport::writeFile(m_root / "pages/display/display.html", "<html>display</html>");
        testsupport::writeFile(m_root / "pages/data.json", "{}");
        testsupport::writeFile(m_root / "outside/secret.txt", "outside the folder");
        m_root.link("pages/link.txt", m_root / "outside/secret.txt");
        m_root.link("pages/linkdir", m_root / "outside");
    }
    std::string folder() const { return m_root / "pages"; }
    std::wstring wideFolder() const {
        const std::string text = folder();
        return std::wstring(text.begin(), text.end());
    }

private:
    testsupport::TempDir m_root;
};

// A started server with a capturing logger.
class ServerFixture : public ::testing::Test {
protected:
    void startServer(WebServerSettings settings = {}) {
        m_server = std::make_shared<WebServerProxyServiceV1Impl>(m_logger, settings);
        ASSERT_TRUE(m_server->start()) << m_logger->dump();
        m_base = "http://127.0.0.1:" + std::to_string(m_server->getPort());
    }
    std::string url(const std::string& path) const { return m_base + path; }

    std::shared_ptr<testsupport::CapturingLogger> m_logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<WebServerProxyServiceV1Impl> m_server;
    std::string m_base;
};

} // namespace webservertest
