// Interface of the LH engine ("ttsfmgr.dll" with "ttsfdct.dll", "ttsfSpk.dll" and the language
// libraries): records, result codes and the twelve Tts* entry points. Text is UTF-16.
#pragma once

#include <cstdint>

extern "C" {

typedef uint32_t LH_INSTANCE;

#define LH_OK 0
#define LH_BUSY (-29)
#define LH_TEXT_DONE (-100)
#define LH_ERR_ARGUMENT (-1)
#define LH_ERR_ENGINE (-5)
#define LH_CHUNK_BYTES 22050

// System information (4692 bytes): engines available at byte 80, engine identifier at byte 92.
typedef struct LH_SYSINFO {
    uint8_t reserved0[80];
    int32_t engineCount;
    int32_t reserved84;
    int32_t reserved88;
    int32_t engineId;
    uint8_t reserved96[4692 - 96];
} LH_SYSINFO;

// Current voice (132 bytes): gender code (1 female, 2 male) at byte 4.
typedef struct LH_CURVOICE {
    int32_t reserved0;
    int32_t gender;
    uint8_t reserved8[132 - 8];
} LH_CURVOICE;

// Voice information (2720 bytes): the language name at byte 0.
typedef struct LH_VOICEINFO {
    char16_t language[64];
    uint8_t reserved[2720 - 128];
} LH_VOICEINFO;

typedef int32_t (*TtsInitGetSysInfo_t)(LH_SYSINFO* info);
typedef int32_t (*TtsInitialize_t)(LH_INSTANCE* instance, int32_t reserved, LH_SYSINFO* info);
typedef int32_t (*TtsSelectEngine_t)(LH_INSTANCE instance, int32_t engineId, int32_t mode,
                                     const char16_t* name);
typedef int32_t (*TtsUninitialize_t)(LH_INSTANCE instance);
typedef int32_t (*TtsGenPcmBuf_t)(LH_INSTANCE instance, const char16_t* text, int32_t textBytes,
                                  int32_t reserved, int32_t format, int32_t capacity, void* output,
                                  int32_t* byteCount, int32_t* extra);
typedef int32_t (*TtsStopSpeech_t)(LH_INSTANCE instance, int32_t mode);
typedef int32_t (*TtsGenNextPcmBuf_t)(LH_INSTANCE instance, int32_t capacity, void* output, int32_t reserved,
                                      int32_t* byteCount, int32_t* extra);
typedef int32_t (*TtsGetSpeechMode_t)(LH_INSTANCE instance, int32_t* m1, int32_t* m2, int32_t* m3,
                                      int32_t* m4, int32_t* m5, int32_t* m6);
typedef int32_t (*TtsSetSpeechMode_t)(LH_INSTANCE instance, int32_t reserved, int32_t m1, int32_t m2,
                                      int32_t m3, int32_t m4, int32_t m5, int32_t m6);
typedef int32_t (*TtsSelectVoice_t)(LH_INSTANCE instance, int32_t gender);
typedef int32_t (*TtsGetVoiceInfo_t)(LH_INSTANCE instance, LH_VOICEINFO* info);
typedef int32_t (*TtsGetCurrentVoiceInfo_t)(LH_INSTANCE instance, LH_CURVOICE* info);

} // extern "C"
