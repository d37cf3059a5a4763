// Cepstra: Q11 cosine transform, lifter, two-speed running mean and the delta operator.
#include "lib_vextrel/recognit/dsp/FECEP.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::OSIL_Assert;

// Computes cepstra from mel channels in integer arithmetic, keeps a running mean to subtract from
// them, and forms deltas over a window of rows. Each step is a function of its own working on
// arrays the caller owns. FECEP_initTables has to run first, since it fills the Q11 tables and the
// mean's weights. FECEP_resetMean then selects the initial weights, and the update functions count
// frames down until they change to the steady ones. The live weights and the countdown are shared
// by the process under one mutex; the mean vectors are not.
constexpr const char* SOURCE = "fecep";
constexpr double FRAMES_PER_SECOND = 84.80769;

// FECEP_initTables may be called repeatedly and from several threads; the tables are still built
// once.
std::once_flag g_tablesBuilt;
// The live mean's weights: stepped by the front-end thread, re-read and copied from others.
DidaruzuDovodoro::OSIL::Mutex& meanLock() {
    // A local static is constructed on first use, so the lock is ready even for a caller that runs
    // during static initialisation.
    static DidaruzuDovodoro::OSIL::Mutex lock;
    return lock;
}
// Zero until the parameters are read; a zero iDenominator is how the update functions recognise
// that state.
FECEP_MEAN_STATE g_mean{};
// Not owned here. While it is null, events are dropped.
std::atomic<Recognizer::RecognizerEventInterface*> g_events{nullptr};

#if defined(__SSE2__)
// The cosine table by mel channel as 16 bits, its cepstra padded to 16 with zeros.
constexpr int PADDED_CEPSTRA = 16;
// A row is 32 bytes, so with this alignment both of its halves can be read with aligned loads.
alignas(16) int16_t g_cosineByMel[FECEP_NUM_MEL][PADDED_CEPSTRA];
#endif

void buildTables() {
    for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i)
        for (int j = 0; j < FECEP_NUM_MEL; ++j) {
            const float c = static_cast<float>(std::cos((j + 0.5) * M_PI * i / FECEP_NUM_MEL));
            // In Q11, 1.0 is 2048. Row 0 is the cosine of 0, so its entries are all 2048 and
            // cepstrum 0 is the plain sum of the channels. The cast truncates toward zero.
            FECEP_aiCosineQ11[i][j] = static_cast<int32_t>(2048.0f * c);
#if defined(__SSE2__)
            // No entry exceeds 2048 in magnitude, so the narrowing to 16 bits loses nothing.
            g_cosineByMel[j][i] = static_cast<int16_t>(FECEP_aiCosineQ11[i][j]);
#endif
        }
    FECEP_aiLifterQ11[0] = 2048;
    // The factor runs from 1 up to at most 3. For i = 1 the sine is 0 and the entry is 2048; for i
    // = 2 it is 2048 * 1.4786, stored as 3028.
    for (int i = 1; i < FECEP_NUM_CEPSTRA; ++i)
        FECEP_aiLifterQ11[i] = static_cast<int32_t>(2048.0 * (1.0 + 2.0 * std::sin(M_PI * (i - 1) / 13.0)));
}

} // namespace

// Both tables hold zeros until FECEP_initTables has run; FECEP_dct and FECEP_lifter do not check
// for that.
int32_t FECEP_aiCosineQ11[FECEP_NUM_CEPSTRA][FECEP_NUM_MEL];
int32_t FECEP_aiLifterQ11[FECEP_NUM_CEPSTRA];

// Turns a time constant in seconds into the share of the old mean kept per frame. For 5.5 s and a
// denominator of 10000 the decay is 0.99786, which gives the weights 9979 and 21. The new weight
// is the remainder, so the two add up to the denominator exactly and a constant input leaves an
// equal mean unchanged.
void FECEP_weightsFromTimeConstant(float tau, int32_t denominator, int32_t* oldWeight, int32_t* newWeight) {
    const float decay = static_cast<float>(std::exp(-1.0 / (static_cast<double>(tau) * FRAMES_PER_SECOND)));
    const int32_t a = static_cast<int32_t>(static_cast<float>(denominator) * decay + 0.5f);
    *oldWeight = a;
    *newWeight = denominator - a;
}

RECOG_STATUS FECEP_initTables(void) {
    std::call_once(g_tablesBuilt, buildTables);
    return FECEP_readMeanParameters();
}

void FECEP_setEventInterface(Recognizer::RecognizerEventInterface* events) {
    g_events.store(events);
}

