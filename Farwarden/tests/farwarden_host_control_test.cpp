// startBrontheimVoice and killBrontheimVoice of the running tool against a stand-in host that
// speaks the named process events: the tool starts it with the expected command line, a later
// start and a kill stop it in order through the remote-control command, and none is left.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Ids of the live processes named like the host.
// Running host processes started from the given program (the tool stops only its own host).
std::vector<pid_t> hostProcesses(const std::filesystem::path& program) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::string name, stat;
        std::getline(std::ifstream("/proc/" + std::string(entry->d_name) + "/comm"), name);
        std::getline(std::ifstream("/proc/" + std::string(entry->d_name) + "/stat"), stat);
        size_t paren = stat.rfind(')');
        bool zombie = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
        std::error_code unreadable;
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", unreadable);
        if (name == "BrontheimVoice" && !zombie && !unreadable && exe == program)
            found.push_back(pid);
    }
    if (proc)
        ::closedir(proc);
    return found;
}

class FarwardenHostControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() / ("fw-hostctl-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "bin");
        // The tool starts the host from its own folder, so both go to a private one.
        std::filesystem::copy_file(FARWARDEN_PATH, m_root / "bin" / "Farwarden");
        std::filesystem::copy_file(HOST_STUB_PATH, m_root / "bin" / "BrontheimVoice");
        m_log = (m_root / "stub.log").string();
        ::setenv("BRONTHEIM_IPC_NS", ("fwhc" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("BRONTHEIM_HOME", (m_root / "home").c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_root / "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_REMOTE_PORT", std::to_string(testsupport::freeLoopbackPort()).c_str(), 1);
        ::setenv("FW_STUB_LOG", m_log.c_str(), 1);
        m_port = testsupport::freeLoopbackPort();
        std::ofstream(m_root / "fw.conf") << "service.rpc.type = JsonRpcSvc\n"
                                             "service.rpc.param.timeout = 2000\n"
                                             "service.rpc.transport.type = TcpServerTransport\n"
                                             "service.rpc.transport.param.tcpport = "
                                          << m_port << "\n";
        std::string program = (m_root / "bin" / "Farwarden").string(), config = (m_root / "fw.conf").string();
        std::string output = (m_root / "tool.out").string();
        testsupport::ChildOptions options;
        options.directory = m_root.string();
        options.output = testsupport::Redirect::file(output);
        options.error = testsupport::Redirect::sameAsOutput();
        m_tool = testsupport::ChildProcess::start({program, "-c", config}, options);
        ASSERT_TRUE(m_tool.started()) << m_tool.startError();
        connectTool();
    }
    void TearDown() override {
        if (m_sock >= 0)
            ::close(m_sock);
        if (m_tool.signal(SIGTERM) && !m_tool.wait(std::chrono::seconds(10)))
            m_tool.kill();
        for (pid_t pid : startedStubs()) // never left behind, even by a failed test
            if (pid > 0 && std::find(m_stopped.begin(), m_stopped.end(), pid) == m_stopped.end())
                ::kill(pid, SIGKILL);
        std::filesystem::remove_all(m_root);
    }

    void connectTool() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            m_sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return;
            ::close(m_sock);
            m_sock = -1;
            ::usleep(50000);
        }
        FAIL() << "the tool does not listen: " << text(m_root / "tool.out");
    }
    // Sends one request and reads the reply until its braces balance (no braces in strings here).
    std::string call(const std::string& request, int waitMs) {
        if (::send(m_sock, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            return "";
        std::string reply;
        int depth = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_sock, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = ::recv(m_sock, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                reply += buffer[i];
                depth += buffer[i] == '{' ? 1 : buffer[i] == '}' ? -1 : 0;
                if (depth == 0 && reply.find('{') != std::string::npos)
                    return reply;
            }
        }
        return reply;
    }
    static std::string text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        std::istringstream in(text(m_log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<pid_t> startedStubs() {
        std::vector<pid_t> pids;
        for (const std::string& line : logLines())
            if (line.find(" started") != std::string::npos)
                pids.push_back(static_cast<pid_t>(std::atoi(line.c_str())));
        return pids;
    }

    std::filesystem::path m_root;
    std::string m_log;
    uint16_t m_port = 0;
    testsupport::ChildProcess m_tool;
    int m_sock = -1;
    std::vector<pid_t> m_stopped;
};

TEST_F(FarwardenHostControlTest, StartsTheHostAndStopsItThroughItsShutdownEvent) {
    const std::filesystem::path host = std::filesystem::canonical(m_root / "bin" / "BrontheimVoice");
    // Hosts of other installations (other tests running at the same time) are never touched.
    ASSERT_TRUE(hostProcesses(host).empty());
    OSIL::Event startSuccessful(OSIL::createStartSuccessfulEvent());
    startSuccessful.reset();

    std::string reply = call(R"({"id":1,"method":"voiceclient.startBrontheimVoice","params":[]})", 30000);
    EXPECT_NE(reply.find(R"("error":null)"), std::string::npos) << reply << text(m_root / "tool.out");
    ASSERT_TRUE(startSuccessful.waitForSingle(10000)) << "the host reports its start";
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    const pid_t first = static_cast<pid_t>(std::atoi(lines[0].c_str()));
    EXPECT_EQ(lines[0], std::to_string(first) + " started [BrontheimVoice]")
        << "no options without arguments";
    EXPECT_EQ(hostProcesses(host), std::vector<pid_t>{first});
    EXPECT_TRUE(OSIL::openExistingNamedEventObject(OSIL::shutdownEventName(static_cast<uint32_t>(first))))
        << "the host holds its shutdown event";

    // A second start stops the running host first, then starts it with the options.
    startSuccessful.reset();
    reply = call(R"({"id":2,"method":"voiceclient.startBrontheimVoice","params":["task1","ann","en_US"]})",
                 30000);
    EXPECT_NE(reply.find(R"("error":null)"), std::string::npos) << reply;
    ASSERT_TRUE(startSuccessful.waitForSingle(10000));
    lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], std::to_string(first) + " stopped")
        << "the first host ended through its shutdown event";
    m_stopped.push_back(first);
    const pid_t second = static_cast<pid_t>(std::atoi(lines[2].c_str()));
    EXPECT_NE(second, first);
    EXPECT_NE(lines[2].find(" [BrontheimVoice] [-f] ["), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("task1"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("] [-o] [ann] [-l] [en_US]"), std::string::npos) << lines[2];

    auto begin = std::chrono::steady_clock::now();
    reply = call(R"({"id":3,"method":"voiceclient.killBrontheimVoice","params":[20]})", 60000);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_NE(reply.find(R"("error":null)"), std::string::npos) << reply;
    EXPECT_LT(took, std::chrono::seconds(10)) << "stopped in order, not after the wait ran out";
    lines = logLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], std::to_string(second) + " stopped");
    m_stopped.push_back(second);
    EXPECT_TRUE(hostProcesses(host).empty());

    // With no host left, a kill succeeds at once.
    reply = call(R"({"id":4,"method":"voiceclient.killBrontheimVoice","params":[]})", 10000);
    EXPECT_NE(reply.find(R"("error":null)"), std::string::npos) << reply;
}

} // namespace
