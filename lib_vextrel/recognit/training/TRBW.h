// Baum-Welch passes of the trainer: the accumulation buffers of the models being trained and the
// banded forward-backward pass over one utterance in the integer log domain.
#pragma once

#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/training/TRESTIMATE.h"
#include "lib_vextrel/recognit/training/TRNET.h"

#include <stdint.h>

// A value of the observation cache or scratch row not yet computed.
#define TRBW_NOT_COMPUTED ((int32_t)0x7FFFFFFF)

// One state's accumulated counts: per stream one log value per codeword, and the occupancy total.
struct TRBW_STATE_COUNTS {
    LOGMATH_LOG_VALUE* aps32Counts[MODEL_NUM_STREAMS];
    LOGMATH_LOG_VALUE s32Total;
};

// The counts of one model; paStates holds dwNumStates records, the count arrays lie in one block.
struct TRBW_MODEL_BUFFER {
    uint32_t dwNumStates;
    uint32_t adwNumCodewords[MODEL_NUM_STREAMS];
    TRBW_STATE_COUNTS* paStates;
};

// One slot per model of the pool: its buffer (null unless in use), its in-use byte and its update
// type (TRAIN_TYPE_NONE when made; the trainer sets them).
struct TRBW_POOL {
    uint32_t dwNumModels;
    TRBW_MODEL_BUFFER** papBuffers;
    uint8_t* pbInUse;
    TRAIN_UPDATE_TYPE* paeUpdateType;
};

// The forward-backward buffers of the training record: alpha, beta and the observation cache,
// each [state][frame], and one scratch value per state; their capacity in states and frames.
struct TRBW_BUFFERS {
    uint32_t dwStateCapacity;
    uint32_t dwFrameCapacity;
    int32_t** ppAlpha;
    int32_t** ppBeta;
    int32_t** ppObservation;
    int32_t* pScratch;
    // Per state of the network of the pass: the lowest state with a transition into it and the
    // highest state it has a transition to.
    uint32_t* pFirstSource;
    uint32_t* pLastTarget;
};

// An empty pool record.
RECOG_STATUS TRBW_initPool(TRBW_POOL* accumulation);
// A buffer for every model of pool whose inUse byte is set (inUse: one byte per pool model; null
// marks none), all counts minus infinity. 5 on memory failure (everything freed), 1 on bad
// arguments.
RECOG_STATUS TRBW_createPool(const MODEL_LIST* pool, TRBW_POOL* accumulation, const uint8_t* inUse);
// Every count back to minus infinity.
RECOG_STATUS TRBW_resetPool(TRBW_POOL* accumulation);
// Frees the buffers and the slot arrays; the record is left empty.
RECOG_STATUS TRBW_freePool(TRBW_POOL* accumulation);

// One forward-backward pass of the utterance through the network, its state occupancies and
// codeword counts added to the accumulation buffers; *logLikelihood is the utterance's natural
// log-likelihood. 5 when the forward-backward buffers cannot be had, 18 when a network state's
// model has no accumulation buffer, RECOG_NO_ALIGNMENT when no path exists, 1 on bad arguments.
RECOG_STATUS TRAIN_updateBuffer(const TRNET_NETWORK* network, const TRAIN_VQ_UTTERANCE* utterance,
                                TRBW_POOL* accumulation, float* logLikelihood, TRAIN_SYSTEM* train);
// Frees the training record's forward-backward buffers (end or abort of a training, shutdown).
RECOG_STATUS TRBW_freeBuffers(TRAIN_SYSTEM* train);
