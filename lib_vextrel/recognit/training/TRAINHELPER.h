// The training helper thread: the choice of the next repetition and batch, the batches trained
// while recording goes on, the final training and the hand-over of the trained models.
#pragma once

#include "lib_vextrel/recognit/training/TRAIN.h"

#include <stdint.h>

// Messages of the helper queue (at most 8 bytes of data).
enum : uint16_t {
    RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING = 25000,
    RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE = 25001,
    RECOG_TRAIN_HELPER_SYSMSG_ABORT = 25002,
    RECOG_TRAIN_HELPER_SYSMSG_EXIT = 25003,
};

inline constexpr const char* RECOG_TRAIN_HELPER_QUEUE_NAME = "RECOG_TRAIN_HELPER";
inline constexpr uint16_t TRAIN_HELPER_QUEUE_MESSAGE_SIZE = 8;

// Sets the current prompt and repetition, or clears both when nothing is left to record.
void TRAIN_selectNextRepetition(RECOG_HANDLE hRecog);
// Hands the finished batch to the helper when it qualifies, then chooses the next batch; true
// when a batch was chosen.
bool TRAIN_selectNextBatch(RECOG_HANDLE hRecog);
// Reports the start of computation and hands what is recorded to the helper: 0; 1 when a message
// could not be sent; or the status of the failed event report (nothing sent then).
RECOG_STATUS TRAIN_startFinalTraining(RECOG_HANDLE hRecog);
// The helper thread's body (argument: the recognizer handle); 0 on success.
uint32_t TRAIN_helperMain(void* argument);
// Trains count word prompts from first for the operator and reports the new models.
RECOG_STATUS TRAIN_helperCallTrainModels(RECOG_HANDLE hRecog, RECOG_USER user, TRAIN_PROMPT* first,
                                         uint16_t count);
