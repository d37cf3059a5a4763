// The communications manager against cppzmq REQ and SUB clients on loopback: replies, topics,
// stopping, clients that misbehave, the request socket made anew after a failure, and
// notifications from many threads.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/CommMgrToCmdProcessorShim.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcCommunicationsMgr.h"
#include "Platform/Zmq/tests/ZmqTestClients.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/FreePort.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

namespace Zmq = DidaruzuDovodoro::Platform::Zmq;
using RpcModule::RpcCommSettings;
using RpcModule::RpcCommunicationsMgr;

// Answers {"echo": request text}; "silent" leaves the response null. Can hold a request until
// the test lets it go.
class EchoServer {
public:
    // Runs on the manager's side while the test calls the other methods from its own thread, so
    // the shared fields are touched under m_lock.
    void operator()(const char* data, int32_t length, Json::Value& response) {
        // Built from pointer and length, so no terminator is needed and a request of zero bytes
        // becomes the empty text.
        const std::string text(data, static_cast<size_t>(length));
        std::unique_lock<std::mutex> lock(m_lock);
        m_lengths.push_back(static_cast<size_t>(length));
        if (text == "hold") {
            m_holding = true;
            m_changed.notify_all();
            // The wait gives m_lock up while it sleeps; otherwise release could not take it to set
            // m_released. The bound lets the handler go on when a test ends without releasing it.
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        }
        if (text != "silent")
            response["echo"] = text;
    }

    // A hold that began before this call counts too, because m_holding stays set. False means that
    // none came within 10 seconds.
    bool waitUntilHolding() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_holding; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    // Returns a copy, so the caller can walk through it without the lock.
    std::vector<size_t> lengths() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lengths;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<size_t> m_lengths;
    // Neither flag is reset, so one server can hold a single time: after a release another "hold"
    // passes at once.
    bool m_holding = false;
    bool m_released = false;
};

// Has to match the written JSON byte for byte, with no blanks and a newline at the end. The text
// is put in without escaping, so it must not contain quotes, backslashes or control characters.
std::string echoed(const std::string& text) {
    return "{\"echo\":\"" + text + "\"}\n";
}

// A request socket that breaks the way a REP socket in the wrong state does: after the injected
// failure every send and receive fails with EFSM until the socket is closed.
class BreakingSocket : public Zmq::ZmqBaseSocket {
public:
    enum class Fault { None, Send, Receive };

    BreakingSocket(std::shared_ptr<Zmq::ZmqBaseSocket> real, std::atomic<Fault>& fault)
        : m_real(std::move(real)), m_fault(fault) {}

    void connect(const std::string& endpoint, int kind) override { m_real->connect(endpoint, kind); }
    void bind(const std::string& endpoint, int kind) override {
        // Remembered so that an injected fault hits a REP socket only; a wrapper bound as another
        // kind leaves it pending.
        m_kind = kind;
        m_real->bind(endpoint, kind);
    }
    int receive(void* message, int flags) override {
        // The kind is tested first, because takeFault uses the fault up. Once set, m_broken makes
        // each later call fail too, until close.
        if (m_kind == Zmq::ZMQ_KIND_REP && takeFault(Fault::Receive))
            m_broken = true;
        if (m_broken) {
            // Reports the failure as libzmq does, with -1 and the reason in errno.
            errno = EFSM;
            return -1;
        }
        return m_real->receive(message, flags);
    }
    bool send(const std::string& text, int flags) override {
        // By the time a reply is sent, the request has been read and handled, so this fault loses
        // just the answer.
        if (m_kind == Zmq::ZMQ_KIND_REP && takeFault(Fault::Send))
            m_broken = true;
        if (m_broken) {
            errno = EFSM;
            return false;
        }
        return m_real->send(text, flags);
    }
    void* handle() override { return m_real->handle(); }
    void subscribe(const char* filter) override { m_real->subscribe(filter); }
    void close() override {
        // Lets the wrapper work again when it is bound after a close, so the tests fit a manager
        // that reopens the same socket as well as one that asks the factory for a new one.
        m_broken = false;
        m_real->close();
    }
    void setCurveServer(const Zmq::CurveServerKeys& keys, std::vector<std::string> authorized) override {
        m_real->setCurveServer(keys, std::move(authorized));
    }

private:
    // Takes the pending fault if it is of this kind and sets it back to None in one atomic step,
    // so it strikes once. With Send pending, a receive gets false and leaves it in place; the next
    // send gets true. The local copy is needed because a failed exchange overwrites its first
    // argument.
    bool takeFault(Fault kind) {
        Fault expected = kind;
        return m_fault.compare_exchange_strong(expected, Fault::None);
    }

