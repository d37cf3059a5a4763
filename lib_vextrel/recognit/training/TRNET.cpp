// The training network: a left-to-right chain of the transcription's model states with fixed
// transition probabilities (three-way inside a model, wider exits at a model's end and around a
// skippable one-state pause) and a final state that emits nothing.
#include "lib_vextrel/recognit/training/TRNET.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"

namespace {

constexpr const char* SOURCE = "TRnetio";

// Transition log probabilities.
constexpr int32_t THIRD = -INT_LOG_3;     // 1/3
// All values share one log scale, so adding two of them multiplies the probabilities: halving
// costs about 3940, as from QUARTER (-7877) to EIGHTH (-11817). The weights are chosen so that a
// state's exits add up to 1, for the opening silence 0.9 + 0.05 + 0.05.
constexpr int32_t STAY_SILENCE = -599;    // 0.9
constexpr int32_t LEAVE_SILENCE = -17023; // 0.05
constexpr int32_t HALF = -INT_LOG_2;      // 1/2
constexpr int32_t QUARTER = -7877;        // 1/4
constexpr int32_t SIXTH = -10181;         // 1/6
constexpr int32_t EIGHTH = -11817;        // 1/8
constexpr int32_t TWELFTH = -14120;       // 1/12
constexpr int32_t TENTH = -13084;         // 0.1

// The callers treat this as a report that returns: fillTransitions goes on with its next write,
// and TRNET_build picks its own status afterwards.
void assertion(const char* text, int line) {
    DidaruzuDovodoro::OSIL::OSIL_Assert(text, SOURCE, line);
}

// Writes inside the matrix only: a transcription that breaks the shape rules is reported by the
// assertions and gets the transitions that fit.
struct Matrix {
    int32_t** rows;
    // Signed and 64 bits wide, so that an index such as n - 4 in a network of two states becomes
    // -2 and fails the range test instead of wrapping to a huge number.
    int64_t n;
    void set(int64_t from, int64_t to, int32_t value) {
        if (from >= 0 && to >= 0 && from < n && to < n)
            rows[from][to] = value;
    }
    // Outside the matrix this reads as a missing transition, so for a chain that is too short the
    // closing checks of fillTransitions fail instead of reading beyond the rows.
    int32_t get(int64_t from, int64_t to) const {
        return from >= 0 && to >= 0 && from < n && to < n ? rows[from][to] : TRNET_NO_TRANSITION;
    }
};

// Goes from the general to the special, and later writes replace earlier ones, so the order of the
// steps matters. For models of 1, 3, 1, 3 and 1 states n is 10: state 0 is the opening silence, 1
// to 3 and 5 to 7 are the longer models, 4 is the pause between them, 8 the closing silence and 9
// the final state.
void fillTransitions(const MODEL_LIST* transcription, Matrix m) {
    const uint32_t models = transcription->u32Count;
    const int64_t n = m.n;
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j)
            m.rows[i][j] = TRNET_NO_TRANSITION;
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = i; j <= i + 2; ++j)
            m.set(i, j, THIRD);

    if (transcription->items[0]->dwNumStates != 1)
        assertion("papModelTranscriptionList[0]->dwNumStates == 1", __LINE__);
    m.set(0, 0, STAY_SILENCE);
    m.set(0, 1, LEAVE_SILENCE);
    m.set(0, 2, LEAVE_SILENCE);

    // After each addition s is the index of the first state behind model k, so s - 1 is that
    // model's last state. In the example s runs through 4, 5 and 8.
    int64_t s = transcription->items[0]->dwNumStates;
    for (uint32_t k = 1; k + 1 < models; ++k) {
        s += transcription->items[k]->dwNumStates;
        if (!(s < n - 1))
            assertion("dwStateCount < pnNet->dwStateCount - 1", __LINE__);
        if (!(s > 2))
            assertion("dwStateCount > 2", __LINE__);
        if (!(s + 1 < n))
            assertion("dwStateCount+1 < pnNet->dwStateCount", __LINE__);
        // Here s - 1 is the pause, and s - 2 and s - 3 are the last two states of the model before
        // it. Their rows were written in that model's own pass and are widened now to reach the
        // pause as well as the first two states behind it. With s = 5, state 2 gets 1/3 for
        // itself, 1/3 to 3, 1/6 to the pause and 1/12 each to 5 and 6.
        if (transcription->items[k]->dwNumStates == 1) {
            if (s > 1) {
                m.set(s - 3, s - 3, THIRD);
                m.set(s - 3, s - 2, THIRD);
                m.set(s - 3, s - 1, SIXTH);
                m.set(s - 3, s, TWELFTH);
                m.set(s - 3, s + 1, TWELFTH);
                m.set(s - 2, s - 2, HALF);
                m.set(s - 2, s - 1, QUARTER);
                m.set(s - 2, s, EIGHTH);
                m.set(s - 2, s + 1, EIGHTH);
            }
        } else {
            // The third that would lead past the model's last state is split evenly over the first
            // two states that follow.
            m.set(s - 2, s - 2, THIRD);
            m.set(s - 2, s - 1, THIRD);
            m.set(s - 2, s, SIXTH);
            m.set(s - 2, s + 1, SIXTH);
        }
        m.set(s - 1, s - 1, HALF);
        m.set(s - 1, s, QUARTER);
        m.set(s - 1, s + 1, QUARTER);
    }

    if (transcription->items[models - 1]->dwNumStates != 1)
        assertion("papModelTranscriptionList[dwNumModels - 1]->dwNumStates == 1", __LINE__);
    // This holds when a model of several states precedes the closing silence. With a pause in that
    // place, n - 4 would be a model's last state and hold HALF.
    if (m.get(n - 4, n - 4) != THIRD)
        assertion("pnNet->piTransition[dwNextToLastState][dwNextToLastState] == - INT_LOG_3", __LINE__);
    if (m.get(n - 4, n - 3) != THIRD)
        assertion("pnNet->piTransition[dwNextToLastState][dwLastState] == - INT_LOG_3", __LINE__);
    // Only the closing silence follows the last inner model, so the shares that pointed at the
    // final state are folded into the step to n - 2: 1/6 + 1/6 gives 1/3 and 1/4 + 1/4 gives 1/2.
    // The final state is then entered from the closing silence alone.
    m.set(n - 4, n - 2, THIRD);
    m.set(n - 4, n - 1, TRNET_NO_TRANSITION);
    m.set(n - 3, n - 3, HALF);
    m.set(n - 3, n - 2, HALF);
    m.set(n - 3, n - 1, TRNET_NO_TRANSITION);
    m.set(n - 2, n - 2, STAY_SILENCE);
    m.set(n - 2, n - 1, TENTH);
    // Removes the self transition left by the three-way band, so the final state has no way out.
    m.set(n - 1, n - 1, TRNET_NO_TRANSITION);
}

} // namespace

