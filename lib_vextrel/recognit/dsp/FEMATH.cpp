// Fixed-point spectral primitives: FHT 256, Hartley power, autocorrelation, Levinson-Durbin,
// the decibel table and two-dimensional arrays.
#include "lib_vextrel/recognit/dsp/FEMATH.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

namespace {

using DidaruzuDovodoro::OSIL::OSIL_Assert;

constexpr const char* SOURCE = "femath";
constexpr const char* LPC_SOURCE = "felpc";

// Bits needed for v > 0 (0 for 0).
int bitLength(uint64_t v) {
    return v == 0 ? 0 : 64 - __builtin_clzll(v);
}

constexpr std::array<uint8_t, FEMATH_FRAME_LENGTH> makeBitReversal() {
    std::array<uint8_t, FEMATH_FRAME_LENGTH> table{};
    for (int i = 0; i < FEMATH_FRAME_LENGTH; ++i) {
        int r = 0;
        for (int b = 0; b < FEMATH_LOG2_FRAME_LENGTH; ++b)
            r |= ((i >> b) & 1) << (FEMATH_LOG2_FRAME_LENGTH - 1 - b);
        table[i] = static_cast<uint8_t>(r);
    }
    return table;
}

// Constant data, so every thread sees it complete without a one-time flag.
constexpr std::array<uint8_t, FEMATH_FRAME_LENGTH> BIT_REVERSAL = makeBitReversal();

// A 32-bit product, wrapping as 32-bit hardware does.
int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Brings max |v| into [16384, 32767] (unless all are 0); the shift applied (left positive).
int renormalise(int32_t* v) {
    int64_t m = 0;
    for (int i = 0; i < FEMATH_FRAME_LENGTH; ++i)
        m = std::max<int64_t>(m, std::llabs(static_cast<int64_t>(v[i])));
    int shift;
    if (m < 32768) {
        shift = 15 - bitLength(static_cast<uint64_t>(m));
    } else {
        shift = 0;
        while (m > 32767) {
            m >>= 1;
            --shift;
        }
    }
    for (int i = 0; i < FEMATH_FRAME_LENGTH; ++i)
        v[i] = FEMATH_shift(v[i], shift);
    return shift;
}

// Twiddles of each pass s (3..8) in output order: C[k * 256 / 2^s] for k < 2^s, as 16 bits.
struct PassTwiddles {
    alignas(16) int16_t cosine[2 * FEMATH_FRAME_LENGTH];
    alignas(16) int16_t sine[2 * FEMATH_FRAME_LENGTH];
    int offset[FEMATH_LOG2_FRAME_LENGTH + 1];
};

const PassTwiddles& passTwiddles() {
    static const PassTwiddles table = [] {
        PassTwiddles t{};
        int at = 0;
        for (int s = 3; s <= FEMATH_LOG2_FRAME_LENGTH; ++s) {
            const int length = 1 << s;
            t.offset[s] = at;
            for (int k = 0; k < length; ++k) {
                t.cosine[at + k] =
                    static_cast<int16_t>(FEMATH_aiCosineQ14[k * (FEMATH_FRAME_LENGTH / length)]);
                t.sine[at + k] = static_cast<int16_t>(FEMATH_aiSineQ14[k * (FEMATH_FRAME_LENGTH / length)]);
            }
            at += length;
        }
        return t;
    }();
    return table;
}

// Passes 3..8 on 32-bit values of any size: each output is x0[k] + (x1[k] C >> 14) + (x1[-k] S >> 14),
// the products wrapping at 32 bits, then the block is renormalised.
void scalarPasses(const int32_t* first, int32_t* output, int32_t* leftShift) {
    int32_t work[2][FEMATH_FRAME_LENGTH];
    std::copy(first, first + FEMATH_FRAME_LENGTH, work[0]);
    const int32_t* y = work[0];
    for (int s = 3; s <= FEMATH_LOG2_FRAME_LENGTH; ++s) {
        const int length = 1 << s;
        const int half = length / 2;
        const int stride = FEMATH_FRAME_LENGTH / length;
        int32_t* z = s == FEMATH_LOG2_FRAME_LENGTH ? output : (y == work[0] ? work[1] : work[0]);
        for (int base = 0; base < FEMATH_FRAME_LENGTH; base += length) {
            const int32_t* x0 = y + base;
            const int32_t* x1 = y + base + half;
            for (int k = 0; k < length; ++k) {
                int kh = k & (half - 1);
                int mirrored = (half - kh) & (half - 1);
                z[base + k] = x0[kh] + (mul32(x1[kh], FEMATH_aiCosineQ14[k * stride]) >> 14) +
                              (mul32(x1[mirrored], FEMATH_aiSineQ14[k * stride]) >> 14);
            }
        }
        *leftShift += renormalise(z);
        y = z;
    }
}

#if defined(__SSE2__)
// The same passes when the first passes' values fit 16 bits, as they always do after a
// renormalisation: 16 x 16-bit products are exact, so eight outputs go at once. Each pass reads
// x1 once for both halves of its butterfly.

// (x * c) >> 14 of eight 16-bit pairs, as two vectors of four 32-bit values.
inline void productsQ14(__m128i x, __m128i c, __m128i* low, __m128i* high) {
    const __m128i lo = _mm_mullo_epi16(x, c);
    const __m128i hi = _mm_mulhi_epi16(x, c);
    *low = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 14);
    *high = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 14);
}

inline __m128i abs32(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

// Eight outputs x0 + (x1 c >> 14) + (mirror s >> 14) into z; their magnitudes ORed into bits.
inline void butterflyOutputs(__m128i x0Low, __m128i x0High, __m128i x1, __m128i mirror, const int16_t* c,
                             const int16_t* s, int32_t* z, __m128i* bits) {
    __m128i p0, p1, q0, q1;
    productsQ14(x1, _mm_load_si128(reinterpret_cast<const __m128i*>(c)), &p0, &p1);
    productsQ14(mirror, _mm_load_si128(reinterpret_cast<const __m128i*>(s)), &q0, &q1);
    const __m128i z0 = _mm_add_epi32(x0Low, _mm_add_epi32(p0, q0));
    const __m128i z1 = _mm_add_epi32(x0High, _mm_add_epi32(p1, q1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(z), z0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(z + 4), z1);
    *bits = _mm_or_si128(*bits, _mm_or_si128(abs32(z0), abs32(z1)));
}

inline __m128i reversed16(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Pass 3: blocks of eight, x0 and x1 four each.
void passOfEight(const int16_t* y, int32_t* z, const int16_t* c, const int16_t* s, __m128i* bits) {
    for (int base = 0; base < FEMATH_FRAME_LENGTH; base += 8) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(y + base));
        const __m128i x0 = _mm_unpacklo_epi64(v, v);
        const __m128i x1 = _mm_unpackhi_epi64(v, v);
        // x1[(4 - k) & 3]: 0, 3, 2, 1 in each half.
        const __m128i mirror =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(x1, _MM_SHUFFLE(1, 2, 3, 0)), _MM_SHUFFLE(1, 2, 3, 0));
        butterflyOutputs(_mm_srai_epi32(_mm_unpacklo_epi16(x0, x0), 16),
                         _mm_srai_epi32(_mm_unpackhi_epi16(x0, x0), 16), x1, mirror, c, s, z + base, bits);
    }
}

// Passes 4..8: half >= 8. y has one readable element past its end.
void widePass(const int16_t* y, int32_t* z, int half, const int16_t* c, const int16_t* s, __m128i* bits) {
    const int length = 2 * half;
    for (int base = 0; base < FEMATH_FRAME_LENGTH; base += length) {
        const int16_t* x0 = y + base;
        const int16_t* x1 = y + base + half;
        for (int j = 0; j < half; j += 8) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x0 + j));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(x1 + j));
            // x1[(half - k) & (half - 1)] for k = j..j+7.
            __m128i mirror = reversed16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x1 + half - j - 7)));
            if (j == 0)
                mirror = _mm_insert_epi16(mirror, x1[0], 0);
            const __m128i aLow = _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16);
            const __m128i aHigh = _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16);
            butterflyOutputs(aLow, aHigh, b, mirror, c + j, s + j, z + base + j, bits);
            butterflyOutputs(aLow, aHigh, b, mirror, c + half + j, s + half + j, z + base + half + j, bits);
        }
    }
}

// The renormalising shift of a block whose magnitudes ORed are bits: max |v| into 15 bits.
int renormalisingShift(__m128i bits) {
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, _MM_SHUFFLE(1, 0, 3, 2)));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 3, 0, 1)));
    return 15 - bitLength(static_cast<uint32_t>(_mm_cvtsi128_si32(bits)));
}

// A renormalising shift (-31..15) as a left count and a right count, one of them 0.
struct BlockShift {
    __m128i left, right;
};

inline BlockShift blockShift(int shift) {
    return {_mm_cvtsi32_si128(shift > 0 ? shift : 0), _mm_cvtsi32_si128(shift < 0 ? -shift : 0)};
}

inline __m128i shifted(__m128i v, BlockShift by) {
    return _mm_sra_epi32(_mm_sll_epi32(v, by.left), by.right);
}

