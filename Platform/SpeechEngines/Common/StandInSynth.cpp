// Tone and espeak-ng synthesis of the stand-in engines.
#include "Platform/SpeechEngines/Common/StandInSynth.h"

#include "Platform/SpeechEngines/Common/EspeakSession.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

namespace {

// One streamed synthesis, passed as the synthesis call's user data so the callback works whichever
// stand-in copy registered it last.
struct SpeechStream {
    StreamResampler resampler;
    const PcmSink* sink;
    std::vector<int16_t> scratch;
    bool stopped = false;
    std::exception_ptr error;
};

// Resamples espeak-ng's samples and hands them to the stream's sink; 1 stops espeak-ng.
int streamSamples(short* wav, int count, espeak_EVENT* events) {
    auto* stream = events ? static_cast<SpeechStream*>(events[0].user_data) : nullptr;
    if (!stream)
        return 0;
    if (stream->stopped)
        return 1;
    if (!wav || count <= 0)
        return 0;
    try {
        stream->scratch.clear();
        stream->resampler.push(wav, static_cast<size_t>(count), stream->scratch);
        if (!stream->scratch.empty() && !(*stream->sink)(stream->scratch.data(), stream->scratch.size()))
            stream->stopped = true;
    } catch (...) {
        stream->error = std::current_exception();
        stream->stopped = true;
    }
    return stream->stopped ? 1 : 0;
}

// The voice last selected through this library copy and espeak-ng's current voice right after.
// espeak-ng is shared by every library copy in the process, so the selection is repeated unless
// espeak-ng still reports exactly that voice. Guarded by EspeakSession::lock().
struct SelectedVoice {
    bool valid = false;
    std::string language;
    VoiceGender gender = VoiceGender::Female;
    std::string name, languages, identifier;
    int voiceGender = 0, age = 0, variant = 0;
};

SelectedVoice& selectedVoice() {
    static SelectedVoice selected;
    return selected;
}

bool sameText(const std::string& kept, const char* current) {
    return current ? kept == current : kept.empty();
}

bool stillCurrent(const SelectedVoice& selected) {
    const espeak_VOICE* current = espeak_GetCurrentVoice();
    return current && sameText(selected.name, current->name) &&
           sameText(selected.languages, current->languages) &&
           sameText(selected.identifier, current->identifier) && selected.voiceGender == current->gender &&
           selected.age == current->age && selected.variant == current->variant;
}

// Selects the voice's language (else "en") and gender; espeak-ng's voice loading is the costly
// part of a prompt's start, so it is skipped when that voice is still selected.
void selectVoice(const StandInVoice& voice) {
    SelectedVoice& selected = selectedVoice();
    if (selected.valid && selected.language == voice.language && selected.gender == voice.gender &&
        stillCurrent(selected))
        return;
    selected.valid = false;
    espeak_VOICE properties{};
    properties.languages = voice.language.c_str();
    properties.gender = voice.gender == VoiceGender::Male ? 1 : 2; // espeak-ng: 1 male, 2 female
    if (espeak_SetVoiceByProperties(&properties) != EE_OK) {
        properties.languages = "en";
        if (espeak_SetVoiceByProperties(&properties) != EE_OK)
            return;
    }
    const espeak_VOICE* current = espeak_GetCurrentVoice();
    if (!current)
        return;
    selected.language = voice.language;
    selected.gender = voice.gender;
    selected.name = current->name ? current->name : "";
    selected.languages = current->languages ? current->languages : "";
    selected.identifier = current->identifier ? current->identifier : "";
    selected.voiceGender = current->gender;
    selected.age = current->age;
    selected.variant = current->variant;
    selected.valid = true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

int clampTo(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}

int mapRange(int value, int fromLo, int fromHi, int toLo, int toHi) {
    if (fromHi == fromLo)
        return toLo;
    const double t = static_cast<double>(value - fromLo) / (fromHi - fromLo);
    const int mapped = static_cast<int>(std::lround(toLo + t * (toHi - toLo)));
    return clampTo(mapped, std::min(toLo, toHi), std::max(toLo, toHi));
}

size_t countCharacters(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<int16_t> synthesizeTone(size_t characters, const StandInVoice& voice,
                                    const StandInSettings& settings) {
    const size_t count =
        static_cast<size_t>(static_cast<uint64_t>(voice.sampleRate) * characters * settings.msPerChar / 1000);
    std::vector<int16_t> samples(count);
    const double amplitude = 8000.0 * clampTo(voice.volume, 0, 200) / 100.0;
    const double step = 2.0 * M_PI * settings.toneHz / voice.sampleRate;
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(step * static_cast<double>(i))));
    return samples;
}

namespace {

// Starts espeak-ng unless it runs and selects the voice; returns espeak-ng's sampling rate.
// Caller holds EspeakSession::lock().
int startEspeak(const StandInVoice& voice) {
    const int rate = EspeakSession::start();
    selectVoice(voice);
    return rate;
}

} // namespace

void prepareSpeech(const StandInVoice& voice) {
    std::lock_guard lock(EspeakSession::lock());
    startEspeak(voice);
}

bool synthesizeSpeechStreaming(const std::string& utf8, const StandInVoice& voice, const PcmSink& sink) {
    std::lock_guard lock(EspeakSession::lock());
    const int espeakRate = startEspeak(voice);
    espeak_SetSynthCallback(streamSamples);
    espeak_SetParameter(espeakRATE, clampTo(voice.wordsPerMinute, 80, 450), 0);
    espeak_SetParameter(espeakPITCH, clampTo(voice.pitch, 0, 100), 0);
    espeak_SetParameter(espeakVOLUME, clampTo(voice.volume, 0, 200), 0);

    SpeechStream stream{
        StreamResampler(static_cast<unsigned>(espeakRate), voice.sampleRate), &sink, {}, false, {}};
    const espeak_ERROR rc =
        espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &stream);
    if (stream.stopped)
        espeak_Cancel();
    else if (rc != EE_OK)
        throw std::runtime_error("espeak-ng synthesis failed");
    espeak_Synchronize();
    if (stream.error)
        std::rethrow_exception(stream.error);
    if (stream.stopped)
        return false;
    stream.scratch.clear();
    stream.resampler.finish(stream.scratch);
    return stream.scratch.empty() || sink(stream.scratch.data(), stream.scratch.size());
}

