// Fixed-point spectral primitives of the front end: block floating point, the 256-point fast
// Hartley transform, Hartley power, autocorrelation, Levinson-Durbin, the decibel table and
// two-dimensional arrays.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib_vextrel/recognit/base/RecogStatus.h"

#define FEMATH_FRAME_LENGTH 256
#define FEMATH_LOG2_FRAME_LENGTH 8
#define FEMATH_NUM_POWER_BINS 128
#define FEMATH_LPC_ORDER 16
#define FEMATH_DB_TABLE_SIZE 186
#define FEMATH_DB_STEP 0.5f
#define FEMATH_DB_FRACTIONAL_BITS 3

// Block floating point: a stored value v with left shift LS stands for v / 2^LS. Vectors carry
// one left shift for all their elements.
typedef struct FEMATH_BLOCK_FLOAT {
    int32_t iValue;
    int32_t iLeftShift;
} FEMATH_BLOCK_FLOAT;

// One entry of the decibel table: the first entry whose threshold reaches x gives x's value.
typedef struct FEMATH_DB_ENTRY {
    int32_t iThreshold;
    int32_t iValue; // in 1/2^fractional bits dB
} FEMATH_DB_ENTRY;

// Q14 twiddles: C[m] = 16384 cos(2 pi m / 256), S[m] = 16384 sin(2 pi m / 256).
extern const int32_t FEMATH_aiCosineQ14[FEMATH_FRAME_LENGTH];
extern const int32_t FEMATH_aiSineQ14[FEMATH_FRAME_LENGTH];

// Arithmetic shift: left by s when s > 0 (bits beyond 32 are lost), right by -s otherwise
// (sign-preserving; 31 places at most).
static inline int32_t FEMATH_shift(int32_t v, int s) {
    if (s > 0)
        return s >= 32 ? 0 : (int32_t)((uint32_t)v << s);
    return v >> (s < -31 ? 31 : -s);
}

// FEMATH_shift by one s for a whole loop, without a branch per value.
typedef struct FEMATH_FIXED_SHIFT {
    uint32_t left;  // 0..31
    uint32_t keep;  // 0 when s >= 32, else all ones
    uint32_t right; // 0..31
} FEMATH_FIXED_SHIFT;

static inline FEMATH_FIXED_SHIFT FEMATH_fixedShift(int s) {
    FEMATH_FIXED_SHIFT f;
    f.left = s > 0 && s < 32 ? (uint32_t)s : 0;
    f.keep = s >= 32 ? 0 : UINT32_MAX;
    f.right = s < 0 ? (s < -31 ? 31 : (uint32_t)-s) : 0;
    return f;
}

static inline int32_t FEMATH_applyShift(FEMATH_FIXED_SHIFT f, int32_t v) {
    return (int32_t)(((uint32_t)v << f.left) & f.keep) >> f.right;
}

// Some loops have a second form for processors with AVX2, chosen when the program loads (GCC
// function multiversioning): the baseline (SSE2) form carries FEMATH_BASELINE_FORM, the other
// FEMATH_AVX2_FORM, both with the same results. Not under ThreadSanitizer: the choice runs in an
// ifunc resolver before its runtime is up (every program crashed at load); the sanitizer run thus
// tests the SSE2 forms, the plain run on an AVX2 machine the other ones.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__SSE2__) &&                  \
    !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define FEMATH_AVX2_CLONES 1
#define FEMATH_BASELINE_FORM __attribute__((target("default")))
#define FEMATH_AVX2_FORM __attribute__((target("avx2")))
#else
#define FEMATH_BASELINE_FORM
#endif

#if defined(__SSE2__)
#include <emmintrin.h>

// The same shift on four values, its counts as vectors.
typedef struct FEMATH_VECTOR_SHIFT {
    __m128i left, keep, right;
} FEMATH_VECTOR_SHIFT;

static inline FEMATH_VECTOR_SHIFT FEMATH_vectorShift(int s) {
    const FEMATH_FIXED_SHIFT f = FEMATH_fixedShift(s);
    FEMATH_VECTOR_SHIFT v;
    v.left = _mm_cvtsi32_si128((int)f.left);
    v.keep = _mm_set1_epi32((int)f.keep);
    v.right = _mm_cvtsi32_si128((int)f.right);
    return v;
}

static inline __m128i FEMATH_applyVectorShift(FEMATH_VECTOR_SHIFT f, __m128i v) {
    return _mm_sra_epi32(_mm_and_si128(_mm_sll_epi32(v, f.left), f.keep), f.right);
}

