// The scripting server over loopback: framing on a real connection, time-outs on a stepped clock,
// authentication (peers that owe the secret wait side by side, bounded, and hold no place; a wrong
// secret is answered at the end of its pause, keeping its place; a byte bound before the secret),
// the size cap, the gate of the lines peers cause, and stopping.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"
#include "LoadableModules/ScriptingInterface/tests/ScriptingTestSupport.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace scriptingtest;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::OSIL::SecretAdmissionLimits;
using DidaruzuDovodoro::Scripting::Method;
using DidaruzuDovodoro::Scripting::Request;
using DidaruzuDovodoro::Scripting::Response;
using ScriptingInterface::MethodRegistry;
using ScriptingInterface::ScriptingServer;
using ScriptingInterface::ScriptingServerOptions;

namespace {

// "echo": its string parameter as result.
class EchoMethod : public Method {
public:
    EchoMethod() : Method("echo") {}
    void invoke(Request& request, Response& response) override {
        response.setResult(request.getStringParam(0));
    }
};

// "big": a string of as many bytes as its parameter says.
class BigMethod : public Method {
public:
    BigMethod() : Method("big") {}
    void invoke(Request& request, Response& response) override {
        response.setResult(std::string(static_cast<size_t>(request.getIntParam(0)), 'b'));
    }
};

std::shared_ptr<MethodRegistry> echoRegistry() {
    auto registry = std::make_shared<MethodRegistry>();
    registry->registerMethod(std::make_shared<EchoMethod>());
    registry->registerMethod(std::make_shared<BigMethod>());
    return registry;
}

// One echo request on the client's connection, answered.
void expectEchoed(Client& client, const std::string& word) {
    const std::string answer = reply("null", "\"" + word + "\"");
    ASSERT_TRUE(client.send(request("echo", "[\"" + word + "\"]")));
    EXPECT_EQ(client.read(answer.size()), answer);
}

// Far more than the socket buffers of both ends hold (a client's small receive buffer, the
// server's send buffer at its largest).
constexpr int UNREAD_RESPONSE_BYTES = 16 << 20;
constexpr int SMALL_RECEIVE_BUFFER = 4096;

struct ServerTest : ::testing::Test {
    ScriptingServerOptions options() const {
        ScriptingServerOptions o;
        o.clock = clock.clock();
        return o;
    }
    // Steps the clock by ms, to a bound exactly: the connection stays open; one millisecond more
    // and the server closes it, saying why, with nothing sent.
    void expectClosedOnePast(RunningServer& running, Client& client, uint64_t ms, const std::wstring& why) {
        clock.advance(ms);
        running.server->wake();
        EXPECT_TRUE(client.silentFor(50));
        clock.advance(1);
        running.server->wake();
        std::string before;
        EXPECT_TRUE(client.waitClosed(BOUND_MS, &before));
        EXPECT_EQ(before, "");
        EXPECT_TRUE(running.logger->waitFor(why));
    }

    // A client that asks for a response far larger than the socket buffers and reads none of it;
    // the server's send then waits.
    std::unique_ptr<Client> askAndNeverRead(RunningServer& running) {
        auto reader = std::make_unique<Client>(running.port, SMALL_RECEIVE_BUFFER);
        EXPECT_TRUE(reader->send(request("big", "[" + std::to_string(UNREAD_RESPONSE_BYTES) + "]")));
        // Making and writing the large response takes a while in a sanitizer build.
        EXPECT_TRUE(running.logger->waitFor(L"more bytes of a response", 1, std::chrono::seconds(30)));
        return reader;
    }

