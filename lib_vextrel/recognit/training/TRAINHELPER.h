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
// The helper thread's body (argument: the recognizer handle): works the helper queue's messages
// until RECOG_TRAIN_HELPER_SYSMSG_EXIT, then disconnects the helper queue; 0 on success.
uint32_t TRAIN_helperMain(void* argument);
// Trains count word prompts from first for the operator and hands the new models over.
RECOG_STATUS TRAIN_helperCallTrainModels(RECOG_HANDLE hRecog, RECOG_USER user, TRAIN_PROMPT* first,
                                         uint16_t count);

// The data of RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING. A prompt's address and the count do not
// fit the 8-byte message on a 64-bit build, so the first prompt goes by its 1-based position in
// the prompt list, whose order does not change while a training runs.
struct TRAIN_HELPER_START_DATA {
    uint32_t firstPosition;
    uint16_t count;
};
static_assert(sizeof(TRAIN_HELPER_START_DATA) <= TRAIN_HELPER_QUEUE_MESSAGE_SIZE);

// The data of RECOG_EVENT_USER_NEW_MODEL in the event data buffer: a 32-bit operator field (the
// terminal reads the text behind it at a fixed offset), the model file path, the model name.
inline constexpr uint32_t TRAIN_EVENT_OPERATOR_SIZE = 4;
inline constexpr uint32_t TRAIN_NEW_MODEL_PATH_SIZE = 149;
inline constexpr uint32_t TRAIN_NEW_MODEL_NAME_SIZE = 80;
inline constexpr uint32_t TRAIN_NEW_MODEL_PATH_OFFSET = TRAIN_EVENT_OPERATOR_SIZE;
inline constexpr uint32_t TRAIN_NEW_MODEL_NAME_OFFSET =
    TRAIN_NEW_MODEL_PATH_OFFSET + TRAIN_NEW_MODEL_PATH_SIZE;
// The diagnostic event carrying the path of each new model file.
inline constexpr uint16_t TRAIN_NEW_MODEL_DIAGNOSTIC_EVENT = 0x106;

// What follows a trainer run of count word prompts from first: with trainerStatus 0 each new
// model's report is queued for the end of the training (TRAIN_helperCommitModels), its words'
// error statistics reset and its prompt marked trained (and the utterance files deleted when the
// training deletes them); any failure other than a file open or read error reports the
// training's failure (a memory failure first deletes the stored utterance files when they are
// deleted and not sent to the host). The status of the run, or of the first failed report.
RECOG_STATUS TRAIN_helperHandOverModels(RECOG_HANDLE hRecog, RECOG_USER user, TRAIN_PROMPT* first,
                                        uint16_t count, RECOG_STATUS trainerStatus);
// The end of a training (done, aborted or the helper's exit): the model files of its trainer runs
// are put in place as one set (models/MODELSET.h), then their reports sent. A set that cannot be
// put in place is error 0x20018 and the training's failure, with no reports.
RECOG_STATUS TRAIN_helperCommitModels(RECOG_HANDLE hRecog);
