// Mel filter bank and cepstra: the filter geometry and dithered floor, the Q11 tables, the
// cosine transform and lifter, the two-speed running mean with its events, energy scaling and
// the delta operator.
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMEL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "lib_vextrel/recognit/dsp/tests/DspTestSupport.h"
#include "lib_vextrel/recognit/testsupport/RecordingEventInterface.h"
#include "testing/support/TestThread.h"

namespace {

// Length of the power vectors handed to the filter bank. The last filter starts at bin 86 and has
// 42 weights, so it reads up to bin 127, the last element.
constexpr int BINS = 128;

TEST(FeMel, FiltersHaveTheTriangleWeightsInFourDecimals) {
    // Weights per filter. They sum to 202, which has to equal the size of the shared weight table.
    const int counts[FEMEL_NUM_FILTERS] = {8, 4, 4, 5, 4, 4, 5, 5, 6, 8, 10, 11, 12, 14, 17, 20, 23, 42};
    int total = 0;
    for (int f = 0; f < FEMEL_NUM_FILTERS; ++f) {
        int first = 0;
        const float* weights = nullptr;
        EXPECT_EQ(FEMEL_getFilter(f, &first, &weights), counts[f]) << f;
        total += counts[f];
    }
    EXPECT_EQ(total, FEMEL_NUM_WEIGHTS);
    struct Case {
        int filter, bin;
        float weight;
    } cases[] = {
        {0, 1, 0.1667f},   {0, 2, 0.3333f},   {0, 6, 1.0f},   {0, 7, 0.6667f},    {0, 8, 0.3333f},
        {13, 50, 0.1429f}, {17, 86, 0.0769f}, {17, 98, 1.0f}, {17, 127, 0.0333f},
    };
    // Weights are indexed from the filter's own first bin, so bin 98 of filter 17 is weights[98 -
    // 86]. They are stored already divided by 32. Dividing by a power of two is exact in floating
    // point, so the comparison needs no tolerance.
    for (const auto& c : cases) {
        int first = 0;
        const float* weights = nullptr;
        FEMEL_getFilter(c.filter, &first, &weights);
        EXPECT_EQ(weights[c.bin - first], c.weight / 32.0f) << c.filter << "/" << c.bin;
    }
}

// With no power in any bin, each output is its floor shifted by dither value + s + incoming left
// shift. For dither index 3 that is 1 + 1 + 3 = 5, so filter 0 gives 3000 << 5 = 96000. Index 11
// has dither -1, and -1 - 2 - 3 = -6 gives 3000 >> 6 = 46.
TEST(FeMel, ZeroPowerGivesTheDitheredFloor) {
    dsptest::AssertReports reports;
    const std::vector<int32_t> power(BINS, 0);
    struct Case {
        uint32_t ditherIndex; // its dither value
        int s, leftShift, floorShift;
    } cases[] = {
        {4, 0, 0, 0},  // 0
        {0, 0, 0, 2},  // 2: four times the floor
        {6, 0, 0, -2}, // -2: a quarter
        {3, 1, 3, 5},  // 1, then s + LS = 4
        {11, -2, -3, -6},
    };
    for (const auto& c : cases) {
        int32_t mel[FEMEL_NUM_FILTERS], unfloored[FEMEL_NUM_FILTERS], maximum = 0, leftShift = c.leftShift;
        ASSERT_EQ(FEMEL_filterBank(power.data(), mel, unfloored, c.ditherIndex, c.s, &maximum, &leftShift),
                  RECOG_SUCCESS);
        for (int f = 0; f < FEMEL_NUM_FILTERS; ++f) {
            const int32_t floor = FEMEL_aiMelFloor[f];
            // A negative total becomes a right shift, because shifting by a negative count is
            // undefined in C++.
            EXPECT_EQ(mel[f], c.floorShift >= 0 ? floor << c.floorShift : floor >> -c.floorShift)
                << "dither " << c.ditherIndex << " filter " << f;
            // The floor goes only into mel; the second output keeps the bare filter sum.
            EXPECT_EQ(unfloored[f], 0);
        }
        // The maximum is taken after flooring, so it is nonzero even for silence.
        EXPECT_EQ(maximum, *std::max_element(mel, mel + FEMEL_NUM_FILTERS));
        // The shift is both input and output. It drops by 5 because the weights carry a factor of
        // 1/32 = 2^-5.
        EXPECT_EQ(leftShift, c.leftShift - 5);
    }
    EXPECT_EQ(FEMEL_aiMelFloor[0], 3000);
    EXPECT_EQ(FEMEL_aiMelFloor[2], 3500);
    EXPECT_EQ(FEMEL_aiDither[0], 2);
    EXPECT_EQ(FEMEL_aiDither[255], -1);
    EXPECT_TRUE(reports.empty());
}

TEST(FeMel, OneBinReachesTheTwoFiltersOverlappingIt) {
    // Bin 7 lies on filter 0's falling side (0.6667) and filter 1's rising side (0.3333).
    std::vector<int32_t> power(BINS, 0);
    // Doubled by s = 1 to 3200000, this gives about 66670 in filter 0 and 33330 in filter 1. Both
    // are far above their shifted floors (3000 << 1 = 6000 for filter 0), so the floor doesn't
    // hide the sums.
    power[7] = 1600000; // shifted left by s = 1
    int32_t mel[FEMEL_NUM_FILTERS], unfloored[FEMEL_NUM_FILTERS], maximum = 0, leftShift = 0;
    // Dither index 4 has the value 0, which leaves s + left shift = 1 as the whole floor shift.
    ASSERT_EQ(FEMEL_filterBank(power.data(), mel, unfloored, 4, 1, &maximum, &leftShift), RECOG_SUCCESS);
    EXPECT_NEAR(unfloored[0], 3200000 * 0.6667 / 32, 1);
    EXPECT_NEAR(unfloored[1], 3200000 * 0.3333 / 32, 1);
    EXPECT_EQ(mel[0], unfloored[0]);
    EXPECT_EQ(maximum, mel[0]);
    for (int f = 2; f < FEMEL_NUM_FILTERS; ++f) {
        EXPECT_EQ(unfloored[f], 0);
        EXPECT_EQ(mel[f], FEMEL_aiMelFloor[f] << 1); // floor shifted by s + LS
    }
}

// A bad index is reported, yet the call still succeeds and fills the output. 260 modulo 256 is 4,
// whose dither is 0, so the expected floor of filter 0 is the unshifted 3000.
TEST(FeMel, ADitherIndexOutOfRangeIsReported) {
    dsptest::AssertReports reports;
    const std::vector<int32_t> power(BINS, 0);
    int32_t mel[FEMEL_NUM_FILTERS], unfloored[FEMEL_NUM_FILTERS], maximum = 0, leftShift = 0;
    EXPECT_EQ(FEMEL_filterBank(power.data(), mel, unfloored, 256 + 4, 0, &maximum, &leftShift),
              RECOG_SUCCESS);
    EXPECT_TRUE(reports.holds(L"dwRandomIndex < FRONTEND_RANDOM_ARRAY_LENGTH && dwRandomIndex >= 0"));
    EXPECT_EQ(mel[0], 3000);
}

// The running mean's weights, their countdown and the event interface are state of the FECEP
// module, not of an object. Each test therefore starts by resetting them, or it would inherit the
// countdown left by the one before.
class FeCepstra : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FECEP_initTables(), RECOG_SUCCESS);
        FECEP_setEventInterface(&events);
        ASSERT_EQ(FECEP_resetMean(mean), RECOG_SUCCESS);
    }
    // The recorder is a member of the fixture and dies with it, so the module must let go of the
    // pointer first.
    void TearDown() override { FECEP_setEventInterface(nullptr); }
    recogtest::RecordingEventInterface events;
    // Uninitialised until FECEP_resetMean zeroes it in SetUp.
    int32_t mean[FECEP_NUM_CEPSTRA];
};

