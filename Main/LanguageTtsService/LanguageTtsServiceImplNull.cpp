// The no-engine adapter: a fixed tone for every prompt.
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"

#include <fmt/xchar.h>

#include <array>
#include <cmath>
#include <numbers>

namespace DidaruzuDovodoro::Language {

namespace {

// Plays one precomputed tone in place of synthesized speech. say() sends the shared samples
// through the base's sendBuffer and closes the prompt with one end notification, completed or
// aborted by the listeners' answer. The language, pause markup and default voice answers are fixed
// or computed on the spot, so none of them depends on an earlier initialize().
constexpr double TONE_PEAK = 22670.0;
// Spread over the 6614 steps between first and last sample: 264 * 11025 / 6614 is about 440 Hz.
constexpr double TONE_PERIODS = 264.0;

std::array<int16_t, LanguageTtsServiceImplNull::TONE_SAMPLES> makeTone() {
    std::array<int16_t, LanguageTtsServiceImplNull::TONE_SAMPLES> samples{};
    const double last = static_cast<double>(samples.size() - 1);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * TONE_PERIODS * static_cast<double>(n) / last;
        samples[n] = static_cast<int16_t>(std::lround(TONE_PEAK * std::sin(phase)));
    }
    // sin() of a multiple of pi is not exactly 0 in floating point, so both ends are set outright;
    // the tone then starts and stops in silence.
    samples.front() = 0;
    samples.back() = 0;
    return samples;
}

} // namespace

const int16_t* LanguageTtsServiceImplNull::tone() {
    static const std::array<int16_t, TONE_SAMPLES> samples = makeTone();
    return samples.data();
}

// The base copies logger before the member initializer moves it, as bases are constructed first.
// Traits not named here keep their defaults, such as a maximum speech rate of 9 and a fixed
// speaker.
LanguageTtsServiceImplNull::LanguageTtsServiceImplNull(std::shared_ptr<Logger> logger,
                                                       const std::wstring& dataDirectory)
    : LanguageTtsServiceImplBase(
          logger, dataDirectory,
          EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY, .pitchChangeable = false}),
      m_nullLogger(std::move(logger)), m_dataDirectory(dataDirectory) {}

LanguageTtsServiceImplNull::~LanguageTtsServiceImplNull() = default;

bool LanguageTtsServiceImplNull::say(const wchar_t* text, unsigned int flags) {
    notifySpeechStarted(text, flags);
    const auto* bytes = reinterpret_cast<const unsigned char*>(tone());
    const uint32_t total = static_cast<uint32_t>(TONE_SAMPLES * sizeof(int16_t));
    bool accepted = true;
    for (uint32_t offset = 0; offset < total && accepted;) {
        // The tone has 6615 * 2 = 13230 bytes, below the 44100 limit, so it goes out in one pass.
        // A longer tone would be split, and a refused chunk ends the loop.
        const uint32_t chunk = std::min(total - offset, MAX_CHUNK_BYTES);
        if (offset == 0)
            notifyFirstAudioBuffer();
        accepted = sendBuffer(bytes + offset, chunk, SAMPLING_FREQUENCY);
        offset += chunk;
    }
    if (accepted)
        endPromptCompleted();
    else
        endPromptAborted();
    return accepted;
}

int LanguageTtsServiceImplNull::getLanguage(bool verbose) {
    if (verbose)
        BRONTHEIM_LOG(logger(), info, L"Language is Null");
    m_languageCode = 0;
    return 0;
}

int LanguageTtsServiceImplNull::getLCID(bool verbose) {
    const int code = getLanguage(verbose);
    if (code == -1) {
        BRONTHEIM_LOG(logger(), info, L"Language unknown, cannot determine LCID");
    } else if (code == 0) {
        // Gives 0 << 16 | 1 << 10 | 9 = 1033, the same value as the fallback below.
        return composeLcid(code, 0x9, 0x1, 0, verbose);
    }
    BRONTHEIM_LOG(logger(), warn, L"Language to LCID mapping not found, defaulting to English US.");
    return 1033;
}

int LanguageTtsServiceImplNull::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                   unsigned int pauseTenths) {
    if (!buffer || bufferLength == 0)
        return 0;
    // A pause of 5 gives space, escape, "p500" and a comma: 7 characters, so the buffer must hold
    // at least 8.
    const std::wstring markup = fmt::format(L" {}{}{},", wchar_t(27), L'p', pauseTenths * 100);
    // Room for the terminator is required; markup that does not fit leaves an empty text.
    if (markup.size() + 1 > bufferLength) {
        buffer[0] = L'\0';
        return 0;
    }
    markup.copy(buffer, markup.size());
    // copy() writes no terminator. The returned length leaves it out too.
    buffer[markup.size()] = L'\0';
    return static_cast<int>(markup.size());
}

void LanguageTtsServiceImplNull::shutdown() {
    m_languageCode = -1;
    m_gender = -1;
}

void LanguageTtsServiceImplNull::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                       TTS_VOICE_PARAMS& maleDefaults) {
    // The order is volume, speed, pitch; the two voices differ in pitch only.
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, 2};
}

} // namespace DidaruzuDovodoro::Language
