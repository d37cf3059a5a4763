// The standing of each surface's peers in the real host (web pages, scripting, remote control, UI
// driver, RPC requests and notifications), as one table with a row a surface: the peer of another
// local user (nobody) is refused or asked for the secret and its refusal written in the common
// form "<surface>: refused <peer>", while this user's own peer is served; and the host texts that
// name loopback give one answer as each surface receives them. Then nobody's peers guessing the
// web pages' secret side by side: their wrong secrets are answered near the places of peers owing
// a secret a second, counted in the refusal line, and the owner is served meanwhile.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/BrowserControl.h"
#include "Platform/Zmq/ZmqBaseSocket.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"
#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace hostiletest;
using namespace rpchosttest;
using namespace std::chrono_literals;
using testsupport::LinePeer;

constexpr const char* WEB_SECRET = SECRETS[2].value;
// A static page of the shipped web pages.
constexpr const char* WEB_PAGE = "/displaydialog/";
// The places of peers owing the web pages' secret and the pause of a wrong one (the defaults).
constexpr int WEB_SECRET_PLACES = 8;
constexpr auto WRONG_SECRET_PAUSE = 1s;

enum class Outcome {
    Served,
    AskedForTheSecret,
    Refused,
    NotTaken, // the surface takes no such host text, from anybody
};

const char* said(Outcome outcome) {
    switch (outcome) {
    case Outcome::Served:
        return "served";
    case Outcome::AskedForTheSecret:
        return "asked for the secret";
    case Outcome::Refused:
        return "refused";
    case Outcome::NotTaken:
        return "not taken";
    }
    return "?";
}

// The texts that name loopback, as a URL, an endpoint or a setting writes a host.
const std::vector<std::string> LOOPBACK_HOSTS = {"127.0.0.1", "localhost",          "LOCALHOST",
                                                 "[::1]",     "[::ffff:127.0.0.1]", "127.0.0.2"};

// A peer of the UI driver socket: sends one request and says whether an answer came.
const char* const UI_DRIVER_PEER = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
try:
    s.connect(sys.argv[1])
except OSError:
    print("unreachable", flush=True)
    sys.exit(0)
try:
    s.sendall(b'{"cmd":"dump"}\n')
    data = s.recv(65536)
except OSError:
    data = b''
print("answered" if data else "closed", flush=True)
)";

