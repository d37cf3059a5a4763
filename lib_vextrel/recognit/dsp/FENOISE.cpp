// Spectral noise subtraction against a first-order running noise estimate.
#include "lib_vextrel/recognit/dsp/FENOISE.h"

#include <algorithm>
#include <cmath>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"

namespace {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::OSIL_Assert;

// Keeps a running noise estimate of 128 power bins and subtracts a share of it from each observed
// spectrum, with a fraction of the observation as the floor. A stored bin stands for its integer
// divided by 2 to the power of its left shift, so update and subtract first bring both sides to
// one exponent and leave eight bits free for the Q8 factors. FENOISE_init must come first, as it
// sets the factors, dInvLn2 and a zero estimate. Updates and gain changes then rewrite bins, shift
// and headroom together under the lock. Subtraction tries a vector form first and falls back to a
// bin loop that reports failures.
constexpr const char* SOURCE = "fenoise";
// Bound of a value about to be multiplied by a Q8 factor of at most 256: anything below 2^23 times
// 2^8 stays below 2^31, so the product fits an int32_t.
constexpr int32_t LIMIT_23_BITS = 1 << 23;

// __builtin_clz is undefined for 0, hence the separate case. 1 gives 1 and 0x00FFFFFF gives 24.
int bitLength(uint32_t v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// A count outside -31..31 is reported and then clamped, so the caller carries on with a count that
// a 32-bit shift can take.
int checkedShift(int shift) {
    if (!(shift >= -31 && shift <= 31)) {
        OSIL_Assert("(iShift >= -31) && (iShift <= 31)", SOURCE, __LINE__);
        return std::clamp(shift, -31, 31);
    }
    return shift;
}

// Both ends are open: 8388607 and -8388607 pass, 8388608 and -8388608 do not. The vector forms
// compare with 8388607 on either side to reach the same verdict.
bool fits23Bits(int32_t v) {
    return v < LIMIT_23_BITS && v > -LIMIT_23_BITS;
}

#if defined(__SSE2__)
// Copies the bins by vector moves written out (a std::copy of them becomes a string move, slow to
// start on some processors).
inline void copyBins(const int32_t* from, int32_t* to) {
#pragma GCC unroll 32
    // The source must lie on a 16-byte boundary for the aligned load, while the destination may
    // lie anywhere. 128 bins make 32 moves, which is the unroll count.
    for (int k = 0; k < FENOISE_NUM_BINS; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(from + k)));
}

// The subtraction four bins at a time; false, before anything is reported, when a bin would
// raise one of the loop's assertions, so that the bin loop reports it in its order.
FEMATH_BASELINE_FORM bool vectorSubtract(const FENOISE_STRUCT* noise, const int32_t* power, int32_t* out,
                                         int x, int y, int z, bool subtract, int32_t* maximum) {
    // The floor is shifted eight bits less than the observed value, because the multiplication by
    // the Q8 alpha adds those eight bits back and both must be compared at one exponent. The
    // caller has to ensure x - 8 >= -31.
    const FEMATH_VECTOR_SHIFT observedShift = FEMATH_vectorShift(x), estimateShift = FEMATH_vectorShift(y),
                              outputShift = FEMATH_vectorShift(z), floorShift = FEMATH_vectorShift(x - 8);
    const __m128i alpha = _mm_set1_epi32(noise->iFloorMultiplier);
    const __m128i beta = _mm_set1_epi32(noise->iEstimateMultiplier);
    const __m128i zero = _mm_setzero_si128();
    const __m128i estimateHigh = _mm_set1_epi32(LIMIT_23_BITS - 1);
    const __m128i estimateLow = _mm_set1_epi32(-LIMIT_23_BITS + 1);
    const __m128i saturated = _mm_set1_epi32(INT32_MAX);
    // For z = 3 this is 28: a floor with a bit set at position 28 or above would reach the sign
    // bit when shifted left by 3.
    const __m128i survivorShift = _mm_cvtsi32_si128(z >= 1 ? 31 - z : 0);
    // Failing lanes are gathered here as all-one masks and tested once after the loop, which keeps
    // the loop free of branches on the data.
    __m128i bad = zero;
    __m128i peak = _mm_set1_epi32(INT32_MIN);
    // Results are held back until every bin has passed. Writing them straight to out could
    // overwrite the input that the bin loop reads again after a false return.
    alignas(16) int32_t values[FENOISE_NUM_BINS]; // out may be power itself
    for (int k = 0; k < FENOISE_NUM_BINS; k += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(power + k));
        __m128i d = FEMATH_applyVectorShift(observedShift, p);
        if (subtract) {
            const __m128i est = FEMATH_applyVectorShift(
                estimateShift, _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise->aiNoiseEst + k)));
            bad = _mm_or_si128(
                bad, _mm_or_si128(_mm_cmpgt_epi32(est, estimateHigh), _mm_cmplt_epi32(est, estimateLow)));
            d = _mm_sub_epi32(d, FEMATH_multiplyLow(beta, est));
        }
        const __m128i floor = FEMATH_multiplyLow(alpha, FEMATH_applyVectorShift(floorShift, p));
        bad = _mm_or_si128(bad, _mm_cmplt_epi32(floor, zero));
        const __m128i below = _mm_cmplt_epi32(d, floor);
        __m128i flooredValue = FEMATH_applyVectorShift(outputShift, floor);
        if (z >= 1) {
            // The mask is all ones where no bit of the floor would be shifted out, so the select
            // keeps the shifted floor there and puts INT32_MAX elsewhere.
            const __m128i lost =
                _mm_cmpeq_epi32(_mm_srl_epi32(floor, survivorShift), zero); // all ones: survives
            flooredValue = FEMATH_select(lost, flooredValue, saturated);
        }
        const __m128i value = FEMATH_select(below, flooredValue, FEMATH_applyVectorShift(outputShift, d));
        bad = _mm_or_si128(bad, _mm_cmplt_epi32(value, zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(values + k), value);
        peak = FEMATH_select(_mm_cmpgt_epi32(value, peak), value, peak);
    }
    // Neither out nor *maximum has been written at this point, so the caller can repeat the whole
    // frame bin by bin.
    if (_mm_movemask_epi8(bad) != 0)
        return false;
    copyBins(values, out);
    *maximum = FEMATH_largest(peak);
    return true;
}

