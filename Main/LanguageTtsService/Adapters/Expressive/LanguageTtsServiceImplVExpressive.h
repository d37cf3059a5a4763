// LanguageTtsServiceImplVExpressive: the adapter of the Expressive engine library ("ve.dll"),
// 16-bit PCM at 22050 Hz in 5292-byte buffers, one engine instance per voice (at most two).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/LanguageTtsService/Adapters/Expressive/ExpressivePlatformCallbacks.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"
#include "Platform/SpeechEngines/Expressive/VeEngine.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

// Speaks prompts through at most two engine instances, one per voice, with m_activeInstance
// pointing at the one in use. initialize() must succeed before say() or the setters can reach the
// engine, and terminate() closes it again. The engine is given the address of the adapter and of
// several members, so the object must stay in place while the engine is open. The private base
// lets the engine's log callbacks write through this adapter's logger.
class LanguageTtsServiceImplVExpressive : public LanguageTtsServiceImplBase,
                                          private Expressive::EngineLogTarget {
public:
    static constexpr int SAMPLING_FREQUENCY = 22050;
    // At 16 bits per sample this is 2646 samples, or 120 ms of single-channel audio at 22050 Hz.
    static constexpr uint32_t ENGINE_BUFFER_BYTES = 5292;
    // m_language has this value after a successful initialize(), and -1 before it and after
    // shutdown() or terminate().
    static constexpr int LANGUAGE_INDEX = 38;
    // Counted in characters without the terminator.
    static constexpr size_t MAX_DATA_PATH = 256;

    // Step -> engine value tables.
    static constexpr std::array<uint16_t, 17> SPEED_VALUES{0,   80,  90,  100, 110, 120, 130, 140, 150,
                                                           180, 210, 240, 270, 300, 330, 360, 400};
    // Steps 8 and 9 both give 70.
    static constexpr std::array<uint16_t, 10> VOLUME_VALUES{0, 1, 10, 20, 30, 40, 50, 60, 70, 70};
    static constexpr std::array<uint16_t, 10> FEMALE_PITCH_VALUES{0, 80, 85, 90, 95, 100, 105, 110, 115, 120};
    // All zero, so a male voice gets the same pitch value at each step.
    static constexpr std::array<uint16_t, 10> MALE_PITCH_VALUES{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    // facadeBuffer: the facade's working buffer (at least 22050 bytes); the engine writes each
    // synthesized buffer into its first 5292 bytes.
    LanguageTtsServiceImplVExpressive(std::shared_ptr<Logger> logger, const std::wstring& dataDirectory,
                                      const std::wstring& languageId,
                                      std::vector<unsigned char>& facadeBuffer);
    ~LanguageTtsServiceImplVExpressive() override;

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
    // A second voice means that a second instance was opened, which is what setGender() needs for
    // a switch.
    bool isSpeakerChangeable() override { return m_activeInstance && m_voiceCount > 1; }
    bool isPitchChangeable() override { return canPitchBeAdjusted(); }
    int getLanguage(bool) override { return m_language; }
    int getLCID(bool verbose) override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    void shutdown() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    void setVolume(int volume);
    bool canPitchBeAdjusted();

    // The output function handed to the engine.
    static uint32_t engineOutputCallback(void* instanceData, uint32_t instanceCheck, VeOutputContext* context,
                                         VeOutputMessage* message, void* adapter);

    // Whether the process-wide entry points are resolved (for tests).
    static bool engineLoaded();

private:
    std::shared_ptr<Logger> engineLogger() const override { return logger(); }
    int engineLanguageIndex() const override { return m_language; }

    uint32_t onEngineOutput(VeOutputContext* context, VeOutputMessage* message);
    void preloadDependentDlls();
    void unloadDependentDlls();
    [[noreturn]] void failEngineCall(const wchar_t* text, uint32_t code);
    uint32_t setParam(uint32_t id, uint16_t value);
    void buildParams(std::array<VeParam, 4>& params, const VeVoiceInfo& voice,
                     const VeSpeechDbInfo& db) const;

    std::wstring m_dataDirectory;
    VeEngineHandle m_speechClass{};
    VeEngineHandle m_speechClass2{};
    VeEngineHandle m_instance{};
    VeEngineHandle m_instance2{};
    // Points at m_instance or m_instance2 and owns nothing. It is null until initialize() has
    // passed all its engine set-up calls.
    VeEngineHandle* m_activeInstance = nullptr;
    std::unique_ptr<VeLanguageInfo[]> m_languages;
    // Starts as the capacity of m_voices and becomes the number of listed voices, at most 3. Above
    // 1, the second set of handles is in use.
    uint16_t m_voiceCount = 3;
    std::unique_ptr<VeVoiceInfo[]> m_voices;
    std::unique_ptr<VeSpeechDbInfo[]> m_speechDbs;
    VeOutputContext m_outputContext{};
    VeOutputContext m_outputContext2{};
    VeOutputDevice m_outputDevice{};
    VeOutputDevice m_outputDevice2{};
    VeTextInput m_textInput{};
    // Owns the characters m_textInput points at, so it must keep its content while a prompt is
    // processed.
    std::u16string m_text;
    int32_t m_language = -1;
    int32_t m_gender = -1;
    std::vector<unsigned char>& m_facadeBuffer;
    VeInstallInfo m_installInfo{};
    // Set when a listener refuses a buffer or throws. It silences later buffers and stops say()
    // from sending another end marker.
    bool m_aborted = false;
    bool m_started = false;
    uint32_t m_bytesDelivered = 0;
    // Carries a listener's exception past the engine's frames, from onEngineOutput() to say().
    std::exception_ptr m_listenerError;
    // This and the next two are steps as callers give them, not engine values.
    int32_t m_pitch = 5;
    int32_t m_speed = 6;
    int32_t m_volume = 9;
    // Locked again by the setters while setVoiceParams() already holds it.
    OSIL::Mutex m_mutex;
    std::vector<std::wstring> m_dependentDllNames;
    // Drops to 0 on unload while the names stay, so this count, and not the list, tells whether
    // the adapter still holds the library.
    size_t m_dependentDllCount = 0;
};

} // namespace DidaruzuDovodoro::Language
