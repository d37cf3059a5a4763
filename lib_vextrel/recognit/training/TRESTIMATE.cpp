// The training's estimates from accumulated counts and their blending with existing models.
#include "lib_vextrel/recognit/training/TRESTIMATE.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/training/TRBW.h"

#include <string.h>
#include <strings.h>

namespace {

constexpr const char* SOURCE = "TRnorm";
// Least weights of the base distributions and of the existing model in a blend.
constexpr float MIN_BASE_WEIGHT = 0.1f;
// The floor caps the new estimate at 0.7. When the base takes a large share, the final division by
// the sum can still bring the existing model below 0.3.
constexpr float MIN_EXISTING_WEIGHT = 0.3f;

// The callers carry on with a fallback or return an error, so a failed check never depends on this
// call to stop anything.
void assertion(const char* text, int line) {
    DidaruzuDovodoro::OSIL::OSIL_Assert(text, SOURCE, line);
}

// Works on log values, where the floor is negative, and callers negate the result into a 16-bit
// cost. With a floor of -900, a value of -2000 becomes cost 900, which keeps unseen codewords
// possible.
int32_t floored(int32_t value, int32_t floor) {
    return value < floor ? floor : value;
}

// numerator / denominator, 0 when the denominator is 0 (both shares empty).
float share(float numerator, float denominator) {
    return denominator > 0.0f ? numerator / denominator : 0.0f;
}

float atLeast(float value, float least) {
    return value < least ? least : value;
}

// The index is checked first because the model list may be longer than the accumulation pool.
bool hasBufferInUse(const TRBW_POOL* accumulation, uint32_t i) {
    return i < accumulation->dwNumModels && accumulation->pbInUse[i] != 0 &&
           accumulation->papBuffers[i] != nullptr;
}

// Models beyond the accumulation pool count as not being updated, so the functions below skip
// them.
TRAIN_UPDATE_TYPE updateTypeOf(const TRBW_POOL* accumulation, uint32_t i) {
    return i < accumulation->dwNumModels ? accumulation->paeUpdateType[i] : TRAIN_TYPE_NONE;
}

bool isSilence(const MODEL_WORD_MODEL* model) {
    return model->utf8PhoneticUnit != nullptr && strcasecmp(model->utf8PhoneticUnit, MODEL_SILENCE_NAME) == 0;
}

// The weights of one state's blend and its new occupancy count.
struct Blend {
    // The three weights sum to 1. They apply to the base, the existing model and the new estimate
    // in that order.
    float original = 0.0f;
    float existing = 0.0f;
    float fresh = 0.0f;
    LOGMATH_LOG_VALUE count = LOGMATH_MINUS_INFINITY;
};

// What the weights of a blend are drawn from, for one state.
struct BlendInputs {
    // blendModel fills this struct by position, so the order of the fields here and of the values
    // there must change together.
    float baseLinear;     // L(base count)
    float existingLinear; // L(existing model's count)
    float modelLinear;    // L(model count)
    LOGMATH_LOG_VALUE existingCount;
    LOGMATH_LOG_VALUE modelCount;
    float existingExamples; // n_e
    float newExamples;      // n_n
    float originalExamples; // n_o
    bool fromModelFile;
    bool firstUpdate; // update count 1
};

// For a base from a model file the share comes from example numbers, otherwise from the state's
// occupancy counts. With 30 original and 10 existing examples it is 0.75; with no evidence for the
// base it is still 0.1.
float baseShare(const BlendInputs& in) {
    const float a = in.fromModelFile ? share(in.originalExamples, in.existingExamples + in.originalExamples)
                                     : share(in.baseLinear, in.existingLinear + in.baseLinear);
    return atLeast(a, MIN_BASE_WEIGHT);
}

// With linear counts of 30 existing and 10 new, the existing model gets 0.75. With 10 against 90
// the plain share of 0.1 is raised to 0.3, as it is when both counts are 0.
float existingShareByCounts(const BlendInputs& in) {
    return atLeast(share(in.existingLinear, in.modelLinear + in.existingLinear), MIN_EXISTING_WEIGHT);
}

// Same rule on example numbers: 20 existing and 5 new give 0.8. Without new examples an existing
// model that has some keeps the full weight of 1.
float existingShareByExamples(const BlendInputs& in) {
    return atLeast(share(in.existingExamples, in.newExamples + in.existingExamples), MIN_EXISTING_WEIGHT);
}

// The count of a first update from a model file: the model's count scaled by all examples over
// the new ones (the model's count alone when there are no new examples).
LOGMATH_LOG_VALUE scaledCount(const BlendInputs& in) {
    // With 10 new and 30 existing examples the factor is 4, added as a log value to the model's
    // count. The test keeps the division below from having a zero divisor.
    if (!(in.newExamples > 0.0f))
        return in.modelCount;
    return LOGMATH_add(LOGMATH_fromFloat((in.newExamples + in.existingExamples) / in.newExamples),
                       in.modelCount);
}

// Chooses the weights for a merge during the iterations. The first iteration uses only old
// sources; later ones bring in the new estimate, and the base takes part only after the model's
// first update.
Blend iterationBlend(const BlendInputs& in, bool firstIteration) {
    Blend blend;
    // The fresh weight stays 0 here, so what the model's raw distributions held is replaced by the
    // base and existing model, or by the existing model alone on a first update.
    if (firstIteration) {
        if (!in.firstUpdate) {
            blend.original = baseShare(in);
            blend.existing = 1.0f - blend.original;
        } else {
            blend.existing = 1.0f;
        }
        // A first update from a model file starts without a count, since scaledCount() later
        // derives it from the example numbers. Otherwise the existing count is carried over.
        blend.count = in.firstUpdate && in.fromModelFile ? LOGMATH_MINUS_INFINITY : in.existingCount;
        return blend;
    }
    if (!in.firstUpdate) {
        const float a = baseShare(in);
        // The existing model competes with the new estimate only for what the base leaves. With a
        // base share of 0.6 and counts of 10 existing and 30 new, 0.25 * 0.4 = 0.1 is raised to
        // 0.3, leaving 0.1 for the new estimate.
        const float b = atLeast(share(in.existingLinear, in.modelLinear + in.existingLinear) * (1.0f - a),
                                MIN_EXISTING_WEIGHT);
        // With a large base share the floors leave nothing (or less) for the new estimate; it
        // then gets none rather than a negative weight.
        const float c = 1.0f - a - b > 0.0f ? 1.0f - a - b : 0.0f;
        // Exceeds 1 only when the new estimate was cut to 0. A base share of 0.9 and the floor of
        // 0.3 sum to 1.2, and dividing gives 0.75 and 0.25.
        const float sum = a + b + c;
        blend.original = a / sum;
        blend.existing = b / sum;
        blend.fresh = c / sum;
        // The two counts are added as probabilities, not as logs; the base's own count isn't
        // included.
        blend.count = LOGMATH_logAdd(in.existingCount, in.modelCount);
        return blend;
    }
    if (!in.fromModelFile) {
        blend.existing = existingShareByCounts(in);
        blend.count = LOGMATH_logAdd(in.existingCount, in.modelCount);
    } else {
        blend.existing = existingShareByExamples(in);
        blend.count = scaledCount(in);
    }
    blend.fresh = 1.0f - blend.existing;
    return blend;
}

// Weights for the merge after the iterations. The base weight stays 0, so this blend needs no base
// distributions, and examples replace counts only for a first update from a model file.
Blend finalBlend(const BlendInputs& in) {
    Blend blend;
    if (in.fromModelFile && in.firstUpdate) {
        blend.existing = existingShareByExamples(in);
        blend.count = scaledCount(in);
    } else {
        blend.existing = existingShareByCounts(in);
        blend.count = LOGMATH_logAdd(in.existingCount, in.modelCount);
    }
    blend.fresh = 1.0f - blend.existing;
    return blend;
}

// The product is cut toward zero, so a blended cost can fall a few units below the exact one.
// Testing the weight first lets an unused source contribute exactly 0.
int32_t weighted(uint16_t cost, float weight) {
    return weight != 0.0f ? static_cast<int32_t>(static_cast<float>(cost) * weight) : 0;
}

// Blends the model's raw distributions with its base and the existing model, state by state,
// and sets the state counts; then smooths.
template <class Weights>
RECOG_STATUS blendModel(MODEL_WORD_MODEL* model, const MODEL_WORD_MODEL* existing, float newExamples,
                        int32_t floor, Weights weightsOf) {
    // For each state, weightsOf turns the counts into weights and the costs are blended in place
    // in the raw distributions. Because the model's own costs and counts are both input and
    // output, a second call would blend the result again.
    if (model->paRawDistributions == nullptr || model->pas32StateLogCounts == nullptr)
        return RECOG_FAILURE;
    // The unsmoothed costs are preferred, since the result is smoothed again at the end; the
    // finished ones serve when the model has no raw set.
    const MODEL_DISTRIBUTION_SET existingCosts =
        existing->paRawDistributions != nullptr ? existing->paRawDistributions : existing->paDistributions;
    if (existingCosts == nullptr || existing->pas32StateLogCounts == nullptr)
        return RECOG_FAILURE;
    uint32_t states = model->dwNumStates;
    if (existing->dwNumStates != states) {
        assertion("pExistingModel->dwNumStates == pModel->dwNumStates", __LINE__);
        // Only the states both models have are blended; any further states keep their raw costs
        // and counts.
        states = existing->dwNumStates < states ? existing->dwNumStates : states;
    }
    const bool fromModelFile = MODEL_isUserModelFile(model->dwBaseFileType);
    for (uint32_t i = 0; i < states; ++i) {
        // Without base counts the base is treated as having no evidence.
        const LOGMATH_LOG_VALUE baseCount = model->pas32BaseStateLogCounts != nullptr
                                                ? model->pas32BaseStateLogCounts[i]
                                                : LOGMATH_MINUS_INFINITY;
        // Must be gathered before the end of this loop body, where the model's count for the same
        // state is overwritten.
        const BlendInputs in{LOGMATH_toLinear(baseCount),
                             LOGMATH_toLinear(existing->pas32StateLogCounts[i]),
                             LOGMATH_toLinear(model->pas32StateLogCounts[i]),
                             existing->pas32StateLogCounts[i],
                             model->pas32StateLogCounts[i],
                             static_cast<float>(existing->sCombinedStatistics.u32Count),
                             newExamples,
                             static_cast<float>(model->u32NumOrigCombinedExTrainedWith),
                             fromModelFile,
                             model->dwUpdateCount == 1};
        Blend blend = weightsOf(in);
        if (blend.original != 0.0f && model->paBaseRawDistributions == nullptr) {
            // No base to draw on: its share goes to the others.
            assertion("pModel->paBaseRawDistributions != NULL", __LINE__);
            // Rescales the other two weights to sum to 1. Weights of 0.5, 0.3 and 0.2 become 0,
            // 0.6 and 0.4; if the base had everything, the existing model takes over fully.
            const float rest = blend.existing + blend.fresh;
            blend.existing = rest > 0.0f ? blend.existing / rest : 1.0f;
            blend.fresh = rest > 0.0f ? blend.fresh / rest : 0.0f;
            blend.original = 0.0f;
        }
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            uint16_t* raw = model->paRawDistributions[i]->apStream[s];
            const uint16_t* old = existingCosts[i]->apStream[s];
            const uint16_t* base =
                blend.original != 0.0f ? model->paBaseRawDistributions[i]->apStream[s] : nullptr;
            // Codewords beyond the shorter of the two streams keep their raw cost.
            uint32_t n = model->adwNumCodewords[s];
            if (existing->adwNumCodewords[s] < n)
                n = existing->adwNumCodewords[s];
            for (uint32_t k = 0; k < n; ++k) {
                // The weights act on costs, so this is a weighted mean of logs (a geometric mean),
                // not of probabilities. Costs of 100 and 300 with weights 0.75 and 0.25 give 75 +
                // 75 = 150, and v is -150.
                const int32_t v = -(weighted(base != nullptr ? base[k] : 0, blend.original) +
                                    weighted(raw[k], blend.fresh) + weighted(old[k], blend.existing));
                // A cost of 0 (probability 1) is a sound blend: a codeword holding all of a
                // state's mass in every source, or products that truncate to 0. Only a positive
                // log value, a probability above 1, is wrong.
                if (v > 0)
                    assertion("s32NewPDFValue < 0", __LINE__);
                raw[k] = static_cast<uint16_t>(-floored(v, floor));
            }
        }
        model->pas32StateLogCounts[i] = blend.count;
    }
    // The blended costs of a stream no longer need to sum to probability 1, so the whole model is
    // normalized once all states are done.
    return TRNORM_normalizeStream(model, floor);
}

