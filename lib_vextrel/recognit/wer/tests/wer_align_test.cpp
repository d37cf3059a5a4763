// Hint alignment: recognized words aligned with hint sequences (substitutions, insertions,
// deletions, wildcard positions, ties), the sixteen categories and the counters, hint expansion
// over a grammar, selection, continuation and the printed alignment.
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/wer/WERAligner.h"
#include "lib_vextrel/recognit/wer/tests/WerTestSupport.h"

#include <algorithm>

namespace wertest {
namespace {

struct AlignCase {
    const char* name;
    std::vector<std::string> recognized; // "-" rejected, "~" accepted due to a hint
    std::vector<std::string> hint;       // "*": a wildcard position
    std::vector<std::string> pairs;      // "recognized/hint", "-" for a missing side
    std::vector<int32_t> categories;
    float score;
};

class WerAlignTest : public WerTest {};

TEST_F(WerAlignTest, RecognitionsAlignWithHintsAsTheTableSays) {
    const AlignCase cases[] = {
        {"deletion inside",
         {"one", "five"},
         {"one", "two", "five"},
         {"one/one", "-/two", "five/five"},
         {0, 8, 0},
         15},
        {"garbage insertion",
         {"one", "G", "two"},
         {"one", "two"},
         {"one/one", "&GARBAGE00/-", "two/two"},
         {0, 6, 0},
         16},
        {"substitution", {"one", "three"}, {"one", "two"}, {"one/one", "three/two"}, {0, 15}, 10},
        {"rejected substitution", {"one", "three-"}, {"one", "two"}, {"one/one", "three/two"}, {0, 14}, 10},
        // The repeated word: an insertion step ties with the pair and the trace keeps the pair
        // at the end, so the insertion is the middle one.
        {"insertion inside",
         {"one", "two", "two"},
         {"one", "two"},
         {"one/one", "two/-", "two/two"},
         {0, 2, 0},
         15},
        {"rejected insertion inside",
         {"one", "two-", "two"},
         {"one", "two"},
         {"one/one", "two/-", "two/two"},
         {0, 3, 0},
         15},
        {"insertion before the hint",
         {"two", "one", "two"},
         {"one", "two"},
         {"two/-", "one/one", "two/two"},
         {4, 0, 0},
         15},
        {"insertion after the hint",
         {"one", "two", "three"},
         {"one", "two"},
         {"one/one", "two/two", "three/-"},
         {0, 0, 5},
         15},
        {"deletion before", {"two"}, {"one", "two"}, {"-/one", "two/two"}, {9, 0}, 5},
        {"deletion after", {"one"}, {"one", "two"}, {"one/one", "-/two"}, {0, 10}, 5},
        {"false rejects", {"one~", "two-"}, {"one", "two"}, {"one/one", "two/two"}, {1, 11}, 20},
        {"wildcard position", {"one", "four"}, {"one", "*"}, {"one/one", "four/*"}, {0, 0}, 17},
        {"wildcard rejected", {"one", "four-"}, {"one", "*"}, {"one/one", "four/*"}, {0, 11}, 17},
        {"garbage on a wildcard", {"one", "G"}, {"one", "*"}, {"one/one", "&GARBAGE00/*"}, {0, 12}, 7},
        {"wildcard word paired", {"one", "WC"}, {"one", "two"}, {"one/one", "&WC/two"}, {0, 13}, 8},
        {"wildcard word inserted",
         {"one", "WC", "two"},
         {"one", "two"},
         {"one/one", "&WC/-", "two/two"},
         {0, 7, 0},
         16},
        {"nothing recognized", {}, {"one", "*"}, {"-/one", "-/*"}, {9, 9}, -9},
        {"no hint words", {"one", "G"}, {}, {"one/-", "&GARBAGE00/-"}, {4, 6}, -9},
    };
    Recognizer::WERAligner aligner;
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recognized = recognitions(c.recognized);
        const WER_HINT_SEQUENCE hint = hintSequence(c.hint);
        WER_ALIGNMENT alignment;
        EXPECT_EQ(aligner.align(recognized, hint, &alignment), c.score);
        std::vector<std::string> pairs;
        for (const auto& [r, h] : alignment)
            pairs.push_back((r != nullptr ? textOf(r->word) : "-") + "/" +
                            (h != nullptr ? textOf(h->word) : "-"));
        EXPECT_EQ(pairs, c.pairs);
        const WER_ALIGNMENT_RESULT result = WER_classify(alignment);
        std::vector<int32_t> categories;
        for (const WER_ALIGNMENT_ITEM& item : result.items)
            categories.push_back(item.category);
        EXPECT_EQ(categories, c.categories);
        int32_t counted = 0;
        for (int32_t k = 0; k < WER_NUM_CATEGORIES; ++k)
            counted += result.categoryCounts[k];
        EXPECT_EQ(counted, static_cast<int32_t>(c.categories.size()));
    }
}

TEST_F(WerAlignTest, ClassificationCountsContentAcceptanceMatchesAndLengths) {
    // one (accepted), G (garbage insertion), four~ on '*', three- against five: a mismatch.
    const auto recognized = recognitions({"one", "G", "four~", "three-"});
    const WER_HINT_SEQUENCE hint = hintSequence({"one", "*", "five"});
    Recognizer::WERAligner aligner;
    WER_ALIGNMENT alignment;
    EXPECT_EQ(aligner.align(recognized, hint, &alignment), 10 - 4 + 7 + 0);
    const WER_ALIGNMENT_RESULT r = WER_classify(alignment);
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(r.content, 3);
    EXPECT_EQ(r.accepted, 1);
    EXPECT_EQ(r.dialogAccepted, 2);
    EXPECT_EQ(r.match, 2);
    EXPECT_EQ(r.hintLength, 3);
    EXPECT_EQ(r.wildcards, 1);
    EXPECT_EQ(r.categoryCounts[0], 1);
    EXPECT_EQ(r.categoryCounts[6], 1);
    EXPECT_EQ(r.categoryCounts[1], 1);
    EXPECT_EQ(r.categoryCounts[14], 1);
}

TEST_F(WerAlignTest, APairWithNeitherSideIsAnAssertion) {
    recogtest::AssertionCatcher catcher;
    WER_ALIGNMENT alignment{{nullptr, nullptr}};
    const WER_ALIGNMENT_RESULT r = WER_classify(alignment);
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(catcher.count(L"pUttWord != NULL || pHintWord != NULL"), 1u);
}

TEST_F(WerAlignTest, HintsExpandOverEveryGrammarPathThatSpellsThem) {
    // start -a-> n1 -b-> n2, start -ab-> n3, start -a-> n4 -b-> n5: "ab" spells three paths, two
    // of them with the same words, which merge with their nodes joined.
    RECOG_GRAMMAR grammar = RECOGDAT_createGrammar(recog);
    RECOG_GRAMMAR_NODE_HANDLE n[6];
    for (int i = 0; i < 6; ++i)
        n[i] = RECOGDAT_addNode(grammar, ("n" + std::to_string(i)).c_str(), i);
    RECOGDAT_addLink(grammar, n[0], n[1], word("a"));
    RECOGDAT_addLink(grammar, n[1], n[2], word("b"));
    RECOGDAT_addLink(grammar, n[0], n[3], word("ab"));
    RECOGDAT_addLink(grammar, n[0], n[4], word("a"));
    RECOGDAT_addLink(grammar, n[4], n[5], word("b"));

    std::vector<WER_HINT_SEQUENCE> out;
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "ab", &out), RECOG_SUCCESS);
    ASSERT_EQ(out.size(), 2u);
    std::vector<std::string> texts{sequenceText(out[0]), sequenceText(out[1])};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"a b", "ab"}));
    const WER_HINT_SEQUENCE& pair = out[0].size() == 2 ? out[0] : out[1];
    EXPECT_EQ(pair[0].nodes, (std::set<RECOG_GRAMMAR_NODE*>{n[1], n[4]}));
    EXPECT_EQ(pair[1].nodes, (std::set<RECOG_GRAMMAR_NODE*>{n[2], n[5]}));

    // '*' takes any word and is the tracker's wildcard word.
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "*b", &out), RECOG_SUCCESS);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0][0].isWildcard);
    EXPECT_EQ(out[0][0].word, tracker->wildcardWord);
    EXPECT_EQ(out[0][0].nodes, (std::set<RECOG_GRAMMAR_NODE*>{n[1], n[4]}));
    EXPECT_EQ(out[0][1].word, word("b"));

    EXPECT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "", &out), RECOG_FAILURE);
    EXPECT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "ba", &out), RECOG_FAILURE);
    EXPECT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "abb", &out), RECOG_FAILURE);
    EXPECT_TRUE(out.empty());
}

