// PMS through its C interface: statuses, ids, names, priorities, time-outs, parking, shutdown.
#include "PmsTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

extern "C" unsigned pmsHeaderCheckRoundTrip(void);

using namespace DidaruzuDovodoro;
using pmstest::PmsFixture;
using pmstest::TestThread;

namespace {

// Records the time-out each receive reaches the service with.
class RecordingPmsService : public PmsServiceV1 {
public:
    PMS_STATUS connect(const wchar_t*, uint16_t, uint16_t*) override { return PMS_SUCCESS; }
    PMS_STATUS disconnect(uint16_t) override { return PMS_SUCCESS; }
    PMS_STATUS getIdFromName(const wchar_t*, uint16_t*) override { return PMS_SUCCESS; }
    PMS_STATUS getNameFromId(uint16_t, wchar_t*) override { return PMS_SUCCESS; }
    PMS_STATUS getMyId(uint16_t*) override { return PMS_SUCCESS; }
    PMS_STATUS peekMessage(uint16_t, PMS_MSG_HEADER*, uint32_t timeoutMs) override {
        timeouts.push_back(timeoutMs);
        return PMS_NO_MESSAGE;
    }
    PMS_STATUS send(uint16_t, uint16_t, uint16_t, const void*, uint16_t, uint16_t) override {
        throw std::runtime_error("service failure");
    }
    PMS_STATUS sendToName(uint16_t, const wchar_t*, uint16_t, const void*, uint16_t, uint16_t) override {
        return PMS_SUCCESS;
    }
    PMS_STATUS receive(uint16_t, PMS_MSG_HEADER*, void*, uint32_t timeoutMs) override {
        timeouts.push_back(timeoutMs);
        return PMS_NO_MESSAGE;
    }
    PMS_STATUS registerMessageToIntercept(uint16_t, uint16_t, uint16_t, const char*, uint16_t,
                                          bool) override {
        return PMS_SUCCESS;
    }
    PMS_STATUS deregisterMessageToIntercept(uint16_t, uint16_t, uint16_t, const char*, uint16_t) override {
        return PMS_SUCCESS;
    }
    void setInterceptionEnabled(bool) override {}
    void stopWaiters() override {}
    int32_t park(const std::any&) override { return 0; }
    std::any unpark(int32_t, bool) override { return {}; }

    std::vector<uint32_t> timeouts;
};

template <class F> std::string thrownText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(PmsWithoutService, EveryFunctionAnswersSoftwareErrorAndNullOutPointersComeFirst) {
    setPmsService(nullptr);
    uint16_t id = 0;
    PMS_MSG_HEADER header{};
    wchar_t name[PMS_MAX_NAME_LEN + 1];
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_connect("A", 1, &id));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_connect(L"A", 1, &id));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_getIdFromName("A", &id));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_getIdFromName(L"A", &id));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_getMyId(&id));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_disconnect(1));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_getNameFromId(1, name));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_peekMessage(1, &header));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_peekMessageWait(1, &header, 5));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_send(1, 2, 3, nullptr, 0, 0));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_receive(1, &header, nullptr, 1));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_receiveRaw(1, &header, nullptr, 1));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_RegisterMessageToIntercept(1, 2, 3, "x", 1, 1));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_DeregisterMessageToIntercept(1, 2, 3, "x", 1));
    PMS_SetInterceptionEnabled(1);
    PMS_shutdown();

    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_connect("A", 1, nullptr));
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_connect(L"A", 1, nullptr));
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_getIdFromName("A", nullptr));
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_getIdFromName(L"A", nullptr));
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_getMyId(nullptr));

    EXPECT_EQ("PMS_Park no PmsService", thrownText([] { PMS_Park(std::any(1)); }));
    EXPECT_EQ("PMS_Unpark no PmsService", thrownText([] { PMS_Unpark(5000, false); }));
}