    SteppedClock clock;
    std::shared_ptr<MethodRegistry> registry = echoRegistry();
};

TEST_F(ServerTest, AnswersRequestsHoweverTheyAreCut) {
    RunningServer running(registry, options());
    Client client(running.port);
    ASSERT_TRUE(client.connected);

    const std::string big(5000, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        std::string answer;
    };
    const Case cases[] = {
        {"whole", {request("echo", R"(["a"])")}, reply("null", R"("a")")},
        {"split",
         {R"({"method":"ec)", R"(ho","id":1,"par)", R"(ams":["split"]})"},
         reply("null", R"("split")")},
        {"brace in a string", {request("echo", R"(["}{}"])")}, reply("null", R"("}{}")")},
        {"escaped quote and brace", {request("echo", R"(["\"}"])")}, reply("null", R"("\"}")")},
        {"over four KiB", {request("echo", "[\"" + big + "\"]")}, reply("null", "\"" + big + "\"")},
        {"leading line breaks", {"\r\n\n" + request("echo", R"(["lf"])")}, reply("null", R"("lf")")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& segment : c.segments) {
            ASSERT_TRUE(client.send(segment));
            if (&segment != &c.segments.back()) {
                EXPECT_TRUE(client.silentFor(20));
            }
        }
        EXPECT_EQ(client.read(c.answer.size()), c.answer);
    }
}

TEST_F(ServerTest, TwoRequestsInOneSegmentAreBothAnswered) {
    RunningServer running(registry, options());
    Client client(running.port);
    ASSERT_TRUE(client.send(request("echo", R"(["one"])", "1") + request("echo", R"(["two"])", "2") + "\n"));
    const std::string expected = reply("null", R"("one")", "1") + reply("null", R"("two")", "2");
    EXPECT_EQ(client.read(expected.size()), expected);
    // The blank after them starts no request: the connection outlives the request time-out.
    clock.advance(5001);
    running.server->wake();
    ASSERT_TRUE(client.send(request("echo", R"(["three"])", "3")));
    EXPECT_EQ(client.read(reply("null", R"("three")", "3").size()), reply("null", R"("three")", "3"));
}

TEST_F(ServerTest, AnIncompleteRequestIsClosedAfterTheTimeOut) {
    RunningServer running(registry, options());
    for (const std::string& text : {std::string("[1,2,3]"), std::string(R"({"method":"echo")")}) {
        SCOPED_TRACE(text);
        Client client(running.port);
        ASSERT_TRUE(client.send(text));
        ASSERT_TRUE(running.logger->waitFor(L"Received " + std::to_wstring(text.size()) + L" bytes"));
        running.logger->clear();
        expectClosedOnePast(running, client, 5000, L"Timeout waiting for a complete request");
    }
}

TEST_F(ServerTest, TheTimeOutRunsFromTheFirstByteOfEachRequest) {
    RunningServer running(registry, options());
    Client client(running.port);
    ASSERT_TRUE(client.send(R"({"method":"echo",)"));
    EXPECT_TRUE(client.silentFor(20));
    clock.advance(4000);
    running.server->wake();
    ASSERT_TRUE(client.send(R"("id":1,"params":["late"]})"));
    EXPECT_EQ(client.read(reply("null", R"("late")").size()), reply("null", R"("late")"));
    // A new request starts a new count.
    clock.advance(4000);
    expectEchoed(client, "again");
}

