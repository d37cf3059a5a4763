// The text-to-speech service interface registered as "DidaruzuDovodoro::Language::TtsServiceV2".
#pragma once

#include "Main/LanguageTtsService/TtsServiceV1.h"

#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

class TtsServiceV2 : public TtsServiceV1 {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Language::TtsServiceV2";

    // Chooses and starts the engine for the language; engine adapters keep this default.
    virtual void loadTTS(const wchar_t* languageId, const wchar_t* dataDirectory) {
        (void)languageId;
        (void)dataDirectory;
    }
    virtual void unloadTTS() {}
    virtual bool intelligentSubstitutionDefaultBehavior() = 0;
    virtual void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) = 0;
    virtual std::vector<PhoneticSubstitution> getTtsPhoneticSubstitutionList() = 0;
    // Releases whatever waits on or listens to the engine.
    virtual void releaseAll() {}
};

// The voice-client module's spelling of TtsServiceV2::REGISTRATION_NAME.
inline constexpr const wchar_t* TTS_SERVICE_V2_NAME = TtsServiceV2::REGISTRATION_NAME;

} // namespace DidaruzuDovodoro::Language
