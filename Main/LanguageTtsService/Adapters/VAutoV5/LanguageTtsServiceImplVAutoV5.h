// The adapter of the VAutoV5 speech engine ("vautov5.dll"): two voices, 22050 Hz PCM delivered
// through the engine's output callback.
#pragma once

#include "Main/LanguageTtsService/Adapters/VAutoV5/VAutoV5FamilyAdapter.h"
#include "Main/LanguageTtsService/Adapters/VAutoV5/VAutoV5PlatformLayer.h"

#include "Platform/SpeechEngines/VAutoV5/VAutoV5Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

class LanguageTtsServiceImplVAutoV5 : public VAutoV5FamilyAdapter, private VAutoV5::EngineLogSink {
public:
    static constexpr int SAMPLING_FREQUENCY = 22050;
    static constexpr uint32_t REQUEST_BYTES = 5292; // 2646 samples, 120 ms
    static constexpr int MAX_SPEED = 16;

    // Throws tts_library_exception when the output buffer holds fewer than 22050 bytes.
    LanguageTtsServiceImplVAutoV5(std::shared_ptr<Logger> logger, const std::wstring& moduleDirectory,
                                  const std::wstring& languageId, std::vector<unsigned char>& outputBuffer);
    ~LanguageTtsServiceImplVAutoV5() override;

    void initialize() override;
    void terminate() override;
    using LanguageTtsServiceImplBase::say;
    bool say(const wchar_t* text, unsigned int flags) override;
    void setSpeed(int speed) override;
    void setPitch(int pitch) override;
    bool isPitchChangeable() override { return canPitchBeAdjusted(); }
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    void setVolume(int volume) override;
    bool canPitchBeAdjusted();
    // The prompt with the engine's number-reading markers around every number token longer than
    // one character (Chinese languages with "SpeakNaturalNumber" 1).
    std::wstring applySpeakNaturalNumber(const std::wstring& text) const;
    bool speakNaturalNumber() const { return m_speakNaturalNumber; }

    // Engine values of the voice tables, by step (0 outside the tables).
    static int speedValue(int step);
    static int pitchValue(int step, bool male);
    static int volumeValue(int step);

private:
    void engineLog(Level level, const std::wstring& text) override;
    int cachedLanguageCode() const override { return m_languageCode; }

    void preloadDependentDlls(const std::wstring& folder);
    void unloadDependentDlls();
    void releasePlatform();
    void readSpeakNaturalNumber();
    void startVoice(size_t index);
    static VAUTO_STATUS outputCallback(VAUTO_HANDLE instance, void* userRecord,
                                       VAUTO_CALLBACK_MESSAGE* message, void* adapter);

    VAUTO_INSTALL m_install{};
    bool m_speakNaturalNumber = false;
};

} // namespace DidaruzuDovodoro::Language
