// The utterance flow as the decoder thread drives it: hint sets and word results in, the finished
// utterance aligned with its best hint and counted per word by the trust rules; continuations,
// restarts, re-reported words and utterances counted once.
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/wer/tests/WerTestSupport.h"

#include <map>

namespace wertest {
namespace {

// Drives the tracker through its two hooks, hints() for a recognition request and say() for
// reported words, and reads the outcome from the tracker's word statistics. Words collect in
// tracker->recognitions and hints in tracker->hintSequences; nothing is counted until a later hint
// request ends the utterance, so most tests finish with an extra hints() call whose own text
// matters little. Frame 0 begins a new utterance, while a later frame continues or restarts the
// current one. Start frames matter too, because an utterance starting at the last counted frame is
// skipped.
class WerFlowTest : public WerTest {
protected:
    void SetUp() override {
        WerTest::SetUp();
        // "six" is left out of the loop, which gives the tests a hint that the grammar cannot
        // match.
        loop = loopGrammar({"one", "two", "three", "four", "five"});
    }

    void hints(const std::vector<std::string>& texts, uint32_t frame = 0, bool restart = false) {
        ASSERT_EQ(WER_onInitHint(recog, &texts, loop, frame, restart), RECOG_SUCCESS);
    }
    // Words reported from frame on, 40 frames apart.
    void say(const std::vector<std::string>& texts, uint32_t frame) {
        // Three words said from frame 100 start at 100, 140 and 180; the tests choose their
        // continuation and restart frames to fall on or between such starts.
        for (const std::string& text : texts) {
            const RECOG_WORD_RESULT w = wordResult(text, frame);
            ASSERT_EQ(WER_onReportRecognition(recog, &w), RECOG_SUCCESS);
            frame += 40;
        }
    }
    std::vector<std::string> recognized() const {
        std::vector<std::string> texts;
        for (const RECOG_WER_RECOGNITION_INFO& r : tracker->recognitions)
            texts.push_back(r.word->text);
        return texts;
    }
    // "observations/falseRejects/substitutions/doubleSubstitutions/deletions/insertions/matches"
    // of every word with a record.
    std::map<std::string, std::string> counts() const {
        // The map sorts by text, so comparisons do not depend on the order in which records were
        // created. A word whose record holds only zeros still appears, unlike a word without a
        // record.
        std::map<std::string, std::string> out;
        for (const WER_WORD_STATS& s : tracker->wordStats)
            out[s.text] = std::to_string(s.observations) + "/" + std::to_string(s.falseRejects) + "/" +
                          std::to_string(s.substitutions) + "/" + std::to_string(s.doubleSubstitutions) +
                          "/" + std::to_string(s.deletions) + "/" + std::to_string(s.insertions) + "/" +
                          std::to_string(s.matchCount);
        return out;
    }

