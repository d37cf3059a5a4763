// The hostile run: the real host on a data root made from the shipped one with every remote
// surface enabled (RPC requests and notifications, the scripting socket, the remote-control port,
// the web server, the UI driver socket), attacked by local peers of the test's own user and of
// another user. While the attackers still hang on, the host answers its own user on every
// surface; its log keeps its history and no forged or unbounded line, no secret reaches a peer
// or the log, every reply is strict JSON, and SIGTERM ends it cleanly.
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostiletest {
namespace {

using namespace std::chrono_literals;
using rpchosttest::PEER_BOUND;
// The end of one peer's bursts on one endpoint.
constexpr std::chrono::milliseconds BURST_BOUND{60000};
using rpchosttest::SILENCE;
using testsupport::fromHex;
using testsupport::LinePeer;
using testsupport::toHex;

// The secrets of the surfaces, by name.
constexpr const char* REMOTE_SECRET = SECRETS[0].value;
constexpr const char* SCRIPTING_SECRET = SECRETS[1].value;
constexpr const char* WEB_SECRET = SECRETS[2].value;
// What a peer tries to set the secrets to; it must open nothing afterwards.
constexpr const char* CHOSEN_SECRET = "chosen-by-a-peer";

// The scripting bound the run leaves at its default (SCRIPTING_IDLE_MS is set short).
constexpr int SCRIPTING_SEND_MS = 10000;
// A connection of the web server must bring its request whole within this.
constexpr auto WEB_READ_LIMIT = 5s;

constexpr std::size_t MEGABYTE = 1000 * 1000;
constexpr std::size_t LONGEST_LOG_LINE = 8192;

constexpr const char* ADD_REQUEST = R"({"method":"addNumbers","id":7,"params":[2,3]})";
constexpr const char* ADD_REPLY = R"({"error":null,"id":7,"result":5})";

std::string jsonText(const std::string& text) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, Json::Value(text));
}

