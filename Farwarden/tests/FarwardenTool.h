// The running tool for tests that talk to it over loopback TCP: one JSON-RPC service on a TCP
// transport of a free port, started in a temporary folder with its output collected, and calls
// answered within a bound. FARWARDEN_PATH names the program.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/BraceBalance.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/FreePort.h"
#include "testing/support/LoopbackListener.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace farwardentest {

using Clock = std::chrono::steady_clock;

inline int remainingMs(Clock::time_point deadline) {
    return static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

inline bool sendAll(int sock, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Sends the request and parses the reply read within bound; null when none came.
inline Json::Value call(int sock, const std::string& request, std::chrono::milliseconds bound) {
    if (!sendAll(sock, request))
        return Json::nullValue;
    const auto deadline = Clock::now() + bound;
    DidaruzuDovodoro::OSIL::BraceBalance braces;
    std::string reply;
    while (!braces.balanced()) {
        pollfd pfd{sock, POLLIN, 0};
        char buffer[4096];
        if (::poll(&pfd, 1, remainingMs(deadline)) <= 0)
            return Json::nullValue;
        ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0)
            return Json::nullValue;
        for (ssize_t i = 0; i < n && !braces.balanced(); ++i) {
            braces.feed(buffer[i]);
            reply += buffer[i];
        }
    }
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &value, &errors))
        return Json::Value("unparsable reply: " + reply);
    return value;
}

// A request of one line, as the tool's peers write it.
inline std::string requestText(const std::string& method, const Json::Value& params, int id = 1) {
    Json::Value request;
    request["id"] = id;
    request["method"] = method;
    request["params"] = params;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, request);
}

struct Socket {
    explicit Socket(int fd) : fd(fd) {}
    Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// The tool and this user's connections to it; a SIGTERM ends the tool (a kill when it does not
// end within 10 s) before the connections close.
class ToolRun {
public:
    ToolRun() = default;
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    ~ToolRun() {
        if (m_tool.signal(SIGTERM) && !m_tool.wait(std::chrono::seconds(10)))
            m_tool.kill();
    }

    // serviceLines and transportLines add parameters ("timeout = 60000"); m_moreConfig adds lines
    // of other services, m_moreEnvironment entries of the tool's environment; m_launcher, when
    // set, runs the tool (its words, then the tool's command line).
    void startTool(const std::vector<std::string>& serviceLines,
                   const std::vector<std::string>& transportLines) {
        std::filesystem::create_directories(m_home + "/Log");
        std::filesystem::create_directories(m_work);
        m_port = testsupport::freeLoopbackPort();
        std::string config = "service.rpc.type = JsonRpcSvc\n"
                             "service.rpc.transport.type = TcpServerTransport\n"
                             "service.rpc.transport.param.tcpport = " +
                             std::to_string(m_port) + "\n";
        for (const std::string& line : serviceLines)
            config += "service.rpc.param." + line + "\n";
        for (const std::string& line : transportLines)
            config += "service.rpc.transport.param." + line + "\n";
        for (const std::string& line : m_moreConfig)
            config += line + "\n";
        testsupport::writeFile(m_dir / "fw.conf", config);
        testsupport::ChildOptions options;
        options.directory = m_work;
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        options.environment = {"BRONTHEIM_HOME=" + m_home, "BRONTHEIM_REGISTRY=" + (m_dir / "registry.db"),
                               "BRONTHEIM_IPC_NS=fwpeers" + std::to_string(::getpid())};
        options.environment.insert(options.environment.end(), m_moreEnvironment.begin(),
                                   m_moreEnvironment.end());
        std::vector<std::string> argv = m_launcher;
        argv.insert(argv.end(), {FARWARDEN_PATH, "-c", m_dir / "fw.conf"});
        m_tool = testsupport::ChildProcess::start(argv, options);
        ASSERT_TRUE(m_tool.started()) << m_tool.startError();
        ASSERT_TRUE(m_tool.waitForOutput("jsonrpcsvc: serverThread", std::chrono::seconds(10)))
            << m_tool.output();
    }

    // Ends the tool as the run's end does; its exit code.
    int stopTool() {
        if (!m_tool.signal(SIGTERM))
            return -1;
        return m_tool.exitCode(std::chrono::seconds(10));
    }

    // A connection of this user to the tool, kept until the run ends.
    int connectTool() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int sock = -1;
        while ((sock = testsupport::connectToLoopback(m_port)) < 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(20)); // the listener comes up right after the trace line
        m_sockets.emplace_back(sock);
        return sock;
    }

    testsupport::TempDir m_dir{"fw-peers"};
    std::string m_home = m_dir / "home";
    std::string m_work = m_dir / "work";
    uint16_t m_port = 0;
    std::vector<Socket> m_sockets;
    std::vector<std::string> m_moreConfig;
    std::vector<std::string> m_moreEnvironment;
    std::vector<std::string> m_launcher;
    testsupport::ChildProcess m_tool;
};

} // namespace farwardentest
