// The web server with curl and the test's own sockets as clients on loopback: static folders,
// held requests answered, expired, abandoned and refused, the log lines of refusals, the bounds
// of partial and idle connections and of another user's connections, and the bind rules.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "Platform/WebServer/tests/WebServerTestSupport.h"
#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace {

using namespace webservertest;
using namespace std::chrono_literals;

// Runs the web server on loopback and judges it from outside, by whole curl replies, raw sockets,
// processes of another user and the captured log. The two fixtures hold what their tests share, a
// running server and one registered directory; there the test acts as the client and, for held
// requests, also as the owner who answers. Such a request goes from a Curl client into the
// directory's queue, is taken out with takeRequest, and ends by an answer, by expiry, by being let
// go of, or with its directory or server. The WebServerOtherUser and WebServerBind tests build
// their servers themselves, and those needing a second user or a second address skip where there
// is none.
class StaticFolderTest : public ServerFixture {
protected:
    // A failed ASSERT here keeps the test body from running, so each test of this fixture can
    // count on /app being registered and on m_id being non-empty.
    void SetUp() override {
        startServer();
        m_id = m_server->addStaticContentDirectory(L"/app", L"Pages", L"/app/icon.png", m_pages.wideFolder(),
                                                   true);
        ASSERT_FALSE(m_id.empty());
    }
    PageFolder m_pages;
    // Needed to remove the registration again; the log line of the removal ends with it.
    std::wstring m_id;
};

// Three outcomes are told apart: a file inside the folder is served, a name that is not there
// gives 404, and a path that leads out of the folder gives 403, whether by plain dots, encoded
// dots, encoded slashes or a symbolic link. A path under no registration is a 404 too.
TEST_F(StaticFolderTest, FilesAreServedAndWhatLeavesTheFolderIsRefused) {
    struct Case {
        std::string path;
        // For a status other than 200 the body and type below stay empty and are not compared.
        int status;
        std::string body;
        std::string type;
    } cases[] = {
        {"/app/", 200, "<html>index</html>", "text/html; charset=UTF-8"},
        {"/app/app.js", 200, "var x = 1;", "text/javascript; charset=UTF-8"},
        {"/app/sub/style.css", 200, "body {}", "text/css; charset=UTF-8"},
        {"/app/data.json", 200, "{}", "application/json"},
        {"/app/display/display", 200, "<html>display</html>", "text/html; charset=UTF-8"},
        {"/app/missing.html", 404, "", ""},
        {"/app/sub/missing/", 404, "", ""},
        {"/app/../outside/secret.txt", 403, "", ""},
        {"/app/%2e%2e/outside/secret.txt", 403, "", ""},
        {"/app/sub/..%2f..%2foutside/secret.txt", 403, "", ""},
        {"/app/link.txt", 403, "", ""},
        {"/app/linkdir/secret.txt", 403, "", ""},
        {"/elsewhere/index.html", 404, "", ""},
    };
    for (const Case& c : cases) {
        // The path has to reach the server as written. A client that folded "/app/.." by itself
        // would ask for /outside/secret.txt, which no registration covers, and the row would see
        // 404 instead of 403.
        const Reply reply = fetch(url(c.path));
        EXPECT_EQ(reply.status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, c.body) << c.path;
            EXPECT_EQ(reply.header("Content-Type"), c.type) << c.path;
        }
        // Checked for refusals as well as served files, since a status of 403 alone would not show
        // that the reply's body left out the outside file's text.
        EXPECT_EQ(reply.body.find("outside the folder"), std::string::npos) << c.path;
    }
    EXPECT_TRUE(
        m_logger->contains(L"Web server refused GET /app/link.txt from 127.0.0.1: symbolic link (403)"))
        << m_logger->dump();
}

TEST_F(StaticFolderTest, TheBareUrlIsSentBelowItAndHeadAndOtherMethods) {
    // The slash matters to a browser: from /app a relative link such as app.js would resolve to
    // /app.js, from /app/ it resolves to /app/app.js.
    const Reply bare = fetch(url("/app"));
    EXPECT_EQ(bare.status, 301);
    EXPECT_EQ(bare.header("Location"), "/app/");

    const Reply head = fetch(url("/app/"), {"-I"});
    EXPECT_EQ(head.status, 200);
    // The length is that of the page a GET would bring: "<html>index</html>" is 6 + 5 + 7 = 18
    // bytes.
    EXPECT_EQ(head.header("Content-Length"), "18");
    EXPECT_EQ(head.body.find("<html>"), std::string::npos) << "no body for HEAD";

    // The request carries a body, so the refusal must also hold up with unread data on the
    // connection.
    const Reply post = fetch(url("/app/"), {"-X", "POST", "-d", "ignored body"});
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("Allow"), "GET, HEAD");
}

