// The ProtTTS engine adapters: LanguageTtsServiceImplAlphaNumMobile ("wince_sint.dll", Croatian and
// Serbian) and LanguageTtsServiceImplAlpineon ("wince_proteus.dll", Slovenian), one design with
// their differences in ProtTtsAdapter's variant. 16-bit PCM at 11025 Hz in engine-sized chunks.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class ServiceDirectoryV1;
}

namespace DidaruzuDovodoro::Language {

// Holds everything the two engines share. A derived class supplies only its language code, through
// languageCodeAtStart() and getLanguage(). The levels passed to the setters are 0 to 9 and are
// turned into engine values by the tables below, while getVoiceParams() gives back levels.
class ProtTtsAdapter : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 11025;
    static constexpr size_t MAX_DATA_PATH = 256;
    // Level (0..9) -> engine value.
    static constexpr std::array<int, 10> PITCH_VALUES{-50, -40, -30, -20, -10, 0, 12, 25, 37, 50};
    // Not a straight line at the bottom: level 0 is 0, level 1 jumps to 20, and from there each
    // level adds 10 up to 100.
    static constexpr std::array<int, 10> VOLUME_VALUES{0, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // Level 4 is the engine's 0. The initial level 6 therefore sends 8.
    static constexpr std::array<int, 10> SPEED_VALUES{-20, -12, -8, -4, 0, 4, 8, 12, 16, 20};

    enum class Variant { AlphaNumMobile, Alpineon };

    ~ProtTtsAdapter() override;

    void initialize() override;
    void terminate() override;
    using LanguageTtsServiceImplBase::say;
    bool say(const wchar_t* text, unsigned int flags) override;
    void getVoiceParams(TTS_VOICE_PARAMS& params) override;
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override;
    void getGender(int& gender) override;
    void setGender(const int& gender) override;
    void setSpeed(int level) override;
    void setPitch(int level) override;
    int getLCID(bool verbose) override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    void shutdown() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    // Not an override, so it needs a ProtTtsAdapter to call it; through the base interface the
    // volume travels in setVoiceParams().
    void setVolume(int level);

    // Whether the class-wide entry points of the variant are resolved (for tests).
    static bool engineLoaded(Variant variant);

protected:
    ProtTtsAdapter(Variant variant, std::shared_ptr<Logger> logger, const std::wstring& dataDirectory);

    // The language code that initialize() stores.
    virtual int32_t languageCodeAtStart() = 0;

    Variant m_variant;
    std::wstring m_dataDirectory;
    // -1 means unknown, both before initialize() and after shutdown().
    int32_t m_language = -1;

private:
    const wchar_t* className() const;
    void preloadDependentDlls(const std::wstring& directory);
    void resolveEngineEntryPoints();
    void unloadDependentDlls();
    int synthesize(const std::u16string* text, char*& chunk, int& length);
    void logSuccess(int status);

    int32_t m_gender = TTS_GENDER_MALE;
    bool m_firstBuffer = false;
    // These are levels, not engine values: pitch 5 sends 0, speed 6 sends 8 and volume 9 sends
    // 100.
    int32_t m_pitch = 5;
    int32_t m_speed = 6;
    int32_t m_volume = 9;
    OSIL::Mutex m_mutex;
    std::vector<std::wstring> m_dependentDllNames;
    size_t m_dependentDllCount = 0;
};

// Serves two languages with one engine, so it needs the service directory to look up which of them
// applies.
class LanguageTtsServiceImplAlphaNumMobile : public ProtTtsAdapter {
public:
    static constexpr int32_t CROATIAN = 28;
    static constexpr int32_t SERBIAN = 36;

    LanguageTtsServiceImplAlphaNumMobile(std::shared_ptr<Logger> logger,
                                         std::shared_ptr<ServiceDirectoryV1> serviceDirectory,
                                         const std::wstring& dataDirectory, const std::wstring& languageId,
                                         std::vector<unsigned char>& audioBuffer);

    // While the code is -1 each call detects again, so a language that becomes known after
    // start-up, or was forgotten by shutdown(), is still found.
    int getLanguage(bool verbose) override;
    // From the environment value "SwVersion.LangID": 28, 36 or -1.
    int32_t detectLanguage();

private:
    // May be -1, which does not stop initialize().
    int32_t languageCodeAtStart() override { return detectLanguage(); }

    std::shared_ptr<ServiceDirectoryV1> m_serviceDirectory;
};

class LanguageTtsServiceImplAlpineon : public ProtTtsAdapter {
public:
    static constexpr int32_t SLOVENIAN = 35;

    LanguageTtsServiceImplAlpineon(std::shared_ptr<Logger> logger, const std::wstring& dataDirectory,
                                   const std::wstring& languageId, std::vector<unsigned char>& audioBuffer);

    // Plain read with no detection: after shutdown() it stays at -1 until initialize() stores the
    // code again.
    int getLanguage(bool) override { return m_language; }

private:
    int32_t languageCodeAtStart() override { return SLOVENIAN; }
};

} // namespace DidaruzuDovodoro::Language
