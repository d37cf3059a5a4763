// The frame step of the search: within- and between-target transitions, observation scores and
// the beam, word ends into the lattice, the partial traceback and the per-step timing.
#include "lib_vextrel/recognit/decoder/DECODER.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DeltaClockAndThreadTime.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DEinternal.h"
#include "lib_vextrel/recognit/intake/SPCHDET.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <optional>

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

const char* const SOURCE = "DEsearch";

// Score + delta, DECODER_NO_PATH when it would pass below the 32-bit range.
inline int32_t addScore(int32_t score, int32_t delta) {
    // The builtin reports overflow without the undefined behaviour of a signed wrap. A sum can
    // only leave the range in the direction of delta, so the sign of delta picks the result.
    int32_t r;
    if (__builtin_add_overflow(score, delta, &r)) [[unlikely]]
        return delta < 0 ? DECODER_NO_PATH : INT32_MAX;
    return r;
}

// DECODER_subtract, inlined into the frame step's loops.
inline bool subtractScore(int32_t score, int32_t cost, int32_t* out) {
    // The return value says whether *out can compete as a candidate: false when a positive cost
    // carried the score below the range, true with INT32_MAX when a negative cost carried it
    // above. Callers that ignore the result still find a usable value in *out.
    if (__builtin_sub_overflow(score, cost, out)) [[unlikely]] {
        // Past the 32-bit range: below it for a positive cost, above it for a negative one.
        *out = cost > 0 ? DECODER_NO_PATH : INT32_MAX;
        return cost < 0;
    }
    return true;
}

// DECODER_preparedObservationScore, inlined into the frame step.
inline int32_t preparedScore(const MODEL_STATE_ENTRY* state, const DECODER_PREPARED_OBSERVATION* prepared) {
    // At most 4 x 3 x 65535 x 255 in all: within 31 bits.
    uint32_t total = prepared->u32FloorCost;
    const auto& cw = prepared->au8Codeword;
    const auto& w = prepared->au32Weight;
    // With every pair in range and all three pairs in use, u32FloorCost is 0 and no weight has to
    // be tested, so each stream is summed as three fixed terms.
    if (prepared->bAllInRange && prepared->i32Codewords == DECODER_MAX_CODEWORDS_PER_OBSERVATION) {
        static_assert(DECODER_MAX_CODEWORDS_PER_OBSERVATION == 3, "three pairs a stream");
#pragma GCC unroll 4
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k) {
            const uint16_t* costs = state->apStream[k];
            total += costs[cw[k][0]] * w[k][0] + costs[cw[k][1]] * w[k][1] + costs[cw[k][2]] * w[k][2];
        }
    } else {
        // A pair out of its stream's range has weight 0 and is not read: that stream's costs may
        // be empty.
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            for (int32_t c = 0; c < prepared->i32Codewords; ++c)
                if (w[k][c] != 0)
                    total += state->apStream[k][cw[k][c]] * w[k][c];
    }
    // The negation comes before the shift, so the quotient rounds towards minus infinity. A single
    // pair of cost 100 and weight 255 gives 25500, and -25500 >> 8 is -100, not -99.
    // DECODER_observationScore rounds the same way.
    return -static_cast<int32_t>(total) >> 8;
}

// The cell must belong to this instance's own run in the DP pool, because the index is a plain
// pointer difference from paDP.
inline int32_t cellIndex(const DECODER_MODEL_INFO* info, const DECODER_DP_CELL* cell) {
    return static_cast<int32_t>(cell - info->paDP);
}

// Runs one step of the search, timed over the decoder thread when timing is on: steps taking
// the decoder record (Sfdtw) and those taking the recognizer and a frame (Hypo).
class FunctionCaller {
public:
    FunctionCaller(RECOG_DECODER_STRUCT* pds, DECODER_TIMING_STEP step) : pds(pds), step(step) {}

protected:
    // Returns whatever f returns, including void. With timing off the step runs without a
    // stopwatch being started.
    template <class F> auto timed(F&& f) {
        if (!pds->params.bPrintTiming)
            return f();
        const auto stopwatch = DidaruzuDovodoro::OSIL::DeltaClockAndThreadTime::forCurrentThread();
        // The destructor adds the elapsed time, so it runs after f() has produced its result. One
        // body thus serves steps with and without a return value, and repeated runs of a step add
        // up in the same slot.
        struct Add {
            const DidaruzuDovodoro::OSIL::DeltaClockAndThreadTime& stopwatch;
            RECOG_DECODER_STRUCT* pds;
            DECODER_TIMING_STEP step;
            ~Add() {
                uint64_t clockNs = 0, threadNs = 0;
                stopwatch.deltaNanoseconds(clockNs, threadNs);
                pds->ai64ClockNanos[step] += static_cast<int64_t>(clockNs);
                pds->ai64ThreadNanos[step] += static_cast<int64_t>(threadNs);
            }
        } add{stopwatch, pds, step};
        return f();
    }

    RECOG_DECODER_STRUCT* pds;
    DECODER_TIMING_STEP step;
};

// Takes steps as plain function pointers with one fixed signature, which is why the steps below
// are wrapped in small functions that return a value.
class SfdtwFunctionCaller : public FunctionCaller {
public:
    using FunctionCaller::FunctionCaller;
    template <class R> R call(R (*function)(RECOG_DECODER_STRUCT*)) {
        return timed([&] { return function(pds); });
    }
};

// Charges its work to DECODER_TIMING_HYPO_SEARCH, so partial tracebacks and result callbacks run
// through it count as search time along with DECODER_hypoSearch itself.
class HypoFunctionCaller : public FunctionCaller {
public:
    HypoFunctionCaller(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds)
        : FunctionCaller(pds, DECODER_TIMING_HYPO_SEARCH), pRecog(pRecog) {}
    template <class F> void call(F&& f) {
        timed([&] { f(pRecog, pds); });
    }

private:
    RECOG_INSTANCE* pRecog;
};

// Leaves the cell as a dead path without origin. The repeat counts start at 1 because the frame in
// which a path enters a state counts as its first frame there.
void resetCell(DECODER_DP_CELL* cell) {
    cell->s32LogProb = DECODER_NO_PATH;
    cell->s32PenaltySum = 0;
    cell->iEntryFrame = 0;
    cell->u16FromPosition = DECODER_NO_POSITION;
    cell->i16ThisTarget = INVALID_TARGET_INDEX;
    cell->u16RepeatCount = 1;
    cell->u16MaxRepeat = 1;
    cell->bPair = 0;
}

// pHighestActiveDP goes back to state 0, which keeps the rule the frame step relies on: every cell
// above pHighestActiveDP holds DECODER_NO_PATH.
void resetInstanceCells(DECODER_MODEL_INFO* info) {
    for (int32_t s = 0; s < info->s16States; ++s)
        resetCell(&info->paDP[s]);
    info->pHighestActiveDP = info->paDP;
}

// The penalties built from several parameters are computed in 64 bits and limited here, so an
// extreme setting ends at the 32-bit limit and does not wrap.
int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Compares word handles by identity, in a linear scan. An empty list gives false.
bool inPairs(RECOG_WORD_STRUCT* word, RECOG_WORD_STRUCT* const* pairs, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        if (pairs[i] == word)
            return true;
    return false;
}

// Gives 0 offline, for one-state instances and for instances without a model. The noise mean is
// raised to at least 65, the same lower limit DECODER_processFrame puts on the reference energy.
float modelLevelDifference(const RECOG_DECODER_STRUCT* pds, const DECODER_MODEL_INFO* info) {
    if (pds->bInOfflineMode || info->s16States < 2 || info->pModel == nullptr)
        return 0.0f;
    const MODEL_ENERGY_STATISTICS& e = info->pModel->sEnergyStatistics;
    return e.fMeanSpeech - std::max(e.fMeanNoise, 65.0f);
}