// Renormalises pass s's outputs z, their magnitudes ORed in bits: into the next pass's 16-bit
// input, or into output after the last pass.
void finishPass(int s, const int32_t* z, __m128i bits, int16_t* next, int32_t* output, int32_t* leftShift) {
    const int shift = renormalisingShift(bits);
    *leftShift += shift;
    const BlockShift by = blockShift(shift);
    if (s == FEMATH_LOG2_FRAME_LENGTH) {
        for (int i = 0; i < FEMATH_FRAME_LENGTH; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i),
                             shifted(_mm_load_si128(reinterpret_cast<const __m128i*>(z + i)), by));
        return;
    }
    for (int i = 0; i < FEMATH_FRAME_LENGTH; i += 8)
        _mm_store_si128(
            reinterpret_cast<__m128i*>(next + i),
            _mm_packs_epi32(shifted(_mm_load_si128(reinterpret_cast<const __m128i*>(z + i)), by),
                            shifted(_mm_load_si128(reinterpret_cast<const __m128i*>(z + i + 4)), by)));
}

// The passes as one function with two forms: SSE2 on 16-bit values, and, where the processor has
// it, AVX2 on 32-bit values eight at a time (the same exact products, truncations and shifts).

// Passes from..8 over first[0..255] shifted by firstShift (-31..15, left when positive, as a
// renormalisation), 32-bit values that fit 16 bits after the shift.
FEMATH_BASELINE_FORM void passesFrom(int from, const int32_t* first, int firstShift, int32_t* output,
                                     int32_t* leftShift) {
    const PassTwiddles& t = passTwiddles();
    // Two 16-bit buffers with one element past the end (read as 0), and a pass's outputs.
    alignas(16) int16_t values[2][FEMATH_FRAME_LENGTH + 8];
    alignas(16) int32_t z[FEMATH_FRAME_LENGTH];
    int16_t* y = values[0];
    int16_t* next = values[1];
    const BlockShift by = blockShift(firstShift);
    for (int i = 0; i < FEMATH_FRAME_LENGTH; i += 8)
        _mm_store_si128(
            reinterpret_cast<__m128i*>(y + i),
            _mm_packs_epi32(shifted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i)), by),
                            shifted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i + 4)), by)));
    y[FEMATH_FRAME_LENGTH] = next[FEMATH_FRAME_LENGTH] = 0;
    for (int s = from; s <= FEMATH_LOG2_FRAME_LENGTH; ++s) {
        __m128i bits = _mm_setzero_si128();
        const int16_t* c = t.cosine + t.offset[s];
        const int16_t* sine = t.sine + t.offset[s];
        if (s == 3)
            passOfEight(y, z, c, sine, &bits);
        else
            widePass(y, z, 1 << (s - 1), c, sine, &bits);
        finishPass(s, z, bits, next, output, leftShift);
        std::swap(y, next);
    }
}

#if defined(FEMATH_AVX2_CLONES)
// Eight twiddles from the 16-bit table as 32-bit values.
FEMATH_AVX2_FORM inline __m256i twiddles8(const int16_t* at) {
    return _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(at)));
}

// (x w) >> 14 of eight products, exact for 16-bit x and w.
FEMATH_AVX2_FORM inline __m256i products8(__m256i x, __m256i w) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(x, w), 14);
}

FEMATH_AVX2_FORM void passesFrom(int from, const int32_t* first, int firstShift, int32_t* output,
                                 int32_t* leftShift) {
    const PassTwiddles& t = passTwiddles();
    // 32-bit buffers with eight elements past the end (the mirror load of a last block reads one).
    alignas(32) int32_t values[2][FEMATH_FRAME_LENGTH + 8];
    int32_t* y = values[0];
    int32_t* z = values[1];
    const __m128i firstLeft = _mm_cvtsi32_si128(firstShift > 0 ? firstShift : 0);
    const __m128i firstRight = _mm_cvtsi32_si128(firstShift < 0 ? -firstShift : 0);
    for (int i = 0; i < FEMATH_FRAME_LENGTH; i += 8)
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(y + i),
            _mm256_sra_epi32(
                _mm256_sll_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i)), firstLeft),
                firstRight));
    for (int i = FEMATH_FRAME_LENGTH; i < FEMATH_FRAME_LENGTH + 8; ++i)
        values[0][i] = values[1][i] = 0;
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int s = from; s <= FEMATH_LOG2_FRAME_LENGTH; ++s) {
        const int16_t* c = t.cosine + t.offset[s];
        const int16_t* sine = t.sine + t.offset[s];
        __m256i bits = _mm256_setzero_si256();
        if (s == 3) {
            // Blocks of eight: x0 and x1 four each, the mirror x1[(4 - k) & 3].
            const __m256i lower = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
            const __m256i upper = _mm256_setr_epi32(4, 5, 6, 7, 4, 5, 6, 7);
            const __m256i mirrored = _mm256_setr_epi32(4, 7, 6, 5, 4, 7, 6, 5);
            const __m256i cv = twiddles8(c), sv = twiddles8(sine);
            for (int base = 0; base < FEMATH_FRAME_LENGTH; base += 8) {
                const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(y + base));
                const __m256i out = _mm256_add_epi32(
                    _mm256_permutevar8x32_epi32(v, lower),
                    _mm256_add_epi32(products8(_mm256_permutevar8x32_epi32(v, upper), cv),
                                     products8(_mm256_permutevar8x32_epi32(v, mirrored), sv)));
                _mm256_store_si256(reinterpret_cast<__m256i*>(z + base), out);
                bits = _mm256_or_si256(bits, _mm256_abs_epi32(out));
            }
        } else {
            const int half = 1 << (s - 1);
            for (int base = 0; base < FEMATH_FRAME_LENGTH; base += 2 * half) {
                const int32_t* x0 = y + base;
                const int32_t* x1 = y + base + half;
                for (int j = 0; j < half; j += 8) {
                    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(x0 + j));
                    const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(x1 + j));
                    // x1[(half - k) & (half - 1)] for k = j..j+7.
                    __m256i m = _mm256_permutevar8x32_epi32(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x1 + half - j - 7)), reverse);
                    if (j == 0)
                        m = _mm256_blend_epi32(m, _mm256_set1_epi32(x1[0]), 1);
                    const __m256i low =
                        _mm256_add_epi32(a, _mm256_add_epi32(products8(b, twiddles8(c + j)),
                                                             products8(m, twiddles8(sine + j))));
                    const __m256i high =
                        _mm256_add_epi32(a, _mm256_add_epi32(products8(b, twiddles8(c + half + j)),
                                                             products8(m, twiddles8(sine + half + j))));
                    _mm256_store_si256(reinterpret_cast<__m256i*>(z + base + j), low);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(z + base + half + j), high);
                    bits =
                        _mm256_or_si256(bits, _mm256_or_si256(_mm256_abs_epi32(low), _mm256_abs_epi32(high)));
                }
            }
        }
        const int shift =
            renormalisingShift(_mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1)));
        *leftShift += shift;
        const __m128i left = _mm_cvtsi32_si128(shift > 0 ? shift : 0);
        const __m128i right = _mm_cvtsi32_si128(shift < 0 ? -shift : 0);
        int32_t* to = s == FEMATH_LOG2_FRAME_LENGTH ? output : y;
        for (int i = 0; i < FEMATH_FRAME_LENGTH; i += 8) {
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(z + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                                _mm256_sra_epi32(_mm256_sll_epi32(v, left), right));
        }
    }
}
#endif

void vectorPasses(const int32_t* first, int32_t* output, int32_t* leftShift) {
    passesFrom(3, first, 0, output, leftShift);
}

// Inputs from 32 on all zero (an LPC polynomial's spectrum). After the bit reversal input r sits
// at position bitrev8(r), a multiple of 8 for r < 32, so every group of four of the first passes
// holds one input at most, and their four outputs are all a >> 2, a that shifted input or 0.
// In each block of eight of pass 3 the upper group is the zero one (its input index has bit 5
// set): the block's outputs all equal its lower group's value, v_b = a(bitrev5(b)) >> 2. The
// blocks of 16 of pass 4 then combine two constants, x1's mirror being x1 itself. The values,
// shifts and truncations are those of the full passes; false (nothing written) when a group
// value does not fit 16 bits, which the full passes handle.
bool sparsePasses(const int32_t* input, int preShift, int32_t* output, int32_t* leftShift) {
    const FEMATH_FIXED_SHIFT shift = FEMATH_fixedShift(preShift);
    int32_t v[32];
    uint32_t offsetBits = 0;
    uint32_t magnitudes = 0;
    for (int block = 0; block < 32; ++block) {
        v[block] = FEMATH_applyShift(shift, input[BIT_REVERSAL[8 * block]]) >> 2;
        offsetBits |= static_cast<uint32_t>(v[block]) + 32768u;
        magnitudes |= static_cast<uint32_t>(std::abs(v[block]));
    }
    if (offsetBits > 65535u)
        return false;
    *leftShift -= 2;
    // Pass 3's renormalisation of its constant blocks.
    const int shift3 = 15 - bitLength(magnitudes);
    *leftShift += shift3;
    const FEMATH_FIXED_SHIFT by3 = FEMATH_fixedShift(shift3);
    for (int block = 0; block < 32; ++block)
        v[block] = FEMATH_applyShift(by3, v[block]);
    // Pass 4: block j from constants x0 = v[2j] and x1 = v[2j + 1].
    const PassTwiddles& t = passTwiddles();
    const int16_t* c = t.cosine + t.offset[4];
    const int16_t* s = t.sine + t.offset[4];
    alignas(16) int32_t z[FEMATH_FRAME_LENGTH];
    __m128i bits = _mm_setzero_si128();
    for (int j = 0; j < 16; ++j) {
        const __m128i x0 = _mm_set1_epi32(v[2 * j]);
        int32_t* block = z + 16 * j;
        if (v[2 * j + 1] == 0) {
            for (int i = 0; i < 16; i += 4)
                _mm_store_si128(reinterpret_cast<__m128i*>(block + i), x0);
            bits = _mm_or_si128(bits, abs32(x0));
            continue;
        }
        const __m128i x1 = _mm_set1_epi16(static_cast<int16_t>(v[2 * j + 1]));
        butterflyOutputs(x0, x0, x1, x1, c, s, block, &bits);
        butterflyOutputs(x0, x0, x1, x1, c + 8, s + 8, block + 8, &bits);
    }
    // Renormalised as pass 5 reads its input.
    const int shift4 = renormalisingShift(bits);
    *leftShift += shift4;
    passesFrom(5, z, shift4, output, leftShift);
    return true;
}

