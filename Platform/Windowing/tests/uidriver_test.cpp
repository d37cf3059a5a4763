// The UI driver socket over a headless desktop whose loop runs on a thread of its own: requests
// reach the windows through the driver, bad and hostile lines are answered without dropping the
// connection, clients that do not read or stay quiet cannot hold the server, and the socket is
// the owner's only.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Windowing.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/LineReader.h"
#include "testing/support/OtherUser.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

using namespace DidaruzuDovodoro::Platform::Windowing;
using namespace std::chrono_literals;

namespace {

constexpr std::int32_t PLUS_ID = 40005;
constexpr std::uintptr_t MENU_ID = 40009;
// Lies in the WM_APP range that Windows messaging leaves to applications. It makes the window open
// a message box from its own thread.
constexpr UINT WM_ASK = WM_APP + 1;

// A top-level window recording its commands and the answers of the boxes it opens.
class MainWindow : public WindowImpl {
public:
    // Returning true marks the message as handled with result as its answer; false leaves it to
    // the caller.
    bool processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message == WM_COMMAND) {
            // For WM_COMMAND the low word is the control or menu id and the high word the
            // notification code, so a click on the button is recorded as "command 40005 0".
            record("command " + std::to_string(loWord(wParam)) + " " + std::to_string(hiWord(wParam)));
            result = 0;
            return true;
        }
        if (message == WM_ASK) {
            // messageBox() returns only when the box has been answered, so the event is recorded
            // after the answer and holds the chosen button's id.
            record("answer " + std::to_string(messageBox(hwnd, L"Exit?", L"Tools", MB_YESNO)));
            result = 0;
            return true;
        }
        return false;
    }

    // Waits (bounded) for the n-th event and returns it.
    std::string waitFor(std::size_t n) {
        // Called from the test thread while the GUI thread records. n counts from 1, so waitFor(1)
        // returns m_events[0]; a timeout gives a text that no event has, and the caller's
        // comparison then fails with it shown.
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
        // Hands the desktop from the new thread to the constructor. The promise is a local
        // captured by reference, which works because the constructor stays in ready.get() and then
        // in invoke() until the thread has moved on to its loop.
        std::promise<std::shared_ptr<Desktop>> opened;
        auto ready = opened.get_future();
        m_thread = std::make_unique<testsupport::TestThread>("UiDriverGui", [this, &opened] {
            DesktopOptions options;
            // Opened on the thread that goes on to run the loop, so that this thread is the
            // desktop's GUI thread.
            auto desktop = Desktop::open(options);
            opened.set_value(desktop);
            runMessageLoop();
            // Reached once the quit has ended the loop. The window is destroyed on its own thread
            // and before the desktop closes.
            m_window.destroyWindow();
            desktop->close();
        });
        m_desktop = ready.get();
        // The windows are created on the GUI thread through invoke(), which returns after the
        // callable has run. A finished constructor therefore means that the window, its menu and
        // m_button are in place for the test thread.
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
        // Quits the loop from its own thread. The reset that follows ends the thread while
        // m_window and m_desktop, which it still uses, exist.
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
        // The address is zeroed and at most size - 1 bytes are copied, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A failed connect is kept in m_connected instead of thrown, so tests can assert on it.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        m_reader.setDescriptor(m_fd);
    }
    ~Client() { ::close(m_fd); }
    bool connected() const { return m_connected; }

    // Adds no newline, so a test can send an unfinished line. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return where SIGPIPE would otherwise end the test process.
    // The result is true only if the whole text was taken.
    bool sendRaw(const std::string& text) {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    // Whether something to read arrives within the bound (nothing is read).
    bool readable(std::chrono::milliseconds bound) {
        pollfd wait{m_fd, POLLIN, 0};
        return ::poll(&wait, 1, static_cast<int>(bound.count())) == 1;
    }

    // Waits, reading nothing, for the server to close the connection, then returns what it had
    // sent; empty when the connection is still open when the bound passes.
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds bound) {
        // Polls for the peer's shutdown and not for input, so an answer waiting to be read does
        // not end the wait.
        pollfd wait{m_fd, POLLRDHUP, 0};
        if (::poll(&wait, 1, static_cast<int>(bound.count())) != 1)
            return std::nullopt;
        std::string received;
        char chunk[65536];
        // Drains what the kernel had buffered without blocking and stops at end of stream or on an
        // error. A connection closed with nothing sent yields an empty string, which still differs
        // from nullopt, the result for one that stays open.
        for (ssize_t got; (got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            received.append(chunk, static_cast<std::size_t>(got));
        return received;
    }

    // Sends one line and waits up to ten seconds for one line back. Failures come back as a JSON
    // string naming the stage that failed, so isObject() separates them from a real answer.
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

// Searches depth first. Iterating over an object visits its member values, so children are found
// under whatever key holds them. The isObject() test comes first because a lookup by key is not
// valid on strings or numbers.
bool treeHasText(const Json::Value& node, const std::string& text) {
    if (node.isObject() && node["text"].isString() && node["text"].asString() == text)
        return true;
    if (node.isObject() || node.isArray())
        for (const auto& child : node)
            if (treeHasText(child, text))
                return true;
    return false;
}

// Whether a dump is answered.
bool answered(Client& client) {
    // The value is checked to be an object before "ok" is looked up, because a failed ask()
    // returns a string.
    const Json::Value answer = client.ask(R"({"cmd":"dump"})");
    return answer.isObject() && answer["ok"].asBool();
}

class UiDriverTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir{"uidriver"};
    // Built from m_dir, so it must be declared after it. googletest creates a new fixture for each
    // test, which gives each one its own directory and socket.
    std::filesystem::path m_socket = m_dir.path() / "ui.sock";
};

TEST_F(UiDriverTest, RequestsReachTheWindowsThroughTheDriver) {
    // Declared before the server and so destroyed after it: the GUI loop still runs while the
    // server shuts down.
    GuiFixture gui;
    UiDriverServer server(m_socket, nullptr);
    // The handler fills in only "state"; the "ok" that the client checks further down is added by
    // the server.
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
    // The event is recorded on the GUI thread, so the test waits for it instead of reading the
    // list directly.
    EXPECT_EQ(gui.window().waitFor(1), "command 40005 0");

    EXPECT_TRUE(client.ask(R"({"cmd":"click","text":"Plus"})")["ok"].asBool());
    EXPECT_EQ(gui.window().waitFor(2), "command 40005 0");

    // Limits the search to children of the main window, whose handle goes into the request as a
    // number.
    const std::string underParent =
        R"({"cmd":"find","id":40005,"parent":)" + std::to_string(gui.window().handle()) + "}";
    EXPECT_EQ(client.ask(underParent)["hwnd"].asUInt(), gui.button());

    EXPECT_TRUE(client.ask(R"({"cmd":"menu","id":40009})")["ok"].asBool());
    EXPECT_EQ(gui.window().waitFor(3), "command 40009 0");

    // A queued answer is taken by the next box; with no box open an answer is refused.
    EXPECT_FALSE(client.ask(R"({"cmd":"answer","value":6})")["ok"].asBool());
    EXPECT_TRUE(client.ask(R"({"cmd":"answer","value":6,"queue":true})")["ok"].asBool());
    // Posted, not sent: a send would keep the test thread waiting until the box had been answered.
    // The queued 6 is IDYES, one of the two buttons of an MB_YESNO box.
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
    // The four are the two clicks, the menu command and the box's answer; the refused requests
    // added none.
    EXPECT_EQ(gui.window().count(), 4u);
}

TEST_F(UiDriverTest, BadLinesAreAnsweredAndTheConnectionStays) {
    GuiFixture gui;
    UiDriverServer server(m_socket, nullptr);
    server.addCommand("busy", [](const Json::Value&) -> Json::Value { throw std::runtime_error("broken"); });
    Client client(m_socket);
    ASSERT_TRUE(client.connected());
    // 70 * 1024 = 71,680 filler characters in otherwise valid JSON. The command is one that is
    // served when short, so the refusal comes from the length and not from the syntax.
    const std::string overlong = R"({"cmd":"dump","pad":")" + std::string(70 * 1024, 'x') + R"("})";
    // The lines fail at different stages: text that does not parse, JSON that is no object, a
    // missing or mistyped field, a value out of range, an unknown command and a command that
    // throws.
    for (const std::string& line :
         {std::string("{not json"), std::string("[1,2]"), std::string(R"({"cmd":5})"),
          std::string(R"({"vk":13})"), std::string(R"({"cmd":"key","vk":"thirteen"})"),
          std::string(R"({"cmd":"key","vk":1000})"), std::string(R"({"cmd":"resize","w":-5,"h":10})"),
          std::string(R"({"cmd":"nosuch"})"), std::string(R"({"cmd":"busy"})"), overlong}) {
        Json::Value answer = client.ask(line);
        // Stops the test if no JSON object came back, since the lookups below need one. The
        // printed line is cut to 60 characters to keep the overlong one out of the output.
        ASSERT_TRUE(answer.isObject()) << line.substr(0, 60) << " -> " << answer;
        EXPECT_FALSE(answer["ok"].asBool()) << line.substr(0, 60);
        EXPECT_FALSE(answer["error"].asString().empty()) << line.substr(0, 60);
    }
    // Asked on the connection that has just carried all ten bad lines, so it also shows that none
    // of them closed it.
    EXPECT_TRUE(client.ask(R"({"cmd":"dump"})")["ok"].asBool());
    // Two connections are served side by side.
    Client second(m_socket);
    EXPECT_TRUE(second.ask(R"({"cmd":"click","id":40005})")["ok"].asBool());
    EXPECT_TRUE(client.ask(R"({"cmd":"dump"})")["ok"].asBool());
}

// Lines a peer may send to take the server down: each is answered with an error and the server
// serves on, on that connection and on new ones.
TEST_F(UiDriverTest, HostileLinesAreAnsweredAndTheServerServesOn) {
    GuiFixture gui;
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    UiDriverServer server(m_socket, logger);
    // Throws in two ways: a runtime_error whose text the client chooses, and a plain int, which a
    // handler for std::exception would not catch.
    server.addCommand("throws", [](const Json::Value& request) -> Json::Value {
        if (request["what"].isString())
            throw std::runtime_error(request["what"].asString());
        throw 42;
    });
    Json::Value throwing;
    throwing["cmd"] = "throws";
    // Combines a line break with 50,000 further characters, so that one log record tests both the
    // escaping and the length limit.
    throwing["what"] = "x\r\nERROR forged line " + std::string(50000, 'y');
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    struct Case {
        const char* what;
        std::string line;
    };
    // 60,000 opening brackets ask the parser for as many nested arrays, and 1 << 20 is 1,048,576
    // bytes in a single line. The label is used in failure messages in place of the line.
    const Case cases[] = {
        {"60,000 [", std::string(60000, '[')},
        {"a thrown int", R"({"cmd":"throws"})"},
        {"a failing command's text with CR/LF", Json::writeString(compact, throwing)},
        {"a field of the wrong type", R"({"cmd":"key","vk":13,"repeat":"yes"})"},
        {"invalid UTF-8", "{\"cmd\":\"\xff\xfe\"}"},
        {"1 MB", std::string(1 << 20, '{')},
    };
    Client client(m_socket);
    ASSERT_TRUE(client.connected());
    for (const Case& c : cases) {
        Json::Value answer = client.ask(c.line);
        ASSERT_TRUE(answer.isObject()) << c.what << " -> " << answer;
        EXPECT_FALSE(answer["ok"].asBool()) << c.what;
        EXPECT_FALSE(answer["error"].asString().empty()) << c.what;
        // An ordinary request after each case shows that the whole bad line was consumed: a
        // leftover piece would be read as part of this one.
        EXPECT_TRUE(answered(client)) << "after " << c.what;
    }
    Client fresh(m_socket);
    EXPECT_TRUE(answered(fresh));

    // The failing command's text reached the log escaped and bounded, forging no line.
    for (const auto& line : logger->records()) {
        EXPECT_EQ(line.text.find_first_of(L"\r\n"), std::wstring::npos)
            << DidaruzuDovodoro::OSIL::narrow(line.text.substr(0, 200));
        // The thrown text alone exceeds 50,000 characters, so a record under 4096 must have been
        // cut.
        EXPECT_LT(line.text.size(), 4096u);
    }
    // The doubled backslashes stand for a literal backslash in the record: the log holds the
    // visible characters \r\n, not a line break.
    EXPECT_TRUE(logger->contains(L"x\\r\\nERROR forged line")) << logger->records().size();
}

// A client that asks and never reads keeps its answer pending without holding up the others,
// and is dropped once the send bound passes.
TEST_F(UiDriverTest, AClientThatTakesNoAnswerHoldsUpNoOneAndIsDropped) {
    GuiFixture gui;
    const auto big = [](const Json::Value&) {
        Json::Value answer(Json::objectValue);
        answer["text"] = std::string(4 << 20, 'x'); // far more than a socket buffers
        return answer;
    };
    {
        UiDriverServer server(m_socket, nullptr);
        server.addCommand("big", big);
        Client stalled(m_socket);
        ASSERT_TRUE(stalled.sendRaw("{\"cmd\":\"big\"}\n"));
        // Readable data proves that the server has begun the answer. The client takes none of it,
        // so the 4 MB cannot all be written and the send stays pending during the dumps below.
        ASSERT_TRUE(stalled.readable(10s)) << "the answer was never begun";
        Client other(m_socket);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(answered(other)) << "held up by a client that does not read";
    }
    // Takes over the same path after the first server has gone. The short bound makes the drop
    // happen well within the ten seconds allowed below.
    UiDriverServer server(m_socket, nullptr, {.sendTimeout = 200ms});
    server.addCommand("big", big);
    Client stalled(m_socket);
    ASSERT_TRUE(stalled.sendRaw("{\"cmd\":\"big\"}\n"));
    ASSERT_TRUE(stalled.readable(10s));
    Client other(m_socket);
    EXPECT_TRUE(answered(other));
    // Once the bound has passed the rest of the answer is never sent.
    const auto received = stalled.readUntilClosed(10s);
    ASSERT_TRUE(received) << "the client that does not read was never dropped";
    // An answer ends with a newline, so its absence shows that the tail was not sent, although the
    // earlier part may have arrived.
    EXPECT_EQ(received->find('\n'), std::string::npos) << "the whole answer was sent";
    EXPECT_TRUE(answered(other));
}

// Quiet connections holding every place do not shut out a new client; and a connection that
// completes no request within the idle bound is closed.
TEST_F(UiDriverTest, QuietClientsNeitherShutOutANewOneNorStayForever) {
    GuiFixture gui;
    {
        UiDriverServer server(m_socket, nullptr);
        std::vector<std::unique_ptr<Client>> quiet;
        // Twenty connections in two kinds: the even ones send nothing, the odd ones leave a line
        // unfinished. Both kinds complete no request.
        for (int i = 0; i < 20; ++i) {
            quiet.push_back(std::make_unique<Client>(m_socket));
            ASSERT_TRUE(quiet.back()->connected());
            if (i % 2 == 1) {
                ASSERT_TRUE(quiet.back()->sendRaw("{\"cmd\":")); // a line begun, never ended
            }
        }
        Client late(m_socket);
        EXPECT_TRUE(answered(late)) << "shut out by quiet clients";
    }
    UiDriverServer server(m_socket, nullptr, {.idleTimeout = 500ms});
    // Completes one request and then goes quiet, so it shows that an earlier answer does not
    // exempt a connection from the idle bound.
    Client served(m_socket);
    EXPECT_TRUE(answered(served));
    Client silent(m_socket);
    Client partial(m_socket);
    partial.sendRaw("{\"cmd\":"); // may already find the connection closed
    // Tests whether the optional holds a value, not whether it has text: a connection closed
    // without any answer returns an empty string and passes.
    for (Client* client : {&silent, &partial, &served})
        EXPECT_TRUE(client->readUntilClosed(10s)) << "a quiet client stays connected";
}

// A peer of another user: the socket file's mode keeps it out, and were the file opened to all,
// the peer's credentials would still be refused.
TEST_F(UiDriverTest, APeerOfAnotherUserIsRefused) {
    if (auto reason = testsupport::otherUserUnavailable()) {
        GTEST_SKIP() << *reason;
    }
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    UiDriverServer server(m_socket, logger);
    server.addCommand("ping", [](const Json::Value&) { return Json::Value(Json::objectValue); });
    // Lets the other user reach the socket's path. Otherwise the directory could stop the peer,
    // and the result would say nothing about the socket's own mode.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    // The peer reports its outcome as one word. A reset, a broken pipe and an empty read all count
    // as "closed", since the server may close the connection before or after the request is
    // written.
    const char* peer = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
try:
    s.connect(sys.argv[1])
except PermissionError:
    print("refused"); sys.exit(0)
try:
    s.sendall(b'{"cmd":"ping"}\n')
    data = s.recv(65536)
except (BrokenPipeError, ConnectionResetError):
    data = b''
except socket.timeout:
    print("no answer"); sys.exit(0)
print("answered" if data else "closed")
)";
    struct Case {
        mode_t mode;
        const char* outcome;
    };
    // Refused again at once: the line is not written twice within its interval.
    for (const Case& c : {Case{0600, "refused"}, Case{0666, "closed"}, Case{0666, "closed"}}) {
        // Connecting to a Unix socket needs write permission on its file, so 0600 stops the peer
        // in connect(). With 0666 it gets through, and the refusal has to come from the server.
        ASSERT_EQ(::chmod(m_socket.c_str(), c.mode), 0);
        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        // Error output joins the captured text, so a Python traceback would show up in the
        // comparison.
        options.error = testsupport::Redirect::sameAsOutput();
        auto child = testsupport::ChildProcess::start(
            testsupport::asOtherUser({"/usr/bin/python3", "-c", peer, m_socket.string()}), options);
        // Longer than the script's own ten-second socket timeout, so a silent server is reported
        // as "no answer" and not as a child that hangs.
        EXPECT_EQ(child.exitCode(20s), 0) << child.output();
        EXPECT_EQ(child.output(), std::string(c.outcome) + "\n") << "socket mode " << std::oct << c.mode;
    }
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"UI driver: refused local socket (uid " +
                                                           std::to_wstring(testsupport::otherUserIds()->uid) +
                                                           L"): a peer of another user"))
        << logger->dump();
    // Two of the three attempts reach the server, yet one record is expected, because the repeat
    // falls within the log interval. The attempt under mode 0600 fails before the server sees it.
    EXPECT_EQ(logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"UI driver: refused"), 1u);
    // The owner is served as ever.
    EXPECT_TRUE(Client(m_socket).ask(R"({"cmd":"ping"})")["ok"].asBool());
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
        // bind() fails if the path exists, so success also shows that the server above removed its
        // file. Closing a bound socket leaves its file behind, which gives the next server a stale
        // one to replace.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    {
        UiDriverServer server(m_socket, nullptr);
        struct stat info {};
        // lstat does not follow links, so the checks below apply to the entry at the path itself.
        ASSERT_EQ(::lstat(m_socket.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        Client client(m_socket);
        EXPECT_TRUE(client.connected());
    }
    EXPECT_FALSE(std::filesystem::exists(m_socket)); // removed when the server ends

    const auto plain = m_dir.path() / "plain";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the server is tried on that path.
    std::ofstream(plain) << "keep";
    EXPECT_THROW(UiDriverServer(plain, nullptr), std::runtime_error);
    std::ifstream kept(plain);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(UiDriverTest, TheGuiThreadEndsTheServerWhileACommandWaitsForIt) {
    GuiFixture gui;
    // Held by pointer so that the GUI thread can destroy it in the middle of the test.
    auto server = std::make_unique<UiDriverServer>(m_socket, nullptr);
    std::promise<void> entered;
    std::promise<void> release;
    // A shared_future can be copied, so the handler keeps its own copy, while the promise stays
    // here for the GUI thread to fulfil.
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
    // ask() blocks until the answer arrives, so it runs on a thread of its own while this one
    // arranges the shutdown.
    auto answer = std::async(std::launch::async, [&] { return client.ask(R"({"cmd":"slow"})"); });
    // Makes sure the command is already running inside the server before the shutdown starts.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    auto ended = std::async(std::launch::async, [&] {
        // On the GUI thread the command is released and the server destroyed at once. The command
        // then needs this same thread for its dump, so the destructor has to let such calls
        // through while it waits; otherwise each would wait for the other.
        return Desktop::current()->invoke([&] {
            release.set_value();
            server.reset();
        });
    });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready)
        << "the GUI thread waits for the server forever";
    EXPECT_TRUE(ended.get());
    // The client still gets a successful answer, so the running command is completed and its
    // answer sent before the server goes.
    EXPECT_TRUE(answer.get()["ok"].asBool());
}

TEST_F(UiDriverTest, TheEnvironmentVariableStartsTheServer) {
    ::unsetenv("BRONTHEIM_UI_DRIVER");
    // With the variable unset no server is made, and the null result is a normal outcome, not an
    // error.
    EXPECT_EQ(UiDriverServer::startFromEnvironment(nullptr), nullptr);
    ::setenv("BRONTHEIM_UI_DRIVER", m_socket.c_str(), 1);
    auto server = UiDriverServer::startFromEnvironment(nullptr);
    ::unsetenv("BRONTHEIM_UI_DRIVER");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->path(), m_socket);
    // Connecting needs only the listening socket, so this test runs without a desktop.
    EXPECT_TRUE(Client(m_socket).connected());
}

} // namespace
