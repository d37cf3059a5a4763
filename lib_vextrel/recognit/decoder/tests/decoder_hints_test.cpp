// Hints over a digit loop: word paths that spell a hint and their fewest words, the cap on counting
// over '*', the grammar checks, words rejected for length accepted by a matched hint "12" (and not
// by a hint they leave), the rollback to a word's frame, and a one-word hint concatenated to a
// matched one in a continuation.
#include "lib_vextrel/recognit/decoder/tests/DecoderResultsTestSupport.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <string>
#include <vector>

namespace {

using namespace decodertest;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-hints-registry");

using Statuses = std::vector<std::pair<std::string, int32_t>>;

class HintsTest : public DecoderResultsTest {
protected:
    void SetUp() override {
        DecoderResultsTest::SetUp();
        addWord("1", 5);
        addWord("2", 10);
        addWord("3", 15);
        addWord("4", 20);
    }
    // Every digit's model expects 40 frames: a 12-frame digit is too short.
    void expectLongDigits() {
        for (const char* digit : {"1", "2", "3", "4"})
            words[digit]->models.items[0]->sDiscreteStatistics.u32MeanFrames = 60;
    }
    RECOG_DECODER_STRUCT* pds() { return online(); }
};

TEST_F(HintsTest, WordPathsSpellingAHintAndTheirFewestWords) {
    addWord("12", 25);
    const RECOG_GRAMMAR loop = makeLoop({"1", "2", "3", "4", "12"});
    const struct {
        const char* hint;
        uint32_t matches;
        int32_t fewest;
    } cases[] = {
        {"12", 2, 1},  // "1" "2" and "12"
        {"123", 2, 2}, // "1" "2" "3" and "12" "3"
        {"*", 5, 1},   // any one word
        {"1*", 5, 2},  {"9", 0, 64}, {"", 0, 64},
    };
    for (const auto& c : cases) {
        int32_t fewest = 64;
        EXPECT_EQ(c.matches, DECODER_countHintMatches(loop->firstNode, c.hint, 0, &fewest, 64)) << c.hint;
        EXPECT_EQ(c.fewest, fewest) << c.hint;
    }
    // Deeper than the maximum: one match, fewest untouched.
    int32_t fewest = 64;
    EXPECT_EQ(1u, DECODER_countHintMatches(loop->firstNode, "1111", 0, &fewest, 2));
    EXPECT_EQ(64, fewest);
}

TEST_F(HintsTest, CountingOverStarsStopsAtItsCap) {
    const RECOG_GRAMMAR loop = makeLoop({"1", "2", "3", "4"});
    int32_t fewest = 64;
    EXPECT_EQ(256u, DECODER_countHintMatches(loop->firstNode, "****", 0, &fewest, 64));
    EXPECT_EQ(4, fewest);
    // 4^40 paths: counting ends at the cap instead of running for ever.
    const std::string stars(40, '*');
    fewest = 64;
    EXPECT_EQ(1000u, DECODER_countHintMatches(loop->firstNode, stars.c_str(), 0, &fewest, 64));
    EXPECT_EQ(40, fewest);
    EXPECT_EQ(16u, DECODER_countWordSequences(loop->firstNode, 0, 2, 100));
    // 4^40 sequences: each level stops once its sum reaches the limit (4 arcs a node: 3 x 4).
    EXPECT_EQ(12u, DECODER_countWordSequences(loop->firstNode, 0, 40, 10));
}

TEST_F(HintsTest, GrammarChecksDropHintsThatMatchNothingOrAreTooEasy) {
    const RECOG_GRAMMAR loop = makeLoop({"1", "2", "3", "4"});
    DECODER_loadParameters(recog, pds());
    std::vector<std::string> candidates;
    EXPECT_TRUE(DECODER_checkHints(recog, pds(), {"12", "9", "3"}, loop->firstNode, true, &candidates));
    EXPECT_EQ((std::vector<std::string>{"12"}), candidates);
    EXPECT_EQ(1u,
              debugLinesHolding(L"hint does not match available vocabulary (task design or data error), hint "
                                L"=\"9\""));
    EXPECT_EQ(1u, debugLinesHolding(L"not enough words in hint (task design or data error), hint = \"3\""));
    // None usable: every hint that matched is a candidate.
    EXPECT_FALSE(DECODER_checkHints(recog, pds(), {"3", "4"}, loop->firstNode, false, &candidates));
    EXPECT_EQ((std::vector<std::string>{"3", "4"}), candidates);
    // Three digits give 9 two-word sequences, below the minimum of 10.
    const RECOG_GRAMMAR small = makeLoop({"1", "2", "3"});
    EXPECT_FALSE(DECODER_checkHints(recog, pds(), {"12"}, small->firstNode, true, &candidates));
    EXPECT_EQ(1u, debugLinesHolding(
                      L"not enough possible word combinations (task design or data error), hint = \"12\""));
}

TEST_F(HintsTest, AMatchedHintAcceptsWordsRejectedForLengthAndARollbackUndoesIt) {
    expectLongDigits();
    put(7, L"GreyFalcon_Decode_SecsBetweenBacktraceCheck", L"0");
    const RECOG_GRAMMAR loop = makeLoop({"1", "2", "3", "4"});
    const auto frames = stream({{5, 12}, {10, 12}});

    decodeWithHints(loop, frames);
    EXPECT_EQ((Statuses{{"1", RECOG_WORD_STATUS_REJECT}, {"2", RECOG_WORD_STATUS_REJECT}}), statuses());
    EXPECT_EQ(2, pds()->i32RejectedCount);

    decodeWithHints(loop, frames, {"13"}); // left after "1"
    EXPECT_EQ((Statuses{{"1", RECOG_WORD_STATUS_REJECT}, {"2", RECOG_WORD_STATUS_REJECT}}), statuses());
    EXPECT_EQ(1, pds()->aWordResults[0].bHintConsistent);
    EXPECT_EQ(0, pds()->aWordResults[0].bHintMatched);
    EXPECT_EQ(0, pds()->bHintMatched);

    decodeWithHints(loop, frames, {"13", "12"});
    EXPECT_EQ(
        (Statuses{{"1", RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT}, {"2", RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT}}),
        statuses());
    EXPECT_EQ(1, pds()->bHintMatched);
    EXPECT_EQ(0, pds()->i32RejectedCount);
    EXPECT_EQ(0, pds()->sHints.bHintsActive); // cleared at the end of the utterance
    ASSERT_EQ(2, pds()->sHints.i32Top);
    EXPECT_EQ(12u, pds()->sHints.aLevels[1].dwFrame);
    EXPECT_EQ(24u, pds()->sHints.aLevels[2].dwFrame);

    // Back to the frame where "2" began: its level and its acceptance are undone.
    EXPECT_EQ(1, DECODER_rollbackHints(pds(), 12, true));
    EXPECT_EQ(1, pds()->sHints.i32Top);
    EXPECT_EQ((Statuses{{"1", RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT}, {"2", RECOG_WORD_STATUS_REJECT}}),
              statuses());
    EXPECT_EQ(0, pds()->aWordResults[1].bReported);
    EXPECT_EQ(0, pds()->aWordResults[1].bHintMatched);
    EXPECT_EQ(1, pds()->i32RejectedCount);
    EXPECT_EQ(0, pds()->bHintMatched); // the saved flag of the request
    // A frame before every level begins drops none of them but level 0.
    EXPECT_EQ(0, DECODER_rollbackHints(pds(), 0, false));
    EXPECT_EQ(0, pds()->sHints.i32Top);
}

TEST_F(HintsTest, AOneWordHintIsNotUsedAloneButContinuesAMatchedHint) {
    const RECOG_GRAMMAR loop = makeLoop({"1", "2", "3", "4"});
    decodeWithHints(loop, stream({{5, 12}}), {"1"});
    EXPECT_EQ(0u, pds()->sHints.vputf8bufHints.size());
    EXPECT_EQ(1u, debugLinesHolding(L"not enough words in hint (task design or data error), hint = \"1\""));

    // "12" matched by two words, then a continuation at the frame after them with "3".
    decodeWithHints(loop, stream({{5, 12}, {10, 12}}), {"12"});
    ASSERT_EQ(1, pds()->bHintMatched);
    const std::vector<std::string> more{"3"};
    ASSERT_EQ(RECOG_SUCCESS, DECODER_initHints(recog, pds(), loop->firstNode, 24, &more, false));
    EXPECT_EQ((std::vector<std::string>{"12", "123"}), pds()->sHints.vputf8bufHints);
    EXPECT_EQ(1, pds()->sHints.bHintsActive);
    // The concatenation carries the progress of "12": two characters at the top level.
    EXPECT_EQ(2, pds()->sHints.aLevels[pds()->sHints.i32Top].progress[1]);
}

TEST_F(HintsTest, AWordOnTheWayToAHintIsHeldBackFromAnEarlyResultUntilTheHintIsDecided) {
    expectLongDigits(); // "1" of 12 frames is too short; "2" of 40 frames is not
    const RECOG_GRAMMAR loop = makeLoop({"1", "2", "3", "4"});
    decodeWithHints(loop, stream({{5, 12}, {10, 40}}), {"12"});
    ASSERT_GE(pds()->iLastReportedResultFrame, 11); // an early result came after "1"
    EXPECT_EQ((Statuses{{"1", RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT}, {"2", RECOG_WORD_STATUS_ACCEPT}}),
              statuses());
    // Reported once, at the end, with the hint's acceptance.
    EXPECT_EQ(1u, debugLinesHolding(L"Recognition, >>1<<"));
    EXPECT_EQ(1u, debugLinesHolding(L", AcceptDueToHint, 0, "));
}

} // namespace
