// Spectral noise subtraction: parameters, the estimate's first update and convergence, the
// subtraction right after a reset, against half the power and against the whole of it, a
// negligible estimate, the gain-change rescaling, and every bin against the bin formula where the
// floor saturates, the output shift is 0 or more and an estimate leaves 23 bits.
#include "lib_vextrel/recognit/dsp/FENOISE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lib_vextrel/recognit/dsp/tests/DspTestSupport.h"

namespace {

constexpr int BINS = FENOISE_NUM_BINS;

// Bin k's value of a spectrum with left shift ls.
double valueOf(int32_t v, int32_t ls) {
    return std::ldexp(static_cast<double>(v), -ls);
}

// A spectrum peaking near 2^20: headroom 10 at left shift 0.
std::vector<int32_t> spectrum() {
    std::vector<int32_t> p(BINS);
    for (int k = 0; k < BINS; ++k)
        p[k] = 1000 + 8000 * k;
    return p;
}

class FeNoise : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FENOISE_init(&noise), RECOG_SUCCESS); }
    // Subtracts at left shift 0 with the observation's headroom; returns the values.
    std::vector<double> subtract(const std::vector<int32_t>& p) {
        std::vector<int32_t> out(BINS);
        int32_t maximum = 0;
        EXPECT_EQ(FENOISE_subtract(&noise, p.data(), out.data(), 0, 10, &maximum), RECOG_SUCCESS);
        EXPECT_EQ(maximum, *std::max_element(out.begin(), out.end()));
        std::vector<double> values;
        for (int32_t v : out)
            values.push_back(valueOf(v, 10));
        return values;
    }
    void feed(const std::vector<int32_t>& p, int frames) {
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(FENOISE_update(&noise, p.data(), 0, 10), RECOG_SUCCESS);
    }
    dsptest::AssertReports reports;
    FENOISE_STRUCT noise;
};

TEST_F(FeNoise, DefaultsAndTheEmptyEstimate) {
    EXPECT_EQ(noise.iEstimateWeight, 250);
    EXPECT_EQ(noise.iObservationWeight, 6);
    EXPECT_EQ(noise.iFloorMultiplier, 26);
    EXPECT_EQ(noise.iEstimateMultiplier, 256);
    EXPECT_EQ(noise.iEstLeftShift, 31);
    EXPECT_EQ(noise.iEstPreComputeLeftShift, 0);
    EXPECT_DOUBLE_EQ(noise.dInvLn2, 1.0 / std::log(2.0));
}

TEST_F(FeNoise, RightAfterAResetTheObservationPassesUnchanged) {
    const auto p = spectrum();
    feed(p, 3);
    ASSERT_EQ(FENOISE_reset(&noise), RECOG_SUCCESS);
    const auto out = subtract(p);
    for (int k = 0; k < BINS; ++k)
        EXPECT_EQ(out[k], p[k]) << k;
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeNoise, FirstUpdateTakesTheObservationWeightAndTheEstimateConverges) {
    const auto p = spectrum();
    feed(p, 1);
    // Estimate after one frame: 6/256 of the observation, left shift e + b = 10.
    EXPECT_EQ(noise.iEstLeftShift, 10);
    for (int k = 0; k < BINS; ++k)
        EXPECT_EQ(noise.aiNoiseEst[k], 6 * (p[k] << 2)) << k;
    EXPECT_EQ(noise.iEstPreComputeLeftShift, 31 - 25); // 6 * 4 * 1017000 has 25 bits
    feed(p, 400);
    for (int k = 0; k < BINS; ++k)
        EXPECT_NEAR(valueOf(noise.aiNoiseEst[k], noise.iEstLeftShift), p[k], 0.01 * p[k] + 64) << k;
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeNoise, SubtractionLeavesTheExcessOrTheFloor) {
    const auto p = spectrum();
    std::vector<int32_t> half(p);
    for (auto& v : half)
        v /= 2;
    feed(half, 400);
    auto out = subtract(p);
    for (int k = 0; k < BINS; ++k)
        EXPECT_NEAR(out[k], p[k] / 2.0, 0.02 * p[k]) << k;

    // An observation equal to the estimate: every bin keeps 26/256 of the observed power.
    feed(p, 400);
    out = subtract(p);
    for (int k = 0; k < BINS; ++k)
        EXPECT_NEAR(out[k], p[k] * 26.0 / 256.0, 0.002 * p[k] + 16) << k;
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeNoise, NegligibleEstimateIsNotSubtracted) {
    const auto p = spectrum();
    feed(p, 1); // estimate: left shift 10, headroom 6
    // An observation at left shift 40: the estimate lies more than 23 bits below it.
    std::vector<int32_t> out(BINS);
    int32_t maximum = 0;
    ASSERT_EQ(FENOISE_subtract(&noise, p.data(), out.data(), 40, 0, &maximum), RECOG_SUCCESS);
    EXPECT_EQ(out, p);
}

