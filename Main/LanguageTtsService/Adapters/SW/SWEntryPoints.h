// The SW engine's process-wide entry-point table, shared by the adapter's source files.
#pragma once

#include "Main/LanguageTtsService/EngineLibrary.h"
#include "Platform/SpeechEngines/SW/SWEngine.h"

namespace DidaruzuDovodoro::Language::SWEngine {

struct EntryPoints {
    const EngineLibrary* ttsEngineDll = nullptr;
    eciNew_t eciNew = nullptr;
    eciRegisterCallback_t eciRegisterCallback = nullptr;
    eciSetOutputBuffer_t eciSetOutputBuffer = nullptr;
    eciSetParam_t eciSetParam = nullptr;
    eciGetVoiceParam_t eciGetVoiceParam = nullptr;
    eciSetVoiceParam_t eciSetVoiceParam = nullptr;
    eciAddText_t eciAddText = nullptr;
    eciDelete_t eciDelete = nullptr;
    eciSynthesize_t eciSynthesize = nullptr;
    eciSynchronize_t eciSynchronize = nullptr;
    eciSpeaking_t eciSpeaking = nullptr;
    eciStop_t eciStop = nullptr;
    eciClearErrors_t eciClearErrors = nullptr;
    eciCopyVoice_t eciCopyVoice = nullptr;
    eciProgStatus_t eciProgStatus = nullptr;
    eciGetAvailableLanguages_t eciGetAvailableLanguages = nullptr;
    eciNewDict_t eciNewDict = nullptr;
    eciSetDict_t eciSetDict = nullptr;
    eciLoadDict_t eciLoadDict = nullptr;
    eciDeleteDict_t eciDeleteDict = nullptr;
    eciErrorMessage_t eciErrorMessage = nullptr;
    eciInsertIndex_t eciInsertIndex = nullptr;
};

EntryPoints& entryPoints();

} // namespace DidaruzuDovodoro::Language::SWEngine
