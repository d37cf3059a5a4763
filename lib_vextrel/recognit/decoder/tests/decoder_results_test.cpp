// Word results: the weight tables as printed, the record of a decoded word (frames, times, model
// facts, non-vocabulary words), acceptance at the threshold and the two rejection codes below
// it, rejection for length, acoustic test, and phrase rejection after a rejected word.
#include "lib_vextrel/recognit/decoder/tests/DecoderResultsTestSupport.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

using namespace decodertest;

// Namespace-scope objects in one source file are initialised in order of declaration, so the data
// root has been asked for before the registry below is constructed.
const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-results-registry");

using Statuses = std::vector<std::pair<std::string, int32_t>>;

// Each test gets a fresh two-word vocabulary and a grammar of silence, one word, silence. A decode
// with that grammar yields three records, with the spoken word at index 1. Tests then change a
// word's threshold, its model or a parameter and decode the same stream again, so that a different
// outcome can come from that change alone.
class WordResultsTest : public DecoderResultsTest {
protected:
    void SetUp() override {
        DecoderResultsTest::SetUp();
        addSilence();
        addWord("one", 5);
        addWord("two", 10);
        grammar = makeGrammar({{"&SIL"}, {"one", "two"}, {"&SIL"}});
    }
    // Returns a reference into the online decoder's own array, which the next decode fills again.
    // Copy out a value that must outlive a decode, as the threshold test does with its confidence.
    const RECOG_WORD_RESULT& result(int i) { return online()->aWordResults[i]; }
    RECOG_GRAMMAR grammar = nullptr;
};

TEST_F(WordResultsTest, WeightTablesPrintAsVersionFourAndReplaceOnlyWithSeventeenWeights) {
    DECODER_printWeights(0);
    DECODER_printWeights(1);
    // Both printed tables contain these lines, hence a count of two. The values in the next list
    // belong to one table each, hence one.
    for (const wchar_t* line :
         {L"DECODER_WEIGHTS,Version,4", L"DECODER_WEIGHTS,NumWeights,17", L"DECODER_WEIGHTS,W1,1.000000"})
        EXPECT_EQ(2u, debugLinesHolding(line)) << line;
    for (const wchar_t* line :
         {L"DECODER_WEIGHTS,W2,-1.094378", L"DECODER_WEIGHTS,W4,1.864960", L"DECODER_WEIGHTS,W13,0.000405",
          L"DECODER_WEIGHTS,W17,7.499574", L"DECODER_WEIGHTS,W2,-0.996831", L"DECODER_WEIGHTS,W11,0.000900",
          L"DECODER_WEIGHTS,W13,0.000020", L"DECODER_WEIGHTS,W17,7.580665"})
        EXPECT_EQ(1u, debugLinesHolding(line)) << line;
    float derived[17] = {};
    EXPECT_FALSE(DECODER_getWeights(derived, 16, 2));
    // The count has to be 17: the same call with 16 is refused. The values read here also serve as
    // the saved copy that is written back at the end.
    ASSERT_TRUE(DECODER_getWeights(derived, 17, 2));
    EXPECT_EQ(0.013653f, derived[1]);
    EXPECT_EQ(0.104208f, derived[9]);
    EXPECT_EQ(-6.615995f, derived[16]);
    float changed[17] = {};
    changed[16] = 2.5f;
    // The argument order differs from the getter's: here the table index comes before the count.
    // Both are integers, so a swap would still compile.
    EXPECT_FALSE(DECODER_setWeights(changed, 2, 16));
    ASSERT_TRUE(DECODER_setWeights(changed, 2, 17));
    float back[17] = {};
    ASSERT_TRUE(DECODER_getWeights(back, 17, 2));
    EXPECT_EQ(2.5f, back[16]);
    // These calls take no recognizer handle, so the table isn't tied to this test's instance.
    // Without the write-back, later tests in the process could score with the zeroed weights.
    ASSERT_TRUE(DECODER_setWeights(derived, 2, 17));
}