// A static registration that fails returns an empty id, a dynamic one a null pointer. Reasons
// covered are a URL already taken, a URL without its leading slash and a folder that does not
// exist.
TEST_F(StaticFolderTest, RegistrationsThatCannotBeMadeAndRemoval) {
    EXPECT_TRUE(
        m_server->addStaticContentDirectory(L"/app", L"again", L"", m_pages.wideFolder(), true).empty());
    EXPECT_TRUE(
        m_server->addStaticContentDirectory(L"app2", L"no slash", L"", m_pages.wideFolder(), true).empty());
    EXPECT_TRUE(
        m_server->addStaticContentDirectory(L"/x", L"no folder", L"", L"/nonexistent/folder", true).empty());
    // Static and dynamic directories share one set of URLs, so a folder's URL cannot be taken by a
    // dynamic directory either.
    EXPECT_EQ(m_server->createDynamicContentDirectory(L"/app", L"taken by a folder", L"", false), nullptr);
    EXPECT_EQ(m_server->createDynamicContentDirectory(L"relative", L"no slash", L"", false), nullptr);

    // Removal takes effect for the next request: the URL that was served until now is unknown
    // afterwards.
    m_server->removeStaticContentDirectory(m_id);
    EXPECT_EQ(fetch(url("/app/")).status, 404);
    EXPECT_TRUE(m_logger->contains(L"Web server removed the static content directory /app with id " + m_id));
}

TEST_F(StaticFolderTest, RefusalsShowThePeersTextOnOneBoundedLine) {
    // One slash and 20000 letters make the 20001 characters that the expected log line reports in
    // place of the full text.
    const std::string longPath = "/" + std::string(20000, 'a');
    struct Case {
        std::vector<std::string> options;
        std::string path;
        int status;
        // The expected text holds backslashes and letters, not control characters: %0d%0a in the
        // path is decoded and then logged as the four characters \r\n, and %1b as \x1B. Logged
        // raw, the line break would let FORGED begin a line of its own.
        std::wstring line;
    } cases[] = {
        // Refused before any secret is asked for.
        {{"-X", "POST"}, "/x%0d%0aFORGED", 405, L"Web server refused POST /x\\r\\nFORGED from 127.0.0.1"},
        {{},
         "/app/..%2f%0d%0aFORGED%1b",
         403,
         L"Web server refused GET /app/../\\r\\nFORGED\\x1B from 127.0.0.1"},
        {{}, longPath, 431, L"[... 20001 characters] from 127.0.0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fetch(url(c.path), c.options).status, c.status) << c.path;
        EXPECT_TRUE(m_logger->contains(c.line)) << m_logger->dump();
    }
    // A page can send requests without end: one line of each kind per interval.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(url("/again"), {"-X", "POST"}).status, 405);
    // Four POSTs have been refused by now, one from the table and three from the loop, yet one
    // line stands in the log. It is the first one's, which the table has already looked for, so a
    // new POST case placed after it would not find its own line.
    EXPECT_EQ(m_logger->count(L"only GET and HEAD are served (405)"), 1u) << m_logger->dump();
    // Goes through the whole log, not just the refusals, so any new message that repeats a peer's
    // text unescaped or at full length fails here.
    for (const auto& record : m_logger->records()) {
        EXPECT_EQ(record.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << "a line of its own";
        // Twice the limit for one peer text leaves room for the server's own words around it.
        EXPECT_LT(record.text.size(), 2 * DidaruzuDovodoro::PEER_TEXT_LOG_LIMIT);
    }
}

class HeldRequestTest : public ServerFixture {
protected:
    // Called by the tests and not from SetUp, because many of them pass limits of their own. A
    // test may call it again after dropping the server; m_pages then refers to the new server's
    // directory.
    void start(WebServerSettings settings = {}) {
        startServer(settings);
        m_pages = m_server->createDynamicContentDirectory(L"/dyn/html", L"Page requests", L"", false);
        ASSERT_NE(m_pages, nullptr);
    }
    // Needs start() first, since the response comes from the directory. Expires is set twice on
    // purpose: the header test then sees the last value, once, at the place of the first.
    std::shared_ptr<WS::ContentResponse> response(const std::string& body) {
        auto answer = m_pages->createResponse();
        answer->setHeader("Content-Type", "text/plain; charset=UTF-8");
        answer->setHeader("Pragma", "no-cache");
        answer->setHeader("Cache-Control", "no-cache");
        answer->setHeader("Expires", "1");
        answer->setHeader("Expires", "0"); // replaces, keeps its place
        answer->setBody(body);
        return answer;
    }
    // Shared ownership lets a test keep the directory beyond its removal and beyond the server
    // itself.
    std::shared_ptr<WS::DynamicContentDirectory> m_pages;
};

// The page comes from the query's page parameter, while the path is reported without the query.
TEST_F(HeldRequestTest, ARequestIsHeldUntilAnsweredWithTheHeadersAndBodyGiven) {
    start();
    // Curl runs alongside the test, which has to go on and answer the request itself; a blocking
    // fetch would wait for an answer that nobody gives.
    Curl client(url("/dyn/html?page=display/display"));
    auto request = takeRequest(*m_pages);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->getPath(), "/dyn/html");
    EXPECT_EQ(request->getPage(), "display/display");
    EXPECT_FALSE(request->isExpired());
    EXPECT_TRUE(client.running()); // held, not answered

    request->respond(response("display/display/refresh"));
    // The first answer ends the request; the later call must change nothing, which the body check
    // below shows.
    request->respond(response("a second answer is dropped"));
    const Reply reply = client.finish();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "display/display/refresh");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(reply.header("Expires"), "0");
    // Headers the server adds by itself are filtered out. Comparing the whole list checks the
    // order in which they were set and also that Expires is sent only once.
    std::vector<std::string> ours;
    for (const std::string& name : reply.headerNames())
        if (name == "Content-Type" || name == "Pragma" || name == "Cache-Control" || name == "Expires")
            ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "Pragma", "Cache-Control", "Expires"}));
}