// In Q11, 2048 stands for 1.0. Row i, channel j of the cosine table is 2048 cos(i (j + 0.5) pi /
// 18), truncated: [12][0] is cos(pi / 3), hence 1024, and [12][1] is cos(pi), hence -2048.
TEST_F(FeCepstra, Q11TablesAndTheDefaultMeanWeights) {
    for (int j = 0; j < FECEP_NUM_MEL; ++j)
        EXPECT_EQ(FECEP_aiCosineQ11[0][j], 2048);
    EXPECT_EQ(FECEP_aiCosineQ11[1][0], 2040);
    EXPECT_EQ(FECEP_aiCosineQ11[12][0], 1024);
    EXPECT_EQ(FECEP_aiCosineQ11[12][1], -2048);
    EXPECT_EQ(FECEP_aiCosineQ11[9][1], -1448); // 2048 cos(3 pi / 4) truncated toward zero
    // From element 1 on, the values are 2048 (1 + 2 sin((i - 1) pi / 13)), truncated; element 0
    // has unit gain. For i = 2 that is 2048 * 1.4786 = 3028.
    const int32_t lifter[FECEP_NUM_CEPSTRA] = {2048, 2048, 3028, 3951, 4764, 5418, 5877,
                                               6114, 6114, 5877, 5418, 4764, 3951};
    EXPECT_EQ(std::vector<int32_t>(FECEP_aiLifterQ11, FECEP_aiLifterQ11 + FECEP_NUM_CEPSTRA),
              std::vector<int32_t>(lifter, lifter + FECEP_NUM_CEPSTRA));

    // Each old/new pair sums to the denominator (9979 + 21, 9950 + 50, and 250 + 6 = 256 below),
    // so a constant input isn't scaled up or down by the weights.
    const FECEP_MEAN_STATE state = FECEP_getMeanState();
    EXPECT_EQ(state.iDenominator, 10000);
    EXPECT_EQ(state.iSteadyOldWeight, 9979);
    EXPECT_EQ(state.iSteadyNewWeight, 21);
    EXPECT_EQ(state.iInitialOldWeight, 9950);
    EXPECT_EQ(state.iInitialNewWeight, 50);
    EXPECT_EQ(state.iInitialFrameCount, 299);
    int32_t a = 0, b = 0;
    FECEP_weightsFromTimeConstant(0.5f, 256, &a, &b);
    EXPECT_EQ(a, 250);
    EXPECT_EQ(b, 6);
}

