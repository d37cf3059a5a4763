// Quantisation: saturating distance with early exit, the weights table, three-best search against a
// brute-force reference (ties included), the four stream vectors of a frame; the silence histogram,
// its PDFs and ring; normalisation.
#include "lib_vextrel/recognit/vq/FEVQ.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"
#include "lib_vextrel/recognit/dsp/tests/DspTestSupport.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vq/tests/VqTestSupport.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using vqtest::codebookBytes;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("vq-quantise-registry");

const FEVQ_LOAD_OPTIONS PLAIN = {true, true, true, 1.0f};

class VqTest : public configtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ASSERT_EQ(RECOG_SUCCESS, LOGMATH_initTables());
    }
    void TearDown() override {
        FEVQ_freeSilenceHistogram(&histogram);
        FEVQ_freeCodebook(&codebook);
        ConfigTest::TearDown();
    }
    // Integer codewords = 8 x the float values, so integer values v are stored as v / 8.
    void load(uint32_t n, const std::function<int32_t(uint32_t, uint32_t, uint32_t)>& value) {
        const auto bytes = codebookBytes(
            3, n, [&](uint32_t s, uint32_t k, uint32_t i) { return (float)value(s, k, i) / 8.0f; });
        FEVQ_freeCodebook(&codebook);
        ASSERT_EQ(RECOG_SUCCESS, FEVQ_parseCodebook(&codebook, bytes.data(), bytes.size(), &PLAIN));
    }
    FEVQ_CODEBOOK codebook{};
    FEVQ_SILENCE_HISTOGRAM histogram{};
};

TEST(VqDistance, SaturatesAtTheBoundAndRefusesHugeDifferences) {
    const int32_t o[4] = {10, 0, 0, 0};
    const int32_t c[4] = {0, 3, 4, 0};
    EXPECT_EQ(125u, FEVQ_distance(o, c, 4, UINT32_MAX));
    EXPECT_EQ(100u, FEVQ_distance(o, c, 4, 100)); // stops once the bound is reached
    EXPECT_EQ(101u, FEVQ_distance(o, c, 4, 101)); // 100 + 9 saturates at 101
    EXPECT_EQ(0u, FEVQ_distance(o, o, 4, 0));

    dsptest::AssertReports asserts;
    const int32_t zero[1] = {0};
    const int32_t near[1] = {65535};
    EXPECT_EQ(65535u * 65535u, FEVQ_distance(near, zero, 1, UINT32_MAX));
    EXPECT_TRUE(asserts.empty());
    const int32_t far[1] = {65536};
    EXPECT_EQ(777u, FEVQ_distance(far, zero, 1, 777));
    EXPECT_TRUE(asserts.holds(L"abs(iDiff) < 65536"));
    // A sum past 32 bits saturates instead of wrapping.
    const int32_t big[2] = {65535, 65535};
    const int32_t zeros[2] = {0, 0};
    EXPECT_EQ(UINT32_MAX, FEVQ_distance(big, zeros, 2, UINT32_MAX));
}

TEST(VqWeights, TableOfSortedDistances) {
    const struct {
        uint32_t d[3];
        uint8_t w[3];
    } cases[] = {
        {{0, 50, 900}, {255, 1, 1}},                        // the observation is the codeword
        {{0, 0, 0}, {255, 1, 1}},                           // zero distances count as 1
        {{7, 7, 7}, {84, 85, 85}},                          // r = 255, 256, 256
        {{1, 2, 4}, {145, 73, 36}},                         // r = 255, 128, 64
        {{0x1000000, 0x2000000, 0x4000000}, {145, 73, 36}}, // the large-distance form agrees
        {{1000, 100000, 100000}, {251, 1, 1}},              // r = 255, 2, 2
    };
    for (const auto& c : cases) {
        FEVQ_PAIR out[3] = {};
        FEVQ_weights(out, c.d, 3);
        EXPECT_EQ(c.w[0], out[0].u8Weight) << c.d[0];
        EXPECT_EQ(c.w[1], out[1].u8Weight) << c.d[0];
        EXPECT_EQ(c.w[2], out[2].u8Weight) << c.d[0];
    }
}