TEST_F(WordResultsTest, ADecodedWordGetsItsFramesTimesAndScoresAndSilenceIsReportedUnscored) {
    // Each pair is a pattern value and a frame count, and 10 is the value "two" was added with.
    // The word therefore covers frames 5 to 16 of 23.
    decodeWithHints(grammar, stream({{0, 5}, {10, 12}, {0, 6}}));
    ASSERT_EQ((Statuses{{"&SIL", 0}, {"two", 0}, {"&SIL", 0}}), statuses());
    const RECOG_WORD_RESULT& sil = result(0);
    EXPECT_EQ(0, sil.bRealWord);
    // -1 marks a confidence that was not computed; the vocabulary word below must differ from it.
    EXPECT_EQ(-1.0f, sil.fConfidence);
    EXPECT_EQ(0.0f, sil.fThreshold);
    EXPECT_EQ(-1.0f, sil.fMaxEnergy);
    EXPECT_STREQ("NCW", sil.szCreationType);
    const RECOG_WORD_RESULT& two = result(1);
    EXPECT_EQ(words["two"], two.hVocabWord);
    EXPECT_EQ(1, two.bRealWord);
    EXPECT_EQ(5, two.i32StartFrame);
    EXPECT_EQ(5u, two.u32AbsoluteStartFrame);
    EXPECT_EQ(12u, two.u32Length);
    // Frame 0 at tick 1000: 5 frames are 58.96 ms, 11 more 129.7 ms (truncated).
    EXPECT_EQ(1058u, two.u32StartTime);
    // The end time is that of the word's last frame, 11 frames after its first, not 12. Start and
    // duration are truncated separately: 58 + 129 gives 1187, while 16 frames truncated once
    // (188.67 ms) would give 1188.
    EXPECT_EQ(1058u + 129u, two.u32EndTime);
    // The middle slot of the grammar offers "one" and "two".
    EXPECT_EQ(2, two.i32Alternatives);
    EXPECT_EQ(0, two.i32ModelIndex);
    EXPECT_NE(-1.0f, two.fConfidence);
    EXPECT_EQ(1, two.bReported);
    EXPECT_EQ(1, online()->i32VocabWordCount);
    EXPECT_EQ(0, online()->i32RejectedCount);
    EXPECT_EQ(1u, debugLinesHolding(L"INSTANT_TUNE_SCORE v4: \"two\","));
    EXPECT_EQ(1u, debugLinesHolding(L"Recognition, >>two<< (0), 12, "));
    // Event 3 carries the leading fields.
    EXPECT_EQ(offsetof(RECOG_WORD_RESULT, i32RejectCode), RECOG_WORD_RESULT_EVENT_SIZE);
}

// A vocabulary word, the task's, reaches the log escaped: one line, no control byte.
TEST_F(DecoderResultsTest, AWordIsLoggedEscapedOnOneLine) {
    const std::string word = "tw\r\n12:00:00.000 -- FATAL forged\x1b[2J";
    // The expected text holds literal backslashes: carriage return and newline become \r and \n,
    // and the escape byte becomes \x1B with upper-case hex digits.
    const std::wstring shown = L"tw\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J";
    addSilence();
    addWord(word, 10);
    decodeWithHints(makeGrammar({{"&SIL"}, {word}, {"&SIL"}}), stream({{0, 5}, {10, 12}, {0, 6}}));
    EXPECT_EQ(1u, debugLinesHolding(L"Recognition, >>" + shown + L"<< (0), 12, ")) << fieldDebug->dump();
    EXPECT_EQ(1u, debugLinesHolding(L"INSTANT_TUNE_SCORE v4: \"" + shown + L"\",")) << fieldDebug->dump();
    // Checks the whole log, so a raw control byte in some other message that prints the word fails
    // too.
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << fieldDebug->dump();
}