class StandingTest : public ShippedHostTest {
protected:
    void SetUp() override {
        ShippedHostTest::SetUp();
        if (const auto reason = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *reason;
        m_nobody = testsupport::asOtherUser({});
        m_uid = std::to_string(testsupport::otherUserIds()->uid);
    }

public:
    // How each surface takes the user's peer, a host text as it receives it.

    // One request for the page, its URL naming the host as given (and so its Host header) while
    // the connection goes to the server's address: the status, 0 for none.
    int webStatus(const User& user, const std::string& host, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = user;
        argv.insert(argv.end(), {"/usr/bin/curl", "-s", "-g", "--max-time", "10", "-o", "/dev/null", "-w",
                                 "%{http_code}", "--connect-to", "::127.0.0.1:" + std::to_string(webPort)});
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("http://" + host + ":" + std::to_string(webPort) + WEB_PAGE);
        return std::atoi(testsupport::run(argv, {}, PEER_BOUND).output.c_str());
    }

    Outcome web(const User& user, const std::string& host) {
        switch (webStatus(user, host)) {
        case 200:
            return Outcome::Served;
        case 403:
            return Outcome::AskedForTheSecret;
        default:
            return Outcome::Refused;
        }
    }

    Outcome uiDriver(const User& user, const std::string&) {
        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        std::vector<std::string> argv = user;
        argv.insert(argv.end(), {"/usr/bin/python3", "-I", "-c", UI_DRIVER_PEER, uiSocket()});
        auto peer = testsupport::ChildProcess::start(argv, options);
        EXPECT_EQ(peer.exitCode(PEER_BOUND), 0) << peer.output();
        return peer.output() == "answered\n" ? Outcome::Served : Outcome::Refused;
    }

    // One call that needs no secret of this user's peers; another user's is answered with an
    // error (the secret is owed first) or closed.
    Outcome scripting(const User& user, const std::string&) {
        const auto peer = scriptingClient("127.0.0.1", user);
        if (connect(*peer) != "CONNECTED")
            return Outcome::Refused;
        const std::string reply = script(*peer, R"({"method":"addNumbers","id":7,"params":[2,3]})");
        if (reply == R"({"error":null,"id":7,"result":5})")
            return Outcome::Served;
        const std::optional<Json::Value> value = parsedJson(reply);
        return value && value->isObject() && (*value)["error"].isString() ? Outcome::AskedForTheSecret
                                                                          : Outcome::Refused;
    }

    // A command that speaks a prompt: whether the terminal carried it out.
    Outcome remoteControl(const User& user, const std::string&) {
        const std::string prompt = "standing of " + nameOf(user) + " " + std::to_string(++m_remoteCommands);
        remote(user, "short:SP:" + prompt);
        remoteBarrier("after " + prompt);
        return host().logHas("ProcessSpeakPrompt: " + prompt) ? Outcome::Served : Outcome::Refused;
    }

    Outcome rpcRequests(const User& user, const std::string&) {
        const auto peer = requester(requestEndpoint(), {}, user);
        const std::string request = R"({"id":1,"method":"time.get_time","params":[]})";
        const std::string reply = isOwn(user) ? call(*peer, request) : callUnanswered(*peer, request);
        return reply.rfind("{", 0) == 0 ? Outcome::Served : Outcome::Refused;
    }

    Outcome rpcNotifications(const User& user, const std::string&) {
        const auto peer = subscriber({"system,"}, user);
        // Heartbeats come each period: one within a few says the subscription was served.
        const auto deadline = std::chrono::steady_clock::now() + 4 * HEARTBEAT_PERIOD;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string message =
                notification(*peer, std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now())));
            if (message.find("\"subtype\":\"heartbeat\"") != std::string::npos)
                return Outcome::Served;
        }
        return Outcome::Refused;
    }

    // The endpoint as the ZeroMQ listeners take it (the layer the RPC module binds through), a
    // listener of this process: a REQ peer of the user sends one request to it.
    Outcome zmqEndpoint(const User& user, const std::string& host) {
        auto logger = std::make_shared<testsupport::CapturingLogger>();
        auto listener = DidaruzuDovodoro::Platform::Zmq::getZmqBaseSocket(logger);
        const std::string port = std::to_string(testsupport::freeLoopbackPort());
        try {
            listener->bind("tcp://" + host + ":" + port, DidaruzuDovodoro::Platform::Zmq::ZMQ_KIND_REP);
        } catch (const DidaruzuDovodoro::Platform::Zmq::ZmqError&) {
            return Outcome::NotTaken;
        }
        // Where the listener is: its own address; a name or an IPv4-mapped form is on 127.0.0.1.
        const std::string reached = host == "127.0.0.2" ? host : "127.0.0.1";
        const auto peer = requester("tcp://" + reached + ":" + port, {}, user);
        peer->send("SEND " + testsupport::toHex("from " + nameOf(user)) + " " +
                   std::to_string((PEER_BOUND / 2).count()));
        if (!isOwn(user)) {
            // Its connection is reset before the handshake ends: the refusal is written first.
            EXPECT_TRUE(logger->waitFor(L"refused 127.0.0.1 (uid " + DidaruzuDovodoro::OSIL::widen(m_uid) +
                                            L"): a peer of another user",
                                        1, 10s))
                << logger->dump();
        }
        zmq_pollitem_t item{listener->handle(), 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, static_cast<long>(isOwn(user) ? PEER_BOUND.count() / 2 : SILENCE.count())) <=
            0)
            return Outcome::Refused;
        zmq_msg_t message;
        zmq_msg_init(&message);
        const int length = listener->receive(&message, 0);
        zmq_msg_close(&message);
        return length >= 0 && listener->send("ok", 0) && answerOf(peer->next()) == "ok" ? Outcome::Served
                                                                                        : Outcome::Refused;
    }

    // The page address as the embedded browser takes it: a local page is shown once its server
    // answers.
    Outcome browserUrl(const User&, const std::string& host) {
        const std::string url = "http://" + host + ":" + std::to_string(webPort) + "/";
        return NuvoGui::parseLocalPageAddress(std::wstring(url.begin(), url.end())) ? Outcome::Served
                                                                                    : Outcome::Refused;
    }

