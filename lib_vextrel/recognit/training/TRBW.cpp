// Baum-Welch passes: accumulation buffers per trained model and the banded forward-backward pass
// of one utterance through a training network, all in the integer log domain.
#include "lib_vextrel/recognit/training/TRBW.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"

#include <stdlib.h>

namespace {

constexpr const char* SOURCE = "TRbw";
// Tests against this use <= rather than ==, so a sum that has run below it still counts as
// probability zero. Plain 0 is the log of 1, which is why zeroed memory can't stand in for empty
// counts.
constexpr int32_t MINUS_INF = LOGMATH_MINUS_INFINITY;
// Capacity added beyond what a pass needs when the buffers grow.
constexpr uint32_t CAPACITY_MARGIN = 50;
// States computed ahead of the highest reached one (forward) and behind the lowest (backward).
constexpr uint32_t FORWARD_BAND = 5;
// Both bands reach four states per frame: the forward bound is exclusive (highest + 5 stops at
// highest + 4), the backward one inclusive (lowest - 4). Changing one without the other makes the
// two likelihood estimates sum over different paths.
constexpr uint32_t BACKWARD_BAND = 4;
// Largest difference of the two likelihood estimates that is not worth a warning.
constexpr int32_t LIKELIHOOD_TOLERANCE = 50;
// Bytes of one stream in a VQ frame: three pairs of codeword index and weight.
constexpr uint32_t STREAM_BYTES = 2 * NUM_VQS_PER_FRAME;

// Callers hand in their own __LINE__, so the reported line is that of the failed test. Each call
// is followed by a return, so the caller doesn't rely on the assertion to stop the run.
void assertion(const char* text, int line) {
    DidaruzuDovodoro::OSIL::OSIL_Assert(text, SOURCE, line);
}

// Accepts null and a half-built buffer, since allocModelBuffer uses it to clean up after itself.
void freeModelBuffer(TRBW_MODEL_BUFFER* buffer) {
    if (buffer == nullptr)
        return;
    // The count arrays of all states are one block whose start is held by state 0, stream 0. It
    // has to be released before paStates, which holds the only pointer to it.
    if (buffer->paStates != nullptr)
        SYSMEM_free(buffer->paStates[0].aps32Counts[0]);
    SYSMEM_free(buffer->paStates);
    SYSMEM_free(buffer);
}

// Sets the counts to log zero in place and keeps the allocation, so the same buffer serves one
// training iteration after another. Relies on dwNumStates and adwNumCodewords describing exactly
// what was allocated.
void clearModelBuffer(TRBW_MODEL_BUFFER* buffer) {
    for (uint32_t i = 0; i < buffer->dwNumStates; ++i) {
        TRBW_STATE_COUNTS& state = buffer->paStates[i];
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < buffer->adwNumCodewords[s]; ++k)
                state.aps32Counts[s][k] = MINUS_INF;
        state.s32Total = MINUS_INF;
    }
}

// Returns null only on memory failure. A model without states yields a valid buffer with
// dwNumStates 0 and null paStates, which the clear and free helpers both handle.
TRBW_MODEL_BUFFER* allocModelBuffer(const MODEL_WORD_MODEL* model) {
    auto* buffer = static_cast<TRBW_MODEL_BUFFER*>(SYSMEM_calloc(1, sizeof(TRBW_MODEL_BUFFER)));
    if (buffer == nullptr)
        return nullptr;
    // Codewords of all streams together, the number of log values one state needs. With streams of
    // 4 and 6 codewords and 3 states, the block holds 3 * 10 = 30 values.
    size_t perState = 0;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        buffer->adwNumCodewords[s] = model->adwNumCodewords[s];
        perState += model->adwNumCodewords[s];
    }
    const uint32_t states = model->dwNumStates;
    if (states == 0)
        return buffer;
    buffer->paStates = static_cast<TRBW_STATE_COUNTS*>(SYSMEM_calloc(states, sizeof(TRBW_STATE_COUNTS)));
    if (buffer->paStates == nullptr) {
        freeModelBuffer(buffer);
        return nullptr;
    }
    // At least one element is requested even when no stream has codewords, so a null result can
    // only mean that memory ran out.
    auto* counts = static_cast<LOGMATH_LOG_VALUE*>(
        SYSMEM_calloc(perState > 0 ? states * perState : 1, sizeof(LOGMATH_LOG_VALUE)));
    if (counts == nullptr) {
        freeModelBuffer(buffer);
        return nullptr;
    }
    // Set only once both allocations exist, because clearModelBuffer trusts it as the number of
    // usable state records.
    buffer->dwNumStates = states;
    // Deals the block out in order, state by state and stream by stream. State 0, stream 0
    // therefore receives the start of the block, which freeModelBuffer depends on.
    for (uint32_t i = 0; i < states; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            buffer->paStates[i].aps32Counts[s] = counts;
            counts += buffer->adwNumCodewords[s];
        }
    // The zeros from calloc would read as probability 1 in the log domain, so the counts must be
    // set to minus infinity before anything is added.
    clearModelBuffer(buffer);
    return buffer;
}

