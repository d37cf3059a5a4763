// Word statistics: the error status with its confidence bound, adaptability against the threshold,
// the grade, the statistics log and the reset of one word.
#include "lib_vextrel/recognit/wer/tests/WerTestSupport.h"

#include <math.h>

namespace wertest {
namespace {

// Gives the tests a way to plant word records straight into the tracker, so that rates, bounds and
// grades are computed from chosen counts and not from recognition results.
class WerStatsTest : public WerTest {
protected:
    // Appends a record unconditionally, so calling it twice with one text leaves two records. All
    // errors go in as substitutions; the type is copied from the word, which must therefore exist.
    // The result refers to the element inside wordStats, and the tests finish with one record
    // before adding the next.
    WER_WORD_STATS& stats(const std::string& text, int32_t observations, int32_t errors) {
        WER_WORD_STATS s;
        s.word = word(text);
        s.text = text;
        s.type = s.word->type;
        s.observations = observations;
        s.substitutions = errors;
        tracker->wordStats.push_back(s);
        return tracker->wordStats.back();
    }
};

// One row of input counts and expected results. Status and adaptability are separate expectations:
// without confidence the status is 3 even at rate 0, where the word is still not adaptable.
struct StatusCase {
    const char* name;
    bool confidence;
    int32_t observations;
    int32_t errors;
    int32_t status;
    double rate;
    // Expected to be 0 when the confidence calculation is off, so the bare rate is then what meets
    // the threshold.
    double halfWidth;
    bool adaptable;
};

// With confidence on, the lower bound (rate minus half-width) must exceed 0.02 and there must be
// at least 30 observations. The row with 29 has a bound near 0.40 and still fails. With confidence
// off the comparison is strict: 1/49 = 0.0204 passes, 1/50 does not.
TEST_F(WerStatsTest, ErrorStatusAndAdaptabilityFollowTheConfidenceBound) {
    const StatusCase cases[] = {
        // rate 0.0667, half-width 1.282 x sqrt(0.0667 x 0.9333 / 30): bound 0.0083 <= 0.02.
        {"30 with 2 errors", true, 30, 2, 2, 2.0 / 30, 0.0584, false},
        // rate 0.1667, half-width 0.0872: bound 0.0795.
        {"30 with 5 errors", true, 30, 5, 3, 5.0 / 30, 0.0872, true},
        {"29 are never enough", true, 29, 15, 2, 15.0 / 29, 0.1190, false},
        {"none observed", true, 0, 0, 2, 0.0, 0.0, false},
        {"without confidence one error in 49", false, 49, 1, 3, 1.0 / 49, 0.0, true},
        {"without confidence one error in 50 is at the threshold", false, 50, 1, 3, 0.02, 0.0, false},
        {"without confidence no errors", false, 10, 0, 3, 0.0, 0.0, false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row uses the word "one" again, so the previous row's record has to go or the lookup
        // by word could find it.
        tracker->wordStats.clear();
        tracker->confidenceCalculation = c.confidence;
        const WER_WORD_STATS& s = stats("one", c.observations, c.errors);
        // Starting at -1 shows that both outputs are written, also in the rows that expect 0.
        double rate = -1.0;
        double halfWidth = -1.0;
        EXPECT_EQ(WER_getErrorStatus(tracker, &s, &rate, &halfWidth), c.status);
        EXPECT_NEAR(rate, c.rate, 1e-6);
        // The expected half-widths are rounded to four decimals, hence a wider tolerance than for
        // the rate.
        EXPECT_NEAR(halfWidth, c.halfWidth, 1e-4);
        EXPECT_EQ(WER_isWordAdaptable(recog, word("one")), c.adaptable);
    }
    // No record: status 0, not adaptable.
    EXPECT_EQ(WER_getErrorStatus(tracker, nullptr, nullptr, nullptr), WER_STATUS_NO_RECORD);
    EXPECT_FALSE(WER_isWordAdaptable(recog, word("two")));
}

// The four counted kinds give 1 + 2 + 3 + 4 = 10 errors in 20 observations. Adding the 7 double
// substitutions would give 17/20 instead.
TEST_F(WerStatsTest, ErrorsAreFalseRejectsSubstitutionsDeletionsAndInsertionsOnly) {
    tracker->confidenceCalculation = false;
    WER_WORD_STATS& s = stats("one", 20, 1);
    s.falseRejects = 2;
    s.deletions = 3;
    s.insertions = 4;
    s.doubleSubstitutions = 7;
    double rate = 0.0;
    WER_getErrorStatus(tracker, &s, &rate, nullptr);
    EXPECT_DOUBLE_EQ(rate, 10.0 / 20);
}

// The score starts at 100, loses 50 for a rate of 0.1, changes by 5 for each word of average hint
// length away from 2, and gains 25 minus the average energy margin, which is held between 21 and
// 28.
TEST_F(WerStatsTest, GradeScoresRateHintLengthAndEnergyMargin) {
    // Rate 0, average hint length 2, average margin 21 (clamped from below): 100 + 0 + 4 = 104.
    WER_WORD_STATS& s = stats("one", 10, 0);
    s.matchCount = 10;
    s.hintLengthSum = 20;
    // 150 / 10 matches is an average of 15, raised to 21, which adds 25 - 21 = 4.
    s.energyMarginSum = 150.0f;
    int32_t grade = -1;
    const char* letter = nullptr;
    EXPECT_DOUBLE_EQ(WER_getGradeScore(tracker, &s, &grade, &letter), 104.0);
    EXPECT_EQ(grade, 3);
    EXPECT_STREQ(letter, "a");
    // The case of the letter reflects confidence: ten observations give "a" while the calculation
    // is on and "A" once it is off, with the same counts.
    tracker->confidenceCalculation = false;
    WER_getGradeScore(tracker, &s, &grade, &letter);
    EXPECT_STREQ(letter, "A");

    // Rate 0.1: 100 - 50 + 5 x (2 - 3) + (25 - 28) = 42: grade 0.
    s.substitutions = 1;
    s.hintLengthSum = 30;
    // 400 / 10 is an average of 40, lowered to 28, which takes 3 points off.
    s.energyMarginSum = 400.0f;
    EXPECT_NEAR(WER_getGradeScore(tracker, &s, &grade, &letter), 42.0, 1e-5);
    EXPECT_EQ(grade, 0);
    EXPECT_STREQ(letter, "D");

    // No matches: score 0; garbage words have none.
    WER_WORD_STATS& none = stats("two", 3, 0);
    EXPECT_EQ(WER_getGradeScore(tracker, &none, &grade, &letter), 0.0);
    // The rate, match count and hint length are those that scored 104 above, so the 0 and "N/A"
    // come from the word's type alone.
    WER_WORD_STATS& garbage = stats("G", 10, 0);
    garbage.matchCount = 10;
    garbage.hintLengthSum = 20;
    EXPECT_EQ(WER_getGradeScore(tracker, &garbage, &grade, &letter), 0.0);
    EXPECT_STREQ(letter, "N/A");
}

TEST_F(WerStatsTest, StatisticsAreLoggedAtTheirLevel) {
    WER_WORD_STATS& s = stats("one", 10, 1);
    // Fewer matches than observations shows the divisor of the averages: 16 / 8 = 2.0 and 176 / 8
    // = 22.0, while the error rate still divides by 10.
    s.matchCount = 8;
    s.hintLengthSum = 16;
    s.energyMarginSum = 176.0f;
    s.categories[0] = 8;
    s.categories[15] = 1;
    // Category 5 is printed but left out of the category error rate: 1/9 is 11.1%, whereas
    // counting these 4 would give 1/13, or 7.7%.
    s.categories[5] = 4;
    // The call that must stay silent comes first, because the captured lines accumulate and a
    // count of zero could not be checked afterwards.
    WER_printStatistics(recog, 1);
    EXPECT_EQ(debugLinesHolding(L"RECOG: werfileversion=1"), 0u);
    WER_printStatistics(recog, 0);
    EXPECT_EQ(debugLinesHolding(L"RECOG: werfileversion=1"), 1u);
    // Rate 10 %, half-width 1.282 x sqrt(0.09 / 10) = 12.2 %, score 100 - 50 + 0 + 3 = 53;
    // errors: one of the nine in categories 0..4 and 8..15.
    EXPECT_EQ(debugLinesHolding(L"RECOG: word=one grade=d   0,1,0,0,0,10,2.0,22.0,10.0%,12.2%,53.0%,11.1%,"
                                L"8,0,0,0,0,4,0,0,0,0,0,0,0,0,0,1"),
              1u);
}

// Checks the starting values, then stores different ones and reloads, so a setting that was not
// read again would keep its old value and show up.
TEST_F(WerStatsTest, SettingsComeFromTheSystemParameters) {
    EXPECT_EQ(tracker->wordAdaptThreshold, 0.02f);
    EXPECT_EQ(tracker->minHighConfidenceObservations, 30);
    EXPECT_EQ(tracker->zValue, 1.282f);
    put(7, L"GreyFalcon_WordAdaptThreshold", L"0.1");
    put(7, L"GreyFalcon_ErrorRate_ConfidenceCalculationEnable", L"0");
    put(7, L"GreyFalcon_ErrorRate_MinNumHighConfidenceObservations", L"12");
    put(7, L"GreyFalcon_ErrorRate_zValueForConfidenceLevel", L"1.96");
    put(7, L"GreyFalcon_WER_PrintDebugLevel", L"2");
    put(7, L"GreyFalcon_Grade_GradePrintInterval", L"5");
    put(7, L"GreyFalcon_Decode_MinNumWordCombinations", L"7");
    put(7, L"GreyFalcon_Decode_MinNumWordsInHint", L"3");
    WER_reloadSettings(recog);
    EXPECT_EQ(tracker->wordAdaptThreshold, 0.1f);
    EXPECT_FALSE(tracker->confidenceCalculation);
    EXPECT_EQ(tracker->minHighConfidenceObservations, 12);
    EXPECT_EQ(tracker->zValue, 1.96f);
    EXPECT_EQ(tracker->printDebugLevel, 2);
    EXPECT_EQ(tracker->gradePrintInterval, 5);
    EXPECT_EQ(tracker->minNumWordCombinations, 7);
    EXPECT_EQ(tracker->minNumWordsInHint, 3);
    // The threshold is logged as a percentage, so 0.1 appears as 10.00.
    EXPECT_EQ(
        debugLinesHolding(L"WER: Min observations = 12, adapt threshold = 10.00, calc confidence = 0, min "
                          L"hint word combos = 7, min hint length = 3"),
        1u);
}

TEST_F(WerStatsTest, ResettingAWordRemovesItsRecordAndRewritesTheFile) {
    // The statistics file checked below carries this user's name, so the test stops here if the
    // user cannot be created.
    ASSERT_NE(RECOGDAT_createUser(recog, "op1", 0), nullptr);
    // 30 observations with 5 errors is the adaptable row of the status table, so losing
    // adaptability below can only come from the reset.
    stats("one", 30, 5);
    stats("two", 30, 5);
    EXPECT_TRUE(WER_isWordAdaptable(recog, word("one")));
    EXPECT_EQ(WER_resetWord(recog, word("one")), RECOG_SUCCESS);
    EXPECT_FALSE(WER_isWordAdaptable(recog, word("one")));
    EXPECT_TRUE(WER_isWordAdaptable(recog, word("two")));
    ASSERT_EQ(tracker->wordStats.size(), 1u);
    const std::string text = testsupport::readFile(root / "flash" / "op1_rewan.dat");
    EXPECT_EQ(text.substr(0, 8), "1\n1,two,");
    // Two line ends mean the leading line and a single record; a leftover record for "one" would
    // add a third.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

    // A word without a record changes nothing and writes nothing.
    std::filesystem::remove(root / "flash" / "op1_rewan.dat");
    // A known word without a record counts as success, unlike the null word below, which is an
    // invalid parameter. The file was deleted first so that any write would make it reappear.
    EXPECT_EQ(WER_resetWord(recog, word("three")), RECOG_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(root / "flash" / "op1_rewan.dat"));
    EXPECT_EQ(WER_resetWord(recog, nullptr), RECOG_INVALID_PARAMETER);
}

} // namespace
} // namespace wertest
