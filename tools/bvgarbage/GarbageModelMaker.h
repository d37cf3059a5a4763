// The garbage model maker: out-of-vocabulary speech through the offline feature chain into VQ
// repetitions of the garbage training word, the word-model trainer in garbage mode on an engine
// instance, and the numbered garbage model's file with a fixed creation text.
#pragma once

#include "tools/recogtools/EngineSession.h"
#include "tools/recogtools/RecogTools.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace bvgarbage {

// Repetitions of one prompt the trainer takes (the VQ file names number them in a byte).
inline constexpr size_t MAX_EXAMPLES = 255;
// Frames of silence kept either side of an example's speech, as the training thread keeps them.
inline constexpr uint32_t SPEECH_MARGIN = 15;

// One training example: its VQ frames and the levels its VQ file's trailer records.
struct Example {
    std::vector<FEVQ_FRAME> frames;
    float peakDb = 0.0f;
    float backgroundDb = 0.0f;
    uint16_t clippedSamples = 0;
};

// The example of a clip: its speech with the margin either side, the levels of its frames. Throws
// recogtools::InputError when the clip holds no speech.
Example makeExample(const recogtools::Audio& audio, recogtools::UtteranceAnalyser& analyser);

struct Options {
    int number = 0;      // the model is "&GARBAGE" and this number in two digits (0..99)
    std::string created; // the creation text stored in the model record (at most 19 characters)
};

// Trains the garbage model from the examples on an instance of the session (made here; the session
// has none yet, and is made before anything reads the configuration, so that its private data root
// holds it) and returns its model file's bytes. Throws recogtools::InputError for no examples, too
// many, bad options or a failed training.
std::vector<uint8_t> makeGarbageModel(recogtools::EngineSession& session,
                                      const std::vector<Example>& examples, const Options& options);

} // namespace bvgarbage
