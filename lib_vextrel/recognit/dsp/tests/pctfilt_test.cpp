// Percentile estimators: no level before the first block, the 85th percentile of 42 frames, the
// 0.75/0.25 smoothing, negative values, shifting, setting and restarting, a bad percentile, and
// readers on other threads while frames are added.
#include "lib_vextrel/recognit/dsp/PCTFILT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <vector>

#include "lib_vextrel/recognit/dsp/tests/DspTestSupport.h"
#include "testing/support/TestThread.h"

namespace {

class PctFilt : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto measure : {PCTFILT_BKGND, PCTFILT_HF})
            ASSERT_EQ(PCTFILT_init(measure, 4.0f, 1.0f, 85, 42), RECOG_SUCCESS);
    }
    // Adds the values; the number of completed blocks.
    static int add(PCTFILT_MEASURE measure, const std::vector<float>& values) {
        int completed = 0;
        for (float v : values)
            completed += PCTFILT_addValue(measure, v);
        return completed;
    }
    dsptest::AssertReports reports;
};

TEST_F(PctFilt, EqualBlocksGiveTheirValue) {
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 0.0f);
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(41, 37.5f)), 0);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 0.0f);
    EXPECT_EQ(PCTFILT_addValue(PCTFILT_BKGND, 37.5f), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 37.5f);
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(42, 37.5f)), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 37.5f);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_HF), 0.0f); // the other measure is untouched
    EXPECT_TRUE(reports.empty());
}

TEST_F(PctFilt, SeventhLargestOfTheBlockSmoothedByAQuarter) {
    std::vector<float> block(42);
    std::iota(block.begin(), block.end(), 1.0f);
    std::shuffle(block.begin(), block.end(), std::mt19937(7));
    EXPECT_EQ(add(PCTFILT_HF, block), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_HF), 36.0f); // 42, 41, ..., the 7th is 36
    for (auto& v : block)
        v += 100.0f;
    EXPECT_EQ(add(PCTFILT_HF, block), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_HF), 0.75f * 36.0f + 0.25f * 136.0f);
}

TEST_F(PctFilt, NegativeValuesAreNeverKept) {
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(42, -20.0f)), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 0.0f);
}

TEST_F(PctFilt, ShiftSetAndRestart) {
    // Before any level: only the values collected so far move.
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(10, 5.0f)), 0);
    ASSERT_EQ(PCTFILT_shiftValues(PCTFILT_BKGND, 3.0f), RECOG_SUCCESS);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 0.0f);
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(32, 1.0f)), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 8.0f);

    // With a level: the level moves too.
    ASSERT_EQ(PCTFILT_shiftValues(PCTFILT_BKGND, -2.0f), RECOG_SUCCESS);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 6.0f);

    // Setting clears the block: the values before it do not count.
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(30, 90.0f)), 0);
    ASSERT_EQ(PCTFILT_setValue(PCTFILT_BKGND, 20.0f), RECOG_SUCCESS);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 20.0f);
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(41, 20.0f)), 0);
    EXPECT_EQ(PCTFILT_addValue(PCTFILT_BKGND, 20.0f), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 20.0f);

    ASSERT_EQ(PCTFILT_restart(PCTFILT_BKGND), RECOG_SUCCESS);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 0.0f);
    EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(42, 12.0f)), 1);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 12.0f); // a first level, not smoothed with 20
}

TEST_F(PctFilt, PercentileOutsideTheStoredValuesIsReported) {
    ASSERT_EQ(PCTFILT_init(PCTFILT_HF, 4.0f, 1.0f, 50, 42), RECOG_SUCCESS); // index 21
    EXPECT_TRUE(reports.holds(L"apt[iType].iArrayIndex < CVALUES"));
    ASSERT_EQ(PCTFILT_init(PCTFILT_HF, 4.0f, 1.0f, 100, 42), RECOG_SUCCESS); // index 0
    EXPECT_TRUE(reports.holds(L"apt[iType].iArrayIndex > 0"));
}

TEST_F(PctFilt, ReadersAndShiftersOnOtherThreads) {
    // Levels of a constant background are 0 (none yet) or the constant; shifts of 0 dB move
    // nothing, so a torn update would show as another value.
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    {
        testsupport::TestThread reader("PctfiltReader", [&] {
            while (!done.load()) {
                const float level = PCTFILT_getValue(PCTFILT_BKGND);
                if (level != 0.0f && level != 42.0f)
                    ++unexpected;
                PCTFILT_shiftValues(PCTFILT_BKGND, 0.0f);
            }
        });
        EXPECT_EQ(add(PCTFILT_BKGND, std::vector<float>(42 * 200, 42.0f)), 200);
        done.store(true);
    }
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(PCTFILT_getValue(PCTFILT_BKGND), 42.0f);
}

} // namespace