// The insertion penalty of the target's word kind.
int32_t insertionPenaltyOf(const RECOG_DECODER_STRUCT* pds, RECOG_WORD_STRUCT* word) {
    const DECODER_PARAMETERS& p = pds->params;
    // The tests run in order and the first match decides: content words, then silence, then
    // wildcard. What remains has to be one of the garbage words.
    if (word->isContent)
        return RECOGDAT_hasDerivedModel(word) ? p.s32TsiInsertionPenalty : p.s32InsertionPenalty;
    if (word == pds->hSilenceWord || (word->type & RECOG_WORD_TYPE_SILENCE))
        return p.s32SilenceInsertionPenalty;
    if (word == pds->hWildcardWord || (word->type & RECOG_WORD_TYPE_WILDCARD))
        return p.s32WildcardInsertionPenalty;
    // The position of the word in ahGarbageWords is also its index into
    // as32GarbageInsertionPenalty, so the two arrays must keep the same order.
    int32_t s32GarbageIndex = 0;
    while (s32GarbageIndex < pds->s32NumGarbageModels && pds->ahGarbageWords[s32GarbageIndex] != word)
        ++s32GarbageIndex;
    if (!(s32GarbageIndex < pds->s32NumGarbageModels)) {
        OSIL_Assert("s32GarbageIndex < pds->s32NumGarbageModels", SOURCE, __LINE__);
        return INVALID_INSERTION_PENALTY;
    }
    return p.as32GarbageInsertionPenalty[s32GarbageIndex];
}

// A new model instance for the target, its cells from the DP pool; null when the pool is out.
DECODER_MODEL_INFO* newInstance(RECOG_DECODER_STRUCT* pds, DECODER_TARGET* target) {
    // Both pool checks come before anything is taken, so a null return leaves the instance pool
    // and the cell pool as they were.
    if (pds->psFirstUnusedModelInfoStruct - pds->pasModelInfoArray >= pds->u16WordCount) {
        OSIL_Assert("psFirstUnusedModelInfoStruct < pasModelInfoArray + u16WordCount", SOURCE, __LINE__);
        return nullptr;
    }
    RECOG_WORD_STRUCT* word = target->hVocabWord;
    // A target without a model still needs one cell to carry its path. It is marked as a wildcard
    // further down and gets a fixed score per frame.
    const int32_t states = target->pModel != nullptr ? static_cast<int32_t>(target->pModel->dwNumStates) : 1;
    if (states < 1 || states > MODEL_MAX_NUM_STATES ||
        pds->pNextFreeDPCell + states > pds->pasDPCells + pds->u32DPCellCapacity) {
        FLDBUG_printfA("Out of DPCELL memory for DP array, #States = {}", states);
        return nullptr;
    }
    // Instances and cells are handed out by advancing a pointer, so instances lie one after the
    // other and forEachInstanceInUse can walk them up to psFirstUnusedModelInfoStruct.
    DECODER_MODEL_INFO* info = pds->psFirstUnusedModelInfoStruct++;
    *info = DECODER_MODEL_INFO{};
    info->pModel = target->pModel;
    info->paDP = pds->pNextFreeDPCell;
    pds->pNextFreeDPCell += states;
    info->s16States = static_cast<int16_t>(states);
    info->bInUse = 1;
    info->bWildcard = target->pModel == nullptr || (word->type & RECOG_WORD_TYPE_WILDCARD) ? 1 : 0;
    info->bSilence = (word->type & RECOG_WORD_TYPE_SILENCE) ? 1 : 0;
    info->bRealWord =
        (word->type & (RECOG_WORD_TYPE_SILENCE | RECOG_WORD_TYPE_GARBAGE | RECOG_WORD_TYPE_WILDCARD)) ? 0 : 1;
    if (info->bRealWord && !(info->s16States >= 2))
        OSIL_Assert("psModelInfo->s16States >= 2", SOURCE, __LINE__);

    const DECODER_PARAMETERS& p = pds->params;
    // An unknown word kind is asserted here and then treated as having no insertion penalty.
    const int32_t P = insertionPenaltyOf(pds, word);
    if (P == INVALID_INSERTION_PENALTY)
        OSIL_Assert("psModelInfo->s32InsertionPenalty != INVALID_INSERTION_PENALTY", SOURCE, __LINE__);
    const int32_t O = p.s32VocabPairOffset;
    info->s32InsertionPenalty = P == INVALID_INSERTION_PENALTY ? 0 : P;
    info->s32LoopPenalty = p.s32LoopTransitionPenalty;
    // The insertion penalty is spread over the states, one share for each state advanced. With a
    // penalty of 1000 and 5 states a step carries 200 and a skip 400, so a path that enters state
    // 0 and steps to state 4 has paid 5 x 200 = 1000, and a skip saves nothing of it. The integer
    // division may lose a few units: 1000 over 3 states adds up to 999.
    info->s32StepPenalty =
        saturate(static_cast<int64_t>(info->s32InsertionPenalty / states) + p.s32StepTransitionPenalty);
    info->s32SkipPenalty =
        saturate(static_cast<int64_t>(2) * info->s32InsertionPenalty / states + p.s32SkipTransitionPenalty);
    // The word-pair offset is spread in the same way as the insertion penalty. Staying in a state
    // advances nothing, so its share is 0.
    info->s32PairOffset = O;
    info->s32PairLoopOffset = 0;
    info->s32PairStepOffset = O / states;
    info->s32PairSkipOffset = saturate(static_cast<int64_t>(2) * O / states);
    info->fLevelDifference = modelLevelDifference(pds, info);
    if (!pds->bInOfflineMode && states >= 2 && info->pModel != nullptr &&
        info->pModel->pSilenceDistribution != nullptr) {
        // The lock has to cover both the fetch of the silence distribution and its use in the
        // divergence.
        const DECODER_SilencePdfLock lock(pds);
        if (const MODEL_STATE_ENTRY* silence = DECODER_silencePdf(pds))
            info->fSilenceDivergence = DECODER_silenceDivergence(silence, info->pModel->pSilenceDistribution,
                                                                 info->pModel->adwNumCodewords);
    }
    resetInstanceCells(info);
    // Registers the instance under the target's model slot, where DECODER_activateTarget looks
    // first. Targets with the same slot then share one instance and one set of cells.
    if (target->i32ModelSlot >= 0 && target->i32ModelSlot < pds->i32NumModelSlots)
        pds->papModelInfoBySlot[target->i32ModelSlot] = info;
    pds->i32HeapWordsUsed += static_cast<int32_t>(
        (sizeof(DECODER_MODEL_INFO) + states * sizeof(DECODER_DP_CELL)) / sizeof(int32_t));
    return info;
}

// Visits instances in the order they were created. DECODER_hypoSearch depends on that order for
// ties: of two equal word ends, the one from the older instance ranks higher.
template <class F> void forEachInstanceInUse(RECOG_DECODER_STRUCT* pds, F&& f) {
    for (DECODER_MODEL_INFO* info = pds->pasModelInfoArray; info < pds->psFirstUnusedModelInfoStruct; ++info)
        if (info->bInUse)
            f(info);
}

// The highest state a frame step looks at: two above the highest surviving one.
int32_t topState(const DECODER_MODEL_INFO* info) {
    return std::min(cellIndex(info, info->pHighestActiveDP) + 2, info->s16States - 1);
}

// The frame's observation prepared for the models' codeword counts, prepared again only for a
// model whose counts differ from the last one's.
class PreparedObservation {
public:
    PreparedObservation(const FEVQ_FRAME* observation, int32_t codewords)
        : m_observation(observation), m_codewords(codewords) {}

    const DECODER_PREPARED_OBSERVATION& forModel(const MODEL_WORD_MODEL* model) {
        // The returned reference points into this object and its contents change at the next call
        // with different counts. A caller may keep it only while it asks for models with the same
        // counts. m_prepared holds nothing usable before the first call, which m_valid guards.
        if (!m_valid || memcmp(m_prepared.adwNumCodewords, model->adwNumCodewords,
                               sizeof(m_prepared.adwNumCodewords)) != 0) {
            DECODER_prepareObservation(m_observation, model->adwNumCodewords, m_codewords, &m_prepared);
            m_valid = true;
        }
        return m_prepared;
    }

private:
    const FEVQ_FRAME* m_observation;
    int32_t m_codewords;
    bool m_valid = false;
    DECODER_PREPARED_OBSERVATION m_prepared;
};

// Every codeword at the floor: the score of a model without costs.
int32_t floorScore(const RECOG_DECODER_STRUCT* pds) {
    // Corresponds to every pair of every stream having the maximum cost at full weight 255, so a
    // missing distribution scores very badly but the path stays finite.
    return -((MODEL_MAX_COST * 255 * MODEL_NUM_STREAMS * pds->iCodewordsToUse) >> 8);
}

// Compares the model pointer, not just the silence flag: a silence word with a model of its own is
// scored from that model, without the lock.
bool scoresSilencePdf(const RECOG_DECODER_STRUCT* pds, const DECODER_MODEL_INFO* info) {
    return info->bSilence && info->pModel == pds->pSilenceModel;
}