TEST_F(FeNoise, GainChangeRescalesTheEstimate) {
    const auto p = spectrum();
    feed(p, 50);
    std::vector<double> before;
    for (int k = 0; k < BINS; ++k)
        before.push_back(valueOf(noise.aiNoiseEst[k], noise.iEstLeftShift));
    ASSERT_GE(noise.iEstPreComputeLeftShift, 1);

    // 0 dB: the same values, the exponent renormalised.
    const int32_t shiftBefore = noise.iEstLeftShift;
    const int32_t headroomBefore = noise.iEstPreComputeLeftShift;
    ASSERT_EQ(FENOISE_applyGainChange(&noise, 0.0f), RECOG_SUCCESS);
    EXPECT_EQ(noise.iEstLeftShift, shiftBefore + headroomBefore - 1);
    EXPECT_EQ(noise.iEstPreComputeLeftShift, 0);
    for (int k = 0; k < BINS; ++k)
        EXPECT_EQ(valueOf(noise.aiNoiseEst[k], noise.iEstLeftShift), before[k]) << k;

    for (float db : {10.0f, -6.0f, 3.5f}) {
        std::vector<double> now;
        for (int k = 0; k < BINS; ++k)
            now.push_back(valueOf(noise.aiNoiseEst[k], noise.iEstLeftShift));
        ASSERT_EQ(FENOISE_applyGainChange(&noise, db), RECOG_SUCCESS);
        const double factor = std::pow(10.0, db / 10.0);
        for (int k = 0; k < BINS; ++k)
            EXPECT_NEAR(valueOf(noise.aiNoiseEst[k], noise.iEstLeftShift), now[k] * factor,
                        1e-6 * now[k] * factor + 1)
                << db << " dB, bin " << k;
    }
    EXPECT_TRUE(reports.empty());
}

// The subtraction of one bin at a time, written out from the shifts' definitions.
std::vector<int32_t> binFormula(const FENOISE_STRUCT& n, const std::vector<int32_t>& p, int e, int s) {
    const auto shift = [](int32_t v, int by) {
        return by > 0 ? (int32_t)((uint32_t)v << by) : v >> std::min(-by, 31);
    };
    int x = s, y, z = 0;
    bool subtract = true;
    if (n.iEstPreComputeLeftShift + n.iEstLeftShift <= e + s) {
        y = n.iEstPreComputeLeftShift - 8;
        x = n.iEstLeftShift + n.iEstPreComputeLeftShift - e;
        if (x <= -23) {
            subtract = false;
            x = s;
        } else {
            z = e + s - n.iEstLeftShift - n.iEstPreComputeLeftShift;
        }
    } else {
        y = std::max(e + s - n.iEstLeftShift - 8, -31);
    }
    std::vector<int32_t> out;
    for (int k = 0; k < BINS; ++k) {
        const int32_t observed = shift(p[k], x);
        const int32_t d = subtract ? (int32_t)((uint32_t)observed - (uint32_t)n.iEstimateMultiplier *
                                                                        (uint32_t)shift(n.aiNoiseEst[k], y))
                                   : observed;
        const int32_t floor = n.iFloorMultiplier * shift(p[k], x - 8);
        if (d >= floor)
            out.push_back(shift(d, z));
        else if (z >= 1 && ((uint32_t)floor >> (31 - z)) != 0)
            out.push_back(INT32_MAX);
        else
            out.push_back(shift(floor, z));
    }
    return out;
}

TEST_F(FeNoise, EveryBinFollowsTheBinFormula) {
    std::mt19937 random(5);
    const struct {
        int e, s, estShift, estHeadroom;
        int32_t powerLimit, estimateLimit;
        bool saturates;
        bool wideEstimate; // one estimate bin past 23 bits after its shift: reported (last case)
    } cases[] = {
        {0, 10, 12, 2, 1 << 20, 1 << 22, false, false}, // estimate above the observation: z = 0
        {0, 10, 0, 0, 1 << 29, 0, true, false},         // z = 10, estimate = power: large floors saturate
        {3, 4, 2, 1, 1 << 26, 1 << 28, false, false},   // z = 4
        {40, 0, 10, 6, 1 << 20, 1 << 22, false, false}, // the estimate is negligible
        {0, 10, 0, 9, 1 << 20, 1 << 20, false, true},
    };
    for (const auto& c : cases) {
        std::uniform_int_distribution<int32_t> power(0, c.powerLimit), estimate(0, c.estimateLimit);
        std::vector<int32_t> p(BINS);
        for (int k = 0; k < BINS; ++k) {
            p[k] = power(random) >> (k % 8) * 3; // a spread of sizes in every block of four
            noise.aiNoiseEst[k] = c.estimateLimit == 0 ? p[k] : estimate(random) >> (k % 5) * 3;
        }
        if (c.wideEstimate)
            noise.aiNoiseEst[77] = 1 << 23;
        noise.iEstLeftShift = c.estShift;
        noise.iEstPreComputeLeftShift = c.estHeadroom;
        std::vector<int32_t> out(BINS);
        int32_t maximum = 0;
        ASSERT_EQ(FENOISE_subtract(&noise, p.data(), out.data(), c.e, c.s, &maximum), RECOG_SUCCESS);
        EXPECT_EQ(out, binFormula(noise, p, c.e, c.s)) << "e " << c.e << " s " << c.s;
        EXPECT_EQ(maximum, *std::max_element(out.begin(), out.end()));
        EXPECT_EQ(std::count(out.begin(), out.end(), INT32_MAX) > 0, c.saturates)
            << "e " << c.e << " s " << c.s;
        // Nothing else is reported: no bin leaves the range its checks expect.
        EXPECT_EQ(reports.holds(L"iEst < (1 << 23)"), c.wideEstimate);
        EXPECT_EQ(reports.empty(), !c.wideEstimate);
    }
}

TEST_F(FeNoise, MissingRecordIsReported) {
    EXPECT_EQ(FENOISE_reset(nullptr), RECOG_INVALID_PARAMETER);
    EXPECT_TRUE(reports.holds(L"pNoiseStruct != NULL"));
}

} // namespace