// True when input[32..255] are all zero.
bool zeroFrom32(const int32_t* input) {
    for (int i = 32; i < FEMATH_FRAME_LENGTH; i += 32) {
        __m128i any = _mm_setzero_si128();
        for (int j = 0; j < 32; j += 4)
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i + j)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF)
            return false;
    }
    return true;
}
// The lane sums of four vectors, vector m's in lane m.
inline __m128i acrossLanes(const __m128i v[4]) {
    const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(v[0], v[1]), _mm_unpackhi_epi32(v[0], v[1]));
    const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(v[2], v[3]), _mm_unpackhi_epi32(v[2], v[3]));
    return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

// Lags that the 16-bit autocorrelation handles (the LPC order and a little more).
constexpr int AUTOCORRELATION_VECTOR_LAGS = 32;

// r[0..order] of n <= 256 samples when every sample lies in -32767..32767 (false otherwise): eight
// products at a time, each pair's sum exact in 32 bits, split into high and low 16 bits so that
// 32 steps cannot overflow.
// The padded 16-bit copy of a frame: zeros past the samples, so that whole groups of sixteen may
// run past n - k.
constexpr int SIXTEEN_BIT_FRAME = FEMATH_FRAME_LENGTH + AUTOCORRELATION_VECTOR_LAGS + 16;

// r[0..order] of the n samples in x (n <= 256, order <= 32), every one in -32767..32767.
FEMATH_BASELINE_FORM void lagSums(const int16_t* x, int n, int64_t* r, int order);
#if defined(FEMATH_AVX2_CLONES)
FEMATH_AVX2_FORM void lagSums(const int16_t* x, int n, int64_t* r, int order);
#endif

bool sixteenBitProducts(const int32_t* samples, int n, int64_t* r, int order) {
    alignas(32) int16_t x[SIXTEEN_BIT_FRAME];
    // In range when every sample + 32768 ORed stays within 16 bits and none is -32768.
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i lowest = _mm_set1_epi32(-32768);
    __m128i offsets = _mm_setzero_si128();
    __m128i atLowest = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 4));
        offsets = _mm_or_si128(offsets, _mm_or_si128(_mm_add_epi32(v0, half), _mm_add_epi32(v1, half)));
        atLowest =
            _mm_or_si128(atLowest, _mm_or_si128(_mm_cmpeq_epi32(v0, lowest), _mm_cmpeq_epi32(v1, lowest)));
        _mm_store_si128(reinterpret_cast<__m128i*>(x + i), _mm_packs_epi32(v0, v1));
    }
    alignas(16) uint32_t bits[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bits), offsets);
    uint32_t offsetBits = bits[0] | bits[1] | bits[2] | bits[3];
    bool hasLowest = _mm_movemask_epi8(atLowest) != 0;
    for (; i < n; ++i) {
        offsetBits |= static_cast<uint32_t>(samples[i]) + 32768u;
        hasLowest = hasLowest || samples[i] == -32768;
        x[i] = static_cast<int16_t>(samples[i]);
    }
    if (offsetBits > 65535u || hasLowest)
        return false;
    std::fill(x + n, x + sizeof x / sizeof x[0], int16_t{0});
    lagSums(x, n, r, order);
    return true;
}

// r[0..3] from the sums across lanes of four lags: each pair sum p = (p >> 16) 2^16 + (p & 0xFFFF),
// the high parts summed exactly and the whole p wrapping at 32 bits, so the low parts' sum (below
// 2^24) is the wrapped sum minus the high sum times 2^16, modulo 2^32.
inline void fourLagSums(__m128i high, __m128i whole, int64_t* r) {
    alignas(16) int32_t h[4];
    alignas(16) uint32_t w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(h), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), whole);
    for (int m = 0; m < 4; ++m) {
        const uint32_t low = w[m] - static_cast<uint32_t>(h[m]) * 65536u;
        r[m] = static_cast<int64_t>(h[m]) * 65536 + low;
    }
}

// One lag from its four lanes of high and low parts.
inline int64_t oneLagSum(__m128i high, __m128i low) {
    alignas(16) int32_t h[4], l[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(h), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(l), low);
    return (static_cast<int64_t>(h[0]) + h[1] + h[2] + h[3]) * 65536 +
           (static_cast<int64_t>(l[0]) + l[1] + l[2] + l[3]);
}

FEMATH_BASELINE_FORM void lagSums(const int16_t* x, int n, int64_t* r, int order) {
    const __m128i lowBits = _mm_set1_epi32(0xFFFF);
    // Four lags at a time share each block of x[i] (lag k + m in lane m after the sums across
    // lanes).
    int k = 0;
    for (; k + 3 <= order; k += 4) {
        __m128i high[4] = {}, whole[4] = {};
        for (int i = 0; i < n - k; i += 8) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
            const __m128i p0 =
                _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + k)));
            const __m128i p1 =
                _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + k + 1)));
            const __m128i p2 =
                _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + k + 2)));
            const __m128i p3 =
                _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + k + 3)));
            high[0] = _mm_add_epi32(high[0], _mm_srai_epi32(p0, 16));
            high[1] = _mm_add_epi32(high[1], _mm_srai_epi32(p1, 16));
            high[2] = _mm_add_epi32(high[2], _mm_srai_epi32(p2, 16));
            high[3] = _mm_add_epi32(high[3], _mm_srai_epi32(p3, 16));
            whole[0] = _mm_add_epi32(whole[0], p0);
            whole[1] = _mm_add_epi32(whole[1], p1);
            whole[2] = _mm_add_epi32(whole[2], p2);
            whole[3] = _mm_add_epi32(whole[3], p3);
        }
        fourLagSums(acrossLanes(high), acrossLanes(whole), r + k);
    }
    for (; k <= order; ++k) {
        __m128i high = _mm_setzero_si128();
        __m128i low = _mm_setzero_si128();
        // Samples past n are zero, so whole groups of eight may run past n - k.
        for (int i = 0; i < n - k; i += 8) {
            const __m128i pairs =
                _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + k)));
            high = _mm_add_epi32(high, _mm_srai_epi32(pairs, 16));
            low = _mm_add_epi32(low, _mm_and_si128(pairs, lowBits));
        }
        r[k] = oneLagSum(high, low);
    }
}

#if defined(FEMATH_AVX2_CLONES)
// Sixteen products at a time: the same high sums and wrapping whole sums, the two halves of each
// vector added before the sums across lanes.
FEMATH_AVX2_FORM inline __m128i halvesAdded(__m256i v) {
    return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

FEMATH_AVX2_FORM void lagSums(const int16_t* x, int n, int64_t* r, int order) {
    const __m256i lowBits = _mm256_set1_epi32(0xFFFF);
    int k = 0;
    for (; k + 3 <= order; k += 4) {
        __m256i high[4], whole[4];
        for (int m = 0; m < 4; ++m)
            high[m] = whole[m] = _mm256_setzero_si256();
        for (int i = 0; i < n - k; i += 16) {
            const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(x + i));
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m) {
                const __m256i p =
                    _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + k + m)));
                high[m] = _mm256_add_epi32(high[m], _mm256_srai_epi32(p, 16));
                whole[m] = _mm256_add_epi32(whole[m], p);
            }
        }
        __m128i highHalves[4], wholeHalves[4];
        for (int m = 0; m < 4; ++m) {
            highHalves[m] = halvesAdded(high[m]);
            wholeHalves[m] = halvesAdded(whole[m]);
        }
        fourLagSums(acrossLanes(highHalves), acrossLanes(wholeHalves), r + k);
    }
    for (; k <= order; ++k) {
        __m256i high = _mm256_setzero_si256();
        __m256i low = _mm256_setzero_si256();
        for (int i = 0; i < n - k; i += 16) {
            const __m256i pairs =
                _mm256_madd_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(x + i)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + k)));
            high = _mm256_add_epi32(high, _mm256_srai_epi32(pairs, 16));
            low = _mm256_add_epi32(low, _mm256_and_si256(pairs, lowBits));
        }
        r[k] = oneLagSum(halvesAdded(high), halvesAdded(low));
    }
}
#endif
#endif

} // namespace

