// The adapter of the VAutoV5 speech engine ("vautov5.dll"): two voices, 22050 Hz PCM delivered
// through the engine's output callback.
#pragma once

#include "Main/LanguageTtsService/Adapters/VAutoV5/DependentLibraries.h"
#include "Main/LanguageTtsService/Adapters/VAutoV5/VAutoV5PlatformLayer.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Platform/SpeechEngines/VAutoV5/VAutoV5Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

class LanguageTtsServiceImplVAutoV5 : public LanguageTtsServiceImplBase, private VAutoV5::EngineLogSink {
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
    void getVoiceParams(TTS_VOICE_PARAMS& params) override;
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override;
    void getGender(int& gender) override;
    void setGender(const int& gender) override;
    int getMaxSpeechRate() override { return MAX_SPEED; }
    void setSpeed(int speed) override;
    void setPitch(int pitch) override;
    bool isSpeakerChangeable() override { return m_voiceCount > 1; }
    bool isPitchChangeable() override { return canPitchBeAdjusted(); }
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    int getSpeechOutSpeechInDelay() override { return -200; }
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    int getSamplingFrequency() override { return SAMPLING_FREQUENCY; }
    void shutdown() override;
    bool intelligentSubstitutionDefaultBehavior() override { return false; }
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    void setVolume(int volume);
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
    struct Voice {
        VAUTO_HANDLE speechClass{};
        VAUTO_HANDLE instance{};
        VAUTO_OUTDEV_USER user{};
        VAUTO_OUTDEVICE device{};
        bool initialized = false;
        bool opened = false;
    };

    void engineLog(Level level, const std::wstring& text) override;
    int cachedLanguageCode() const override { return m_languageCode; }

    void preloadDependentDlls(const std::wstring& folder);
    void unloadDependentDlls();
    void releasePlatform();
    void readSpeakNaturalNumber();
    void startVoice(size_t index);
    [[noreturn]] void fail(const std::wstring& text, uint32_t status);
    static VAUTO_STATUS outputCallback(VAUTO_HANDLE instance, void* userRecord, VAUTO_CALLBACK_MESSAGE* message,
                                       void* adapter);
    VAUTO_STATUS onOutput(VAUTO_CALLBACK_MESSAGE* message, VAUTO_OUTDEV_USER* user);

    EngineAdapterSupport::AdapterLog m_log;
    std::wstring m_folder;
    Voice m_voices[3];
    Voice* m_activeInstance = nullptr;
    std::vector<VAUTO_LANGUAGE> m_languageList;
    uint16_t m_voiceCount = 3;
    std::vector<VAUTO_VOICE> m_voiceList;
    std::vector<VAUTO_SPEECHDB> m_speechDbList;
    VAUTO_INTEXT m_inputRecord{};
    int m_languageCode = -1;
    int m_gender = TTS_GENDER_UNKNOWN;
    std::vector<unsigned char>& m_outputBuffer;
    VAUTO_INSTALL m_install{};
    bool m_aborted = false;
    bool m_audioStarted = false;
    uint32_t m_bytesDelivered = 0;
    int m_pitch = 5;
    int m_speed = 6;
    int m_volume = 9;
    OSIL::Mutex m_paramMutex;
    std::vector<std::wstring> m_dependentDllNames;
    EngineAdapterSupport::Libraries m_dependentDlls;
    bool m_speakNaturalNumber = false;
};

} // namespace DidaruzuDovodoro::Language
