// Interface of the "vautov5.dll" engine: handles, records, the platform-interface tables the
// adapter supplies in the install record, and the entry points. Field order and meaning follow
// the engine's layout; pointer fields have their natural width.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Zero is success. The error values below have the top bit set.
typedef uint32_t VAUTO_STATUS;

// Engine status values (platform layer and engine).
#define VAUTO_OK 0u
#define VAUTO_ERR_OPEN 0x80000003u
#define VAUTO_ERR_READ 0x80000004u
#define VAUTO_ERR_NULL_CLASS 0x80000006u
#define VAUTO_ERR_ARGUMENT 0x80000007u
#define VAUTO_ERR_NO_MEMORY 0x8000000au
#define VAUTO_ERR_NOT_FOUND 0x80000014u
#define VAUTO_ERR_CLOSE 0x80000103u
#define VAUTO_ERR_SEEK 0x80000104u
#define VAUTO_ERR_ENGINE 0x80000200u
// The output callback's answer for ending a prompt early. The engine compares for exactly this
// value, so another non-zero status from the callback does not stop the prompt.
#define VAUTO_STOP 0x80000000u

// A class or instance handle: two words.
typedef struct VAUTO_HANDLE {
    void* data;
    uint32_t check;
} VAUTO_HANDLE;

// The first argument of each function is the heapHandle of the install record. A block has to go
// back through the table it came from.
typedef struct VAUTO_HEAP_INTERFACE {
    void* (*allocate)(void* heap, size_t size);
    void* (*allocateZeroed)(void* heap, size_t count, size_t size);
    void* (*reallocate)(void* heap, void* block, size_t size);
    void (*free)(void* heap, void* block);
} VAUTO_HEAP_INTERFACE;

// create fills in the handle that the other three functions take.
typedef struct VAUTO_CRITSEC_INTERFACE {
    VAUTO_STATUS (*create)(void* unused, void** handle);
    VAUTO_STATUS (*destroy)(void* handle);
    VAUTO_STATUS (*enter)(void* handle);
    VAUTO_STATUS (*leave)(void* handle);
} VAUTO_CRITSEC_INTERFACE;

// The first argument is the install record's logHandle.
typedef struct VAUTO_LOG_INTERFACE {
    void (*error)(void* adapter, uint32_t messageId, uint16_t pairCount, const char** keys,
                  const char** values);
    void (*diagnostic)(void* adapter, int16_t level, const char* message);
} VAUTO_LOG_INTERFACE;

// Handles are file handles of the platform layer; null means none.
typedef struct VAUTO_DATA_INTERFACE {
    // dataClass and heap are passed on from the install record. The handle written on success is
    // the one that read, seek and close expect.
    VAUTO_STATUS (*open)(void* dataClass, void* heap, const char* name, const char* mode, void** handle);
    VAUTO_STATUS (*close)(void* handle);
    // Arguments follow fread: with a size of 1 the result is a number of bytes.
    size_t (*read)(void* buffer, size_t size, size_t count, void* handle);
    VAUTO_STATUS (*seek)(void* handle, uint32_t offset, int32_t origin, int32_t direction);
    uint32_t (*handleTest)(void* handle);
    VAUTO_STATUS (*error)(void* handle);
    size_t (*write)(const void* buffer, size_t size, size_t count, void* handle);
    // Part of the table's layout; dropping it would change the table's size.
    void* reserved[4];
} VAUTO_DATA_INTERFACE;

#define VAUTO_INSTALL_VERSION 0x0520

// The adapter fills this in before vauto_ttsInitialize, which rejects any formatVersion other than
// VAUTO_INSTALL_VERSION. The engine copies the record but not the tables it points to, so those
// must live until vauto_ttsUnInitialize has returned.
typedef struct VAUTO_INSTALL {
    uint16_t formatVersion;
    const char* brokerInfo; // concatenated .hdr files, zero-terminated
    const VAUTO_HEAP_INTERFACE* heapInterface;
    void* heapHandle;
    const VAUTO_CRITSEC_INTERFACE* critsecInterface;
    void* critsecHandle;
    const VAUTO_DATA_INTERFACE* dataInterface;
    void* dataHandle;
    void* dataClass;
    const VAUTO_LOG_INTERFACE* logInterface;
    void* logHandle;
} VAUTO_INSTALL;

// The name takes 520 bytes, so languageCode lies at offset 520.
typedef struct VAUTO_LANGUAGE {
    char16_t language[260];
    uint16_t languageCode;
} VAUTO_LANGUAGE;

// The three texts take 512, 512 and 256 bytes, which puts voiceAge at offset 1280.
typedef struct VAUTO_VOICE {
    char16_t language[256];
    char16_t voiceName[256];
    char16_t voiceType[128]; // "Female" or "Male"
    uint16_t voiceAge;
} VAUTO_VOICE;

// Four texts of 256 bytes each, so frequency lies at offset 1024.
typedef struct VAUTO_SPEECHDB {
    char16_t language[128];
    char16_t voiceName[128];
    char16_t voiceModel[128];
    char16_t operatingPoint[128];
    uint16_t frequency;
    uint16_t reserved;
} VAUTO_SPEECHDB;

// Parameter ids.
#define VAUTO_PARAM_FREQUENCY 1
#define VAUTO_PARAM_VOLUME 2
#define VAUTO_PARAM_SPEED 3
#define VAUTO_PARAM_PITCH 4
#define VAUTO_PARAM_LANGUAGE 7
#define VAUTO_PARAM_VOICE 8
#define VAUTO_PARAM_EXTRA18 18
#define VAUTO_PARAM_OPERATING_POINT 19