// Releases the arrays but not the record, and resets it to empty. The capacities drop to 0 too, so
// the next ensureCapacity allocates afresh.
void freeBufferArrays(TRBW_BUFFERS* buffers) {
    FEMATH_free2d(reinterpret_cast<void**>(buffers->ppAlpha));
    FEMATH_free2d(reinterpret_cast<void**>(buffers->ppBeta));
    FEMATH_free2d(reinterpret_cast<void**>(buffers->ppObservation));
    SYSMEM_free(buffers->pScratch);
    SYSMEM_free(buffers->pFirstSource);
    SYSMEM_free(buffers->pLastTarget);
    *buffers = TRBW_BUFFERS{};
}

// Grows the training record's buffers to hold states x frames; 5 when they cannot be had.
RECOG_STATUS ensureCapacity(TRAIN_SYSTEM* train, uint32_t states, uint32_t frames) {
    if (train->baumWelch == nullptr) {
        train->baumWelch = static_cast<TRBW_BUFFERS*>(SYSMEM_calloc(1, sizeof(TRBW_BUFFERS)));
        if (train->baumWelch == nullptr) {
            FLDBUG_printfA("TRAIN_updateBuffer - Failed to allocate new buffers!");
            return RECOG_OUT_OF_MEMORY;
        }
    }
    TRBW_BUFFERS* buffers = train->baumWelch;
    // The comparison is strict, so a request equal to the capacity also grows the buffers.
    // Starting empty, 10 states by 100 frames gives 60 by 150; 59 states still fit afterwards, 60
    // do not.
    if (states < buffers->dwStateCapacity && frames < buffers->dwFrameCapacity)
        return RECOG_SUCCESS;
    // Widened to 64 bits so that adding the margin can't wrap; sizes beyond 32 bits are turned
    // down below.
    const uint64_t wantStates = static_cast<uint64_t>(states) + CAPACITY_MARGIN;
    const uint64_t wantFrames = static_cast<uint64_t>(frames) + CAPACITY_MARGIN;
    // Neither dimension ever shrinks: if only the states outgrow their capacity, the frame
    // capacity stays at least as large as it was. Both values must be taken before
    // freeBufferArrays zeroes the capacities.
    const uint64_t newStates = wantStates > buffers->dwStateCapacity ? wantStates : buffers->dwStateCapacity;
    const uint64_t newFrames = wantFrames > buffers->dwFrameCapacity ? wantFrames : buffers->dwFrameCapacity;
    // The old arrays go before the new ones are requested, which keeps peak memory down. Their
    // contents are lost, which does no harm because each pass clears the buffers before using
    // them.
    freeBufferArrays(buffers);
    if (newStates <= UINT32_MAX && newFrames <= UINT32_MAX) {
        if (train->printLevel > 0)
            FLDBUG_printfA("TRAIN_updateBuffer - New size - {} states, {} frames", newStates, newFrames);
        buffers->ppAlpha = reinterpret_cast<int32_t**>(FEMATH_alloc2d(newStates, newFrames, sizeof(int32_t)));
        if (buffers->ppAlpha != nullptr)
            buffers->ppBeta =
                reinterpret_cast<int32_t**>(FEMATH_alloc2d(newStates, newFrames, sizeof(int32_t)));
        if (buffers->ppBeta != nullptr)
            buffers->ppObservation =
                reinterpret_cast<int32_t**>(FEMATH_alloc2d(newStates, newFrames, sizeof(int32_t)));
        // Each allocation is tried only if the one before it succeeded, so a failure or an
        // oversized request leaves pScratch null. The single test after this block therefore
        // covers every failure.
        if (buffers->ppObservation != nullptr) {
            buffers->pScratch = static_cast<int32_t*>(SYSMEM_calloc(newStates, sizeof(int32_t)));
            buffers->pFirstSource = static_cast<uint32_t*>(SYSMEM_calloc(newStates, sizeof(uint32_t)));
            buffers->pLastTarget = static_cast<uint32_t*>(SYSMEM_calloc(newStates, sizeof(uint32_t)));
        }
    }
    if (buffers->pScratch == nullptr || buffers->pFirstSource == nullptr || buffers->pLastTarget == nullptr) {
        FLDBUG_printfA("TRAIN_updateBuffer - Failed to allocate new buffers!");
        // Drops whatever was obtained and leaves an empty record with zero capacity, so a later
        // call can try again.
        freeBufferArrays(buffers);
        return RECOG_OUT_OF_MEMORY;
    }
    buffers->dwStateCapacity = static_cast<uint32_t>(newStates);
    buffers->dwFrameCapacity = static_cast<uint32_t>(newFrames);
    return RECOG_SUCCESS;
}