std::vector<int16_t> synthesizeSpeech(const std::string& utf8, const StandInVoice& voice) {
    std::vector<int16_t> samples;
    synthesizeSpeechStreaming(utf8, voice, [&samples](const int16_t* pcm, size_t count) {
        samples.insert(samples.end(), pcm, pcm + count);
        return true;
    });
    return samples;
}

std::vector<int16_t> synthesize(const std::string& utf8, const StandInVoice& voice,
                                const StandInSettings& settings) {
    if (settings.mode == SynthesisMode::Speech)
        return synthesizeSpeech(utf8, voice);
    return synthesizeTone(countCharacters(utf8), voice, settings);
}

bool synthesizeStreaming(const std::string& utf8, const StandInVoice& voice, const StandInSettings& settings,
                         const PcmSink& sink) {
    if (settings.mode == SynthesisMode::Speech)
        return synthesizeSpeechStreaming(utf8, voice, sink);
    const std::vector<int16_t> tone = synthesizeTone(countCharacters(utf8), voice, settings);
    return tone.empty() || sink(tone.data(), tone.size());
}

std::vector<int16_t> resample(const std::vector<int16_t>& samples, unsigned fromRate, unsigned toRate) {
    if (fromRate == toRate || samples.empty() || fromRate == 0 || toRate == 0)
        return samples;
    const size_t outCount = static_cast<size_t>(static_cast<uint64_t>(samples.size()) * toRate / fromRate);
    std::vector<int16_t> out(outCount);
    const double ratio = static_cast<double>(fromRate) / toRate;
    for (size_t i = 0; i < outCount; ++i) {
        const double pos = static_cast<double>(i) * ratio;
        const size_t k = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(k);
        const int a = samples[std::min(k, samples.size() - 1)];
        const int b = samples[std::min(k + 1, samples.size() - 1)];
        out[i] = static_cast<int16_t>(std::lround(a + (b - a) * frac));
    }
    return out;
}

StreamResampler::StreamResampler(unsigned fromRate, unsigned toRate)
    : fromRate_(fromRate), toRate_(toRate),
      ratio_(toRate == 0 ? 1.0 : static_cast<double>(fromRate) / toRate) {}

void StreamResampler::push(const int16_t* samples, size_t count, std::vector<int16_t>& out) {
    if (count == 0)
        return;
    if (fromRate_ == toRate_ || fromRate_ == 0 || toRate_ == 0) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    pending_.insert(pending_.end(), samples, samples + count);
    received_ += count;
    // Outputs whose two neighbours have arrived and that resample() of any longer input also has.
    const uint64_t known = received_ * toRate_ / fromRate_;
    for (; next_ < known; ++next_) {
        const double pos = static_cast<double>(next_) * ratio_;
        const uint64_t k = static_cast<uint64_t>(pos);
        if (k + 1 >= received_)
            break;
        const double frac = pos - static_cast<double>(k);
        const int a = pending_[k - base_];
        const int b = pending_[k + 1 - base_];
        out.push_back(static_cast<int16_t>(std::lround(a + (b - a) * frac)));
    }
    // The next output needs input from floor(next_ * ratio_) on; the last sample is always kept.
    const uint64_t keep =
        std::min<uint64_t>(static_cast<uint64_t>(static_cast<double>(next_) * ratio_), received_ - 1);
    if (keep > base_) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(keep - base_));
        base_ = keep;
    }
}

void StreamResampler::finish(std::vector<int16_t>& out) {
    if (fromRate_ == toRate_ || fromRate_ == 0 || toRate_ == 0 || received_ == 0)
        return;
    const uint64_t total = received_ * toRate_ / fromRate_;
    for (; next_ < total; ++next_) {
        const double pos = static_cast<double>(next_) * ratio_;
        const uint64_t k = static_cast<uint64_t>(pos);
        const double frac = pos - static_cast<double>(k);
        const int a = pending_[std::min(k, received_ - 1) - base_];
        const int b = pending_[std::min(k + 1, received_ - 1) - base_];
        out.push_back(static_cast<int16_t>(std::lround(a + (b - a) * frac)));
    }
    pending_.clear();
    base_ = received_;
}

std::string utf8FromWide(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        appendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::string utf8FromUtf16(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
