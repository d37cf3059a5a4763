// The tracker fed as the decoder thread feeds it: the hints of each recognition request, then the
// word results the decoder reports for the utterance it decoded over a loop grammar of digits.
#include "lib_vextrel/recognit/decoder/tests/DecoderResultsTestSupport.h"
#include "lib_vextrel/recognit/wer/WER.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <string>
#include <vector>

namespace {

using namespace decodertest;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("wer-decoder-registry");

class WerDecoderTest : public DecoderResultsTest {
protected:
    void SetUp() override {
        DecoderResultsTest::SetUp();
        addSilence();
        addWord("1", 5);
        addWord("2", 10);
        addWord("3", 15);
        addWord("4", 20);
        loop = makeLoop({"&SIL", "1", "2", "3", "4"});
        // A whole instance has its own tracker; a bare instance record gets one here.
        if (recog->wordErrorRates == nullptr) {
            ASSERT_EQ(WER_init(recog), RECOG_SUCCESS);
        }
        tracker = recog->wordErrorRates;
    }
    void TearDown() override {
        EXPECT_EQ(WER_shutdown(recog), RECOG_SUCCESS);
        DecoderResultsTest::TearDown();
    }

    // One recognition request with its hints, the utterance decoded from frame `offset` of the
    // input on, and its reported word results handed on in order.
    void utterance(const std::vector<std::string>& hints, const std::vector<FEVQ_FRAME>& frames,
                   uint32_t offset) {
        ASSERT_EQ(WER_onInitHint(recog, &hints, loop->firstNode, 0, false), RECOG_SUCCESS);
        online()->iUttFrameOffset = static_cast<int32_t>(offset);
        // Every frame 24 dB above the background (and below the search's reference level).
        online()->currentFrame.fNoiseSubtractedEnergy = 64.0f;
        online()->currentFrame.fBackgroundEnergy = 40.0f;
        decodeWithHints(loop, frames, hints);
        for (int32_t i = 0; i < online()->i32ResultCount; ++i) {
            const RECOG_WORD_RESULT& w = online()->aWordResults[i];
            if (!w.bReported)
                continue;
            ASSERT_EQ(WER_onReportRecognition(recog, &w), RECOG_SUCCESS);
        }
    }
    const WER_WORD_STATS* stats(const std::string& text) {
        return WER_findWordStats(tracker, words.at(text));
    }

    RECOG_GRAMMAR loop = nullptr;
    WER_TRACKER* tracker = nullptr;
};

TEST_F(WerDecoderTest, DecodedUtterancesAreCountedAgainstTheirHints) {
    // "1 2" said for the hint "12": a match of both words.
    utterance({"12"}, stream({{0, 5}, {5, 12}, {10, 12}, {0, 6}}), 1000);
    ASSERT_EQ(tracker->recognitions.size(), 2u);
    EXPECT_EQ(tracker->recognitions[0].word, words["1"]);
    EXPECT_EQ(tracker->recognitions[0].startFrame, 1005u);
    EXPECT_EQ(tracker->utteranceStartFrame, 1005u);

    // "1 3" said for the hint "12": one substitution, counted when the next request comes.
    utterance({"12"}, stream({{0, 5}, {5, 12}, {15, 12}, {0, 6}}), 2000);
    EXPECT_EQ(tracker->utterancesCounted, 1u);
    ASSERT_NE(stats("1"), nullptr);
    EXPECT_EQ(stats("1")->observations, 1);
    EXPECT_EQ(stats("1")->matchCount, 1);
    EXPECT_EQ(stats("2")->observations, 1);
    EXPECT_EQ(stats("2")->substitutions, 0);
    // The margin of the word's result: its highest frame energy above the background.
    EXPECT_FLOAT_EQ(stats("1")->energyMarginSum, 24.0f);

    utterance({"34"}, stream({{0, 5}, {15, 12}, {20, 12}, {0, 6}}), 3000);
    EXPECT_EQ(tracker->utterancesCounted, 2u);
    EXPECT_EQ(stats("1")->observations, 2);
    EXPECT_EQ(stats("2")->substitutions, 1);
    EXPECT_EQ(stats("3")->substitutions, 1);
    EXPECT_EQ(stats("2")->categories[15] + stats("2")->categories[14], 1);
    EXPECT_EQ(stats("1")->hintLengthSum, 4);
    EXPECT_FLOAT_EQ(stats("1")->energyMarginSum, 48.0f);

    // The end of the decoding run.
    WER_resetUtterance(recog);
    EXPECT_TRUE(tracker->recognitions.empty());
    EXPECT_EQ(tracker->lastCountedFrame, 0u);
}

} // namespace