// Clears the full capacity, not just the part this pass uses, treating each matrix as one
// contiguous block starting at row 0. The passes depend on it: forward() skips cells it can't
// reach and expects them to hold minus infinity, and observation() expects the not-computed mark.
void clearBuffers(TRBW_BUFFERS* buffers) {
    const size_t cells = static_cast<size_t>(buffers->dwStateCapacity) * buffers->dwFrameCapacity;
    int32_t* alpha = buffers->ppAlpha[0];
    int32_t* beta = buffers->ppBeta[0];
    int32_t* observation = buffers->ppObservation[0];
    for (size_t c = 0; c < cells; ++c) {
        alpha[c] = MINUS_INF;
        beta[c] = MINUS_INF;
        observation[c] = TRBW_NOT_COMPUTED;
    }
    for (uint32_t i = 0; i < buffers->dwStateCapacity; ++i)
        buffers->pScratch[i] = TRBW_NOT_COMPUTED;
}

// One pass over one utterance; the buffers are large enough and cleared.
class Pass {
public:
    // Only borrows the network, frames, buffers and weights, so they must outlive the pass. The
    // methods must run in the order findTransitionRanges, forward and backward, then the
    // likelihoods and accumulate.
    Pass(const TRNET_NETWORK* network, const TRAIN_VQ_UTTERANCE* utterance, TRBW_BUFFERS* buffers,
         const TRAIN_SYSTEM* train)
        : m_net(network), m_frames(utterance->ppu8Frames), m_numFrames(utterance->u16NumFrames),
          m_n(network->dwStateCount), m_b(buffers), m_weights(train->codewordWeights) {
        // Clamped to 1..NUM_VQS_PER_FRAME, so a setting of 0 uses the best codeword alone and too
        // large a setting can't read past a stream's pairs.
        const int32_t perObservation = train->codewordsPerObservation;
        m_numCodewords = perObservation < 1                   ? 1u
                         : perObservation > NUM_VQS_PER_FRAME ? NUM_VQS_PER_FRAME
                                                              : static_cast<uint32_t>(perObservation);
    }

    // Narrows the inner loops of both passes to the states that can matter. Only transitions to
    // the same or a higher state are looked at, so the network must be ordered left to right.
    void findTransitionRanges() {
        for (uint32_t j = 0; j < m_n; ++j) {
            m_b->pFirstSource[j] = j;
            m_b->pLastTarget[j] = j;
        }
        // Because i rises, the first hit for a target is its lowest source, and because j rises,
        // the last write is the highest target. With transitions 0 to 0, 0 to 2 and 1 to 2, state
        // 2 gets first source 0 and state 0 gets last target 2. A state without transitions keeps
        // itself as both.
        for (uint32_t i = 0; i < m_n; ++i)
            for (uint32_t j = i; j < m_n; ++j)
                if (m_net->piTransition[i][j] != TRNET_NO_TRANSITION) {
                    if (i < m_b->pFirstSource[j])
                        m_b->pFirstSource[j] = i;
                    m_b->pLastTarget[i] = j;
                }
    }