TEST_F(HeldRequestTest, RequestsAreQueuedInOrderEachReturnedOnceWithTheirPages) {
    start();
    Curl first(url("/dyn/html?page=first"));
    // Taken before the second client starts, so that a is surely the first request whatever the
    // other two do.
    auto a = takeRequest(*m_pages);
    ASSERT_NE(a, nullptr);
    // Without a page parameter the page is the path of the Referer, stripped of host and query:
    // here /dyn/training/training. With neither, as in the third request, it is empty. The URL
    // lies below the registered one and still belongs to this directory.
    Curl second(url("/dyn/html/below"), {"-H", "Referer: http://127.0.0.1/dyn/training/training?x=1"});
    ASSERT_TRUE(waitForArrival(*m_pages));
    Curl third(url("/dyn/html"));
    auto b = takeRequest(*m_pages);
    auto c = takeRequest(*m_pages);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // Three requests came and three were taken, so the queue is empty and nextRequest returns null
    // without waiting.
    EXPECT_EQ(m_pages->nextRequest(), nullptr);
    EXPECT_EQ(a->getPage(), "first");
    // The second and third arrived in an order of their own; each was returned once.
    if (b->getPath() != "/dyn/html/below")
        std::swap(b, c);
    EXPECT_EQ(b->getPath(), "/dyn/html/below");
    EXPECT_EQ(b->getPage(), "/dyn/training/training");
    EXPECT_EQ(c->getPath(), "/dyn/html");
    EXPECT_EQ(c->getPage(), "");

    // Answered in reverse of their arrival, to show that an answer goes to the connection of its
    // own request and not to the oldest one waiting.
    c->respond(response("three"));
    b->respond(response("two"));
    a->respond(response("one"));
    EXPECT_EQ(third.finish().body, "three");
    EXPECT_EQ(second.finish().body, "two");
    EXPECT_EQ(first.finish().body, "one");
}