int32_t stateScore(const RECOG_DECODER_STRUCT* pds, const DECODER_MODEL_INFO* info, int32_t s,
                   PreparedObservation& observation) {
    // The shared silence distribution is fetched and read under the lock, state by state. Its
    // state number is ignored, since DECODER_silencePdf returns the first distribution.
    if (scoresSilencePdf(pds, info)) {
        const DECODER_SilencePdfLock lock(pds);
        const MODEL_STATE_ENTRY* state = DECODER_silencePdf(pds);
        return state != nullptr ? preparedScore(state, &observation.forModel(info->pModel)) : floorScore(pds);
    }
    const MODEL_STATE_ENTRY* state =
        info->pModel->paDistributions != nullptr ? info->pModel->paDistributions[s] : nullptr;
    return state != nullptr ? preparedScore(state, &observation.forModel(info->pModel)) : floorScore(pds);
}

const FEVQ_FRAME* currentObservation(const RECOG_DECODER_STRUCT* pds) {
    return &pds->currentFrame.vqFrame;
}

// Frame 0, step 1: level differences of the instances and the silence entropy H.
void prepareFrame0(RECOG_DECODER_STRUCT* pds) {
    // Instances can exist before the first frame arrives, so their level differences are computed
    // again here from the models' energy statistics.
    forEachInstanceInUse(
        pds, [&](DECODER_MODEL_INFO* info) { info->fLevelDifference = modelLevelDifference(pds, info); });
    pds->fSilenceEntropy = 0.0f;
    // The entropy stays 0 when there is no silence distribution. DECODER_calcNewProbs tests for
    // that before dividing by it.
    const DECODER_SilencePdfLock lock(pds);
    if (const MODEL_STATE_ENTRY* pdf = DECODER_silencePdf(pds))
        pds->fSilenceEntropy = DECODER_silenceEntropy(pdf, pds->pSilenceModel->adwNumCodewords);
}

// Frame 0, steps 2 to 4: start time, the start targets' first states, word ends.
void startFrame0(RECOG_DECODER_STRUCT* pds) {
    // dwUttTimingTime starts as a tick count and is replaced by the elapsed ticks at the end of
    // the utterance, just before the timing is printed.
    pds->dwUttStartTime = pds->currentFrame.dwTickCount;
    pds->dwUttTimingTime = pds->currentFrame.dwTickCount;
    PreparedObservation observation(currentObservation(pds), pds->iCodewordsToUse);
    // The start targets must already be on the stack with their instances attached, and their
    // first cells must be unused, which the assertion checks.
    for (int32_t i = 0; i < pds->i32NumActiveTargets; ++i) {
        DECODER_TARGET* target = pds->papTargetStack[i];
        DECODER_MODEL_INFO* info = target->psModelInfo;
        DECODER_DP_CELL* pDP = &info->paDP[0];
        if (!(pDP->i16ThisTarget == INVALID_TARGET_INDEX))
            OSIL_Assert("pDP->i16ThisTarget == INVALID_TARGET_INDEX", SOURCE, __LINE__);
        const int32_t score =
            info->bWildcard ? pds->params.s32WildcardThreshold : stateScore(pds, info, 0, observation);
        // Entering costs one step, as it does for a target entered later in the utterance. On
        // underflow the cell becomes DECODER_NO_PATH, so the return value is not needed.
        subtractScore(score, info->s32StepPenalty, &pDP->s32LogProb);
        pDP->s32PenaltySum = info->s32InsertionPenalty;
        pDP->i16ThisTarget = static_cast<int16_t>(target - pds->paTargets);
        pDP->iEntryFrame = 0;
        pDP->bPair = 0;
        if (!(pDP->s32LogProb <= 0))
            OSIL_Assert("pDP->s32LogProb <= 0", SOURCE, __LINE__);
    }
    // One-state and two-state models can already end in frame 0. The lattice column is written in
    // any case, because frame 1 reads it for its transitions between targets.
    DECODER_hypoSearch(pds);
}

void addInstanceStatistics(RECOG_DECODER_STRUCT* pds, int32_t n) {
    pds->i32ActiveInstanceSum += n;
    pds->i32ActiveInstanceMax = std::max(pds->i32ActiveInstanceMax, n);
    pds->i32ActiveInstanceMin = std::min(pds->i32ActiveInstanceMin, n);
}

// Wrappers that bring the four steps to the signature SfdtwFunctionCaller::call takes. Only this
// one has a status worth passing on; the others return a dummy 0.
RECOG_STATUS betweenStep(RECOG_DECODER_STRUCT* pds) {
    return DECODER_betweenTargetTransitions(pds);
}
int32_t withinStep(RECOG_DECODER_STRUCT* pds) {
    DECODER_withinTargetTransitions(pds);
    return 0;
}
int32_t calcStep(RECOG_DECODER_STRUCT* pds) {
    DECODER_calcNewProbs(pds);
    return 0;
}
int32_t hypoStep(RECOG_DECODER_STRUCT* pds) {
    DECODER_hypoSearch(pds);
    return 0;
}

// Frames 1 to 847: steps 1 to 4, each through its caller.
RECOG_STATUS stepsOneToFour(RECOG_DECODER_STRUCT* pds) {
    // The order matters. Paths move inside their targets first, so that a path entering a target
    // in this frame is not advanced a second time in the same frame. Scores are added once both
    // kinds of transition have settled each cell, and word ends are collected from the scored
    // cells.
    SfdtwFunctionCaller(pds, DECODER_TIMING_WITHIN_TARGET).call(&withinStep);
    // A failure to activate a target does not stop the frame: scoring and the word-end search
    // still run, so the lattice column for this frame is filled, and the status is returned
    // afterwards.
    const RECOG_STATUS status = SfdtwFunctionCaller(pds, DECODER_TIMING_BETWEEN_TARGET).call(&betweenStep);
    SfdtwFunctionCaller(pds, DECODER_TIMING_CALC_NEW_PROBS).call(&calcStep);
    SfdtwFunctionCaller(pds, DECODER_TIMING_HYPO_SEARCH).call(&hypoStep);
    return status;
}

int32_t millis(int64_t nanos) {
    return static_cast<int32_t>(nanos / 1000000);
}

// The totals sum every timing step, including the initialisation, so the real-time factor covers
// more than the four frame steps.
void printTiming(RECOG_DECODER_STRUCT* pds, int32_t frames) {
    int64_t totalClock = 0, totalThread = 0;
    for (int i = 0; i < DECODER_TIMING_STEPS; ++i) {
        totalClock += pds->ai64ClockNanos[i];
        totalThread += pds->ai64ThreadNanos[i];
    }
    const double totalClockMs = static_cast<double>(totalClock) / 1e6;
    FLDBUG_printfA("DEtime: {} frames ({} msecs)", frames, frames * 1000 / 84);
    // By this point the field holds elapsed ticks, not the start tick; DECODER_processFrame
    // replaces it just before calling here.
    FLDBUG_printfA("DEtime: {} msecs between first and last frame msgs",
                   static_cast<int32_t>(pds->dwUttTimingTime));
    FLDBUG_printfA("DEtime: {} total msecs of processing (clock)", millis(totalClock));
    FLDBUG_printfA("DEtime: {} total msecs of processing (thread)", millis(totalThread));
    // Clock time spent divided by the duration of the audio: below 1 the decoder is faster than
    // real time. Without frames the factor is given as 0.
    const double rtf = frames > 0 ? totalClockMs / (frames * static_cast<double>(DECODER_MS_PER_FRAME)) : 0.0;
    FLDBUG_printfA("DEtime: {:.3g} real-time factor", rtf);
    FLDBUG_printfA("DEtime:              total: {}", millis(totalClock));
    FLDBUG_printfA("DEtime:          Init Time: {} (clock)",
                   millis(pds->ai64ClockNanos[DECODER_TIMING_INIT]));
    FLDBUG_printfA("DEtime:          Init Time: {} (thread)",
                   millis(pds->ai64ThreadNanos[DECODER_TIMING_INIT]));
    FLDBUG_printfA("DEtime:  withinTargetTrans: {} (clock)",
                   millis(pds->ai64ClockNanos[DECODER_TIMING_WITHIN_TARGET]));
    FLDBUG_printfA("DEtime:  withinTargetTrans: {} (thread)",
                   millis(pds->ai64ThreadNanos[DECODER_TIMING_WITHIN_TARGET]));
    FLDBUG_printfA("DEtime: betweenTargetTrans: {} (clock)",
                   millis(pds->ai64ClockNanos[DECODER_TIMING_BETWEEN_TARGET]));
    FLDBUG_printfA("DEtime: betweenTargetTrans: {} (thread)",
                   millis(pds->ai64ThreadNanos[DECODER_TIMING_BETWEEN_TARGET]));
    FLDBUG_printfA("DEtime:         HypoSearch: {} (clock)",
                   millis(pds->ai64ClockNanos[DECODER_TIMING_HYPO_SEARCH]));
    FLDBUG_printfA("DEtime:         HypoSearch: {} (thread)",
                   millis(pds->ai64ThreadNanos[DECODER_TIMING_HYPO_SEARCH]));
    FLDBUG_printfA("DEtime:       calcNewProbs: {} (clock)",
                   millis(pds->ai64ClockNanos[DECODER_TIMING_CALC_NEW_PROBS]));
    FLDBUG_printfA("DEtime:       calcNewProbs: {} (thread)",
                   millis(pds->ai64ThreadNanos[DECODER_TIMING_CALC_NEW_PROBS]));
}

