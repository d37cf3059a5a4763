// NUVOM_RpcServer, NUVOM_DataStream and NUVOM_ScriptingInterface in the real host: replies byte
// for byte through pyzmq, notifications by topic, set_time from the scripting socket, clients that
// misbehave, the namespaces reaching services of another module, scripting switched off, and the
// host's shutdown.
#include "LoadableModules/RpcModule/tests/RpcHostFixture.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace rpchosttest {
namespace {

const std::string SET_TIME_REQUEST =
    R"({"method":"notifySetTimeHandled","id":1,"params":[1000,"UTC+01:00 STD",4600,"UTC+02:00 DST"]})";

// Lines of `ss -ltn` that listen on the port.
std::vector<std::string> listenersOn(uint16_t port) {
    const testsupport::RunResult listing = testsupport::run({"ss", "-Hltn"}, {}, PEER_BOUND);
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < listing.output.size()) {
        const std::size_t end = listing.output.find('\n', start);
        const std::string line = listing.output.substr(start, end - start);
        if (line.find(":" + std::to_string(port) + " ") != std::string::npos)
            found.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return found;
}

// The same once something listens on the port, or when the peers' bound has passed: a server binds
// on its own thread after the host reports ready.
std::vector<std::string> awaitListenersOn(uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + PEER_BOUND;
    for (;;) {
        std::vector<std::string> found = listenersOn(port);
        if (!found.empty() || std::chrono::steady_clock::now() >= deadline)
            return found;
    }
}

class RpcHost : public RpcHostTest {
protected:
    // Asks for set_time notifications until the subscriber (which must subscribe to "time,") has
    // one: its subscription has then reached the server. Answers that notification, once the
    // later ones are drained; empty when none came within the bound.
    std::string syncSubscriber(LinePeer& subscriber, LinePeer& scripting) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::HOST_BOUND;
        std::string first;
        while (first.empty() && std::chrono::steady_clock::now() < deadline) {
            const std::string answer = script(scripting, SET_TIME_REQUEST);
            EXPECT_EQ(answer, R"({"error":null,"id":1,"result":1})");
            if (answer != R"({"error":null,"id":1,"result":1})")
                return {};
            first = notification(subscriber, std::chrono::milliseconds(200));
        }
        while (!first.empty() && !notification(subscriber, std::chrono::milliseconds(300)).empty()) {
        }
        return first;
    }
};

