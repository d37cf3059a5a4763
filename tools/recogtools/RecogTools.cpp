/*
 * Builds word models from example clips and decodes clips against such models, without the full
 * recognizer. A clip is first analysed into quantised frames and the span of its speech. Examples
 * of a word then become a model by counting codewords per state, and the model is written to a
 * file named after the word. A decoder loads the files of a word list into a grammar and ranks
 * word hypotheses for an utterance. Models and utterances have to come from the same codebook,
 * which its timestamp checks. Decoder and writer each set the model code's file interface and
 * clear it when done.
 */
#include "tools/recogtools/RecogTools.h"

#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <math.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace recogtools {

namespace {

// Of the frames' raw cepstrum 0 (their level): at or above this share of the range between the 5th
// and 95th percentile a frame counts as speech.
constexpr double SPEECH_SHARE = 0.4;
// Frames decoded either side of the speech.
constexpr uint32_t DECODE_MARGIN = 3;
// Model costs: counted probabilities mixed with this share of the uniform distribution.
constexpr double UNIFORM_SHARE = 0.1;
constexpr const char* MODEL_EXTENSION = ".bt2";

// The one folder serves as both flash and RAM root, so a name leads to it whichever of the two is
// asked for.
std::shared_ptr<Recognizer::VextrelRecognizerFileIOInterfaceImpl> folderIO(const std::string& folder) {
    return std::make_shared<Recognizer::VextrelRecognizerFileIOInterfaceImpl>(folder, folder);
}

std::string statusText(RECOG_STATUS status) {
    return std::to_string(static_cast<int>(status));
}

// The log of a probability is at most zero, so its negation is a cost from zero up, capped before
// it is narrowed to 16 bits. The negation is done in 64 bits because the lowest int32_t has no
// positive counterpart. The probability must not exceed 1, or the cost would turn negative and
// wrap.
uint16_t costOf(double probability) {
    const int32_t log = LOGMATH_fromFloat(static_cast<float>(probability));
    return static_cast<uint16_t>(std::min<int64_t>(MODEL_MAX_COST, -static_cast<int64_t>(log)));
}

// Counts of (weighted) codewords of one state: [stream][codeword].
using StateCounts = std::vector<std::vector<double>>;

// A frame adds the weights of its codewords, not ones, so a stream's total is a sum of weights and
// not a number of frames.
void count(const FEVQ_FRAME& frame, StateCounts& counts) {
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        for (const FEVQ_PAIR& pair : frame.aStream[s]) {
            // The index is stored in a signed byte: -1 means codeword 255. Without the cast the
            // upper half of a codebook of 256 would give wrong indexes.
            const uint32_t codeword = static_cast<uint8_t>(pair.s8Codeword);
            if (codeword < counts[s].size())
                counts[s][codeword] += pair.u8Weight;
        }
}

// Each stream is normalised on its own, and the uniform share keeps unseen codewords possible.
// With 256 codewords an unseen one gets 0.1 / 256, about 0.0004, where a probability of zero would
// have no finite log; one with half the weight gets 0.45 + 0.0004. A stream without counts comes
// out uniform.
void fillCosts(const StateCounts& counts, MODEL_STATE_ENTRY* entry) {
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        double total = 0.0;
        for (double c : counts[s])
            total += c;
        const double n = static_cast<double>(counts[s].size());
        for (size_t k = 0; k < counts[s].size(); ++k) {
            const double counted = total > 0.0 ? counts[s][k] / total : 1.0 / n;
            entry->apStream[s][k] = costOf((1.0 - UNIFORM_SHARE) * counted + UNIFORM_SHARE / n);
        }
    }
}