const int32_t FEMATH_aiCosineQ14[FEMATH_FRAME_LENGTH] = {
    16384,  16379,  16364,  16340,  16305,  16261,  16207,  16143,  16069,  15986,  15893,  15791,  15679,
    15557,  15426,  15286,  15137,  14978,  14811,  14635,  14449,  14256,  14053,  13842,  13623,  13395,
    13160,  12916,  12665,  12406,  12140,  11866,  11585,  11297,  11003,  10702,  10394,  10080,  9760,
    9434,   9102,   8765,   8423,   8076,   7723,   7366,   7005,   6639,   6270,   5897,   5520,   5139,
    4756,   4370,   3981,   3590,   3196,   2801,   2404,   2006,   1606,   1205,   804,    402,    0,
    -402,   -804,   -1205,  -1606,  -2006,  -2404,  -2801,  -3196,  -3590,  -3981,  -4370,  -4756,  -5139,
    -5520,  -5897,  -6270,  -6639,  -7005,  -7366,  -7723,  -8076,  -8423,  -8765,  -9102,  -9434,  -9760,
    -10080, -10394, -10702, -11003, -11297, -11585, -11866, -12140, -12406, -12665, -12916, -13160, -13395,
    -13623, -13842, -14053, -14256, -14449, -14635, -14811, -14978, -15137, -15286, -15426, -15557, -15679,
    -15791, -15893, -15986, -16069, -16143, -16207, -16261, -16305, -16340, -16364, -16379, -16384, -16379,
    -16364, -16340, -16305, -16261, -16207, -16143, -16069, -15986, -15893, -15791, -15679, -15557, -15426,
    -15286, -15137, -14978, -14811, -14635, -14449, -14256, -14053, -13842, -13623, -13395, -13160, -12916,
    -12665, -12406, -12140, -11866, -11585, -11297, -11003, -10702, -10394, -10080, -9760,  -9434,  -9102,
    -8765,  -8423,  -8076,  -7723,  -7366,  -7005,  -6639,  -6270,  -5897,  -5520,  -5139,  -4756,  -4370,
    -3981,  -3590,  -3196,  -2801,  -2404,  -2006,  -1606,  -1205,  -804,   -402,   0,      402,    804,
    1205,   1606,   2006,   2404,   2801,   3196,   3590,   3981,   4370,   4756,   5139,   5520,   5897,
    6270,   6639,   7005,   7366,   7723,   8076,   8423,   8765,   9102,   9434,   9760,   10080,  10394,
    10702,  11003,  11297,  11585,  11866,  12140,  12406,  12665,  12916,  13160,  13395,  13623,  13842,
    14053,  14256,  14449,  14635,  14811,  14978,  15137,  15286,  15426,  15557,  15679,  15791,  15893,
    15986,  16069,  16143,  16207,  16261,  16305,  16340,  16364,  16379,
};
const int32_t FEMATH_aiSineQ14[FEMATH_FRAME_LENGTH] = {
    0,      402,    804,    1205,   1606,   2006,   2404,   2801,   3196,   3590,   3981,   4370,   4756,
    5139,   5520,   5897,   6270,   6639,   7005,   7366,   7723,   8076,   8423,   8765,   9102,   9434,
    9760,   10080,  10394,  10702,  11003,  11297,  11585,  11866,  12140,  12406,  12665,  12916,  13160,
    13395,  13623,  13842,  14053,  14256,  14449,  14635,  14811,  14978,  15137,  15286,  15426,  15557,
    15679,  15791,  15893,  15986,  16069,  16143,  16207,  16261,  16305,  16340,  16364,  16379,  16384,
    16379,  16364,  16340,  16305,  16261,  16207,  16143,  16069,  15986,  15893,  15791,  15679,  15557,
    15426,  15286,  15137,  14978,  14811,  14635,  14449,  14256,  14053,  13842,  13623,  13395,  13160,
    12916,  12665,  12406,  12140,  11866,  11585,  11297,  11003,  10702,  10394,  10080,  9760,   9434,
    9102,   8765,   8423,   8076,   7723,   7366,   7005,   6639,   6270,   5897,   5520,   5139,   4756,
    4370,   3981,   3590,   3196,   2801,   2404,   2006,   1606,   1205,   804,    402,    0,      -402,
    -804,   -1205,  -1606,  -2006,  -2404,  -2801,  -3196,  -3590,  -3981,  -4370,  -4756,  -5139,  -5520,
    -5897,  -6270,  -6639,  -7005,  -7366,  -7723,  -8076,  -8423,  -8765,  -9102,  -9434,  -9760,  -10080,
    -10394, -10702, -11003, -11297, -11585, -11866, -12140, -12406, -12665, -12916, -13160, -13395, -13623,
    -13842, -14053, -14256, -14449, -14635, -14811, -14978, -15137, -15286, -15426, -15557, -15679, -15791,
    -15893, -15986, -16069, -16143, -16207, -16261, -16305, -16340, -16364, -16379, -16384, -16379, -16364,
    -16340, -16305, -16261, -16207, -16143, -16069, -15986, -15893, -15791, -15679, -15557, -15426, -15286,
    -15137, -14978, -14811, -14635, -14449, -14256, -14053, -13842, -13623, -13395, -13160, -12916, -12665,
    -12406, -12140, -11866, -11585, -11297, -11003, -10702, -10394, -10080, -9760,  -9434,  -9102,  -8765,
    -8423,  -8076,  -7723,  -7366,  -7005,  -6639,  -6269,  -5896,  -5519,  -5139,  -4756,  -4369,  -3980,
    -3589,  -3196,  -2801,  -2404,  -2005,  -1605,  -1205,  -803,   -402,
};

RECOG_STATUS FEMATH_initFhtTables(int n) {
    return n == FEMATH_FRAME_LENGTH ? RECOG_SUCCESS : RECOG_INVALID_PARAMETER;
}

RECOG_STATUS FEMATH_fht(int n, int log2n, const int32_t* input, int32_t* output, int preShift,
                        int32_t* leftShift) {
    if (n != FEMATH_FRAME_LENGTH || log2n != FEMATH_LOG2_FRAME_LENGTH || input == nullptr ||
        output == nullptr || leftShift == nullptr)
        return RECOG_INVALID_PARAMETER;
#if defined(__SSE2__)
    if (zeroFrom32(input) && sparsePasses(input, preShift, output, leftShift))
        return RECOG_SUCCESS;
#endif
    // The first two passes together: radix 4 over the bit-reversed input, scaled by 1/4. Group g
    // takes inputs r, r + 128, r + 64 and r + 192 for r = bitrev6(g).
    int32_t y[FEMATH_FRAME_LENGTH];
#if defined(__SSE2__)
    // Every y + 32768 ORed: at most 65535 when all fit 16 bits.
    const FEMATH_VECTOR_SHIFT by = FEMATH_vectorShift(preShift);
    __m128i offsets = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(32768);
    for (int r = 0; r < FEMATH_FRAME_LENGTH / 4; r += 4) {
        const auto at = [&](int i) {
            return FEMATH_applyVectorShift(by, _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)));
        };
        const __m128i a = at(r), b = at(r + 128), c = at(r + 64), d = at(r + 192);
        const __m128i aPlusB = _mm_add_epi32(a, b), aMinusB = _mm_sub_epi32(a, b);
        const __m128i cPlusD = _mm_add_epi32(c, d), cMinusD = _mm_sub_epi32(c, d);
        const __m128i q0 = _mm_srai_epi32(_mm_add_epi32(aPlusB, cPlusD), 2);
        const __m128i q1 = _mm_srai_epi32(_mm_add_epi32(aMinusB, cMinusD), 2);
        const __m128i q2 = _mm_srai_epi32(_mm_sub_epi32(aPlusB, cPlusD), 2);
        const __m128i q3 = _mm_srai_epi32(_mm_sub_epi32(aMinusB, cMinusD), 2);
        offsets = _mm_or_si128(offsets,
                               _mm_or_si128(_mm_or_si128(_mm_add_epi32(q0, half), _mm_add_epi32(q1, half)),
                                            _mm_or_si128(_mm_add_epi32(q2, half), _mm_add_epi32(q3, half))));
        // Lane l is group bitrev6(r + l): its four outputs side by side.
        const __m128i t0 = _mm_unpacklo_epi32(q0, q1), t1 = _mm_unpacklo_epi32(q2, q3);
        const __m128i t2 = _mm_unpackhi_epi32(q0, q1), t3 = _mm_unpackhi_epi32(q2, q3);
        const __m128i rows[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                 _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
        for (int l = 0; l < 4; ++l)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 4 * BIT_REVERSAL[4 * (r + l)]), rows[l]);
    }
    offsets = _mm_or_si128(offsets, _mm_shuffle_epi32(offsets, _MM_SHUFFLE(1, 0, 3, 2)));
    offsets = _mm_or_si128(offsets, _mm_shuffle_epi32(offsets, _MM_SHUFFLE(2, 3, 0, 1)));
    const uint32_t offsetBits = static_cast<uint32_t>(_mm_cvtsi128_si32(offsets));
#else
    const FEMATH_FIXED_SHIFT shift = FEMATH_fixedShift(preShift);
    for (int g = 0; g < FEMATH_FRAME_LENGTH / 4; ++g) {
        int32_t a = FEMATH_applyShift(shift, input[BIT_REVERSAL[4 * g]]);
        int32_t b = FEMATH_applyShift(shift, input[BIT_REVERSAL[4 * g + 1]]);
        int32_t c = FEMATH_applyShift(shift, input[BIT_REVERSAL[4 * g + 2]]);
        int32_t d = FEMATH_applyShift(shift, input[BIT_REVERSAL[4 * g + 3]]);
        int32_t* q = y + 4 * g;
        q[0] = (a + b + c + d) >> 2;
        q[1] = ((a - b) + (c - d)) >> 2;
        q[2] = ((a + b) - (c + d)) >> 2;
        q[3] = ((a - b) - (c - d)) >> 2;
    }
#endif
    *leftShift -= 2;
#if defined(__SSE2__)
    if (offsetBits <= 65535u) {
        vectorPasses(y, output, leftShift);
        return RECOG_SUCCESS;
    }
#endif
    scalarPasses(y, output, leftShift);
    return RECOG_SUCCESS;
}