TEST_F(RpcHost, RepliesAreByteExactThroughPyzmq) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto client = requester(requestEndpoint());
    struct Case {
        std::string request;
        std::string reply;
    };
    const std::string malformed = "{\"error\":\"Malformed JSON request, cannot parse... Ignoring\"}\n";
    const std::vector<Case> cases = {
        {R"({"id":1,"method":"log_msg","params":["hello from pyzmq"]})",
         "{\"error\":null,\"id\":1,\"result\":true}\n"},
        // Members in byte order, reals with their zeros, raw UTF-8, control bytes as \u00XX.
        {R"({"params":[],"method":"log_msg","id":{"b":1,"a":[2.0,1.5,0.1]}})",
         "{\"error\":null,\"id\":{\"a\":[2.0,1.50,0.10],\"b\":1},\"result\":true}\n"},
        {"{\"id\":\"\xc3\xa9\xe2\x82\xac\\u001f\\t\",\"method\":\"log_msg\"}",
         "{\"error\":null,\"id\":\"\xc3\xa9\xe2\x82\xac\\u001F\\t\",\"result\":true}\n"},
        {"{\"id\":2,\"method\":\"\xc3\xbcnknown\"}",
         "{\"error\":\"No known handler for RPC method: \xc3\xbcnknown\",\"id\":2,\"result\":null}\n"},
        {R"({"id":3,"method":"LOG_MSG","params":[]})",
         "{\"error\":\"No known handler for RPC method: LOG_MSG\",\"id\":3,\"result\":null}\n"},
        {R"({"id":4})", "{\"error\":\"Client RPC has no 'method' member\",\"id\":4}\n"},
        {R"({"id":5,"method":5})",
         "{\"error\":\"Provided method is not a string\",\"id\":5,\"result\":null}\n"},
        {R"({"id":6,"method":null})",
         "{\"error\":\"Provided method is not a string\",\"id\":6,\"result\":null}\n"},
        {R"({"id":7,"method":"log_msg","params":[5]})",
         "{\"error\":\"RPC: \\\"log_msg\\\"\\n threw an exception: Type is not convertible to "
         "string\",\"id\":7,"
         "\"result\":null}\n"},
        // Not an array: the params count as empty.
        {R"({"id":8,"method":"log_msg","params":{"a":5}})", "{\"error\":null,\"id\":8,\"result\":true}\n"},
        {"// a comment\n{\"id\":9, /* and another */ \"method\":\"log_msg\",\"params\":[\"c\"]}",
         "{\"error\":null,\"id\":9,\"result\":true}\n"},
        // No id, or a null one: a notification, answered by an empty message.
        {R"({"method":"log_msg","params":["unanswered"]})", ""},
        {R"({"id":null,"method":"log_msg","params":["unanswered"]})", ""},
        {"{\"id\":10,", malformed},
        {"", malformed},
        {"[1,2]", malformed},
        {"\"text\"", malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(call(*client, c.request), c.reply);
    }
    // The log keeps the order of the requests: once the last is there, the unanswered ones would be.
    EXPECT_EQ(call(*client, R"({"id":0,"method":"log_msg","params":["last"]})"),
              "{\"error\":null,\"id\":0,\"result\":true}\n");
    EXPECT_TRUE(host().waitForLog("RPC injected: last")) << log();
    EXPECT_TRUE(host().logHas("RPC injected: hello from pyzmq")) << log();
    EXPECT_FALSE(host().logHas("RPC injected: unanswered")) << "a request without an id ran";

    // The method list: ascending byte order, the built-ins among the namespaces' methods.
    const std::string listing = call(*client, R"({"id":11,"method":"get_all_valid_commands"})");
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(listing, reply)) << listing;
    std::vector<std::string> names;
    for (const Json::Value& name : reply["result"])
        names.push_back(name.asString());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << listing;
    for (const char* name :
         {"get_all_valid_commands", "log_msg", "app_running.get_current_state", "button.press_buttons",
          "config_param.get_string_config_param", "dcm.ds_config", "dravo.is_connected", "env.get_value",
          "maintenance_mode.is_enabled", "speech_out.speak_phrase", "system.register_for_system_events",
          "time.get_time", "bluetooth.is_enabled", "audio_path.simulate_headset_connect"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " in " << listing;
}

// The host logs at DEBUG: a secret's value is neither set over RPC nor logged, nor does a line
// break a client puts into a logged text start a line of its own.
TEST_F(RpcHost, ClientTextsKeepSecretsAndLineBreaksOutOfTheLog) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto client = requester(requestEndpoint());
    EXPECT_EQ(call(*client, R"({"id":1,"method":"log_msg","params":["first\r\nFORGED LINE\u0007"]})"),
              "{\"error\":null,\"id\":1,\"result\":true}\n");
    EXPECT_EQ(
        call(*client,
             R"({"id":2,"method":"dcm.dcm_log","params":["DCM_INFO","a\nFORGED LINE",7,"b\rFORGED LINE"]})"),
        "{\"error\":null,\"id\":2,\"result\":true}\n");
    // Refused, whatever its text says.
    const std::string refused = call(
        *client,
        R"({"id":3,"method":"config_param.set_string_config_param","params":["RemoteControlSecret","hunter2"]})");
    EXPECT_EQ(refused.rfind("{\"error\":\"", 0), 0u) << refused;
    EXPECT_NE(refused.find("\"id\":3,\"result\":null}\n"), std::string::npos) << refused;
    EXPECT_TRUE(host().waitForLog("RPC injected: first")) << log();
    EXPECT_TRUE(host().waitForLog("DCM LOG: [tid a")) << log();
    const std::string text = host().log();
    ASSERT_NE(text.find("Received JSON from client: "), std::string::npos) << "the log is not at DEBUG";
    EXPECT_NE(text.find("FORGED LINE"), std::string::npos) << "logged, escaped";
    EXPECT_EQ(text.find("\nFORGED LINE"), std::string::npos) << text;
    EXPECT_EQ(text.find('\a'), std::string::npos) << "a control byte reached the log";
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(testsupport::readFile(report()).find("RemoteControlSecret"), std::string::npos)
        << "a secret was set";
}