RECOG_STATUS FECEP_readMeanParameters(void) {
    // These values stay in force for any parameter whose read leaves its variable untouched.
    float steady = 5.5f, initial = 2.35f, duration = 3.525f;
    int denominator = 10000;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Noise_CmnTimeConstant, &steady, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Noise_InitialCmnTimeConstant, &initial, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Noise_InitialCmnTimeConstantDuration, &duration, false);
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Noise_CmnConstantDenominator, &denominator, false);
    // Taken after the parameter reads, so that the front-end thread waits for the arithmetic at
    // most.
    Guard guard(meanLock());
    g_mean.iDenominator = denominator;
    // Only the stored pairs change here. The current pair is loaded from the initial one by
    // FECEP_resetMean and from the steady one by stepMean.
    FECEP_weightsFromTimeConstant(steady, denominator, &g_mean.iSteadyOldWeight, &g_mean.iSteadyNewWeight);
    FECEP_weightsFromTimeConstant(initial, denominator, &g_mean.iInitialOldWeight, &g_mean.iInitialNewWeight);
    // Rounded to the nearest frame: 3.525 s * 84.80769 is 298.95, so 299 frames.
    g_mean.iInitialFrameCount = static_cast<int32_t>(duration * FRAMES_PER_SECOND + 0.5);
    return RECOG_SUCCESS;
}

// Returns a copy made under the lock. Such a copy can be stepped by FECEP_updatePrivateMean
// without moving the live countdown.
FECEP_MEAN_STATE FECEP_getMeanState(void) {
    Guard guard(meanLock());
    return g_mean;
}

// The output must not overlap the input: the scalar loop reads all channels again for each
// cepstrum, after earlier ones have been written.
RECOG_STATUS FECEP_dct(const int32_t* melDb, int32_t* cepstra) {
    if (melDb == nullptr || cepstra == nullptr)
        return RECOG_INVALID_PARAMETER;
#if defined(__SSE2__)
    // Channels within 16 bits: each 16 x 16-bit product is exact, eight cepstra at a time.
    bool narrow = true;
    // A single channel outside 16 bits sends the whole frame to the scalar loop below, because the
    // cast in the vector path would cut it off.
    for (int j = 0; j < FECEP_NUM_MEL; ++j)
        narrow = narrow && melDb[j] >= INT16_MIN && melDb[j] <= INT16_MAX;
    if (narrow) {
        __m128i sums[PADDED_CEPSTRA / 4] = {};
        for (int j = 0; j < FECEP_NUM_MEL; ++j) {
            const __m128i m = _mm_set1_epi16(static_cast<int16_t>(melDb[j]));
            for (int g = 0; g < PADDED_CEPSTRA / 8; ++g) {
                const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(g_cosineByMel[j] + 8 * g));
                const __m128i low = _mm_mullo_epi16(m, c);
                const __m128i high = _mm_mulhi_epi16(m, c);
                // Interleaving the low and high halves rebuilds full 32-bit products. Each is
                // shifted before it is added, as in the scalar loop; shifting the finished sum
                // instead would round differently, since a product of -1 already shifts to -1.
                sums[2 * g] = _mm_add_epi32(sums[2 * g], _mm_srai_epi32(_mm_unpacklo_epi16(low, high), 11));
                sums[2 * g + 1] =
                    _mm_add_epi32(sums[2 * g + 1], _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 11));
            }
        }
        // The vectors hold 16 values, more than the caller's array has to provide, so they go
        // through a buffer and the padding is left behind.
        alignas(16) int32_t all[PADDED_CEPSTRA];
        for (int g = 0; g < PADDED_CEPSTRA / 4; ++g)
            _mm_store_si128(reinterpret_cast<__m128i*>(all + 4 * g), sums[g]);
        std::copy(all, all + FECEP_NUM_CEPSTRA, cepstra);
        return RECOG_SUCCESS;
    }
#endif
    for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i) {
        int32_t c = 0;
        for (int j = 0; j < FECEP_NUM_MEL; ++j)
            c += (FECEP_aiCosineQ11[i][j] * melDb[j]) >> 11;
        cepstra[i] = c;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS FECEP_lifter(const int32_t* raw, int32_t* liftered) {
    if (raw == nullptr || liftered == nullptr)
        return RECOG_INVALID_PARAMETER;
    // The shift rounds down, also for negative values: with a factor of 3028, 100 becomes 147 and
    // -100 becomes -148. Each element is read before it is written, so both pointers may name the
    // same array.
    for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i)
        liftered[i] = (raw[i] * FECEP_aiLifterQ11[i]) >> 11;
    return RECOG_SUCCESS;
}