TEST_F(FeCepstra, CosineTransformAndLifter) {
    // Flat mel energies: only c[0] (18 times the level); the rest is truncation noise.
    int32_t mel[FECEP_NUM_MEL];
    // In row 0 each product is exactly 800 * 2048 >> 11 = 800. In the other rows the cosines
    // cancel over the 18 channels, leaving roughly a unit of rounding per channel, which the bound
    // allows for.
    std::fill(mel, mel + FECEP_NUM_MEL, 800);
    int32_t c[FECEP_NUM_CEPSTRA];
    ASSERT_EQ(FECEP_dct(mel, c), RECOG_SUCCESS);
    EXPECT_EQ(c[0], 18 * 800);
    for (int i = 1; i < FECEP_NUM_CEPSTRA; ++i)
        EXPECT_LE(std::abs(c[i]), FECEP_NUM_MEL) << i;
    // A ramp: c[1] = sum of trunc-shifted products, negative for a rising ramp.
    for (int j = 0; j < FECEP_NUM_MEL; ++j)
        mel[j] = 100 * j;
    ASSERT_EQ(FECEP_dct(mel, c), RECOG_SUCCESS);
    // Floating-point reference without the table and shift rounding, hence the tolerance of one
    // unit per channel. The sum is negative because the large upper channels meet the negative
    // half of the cosine.
    double c1 = 0;
    for (int j = 0; j < FECEP_NUM_MEL; ++j)
        c1 += 100.0 * j * std::cos((j + 0.5) * M_PI / 18);
    EXPECT_NEAR(c[1], c1, FECEP_NUM_MEL);
    EXPECT_LT(c[1], -4000);

    // Element 7 tells the two roundings apart: -1000 * 6114 / 2048 = -2985.35, which is -2986 with
    // a shift but would be -2985 with a division.
    const int32_t raw[FECEP_NUM_CEPSTRA] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, -1000, 0, 1, 2, 3, 4};
    int32_t l[FECEP_NUM_CEPSTRA];
    ASSERT_EQ(FECEP_lifter(raw, l), RECOG_SUCCESS);
    EXPECT_EQ(l[0], 1000);
    EXPECT_EQ(l[2], (1000 * 3028) >> 11);
    EXPECT_EQ(l[7], -2986); // arithmetic shift rounds toward minus infinity
    EXPECT_EQ(l[9], 2);
}

