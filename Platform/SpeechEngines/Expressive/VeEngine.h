// Records, callback tables and entry points of the Expressive engine library ("ve.dll"), shared by
// its adapter and its stand-in. Field order and meaning follow the engine's 32-bit records;
// pointer fields are pointer-sized here. Every result is a 32-bit code, 0 = success.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// An engine class or instance handle: two words, passed by value as two arguments.
struct VeEngineHandle {
    void* data;
    uint32_t check;
};

struct VeHeapInterface {
    void* (*alloc)(void* heap, uint32_t size);
    void* (*allocZeroed)(void* heap, uint32_t count, uint32_t size);
    void* (*realloc)(void* heap, void* block, uint32_t size);
    int32_t (*free)(void* heap, void* block); // non-zero on success
};

struct VeCritsecInterface {
    uint32_t (*create)(void* unused1, void* unused2, void** handleOut);
    uint32_t (*destroy)(void* handle);
    uint32_t (*enter)(void* handle);
    uint32_t (*leave)(void* handle);
};

struct VeLogInterface {
    // keys and values are parallel arrays of count entries, so keys[i] belongs to values[i].
    void (*message)(void* handle, uint32_t messageId, uint32_t count, const char* const* keys,
                    const char* const* values);
    void (*diagnostic)(void* handle, int32_t level, const char* message);
};

// Streams come from open through handleOut and are passed last to read and write, but first to
// seek.
struct VeDataInterface {
    uint32_t (*open)(void* dataClass, void* heap, const char* name, const char* mode, void** handleOut);
    uint32_t (*close)(void* stream);
    // The result counts bytes, not items, and carries no error code, so it must not be tested
    // against 0 = success.
    uint32_t (*read)(void* buffer, uint32_t size, uint32_t count, void* stream); // bytes read
    uint32_t (*seek)(void* stream, uint32_t offset, uint32_t origin, uint32_t factor);
    uint32_t (*checkSize)(void* stream);
    uint32_t (*reportError)(void* unused);
    uint32_t (*write)(const void* buffer, uint32_t size, uint32_t count, void* stream); // bytes written
};

// One found data file; a singly linked list in scan order.
struct VeDataFileEntry {
    char16_t* fullPath; // directory + '\' + file name, NUL-terminated
    char* lookupName;   // low bytes of the name, 'A'-'Z' lowered, NUL-terminated
    VeDataFileEntry* next;
};

// Passed back as the first argument of VeDataInterface::open, which gives that function the list
// of files to look a name up in.
struct VeDataClass {
    char* brokerText;
    VeDataFileEntry* files;
};

// ve_ttsInitialize compares this for equality, so a record with a lower or higher version is
// refused.
inline constexpr uint16_t VE_INSTALL_FORMAT_VERSION = 0x0520;

struct VeInstallInfo {
    uint16_t formatVersion;
    uint16_t reserved0;
    char* brokerText;
    const VeHeapInterface* heapInterface;
    void* heapHandle;
    const VeCritsecInterface* critsecInterface;
    void* critsecHandle;
    const VeDataInterface* dataInterface;
    void* reserved1;
    VeDataClass* dataClass;
    const VeLogInterface* logInterface;
    void* logHandle;
};

// Parameter ids.
inline constexpr uint32_t VE_PARAM_FREQUENCY = 1; // 16-bit value 22 (kHz)
inline constexpr uint32_t VE_PARAM_VOLUME = 2;
inline constexpr uint32_t VE_PARAM_RATE = 3;
inline constexpr uint32_t VE_PARAM_PITCH = 4;
inline constexpr uint32_t VE_PARAM_LANGUAGE = 7;
inline constexpr uint32_t VE_PARAM_VOICE = 8;
inline constexpr uint32_t VE_PARAM_VOICE_MODEL = 19;

struct VeParam {
    uint32_t id;
    union {
        char text[128];
        uint16_t number;
    } value;
};

// For "abc" sizeBytes is 8: three characters and the terminator, two bytes each.
struct VeTextInput {
    uint32_t reserved;
    uint32_t sizeBytes; // (characters + 1) * 2
    const char16_t* text;
};