// Successors of a target: every target of every link of every node its link leads to.
template <class F> void forEachSuccessor(DECODER_TARGET* target, F&& f) {
    // A target without an exit has no successors, so f is not called. If two links lead to the
    // same node, f sees its targets twice, so f has to tolerate repeats; the callbacks here do, as
    // they keep the better score or set flags that are already set.
    const RECOG_GRAMMAR_EXIT* exit = target->pExit;
    if (exit == nullptr)
        return;
    for (uint32_t n = 0; n < exit->successorCount; ++n) {
        const RECOG_GRAMMAR_NODE_ENTRY* node = exit->successors[n];
        for (uint32_t e = 0; e < node->exitCount; ++e) {
            auto* first = static_cast<DECODER_TARGET*>(node->exits[e].firstTarget);
            for (uint16_t t = 0; t < node->exits[e].targetCount; ++t)
                f(first + t);
        }
    }
}

} // namespace

// ---- arithmetic ----------------------------------------------------------------------------------

int32_t DECODER_toLogValue(float naturalLog) {
    const float v = naturalLog * DECODER_LOG_FACTOR;
    // Written as a negated comparison so that NaN also lands here, where it becomes 0. Converting
    // NaN or a value outside the range to an integer would be undefined.
    if (!(v < 2147483647.0f))
        return v != v ? 0 : INT32_MAX;
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    // The conversion cuts towards zero: 12.9 becomes 12 and -12.9 becomes -12.
    return static_cast<int32_t>(v);
}

bool DECODER_subtract(int32_t score, int32_t cost, int32_t* out) {
    return subtractScore(score, cost, out);
}

// The direct form of the score, with the range test made for each pair. For up to
// DECODER_MAX_CODEWORDS_PER_OBSERVATION codewords it gives the same value as preparing the
// observation and scoring that.
int32_t DECODER_observationScore(const MODEL_STATE_ENTRY* state,
                                 const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                 const FEVQ_FRAME* observation, int32_t codewords) {
    int32_t s = 0;
    for (int32_t c = 0; c < codewords; ++c)
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k) {
            const FEVQ_PAIR& pair = observation->aStream[k][c];
            // The codeword is stored signed but used as an index from 0 to 255, so a stored -1
            // means 255.
            const uint32_t index = static_cast<uint8_t>(pair.s8Codeword);
            const uint32_t cost = index < numCodewords[k] ? state->apStream[k][index] : MODEL_MAX_COST;
            s -= static_cast<int32_t>(cost * pair.u8Weight);
        }
    return s >> 8;
}

void DECODER_prepareObservation(const FEVQ_FRAME* observation, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                int32_t codewords, DECODER_PREPARED_OBSERVATION* out) {
    // Limits the count to what the prepared arrays can hold. A negative count becomes 0, which
    // makes every score 0.
    const int32_t n = std::clamp(codewords, 0, DECODER_MAX_CODEWORDS_PER_OBSERVATION);
    out->i32Codewords = n;
    out->u32FloorCost = 0;
    out->bAllInRange = 1;
    for (int k = 0; k < MODEL_NUM_STREAMS; ++k) {
        out->adwNumCodewords[k] = numCodewords[k];
        for (int32_t c = 0; c < DECODER_MAX_CODEWORDS_PER_OBSERVATION; ++c) {
            // Every slot is cleared first, so pairs beyond the count and pairs out of range end up
            // with index 0 and weight 0.
            out->au8Codeword[k][c] = 0;
            out->au32Weight[k][c] = 0;
            if (c >= n)
                continue;
            const FEVQ_PAIR& pair = observation->aStream[k][c];
            const uint32_t index = static_cast<uint8_t>(pair.s8Codeword);
            if (index < numCodewords[k]) {
                out->au8Codeword[k][c] = static_cast<uint8_t>(index);
                out->au32Weight[k][c] = pair.u8Weight;
            } else {
                // The cost of a pair out of range is the same for every state, so it is summed
                // once here and added to each state's score later. Any such pair also switches
                // scoring to the slower loop that tests the weights.
                out->u32FloorCost += static_cast<uint32_t>(MODEL_MAX_COST) * pair.u8Weight;
                out->bAllInRange = 0;
            }
        }
    }
}

int32_t DECODER_preparedObservationScore(const MODEL_STATE_ENTRY* state,
                                         const DECODER_PREPARED_OBSERVATION* prepared) {
    return preparedScore(state, prepared);
}

// The caller has to hold a DECODER_SilencePdfLock while it fetches the distribution and for as
// long as it reads it.
const MODEL_STATE_ENTRY* DECODER_silencePdf(const RECOG_DECODER_STRUCT* pds) {
    const MODEL_WORD_MODEL* model = pds->pSilenceModel;
    if (model == nullptr || model->paDistributions == nullptr)
        return nullptr;
    return model->paDistributions[0];
}

// Without a recognizer or a front end there is no lock to take; m_lock is then null and the object
// does nothing. The same pointer decides in the destructor, so every enter is matched by one
// leave.
DECODER_SilencePdfLock::DECODER_SilencePdfLock(const RECOG_DECODER_STRUCT* pds)
    : m_lock(pds->pRecog != nullptr && pds->pRecog->frontend != nullptr
                 ? &pds->pRecog->frontend->sSilencePDFRingBuffer.lock
                 : nullptr) {
    if (m_lock != nullptr)
        m_lock->enter();
}

DECODER_SilencePdfLock::~DECODER_SilencePdfLock() {
    if (m_lock != nullptr)
        m_lock->leave();
}

// Scores the current frame against the silence distribution, independently of any path in the
// search. DECODER_processFrame stores the result per frame before the steps run, because
// DECODER_calcNewProbs reads it. Without a distribution the score is 0.
int32_t DECODER_silenceFrameScore(RECOG_DECODER_STRUCT* pds) {
    const DECODER_SilencePdfLock lock(pds);
    const MODEL_STATE_ENTRY* pdf = DECODER_silencePdf(pds);
    if (pdf == nullptr)
        return 0;
    if (!(pds->pSilenceModel->dwNumStates == 1))
        OSIL_Assert("pds->pSilenceModel->dwNumStates == 1", SOURCE, __LINE__);
    return DECODER_observationScore(pdf, pds->pSilenceModel->adwNumCodewords, currentObservation(pds),
                                    pds->iCodewordsToUse);
}

void DECODER_accumulateSoundSource(RECOG_DECODER_STRUCT* pds) {
    const FRONTEND_FRAME& f = pds->currentFrame;
    const bool valid =
        f.u8DetectorDataValid != 0 && f.au8DetectorData[FRONTEND_NUM_DETECTOR_BYTES - 1] != 127;
    const int32_t t = pds->iUttFrm;
    // Only a valid frame 0 sets the flag, so a single invalid frame later on switches the sums off
    // for the rest of the utterance.
    if (!valid || t >= MAX_FRAMES_PER_UTTERANCE) {
        pds->bSoundSourceValid = 0;
        return;
    }
    const uint8_t b = f.au8DetectorData[0];
    // The low four bits minus the high four bits, scaled by 1/15 into the range -1 to 1. For the
    // byte 0x3C this is (12 - 3) / 15 = 0.6.
    const float v = static_cast<float>(static_cast<int>(b & 0x0F) - static_cast<int>(b >> 4)) * 0.06666667f;
    if (t == 0) {
        pds->afSoundSourceSum[0] = v;
        pds->bSoundSourceValid = 1;
    } else if (pds->bSoundSourceValid) {
        // A running sum, so the total over frames a to b is the entry at b minus the entry at a -
        // 1, without going through the frames again.
        pds->afSoundSourceSum[t] = pds->afSoundSourceSum[t - 1] + v;
    }
}