#if defined(FEMATH_AVX2_CLONES)
// The same bins eight at a time.
FEMATH_AVX2_FORM bool vectorSubtract(const FENOISE_STRUCT* noise, const int32_t* power, int32_t* out, int x,
                                     int y, int z, bool subtract, int32_t* maximum) {
    // Has to stay in step with the four-bin form, since the caller expects the same integers and
    // the same refusals from both. The comparisons are turned round because AVX2 has no less-than
    // for integers.
    const FEMATH_FIXED_SHIFT observedShift = FEMATH_fixedShift(x), estimateShift = FEMATH_fixedShift(y),
                             outputShift = FEMATH_fixedShift(z), floorShift = FEMATH_fixedShift(x - 8);
    const __m256i alpha = _mm256_set1_epi32(noise->iFloorMultiplier);
    const __m256i beta = _mm256_set1_epi32(noise->iEstimateMultiplier);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i estimateHigh = _mm256_set1_epi32(LIMIT_23_BITS - 1);
    const __m256i estimateLow = _mm256_set1_epi32(-LIMIT_23_BITS + 1);
    const __m256i saturated = _mm256_set1_epi32(INT32_MAX);
    const __m128i survivorShift = _mm_cvtsi32_si128(z >= 1 ? 31 - z : 0);
    __m256i bad = zero;
    __m256i peak = _mm256_set1_epi32(INT32_MIN);
    alignas(32) int32_t values[FENOISE_NUM_BINS]; // out may be power itself
    for (int k = 0; k < FENOISE_NUM_BINS; k += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(power + k));
        __m256i d = FEMATH_applyShift8(observedShift, p);
        if (subtract) {
            const __m256i est = FEMATH_applyShift8(
                estimateShift, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(noise->aiNoiseEst + k)));
            bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpgt_epi32(est, estimateHigh),
                                                       _mm256_cmpgt_epi32(estimateLow, est)));
            d = _mm256_sub_epi32(d, _mm256_mullo_epi32(beta, est));
        }
        const __m256i floor = _mm256_mullo_epi32(alpha, FEMATH_applyShift8(floorShift, p));
        bad = _mm256_or_si256(bad, _mm256_cmpgt_epi32(zero, floor));
        const __m256i below = _mm256_cmpgt_epi32(floor, d);
        __m256i flooredValue = FEMATH_applyShift8(outputShift, floor);
        if (z >= 1) {
            const __m256i lost =
                _mm256_cmpeq_epi32(_mm256_srl_epi32(floor, survivorShift), zero); // all ones: survives
            // blendv takes its second operand where the mask is set, so the operands stand in the
            // opposite order to the FEMATH_select calls of the four-bin form.
            flooredValue = _mm256_blendv_epi8(saturated, flooredValue, lost);
        }
        const __m256i value = _mm256_blendv_epi8(FEMATH_applyShift8(outputShift, d), flooredValue, below);
        bad = _mm256_or_si256(bad, _mm256_cmpgt_epi32(zero, value));
        _mm256_store_si256(reinterpret_cast<__m256i*>(values + k), value);
        peak = _mm256_max_epi32(peak, value);
    }
    if (_mm256_movemask_epi8(bad) != 0)
        return false;
    copyBins(values, out);
    *maximum = FEMATH_largest8(peak);
    return true;
}
#endif
#endif

