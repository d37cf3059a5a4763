// The profile load in the real host program on a temporary data root: the fake management server
// lists a "loadProfile" item, the terminal is put in the charger over its remote-control port, the
// profile replaces config.vrg and the restart utility starts the host again, whose new
// configuration names a second server that lists the item inProgress. A profile that fails its
// check or arrives cut leaves config.vrg alone and restarts nothing.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace DidaruzuDovodoro;

namespace {

constexpr auto BOUND = std::chrono::seconds(60);

const testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "profilehost"});

struct Report {
    int id;
    int status;
    int code;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << r.id << ", " << r.status << ", " << r.code << "}";
}

// The "sendTerminalMessage" reports of items in a request record, in order.
std::vector<Report> reportsIn(const std::vector<std::string>& requests) {
    static const std::regex report(
        R"(sendTerminalMessage number=\\"(\d+)\\">[\s\S]*?actionStatus id=\\"(\d+)\\" status=\\"(\d+)\\")");
    std::vector<Report> reports;
    for (const std::string& line : requests) {
        if (line.find("\"command\": \"sendTerminalMessage\"") == std::string::npos)
            continue;
        std::smatch match;
        if (std::regex_search(line, match, report))
            reports.push_back({std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[1])});
    }
    return reports;
}

// A reply to every command: an action queue of the given items.
std::string scenarioListing(const std::string& items) {
    return R"({"paths": {"/profile/config.vrg": {"file": "config.vrg"},
                         "/profile/truncated": {"file": "config.vrg", "truncate": 100}},
               "default": {"body": "<terminalCommandResponse commandID='{commandID}'><actionQueue>)" +
           items + R"(</actionQueue></terminalCommandResponse>"}})";
}

std::string profileItem(int id, const std::string& status, const std::string& path, const std::string& md5) {
    return "<actionItem id='" + std::to_string(id) + "' type='loadProfile'><status>" + status +
           "</status><loadProfile><profile type='config' url='{url:" + path + "}' size='{size:" + path +
           "}' md5='" + md5 + "'/></loadProfile></actionItem>";
}

// A configuration that points the management client at the server, with a free remote-control
// port and the log at DEBUG (kept on by serial logging).
std::string configNaming(const testsupport::FakeMgmtServer& server, const std::string& marker) {
    const std::string url = server.url("/Harborstaple/Tmgr");
    return "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
           "\"LoggingThreshold\"=\"DEBUG\"\n"
           "\"LoggingMaxFileSize\"=dword:10000000\n"
           "\"EnableSerialLogging\"=\"1\"\n"
           "\"GreyFalcon_CommandPort\"=dword:00000000\n"
           "\"VoiceClientMgmtServiceFileMode\"=\"0\"\n"
           "\"HarborstapleUrl\"=\"" +
           url + "\"\n\"HarborstapleSslUrl\"=\"" + url +
           "\"\n"
           "\"UsePingForHostReachable\"=\"2\"\n"
           "\"Marker\"=\"" +
           marker + "\"\n";
}

std::string listed(const std::vector<Report>& reports) {
    std::ostringstream out;
    for (const Report& r : reports)
        out << r << " ";
    return out.str();
}

// Polls until the condition holds or the bound passes; the host and the server work on their own.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = BOUND) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool hasReport(const testsupport::FakeMgmtServer& server, const Report& wanted) {
    for (const Report& r : reportsIn(server.requests()))
        if (r == wanted)
            return true;
    return false;
}

// The pid the single-instance lock file records (its first word).
pid_t guardOwner() {
    return static_cast<pid_t>(
        std::atol(testsupport::readFile(SingleInstanceGuard::lockFilePath(L"Vextrel")).c_str()));
}

class ProfileHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The host the restart utility starts becomes this process's child when its parent ends.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ::setenv("BRONTHEIM_REVIVER_SETTLE_MS", "0", 1);
        ::setenv("BRONTHEIM_REVIVER_START_WINDOW_MS", "30000", 1);
        ::setenv("BRONTHEIM_REVIVER_STOP_WINDOW_MS", "20000", 1);
        ::setenv("BRONTHEIM_REVIVER_KILL_WAIT_MS", "10000", 1);
    }

    void SetUp() override {
        m_root = testsupport::makeFreshFolder(g_root.folder(), "host");
        m_files = testsupport::makeFreshFolder(g_root.folder(), "files");
        ::setenv("BRONTHEIM_HOME", m_root.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_root + "registry.db").c_str(), 1);
        // The default module list (the task runner lets the profile load start), its modules' archives.
        testsupport::writeFile(m_root + "Bin/module.conf",
                               testsupport::readFile(std::string(SOURCE_DATA_DIR) + "/Bin/module.conf"));
        std::filesystem::create_directories(m_root + "Common");
        for (const std::string data : {SOURCE_DATA_DIR, BUILD_DATA_DIR})
            std::filesystem::copy(data + "/Common/Modules", m_root + "Common/Modules",
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        m_rig.emplace(HOST_PROGRAM, m_root);
    }

    void TearDown() override {
        for (pid_t pid : m_strangers)
            testsupport::waitChild(pid, 0);
    }

    std::unique_ptr<testsupport::FakeMgmtServer> startServer(const std::string& name,
                                                             const std::string& items) {
        const std::string folder = testsupport::makeFreshFolder(g_root.folder(), name);
        testsupport::writeFile(folder + "scenario.json", scenarioListing(items));
        auto server = std::make_unique<testsupport::FakeMgmtServer>(testsupport::FakeMgmtServer::Options{
            .folder = folder, .scenario = folder + "scenario.json", .files = m_files});
        EXPECT_TRUE(server->ready());
        return server;
    }

    void startHost() {
        m_rig->start({.bound = std::chrono::milliseconds(30000)}, [this] { return logs(); });
    }

    // Every log of the data root, oldest first (each start keeps the last run's as ".1").
    std::string logs() const {
        return testsupport::readFile(m_root + "Log/BrontheimVoice.log.1") +
               testsupport::readFile(m_root + "Log/BrontheimVoice.log");
    }
    std::string tail() const {
        const std::string all = logs();
        return all.substr(all.size() > 12000 ? all.size() - 12000 : 0);
    }
    size_t countInLogs(const std::string& text) const {
        const std::string all = logs();
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++count;
        return count;
    }

    // "Terminal in charger" over the remote-control port the log names.
    void putInCharger() {
        static const std::regex listening(R"(REMOTE: listening on 127\.0\.0\.1:(\d+))");
        std::smatch match;
        std::string log;
        ASSERT_TRUE(waitUntil([&] {
            log = logs();
            return std::regex_search(log, match, listening);
        })) << log;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(match[1])));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address))
            << std::strerror(errno);
        ASSERT_EQ(1, ::send(fd, "i", 1, MSG_NOSIGNAL));
        ::close(fd);
    }

    std::string configPath() const { return m_root + "Common/config.vrg"; }

    std::string m_root;
    std::string m_files;
    std::optional<testsupport::HostProcessRig> m_rig; // kills a host a test leaves running
    std::vector<pid_t> m_strangers;                   // started by the restart utility
};

constexpr int HOLDING = 2;
constexpr int IN_PROGRESS = 1;
constexpr int COMPLETED = 5;
constexpr int FAILED = 7;