TEST_F(VqTest, ThreeBestMatchBruteForceWithTiesInIndexOrder) {
    std::mt19937 random(16);
    // Few values: many ties; more: few. One codeword element or one observation element at the
    // edge of 15 bits or just past it: the 16-bit distance and the 32-bit one must agree. Only
    // the two extremes +-8191: distances past 2^31 summed in 32-bit lanes, and many ties.
    const struct {
        int values;
        int32_t codewordElement, observationElement; // 0: none
        bool extremes = false;
    } cases[] = {{3, 0, 0},        {400, 0, 0},     {400, 16383, 0},   {400, -16384, 0},
                 {400, 0, -16383}, {400, 0, 16384}, {8191, 0, 0, true}};
    for (const auto& c : cases) {
        const int values = c.values;
        std::uniform_int_distribution<int32_t> uniform(-values, values);
        const auto pick = [&](std::mt19937& r) {
            return c.extremes ? (r() & 1 ? values : -values) : uniform(r);
        };
        load(32, [&](uint32_t, uint32_t k, uint32_t i) {
            return c.codewordElement != 0 && k == 5 && i == 1 ? c.codewordElement : pick(random);
        });
        for (int trial = 0; trial < 300; ++trial) {
            for (uint32_t s = 0; s < 4; ++s) {
                const FEVQ_STREAM& stream = codebook.pStreams[s];
                std::vector<int32_t> v(stream.dwDimension);
                for (auto& x : v)
                    x = pick(random);
                if (c.observationElement != 0)
                    v[trial % stream.dwDimension] = c.observationElement;
                std::vector<std::pair<uint64_t, uint32_t>> all;
                for (uint32_t k = 0; k < 32; ++k) {
                    uint64_t d = 0;
                    for (uint32_t i = 0; i < stream.dwDimension; ++i) {
                        const int64_t diff = v[i] - stream.ppiCodewords[k][i];
                        d += diff * diff;
                    }
                    all.push_back({d, k});
                }
                std::stable_sort(all.begin(), all.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                FEVQ_PAIR pairs[3];
                FEVQ_quantiseStream(v.data(), &stream, pairs);
                const uint32_t sorted[3] = {(uint32_t)all[0].first, (uint32_t)all[1].first,
                                            (uint32_t)all[2].first};
                FEVQ_PAIR expected[3] = {};
                FEVQ_weights(expected, sorted, 3);
                for (int r = 0; r < 3; ++r) {
                    ASSERT_EQ((int)all[r].second, pairs[r].s8Codeword)
                        << "values " << values << " wide " << c.codewordElement << "/" << c.observationElement
                        << " rank " << r;
                    ASSERT_EQ(expected[r].u8Weight, pairs[r].u8Weight);
                }
            }
        }
    }
}

TEST_F(VqTest, EqualDistancesKeepTheLowerCodewordFirst) {
    // Codewords 0, 1, 2 at distance 1, the rest at distance 4.
    load(8, [](uint32_t, uint32_t k, uint32_t i) { return i == 1 ? (k < 3 ? 1 : 2) : 0; });
    const int32_t zero[26] = {};
    FEVQ_PAIR pairs[3];
    FEVQ_quantiseStream(zero, &codebook.pStreams[1], pairs);
    EXPECT_EQ(0, pairs[0].s8Codeword);
    EXPECT_EQ(1, pairs[1].s8Codeword);
    EXPECT_EQ(2, pairs[2].s8Codeword);
    EXPECT_EQ((std::vector<int>{84, 85, 85}),
              (std::vector<int>{pairs[0].u8Weight, pairs[1].u8Weight, pairs[2].u8Weight}));
    // The later equal codewords (5 and 6) do not displace 3 and 4.
    load(8, [](uint32_t, uint32_t k, uint32_t i) { return i == 1 ? (k < 1 ? 0 : k < 3 ? 5 : 1) : 0; });
    FEVQ_quantiseStream(zero, &codebook.pStreams[1], pairs);
    EXPECT_EQ(0, pairs[0].s8Codeword);
    EXPECT_EQ(3, pairs[1].s8Codeword);
    EXPECT_EQ(4, pairs[2].s8Codeword);
}

TEST_F(VqTest, FrameStreamsTakeTheirElementsAndEnergyTerms) {
    // Codeword k of each stream: element i = 100 k + i, except the element-0 slots of streams 0 to 2,
    // which are 0 as in every observation; stream 3 holds (n0, d0, a0, D0) = (k, 2k, 3k, 4k) x 10.
    load(32, [](uint32_t s, uint32_t k, uint32_t i) -> int32_t {
        if (s == 3)
            return (int32_t)(10 * k * (i + 1));
        return i % 13 == 0 ? 0 : (int32_t)(100 * k + i);
    });
    const uint32_t target[4] = {5, 17, 30, 9};
    int32_t n[13], d[13], D[13], a[13];
    for (int i = 0; i < 13; ++i) {
        n[i] = (int32_t)(100 * target[0] + i);
        d[i] = (int32_t)(100 * target[1] + i);
        D[i] = (int32_t)(100 * target[1] + i + 13);
        a[i] = (int32_t)(100 * target[2] + i);
    }
    // Element 0 of each vector goes only into the energy stream.
    n[0] = 10 * (int32_t)target[3];
    d[0] = 20 * (int32_t)target[3];
    a[0] = 30 * (int32_t)target[3];
    D[0] = 40 * (int32_t)target[3];
    FEVQ_FRAME frame;
    memset(&frame, 0xEE, sizeof frame);
    FEVQ_quantiseFrame(&codebook, n, d, D, a, &frame);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&frame);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ((int)target[s], (int8_t)bytes[6 * s]) << s;
        EXPECT_EQ(255, bytes[6 * s + 1]) << s;
        EXPECT_EQ(1, bytes[6 * s + 3]) << s;
        EXPECT_EQ(1, bytes[6 * s + 5]) << s;
    }
}

