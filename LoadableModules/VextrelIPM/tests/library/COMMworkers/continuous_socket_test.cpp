// The continuous socket against a Python host on loopback: port negotiation with the serial
// number, requests carried one after another over one connection in arrival order, an answer
// ending split over two reads, answers in place of older files, the confirmation byte, the close
// command, a short negotiation answer, a host that drops the connection mid-answer, an answer that
// cannot take its name's place, a thread killed mid-answer, and the kill answering every queued
// request; on a clock of the test's, a
// request time-out outside 1..300 s lasting 45 s and the spoken reminders at the "CSocketSpeakTimeout"
// interval.
#include "LoadableModules/VextrelIPM/tests/library/COMMworkers/CommWorkersTestSupport.h"
#include "LoadableModules/VextrelIPM/tests/library/COMMworkers/TransferHost.h"
#include "LoadableModules/VextrelIPM/tests/library/SITESURVEY/Speaker.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using commworkerstest::TransferHost;
using namespace std::chrono_literals;

// One answer from the thread, reduced to what the tests compare. The request field holds the
// address that came back in the message; it is compared and used as a map key, not dereferenced.
struct Response {
    uint16_t type = 0;
    int32_t status = 0;
    const void* request = nullptr;
};

// Drives the thread from the outside: request() builds an entry, start() hands the first one over
// as the thread's parameter, send() queues later ones by message, and awaitResponse() takes the
// answers. A test sets port from its host before it calls request().
class ContinuousSocketTest : public commworkerstest::CommWorkersTest {
protected:
    void SetUp() override {
        CommWorkersTest::SetUp();
        useEnvironment(bridgetest::Mode::Normal);
        environment->set(L"Device.Id", L"SN4711");
        setParam(L"CSocketNegotiable", L"0");
        setParam(L"CSocketODRConfirmationByte", L"");
    }
    // The thread is stopped first because the base class disconnects "V_COMM" and removes the PMS
    // service, and the thread still holds addresses into requests. Tests that have already stopped
    // the thread come through here too, so a second stop has to succeed as well.
    void TearDown() override {
        EXPECT_TRUE(CSOCKET_stopThread(10000));
        CommWorkersTest::TearDown();
    }
    // Takes port.c_str() as it is now, so port must already hold the host's port, and it is
    // changed only when no earlier request is in use. The returned reference stays valid while
    // more requests are added.
    COMM_CSOCKET_REQUEST& request(int32_t kind, const wchar_t* sendFile, const wchar_t* receiveFile,
                                  int32_t timeout = 10) {
        requests.push_back(COMM_CSOCKET_REQUEST{commId, kind, L"127.0.0.1", port.c_str(), 0, sendFile,
                                                receiveFile, timeout});
        return requests.back();
    }
    // The thread learns of its first request through a text parameter made from the request's
    // address, so the object must outlive the thread's work on it. A failed ASSERT in here leaves
    // only this helper; the test itself runs on.
    void start(COMM_CSOCKET_REQUEST& first) {
        char parameter[32];
        ASSERT_GT(CSOCKET_formatParameter(&first, parameter, sizeof parameter), 0);
        // Set anew before each start, since a stop leaves the running flag at 0.
        CSOCKET_setRunning(1);
        ASSERT_EQ(0, CSOCKET_startThread(parameter));
    }
    // Only usable after start(): the name "ContinuousSocket" may not be known yet when the thread
    // has just been started, so the lookup is repeated for up to five seconds before the message
    // goes out.
    void send(const COMM_CSOCKET_REQUEST& next) {
        uint16_t id = PMS_INVALID_ID_NUM;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (PMS_getIdFromName("ContinuousSocket", &id) != PMS_SUCCESS &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // The message carries the pointer itself, not a copy of the request: sizeof address bytes,
        // taken from &address. The request therefore has to stay in place until it has been
        // answered.
        const COMM_CSOCKET_REQUEST* address = &next;
        ASSERT_EQ(PMS_SUCCESS, PMS_send(commId, id, PMS_MSG_CSOCKET_REQUEST, &address, sizeof address, 0));
    }
    // Takes whatever message comes next within 20 s. Unlike awaitReply() it drops nothing, so an
    // unexpected or misplaced answer shows up as a mismatch in the test.
    std::optional<Response> awaitResponse() {
        PMS_MSG_HEADER header{};
        unsigned char data[64] = {};
        if (PMS_receiveRaw(commId, &header, data, 20000) != PMS_SUCCESS)
            return std::nullopt;
        Response response;
        response.type = header.msgType;
        COMM_RESPONSE body{};
        // Copies no more than the message holds and no more than body can take; after a shorter
        // message the remaining fields keep their zeros.
        std::memcpy(&body, data, std::min<size_t>(header.dataLen, sizeof body));
        response.status = body.status;
        response.request = body.request;
        return response;
    }

    std::wstring port;
    // A deque, because push_back leaves references to its existing elements valid. The tests and
    // the thread hold such addresses while further requests are added, and a vector could move
    // them.
    std::deque<COMM_CSOCKET_REQUEST> requests;
};

TEST_F(ContinuousSocketTest, NegotiatedConnectionCarriesQueuedRequestsInOrder) {
    setParam(L"CSocketNegotiable", L"1");
    setParam(L"CSocketODRConfirmationByte", L"0xAA");
    TransferHost host(root.folder(), {"csocket", "1"});
    port = host.portText();
    write(ram() + "odr.txt", "ODR ORDER");
    write(ram() + "lut.txt", "LUT FIRST");
    write(ram() + "split.txt", "SPLIT SECOND");
    // At 26 bytes this is longer than the 8-byte answer "ONE\nTWO\n". Writing over it without
    // cutting the file would leave 18 old bytes at the end and fail the comparison below.
    write(ram() + "first.txt", "AN OLDER AND LONGER ANSWER");
    auto& odr = request(CSOCKET_KIND_ODR, L"odr.txt", nullptr);
    auto& first = request(CSOCKET_KIND_LUT_REQUEST, L"lut.txt", L"first.txt");
    auto& second = request(CSOCKET_KIND_LUT_REQUEST, L"split.txt", L"second.txt");
    start(odr);
    send(first);
    send(second);
    // The message type follows the kind of request: an ODR ends in a put message, a LUT request in
    // a transfer message. The list is in sending order, and the loop takes one message per entry,
    // so it checks the order as well.
    const std::vector<std::pair<const void*, uint16_t>> expected = {{&odr, PMS_MSG_COMM_PUT_DONE},
                                                                    {&first, PMS_MSG_COMM_TRANSFER_DONE},
                                                                    {&second, PMS_MSG_COMM_TRANSFER_DONE}};
    for (const auto& [address, type] : expected) {
        const auto response = awaitResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(address, response->request);
        EXPECT_EQ(type, response->type);
        EXPECT_EQ(1, response->status);
    }
    EXPECT_EQ("ONE\nTWO\n", read(ram() + "first.txt"));
    EXPECT_EQ("ONE\nTWO\n", read(ram() + "second.txt")) << "the split ending was missed";
    // The full listing also shows that no temporary file of either answer stayed behind.
    EXPECT_EQ((std::vector<std::string>{"first.txt", "lut.txt", "odr.txt", "second.txt", "split.txt"}),
              ramNames());
    // The serial number appears once for three requests, so the negotiation was not repeated. Each
    // file's content arrives with a line feed that the file itself does not have.
    EXPECT_EQ("SERIAL SN4711\n\nODR ORDER\nLUT FIRST\nSPLIT SECOND\n", host.received());
    EXPECT_TRUE(logged(L"CSOCKET: Confirmation, Expected 0xaa, Received 0xaa  Passed!"));
}

TEST_F(ContinuousSocketTest, TheCloseCommandSendsNothingAndClosesTheConnection) {
    setParam(L"SocketTermChar", L"10");
    TransferHost host(root.folder(), {"csocket", "0"});
    port = host.portText();
    write(ram() + "lut.txt", "LUT ONLY");
    // The command is the content of an ordinary ODR file. The request is still answered with
    // status 1, although its text must not reach the host.
    write(ram() + "close.txt", "CLOSECONTINUOUSSOCKET\n");
    auto& lut = request(CSOCKET_KIND_LUT_REQUEST, L"lut.txt", L"answer.txt");
    auto& close = request(CSOCKET_KIND_ODR, L"close.txt", nullptr);
    start(lut);
    send(close);
    for (const void* address : {static_cast<const void*>(&lut), static_cast<const void*>(&close)}) {
        const auto response = awaitResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(address, response->request);
        EXPECT_EQ(1, response->status);
    }
    // The answer to the close request may arrive before the host has noted the end of the
    // connection, so the log is polled for its mark.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (host.received().find("<closed>") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ("LUT ONLY\n<closed>", host.received());
}

TEST_F(ContinuousSocketTest, FailuresAnswerWithTheirTransferStatus) {
    struct Case {
        const char* negotiate;
        const char* content;
        int32_t status;
    };
    const Case cases[] = {
        {"short", "LUT X", -102}, // a 9-byte negotiation answer
        {"0", "DROP X", -107},    // the host closes mid-answer
    };
    // Each round has its own host and thread. The stop at the end of a round is needed before the
    // next one assigns port and starts a thread again.
    for (const Case& c : cases) {
        // The one field serves twice: it is the host's argument, and any value but "0" also turns
        // negotiation on. "short" thus gives setting 1, "0" gives setting 0.
        setParam(L"CSocketNegotiable", std::string(c.negotiate) == "0" ? L"0" : L"1");
        TransferHost host(root.folder(), {"csocket", c.negotiate});
        port = host.portText();
        write(ram() + "req.txt", c.content);
        auto& only = request(CSOCKET_KIND_LUT_REQUEST, L"req.txt", L"answer.txt");
        start(only);
        const auto response = awaitResponse();
        ASSERT_TRUE(response.has_value()) << c.content;
        EXPECT_EQ(c.status, response->status) << c.content;
        // Neither answer.txt nor a partial file under another name may remain after a failure.
        EXPECT_EQ(std::vector<std::string>{"req.txt"}, ramNames()) << c.content;
        // The thread has ended when the stop returns: anything it sent is queued by now.
        ASSERT_TRUE(CSOCKET_stopThread(10000));
        PMS_MSG_HEADER header{};
        unsigned char data[64];
        // A wait of 0 ms is enough here, as the thread is over. An empty queue proves that the
        // failed request got exactly one answer.
        EXPECT_EQ(PMS_NO_MESSAGE, PMS_receiveRaw(commId, &header, data, 0))
            << "answered twice: " << c.content;
    }
    // A host the network cannot reach.
    reachable = false;
    setParam(L"CSocketNegotiable", L"0");
    // The host does listen on its port, so the failure below stems from the host checks, which now
    // return false, and not from a refused connection.
    TransferHost host(root.folder(), {"csocket", "0"});
    port = host.portText();
    start(request(CSOCKET_KIND_ODR, L"req.txt", nullptr));
    const auto response = awaitResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(-104, response->status);
}

TEST_F(ContinuousSocketTest, AnAnswerThatCannotTakeItsNamesPlaceFailsTheRequest) {
    TransferHost host(root.folder(), {"csocket", "0"});
    port = host.portText();
    write(ram() + "lut.txt", "LUT X");
    // A folder that is not empty holds the answer's name: a file cannot be renamed over it, and
    // the file inside reveals whether it was cleared away.
    fs::create_directories(ram() + "taken");
    write(ram() + "taken/inside.txt", "kept");
    start(request(CSOCKET_KIND_LUT_REQUEST, L"lut.txt", L"taken"));
    const auto response = awaitResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(COMM_STATUS_FILE_ERROR, response->status);
    // The fragment ends with the opening bracket, so the line must go on to a reason in brackets,
    // whose wording may differ between systems.
    EXPECT_TRUE(loggedContaining(L"CSOCKET: Unable to put LUT file taken in place (")) << "no OS reason";
    EXPECT_EQ("kept", read(ram() + "taken/inside.txt"));
    EXPECT_EQ((std::vector<std::string>{"lut.txt", "taken"}), ramNames());
}

// A thread killed once the first bytes of an answer reached the disk leaves the earlier answer;
// the next answer into the folder removes what the killed one left.
TEST_F(ContinuousSocketTest, AThreadKilledMidAnswerLeavesTheEarlierAnswer) {
    write(ram() + "part.txt", "PART");
    write(ram() + "answer.txt", "earlier");
    {
        // The inner block ends this host before the next one starts, since both use the same
        // host.log.
        TransferHost part(root.folder(), {"csocket", "0"});
        // The child is killed at the second change in the RAM folder. The name check below makes
        // sure that this change concerned the temporary file and not answer.txt.
        const testsupport::KillOnChangeResult cut =
            killChildReceiving("ContinuousSocketTest.DISABLED_*", part.port, 2);
        ASSERT_TRUE(cut.killed) << cut.output;
        // rfind with position 0 returns 0 only if the name starts with the prefix; the temporary
        // name is the answer's name with a dot before it and a suffix after it.
        EXPECT_EQ(0u, cut.changedName.rfind(".answer.txt.", 0)) << "killed at " << cut.changedName;
        EXPECT_EQ("earlier", read(ram() + "answer.txt"));
    }
    TransferHost host(root.folder(), {"csocket", "0"});
    port = host.portText();
    write(ram() + "lut.txt", "LUT NEXT");
    start(request(CSOCKET_KIND_LUT_REQUEST, L"lut.txt", L"next.txt"));
    const auto response = awaitResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(1, response->status);
    // The new answer has another name, yet the leftover ".answer.txt." file is gone: the clean-up
    // is not limited to the name being written. The earlier answer.txt stays.
    EXPECT_EQ((std::vector<std::string>{"answer.txt", "lut.txt", "next.txt", "part.txt"}), ramNames());
}

// The child of the test above: a LUT request into its RAM folder, which its kill ends.
TEST_F(ContinuousSocketTest, DISABLED_ALutIntoTheRamFolderOfTheParentTest) {
    // Without the parent's environment variables the test ends here, for instance when disabled
    // tests are run by hand.
    ASSERT_TRUE(useParentRamFolder()) << "started by the test above only";
    port = DidaruzuDovodoro::OSIL::widen(childPort());
    start(request(CSOCKET_KIND_LUT_REQUEST, L"part.txt", L"answer.txt"));
    // Reached only if the kill does not come first. The parent sets no expected status, so 1 would
    // be required, and its own check for the kill would then fail.
    const auto response = awaitResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(childStatus(), response->status);
}

TEST_F(ContinuousSocketTest, AKillAnswersTheCurrentAndEveryQueuedRequest) {
    TransferHost host(root.folder(), {"csocket", "0"});
    port = host.portText();
    write(ram() + "hold.txt", "HOLD");
    // With 300 s, the longest time-out accepted, the request cannot run out while the test waits
    // for the others to queue up.
    auto& held = request(CSOCKET_KIND_LUT_REQUEST, L"hold.txt", L"a.txt", 300);
    auto& queued1 = request(CSOCKET_KIND_ODR, L"hold.txt", nullptr);
    auto& queued2 = request(CSOCKET_KIND_LUT_RECEIVE, nullptr, L"b.txt");
    start(held);
    send(queued1);
    send(queued2);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto waiting = [&] {
        const auto lines = debugLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::wstring& line) {
            return line.rfind(L"CSOCKET: Waiting for current", 0) == 0;
        });
    };
    // Both conditions are needed before the kill: two log lines show that the thread has taken
    // both later requests, and "HOLD\n" shows that the first is already with the host. Otherwise
    // the statuses below would depend on timing.
    while ((waiting() < 2 || host.received() != "HOLD\n") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(2, waiting());
    ASSERT_TRUE(CSOCKET_stopThread(10000));
    // Keyed by request address, so the order of the three answers does not matter. If one request
    // were answered twice, another would be missing, and its default status 0 would fail the
    // checks.
    std::map<const void*, Response> answered;
    for (int i = 0; i < 3; ++i) {
        const auto response = awaitResponse();
        ASSERT_TRUE(response.has_value()) << "a requester would wait for ever";
        answered[response->request] = *response;
    }
    EXPECT_EQ(-100, answered[&held].status); // the kill result
    EXPECT_EQ(-101, answered[&queued1].status);
    EXPECT_EQ(PMS_MSG_COMM_PUT_DONE, answered[&queued1].type);
    EXPECT_EQ(-101, answered[&queued2].status);
    EXPECT_EQ(PMS_MSG_COMM_GET_DONE, answered[&queued2].type);
    // Both start at 1, so a 0 afterwards must have been written by the call.
    int32_t running = 1, closing = 1;
    CSOCKET_readFlags(&running, &closing);
    EXPECT_EQ(0, running);
    EXPECT_EQ(0, closing);
}

