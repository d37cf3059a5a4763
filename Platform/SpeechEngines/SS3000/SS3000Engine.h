// Interface of the SS3000 engine ("lhspapi.dll" start-up and lists, "lhttsapi.dll" speech):
// handles, records and entry points. Pointer fields have their natural width.
#pragma once

#include <cstdint>

extern "C" {

typedef uint32_t LHS_STATUS;
#define LHS_OK 0u
#define LHS_ERR_ARGUMENT 7u
#define LHS_ERR_ENGINE 300u
#define LHS_TEXT_ALREADY_FETCHED 402u

typedef struct LHS_HANDLE {
    void* data;
    uint32_t check;
} LHS_HANDLE;

typedef struct LHS_PARAM {
    uint32_t id;
    union {
        uint16_t number;
        char text[128];
    } value;
} LHS_PARAM;

#define LHS_PARAM_FREQUENCY 1u
#define LHS_PARAM_VOLUME 2u
#define LHS_PARAM_SPEED 4u
#define LHS_PARAM_PITCH 8u
#define LHS_PARAM_LANGUAGE 0x40u
#define LHS_PARAM_VOICE 0x80u
#define LHS_PARAM_PREPROCESSOR 0x100u
#define LHS_PARAM_MSGMODE 0x200u

typedef struct LHS_TEXT {
    uint32_t format;
    uint32_t byteLength; // CP1252 bytes, terminator included
    const char* text;
} LHS_TEXT;

typedef struct LHS_OUTDEVDATA {
    void* pcmBuffer;
    LHS_HANDLE instance;
} LHS_OUTDEVDATA;

// Buffer messages count 16-bit samples.
typedef struct LHS_OUTDATA {
    uint32_t reserved;
    uint32_t size;
    void* buffer;
    uint32_t word12;
    uint32_t word16;
} LHS_OUTDATA;

#define LHS_MSG_BUFFER_REQUEST 8u
#define LHS_MSG_BUFFER_DONE 16u
#define LHS_MSG_TEXT_REQUEST 4u

typedef struct LHS_MESSAGE {
    uint32_t type;
    uint32_t reserved;
    void* data; // LHS_OUTDATA, or LHS_TEXT for a text request
} LHS_MESSAGE;

typedef LHS_STATUS (*LHS_OUT_CALLBACK)(LHS_HANDLE instance, LHS_OUTDEVDATA* deviceData, LHS_MESSAGE* message,
                                       void* user);
typedef LHS_STATUS (*LHS_IN_CALLBACK)(LHS_HANDLE instance, LHS_TEXT* record, LHS_MESSAGE* message,
                                      void* user);

typedef struct LHS_OUTDEVICE {
    LHS_OUTDEVDATA* data;
    LHS_OUT_CALLBACK callback;
} LHS_OUTDEVICE;

typedef struct LHS_INDEVICE {
    LHS_TEXT* record;
    LHS_IN_CALLBACK callback;
} LHS_INDEVICE;

typedef struct LHS_ENGINE {
    char name[64];
} LHS_ENGINE;
typedef struct LHS_LANGUAGE {
    char name[260];
} LHS_LANGUAGE;
typedef struct LHS_VOICE {
    char name[384];
    char type[128];
} LHS_VOICE;
typedef struct LHS_PP {
    char name[128];
} LHS_PP;

// The engine class shared by the two libraries.
typedef struct LHS_CLASS {
    uint32_t magic;
    char language[260];
    char voice[384];
    char voiceType[128];
} LHS_CLASS;
#define LHS_CLASS_MAGIC 0x4c48534cu

typedef LHS_STATUS (*lhs_Initialize_t)(uint32_t reserved, LHS_HANDLE* speechClass);
typedef LHS_STATUS (*lhs_GetEngineList_t)(LHS_HANDLE speechClass, LHS_ENGINE* list, uint16_t* count);
typedef LHS_STATUS (*lhs_GetLanguageList_t)(LHS_HANDLE speechClass, const LHS_ENGINE* engine,
                                            LHS_LANGUAGE* list, uint16_t* count);
typedef LHS_STATUS (*lhs_UnInitialize_t)(LHS_HANDLE speechClass);
typedef const char* (*lhs_ErrorGetString_t)(LHS_STATUS status);
typedef LHS_STATUS (*lhs_ttsOpen_t)(LHS_HANDLE speechClass, const LHS_ENGINE* engine, LHS_HANDLE* instance,
                                    void* user);
typedef LHS_STATUS (*lhs_ttsGetVoiceList_t)(LHS_HANDLE speechClass, const LHS_ENGINE* engine,
                                            const LHS_LANGUAGE* language, LHS_VOICE* list, uint16_t* count);
typedef LHS_STATUS (*lhs_ttsGetPPList_t)(LHS_HANDLE speechClass, const LHS_ENGINE* engine,
                                         const LHS_LANGUAGE* language, LHS_PP* list, uint16_t* count);
typedef LHS_STATUS (*lhs_ttsSetParamList_t)(LHS_HANDLE instance, const LHS_PARAM* params, uint16_t count);
typedef LHS_STATUS (*lhs_ttsGetParamList_t)(LHS_HANDLE instance, LHS_PARAM* params, uint16_t count);
typedef LHS_STATUS (*lhs_ttsSetOutDevice_t)(LHS_HANDLE instance, const LHS_OUTDEVICE* device);
typedef LHS_STATUS (*lhs_ttsSetInDevice_t)(LHS_HANDLE instance, const LHS_INDEVICE* device);
typedef LHS_STATUS (*lhs_ttsProcess_t)(LHS_HANDLE instance, uint32_t flags);
typedef LHS_STATUS (*lhs_ttsStop_t)(LHS_HANDLE instance);
typedef LHS_STATUS (*lhs_ttsClose_t)(LHS_HANDLE instance);

} // extern "C"