    // The codeword of rank k in stream s at frame t.
    int32_t codeword(uint32_t t, int s, uint32_t k) const {
        // Each pair holds the codeword first, so with three pairs per stream, stream 1 at rank 2
        // reads byte 1 * 6 + 4 = 10. The byte is taken as signed: 0xFF becomes -1, which
        // observation() rejects as out of range.
        return static_cast<int8_t>(m_frames[t][s * STREAM_BYTES + 2 * k]);
    }

    // b(j, t), cached; the final state emits nothing.
    int32_t observation(uint32_t j, uint32_t t) {
        // Tested before paStates is touched, so the final state needs no model. networkMatchesPool
        // leaves it unchecked for the same reason.
        if (j == m_n - 1)
            return 0;
        int32_t& cached = m_b->ppObservation[j][t];
        // One cache serves both directions, so backward() mostly finds what forward() has already
        // worked out.
        if (cached != TRBW_NOT_COMPUTED)
            return cached;
        const TRNET_STATE& state = m_net->paStates[j];
        const MODEL_STATE_ENTRY* pdf = state.pModel->paDistributions[state.dwStateIndex];
        int32_t sum = 0;
        // Codewords within a stream are alternatives, so their weighted probabilities are
        // log-added; streams are treated as independent, so their log values are summed. One
        // stream left at minus infinity rules out the whole observation.
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            int32_t stream = MINUS_INF;
            for (uint32_t k = 0; k < m_numCodewords; ++k) {
                const int32_t c = codeword(t, s, k);
                if (c < 0 || static_cast<uint32_t>(c) >= state.pModel->adwNumCodewords[s]) {
                    // Only noted here, so that the pass can run to its end. TRAIN_updateBuffer
                    // checks the flag before accumulate() uses codewords as indexes.
                    m_badCodeword = true;
                    continue;
                }
                // The models store costs, that is negated log probabilities, hence the minus sign.
                // The weight depends on the codeword's rank k and comes from the training record,
                // not from the frame.
                stream = LOGMATH_logAdd(
                    stream, LOGMATH_add(-static_cast<int32_t>(pdf->apStream[s][c]), m_weights[k]));
            }
            sum = LOGMATH_add(sum, stream);
        }
        cached = sum;
        return sum;
    }

    // Fills alpha[j][t], the log probability of the frames up to t along all paths that end in
    // state j. Computes only a band of states that widens as higher ones are reached.
    void forward() {
        int32_t** alpha = m_b->ppAlpha;
        // Every path starts in state 0; all other states keep minus infinity in frame 0.
        alpha[0][0] = observation(0, 0);
        uint32_t highest = 0;
        for (uint32_t t = 1; t < m_numFrames; ++t) {
            // Fixed for the frame before highest can move. With highest 0 and a large network,
            // states 0 to 4 are tried, and a transition leading further ahead isn't followed in
            // this frame.
            const uint32_t top = highest + FORWARD_BAND < m_n ? highest + FORWARD_BAND : m_n;
            for (uint32_t j = 0; j < top; ++j) {
                int32_t sum = MINUS_INF;
                // Sources are read from frame t - 1 only, so the order of j within a frame doesn't
                // matter.
                for (uint32_t i = m_b->pFirstSource[j]; i <= j; ++i) {
                    const int32_t transition = m_net->piTransition[i][j];
                    if (transition != TRNET_NO_TRANSITION && alpha[i][t - 1] > MINUS_INF)
                        sum = LOGMATH_logAdd(sum, LOGMATH_add(alpha[i][t - 1], transition));
                }
                // Leaves the cell at the minus infinity set by clearBuffers and spares the
                // observation, which is the costly part.
                if (sum <= MINUS_INF)
                    continue;
                alpha[j][t] = LOGMATH_add(sum, observation(j, t));
                if (alpha[j][t] > MINUS_INF && j > highest)
                    highest = j;
            }
        }
    }

    // Fills beta[i][t], the log probability of the frames after t given state i at t, going from
    // the last frame to the first in a band that moves down from the final state.
    void backward() {
        int32_t** beta = m_b->ppBeta;
        int32_t* c = m_b->pScratch;
        const uint32_t last = m_numFrames - 1;
        // A path must be in the final state at the last frame. All other states keep minus
        // infinity there, so a one-frame utterance never gets a finite beta in state 0.
        beta[m_n - 1][last] = 0;
        uint32_t lowest = m_n - 1;
        for (uint32_t t = last; t-- > 0;) {
            // The scratch row holds observation times beta for frame t + 1, shared by all sources
            // i of one frame. It must be reset for each t, or values of the previous frame would
            // be reused.
            for (uint32_t j = 0; j < m_n; ++j)
                c[j] = TRBW_NOT_COMPUTED;
            // With lowest at 19, states from 15 up are computed; near the start the bound stops at
            // 0 instead of wrapping.
            const uint32_t bottom = lowest > BACKWARD_BAND ? lowest - BACKWARD_BAND : 0;
            uint32_t lowestNow = m_n;
            for (uint32_t i = m_n; i-- > bottom;) {
                int32_t sum = MINUS_INF;
                // Runs from the highest target down to i itself; starting one above lets the
                // decrement in the test work with unsigned indexes.
                for (uint32_t j = m_b->pLastTarget[i] + 1; j-- > i;) {
                    const int32_t transition = m_net->piTransition[i][j];
                    if (transition == TRNET_NO_TRANSITION || beta[j][t + 1] <= MINUS_INF)
                        continue;
                    if (c[j] == TRBW_NOT_COMPUTED)
                        c[j] = j == m_n - 1 ? beta[j][t + 1]
                                            : LOGMATH_add(observation(j, t + 1), beta[j][t + 1]);
                    sum = LOGMATH_logAdd(sum, LOGMATH_add(transition, c[j]));
                }
                beta[i][t] = sum;
                // States are visited in falling order, so the last one stored is the lowest
                // reached.
                if (sum > MINUS_INF)
                    lowestNow = i;
            }
            // If no state was reached in this frame, the band stays where it was.
            if (lowestNow < m_n)
                lowest = lowestNow;
        }
    }

    // Since every path starts in state 0, its first cell alone covers the whole utterance.
    // finalLikelihood() takes the same sum at the far end, where every path finishes, so the two
    // should agree up to rounding and what the bands cut off.
    int32_t likelihood() const { return LOGMATH_add(m_b->ppAlpha[0][0], m_b->ppBeta[0][0]); }
    int32_t finalLikelihood() const {
        return LOGMATH_add(m_b->ppAlpha[m_n - 1][m_numFrames - 1], m_b->ppBeta[m_n - 1][m_numFrames - 1]);
    }

    // Adds each state's share of every frame to the counts. Network states that name the same
    // model and model state add to the same record, so repeated units pool their evidence.
    void accumulate(TRBW_POOL* accumulation, int32_t total) {
        for (uint32_t i = 0; i + 1 < m_n; ++i) {
            const TRNET_STATE& state = m_net->paStates[i];
            TRBW_STATE_COUNTS& counts =
                accumulation->papBuffers[state.dwModelIndex]->paStates[state.dwStateIndex];
            for (uint32_t t = 0; t < m_numFrames; ++t) {
                const int32_t gamma = LOGMATH_add(m_b->ppAlpha[i][t], m_b->ppBeta[i][t]);
                if (gamma <= MINUS_INF)
                    continue;
                // Dividing by the utterance's likelihood turns the joint value into a posterior,
                // so long and short utterances weigh alike per frame. A gamma of -500 with a total
                // of -400 gives a share of -100.
                const int32_t share = LOGMATH_add(gamma, -total);
                for (uint32_t k = 0; k < m_numCodewords; ++k) {
                    const int32_t g = LOGMATH_add(share, m_weights[k]);
                    if (g <= MINUS_INF)
                        continue;
                    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
                        // The codeword is used as an index without a test. A finite gamma needs a
                        // finite alpha, so observation() has already checked it against the
                        // model's count, and networkMatchesPool has ensured that the buffer has at
                        // least as many.
                        int32_t& count = counts.aps32Counts[s][codeword(t, s, k)];
                        count = LOGMATH_logAdd(count, g);
                    }
                }
                // Added once per frame, not per stream or codeword, so it is the common
                // denominator by which TRNORM_countsToPdfs divides the counts of every stream.
                counts.s32Total = LOGMATH_logAdd(counts.s32Total, share);
            }
        }
    }

    bool badCodeword() const { return m_badCodeword; }