template <class Weights>
RECOG_STATUS blendMergedModel(MODEL_LIST* pool, uint32_t i, const uint32_t* newExampleCounts,
                              const MODEL_LIST* existing, int32_t floor, Weights weightsOf) {
    // The index i selects the model and its number of new examples, while the counterpart is
    // looked up by unit name, so the two lists needn't share an order. Without example numbers the
    // new examples count as 0.
    MODEL_WORD_MODEL* model = pool->items[i];
    const MODEL_WORD_MODEL* existingModel = MODEL_findModel(existing, model->utf8PhoneticUnit);
    if (existingModel == nullptr) {
        assertion("pExistingModel != NULL", __LINE__);
        return RECOG_FAILURE;
    }
    const float newExamples = newExampleCounts != nullptr ? static_cast<float>(newExampleCounts[i]) : 0.0f;
    return blendModel(model, existingModel, newExamples, floor, weightsOf);
}

} // namespace

// Turns the counts gathered by TRAIN_updateBuffer into raw costs. Models without a buffer or
// update type are passed over, and an error in one model doesn't keep the others from being
// estimated; the last error is returned.
RECOG_STATUS TRNORM_countsToPdfs(MODEL_LIST* pool, const TRBW_POOL* accumulation, int32_t floor) {
    if (pool == nullptr || accumulation == nullptr)
        return RECOG_FAILURE;
    RECOG_STATUS result = RECOG_SUCCESS;
    for (uint32_t m = 0; m < pool->u32Count; ++m) {
        MODEL_WORD_MODEL* model = pool->items[m];
        if (model == nullptr || !hasBufferInUse(accumulation, m) ||
            updateTypeOf(accumulation, m) == TRAIN_TYPE_NONE)
            continue;
        if (model->paRawDistributions == nullptr || model->pas32StateLogCounts == nullptr) {
            assertion("pModel->paRawDistributions != NULL && pModel->pas32StateLogCounts != NULL", __LINE__);
            result = RECOG_FAILURE;
            continue;
        }
        const TRBW_MODEL_BUFFER* buffer = accumulation->papBuffers[m];
        uint32_t states = model->dwNumStates;
        if (buffer->dwNumStates != states) {
            assertion("pAccumulationBuffer->dwNumStates == pModel->dwNumStates", __LINE__);
            // Only states present on both sides are estimated, so neither array is read past its
            // end.
            states = buffer->dwNumStates < states ? buffer->dwNumStates : states;
        }
        for (uint32_t i = 0; i < states; ++i) {
            const TRBW_STATE_COUNTS& counts = buffer->paStates[i];
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
                // A state no path went through has nothing to divide by, so its raw costs stay as
                // they were. The check sits in the stream loop and is thus reported once per
                // stream.
                if (counts.s32Total <= LOGMATH_MINUS_INFINITY) {
                    FLDBUG_printfA("State not seen: Model: {} State: {} Stream: {}", m, i, s);
                    assertion("s32StateTotal > LOG_MINUS_INFINITY", __LINE__);
                    continue;
                }
                uint16_t* raw = model->paRawDistributions[i]->apStream[s];
                uint32_t n = model->adwNumCodewords[s];
                if (buffer->adwNumCodewords[s] < n)
                    n = buffer->adwNumCodewords[s];
                // Subtracting the total in the log domain divides the count by the state's
                // occupancy. A count of -1500 with a total of -1000 gives -500, stored as cost
                // 500, or as 400 if the floor is -400.
                for (uint32_t k = 0; k < n; ++k)
                    raw[k] = static_cast<uint16_t>(
                        -floored(LOGMATH_add(counts.aps32Counts[s][k], -counts.s32Total), floor));
            }
            // Kept with the model because the merge functions later weigh this estimate by it;
            // estimating must therefore come before merging.
            model->pas32StateLogCounts[i] = counts.s32Total;
        }
        const RECOG_STATUS status = TRNORM_normalizeStream(model, floor);
        if (status != RECOG_SUCCESS)
            result = status;
    }
    FLDBUG_printfA("Normalization of model pool complete.");
    return result;
}

