// bvgui against a UI driver server over a headless desktop: the command words become requests,
// answers are printed, the exit status tells what happened, and a server of another user gets
// no request.
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Windowing.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/OtherUser.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>

using namespace DidaruzuDovodoro::Platform::Windowing;
using namespace std::chrono_literals;

namespace {

class CountingWindow : public WindowImpl {
public:
    std::atomic<int> plusClicks{0};
    bool processWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message == WM_COMMAND && loWord(wParam) == 40005)
            ++plusClicks;
        result = 0;
        return message == WM_COMMAND;
    }
};

class BvguiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::promise<std::shared_ptr<Desktop>> opened;
        auto ready = opened.get_future();
        m_gui = std::make_unique<testsupport::TestThread>("BvguiGui", [this, &opened] {
            auto desktop = Desktop::open(DesktopOptions{});
            opened.set_value(desktop);
            runMessageLoop();
            m_window.destroyWindow();
            desktop->close();
        });
        m_desktop = ready.get();
        m_desktop->invoke([this] {
            m_window.create(0, {0, 0, 200, 100}, L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
            CreateStruct plus;
            plus.parent = m_window.handle();
            plus.id = 40005;
            plus.rect = {10, 10, 90, 40};
            plus.style = WS_CHILD | WS_VISIBLE;
            plus.className = CLASS_BUTTON;
            plus.text = L"Plus";
            createWindow(plus);
        });
        m_server = std::make_unique<UiDriverServer>(m_socket, nullptr);
        m_server->addCommand("lamp", [this](const Json::Value& request) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            return Json::Value(Json::objectValue);
        });
    }

    void TearDown() override {
        m_server.reset();
        m_desktop->invoke([] { postQuitMessage(0); });
        m_gui.reset();
    }

    struct Run {
        int status;
        std::string output;
    };

    Run bvgui(std::vector<std::string> args, std::vector<std::string> environment = {}) {
        args.insert(args.begin(), BVGUI_PROGRAM);
        testsupport::ChildOptions options;
        options.environment = std::move(environment);
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        auto child = testsupport::ChildProcess::start(args, options);
        const int status = child.exitCode(30s);
        return {status, child.output()};
    }

    std::vector<Json::Value> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    testsupport::TempDir m_dir{"bvgui"};
    std::string m_socket = m_dir / "ui.sock";
    CountingWindow m_window;
    std::shared_ptr<Desktop> m_desktop;
    std::unique_ptr<testsupport::TestThread> m_gui;
    std::unique_ptr<UiDriverServer> m_server;
    std::mutex m_mutex;
    std::vector<Json::Value> m_requests;
};

TEST_F(BvguiTest, CommandWordsBecomeRequests) {
    Run dump = bvgui({"--socket", m_socket, "dump"});
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("\"Plus\""), std::string::npos) << dump.output;

    // The variable names the socket when --socket is not given.
    Run click = bvgui({"click", "Plus"}, {"BRONTHEIM_UI_DRIVER=" + m_socket});
    EXPECT_EQ(click.status, 0) << click.output;
    Run byId = bvgui({"--socket", m_socket, "click", "40005"});
    EXPECT_EQ(byId.status, 0) << byId.output;
    EXPECT_EQ(m_window.plusClicks.load(), 2);

    EXPECT_EQ(bvgui({"--socket", m_socket, "lamp", "2"}).status, 0);
    EXPECT_EQ(bvgui({"--socket", m_socket, "lamp", R"({"state":6,"blink":500})"}).status, 0);
    auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["args"][0].asString(), "2");
    EXPECT_EQ(seen[1]["state"].asInt(), 6);
    EXPECT_EQ(seen[1]["blink"].asInt(), 500);
    EXPECT_EQ(seen[1]["cmd"].asString(), "lamp");
}

TEST_F(BvguiTest, TheExitStatusTellsWhatHappened) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::string absent = m_dir / "absent.sock";
    const std::vector<Case> cases{
        {{"--socket", m_socket, "click", "999"}, 1, "no such window"},
        {{"--socket", m_socket, "answer", "6"}, 1, "no message box"},
        {{"--socket", m_socket, "key", "thirteen"}, 2, "Try 'bvgui --help'."},
        {{"--socket", m_socket, "resize", "10"}, 2, "Try 'bvgui --help'."},
        {{"--socket", m_socket}, 2, "bvgui: no command given\nTry 'bvgui --help'."},
        {{"dump"}, 2, "no socket"},
        {{"--socket", absent, "dump"}, 3, "cannot connect"},
    };
    for (const Case& c : cases) {
        Run run = bvgui(c.args, {"BRONTHEIM_UI_DRIVER="});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_EQ(m_window.plusClicks.load(), 0);
}

// A line no request should take down the display with: bvgui is answered after it.
TEST_F(BvguiTest, TheDisplayAnswersAfterAHostileLine) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string line = std::string(60000, '[') + "\n";
    EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    Run dump = bvgui({"--socket", m_socket, "--timeout", "10", "dump"});
    ::close(fd);
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("\"Plus\""), std::string::npos) << dump.output;
}

// A socket another user serves at the path gets no request: it may be a stand-in for the display.
TEST_F(BvguiTest, AServerOfAnotherUserGetsNoRequest) {
    if (auto reason = testsupport::otherUserUnavailable()) {
        GTEST_SKIP() << *reason;
    }
    ASSERT_EQ(::chmod(m_dir.str().c_str(), 0777), 0);
    const std::string foreign = m_dir / "foreign.sock";
    const char* server = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
s.listen(1)
print("listening", flush=True)
s.settimeout(20)
c, _ = s.accept()
c.settimeout(5)
try:
    data = c.recv(65536)
except socket.timeout:
    data = b''
print("received", data.decode(errors="replace") if data else "nothing", flush=True)
)";
    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::sameAsOutput();
    auto peer = testsupport::ChildProcess::start(
        testsupport::asOtherUser({"/usr/bin/python3", "-c", server, foreign}), options);
    ASSERT_TRUE(peer.waitForOutput("listening\n", 10s)) << peer.output();

    Run run = bvgui({"--socket", foreign, "--timeout", "10", "screenshot", "/tmp/shot.png"});
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("is served by user " + std::to_string(testsupport::otherUserIds()->uid)),
              std::string::npos)
        << run.output;
    EXPECT_EQ(peer.exitCode(20s), 0) << peer.output();
    EXPECT_EQ(peer.output(), "listening\nreceived nothing\n");
}

} // namespace
