// LanguageTtsServiceImplHciLab: the adapter of the HCILab engine library ("PowerTTS_M.dll"),
// Korean text in code page 949, 16-bit PCM at 16000 Hz delivered through the engine's status
// callback on the engine's own synthesis thread.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"
#include "Platform/SpeechEngines/HCILab/PowerTtsEngine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

class LanguageTtsServiceImplHciLab : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 16000;
    static constexpr int LANGUAGE_INDEX = 23;
    static constexpr size_t TEXT_BUFFER_BYTES = 256;
    static constexpr size_t ENGINE_DATA_PATH_BYTES = 260;
    static constexpr int32_t PIECE_BYTES = 4096;

    // Step (0..9) -> engine value.
    static constexpr std::array<uint16_t, 10> PITCH_VALUES{0, 80, 85, 90, 95, 100, 105, 110, 115, 120};
    static constexpr std::array<int32_t, 10> SPEED_VALUES{0, 50, 62, 75, 88, 100, 125, 150, 175, 200};
    static constexpr std::array<uint16_t, 10> VOLUME_VALUES{0, 0, 25, 50, 75, 100, 125, 150, 175, 200};

    LanguageTtsServiceImplHciLab(std::shared_ptr<Logger> logger, const std::wstring& dataDirectory,
                                 const std::wstring& languageId, std::vector<unsigned char>& facadeBuffer);
    ~LanguageTtsServiceImplHciLab() override;

    void initialize() override;
    // Shuts the engine down and frees its library; a library the loader refuses to free throws
    // std::runtime_error "Failed to free a Language dependent DLL", the engine being down already.
    void terminate() override;
    using LanguageTtsServiceImplBase::say;
    bool say(const wchar_t* text, unsigned int flags) override;
    void getVoiceParams(TTS_VOICE_PARAMS& params) override;
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override;
    void getGender(int& gender) override;
    void setGender(const int& gender) override;
    void setSpeed(int step) override;
    void setPitch(int step) override;
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    void shutdown() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    void setVolume(int step);

    // The status callback handed to the engine; user is the adapter.
    static int synthesisCallback(void* user, PttsSynthesisStatus* status);

    // Whether the process-wide entry points are resolved (for tests).
    static bool engineLoaded();

private:
    void allocateTextBuffer();
    void preloadDependentDlls(const std::wstring& directory);
    void resolveEngineEntryPoints();
    void unloadDependentDlls();
    void onSynthesisStatus(PttsSynthesisStatus* status);
    [[noreturn]] void failEngineCall(const wchar_t* text);
    // Whether the step indexes the tables; otherwise logs and throws without an engine call.
    void checkStep(const wchar_t* what, int step) const;

    std::wstring m_dataDirectory;
    PttsThread m_engineThread = nullptr;
    std::unique_ptr<char[]> m_textBuffer;
    int32_t m_engineIndex = 0;
    int32_t m_speakerIndex = 6;
    int32_t m_language = -1;
    int32_t m_gender = TTS_GENDER_FEMALE;
    std::vector<unsigned char>& m_facadeBuffer;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_started{false};
    std::exception_ptr m_listenerError;
    int32_t m_pitch = 5;
    int32_t m_speed = 6;
    int32_t m_volume = 9;
    OSIL::Mutex m_mutex;
    std::vector<std::wstring> m_dependentDllNames;
    size_t m_dependentDllCount = 0;
    bool m_ownsLibrary = false;
};

} // namespace DidaruzuDovodoro::Language