// Rebuilds the silence model from the silence distributions of the models being merged. The mean
// is taken over probabilities, not costs: 0.2 and 0.4 give 0.3.
RECOG_STATUS TRNORM_averageSilence(const MODEL_LIST* pool, const TRBW_POOL* accumulation,
                                   MODEL_WORD_MODEL* silenceModel, int32_t floor) {
    if (pool == nullptr || accumulation == nullptr || silenceModel == nullptr)
        return RECOG_FAILURE;
    if (silenceModel->dwNumStates == 0 || silenceModel->paDistributions == nullptr)
        return RECOG_FAILURE;
    float sums[MODEL_NUM_STREAMS][MODEL_MAX_NUM_CODEWORDS_IN_STREAM] = {};
    uint32_t models = 0;
    for (uint32_t m = 0; m < pool->u32Count; ++m) {
        const MODEL_WORD_MODEL* model = pool->items[m];
        // Only models with a buffer in use and the merge type contribute; newly trained ones are
        // left out.
        if (model == nullptr || model->pSilenceDistribution == nullptr || !hasBufferInUse(accumulation, m) ||
            updateTypeOf(accumulation, m) != TRAIN_TYPE_MERGE)
            continue;
        ++models;
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            uint32_t n = model->adwNumCodewords[s];
            // Keeps the index inside the fixed-size sums array, whatever codeword count the model
            // states.
            if (n > MODEL_MAX_NUM_CODEWORDS_IN_STREAM)
                n = MODEL_MAX_NUM_CODEWORDS_IN_STREAM;
            for (uint32_t k = 0; k < n; ++k)
                sums[s][k] +=
                    LOGMATH_toLinear(-static_cast<int32_t>(model->pSilenceDistribution->apStream[s][k]));
        }
    }
    // Without a merged model there is nothing to average: the silence model keeps its costs.
    if (models == 0)
        return RECOG_SUCCESS;
    // Only the first state is rewritten, and directly in the finished distributions rather than
    // the raw ones.
    MODEL_STATE_ENTRY* state = silenceModel->paDistributions[0];
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        uint32_t n = silenceModel->adwNumCodewords[s];
        if (n > MODEL_MAX_NUM_CODEWORDS_IN_STREAM)
            n = MODEL_MAX_NUM_CODEWORDS_IN_STREAM;
        for (uint32_t k = 0; k < n; ++k) {
            const float mean = sums[s][k] / static_cast<float>(models);
            // A mean of 0 has no logarithm, so it is mapped to minus infinity and then raised to
            // the floor.
            const int32_t value = mean > 0.0f ? LOGMATH_fromFloat(mean) : LOGMATH_MINUS_INFINITY;
            state->apStream[s][k] = static_cast<uint16_t>(-floored(value, floor));
        }
        // Flooring adds probability to rare codewords, so the stream has to be normalized
        // afterwards.
        TRNORM_normalizePdf(state->apStream[s], n, floor);
    }
    return RECOG_SUCCESS;
}