// For each stream sums -p ln p over the codewords, where the stored costs are negated log
// probabilities, and averages the streams. A stream that spreads evenly over 8 codewords
// contributes about 3.
float DECODER_silenceEntropy(const MODEL_STATE_ENTRY* pdf, const uint32_t numCodewords[MODEL_NUM_STREAMS]) {
    float sum = 0.0f;
    for (int k = 0; k < MODEL_NUM_STREAMS; ++k) {
        float h = 0.0f;
        for (uint32_t n = 0; n < numCodewords[k]; ++n) {
            const int32_t logP = -static_cast<int32_t>(pdf->apStream[k][n]);
            const float p = LOGMATH_toLinear(logP);
            h -= p * LOGMATH_toNaturalLog(logP);
        }
        // Division by ln 2 turns the natural-log entropy into bits.
        sum += h / 0.6931472f;
    }
    return sum / MODEL_NUM_STREAMS;
}

float DECODER_silenceDivergence(const MODEL_STATE_ENTRY* pdf1, const MODEL_STATE_ENTRY* pdf2,
                                const uint32_t numCodewords[MODEL_NUM_STREAMS]) {
    float half1 = 0.0f;
    // The divergence is computed in two halves; only the first is asked for, and null is passed
    // for the other.
    DECODER_pdfDivergence(pdf1, pdf2, numCodewords, &half1, nullptr);
    return half1;
}

// ---- steps ---------------------------------------------------------------------------------------

void DECODER_withinTargetTransitions(RECOG_DECODER_STRUCT* pds) {
    // Works in place on the cells left by the previous frame. Each state takes the best of
    // staying, stepping from the state below and skipping from two below. The winner brings its
    // whole cell along, so entry frame, lattice position, target and penalty sum follow the path.
    const DECODER_PARAMETERS& p = pds->params;
    const int32_t maxRepeats = p.i32MaxStateRepeats;
    const int32_t longStayPenalty = p.s32LongStayPenalty;
    int32_t processed = 0;
    forEachInstanceInUse(pds, [&](DECODER_MODEL_INFO* info) {
        ++processed;
        DECODER_DP_CELL* d = info->paDP;
        const int32_t n = info->s16States;
        // A path climbs at most two states per frame, and the cells above pHighestActiveDP are
        // dead, so nothing above this state can come alive in this frame.
        const int32_t top = topState(info);
        const bool realWord = info->bRealWord != 0;
        if (pds->iUttFrm == 1 && realWord) {
            d[0].u16RepeatCount = 1;
            d[0].u16MaxRepeat = 1;
        }
        // Held apart from the instance: the cells' stores would otherwise make them be read again.
        const int32_t loop = info->s32LoopPenalty, pairLoop = info->s32PairLoopOffset;
        const int32_t step = info->s32StepPenalty, pairStep = info->s32PairStepOffset;
        const int32_t skip = info->s32SkipPenalty, pairSkip = info->s32PairSkipOffset;
        // One pass per word kind: the repeat counts are kept for real words only.
        auto pass = [&]<bool RealWord>() {
            // Runs from the top down so that d[s - 1] and d[s - 2] still hold the previous frame's
            // values when state s reads them. Going upwards would let one path climb several
            // states in a single frame.
            for (int32_t s = top; s >= 0; --s) {
                DECODER_DP_CELL& cell = d[s];
                int32_t cost = loop + (cell.bPair ? pairLoop : 0);
                // The count holds the frames already spent in the state. With a limit of 10 the
                // twelfth frame is the first to pay: the count is 11 at that point, and 11 > 10.
                if (RealWord && cell.u16RepeatCount > maxRepeats)
                    cost += longStayPenalty;
                subtractScore(cell.s32LogProb, cost, &cell.s32LogProb);
                if (s >= 1) {
                    int32_t candidate;
                    // The comparison is strict, so on equal scores staying wins over stepping, and
                    // stepping wins over skipping.
                    if (subtractScore(d[s - 1].s32LogProb, step + (d[s - 1].bPair ? pairStep : 0),
                                      &candidate) &&
                        candidate > cell.s32LogProb) {
                        cell = d[s - 1];
                        cell.s32LogProb = candidate;
                        // Set to 0 because the increment below makes it 1 for the first frame in
                        // the new state. The copied u16MaxRepeat stays, as it belongs to the path
                        // and not to the state.
                        cell.u16RepeatCount = 0;
                    }
                }
                if (s >= 2) {
                    int32_t candidate;
                    if (subtractScore(d[s - 2].s32LogProb, skip + (d[s - 2].bPair ? pairSkip : 0),
                                      &candidate) &&
                        candidate > cell.s32LogProb) {
                        cell = d[s - 2];
                        cell.s32LogProb = candidate;
                        cell.u16RepeatCount = 0;
                    }
                }
                if constexpr (RealWord) {
                    // Stops at the largest 16-bit value instead of wrapping to 0, which would lift
                    // the long-stay penalty again.
                    if (cell.u16RepeatCount < UINT16_MAX)
                        ++cell.u16RepeatCount;
                    // The longest stay is taken from inner states only, leaving out the first two
                    // and the last two. With 7 states that means states 2 to 4; with fewer than 5
                    // states the maximum keeps its starting value of 1.
                    if (cell.u16RepeatCount > cell.u16MaxRepeat && s >= 2 && s <= n - 3)
                        cell.u16MaxRepeat = cell.u16RepeatCount;
                }
            }
        };
        if (realWord)
            pass.template operator()<true>();
        else
            pass.template operator()<false>();
    });
    addInstanceStatistics(pds, processed);
}

// Offers a path to a target: makes sure the target has an instance, then lets the entry compete
// for the first two states. The call succeeds even if the entry loses to the paths already there;
// it fails only when no instance can be made, and the target then stays inactive.
RECOG_STATUS DECODER_activateTarget(RECOG_DECODER_STRUCT* pds, DECODER_TARGET* pTarget,
                                    bool* pbNewlyActivated, int32_t s32EntryScore, int32_t position,
                                    RECOG_WORD_STRUCT* const* pairs, uint16_t pairCount) {
    if (pbNewlyActivated != nullptr)
        *pbNewlyActivated = false;
    if (!pTarget->bActive) {
        DECODER_MODEL_INFO* info = nullptr;
        // An instance built earlier for this slot is used again instead of taking new cells from
        // the pool, whether it was made for this target or for another one with the same slot.
        if (pTarget->i32ModelSlot >= 0 && pTarget->i32ModelSlot < pds->i32NumModelSlots)
            info = pds->papModelInfoBySlot[pTarget->i32ModelSlot];
        if (info != nullptr) {
            // An instance that was put out of use still has its old cells, so they are cleared
            // before it returns. One that is in use is left alone, since it may carry live paths
            // of another target.
            if (!info->bInUse) {
                resetInstanceCells(info);
                info->bInUse = 1;
            }
        } else {
            info = newInstance(pds, pTarget);
            if (info == nullptr)
                return RECOG_FAILURE;
        }
        pTarget->psModelInfo = info;
        pTarget->bActive = 1;
        // The bActive flag keeps a target from being pushed twice while it is active.
        pds->papTargetStack[pds->i32NumActiveTargets++] = pTarget;
        if (pbNewlyActivated != nullptr)
            *pbNewlyActivated = true;
    }
    DECODER_MODEL_INFO* info = pTarget->psModelInfo;
    int32_t stepCost = info->s32StepPenalty;
    int32_t skipCost = info->s32SkipPenalty;
    int32_t penaltySum = info->s32InsertionPenalty;
    uint8_t pair = 0;
    // When the word just ended lists this word as a pair, the pair offset joins the entry cost and
    // the penalty sum. The flag in the cell makes later steps in the word apply their shares of it
    // too.
    if (pairCount > 0 && inPairs(pTarget->hVocabWord, pairs, pairCount)) {
        stepCost += info->s32PairStepOffset;
        skipCost += info->s32PairSkipOffset;
        penaltySum += info->s32PairOffset;
        pair = 1;
    }
    const int16_t index = static_cast<int16_t>(pTarget - pds->paTargets);
    // Entry frame and position together form the back pointer: the word end this path came from
    // lies in the lattice at column iEntryFrame - 1, row u16FromPosition. An entry in frame 40
    // from position 2 points to aLattice[39][2].
    auto enter = [&](DECODER_DP_CELL* d, int32_t cost) {
        int32_t candidate;
        if (subtractScore(s32EntryScore, cost, &candidate) && candidate > d->s32LogProb) {
            d->s32LogProb = candidate;
            d->s32PenaltySum = penaltySum;
            d->iEntryFrame = pds->iUttFrm;
            d->u16FromPosition = static_cast<uint16_t>(position);
            // Recorded per cell because targets may share an instance: the cell is what tells
            // which of them the path belongs to.
            d->i16ThisTarget = index;
            d->bPair = pair;
            d->u16RepeatCount = 1;
            d->u16MaxRepeat = 1;
        }
    };
    enter(&info->paDP[0], stepCost);
    // Entering at state 1 costs a skip, so it pays two shares of the insertion penalty just as a
    // step through state 0 would.
    if (info->s16States > 1)
        enter(&info->paDP[1], skipCost);
    return RECOG_SUCCESS;
}