TEST(PmsWithoutService, ReceiveTimeOutsAreScaledFromTenthsAndSaturate) {
    auto recording = std::make_shared<RecordingPmsService>();
    setPmsService(recording);
    PMS_MSG_HEADER header{};
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0, 0},
        {30, 3000},
        {42949672, 4294967200u},
        {42949673, 0xFFFFFFFEu}, // would wrap to 4 ms
        {0xFFFFFFFEu, 0xFFFFFFFEu},
        {PMS_WAIT_FOREVER, PMS_WAIT_FOREVER},
    };
    for (const auto& [tenths, ms] : cases)
        PMS_receive(PMS_MY_ID_NUM, &header, nullptr, tenths);
    PMS_receiveRaw(PMS_MY_ID_NUM, &header, nullptr, 30);
    PMS_peekMessage(1, &header);
    PMS_peekMessageWait(1, &header, 30);
    std::vector<uint32_t> expected;
    for (const auto& c : cases)
        expected.push_back(c.second);
    expected.insert(expected.end(), {30, 0, 30});
    EXPECT_EQ(expected, recording->timeouts);

    // A service that throws reaches C callers as a status.
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_send(1, 2, 3, nullptr, 0, 0));
    setPmsService(nullptr);
}

TEST_F(PmsFixture, ConnectHandsOutIdsInOrderAndChecksNames) {
    EXPECT_EQ(1, connect("V_DIALOG"));
    EXPECT_EQ(2, connect("V_COMM"));
    EXPECT_EQ(PMS_SUCCESS, PMS_disconnect(2));
    EXPECT_EQ(3, connect("V_SPEAK")); // fresh ids before reuse

    uint16_t id = 0;
    EXPECT_EQ(PMS_SUCCESS, PMS_getIdFromName(L"v_dialog", &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(PMS_SUCCESS, PMS_getIdFromName("V_Speak", &id));
    EXPECT_EQ(3, id);
    EXPECT_EQ(PMS_NAME_ERR, PMS_getIdFromName("V_COMM", &id));
    EXPECT_EQ(PMS_INVALID_ID_NUM, id);

    const struct {
        const wchar_t* name;
        PMS_STATUS status;
    } names[] = {
        {L"ABCDEFGHIJKLMNOPQRST", PMS_SUCCESS},        // 20 characters
        {L"ABCDEFGHIJKLMNOPQRSTU", PMS_PARAMETER_ERR}, // 21
        {L"V_DIALOG", PMS_NAME_ERR},
        {L"v_speak", PMS_NAME_ERR},
        {L"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
         L"\U0001F600",
         PMS_SUCCESS}, // 20 UTF-16 units
        {L"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
         L"\U0001F600x",
         PMS_PARAMETER_ERR}, // 21 UTF-16 units in 11 characters
        {nullptr, PMS_PARAMETER_ERR},
    };
    for (const auto& c : names)
        EXPECT_EQ(c.status, PMS_connect(c.name, 8, &id)) << (c.name ? OSIL::narrow(c.name) : "(null)");
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_connect(static_cast<const char*>(nullptr), 8, &id));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"PMS_Connect failure. Name already in use"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Connect failure. Invalid parameter specified"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Connect: name = V_DIALOG maxMessageLen = 64"));

    wchar_t name[PMS_MAX_NAME_LEN + 1] = L"junk";
    EXPECT_EQ(PMS_SUCCESS, PMS_getNameFromId(4, name));
    EXPECT_STREQ(L"ABCDEFGHIJKLMNOPQRST", name);
    EXPECT_EQ(PMS_BAD_ID_ERR, PMS_getNameFromId(2, name));
    EXPECT_STREQ(L"", name);
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_getNameFromId(1, nullptr));
}