TEST_F(WordResultsTest, AConfidenceAtItsThresholdIsAcceptedAndBelowItRejectedByTheSensitivity) {
    decodeWithHints(grammar, stream({{0, 5}, {10, 12}, {0, 6}}));
    // The thresholds below are set relative to this measured confidence, so the cases don't depend
    // on its absolute value.
    const float C = result(1).fConfidence;
    struct Case {
        float threshold;
        const wchar_t* sensitivity;
        int32_t status, code;
    };
    // The cases keep pointers into these strings, so both must stay alive and unchanged until the
    // loop ends.
    const std::wstring above = std::to_wstring(C + 1.0f), below = std::to_wstring(C - 1.0f);
    // Were C 10, a threshold of 10 accepts, as equality passes. A threshold of 10.5 rejects in two
    // ways: with the sensitivity at 9 the confidence still clears it, giving the threshold code,
    // and with 11 it misses both, giving the score code.
    const Case cases[] = {
        {C, L"0", RECOG_WORD_STATUS_ACCEPT, DECODER_REJECT_NONE},
        {C + 0.5f, below.c_str(), RECOG_WORD_STATUS_REJECT_AT_THRESHOLD, DECODER_REJECT_THRESHOLD},
        {C + 0.5f, above.c_str(), RECOG_WORD_STATUS_REJECT, DECODER_REJECT_SCORE},
    };
    for (const Case& c : cases) {
        words["two"]->sensitivity = c.threshold;
        put(7, L"GreyFalcon_Decode_Sensitivity", c.sensitivity);
        decodeWithHints(grammar, stream({{0, 5}, {10, 12}, {0, 6}}));
        ASSERT_EQ(3, online()->i32ResultCount);
        EXPECT_EQ(C, result(1).fConfidence);
        EXPECT_EQ(c.threshold, result(1).fThreshold);
        EXPECT_EQ(c.status, result(1).i32Status) << c.threshold;
        EXPECT_EQ(c.code, result(1).i32RejectCode) << c.threshold;
        // A rejection at the threshold leaves the rejected count at zero; the plain reject status
        // raises it.
        EXPECT_EQ(c.status == RECOG_WORD_STATUS_REJECT ? 1 : 0, online()->i32RejectedCount);
    }
    EXPECT_EQ(1u, debugLinesHolding(L"Reject due to score.  Score "));
    EXPECT_EQ(1u, debugLinesHolding(L"Reject due to threshold param.  Score "));
}

TEST_F(WordResultsTest, ShortAndLongWordsAreRejectedForLengthUnlessTheModelIsDerivedOrAcousticTestIsOn) {
    MODEL_WORD_MODEL* model = words["two"]->models.items[0];
    struct Case {
        uint32_t meanFrames;
        uint32_t derived;
        const wchar_t* acousticTest;
        int32_t code;
    };
    // 12 frames; lower limit = mean - 42 (at least 8), upper = mean + 21.
    const Case cases[] = {
        {40, 0, L"0", DECODER_REJECT_NONE}, {60, 0, L"0", DECODER_REJECT_TOO_SHORT},
        {60, 1, L"0", DECODER_REJECT_NONE}, {10, 0, L"0", DECODER_REJECT_NONE},
        {0, 0, L"0", DECODER_REJECT_NONE},  {60, 0, L"1", DECODER_REJECT_NONE},
    };
    // A mean of 40 gives 8 to 61, since 40 - 42 is raised to 8, and 12 frames fit. A mean of 60
    // gives 18 to 81, so 12 is too short unless the model is derived or the acoustic test is on.
    for (const Case& c : cases) {
        model->sDiscreteStatistics.u32MeanFrames = c.meanFrames;
        model->bDerived = c.derived;
        put(7, L"GreyFalcon_Decode_AcousticTestEnable", c.acousticTest);
        put(7, L"GreyFalcon_Decode_SiRejectionEnable", L"1");
        // A threshold this low keeps the score from rejecting the word, so the code shows the
        // length check alone.
        words["two"]->sensitivity = -1000.0f;
        decodeWithHints(grammar, stream({{0, 5}, {10, 12}, {0, 6}}));
        ASSERT_EQ(3, online()->i32ResultCount) << c.meanFrames;
        EXPECT_EQ(c.code, result(1).i32RejectCode) << c.meanFrames << " " << c.derived;
    }
    model->bDerived = 0;
    put(7, L"GreyFalcon_Decode_AcousticTestEnable", L"0");
    model->sDiscreteStatistics.u32MeanFrames = 0; // upper limit 21 frames
    decodeWithHints(grammar, stream({{0, 5}, {10, 30}, {0, 6}}));
    EXPECT_EQ(DECODER_REJECT_TOO_LONG, result(1).i32RejectCode);
    EXPECT_EQ(RECOG_WORD_STATUS_REJECT, result(1).i32Status);
    EXPECT_EQ(1u, debugLinesHolding(L"Reject due to length too long.  Range 8 to 21.  Len= 30.  (two:5)"));
    // Being derived lifts the upper limit as well: the same 30 frames now pass.
    model->bDerived = 1;
    decodeWithHints(grammar, stream({{0, 5}, {10, 30}, {0, 6}}));
    EXPECT_EQ(DECODER_REJECT_NONE, result(1).i32RejectCode);
    model->bDerived = 0;
}