TEST_F(HeldRequestTest, TheArrivalSignalIsSetByEachArrivalAndClearedByReset) {
    start();
    WS::WaitList arrival;
    m_pages->addWaitObjects(arrival);
    ASSERT_EQ(arrival.size(), 1u);
    // A time-out of 0 ms only asks for the signal's present state; nothing has arrived yet.
    EXPECT_FALSE(waitForAny(arrival, 0ms));

    Curl client(url("/dyn/html"));
    EXPECT_TRUE(waitForAny(arrival));
    EXPECT_TRUE(waitForAny(arrival, 0ms)) << "stays set until reset";
    // The reset clears the signal but leaves the request queued, as nextRequest shows below. An
    // owner therefore resets first and then empties the queue: a request arriving in between sets
    // the signal again, whereas a reset done last could hide it.
    m_pages->resetRequestSignal();
    EXPECT_FALSE(waitForAny(arrival, 0ms));
    auto request = m_pages->nextRequest();
    ASSERT_NE(request, nullptr);
    request->respond(response("ok"));
    EXPECT_EQ(client.finish().status, 200);
}

TEST_F(HeldRequestTest, AnExpiredHoldIsSignalledAndClosedWithNoContent) {
    // The hold runs out quickly while the grace of 60 s is far off, so the 204 below comes from
    // closeExpired and not from the server's own closing.
    start({.holdTime = 150ms, .closeGrace = 60s});
    Curl client(url("/dyn/html"));
    auto request = takeRequest(*m_pages);
    ASSERT_NE(request, nullptr);
    WS::WaitList attention;
    // The request has wait objects of its own, apart from the directory's arrival signal; they
    // wake the owner when the request needs attention.
    request->addWaitObjects(attention);
    ASSERT_TRUE(waitForAny(attention));
    EXPECT_TRUE(request->isExpired());
    EXPECT_TRUE(client.running()) << "the owner closes it";
    request->closeExpired();
    const Reply reply = client.finish();
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.body, "");
}

TEST_F(HeldRequestTest, RequestsNobodyAnswersAreEndedByTheServer) {
    // Both spans are short, so an untaken request ends by itself after roughly 100 + 100 = 200 ms.
    start({.holdTime = 100ms, .closeGrace = 100ms});
    // Never taken from the directory: the server closes it once expired and the grace has passed.
    Curl untaken(url("/dyn/html"));
    EXPECT_EQ(untaken.finish().status, 204);
    EXPECT_EQ(m_pages->nextRequest(), nullptr) << "an ended request is not handed out";

    // Taken and let go of unanswered: closed at once.
    m_server = nullptr;
    start();
    Curl dropped(url("/dyn/html"));
    auto request = takeRequest(*m_pages);
    ASSERT_NE(request, nullptr);
    // Lets go of the test's reference with neither respond nor closeExpired called. The client
    // gets the same 204 as after an expiry instead of waiting on.
    request.reset();
    EXPECT_EQ(dropped.finish().status, 204);
}

