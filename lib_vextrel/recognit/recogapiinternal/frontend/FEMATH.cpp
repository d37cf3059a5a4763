// Fixed-point spectral primitives: FHT 256, Hartley power, autocorrelation, Levinson-Durbin,
// the decibel table and two-dimensional arrays.
#include "lib_vextrel/recognit/recogapiinternal/frontend/FEMATH.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

int32_t preShifted(int32_t v, int p) {
    return FEMATH_shift(v, p);
}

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
    int32_t work[2][FEMATH_FRAME_LENGTH];
    int32_t* y = work[0];
    for (int g = 0; g < FEMATH_FRAME_LENGTH / 4; ++g) {
        int32_t a = preShifted(input[BIT_REVERSAL[4 * g]], preShift);
        int32_t b = preShifted(input[BIT_REVERSAL[4 * g + 1]], preShift);
        int32_t c = preShifted(input[BIT_REVERSAL[4 * g + 2]], preShift);
        int32_t d = preShifted(input[BIT_REVERSAL[4 * g + 3]], preShift);
        y[4 * g] = (a + b + c + d) >> 2;
        y[4 * g + 1] = ((a - b) + (c - d)) >> 2;
        y[4 * g + 2] = ((a + b) - (c + d)) >> 2;
        y[4 * g + 3] = ((a - b) - (c - d)) >> 2;
    }
    *leftShift -= 2;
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
    return RECOG_SUCCESS;
}

RECOG_STATUS FEMATH_hartleyPower(int n, const int32_t* hartley, int32_t* power, int s, int32_t* maximum) {
    if (n != FEMATH_NUM_POWER_BINS || hartley == nullptr || power == nullptr || maximum == nullptr)
        return RECOG_INVALID_PARAMETER;
    int32_t peak = INT32_MIN;
    for (int k = 0; k < n; ++k) {
        int32_t a = FEMATH_shift(hartley[k], s);
        int32_t b = FEMATH_shift(hartley[(FEMATH_FRAME_LENGTH - k) % FEMATH_FRAME_LENGTH], s);
        // Squares in 32 bits, as the power step's 15-bit inputs allow.
        power[k] = (mul32(a, a) >> 1) + (mul32(b, b) >> 1);
        peak = std::max(peak, power[k]);
    }
    *maximum = peak;
    return RECOG_SUCCESS;
}