// Adds a half and truncates, so 0.1 gives 26 (from 26.1) and 1.0 gives 256.
int32_t q8FromFraction(float value) {
    return static_cast<int32_t>(value * 256.0f + 0.5f);
}

// Headroom of the estimate: 31 - bit length of its largest bin (0 when all are 0).
int32_t headroom(const int32_t* bins) {
    // A largest bin of 2^24 has 25 bits and gives 6: shifted left by 6 it becomes 2^30, still
    // below the sign bit. An all-zero estimate gives 0, the same headroom that FENOISE_reset
    // stores.
    int32_t peak = 0;
    for (int k = 0; k < FENOISE_NUM_BINS; ++k)
        peak = std::max(peak, bins[k]);
    return peak == 0 ? 0 : 31 - bitLength(static_cast<uint32_t>(peak));
}

} // namespace

RECOG_STATUS FENOISE_init(FENOISE_STRUCT* noise) {
    if (noise == nullptr) {
        OSIL_Assert("pNoiseStruct != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    {
        // The block ends the lock before the two calls below, which each take it themselves.
        // dInvLn2 is set only here, so FENOISE_applyGainChange relies on this function having run.
        Guard guard(noise->lock);
        noise->dInvLn2 = 1.0 / std::log(2.0);
    }
    FENOISE_readParameters(noise);
    return FENOISE_reset(noise);
}

RECOG_STATUS FENOISE_readParameters(FENOISE_STRUCT* noise) {
    if (noise == nullptr) {
        OSIL_Assert("pNoiseStruct != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    float timeConstant = 0.5f, floorFactor = 0.1f, estimateFactor = 1.0f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_NoiseCompensate_TimeConstant, &timeConstant, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_NoiseCompensate_FloorMultiplier, &floorFactor, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_NoiseCompensate_EstimateMultiplier, &estimateFactor, false);
    // The negated form also reports a NaN, for which every comparison is false.
    if (!((floorFactor >= 0.0f) && (floorFactor <= 1.0f)))
        OSIL_Assert("(fSpectralSubtractionFloorFactor >= 0.0) && (fSpectralSubtractionFloorFactor <= 1.0)",
                    SOURCE, __LINE__);
    if (!(estimateFactor <= 1.0f))
        OSIL_Assert("fFactorNoiseToSpectralSubtract <= 1.0", SOURCE, __LINE__);
    // Taken only after the look-ups, so that the lock is held just while the factors are replaced,
    // and an update or subtraction never sees a mixture of old and new ones.
    Guard guard(noise->lock);
    FECEP_weightsFromTimeConstant(timeConstant, 256, &noise->iEstimateWeight, &noise->iObservationWeight);
    noise->iFloorMultiplier = q8FromFraction(floorFactor);
    noise->iEstimateMultiplier = q8FromFraction(estimateFactor);
    return RECOG_SUCCESS;
}

RECOG_STATUS FENOISE_reset(FENOISE_STRUCT* noise) {
    if (noise == nullptr) {
        OSIL_Assert("pNoiseStruct != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    Guard guard(noise->lock);
    std::fill(noise->aiNoiseEst, noise->aiNoiseEst + FENOISE_NUM_BINS, 0);
    // With shift 31 on an all-zero estimate, an observation whose e + b is below 31 decides the
    // common exponent of the first update, so the estimate takes over its scale.
    noise->iEstLeftShift = 31;
    noise->iEstPreComputeLeftShift = 0;
    return RECOG_SUCCESS;
}

RECOG_STATUS FENOISE_update(FENOISE_STRUCT* noise, const int32_t* power, int32_t e, int32_t b) {
    if (noise == nullptr) {
        OSIL_Assert("pNoiseStruct != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    if (power == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(noise->lock);
    const int32_t estShift = noise->iEstLeftShift;
    const int32_t estHeadroom = noise->iEstPreComputeLeftShift;
    int xE, xO, newShift;
    // The smaller of the two fully normalised exponents becomes the new one, as the other side
    // could overflow at the larger. Both are brought to eight below it, and the Q8 weights restore
    // the eight bits. With estimate shift 10, headroom 4, e = 8 and b = 3, 14 exceeds 11, so xO =
    // -5, xE = -7 and newShift = 11: both sides stand at exponent 3 before the weights.
    if (estHeadroom + estShift <= e + b) {
        xE = estHeadroom - 8;
        xO = std::max(estShift + estHeadroom - 8 - e, -31);
        newShift = estShift + estHeadroom;
    } else {
        xO = b - 8;
        xE = std::max(e + b - 8 - estShift, -31);
        newShift = e + b;
    }
    xE = checkedShift(xE);
    xO = checkedShift(xO);
    const int32_t a = noise->iEstimateWeight;
    for (int k = 0; k < FENOISE_NUM_BINS; ++k) {
        const int32_t est = FEMATH_shift(noise->aiNoiseEst[k], xE);
        const int32_t obs = FEMATH_shift(power[k], xO);
        if (!(fits23Bits(est) && fits23Bits(obs)))
            OSIL_Assert("(iEst < (1 << 23)) && (iObs < (1 << 23))", SOURCE, __LINE__);
        // The weights add up to 256, so the sum of two values below 2^23 stays below 2^31. A
        // negative sum is reported but still stored.
        const int32_t sum = a * est + (256 - a) * obs;
        if (!(sum >= 0))
            OSIL_Assert("aiNoiseEst[iFftPowerBin] >= 0", SOURCE, __LINE__);
        noise->aiNoiseEst[k] = sum;
    }
    noise->iEstLeftShift = newShift;
    // Measured on the new bins, because the next update, gain change or subtraction uses it to
    // choose its shifts.
    noise->iEstPreComputeLeftShift = headroom(noise->aiNoiseEst);
    return RECOG_SUCCESS;
}

RECOG_STATUS FENOISE_applyGainChange(FENOISE_STRUCT* noise, float gainChangeDb) {
    if (noise == nullptr) {
        OSIL_Assert("pNoiseStruct != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    Guard guard(noise->lock);
    double factor = std::pow(10.0, gainChangeDb / 10.0);
    // Truncation goes towards zero, so a gain of 0 dB or more needs one bit added to cover the
    // factor. 6 dB is a factor of 3.98 with log2 1.99, giving 2 bits; -6 dB gives -1, and 0.25
    // times 2 is still at most 1.
    int bits = static_cast<int>(std::log(factor) * noise->dInvLn2);
    if (gainChangeDb >= 0.0f)
        bits += 1;
    // Free bits of the estimate are used up in the same step. With 2 bits needed and a headroom of
    // 5, bits is -3, so the bins are multiplied by 3.98 * 8 and the left shift grows by 3.
    bits -= noise->iEstPreComputeLeftShift;
    if (!(bits >= -31 && bits <= 31)) {
        OSIL_Assert("iBitsRequiredForScaling >= -31 && iBitsRequiredForScaling <= 31", SOURCE, __LINE__);
        bits = std::clamp(bits, -31, 31);
    }
    factor = bits > 0 ? factor / std::ldexp(1.0, bits) : factor * std::ldexp(1.0, -bits);
    for (int k = 0; k < FENOISE_NUM_BINS; ++k) {
        const double scaled = std::trunc(noise->aiNoiseEst[k] * factor);
        if (!(scaled <= INT32_MAX + 1.0))
            OSIL_Assert("dOutput <= _I32_MAX + 1.0", SOURCE, __LINE__);
        // A value that would wrap negative saturates.
        noise->aiNoiseEst[k] = scaled > INT32_MAX ? INT32_MAX : static_cast<int32_t>(scaled);
    }
    noise->iEstLeftShift -= bits;
    // The scaled peak may have a spare bit left. Recording none costs a little precision in the
    // next step but cannot make it overflow.
    noise->iEstPreComputeLeftShift = 0;
    return RECOG_SUCCESS;
}

RECOG_STATUS FENOISE_subtract(FENOISE_STRUCT* noise, const int32_t* power, int32_t* out, int32_t e, int32_t s,
                              int32_t* maximum) {
    if (noise == nullptr) {
        OSIL_Assert("pNoiseStruct != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    if (power == nullptr || out == nullptr || maximum == nullptr)
        return RECOG_INVALID_PARAMETER;
    s = checkedShift(s);
    Guard guard(noise->lock);
    const int32_t estShift = noise->iEstLeftShift;
    const int32_t estHeadroom = noise->iEstPreComputeLeftShift;
    int x, y, z;
    bool subtract = true;
    // Observation and estimate meet at the smaller exponent, and z lifts the result to e + s, the
    // exponent promised to the caller. With estimate shift 10, headroom 4, e = 12 and s = 5, y =
    // -4, x = 2 and z = 3: the observation stands at 14, the estimate at 6 plus 8 bits from beta,
    // and the output at 17.
    if (estHeadroom + estShift <= e + s) {
        y = estHeadroom - 8;
        x = estShift + estHeadroom - e;
        if (x <= -23) {
            // The estimate is negligible against this observation.
            subtract = false;
            x = s;
            z = 0;
        } else {
            z = e + s - estShift - estHeadroom;
        }
    } else {
        // Here the observation already sets the smaller exponent, so it is only normalised and the
        // output needs no further shift.
        y = std::max(e + s - estShift - 8, -31);
        x = s;
        z = 0;
    }
    x = checkedShift(x);
    y = checkedShift(y);
    z = checkedShift(z);
    const int32_t alpha = noise->iFloorMultiplier;
    const int32_t beta = noise->iEstimateMultiplier;
    const int floorShift = x - 8;
    int32_t peak = INT32_MIN;
#if defined(__SSE2__)
    // An s below -23 can put floorShift under -31. The vector form is then passed over, and the
    // bin loop reports the shift through checkedShift.
    if (floorShift >= -31 && vectorSubtract(noise, power, out, x, y, z, subtract, &peak)) {
        *maximum = peak;
        return RECOG_SUCCESS;
    }
    peak = INT32_MIN;
#endif
    const FEMATH_FIXED_SHIFT observedShift = FEMATH_fixedShift(x), estimateShift = FEMATH_fixedShift(y),
                             outputShift = FEMATH_fixedShift(z);
    for (int k = 0; k < FENOISE_NUM_BINS; ++k) {
        const int32_t observed = FEMATH_applyShift(observedShift, power[k]);
        int32_t d = observed;
        if (subtract) {
            const int32_t est = FEMATH_applyShift(estimateShift, noise->aiNoiseEst[k]);
            if (!fits23Bits(est))
                OSIL_Assert("iEst < (1 << 23)", SOURCE, __LINE__);
            // 32-bit fixed point: products past the range wrap (the checks below report them).
            d = static_cast<int32_t>(int64_t(observed) - int64_t(beta) * est);
        }
        // Uses the same exponent as d, so the two can be compared directly. Keeping the low 32
        // bits matches the multiplications of the vector forms.
        const int32_t floor =
            static_cast<int32_t>(int64_t(alpha) * FEMATH_shift(power[k], checkedShift(floorShift)));
        if (!(floor >= 0))
            OSIL_Assert("iFloor >= 0", SOURCE, __LINE__);
        int32_t value;
        if (d >= floor) {
            value = FEMATH_applyShift(outputShift, d);
        } else if (z >= 1 && (static_cast<uint32_t>(floor) >> (31 - z)) != 0) {
            value = INT32_MAX; // the floor would not survive the left shift
        } else {
            value = FEMATH_applyShift(outputShift, floor);
        }
        if (!(value >= 0))
            OSIL_Assert("paiOutput[iFftPowerBin] >= 0", SOURCE, __LINE__);
        out[k] = value;
        peak = std::max(peak, value);
    }
    *maximum = peak;
    return RECOG_SUCCESS;
}

// The structure holds its data in place, so there is nothing to free, and a null pointer succeeds
// too.
RECOG_STATUS FENOISE_release(FENOISE_STRUCT*) {
    return RECOG_SUCCESS;
}
