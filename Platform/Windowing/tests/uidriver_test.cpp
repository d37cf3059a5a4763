// The UI driver socket over a headless desktop whose loop runs on a thread of its own: requests
// reach the windows through the driver, bad lines are answered without dropping the connection,
// and the socket file is the owner's only.
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Windowing.h"
#include "testing/support/Files.h"
#include "testing/support/LineReader.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>

using namespace DidaruzuDovodoro::Platform::Windowing;
using namespace std::chrono_literals;

namespace {

constexpr std::int32_t PLUS_ID = 40005;
constexpr std::uintptr_t MENU_ID = 40009;
constexpr UINT WM_ASK = WM_APP + 1;

// A top-level window recording its commands and the answers of the boxes it opens.
class MainWindow : public WindowImpl {
public:
    bool processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message == WM_COMMAND) {
            record("command " + std::to_string(loWord(wParam)) + " " + std::to_string(hiWord(wParam)));
            result = 0;
            return true;
        }
        if (message == WM_ASK) {
            record("answer " + std::to_string(messageBox(hwnd, L"Exit?", L"Tools", MB_YESNO)));
            result = 0;
            return true;
        }
        return false;
    }

    // Waits (bounded) for the n-th event and returns it.
    std::string waitFor(std::size_t n) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 10s, [&] { return m_events.size() >= n; }))
            return "(nothing)";
        return m_events[n - 1];
    }

    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    void record(const std::string& event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// A headless desktop whose loop runs on its own thread, with one window, a button and a menu.
class GuiFixture {
public:
    GuiFixture() {
        std::promise<std::shared_ptr<Desktop>> opened;
        auto ready = opened.get_future();
        m_thread = std::make_unique<testsupport::TestThread>("UiDriverGui", [this, &opened] {
            DesktopOptions options;
            auto desktop = Desktop::open(options);
            opened.set_value(desktop);
            runMessageLoop();
            m_window.destroyWindow();
            desktop->close();
        });
        m_desktop = ready.get();
        m_desktop->invoke([this] {
            m_window.create(0, {10, 10, 310, 210}, L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
            HMENU bar = createMenu();
            HMENU tools = createPopupMenu();
            appendMenu(tools, MF_STRING, MENU_ID, L"E&xit");
            appendMenu(bar, MF_POPUP, tools, L"&Tools");
            setMenu(m_window.handle(), bar);
            CreateStruct plus;
            plus.parent = m_window.handle();
            plus.id = PLUS_ID;
            plus.rect = {10, 10, 90, 40};
            plus.style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
            plus.className = CLASS_BUTTON;
            plus.text = L"Plus";
            m_button = createWindow(plus);
        });
    }

    ~GuiFixture() {
        m_desktop->invoke([] { postQuitMessage(0); });
        m_thread.reset();
    }

    MainWindow& window() { return m_window; }
    HWND button() const { return m_button; }

private:
    MainWindow m_window;
    HWND m_button = 0;
    std::shared_ptr<Desktop> m_desktop;
    std::unique_ptr<testsupport::TestThread> m_thread;
};

class Client {
public:
    explicit Client(const std::filesystem::path& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        m_reader.setDescriptor(m_fd);
    }
    ~Client() { ::close(m_fd); }
    bool connected() const { return m_connected; }

    Json::Value ask(const std::string& line) {
        const std::string text = line + "\n";
        if (::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            return Json::Value("(not sent)");
        auto answer = m_reader.next(10s);
        if (!answer)
            return Json::Value("(no answer)");
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!reader->parse(answer->data(), answer->data() + answer->size(), &value, &errors))
            return Json::Value("(not JSON) " + *answer);
        return value;
    }

private:
    int m_fd;
    bool m_connected = false;
    testsupport::LineReader m_reader;
};

bool treeHasText(const Json::Value& node, const std::string& text) {
    if (node.isObject() && node["text"].isString() && node["text"].asString() == text)
        return true;
    if (node.isObject() || node.isArray())
        for (const auto& child : node)
            if (treeHasText(child, text))
                return true;
    return false;
}

class UiDriverTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir{"uidriver"};
    std::filesystem::path m_socket = m_dir.path() / "ui.sock";
};

TEST_F(UiDriverTest, RequestsReachTheWindowsThroughTheDriver) {
    GuiFixture gui;
    UiDriverServer server(m_socket, nullptr);
    server.addCommand("lamp", [](const Json::Value& request) {
        Json::Value answer(Json::objectValue);
        answer["state"] = request["args"][0];
        return answer;
    });
    Client client(m_socket);
    ASSERT_TRUE(client.connected());

    Json::Value dump = client.ask(R"({"cmd":"dump"})");
    EXPECT_TRUE(dump["ok"].asBool()) << dump;
    EXPECT_TRUE(treeHasText(dump["tree"], "Plus")) << dump;

    Json::Value click = client.ask(R"({"cmd":"click","id":40005})");
    EXPECT_TRUE(click["ok"].asBool()) << click;
    EXPECT_EQ(click["hwnd"].asUInt(), gui.button());
    EXPECT_EQ(gui.window().waitFor(1), "command 40005 0");

    EXPECT_TRUE(client.ask(R"({"cmd":"click","text":"Plus"})")["ok"].asBool());
    EXPECT_EQ(gui.window().waitFor(2), "command 40005 0");

    const std::string underParent =
        R"({"cmd":"find","id":40005,"parent":)" + std::to_string(gui.window().handle()) + "}";
    EXPECT_EQ(client.ask(underParent)["hwnd"].asUInt(), gui.button());

    EXPECT_TRUE(client.ask(R"({"cmd":"menu","id":40009})")["ok"].asBool());
    EXPECT_EQ(gui.window().waitFor(3), "command 40009 0");

    // A queued answer is taken by the next box; with no box open an answer is refused.
    EXPECT_FALSE(client.ask(R"({"cmd":"answer","value":6})")["ok"].asBool());
    EXPECT_TRUE(client.ask(R"({"cmd":"answer","value":6,"queue":true})")["ok"].asBool());
    postMessage(gui.window().handle(), WM_ASK);
    EXPECT_EQ(gui.window().waitFor(4), "answer 6");

    Json::Value lamp = client.ask(R"({"cmd":"lamp","args":["2"]})");
    EXPECT_TRUE(lamp["ok"].asBool()) << lamp;
    EXPECT_EQ(lamp["state"].asString(), "2");

    // Requests that name nothing there are refused, and nothing reaches the window.
    for (const char* line :
         {R"({"cmd":"click","id":999})", R"({"cmd":"click","id":0})", R"({"cmd":"click","text":"Minus"})",
          R"({"cmd":"menu","id":41000})", R"({"cmd":"popup","choice":3})",
          R"({"cmd":"screenshot","file":"/tmp/never.png"})"}) {
        Json::Value answer = client.ask(line);
        EXPECT_FALSE(answer["ok"].asBool()) << line << " -> " << answer;
        EXPECT_TRUE(answer["error"].isString()) << line;
    }
    EXPECT_EQ(gui.window().count(), 4u);
}

TEST_F(UiDriverTest, BadLinesAreAnsweredAndTheConnectionStays) {
    GuiFixture gui;
    UiDriverServer server(m_socket, nullptr);
    server.addCommand("busy", [](const Json::Value&) -> Json::Value { throw std::runtime_error("broken"); });
    Client client(m_socket);
    ASSERT_TRUE(client.connected());
    const std::string overlong = R"({"cmd":"dump","pad":")" + std::string(70 * 1024, 'x') + R"("})";
    for (const std::string& line :
         {std::string("{not json"), std::string("[1,2]"), std::string(R"({"cmd":5})"),
          std::string(R"({"vk":13})"), std::string(R"({"cmd":"key","vk":"thirteen"})"),
          std::string(R"({"cmd":"key","vk":1000})"), std::string(R"({"cmd":"resize","w":-5,"h":10})"),
          std::string(R"({"cmd":"nosuch"})"), std::string(R"({"cmd":"busy"})"), overlong}) {
        Json::Value answer = client.ask(line);
        ASSERT_TRUE(answer.isObject()) << line.substr(0, 60) << " -> " << answer;
        EXPECT_FALSE(answer["ok"].asBool()) << line.substr(0, 60);
        EXPECT_FALSE(answer["error"].asString().empty()) << line.substr(0, 60);
    }
    EXPECT_TRUE(client.ask(R"({"cmd":"dump"})")["ok"].asBool());
    // Two connections are served side by side.
    Client second(m_socket);
    EXPECT_TRUE(second.ask(R"({"cmd":"click","id":40005})")["ok"].asBool());
    EXPECT_TRUE(client.ask(R"({"cmd":"dump"})")["ok"].asBool());
}

TEST_F(UiDriverTest, TheSocketIsTheOwnersOnlyAndReplacesOnlyASocket) {
    {
        // A stale socket from an earlier run is replaced.
        UiDriverServer stale(m_socket, nullptr);
    }
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    {
        UiDriverServer server(m_socket, nullptr);
        struct stat info {};
        ASSERT_EQ(::lstat(m_socket.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        Client client(m_socket);
        EXPECT_TRUE(client.connected());
    }
    EXPECT_FALSE(std::filesystem::exists(m_socket)); // removed when the server ends

    const auto plain = m_dir.path() / "plain";
    std::ofstream(plain) << "keep";
    EXPECT_THROW(UiDriverServer(plain, nullptr), std::runtime_error);
    std::ifstream kept(plain);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(UiDriverTest, TheGuiThreadEndsTheServerWhileACommandWaitsForIt) {
    GuiFixture gui;
    auto server = std::make_unique<UiDriverServer>(m_socket, nullptr);
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    server->addCommand("slow", [&, released](const Json::Value&) {
        entered.set_value();
        released.wait();
        Json::Value answer(Json::objectValue);
        answer["tree"] = driver::dumpTree(); // needs the GUI thread
        return answer;
    });
    Client client(m_socket);
    ASSERT_TRUE(client.connected());
    auto answer = std::async(std::launch::async, [&] { return client.ask(R"({"cmd":"slow"})"); });
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    auto ended = std::async(std::launch::async, [&] {
        return Desktop::current()->invoke([&] {
            release.set_value();
            server.reset();
        });
    });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready)
        << "the GUI thread waits for the server forever";
    EXPECT_TRUE(ended.get());
    EXPECT_TRUE(answer.get()["ok"].asBool());
}

TEST_F(UiDriverTest, TheEnvironmentVariableStartsTheServer) {
    ::unsetenv("BRONTHEIM_UI_DRIVER");
    EXPECT_EQ(UiDriverServer::startFromEnvironment(nullptr), nullptr);
    ::setenv("BRONTHEIM_UI_DRIVER", m_socket.c_str(), 1);
    auto server = UiDriverServer::startFromEnvironment(nullptr);
    ::unsetenv("BRONTHEIM_UI_DRIVER");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->path(), m_socket);
    EXPECT_TRUE(Client(m_socket).connected());
}

} // namespace