private:
    const TRNET_NETWORK* m_net;
    uint8_t** m_frames;
    uint32_t m_numFrames;
    uint32_t m_n;
    TRBW_BUFFERS* m_b;
    const LOGMATH_LOG_VALUE* m_weights;
    uint32_t m_numCodewords = NUM_VQS_PER_FRAME;
    bool m_badCodeword = false;
};

// Every emitting state's model must have distributions and an accumulation buffer of its shape.
bool networkMatchesPool(const TRNET_NETWORK* network, const TRBW_POOL* accumulation) {
    for (uint32_t i = 0; i + 1 < network->dwStateCount; ++i) {
        const TRNET_STATE& state = network->paStates[i];
        const MODEL_WORD_MODEL* model = state.pModel;
        if (model == nullptr || model->paDistributions == nullptr ||
            state.dwStateIndex >= model->dwNumStates || state.dwModelIndex >= accumulation->dwNumModels)
            return false;
        // The model index has been checked against the pool size just above. A slot is null when
        // its model wasn't marked in use at TRBW_createPool, and such a network is refused before
        // any count changes.
        const TRBW_MODEL_BUFFER* buffer = accumulation->papBuffers[state.dwModelIndex];
        if (buffer == nullptr || state.dwStateIndex >= buffer->dwNumStates)
            return false;
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            if (buffer->adwNumCodewords[s] < model->adwNumCodewords[s])
                return false;
    }
    return true;
}

} // namespace