TEST_F(PmsFixture, IdsAreReusedOnlyAfterTheFreshOnesRunOut) {
    uint16_t id = 0;
    for (unsigned n = 1; n <= 0xFFFC; ++n) {
        ASSERT_EQ(PMS_SUCCESS, PMS_connect(std::to_wstring(n).c_str(), 0, &id));
        ASSERT_EQ(n, id);
    }
    EXPECT_EQ(PMS_NO_EMPTY_SLOTS_ERR, PMS_connect(L"full", 0, &id));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"PMS_Connect failure. No empty slots"));
    EXPECT_EQ(PMS_SUCCESS, PMS_disconnect(500));
    EXPECT_EQ(PMS_SUCCESS, PMS_disconnect(7));
    EXPECT_EQ(PMS_SUCCESS, PMS_connect(L"again", 0, &id));
    EXPECT_EQ(7, id); // the most recently freed id first
    EXPECT_EQ(PMS_SUCCESS, PMS_connect(L"once more", 0, &id));
    EXPECT_EQ(500, id);
    EXPECT_EQ(PMS_NO_EMPTY_SLOTS_ERR, PMS_connect(L"full", 0, &id));
}

TEST_F(PmsFixture, OwnIdIsTheFirstNodeAThreadConnectedUntilItDisconnects) {
    const uint16_t first = connect("FIRST");
    const uint16_t second = connect("SECOND");
    uint16_t id = 0;
    EXPECT_EQ(PMS_SUCCESS, PMS_getMyId(&id));
    EXPECT_EQ(first, id);
    EXPECT_EQ(PMS_SUCCESS, PMS_disconnect(second));
    EXPECT_EQ(PMS_BAD_ID_ERR, PMS_getMyId(&id));
    EXPECT_EQ(PMS_INVALID_ID_NUM, id);
    EXPECT_EQ(PMS_BAD_ID_ERR, PMS_disconnect(second));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Bad ID Error in PMS_disconnect()"));
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_disconnect(PMS_INVALID_ID_NUM));
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_disconnect(PMS_MY_ID_NUM)); // no own id any more

    // Another thread has its own own id.
    uint16_t otherOwn = 0;
    PMS_STATUS otherStatus = 0;
    {
        TestThread other("pms-other", [&] {
            uint16_t mine = 0;
            PMS_connect("OTHER", 4, &mine);
            otherStatus = PMS_getMyId(&otherOwn);
        });
    }
    EXPECT_EQ(PMS_SUCCESS, otherStatus);
    EXPECT_NE(first, otherOwn);
    EXPECT_EQ(PMS_BAD_ID_ERR, PMS_getMyId(&id));
}

TEST_F(PmsFixture, HigherPrioritiesOvertakeAndEqualOnesKeepTheirOrder) {
    const uint16_t me = connect("ME");
    const struct { uint16_t type, priority; } sent[] = {{1, 0}, {2, 2}, {3, 1}, {4, 0}, {5, 2}, {6, 1}};
    for (const auto& m : sent)
        ASSERT_EQ(PMS_SUCCESS, PMS_send(PMS_MY_ID_NUM, me, m.type, nullptr, 0, m.priority));
    std::vector<uint16_t> order;
    PMS_MSG_HEADER header{};
    while (PMS_receive(PMS_MY_ID_NUM, &header, nullptr, 0) == PMS_SUCCESS)
        order.push_back(header.msgType);
    EXPECT_EQ((std::vector<uint16_t>{2, 5, 3, 6, 1, 4}), order);
}

