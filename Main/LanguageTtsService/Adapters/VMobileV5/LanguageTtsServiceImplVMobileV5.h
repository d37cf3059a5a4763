// The adapter of the VMobileV5 speech engine ("vmobilev5_common.dll", "vmobilev5_api.dll"): two
// voices, 16000 Hz PCM delivered through the engine's output callback.
#pragma once

#include "Main/LanguageTtsService/Adapters/VAutoV5/DependentLibraries.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Platform/SpeechEngines/VMobileV5/VMobileV5Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

class LanguageTtsServiceImplVMobileV5 : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 16000;
    static constexpr uint32_t FIRST_REQUEST_BYTES = 3840; // 1920 samples, 120 ms
    static constexpr uint32_t REQUEST_BYTES = 32000;      // one second
    static constexpr int MAX_SPEED = 9;

    // Throws tts_library_exception when the output buffer cannot hold the largest request (32000
    // bytes).
    LanguageTtsServiceImplVMobileV5(std::shared_ptr<Logger> logger, const std::wstring& moduleDirectory,
                                  const std::wstring& languageId, std::vector<unsigned char>& outputBuffer);
    ~LanguageTtsServiceImplVMobileV5() override;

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
    bool isPitchChangeable() override { return true; }
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    int getSpeechOutSpeechInDelay() override { return -200; }
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    int getSamplingFrequency() override { return SAMPLING_FREQUENCY; }
    void shutdown() override;
    bool intelligentSubstitutionDefaultBehavior() override { return false; }
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    void setVolume(int volume);

    // Engine values of the voice tables, by step (0 outside the tables).
    static int speedValue(int step);
    static int pitchValue(int step);
    static int volumeValue(int step);

private:
    struct Voice {
        VMOBILE_HANDLE speechClass{};
        VMOBILE_HANDLE instance{};
        VMOBILE_OUTDEV_USER user{};
        VMOBILE_OUTDEVICE device{};
        bool initialized = false;
        bool opened = false;
    };

    void preloadDependentDlls(const std::wstring& folder);
    void unloadDependentDlls();
    void startVoice(size_t index);
    [[noreturn]] void fail(const std::wstring& text, uint32_t status);
    static VMOBILE_STATUS outputCallback(VMOBILE_HANDLE instance, void* userRecord, VMOBILE_CALLBACK_MESSAGE* message,
                                       void* adapter);
    VMOBILE_STATUS onOutput(VMOBILE_CALLBACK_MESSAGE* message, VMOBILE_OUTDEV_USER* user);

    EngineAdapterSupport::AdapterLog m_log;
    std::wstring m_folder;
    Voice m_voices[3];
    Voice* m_activeInstance = nullptr;
    std::vector<VMOBILE_LANGUAGE> m_languageList;
    uint16_t m_voiceCount = 3;
    std::vector<VMOBILE_VOICE> m_voiceList;
    std::vector<VMOBILE_SPEECHDB> m_speechDbList;
    VMOBILE_INTEXT m_inputRecord{};
    int m_languageCode = -1;
    int m_gender = TTS_GENDER_UNKNOWN;
    std::vector<unsigned char>& m_outputBuffer;
    VMOBILE_INSTALL m_install{};
    std::u16string m_commonPath;
    std::u16string m_languagePath;
    const char16_t* m_languagePaths[1] = {nullptr};
    bool m_aborted = false;
    bool m_audioStarted = false;
    uint32_t m_bytesDelivered = 0;
    int m_pitch = 5;
    int m_speed = 6;
    int m_volume = 9;
    OSIL::Mutex m_paramMutex;
    std::vector<std::wstring> m_dependentDllNames;
    EngineAdapterSupport::Libraries m_dependentDlls;
};

} // namespace DidaruzuDovodoro::Language
