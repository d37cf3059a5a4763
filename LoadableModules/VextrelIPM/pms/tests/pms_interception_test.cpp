// Message interception: matching, pass-through, dropping, the switch and the diagnostic setting.
#include "PmsTestSupport.h"

#include <cstring>
#include <string>

using namespace DidaruzuDovodoro;

namespace {

class PmsInterception : public pmstest::PmsFixture {
protected:
    void SetUp() override {
        install(true);
        dest = connect("DEST", 128);
        src = connect("SRC");
    }

    // Sends from SRC to DEST and answers whether the message arrived (and takes it).
    bool delivered(uint16_t type, const char* data = nullptr, uint16_t len = 0) {
        EXPECT_EQ(PMS_SUCCESS, PMS_send(src, dest, type, data, len, 0));
        PMS_MSG_HEADER header{};
        return PMS_receive(dest, &header, nullptr, 0) == PMS_SUCCESS;
    }

    size_t intercepted() const { return logger->countContaining(LOG_LEVEL_INFO, L"intercepted PMS message"); }

    uint16_t dest = 0;
    uint16_t src = 0;
};

} // namespace

TEST_F(PmsInterception, PassThroughLogsAndDeliversAndAPlainRegistrationDrops) {
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, PMS_INVALID_ID_NUM, 5, nullptr, 0, 1));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO,
                            L"PMS::PMS_RegisterMessageToIntercept - registered PMS message: To: "
                            L"DEST, From: , MsgType 5, PassThrough: 1, Data: "));
    PMS_SetInterceptionEnabled(1);
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"PMS::PMS_SetInterceptionEnabled - enabled PMSmessage interception"));
    EXPECT_TRUE(delivered(5));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"PMS::PMS_Send - intercepted PMS message: To: DEST, From: SRC, "
                                            L"MsgType: 5, PassThrough 1, Data: "));
    EXPECT_TRUE(delivered(6)); // another type is not compared

    // Two pass-through matches are both logged.
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, src, 5, nullptr, 0, 1));
    logger->clear();
    EXPECT_TRUE(delivered(5));
    EXPECT_EQ(2u, intercepted());

    // Without pass-through the message is dropped and send still answers success.
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, src, 9, nullptr, 0, 0));
    EXPECT_FALSE(delivered(9));

    // Switched off: kept, but nothing compared; switched on again: working again.
    PMS_SetInterceptionEnabled(0);
    logger->clear();
    EXPECT_TRUE(delivered(9));
    EXPECT_EQ(0u, intercepted());
    PMS_SetInterceptionEnabled(1);
    EXPECT_FALSE(delivered(9));
}

TEST_F(PmsInterception, PatternsCompareAsCStringsOverTheirLength) {
    const struct {
        const char* pattern;
        uint16_t patternLen;
        const char* data;
        uint16_t dataLen;
        bool dropped;
    } cases[] = {
        {"ABC", 3, "ABCDEF", 6, true},  {"ABC", 3, "ABD", 3, false},
        {"ABC", 5, "ABCDEF", 6, false}, // the zero after the pattern is compared
        {"ABC", 5, "ABC", 3, true},     // data end counts as their zero; nothing read beyond
        {"ABC", 3, "AB", 2, false},     {"ABC", 3, nullptr, 0, false}, // no data never match a pattern
        {nullptr, 0, nullptr, 0, true}, {nullptr, 0, "XYZ", 3, true},
    };
    PMS_SetInterceptionEnabled(1);
    uint16_t type = 100;
    for (const auto& c : cases) {
        ++type;
        ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, src, type, c.pattern, c.patternLen, 0));
        // Short data sit at the end of their own block, so an over-read would show under ASan.
        std::unique_ptr<char[]> exact;
        if (c.data) {
            exact.reset(new char[c.dataLen]);
            std::memcpy(exact.get(), c.data, c.dataLen);
        }
        EXPECT_EQ(!c.dropped, delivered(type, exact.get(), c.dataLen))
            << (c.pattern ? c.pattern : "(none)") << "/" << c.patternLen << " vs "
            << (c.data ? c.data : "(none)");
    }

    // A length above 64 keeps 64 bytes of the pattern.
    const std::string longPattern(100, 'P');
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, src, 300, longPattern.c_str(), 100, 1));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"PMS::PMS_RegisterMessageToIntercept - registered PMS message: To: "
                                    L"DEST, From: SRC, MsgType 300, PassThrough: 1, Data: " +
                                        std::wstring(64, L'P')));
    const std::string data = std::string(64, 'P') + "QQ";
    EXPECT_TRUE(delivered(300, data.c_str(), static_cast<uint16_t>(data.size())));
    EXPECT_EQ(1u, logger->countContaining(LOG_LEVEL_INFO, L"MsgType: 300, PassThrough 1"));
}

