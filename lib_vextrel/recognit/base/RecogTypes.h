// The engine's handle and the library state every stage reads: the one instance, its mode, the
// code page of word texts and the audio interface's confidence adjustment.
#pragma once

#include "lib_vextrel/recognit/base/RecogStatus.h"

#include <stdint.h>

// The instance record (RecogInstance.h).
struct RECOG_INSTANCE;
typedef RECOG_INSTANCE* RECOG_HANDLE;
#define RECOG_INVALID_HANDLE ((RECOG_HANDLE) nullptr)

// Recognizer modes (RECOG_getMode gives 0 when there is no instance).
enum : int32_t {
    RECOG_MODE_NONE = 0,
    RECOG_MODE_IDLE = 1,
    RECOG_MODE_TRAINING = 2,
    RECOG_MODE_RECOGNIZING = 3,
    RECOG_MODE_NOISE_SAMPLING = 4,
};

inline constexpr uint16_t RECOG_CODE_PAGE_1252 = 1252;
inline constexpr uint16_t RECOG_CODE_PAGE_UTF8 = 65001;

// The one instance of the library (null: none).
RECOG_HANDLE RECOG_getRecognizer(void);

// The code page of word texts: 1252 until set.
uint16_t RECOG_setCodePage(uint16_t codePage);
uint16_t RECOG_getCodePage(void);

// The audio interface's confidence adjustment, read by the decoder when a recognition starts.
float RECOG_getAudioInterfaceValue(void);
