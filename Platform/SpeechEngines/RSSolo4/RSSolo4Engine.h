// Interface of the RSSolo4 engine ("comrsrc.dll", "combrk.dll", "rssoloapiu.dll"): handles,
// records and entry points. Field order and meaning follow the engine's layout; pointer fields
// have their natural width.
#pragma once

#include <cstdint>

extern "C" {

typedef uint32_t SSFT_STATUS;
#define SSFT_OK 0u
#define SSFT_ERR_ARGUMENT 0x80000007u
#define SSFT_ERR_ENGINE 0x80000300u

typedef struct SSFT_HANDLE {
    void* data;
    uint32_t check;
} SSFT_HANDLE;

typedef struct SSFT_PARAM {
    uint32_t id;
    union {
        uint16_t number;
        char16_t text[128];
    } value;
} SSFT_PARAM;

// Parameter ids.
#define SSFT_PARAM_FREQUENCY 1u
#define SSFT_PARAM_VOLUME 2u
#define SSFT_PARAM_SPEED 4u
#define SSFT_PARAM_PITCH 8u
#define SSFT_PARAM_LANGUAGE 0x40u
#define SSFT_PARAM_VOICE 0x80u
#define SSFT_PARAM_MSGMODE 0x200u
#define SSFT_PARAM_CHARTYPE 0x400u // 0: 8-bit text of the language's code page, 2: UTF-16
#define SSFT_PARAM_REDUCTION 0x1000u

typedef struct SSFT_TEXT {
    uint32_t format;
    uint32_t byteLength; // terminator included
    const void* text;
} SSFT_TEXT;

typedef struct SSFT_OUTDEVDATA {
    void* pcmBuffer;
    SSFT_HANDLE instance;
} SSFT_OUTDEVDATA;

typedef struct SSFT_OUTDATA {
    uint32_t reserved;
    uint32_t size; // bytes
    void* buffer;
    uint32_t word12;
    uint32_t word16;
} SSFT_OUTDATA;

#define SSFT_MSG_END 2u
#define SSFT_MSG_BUFFER_REQUEST 8u
#define SSFT_MSG_BUFFER_DONE 16u

typedef struct SSFT_MESSAGE {
    uint32_t type;
    uint32_t reserved;
    SSFT_OUTDATA* data;
} SSFT_MESSAGE;

typedef SSFT_STATUS (*SSFT_CALLBACK)(SSFT_HANDLE instance, SSFT_OUTDEVDATA* deviceData, SSFT_MESSAGE* message,
                                     void* user);

typedef struct SSFT_OUTDEVICE {
    SSFT_OUTDEVDATA* data;
    SSFT_CALLBACK callback;
} SSFT_OUTDEVICE;

typedef struct SSFT_ENGINE {
    char16_t name[64];
} SSFT_ENGINE;
typedef struct SSFT_LANGUAGE {
    char16_t name[260];
} SSFT_LANGUAGE;
typedef struct SSFT_PP {
    char16_t name[128];
} SSFT_PP;
typedef struct SSFT_VOICE {
    char16_t name[384];
    char16_t type[128];
} SSFT_VOICE;
typedef struct SSFT_SPEECHDB {
    char16_t description[512];
    char16_t reduction[129];
} SSFT_SPEECHDB;

typedef SSFT_STATUS (*ssft_ttsInitialize_t)(const char16_t* folder, SSFT_HANDLE* speechClass);
typedef SSFT_STATUS (*ssft_ttsGetEngineList_t)(SSFT_HANDLE speechClass, uint32_t kind, SSFT_ENGINE* list,
                                               uint16_t* count);
typedef SSFT_STATUS (*ssft_ttsOpen_t)(SSFT_HANDLE speechClass, const SSFT_ENGINE* engine,
                                      SSFT_HANDLE* instance, void* user);
typedef SSFT_STATUS (*ssft_ttsGetLanguageList_t)(SSFT_HANDLE speechClass, const SSFT_ENGINE* engine,
                                                 SSFT_LANGUAGE* list, uint16_t* count);
typedef SSFT_STATUS (*ssft_ttsGetPPList_t)(SSFT_HANDLE speechClass, const SSFT_ENGINE* engine,
                                           const SSFT_LANGUAGE* language, SSFT_PP* list, uint16_t* count);
typedef SSFT_STATUS (*ssft_ttsGetVoiceList_t)(SSFT_HANDLE speechClass, const SSFT_ENGINE* engine,
                                              const SSFT_LANGUAGE* language, SSFT_VOICE* list,
                                              uint16_t* count);
typedef SSFT_STATUS (*ssft_ttsGetSpeechDBList_t)(SSFT_HANDLE speechClass, const SSFT_ENGINE* engine,
                                                 const SSFT_LANGUAGE* language, const SSFT_VOICE* voice,
                                                 SSFT_SPEECHDB* list, uint16_t* count);
typedef SSFT_STATUS (*ssft_ttsSetParamList_t)(SSFT_HANDLE instance, const SSFT_PARAM* params, uint16_t count);
typedef SSFT_STATUS (*ssft_ttsGetParamList_t)(SSFT_HANDLE instance, SSFT_PARAM* params, uint16_t count);
typedef SSFT_STATUS (*ssft_ttsSetOutDevice_t)(SSFT_HANDLE instance, const SSFT_OUTDEVICE* device);
typedef SSFT_STATUS (*ssft_ttsSetInDevice_t)(SSFT_HANDLE instance, const void* device);
typedef SSFT_STATUS (*ssft_ttsLoadDictionary_t)(SSFT_HANDLE instance, uint32_t kind, const char16_t* path,
                                                uint32_t reserved, SSFT_HANDLE* dictionary);
typedef SSFT_STATUS (*ssft_ttsUnloadDictionary_t)(SSFT_HANDLE instance, SSFT_HANDLE dictionary);
typedef SSFT_STATUS (*ssft_ttsSetText_t)(SSFT_HANDLE instance, const SSFT_TEXT* text);
typedef SSFT_STATUS (*ssft_ttsProcess_t)(SSFT_HANDLE instance, uint32_t flags);
typedef SSFT_STATUS (*ssft_ttsStop_t)(SSFT_HANDLE instance);
typedef SSFT_STATUS (*ssft_ttsClose_t)(SSFT_HANDLE instance);
typedef SSFT_STATUS (*ssft_ttsUnInitialize_t)(SSFT_HANDLE speechClass);

} // extern "C"
