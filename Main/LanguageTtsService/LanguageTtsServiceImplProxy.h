// LanguageTtsServiceImplProxy: the system's text-to-speech service object. It forwards to at most
// one engine adapter, chosen by language, keeps the users' voice settings and applies them lazily
// before the next prompt, caches the engine's facts and serializes prompts and engine changes.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class ServiceDirectoryV1;
}

namespace DidaruzuDovodoro::Language {

// Any thread may call it. The engine lock serializes prompts, loading and unloading, and nothing
// else takes it: a prompt holds it while the adapter speaks, so the prompt's listeners are told
// under it (on the synthesizing thread, one event after the other). A listener must not wait for
// a thread that may be starting a prompt or changing the engine. The state lock guards the cached
// values and settings and is never held while a listener is told, so queries and settings are
// answered while a prompt runs. The listener lock guards the hand-over of the listener list to
// the adapter and is never held around a callback: listeners come and go while a prompt runs, the
// change reaching the adapter's next notification. Lock order: engine, state, listener. The
// engine and state locks are recursive: a listener called back on the synthesizing thread may
// call into the facade.
class LanguageTtsServiceImplProxy : public TtsServiceV2 {
public:
    static constexpr std::size_t AUDIO_BUFFER_BYTES = 44100;
    static constexpr int DEFAULT_SAMPLING_FREQUENCY = 11025;
    static constexpr int DEFAULT_MAX_SPEECH_RATE = 9;

    LanguageTtsServiceImplProxy(std::shared_ptr<Logger> logger,
                                std::shared_ptr<ServiceDirectoryV1> serviceDirectory);
    ~LanguageTtsServiceImplProxy() override;

    void initialize() override;
    void terminate() override;
    bool say(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params) override;
    bool say(const wchar_t* text, unsigned int flags) override;
    void getVoiceParams(TTS_VOICE_PARAMS& params) override;
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override;
    void getGender(int& gender) override;
    void setGender(const int& gender) override;
    // The loaded engine's answer; without a loaded engine the value cached at the last load.
    int getMaxSpeechRate() override;
    void setSpeed(int speed) override;
    void setPitch(int pitch) override;
    bool isSpeakerChangeable() override;
    bool isPitchChangeable() override;
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    int getSpeechOutSpeechInDelay() override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    int getSamplingFrequency() override;
    void shutdown() override;
    // Replaces the engine by the adapter of languageId (see EngineChoice.h); an unknown id logs
    // an error and throws tts_library_exception, leaving no engine.
    void loadTTS(const wchar_t* languageId, const wchar_t* dataDirectory) override;
    void unloadTTS() override;
    bool intelligentSubstitutionDefaultBehavior() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;
    std::vector<PhoneticSubstitution> getTtsPhoneticSubstitutionList() override;
    // Drops the facade's listeners and releases the adapter's waiters; takes neither engine nor
    // state lock, so it may be called while a prompt is in progress.
    void releaseAll() override;

    // Neither waits for a prompt in progress (see the listener lock above).
    void registerListener(std::shared_ptr<TtsEventHandler> listener) override;
    void unregisterListener(std::shared_ptr<TtsEventHandler> listener) override;

    // Makes the adapter's listener list equal to the facade's.
    void updateTtsEventListenersWithService();

    // Whether an engine is loaded (for tests and diagnostics).
    bool isTtsLoaded();

private:
    // Applies the pending settings under the state lock; whether an engine is loaded.
    bool prepareEngineForPrompt();
    // The prompt, under the engine lock only: the adapter speaks it, or it is discarded.
    bool speak(const wchar_t* text, unsigned int flags, bool loaded);
    // Under the listener lock.
    void handListenersToAdapter();
    std::shared_ptr<LanguageTtsServiceImplBase> currentAdapter() const;
    void setAdapter(std::shared_ptr<LanguageTtsServiceImplBase> adapter);

    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<ServiceDirectoryV1> m_serviceDirectory;
    std::shared_ptr<LanguageTtsServiceImplBase> m_adapter;
    int m_language = -1;
    int m_gender = TTS_GENDER_FEMALE;
    int m_requestedGender = TTS_GENDER_FEMALE;
    // Before the first load: the defaults most engines report.
    TTS_VOICE_PARAMS m_voiceParams{9, 6, 5};
    TTS_VOICE_PARAMS m_femaleDefaults{};
    TTS_VOICE_PARAMS m_maleDefaults{};
    bool m_voiceParamsPending = false;
    bool m_genderPending = false;
    bool m_speakerChangeable = false;
    bool m_pitchChangeable = false;
    bool m_ttsLoaded = false;
    int m_lcid = 0;
    int m_speechOutSpeechInDelay = 0;
    int m_samplingFrequency = DEFAULT_SAMPLING_FREQUENCY;
    bool m_intelligentSubstitution = false;
    bool m_carryOverSettings = false;
    int m_maxSpeechRate = DEFAULT_MAX_SPEECH_RATE;
    std::vector<unsigned char> m_audioBuffer;
    OSIL::Mutex m_stateMutex;
    OSIL::Mutex m_engineMutex;
    std::mutex m_listenerMutex;
    // Guards only copies of m_adapter, for the operations that reach the adapter without the
    // engine lock.
    mutable std::mutex m_adapterPointerMutex;
};

} // namespace DidaruzuDovodoro::Language
