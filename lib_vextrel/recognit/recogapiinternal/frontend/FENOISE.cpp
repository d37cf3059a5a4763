// Spectral noise subtraction against a first-order running noise estimate.
#include "lib_vextrel/recognit/recogapiinternal/frontend/FENOISE.h"

#include <algorithm>
#include <cmath>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FECEP.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FEMATH.h"

namespace {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::OSIL_Assert;

constexpr const char* SOURCE = "fenoise";
constexpr int32_t LIMIT_23_BITS = 1 << 23;

int bitLength(uint32_t v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

int checkedShift(int shift) {
    if (!(shift >= -31 && shift <= 31)) {
        OSIL_Assert("(iShift >= -31) && (iShift <= 31)", SOURCE, __LINE__);
        return std::clamp(shift, -31, 31);
    }
    return shift;
}

bool fits23Bits(int32_t v) {
    return v < LIMIT_23_BITS && v > -LIMIT_23_BITS;
}

int32_t q8FromFraction(float value) {
    return static_cast<int32_t>(value * 256.0f + 0.5f);
}

// Headroom of the estimate: 31 - bit length of its largest bin (0 when all are 0).
int32_t headroom(const int32_t* bins) {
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
    if (!((floorFactor >= 0.0f) && (floorFactor <= 1.0f)))
        OSIL_Assert("(fSpectralSubtractionFloorFactor >= 0.0) && (fSpectralSubtractionFloorFactor <= 1.0)",
                    SOURCE, __LINE__);
    if (!(estimateFactor <= 1.0f))
        OSIL_Assert("fFactorNoiseToSpectralSubtract <= 1.0", SOURCE, __LINE__);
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
        const int32_t sum = a * est + (256 - a) * obs;
        if (!(sum >= 0))
            OSIL_Assert("aiNoiseEst[iFftPowerBin] >= 0", SOURCE, __LINE__);
        noise->aiNoiseEst[k] = sum;
    }
    noise->iEstLeftShift = newShift;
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
    int bits = static_cast<int>(std::log(factor) * noise->dInvLn2);
    if (gainChangeDb >= 0.0f)
        bits += 1;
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
    if (floorShift < -31) {
        // Reported for every bin, as each bin's floor shift is checked.
        for (int k = 0; k < FENOISE_NUM_BINS; ++k)
            checkedShift(floorShift);
    }
    const FEMATH_FIXED_SHIFT observedShift = FEMATH_fixedShift(x), estimateShift = FEMATH_fixedShift(y),
                             outputShift = FEMATH_fixedShift(z),
                             floorBy = FEMATH_fixedShift(std::max(floorShift, -31));
    for (int k = 0; k < FENOISE_NUM_BINS; ++k) {
        const int32_t observed = FEMATH_applyShift(observedShift, power[k]);
        int32_t d = observed;
        if (subtract) {
            const int32_t est = FEMATH_applyShift(estimateShift, noise->aiNoiseEst[k]);
            if (!fits23Bits(est))
                OSIL_Assert("iEst < (1 << 23)", SOURCE, __LINE__);
            d = observed - beta * est;
        }
        const int32_t floor = alpha * FEMATH_applyShift(floorBy, power[k]);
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

RECOG_STATUS FENOISE_release(FENOISE_STRUCT*) {
    return RECOG_SUCCESS;
}