// Every cepstrum is the sum of truncated Q11 products, for channels at the 16-bit limits and past
// them (one channel of 40000 or -32769 takes the 32-bit path for the whole frame).
TEST_F(FeCepstra, CosineTransformIsTheSumOfTruncatedProducts) {
    std::mt19937 random(11);
    const struct {
        int32_t low, high, outlier; // outlier 0: none
    } cases[] = {{-800, 800, 0}, {-32768, 32767, 0}, {-32768, 32767, 40000}, {-2000, 2000, -32769}};
    for (const auto& c : cases) {
        std::uniform_int_distribution<int32_t> pick(c.low, c.high);
        // Trials 0 and 1 put every channel at the upper or lower limit, the extremes random picks
        // would rarely reach together. The outlier moves through all 18 channels, so its position
        // must not matter.
        for (int trial = 0; trial < 200; ++trial) {
            int32_t mel[FECEP_NUM_MEL];
            for (int32_t& m : mel)
                m = trial == 0 ? c.high : trial == 1 ? c.low : pick(random);
            if (c.outlier != 0)
                mel[trial % FECEP_NUM_MEL] = c.outlier;
            int32_t cepstra[FECEP_NUM_CEPSTRA + 1];
            // Guard element just past the result, which shows a transform that writes beyond the
            // 13 cepstra.
            cepstra[FECEP_NUM_CEPSTRA] = 777;
            ASSERT_EQ(FECEP_dct(mel, cepstra), RECOG_SUCCESS);
            for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i) {
                // The shift belongs to each product, before the addition. Two products of 1024
                // each shift to 0 and sum to 0, while shifting their sum of 2048 would give 1.
                int64_t sum = 0;
                for (int j = 0; j < FECEP_NUM_MEL; ++j)
                    sum += (static_cast<int64_t>(FECEP_aiCosineQ11[i][j]) * mel[j]) >> 11;
                ASSERT_EQ(cepstra[i], sum)
                    << c.low << ".." << c.high << " outlier " << c.outlier << " c" << i;
            }
            ASSERT_EQ(cepstra[FECEP_NUM_CEPSTRA], 777);
        }
    }
}

TEST_F(FeCepstra, MeanSwitchesToSteadyWeightsOnThe300thUpdate) {
    int32_t frame[FECEP_NUM_CEPSTRA];
    std::fill(frame, frame + FECEP_NUM_CEPSTRA, 10000);
    // Input mean and output mean may be the same array.
    ASSERT_EQ(FECEP_updateMean(frame, mean, mean), RECOG_SUCCESS);
    EXPECT_EQ(mean[0], 50); // (10000 * 50 + 0 * 9950) / 10000
    EXPECT_EQ(mean[12], 50);
    for (int update = 2; update <= 299; ++update)
        ASSERT_EQ(FECEP_updateMean(frame, mean, mean), RECOG_SUCCESS);
    EXPECT_EQ(events.events(FECEP_EVENT_MEAN_STEADY_WEIGHTS).size(), 0u);
    // After 299 updates the countdown is at 0, but the initial weights still stand: the switch
    // happens inside the next update.
    EXPECT_EQ(FECEP_getMeanState().iCurrentOldWeight, 9950);
    EXPECT_EQ(FECEP_getMeanState().iInitialFramesLeft, 0);

    int32_t before[FECEP_NUM_CEPSTRA];
    std::copy(mean, mean + FECEP_NUM_CEPSTRA, before);
    int32_t after[FECEP_NUM_CEPSTRA];
    // Separate arrays here, so that the old mean survives for the expected value. The 300th update
    // already uses the steady weights 21 and 9979.
    ASSERT_EQ(FECEP_updateMean(frame, before, after), RECOG_SUCCESS); // the 300th
    EXPECT_EQ(events.events(FECEP_EVENT_MEAN_STEADY_WEIGHTS).size(), 1u);
    EXPECT_EQ(after[3], (10000 * 21 + before[3] * 9979) / 10000);
    // -1 marks the switch as done, which is why the next update raises no second event.
    EXPECT_EQ(FECEP_getMeanState().iInitialFramesLeft, -1);
    ASSERT_EQ(FECEP_updateMean(frame, after, after), RECOG_SUCCESS);
    EXPECT_EQ(events.events(FECEP_EVENT_MEAN_STEADY_WEIGHTS).size(), 1u);

    // A reset restores the initial weights and their count.
    ASSERT_EQ(FECEP_resetMean(mean), RECOG_SUCCESS);
    EXPECT_EQ(FECEP_getMeanState().iCurrentNewWeight, 50);
    EXPECT_EQ(FECEP_getMeanState().iInitialFramesLeft, 299);
    EXPECT_EQ(mean[5], 0);
}

