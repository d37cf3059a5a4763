// Noise sampling: the result reaches the recognizer service's node, a second start while one runs
// is refused, an abort interrupts it, and an abort the thread ignores ends at its bound.
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"

#include "lib_vextrel/SYSAUDIO/tests/SysaudioTestSupport.h"

#include <gtest/gtest.h>

namespace recog = VextrelApplication::standin::recog;

namespace {

// Gives each test a connected "RecognizerService" node to receive results, and makes sure no
// sampling thread outlives the test.
class NoiseSampleTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("RecognizerService", 64, &service));
    }
    void TearDown() override {
        // A test may leave a sample held by its script. It is released and waited for before the
        // node it reports to is disconnected.
        recog::releaseNoiseSample();
        EXPECT_TRUE(recog::waitForNoiseSampleEnd(std::chrono::seconds(5)));
        // Undoes the 300 ms bound that one test sets, which would otherwise carry over to the
        // next.
        Vextrel::Sysaudio::setNoiseAbortBound(std::chrono::seconds(10));
        SYSMSG_disconnect(service);
        LibraryTest::TearDown();
    }
    // The result of the next 15000 to "RecognizerService".
    int32_t nextResult() {
        PMS_MSG_HEADER header{};
        // Matches none of the result codes, so a message that never arrives cannot pass for a
        // result.
        int32_t result = 12345;
        EXPECT_TRUE(receive(service, header, &result));
        EXPECT_EQ(PMS_RECOG_NOISE_SAMPLE_DONE, header.msgType);
        EXPECT_EQ(sizeof result, header.dataLen);
        return result;
    }
    uint16_t service = PMS_INVALID_ID_NUM;
};

TEST_F(NoiseSampleTest, ResultReachesTheRecognizerService) {
    for (const int32_t scripted : {NOISE_SAMPLE_DONE, NOISE_SAMPLE_FAILED, NOISE_SAMPLE_TIMED_OUT}) {
        recog::Script script;
        script.noiseResult = scripted;
        recog::setScript(script);
        ASSERT_EQ(0, RCG_VsSampleNoise(service));
        EXPECT_EQ(scripted, nextResult());
        // A start while the previous sample still runs is refused, so each round waits for the
        // thread to end.
        ASSERT_TRUE(recog::waitForNoiseSampleEnd(std::chrono::seconds(5)));
    }
    // 0xFFFE: the caller's own node.
    recog::setScript({});
    // The test connected the service node itself, so its own node is the one nextResult reads.
    ASSERT_EQ(0, RCG_VsSampleNoise(PMS_MY_ID_NUM));
    EXPECT_EQ(NOISE_SAMPLE_DONE, nextResult());
}

TEST_F(NoiseSampleTest, ASecondStartIsBusyAndAnAbortInterrupts) {
    recog::Script script;
    script.noiseWaitsForRelease = true;
    recog::setScript(script);
    ASSERT_EQ(0, RCG_VsSampleNoise(service));
    // The abort finds the sample by this name, so the thread must have connected before the test
    // goes on.
    ASSERT_TRUE(waitForNode("V_NOISE_SAMPLE"));
    // Forgets the first start's call, so the empty list below proves that the refused start ran
    // nothing.
    VextrelApplication::standin::clearCalls();
    EXPECT_EQ(-95, RCG_VsSampleNoise(service));
    EXPECT_TRUE(VextrelApplication::standin::callsOf("RECOG_noiseSampleMain").empty());
    EXPECT_TRUE(
        fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"NoiseSample still running..returning V_BUSY."));

    EXPECT_EQ(0, RCG_VsSampleNoiseAbort());
    EXPECT_EQ(NOISE_SAMPLE_INTERRUPTED, nextResult());
    uint16_t id = 0;
    // The name is gone once the abort has returned and the result has arrived.
    EXPECT_NE(PMS_SUCCESS, SYSMSG_getIdFromName("V_NOISE_SAMPLE", &id));
}

TEST_F(NoiseSampleTest, AnAbortTheThreadIgnoresEndsAtTheBound) {
    recog::Script script;
    script.noiseWaitsForRelease = true;
    script.noiseIgnoresAbort = true;
    recog::setScript(script);
    ASSERT_EQ(0, RCG_VsSampleNoise(service));
    ASSERT_TRUE(waitForNode("V_NOISE_SAMPLE"));
    // A short bound keeps the test quick, as the thread ignores the abort until it is released.
    Vextrel::Sysaudio::setNoiseAbortBound(std::chrono::milliseconds(300));
    EXPECT_EQ(-99, RCG_VsSampleNoiseAbort());
    EXPECT_TRUE(
        fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                        L"RCG_VsSampleNoiseAbort: GetNoise process still running after 300 ms, giving up"))
        << fieldDebug->dump();
    // Giving up does not end the sample: its node remains, and once released it still delivers its
    // ordinary result.
    EXPECT_TRUE(waitForNode("V_NOISE_SAMPLE"));
    recog::releaseNoiseSample();
    EXPECT_EQ(NOISE_SAMPLE_DONE, nextResult());
}

TEST_F(NoiseSampleTest, AbortWithoutASampleReturns) {
    EXPECT_EQ(0, RCG_VsSampleNoiseAbort());
    uint16_t id = 0;
    // Repeats the lookup to get the status the log should contain, instead of fixing a number in
    // the test.
    const PMS_STATUS lookup = PMS_getIdFromName("V_NOISE_SAMPLE", &id);
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"RCG_VsSampleNoiseAbort: Error " + std::to_wstring(lookup) +
                                    L" from PMS_getIdFromName for V_NOISE_SAMPLE"))
        << fieldDebug->dump();
}

} // namespace