// The one client holds the server, so the time without a complete request is bounded from the
// accept and from each answer on: neither blanks nor the bytes of a request never completed
// extend it. The next client is then served.
TEST_F(ServerTest, AConnectionWithoutACompleteRequestIsClosedAtTheIdleBound) {
    auto o = options();
    o.idleTimeoutMs = 3000;
    // Only the idle bound can end the connection of a request that never completes.
    o.requestTimeoutMs = 600000;
    RunningServer running(registry, o);
    struct Case {
        const char* name;
        bool answeredFirst;
        std::vector<std::string> trickle; // one piece a second
    };
    const Case cases[] = {
        {"silent", false, {}},
        {"a blank a second", false, {" ", "\n", " "}},
        {"a byte a second of a request", false, {"{", "\"", "m"}},
        {"silent after an answer", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running.logger->clear();
        Client client(running.port);
        ASSERT_TRUE(running.logger->waitFor(L"Accepted a connection"));
        if (c.answeredFirst) {
            clock.advance(2000);
            ASSERT_TRUE(client.send(request("echo", R"(["early"])")));
            ASSERT_EQ(client.read(reply("null", R"("early")").size()), reply("null", R"("early")"));
        }
        uint32_t idle = 0;
        for (size_t i = 0; i < c.trickle.size(); ++i) {
            clock.advance(1000);
            idle += 1000;
            ASSERT_TRUE(client.send(c.trickle[i]));
            ASSERT_TRUE(running.logger->waitFor(L"Received 1 bytes", i + 1));
        }
        expectClosedOnePast(running, client, 3000 - idle,
                            L"No complete request within 3000 ms; closing the connection");
    }
    Client next(running.port);
    expectEchoed(next, "next");
}

// A peer asked for the secret has a short time from its accept to present it, whatever it sends
// meanwhile; once authenticated only the idle bound applies.
TEST_F(ServerTest, APeerThatMustAuthenticateIsClosedAtTheAuthenticationBound) {
    auto o = options();
    o.authenticateAll = true;
    o.secret = "k";
    o.authenticationTimeoutMs = 1000;
    RunningServer running(registry, o);
    for (const std::string& trickle : {std::string(), std::string(" "), std::string(R"({"method":)")}) {
        SCOPED_TRACE("sends \"" + trickle + "\"");
        // Past the refusal line's interval, so that each refusal is written.
        clock.advance(ScriptingServer::PEER_LOG_INTERVAL_MS);
        running.logger->clear();
        Client client(running.port);
        ASSERT_TRUE(running.logger->waitFor(L"Accepted a connection"));
        if (!trickle.empty()) {
            clock.advance(500);
            ASSERT_TRUE(client.send(trickle));
            ASSERT_TRUE(running.logger->waitFor(L"Received " + std::to_wstring(trickle.size()) + L" bytes"));
        }
        expectClosedOnePast(running, client, trickle.empty() ? 1000 : 500, L": no secret in time");
    }
    Client client(running.port);
    ASSERT_TRUE(running.logger->waitFor(L"Accepted a connection"));
    clock.advance(900);
    ASSERT_TRUE(client.send(request("authenticate", R"(["k"])")));
    ASSERT_EQ(client.read(reply("null", "1").size()), reply("null", "1"));
    clock.advance(2000);
    running.server->wake();
    EXPECT_TRUE(client.silentFor(50));
    expectEchoed(client, "in");
}

// A client that asks and never reads: the whole response has a deadline, then the connection is
// dropped and the next client served.
TEST_F(ServerTest, AResponseTheClientDoesNotReadIsDroppedAtTheSendBound) {
    auto o = options();
    o.sendTimeoutMs = 2000;
    RunningServer running(registry, o);
    {
        const auto reader = askAndNeverRead(running);
        clock.advance(2001);
        running.server->wake();
        EXPECT_TRUE(running.logger->waitFor(L"Timeout sending a response of"));
        std::string got;
        EXPECT_TRUE(reader->waitClosed(BOUND_MS, &got));
        EXPECT_LT(got.size(), static_cast<size_t>(UNREAD_RESPONSE_BYTES));
    }
    Client next(running.port);
    expectEchoed(next, "next");
}

// The stop wakes a send that waits for a client that does not read, so the server's thread ends
// with its module.
TEST_F(ServerTest, AStopEndsASendThatWaitsForTheClient) {
    auto o = options();
    o.waitMs = 600000;
    RunningServer running(registry, o);
    const auto reader = askAndNeverRead(running);
    running.server->requestStop();
    EXPECT_TRUE(running.logger->waitFor(L"Closing server socket"));
    running.thread.reset();
    EXPECT_TRUE(running.served);
}

TEST_F(ServerTest, UnreadableOrOversizedRequestsCloseTheConnectionAndTheNextClientIsServed) {
    RunningServer running(registry, options());
    {
        Client client(running.port);
        ASSERT_TRUE(client.send("garbage{}"));
        std::string before;
        EXPECT_TRUE(client.waitClosed(BOUND_MS, &before));
        EXPECT_EQ(before, "");
    }
    {
        Client client(running.port);
        client.send("{\"method\":\"echo\",\"params\":[\"" + std::string(2u << 20, 'x'));
        EXPECT_TRUE(client.waitClosed());
        EXPECT_TRUE(running.logger->waitFor(L"Request of more than 1048576 bytes"));
    }
    {
        // Gone before its large answer is written.
        Client client(running.port);
        client.send(request("echo", "[\"" + std::string(4u << 10 << 8, 'r') + "\"]"));
    }
    Client next(running.port);
    expectEchoed(next, "next");
}

TEST_F(ServerTest, ASecondClientWaitsUntilTheFirstHasGone) {
    RunningServer running(registry, options());
    Client first(running.port);
    ASSERT_TRUE(first.send(request("echo", R"(["first"])")));
    ASSERT_EQ(first.read(reply("null", R"("first")").size()), reply("null", R"("first")"));

    Client second(running.port);
    ASSERT_TRUE(second.connected);
    ASSERT_TRUE(second.send(request("echo", R"(["second"])")));
    EXPECT_TRUE(second.silentFor(100));
    first.close();
    EXPECT_EQ(second.read(reply("null", R"("second")").size()), reply("null", R"("second")"));
    EXPECT_EQ(running.server->getConnectionCount(), 2u);
}

TEST_F(ServerTest, AStopWithAClientConnectedEndsTheServer) {
    auto o = options();
    // Waits far longer than any bound: only the stop's wake-up can end them in time.
    o.waitMs = 600000;
    RunningServer running(registry, o);
    Client client(running.port);
    ASSERT_TRUE(client.send(R"({"method":)"));
    ASSERT_TRUE(running.logger->waitFor(L"Accepted a connection"));
    running.server->requestStop();
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(running.logger->waitFor(L"Closing server socket"));
    running.thread.reset();
    EXPECT_TRUE(running.served);
    EXPECT_FALSE(Client(running.port).connected);
}

struct AuthCase {
    const char* name;
    bool authenticateAll;
    std::string secret;
    std::vector<std::string> requests;
    std::vector<std::string> answers;
    bool closed;
    // The refusal written, if any.
    std::wstring refusal;
    // The last answer comes only at the end of the wrong secret's pause.
    bool paused = false;
};

TEST_F(ServerTest, AuthenticationComesFirstWhenRequired) {
    const std::string add = request("echo", R"(["in"])", "2");
    const std::string added = reply("null", R"("in")", "2");
    const std::string accepted = reply("null", "1");
    const std::string refused = reply(R"("authentication failed")", "null");
    const std::string right = request("authenticate", R"(["s3cret"])");
    const AuthCase cases[] = {
        {"trusted loopback peer needs nothing", false, "s3cret", {add}, {added}, false, L""},
        {"right secret, then served", true, "s3cret", {right, add}, {accepted, added}, false, L""},
        {"wrong secret closes after the pause",
         true,
         "s3cret",
         {request("authenticate", R"(["s3creT"])")},
         {refused},
         true,
         L": wrong secret",
         true},
        {"shorter secret closes after the pause",
         true,
         "s3cret",
         {request("authenticate", R"(["s3"])")},
         {refused},
         true,
         L": wrong secret",
         true},
        // Nothing after a wrong secret is read: the right one and the call behind it are not run.
        {"wrong secret, then the right one in the same segment",
         true,
         "s3cret",
         {request("authenticate", R"(["s3creT"])") + right + add},
         {refused},
         true,
         L": wrong secret",
         true},
        {"another method first closes",
         true,
         "s3cret",
         {add},
         {reply(R"("method name not found")", "null", "2")},
         true,
         L": no secret presented"},
        {"no secret configured refuses", true, "", {add}, {""}, true, L": no secret is set"},
    };
    for (const AuthCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = options();
        o.authenticateAll = c.authenticateAll;
        o.secret = c.secret;
        RunningServer running(registry, o);
        Client client(running.port);
        for (size_t i = 0; i < c.requests.size(); ++i) {
            client.send(c.requests[i]);
            if (c.paused && i + 1 == c.requests.size()) {
                // One millisecond short of the pause: nothing yet.
                ASSERT_TRUE(running.logger->waitFor(L"scripting: refused"));
                clock.advance(SecretAdmissionLimits{}.wrongSecretPauseMs - 1);
                running.server->wake();
                EXPECT_TRUE(client.silentFor(50));
                clock.advance(1);
                running.server->wake();
            }
            EXPECT_EQ(client.read(c.answers[i].size(), c.answers[i].empty() ? 50 : BOUND_MS), c.answers[i]);
        }
        if (c.closed) {
            EXPECT_TRUE(client.waitClosed());
        } else {
            EXPECT_TRUE(client.silentFor(20));
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(running.logger->countContaining(LOG_LEVEL_INFO, L"scripting: refused"), 0u);
        } else {
            EXPECT_TRUE(running.logger->waitFor(L"scripting: refused 127.0.0.1 (uid " +
                                                std::to_wstring(::geteuid()) + L")" + c.refusal));
        }
    }
}

// What a peer owing the secret may send before its authenticate request is checked: a request
// that ends within the bound is answered, one more byte without one closes the connection.
TEST_F(ServerTest, APeerOwingTheSecretSendsNoMoreThanTheByteBoundBeforeIt) {
    auto o = options();
    o.authenticateAll = true;
    o.secret = "k";
    RunningServer running(registry, o);
    const size_t bound = SecretAdmissionLimits{}.byteBound;
    const std::string authenticate = request("authenticate", R"(["k"])");
    {
        Client client(running.port);
        // Blanks before the request count.
        ASSERT_TRUE(client.send(std::string(bound - authenticate.size(), ' ') + authenticate));
        EXPECT_EQ(client.read(reply("null", "1").size()), reply("null", "1"));
        expectEchoed(client, "in");
    }
    {
        Client client(running.port);
        const std::string padded = std::string(bound - authenticate.size() + 1, ' ') + authenticate;
        ASSERT_TRUE(client.send(padded));
        std::string before;
        EXPECT_TRUE(client.waitClosed(BOUND_MS, &before));
        EXPECT_EQ(before, "");
        EXPECT_TRUE(running.logger->waitFor(L": sent too much before its secret"));
    }
}

// A wrong secret keeps its peer's place through the pause: while the places of another user's
// peers are all paused, one more is refused at once; at the pause's end each is answered and
// closed, and a place is free again.
TEST_F(ServerTest, AWrongSecretKeepsItsPlaceThroughThePause) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    auto o = options();
    o.secret = "k";
    RunningServer running(registry, o);
    const std::string wrong = request("authenticate", R"(["x"])");
    const std::string refused = reply(R"("authentication failed")", "null");
    const std::string accepted = reply("null", "1");
    // The peer says through it when its places are paused and one more was refused.
    int paused[2];
    ASSERT_EQ(::pipe(paused), 0);
    // Exit codes: 0 as expected; 2 answered during the pause, 3 one more was not refused, 4 not
    // answered after the pause, 5 not closed after the answer, 6 no place after them; 9 no user
    // change.
    auto child = testsupport::ChildProcess::fork([&] {
        ::close(paused[0]);
        if (!testsupport::becomeOtherUser())
            return 9;
        std::vector<std::unique_ptr<Client>> guessing;
        for (size_t i = 0; i < SecretAdmissionLimits{}.places; ++i) {
            guessing.push_back(std::make_unique<Client>(running.port));
            guessing.back()->send(wrong);
        }
        for (const auto& peer : guessing)
            if (!peer->silentFor(100))
                return 2;
        Client past(running.port);
        if (!past.waitClosed())
            return 3;
        if (::write(paused[1], "p", 1) != 1)
            return 8;
        for (const auto& peer : guessing) {
            if (peer->read(refused.size()) != refused)
                return 4;
            if (!peer->waitClosed())
                return 5;
        }
        Client next(running.port);
        next.send(request("authenticate", R"(["k"])"));
        return next.read(accepted.size()) == accepted ? 0 : 6;
    });
    ::close(paused[1]);
    pollfd said{paused[0], POLLIN, 0};
    EXPECT_EQ(::poll(&said, 1, BOUND_MS), 1);
    ::close(paused[0]);
    clock.advance(SecretAdmissionLimits{}.wrongSecretPauseMs);
    running.server->wake();
    EXPECT_EQ(child.exitCode(), 0);
}

