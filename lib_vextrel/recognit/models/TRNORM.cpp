// Normalisation of word-model distributions: the floor clamp and renormalisation of one
// distribution and the smoothing of raw costs toward uniform by each state's occupancy.
#include "lib_vextrel/recognit/models/TRNORM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <string.h>
#include <strings.h>

// Turns word-model costs, which are negated log probabilities, into distributions that sum to 1,
// either in place or from raw costs. Both model-level functions walk each state and stream, pass
// every distribution through the same single-distribution step and set bNormalized only after all
// costs are written. The silence distribution is not touched.
void TRNORM_normalizePdf(uint16_t* costs, uint32_t count, int32_t floor) {
    FEVQ_normalizePdf(costs, count, floor);
}

RECOG_STATUS TRNORM_normalizeModel(MODEL_WORD_MODEL* model, int32_t floor) {
    // A null set is accepted for a model without states, which then just gets its flag set.
    if (!model || (!model->paDistributions && model->dwNumStates != 0))
        return RECOG_FAILURE;
    for (uint32_t i = 0; i < model->dwNumStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            TRNORM_normalizePdf(model->paDistributions[i]->apStream[s], model->adwNumCodewords[s], floor);
    model->bNormalized = 1;
    FLDBUG_printfA("Model: {}  - Normalization complete.",
                   model->utf8PhoneticUnit ? model->utf8PhoneticUnit : "");
    return RECOG_SUCCESS;
}

RECOG_STATUS TRNORM_normalizeStream(MODEL_WORD_MODEL* model, int32_t floor) {
    if (!model)
        return RECOG_FAILURE;
    if (model->dwNumStates != 0 &&
        (!model->paDistributions || !model->paRawDistributions || !model->pas32StateLogCounts))
        return RECOG_FAILURE;
    float perCount = -0.009f;
    float offset = 0.11f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Train_SmoothingPerCount, &perCount, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Train_SmoothingOffset, &offset, false);
    for (uint32_t i = 0; i < model->dwNumStates; ++i) {
        const int32_t count = model->pas32StateLogCounts[i];
        if (count < LOGMATH_MINUS_INFINITY)
            DidaruzuDovodoro::OSIL::OSIL_Assert("s32StateLogCount >= LOG_MINUS_INFINITY", "TRnorm", __LINE__);
        // The uniform share falls with occupancy: with the starting values, 2 frames give 0.11 -
        // 0.018 = 0.092, while 13 frames give -0.007, so from there on nothing is mixed in.
        const float lambda = LOGMATH_toLinear(count) * perCount + offset;
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            const uint32_t n = model->adwNumCodewords[s];
            const uint16_t* raw = model->paRawDistributions[i]->apStream[s];
            uint16_t* out = model->paDistributions[i]->apStream[s];
            // An unseen state has no count to weigh by, so its raw costs go to the normalisation
            // unsmoothed.
            if (count <= LOGMATH_MINUS_INFINITY) {
                // Both sets may share one buffer, and memcpy on identical pointers is undefined.
                if (out != raw)
                    memcpy(out, raw, n * sizeof(uint16_t));
            } else {
                int32_t uniform = LOGMATH_MINUS_INFINITY;
                int32_t keep = 0;
                // Also keeps an empty stream from dividing by zero. Otherwise keep stays log 1 and
                // uniform log 0, which leaves the raw costs as they are.
                if (lambda > 0.0f && n > 0) {
                    uniform = LOGMATH_fromFloat(lambda / static_cast<float>(n));
                    keep = LOGMATH_fromFloat(1.0f - lambda);
                }
                for (uint32_t k = 0; k < n; ++k) {
                    int32_t v = LOGMATH_logAdd(LOGMATH_add(keep, -static_cast<int32_t>(raw[k])), uniform);
                    // Clamping before the narrowing bounds the cost to -floor, which must itself
                    // fit 16 bits.
                    if (v < floor)
                        v = floor;
                    out[k] = static_cast<uint16_t>(-v);
                }
            }
            TRNORM_normalizePdf(out, n, floor);
        }
    }
    model->bNormalized = 1;
    return RECOG_SUCCESS;
}