TEST_F(HeldRequestTest, AClientThatGoesAwayLeavesAnExpiredRequest) {
    start();
    // A raw socket lets the test send a complete request and then hang up at a moment of its
    // choosing.
    RawClient client(m_server->getPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /dyn/html?page=p HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto request = takeRequest(*m_pages);
    ASSERT_NE(request, nullptr);
    EXPECT_FALSE(request->isExpired());
    client.close();
    WS::WaitList attention;
    request->addWaitObjects(attention);
    // The client's departure raises the same signal as an expired hold, so an owner needs only one
    // way of handling both.
    ASSERT_TRUE(waitForAny(attention));
    EXPECT_TRUE(request->isExpired());
    // An owner may be preparing its answer while the client leaves, so both calls must be accepted
    // on a request whose connection is gone.
    request->respond(response("nobody listens"));
    request->closeExpired();
    // The server goes on serving.
    Curl next(url("/dyn/html"));
    auto again = takeRequest(*m_pages);
    ASSERT_NE(again, nullptr);
    again->respond(response("served"));
    EXPECT_EQ(next.finish().body, "served");
}

TEST_F(HeldRequestTest, CapsAreRefused) {
    // Small limits put each refusal within reach of a few clients: one held request, three
    // connections, and 1024 header bytes against a filler of 2000.
    start({.maxConnections = 3, .maxHeldRequests = 1, .maxHeaderBytes = 1024});
    Curl held(url("/dyn/html"));
    auto request = takeRequest(*m_pages);
    ASSERT_NE(request, nullptr);

    // The single place for held requests is taken, so this one is refused at once instead of being
    // queued.
    const Reply tooMany = fetch(url("/dyn/html"));
    EXPECT_EQ(tooMany.status, 503);
    const Reply tooLarge = fetch(url("/dyn/html"), {"-H", "X-Filler: " + std::string(2000, 'x')});
    EXPECT_EQ(tooLarge.status, 431);

    // Held plus two idle connections fill the three; the next is refused.
    RawClient idle1(m_server->getPort()), idle2(m_server->getPort());
    ASSERT_TRUE(idle1.connected() && idle2.connected());
    // With room left this URL would give 404, as nothing is registered there. The 503 shows that
    // the connection limit is applied before the path matters.
    EXPECT_EQ(fetch(url("/nothing")).status, 503);
    idle1.close();
    idle2.close();

    request->respond(response("done"));
    EXPECT_EQ(held.finish().status, 200);
    // Two of the refusals share the status 503; only their log lines tell a full set of held
    // requests from a full set of connections.
    EXPECT_TRUE(m_logger->contains(L"too many held requests (503)"));
    EXPECT_TRUE(m_logger->contains(L"headers too large (431)"));
    EXPECT_TRUE(m_logger->contains(L"too many connections (503)"));
}

// The read limit bounds the time for receiving a request. Once its headers are complete and it is
// held, that limit no longer applies.
TEST_F(HeldRequestTest, PartialAndIdleConnectionsAreClosedAtTheReadLimitButHeldOnesAreNot) {
    start({.maxConnections = 4, .requestReadLimit = 300ms});
    Curl held(url("/dyn/html"));
    auto request = takeRequest(*m_pages);
    ASSERT_NE(request, nullptr);
    // More partial and idle connections than the server takes. The limit counts from a request's
    // start, so a trickle of bytes would not keep one either.
    std::vector<std::unique_ptr<RawClient>> partial;
    // Clients 0, 2 and 4 send headers without the closing blank line, 1, 3 and 5 send nothing.
    // With the held request that makes seven connections for four places, so some may be turned
    // away at once and others closed after 300 ms; the check below accepts both.
    for (int i = 0; i < 6; ++i) {
        partial.push_back(std::make_unique<RawClient>(m_server->getPort()));
        ASSERT_TRUE(partial.back()->connected());
        if (i % 2 == 0) {
            ASSERT_TRUE(partial.back()->send("GET /dyn/html HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        }
    }
    for (auto& client : partial)
        EXPECT_TRUE(client->waitClosed(10s)) << "closed by the server";
    // A 404 is the normal reply for an unknown path. If the partial connections still filled the
    // places, it would be 503.
    EXPECT_EQ(fetch(url("/nothing")).status, 404) << "served again";
    // The held request outlived the limit and is still answered.
    EXPECT_TRUE(held.running());
    request->respond(response("late"));
    const Reply reply = held.finish();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "late");
}

TEST_F(HeldRequestTest, RemovalAndStopEndHeldRequestsAndLeaveTheObjectsHarmless) {
    start();
    Curl queued(url("/dyn/html"));
    // The request is only waited for, not taken, so that the removal finds it still in the
    // directory's queue.
    ASSERT_TRUE(waitForArrival(*m_pages));
    m_server->removeDynamicContentDirectory(m_pages->getId());
    EXPECT_EQ(queued.finish().status, 204) << "a queued request of a removed directory is ended";
    EXPECT_EQ(fetch(url("/dyn/html")).status, 404);

    // The URL is free again after the removal and can be registered anew.
    auto pages = m_server->createDynamicContentDirectory(L"/dyn/html", L"again", L"", false);
    ASSERT_NE(pages, nullptr);
    Curl taken(url("/dyn/html"));
    auto request = takeRequest(*pages);
    ASSERT_NE(request, nullptr);
    m_server->stop();
    // Whether a stop still gets a reply out is left open; the client must merely not see a
    // success.
    EXPECT_NE(taken.finish().status, 200);
    // From here on the test uses a request and a directory whose server has stopped. The calls
    // must return without effect, since owners may hold such objects longer than the server runs.
    request->respond(pages->createResponse());
    request->closeExpired();
    EXPECT_TRUE(request->isExpired());
    EXPECT_EQ(pages->nextRequest(), nullptr);
    // A stopped server takes no new registrations.
    EXPECT_EQ(m_server->createDynamicContentDirectory(L"/late", L"after stop", L"", false), nullptr);
    m_server.reset();
    // Every object outlives the server.
    request->respond(pages->createResponse());
    pages->resetRequestSignal();
    EXPECT_EQ(pages->nextRequest(), nullptr);
}

// Another user's peer: opens count connections, each with a request that never ends, says
// "open"; then, given a number on its standard input, waits (bounded) until no more than that
// many are still open and says "open <n>"; it ends when its input closes.
const char* const PARTIAL_REQUESTS_PEER = R"(
import select, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for _ in range(count):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(b"GET /app/ HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        held.append(s)
    except OSError:
        pass
print("open", flush=True)
limit = int(sys.stdin.readline())
deadline = time.monotonic() + 10
while len(held) > limit and time.monotonic() < deadline:
    ready, _, _ = select.select(held, [], [], max(0.0, deadline - time.monotonic()))
    for s in ready:
        try:
            gone = s.recv(1) == b""
        except OSError:
            gone = True
        if gone:
            held.remove(s)
            s.close()
print("open %d" % len(held), flush=True)
sys.stdin.readline()
)";

TEST(WebServerOtherUser, AnotherUsersPartialRequestsLeaveRoomForThisUsersRequests) {
    // Needs a second user account to run the peer; where that cannot be had, the test is skipped,
    // not failed.
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    // The read limit far off: only the other user's quota makes room.
    WebServerSettings settings{.requestReadLimit = 60s};
    WebServerProxyServiceV1Impl server(logger, settings);
    ASSERT_TRUE(server.start());
    PageFolder pages;
    ASSERT_FALSE(server.addStaticContentDirectory(L"/app", L"Pages", L"", pages.wideFolder(), true).empty());
    const std::string port = std::to_string(server.getPort());

    // The peer tries 100 connections and prints "open" once all tries are done, so the fetch that
    // follows runs while it still holds whatever it was given.
    testsupport::LinePeer peer(
        testsupport::asOtherUser({"/usr/bin/python3", "-I", "-c", PARTIAL_REQUESTS_PEER, port, "100"}), 30s);
    ASSERT_EQ(peer.next(), std::optional<std::string>("open"));
    const Reply own = fetch("http://127.0.0.1:" + port + "/app/");
    EXPECT_EQ(own.status, 200) << logger->dump();
    EXPECT_EQ(own.body, "<html>index</html>");
    // The peer now waits until no more than the quota is open and reports the number. The
    // comparison is exact: more left open means the quota was not applied, fewer means connections
    // within it were closed too.
    peer.send(std::to_string(settings.maxConnectionsPerPeer));
    EXPECT_EQ(peer.next(),
              std::optional<std::string>("open " + std::to_string(settings.maxConnectionsPerPeer)));
    const std::wstring refusal =
        L"Web server refused connections from user " + std::to_wstring(testsupport::otherUserIds()->uid) +
        L" at 127.0.0.1: more than " + std::to_wstring(settings.maxConnectionsPerPeer) + L" open";
    // Many connections over the quota give a single line, so a peer that keeps connecting cannot
    // fill the log.
    EXPECT_EQ(logger->count(refusal), 1u) << logger->dump();
}

// The status another user's curl gets for the URL.
int otherUsersStatus(const std::string& url, const std::vector<std::string>& options = {}) {
    // Only the status is printed, the body is dropped. Without any reply curl writes 000, which
    // becomes 0 and so equals none of the statuses the tests expect.
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--max-time",  "30", "-o",
                                     "/dev/null",     "-w", "%{http_code}"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(url);
    return std::atoi(testsupport::run(testsupport::asOtherUser(argv)).output.c_str());
}

TEST(WebServerOtherUser, AnotherUsersLoopbackPeerPresentsTheSecret) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    // Each round builds its own server. In the round without a secret nothing can admit another
    // user, so the two checks for 200 are left out.
    for (const std::string secret : {"open-sesame", ""}) {
        SCOPED_TRACE(secret.empty() ? "without a secret" : "with a secret");
        auto logger = std::make_shared<testsupport::CapturingLogger>();
        WebServerProxyServiceV1Impl server(logger, {.secret = secret});
        ASSERT_TRUE(server.start());
        PageFolder pages;
        ASSERT_FALSE(
            server.addStaticContentDirectory(L"/app", L"Pages", L"", pages.wideFolder(), true).empty());
        const std::string page = "http://127.0.0.1:" + std::to_string(server.getPort()) + "/app/";

        EXPECT_EQ(otherUsersStatus(page), 403);
        EXPECT_EQ(otherUsersStatus(page + "?secret=wrong"), 403);
        // The secret may come in the query or in a cookie, and a wrong one is refused in either
        // place.
        EXPECT_EQ(otherUsersStatus(page, {"-H", "Cookie: WebServerSecret=wrong"}), 403);
        EXPECT_EQ(otherUsersStatus(page + "?secret="), 403) << "an empty secret admits nobody";
        if (!secret.empty()) {
            EXPECT_EQ(otherUsersStatus(page + "?secret=" + secret), 200);
            EXPECT_EQ(otherUsersStatus(page, {"-H", "Cookie: WebServerSecret=" + secret}), 200);
        }
        EXPECT_EQ(fetch(page).status, 200) << "this user's own peer needs none";
        EXPECT_TRUE(logger->contains(L"Web server: refused 127.0.0.1 (uid " +
                                     std::to_wstring(testsupport::otherUserIds()->uid) + L"): no secret"))
            << logger->dump();
        // The right secret stood in a query and in a cookie above, and neither may carry it into
        // the log.
        EXPECT_FALSE(logger->contains(L"open-sesame")) << logger->dump();
    }
}

// Another user's peer: opens count connections, then sends a request with a wrong secret on each
// and says "sent"; then, for each, what came back ("403", ... or "closed" for no answer) and the
// milliseconds from its send until the server closed it.
const char* const WRONG_SECRETS_PEER = R"(
import socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
connections = [socket.create_connection(("127.0.0.1", port), timeout=20) for _ in range(count)]
sent = []
for i, s in enumerate(connections):
    sent.append(time.monotonic())
    s.sendall(b"GET /app/?secret=wrong%d HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % i)
print("sent", flush=True)
for s, start in zip(connections, sent):
    data = b""
    try:
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    status = data.split(b" ")[1].decode() if data.startswith(b"HTTP/") else "closed"
    print(status, int((time.monotonic() - start) * 1000), flush=True)
)";

// A wrong secret is answered only after the pause, its request holding one of the places
// meanwhile; requests that find every place taken are closed unanswered, and this user's own
// peers take no place at all.
TEST(WebServerOtherUser, AWrongSecretIsAnsweredAfterThePauseAndHoldsItsPlaceMeanwhile) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    // Two places against four requests, and a pause long enough for all four to arrive within it.
    // The peer opens its connections beforehand so that the sends follow closely on one another;
    // with a much shorter pause a place could free up early and change the 2 and 2 counted below.
    const WebServerSettings settings{.secret = "open-sesame", .secretPlaces = 2, .wrongSecretPause = 1000ms};
    WebServerProxyServiceV1Impl server(logger, settings);
    ASSERT_TRUE(server.start());
    PageFolder pages;
    ASSERT_FALSE(server.addStaticContentDirectory(L"/app", L"Pages", L"", pages.wideFolder(), true).empty());
    const std::string port = std::to_string(server.getPort());

    testsupport::LinePeer peer(
        testsupport::asOtherUser({"/usr/bin/python3", "-I", "-c", WRONG_SECRETS_PEER, port, "4"}), 30s);
    ASSERT_EQ(peer.next(), std::optional<std::string>("sent"));
    // Fetched after the peer has sent its requests, to show that waiting wrong secrets do not
    // delay or shut out this user's own.
    EXPECT_EQ(fetch("http://127.0.0.1:" + port + "/app/").status, 200) << logger->dump();
    int answered = 0, closed = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string line = peer.next().value_or("<none>");
        int ms = -1;
        char status[16] = {};
        // The width 15 leaves the last of the 16 bytes for the terminating zero.
        ASSERT_EQ(std::sscanf(line.c_str(), "%15s %d", status, &ms), 2) << line;
        if (std::string(status) == "403") {
            ++answered;
            // The time runs from the peer's send to the server's closing, so it covers the whole
            // pause and can only be longer.
            EXPECT_GE(ms, settings.wrongSecretPause.count()) << "answered before the pause ended";
        } else {
            EXPECT_EQ(std::string(status), "closed") << line;
            ++closed;
        }
    }
    EXPECT_EQ(answered, 2) << logger->dump();
    EXPECT_EQ(closed, 2) << logger->dump();
    EXPECT_TRUE(logger->contains(L"Web server: refused 127.0.0.1 (uid " +
                                 std::to_wstring(testsupport::otherUserIds()->uid) + L"): wrong secret"))
        << logger->dump();
    // The peer numbers its secrets from wrong0 to wrong3; the first of them stands for the rest.
    EXPECT_FALSE(logger->contains(L"wrong0")) << "a presented secret reached the log";
}