TEST_F(VqTest, HistogramBuildsAPdfEvery320BackgroundFramesIntoTheNextSlot) {
    load(32, [](uint32_t, uint32_t k, uint32_t i) { return (int32_t)(k * 10 + i); });
    SYSPARAM_setBool(SysParamBool::GreyFalcon_Frontend_PrintUpdateSilenceHistogramEnable, 1);
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_initSilenceHistogram(&codebook, &histogram));
    EXPECT_EQ(320u, histogram.dwNumFramesToUpdateModel);
    EXPECT_FLOAT_EQ(1.0f, histogram.fTotalWeight);

    FEVQ_SILENCE_PDF_RING ring;
    FEVQ_resetSilencePdfRing(&ring, &codebook);
    const uint16_t uniform = (uint16_t)-LOGMATH_fromFloat(1.0f / 32);
    EXPECT_EQ(uniform, ring.aPdf[3].au16Cost[2][31]);
    EXPECT_EQ(&ring.aPdf[0], FEVQ_getCurrentSilencePdf(&ring));

    FEVQ_FRAME frame{};
    for (uint32_t s = 0; s < 4; ++s) {
        frame.aStream[s][0] = {4, 200};
        frame.aStream[s][1] = {7, 40};
        frame.aStream[s][2] = {9, 15};
    }
    for (uint32_t i = 1; i < 320; ++i)
        ASSERT_FALSE(FEVQ_addSilenceFrameTo(&histogram, &ring, &frame, i));
    EXPECT_EQ(0u, ring.ui16Index);
    EXPECT_EQ(0u, debugLinesHolding(L"VQ: SIL_PDF:"));
    ASSERT_TRUE(FEVQ_addSilenceFrameTo(&histogram, &ring, &frame, 320));
    EXPECT_EQ(1u, ring.ui16Index);
    EXPECT_EQ(0u, histogram.dwNumFramesInHistogram);
    EXPECT_EQ(0.0f, histogram.apfCounts[0][4]);

    // p = 0.99 x rank weight + 0.01 / 32; codewords never seen get 0.01 / 32. The log-domain sum
    // over the small terms is a few units short, so renormalising lifts every cost by about 7.
    const FEVQ_SILENCE_PDF& pdf = ring.aPdf[1];
    const struct {
        uint32_t codeword;
        float p;
    } expected[] = {{4, 0.99f * 0.65f + 0.01f / 32},
                    {7, 0.99f * 0.25f + 0.01f / 32},
                    {9, 0.99f * 0.1f + 0.01f / 32},
                    {0, 0.01f / 32},
                    {31, 0.01f / 32}};
    for (uint32_t s = 0; s < 4; ++s) {
        for (const auto& e : expected)
            EXPECT_NEAR(-LOGMATH_fromFloat(e.p), pdf.au16Cost[s][e.codeword], 10) << s << " " << e.codeword;
        int32_t sum = (int32_t)0x80000001;
        for (uint32_t k = 0; k < 32; ++k)
            sum = LOGMATH_logAdd(sum, -(int32_t)pdf.au16Cost[s][k]);
        EXPECT_NEAR(0, sum, 3) << s;
    }
    EXPECT_EQ(4u, debugLinesHolding(L"VQ: SIL_PDF: SDFrame = 320, Stream = "));
    const std::wstring line = L"VQ: SIL_PDF: SDFrame = 320, Stream = 2, PDF = " +
                              std::to_wstring(pdf.au16Cost[2][0]) + L";" +
                              std::to_wstring(pdf.au16Cost[2][1]) + L";";
    EXPECT_EQ(1u, debugLinesHolding(line));

    // Seven slots: the index wraps from 6 to 0.
    std::vector<uint16_t> indexes;
    for (uint32_t update = 0; update < 7; ++update) {
        for (uint32_t i = 0; i < 320; ++i)
            FEVQ_addSilenceFrameTo(&histogram, &ring, &frame, 0);
        indexes.push_back(ring.ui16Index);
    }
    EXPECT_EQ((std::vector<uint16_t>{2, 3, 4, 5, 6, 0, 1}), indexes);
}