TEST_F(FeCepstra, PrivateMeanLeavesTheLiveWeightsAlone) {
    int32_t frame[FECEP_NUM_CEPSTRA];
    std::fill(frame, frame + FECEP_NUM_CEPSTRA, 10000);
    // 290 updates leave 9 of the 299 initial frames, close enough to the switch for the copy to
    // cross it while the live mean does not.
    for (int update = 0; update < 290; ++update)
        ASSERT_EQ(FECEP_updateMean(frame, mean, mean), RECOG_SUCCESS);
    // Only element 0 is captured, and only element 0 is compared at the end.
    const int32_t live[FECEP_NUM_CEPSTRA] = {mean[0]};

    // An offline pass on another thread, from a copy of the weights, through the switch and on,
    // while the live mean keeps stepping.
    FECEP_MEAN_STATE copy = FECEP_getMeanState();
    // The copied weights and this mean are touched only by the thread until the scope below ends;
    // both sides merely read frame. The checks after the scope rely on the thread having finished
    // by then.
    int32_t offline[FECEP_NUM_CEPSTRA] = {};
    {
        testsupport::TestThread pass("OfflineMean", [&] {
            for (int update = 0; update < 20; ++update)
                FECEP_updatePrivateMean(&copy, frame, offline, offline);
        });
        for (int update = 0; update < 5; ++update)
            ASSERT_EQ(FECEP_updateMean(frame, mean, mean), RECOG_SUCCESS);
    }
    // The copy uses up its 9 remaining frames, switches on its 10th update and goes on. The live
    // state has 299 - 295 = 4 frames left, and the copy's switch raises no event.
    EXPECT_EQ(copy.iInitialFramesLeft, -1);
    EXPECT_EQ(copy.iCurrentOldWeight, 9979);
    EXPECT_GT(offline[0], 0);
    EXPECT_EQ(FECEP_getMeanState().iInitialFramesLeft, 299 - 295);
    EXPECT_EQ(FECEP_getMeanState().iCurrentOldWeight, 9950);
    EXPECT_EQ(events.events(FECEP_EVENT_MEAN_STEADY_WEIGHTS).size(), 0u);
    EXPECT_GT(mean[0], live[0]);
}

// Element 0 passes through unchanged (500, not 500 - 400), while the others lose their mean: 10 -
// 1 = 9 and 120 - (-12) = 132.
TEST_F(FeCepstra, MeanSubtractionKeepsElementZeroAndTheMeanIsReported) {
    const int32_t liftered[FECEP_NUM_CEPSTRA] = {500, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const int32_t m[FECEP_NUM_CEPSTRA] = {400, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12};
    int32_t out[FECEP_NUM_CEPSTRA];
    ASSERT_EQ(FECEP_subtractMean(liftered, m, out), RECOG_SUCCESS);
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[12], 132);

    ASSERT_EQ(FECEP_reportMean(m), RECOG_SUCCESS);
    const auto reported = events.events();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].id, FECEP_EVENT_MEAN_REPORT);
    EXPECT_EQ(reported[0].text, "400, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12");

    dsptest::AssertReports reports;
    // Unlike the bad dither index, a null mean makes the call fail as well as being reported.
    EXPECT_NE(FECEP_subtractMean(liftered, nullptr, out), RECOG_SUCCESS);
    EXPECT_TRUE(reports.holds(L"paiMeanCepstraT != NULL"));
}

TEST_F(FeCepstra, EnergyScalingTruncatesTowardZero) {
    // The odd negative value separates division from a shift: -3 / 2 is -1, but -3 >> 1 would be
    // -2.
    for (auto [value, halved] : {std::pair{7, 3}, std::pair{-3, -1}, std::pair{-4, -2}, std::pair{0, 0}}) {
        int32_t c[FECEP_NUM_CEPSTRA] = {value, 5, -5};
        ASSERT_EQ(FECEP_scaleEnergyTerms(c), RECOG_SUCCESS);
        EXPECT_EQ(c[0], halved) << value;
        EXPECT_EQ(c[1], 5);
        EXPECT_EQ(c[2], -5);
    }
}