// Overwrites the pointers without freeing them, so a record that still owns buffers must go
// through TRBW_freePool first.
RECOG_STATUS TRBW_initPool(TRBW_POOL* accumulation) {
    if (accumulation == nullptr)
        return RECOG_FAILURE;
    *accumulation = TRBW_POOL{};
    return RECOG_SUCCESS;
}

// Also serves as the cleanup of a half-finished TRBW_createPool: slots not yet filled are null and
// are passed over. It can be called again, since the record ends up empty.
RECOG_STATUS TRBW_freePool(TRBW_POOL* accumulation) {
    if (accumulation == nullptr)
        return RECOG_SUCCESS;
    if (accumulation->papBuffers != nullptr)
        for (uint32_t i = 0; i < accumulation->dwNumModels; ++i)
            freeModelBuffer(accumulation->papBuffers[i]);
    SYSMEM_free(accumulation->papBuffers);
    SYSMEM_free(accumulation->pbInUse);
    SYSMEM_free(accumulation->paeUpdateType);
    return TRBW_initPool(accumulation);
}

RECOG_STATUS TRBW_createPool(const MODEL_LIST* pool, TRBW_POOL* accumulation, const uint8_t* inUse) {
    if (accumulation == nullptr)
        return RECOG_FAILURE;
    TRBW_initPool(accumulation);
    if (pool == nullptr)
        return RECOG_FAILURE;
    const uint32_t count = pool->u32Count;
    // An empty pool still gets one slot, so a null array can only mean that memory ran out.
    const size_t slots = count > 0 ? count : 1;
    accumulation->papBuffers =
        static_cast<TRBW_MODEL_BUFFER**>(SYSMEM_calloc(slots, sizeof(TRBW_MODEL_BUFFER*)));
    accumulation->pbInUse = static_cast<uint8_t*>(SYSMEM_calloc(slots, sizeof(uint8_t)));
    accumulation->paeUpdateType =
        static_cast<TRAIN_UPDATE_TYPE*>(SYSMEM_calloc(slots, sizeof(TRAIN_UPDATE_TYPE)));
    if (accumulation->papBuffers == nullptr || accumulation->pbInUse == nullptr ||
        accumulation->paeUpdateType == nullptr) {
        TRBW_freePool(accumulation);
        return RECOG_OUT_OF_MEMORY;
    }
    // Set before the buffers are made, so that on a failure halfway TRBW_freePool finds and
    // releases those already allocated.
    accumulation->dwNumModels = count;
    for (uint32_t i = 0; i < count; ++i) {
        accumulation->paeUpdateType[i] = TRAIN_TYPE_NONE;
        // The slot stays null and its in-use byte 0; indexes keep matching those of the model
        // pool.
        if (inUse == nullptr || inUse[i] == 0 || pool->items[i] == nullptr)
            continue;
        accumulation->pbInUse[i] = 1;
        accumulation->papBuffers[i] = allocModelBuffer(pool->items[i]);
        if (accumulation->papBuffers[i] == nullptr) {
            TRBW_freePool(accumulation);
            return RECOG_OUT_OF_MEMORY;
        }
    }
    return RECOG_SUCCESS;
}