// Lengths 20, 30 and 40 give the minimum 20, the sum 90, the sum of squares 2900 and the mean 30.
// The mean is an integer division, so 20 and 25 give 22.
MODEL_STATISTICS durationStatistics(const std::vector<uint32_t>& lengths) {
    MODEL_STATISTICS st{};
    st.u32Count = static_cast<uint32_t>(lengths.size());
    st.u32MinFrames = lengths.empty() ? 0 : *std::min_element(lengths.begin(), lengths.end());
    for (uint32_t l : lengths) {
        st.u32SumFrames += l;
        st.u32SumSqFrames += l * l;
    }
    st.u32MeanFrames = st.u32Count ? st.u32SumFrames / st.u32Count : 0;
    st.u32StdFrames = MODEL_computeStdFrames(st.u32Count, st.u32SumFrames, st.u32SumSqFrames);
    return st;
}

} // namespace

// ---- utterance analysis -------------------------------------------------------------------------------

UtteranceAnalyser::UtteranceAnalyser() {
    // This codebook is the analyser's own. The extractor loads one only in its quantise method,
    // which the analyser does not call.
    FEVQ_LOAD_OPTIONS options;
    FEVQ_readLoadOptions(&options);
    if (FEVQ_loadCodebookFrom(&m_codebook, nullptr, &options) != RECOG_SUCCESS)
        throw InputError("the built-in codebook does not load");
}

UtteranceAnalyser::~UtteranceAnalyser() {
    FEVQ_freeCodebook(&m_codebook);
}

// Model files are written with this value and checked against it when they are loaded, so pass the
// same analyser's timestamp to writeWordModel and WordDecoder.
uint32_t UtteranceAnalyser::codebookTimestamp() const {
    return FEVQ_getCodebookTimestamp(&m_codebook);
}

uint32_t UtteranceAnalyser::codewords(uint32_t stream) const {
    return m_codebook.pStreams[stream].dwNumCodewords;
}

Utterance UtteranceAnalyser::analyse(const Audio& audio) {
    StreamSet streams = makeStreamSet();
    // Default options add no padding, so the frame numbers here agree with those of the cepstra
    // computed from the same clip below.
    const size_t frames = m_extractor.addAudio(audio, GatherOptions{}, streams);
    if (frames == 0)
        throw InputError("too short for a complete frame");
    Utterance utterance;
    utterance.frames.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
            FEVQ_quantiseStream(streams[s].row(i), &m_codebook.pStreams[s], utterance.frames[i].aStream[s]);

    // VQ frame v is the cepstra record v + 4 of the same chain.
    std::vector<FRONTEND_CEPSTRA_RECORD> cepstra;
    m_extractor.cepstra(audio, cepstra);
    std::vector<int16_t> levels;
    // The second bound stops at the end of the cepstra records. There may then be fewer levels
    // than frames, and the search for speech covers only the frames that have one.
    for (size_t v = 0; v < frames && v + 4 < cepstra.size(); ++v) {
        const int16_t level = cepstra[v + 4].aiCepstra[0]; // a packed record: read by value
        levels.push_back(level);
    }
    if (levels.empty())
        throw InputError("too short for a complete frame");
    std::vector<int16_t> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double low = sorted[sorted.size() * 5 / 100];
    const double high = sorted[sorted.size() * 95 / 100];
    // A flat level leaves no range to place a threshold in: it would fall on the common level
    // itself, and silence would pass as speech.
    if (!(high > low))
        throw InputError("no speech found");
    const double speech = low + SPEECH_SHARE * (high - low);
    bool found = false;
    // The span runs from the first loud frame to the last, both included, and keeps the pauses
    // between them. Levels 0, 0, 50, 10, 60, 0 give a threshold of 24, so the start is 2 and the
    // end is 4.
    for (size_t v = 0; v < levels.size(); ++v)
        if (levels[v] >= speech) {
            if (!found)
                utterance.speechStart = static_cast<uint32_t>(v);
            utterance.speechEnd = static_cast<uint32_t>(v);
            found = true;
        }
    if (!found)
        throw InputError("no speech found");
    return utterance;
}

// ---- word decoding ------------------------------------------------------------------------------------