TEST_F(RpcHost, SetTimeFromTheScriptingSocketReachesTheSubscriber) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto subscriber = this->subscriber({"time,"});
    const auto scripting = scriptingClient();
    ASSERT_EQ(connect(*scripting), "CONNECTED");
    const std::string first = syncSubscriber(*subscriber, *scripting);
    const std::regex setTime(
        R"(time,\{"new":\{"timezone":"UTC\+02:00 DST","utc":4600\},)"
        R"((?:"operator_name":"[^"]*",)?"original":\{"timezone":"UTC\+01:00 STD","utc":1000\},)"
        R"("sequence_number":([0-9]+),"subtype":"set_time","tickcount":[0-9]+,"time":[0-9]+\}\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first, match, setTime)) << first << log();
    const unsigned long number = std::stoul(match[1]);

    // The same connection serves on; a notification takes a later number.
    ASSERT_EQ(script(*scripting, SET_TIME_REQUEST), R"({"error":null,"id":1,"result":1})");
    const std::string second = notification(*subscriber);
    ASSERT_TRUE(std::regex_match(second, match, setTime)) << second;
    EXPECT_GT(std::stoul(match[1]), number);
    const unsigned long secondNumber = std::stoul(match[1]);

    // Stream off: answered, nothing published; on again: published.
    const auto client = requester(requestEndpoint());
    EXPECT_EQ(call(*client, R"({"id":1,"method":"dcm.ds_config","params":["DS_TIME_EVENT",false]})"),
              "{\"error\":null,\"id\":1,\"result\":true}\n");
    ASSERT_EQ(script(*scripting, SET_TIME_REQUEST), R"({"error":null,"id":1,"result":1})");
    EXPECT_TRUE(host().waitForLog("DS_TIME_EVENT is currently turned-off")) << log();
    EXPECT_EQ(call(*client, R"({"id":2,"method":"dcm.ds_config","params":["DS_TIME_EVENT",true]})"),
              "{\"error\":null,\"id\":2,\"result\":true}\n");
    ASSERT_EQ(script(*scripting, SET_TIME_REQUEST), R"({"error":null,"id":1,"result":1})");
    const std::string third = notification(*subscriber);
    ASSERT_TRUE(std::regex_match(third, match, setTime)) << third;
    EXPECT_EQ(std::stoul(match[1]), secondNumber + 1) << "the notification held back took no number";

    // A missing parameter is an error answer and publishes nothing.
    EXPECT_EQ(script(*scripting, R"({"method":"notifySetTimeHandled","id":2,"params":[1000,"UTC",4600]})"),
              R"({"error":"requested method parameter position was too large","id":2,"result":null})");
    EXPECT_EQ(notification(*subscriber, std::chrono::milliseconds(300)), "");
}

// The module's heartbeat period is one second here: this test waits for the first one.
TEST_F(RpcHost, TheHeartbeatReachesSystemSubscribersAndNotALongerTopic) {
    ASSERT_NO_FATAL_FAILURE(startHost({.rpcItems = moduleConfigItem("HeartbeatSeconds", "1")}));
    const auto system = subscriber({"system,", "time,"});
    const auto longer = subscriber({"systemx,", "time,"});
    const auto scripting = scriptingClient();
    ASSERT_EQ(connect(*scripting), "CONNECTED");
    ASSERT_NE(syncSubscriber(*system, *scripting), "");
    ASSERT_NE(syncSubscriber(*longer, *scripting), "");

    std::string heartbeat;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (heartbeat.rfind("system,", 0) != 0 && std::chrono::steady_clock::now() < deadline)
        heartbeat = notification(*system, std::chrono::seconds(1));
    ASSERT_EQ(heartbeat.rfind("system,{", 0), 0u) << heartbeat << log();
    EXPECT_NE(heartbeat.find("\"subtype\":\"heartbeat\""), std::string::npos) << heartbeat;
    EXPECT_NE(heartbeat.find("\"memory\":{\"available_physical\":"), std::string::npos) << heartbeat;
    EXPECT_EQ(heartbeat.back(), '\n');

    // A set_time after the heartbeat reaches the longer topic's subscriber with nothing before it
    // (the socket keeps the order of one publisher's messages).
    std::string next;
    do {
        next = notification(*longer, std::chrono::milliseconds(200));
        EXPECT_EQ(next.rfind("system", 0), std::string::npos) << next;
    } while (!next.empty());
    ASSERT_EQ(script(*scripting, SET_TIME_REQUEST), R"({"error":null,"id":1,"result":1})");
    next = notification(*longer);
    EXPECT_EQ(next.rfind("time,{", 0), 0u) << next;
}