TEST_F(WerAlignTest, AHintOfManyWildcardsOverALoopStopsAtItsBound) {
    // 8 words to the power of 20 stars: the expansion ends after its bound of paths.
    RECOG_GRAMMAR_NODE_HANDLE loop = loopGrammar({"one", "two", "three", "four", "five", "a", "ab", "b"});
    std::vector<WER_HINT_SEQUENCE> out;
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, loop, "********************", &out), RECOG_SUCCESS);
    // Every path has the same words (twenty wildcard positions): they merge into one.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 20u);
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, loop, "one*********************two", &out),
              RECOG_SUCCESS);
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(WerAlignTest, SelectionKeepsTheQualifyingSequencesOrElseAll) {
    // A loop over five digits: one word gives 5 sequences, two give 25 (>= 10 combinations).
    RECOG_GRAMMAR_NODE_HANDLE loop = loopGrammar({"one", "two", "three", "four", "five"});
    std::vector<WER_HINT_SEQUENCE> out;
    EXPECT_TRUE(WER_selectHints(tracker, loop, {"one", "onetwo", "six", "three*"}, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(sequenceText(out[0]), "one two");
    EXPECT_EQ(sequenceText(out[1]), "three *");
    EXPECT_EQ(debugLinesHolding(L"WER: warning: hint 'six' does not match grammar at node 1"), 1u);

    // Nothing qualifies: every sequence is kept.
    EXPECT_FALSE(WER_selectHints(tracker, loop, {"one", "four"}, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(sequenceText(out[0]), "one");
    EXPECT_EQ(sequenceText(out[1]), "four");

    // The settings decide: one word may do when 5 combinations are enough.
    tracker->minNumWordsInHint = 1;
    tracker->minNumWordCombinations = 5;
    EXPECT_TRUE(WER_selectHints(tracker, loop, {"one"}, &out));
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(WerAlignTest, ContinuationExtendsSequencesThatReachTheNodeAndDropsGaps) {
    // n0 -one-> n1 -two-> n2 -three-> n3; n0 -four-> n4.
    RECOG_GRAMMAR grammar = RECOGDAT_createGrammar(recog);
    RECOG_GRAMMAR_NODE_HANDLE n[5];
    for (int i = 0; i < 5; ++i)
        n[i] = RECOGDAT_addNode(grammar, ("n" + std::to_string(i)).c_str(), i);
    RECOGDAT_addLink(grammar, n[0], n[1], word("one"));
    RECOGDAT_addLink(grammar, n[1], n[2], word("two"));
    RECOGDAT_addLink(grammar, n[2], n[3], word("three"));
    RECOGDAT_addLink(grammar, n[0], n[4], word("four"));
    tracker->printDebugLevel = 1;

    std::vector<WER_HINT_SEQUENCE> one, four, oneTwo, three;
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "one", &one), RECOG_SUCCESS);
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "four", &four), RECOG_SUCCESS);
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, n[0], "onetwo", &oneTwo), RECOG_SUCCESS);
    ASSERT_EQ(WER_expandHint(tracker->wildcardWord, n[2], "three", &three), RECOG_SUCCESS);

    // n2 is one link on from n1, where "one" ends: "one" continues (and stays); nothing leads from
    // n4, where "four" ends, to n2: a gap, and it goes.
    tracker->hintSequences = {one[0], four[0]};
    WER_continueHints(tracker, n[2], three);
    ASSERT_EQ(tracker->hintSequences.size(), 2u);
    EXPECT_EQ(sequenceText(tracker->hintSequences[0]), "one");
    EXPECT_EQ(sequenceText(tracker->hintSequences[1]), "one three");
    EXPECT_EQ(tracker->hintSequences[1][1].nodes, (std::set<RECOG_GRAMMAR_NODE*>{n[3]}));
    EXPECT_EQ(debugLinesHolding(L"WER: warning: hint gap detected at node 2"), 1u);

    // n1 lies inside "one two": an overlap, the sequence stays as it is.
    tracker->hintSequences = {oneTwo[0]};
    WER_continueHints(tracker, n[1], three);
    ASSERT_EQ(tracker->hintSequences.size(), 1u);
    EXPECT_EQ(sequenceText(tracker->hintSequences[0]), "one two");
    EXPECT_EQ(debugLinesHolding(L"WER: warning: hint overlap detected at node 1"), 1u);

    // Only the sequences present before the call are continued.
    tracker->hintSequences = {one[0], one[0]};
    WER_continueHints(tracker, n[2], {three[0], three[0]});
    EXPECT_EQ(tracker->hintSequences.size(), 6u);

    // The sequences stop growing at their bound.
    tracker->hintSequences.assign(10, one[0]);
    WER_continueHints(tracker, n[2], std::vector<WER_HINT_SEQUENCE>(200, three[0]));
    EXPECT_EQ(tracker->hintSequences.size(), size_t{WER_MAX_HINT_SEQUENCES});
    EXPECT_EQ(debugLinesHolding(L"WER: warning: more than 1000 hint sequences at node 2"), 1u);
}