TEST_F(FeCepstra, DeltaOverWindowsOfFiveAndNine) {
    // Vector m holds m in every element, so the sums are easy to check. Weights run from +K for
    // the first vector to -K for the last, and the divisor is K^2. For K = 2: 0 + 1 + 0 - 3 - 8 =
    // -10, and -10 / 4 truncates to -2.
    std::vector<std::vector<int32_t>> vectors(9, std::vector<int32_t>(FECEP_NUM_CEPSTRA));
    std::vector<const int32_t*> window;
    for (int m = 0; m < 9; ++m) {
        std::fill(vectors[m].begin(), vectors[m].end(), m);
        window.push_back(vectors[m].data());
    }
    int32_t out[FECEP_NUM_CEPSTRA];
    ASSERT_EQ(FECEP_delta(window.data(), 2, out, true), RECOG_SUCCESS);
    EXPECT_EQ(std::vector<int32_t>(out, out + FECEP_NUM_CEPSTRA),
              std::vector<int32_t>(FECEP_NUM_CEPSTRA, -2));
    ASSERT_EQ(FECEP_delta(window.data(), 4, out, true), RECOG_SUCCESS); // -60 / 16
    EXPECT_EQ(std::vector<int32_t>(out, out + FECEP_NUM_CEPSTRA),
              std::vector<int32_t>(FECEP_NUM_CEPSTRA, -3));
    // A falling window (the first vector weighs +K): 10 / 4.
    std::reverse(window.begin(), window.begin() + 5);
    ASSERT_EQ(FECEP_delta(window.data(), 2, out, true), RECOG_SUCCESS);
    EXPECT_EQ(out[6], 2);

    // The weights sum to zero, so a constant window has no delta whatever its level.
    const std::vector<const int32_t*> equal(5, vectors[7].data());
    ASSERT_EQ(FECEP_delta(equal.data(), 2, out, true), RECOG_SUCCESS);
    EXPECT_EQ(std::vector<int32_t>(out, out + FECEP_NUM_CEPSTRA), std::vector<int32_t>(FECEP_NUM_CEPSTRA, 0));

    // With the last argument false the result is zero even for a window that has a slope. The 99s
    // prove that the zeros are written and not left over.
    std::fill(out, out + FECEP_NUM_CEPSTRA, 99);
    ASSERT_EQ(FECEP_delta(window.data(), 2, out, false), RECOG_SUCCESS);
    EXPECT_EQ(std::vector<int32_t>(out, out + FECEP_NUM_CEPSTRA), std::vector<int32_t>(FECEP_NUM_CEPSTRA, 0));
}

// Every element of random windows (negative sums included) is the weighted sum divided by K^2
// with truncation toward zero, for the front end's K = 2 and 4 and another K.
TEST_F(FeCepstra, DeltaOfEveryElementIsTheTruncatedWeightedSum) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> pick(-100000, 100000);
    for (const int k : {2, 3, 4}) {
        for (int trial = 0; trial < 100; ++trial) {
            // All rows exist before their data pointers are taken, so the pointers in window stay
            // valid.
            std::vector<std::vector<int32_t>> rows(2 * k + 1, std::vector<int32_t>(FECEP_NUM_CEPSTRA));
            std::vector<const int32_t*> window;
            for (auto& row : rows) {
                for (int32_t& v : row)
                    v = pick(random);
                window.push_back(row.data());
            }
            int32_t out[FECEP_NUM_CEPSTRA + 1];
            out[FECEP_NUM_CEPSTRA] = 777;
            ASSERT_EQ(FECEP_delta(window.data(), k, out, true), RECOG_SUCCESS);
            for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i) {
                // Reference sum with weights k - m, from +k down to -k. The C++ division below
                // truncates toward zero: for K = 3, a sum of -10 gives -10 / 9 = -1, where
                // rounding down would give -2.
                int64_t sum = 0;
                for (int m = 0; m <= 2 * k; ++m)
                    sum += static_cast<int64_t>(k - m) * rows[m][i];
                ASSERT_EQ(out[i], sum / (k * k)) << "K " << k << " element " << i;
            }
            ASSERT_EQ(out[FECEP_NUM_CEPSTRA], 777);
        }
    }
}

} // namespace
