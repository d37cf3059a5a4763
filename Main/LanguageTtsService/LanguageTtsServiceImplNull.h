// LanguageTtsServiceImplNull: the adapter of "en_US_0", which has no engine and answers every
// prompt with a 0.6 s 440 Hz tone at 11025 Hz.
#pragma once

#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Language {

// Satisfies the adapter interface without any engine state: starting, stopping and the speed,
// pitch and voice parameter calls do nothing, so a prompt sounds the same whatever settings the
// facade applies first. The facade reaches the tone through the two-argument say().
class LanguageTtsServiceImplNull : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 11025;
    // 0.6 * 11025 = 6615 samples.
    static constexpr std::size_t TONE_SAMPLES = 6615;
    // Even, so a split never cuts a 16-bit sample in two.
    static constexpr uint32_t MAX_CHUNK_BYTES = 44100;

    LanguageTtsServiceImplNull(std::shared_ptr<Logger> logger, const std::wstring& dataDirectory);
    ~LanguageTtsServiceImplNull() override;

    void initialize() override {}
    void terminate() override {}
    using LanguageTtsServiceImplBase::say;
    bool say(const wchar_t* text, unsigned int flags) override;
    // Leaves the caller's record untouched; loadTTS in the facade fills the record beforehand and
    // relies on this.
    void getVoiceParams(TTS_VOICE_PARAMS&) override {}
    void setVoiceParams(const TTS_VOICE_PARAMS&) override {}
    // Answers female whatever setGender stored, in line with the fixed speaker reported by the
    // traits.
    void getGender(int& gender) override { gender = TTS_GENDER_FEMALE; }
    void setGender(const int& gender) override { m_gender = gender; }
    void setSpeed(int) override {}
    void setPitch(int) override {}
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    void shutdown() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    // The tone's samples: 264 whole periods, starting and ending at 0.
    static const int16_t* tone();

private:
    std::shared_ptr<Logger> m_nullLogger;
    std::wstring m_dataDirectory;
    int32_t m_languageCode = -1;
    int32_t m_gender = -1;
};

} // namespace DidaruzuDovodoro::Language