TEST_F(ProfileHostTest, InTheChargerTheProfileReplacesConfigVrgAndTheHostRestartsOnce) {
    // After the restart the terminal follows the new configuration to the second server, which
    // lists the item inProgress as the status last reported.
    const auto after = startServer(
        "after", profileItem(7, "inProgress", "/profile/config.vrg", "{md5:/profile/config.vrg}"));
    const auto before =
        startServer("before", profileItem(7, "new", "/profile/config.vrg", "{md5:/profile/config.vrg}"));
    ASSERT_TRUE(before->ready() && after->ready());
    const std::string served = m_files + "config.vrg";
    testsupport::writeFile(served, configNaming(*after, "profile"));
    testsupport::writeFile(configPath(), configNaming(*before, "old"));
    const auto sum = testsupport::run({"md5sum", served});
    ASSERT_EQ(0, sum.exitCode);

    startHost();
    const pid_t first = m_rig->pid();
    ASSERT_TRUE(waitUntil([&] {
        return hasReport(*before, {7, HOLDING, 101});
    })) << "out of the charger the item waits\n"
        << logs();
    putInCharger();
    ASSERT_TRUE(waitUntil([&] { return hasReport(*before, {7, IN_PROGRESS, 110}); })) << logs();
    EXPECT_EQ((std::vector<Report>{{7, HOLDING, 101},
                                   {7, IN_PROGRESS, 102},
                                   {7, IN_PROGRESS, 114},
                                   {7, IN_PROGRESS, 300},
                                   {7, IN_PROGRESS, 110}}),
              reportsIn(before->requests()));
    EXPECT_EQ(0, testsupport::run({"cmp", configPath(), served}).exitCode);
    EXPECT_NE(std::string::npos, logs().find(sum.output.substr(0, 32))) << "the item's digest is md5sum's";

    // The restart utility stops the first host and starts the second; the first shuts down by
    // itself from the firmware-load state, well within the utility's stop window.
    EXPECT_EQ(0, m_rig->process().exitCode(BOUND)) << tail();
    EXPECT_EQ(1u, countInLogs("EVENT: shut down cleanly")) << logs();
    pid_t second = 0;
    ASSERT_TRUE(waitUntil([&] {
        second = guardOwner();
        return second > 0 && second != first;
    }));
    m_strangers.push_back(second);
    ASSERT_TRUE(waitUntil([&] { return hasReport(*after, {7, COMPLETED, 105}); })) << logs();
    EXPECT_EQ((std::vector<Report>{{7, COMPLETED, 105}}), reportsIn(after->requests()));
    EXPECT_EQ(0, testsupport::run({"cmp", configPath(), served}).exitCode);

    OSIL::signalShutdownEvent(static_cast<uint32_t>(second));
    EXPECT_EQ(0, testsupport::exitCodeOf(second, 30000));
    EXPECT_EQ(1u, countInLogs("Invoking PsReviver: <")) << logs();
    EXPECT_EQ(2u, countInLogs("Running 'NUVOM_VextrelIPM'"));
    // The first server saw the terminal only before the restart: a single download.
    size_t downloads = 0;
    for (const std::string& line : before->requests())
        downloads += line.find("\"path\": \"/profile/config.vrg\"") != std::string::npos;
    EXPECT_EQ(1u, downloads);
}

TEST_F(ProfileHostTest, ProfileFailingItsCheckOrCutShortLeavesConfigVrgAndRestartsNothing) {
    const auto server =
        startServer("failing", profileItem(21, "new", "/profile/config.vrg", "{badmd5:/profile/config.vrg}") +
                                   profileItem(22, "new", "/profile/truncated", "{md5:/profile/truncated}"));
    ASSERT_TRUE(server->ready());
    testsupport::writeFile(m_files + "config.vrg", configNaming(*server, "profile"));
    const std::string old = configNaming(*server, "old");
    testsupport::writeFile(configPath(), old);

    startHost();
    ASSERT_TRUE(waitUntil([&] {
        return hasReport(*server, {21, HOLDING, 101}) && hasReport(*server, {22, HOLDING, 101});
    })) << logs();
    putInCharger();
    ASSERT_TRUE(waitUntil([&] {
        return hasReport(*server, {21, FAILED, 108}) && hasReport(*server, {22, FAILED, 106});
    })) << listed(reportsIn(server->requests()));
    EXPECT_EQ(old, testsupport::readFile(configPath()));
    for (const Report& r : reportsIn(server->requests()))
        EXPECT_NE(110, r.code) << r;

    // Nothing asked for a restart: the host is still the first one and stops by itself.
    EXPECT_TRUE(m_rig->process().running());
    EXPECT_EQ(m_rig->pid(), guardOwner());
    EXPECT_EQ(0, m_rig->shutDown(BOUND));
    EXPECT_EQ(0u, countInLogs("EVENT:  Resetting")) << logs();
    EXPECT_EQ(0u, countInLogs("Invoking PsReviver"));
    EXPECT_EQ(old, testsupport::readFile(configPath()));
}

} // namespace