    std::shared_ptr<Zmq::ZmqBaseSocket> m_real;
    // Belongs to the test, which sets it from its own thread while the socket is in use, and has
    // to outlive the socket.
    std::atomic<Fault>& m_fault;
    int m_kind = 0;
    bool m_broken = false;
};

class TransportTest : public ::testing::Test {
protected:
    TransportTest() {
        settings.requestPort = testsupport::freeLoopbackPort();
        settings.notificationPort = testsupport::freeLoopbackPort();
    }

    // The settings are handed over here, so a test that wants other ports sets them before this
    // call. The lambda keeps a pointer to the fixture, so a manager must not outlive it.
    std::unique_ptr<RpcCommunicationsMgr> makeManager(RpcModule::ZmqSocketFactory factory = {}) {
        return std::make_unique<RpcCommunicationsMgr>(
            logger,
            [this](const char* data, int32_t length, Json::Value& response) { echo(data, length, response); },
            settings, std::move(factory));
    }
    std::string requestEndpoint() const {
        return Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(settings.requestPort);
    }
    std::string notificationEndpoint() const {
        return Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(settings.notificationPort);
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    RpcCommSettings settings;
    EchoServer echo;
};

TEST_F(TransportTest, RepliesEmptyRepliesAndZeroByteRequests) {
    auto manager = makeManager();
    manager->start();
    // One client is used for all four calls on purpose: a REQ socket can't send again before its
    // reply has come, so an unanswered request would make the following calls fail as well.
    zmqtest::ReqClient client(requestEndpoint());
    EXPECT_EQ(echoed("hello"), client.call("hello").value_or("<none>"));
    EXPECT_EQ("", client.call("silent").value_or("<none>")) << "a null response is an empty message";
    EXPECT_EQ(echoed(""), client.call("").value_or("<none>"));
    EXPECT_EQ(echoed("again"), client.call("again").value_or("<none>"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"ZMQ version: 3.2.4"));
}

TEST_F(TransportTest, TwoClientsAreAnsweredEachOnItsOwnConnection) {
    auto manager = makeManager();
    manager->start();
    zmqtest::ReqClient first(requestEndpoint());
    zmqtest::ReqClient second(requestEndpoint());
    first.send("first");
    second.send("second");
    // The replies are read in the reverse order of sending, so one that went to the wrong
    // connection would show up as the other client's text.
    EXPECT_EQ(echoed("second"), second.receive().value_or("<none>"));
    EXPECT_EQ(echoed("first"), first.receive().value_or("<none>"));
}

// The stop may arrive before the new thread has begun its work; repeating the round gives this a
// better chance to happen.
TEST_F(TransportTest, AStopRightAfterStartEndsTheThread) {
    for (int round = 0; round < 5; ++round) {
        settings.requestPort = testsupport::freeLoopbackPort();
        settings.notificationPort = testsupport::freeLoopbackPort();
        auto manager = makeManager();
        manager->start();
        manager->stop();
        // The logger is shared by the rounds, so the count grows with them: round 0 expects 1 line
        // and round 4 expects 5. The line has to be there as soon as stop returns.
        EXPECT_EQ(size_t(round + 1), logger->countLines(L"RPC Manager thread got shutdown"))
            << "round " << round;
        EXPECT_FALSE(manager->isServing());
    }
}

TEST_F(TransportTest, AfterTheStopRequestsAreRefused) {
    auto manager = makeManager();
    manager->start();
    zmqtest::ReqClient before(requestEndpoint());
    // Shows that the port was served until now, so the refusal further down is the effect of the
    // stop.
    ASSERT_EQ(echoed("before"), before.call("before").value_or("<none>"));
    manager->stop();
    zmqtest::ReqClient after(requestEndpoint());
    after.send("after");
    EXPECT_TRUE(after.waitForEvent(ZMQ_EVENT_CONNECT_RETRIED)) << "something still listens";
}

TEST_F(TransportTest, StopWithoutAThreadReturnsAtOnce) {
    auto neverStarted = makeManager();
    neverStarted->stop();
    // The notification port is taken: start fails, logged, and stop has nothing to end.
    zmqtest::ReqClient unrelated(requestEndpoint());
    auto holder = Zmq::getZmqBaseSocket(nullptr);
    holder->bind(notificationEndpoint(), Zmq::ZMQ_KIND_PUB);
    auto failed = makeManager();
    // A failed start does not throw; it shows in the log and in isServing.
    failed->start();
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"Failed to startup RPC Comm mgr, no RPC support"));
    EXPECT_FALSE(failed->isServing());
    failed->stop();
}