std::string modelFileName(const std::string& word) {
    if (word.empty())
        throw InputError("an empty word");
    // The word becomes a file name, so a separator or ".." must not lead out of the model folder.
    // The cast to unsigned lets UTF-8 words through: their bytes from 0x80 up would be negative in
    // a signed char and count as control characters.
    if (word.find('/') != std::string::npos || word.find("..") != std::string::npos ||
        std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        throw InputError("\"" + word + "\" is not a plain word");
    return word + MODEL_EXTENSION;
}

struct WordDecoder::Context {
    std::shared_ptr<Recognizer::VextrelRecognizerFileIOInterfaceImpl> io;
    RECOG_HANDLE recog = nullptr;
    RECOG_VOCAB vocab = nullptr;
    RECOG_GRAMMAR grammar = nullptr;

    // Usable only once DECODER_createSystem has succeeded, since it goes through recog->decoder.
    RECOG_DECODER_STRUCT* offline() const {
        return &recog->decoder->recogDecoderStruct[RECOGDAT_OFFLINE_DECODER];
    }

    // This also runs when the WordDecoder constructor throws, because m_context is complete before
    // its body starts. The handle is still null if the failure came before the record was made.
    // The decoder system goes before the record it hangs on.
    ~Context() {
        if (recog != nullptr) {
            DECODER_destroySystem(recog);
            RECOGDAT_destroyInstanceRecord(recog);
        }
        MODEL_clearFileIO();
        RECOG_clearFileIO();
        LOGMATH_freeTables();
    }
};

WordDecoder::WordDecoder(const std::string& modelFolder, const std::vector<std::string>& words,
                         uint32_t codebookTimestamp, float beamNats)
    : m_context(std::make_unique<Context>()) {
    Context& c = *m_context;
    // With an error code the check does not throw for a path it cannot examine; the caller gets
    // the InputError below instead of a filesystem exception.
    std::error_code error;
    if (!std::filesystem::is_directory(modelFolder, error))
        throw InputError("models folder " + modelFolder + " does not exist");
    if (words.empty())
        throw InputError("no words given");
    if (LOGMATH_initTables() != RECOG_SUCCESS)
        throw InputError("out of memory");
    c.io = folderIO(modelFolder);
    // Models are loaded by bare file name, so the folder reaches the loader only through the
    // interface set here.
    MODEL_setFileIO(c.io, false);
    RECOG_setFileIO(c.io);
    c.recog = RECOGDAT_createInstanceRecord();
    if (c.recog == nullptr)
        throw InputError("out of memory");
    if (DECODER_createSystem(c.recog) != RECOG_SUCCESS)
        throw InputError("out of memory");
    c.vocab = RECOGDAT_createVocab(c.recog);
    if (c.vocab == nullptr || RECOG_createGrammar(c.recog, c.vocab, &c.grammar) != RECOG_SUCCESS)
        throw InputError("out of memory");
    RECOG_GRAMMAR_NODE_HANDLE start = nullptr;
    if (RECOG_addGrammarNode(c.grammar, 0, "START_NODE", &start) != RECOG_SUCCESS)
        throw InputError("out of memory");

    std::set<std::string> seen;
    for (const std::string& text : words) {
        const std::string name = modelFileName(text);
        // The set also numbers the words: its size after the insert goes to RECOGDAT_addWord, so
        // they count from 1 in the order given.
        if (!seen.insert(text).second)
            throw InputError("word \"" + text + "\" given twice");
        if (!c.io->exists(name.c_str(), true))
            throw InputError("no model for word \"" + text + "\" (" + modelFolder + "/" + name + ")");
        MODEL_LIST* models = nullptr;
        const RECOG_STATUS loaded = MODEL_loadModelFile(name.c_str(), &codebookTimestamp, &models, true);
        // A file that loads but holds no model is refused as well, since its word could never be
        // matched. The list is still owned here and has to be destroyed before the throw.
        if (loaded != RECOG_SUCCESS || models == nullptr || MODEL_getListCount(models) == 0) {
            MODEL_destroyList(models);
            throw InputError("the model file " + modelFolder + "/" + name + " of \"" + text +
                             "\" does not load (status " + statusText(loaded) +
                             (loaded == RECOG_FAILURE || loaded == RECOG_MODEL_CODEBOOK_MISMATCH
                                  ? ": made against another codebook, retrain"
                                  : "") +
                             ")");
        }
        RECOG_WORD word = RECOGDAT_addWord(c.vocab, text.c_str(), RECOG_WORD_TYPE_CONTENT, false, 0.0f,
                                           static_cast<uint32_t>(seen.size()));
        if (word == nullptr) {
            MODEL_destroyList(models);
            throw InputError("word \"" + text + "\" is refused by the vocabulary");
        }
        for (uint32_t i = 0; i < models->u32Count; ++i) {
            // The added reference makes the word a holder of the model, which therefore outlives
            // the list destroyed after the loop.
            MODEL_appendToArray(&word->models, models->items[i]);
            MODEL_addReference(models->items[i]);
        }
        MODEL_destroyList(models);
        if (RECOG_addGrammarLink(c.grammar, word, start, nullptr, nullptr) != RECOG_SUCCESS)
            throw InputError("word \"" + text + "\" is refused by the grammar");
    }
    if (RECOG_compileGrammar(c.grammar, false) != RECOG_SUCCESS)
        throw InputError("the grammar does not compile");
    DECODER_initOffline(c.recog, c.grammar);
    // The set-up read the decoder parameters; a beam of the caller's replaces the configured one for
    // this decoder's run only.
    if (beamNats > 0.0f)
        c.offline()->params.s32PruningThreshold = DECODER_toLogValue(beamNats);
}

// Defined here because deleting the Context needs its complete type, which the header only
// declares.
WordDecoder::~WordDecoder() = default;

std::vector<Hypothesis> WordDecoder::decode(const Utterance& utterance, uint32_t count) {
    Context& c = *m_context;
    if (utterance.frames.empty())
        throw InputError("no frames");
    // The speech is widened by the margin and cut to the utterance: speech from 2 to 40 in 42
    // frames decodes frames 0 to 41. The start is compared before the subtraction because it is
    // unsigned and would wrap below zero.
    const uint32_t first = utterance.speechStart > DECODE_MARGIN ? utterance.speechStart - DECODE_MARGIN : 0;
    const uint32_t last = std::min<uint32_t>(utterance.speechEnd + DECODE_MARGIN,
                                             static_cast<uint32_t>(utterance.frames.size() - 1));
    if (last - first + 1 >= MAX_FRAMES_PER_UTTERANCE)
        throw InputError("speech longer than " + std::to_string(MAX_FRAMES_PER_UTTERANCE - 1) + " frames");
    std::vector<const FEVQ_FRAME*> pointers;
    for (uint32_t f = first; f <= last; ++f)
        pointers.push_back(&utterance.frames[f]);
    const DECODER_OBSERVATION_LIST observations{static_cast<uint16_t>(pointers.size()), pointers.data()};
    DECODER_RESULT_LIST best{};
    if (DECODER_decodeOffline(c.recog, &observations, &best) != RECOG_SUCCESS || best.u32Count == 0)
        throw InputError("no word path through the utterance");

    // N-best over the lattice the decode left, each distinct hypothesis scored; the scoring reads the
    // observations of the words' frames from the history, which the offline decode does not keep.
    RECOG_DECODER_STRUCT* pds = c.offline();
    // From here on, frame 0 is the first decoded frame and not the first of the utterance.
    for (size_t t = 0; t < pointers.size(); ++t)
        pds->aObservationHistory[t] = *pointers[t];
    DECODER_HYPOTHESIS_LIST* list = &pds->sHypothesisList;
    const int32_t endFrame = pds->iUttFrm - 1;
    // The list belongs to the decoder and is used again by each decode, so the hypotheses of an
    // earlier utterance are dropped first.
    DECODER_resetHypothesisList(list);
    std::vector<Hypothesis> out;
    // A count of 0 still searches for one hypothesis, but the loop takes none and the best path is
    // returned instead. The result is therefore never empty.
    if (DECODER_calcNBest(pds, 0, endFrame, 0, list, static_cast<int32_t>(std::max<uint32_t>(count, 1))) ==
        RECOG_SUCCESS) {
        DECODER_scoreHypotheses(c.recog, pds);
        for (DECODER_HYPOTHESIS_ITEM* h = DECODER_nextDistinctHypothesis(list, nullptr, pds);
             h != nullptr && out.size() < count; h = DECODER_nextDistinctHypothesis(list, h, pds)) {
            Hypothesis hypothesis;
            bool scored = false;
            // The backtrace holds the last word first, so walking it downwards puts the words in
            // spoken order.
            for (int32_t k = h->nNumberOfTargets - 1; k >= 0; --k) {
                const DECODER_BACKTRACE_ITEM& item = h->aItems[k];
                const DECODER_TARGET& target = pds->paTargets[item.pLatticeCell->i16Target];
                hypothesis.words.emplace_back(target.hVocabWord->text);
                // A confidence of -1 marks a word without one, and the hypothesis takes the lowest
                // of the others: 0.8, -1 and 0.6 give 0.6. If no word has one, the default of
                // Hypothesis stays.
                if (item.fConfidence != -1.0f) {
                    hypothesis.confidence =
                        scored ? std::min(hypothesis.confidence, item.fConfidence) : item.fConfidence;
                    scored = true;
                }
            }
            // Dividing by the number of frames makes long and short utterances comparable, and
            // DECODER_LOG_FACTOR takes the score out of the decoder's integer log scale.
            hypothesis.scorePerFrame = static_cast<float>(h->s32LogProbability) /
                                       (static_cast<float>(endFrame + 1) * DECODER_LOG_FACTOR);
            out.push_back(std::move(hypothesis));
        }
        // The whole list is unmarked, including hypotheses the loop did not reach because `count`
        // was met.
        for (DECODER_HYPOTHESIS_ITEM* h = list->pHead; h != nullptr; h = h->pNext)
            h->bMark = 0;
    }
    if (out.empty()) {
        // The best path alone.
        Hypothesis hypothesis;
        // The word scores are per frame, so each is weighted by the word's length: 10 frames at -2
        // and 30 at -4 over 40 decoded frames give -140 / 40 = -3.5.
        float score = 0.0f;
        for (uint32_t i = 0; i < best.u32Count; ++i) {
            hypothesis.words.emplace_back(best.aWords[i].hVocabWord->text);
            score += best.aWords[i].fScorePerFrame * static_cast<float>(best.aWords[i].u32Length);
        }
        hypothesis.scorePerFrame = score / static_cast<float>(pointers.size());
        out.push_back(std::move(hypothesis));
    }
    return out;
}

// ---- hand-assembled word models
// ----------------------------------------------------------------------------

MODEL_WORD_MODEL* buildWordModel(const std::string& word, const std::vector<Utterance>& examples,
                                 uint32_t states, const UtteranceAnalyser& analyser) {
    // No alignment is searched for: the speech of each example is cut evenly into the states, and
    // the frames outside it train the silence distribution. The returned model belongs to the
    // caller; when a step after its creation fails, it is destroyed here before the throw.
    if (examples.empty() || states == 0)
        throw InputError("no examples or no states for \"" + word + "\"");
    uint32_t numCodewords[MODEL_NUM_STREAMS];
    for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s)
        numCodewords[s] = analyser.codewords(s);
    const StateCounts empty = [&] {
        StateCounts c(MODEL_NUM_STREAMS);
        for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s)
            c[s].assign(numCodewords[s], 0.0);
        return c;
    }();
    std::vector<StateCounts> counts(states, empty);
    StateCounts silence = empty;
    std::vector<double> stateFrames(states, 0.0);
    double silenceFrames = 0.0;
    std::vector<uint32_t> lengths;
    for (const Utterance& u : examples) {
        const uint32_t length = u.speechEnd - u.speechStart + 1;
        // With at least as many speech frames as states, the even split gives every state a frame
        // from each example, so no state is left without counts and no state's log count is taken
        // of zero.
        if (length < states)
            throw InputError("an example of \"" + word + "\" has fewer speech frames than states");
        lengths.push_back(length);
        for (uint32_t f = 0; f < u.frames.size(); ++f) {
            if (f < u.speechStart || f > u.speechEnd) {
                count(u.frames[f], silence);
                silenceFrames += 1.0;
                continue;
            }
            // Multiplying before dividing spreads the remainder: 10 frames over 3 states put
            // offsets 0 to 3 in state 0, 4 to 6 in state 1 and 7 to 9 in state 2. The offset is
            // below the length, so the result stays below `states`. The scoring further down has
            // to use the same formula.
            const uint32_t state = (f - u.speechStart) * states / length;
            count(u.frames[f], counts[state]);
            stateFrames[state] += 1.0;
        }
    }
    MODEL_WORD_MODEL* model = nullptr;
    if (MODEL_createModel(word.c_str(), numCodewords, states, &model, true) != RECOG_SUCCESS ||
        model == nullptr)
        throw InputError("cannot create the model of \"" + word + "\"");
    if (MODEL_allocStateData(model, states) != RECOG_SUCCESS) {
        MODEL_destroyModel(model);
        throw InputError("cannot create the model of \"" + word + "\"");
    }
    for (uint32_t i = 0; i < states; ++i) {
        fillCosts(counts[i], model->paRawDistributions[i]);
        model->pas32StateLogCounts[i] = LOGMATH_fromFloat(static_cast<float>(stateFrames[i]));
    }
    fillCosts(silence, model->pSilenceDistribution);
    // Examples that are speech from end to end leave no silence frames; the lower bound of 1
    // avoids the log of zero, and the silence costs are then uniform.
    model->s32SilenceLogCount = LOGMATH_fromFloat(static_cast<float>(std::max(silenceFrames, 1.0)));
    model->eModelCreationType = MODEL_CREATION_ESD;
    // This has to come before the scoring, which reads paDistributions, while the steps above
    // filled only paRawDistributions.
    if (MODEL_convertModel(model) != RECOG_SUCCESS) {
        MODEL_destroyModel(model);
        throw InputError("cannot quantise the model of \"" + word + "\"");
    }
    // Per-frame scores of the examples along the same uniform split, with the costs the search uses.
    MODEL_STATISTICS statistics = durationStatistics(lengths);
    for (const Utterance& u : examples) {
        const uint32_t length = u.speechEnd - u.speechStart + 1;
        int64_t sum = 0;
        for (uint32_t f = u.speechStart; f <= u.speechEnd; ++f)
            sum += DECODER_observationScore(model->paDistributions[(f - u.speechStart) * states / length],
                                            model->adwNumCodewords, &u.frames[f],
                                            DECODER_MAX_CODEWORDS_PER_OBSERVATION);
        const float score = static_cast<float>(sum) / (static_cast<float>(length) * DECODER_LOG_FACTOR);
        // The score is already an average per frame, so each example weighs the same however long
        // it is.
        statistics.fSumScore += score;
        statistics.fSumSqScore += score * score;
    }
    statistics.fMeanScore = statistics.fSumScore / static_cast<float>(examples.size());
    statistics.fStdScore =
        MODEL_computeStdScore(statistics.u32Count, statistics.fSumScore, statistics.fSumSqScore);
    model->sDiscreteStatistics = statistics;
    model->sCombinedStatistics = statistics;
    return model;
}

void writeWordModel(const std::string& folder, const std::string& word, MODEL_WORD_MODEL* model,
                    uint32_t codebookTimestamp) {
    // The word is checked before the file interface is replaced, so a refused one changes nothing.
    const std::string name = modelFileName(word);
    MODEL_setFileIO(folderIO(folder), false);
    const RECOG_STATUS status = MODEL_writeModelFile(name.c_str(), &codebookTimestamp, model, false);
    // Cleared before the status is looked at, so that a failed write does not leave the interface
    // pointing at this folder either. The model is not destroyed here and stays with the caller.
    MODEL_clearFileIO();
    if (status != RECOG_SUCCESS)
        throw InputError("cannot write " + folder + "/" + name + " (status " + statusText(status) + ")");
}

} // namespace recogtools