TEST_F(ServerTest, AWiderBindAddressAlwaysAsksForTheSecret) {
    auto o = options();
    o.bindAddress = "0.0.0.0";
    o.secret = "k";
    RunningServer running(registry, o);
    Client client(running.port);
    client.send(request("echo", R"(["x"])"));
    EXPECT_EQ(client.read(reply(R"("method name not found")", "null").size()),
              reply(R"("method name not found")", "null"));
    EXPECT_TRUE(client.waitClosed());
}

// A peer on loopback whose socket belongs to another user is asked for the secret like a remote one.
TEST_F(ServerTest, ALoopbackPeerOfAnotherUserMustAuthenticate) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    auto o = options();
    o.secret = "k";
    RunningServer running(registry, o);
    const std::string echo = request("echo", R"(["x"])");
    const std::string notFound = reply(R"("method name not found")", "null");
    const std::string accepted = reply("null", "1");
    const std::string echoed = reply("null", R"("x")");
    // Exit codes: 0 as expected, 2 a wrong answer, 3 not closed, 4 no user change.
    auto asNobody = [&](bool authenticate) {
        return testsupport::ChildProcess::fork([&, authenticate] {
                   if (!testsupport::becomeOtherUser())
                       return 4;
                   Client client(running.port);
                   if (authenticate) {
                       client.send(request("authenticate", R"(["k"])"));
                       if (client.read(accepted.size()) != accepted)
                           return 2;
                       client.send(echo);
                       return client.read(echoed.size()) == echoed ? 0 : 2;
                   }
                   client.send(echo);
                   if (client.read(notFound.size()) != notFound)
                       return 2;
                   return client.waitClosed() ? 0 : 3;
               })
            .exitCode();
    };
    EXPECT_EQ(asNobody(false), 0);
    EXPECT_EQ(asNobody(true), 0);

    Client own(running.port);
    own.send(echo);
    EXPECT_EQ(own.read(echoed.size()), echoed);
}