TEST_F(PmsInterception, UnresolvedNodesAreRefusedOrDelivered) {
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_RegisterMessageToIntercept(999, PMS_INVALID_ID_NUM, 1, nullptr, 0, 0));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN,
                            L"PMS::PMS_RegisterMessageToIntercept - Unable to resolve destination ID"));
    EXPECT_EQ(PMS_SOFTWARE_ERROR, PMS_RegisterMessageToIntercept(dest, 999, 1, nullptr, 0, 0));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"PMS::PMS_RegisterMessageToIntercept - Unable to resolve source ID"));
    PMS_SetInterceptionEnabled(1);
    EXPECT_TRUE(delivered(1)); // nothing was registered

    // A sender without a node matches an any-source registration but is delivered.
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, PMS_INVALID_ID_NUM, 2, nullptr, 0, 0));
    PMS_STATUS sent = 0;
    {
        pmstest::TestThread unconnected("pms-anon",
                                        [&] { sent = PMS_send(PMS_MY_ID_NUM, dest, 2, nullptr, 0, 0); });
    }
    EXPECT_EQ(PMS_SUCCESS, sent);
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_SUCCESS, PMS_receive(dest, &header, nullptr, 0));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"PMS::PMS_Send - Unable to resolve source ID"));
}

TEST_F(PmsInterception, DeregisterRemovesTheOldestMatchAndReportsAVanishedDestination) {
    PMS_SetInterceptionEnabled(1);
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, PMS_INVALID_ID_NUM, 4, "AB", 2, 0));
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, src, 4, "AB", 2, 0));
    // Matched like a message: the specific source also removes the older any-source one first.
    EXPECT_EQ(PMS_SUCCESS, PMS_DeregisterMessageToIntercept(dest, src, 4, "ABX", 3));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO,
                            L"PMS::PMS_DeregisterMessageToIntercept - deregistered PMS message: "
                            L"To: DEST, From: , MsgType: 4, Data: AB"));
    EXPECT_FALSE(delivered(4, "AB", 2));
    EXPECT_EQ(PMS_SUCCESS, PMS_DeregisterMessageToIntercept(dest, src, 4, "AB", 2));
    EXPECT_TRUE(delivered(4, "AB", 2));
    EXPECT_EQ(PMS_SUCCESS, PMS_DeregisterMessageToIntercept(dest, src, 4, "AB", 2)); // none left

    const uint16_t gone = connect("GONE");
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(gone, PMS_INVALID_ID_NUM, 8, nullptr, 0, 0));
    ASSERT_EQ(PMS_SUCCESS, PMS_disconnect(gone));
    EXPECT_EQ(PMS_BAD_ID_ERR, PMS_DeregisterMessageToIntercept(gone, src, 8, nullptr, 0));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN,
                            L"PMS::PMS_DeregisterMessageToIntercept - Unable to resolve destination ID"));
    EXPECT_EQ(PMS_SUCCESS, PMS_DeregisterMessageToIntercept(gone, src, 8, nullptr, 0)); // it was removed
}

using PmsWithoutInterceptionSetting = pmstest::PmsFixture;

TEST_F(PmsWithoutInterceptionSetting, InterceptionStaysOffWithoutTheDiagnosticSetting) {
    const uint16_t dest = connect("DEST");
    ASSERT_EQ(PMS_SUCCESS, PMS_RegisterMessageToIntercept(dest, PMS_INVALID_ID_NUM, 3, nullptr, 0, 0));
    PMS_SetInterceptionEnabled(1);
    EXPECT_TRUE(logger->has(
        LOG_LEVEL_WARN,
        L"PMS::PMS_SetInterceptionEnabled - message interception is not allowed by configuration"));
    EXPECT_EQ(PMS_SUCCESS, PMS_send(dest, dest, 3, nullptr, 0, 0));
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_SUCCESS, PMS_receive(dest, &header, nullptr, 0));
}
