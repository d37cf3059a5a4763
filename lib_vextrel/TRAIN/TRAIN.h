// Training runs on the "TRAIN" thread (node "V_TRAIN") and the user-data thread ("USERDATA") that
// turns the recognizer's user and adaptation events into template-send requests.
#pragma once

#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <chrono>
#include <stdint.h>

extern "C" {

enum {
    PMS_RECOG_TRAINING_DONE = 14001, // result (uint32), then 1 byte: 1 unless an all-words run
    PMS_MSG_TRAINING_ABORT = 14002,  // no data, to "V_TRAIN"
};
// Results carried by 14001.
enum {
    TRAIN_RESULT_TRAINED = 0,
    TRAIN_RESULT_FAILED = 1,
    TRAIN_RESULT_ABORTED = 2,
    TRAIN_RESULT_TIMED_OUT = 3,
};

// Offsets in a recognizer event message (20000: the event number, then the event's data): a
// 32-bit field (a progress kind, an utterance's state), a 32-bit value (a progress percentage),
// the display text of a prompt, the path of a new user file (after its 32-bit operator field) and
// the delete flag of a new user-data file (after its 128-byte path).
enum {
    RECOG_EVENT_FIELD_OFFSET = 4,
    RECOG_EVENT_VALUE_OFFSET = 8,
    RECOG_EVENT_PROMPT_OFFSET = 4,
    RECOG_EVENT_TEXT_OFFSET = 8,
    RECOG_EVENT_DELETE_FLAG_OFFSET = 136,
};

// Word index and UTF-8 word text; true to train the word.
typedef bool (*TRAIN_SELECT_CALLBACK)(int32_t index, const char* word);

// 0 when the "V_TRAIN" node came up, -100 otherwise. replyNode 0xFFFE: the caller's node.
int32_t TRAIN_trainStart(uint16_t replyNode, uint32_t word, bool all, TRAIN_SELECT_CALLBACK select,
                         bool oneShot);
int32_t TRAIN_trainStartAll(uint16_t replyNode);
// word: the word's position in the recognizer's active vocabulary (TRAIN_vocabWordPosition).
int32_t TRAIN_trainStartWord(uint32_t word, uint16_t replyNode);
int32_t TRAIN_trainStartWithCallback(uint16_t replyNode);
// Stops a running training run and waits, bounded, for the thread's node to go: 0 gone (or none
// running), -99 still there after the bound, -100 when 14002 could not be sent.
int32_t TRAIN_trainAbort(void);
bool TRAIN_isTrainingActive(void);
bool TRAIN_selectDigitWords(int32_t index, const char* word);

// A word's position in the vocabulary, from 1; 0 when it is not there.
uint32_t TRAIN_vocabWordPosition(RECOG_VOCAB vocab, RECOG_WORD word);
// The word at that position; null when there is none.
RECOG_WORD TRAIN_vocabWordAt(RECOG_VOCAB vocab, uint32_t position);

// 0 when the "User Data" thread is up, -100 otherwise.
int32_t USERDATA_startup(void);
// Wakes the "User Data" thread to end and waits, bounded, until it has: true when none runs.
bool USERDATA_shutdown(uint32_t timeoutMs);

} // extern "C"

namespace Vextrel::Train {
// The bound of TRAIN_trainAbort's wait for "V_TRAIN" to go (default 10 s).
void setAbortBound(std::chrono::milliseconds bound);
} // namespace Vextrel::Train