RECOG_STATUS DECODER_betweenTargetTransitions(RECOG_DECODER_STRUCT* pds) {
    // Word ends of the previous frame start the words of this one. In frame 0 there is no earlier
    // column and nothing to do.
    const int32_t column = pds->iUttFrm - 1;
    if (column < 0 || column >= MAX_FRAMES_PER_UTTERANCE)
        return RECOG_SUCCESS;
    RECOG_STATUS status = RECOG_SUCCESS;
    uint32_t added = 0;
    for (int32_t p = 0; p < pds->i32DecoderLatticeDepth; ++p) {
        const DECODER_LATTICE_CELL& cell = pds->aLattice[column][p];
        // DECODER_hypoSearch packs each column from the front and empties the rest, so the first
        // empty cell ends the list.
        if (cell.i16Target < 0)
            break;
        DECODER_TARGET* from = &pds->paTargets[cell.i16Target];
        RECOG_WORD_STRUCT* word = from->hVocabWord;
        forEachSuccessor(from, [&](DECODER_TARGET* target) {
            bool newly = false;
            // One failed activation is remembered in the status, but the remaining successors are
            // still tried. The row p is passed as the position, for the back pointer.
            if (DECODER_activateTarget(pds, target, &newly, cell.s32LogProbability, p, word->pairs,
                                       word->pairCount) != RECOG_SUCCESS) {
                OSIL_Assert("DECODER_activateTarget(...) == RECOG_SUCCESS", SOURCE, __LINE__);
                status = RECOG_FAILURE;
            }
            if (newly)
                ++added;
        });
    }
    if (pds->params.i32PrintDebugLevel > 1)
        FLDBUG_printfA("DECODER: Number of additional activated targets: {}.", added);
    return status;
}

void DECODER_calcNewProbs(RECOG_DECODER_STRUCT* pds) {
    const DECODER_PARAMETERS& p = pds->params;
    int32_t limit;
    // The beam is measured from the best score of the previous frame, since this frame's best is
    // not known yet. With a best of -5000 and a threshold of 3000 a state must lie above -8000
    // before its observation is scored; exactly -8000 is pruned.
    subtractScore(pds->s32PreviousBest, p.s32PruningThreshold, &limit);
    const FRONTEND_FRAME& f = pds->currentFrame;
    const float e = (f.fNoiseSubtractedEnergy + f.fGainDeficit) - pds->fReferenceEnergy;
    const int32_t silenceScore =
        pds->iUttFrm < MAX_FRAMES_PER_UTTERANCE ? pds->as32SilenceScoreHistory[pds->iUttFrm] : 0;
    PreparedObservation observation(currentObservation(pds), pds->iCodewordsToUse);
    int32_t best = DECODER_NO_PATH;
    int32_t evaluated = 0, pruned = 0;
    const bool searchAdjustment = pds->bSearchAdjustment != 0;
    forEachInstanceInUse(pds, [&](DECODER_MODEL_INFO* info) {
        DECODER_DP_CELL* d = info->paDP;
        if (info->bWildcard) {
            // Wildcards take a fixed score per frame in place of an observation score. They are
            // not pruned and not counted, but they can set the best score that the next frame's
            // beam starts from.
            d[0].s32LogProb = addScore(d[0].s32LogProb, p.s32WildcardThreshold);
            if (d[0].s32LogProb <= 0)
                best = std::max(best, d[0].s32LogProb);
            return;
        }
        // A is an extra cost common to all states of the instance, applied only when the frame's
        // energy is above the reference. For silence it depends on the silence score and entropy,
        // for other words on how far the energy lies from the model's level difference. An
        // adjustment that is not positive leaves A at 0.
        int32_t A = 0;
        if (pds->bSearchAdjustment && e > 0.0f) {
            float adjust;
            if (info->bSilence)
                adjust =
                    (pds->fSilenceEntropy != 0.0f ? p.fSilenceAdjustSlope / pds->fSilenceEntropy : 0.0f) *
                        (static_cast<float>(silenceScore) / DECODER_LOG_FACTOR) +
                    p.fSilenceAdjustOffset;
            else
                adjust = fabsf(e - info->fLevelDifference) * p.fAdjustSlope * info->fSilenceDivergence +
                         p.fAdjustOffset;
            if (adjust > 0.0f)
                A = DECODER_toLogValue(adjust);
        }
        const int32_t top = topState(info);
        const bool silencePdf = scoresSilencePdf(pds, info);
        // Can be kept for the whole instance, because stateScore below asks for the same model and
        // so does not cause the observation to be prepared again.
        const DECODER_PREPARED_OBSERVATION& prepared = observation.forModel(info->pModel);
        MODEL_STATE_ENTRY* const* distributions = info->pModel->paDistributions;
        auto score = [&](int32_t s) {
            if (silencePdf)
                return stateScore(pds, info, s, observation);
            const MODEL_STATE_ENTRY* state = distributions != nullptr ? distributions[s] : nullptr;
            return state != nullptr ? preparedScore(state, &prepared) : floorScore(pds);
        };
        int32_t highest = 0;
        for (int32_t s = 0; s <= top; ++s) {
            // Pruning comes before scoring, so states outside the beam cost no table lookups.
            if (d[s].s32LogProb > limit) {
                d[s].s32LogProb = addScore(d[s].s32LogProb, score(s));
                if (searchAdjustment) {
                    // The sum is formed in 64 bits so it cannot wrap. When the test holds, the
                    // subtraction stays above DECODER_NO_PATH; otherwise the path is dropped. What
                    // is taken off the score is added to the penalty sum.
                    if (static_cast<int64_t>(d[s].s32LogProb) > static_cast<int64_t>(DECODER_NO_PATH) + A) {
                        d[s].s32LogProb -= A;
                        d[s].s32PenaltySum = addScore(d[s].s32PenaltySum, A);
                    } else {
                        d[s].s32LogProb = DECODER_NO_PATH;
                    }
                }
                if (!(d[s].s32LogProb <= 0))
                    OSIL_Assert("pDPcurr->s32LogProb <= 0", SOURCE, __LINE__);
                ++evaluated;
                // The states run upwards, so this ends as the highest scored one. Everything above
                // it was pruned now or was already dead, which keeps the rule behind topState. If
                // all are pruned it stays 0.
                highest = s;
                best = std::max(best, d[s].s32LogProb);
            } else {
                d[s].s32LogProb = DECODER_NO_PATH;
                ++pruned;
            }
        }
        info->pHighestActiveDP = &d[highest];
    });
    pds->i32EvaluatedStates += evaluated;
    pds->i32PrunedStates += pruned;
    pds->s32PreviousBest = best;
}