    RECOG_GRAMMAR_NODE_HANDLE loop = nullptr;
};

// "one" matches and "three" stands where "two" was hinted, so both the spoken and the hinted word
// get one observation and one substitution.
TEST_F(WerFlowTest, OneSubstitutionIsCountedOnBothWords) {
    hints({"onetwo"});
    say({"one", "three"}, 100);
    EXPECT_EQ(tracker->utteranceStartFrame, 100u);
    // The next utterance's hints end this one.
    hints({"fourfive"});
    EXPECT_EQ(tracker->utterancesCounted, 1u);
    EXPECT_EQ(counts(), (std::map<std::string, std::string>{
                            {"one", "1/0/0/0/0/0/1"}, {"three", "1/0/1/0/0/0/0"}, {"two", "1/0/1/0/0/0/0"}}));
    const WER_WORD_STATS* one = WER_findWordStats(tracker, word("one"));
    ASSERT_NE(one, nullptr);
    // The hint has two words, and the length is added once for this single observation of "one".
    EXPECT_EQ(one->hintLengthSum, 2);
    EXPECT_EQ(one->energyMarginSum, 20.0f);
    EXPECT_EQ(one->categories[0], 1);
    EXPECT_EQ(WER_findWordStats(tracker, word("two"))->categories[15], 1);
    EXPECT_EQ(WER_findWordStats(tracker, word("three"))->categories[15], 1);
    // The new utterance starts empty with its own hint.
    EXPECT_TRUE(tracker->recognitions.empty());
    ASSERT_EQ(tracker->hintSequences.size(), 1u);
    EXPECT_EQ(sequenceText(tracker->hintSequences[0]), "four five");
}

// One row of the table below. Hints are written without spaces and split into words by the
// grammar.
struct CountCase {
    const char* name;
    std::string hint;
    std::vector<std::string> said; // "-" rejected, "~" accepted due to a hint
    // An empty map means that not even a zero record was created.
    std::map<std::string, std::string> counts;
    // Can be 1 while counts is empty: an utterance that was evaluated but not trusted still counts
    // as an utterance.
    uint32_t utterancesCounted;
};

TEST_F(WerFlowTest, TrustRulesDecideWhatIsCounted) {
    // In "an insertion inside", "two" is seen twice, once as the match and once as the insertion,
    // hence "2/0/0/0/0/1/1". A word after the hint's end gets a record of zeros only, and so does
    // the word spoken at a wildcard, whose observation and match go to "*". A false reject still
    // counts as a match.
    const CountCase cases[] = {
        {"no errors", "onetwo", {"one", "two"}, {{"one", "1/0/0/0/0/0/1"}, {"two", "1/0/0/0/0/0/1"}}, 1},
        {"a substitution and a deletion are not trusted", "onetwothree", {"one", "four"}, {}, 1},
        {"two substitutions",
         "onetwothree",
         {"one", "four", "five"},
         {{"one", "1/0/0/0/0/0/1"},
          {"four", "1/0/0/1/0/0/0"},
          {"two", "1/0/0/1/0/0/0"},
          {"five", "1/0/0/1/0/0/0"},
          {"three", "1/0/0/1/0/0/0"}},
         1},
        {"three substitutions are not trusted", "onetwothreefour", {"one", "five", "five", "five"}, {}, 1},
        {"a single word is not counted", "onetwo", {"one"}, {}, 1},
        {"one deletion",
         "onetwothree",
         {"one", "three"},
         {{"one", "1/0/0/0/0/0/1"}, {"two", "1/0/0/0/1/0/0"}, {"three", "1/0/0/0/0/0/1"}},
         1},
        {"false rejects",
         "onetwo",
         {"one-", "two~"},
         {{"one", "1/1/0/0/0/0/1"}, {"two", "1/1/0/0/0/0/1"}},
         1},
        {"an insertion inside",
         "onetwo",
         {"one", "two", "two"},
         {{"one", "1/0/0/0/0/0/1"}, {"two", "2/0/0/0/0/1/1"}},
         1},
        {"an insertion after the hint is no error",
         "onetwo",
         {"one", "two", "three"},
         {{"one", "1/0/0/0/0/0/1"}, {"two", "1/0/0/0/0/0/1"}, {"three", "0/0/0/0/0/0/0"}},
         1},
        {"a wildcard position counts on the wildcard word",
         "one*",
         {"one", "four"},
         {{"one", "1/0/0/0/0/0/1"}, {"four", "0/0/0/0/0/0/0"}, {"*", "1/0/0/0/0/0/1"}},
         1},
        {"no content words", "onetwo", {"G", "G"}, {}, 0},
        {"no hint matches the grammar", "six", {"one", "two"}, {}, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WER_resetErrorRates(recog), RECOG_SUCCESS);
        // Every case speaks from frame 300, so the last counted frame has to return to 0;
        // otherwise a case would be skipped as already processed.
        WER_resetUtterance(recog);
        // Set by hand because each row expects the number for its own utterance, not a running
        // total.
        tracker->utterancesCounted = 0;
        hints({c.hint});
        say(c.said, 300);
        hints({"onetwo"});
        EXPECT_EQ(counts(), c.counts);
        EXPECT_EQ(tracker->utterancesCounted, c.utterancesCounted);
    }
}

// The start frame of the last counted utterance, here 200, is what identifies a repeat.
// WER_resetUtterance clears it, so the same frame number can be counted again in another run.
TEST_F(WerFlowTest, AnUtteranceIsCountedOnceUntilTheRunEnds) {
    hints({"onetwo"});
    say({"one", "two"}, 200);
    hints({"onetwo"});
    EXPECT_EQ(tracker->lastCountedFrame, 200u);
    // The same words again from the same frame (a restarted utterance): not counted again.
    tracker->printDebugLevel = 1;
    say({"one", "two"}, 200);
    hints({"onetwo"});
    EXPECT_EQ(debugLinesHolding(L"WER: utt already processed"), 1u);
    EXPECT_EQ(WER_findWordStats(tracker, word("one"))->observations, 1);
    EXPECT_EQ(tracker->utterancesCounted, 1u);
    // A new decoding run counts them.
    WER_resetUtterance(recog);
    EXPECT_EQ(tracker->lastCountedFrame, 0u);
    hints({"onetwo"});
    say({"one", "two"}, 200);
    hints({"onetwo"});
    EXPECT_EQ(WER_findWordStats(tracker, word("one"))->observations, 2);
}

// "two" at 140 and "three" at 180 both go when "four" arrives at 140: the word starting exactly at
// the reported frame is replaced too.
TEST_F(WerFlowTest, AReportedWordReplacesWhatWasReportedFromItsFrameOn) {
    tracker->printDebugLevel = 1;
    hints({"onetwothree"});
    say({"one", "two", "three"}, 100);
    // The final result of the utterance from frame 140 on: "four" where "two three" was.
    say({"four"}, 140);
    EXPECT_EQ(recognized(), (std::vector<std::string>{"one", "four"}));
    EXPECT_EQ(debugLinesHolding(L"WER: discarding 2 recognitions after frame=140"), 1u);
    // Silence is not kept; garbage is.
    say({"SIL", "G"}, 300);
    EXPECT_EQ(recognized(), (std::vector<std::string>{"one", "four", "&GARBAGE00"}));
    EXPECT_EQ(WER_onReportRecognition(recog, nullptr), RECOG_INVALID_PARAMETER);
}

// The words start at 100, 140 and 200, so frame 190 separates the first two from "three". The kept
// word moves the utterance's start to 200, and "four" at 240 completes the second pair.
TEST_F(WerFlowTest, QualifyingContinuationHintsEndTheUtteranceAtTheirFrame) {
    hints({"onetwo"});
    say({"one", "two"}, 100);
    say({"three"}, 200);
    // New hints for the words from frame 190 on: "one two" is counted, "three" starts the next.
    hints({"threefour"}, 190);
    EXPECT_EQ(tracker->utterancesCounted, 1u);
    EXPECT_EQ(recognized(), (std::vector<std::string>{"three"}));
    EXPECT_EQ(tracker->utteranceStartFrame, 200u);
    say({"four"}, 240);
    hints({"onetwo"});
    EXPECT_EQ(tracker->utterancesCounted, 2u);
    EXPECT_EQ(counts(), (std::map<std::string, std::string>{{"one", "1/0/0/0/0/0/1"},
                                                            {"two", "1/0/0/0/0/0/1"},
                                                            {"three", "1/0/0/0/0/0/1"},
                                                            {"four", "1/0/0/0/0/0/1"}}));
}

// The short hint adds the sequence "one two three" and keeps "one two" beside it, so the speaker
// may stop after either.
TEST_F(WerFlowTest, ShortContinuationHintsExtendTheCurrentSequences) {
    hints({"onetwo"});
    say({"one", "two"}, 100);
    // One word does not qualify on its own: it continues "one two" (the loop reaches its node).
    hints({"three"}, 180);
    ASSERT_EQ(tracker->hintSequences.size(), 2u);
    EXPECT_EQ(sequenceText(tracker->hintSequences[1]), "one two three");
    say({"three"}, 180);
    hints({"onetwo"});
    EXPECT_EQ(counts(), (std::map<std::string, std::string>{
                            {"one", "1/0/0/0/0/0/1"}, {"two", "1/0/0/0/0/0/1"}, {"three", "1/0/0/0/0/0/1"}}));
    // A length of 3 shows that the extended sequence was chosen. Against "one two" alone, "three"
    // would have been a word after the hint and would have got no observation.
    EXPECT_EQ(WER_findWordStats(tracker, word("one"))->hintLengthSum, 3);
}

// Restarting at 140 removes "two" and "three" but keeps "one" and the hint sequence, so the
// utterance can go on. An empty hint list is accepted here because this is a restart at a later
// frame.
TEST_F(WerFlowTest, ARestartDiscardsTheWordsFromItsFrame) {
    hints({"onetwo"});
    say({"one", "two", "three"}, 100);
    const std::vector<std::string> none;
    ASSERT_EQ(WER_onInitHint(recog, &none, loop, 140, true), RECOG_SUCCESS);
    EXPECT_EQ(recognized(), (std::vector<std::string>{"one"}));
    ASSERT_EQ(tracker->hintSequences.size(), 1u);

    // Without hint sequences, hints for a frame after the utterance's first word are ignored.
    tracker->hintSequences.clear();
    // The utterance's first word starts at 100, before frame 200, and there is no sequence left to
    // extend.
    hints({"threefour"}, 200);
    EXPECT_TRUE(tracker->hintSequences.empty());
    EXPECT_EQ(recognized(), (std::vector<std::string>{"one"}));
}

// A restart at frame 0, and a later frame with neither a restart nor hints, each raise an
// assertion yet return success. A missing grammar node is reported through the return code
// instead.
TEST_F(WerFlowTest, MisusedHookArgumentsAreAssertions) {
    recogtest::AssertionCatcher catcher;
    const std::vector<std::string> none;
    ASSERT_EQ(WER_onInitHint(recog, &none, loop, 0, true), RECOG_SUCCESS);
    EXPECT_EQ(catcher.count(L"!bRestart"), 1u);
    ASSERT_EQ(WER_onInitHint(recog, &none, loop, 10, false), RECOG_SUCCESS);
    EXPECT_EQ(catcher.count(L"bRestart || !vutf8HintStrings.empty()"), 1u);
    EXPECT_EQ(WER_onInitHint(recog, &none, nullptr, 0, false), RECOG_INVALID_PARAMETER);
}

// The expected lines describe one utterance with one match and one substitution, and the
// substitution is logged separately for the spoken and the hinted word.
TEST_F(WerFlowTest, TheCountsAreLoggedAtDebugLevelOne) {
    tracker->printDebugLevel = 1;
    hints({"onetwo"});
    say({"one", "three"}, 100);
    hints({"onetwo"});
    EXPECT_EQ(debugLinesHolding(L"WER: evaluate - hint: 'onetwo'  utt: 'one three'"), 1u);
    EXPECT_EQ(
        debugLinesHolding(L"WER: counts - length: 2  content: 2  accepted: 2  dialog accepted: 2  match: "
                          L"1[1]  false rejects: 0  substitutions: 1  deletions: 0  insertions: 0"),
        1u);
    EXPECT_EQ(debugLinesHolding(L"WER:Count: Observation 1 of 'one'"), 1u);
    EXPECT_EQ(debugLinesHolding(L"WER:Count: Sub 1 of 'three'"), 1u);
    EXPECT_EQ(debugLinesHolding(L"WER:Count: Sub 1 of 'two'"), 1u);
}

TEST_F(WerFlowTest, StatisticsArePrintedEveryIntervalOfCountedUtterances) {
    tracker->gradePrintInterval = 2;
    for (uint32_t u = 0; u < 4; ++u) {
        hints({"onetwo"});
        // The start frames 100, 300, 500 and 700 differ so that no utterance is taken for a repeat
        // of the one before.
        say({"one", "two"}, 100 + 200 * u);
    }
    // Each request in the loop counts the utterance before it, so the fourth needs this one. With
    // an interval of 2 the statistics are printed after the second and the fourth.
    hints({"onetwo"});
    EXPECT_EQ(tracker->utterancesCounted, 4u);
    EXPECT_EQ(debugLinesHolding(L"RECOG: werfileversion=1"), 2u);
}

} // namespace
} // namespace wertest