namespace {

// P[k] for k < 128 and the largest of them.
FEMATH_BASELINE_FORM int32_t powerBins(const int32_t* hartley, int32_t* power, int s) {
#if defined(__SSE2__)
    // Four bins at a time; H[256 - k] read backwards, H[0] pairing with itself.
    const FEMATH_VECTOR_SHIFT by = FEMATH_vectorShift(s);
    __m128i peakVector = _mm_set1_epi32(INT32_MIN);
    for (int k = 0; k < FEMATH_NUM_POWER_BINS; k += 4) {
        const __m128i a =
            FEMATH_applyVectorShift(by, _mm_loadu_si128(reinterpret_cast<const __m128i*>(hartley + k)));
        const __m128i mirrored = k == 0 ? _mm_set_epi32(hartley[253], hartley[254], hartley[255], hartley[0])
                                        : _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                                hartley + FEMATH_FRAME_LENGTH - k - 3)),
                                                            _MM_SHUFFLE(0, 1, 2, 3));
        const __m128i b = FEMATH_applyVectorShift(by, mirrored);
        const __m128i p = _mm_add_epi32(_mm_srai_epi32(FEMATH_multiplyLow(a, a), 1),
                                        _mm_srai_epi32(FEMATH_multiplyLow(b, b), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(power + k), p);
        peakVector = FEMATH_select(_mm_cmpgt_epi32(p, peakVector), p, peakVector);
    }
    return FEMATH_largest(peakVector);
#else
    int32_t peak = INT32_MIN;
    const FEMATH_FIXED_SHIFT shift = FEMATH_fixedShift(s);
    for (int k = 0; k < FEMATH_NUM_POWER_BINS; ++k) {
        int32_t a = FEMATH_applyShift(shift, hartley[k]);
        int32_t b = FEMATH_applyShift(shift, hartley[(FEMATH_FRAME_LENGTH - k) % FEMATH_FRAME_LENGTH]);
        // Squares in 32 bits, as the power step's 15-bit inputs allow.
        power[k] = (mul32(a, a) >> 1) + (mul32(b, b) >> 1);
        peak = std::max(peak, power[k]);
    }
    return peak;
#endif
}

#if defined(FEMATH_AVX2_CLONES)
FEMATH_AVX2_FORM int32_t powerBins(const int32_t* hartley, int32_t* power, int s) {
    // Eight bins at a time; H[256 - k] read backwards, H[0] pairing with itself.
    const FEMATH_FIXED_SHIFT by = FEMATH_fixedShift(s);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256i peak = _mm256_set1_epi32(INT32_MIN);
    for (int k = 0; k < FEMATH_NUM_POWER_BINS; k += 8) {
        const __m256i a =
            FEMATH_applyShift8(by, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hartley + k)));
        const __m256i mirrored =
            k == 0 ? _mm256_setr_epi32(hartley[0], hartley[255], hartley[254], hartley[253], hartley[252],
                                       hartley[251], hartley[250], hartley[249])
                   : _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                     hartley + FEMATH_FRAME_LENGTH - k - 7)),
                                                 reverse);
        const __m256i b = FEMATH_applyShift8(by, mirrored);
        const __m256i p = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(a, a), 1),
                                           _mm256_srai_epi32(_mm256_mullo_epi32(b, b), 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(power + k), p);
        peak = _mm256_max_epi32(peak, p);
    }
    return FEMATH_largest8(peak);
}
#endif

} // namespace

RECOG_STATUS FEMATH_hartleyPower(int n, const int32_t* hartley, int32_t* power, int s, int32_t* maximum) {
    if (n != FEMATH_NUM_POWER_BINS || hartley == nullptr || power == nullptr || maximum == nullptr)
        return RECOG_INVALID_PARAMETER;
    *maximum = powerBins(hartley, power, s);
    return RECOG_SUCCESS;
}