// Peers of another user that owe the secret wait for it side by side while the own user's client
// is served: no more than the bound of them at once (one more is closed at once), a place freed
// is taken again, one that presents the secret is answered at once and then queues for the
// place. The stepped clock lets no bound pass: only the server's handling frees anything.
TEST_F(ServerTest, PeersThatOweTheSecretWaitSideBySideBoundedAndHoldNoPlace) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    auto o = options();
    o.secret = "k";
    RunningServer running(registry, o);
    Client own(running.port);
    expectEchoed(own, "own");

    const std::string accepted = reply("null", "1");
    const std::string echoed = reply("null", R"("queued")");
    // The peer says through it when it has found itself not served while the own client is.
    int unserved[2];
    ASSERT_EQ(::pipe(unserved), 0);
    // Exit codes: 0 as expected; 2 a waiting peer was closed, 3 the one past the bound was not,
    // 4 the freed place was not taken, 5 the secret was not answered, 6 served while the own
    // client held the place, 7 never served; 9 no user change.
    auto child = testsupport::ChildProcess::fork([&] {
        // The copy of the own client's descriptor would keep its connection open.
        own.close();
        ::close(unserved[0]);
        if (!testsupport::becomeOtherUser())
            return 9;
        std::vector<std::unique_ptr<Client>> waiting;
        for (size_t i = 0; i < SecretAdmissionLimits{}.places; ++i)
            waiting.push_back(std::make_unique<Client>(running.port));
        Client past(running.port);
        if (!past.waitClosed())
            return 3;
        for (const auto& peer : waiting)
            if (!peer->silentFor(20))
                return 2;
        waiting.front()->close();
        Client presenting(running.port);
        presenting.send(request("authenticate", R"(["k"])"));
        if (presenting.read(accepted.size()) != accepted)
            return presenting.silentFor(0) ? 5 : 4;
        presenting.send(request("echo", R"(["queued"])"));
        if (!presenting.silentFor(200))
            return 6;
        if (::write(unserved[1], "u", 1) != 1)
            return 8;
        return presenting.read(echoed.size()) == echoed ? 0 : 7;
    });
    ::close(unserved[1]);
    pollfd said{unserved[0], POLLIN, 0};
    EXPECT_EQ(::poll(&said, 1, BOUND_MS), 1);
    ::close(unserved[0]);
    // The own client is served still; once it goes, the peer that presented the secret is next.
    expectEchoed(own, "still");
    own.close();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(running.logger->countContaining(LOG_LEVEL_INFO, L"): too many peers waiting for their secret"),
              1u);
}

