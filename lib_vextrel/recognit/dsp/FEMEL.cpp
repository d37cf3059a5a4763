// The mel filter bank: 18 triangular filters over power bins 1..127 with a dithered floor.
#include "lib_vextrel/recognit/dsp/FEMEL.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"

namespace {

using DidaruzuDovodoro::OSIL::OSIL_Assert;

constexpr const char* SOURCE = "femel";

// Corner bins: filter f rises from B[f] to B[f+1] and falls to B[f+2].
constexpr int CORNERS[FEMEL_NUM_FILTERS + 2] = {0,  6,  9,  11, 14, 17, 19, 22, 25, 28,
                                                32, 37, 43, 49, 56, 64, 74, 85, 98, 128};

// Each filter's first bin and weights (table weight / 32), filter after filter.
struct FilterBank {
    // The corner bins themselves weigh zero and are left out, so filter 0 (corners 0, 6, 9) starts
    // at bin 1 and holds 8 bins.
    int firstBin[FEMEL_NUM_FILTERS];
    int binCount[FEMEL_NUM_FILTERS];
    // Packed without gaps: a filter's weights start where the counts of the filters before it add
    // up to. The corners give 202 weights in all, so a change to CORNERS can change the room
    // needed here.
    float weights[FEMEL_NUM_WEIGHTS];
};

FilterBank g_bank;
// Guards g_bank, which is written only inside the call_once and must be built before filterSums
// reads it.
std::once_flag g_bankBuilt;

// The triangle's weight rounded to four decimal places, as single precision.
float tableWeight(int numerator, int denominator) {
    // 1/6 gives 1666.67, rounds to 1667 and becomes 0.1667.
    return static_cast<float>(std::round(10000.0 * numerator / denominator) / 10000.0);
}

void buildBank() {
    int w = 0;
    for (int f = 0; f < FEMEL_NUM_FILTERS; ++f) {
        const int lo = CORNERS[f], mid = CORNERS[f + 1], hi = CORNERS[f + 2];
        g_bank.firstBin[f] = lo + 1;
        g_bank.binCount[f] = hi - lo - 1;
        for (int b = lo + 1; b < hi; ++b) {
            // The peak bin takes the rising branch and gets weight 1. Filter 0 rises over bins
            // 1..6 as 1/6..6/6, then falls through 2/3 and 1/3 at bins 7 and 8.
            const float weight = b <= mid ? tableWeight(b - lo, mid - lo) : tableWeight(hi - b, hi - mid);
            // Dividing by 32 keeps the sums inside int32: the widest triangle (85, 98, 128) has
            // weights adding up to about 21.5, hence about 0.67 after the division.
            // FEMEL_filterBank accounts for the factor in the left shift.
            g_bank.weights[w++] = weight / 32.0f;
        }
    }
}

// The wrapping int32 sum of each filter's truncated products (float(bin) * weight) into sums.
FEMATH_BASELINE_FORM void filterSums(const int32_t* power, int s, uint32_t* sums) {
    const float* weight = g_bank.weights;
    const FEMATH_FIXED_SHIFT shift = FEMATH_fixedShift(s);
    for (int f = 0; f < FEMEL_NUM_FILTERS; ++f) {
        uint32_t sum = 0; // int32 sum, wrapping
        const int first = g_bank.firstBin[f];
        const int count = g_bank.binCount[f];
        int i = 0;
#if defined(__SSE2__)
        // Four bins at a time: the same conversions, product and truncation per bin as below.
        const FEMATH_VECTOR_SHIFT by = FEMATH_vectorShift(s);
        __m128i lanes4 = _mm_setzero_si128();
        for (; i + 4 <= count; i += 4) {
            const __m128i p = FEMATH_applyVectorShift(
                by, _mm_loadu_si128(reinterpret_cast<const __m128i*>(power + first + i)));
            // Each product is truncated to an integer before it is added. Integer addition gives
            // the same total in any order, which a float sum would not, so the lanes can be added
            // up separately and still match the scalar loop.
            lanes4 = _mm_add_epi32(
                lanes4, _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(p), _mm_loadu_ps(weight + i))));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lanes4);
        sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
        // Takes the up to three bins left over by the vector loop, or the whole filter without
        // SSE2.
        for (; i < count; ++i)
            sum += static_cast<uint32_t>(static_cast<int32_t>(
                static_cast<float>(FEMATH_applyShift(shift, power[first + i])) * weight[i]));
        // Steps to the next filter's weights; this relies on filters being visited in the order
        // buildBank stored them.
        weight += count;
        sums[f] = sum;
    }
}

#if defined(FEMATH_AVX2_CLONES)
// Eight bins at a time, the last group of a filter loaded under a mask (its other lanes add 0).
FEMATH_AVX2_FORM void filterSums(const int32_t* power, int s, uint32_t* sums) {
    const float* weight = g_bank.weights;
    const FEMATH_FIXED_SHIFT shift = FEMATH_fixedShift(s);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int f = 0; f < FEMEL_NUM_FILTERS; ++f) {
        const int first = g_bank.firstBin[f];
        const int count = g_bank.binCount[f];
        __m256i total = _mm256_setzero_si256();
        for (int i = 0; i < count; i += 8) {
            // Lanes below count - i are switched on. Filter 17 has 42 bins from bin 86, so its
            // last group loads only bins 126 and 127 and does not read beyond the power bins or
            // the weights.
            const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lane);
            const __m256i p = FEMATH_applyShift8(shift, _mm256_maskload_epi32(power + first + i, inside));
            const __m256 w = _mm256_maskload_ps(weight + i, inside);
            total = _mm256_add_epi32(total, _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(p), w)));
        }
        // Folds eight lanes to four, then two, then one.
        __m128i half = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
        sums[f] = static_cast<uint32_t>(_mm_cvtsi128_si32(half));
        weight += count;
    }
}
#endif

} // namespace