TEST_F(VqTest, IntervalParameterAndUniformShare) {
    load(8, [](uint32_t, uint32_t k, uint32_t i) { return (int32_t)(k + i); });
    SYSPARAM_setInt(SysParamInt::GreyFalcon_Frontend_FramesBetweenSilenceUpdate, 50);
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_initSilenceHistogram(&codebook, &histogram));
    EXPECT_EQ(80u, histogram.dwNumFramesToUpdateModel); // raised to 10 x 8 codewords
    FEVQ_freeSilenceHistogram(&histogram);
    SYSPARAM_setInt(SysParamInt::GreyFalcon_Frontend_FramesBetweenSilenceUpdate, 500);
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_initSilenceHistogram(&codebook, &histogram));
    EXPECT_EQ(500u, histogram.dwNumFramesToUpdateModel);

    // Without a uniform share a codeword never seen sits at the floor.
    SYSPARAM_setFloat(SysParamFloat::GreyFalcon_Frontend_SilenceUniformDistWeight, 0.0f);
    FEVQ_SILENCE_PDF_RING ring;
    FEVQ_resetSilencePdfRing(&ring, &codebook);
    FEVQ_FRAME frame{};
    for (uint32_t s = 0; s < 4; ++s)
        for (int r = 0; r < 3; ++r)
            frame.aStream[s][r] = {(int8_t)r, 85};
    for (uint32_t i = 1; i < 500; ++i)
        ASSERT_FALSE(FEVQ_addSilenceFrameTo(&histogram, &ring, &frame, i));
    ASSERT_TRUE(FEVQ_addSilenceFrameTo(&histogram, &ring, &frame, 500));
    EXPECT_EQ(1u, ring.ui16Index);
    EXPECT_EQ(FEVQ_PDF_MAX_COST, ring.aPdf[1].au16Cost[0][5]);
    EXPECT_NEAR(-LOGMATH_fromFloat(0.65f), ring.aPdf[1].au16Cost[0][0], 3);
}

TEST(VqNormalize, ClampsToTheFloorAndSumsToOne) {
    ASSERT_EQ(RECOG_SUCCESS, LOGMATH_initTables());
    // Four codewords at probability 0.5 each (sum 2) and one far below the floor.
    uint16_t costs[5] = {3939, 3939, 3939, 3939, 65535};
    FEVQ_normalizePdf(costs, 5, -65420);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(-LOGMATH_fromFloat(0.25f), costs[k], 2);
    EXPECT_EQ(65420, costs[4]);
    // Already normalised: unchanged.
    uint16_t half[2] = {3939, 3939};
    FEVQ_normalizePdf(half, 2, -65420);
    EXPECT_EQ((std::vector<uint16_t>{3939, 3939}), std::vector<uint16_t>(half, half + 2));
}

} // namespace