struct VeOutputContext {
    unsigned char* buffer;
    VeEngineHandle instance;
};

// byteCount changes meaning on the way. After a buffer request it is the capacity the receiver
// offers at data; in the buffer-done message it is the number of bytes the engine wrote there.
struct VeBufferBlock {
    uint32_t reserved;
    uint32_t byteCount;
    unsigned char* data;
    uint32_t word3;
    uint32_t word4;
};

// Message types of the output function.
inline constexpr uint32_t VE_MSG_END_OF_PROMPT = 2;
inline constexpr uint32_t VE_MSG_BUFFER_REQUEST = 8;
inline constexpr uint32_t VE_MSG_BUFFER_DONE = 16;
// Returned for a buffer-done message, this ends the prompt early, and no end-of-prompt message
// follows.
inline constexpr uint32_t VE_OUTPUT_STOP = 0x80000000u;

struct VeOutputMessage {
    uint32_t type;
    uint32_t reserved;
    VeBufferBlock* block;
};

using VeOutputFunction = uint32_t (*)(void* instanceData, uint32_t instanceCheck, VeOutputContext* context,
                                      VeOutputMessage* message, void* adapter);

// ve_ttsSetOutDevice copies this pair, but context stays a plain pointer and must remain valid
// while prompts run.
struct VeOutputDevice {
    VeOutputContext* context;
    VeOutputFunction output;
};

struct VeLanguageInfo {
    char name[260];
    uint16_t value;
};

// The count for this list is 16 bits wide, while the language and speech database lists use 32
// bits.
struct VeVoiceInfo {
    char language[256];
    char name[256];
    char type[128]; // "Female" or "Male"
    uint16_t value;
};

// voiceModel has the same 128 bytes as VeParam's text, so a name reported here fits a
// VE_PARAM_VOICE_MODEL parameter whole.
struct VeSpeechDbInfo {
    char reserved[384];
    char voiceModel[128];
    uint32_t value;
};

// The entry points, by name.
using ve_ttsInitialize_t = uint32_t(VeInstallInfo* install, VeEngineHandle* classOut);
using ve_ttsUnInitialize_t = uint32_t(void* classData, uint32_t classCheck);
using ve_ttsOpen_t = uint32_t(void* classData, uint32_t classCheck, void* heap, void* log,
                              VeEngineHandle* instanceOut, void* adapter);
using ve_ttsClose_t = uint32_t(void* instData, uint32_t instCheck);
using ve_ttsSetOutDevice_t = uint32_t(void* instData, uint32_t instCheck, VeOutputDevice* device);
using ve_ttsProcessText2Speech_t = uint32_t(void* instData, uint32_t instCheck, VeTextInput* text);
using ve_ttsStop_t = uint32_t(void* instData, uint32_t instCheck);
using ve_ttsPause_t = uint32_t(void* instData, uint32_t instCheck);
using ve_ttsResume_t = uint32_t(void* instData, uint32_t instCheck);
using ve_ttsSetParamList_t = uint32_t(void* instData, uint32_t instCheck, VeParam* params, uint32_t count);
using ve_ttsGetParamList_t = uint32_t(void* instData, uint32_t instCheck, VeParam* params, uint32_t count);
using ve_ttsResourceLoad_t = uint32_t(void* instData, uint32_t instCheck, const char* type, uint32_t size,
                                      const void* data, void* resourceOut);
using ve_ttsResourceUnload_t = uint32_t(void* instData, uint32_t instCheck, void* resource);
using ve_ttsGetLanguageList_t = uint32_t(void* classData, uint32_t classCheck, VeLanguageInfo* languages,
                                         uint32_t* count);
using ve_ttsGetVoiceList_t = uint32_t(void* classData, uint32_t classCheck, const char* language,
                                      uint32_t zero, VeVoiceInfo* voices, uint16_t* count);
using ve_ttsGetSpeechDBList_t = uint32_t(void* classData, uint32_t classCheck, const char* language,
                                         uint32_t value, const char* voice, VeSpeechDbInfo* dbs,
                                         uint32_t* count);
using ve_ttsGetLipSyncInfo_t = uint32_t(void* instData, uint32_t instCheck, void* info);

} // extern "C"
