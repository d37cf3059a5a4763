// Noise-sampling test support: the engine environment over a quiet noise bed paced at 16 times
// real time with little audio ahead of the front end, and the three spoken prompt words.
#pragma once

#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/Files.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <memory>
#include <string>
#include <vector>

namespace noisesampletest {

inline constexpr uint32_t BOUND_MS = 30000;
inline constexpr int16_t NOISE_AMPLITUDE = 40;
inline const std::vector<std::string> PROMPT_WORDS = {"red", "green", "blue"};

inline std::unique_ptr<recogtest::EngineTestEnvironment> makeEnvironment() {
    recogtest::EngineTestEnvironment::Options options;
    options.feeder.noiseAmplitude = NOISE_AMPLITUDE;
    options.feeder.idleBedSpeedup = 16;
    // A word queued after a prompt reaches the front end behind at most this much bed: with the
    // default 400 frames a loaded machine could hold the word back for most of the 424 frames
    // the sampler waits for speech.
    options.feeder.maxFramesAhead = 100;
    return std::make_unique<recogtest::EngineTestEnvironment>(options);
}

// Words as espeak-ng says them, 6 dB down: their peaks stay below the level at which a noise
// sample lowers the gain.
inline std::vector<recogtest::Clip> spokenClips(const std::vector<std::string>& texts, int speed) {
    testsupport::TempDir dir("noisesample-words");
    std::vector<recogtest::Clip> clips;
    for (const std::string& text : texts) {
        clips.push_back(
            recogtest::readWavClip(recogtoolstest::speakWord(dir.path(), text, {speed, 50}, 11025)));
        for (int16_t& sample : clips.back().samples)
            sample = int16_t(sample / 2);
    }
    return clips;
}

// The prompt words in PROMPT_WORDS' order.
inline std::vector<recogtest::Clip> promptWords() {
    return spokenClips(PROMPT_WORDS, 160);
}

} // namespace noisesampletest
