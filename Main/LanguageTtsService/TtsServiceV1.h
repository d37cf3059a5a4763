// The text-to-speech service interface (first version), its voice-parameter record and the
// phonetic substitution record.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ListenerMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"
#include "Main/LanguageTtsService/TtsExceptions.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::Language {

// Steps on the engine's own scales. In say() with parameters a field of 0 keeps the current value.
struct TTS_VOICE_PARAMS {
    int32_t volume = 0;
    int32_t speed = 0;
    int32_t pitch = 0;

    friend bool operator==(const TTS_VOICE_PARAMS&, const TTS_VOICE_PARAMS&) = default;
};

// Voice gender codes; adapters hold TTS_GENDER_UNKNOWN while they do not know their voice's.
inline constexpr int TTS_GENDER_FEMALE = 1;
inline constexpr int TTS_GENDER_MALE = 2;
inline constexpr int TTS_GENDER_UNKNOWN = -1;

// One line of a voice's phonetic substitution file: three fields in file order.
struct PhoneticSubstitution {
    std::wstring first;
    std::wstring second;
    std::wstring third;

    friend bool operator==(const PhoneticSubstitution&, const PhoneticSubstitution&) = default;
};

// Any thread may call the service. say() is synchronous: every notification of the prompt reaches
// the listeners, on the synthesizing thread, before it returns. Users hold the service through the
// directory's weak reference and never delete it. Failures of the engine are tts_library_exception.
class TtsServiceV1 : public virtual Service, public ListenerMgr<TtsEventHandler> {
public:
    TtsServiceV1() = default;
    TtsServiceV1(const TtsServiceV1&) = delete;
    TtsServiceV1& operator=(const TtsServiceV1&) = delete;
    ~TtsServiceV1() override = default;

    virtual void initialize() = 0;
    virtual void terminate() = 0;
    // Speaks with these parameters for this prompt only; zero fields keep the current values.
    virtual bool say(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params) = 0;
    virtual bool say(const wchar_t* text, unsigned int flags) = 0;
    virtual void getVoiceParams(TTS_VOICE_PARAMS& params) = 0;
    virtual void setVoiceParams(const TTS_VOICE_PARAMS& params) = 0;
    virtual void getGender(int& gender) = 0;
    virtual void setGender(const int& gender) = 0;
    virtual int getMaxSpeechRate() = 0;
    virtual void setSpeed(int speed) = 0;
    virtual void setPitch(int pitch) = 0;
    virtual bool isSpeakerChangeable() = 0;
    virtual bool isPitchChangeable() = 0;
    // verbose asks the implementation to log what it finds.
    virtual int getLanguage(bool verbose) = 0;
    virtual int getLCID(bool verbose) = 0;
    virtual int getSpeechOutSpeechInDelay() = 0;
    // Writes the engine's markup for a pause of pauseTenths tenths of a second, null-terminated,
    // into buffer (bufferLength characters); engines without markup write an empty text.
    virtual int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) = 0;
    virtual int getSamplingFrequency() = 0;
    virtual void shutdown() = 0;
};

} // namespace DidaruzuDovodoro::Language