// Overwrites the pointers without releasing them, so it suits a fresh network or one whose tables
// were just freed. TRNET_build starts with it too, which means a filled network has to go through
// TRNET_free before it is built again.
RECOG_STATUS TRNET_init(TRNET_NETWORK* network) {
    if (network == nullptr)
        return RECOG_FAILURE;
    network->dwStateCount = 0;
    network->paStates = nullptr;
    network->piTransition = nullptr;
    return RECOG_SUCCESS;
}

RECOG_STATUS TRNET_free(TRNET_NETWORK* network) {
    if (network == nullptr)
        return RECOG_SUCCESS;
    SYSMEM_free(network->paStates);
    FEMATH_free2d(reinterpret_cast<void**>(network->piTransition));
    return TRNET_init(network);
}

// Compares addresses, not names, so another model object with the same name is not a match.
int32_t TRNET_findModelIndex(const MODEL_WORD_MODEL* model, const MODEL_LIST* pool) {
    if (model == nullptr || pool == nullptr)
        return -1;
    for (uint32_t i = 0; i < pool->u32Count; ++i)
        if (pool->items[i] == model)
            return static_cast<int32_t>(i);
    return -1;
}

RECOG_STATUS TRNET_build(const MODEL_LIST* transcription, const MODEL_LIST* pool, TRNET_NETWORK* network) {
    if (network == nullptr)
        return RECOG_FAILURE;
    TRNET_init(network);
    if (transcription == nullptr || pool == nullptr || transcription->u32Count == 0)
        return RECOG_FAILURE;
    // Starts at 1 for the final state. The sum is kept in 64 bits so that a total beyond 32 bits
    // is noticed before it is narrowed to n.
    uint64_t states = 1;
    for (uint32_t k = 0; k < transcription->u32Count; ++k) {
        const MODEL_WORD_MODEL* model = transcription->items[k];
        if (model == nullptr) {
            assertion("papModelTranscriptionList[dwModel] != NULL", __LINE__);
            return RECOG_FAILURE;
        }
        // A model without states would fold its neighbours' transitions onto each other.
        if (model->dwNumStates == 0) {
            assertion("papModelTranscriptionList[dwModel]->dwNumStates > 0", __LINE__);
            return RECOG_BUFFER_OVERRUN;
        }
        states += model->dwNumStates;
        if (states > UINT32_MAX)
            return RECOG_OUT_OF_MEMORY;
    }
    const uint32_t n = static_cast<uint32_t>(states);
    network->paStates = static_cast<TRNET_STATE*>(SYSMEM_calloc(n, sizeof(TRNET_STATE)));
    network->piTransition = reinterpret_cast<int32_t**>(FEMATH_alloc2d(n, n, sizeof(int32_t)));
    if (network->paStates == nullptr || network->piTransition == nullptr) {
        TRNET_free(network);
        return RECOG_OUT_OF_MEMORY;
    }
    network->dwStateCount = n;
    fillTransitions(transcription, Matrix{network->piTransition, n});

    // Every model must be in the pool: a state whose model index is unknown could not be
    // accumulated, so any failed lookup fails the build.
    RECOG_STATUS result = RECOG_SUCCESS;
    uint32_t state = 0;
    // A failed lookup does not end the loop, so each missing model is reported and the status of
    // the last failure is the one returned. The loop fills n - 1 entries; the final state's entry
    // keeps the zeros from the allocation.
    for (uint32_t k = 0; k < transcription->u32Count; ++k) {
        MODEL_WORD_MODEL* model = transcription->items[k];
        uint32_t index = 0;
        const RECOG_STATUS status = MODEL_getModelIndex(pool, model, &index);
        if (status != RECOG_SUCCESS) {
            assertion("returnVal == RECOG_SUCCESS", __LINE__);
            result = status;
        }
        for (uint32_t i = 0; i < model->dwNumStates; ++i)
            network->paStates[state++] = TRNET_STATE{index, model, i};
    }
    if (result != RECOG_SUCCESS)
        TRNET_free(network);
    return result;
}
