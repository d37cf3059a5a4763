// Records and entry points of the HCILab engine library ("PowerTTS_M.dll"), shared by its adapter
// and the stand-in. Texts are 8-bit, code page 949; thread handles are pointer-sized (null = none).
#pragma once

#include <cstdint>

extern "C" {

struct PttsEngineInfo {
    char productName[40];
    char version[40];
    char language[20];
    char dbKind;
    char apiVersion[67];
};
static_assert(sizeof(PttsEngineInfo) == 168, "the adapter reserves 168 bytes");

struct PttsDbInfo {
    int32_t speakerId;
    char speakerName[20];
    char language[20];
    int32_t sampleRate;
};

// Handed to the status callback for each piece of a prompt's audio.
struct PttsSynthesisStatus {
    uint32_t byteCount;
    const unsigned char* pcm;
    int16_t status; // 0 to 3 are the known values
};

using PttsStatusCallback = int (*)(void* user, PttsSynthesisStatus* status);
using PttsThread = void*;

// PTTS_TextToPcmBuf results.
inline constexpr int32_t PTTS_RESULT_FAILED = 0;
inline constexpr int32_t PTTS_RESULT_COMPLETE = 1;
inline constexpr int32_t PTTS_RESULT_STOPPED = 2;

using PTTS_Initialize_t = int32_t();
using PTTS_UnInitialize_t = int32_t();
using PTTS_LoadEngine_t = int32_t(int32_t engineIndex, const char* dataPath, int32_t reserved);
using PTTS_UnLoadEngine_t = int32_t(int32_t engineIndex);
using PTTS_CreateThread_t = PttsThread(void* user, PttsStatusCallback callback, int32_t engineIndex,
                                       int32_t speakerIndex);
using PTTS_DeleteThread_t = int32_t(PttsThread thread);
using PTTS_TextToPcmBuf_t = int32_t(PttsThread thread, const char* text, int32_t tagFlag, int32_t bufferSize);
using PTTS_StopTextToSpeech_t = int32_t(PttsThread thread);
using PTTS_GetEngineInfo_t = int32_t(int32_t engineIndex, PttsEngineInfo* info);
using PTTS_GetDBInfo_t = int32_t(int32_t engineIndex, int32_t speakerIndex, PttsDbInfo* info);
using PTTS_SetPitch_t = int32_t(PttsThread thread, uint16_t pitch);
using PTTS_SetSpeed_t = int32_t(PttsThread thread, int32_t speed);
using PTTS_SetVolume_t = int32_t(PttsThread thread, uint16_t volume);
using PTTS_GetError_t = int32_t();
// The entry points the adapter looks up and never calls.
using PTTS_Unused_t = int32_t();

} // extern "C"