// Runs once per iteration on all models that have an update type. A failure in one model is
// remembered while the rest are still processed.
RECOG_STATUS TRNORM_mergeAtIteration(MODEL_LIST* pool, const uint32_t* newExampleCounts,
                                     const MODEL_LIST* existing, const TRBW_POOL* accumulation, int32_t floor,
                                     bool firstIteration) {
    if (pool == nullptr || existing == nullptr || accumulation == nullptr)
        return RECOG_FAILURE;
    RECOG_STATUS result = RECOG_SUCCESS;
    for (uint32_t m = 0; m < pool->u32Count; ++m) {
        MODEL_WORD_MODEL* model = pool->items[m];
        const TRAIN_UPDATE_TYPE type = updateTypeOf(accumulation, m);
        if (model == nullptr || type == TRAIN_TYPE_NONE)
            continue;
        RECOG_STATUS status = RECOG_SUCCESS;
        // Done only once, in the first iteration; the silence model needs an update type of its
        // own to get this far.
        if (firstIteration && isSilence(model))
            status = TRNORM_averageSilence(pool, accumulation, model, floor);
        if (type == TRAIN_TYPE_MERGE)
            status = blendMergedModel(pool, m, newExampleCounts, existing, floor, [&](const BlendInputs& in) {
                // The iteration flag is captured here because blendModel passes its weight
                // function nothing but the state's inputs.
                return iterationBlend(in, firstIteration);
            });
        if (status != RECOG_SUCCESS)
            result = status;
    }
    return result;
}

// The closing merge: only models of the merge type are touched, with weights from finalBlend.
// Silence isn't averaged again, and newExampleCounts may be null.
RECOG_STATUS TRNORM_mergeWithExisting(MODEL_LIST* pool, const uint32_t* newExampleCounts,
                                      const MODEL_LIST* existing, const TRBW_POOL* accumulation,
                                      int32_t floor) {
    if (pool == nullptr || existing == nullptr || accumulation == nullptr)
        return RECOG_FAILURE;
    RECOG_STATUS result = RECOG_SUCCESS;
    for (uint32_t m = 0; m < pool->u32Count; ++m) {
        MODEL_WORD_MODEL* model = pool->items[m];
        if (model == nullptr || updateTypeOf(accumulation, m) != TRAIN_TYPE_MERGE)
            continue;
        const RECOG_STATUS status = blendMergedModel(pool, m, newExampleCounts, existing, floor, finalBlend);
        if (status != RECOG_SUCCESS)
            result = status;
    }
    return result;
}