// Low 32 bits of four 32-bit products, wrapping as the scalar multiply does.
static inline __m128i FEMATH_multiplyLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Lane-wise yes where mask is all ones, else no.
static inline __m128i FEMATH_select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The largest of four signed values.
static inline int32_t FEMATH_largest(__m128i v) {
    __m128i swapped = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
    v = FEMATH_select(_mm_cmpgt_epi32(swapped, v), swapped, v);
    swapped = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = FEMATH_select(_mm_cmpgt_epi32(swapped, v), swapped, v);
    return _mm_cvtsi128_si32(v);
}
#endif

#if defined(FEMATH_AVX2_CLONES)
// FEMATH_applyShift on eight values.
FEMATH_AVX2_FORM static inline __m256i FEMATH_applyShift8(FEMATH_FIXED_SHIFT f, __m256i v) {
    return _mm256_sra_epi32(
        _mm256_and_si256(_mm256_sll_epi32(v, _mm_cvtsi32_si128((int)f.left)), _mm256_set1_epi32((int)f.keep)),
        _mm_cvtsi32_si128((int)f.right));
}

// The largest of eight signed values.
FEMATH_AVX2_FORM static inline int32_t FEMATH_largest8(__m256i v) {
    __m128i half = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    half = _mm_max_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_max_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(half);
}
#endif

// Pre-emphasis y[i] = x[i] - (97 x[i-1]) / 100 (C division) of n samples, x[-1] = previous; the
// count of samples at 32767 or -32768.
uint32_t FEMATH_preEmphasise(const int16_t* x, int32_t previous, uint32_t n, int32_t* y);
// The largest |v[i]| of n values (0 for none); every |v[i]| below 2^31.
uint32_t FEMATH_largestMagnitude(const int32_t* v, uint32_t n);
// out[i] = (FEMATH_shift(v[i], s) * window[i]) >> 14, the product wrapping at 32 bits.
void FEMATH_shiftAndWindow(const int32_t* v, const int32_t* window, int s, uint32_t n, int32_t* out);
// Raises every v[i] below floor to floor; the smallest value then (INT32_MAX for none).
int32_t FEMATH_raiseToFloor(int32_t* v, int n, int32_t floor);
// quotients[i] = (int32_t)((numerator / divisors[i]) >> shift) for n divisors of at least 1 and
// 0 <= shift <= 62; quotients may be divisors.
void FEMATH_shiftedQuotients(int64_t numerator, const int32_t* divisors, int n, int shift,
                             int32_t* quotients);
// Builds the bit-reversal table once; later calls do nothing.
RECOG_STATUS FEMATH_initFhtTables(int n);
// Hartley coefficients of input (n = 256, log2n = 8) into output; each input is shifted by
// preShift (-16..15) as it is read. *leftShift changes by the internal scaling; the caller adds
// preShift afterwards.
RECOG_STATUS FEMATH_fht(int n, int log2n, const int32_t* input, int32_t* output, int preShift,
                        int32_t* leftShift);
// P[k] = (H[k]^2 >> 1) + (H[256-k]^2 >> 1) for k < n (n = 128) after shifting H by s; *maximum is
// the largest P. The power's left shift is 2 (LS + s).
RECOG_STATUS FEMATH_hartleyPower(int n, const int32_t* hartley, int32_t* power, int s, int32_t* maximum);
// R[0..order] of n samples, normalised so 16384 <= R[0] <= 32767 (an all-zero frame counts as
// R[0] = 10,000,000); *exponent becomes 2 * exponent + the normalising shift.
RECOG_STATUS FEMATH_autocorrelate(const int32_t* samples, int32_t* exponent, int32_t* autocorrelation,
                                  int order, int n);
// LPC polynomial a[0..16] in Q16 (a[0] = 65536) from R[0..16] (output may alias input); *exponent
// decreases by 16; *predictionError is the remaining error.
RECOG_STATUS FELPC_levinsonDurbin(const int32_t* autocorrelation, int32_t* lpc, int32_t* exponent,
                                  int32_t* predictionError);
// Fills size entries with step dB per entry and fractionalBits of fraction.
RECOG_STATUS FEMATH_buildDbTable(FEMATH_DB_ENTRY* table, int size, float step, int fractionalBits);
// Value of the first entry whose threshold >= x; the last entry's value when x >= its threshold.
int32_t FEMATH_dbLookup(const FEMATH_DB_ENTRY* table, int size, int32_t x);
// out[i] = dB(in[i]) - dB(2^LS); *leftShift becomes 0. The thresholds ascend, as
// FEMATH_buildDbTable makes them.
RECOG_STATUS FEMATH_vectorToDb(const FEMATH_DB_ENTRY* table, int size, int32_t* output, const int32_t* input,
                               int n, int32_t* leftShift);
// One zero-filled block of rows x cols x elementSize bytes and a row-pointer array; null when an
// allocation fails. Free with FEMATH_free2d.
void** FEMATH_alloc2d(size_t rows, size_t cols, size_t elementSize);
void FEMATH_free2d(void** rows);