TEST_F(PmsFixture, SendChecksItsArgumentsAndTheDestination) {
    const uint16_t dest = connect("DEST", 4);
    const char data[] = "12345";
    const struct {
        uint16_t dest;
        const void* data;
        uint16_t len, priority;
        PMS_STATUS status;
    } cases[] = {
        {dest, data, 0, 0, PMS_PARAMETER_ERR},    {dest, nullptr, 5, 0, PMS_PARAMETER_ERR},
        {dest, nullptr, 0, 3, PMS_PARAMETER_ERR}, {PMS_INVALID_ID_NUM, nullptr, 0, 0, PMS_PARAMETER_ERR},
        {dest, data, 5, 0, PMS_MSG_TOO_LONG_ERR}, {999, nullptr, 0, 0, PMS_BAD_ID_ERR},
        {dest, data, 4, 2, PMS_SUCCESS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, PMS_send(dest, c.dest, 9, c.data, c.len, c.priority)) << c.dest << "/" << c.len;
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"PmsServiceImpl::send returning PMS_PARAMETER_ERR"));

    PMS_MSG_HEADER header{};
    char received[4] = {};
    EXPECT_EQ(PMS_SUCCESS, PMS_receive(dest, &header, received, 0));
    EXPECT_EQ(0, std::memcmp(received, "1234", 4));
    EXPECT_EQ(4, header.dataLen);
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_receive(dest, &header, received, 0)); // the refused ones were not queued

    // A thread without a node sends as the invalid id, and cannot send to itself.
    PMS_STATUS toOther = 0, toItself = 0;
    {
        TestThread unconnected("pms-unconnected", [&] {
            toOther = PMS_send(PMS_MY_ID_NUM, dest, 10, nullptr, 0, 0);
            toItself = PMS_send(PMS_MY_ID_NUM, PMS_MY_ID_NUM, 10, nullptr, 0, 0);
        });
    }
    EXPECT_EQ(PMS_SUCCESS, toOther);
    EXPECT_EQ(PMS_PARAMETER_ERR, toItself);
    EXPECT_EQ(PMS_SUCCESS, PMS_receive(dest, &header, nullptr, 0));
    EXPECT_EQ(PMS_INVALID_ID_NUM, header.srcPmsId);
    EXPECT_EQ(dest, header.destPmsId);
}

TEST_F(PmsFixture, PeekLeavesTheMessageAndReceiveTakesIt) {
    const uint16_t me = connect("ME");
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_peekMessage(me, &header));
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_receive(me, &header, nullptr, 0));
    ASSERT_EQ(PMS_SUCCESS, PMS_send(PMS_MY_ID_NUM, PMS_MY_ID_NUM, 42, "hi", 2, 1));
    for (int i = 0; i < 2; ++i) {
        PMS_MSG_HEADER peeked{};
        EXPECT_EQ(PMS_SUCCESS, PMS_peekMessageWait(me, &peeked, 10));
        EXPECT_EQ(42, peeked.msgType);
        EXPECT_EQ(me, peeked.srcPmsId);
        EXPECT_EQ(1, peeked.priority);
    }
    EXPECT_EQ(PMS_SUCCESS, PMS_receive(me, &header, nullptr, 0));
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_peekMessage(me, &header));

    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_receive(me, nullptr, nullptr, 0));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"NULL pointer passed for PMS header"));
    EXPECT_EQ(PMS_PARAMETER_ERR, PMS_receive(PMS_INVALID_ID_NUM, &header, nullptr, 0));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Invalid PMS Id specified 65535"));
    EXPECT_EQ(PMS_BAD_ID_ERR, PMS_receive(777, &header, nullptr, 0));
    EXPECT_EQ(PMS_BAD_ID_ERR, PMS_peekMessageWait(777, &header, 10));
}

TEST_F(PmsFixture, ATimedReceiveEndsWithNoMessageAfterItsTimeOut) {
    const uint16_t me = connect("ME");
    PMS_MSG_HEADER header{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_receiveRaw(me, &header, nullptr, 30));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(30));
    EXPECT_LT(waited, std::chrono::seconds(3)); // milliseconds, not tenths
}

TEST_F(PmsFixture, AWaitingReceiverGetsTheMessageSentFromAnotherThread) {
    const uint16_t me = connect("RECEIVER", 16);
    {
        TestThread sender("pms-sender", [&] {
            // Sends only once the receiver waits, so the wake-up is what is tested.
            EXPECT_TRUE(waitForReceivers(1));
            uint16_t id = 0;
            PMS_connect("SENDER", 0, &id);
            PMS_send(PMS_MY_ID_NUM, me, 7, "payload", 7, 0);
        });
        PMS_MSG_HEADER header{};
        char data[16] = {};
        ASSERT_EQ(PMS_SUCCESS, PMS_receive(me, &header, data, PMS_WAIT_FOREVER));
        EXPECT_EQ(7, header.msgType);
        EXPECT_EQ(std::string("payload"), std::string(data, header.dataLen));
    }
}

