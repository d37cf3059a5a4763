// The adapter of the VMobileV5 speech engine ("vmobilev5_common.dll", "vmobilev5_api.dll"): two
// voices, 16000 Hz PCM delivered through the engine's output callback.
#pragma once

#include "Main/LanguageTtsService/Adapters/VAutoV5/VAutoV5FamilyAdapter.h"

#include "Platform/SpeechEngines/VMobileV5/VMobileV5Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

class LanguageTtsServiceImplVMobileV5 : public VAutoV5FamilyAdapter {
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
    void setSpeed(int speed) override;
    void setPitch(int pitch) override;
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    void setVolume(int volume) override;

    // Engine values of the voice tables, by step (0 outside the tables).
    static int speedValue(int step);
    static int pitchValue(int step);
    static int volumeValue(int step);

private:
    void preloadDependentDlls(const std::wstring& folder);
    void unloadDependentDlls();
    void startVoice(size_t index);
    static VMOBILE_STATUS outputCallback(VMOBILE_HANDLE instance, void* userRecord,
                                         VMOBILE_CALLBACK_MESSAGE* message, void* adapter);

    VMOBILE_INSTALL m_install{};
    std::u16string m_commonPath;
    std::u16string m_languagePath;
    const char16_t* m_languagePaths[1] = {nullptr};
};

} // namespace DidaruzuDovodoro::Language