void DECODER_hypoSearch(RECOG_DECODER_STRUCT* pds) {
    // Collects this frame's word ends, at most one per instance, into a column sorted best first
    // with at most D entries. lambda is the score a new word end has to exceed; it rises as better
    // ends arrive or the column fills.
    const int32_t D = pds->i32DecoderLatticeDepth;
    DECODER_LATTICE_CELL* column = pds->aLattice[pds->iUttFrm];
    int32_t lambda = DECODER_NO_PATH;
    int32_t used = 0;
    forEachInstanceInUse(pds, [&](DECODER_MODEL_INFO* info) {
        const int32_t n = info->s16States;
        const DECODER_DP_CELL* source = &info->paDP[n - 1];
        int32_t b = source->s32LogProb;
        // A word can also end from the last state but one, at the cost of one step. The better of
        // the two supplies the back pointer and penalty sum.
        if (n > 1) {
            const DECODER_DP_CELL* penultimate = &info->paDP[n - 2];
            int32_t candidate;
            if (subtractScore(penultimate->s32LogProb,
                              info->s32StepPenalty + (penultimate->bPair ? info->s32PairStepOffset : 0),
                              &candidate)) {
                if (!(candidate < 0))
                    OSIL_Assert("s32PenultimateStateProbWithPenalty < 0", SOURCE, __LINE__);
                if (candidate > b) {
                    b = candidate;
                    source = penultimate;
                }
            }
        }
        // With lambda still at DECODER_NO_PATH this also drops instances that have no live path at
        // their end.
        if (b <= lambda)
            return;
        int32_t q = 0;
        // Equal scores are passed over, so a newcomer goes behind the entries it ties with.
        while (q < used && column[q].s32LogProbability >= b)
            ++q;
        // A new best raises the limit to its own score less the lattice threshold. With D = 3, a
        // threshold of 1000 and ends of -500, -900, -1600 and -300, the limit becomes -1500, -1600
        // is rejected, and -300 then leads -500 and -900 with a limit of -1300.
        if (q == 0)
            subtractScore(b, pds->params.s32LatticePruneThreshold, &lambda);
        // In a full column the shift below overwrites the last entry, which is the worst one.
        used = std::min(used + 1, D);
        for (int32_t i = used - 1; i > q; --i)
            column[i] = column[i - 1];
        DECODER_LATTICE_CELL& cell = column[q];
        cell = DECODER_LATTICE_CELL{};
        cell.iFromFrm = source->iEntryFrame;
        cell.i16FromPosition = static_cast<int16_t>(source->u16FromPosition);
        cell.i16Target = source->i16ThisTarget;
        cell.s32LogProbability = b;
        cell.s32PenaltySum = source->s32PenaltySum;
        cell.bPair = source->bPair;
        cell.i32MaxRepeat = info->bRealWord ? source->u16MaxRepeat : 0;
        // A new best can push older entries under the limit. They sit at the end because the
        // column is sorted, so shortening it removes them.
        if (q == 0)
            while (used > 1 && column[used - 1].s32LogProbability < lambda)
                --used;
        if (used == D) {
            if (!(column[D - 1].s32LogProbability >= lambda))
                OSIL_Assert("pLatticeCell->s32LogProbability >= s32PruneLimit", SOURCE, __LINE__);
            // Once the column is full a newcomer has to beat the last entry, so the limit moves up
            // to it. In the example above it goes from -1300 to -900.
            lambda = column[D - 1].s32LogProbability;
        }
    });
    // Clears the column to its full size, not just to D, so nothing from earlier use can be taken
    // for a word end.
    for (int32_t i = used; i < DECODER_MAX_LATTICE_DEPTH; ++i)
        DECODER_emptyLatticeCell(&column[i]);
}

RECOG_STATUS DECODER_stepFrame(RECOG_DECODER_STRUCT* pds) {
    // Runs the search alone on the frame in currentFrame, without timing, histories, traceback or
    // results. A frame past the limit is refused with iUttFrm unchanged.
    if (pds->iUttFrm > MAX_FRAMES_PER_UTTERANCE - 1) {
        FLDBUG_printfA("DECODER FAILURE: Utterance too long.");
        return RECOG_FAILURE;
    }
    if (pds->iUttFrm == 0) {
        prepareFrame0(pds);
        startFrame0(pds);
    } else {
        // Same order as in stepsOneToFour, for the same reasons.
        DECODER_withinTargetTransitions(pds);
        DECODER_betweenTargetTransitions(pds);
        DECODER_calcNewProbs(pds);
        DECODER_hypoSearch(pds);
    }
    ++pds->iUttFrm;
    return RECOG_SUCCESS;
}

// Handles one frame of an utterance. While padded speech is on, the frame is stored, searched and
// now and then traced back; when it goes off, or the histories are full, the final results are
// reported and the instances released.
RECOG_STATUS DECODER_processFrame(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    const FRONTEND_FRAME& f = pds->currentFrame;
    const uint8_t padded = f.speechInfo.ePaddedSpeech;
    const DECODER_PARAMETERS& p = pds->params;
    if (!(padded == SPCHDET_DETECT_ON || padded == SPCHDET_DETECT_OFF))
        OSIL_Assert("ePaddedSpeech == SPCHDET_DETECT_ON || ePaddedSpeech == SPCHDET_DETECT_OFF", SOURCE,
                    __LINE__);
    RECOG_STATUS status = RECOG_SUCCESS;
    if (pds->iUttFrm == 0) {
        if (!(padded == SPCHDET_DETECT_ON)) {
            OSIL_Assert("pds->currentFrame.speechInfo.ePaddedSpeech == SPCHDET_DETECT_ON", SOURCE, __LINE__);
            // An utterance that does not begin with speech is closed at once. iUttFrm still moves
            // on, so the next call does not take its frame for the first.
            pds->bEndOfUtterance = 1;
            DECODER_releaseInstances(pRecog, pds);
            ++pds->iUttFrm;
            return RECOG_FAILURE;
        }
        prepareFrame0(pds);
    }
    // Such a frame is not searched. It goes down the end-of-utterance path below, and the results
    // cover the frames stored so far.
    const bool tooLong = pds->iUttFrm >= MAX_FRAMES_PER_UTTERANCE;
    if (tooLong)
        FLDBUG_printfA("DECODER: Utterance too long.  Stopping decoder and reporting results up to frame {}.",
                       f.dwFrameNumber);
    if (padded == SPCHDET_DETECT_ON && !tooLong) {
        const int32_t t = pds->iUttFrm;
        pds->aObservationHistory[t] = f.vqFrame;
        // The histories, reference energy and silence score are filled in before the search
        // because DECODER_calcNewProbs reads the last two for this same frame.
        pds->afEnergyHistory[t] = f.fNoiseSubtractedEnergy + f.fGainDeficit;
        DECODER_accumulateSoundSource(pds);
        pds->fBackgroundLevel = f.fBackgroundEnergy + f.fGainDeficit;
        pds->fReferenceEnergy = std::max(65.0f, pds->fBackgroundLevel);
        pds->as32SilenceScoreHistory[t] = DECODER_silenceFrameScore(pds);
        if (t == 0)
            startFrame0(pds);
        else if (stepsOneToFour(pds) != RECOG_SUCCESS)
            status = RECOG_FAILURE;
        if (pds->hStopNode == nullptr) {
            // Counts searched frames: with an interval of 10, every tenth one runs a partial
            // traceback. An interval of 0 or less turns this off.
            ++pds->i32BacktraceCounter;
            if (p.i32BacktraceInterval > 0 && pds->i32BacktraceCounter >= p.i32BacktraceInterval) {
                pds->i32BacktraceCounter = 0;
                HypoFunctionCaller(pRecog, pds).call([t](RECOG_INSTANCE* r, RECOG_DECODER_STRUCT* d) {
                    DECODER_partialTraceback(r, d, t);
                });
            }
        }
        // Moves on only after the traceback, since the steps and the lattice column all use
        // iUttFrm as the number of the current frame.
        ++pds->iUttFrm;
        return status;
    }

    pds->bEndOfUtterance = 1;
    // The number of frames searched, so the last lattice column is frames - 1, and its best word
    // end is at position 0.
    const int32_t frames = pds->iUttFrm;
    if (p.i32PrintDebugLevel > 2)
        FLDBUG_printfA("DECODER: Backtrace print end of search");
    if (frames > 0 && pds->pfnProcessResults != nullptr)
        HypoFunctionCaller(pRecog, pds).call([frames](RECOG_INSTANCE* r, RECOG_DECODER_STRUCT* d) {
            d->pfnProcessResults(r, d, frames - 1, 0, true);
        });
    if (p.i32PrintDebugLevel > 2 && frames > 0)
        FLDBUG_printfA("Utterance total logprob {}, {} frames",
                       pds->aLattice[frames - 1][0].s32LogProbability, frames);
    if (p.bPrintTiming) {
        pds->dwUttTimingTime = f.dwTickCount - pds->dwUttStartTime;
        printTiming(pds, frames);
    }
    if (p.i32PrintDebugLevel > 0 || p.bPrintTiming) {
        // The product with 100 is formed in 64 bits, as long utterances could exceed 32. With 750
        // pruned and 250 evaluated this prints 75; with no states at all it prints 0.
        const int32_t all = pds->i32PrunedStates + pds->i32EvaluatedStates;
        FLDBUG_printfA("Pruned {}%% of states.  ({} pruned, {} not)",
                       all > 0 ? static_cast<int32_t>(static_cast<int64_t>(pds->i32PrunedStates) * 100 / all)
                               : 0,
                       pds->i32PrunedStates, pds->i32EvaluatedStates);
        pds->i32PrunedStates = 0;
        pds->i32EvaluatedStates = 0;
    }
    if (p.i32PrintDebugLevel > 1)
        FLDBUG_printfA("Recognition used {} 32-bit words of heap", pds->i32HeapWordsUsed);
    DECODER_releaseInstances(pRecog, pds);
    ++pds->iUttFrm;
    return status;
}