RECOG_STATUS FECEP_subtractMean(const int32_t* liftered, const int32_t* mean, int32_t* out) {
    if (mean == nullptr) {
        OSIL_Assert("paiMeanCepstraT != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    if (liftered == nullptr || out == nullptr)
        return RECOG_INVALID_PARAMETER;
    // Cepstrum 0 passes through with no mean taken off; mean[0] is not read.
    out[0] = liftered[0];
    for (int i = 1; i < FECEP_NUM_CEPSTRA; ++i)
        out[i] = liftered[i] - mean[i];
    return RECOG_SUCCESS;
}

namespace {

// Picks the weights for this step (true when the initial period ends with it), then steps.
bool stepMean(FECEP_MEAN_STATE* state, const int32_t* newCepstra, const int32_t* oldMean, int32_t* outMean) {
    bool switched = false;
    // A positive count means initial weights, 0 means change now, and -1 means steady weights from
    // here on. With a count of 299, steps 1 to 299 use the initial pair and step 300 is already
    // computed with the steady pair and returns true. If no reset has taken place the count is 0,
    // so the first step loads the steady pair.
    if (state->iInitialFramesLeft > 0) {
        --state->iInitialFramesLeft;
    } else if (state->iInitialFramesLeft == 0) {
        state->iCurrentOldWeight = state->iSteadyOldWeight;
        state->iCurrentNewWeight = state->iSteadyNewWeight;
        state->iInitialFramesLeft = -1;
        switched = true;
    }
    const int32_t a = state->iCurrentOldWeight;
    const int32_t b = state->iCurrentNewWeight;
    const int32_t d = state->iDenominator;
    // A weighted average with truncating division. With weights 50 and 9950 over 10000, an old
    // mean of 1000 and a new value of 2000 give 1005. outMean may be the same array as oldMean.
    for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i)
        outMean[i] = (newCepstra[i] * b + oldMean[i] * a) / d;
    return switched;
}

RECOG_STATUS checkMeanArguments(const FECEP_MEAN_STATE* state, const int32_t* newCepstra,
                                const int32_t* oldMean, int32_t* outMean) {
    if (oldMean == nullptr || outMean == nullptr) {
        OSIL_Assert("paiMeanCepstraT != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    if (newCepstra == nullptr || state == nullptr)
        return RECOG_INVALID_PARAMETER;
    // Also keeps stepMean from dividing by zero, so this check has to precede every step.
    if (state->iDenominator == 0)
        return RECOG_NOT_INITIALIZED; // FECEP_initTables has not run
    return RECOG_SUCCESS;
}

} // namespace

RECOG_STATUS FECEP_updateMean(const int32_t* newCepstra, const int32_t* oldMean, int32_t* outMean) {
    bool switched;
    {
        // Check and step share one lock, so the weights, the denominator and the countdown belong
        // together even if another thread reads the parameters again.
        Guard guard(meanLock());
        const RECOG_STATUS status = checkMeanArguments(&g_mean, newCepstra, oldMean, outMean);
        if (status != RECOG_SUCCESS)
            return status;
        switched = stepMean(&g_mean, newCepstra, oldMean, outMean);
    }
    // Reported once the lock is released, so a handler that calls back into the mean functions
    // does not block on it.
    if (switched)
        if (auto* events = g_events.load())
            events->reportEvent(FECEP_EVENT_MEAN_STEADY_WEIGHTS, "%s", "");
    return RECOG_SUCCESS;
}

// The same step on a state the caller owns: no lock is taken and the change to steady weights
// raises no event. The caller must keep other threads away from that state.
RECOG_STATUS FECEP_updatePrivateMean(FECEP_MEAN_STATE* state, const int32_t* newCepstra,
                                     const int32_t* oldMean, int32_t* outMean) {
    const RECOG_STATUS status = checkMeanArguments(state, newCepstra, oldMean, outMean);
    if (status != RECOG_SUCCESS)
        return status;
    stepMean(state, newCepstra, oldMean, outMean);
    return RECOG_SUCCESS;
}

RECOG_STATUS FECEP_resetMean(int32_t* mean) {
    if (mean == nullptr) {
        OSIL_Assert("paiMeanCepstraT != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i)
        mean[i] = 0;
    // The caller's vector is cleared outside the lock; only the shared weights and countdown need
    // it. Restoring the count also ends the steady state marked by -1.
    Guard guard(meanLock());
    g_mean.iCurrentOldWeight = g_mean.iInitialOldWeight;
    g_mean.iCurrentNewWeight = g_mean.iInitialNewWeight;
    g_mean.iInitialFramesLeft = g_mean.iInitialFrameCount;
    return RECOG_SUCCESS;
}

RECOG_STATUS FECEP_reportMean(const int32_t* mean) {
    if (mean == nullptr) {
        OSIL_Assert("paiMeanCepstraT != NULL", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    std::string text;
    for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(mean[i]);
    }
    // The pointer is loaded once, so the null test and the call use the same interface even if it
    // is replaced meanwhile.
    if (auto* events = g_events.load())
        events->reportEvent(FECEP_EVENT_MEAN_REPORT, "%s", text.c_str());
    return RECOG_SUCCESS;
}

RECOG_STATUS FECEP_scaleEnergyTerms(int32_t* normalisedCepstra) {
    if (normalisedCepstra == nullptr)
        return RECOG_INVALID_PARAMETER;
    // Halves cepstrum 0 and leaves the others alone. The cast truncates toward zero, so -5 becomes
    // -2, where a right shift would give -3.
    normalisedCepstra[0] = static_cast<int32_t>(normalisedCepstra[0] * 0.5);
    return RECOG_SUCCESS;
}

// Takes 2k + 1 row pointers and weighs row m by k - m, then divides by k * k. For k = 2 and a
// value rising 0, 10, 20, 30, 40 the sum is 10 - 30 - 80 = -100 and the result -25: a rise comes
// out negative. When not enabled it writes zeros, and window may then be null.
RECOG_STATUS FECEP_delta(const int32_t* const* window, int k, int32_t* out, bool enabled) {
    if (out == nullptr || (enabled && (window == nullptr || k <= 0)))
        return RECOG_INVALID_PARAMETER;
    // Row after row (the middle row's weight is 0), then the truncating division; the divisors
    // the front end uses are constants here so that they need no divide instruction.
    int32_t sum[FECEP_NUM_CEPSTRA] = {};
#if defined(__SSE2__)
    // Rows m and 2k - m weigh k - m and m - k: one product of their difference per pair, the
    // same sums modulo 2^32. Four cepstra at a time, the last one alone.
    constexpr int VECTORS = FECEP_NUM_CEPSTRA / 4;
    if (enabled && (k == 2 || k == 4)) {
        __m128i acc[VECTORS] = {};
        // Unsigned, so that a wrap is well defined and matches the vector lanes.
        uint32_t last = 0;
        for (int m = 0; m < k; ++m) {
            const int32_t* early = window[m];
            const int32_t* late = window[2 * k - m];
            const __m128i weight = _mm_set1_epi32(k - m);
            for (int v = 0; v < VECTORS; ++v) {
                const __m128i difference =
                    _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(early + 4 * v)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(late + 4 * v)));
                acc[v] = _mm_add_epi32(acc[v], FEMATH_multiplyLow(difference, weight));
            }
            last += static_cast<uint32_t>(k - m) *
                    (static_cast<uint32_t>(early[4 * VECTORS]) - static_cast<uint32_t>(late[4 * VECTORS]));
        }
        // Division by 2^b truncating toward zero: negative sums get 2^b - 1 added first.
        const int bits = k == 2 ? 2 : 4;
        const __m128i roundUp = _mm_set1_epi32((1 << bits) - 1);
        for (int v = 0; v < VECTORS; ++v) {
            // All ones in negative lanes, so the addend reaches only those. With 2 bits, -5
            // becomes -2 and shifts to -1, the same as -5 / 4; a bare shift would give -2.
            const __m128i negative = _mm_srai_epi32(acc[v], 31);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * v),
                             _mm_srai_epi32(_mm_add_epi32(acc[v], _mm_and_si128(negative, roundUp)), bits));
        }
        out[4 * VECTORS] = static_cast<int32_t>(last) / (1 << bits);
        return RECOG_SUCCESS;
    }
#endif
    if (enabled)
        for (int m = 0; m <= 2 * k; ++m) {
            // Reached for other values of k, and for 2 and 4 where SSE2 is not available.
            const int32_t weight = k - m;
            if (weight == 0)
                continue;
            const int32_t* row = window[m];
            for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i)
                sum[i] += weight * row[i];
        }
    // A disabled delta is sent to case 0 whatever k is, which leaves the zeros in sum as the
    // result.
    switch (enabled ? k : 0) {
    case 0:
        break;
    case 2:
        for (int32_t& v : sum)
            v /= 4;
        break;
    case 4:
        for (int32_t& v : sum)
            v /= 16;
        break;
    default:
        for (int32_t& v : sum)
            v /= k * k;
        break;
    }
    // out is written only after all rows have been read, here as in the vector path, so it may be
    // one of the window's rows.
    for (int i = 0; i < FECEP_NUM_CEPSTRA; ++i)
        out[i] = sum[i];
    return RECOG_SUCCESS;
}