RECOG_STATUS FEMATH_autocorrelate(const int32_t* samples, int32_t* exponent, int32_t* autocorrelation,
                                  int order, int n) {
    if (samples == nullptr || exponent == nullptr || autocorrelation == nullptr || order < 0 || order >= n ||
        order >= FEMATH_FRAME_LENGTH)
        return RECOG_INVALID_PARAMETER;
    int64_t r[FEMATH_FRAME_LENGTH];
#if defined(__SSE2__)
    if (!(n <= FEMATH_FRAME_LENGTH && order <= AUTOCORRELATION_VECTOR_LAGS &&
          sixteenBitProducts(samples, n, r, order)))
#endif
        for (int k = 0; k <= order; ++k) {
            int64_t sum = 0;
            for (int i = 0; i + k < n; ++i)
                sum += mul32(samples[i], samples[i + k]);
            r[k] = sum;
        }
    if (r[0] == 0)
        r[0] = 10000000;
    int sigma;
    if (r[0] >= 32768) {
        sigma = 0;
        for (int64_t v = r[0]; v >= 32768; v >>= 1)
            --sigma;
    } else {
        sigma = 15 - bitLength(static_cast<uint64_t>(r[0]));
    }
    for (int k = 0; k <= order; ++k) {
        int64_t v = sigma > 0 ? static_cast<int64_t>(static_cast<uint64_t>(r[k]) << sigma) : r[k] >> -sigma;
        autocorrelation[k] = static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    *exponent = 2 * *exponent + sigma;
    return RECOG_SUCCESS;
}

namespace {

constexpr int64_t LPC_PRODUCT_LIMIT = static_cast<int64_t>(INT32_MAX) * 25740;

// -LPC_PRODUCT_LIMIT < product < LPC_PRODUCT_LIMIT, as one unsigned comparison.
inline bool productInRange(int64_t product) {
    return static_cast<uint64_t>(product) + static_cast<uint64_t>(LPC_PRODUCT_LIMIT - 1) <=
           static_cast<uint64_t>(2 * (LPC_PRODUCT_LIMIT - 1));
}

// d / 2^shift as the shift gives it, for any shift: none at or below 0, the sign alone past 63 bits
// (a count out of range is undefined; an input outside the recursion's domain, reported by its
// checks, gets there).
inline int64_t shiftedDown(int64_t d, int shift) {
    return shift <= 0 ? d : d >> std::min(shift, 63);
}

// What an order's reflection step leads to.
enum class Reflection { NEXT, STOP, DEFER };

// The reflection step of an order from its sum num: k with kShift fractional bits, and the error
// d with its shift for the next order. REPORT: a failed check is reported and the recursion goes
// on as it does after it; else DEFER is returned before anything is reported.
template <bool REPORT>
inline Reflection reflect(int64_t num, int64_t& d, int& dShift, int64_t& k, int& kShift) {
    const int h = 63 - bitLength(static_cast<uint64_t>(std::llabs(num)));
    if (d == 0) {
        if (!REPORT)
            return Reflection::DEFER;
        OSIL_Assert("s64Denom != 0", LPC_SOURCE, __LINE__);
        return Reflection::STOP;
    }
    k = -(static_cast<int64_t>(static_cast<uint64_t>(num) << h) / d);
    kShift = h - dShift + 16;
    if (!(kShift > 0)) {
        if (!REPORT)
            return Reflection::DEFER;
        OSIL_Assert("iRefcofShift > 0", LPC_SOURCE, __LINE__);
    }
    if (kShift > 31) {
        k >>= kShift - 31;
        kShift = 31;
    } else if (kShift < 16) {
        k = static_cast<int64_t>(static_cast<uint64_t>(k) << (16 - kShift));
        kShift = 16;
    }
    // A reflection coefficient of magnitude one or more ends the recursion (before k^2 can
    // overflow); so does a non-positive 1 - k^2.
    if ((std::llabs(k) >> kShift) >= 1)
        return Reflection::STOP;
    int64_t u = (int64_t{1} << (2 * kShift)) - k * k;
    if (u <= 0)
        return Reflection::STOP;
    if (u >= (int64_t{1} << 31)) {
        const int excess = bitLength(static_cast<uint64_t>(u)) - 31;
        u >>= excess;
        dShift -= excess;
    }
    // Below 2^62 for every input the checks accept; beyond it (a reported input) the product
    // wraps as two's complement, as the recursion's 64-bit arithmetic was written for.
    d = static_cast<int64_t>(static_cast<uint64_t>(u) * static_cast<uint64_t>(d));
    dShift += 2 * kShift;
    if (!(d > 0)) {
        if (!REPORT)
            return Reflection::DEFER;
        OSIL_Assert("s64Denom > 0", LPC_SOURCE, __LINE__);
    }
    if (!(dShift >= 0)) {
        if (!REPORT)
            return Reflection::DEFER;
        OSIL_Assert("iDenomShift >= 0", LPC_SOURCE, __LINE__);
    }
    if (shiftedDown(d, dShift) < 150)
        return Reflection::STOP;
    if (d >= (int64_t{1} << 31)) {
        const int excess = bitLength(static_cast<uint64_t>(d)) - 31;
        d >>= excess;
        dShift -= excess;
    }
    return Reflection::NEXT;
}

// The recursion's state between orders.
struct LevinsonState {
    int64_t r[FEMATH_LPC_ORDER + 1];
    int64_t coefficients[2][FEMATH_LPC_ORDER + 1];
    int64_t* aOld;
    int64_t* aNew;
    int64_t d;
    int dShift;
    int64_t error;
};

// Order I of the recursion, its loops of I steps unrolled; false when the recursion stops there.
// Not zeroed: order I reads a[0..I-1] of the buffer it reads, written by then, and a recursion
// that stops zeroes the rest.
template <int I> bool levinsonOrder(LevinsonState& st) {
    constexpr int ORDER = FEMATH_LPC_ORDER;
    int64_t* aOld = st.aOld;
    int64_t* aNew = st.aNew;
    const int64_t ePrev = shiftedDown(st.d, st.dShift);
    int64_t num = 0;
#pragma GCC unroll 16
    for (int j = 0; j < I; ++j) {
        int64_t product = aOld[j] * st.r[I - j];
        if (!productInRange(product))
            OSIL_Assert("(s64Product < MAX_PRODUCT) && (s64Product > -MAX_PRODUCT)", LPC_SOURCE, __LINE__);
        num += product;
    }
    int64_t k = 0;
    int kShift = 0;
    if (reflect<true>(num, st.d, st.dShift, k, kShift) == Reflection::STOP) {
        st.error = ePrev;
        std::fill(aOld + I, aOld + ORDER + 1, 0);
        return false;
    }
    if (!(kShift >= 16))
        OSIL_Assert("iRefcofShift >= (16)", LPC_SOURCE, __LINE__);
    aNew[I] = k >> (kShift - 16);
#pragma GCC unroll 16
    for (int j = 1; j < I; ++j)
        aNew[j] = aOld[j] + ((aOld[I - j] * k) >> kShift);
    if (!(aNew[0] > aNew[I]))
        OSIL_Assert("pas64ANew[0] > pas64ANew[index1]", LPC_SOURCE, __LINE__);
    std::swap(st.aOld, st.aNew);
    return true;
}

// Orders 1..16 in turn until one stops.
template <int... I> void levinsonOrders(LevinsonState& st, std::integer_sequence<int, I...>) {
    (void)(levinsonOrder<I + 1>(st) && ...);
}

// The recursion with every check reported where it is met.
void scalarLevinson(const int32_t* autocorrelation, int32_t* lpc, int32_t* predictionError) {
    constexpr int ORDER = FEMATH_LPC_ORDER;
    LevinsonState st;
    for (int j = 0; j <= ORDER; ++j)
        st.r[j] = autocorrelation[j];
    if (!(st.r[0] < 32768))
        OSIL_Assert("aiInput[0] < 32768", LPC_SOURCE, __LINE__);
    st.aOld = st.coefficients[0];
    st.aNew = st.coefficients[1];
    st.aOld[0] = st.aNew[0] = 65536;
    st.d = st.r[0] * 65536;
    st.dShift = 16;
    st.error = -1;
    levinsonOrders(st, std::make_integer_sequence<int, ORDER>{});
    if (st.error < 0)
        st.error = shiftedDown(st.d, st.dShift);
    for (int j = 0; j <= ORDER; ++j) {
        if (!(st.aOld[j] <= INT32_MAX && st.aOld[j] >= -static_cast<int64_t>(INT32_MAX)))
            OSIL_Assert("(pas64AOld[index1] <= _I32_MAX) && (pas64AOld[index1] >= -_I32_MAX)", LPC_SOURCE,
                        __LINE__);
        lpc[j] = static_cast<int32_t>(st.aOld[j]);
    }
    *predictionError = static_cast<int32_t>(st.error);
    if (!(*predictionError > 0))
        OSIL_Assert("*piLpcGainSquared > 0", LPC_SOURCE, __LINE__);
}

FEMATH_BASELINE_FORM void levinsonRecursion(const int32_t* autocorrelation, int32_t* lpc,
                                            int32_t* predictionError) {
    scalarLevinson(autocorrelation, lpc, predictionError);
}

#if defined(FEMATH_AVX2_CLONES)
// The same recursion four coefficients at a time while every coefficient fits 32 bits (as those
// of a polynomial whose reflection coefficients stay below one do): the products a k and a R are
// then exact 32 x 32-bit products (k and R fit 32 bits), the sums and shifts those of the scalar
// loops. A recursion in which a check would fail or a coefficient leaves 32 bits defers, having
// reported and written nothing, to the scalar form, which computes it from the start.
struct VectorLevinsonState {
    // Two coefficient arrays, a[j] at 4 + j: zero below j = 0 and past the order reached.
    alignas(32) int64_t coefficients[2][24];
    // R[16 - m] at m, zero past m = 16: order I's sum reads R[I - j] for j = 0.. forwards.
    alignas(32) int64_t reversedR[20];
    int64_t* aOld;
    int64_t* aNew;
    int64_t d;
    int dShift;
    int64_t error;
};

// Order I: Reflection::NEXT, STOP (the error and coefficients of order I - 1 kept) or DEFER.
template <int I> FEMATH_AVX2_FORM inline Reflection vectorOrder(VectorLevinsonState& st) {
    const int64_t* aOld = st.aOld;
    int64_t* aNew = st.aNew;
    const int64_t ePrev = shiftedDown(st.d, st.dShift);
    const __m256i zero = _mm256_setzero_si256();
    // num: a[j] R[I - j] over j = 0..I-1; the lanes past I - 1 multiply a zero coefficient.
    const __m256i above = _mm256_set1_epi64x(LPC_PRODUCT_LIMIT - 1);
    const __m256i below = _mm256_set1_epi64x(-(LPC_PRODUCT_LIMIT - 1));
    __m256i sum = zero;
    __m256i outside = zero;
#pragma GCC unroll 4
    for (int v = 0; v < (I + 3) / 4; ++v) {
        const __m256i p = _mm256_mul_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aOld + 4 * v)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(st.reversedR + 16 - I + 4 * v)));
        sum = _mm256_add_epi64(sum, p);
        outside = _mm256_or_si256(
            outside, _mm256_or_si256(_mm256_cmpgt_epi64(p, above), _mm256_cmpgt_epi64(below, p)));
    }
    if (!_mm256_testz_si256(outside, outside))
        return Reflection::DEFER;
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    half = _mm_add_epi64(half, _mm_unpackhi_epi64(half, half));
    const int64_t num = _mm_cvtsi128_si64(half);
    int64_t k = 0;
    int kShift = 0;
    const Reflection step = reflect<false>(num, st.d, st.dShift, k, kShift);
    if (step == Reflection::STOP)
        st.error = ePrev;
    if (step != Reflection::NEXT)
        return step;
    // |k| < 2^kShift <= 2^31, so a[I] = k >> (kShift - 16) stays below a[0] = 65536.
    // a[j] += (a[I - j] k) >> kShift for j = 0..I: lane j = I gives (65536 k) >> kShift, that is
    // k >> (kShift - 16), lane 0 adds 0 (a[I] = 0), lanes past I stay 0. The products (below 2^62
    // in magnitude) are shifted with a bias of 2^62 that makes them non-negative, the bias's share
    // 2^(62 - kShift) taken off the coefficients beforehand.
    const __m256i kv = _mm256_set1_epi64x(k);
    const __m128i by = _mm_cvtsi32_si128(kShift);
    const __m256i productBias = _mm256_set1_epi64x(int64_t{1} << 62);
    const __m256i share = _mm256_set1_epi64x(int64_t{1} << (62 - kShift));
    const __m256i bias = _mm256_set1_epi64x(int64_t{1} << 31);
    __m256i wide = zero;
#pragma GCC unroll 5
    for (int v = 0; v < (I + 4) / 4; ++v) {
        const __m256i mirror = _mm256_permute4x64_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aOld + I - 4 * v - 3)),
            _MM_SHUFFLE(0, 1, 2, 3));
        const __m256i q = _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epi32(mirror, kv), productBias), by);
        const __m256i a = _mm256_add_epi64(
            _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(aOld + 4 * v)), share), q);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(aNew + 4 * v), a);
        // Nonzero unless a lies in [-2^31, 2^31).
        wide = _mm256_or_si256(wide, _mm256_srli_epi64(_mm256_add_epi64(a, bias), 32));
    }
    if (!_mm256_testz_si256(wide, wide))
        return Reflection::DEFER;
    std::swap(st.aOld, st.aNew);
    return Reflection::NEXT;
}

// Orders 1..16 in turn until one stops or defers; false when one defers.
template <int... I>
FEMATH_AVX2_FORM inline bool vectorOrders(VectorLevinsonState& st, std::integer_sequence<int, I...>) {
    Reflection step = Reflection::NEXT;
    (void)(((step = vectorOrder<I + 1>(st)) == Reflection::NEXT) && ...);
    return step != Reflection::DEFER;
}

FEMATH_AVX2_FORM bool vectorLevinson(const int32_t* autocorrelation, int32_t* lpc, int32_t* predictionError) {
    constexpr int ORDER = FEMATH_LPC_ORDER;
    if (!(autocorrelation[0] < 32768))
        return false;
    VectorLevinsonState st;
    // Stores one by one (a loop of them becomes a string store, slow to start).
    const __m256i zero = _mm256_setzero_si256();
    int64_t* c = st.coefficients[0];
    static_assert(sizeof st.coefficients == 48 * sizeof(int64_t), "twelve stores");
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 4), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 8), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 12), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 16), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 20), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 24), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 28), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 32), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 36), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 40), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c + 44), zero);
    static_assert(ORDER == 16, "four groups of four lags and R[0]");
    // R[16 - m] for m = 4g..4g+3 from R[13 - 4g..16 - 4g], reversed; R[0] and zeros after it.
    for (int g = 0; g < 4; ++g) {
        const __m128i lags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(autocorrelation + 13 - 4 * g));
        _mm256_store_si256(reinterpret_cast<__m256i*>(st.reversedR + 4 * g),
                           _mm256_cvtepi32_epi64(_mm_shuffle_epi32(lags, _MM_SHUFFLE(0, 1, 2, 3))));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(st.reversedR + 16),
                       _mm256_setr_epi64x(autocorrelation[0], 0, 0, 0));
    st.aOld = st.coefficients[0] + 4;
    st.aNew = st.coefficients[1] + 4;
    st.aOld[0] = st.aNew[0] = 65536;
    st.d = static_cast<int64_t>(autocorrelation[0]) * 65536;
    st.dShift = 16;
    st.error = -1;
    if (!vectorOrders(st, std::make_integer_sequence<int, ORDER>{}))
        return false;
    if (st.error < 0)
        st.error = shiftedDown(st.d, st.dShift);
    const int32_t error = static_cast<int32_t>(st.error);
    bool outOfRange = !(error > 0);
    for (int j = 0; j <= ORDER; ++j)
        outOfRange = outOfRange || st.aOld[j] == INT32_MIN;
    if (outOfRange)
        return false;
    for (int j = 0; j <= ORDER; ++j)
        lpc[j] = static_cast<int32_t>(st.aOld[j]);
    *predictionError = error;
    return true;
}