TEST(WebServerBind, PortZeroTakesAFreePortAndLogsIt) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    WebServerProxyServiceV1Impl server(logger, {});
    ASSERT_TRUE(server.start());
    // getPort must give the port really bound, not the 0 asked for, since clients learn it from
    // here.
    ASSERT_NE(server.getPort(), 0);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Web server listening on 127.0.0.1:" + std::to_wstring(server.getPort())))
        << logger->dump();

    // The first server is still listening, so its port is certain to be in use.
    WebServerProxyServiceV1Impl second(logger, {.port = server.getPort()});
    EXPECT_FALSE(second.start()) << "the port is taken";
    EXPECT_TRUE(logger->contains(L"Web server not started: cannot listen on 127.0.0.1:" +
                                 std::to_wstring(server.getPort()) + L": Address already in use"));
}

TEST(WebServerBind, AnotherAddressNeedsASecret) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    EXPECT_FALSE(WebServerProxyServiceV1Impl(logger, {.address = "0.0.0.0"}).start());
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                    L"Web server not started: listening on 0.0.0.0 needs a secret (WebServerSecret)"));
    // The address must be an address alone, without a port. Only the refusal is checked here, not
    // the reason logged for it.
    EXPECT_FALSE(WebServerProxyServiceV1Impl(logger, {.address = "localhost:80"}).start());
}

