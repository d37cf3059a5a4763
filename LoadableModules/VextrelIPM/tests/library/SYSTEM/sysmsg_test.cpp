// SYSMSG over a real PMS service: peek leaves the message queued, the lookup with retries pauses
// through the injected wait, and every call answers 10 at once without the service.
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr uint32_t BOUND_MS = 5000;

class SysmsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    }
    void TearDown() override {
        Vextrel::Sysmsg::setRetryPause({});
        DidaruzuDovodoro::setPmsService(nullptr);
    }
};

TEST_F(SysmsgTest, PeekShowsTheNextMessageAndLeavesItForReceive) {
    uint16_t me = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("SYSMSG_TEST", 64, &me));

    PMS_MSG_HEADER header;
    std::memset(&header, 0xAB, sizeof header);
    PMS_MSG_HEADER untouched = header;
    EXPECT_EQ(PMS_NO_MESSAGE, SYSMSG_peek(me, &header));
    EXPECT_EQ(0, std::memcmp(&untouched, &header, sizeof header));

    const char data[] = "abc";
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_send(PMS_MY_ID_NUM, me, 31002, data, sizeof data, PMS_PRIORITY_MEDIUM));
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_peek(me, &header));
    EXPECT_EQ(31002, header.msgType);
    EXPECT_EQ(sizeof data, header.dataLen);
    EXPECT_EQ(PMS_SUCCESS, SYSMSG_peek(me, &header));

    char received[64] = {};
    PMS_MSG_HEADER taken{};
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_receive(me, &taken, received, 0));
    EXPECT_EQ(31002, taken.msgType);
    EXPECT_EQ(me, taken.srcPmsId);
    EXPECT_STREQ("abc", received);
    EXPECT_EQ(PMS_NO_MESSAGE, SYSMSG_peek(me, &header));
    // Milliseconds, not tenths: a 1 ms receive on an empty queue is a time-out.
    EXPECT_EQ(PMS_NO_MESSAGE, SYSMSG_receive(me, &taken, received, 1));
    EXPECT_EQ(PMS_SUCCESS, SYSMSG_disconnect(me));
}

TEST_F(SysmsgTest, WaitForIdFromNameLooksAgainAfterEachPause) {
    OSIL::Event connectNow(true, false), connected(true, false), leave(true, false);
    testsupport::TestThread late("Late node", [&] {
        if (!connectNow.waitForSingle(BOUND_MS))
            return;
        uint16_t id = 0;
        SYSMSG_connect("LATE_NODE", 16, &id);
        connected.set();
        leave.waitForSingle(BOUND_MS);
        SYSMSG_disconnect(id);
    });

    std::vector<uint32_t> pauses;
    Vextrel::Sysmsg::setRetryPause([&](uint32_t ms) {
        pauses.push_back(ms);
        if (pauses.size() == 2) {
            connectNow.set();
            connected.waitForSingle(BOUND_MS);
        }
    });

    // No retries: one lookup, no pause.
    uint16_t id = PMS_INVALID_ID_NUM;
    EXPECT_NE(PMS_SUCCESS, SYSMSG_waitForIdFromName("LATE_NODE", &id, 0));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(PMS_INVALID_ID_NUM, id);

    // The node connects during the second pause: found by the third lookup.
    EXPECT_EQ(PMS_SUCCESS, SYSMSG_waitForIdFromName("LATE_NODE", &id, 3));
    EXPECT_EQ((std::vector<uint32_t>{1000, 1000}), pauses);
    uint16_t direct = PMS_INVALID_ID_NUM;
    EXPECT_EQ(PMS_SUCCESS, SYSMSG_getIdFromName("LATE_NODE", &direct));
    EXPECT_EQ(direct, id);
    EXPECT_EQ(PMS_SUCCESS, SYSMSG_waitForIdFromName("LATE_NODE", nullptr, 0));

    // A name that never appears: every retry is used and the last status returned.
    pauses.clear();
    EXPECT_NE(PMS_SUCCESS, SYSMSG_waitForIdFromName("NEVER_THERE", &id, 2));
    EXPECT_EQ(2u, pauses.size());
    leave.set();
}

TEST_F(SysmsgTest, WithoutThePmsServiceEveryCallAnswersTenAtOnce) {
    DidaruzuDovodoro::setPmsService(nullptr);
    std::atomic<int> pauses{0};
    Vextrel::Sysmsg::setRetryPause([&](uint32_t) { ++pauses; });
    uint16_t id = 0;
    PMS_MSG_HEADER header{};
    char data[8];
    EXPECT_EQ(PMS_SOFTWARE_ERROR, SYSMSG_connect("X", 8, &id));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, SYSMSG_getIdFromName("X", &id));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, SYSMSG_peek(1, &header));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, SYSMSG_receive(1, &header, data, PMS_WAIT_FOREVER));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, SYSMSG_send(PMS_INVALID_ID_NUM, 1, 1, nullptr, 0, 0));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, SYSMSG_disconnect(1));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, SYSMSG_waitForIdFromName("X", &id, 2));
    EXPECT_EQ(2, pauses);
}

} // namespace