FEMATH_AVX2_FORM void levinsonRecursion(const int32_t* autocorrelation, int32_t* lpc,
                                        int32_t* predictionError) {
    if (!vectorLevinson(autocorrelation, lpc, predictionError))
        scalarLevinson(autocorrelation, lpc, predictionError);
}
#endif

} // namespace

RECOG_STATUS FELPC_levinsonDurbin(const int32_t* autocorrelation, int32_t* lpc, int32_t* exponent,
                                  int32_t* predictionError) {
    if (autocorrelation == nullptr || lpc == nullptr || exponent == nullptr || predictionError == nullptr)
        return RECOG_INVALID_PARAMETER;
    levinsonRecursion(autocorrelation, lpc, predictionError);
    *exponent -= 16;
    return RECOG_SUCCESS;
}

RECOG_STATUS FEMATH_buildDbTable(FEMATH_DB_ENTRY* table, int size, float step, int fractionalBits) {
    if (table == nullptr || size <= 0)
        return RECOG_INVALID_PARAMETER;
    for (int i = 0; i < size; ++i) {
        double db = static_cast<double>(i) * step;
        table[i].iThreshold = static_cast<int32_t>(std::pow(10.0, db / 10.0));
        table[i].iValue = static_cast<int32_t>(db * static_cast<double>(1 << fractionalBits));
    }
    return RECOG_SUCCESS;
}

int32_t FEMATH_dbLookup(const FEMATH_DB_ENTRY* table, int size, int32_t x) {
    if (table == nullptr || size <= 0)
        return 0;
    if (x >= table[size - 1].iThreshold)
        return table[size - 1].iValue;
    // The first of entries 0..size-2 whose threshold reaches x, else entry size-1. Each step keeps
    // the upper half of the candidates or the lower by a select; the number of steps depends on
    // the size only, so the loop's branch is predictable.
    uint32_t base = 0;
    uint32_t candidates = static_cast<uint32_t>(size - 1);
    while (candidates > 1) {
        const uint32_t half = candidates / 2;
        base = table[base + half - 1].iThreshold < x ? base + half : base;
        candidates -= half;
    }
    if (candidates == 1 && table[base].iThreshold < x)
        ++base;
    return table[base].iValue;
}

namespace {

// Values 1..2^31-1 fall in 16 buckets per octave: x in [2^e, 2^(e + 1)) in bucket 16 e + the
// four bits after its leading one, values below 1 in bucket 0. A bucket spans less than the
// ratio between two thresholds of the front end's table, so it holds one threshold at most.
constexpr int DB_BUCKETS = 31 * 16;

inline int dbBucket(int32_t x) {
    if (x <= 0)
        return 0;
    const int e = 31 - __builtin_clz(static_cast<uint32_t>(x));
    return 16 * e + static_cast<int>((static_cast<uint64_t>(x) << 4 >> e) - 16);
}

// Per bucket, the count of thresholds trunc(10^(i / 20)) below its smallest value in the front
// end's table, from powers multiplied out in double precision: the lookups check what they use of
// it against the table they are given.
constexpr std::array<uint8_t, DB_BUCKETS> makeDbBucketCounts() {
    std::array<int64_t, FEMATH_DB_TABLE_SIZE> thresholds{};
    constexpr double STEP = 1.1220184543019633; // 10^(1/20)
    double decade = 1.0;
    for (int i = 0; i < FEMATH_DB_TABLE_SIZE; ++i) {
        if (i > 0 && i % 20 == 0)
            decade *= 10.0;
        double v = decade;
        for (int j = 0; j < i % 20; ++j)
            v *= STEP;
        thresholds[i] = static_cast<int64_t>(v);
    }
    std::array<uint8_t, DB_BUCKETS> counts{};
    int count = 0;
    for (int b = 1; b < DB_BUCKETS; ++b) {
        const int e = b / 16;
        const int64_t smallest = e >= 4 ? int64_t{16 + b % 16} << (e - 4) : (16 + b % 16) >> (4 - e);
        while (count < FEMATH_DB_TABLE_SIZE - 1 && thresholds[count] < smallest)
            ++count;
        counts[b] = static_cast<uint8_t>(count);
    }
    return counts;
}

constexpr std::array<uint8_t, DB_BUCKETS> DB_BUCKET_COUNTS = makeDbBucketCounts();

// FEMATH_dbLookup(table, size, x) for thresholds in ascending order: the lookup's entry is then
// the count c of entries 0..size-2 whose threshold is below x. The count h of x's bucket in the
// front end's table is c or c - 1 when in the given table threshold h - 1 is below x and threshold
// h + 1 is not (or those entries do not exist): then c is h plus one if threshold h is below x.
// Otherwise (another table) the search. No chain of dependent loads.
inline int32_t bucketLookup(const FEMATH_DB_ENTRY* table, int size, int32_t x) {
    if (size < 2)
        return FEMATH_dbLookup(table, size, x);
    const int h = std::min(static_cast<int>(DB_BUCKET_COUNTS[dbBucket(x)]), size - 2);
    const bool lowerBelow = h == 0 || table[h - 1].iThreshold < x;
    const bool upperNot = h + 1 > size - 2 || table[h + 1].iThreshold >= x;
    if (x >= table[size - 1].iThreshold)
        return table[size - 1].iValue;
    if (lowerBelow && upperNot)
        return table[h + (table[h].iThreshold < x ? 1 : 0)].iValue;
    return FEMATH_dbLookup(table, size, x);
}

} // namespace

RECOG_STATUS FEMATH_vectorToDb(const FEMATH_DB_ENTRY* table, int size, int32_t* output, const int32_t* input,
                               int n, int32_t* leftShift) {
    if (table == nullptr || output == nullptr || input == nullptr || leftShift == nullptr || size <= 0)
        return RECOG_INVALID_PARAMETER;
    const int32_t ls = *leftShift;
    int32_t reference;
    if (ls >= 1)
        reference = bucketLookup(table, size, ls >= 31 ? INT32_MAX : (int32_t{1} << ls));
    else
        reference = -bucketLookup(table, size, ls < -30 ? INT32_MAX : (int32_t{1} << -ls));
    for (int i = 0; i < n; ++i)
        output[i] = bucketLookup(table, size, input[i]) - reference;
    *leftShift = 0;
    return RECOG_SUCCESS;
}

namespace {

FEMATH_BASELINE_FORM uint32_t preEmphasised(const int16_t* x, int32_t previous, uint32_t n, int32_t* y) {
    uint32_t clipped = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    // 97 p / 100 as p times 0.97 in single precision (no division): the constant exceeds 0.97 by
    // under 3e-8, so for |p| <= 32768 the product lies within 0.001 + 2^-10 (its rounding) of
    // 97 p / 100 and on the same side of a whole quotient, which rounding cannot cross; any other
    // quotient lies at least 0.01 from an integer, so truncation agrees with the integer division
    // (the test checks every 16-bit p).
    const __m128i top = _mm_set1_epi16(32767);
    const __m128i bottom = _mm_set1_epi16(-32768);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128 factor = _mm_set1_ps(0.97f);
    const auto emphasise = [&](__m128i current, __m128i before) {
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(before, before), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(before, before), 16);
        const __m128i qLow = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(low), factor));
        const __m128i qHigh = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(high), factor));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i),
                         _mm_sub_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(current, current), 16), qLow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i + 4),
                         _mm_sub_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(current, current), 16), qHigh));
    };
    __m128i counts = _mm_setzero_si128();
    __m128i last = _mm_insert_epi16(_mm_setzero_si128(), previous, 7);
    for (; i + 8 <= n; i += 8) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i before = _mm_or_si128(_mm_slli_si128(current, 2), _mm_srli_si128(last, 14));
        emphasise(current, before);
        const __m128i atLimit = _mm_or_si128(_mm_cmpeq_epi16(current, top), _mm_cmpeq_epi16(current, bottom));
        counts = _mm_add_epi32(counts, _mm_madd_epi16(_mm_and_si128(atLimit, ones), ones));
        last = current;
    }
    alignas(16) uint32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), counts);
    clipped = c[0] + c[1] + c[2] + c[3];
    if (i > 0)
        previous = x[i - 1];
#endif
    for (; i < n; ++i) {
        const int32_t sample = x[i];
        if (sample >= 32767 || sample < -32767)
            ++clipped;
        y[i] = sample - (97 * previous) / 100;
        previous = sample;
    }
    return clipped;
}