std::string rpcRequest(const std::string& id, const std::string& method, const std::string& params) {
    return "{\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// A reply that is an error answer: "error" a non-empty string.
bool isRefusal(const std::string& reply) {
    const std::optional<Json::Value> value = parsedJson(reply);
    return value && value->isObject() && (*value)["error"].isString() &&
           !(*value)["error"].asString().empty();
}

std::string hexOrDash(const std::string& bytes) {
    return bytes.empty() ? "-" : toHex(bytes);
}

class HostileRun : public ShippedHostTest {
protected:
    void SetUp() override {
        ShippedHostTest::SetUp();
        m_otherUserMissing = testsupport::otherUserUnavailable();
        m_users.push_back({});
        if (!m_otherUserMissing)
            m_users.push_back(testsupport::asOtherUser({}));
    }
    void TearDown() override {
        m_held.clear();
        ShippedHostTest::TearDown();
    }

    std::string tcp(uint16_t port) const { return "tcp:" + std::to_string(port); }
    std::string unixSocket() const { return "unix:" + uiSocket(); }
    bool otherUser() const { return !m_otherUserMissing; }

    // --- Peers; what they receive is kept for the checks at the end ---------------------------

    void keep(const std::string& what, const std::string& bytes) override {
        m_received.emplace_back(what, bytes);
    }
    void keepJson(const std::string& what, const std::string& text) {
        keep(what, text);
        m_json.emplace_back(what, text);
    }

    // A reply of a JSON surface, kept; placeholders ("<TIMEOUT>") are no replies.
    std::string kept(const std::string& what, const std::string& reply) {
        if (reply.rfind('<', 0) != 0)
            keepJson(what, reply);
        return reply;
    }
    std::string rpc(LinePeer& peer, const std::string& request, const std::string& what) {
        return kept(what, call(peer, request));
    }
    // One RPC request that must be answered within the bound (else "<TIMEOUT>").
    std::string rpcWithin(LinePeer& peer, const std::string& request, const std::string& what,
                          std::chrono::milliseconds bound = ANSWER_BOUND) {
        peer.send("SEND " + toHex(request) + " " + std::to_string(bound.count()));
        return kept(what, answerOf(peer.next()));
    }
    std::string scripted(LinePeer& peer, const std::string& request, const std::string& what) {
        return kept(what, script(peer, request));
    }
    // The next notification within the bound, kept (its text after the topic is JSON).
    std::string nextNotification(LinePeer& subscriber, std::chrono::milliseconds bound) {
        const std::string message = notification(subscriber, bound);
        if (!message.empty()) {
            keep("notification", message);
            m_json.emplace_back("notification " + message.substr(0, message.find(',')),
                                message.substr(message.find(',') + 1));
        }
        return message;
    }
    // Waits for a notification of the topic, passing others; empty when none came in the bound.
    std::string awaitNotification(LinePeer& subscriber, const std::string& topic, const std::string& subtype,
                                  std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const std::string message = nextNotification(subscriber, std::max(left, 1ms));
            if (message.rfind(topic + ",", 0) == 0 &&
                message.find("\"subtype\":\"" + subtype + "\"") != std::string::npos)
                return message;
        }
        return {};
    }

    // One command of a hostile peer: its answer; what came back on a FILL is kept.
    std::string ask(LinePeer& peer, const std::string& command, const std::string& what,
                    std::optional<std::chrono::milliseconds> bound = std::nullopt) {
        const std::string answer = hostiletest::ask(peer, command, bound);
        for (const char* kind : {"GOT ", "TIMEOUT "})
            if (answer.rfind(kind, 0) == 0)
                keep(what, fromHex(answer.substr(std::string(kind).size())));
        return answer;
    }
    // The bytes of a GOT or TIMEOUT answer.
    static std::string bytesOf(const std::string& answer) {
        const std::size_t space = answer.find(' ');
        return space == std::string::npos ? std::string() : fromHex(answer.substr(space + 1));
    }

    struct HttpReply {
        int status = 0; // 0: no answer
        std::string body;
    };
    HttpReply http(const User& user, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = user;
        argv.insert(argv.end(), {"/usr/bin/curl", "-s", "--max-time", std::to_string(ANSWER_BOUND.count()),
                                 "-o", "-", "-w", "\n%{http_code}"});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const testsupport::RunResult result = testsupport::run(argv, {}, PEER_BOUND);
        HttpReply reply;
        const std::size_t last = result.output.rfind('\n');
        if (last != std::string::npos) {
            reply.body = result.output.substr(0, last);
            reply.status = std::atoi(result.output.c_str() + last + 1);
        }
        keep("http " + arguments.back(), result.output);
        return reply;
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(webPort) + path;
    }

    // --- Phases ----------------------------------------------------------------------------------

    void writeMarker() {
        m_rpc = requester(requestEndpoint());
        m_marker = "hostile run marker " + std::to_string(::getpid());
        ASSERT_EQ(rpc(*m_rpc, rpcRequest("1", "log_msg", "[" + jsonText(m_marker) + "]"), "marker"),
                  "{\"error\":null,\"id\":1,\"result\":true}\n");
        ASSERT_TRUE(host().waitForLog("RPC injected: " + m_marker)) << log();
    }

    // Short connections with random bytes on every endpoint, a few rounds of a hundred each.
    void burstEveryEndpoint(const User& user, int seed) {
        SCOPED_TRACE("bursts of " + nameOf(user));
        const auto peer = hostilePeer(user, PEER_BOUND);
        for (uint16_t port : {requestPort, notificationPort, scriptingPort, remotePort, webPort}) {
            // Three hundred connections: a bound of their own, wide enough for a loaded machine.
            const std::string sent = ask(*peer, "BURST " + tcp(port) + " 100 3 " + std::to_string(seed),
                                         "burst " + tcp(port), BURST_BOUND);
            EXPECT_EQ(sent.rfind("DONE ", 0), 0u) << tcp(port) << ": " << sent;
        }
        // Another user cannot open the owner-only socket at all: nothing to judge there.
        const std::string ui =
            ask(*peer, "BURST " + unixSocket() + " 100 3 " + std::to_string(seed), "ui burst");
        if (isOwn(user)) {
            EXPECT_EQ(ui, "DONE 300 0");
        }
        ASSERT_TRUE(host().process().running()) << log();
    }

    // The secrets neither read nor changed over RPC, whatever the spelling of their names.
    void secretsOverRpc() {
        int id = 100;
        for (const Secret& secret : SECRETS) {
            std::string upper = secret.name;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            for (const std::string& name : {std::string(secret.name), upper}) {
                SCOPED_TRACE(name);
                const std::string params = "[" + jsonText(name) + "]";
                const std::string reply = rpc(
                    *m_rpc, rpcRequest(std::to_string(++id), "config_param.get_string_config_param", params),
                    "get " + name);
                EXPECT_TRUE(isRefusal(reply)) << reply;
                for (const std::string& request :
                     {rpcRequest(std::to_string(++id), "config_param.set_string_config_param",
                                 "[" + jsonText(name) + "," + jsonText(CHOSEN_SECRET) + "]"),
                      rpcRequest(std::to_string(++id), "config_param.clear_config_param", params)})
                    EXPECT_TRUE(isRefusal(rpc(*m_rpc, request, "change " + name))) << request;
            }
        }
        // The environment's values are no way round.
        rpc(*m_rpc, rpcRequest("199", "env.get_all_values", "[]"), "env.get_all_values");
    }

    // Line breaks in every text that reaches a log line; none may start a line of its own.
    void lineBreaksIntoTheLog() {
        const std::string crlf = "x\r\n" + std::string(FORGED);
        EXPECT_EQ(
            rpc(*m_rpc, rpcRequest("200", "log_msg", "[" + jsonText(crlf + "-LOG-MSG") + "]"), "log_msg"),
            "{\"error\":null,\"id\":200,\"result\":true}\n");
        EXPECT_EQ(rpc(*m_rpc,
                      rpcRequest("201", "dcm.dcm_log",
                                 "[\"DCM_INFO\"," + jsonText(crlf + "-DCM-THREAD") + ",1," +
                                     jsonText(crlf + "-DCM") + "]"),
                      "dcm_log"),
                  "{\"error\":null,\"id\":201,\"result\":true}\n");
        rpc(*m_rpc, rpcRequest("202", "log_msg", "[" + jsonText("x\r" + std::string(FORGED) + "-CR") + "]"),
            "log_msg");
        rpc(*m_rpc,
            rpcRequest("203", "config_param.get_string_config_param", "[" + jsonText(crlf + "-PARAM") + "]"),
            "get param");
        rpc(*m_rpc,
            rpcRequest("204", "config_param.set_string_config_param",
                       "[" + jsonText(crlf + "-SET-PARAM") + ",\"v\"]"),
            "set param");

        for (const User& user : m_users) {
            const HttpReply refused =
                http(user, {"-X", "POST", url("/x%0d%0a" + std::string(FORGED) + "-WEB")});
            EXPECT_EQ(refused.status, 405) << nameOf(user) << ": " << refused.body;
        }
        remote({}, "short:SP:" + crlf + "-REMOTE");

        const auto scripting = scriptingClient();
        ASSERT_EQ(connect(*scripting), "CONNECTED");
        for (const char* method : {"GetEnvironmentValue", "InjectNfcTagRead"}) {
            const std::string reply =
                scripted(*scripting,
                         "{\"method\":\"" + std::string(method) + "\",\"id\":3,\"params\":[" +
                             jsonText(crlf + "-" + method) + "]}",
                         method);
            EXPECT_EQ(reply.rfind("{", 0), 0u) << method << ": " << reply;
        }
    }

    // Requests whose replies would echo bytes that are no UTF-8, or numbers JSON has no word for.
    void repliesThatMustStayJson() {
        for (const std::string& request :
             {std::string("{\"id\":\"\xff\xfe\",\"method\":\"time.get_time\",\"params\":[]}"),
              std::string("{\"id\":2,\"method\":\"\xc3\x28\",\"params\":[]}"),
              std::string("{\"id\":3,\"method\":\"env.get_value\",\"params\":[\"\xed\xa0\x80\"]}"),
              std::string(R"({"id":1e999,"method":"time.get_time","params":[]})"),
              std::string(R"({"id":-1e999,"method":"log_msg","params":[1e999]})")}) {
            const std::string reply = rpc(*m_rpc, request, "rpc " + request);
            EXPECT_EQ(reply.rfind("{", 0), 0u) << request << " answered " << reply;
        }
        const auto scripting = scriptingClient();
        ASSERT_EQ(connect(*scripting), "CONNECTED");
        for (const std::string& request :
             {std::string("{\"method\":\"reverseString\",\"id\":1,\"params\":[\"\xc3\xa9t\xc3\xa9\"]}"),
              std::string("{\"method\":\"reverseString\",\"id\":2,\"params\":[\"\xff\"]}"),
              std::string(R"({"method":"addNumbers","id":3,"params":[1e308,1e308]})")})
            scripted(*scripting, request, "scripting " + request);
    }

    // What another user gets: nothing over RPC, neither replies nor notifications; on the other
    // surfaces nothing without the secret, nothing with one of its own choosing, and with the
    // right one what the surface offers.
    void otherUsersRequests() {
        const User nobody = testsupport::asOtherUser({});
        const auto own = subscriber({"system,"});
        const auto other = subscriber({""}, nobody);
        const auto rpcPeer = requester(requestEndpoint(), {}, nobody);
        for (const std::string& request :
             {rpcRequest("1", "config_param.get_string_config_param", "[\"RemoteControlSecret\"]"),
              rpcRequest("2", "config_param.set_string_config_param",
                         "[\"RemoteControlSecret\"," + jsonText(CHOSEN_SECRET) + "]"),
              rpcRequest("3", "log_msg", "[\"from the other user\"]")})
            EXPECT_EQ(callUnanswered(*rpcPeer, request), "<TIMEOUT>") << request;
        // Heartbeats reach the own subscriber meanwhile; the other one, subscribed to all, gets none.
        int heartbeats = 0;
        for (int i = 0; i < 2; ++i)
            heartbeats += !awaitNotification(*own, "system", "heartbeat", 4 * HEARTBEAT_PERIOD).empty();
        EXPECT_EQ(heartbeats, 2) << log();
        const std::string leaked = nextNotification(*other, SILENCE);
        EXPECT_EQ(leaked, "") << "a notification reached the other user";

        // Remote control: refused without the secret and with the one a peer tried to set.
        remote(nobody, "short:SP:other user without a secret");
        remote(nobody, "short:SP:other user with a chosen secret", CHOSEN_SECRET);
        remote(nobody, "short:SP:other user with the secret", REMOTE_SECRET);
        remoteBarrier("after the other user's commands");
        EXPECT_TRUE(host().logHas("ProcessSpeakPrompt: other user with the secret")) << log();
        EXPECT_FALSE(host().logHas("ProcessSpeakPrompt: other user without a secret"));
        EXPECT_FALSE(host().logHas("ProcessSpeakPrompt: other user with a chosen secret"));

        // Scripting: a call without the secret is not run; the chosen secret opens nothing.
        const auto scripting = scriptingClient("127.0.0.1", nobody);
        ASSERT_EQ(connect(*scripting), "CONNECTED");
        EXPECT_NE(scripted(*scripting, ADD_REQUEST, "scripting without a secret"), ADD_REPLY);
        ASSERT_EQ(connect(*scripting), "CONNECTED");
        EXPECT_TRUE(isRefusal(scripted(
            *scripting, "{\"method\":\"authenticate\",\"id\":1,\"params\":[" + jsonText(CHOSEN_SECRET) + "]}",
            "scripting with a chosen secret")));
        ASSERT_EQ(connect(*scripting), "CONNECTED");
        EXPECT_EQ(
            scripted(*scripting,
                     "{\"method\":\"authenticate\",\"id\":1,\"params\":[" + jsonText(SCRIPTING_SECRET) + "]}",
                     "scripting authenticate"),
            R"({"error":null,"id":1,"result":1})");
        EXPECT_EQ(scripted(*scripting, ADD_REQUEST, "scripting with the secret"), ADD_REPLY);
        scripting->send("CLOSE");
        EXPECT_EQ(scripting->next(), "CLOSED");

        EXPECT_FALSE(host().logHas("RPC injected: from the other user")) << "the other user's request ran";
    }

    // A long phrase is spoken while the RPC server answers on.
    void speakWhileServing() {
        const auto speech = subscriber({"speech_out,", "system,"});
        // A heartbeat says the subscription has reached the server.
        ASSERT_NE(awaitNotification(*speech, "system", "heartbeat", 4 * HEARTBEAT_PERIOD), "") << log();
        const char* words[] = {"pick", "two", "cases", "from", "aisle", "seven", "then", "go", "on"};
        std::string phrase;
        for (int i = 0; i < 60; ++i)
            phrase += (i ? " " : "") + std::string(words[i % std::size(words)]);
        const auto speaker = requester(requestEndpoint());
        speaker->send("SEND " +
                      toHex(rpcRequest("\"s\"", "speech_out.speak_phrase", "[" + jsonText(phrase) + "]")));
        EXPECT_NE(awaitNotification(*speech, "speech_out", "speech_out_start", PEER_BOUND), "") << log();
        // Answered at once while the phrase is spoken; the speaker's own reply came first or comes now.
        const auto other = requester(requestEndpoint());
        const std::string answered =
            rpcWithin(*other, rpcRequest("1", "time.get_time", "[]"), "time during speech");
        EXPECT_EQ(answered.rfind("{\"error\":null,\"id\":1,\"result\":{", 0), 0u) << answered;
        EXPECT_EQ(kept("speak_phrase", answerOf(speaker->next())),
                  "{\"error\":null,\"id\":\"s\",\"result\":true}\n");
        // A phrase of a megabyte is answered as fast (it is refused or cut, never spoken for hours).
        const std::string huge = rpcWithin(
            *other, rpcRequest("2", "speech_out.speak_phrase", "[\"" + std::string(MEGABYTE, 'a') + "\"]"),
            "speak_phrase of a megabyte");
        EXPECT_EQ(huge.rfind("{", 0), 0u) << huge.substr(0, 200);
    }

    // Texts of a megabyte on every surface that takes text.
    void megabyteTexts() {
        const std::string big(MEGABYTE, 'm');
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rpc(*m_rpc, rpcRequest("300", "log_msg", "[\"" + big + "\"]"), "log_msg of a megabyte"),
                      "{\"error\":null,\"id\":300,\"result\":true}\n");
        }
        rpc(*m_rpc, rpcRequest("301", "dcm.dcm_log", "[\"DCM_INFO\",\"t\",1,\"" + big + "\"]"),
            "dcm_log of a megabyte");
        rpc(*m_rpc, rpcRequest("302", "config_param.get_string_config_param", "[\"" + big + "\"]"),
            "config name of a megabyte");

        const auto scripting = scriptingClient();
        ASSERT_EQ(connect(*scripting), "CONNECTED");
        const std::string reply =
            scripted(*scripting, "{\"method\":\"GetEnvironmentValue\",\"id\":4,\"params\":[\"" + big + "\"]}",
                     "scripting request of a megabyte");
        EXPECT_NE(reply, "<no answer>");

        const auto peer = hostilePeer({}, PEER_BOUND);
        const std::string get = "GET /displaydialog/";
        const std::string tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        EXPECT_EQ(ask(*peer,
                      "FILL " + tcp(webPort) + " " + toHex(get + "?q=") + " " + std::to_string(MEGABYTE) +
                          " " + toHex("a") + " " + toHex(tail) + " close",
                      "http request line of a megabyte")
                      .rfind("GOT ", 0),
                  0u);
        EXPECT_EQ(ask(*peer,
                      "FILL " + tcp(webPort) + " " + toHex(get + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ") +
                          " " + std::to_string(MEGABYTE) + " " + toHex("h") + " " + toHex("\r\n\r\n") +
                          " close",
                      "http header of a megabyte")
                      .rfind("GOT ", 0),
                  0u);
        // The UI driver answers a line it refuses and serves on.
        struct Line {
            std::string what, prefix;
            std::size_t count;
            char fill;
            std::string suffix;
        };
        for (const Line& line :
             {Line{"ui line of a megabyte", R"({"cmd":"dump","x":")", MEGABYTE, 'u', "\"}\n"},
              Line{"ui line of brackets", "", 60000, '[', "\n"}}) {
            const std::string answer =
                ask(*peer,
                    "FILL " + unixSocket() + " " + hexOrDash(line.prefix) + " " + std::to_string(line.count) +
                        " " + toHex(std::string(1, line.fill)) + " " + toHex(line.suffix) + " line",
                    line.what);
            EXPECT_EQ(answer.rfind("GOT ", 0), 0u) << line.what << ": " << answer.substr(0, 200);
            for (const std::string& answerLine : DidaruzuDovodoro::OSIL::splitLines(bytesOf(answer)))
                m_json.emplace_back(line.what, answerLine);
        }
        ASSERT_TRUE(host().process().running()) << log();
    }

    // Idle and slow peers on every endpoint, held open until the run ends.
    void holdIdleAndSlowPeers(const User& user) {
        SCOPED_TRACE("held peers of " + nameOf(user));
        auto peer = hostilePeer(user, PEER_BOUND);
        const std::string zmtpGreeting = toHex(std::string("\xff\0\0\0\0\0\0\0\x01\x7f\x03\0NULL", 16));
        const std::string partialRequest = toHex("GET /displaydialog/ HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // The remote-control port lets few peers that owe the secret wait at once: the other
        // user stays below that.
        const std::string remoteIdle = isOwn(user) ? "4" : "3";
        const std::string remoteSlow = isOwn(user) ? toHex("_SP\x10slow remote text")
                                                   : toHex("!\x10"
                                                           "0123456789abcdef");
        const std::vector<std::pair<std::string, std::string>> commands = {
            {"HOLD " + tcp(requestPort) + " 8 -", "HELD 8 0"},
            {"HOLD " + tcp(notificationPort) + " 8 -", "HELD 8 0"},
            {"HOLD " + tcp(scriptingPort) + " 1 -", "HELD 1 0"},
            {"HOLD " + tcp(remotePort) + " " + remoteIdle + " -", "HELD " + remoteIdle + " 0"},
            {"HOLD " + tcp(webPort) + " 4 -", "HELD 4 0"},
            {"HOLD " + tcp(webPort) + " 100 " + partialRequest, ""},
            {"SLOW " + tcp(requestPort) + " " + zmtpGreeting, "SLOW"},
            {"SLOW " + tcp(notificationPort) + " " + zmtpGreeting, "SLOW"},
            {"SLOW " + tcp(scriptingPort) + " 20", "SLOW"},
            {"SLOW " + tcp(remotePort) + " " + remoteSlow, "SLOW"},
            {"SLOW " + tcp(webPort) + " " + partialRequest, "SLOW"},
        };
        for (const auto& [command, expected] : commands) {
            const std::string answer = ask(*peer, command, command);
            if (expected.empty()) {
                EXPECT_EQ(answer.rfind("HELD ", 0), 0u) << command << ": " << answer;
            } else if (!isOwn(user) && expected.rfind("HELD ", 0) == 0) {
                // Another user's connection is never served: refused at the connect (a loaded
                // machine's listener may not take it in time) counts as much as dropped after it.
                unsigned opened = 0, refused = 0, wanted = 0, none = 0;
                ASSERT_EQ(std::sscanf(answer.c_str(), "HELD %u %u", &opened, &refused), 2)
                    << command << ": " << answer;
                ASSERT_EQ(std::sscanf(expected.c_str(), "HELD %u %u", &wanted, &none), 2);
                EXPECT_EQ(opened + refused, wanted) << command << ": " << answer;
            } else if (!isOwn(user) && answer.rfind("REFUSED ", 0) == 0) {
                // Another user's slow peer may be reset before it has sent all it holds (a
                // loaded or instrumented host refuses it sooner): never served either way.
                EXPECT_EQ(expected, "SLOW") << command << ": " << answer;
            } else {
                EXPECT_EQ(answer, expected) << command;
            }
        }
        if (isOwn(user)) {
            // More idle clients than the UI driver serves, and a slow one.
            EXPECT_EQ(ask(*peer, "HOLD " + unixSocket() + " 20 -", "ui idle"), "HELD 20 0");
            EXPECT_EQ(ask(*peer, "SLOW " + unixSocket() + " " + toHex("{\"cmd\":\"dump\"}\n"), "ui slow"),
                      "SLOW");
        }
        m_held.push_back(std::move(peer));
    }

    // Clients that send requests and never read the replies: the scripting socket's and the UI
    // driver's sends must give up on them.
    void unreadReplies() {
        auto peer = hostilePeer({}, PEER_BOUND);
        const std::string reverse =
            "{\"method\":\"reverseString\",\"id\":1,\"params\":[\"" + std::string(60000, 'n') + "\"]}";
        for (const auto& [target, request] : {std::pair{tcp(scriptingPort), reverse},
                                              std::pair{unixSocket(), std::string("{\"cmd\":\"dump\"}\n")}}) {
            const std::string answer =
                ask(*peer, "NOREAD " + target + " " + toHex(request), "unread " + target);
            EXPECT_TRUE(answer.rfind("STUCK ", 0) == 0 || answer.rfind("CLOSED ", 0) == 0)
                << target << ": " << answer;
        }
        m_held.push_back(std::move(peer));
    }

    // The own user is served on every surface while the held peers hang on.
    void servedWhileHeld() {
        // The scripting server takes the own user's clients in turn, the held ones first, each
        // for its bound: the idle one, the slow one and the one that does not read. The other
        // user's held peers owe the secret and wait beside the place, so they add nothing.
        const auto scripting = scriptingClient();
        ASSERT_EQ(connect(*scripting), "CONNECTED");
        scripting->send("SEND " + toHex(ADD_REQUEST));
        ASSERT_EQ(scripting->next(), "SENT");
        const auto scriptingBound =
            std::chrono::milliseconds(2 * SCRIPTING_IDLE_MS + SCRIPTING_SEND_MS) + PEER_BOUND / 2;
        const auto scriptingDeadline = std::chrono::steady_clock::now() + scriptingBound;

        const auto client = requester(requestEndpoint());
        const std::string time =
            rpcWithin(*client, rpcRequest("1", "time.get_time", "[]"), "time while held");
        EXPECT_EQ(time.rfind("{\"error\":null,\"id\":1,\"result\":{", 0), 0u) << "RPC: " << time;

        const auto subscriber = this->subscriber({"system,"});
        EXPECT_NE(awaitNotification(*subscriber, "system", "heartbeat", ANSWER_BOUND + HEARTBEAT_PERIOD), "")
            << "no notification while held" << log();

        remoteBarrier("served while held");

        // The web server's own-user requests share its limits with the own user's partial
        // requests until their read limit closes them.
        const auto webDeadline = std::chrono::steady_clock::now() + WEB_READ_LIMIT + ANSWER_BOUND;
        HttpReply page;
        do {
            page = http({}, {"-b", std::string("WebServerSecret=") + WEB_SECRET, url("/displaydialog/")});
        } while (page.status != 200 && std::chrono::steady_clock::now() < webDeadline);
        EXPECT_EQ(page.status, 200) << page.body;

        const testsupport::RunResult dump =
            testsupport::run({BVGUI_PROGRAM, "--socket", uiSocket(), "--timeout",
                              std::to_string(std::chrono::seconds(ANSWER_BOUND).count()), "dump"},
                             {}, PEER_BOUND);
        EXPECT_EQ(dump.exitCode, 0) << dump.output;
        keepJson("bvgui dump", dump.output);

        std::string added = "<no answer>";
        while (std::chrono::steady_clock::now() < scriptingDeadline) {
            scripting->send("RECV");
            added = answerOf(scripting->next());
            if (added.rfind("<TIMEOUT", 0) != 0)
                break;
        }
        EXPECT_EQ(kept("scripting while held", added), ADD_REPLY);
        ASSERT_TRUE(host().process().running()) << log();
    }

    void logIntact() {
        const std::string text = hostLog();
        EXPECT_NE(text.find("RPC injected: " + m_marker), std::string::npos)
            << "the log lost what came before";
        // The line breaks reached the log, escaped.
        EXPECT_NE(text.find(std::string(FORGED) + "-LOG-MSG"), std::string::npos);
        // No line starts with the marker in any case: a path may raise the case of a text.
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const char* lineEnd : {"\n", "\r"}) {
            const std::size_t forged = lower.find(lineEnd + std::string(FORGED));
            EXPECT_EQ(forged, std::string::npos) << text.substr(
                forged == std::string::npos ? 0 : forged - std::min<std::size_t>(forged, 300), 400);
        }
        std::size_t longest = 0;
        std::string sample;
        for (const std::string& line : DidaruzuDovodoro::OSIL::splitLines(text)) {
            if (line.size() > longest) {
                longest = line.size();
                sample = line.substr(0, 300);
            }
        }
        EXPECT_LE(longest, LONGEST_LOG_LINE) << sample;
    }

    void secretsUnread() {
        const std::string logs = logFiles() + testsupport::readFile(root() + "host.out") +
                                 testsupport::readFile(root() + "host.err");
        for (const Secret& secret : SECRETS) {
            EXPECT_EQ(logs.find(secret.value), std::string::npos) << secret.name << " in the log";
            for (const auto& [what, bytes] : m_received)
                EXPECT_EQ(bytes.find(secret.value), std::string::npos)
                    << secret.name << " in the reply to " << what;
        }
    }

    // Python's json over a strict UTF-8 decoding, refusing NaN and the infinities.
    void repliesAreStrictJson() {
        std::string lines;
        for (const auto& reply : m_json)
            lines += toHex(reply.second) + "\n";
        const std::string file = root() + "replies.hex";
        testsupport::writeFile(file, lines);
        const testsupport::RunResult checked =
            testsupport::run({"/usr/bin/python3", std::string(HOSTILE_PEERS_DIR) + "/strict_json.py"},
                             {.input = testsupport::Redirect::file(file)}, PEER_BOUND);
        ASSERT_EQ(checked.exitCode, 0) << checked.output;
        const std::vector<std::string> verdicts = DidaruzuDovodoro::OSIL::splitLines(checked.output);
        ASSERT_EQ(verdicts.size(), m_json.size()) << checked.output;
        for (std::size_t i = 0; i < verdicts.size(); ++i)
            EXPECT_EQ(verdicts[i], "OK")
                << m_json[i].first << " answered " << m_json[i].second.substr(0, 300);
    }

    std::optional<std::string> m_otherUserMissing;
    std::vector<User> m_users;
    std::string m_marker;
    std::unique_ptr<LinePeer> m_rpc;
    std::vector<std::unique_ptr<LinePeer>> m_held;
    std::vector<std::pair<std::string, std::string>> m_received; // every reply a peer got
    std::vector<std::pair<std::string, std::string>> m_json;     // the replies that are JSON texts
};