// The id decides which union member is valid. A text value has room for 127 code units and a
// terminator.
typedef struct VAUTO_PARAM {
    uint32_t id;
    union {
        uint16_t number;
        char16_t text[128];
    } value;
} VAUTO_PARAM;

// Callback message kinds.
#define VAUTO_MSG_END 2u
// The receiver answers by filling in pcm and byteLength of the attached record.
#define VAUTO_MSG_BUFFER_REQUEST 8u
#define VAUTO_MSG_BUFFER_DONE 16u

// byteLength changes meaning with the message: in reply to a buffer request it is the capacity
// offered, and in a buffer-done message the number of bytes actually filled. The memory behind pcm
// is supplied by the receiver.
typedef struct VAUTO_OUTDATA {
    uint32_t reserved;
    uint32_t byteLength;
    void* pcm;
    uint32_t word12;
    uint32_t word16;
} VAUTO_OUTDATA;

// The message and its data live only for the duration of the callback, so a receiver copies what
// it wants to keep.
typedef struct VAUTO_CALLBACK_MESSAGE {
    uint32_t kind;
    uint32_t reserved;
    VAUTO_OUTDATA* data;
} VAUTO_CALLBACK_MESSAGE;

// userRecord is the user pointer of the output device; adapter is the pointer given to
// vauto_ttsOpen.
typedef VAUTO_STATUS (*VAUTO_OUTPUT_CALLBACK)(VAUTO_HANDLE instance, void* userRecord,
                                              VAUTO_CALLBACK_MESSAGE* message, void* adapter);

typedef struct VAUTO_OUTDEV_USER {
    void* pcmBuffer;
    VAUTO_HANDLE instance;
} VAUTO_OUTDEV_USER;

// vauto_ttsSetOutDevice copies this record but only the pointer to user, so the user record has to
// outlive its use by the instance.
typedef struct VAUTO_OUTDEVICE {
    VAUTO_OUTDEV_USER* user;
    VAUTO_OUTPUT_CALLBACK callback;
} VAUTO_OUTDEVICE;

// The prompt: format 0, byte size of the UTF-16 text with its terminator, the text.
typedef struct VAUTO_INTEXT {
    uint32_t format;
    uint32_t byteSize;
    const char16_t* text;
} VAUTO_INTEXT;

typedef VAUTO_STATUS (*vauto_ttsInitialize_t)(const VAUTO_INSTALL* install, VAUTO_HANDLE* speechClass);
typedef VAUTO_STATUS (*vauto_ttsUnInitialize_t)(VAUTO_HANDLE speechClass);
typedef VAUTO_STATUS (*vauto_ttsOpen_t)(VAUTO_HANDLE speechClass, void* heapHandle, void* logHandle,
                                        VAUTO_HANDLE* instance, void* adapter);
typedef VAUTO_STATUS (*vauto_ttsClose_t)(VAUTO_HANDLE instance);
typedef VAUTO_STATUS (*vauto_ttsSetOutDevice_t)(VAUTO_HANDLE instance, const VAUTO_OUTDEVICE* device);
typedef VAUTO_STATUS (*vauto_ttsProcessText2Speech_t)(VAUTO_HANDLE instance, const VAUTO_INTEXT* text);
typedef VAUTO_STATUS (*vauto_ttsStop_t)(VAUTO_HANDLE instance);
typedef VAUTO_STATUS (*vauto_ttsPause_t)(VAUTO_HANDLE instance);
typedef VAUTO_STATUS (*vauto_ttsResume_t)(VAUTO_HANDLE instance);
// count is the number of records in params, not their size in bytes.
typedef VAUTO_STATUS (*vauto_ttsSetParamList_t)(VAUTO_HANDLE instance, const VAUTO_PARAM* params,
                                                uint16_t count);
typedef VAUTO_STATUS (*vauto_ttsGetParamList_t)(VAUTO_HANDLE instance, VAUTO_PARAM* params, uint16_t count);
typedef VAUTO_STATUS (*vauto_ttsResourceLoad_t)(VAUTO_HANDLE instance, const char* type, uint32_t size,
                                                const void* data, VAUTO_HANDLE* resource);
typedef VAUTO_STATUS (*vauto_ttsResourceUnload_t)(VAUTO_HANDLE instance, VAUTO_HANDLE resource);
typedef VAUTO_STATUS (*vauto_ttsGetLanguageList_t)(VAUTO_HANDLE speechClass, VAUTO_LANGUAGE* list,
                                                   uint16_t* count);
typedef VAUTO_STATUS (*vauto_ttsGetVoiceList_t)(VAUTO_HANDLE speechClass, const char16_t* language,
                                                uint32_t reserved, VAUTO_VOICE* list, uint16_t* count);
typedef VAUTO_STATUS (*vauto_ttsGetSpeechDBList_t)(VAUTO_HANDLE speechClass, const char16_t* language,
                                                   uint32_t languageCode, const char16_t* voice,
                                                   VAUTO_SPEECHDB* list, uint16_t* count);
typedef VAUTO_STATUS (*vauto_ttsGetFileList_t)(VAUTO_HANDLE speechClass, void* list, uint16_t* count);
typedef VAUTO_STATUS (*vauto_ttsGetLipSyncInfo_t)(VAUTO_HANDLE instance, void* info);

} // extern "C"