TEST_F(WordResultsTest, ARejectedWordVoidsTheWholePhraseWhenAskedSo) {
    put(7, L"GreyFalcon_Decode_SecsBetweenBacktraceCheck", L"0"); // the pair is one report list
    RECOG_GRAMMAR pair = makeGrammar({{"one", "two"}, {"one", "two"}});
    // Out of reach of the confidence, so "two" is rejected while "one" stays acceptable.
    words["two"]->sensitivity = 1000.0f;
    decodeWithHints(pair, stream({{5, 12}, {10, 12}}));
    EXPECT_EQ((Statuses{{"one", 0}, {"two", 5}}), statuses());
    put(7, L"GreyFalcon_Decode_DiscardEntirePhraseOnRejectionEnable", L"1");
    decodeWithHints(pair, stream({{5, 12}, {10, 12}}));
    // The phrase rejection changes the accepted word from 0 to 2; "two" keeps the status of its
    // own rejection.
    EXPECT_EQ((Statuses{{"one", 2}, {"two", 5}}), statuses());
    EXPECT_EQ(1, online()->bPhraseRejected);
}

TEST_F(WordResultsTest, WordsReportedEarlyAreNotReportedAgainAtTheEndAndExtendedDataFollowsTheFeatures) {
    put(7, L"GreyFalcon_Decode_ExtendedDataEnable", L"1");
    // The range becomes 8 to 61, which holds the 40 frames of "two".
    words["two"]->models.items[0]->sDiscreteStatistics.u32MeanFrames = 40; // not too long
    RECOG_GRAMMAR pair = makeGrammar({{"one", "two"}, {"one", "two"}});
    decodeWithHints(pair, stream({{5, 12}, {10, 40}}));
    // "one" went out as an early result once every path passed its end; "two" at the end.
    EXPECT_EQ(1u, debugLinesHolding(L"Recognition, >>one<<"));
    EXPECT_EQ(1u, debugLinesHolding(L"Recognition, >>two<<"));
    ASSERT_EQ((Statuses{{"one", 0}, {"two", 0}}), statuses());
    EXPECT_EQ(12u, result(1).u32AbsoluteStartFrame);
    EXPECT_EQ(40u, result(1).u32Length);
    // "one" covers frames 0 to 11, so an early report of it puts this at 11 or later.
    EXPECT_GE(online()->iLastReportedResultFrame, 11);
    for (int i = 0; i < 2; ++i) {
        const RECOG_WORD_RESULT& w = result(i);
        EXPECT_EQ(DECODER_EXTENDED_SIZE, w.i32ExtendedSize);
        // The pointer refers to the array inside the same record, so a plain copy of a record
        // would still point at the original's data.
        ASSERT_EQ(w.au32ExtendedData, w.pExtendedData);
        float f0 = 0.0f, f16 = 0.0f;
        // The features are floats stored bit for bit in 32-bit integers, so they are copied out,
        // not converted. Feature n sits at index n + 2, which puts feature 16 at index 18.
        memcpy(&f0, &w.au32ExtendedData[2], 4);
        memcpy(&f16, &w.au32ExtendedData[18], 4);
        EXPECT_EQ(w.fScorePerFrame, f0);
        EXPECT_EQ(1.0f, f16);
    }
}

} // namespace