TEST_F(RpcHost, AClientThatLeavesOrSendsTwoMebibytesDoesNotStopTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const std::string request = R"({"id":1,"method":"log_msg","params":["next"]})";
    const std::string answered = "{\"error\":null,\"id\":1,\"result\":true}\n";
    {
        // The press holds the server for 500 ms: its reply goes to a client that has left.
        const auto leaving = requester(requestEndpoint());
        leaving->send("LEAVE " +
                      testsupport::toHex(
                          R"({"id":1,"method":"button.press_and_release_buttons","params":[500,"minus"]})"));
        EXPECT_EQ(leaving->next(), "LEFT");
        EXPECT_EQ(call(*leaving, request), answered) << "the same peer on a new socket";
    }
    EXPECT_TRUE(host().waitForLine("probe-report.txt", "pressed minus")) << testsupport::readFile(report());
    const auto next = requester(requestEndpoint());
    EXPECT_EQ(call(*next, request), answered);

    // Over the message size limit: dropped, no answer; the next client (and this one on a new
    // socket) is served.
    const auto big = requester(requestEndpoint());
    big->send("BIG " + std::to_string(2 * 1024 * 1024) + " " + std::to_string(SILENCE.count()));
    EXPECT_EQ(answerOf(big->next()), "<TIMEOUT>");
    EXPECT_EQ(call(*next, request), answered);
    EXPECT_EQ(call(*big, request), answered);

    // The scripting socket closes a connection whose request passes 1 MiB, and serves the next.
    const auto flood = scriptingClient();
    ASSERT_EQ(connect(*flood), "CONNECTED");
    flood->send("BIG " + std::to_string(2 * 1024 * 1024));
    const std::optional<std::string> sent = flood->next();
    EXPECT_TRUE(sent == "SENT" || sent.value_or("").rfind("ERROR", 0) == 0) << sent.value_or("<none>");
    flood->send("RECV");
    EXPECT_EQ(flood->next().value_or("").rfind("CLOSED", 0), 0u);
    EXPECT_TRUE(host().waitForLog("bytes; closing the connection")) << log();
    const auto after = scriptingClient();
    ASSERT_EQ(connect(*after), "CONNECTED");
    EXPECT_EQ(script(*after, R"({"method":"addNumbers","id":1,"params":[2,3]})"),
              R"({"error":null,"id":1,"result":5})");
}

