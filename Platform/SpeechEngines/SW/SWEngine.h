// Interface of the SW engine ("eci.dll" with its language modules): handles, callback and the
// 22 entry points. Handles are pointer-sized; 8-bit text is code page 1252, Japanese text UTF-16.
#pragma once

#include <cstdint>

extern "C" {

typedef void* ECIHand;
typedef void* ECIDictHand;
typedef int ECIBool; // 0 false, else true

#define ECI_MSG_WAVEFORM 0 // value: samples written at the start of the output buffer
#define ECI_MSG_PHONEME 1
#define ECI_MSG_INDEX 2 // value: the index reached
#define ECI_MSG_PHONEME_INDEX 3
#define ECI_MSG_WORD_INDEX 4

#define ECI_PARAM_INPUT_TYPE 1
#define ECI_PARAM_NUMBER_MODE 10

#define ECI_VOICE_ACTIVE 0
#define ECI_VOICE_MALE_PRESET 1
#define ECI_VOICE_FEMALE_PRESET 2

#define ECI_VOICE_GENDER 0
#define ECI_VOICE_PITCH_BASELINE 2
#define ECI_VOICE_SPEED 6
#define ECI_VOICE_VOLUME 7

#define ECI_STATUS_BUSY 0x800
#define ECI_LANGUAGES_FAILED 128

// Dialect codes the engine reports.
#define ECI_BRITISH_ENGLISH 0x10001
#define ECI_MEXICAN_SPANISH 0x20001
#define ECI_CANADIAN_FRENCH 0x30001
#define ECI_STANDARD_GERMAN 0x40000
#define ECI_STANDARD_ITALIAN 0x50000
#define ECI_BRAZILIAN_PORTUGUESE 0x70000
#define ECI_STANDARD_JAPANESE 0x80000
#define ECI_STANDARD_FINNISH 0x90000

typedef int (*ECICallback)(ECIHand handle, int message, long value, void* data);

typedef ECIHand (*eciNew_t)();
typedef void (*eciRegisterCallback_t)(ECIHand handle, ECICallback callback, void* data);
typedef ECIBool (*eciSetOutputBuffer_t)(ECIHand handle, int samples, int16_t* buffer);
typedef int (*eciSetParam_t)(ECIHand handle, int parameter, int value);
typedef int (*eciGetVoiceParam_t)(ECIHand handle, int voice, int parameter);
typedef int (*eciSetVoiceParam_t)(ECIHand handle, int voice, int parameter, int value);
typedef ECIBool (*eciAddText_t)(ECIHand handle, const void* text);
typedef ECIHand (*eciDelete_t)(ECIHand handle);
typedef ECIBool (*eciSynthesize_t)(ECIHand handle);
typedef ECIBool (*eciSynchronize_t)(ECIHand handle);
typedef ECIBool (*eciSpeaking_t)(ECIHand handle);
typedef ECIBool (*eciStop_t)(ECIHand handle);
typedef void (*eciClearErrors_t)(ECIHand handle);
typedef ECIBool (*eciCopyVoice_t)(ECIHand handle, int from, int to);
typedef int (*eciProgStatus_t)(ECIHand handle);
typedef int (*eciGetAvailableLanguages_t)(int* languages, int* count);
typedef ECIDictHand (*eciNewDict_t)(ECIHand handle);
typedef int (*eciSetDict_t)(ECIHand handle, ECIDictHand dictionary);
typedef int (*eciLoadDict_t)(ECIHand handle, ECIDictHand dictionary, int volume, const char* path);
typedef ECIDictHand (*eciDeleteDict_t)(ECIHand handle, ECIDictHand dictionary);
typedef void (*eciErrorMessage_t)(ECIHand handle, void* buffer); // 1024 bytes
typedef ECIBool (*eciInsertIndex_t)(ECIHand handle, int index);

} // extern "C"