TEST_F(PmsFixture, ShutdownWakesAWaitingReceiverAndLaterCallsFindNoService) {
    const uint16_t me = connect("RECEIVER");
    const int32_t token = PMS_Park(std::any(std::string("parked")));
    PMS_STATUS waited = 0;
    {
        TestThread receiver("pms-receiver", [&] {
            PMS_MSG_HEADER header{};
            waited = PMS_receive(me, &header, nullptr, PMS_WAIT_FOREVER);
        });
        ASSERT_TRUE(waitForReceivers(1));
        PMS_shutdown();
    }
    EXPECT_EQ(PMS_SOFTWARE_ERROR, waited);
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_receive(me, &header, nullptr, 1));
    EXPECT_EQ("PMS_Unpark no PmsService", thrownText([&] { PMS_Unpark(token, false); }));

    // The service itself refuses to wait from now on, and its parked values are gone.
    EXPECT_EQ(PMS_SOFTWARE_ERROR, service->receive(me, &header, nullptr, PMS_WAIT_FOREVER));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, service->receive(me, &header, nullptr, 0));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Error incrementing m_numNodesWaiting."));
    EXPECT_EQ("DidaruzuDovodoro::PmsServiceImpl::unpark invalid token passed",
              thrownText([&] { service->unpark(token, false); }));
    uint16_t id = 0;
    EXPECT_EQ(PMS_SUCCESS, service->connect(L"STILL", 0, &id));
}

TEST_F(PmsFixture, ParkTokensCountUpFromFiveThousandAndKeepLeavesTheValue) {
    const int32_t first = PMS_Park(std::any(std::make_shared<int>(11)));
    const int32_t second = PMS_Park(std::any(std::string("two")));
    EXPECT_EQ(5000, first);
    EXPECT_EQ(5001, second);
    EXPECT_EQ(11, *std::any_cast<std::shared_ptr<int>>(PMS_Unpark(first, true)));
    EXPECT_EQ(11, *std::any_cast<std::shared_ptr<int>>(PMS_Unpark(first, false)));
    EXPECT_EQ("DidaruzuDovodoro::PmsServiceImpl::unpark invalid token passed",
              thrownText([&] { PMS_Unpark(first, false); }));
    EXPECT_THROW(PMS_Unpark(first, false), std::invalid_argument);

    // A typed take of the wrong type leaves the value parked for its owner.
    EXPECT_THROW(PMS_UnparkAs<std::shared_ptr<int>>(second), std::bad_any_cast);
    EXPECT_EQ("two", PMS_UnparkAs<std::string>(second));
    EXPECT_THROW(PMS_Unpark(second, true), std::invalid_argument);
    EXPECT_EQ(5002, PMS_Park(std::any(3)));
}

TEST_F(PmsFixture, TheCNamesWork) {
    EXPECT_EQ(77u, pmsHeaderCheckRoundTrip());
}

TEST_F(PmsFixture, SendToNameFindsTheNodeIgnoringCase) {
    const uint16_t dest = connect("V_TRAIN");
    EXPECT_EQ(PMS_SUCCESS, service->sendToName(PMS_INVALID_ID_NUM, L"v_train", 14002, nullptr, 0, 0));
    EXPECT_EQ(PMS_NAME_ERR, service->sendToName(PMS_INVALID_ID_NUM, L"V_NONE", 1, nullptr, 0, 0));
    EXPECT_EQ(PMS_PARAMETER_ERR, service->sendToName(PMS_INVALID_ID_NUM, nullptr, 1, nullptr, 0, 0));
    PMS_MSG_HEADER header{};
    ASSERT_EQ(PMS_SUCCESS, PMS_receive(dest, &header, nullptr, 0));
    EXPECT_EQ(14002, header.msgType);
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_receive(dest, &header, nullptr, 0));
}