// The two reminder texts of a waiting request.
class ReminderTexts : public DidaruzuDovodoro::LanguageSystringServiceV2 {
public:
    // Any other id yields "other", which would stand out among the reminders heard.
    const wchar_t* getSystring(int32_t id) override {
        return id == 136 ? L"still waiting" : id == 137 ? L"host not reachable" : L"other";
    }
    void loadSystringFile(const wchar_t*) override {}
    void registerListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}
    void unregisterListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}
};

// The thread's clock is the test's; a speech node hears the reminders.
class ContinuousSocketClockTest : public ContinuousSocketTest {
protected:
    void SetUp() override {
        ContinuousSocketTest::SetUp();
        record->systringService = systrings;
        // Runs on the thread under test, which is why reads and clock are atomic. Counting the
        // reads lets at() tell when the thread has seen a new time.
        Vextrel::CommWorkers::tuning().continuousClock = [this] {
            ++reads;
            return clock.load();
        };
        speaker = std::make_unique<surveytest::Speaker>();
    }
    void TearDown() override {
        EXPECT_TRUE(CSOCKET_stopThread(10000));
        speaker.reset();
        ContinuousSocketTest::TearDown();
    }
    // Starts a LUT request the host leaves unanswered, once the host has it.
    void startHeld(TransferHost& host, int32_t timeout) {
        port = host.portText();
        write(ram() + "hold.txt", "HOLD");
        // Set to 0 before the start, so that the times given to at() count from the beginning of
        // the request.
        clock = 0;
        start(request(CSOCKET_KIND_LUT_REQUEST, L"hold.txt", L"answer.txt", timeout));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (host.received() != "HOLD\n" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ("HOLD\n", host.received());
    }
    // Every reminder heard: what the thread asked for before is heard before the test's own mark.
    std::vector<std::string> heard() {
        // The mark is the end of the list: once it has been heard, so has everything asked for
        // earlier. As the speaker keeps the old marks, the wait is for the running total, not for
        // one.
        SPK_VSpeakPszTxt(L"mark", Vextrel::Speak::FLAG_KILLABLE, nullptr);
        EXPECT_TRUE(speaker->waitForCount("^mark$", ++marks)) << speaker->dump();
        std::vector<std::string> reminders;
        for (const std::string& text : speaker->texts())
            if (text != "mark")
                reminders.push_back(text);
        return reminders;
    }
    // Sets the clock, lets a whole tick of the thread run with it, and returns the reminders
    // heard since the request started.
    std::vector<std::string> at(uint32_t ms) {
        clock = ms;
        // Taken after the clock is set, so the next read counted already returns the new time. The
        // second one shows that the thread has moved on past the first, and what it asked for can
        // be collected.
        const int seen = reads;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (reads < seen + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_GE(reads, seen + 2) << "the thread did not look at the clock";
        std::vector<std::string> reminders = heard();
        // heard() returns everything since the speaker was created; the reminders of earlier
        // rounds are cut from the front.
        reminders.erase(reminders.begin(), reminders.begin() + static_cast<std::ptrdiff_t>(heardBefore));
        return reminders;
    }
    // Stops the thread (a current request gets the kill's answer) and forgets what was heard.
    void stopThread(bool current) {
        ASSERT_TRUE(CSOCKET_stopThread(10000));
        if (current) {
            // Takes the kill's answer off the queue, or the next round would mistake it for its
            // own. Pass false when the request has already been answered.
            EXPECT_TRUE(awaitResponse().has_value());
        }
        heardBefore = heard().size();
    }

    std::shared_ptr<ReminderTexts> systrings = std::make_shared<ReminderTexts>();
    std::atomic<uint32_t> clock{0};
    std::atomic<int> reads{0};
    std::unique_ptr<surveytest::Speaker> speaker;
    size_t marks = 0;
    size_t heardBefore = 0;
};

// 0 and 301 are the nearest values outside the range. Whether the host is reachable decides both
// the reminder text and the final status: -105 if it is, -104 if not.
TEST_F(ContinuousSocketClockTest, ATimeOutOutsideOneToThreeHundredSecondsLasts45Seconds) {
    const struct {
        int32_t timeout;
        bool reachable; // once connected
        const char* reminder;
        int32_t status;
    } cases[] = {{0, true, "still waiting", -105}, {301, false, "host not reachable", -104}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        reachable = true;
        // The index of the case gives each round its own log, "0-host.log" and "1-host.log".
        // startHeld() waits for exactly "HOLD\n", which a log from the round before could already
        // contain.
        TransferHost host(root.folder() + std::to_string(&c - cases) + "-", {"csocket", "0"});
        startHeld(host, c.timeout);
        // Changed only now that the host has the request; set earlier, it would make the
        // connection itself fail.
        reachable = c.reachable;
        // The first reminder is due after the default 30 s; the request is still waiting.
        EXPECT_EQ(at(44999), std::vector<std::string>{c.reminder});
        PMS_MSG_HEADER header{};
        // One millisecond before the limit there must be no answer. Peeking leaves the queue as it
        // is for the wait below.
        EXPECT_EQ(PMS_NO_MESSAGE, PMS_peekMessage(commId, &header)) << "timed out early";
        clock = 45000;
        const auto response = awaitResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(c.status, response->status);
        EXPECT_FALSE(fs::exists(ram() + "answer.txt"));
        stopThread(false);
    }
}

TEST_F(ContinuousSocketClockTest, RemindersComeEverySpeakTimeOutWithinItsRange) {
    const struct {
        // The unset case comes first because a setting stays in force for later rounds. 5 is still
        // taken as it is, while 4 and 901 fall outside the range and give the default of 30 s.
        const wchar_t* setting; // null: not set
        uint32_t intervalMs;
    } cases[] = {{nullptr, 30000}, {L"7", 7000}, {L"5", 5000}, {L"4", 30000}, {L"901", 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intervalMs);
        if (c.setting)
            setParam(L"CSocketSpeakTimeout", c.setting);
        TransferHost host(root.folder() + std::to_string(&c - cases) + "-", {"csocket", "0"});
        // 300 s is well beyond the longest time tested, 2 * 30 s, so the request is still waiting
        // at every check.
        startHeld(host, 300);
        // Both edges of two intervals are checked. For "7": nothing at 6999 ms, one reminder at
        // 7000, still one at 13999, two at 14000.
        EXPECT_TRUE(at(c.intervalMs - 1).empty());
        EXPECT_EQ(at(c.intervalMs).size(), 1u);
        EXPECT_EQ(at(2 * c.intervalMs - 1).size(), 1u);
        EXPECT_EQ(at(2 * c.intervalMs), (std::vector<std::string>{"still waiting", "still waiting"}));
        stopThread(true);
    }
}

} // namespace