RECOG_STATUS FEMATH_autocorrelate(const int32_t* samples, int32_t* exponent, int32_t* autocorrelation,
                                  int order, int n) {
    if (samples == nullptr || exponent == nullptr || autocorrelation == nullptr || order < 0 || order >= n ||
        order >= FEMATH_FRAME_LENGTH)
        return RECOG_INVALID_PARAMETER;
    int64_t r[FEMATH_FRAME_LENGTH];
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

RECOG_STATUS FELPC_levinsonDurbin(const int32_t* autocorrelation, int32_t* lpc, int32_t* exponent,
                                  int32_t* predictionError) {
    if (autocorrelation == nullptr || lpc == nullptr || exponent == nullptr || predictionError == nullptr)
        return RECOG_INVALID_PARAMETER;
    constexpr int ORDER = FEMATH_LPC_ORDER;
    constexpr int64_t PRODUCT_LIMIT = static_cast<int64_t>(INT32_MAX) * 25740;
    int64_t r[ORDER + 1];
    for (int j = 0; j <= ORDER; ++j)
        r[j] = autocorrelation[j];
    if (!(r[0] < 32768))
        OSIL_Assert("aiInput[0] < 32768", LPC_SOURCE, __LINE__);

    int64_t coefficients[2][ORDER + 1] = {};
    int64_t* aOld = coefficients[0];
    int64_t* aNew = coefficients[1];
    aOld[0] = aNew[0] = 65536;
    int64_t d = r[0] * 65536;
    int dShift = 16;
    int64_t error = -1;
    for (int i = 1; i <= ORDER; ++i) {
        const int64_t ePrev = d >> dShift;
        int64_t num = 0;
        for (int j = 0; j < i; ++j) {
            int64_t product = aOld[j] * r[i - j];
            if (!(product < PRODUCT_LIMIT && product > -PRODUCT_LIMIT))
                OSIL_Assert("(s64Product < MAX_PRODUCT) && (s64Product > -MAX_PRODUCT)", LPC_SOURCE,
                            __LINE__);
            num += product;
        }
        const int h = 63 - bitLength(static_cast<uint64_t>(std::llabs(num)));
        if (d == 0) {
            OSIL_Assert("s64Denom != 0", LPC_SOURCE, __LINE__);
            error = ePrev;
            std::fill(aOld + i, aOld + ORDER + 1, 0);
            break;
        }
        int64_t k = -(static_cast<int64_t>(static_cast<uint64_t>(num) << h) / d);
        int kShift = h - dShift + 16;
        if (!(kShift > 0))
            OSIL_Assert("iRefcofShift > 0", LPC_SOURCE, __LINE__);
        if (kShift > 31) {
            k >>= kShift - 31;
            kShift = 31;
        } else if (kShift < 16) {
            k = static_cast<int64_t>(static_cast<uint64_t>(k) << (16 - kShift));
            kShift = 16;
        }
        // A reflection coefficient of magnitude one or more ends the recursion (before k^2 can
        // overflow); so does a non-positive 1 - k^2.
        int64_t u = 0;
        bool stop = (std::llabs(k) >> kShift) >= 1;
        if (!stop) {
            u = (int64_t{1} << (2 * kShift)) - k * k;
            stop = u <= 0;
        }
        if (!stop) {
            while (u >= (int64_t{1} << 31)) {
                u >>= 1;
                --dShift;
            }
            d = u * d;
            dShift += 2 * kShift;
            if (!(d > 0))
                OSIL_Assert("s64Denom > 0", LPC_SOURCE, __LINE__);
            if (!(dShift >= 0))
                OSIL_Assert("iDenomShift >= 0", LPC_SOURCE, __LINE__);
            stop = (d >> std::max(dShift, 0)) < 150;
        }
        if (stop) {
            error = ePrev;
            std::fill(aOld + i, aOld + ORDER + 1, 0);
            break;
        }
        while (d >= (int64_t{1} << 31)) {
            d >>= 1;
            --dShift;
        }
        if (!(kShift >= 16))
            OSIL_Assert("iRefcofShift >= (16)", LPC_SOURCE, __LINE__);
        aNew[i] = k >> (kShift - 16);
        for (int j = 1; j < i; ++j)
            aNew[j] = aOld[j] + ((aOld[i - j] * k) >> kShift);
        if (!(aNew[0] > aNew[i]))
            OSIL_Assert("pas64ANew[0] > pas64ANew[index1]", LPC_SOURCE, __LINE__);
        std::swap(aOld, aNew);
    }
    if (error < 0)
        error = d >> std::max(dShift, 0);
    for (int j = 0; j <= ORDER; ++j) {
        if (!(aOld[j] <= INT32_MAX && aOld[j] >= -static_cast<int64_t>(INT32_MAX)))
            OSIL_Assert("(pas64AOld[index1] <= _I32_MAX) && (pas64AOld[index1] >= -_I32_MAX)", LPC_SOURCE,
                        __LINE__);
        lpc[j] = static_cast<int32_t>(aOld[j]);
    }
    *exponent -= 16;
    *predictionError = static_cast<int32_t>(error);
    if (!(*predictionError > 0))
        OSIL_Assert("*piLpcGainSquared > 0", LPC_SOURCE, __LINE__);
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
    // lo starts at -1: unsigned, as the midpoint arithmetic expects.
    uint32_t lo = UINT32_MAX;
    uint32_t hi = static_cast<uint32_t>(size - 1);
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (x <= table[mid].iThreshold)
            hi = mid;
        else
            lo = mid;
    }
    return table[hi].iValue;
}

RECOG_STATUS FEMATH_vectorToDb(const FEMATH_DB_ENTRY* table, int size, int32_t* output, const int32_t* input,
                               int n, int32_t* leftShift) {
    if (table == nullptr || output == nullptr || input == nullptr || leftShift == nullptr || size <= 0)
        return RECOG_INVALID_PARAMETER;
    const int32_t ls = *leftShift;
    int32_t reference;
    if (ls >= 1)
        reference = FEMATH_dbLookup(table, size, ls >= 31 ? INT32_MAX : (int32_t{1} << ls));
    else
        reference = -FEMATH_dbLookup(table, size, ls < -30 ? INT32_MAX : (int32_t{1} << -ls));
    for (int i = 0; i < n; ++i)
        output[i] = FEMATH_dbLookup(table, size, input[i]) - reference;
    *leftShift = 0;
    return RECOG_SUCCESS;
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