protected:
    User m_nobody;
    std::string m_uid;
    int m_remoteCommands = 0;
};

TEST_F(StandingTest, EachSurfaceServesThisUsersPeerAndRefusesAnotherUsers) {
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    // The UI driver socket opened to everyone, so that only its peers' credentials keep nobody out.
    ASSERT_EQ(::chmod(root().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(uiSocket().c_str(), 0666), 0);

    using Reach = Outcome (StandingTest::*)(const User&, const std::string&);
    struct Row {
        std::string surface;
        Reach reach;
        // What nobody's peer gets; nothing where the surface has no peers of its own (a link).
        std::optional<Outcome> forOther;
        // The host texts as the surface receives them; one run with none for a local socket.
        std::vector<std::string> hosts;
        std::set<std::string> notTaken; // texts the surface takes from nobody
        // Where nobody's refusal is written, and its start.
        bool hostLog;
        std::string refusal;
    };
    const std::string nobody = " refused 127.0.0.1 (uid " + m_uid + ")";
    const std::vector<Row> rows = {
        {"web pages (a URL and its Host)",
         &StandingTest::web,
         Outcome::AskedForTheSecret,
         LOOPBACK_HOSTS,
         {},
         true,
         "Web server:" + nobody + ": no secret"},
        {"scripting",
         &StandingTest::scripting,
         Outcome::AskedForTheSecret,
         {"127.0.0.1"},
         {},
         true,
         "scripting:" + nobody + ": no secret presented"},
        {"remote control",
         &StandingTest::remoteControl,
         Outcome::Refused,
         {"127.0.0.1"},
         {},
         true,
         "REMOTE:" + nobody + ": no secret presented"},
        {"UI driver",
         &StandingTest::uiDriver,
         Outcome::Refused,
         {""},
         {},
         true,
         "UI driver: refused local socket (uid " + m_uid + "): a peer of another user"},
        {"RPC requests",
         &StandingTest::rpcRequests,
         Outcome::Refused,
         {"127.0.0.1"},
         {},
         true,
         "ZeroMQ tcp://127.0.0.1:" + std::to_string(requestPort) + ":" + nobody},
        {"RPC notifications",
         &StandingTest::rpcNotifications,
         Outcome::Refused,
         {"127.0.0.1"},
         {},
         true,
         "ZeroMQ tcp://127.0.0.1:" + std::to_string(notificationPort) + ":" + nobody},
        // libzmq binds no host names, and the layer binds IPv4 only.
        {"a ZeroMQ endpoint",
         &StandingTest::zmqEndpoint,
         Outcome::Refused,
         LOOPBACK_HOSTS,
         {"localhost", "LOCALHOST", "[::1]"},
         false,
         ""},
        {"a browser URL", &StandingTest::browserUrl, std::nullopt, LOOPBACK_HOSTS, {}, false, ""},
    };
    for (const Row& row : rows) {
        for (const std::string& text : row.hosts) {
            SCOPED_TRACE(row.surface + (text.empty() ? std::string() : " as " + text));
            const bool taken = row.notTaken.count(text) == 0;
            const Outcome own = (this->*row.reach)({}, text);
            EXPECT_STREQ(said(own), said(taken ? Outcome::Served : Outcome::NotTaken));
            if (row.forOther) {
                const Outcome other = (this->*row.reach)(m_nobody, text);
                EXPECT_STREQ(said(other), said(taken ? *row.forOther : Outcome::NotTaken));
            }
        }
        if (row.hostLog) {
            EXPECT_TRUE(host().waitForLog(row.refusal, ANSWER_BOUND)) << row.surface << "\n" << log();
        }
    }
    // The web pages with the secret: nobody is served then.
    EXPECT_EQ(webStatus(m_nobody, "127.0.0.1", {"-b", std::string("WebServerSecret=") + WEB_SECRET}), 200);
    stopsCleanly();
}

// nobody's guessing peer: threads side by side, each sending requests with a wrong secret one
// after the other (a connection each) for the seconds given; then "DONE <answered 403> <closed
// unanswered> <other>".
const char* const GUESSING_PEER = R"(
import socket, sys, threading, time
port, threads, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
deadline = time.monotonic() + seconds
counts = {"403": 0, "closed": 0, "other": 0}
lock = threading.Lock()
def guess(thread):
    n = 0
    while time.monotonic() < deadline:
        n += 1
        outcome = "closed"
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(b"GET /displaydialog/?secret=guess-%d-%d HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      b"Connection: close\r\n\r\n" % (thread, n))
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            s.close()
            if data.startswith(b"HTTP/"):
                outcome = "403" if data.split(b" ")[1] == b"403" else "other"
        except OSError:
            pass
        with lock:
            counts[outcome] += 1
workers = [threading.Thread(target=guess, args=(i,)) for i in range(threads)]
for w in workers:
    w.start()
print("GUESSING", flush=True)
for w in workers:
    w.join()
print("DONE %d %d %d" % (counts["403"], counts["closed"], counts["other"]), flush=True)
)";

TEST_F(StandingTest, GuessesOfTheWebSecretStayNearThePlacesASecond) {
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    constexpr int THREADS = 24;
    constexpr auto GUESSING = 4s;
    std::vector<std::string> argv = m_nobody;
    argv.insert(argv.end(), {"/usr/bin/python3", "-I", "-c", GUESSING_PEER, std::to_string(webPort),
                             std::to_string(THREADS), std::to_string(GUESSING.count())});
    LinePeer guesser(argv, PEER_BOUND);
    ASSERT_EQ(guesser.next(), std::optional<std::string>("GUESSING"));
    // The owner is served meanwhile: its peers take no place.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(webStatus({}, "127.0.0.1"), 200) << log();
    const std::string done = guesser.next(GUESSING + PEER_BOUND).value_or("<none>");
    int answered = 0, closed = 0, other = 0;
    ASSERT_EQ(std::sscanf(done.c_str(), "DONE %d %d %d", &answered, &closed, &other), 3) << done;
    EXPECT_EQ(other, 0) << "a guess was answered but with 403";
    // A place serves one guess a pause; the bound is generous for a loaded machine.
    const int bound = 3 * WEB_SECRET_PLACES * static_cast<int>((GUESSING / WRONG_SECRET_PAUSE));
    EXPECT_GT(answered, 0);
    EXPECT_LE(answered, bound) << answered << " wrong secrets answered in " << GUESSING.count() << " s";

    // Every wrong secret is counted in the refusal line: the first is written, the others held
    // back into the next one that passes its gate (one more wrong secret a pause, until then).
    const std::string first = "Web server: refused 127.0.0.1 (uid " + m_uid + "): wrong secret";
    ASSERT_TRUE(host().waitForLog(first, ANSWER_BOUND)) << log();
    const std::regex counted("Web server: refused 127\\.0\\.0\\.1 \\(uid " + m_uid +
                             "\\): wrong secret \\(\\d+ more refused since the last report: ([^)]*)\\)");
    std::smatch found;
    int triggers = 0;
    const auto until = std::chrono::steady_clock::now() +
                       2 * std::chrono::milliseconds(DidaruzuDovodoro::OSIL::GatedLine::DEFAULT_INTERVAL_MS);
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(
            webStatus(m_nobody, "127.0.0.1", {"-b", "WebServerSecret=one-more-" + std::to_string(triggers)}),
            403);
        ++triggers;
        text = host().log();
        if (std::regex_search(text, found, counted))
            break;
    }
    ASSERT_FALSE(found.empty()) << "no line with the held-back count\n" << log();
    const std::string reasons = found[1];
    std::smatch wrong;
    ASSERT_TRUE(std::regex_search(reasons, wrong, std::regex("(\\d+) wrong secret"))) << reasons;
    // The first guess's line, the guesses held back, and the triggers but the one that passed.
    EXPECT_EQ(std::stoi(wrong[1]), answered - 1 + triggers - 1) << reasons;
    for (const Secret& secret : SECRETS)
        EXPECT_EQ(hostLog().find(secret.value), std::string::npos) << secret.name << " reached the log";
    stopsCleanly();
}

} // namespace