// Keeps the buffers, in-use bytes and update types and drops only the counts. Needed between
// iterations, because TRAIN_updateBuffer adds to whatever is there.
RECOG_STATUS TRBW_resetPool(TRBW_POOL* accumulation) {
    if (accumulation == nullptr)
        return RECOG_FAILURE;
    for (uint32_t i = 0; i < accumulation->dwNumModels; ++i)
        if (accumulation->papBuffers[i] != nullptr)
            clearModelBuffer(accumulation->papBuffers[i]);
    return RECOG_SUCCESS;
}

// Can be called repeatedly; clearing the pointer lets ensureCapacity build a new record when
// training starts again.
RECOG_STATUS TRBW_freeBuffers(TRAIN_SYSTEM* train) {
    if (train == nullptr || train->baumWelch == nullptr)
        return RECOG_SUCCESS;
    freeBufferArrays(train->baumWelch);
    SYSMEM_free(train->baumWelch);
    train->baumWelch = nullptr;
    return RECOG_SUCCESS;
}

// Checks come first, then the two passes, and the counts are touched last. Any return other than
// success therefore leaves the accumulation buffers as they were.
RECOG_STATUS TRAIN_updateBuffer(const TRNET_NETWORK* network, const TRAIN_VQ_UTTERANCE* utterance,
                                TRBW_POOL* accumulation, float* logLikelihood, TRAIN_SYSTEM* train) {
    // Written ahead of the checks, so the caller finds a defined value after an early return as
    // well.
    if (logLikelihood != nullptr)
        *logLikelihood = LOGMATH_toNaturalLog(MINUS_INF);
    if (network == nullptr || utterance == nullptr || accumulation == nullptr || logLikelihood == nullptr ||
        train == nullptr || network->dwStateCount < 2 || network->paStates == nullptr ||
        network->piTransition == nullptr ||
        (utterance->u16NumFrames > 0 && utterance->ppu8Frames == nullptr) ||
        utterance->u16NumStreams < MODEL_NUM_STREAMS)
        return RECOG_FAILURE;
    if (utterance->u16NumFrames == 0)
        return RECOG_NO_ALIGNMENT;
    const RECOG_STATUS status = ensureCapacity(train, network->dwStateCount, utterance->u16NumFrames);
    if (status != RECOG_SUCCESS)
        return status;
    if (!networkMatchesPool(network, accumulation)) {
        assertion("pAccumulationBuffer != NULL", __LINE__);
        return RECOG_BUFFER_OVERRUN;
    }
    clearBuffers(train->baumWelch);

    Pass pass(network, utterance, train->baumWelch, train);
    pass.findTransitionRanges();
    pass.forward();
    pass.backward();
    // Must precede accumulate(), which would otherwise index the counts with a codeword outside
    // the model.
    if (pass.badCodeword()) {
        assertion("s8Codeword >= 0 && s8Codeword < dwNumCodewords", __LINE__);
        return RECOG_BUFFER_OVERRUN;
    }
    const int32_t total = pass.likelihood();
    const int32_t atEnd = pass.finalLikelihood();
    // A difference is only reported; the pass still counts, normalized by the estimate from the
    // beginning.
    if (total > MINUS_INF && abs(LOGMATH_add(total, -atEnd)) > LIKELIHOOD_TOLERANCE)
        FLDBUG_printfA("WARNING: alpha * beta value differ by {} at the beginning {} and end {}.",
                       LOGMATH_add(total, -atEnd), total, atEnd);
    *logLikelihood = LOGMATH_toNaturalLog(total);
    if (total <= MINUS_INF)
        return RECOG_NO_ALIGNMENT;
    // Reached only with a finite total, which the normalization in accumulate() needs.
    pass.accumulate(accumulation, total);
    return RECOG_SUCCESS;
}
