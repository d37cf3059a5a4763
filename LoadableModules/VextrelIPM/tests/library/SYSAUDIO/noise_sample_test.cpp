// Noise sampling: the engine's prompting thread started for the recognizer service's node (with
// no recognizer it fails at once, and the failure reaches the node), a second start refused while
// "V_NOISE_SAMPLE" exists, and the abort's message to that node, its wait for the node to go and
// the bound of that wait, with the test holding the node.
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/recognit/service/NOISESAMPPROMPT.h"

#include "LoadableModules/VextrelIPM/tests/library/SYSAUDIO/SysaudioTestSupport.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr const char* NOISE_NODE = "V_NOISE_SAMPLE";

class NoiseSampleTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(RECOG_INVALID_HANDLE, RECOG_getRecognizer());
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("RecognizerService", 64, &service));
    }
    void TearDown() override {
        if (peer.joinable())
            peer.join();
        if (sampleNode != PMS_INVALID_ID_NUM)
            SYSMSG_disconnect(sampleNode);
        EXPECT_TRUE(waitForNode(NOISE_NODE, false));
        Vextrel::Sysaudio::setNoiseAbortBound(std::chrono::seconds(10));
        SYSMSG_disconnect(service);
        LibraryTest::TearDown();
    }
    // The result of the next 15000 to the node.
    int32_t nextResult(uint16_t node) {
        PMS_MSG_HEADER header{};
        int32_t result = 12345;
        EXPECT_TRUE(receive(node, header, &result));
        EXPECT_EQ(PMS_RECOG_NOISE_SAMPLE_DONE, header.msgType);
        EXPECT_EQ(sizeof result, header.dataLen);
        return result;
    }
    // The test holds "V_NOISE_SAMPLE" as a running sample would.
    void holdSampleNode() { ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect(NOISE_NODE, 1496, &sampleNode)); }
    // A sample that takes the next message and, when it is the abort, ends (leaves the node).
    void endOnAbort() {
        peer = std::thread([this] {
            PMS_MSG_HEADER header{};
            unsigned char data[16] = {};
            if (receive(sampleNode, header, data))
                received = header.msgType;
            if (received == PMS_RECOG_NOISE_SAMPLE_ABORT)
                SYSMSG_disconnect(std::exchange(sampleNode, PMS_INVALID_ID_NUM));
        });
    }

    uint16_t service = PMS_INVALID_ID_NUM;
    uint16_t sampleNode = PMS_INVALID_ID_NUM;
    std::thread peer;
    std::atomic<uint16_t> received{0};
};

TEST_F(NoiseSampleTest, TheSamplersOutcomeReachesTheReplyNode) {
    // Without a recognizer the sampler cannot start: the failure is reported, and the thread's
    // node goes so that the next sample may start.
    ASSERT_EQ(0, RCG_VsSampleNoise(service));
    EXPECT_EQ(NOISE_SAMPLE_FAILED, nextResult(service));
    ASSERT_TRUE(waitForNode(NOISE_NODE, false));
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Get Noise failed")) << fieldDebug->dump();

    // 0xFFFE: the caller's own node.
    uint16_t own = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, PMS_getMyId(&own));
    ASSERT_EQ(0, RCG_VsSampleNoise(PMS_MY_ID_NUM));
    EXPECT_EQ(NOISE_SAMPLE_FAILED, nextResult(own));
}

TEST_F(NoiseSampleTest, ASecondStartIsBusyAndAnAbortWaitsForTheSampleToEnd) {
    ASSERT_NO_FATAL_FAILURE(holdSampleNode());
    EXPECT_EQ(-95, RCG_VsSampleNoise(service));
    EXPECT_TRUE(
        fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"NoiseSample still running..returning V_BUSY."));
    // No thread was started: nothing answers the service.
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_peekMessage(service, &header));

    endOnAbort();
    EXPECT_EQ(0, RCG_VsSampleNoiseAbort());
    // The abort returned only once the node had gone.
    uint16_t id = 0;
    EXPECT_NE(PMS_SUCCESS, SYSMSG_getIdFromName(NOISE_NODE, &id));
    peer.join();
    EXPECT_EQ(PMS_RECOG_NOISE_SAMPLE_ABORT, received.load());
}

TEST_F(NoiseSampleTest, AnAbortTheSampleIgnoresEndsAtTheBound) {
    ASSERT_NO_FATAL_FAILURE(holdSampleNode());
    Vextrel::Sysaudio::setNoiseAbortBound(std::chrono::milliseconds(300));
    EXPECT_EQ(-99, RCG_VsSampleNoiseAbort());
    EXPECT_TRUE(
        fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                        L"RCG_VsSampleNoiseAbort: GetNoise process still running after 300 ms, giving up"))
        << fieldDebug->dump();
    // The abort was delivered all the same.
    PMS_MSG_HEADER header{};
    unsigned char data[16] = {};
    ASSERT_TRUE(receive(sampleNode, header, data));
    EXPECT_EQ(PMS_RECOG_NOISE_SAMPLE_ABORT, header.msgType);
}

TEST_F(NoiseSampleTest, AbortWithoutASampleReturns) {
    EXPECT_EQ(0, RCG_VsSampleNoiseAbort());
    uint16_t id = 0;
    const PMS_STATUS lookup = PMS_getIdFromName(NOISE_NODE, &id);
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"RCG_VsSampleNoiseAbort: Error " + std::to_wstring(lookup) +
                                    L" from PMS_getIdFromName for V_NOISE_SAMPLE"))
        << fieldDebug->dump();
}

} // namespace
