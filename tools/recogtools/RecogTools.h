// Shared pieces of the recognizer tools: a WAV file through the engine's offline front-end chain into
// VQ frames with the span of its speech, word decoding of such frames over operator model files, and
// word models assembled by counting codewords (a test aid until the trainer exists).
#pragma once

#include "lib_vextrel/recognit/vq/FEVQ.h"
#include "tools/recogtools/FeatureExtractor.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct MODEL_WORD_MODEL;

namespace recogtools {

// The VQ frames of one file and the frames [speechStart, speechEnd] that hold its speech.
struct Utterance {
    std::vector<FEVQ_FRAME> frames;
    uint32_t speechStart = 0;
    uint32_t speechEnd = 0;
};

// The offline chain (pre-processor, AC records, cepstra with the cepstral mean following the
// speech frames, VQ against the built-in codebook) without a recognizer instance or threads.
class UtteranceAnalyser {
public:
    UtteranceAnalyser();
    ~UtteranceAnalyser();
    UtteranceAnalyser(const UtteranceAnalyser&) = delete;
    UtteranceAnalyser& operator=(const UtteranceAnalyser&) = delete;

    // Throws InputError when the audio is too short or holds no speech.
    Utterance analyse(const Audio& audio);
    uint32_t codebookTimestamp() const;
    // Codewords of stream s of the built-in codebook.
    uint32_t codewords(uint32_t stream) const;

private:
    FeatureExtractor m_extractor;
    FEVQ_CODEBOOK m_codebook{};
};

// One hypothesis: its words in spoken order and its confidence (the lowest of its words').
struct Hypothesis {
    std::vector<std::string> words;
    float confidence = 0.0f;
    float scorePerFrame = 0.0f; // of the whole hypothesis, natural log per frame
};

// A vocabulary of words, each with the models of its file "<word>.bt2" in the models folder, and a
// grammar of one word out of them; decodes utterances on the engine's offline decoder.
class WordDecoder {
public:
    // Throws InputError for a missing folder, a bad word or a word without a loadable model file. A
    // positive beam (natural log) replaces the configured pruning beam of the decoder.
    WordDecoder(const std::string& modelFolder, const std::vector<std::string>& words,
                uint32_t codebookTimestamp, float beamNats = 0.0f);
    ~WordDecoder();
    WordDecoder(const WordDecoder&) = delete;
    WordDecoder& operator=(const WordDecoder&) = delete;

    // The best hypotheses of the utterance's speech (with a few frames either side), best first; at
    // most `count`. Throws InputError when the decode finds no path.
    std::vector<Hypothesis> decode(const Utterance& utterance, uint32_t count);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The model file name of a word; throws InputError for an empty word or one that is not a plain name.
std::string modelFileName(const std::string& word);

// A word model of `states` states from the speech frames of its examples: each example's speech split
// uniformly into the states, the codewords of each stream counted (weighted) per state into costs,
// the non-speech frames into the silence distribution; durations and the examples' per-frame scores
// along that split into the statistics. Needs the log
// tables (LOGMATH_initTables).
MODEL_WORD_MODEL* buildWordModel(const std::string& word, const std::vector<Utterance>& examples,
                                 uint32_t states, const UtteranceAnalyser& analyser);
// Writes the model as "<word>.bt2" into the folder through the engine's model-file writer.
void writeWordModel(const std::string& folder, const std::string& word, MODEL_WORD_MODEL* model,
                    uint32_t codebookTimestamp);

} // namespace recogtools
