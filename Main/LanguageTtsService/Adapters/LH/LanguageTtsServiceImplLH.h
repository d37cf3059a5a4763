// The adapter of the LH speech engine ("ttsfmgr.dll" with companions and language libraries):
// UTF-16 prompts, 11025 Hz PCM chunks of at most 22050 bytes, voice settings as the engine's
// speech mode, and the engine's registry entries removed again at shutdown.
#pragma once

#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "Platform/SpeechEngines/LH/LHEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

class LanguageTtsServiceImplLH : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 11025;
    static constexpr uint32_t CHUNK_BYTES = LH_CHUNK_BYTES;

    // The wait between speech-mode writes that find the engine busy (500 ms; tests shorten it).
    static void setBusyRetryMs(uint32_t ms);
    // The libraries loaded for a language id, in load order.
    static std::vector<std::wstring> libraryListOf(const std::wstring& languageId);
    // The registry subtrees a voice module of this language may write.
    static std::vector<RegistryKeyScope> ownRegistryKeys(const std::wstring& languageId);

    // Imports VoiceModule.reg; throws tts_library_exception when that fails or when the output
    // buffer cannot hold one chunk (22050 bytes).
    LanguageTtsServiceImplLH(std::shared_ptr<Logger> logger, const std::wstring& dataDirectory,
                             const std::wstring& languageId, std::vector<unsigned char>& facadeBuffer);
    ~LanguageTtsServiceImplLH() override;

    void initialize() override;
    void terminate() override;
    using LanguageTtsServiceImplBase::say;
    bool say(const wchar_t* text, unsigned int flags) override;
    void getVoiceParams(TTS_VOICE_PARAMS& params) override;
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override;
    void getGender(int& gender) override;
    void setGender(const int& gender) override;
    void setSpeed(int speed) override;
    void setPitch(int pitch) override;
    bool isSpeakerChangeable() override { return getLanguage(true) == 0; }
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    void shutdown() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

private:
    void prepareEngineResources();
    void preloadDependentDlls(const std::wstring& folder);
    void unloadDependentDlls();
    bool engineReady() const;
    void readSpeechMode(int32_t (&mode)[6]);
    void writeSpeechMode(const int32_t (&mode)[6]);

    EngineAdapterSupport::AdapterLog m_log;
    std::wstring m_dataDirectory;
    std::wstring m_languageId;
    LH_INSTANCE m_instance = 0;
    int m_language = -1;
    int m_gender = TTS_GENDER_UNKNOWN;
    std::vector<unsigned char>& m_facadeBuffer;
    std::vector<std::wstring> m_dependentDllNames;
    EngineAdapterSupport::Libraries m_dependentDlls;
};

} // namespace DidaruzuDovodoro::Language