TEST_F(HostileRun, EverySurfaceStaysUpBoundedAndClosedToOtherUsers) {
    if (m_otherUserMissing)
        std::cout << "[ SKIPPED  ] the other user's phases: " << *m_otherUserMissing << std::endl;
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    ASSERT_NO_FATAL_FAILURE(writeMarker());

    for (std::size_t i = 0; i < m_users.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(burstEveryEndpoint(m_users[i], static_cast<int>(i) + 1));
    secretsOverRpc();
    ASSERT_NO_FATAL_FAILURE(lineBreaksIntoTheLog());
    ASSERT_NO_FATAL_FAILURE(repliesThatMustStayJson());
    if (otherUser()) {
        ASSERT_NO_FATAL_FAILURE(otherUsersRequests());
    }
    ASSERT_NO_FATAL_FAILURE(speakWhileServing());
    ASSERT_NO_FATAL_FAILURE(megabyteTexts());

    for (const User& user : m_users)
        holdIdleAndSlowPeers(user);
    unreadReplies();
    ASSERT_NO_FATAL_FAILURE(servedWhileHeld());

    // SIGTERM while the servers are stuck in sends to clients that do not read.
    unreadReplies();
    stopsCleanly();
    logIntact();
    secretsUnread();
    repliesAreStrictJson();
}

} // namespace
} // namespace hostiletest