TEST_F(TransportTest, AClientThatLeavesBeforeItsReplyDoesNotStopTheNext) {
    auto manager = makeManager();
    manager->start();
    {
        zmqtest::ReqClient leaving(requestEndpoint());
        leaving.send("hold");
        // Makes sure that the request has reached the handler. The client then leaves with the end
        // of the block, while its answer is still outstanding.
        ASSERT_TRUE(echo.waitUntilHolding());
    }
    // Released only after the client is gone, so the reply to "hold" has nobody to take it, and
    // the manager still has to serve the next request.
    echo.release();
    zmqtest::ReqClient next(requestEndpoint());
    EXPECT_EQ(echoed("next"), next.call("next").value_or("<none>"));
}

TEST_F(TransportTest, AnOversizedRequestIsDroppedAndTheNextClientServed) {
    auto manager = makeManager();
    manager->start();
    zmqtest::ReqClient big(requestEndpoint());
    // 2 << 20 is 2097152 bytes, twice the 1048576 that the handler may be given at most.
    big.send(std::string(2 << 20, 'x'));
    ASSERT_TRUE(big.waitForEvent(ZMQ_EVENT_DISCONNECTED));
    zmqtest::ReqClient next(requestEndpoint());
    EXPECT_EQ(echoed("next"), next.call("next").value_or("<none>"));
    // The next client's reply alone would not show that the big request was dropped; the recorded
    // lengths do. Here "next" adds a length of 4.
    for (size_t length : echo.lengths())
        EXPECT_LE(length, size_t(1 << 20));
}

// A REP socket cannot answer before the last part: a request of several parts is answered as
// the empty text, and the socket with the other clients' connections stays.
TEST_F(TransportTest, ARequestOfSeveralPartsIsAnsweredAsTheEmptyText) {
    auto manager = makeManager();
    manager->start();
    zmqtest::ReqClient other(requestEndpoint());
    ASSERT_EQ(echoed("before"), other.call("before").value_or("<none>"));
    zmqtest::ReqClient parts(requestEndpoint());
    // sndmore announces a further part, and the last one goes out without it, so the three sends
    // form one request of 3 parts.
    parts.socket().send(zmq::buffer(std::string_view("first")), zmq::send_flags::sndmore);
    parts.socket().send(zmq::buffer(std::string_view("second")), zmq::send_flags::sndmore);
    parts.send("third");
    EXPECT_EQ(echoed(""), parts.receive().value_or("<none>"));
    // This client connected before the request in parts. An answer on its old connection shows
    // that the socket was not replaced.
    EXPECT_EQ(echoed("after"), other.call("after").value_or("<none>"));
    EXPECT_TRUE(logger->containsLine(L"A request of 3 parts on "));
    EXPECT_FALSE(logger->containsLine(L"the request socket is made anew"));
}

TEST_F(TransportTest, TheRequestSocketIsMadeAnewAfterAFailedSendOrReceive) {
    for (const auto fault : {BreakingSocket::Fault::Send, BreakingSocket::Fault::Receive}) {
        settings.requestPort = testsupport::freeLoopbackPort();
        settings.notificationPort = testsupport::freeLoopbackPort();
        // Declared before the manager, since the wrapped sockets refer to it for as long as they
        // live.
        std::atomic<BreakingSocket::Fault> pending{BreakingSocket::Fault::None};
        auto manager = makeManager([&pending](std::shared_ptr<DidaruzuDovodoro::Logger> socketLogger) {
            return std::make_shared<BreakingSocket>(Zmq::getZmqBaseSocket(std::move(socketLogger)), pending);
        });
        manager->start();
        zmqtest::ReqClient warmUp(requestEndpoint());
        // Shows that the socket works before the fault is armed, so that a later failure comes
        // from the fault.
        ASSERT_EQ(echoed("up"), warmUp.call("up").value_or("<none>"));
        // With Send the unlucky request is read and its reply fails; with Receive it is the
        // reading that fails.
        pending = fault;
        zmqtest::ReqClient unlucky(requestEndpoint());
        unlucky.send("lost");
        // The unlucky request is lost with the broken socket (so would be those of clients
        // connected to it); a client of the new socket is served. The served reply decides: the
        // wait only keeps the next client from connecting to the socket about to be closed.
        logger->waitFor(L"Request socket bound again on " + DidaruzuDovodoro::OSIL::widen(requestEndpoint()),
                        1, std::chrono::seconds(10));
        zmqtest::ReqClient next(requestEndpoint());
        EXPECT_EQ(echoed("next"), next.call("next").value_or("<none>"))
            << (fault == BreakingSocket::Fault::Send ? "send" : "receive");
        // None means that the fault was really taken. Had it still been pending, the reply above
        // would have come from a socket that was never broken.
        EXPECT_EQ(BreakingSocket::Fault::None, pending.load());
        manager->stop();
    }
}