TEST_F(RpcHost, TheNamespacesReachTheServicesOfAnotherModule) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto client = requester(requestEndpoint());
    // Built while the probe's recognizer was there: registered once.
    EXPECT_TRUE(host().waitForLine("probe-report.txt", "recognizer registerCallback"))
        << testsupport::readFile(report());
    struct Case {
        std::string method;
        std::string params;
        std::string result; // the reply's "result" as compact JSON
        std::string seen;   // the probe's line, empty for none
    };
    const std::vector<Case> cases = {
        {"dravo.set_bluetooth_address", R"(["00:11:AA:BB:CC:DD"])", "true",
         "pairing setPairedHeadset 00:11:AA:BB:CC:DD 1 unknown"},
        {"dravo.get_bluetooth_address", "[]", R"("0011AABBCCDD")", ""},
        {"maintenance_mode.enable", "[]", "true", "maintenance enter"},
        {"maintenance_mode.is_enabled", "[]", "true", ""},
        {"bluetooth.is_enabled", "[]", "true", ""},
        {"config_param.get_string_config_param", R"(["ScriptingServiceEnabled"])", R"("1")", ""},
        {"config_param.set_string_config_param", R"(["Probe.Name","v\u00e9"])", "true",
         "config setParams 7 Probe.Name=v\xc3\xa9"},
        {"app_running.get_current_state", "[]", "\"Probe State \xc3\xa9\"", ""},
        {"button.press_and_release_buttons", R"([0,"plus"])", "true", "pressed plus"},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        ++id;
        EXPECT_EQ(call(*client, "{\"id\":" + std::to_string(id) + ",\"method\":\"" + c.method +
                                    "\",\"params\":" + c.params + "}"),
                  "{\"error\":null,\"id\":" + std::to_string(id) + ",\"result\":" + c.result + "}\n");
        if (!c.seen.empty()) {
            EXPECT_TRUE(host().waitForLine("probe-report.txt", c.seen)) << testsupport::readFile(report());
        }
    }

    // The real text-to-speech of the null voice module: the phrase is spoken and followed.
    const auto speech = subscriber({"speech_out,", "time,"});
    const auto scripting = scriptingClient();
    ASSERT_EQ(connect(*scripting), "CONNECTED");
    ASSERT_NE(syncSubscriber(*speech, *scripting), "");
    EXPECT_EQ(call(*client, R"({"id":"s","method":"speech_out.speak_phrase","params":["hello"]})"),
              "{\"error\":null,\"id\":\"s\",\"result\":true}\n");
    std::string start = notification(*speech);
    while (start.rfind("time,", 0) == 0)
        start = notification(*speech);
    EXPECT_EQ(start.rfind("speech_out,{", 0), 0u) << start;
    EXPECT_NE(start.find("\"subtype\":\"speech_out_start\""), std::string::npos) << start;
    EXPECT_NE(start.find("\"word\":\"hello\""), std::string::npos) << start;
    const std::string complete = notification(*speech);
    EXPECT_NE(complete.find("\"subtype\":\"speech_out_complete\""), std::string::npos) << complete;
    EXPECT_NE(complete.find("\"successful\":true"), std::string::npos) << complete;

    // A recognition injected through the RPC server reaches every listener of the recognizer: the
    // RPC server's (published) and the scripting interface's.
    const auto recognition = subscriber({"recognition,", "time,"});
    ASSERT_NE(syncSubscriber(*recognition, *scripting), "");
    EXPECT_EQ(call(*client, "{\"id\":\"r\",\"method\":\"recognition.inject_recognition\",\"params\":[\"pick "
                            "\xc3\xa9\"]}"),
              "{\"error\":null,\"id\":\"r\",\"result\":true}\n");
    EXPECT_TRUE(host().waitForLine("probe-report.txt", "recognizer notifyCallbacks pick \xc3\xa9 to 2"))
        << testsupport::readFile(report());
    std::string word = notification(*recognition);
    while (word.rfind("time,", 0) == 0)
        word = notification(*recognition);
    EXPECT_EQ(word.rfind("recognition,{", 0), 0u) << word;
    EXPECT_NE(word.find("\"subtype\":\"word_recognized\""), std::string::npos) << word;
    EXPECT_NE(word.find("\"word\":\"pick \xc3\xa9\""), std::string::npos) << word;
    EXPECT_EQ(script(*scripting, R"({"method":"GetLastRecognizedWord","id":4,"params":[]})"),
              "{\"error\":null,\"id\":4,\"result\":\"pick \xc3\xa9\"}");

    // A scripting built-in works the host's keypad through its own device.
    EXPECT_EQ(script(*scripting, R"({"method":"PressTerminalButton","id":3,"params":[2]})")
                  .rfind(R"({"error":null,"id":3,"result":)", 0),
              0u);
}

// The recognizer comes after the RPC server was built (another module registers it in its run
// phase): the recognition namespace finds it at its next call and listens from then on.
TEST_F(RpcHost, ARecognizerThatComesLaterIsFoundAtTheNextCall) {
    ASSERT_NO_FATAL_FAILURE(startHost({.probeParams = moduleConfigItem("lateRecognizer", "1")}));
    const auto recognition = subscriber({"recognition,", "time,"});
    const auto scripting = scriptingClient();
    ASSERT_EQ(connect(*scripting), "CONNECTED");
    ASSERT_NE(syncSubscriber(*recognition, *scripting), "");
    const auto client = requester(requestEndpoint());
    EXPECT_EQ(call(*client, R"({"id":1,"method":"recognition.inject_recognition","params":["late"]})"),
              "{\"error\":null,\"id\":1,\"result\":true}\n");
    EXPECT_TRUE(host().waitForLine("probe-report.txt", "recognizer registerCallback"))
        << testsupport::readFile(report());
    const std::string word = notification(*recognition);
    EXPECT_EQ(word.rfind("recognition,{", 0), 0u) << word << testsupport::readFile(report());
    EXPECT_NE(word.find("\"word\":\"late\""), std::string::npos) << word;
}

