// Synthesis for the stand-in engines: a deterministic tone or real speech through espeak-ng,
// 16-bit mono PCM at the family's sampling rate.
#pragma once

#include "Platform/SpeechEngines/Common/StandInSettings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

enum class VoiceGender { Female, Male };

// Voice properties on espeak-ng's scales; families map their own parameters onto these.
struct StandInVoice {
    unsigned sampleRate = 22050;
    std::string language = "en"; // espeak-ng language name
    VoiceGender gender = VoiceGender::Female;
    int wordsPerMinute = 175; // 80..450
    int pitch = 50;           // 0..100
    int volume = 100;         // 0..200, 100 normal
};

// Clamps v into [lo, hi].
int clampTo(int v, int lo, int hi);

// Linear map of value from [fromLo, fromHi] onto [toLo, toHi], clamped.
int mapRange(int value, int fromLo, int fromHi, int toLo, int toHi);

// Number of characters (code points) of UTF-8 text.
size_t countCharacters(const std::string& utf8);

// Tone of characters * settings.msPerChar milliseconds at settings.toneHz; amplitude follows
// the voice's volume. The same input always gives the same samples.
std::vector<int16_t> synthesizeTone(size_t characters, const StandInVoice& voice,
                                    const StandInSettings& settings);

// Speech through espeak-ng, resampled to voice.sampleRate. Throws std::runtime_error when
// espeak-ng cannot start or synthesize. Serialised with every espeak-ng call of the process.
std::vector<int16_t> synthesizeSpeech(const std::string& utf8, const StandInVoice& voice);

// Starts espeak-ng and selects the voice ahead of the first prompt, so that the prompt does not
// wait for the voice to load. Throws as synthesizeSpeech.
void prepareSpeech(const StandInVoice& voice);

// Tone or speech as the settings' mode says.
std::vector<int16_t> synthesize(const std::string& utf8, const StandInVoice& voice,
                                const StandInSettings& settings);

// Receives consecutive pieces of a prompt's PCM; answers false to stop synthesis.
using PcmSink = std::function<bool(const int16_t* samples, size_t count)>;

// Speech through espeak-ng handed to sink piece by piece as espeak-ng produces it, resampled per
// piece to voice.sampleRate; the pieces joined equal synthesizeSpeech's samples. Returns false
// when the sink stopped synthesis. Throws as synthesizeSpeech; an exception from the sink stops
// synthesis and is rethrown. Serialised with synthesizeSpeech: the sink runs under the same lock
// and must not synthesise speech itself.
bool synthesizeSpeechStreaming(const std::string& utf8, const StandInVoice& voice, const PcmSink& sink);

// Tone (in one piece) or streamed speech as the settings' mode says; returns false when the sink
// stopped synthesis.
bool synthesizeStreaming(const std::string& utf8, const StandInVoice& voice, const StandInSettings& settings,
                         const PcmSink& sink);

// Linear-interpolation resampling of mono PCM.
std::vector<int16_t> resample(const std::vector<int16_t>& samples, unsigned fromRate, unsigned toRate);

// resample() over input arriving in pieces: the outputs of all push() calls followed by finish()
// equal resample() of the joined input.
class StreamResampler {
public:
    StreamResampler(unsigned fromRate, unsigned toRate);
    // Adds input; appends to out the output samples it completes.
    void push(const int16_t* samples, size_t count, std::vector<int16_t>& out);
    // Ends the input; appends the remaining output samples to out.
    void finish(std::vector<int16_t>& out);

private:
    unsigned fromRate_;
    unsigned toRate_;
    double ratio_;
    std::vector<int16_t> pending_; // input from absolute index base_ on
    uint64_t base_ = 0;
    uint64_t received_ = 0;
    uint64_t next_ = 0; // index of the next output sample
};

// Wide text (UTF-32) to UTF-8, and UTF-16 units to UTF-8.
std::string utf8FromWide(const std::wstring& text);
std::string utf8FromUtf16(const std::u16string& text);

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