#if defined(FEMATH_AVX2_CLONES)
// The same single-precision steps eight samples at a time, x[i - 1] read directly after the first
// block.
FEMATH_AVX2_FORM uint32_t preEmphasised(const int16_t* x, int32_t previous, uint32_t n, int32_t* y) {
    const __m128i top = _mm_set1_epi16(32767);
    const __m128i bottom = _mm_set1_epi16(-32768);
    const __m128i ones = _mm_set1_epi16(1);
    const __m256 factor = _mm256_set1_ps(0.97f);
    __m128i counts = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i before = i == 0 ? _mm_insert_epi16(_mm_slli_si128(current, 2), previous, 0)
                                      : _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - 1));
        const __m256i q =
            _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(before)), factor));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + i),
                            _mm256_sub_epi32(_mm256_cvtepi16_epi32(current), q));
        const __m128i atLimit = _mm_or_si128(_mm_cmpeq_epi16(current, top), _mm_cmpeq_epi16(current, bottom));
        counts = _mm_add_epi32(counts, _mm_madd_epi16(_mm_and_si128(atLimit, ones), ones));
    }
    counts = _mm_add_epi32(counts, _mm_shuffle_epi32(counts, _MM_SHUFFLE(1, 0, 3, 2)));
    counts = _mm_add_epi32(counts, _mm_shuffle_epi32(counts, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t clipped = static_cast<uint32_t>(_mm_cvtsi128_si32(counts));
    if (i > 0)
        previous = x[i - 1];
    for (; i < n; ++i) {
        const int32_t sample = x[i];
        if (sample >= 32767 || sample < -32767)
            ++clipped;
        y[i] = sample - (97 * previous) / 100;
        previous = sample;
    }
    return clipped;
}
#endif

} // namespace

uint32_t FEMATH_preEmphasise(const int16_t* x, int32_t previous, uint32_t n, int32_t* y) {
    return preEmphasised(x, previous, n, y);
}

namespace {

#if defined(FEMATH_AVX2_CLONES)
FEMATH_AVX2_FORM uint32_t largestMagnitudeOf(const int32_t* v, uint32_t n) {
    __m256i peak = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        peak = _mm256_max_epu32(
            peak, _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i))));
    __m128i half = _mm_max_epu32(_mm256_castsi256_si128(peak), _mm256_extracti128_si256(peak, 1));
    half = _mm_max_epu32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_max_epu32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t largest = static_cast<uint32_t>(_mm_cvtsi128_si32(half));
    for (; i < n; ++i)
        largest = std::max(largest, static_cast<uint32_t>(std::abs(v[i])));
    return largest;
}
#endif

FEMATH_BASELINE_FORM uint32_t largestMagnitudeOf(const int32_t* v, uint32_t n) {
    uint32_t largest = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    __m128i peak = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i sign = _mm_srai_epi32(value, 31);
        const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(value, sign), sign);
        peak = FEMATH_select(_mm_cmpgt_epi32(magnitude, peak), magnitude, peak);
    }
    largest = static_cast<uint32_t>(FEMATH_largest(peak));
#endif
    for (; i < n; ++i)
        largest = std::max(largest, static_cast<uint32_t>(std::abs(v[i])));
    return largest;
}

} // namespace

uint32_t FEMATH_largestMagnitude(const int32_t* v, uint32_t n) {
    return largestMagnitudeOf(v, n);
}

namespace {

FEMATH_BASELINE_FORM void windowed(const int32_t* v, const int32_t* window, int s, uint32_t n, int32_t* out) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const FEMATH_VECTOR_SHIFT by = FEMATH_vectorShift(s);
    for (; i + 4 <= n; i += 4) {
        const __m128i value =
            FEMATH_applyVectorShift(by, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_srai_epi32(FEMATH_multiplyLow(value, w), 14));
    }
#endif
    for (; i < n; ++i)
        out[i] = mul32(FEMATH_shift(v[i], s), window[i]) >> 14;
}

#if defined(FEMATH_AVX2_CLONES)
FEMATH_AVX2_FORM void windowed(const int32_t* v, const int32_t* window, int s, uint32_t n, int32_t* out) {
    const FEMATH_FIXED_SHIFT by = FEMATH_fixedShift(s);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i value =
            FEMATH_applyShift8(by, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i)));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_srai_epi32(_mm256_mullo_epi32(value, w), 14));
    }
    for (; i < n; ++i)
        out[i] = mul32(FEMATH_shift(v[i], s), window[i]) >> 14;
}
#endif

} // namespace

void FEMATH_shiftAndWindow(const int32_t* v, const int32_t* window, int s, uint32_t n, int32_t* out) {
    windowed(v, window, s, n, out);
}

namespace {

FEMATH_BASELINE_FORM int32_t raisedToFloor(int32_t* v, int n, int32_t floor) {
    int32_t smallest = INT32_MAX;
    int i = 0;
#if defined(__SSE2__)
    const __m128i bottom = _mm_set1_epi32(floor);
    __m128i least = _mm_set1_epi32(INT32_MAX);
    for (; i + 4 <= n; i += 4) {
        __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        value = FEMATH_select(_mm_cmplt_epi32(value, bottom), bottom, value);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), value);
        least = FEMATH_select(_mm_cmplt_epi32(value, least), value, least);
    }
    // The smallest lane: two halving steps of selects.
    __m128i swapped = _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2));
    least = FEMATH_select(_mm_cmplt_epi32(swapped, least), swapped, least);
    swapped = _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1));
    least = FEMATH_select(_mm_cmplt_epi32(swapped, least), swapped, least);
    smallest = _mm_cvtsi128_si32(least);
#endif
    for (; i < n; ++i) {
        if (v[i] < floor)
            v[i] = floor;
        smallest = std::min(smallest, v[i]);
    }
    return smallest;
}

#if defined(FEMATH_AVX2_CLONES)
FEMATH_AVX2_FORM int32_t raisedToFloor(int32_t* v, int n, int32_t floor) {
    const __m256i bottom = _mm256_set1_epi32(floor);
    __m256i least = _mm256_set1_epi32(INT32_MAX);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i value =
            _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i)), bottom);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), value);
        least = _mm256_min_epi32(least, value);
    }
    __m128i half = _mm_min_epi32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    half = _mm_min_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_min_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t smallest = _mm_cvtsi128_si32(half);
    for (; i < n; ++i) {
        if (v[i] < floor)
            v[i] = floor;
        smallest = std::min(smallest, v[i]);
    }
    return smallest;
}
#endif

} // namespace

int32_t FEMATH_raiseToFloor(int32_t* v, int n, int32_t floor) {
    return raisedToFloor(v, n, floor);
}

namespace {

void integerQuotients(int64_t numerator, const int32_t* divisors, int from, int n, int shift,
                      int32_t* quotients) {
    for (int i = from; i < n; ++i)
        quotients[i] = static_cast<int32_t>((numerator / divisors[i]) >> shift);
}

FEMATH_BASELINE_FORM void shiftedQuotientsOf(int64_t numerator, const int32_t* divisors, int n, int shift,
                                             int32_t* quotients) {
    integerQuotients(numerator, divisors, 0, n, shift, quotients);
}

#if defined(FEMATH_AVX2_CLONES)
// For numerator N >= 0 and d >= 1, (N / d) >> s = (N >> s) / d = Q (floor of a floor). With
// M = N >> s < 2^63, double(M) / d is within 2^-52 of M / d relatively; its truncation t, capped
// at 2^31 - 1, is Q unless M / d lies within about 2^-21 of an integer (or Q >= 2^31). t is kept
// where the remainder M - t d (exact in 64 bits: t d < 2^62) lies in [0, d), which makes it
// floor(M / d) whatever the estimate was; any other group of four takes the integer division.
// Four divisions at a time, pipelined, instead of one 64-bit division per value.
FEMATH_AVX2_FORM void shiftedQuotientsOf(int64_t numerator, const int32_t* divisors, int n, int shift,
                                         int32_t* quotients) {
    if (numerator < 0) {
        integerQuotients(numerator, divisors, 0, n, shift, quotients);
        return;
    }
    const int64_t m = numerator >> shift;
    const __m256d wholeM = _mm256_set1_pd(static_cast<double>(m));
    const __m256i exactM = _mm256_set1_epi64x(m);
    const __m256d cap = _mm256_set1_pd(2147483647.0);
    const __m256i ones = _mm256_set1_epi64x(1);
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(divisors + i));
        const __m256i d64 = _mm256_cvtepi32_epi64(d);
        const __m128i t =
            _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_div_pd(wholeM, _mm256_cvtepi32_pd(d)), cap));
        const __m256i r = _mm256_sub_epi64(exactM, _mm256_mul_epi32(_mm256_cvtepi32_epi64(t), d64));
        const __m256i wrong =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi64(ones, d64), _mm256_cmpgt_epi64(zero, r)),
                            _mm256_cmpgt_epi64(r, _mm256_sub_epi64(d64, ones)));
        if (!_mm256_testz_si256(wrong, wrong)) {
            integerQuotients(numerator, divisors, i, i + 4, shift, quotients);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quotients + i), t);
    }
    integerQuotients(numerator, divisors, i, n, shift, quotients);
}
#endif

} // namespace

void FEMATH_shiftedQuotients(int64_t numerator, const int32_t* divisors, int n, int shift,
                             int32_t* quotients) {
    shiftedQuotientsOf(numerator, divisors, n, shift, quotients);
}

void** FEMATH_alloc2d(size_t rows, size_t cols, size_t elementSize) {
    if (rows == 0 || cols == 0 || elementSize == 0 || cols > SIZE_MAX / elementSize ||
        rows > SIZE_MAX / (cols * elementSize))
        return nullptr;
    auto** rowPointers = static_cast<void**>(SYSMEM_calloc(rows, sizeof(void*)));
    if (rowPointers == nullptr)
        return nullptr;
    auto* block = static_cast<uint8_t*>(SYSMEM_calloc(rows * cols, elementSize));
    if (block == nullptr) {
        SYSMEM_free(rowPointers);
        return nullptr;
    }
    for (size_t r = 0; r < rows; ++r)
        rowPointers[r] = block + r * cols * elementSize;
    return rowPointers;
}

void FEMATH_free2d(void** rows) {
    if (rows == nullptr)
        return;
    SYSMEM_free(rows[0]);
    SYSMEM_free(rows);
}