// Bursts of short connections carrying random bytes on both ports, most with a first byte that is
// no ZMTP 3 signature, some after a ZMTP 3 greeting: each is dropped before it reaches the server,
// the host serves on, and SIGTERM ends it cleanly.
TEST_F(RpcHost, BurstsOfRandomBytesAreDroppedAndTheHostServesOn) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    for (int burst = 0; burst < 6; ++burst) {
        const char* kind = burst % 3 == 2 ? "zmtp3" : "old";
        const testsupport::RunResult sent =
            testsupport::run({"/usr/bin/python3", std::string(PEERS_DIR) + "/tcp_burst.py", "--port",
                              std::to_string(requestPort), "--port", std::to_string(notificationPort),
                              "--kind", kind, "--rounds", "2", "--seed", std::to_string(burst)},
                             {}, PEER_BOUND);
        ASSERT_EQ(sent.exitCode, 0) << sent.output;
        ASSERT_TRUE(host().process().running()) << "burst " << burst << " (" << kind << ")" << log();
    }
    const auto client = requester(requestEndpoint());
    EXPECT_EQ(call(*client, R"({"id":1,"method":"log_msg","params":["after the bursts"]})"),
              "{\"error\":null,\"id\":1,\"result\":true}\n");
    const auto subscriber = this->subscriber({"time,"});
    const auto scripting = scriptingClient();
    ASSERT_EQ(connect(*scripting), "CONNECTED");
    EXPECT_NE(syncSubscriber(*subscriber, *scripting), "");
    EXPECT_FALSE(host().logHas("Malformed JSON request")) << "random bytes reached the server as a request";
    // SIGTERM after the bursts ends the host cleanly.
    ASSERT_TRUE(host().process().signal(SIGTERM)) << log();
    EXPECT_EQ(host().process().exitCode(testsupport::HOST_BOUND), 0) << log();
}