// An IPv4 address of this machine other than a loopback one, "" when it has none.
std::string nonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return "";
    std::string found;
    // Stops at the first match. An entry may have no address at all, hence the null check before
    // its family is read; interfaces that are down are passed over because a connection to their
    // address could fail.
    for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next)
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK)) {
            // Zero-filled, so if the conversion fails the text stays empty and the loop simply
            // goes on.
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                        sizeof text);
            found = text;
        }
    ::freeifaddrs(list);
    // A copy of the text, so it stays valid after the list has been freed.
    return found;
}

TEST(WebServerBind, PeersOtherThanLoopbackPresentTheSecret) {
    const std::string address = nonLoopbackAddress();
    if (address.empty())
        GTEST_SKIP() << "no address other than loopback on this machine";
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    // Listening everywhere lets one server be reached both through the machine's outer address and
    // through loopback.
    WebServerProxyServiceV1Impl server(logger, {.address = "0.0.0.0", .secret = "open-sesame"});
    ASSERT_TRUE(server.start());
    PageFolder pages;
    ASSERT_FALSE(server.addStaticContentDirectory(L"/app", L"Pages", L"", pages.wideFolder(), true).empty());
    const std::string port = std::to_string(server.getPort());
    // A connection to the machine's own outer address also comes from that address, so the test's
    // own curl counts as a remote peer here although it runs as the same user.
    const std::string remote = "http://" + address + ":" + port + "/app/";

    EXPECT_EQ(fetch(remote).status, 403);
    EXPECT_EQ(fetch(remote + "?secret=wrong").status, 403);
    EXPECT_EQ(fetch(remote, {"-H", "Cookie: WebServerSecret=wrong"}).status, 403);
    // The secret in the query admits this request and the reply sets it as a cookie, so the page's
    // further requests need not repeat it in their URLs. HttpOnly keeps it from scripts,
    // SameSite=Strict from requests started by other sites.
    const Reply admitted = fetch(remote + "?secret=open-sesame");
    EXPECT_EQ(admitted.status, 200);
    EXPECT_EQ(admitted.header("Set-Cookie"),
              "WebServerSecret=open-sesame; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(fetch(remote, {"-H", "Cookie: WebServerSecret=open-sesame"}).status, 200);
    EXPECT_EQ(fetch("http://127.0.0.1:" + port + "/app/").status, 200) << "loopback peers need none";
    EXPECT_FALSE(logger->contains(L"open-sesame")) << logger->dump();
    // For a peer that is not on loopback the line carries the address without a uid. Widening it
    // character by character is enough because an IPv4 address is plain ASCII.
    EXPECT_TRUE(logger->contains(L"Web server: refused " + std::wstring(address.begin(), address.end()) +
                                 L": no secret"))
        << logger->dump();
}

} // namespace