const int32_t FEMEL_aiMelFloor[FEMEL_NUM_FILTERS] = {3000, 3000, 3500, 3500, 3500, 3000, 3000, 2000, 1500,
                                                     1500, 1500, 1500, 1500, 800,  400,  200,  150,  120};

// Shift counts from -2 to 2: one entry scales all floors of a call by between a quarter and four.
const int8_t FEMEL_aiDither[FRONTEND_RANDOM_ARRAY_LENGTH] = {
    2,  -1, 2,  1,  0,  1,  -2, 0,  0,  -2, 1,  -1, 1,  2,  -2, -1, -1, 0,  2,  -2, 2,  0,  1,  0,  -1, -1,
    -1, -1, 1,  -2, 2,  0,  0,  2,  2,  2,  0,  1,  -2, 1,  -2, -2, 0,  -2, -1, -2, 0,  -1, 1,  0,  -1, 0,
    2,  0,  2,  -1, -2, 2,  -1, 1,  2,  -2, -1, 0,  -1, 2,  -2, -2, -2, -2, -2, -1, 0,  0,  0,  0,  -1, -2,
    2,  -2, 2,  -1, 2,  -2, -2, -2, -1, 1,  -1, 1,  0,  2,  -2, -1, 0,  -2, 0,  1,  1,  2,  1,  0,  -1, 0,
    1,  1,  1,  -1, -1, -2, 2,  1,  1,  0,  0,  0,  2,  -2, 1,  0,  -2, 0,  2,  -2, 1,  0,  1,  2,  0,  0,
    2,  1,  0,  2,  0,  2,  2,  -2, 0,  1,  -1, -2, 2,  0,  -1, -2, 2,  -1, -1, -2, 1,  -2, -1, -1, 2,  1,
    2,  -1, 0,  1,  0,  0,  -2, -1, -1, -1, 1,  -1, 1,  2,  1,  2,  -1, 1,  0,  2,  -1, 1,  2,  0,  -1, 2,
    -1, 1,  -1, 0,  2,  -1, 0,  2,  -1, 0,  1,  2,  -2, -1, 0,  1,  -2, 2,  0,  -2, 1,  -2, -2, 2,  -1, 2,
    2,  -1, -2, 1,  2,  0,  -1, 1,  -1, -1, -2, 2,  1,  -2, 1,  -2, 0,  -1, -1, -1, -1, 2,  1,  2,  0,  1,
    -2, -1, -2, 2,  1,  -1, -2, 1,  -2, 1,  -1, 2,  -2, -1, -2, 0,  2,  -2, 2,  -1, 1,  -1,
};

RECOG_STATUS FEMEL_initWeights(void) {
    std::call_once(g_bankBuilt, buildBank);
    return RECOG_SUCCESS;
}

// Weighs the power into sums, keeps those in unflooredMel, then raises each to its dithered floor
// in mel. *maximum is the peak after flooring. *leftShift drops by 5 because the weights hold a
// factor of 1/32; s is not added to it.
RECOG_STATUS FEMEL_filterBank(const int32_t* power, int32_t* mel, int32_t* unflooredMel, uint32_t ditherIndex,
                              int s, int32_t* maximum, int32_t* leftShift) {
    if (power == nullptr || mel == nullptr || unflooredMel == nullptr || maximum == nullptr ||
        leftShift == nullptr)
        return RECOG_INVALID_PARAMETER;
    FEMEL_initWeights();
    if (!(ditherIndex < FRONTEND_RANDOM_ARRAY_LENGTH)) {
        OSIL_Assert("dwRandomIndex < FRONTEND_RANDOM_ARRAY_LENGTH && dwRandomIndex >= 0", SOURCE, __LINE__);
        // If the assertion returns, the index wraps round, so the table read stays in range.
        ditherIndex %= FRONTEND_RANDOM_ARRAY_LENGTH;
    }
    const int r = FEMEL_aiDither[ditherIndex];
    uint32_t sums[FEMEL_NUM_FILTERS];
    filterSums(power, s, sums);
    int32_t peak = INT32_MIN;
    for (int f = 0; f < FEMEL_NUM_FILTERS; ++f) {
        const int32_t m = static_cast<int32_t>(sums[f]);
        unflooredMel[f] = m;
        // The floor is brought to the scale of the sums, using *leftShift before its change below.
        // The two shifts can't be merged, as the dither may drop low bits first: 150 with r = -2
        // gives 37, and 2 places left then give 148, not 150.
        const int32_t floor = FEMATH_shift(FEMATH_shift(FEMEL_aiMelFloor[f], r), s + *leftShift);
        mel[f] = std::max(m, floor);
        peak = std::max(peak, mel[f]);
    }
    *maximum = peak;
    *leftShift -= 5;
    return RECOG_SUCCESS;
}

// The weights as built, for tests: filter f's first bin, bin count and its weights.
int FEMEL_getFilter(int f, int* firstBin, const float** weights) {
    FEMEL_initWeights();
    // Filter 1 starts at offset 8, after filter 0's weights. The pointer handed out leads into
    // g_bank, so the caller must not free it.
    int offset = 0;
    for (int i = 0; i < f; ++i)
        offset += g_bank.binCount[i];
    *firstBin = g_bank.firstBin[f];
    *weights = g_bank.weights + offset;
    return g_bank.binCount[f];
}