// ---- partial traceback -------------------------------------------------------------------------------

void DECODER_partialTraceback(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t currentFrame) {
    // Looks for a word end that every live path has passed through, since the result up to there
    // can no longer change. It marks the word ends the live paths came from, follows the marks
    // back until all of them meet in one column, and reports if just one cell there is marked.
    const int32_t D = pds->i32DecoderLatticeDepth;
    const int32_t last = pds->iLastReportedResultFrame;
    // Columns up to the last reported frame need no clearing, because the search gives up when it
    // gets that far back.
    for (int32_t t = last + 1; t <= currentFrame; ++t)
        memset(pds->aLatticeMarks[t], 0, sizeof(pds->aLatticeMarks[t]));

    int32_t earliest = INT32_MAX;
    bool reachesStart = false;
    forEachInstanceInUse(pds, [&](DECODER_MODEL_INFO* info) {
        if (reachesStart)
            return;
        for (DECODER_DP_CELL* d = info->paDP; d <= info->pHighestActiveDP; ++d) {
            if (d->s32LogProb == DECODER_NO_PATH)
                continue;
            // A path still in its first word has no word end behind it, so nothing can be common
            // to all paths yet.
            if (d->iEntryFrame <= 0) {
                reachesStart = true;
                return;
            }
            if (d->u16FromPosition < DECODER_MAX_LATTICE_DEPTH)
                pds->aLatticeMarks[d->iEntryFrame - 1][d->u16FromPosition] = 1;
            earliest = std::min(earliest, d->iEntryFrame);
        }
    });
    if (reachesStart || earliest == INT32_MAX)
        return;
    // The earliest column any live path points to. Paths that entered their word later have marks
    // in later columns and are followed back to this one.
    int32_t iFrmMin = earliest - 1;
    if (!(iFrmMin >= last))
        OSIL_Assert("iFrmMin >= pds->iLastReportedResultFrame", SOURCE, __LINE__);
    // Nothing newer than the last report is settled.
    if (iFrmMin <= last)
        return;

    int32_t passHigh = currentFrame;
    // Each pass follows the marked cells above passLow back to their predecessors. A predecessor
    // lies in an earlier column, so going downwards handles new marks in the same pass, and those
    // at or below passLow wait for the next. When a predecessor lies before iFrmMin the goal moves
    // back to it.
    for (;;) {
        const int32_t passLow = iFrmMin;
        int32_t expanded = 0;
        for (int32_t t = passHigh; t > passLow; --t)
            for (int32_t p = 0; p < D; ++p) {
                if (!pds->aLatticeMarks[t][p])
                    continue;
                const DECODER_LATTICE_CELL& cell = pds->aLattice[t][p];
                ++expanded;
                const int32_t predecessor = cell.iFromFrm - 1;
                if (predecessor < 0)
                    return;
                if (cell.i16FromPosition >= 0 && cell.i16FromPosition < DECODER_MAX_LATTICE_DEPTH)
                    pds->aLatticeMarks[predecessor][cell.i16FromPosition] = 1;
                if (predecessor < iFrmMin) {
                    iFrmMin = predecessor;
                    if (iFrmMin <= last)
                        return;
                }
            }
        // Nothing was left to follow, so every chain of marks now ends in column iFrmMin. Example:
        // live paths entered at frame 31 from (30, 0) and at frame 41 from (40, 1). If cell (40,
        // 1) itself began at frame 31 from position 0, only (30, 0) is marked and frame 30 is
        // reported; from position 2 there would be two marks and no report.
        if (expanded == 0)
            break;
        passHigh = passLow;
    }

    int32_t marked = 0, position = -1;
    for (int32_t p = 0; p < D; ++p)
        if (pds->aLatticeMarks[iFrmMin][p]) {
            ++marked;
            if (position < 0)
                position = p;
        }
    if (!(marked > 0)) {
        OSIL_Assert("nNumActivated > 0", SOURCE, __LINE__);
        return;
    }
    // Several marks mean the live paths still disagree about the words up to this frame; a later
    // traceback may find them merged.
    if (marked != 1)
        return;
    if (pds->params.i32PrintDebugLevel > 1) {
        FLDBUG_printfA("DECODER: Backtrace print partial hypo");
        FLDBUG_printfA("iFrmMin={}, iEarliestBeginningOfTrgt={}, iFrmCurr={}, iLastReportedResultFrame={}",
                       iFrmMin, earliest, currentFrame, last);
    }
    // The callback runs before the targets are reactivated and before the last reported frame
    // moves on, so it still sees the state that led to this result.
    if (pds->pfnProcessResults != nullptr)
        pds->pfnProcessResults(pRecog, pds, iFrmMin, position, false);
    DECODER_reportHostEvent(pRecog, DECODER_EVENT_PARTIAL_RESULT, "%lu %lu",
                            static_cast<unsigned long>(pds->currentFrame.dwFrameNumber),
                            static_cast<unsigned long>(pds->iUttFrameOffset + iFrmMin));
    DECODER_reactivateTargets(pRecog, pds, iFrmMin, position);
    pds->iLastReportedResultFrame = iFrmMin;
}

void DECODER_reactivateTargets(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t frame,
                               int32_t position) {
    (void)pRecog;
    // Narrows the search to what can follow the reported word end. The live paths all run through
    // that cell, so their targets are reachable from it and stay; targets that only other word
    // histories could reach are dropped.
    const int32_t stacked = pds->i32NumActiveTargets;
    for (int32_t i = 0; i < stacked; ++i)
        pds->papTargetStack[i]->bActive = 0;
    // Taking an instance out of use keeps its cells and its slot. DECODER_activateTarget clears
    // the cells if the instance is needed again.
    forEachInstanceInUse(pds, [](DECODER_MODEL_INFO* info) { info->bInUse = 0; });
    auto activate = [](DECODER_TARGET* target) {
        target->bActive = 1;
        if (target->psModelInfo != nullptr)
            target->psModelInfo->bInUse = 1;
    };
    const DECODER_LATTICE_CELL& cell = pds->aLattice[frame][position];
    if (cell.i16Target >= 0 && cell.i16Target < pds->i32NumTargets)
        forEachSuccessor(&pds->paTargets[cell.i16Target], activate);
    // Spreads the active flag along the grammar to targets that already have an instance. The
    // stack is not in grammar order, so passes repeat until one adds nothing. Each target is
    // switched on at most once, which ends the loop even when the grammar has cycles.
    for (bool again = true; again;) {
        again = false;
        for (int32_t i = 0; i < stacked; ++i) {
            DECODER_TARGET* target = pds->papTargetStack[i];
            if (!target->bActive)
                continue;
            forEachSuccessor(target, [&](DECODER_TARGET* next) {
                if (!next->bActive && next->psModelInfo != nullptr) {
                    activate(next);
                    again = true;
                }
            });
        }
    }
    // The stack is rebuilt from the flags over all targets, without the dropped ones, in
    // descending target order.
    pds->i32NumActiveTargets = 0;
    for (int32_t i = pds->i32NumTargets - 1; i >= 0; --i)
        if (pds->paTargets[i].bActive)
            pds->papTargetStack[pds->i32NumActiveTargets++] = &pds->paTargets[i];
    if (pds->params.i32PrintDebugLevel > 1)
        FLDBUG_printfA("DECODER: Number of re-activated targets: {}.", pds->i32NumActiveTargets);
    if (!(pds->i32NumActiveTargets > 0))
        OSIL_Assert("uNumActiveTargets > 0", SOURCE, __LINE__);
}
