// Interface of the "vmobilev5_api.dll" engine. Its records share the layouts of the VAutoV5
// engine; the install record names the engine's two data folders instead of platform tables.
#pragma once

#include "Platform/SpeechEngines/VAutoV5/VAutoV5Engine.h"

extern "C" {

typedef VAUTO_STATUS VMOBILE_STATUS;
typedef VAUTO_HANDLE VMOBILE_HANDLE;
typedef VAUTO_LANGUAGE VMOBILE_LANGUAGE; // language: the engine's identifier text ("10")
typedef VAUTO_VOICE VMOBILE_VOICE;
typedef VAUTO_SPEECHDB VMOBILE_SPEECHDB;
typedef VAUTO_PARAM VMOBILE_PARAM;
typedef VAUTO_OUTDATA VMOBILE_OUTDATA;
typedef VAUTO_CALLBACK_MESSAGE VMOBILE_CALLBACK_MESSAGE;
typedef VAUTO_OUTPUT_CALLBACK VMOBILE_OUTPUT_CALLBACK;
typedef VAUTO_OUTDEV_USER VMOBILE_OUTDEV_USER;
typedef VAUTO_OUTDEVICE VMOBILE_OUTDEVICE;
typedef VAUTO_INTEXT VMOBILE_INTEXT;

#define VMOBILE_INSTALL_VERSION 0x10500u

typedef struct VMOBILE_INSTALL {
    uint32_t version;
    const char16_t* commonPath;
    const char16_t* const* languagePaths; // first entry: the language folder
    uint32_t reserved1;
    uint32_t reserved2;
} VMOBILE_INSTALL;

typedef VMOBILE_STATUS (*vmobile_ttsInitialize_t)(const VMOBILE_INSTALL* install,
                                                  VMOBILE_HANDLE* speechClass);
typedef VMOBILE_STATUS (*vmobile_ttsUnInitialize_t)(VMOBILE_HANDLE speechClass);
typedef VMOBILE_STATUS (*vmobile_ttsOpen_t)(VMOBILE_HANDLE speechClass, VMOBILE_HANDLE* instance,
                                            void* adapter);
typedef VMOBILE_STATUS (*vmobile_ttsClose_t)(VMOBILE_HANDLE instance);
typedef VMOBILE_STATUS (*vmobile_ttsSetOutDevice_t)(VMOBILE_HANDLE instance, const VMOBILE_OUTDEVICE* device);
typedef VMOBILE_STATUS (*vmobile_ttsProcessText2Speech_t)(VMOBILE_HANDLE instance,
                                                          const VMOBILE_INTEXT* text);
typedef VMOBILE_STATUS (*vmobile_ttsStop_t)(VMOBILE_HANDLE instance);
typedef VMOBILE_STATUS (*vmobile_ttsPause_t)(VMOBILE_HANDLE instance);
typedef VMOBILE_STATUS (*vmobile_ttsResume_t)(VMOBILE_HANDLE instance);
typedef VMOBILE_STATUS (*vmobile_ttsSetParamList_t)(VMOBILE_HANDLE instance, const VMOBILE_PARAM* params,
                                                    uint16_t count);
typedef VMOBILE_STATUS (*vmobile_ttsGetParamList_t)(VMOBILE_HANDLE instance, VMOBILE_PARAM* params,
                                                    uint16_t count);
typedef VMOBILE_STATUS (*vmobile_ttsGetLanguageList_t)(VMOBILE_HANDLE speechClass, VMOBILE_LANGUAGE* list,
                                                       uint16_t* count);
typedef VMOBILE_STATUS (*vmobile_ttsGetVoiceList_t)(VMOBILE_HANDLE speechClass, const char16_t* language,
                                                    uint32_t reserved, VMOBILE_VOICE* list, uint16_t* count);
typedef VMOBILE_STATUS (*vmobile_ttsGetSpeechDBList_t)(VMOBILE_HANDLE speechClass, const char16_t* language,
                                                       uint32_t reserved, const char16_t* voice,
                                                       VMOBILE_SPEECHDB* list, uint16_t* count);
typedef VMOBILE_STATUS (*vmobile_ttsGetFileList_t)(VMOBILE_HANDLE speechClass, void* list, uint16_t* count);
typedef VMOBILE_STATUS (*vmobile_ttsGetLipSyncInfo_t)(VMOBILE_HANDLE instance, void* info);

} // extern "C"