TEST_F(TransportTest, ATopicReachesItsSubscribersButNotThoseOfALongerTopic) {
    auto manager = makeManager();
    manager->start();
    // ZeroMQ compares a filter with the start of a message. The comma closes the topic:
    // "systemx,..." does not begin with "system,", whereas a filter of "system" would let both
    // through.
    zmqtest::SubClient subscriber(notificationEndpoint(), "system,");
    ASSERT_TRUE(subscriber.synchronize([&] { manager->publish(std::string("system,probe\n")); },
                                       [&] { manager->publish(std::string("system,marker\n")); },
                                       "system,marker\n"));
    ASSERT_TRUE(manager->publish(std::string("systemx,{\"a\":1}\n")));
    ASSERT_TRUE(manager->publish(std::string("system,{\"b\":2}\n")));
    // One publisher keeps its order: the longer topic, had it passed, would come first.
    EXPECT_EQ("system,{\"b\":2}\n", subscriber.receive().value_or("<none>"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"Published asynch notification string: <system,{\"b\":2}\n>"));
}

TEST_F(TransportTest, EightPublishingThreadsLeaveNoGapInTheNumbers) {
    auto manager = std::shared_ptr<RpcCommunicationsMgr>(makeManager());
    manager->start();
    zmqtest::SubClient subscriber(notificationEndpoint(), "");
    ASSERT_TRUE(subscriber.synchronize([&] { manager->publish(std::string("probe,\n")); },
                                       [&] { manager->publish(std::string("marker,\n")); }, "marker,\n"));
    auto environment = std::make_shared<testsupport::MapEnvironment>();
    environment->values[L"Operator.Name"] = L"ann";
    RpcModule::OperBrisqueCommMgrToCmdProcessorShim shim(logger, environment);
    shim.setCommMgr(manager);

    constexpr int THREADS = 8;
    constexpr int EACH = 250;
    {
        // The thread objects are destroyed at the end of this block, before the first message is
        // read.
        std::vector<std::unique_ptr<testsupport::TestThread>> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.push_back(
                std::make_unique<testsupport::TestThread>("RpcPublisher" + std::to_string(t), [&shim, t] {
                    // t is captured by value because the loop outside goes on changing it; the
                    // shim is shared by reference, which is the point of the test.
                    for (int i = 0; i < EACH; ++i) {
                        RpcModule::JsonAsyncNotification notification("load", "tick");
                        notification.addMember("thread", int32_t(t));
                        shim.publish(notification);
                    }
                }));
    }
    std::vector<int> perThread(THREADS, 0);
    // Takes 8 * 250 = 2000 messages, numbered 0 to 1999. The checks on arrival and number are
    // ASSERTs, because after one missing message the later numbers would be off as well.
    for (int expected = 0; expected < THREADS * EACH; ++expected) {
        const std::optional<std::string> text = subscriber.receive();
        ASSERT_TRUE(text) << "message " << expected << " missing";
        // "load," has 5 characters, so the JSON parsed below starts at position 5.
        ASSERT_EQ(0u, text->rfind("load,", 0)) << *text;
        Json::Value body;
        ASSERT_TRUE(Json::Reader().parse(text->substr(5), body)) << *text;
        // Numbered and sent under one lock: the numbers arrive in order, with no gap.
        ASSERT_EQ(Json::UInt(expected), body["sequence_number"].asUInt()) << *text;
        EXPECT_EQ("ann", body["operator_name"].asString());
        // at throws for an index outside 0 to 7, so a wrong thread number fails the test and does
        // not write past the vector.
        ++perThread.at(body["thread"].asInt());
    }
    // The total is already fixed at 2000, so a notification sent under another thread's number
    // would show here as 251 against 249.
    for (int count : perThread)
        EXPECT_EQ(EACH, count);
}

} // namespace