// The lines each connection causes are gated (the first at INFO, the rest at DEBUG until the
// interval has passed, then one line counts those held back); the listening line comes once.
TEST_F(ServerTest, TheLinesOfEachConnectionAreGated) {
    auto o = options();
    o.idleTimeoutMs = 1000;
    RunningServer running(registry, o);
    constexpr size_t SHORT_CONNECTIONS = 20;
    for (size_t i = 0; i < SHORT_CONNECTIONS; ++i)
        Client(running.port).close();
    ASSERT_TRUE(running.logger->waitFor(L"Closing stream socket", SHORT_CONNECTIONS));
    // Three left silent: each is closed at the idle bound in turn.
    for (size_t i = 0; i < 3; ++i) {
        Client idle(running.port);
        ASSERT_TRUE(running.logger->waitFor(L"Accepted a connection", SHORT_CONNECTIONS + i + 1));
        clock.advance(1001);
        running.server->wake();
        EXPECT_TRUE(idle.waitClosed());
        ASSERT_TRUE(running.logger->waitFor(L"No complete request within 1000 ms", i + 1));
    }
    const auto& log = *running.logger;
    EXPECT_EQ(log.countContaining(LOG_LEVEL_INFO, L"Accepted a connection to the remote scripting module"),
              1u);
    EXPECT_EQ(log.countContaining(LOG_LEVEL_DEBUG, L"Accepted a connection to the remote scripting module"),
              SHORT_CONNECTIONS + 2);
    EXPECT_EQ(log.countContaining(LOG_LEVEL_INFO, L"No complete request within"), 1u);
    EXPECT_EQ(log.countContaining(LOG_LEVEL_INFO, L"RemoteScripting listening for connections on port"), 1u);
    for (const wchar_t* line : {L"json-rpc connection was closed", L"Closing stream socket"})
        EXPECT_EQ(log.countContaining(LOG_LEVEL_INFO, line), 0u) << DidaruzuDovodoro::OSIL::narrow(line);

    clock.advance(ScriptingServer::PEER_LOG_INTERVAL_MS);
    Client late(running.port);
    EXPECT_TRUE(running.logger->waitFor(L"Accepted a connection to the remote scripting module (" +
                                        std::to_wstring(SHORT_CONNECTIONS + 2) +
                                        L" more connections since the last report)"));
}

} // namespace
