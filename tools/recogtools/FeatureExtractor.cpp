/*
 * Turns a clip into the front end's features without a running recognizer, as stream vectors, VQ
 * frames or raw cepstra. Each path computes the clip's acoustic records offline and then their
 * cepstra from one common start state, so clips do not influence each other. Gathering stream
 * vectors takes two passes, because the levels found in the first decide which frames update the
 * mean and noise estimates in the second. The constructor prepares the context that all the calls
 * share.
 */
#include "tools/recogtools/FeatureExtractor.h"

#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"
#include "lib_vextrel/recognit/dsp/FEMEL.h"
#include "lib_vextrel/recognit/dsp/FENOISE.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/intake/PreProcessor.h"
#include "lib_vextrel/recognit/intake/SPCHDET.h"

#include <string.h>

#include <algorithm>

namespace recogtools {

namespace {

// Of the frames' raw cepstrum 0 (their level): above this share of the range between the 5th and
// 95th percentile a frame counts as speech (it updates the cepstral mean), below the lower share as
// background (it updates the noise estimate), as the live detector would judge them.
constexpr double SPEECH_SHARE = 0.4;
constexpr double BACKGROUND_SHARE = 0.15;

} // namespace

// The dimensions have to be set before addAudio, which copies that many values per frame and
// stream.
StreamSet makeStreamSet() {
    StreamSet set;
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        set[s].dimension = FEVQ_aStreamDimensions[s];
    return set;
}

// The instance record and the front end point at each other, so a Context has to stay at one
// address.
struct FeatureExtractor::Context {
    RECOG_INSTANCE recog;
    std::unique_ptr<FRONTEND_SYSTEM> frontend = std::make_unique<FRONTEND_SYSTEM>();
    FRONTEND_UTTERANCE_STATE start{};
};

FeatureExtractor::FeatureExtractor() : m_context(std::make_unique<Context>()) {
    FRONTEND_SYSTEM* fe = m_context->frontend.get();
    fe->pRecog = &m_context->recog;
    m_context->recog.frontend = fe;
    FEMATH_initFhtTables(FRONTEND_FFT_SIZE);
    FEMEL_initWeights();
    FEMATH_buildDbTable(fe->aDbTable, FEMATH_DB_TABLE_SIZE, FEMATH_DB_STEP, FEMATH_DB_FRACTIONAL_BITS);
    FECEP_initTables();
    FRONTEND_readParameters(fe);
    // Set after the parameters are read, so that all three are on whatever was configured.
    fe->abDeltaEnable[0] = fe->abDeltaEnable[1] = fe->abDeltaEnable[2] = true;
    SPCHDET_init(&fe->spchDetStruct);
    // The state the live front end starts input with: zero mean and gains, a fresh noise estimate.
    auto noise = std::make_unique<FENOISE_STRUCT>();
    FENOISE_init(noise.get());
    FRONTEND_NORMALISATION_STATE& state = m_context->start.normalisation;
    // Only the estimate and its two shifts are carried over, so the temporary structure can be
    // released; the rest of the start state stays zero.
    memcpy(state.aiNoiseEst, noise->aiNoiseEst, sizeof(state.aiNoiseEst));
    state.iNoiseLeftShift = noise->iEstLeftShift;
    state.iNoiseHeadroom = noise->iEstPreComputeLeftShift;
    FENOISE_release(noise.get());
}

FeatureExtractor::~FeatureExtractor() {
    FEVQ_freeCodebook(&m_context->frontend->codebook);
}

size_t FeatureExtractor::addAudio(const Audio& audio, const GatherOptions& options, StreamSet& out) {
    RECOG_INSTANCE* recog = &m_context->recog;
    const FRONTEND_UTTERANCE_STATE* start = &m_context->start;
    // Widened before the multiplication, so that a long padding does not overflow 32 bits. At
    // 11025 Hz, 200 ms give 2205 samples on each side.
    const size_t pad = (size_t)audio.sampleRate * options.padMs / 1000;
    std::vector<int16_t> samples(pad, 0);
    samples.insert(samples.end(), audio.samples.begin(), audio.samples.end());
    samples.insert(samples.end(), pad, 0);
    if (options.noiseAmplitude > 0) {
        const int32_t amplitude = options.noiseAmplitude;
        // A fixed seed for each clip: the same clip and options give the same noise, and so the
        // same vectors, in every run.
        uint32_t state = 1;
        for (int16_t& v : samples) {
            state = state * 1664525u + 1013904223u;
            // Amplitude 10 gives a remainder from 0 to 20 and so noise from -10 to 10. The sum is
            // clamped before it is narrowed: 32760 + 10 becomes 32767 and does not wrap to a
            // negative sample.
            const int32_t noise = (int32_t)((state >> 16) % (uint32_t)(2 * amplitude + 1)) - amplitude;
            v = (int16_t)std::clamp((int32_t)v + noise, -32768, 32767);
        }
    }
    if (samples.empty())
        return 0;

    std::vector<RECOG::AcRecord> ac;
    RECOG::OfflineAudioProcessing::processOffline(audio.sampleRate, samples.data(), (uint32_t)samples.size(),
                                                  0, ac);
    const size_t warmUp =
        SPCHDET_getBackupFrames(&m_context->frontend->spchDetStruct) + FRONTEND_LONG_TERM_DELTA_FRAMES;
    // At least nine records must remain beyond the warm-up to judge levels from; a shorter clip
    // leaves `out` untouched.
    if (ac.size() <= warmUp + 8)
        return 0;

    // First pass without decisions: the level of each frame from its raw cepstrum 0.
    std::vector<FRONTEND_CEPSTRA_RECORD> cepstra;
    FRONTEND_acToCepstra(recog, ac, start, cepstra);
    std::vector<int16_t> levels;
    for (const FRONTEND_CEPSTRA_RECORD& record : cepstra) {
        const int16_t level = record.aiCepstra[0]; // a packed record: read by value
        levels.push_back(level);
    }
    std::vector<int16_t> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // Percentiles instead of the extremes keep a few odd frames from setting the range. For 200
    // levels the indexes are 10 and 190.
    const double low = sorted[sorted.size() * 5 / 100];
    const double high = sorted[sorted.size() * 95 / 100];
    const double speech = low + SPEECH_SHARE * (high - low);
    const double background = low + BACKGROUND_SHARE * (high - low);
    // Cepstra record j holds the features of AC record j + warmUp; the warm-up records take the
    // decision of the first one that has a level.
    for (size_t k = 0; k < ac.size(); ++k) {
        const double level = levels[k < warmUp ? 0 : k - warmUp];
        uint8_t flags = 0;
        // With low 100 and high 1100, speech begins at 500 and background ends at 250, so a level
        // of 400 updates neither estimate. A clip of constant level has no speech: all its frames
        // count as background.
        if (high > low && level >= speech)
            flags = FRONTEND_FLAG_MEAN_UPDATED;
        else if (high <= low || level <= background)
            flags = FRONTEND_FLAG_NOISE_UPDATED;
        ac[k].flags = flags;
    }

    // Second pass with the decisions, each file from the start state.
    int32_t mean[FRONTEND_CEPSTRUM_DIMENSIONS];
    FECEP_resetMean(mean);
    cepstra.clear();
    FRONTEND_acToCepstra(recog, ac, start, cepstra);
    size_t frames = 0;
    FRONTEND_cepstraToSlots(
        recog, start->normalisation.aiMeanCepstra, cepstra, [&](const FRONTEND_CEPSTRA_SLOT& slot) {
            int32_t normalised[FRONTEND_CEPSTRUM_DIMENSIONS];
            // Copied because the scaling works in place and the slot is const.
            memcpy(normalised, slot.aiNormalized, sizeof(normalised));
            FECEP_scaleEnergyTerms(normalised);
            FEVQ_STREAM_VECTORS vectors;
            const int32_t* streams[FEVQ_NUM_STREAMS];
            FEVQ_buildStreamVectors(normalised, slot.aiShortTermDelta, slot.aiLongTermDelta,
                                    slot.aiDeltaDelta, &vectors, streams);
            // The pointers serve this one frame, so its values are copied out now. Each frame adds
            // one row to every stream, which keeps row i of all four the same frame.
            for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
                out[s].values.insert(out[s].values.end(), streams[s], streams[s] + out[s].dimension);
            ++frames;
        });
    return frames;
}

void FeatureExtractor::quantise(const Audio& audio, std::vector<FEVQ_FRAME>& out) {
    FRONTEND_SYSTEM* fe = m_context->frontend.get();
    // Loaded on first use, since the other calls need no codebook, then kept for later clips until
    // the destructor frees it.
    if (!FEVQ_isCodebookLoaded(&fe->codebook)) {
        FEVQ_LOAD_OPTIONS options;
        FEVQ_readLoadOptions(&options);
        if (FEVQ_loadCodebookFrom(&fe->codebook, nullptr, &options) != RECOG_SUCCESS)
            throw InputError("the built-in codebook does not load");
    }
    std::vector<FRONTEND_CEPSTRA_RECORD> records;
    cepstra(audio, records);
    FRONTEND_cepstraToVQ(&m_context->recog, m_context->start.normalisation.aiMeanCepstra, records, out);
}

// The clip goes in without padding or noise, so the frame numbers agree with those of addAudio
// only when that ran with default options.
void FeatureExtractor::cepstra(const Audio& audio, std::vector<FRONTEND_CEPSTRA_RECORD>& out) {
    std::vector<RECOG::AcRecord> ac;
    RECOG::OfflineAudioProcessing::processOffline(audio.sampleRate, audio.samples.data(),
                                                  (uint32_t)audio.samples.size(), 0, ac);
    FRONTEND_acToCepstra(&m_context->recog, ac, &m_context->start, out);
}

} // namespace recogtools
