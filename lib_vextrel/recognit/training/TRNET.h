// The training network of one transcription: the states of its models in sequence with a final
// non-emitting state, and the fixed left-to-right transition log probabilities between them.
#pragma once

#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/models/MODEL.h"

#include <stdint.h>

// A transition that does not exist.
#define TRNET_NO_TRANSITION 0x7FFF

// One network state: its model, the model's index in the pool and the state within the model.
// The final state's entry is all zero.
struct TRNET_STATE {
    uint32_t dwModelIndex;
    MODEL_WORD_MODEL* pModel;
    uint32_t dwStateIndex;
};

// dwStateCount = 1 + the states of the transcription's models. piTransition[from][to] holds log
// values (TRNET_NO_TRANSITION where there is none), all rows in one block.
struct TRNET_NETWORK {
    uint32_t dwStateCount;
    TRNET_STATE* paStates;
    int32_t** piTransition;
};

// An empty network.
RECOG_STATUS TRNET_init(TRNET_NETWORK* network);
// The network of the transcription (first and last model one-state silences), the models' pool
// indexes from pool. 5 on memory failure; when a model is not in the pool an assertion reports it
// and the status of the last lookup is returned. On any failure the network is freed.
RECOG_STATUS TRNET_build(const MODEL_LIST* transcription, const MODEL_LIST* pool, TRNET_NETWORK* network);
// Frees the tables; the network is left empty.
RECOG_STATUS TRNET_free(TRNET_NETWORK* network);
// The model's index in the pool, -1 when absent.
int32_t TRNET_findModelIndex(const MODEL_WORD_MODEL* model, const MODEL_LIST* pool);
