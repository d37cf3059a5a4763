// The word-model trainer: estimates the word models of a run of prompts from their stored
// utterances and scores them.
#pragma once

#include "lib_vextrel/recognit/training/TRAIN.h"

#include <stdint.h>

// 0; 1 bad arguments or a failed step without a status of its own; 5 memory; 14 a prompt word
// missing from the dictionary; 33 when an abort was requested; else the failing step's status.
RECOG_STATUS TRTRAINER_trainModels(RECOG_HANDLE hRecog, const char* operatorDirectory, TRAIN_PROMPT* first,
                                   uint16_t count, MODEL_WORD_MODEL* silenceModel);
// 33 when the next message waiting in the queue is abortType (left in the queue), else 0; 1 when
// the queue cannot be looked at.
RECOG_STATUS TRTRAINER_checkAbort(uint16_t queueId, uint16_t abortType);
