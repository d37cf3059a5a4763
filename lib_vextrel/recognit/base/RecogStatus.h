// The status every RECOG_ function returns, one numbering for the whole engine.
#pragma once

#include <stdint.h>

typedef uint32_t RECOG_STATUS;

enum : RECOG_STATUS {
    RECOG_SUCCESS = 0,
    RECOG_FAILURE = 1,
    RECOG_INVALID_PARAMETER = 2,
    RECOG_FILE_OPEN_ERROR = 3,
    RECOG_FILE_READ_ERROR = 4,
    RECOG_OUT_OF_MEMORY = 5,
    // A model or file name of 149 bytes or more.
    RECOG_NAME_TOO_LONG = 6,
    RECOG_NOT_INITIALIZED = 7,
    RECOG_END_OF_LIST = 10,
    RECOG_WORD_EXISTS = 13,
    RECOG_WORD_NOT_FOUND = 14,
    RECOG_NO_MORE_NAMES = 16,
    RECOG_MODEL_FILE_ERROR = 17,
    // A buffer read past its end, or a model record whose checksum differs.
    RECOG_BUFFER_OVERRUN = 18,
    // A training pass found no path through the network in the utterance (too few frames, or
    // none): nothing was accumulated. The trainer skips the utterance.
    RECOG_NO_ALIGNMENT = 19,
    RECOG_NO_EVENT = 20,
    RECOG_CALLBACK_ACTIVE = 21,
    RECOG_NO_CALLBACK = 22,
    RECOG_EVENT_CLASS_TAKEN = 23,
    RECOG_EVENT_CLASS_NOT_REGISTERED = 24,
    RECOG_UNTRAINED_WORDS = 25,
    RECOG_BUSY_TRAINING = 26,
    RECOG_NOTHING_TO_TRAIN = 27,
    RECOG_BUSY_NOISE_SAMPLING = 29,
    RECOG_BUSY_RECOGNIZING = 30,
    RECOG_MODEL_CODEBOOK_MISMATCH = 31,
    RECOG_INVALID_MODEL_FILE_TYPE = 32,
    RECOG_TRAINING_ABORTED = 33,
};