// Loopback is no boundary between the users of one machine: a peer of another user gets neither
// replies nor notifications there, while the host's own user is served; with an authorized CURVE
// key it is answered on the wider endpoint (here a second loopback address).
TEST_F(RpcHost, ALoopbackPeerOfAnotherUserIsServedOnlyWithACurveKey) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    namespace fs = std::filesystem;
    // Keys the other user can read; the data root is the test's own.
    testsupport::TempDir keyFolder("rpc-keys");
    const std::string keys = keyFolder.str() + "/";
    const testsupport::RunResult made = testsupport::run(
        {"/usr/bin/python3", std::string(PEERS_DIR) + "/rpc_req.py", "--make-keys", keys}, {}, PEER_BOUND);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    testsupport::writeFile(keys + "authorized", testsupport::readFile(keys + "client.public") + "\n");
    fs::permissions(keyFolder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    for (const char* name : {"server.public", "client.public", "client.secret"})
        fs::permissions(keys + name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_NO_FATAL_FAILURE(
        startHost({.rpcItems = moduleConfigItem(RPC_BIND_ADDRESS_ITEM, "127.0.0.2") +
                               moduleConfigItem(RPC_SERVER_PUBLIC_KEY_ITEM, keys + "server.public") +
                               moduleConfigItem(RPC_SERVER_SECRET_KEY_ITEM, keys + "server.secret") +
                               moduleConfigItem(RPC_CLIENT_KEYS_ITEM, keys + "authorized")}));
    const std::vector<std::string> otherUser = testsupport::asOtherUser({});
    const auto ownSubscriber = subscriber({"time,"});
    const auto otherSubscriber = subscriber({"time,"}, otherUser);
    const auto scripting = scriptingClient();
    ASSERT_EQ(connect(*scripting), "CONNECTED");
    ASSERT_NE(syncSubscriber(*ownSubscriber, *scripting), "");
    const auto refused = [](uint16_t port) {
        return "ZeroMQ tcp://127.0.0.1:" + std::to_string(port) + ": refused ";
    };
    // Its connection is refused before this notification (else it gets it): nothing comes.
    EXPECT_TRUE(host().waitForLog(refused(notificationPort), std::chrono::seconds(10))) << log();
    ASSERT_EQ(script(*scripting, SET_TIME_REQUEST), R"({"error":null,"id":1,"result":1})");
    EXPECT_NE(notification(*ownSubscriber), "");
    EXPECT_EQ(notification(*otherSubscriber, SILENCE), "") << "a notification reached the other user";

    const auto other = requester(requestEndpoint(), {}, otherUser);
    EXPECT_EQ(callUnanswered(*other, R"({"id":1,"method":"log_msg","params":["from the other user"]})"),
              "<TIMEOUT>");
    EXPECT_TRUE(host().waitForLog(refused(requestPort), std::chrono::seconds(10))) << log();
    const auto own = requester(requestEndpoint());
    EXPECT_EQ(call(*own, R"({"id":2,"method":"log_msg","params":["from the own user"]})"),
              "{\"error\":null,\"id\":2,\"result\":true}\n");
    EXPECT_TRUE(host().waitForLog("RPC injected: from the own user")) << log();

    const std::vector<std::string> curve = {"--server-key", keys + "server.public",
                                            "--public",     keys + "client.public",
                                            "--secret",     keys + "client.secret"};
    const auto keyed = requester("tcp://127.0.0.2:" + std::to_string(requestPort), curve, otherUser);
    EXPECT_EQ(call(*keyed, R"({"id":3,"method":"log_msg","params":["with a key"]})"),
              "{\"error\":null,\"id\":3,\"result\":true}\n")
        << log();
    EXPECT_TRUE(host().waitForLog("RPC injected: with a key")) << log();
    EXPECT_FALSE(host().logHas("RPC injected: from the other user")) << "the other user's request ran";
}

TEST_F(RpcHost, ScriptingNotSwitchedOnListensNowhere) {
    struct Case {
        std::string name;
        HostOptions options;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"disabled", {.scripting = "0"}, "Scripting Service is not enabled, and will not start"},
        {"enabled as 2", {.scripting = "2"}, "Scripting Service is not enabled, and will not start"},
        {"wider address without a secret",
         {.probeParams = moduleConfigItem(SCRIPTING_BIND_ADDRESS_PARAM, "127.0.0.1")},
         "ScriptingBindAddress is set without ScriptingSecret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startHost(c.options));
        EXPECT_TRUE(host().waitForLog(c.logged)) << log();
        EXPECT_EQ(listenersOn(scriptingPort), std::vector<std::string>{});
        // The RPC server listens on loopback only, and serves.
        const std::vector<std::string> rpc = awaitListenersOn(requestPort);
        ASSERT_EQ(rpc.size(), 1u);
        EXPECT_NE(rpc[0].find("127.0.0.1:" + std::to_string(requestPort)), std::string::npos) << rpc[0];
        const auto client = requester(requestEndpoint());
        EXPECT_EQ(call(*client, R"({"id":1,"method":"log_msg"})"),
                  "{\"error\":null,\"id\":1,\"result\":true}\n");
        const auto scripting = scriptingClient();
        EXPECT_EQ(connect(*scripting), "REFUSED ECONNREFUSED");
        EXPECT_EQ(host().shutDown(), 0) << log();
    }
}

TEST_F(RpcHost, ShutdownEndsInTimeWithClientsConnectedAndARequestHalfSent) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto scripting = scriptingClient();
    ASSERT_EQ(connect(*scripting), "CONNECTED");
    ASSERT_EQ(script(*scripting, R"({"method":"addNumbers","id":1,"params":[2,3]})"),
              R"({"error":null,"id":1,"result":5})");
    scripting->send("SEND " + testsupport::toHex(R"({"method":"addNumbers",)"));
    ASSERT_EQ(scripting->next(), "SENT");
    const auto subscriber = this->subscriber({""});
    const auto client = requester(requestEndpoint());
    ASSERT_EQ(call(*client, R"({"id":1,"method":"log_msg"})"), "{\"error\":null,\"id\":1,\"result\":true}\n");

    // A bound only catches a hang: the servers stop on events, not on time-outs.
    EXPECT_EQ(host().shutDown(std::chrono::seconds(20)), 0) << log();
    scripting->send("RECV");
    EXPECT_EQ(scripting->next().value_or("").rfind("CLOSED", 0), 0u);
    EXPECT_EQ(callUnanswered(*client, R"({"id":2,"method":"log_msg"})"), "<TIMEOUT>");
}

} // namespace
} // namespace rpchosttest