TEST_F(WerAlignTest, TheBestHintWinsAndTiesGoByTheUtteranceStartFrame) {
    tracker->recognitions = recognitions({"one", "five"});
    // "one two" and "one three" both score 10 + 0; "four five" scores 0 + 10 too; "one five" 20.
    tracker->hintSequences = {hintSequence({"one", "two"}), hintSequence({"one", "five"}),
                              hintSequence({"four", "five"})};
    tracker->utteranceStartFrame = 141;
    ASSERT_EQ(WER_alignBestHint(tracker), RECOG_SUCCESS);
    EXPECT_EQ(debugLinesHolding(L"WER: best hints - [1] - score: 20.000000"), 1u);
    EXPECT_EQ(tracker->alignment.categoryCounts[0], 2);

    tracker->hintSequences = {hintSequence({"one", "two"}), hintSequence({"one", "three"})};
    tracker->utteranceStartFrame = 140;
    ASSERT_EQ(WER_alignBestHint(tracker), RECOG_SUCCESS);
    EXPECT_EQ(debugLinesHolding(L"WER: best hints - [0] 1 - score: 10.000000"), 1u);
    EXPECT_EQ(tracker->alignment.items[1].hint->word, word("two"));
    tracker->utteranceStartFrame = 141;
    ASSERT_EQ(WER_alignBestHint(tracker), RECOG_SUCCESS);
    EXPECT_EQ(debugLinesHolding(L"WER: best hints - 0 [1] - score: 10.000000"), 1u);
    EXPECT_EQ(tracker->alignment.items[1].hint->word, word("three"));

    tracker->hintSequences.clear();
    EXPECT_EQ(WER_alignBestHint(tracker), RECOG_FAILURE);
}

TEST_F(WerAlignTest, TheAlignmentPrintsTwoRightAlignedLines) {
    tracker->recognitions = recognitions({"one", "G", "five"});
    tracker->hintSequences = {hintSequence({"one", "two", "five"})};
    ASSERT_EQ(WER_alignBestHint(tracker), RECOG_SUCCESS);
    // one/one, &GARBAGE00/two (pair -2 beats -4 - 5), five/five; widths 4, 11, 5.
    EXPECT_EQ(debugLinesHolding(L"WER: alignment: utt:    one  &GARBAGE00  five"), 1u);
    EXPECT_EQ(debugLinesHolding(L"WER: alignment: hint:   one         two  five"), 1u);
    // Level 1 is printed only from debug level 1 on.
    EXPECT_EQ(debugLinesHolding(L"WER: alignment: utt:"), 1u);
    tracker->printDebugLevel = 1;
    ASSERT_EQ(WER_alignBestHint(tracker), RECOG_SUCCESS);
    EXPECT_EQ(debugLinesHolding(L"WER: alignment: utt:"), 3u);
}

} // namespace
} // namespace wertest
