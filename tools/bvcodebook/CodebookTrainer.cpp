#include "tools/bvcodebook/CodebookTrainer.h"

#include "lib_vextrel/recognit/recogapi/RecogInstance.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FECEP.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FEMATH.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FEMEL.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FENOISE.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/PreProcessor.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/SPCHDET.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>

namespace bvcodebook {

namespace {

uint16_t readU16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Of the frames' raw cepstrum 0 (their level): above this share of the range between the 5th and
// 95th percentile a frame counts as speech (it updates the cepstral mean), below the lower share as
// background (it updates the noise estimate), as the live detector would judge them.
constexpr double SPEECH_SHARE = 0.4;
constexpr double BACKGROUND_SHARE = 0.15;

// Splits perturb a codeword by this share of each element's standard deviation.
constexpr double SPLIT_SHARE = 0.1;
// k-means stops when the distortion improves by less than this share, or after this many rounds.
constexpr double CONVERGENCE = 1e-5;
constexpr int MAX_ROUNDS = 100;

double squaredDistance(const int32_t* v, const double* c, uint32_t dimension) {
    double sum = 0.0;
    for (uint32_t i = 0; i < dimension; ++i) {
        const double d = (double)v[i] - c[i];
        sum += d * d;
    }
    return sum;
}

// Nearest codeword (the lower index on ties) and its distance.
uint32_t nearest(const int32_t* v, const std::vector<double>& codewords, uint32_t count, uint32_t dimension,
                 double* distance) {
    uint32_t best = 0;
    double bestDistance = squaredDistance(v, codewords.data(), dimension);
    for (uint32_t k = 1; k < count; ++k) {
        const double d = squaredDistance(v, codewords.data() + (size_t)k * dimension, dimension);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    *distance = bestDistance;
    return best;
}

// k-means rounds over count codewords; returns the mean distortion of the last assignment.
double refine(const StreamData& data, std::vector<double>& codewords, uint32_t count) {
    const uint32_t dim = data.dimension;
    const size_t n = data.count();
    std::vector<double> sums((size_t)count * dim);
    std::vector<size_t> members(count);
    double previous = -1.0;
    double distortion = 0.0;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(members.begin(), members.end(), 0);
        double total = 0.0;
        size_t farthest = 0;
        double farthestDistance = -1.0;
        for (size_t i = 0; i < n; ++i) {
            double d = 0.0;
            const uint32_t k = nearest(data.row(i), codewords, count, dim, &d);
            total += d;
            if (d > farthestDistance) {
                farthestDistance = d;
                farthest = i;
            }
            ++members[k];
            for (uint32_t j = 0; j < dim; ++j)
                sums[(size_t)k * dim + j] += data.row(i)[j];
        }
        distortion = total / (double)n;
        for (uint32_t k = 0; k < count; ++k) {
            double* c = codewords.data() + (size_t)k * dim;
            if (members[k] == 0) {
                // An empty cell takes the vector worst served by the others.
                for (uint32_t j = 0; j < dim; ++j)
                    c[j] = data.row(farthest)[j];
                farthestDistance = -1.0;
                continue;
            }
            for (uint32_t j = 0; j < dim; ++j)
                c[j] = sums[(size_t)k * dim + j] / (double)members[k];
        }
        if (previous >= 0.0 && previous - distortion <= CONVERGENCE * previous)
            break;
        previous = distortion;
    }
    return distortion;
}

} // namespace

bool isSupportedRate(uint32_t rate) {
    switch (rate) {
    case 11025:
    case 16000:
    case 22050:
    case 32000:
    case 44100:
    case 48000:
        return true;
    default:
        return false;
    }
}

Audio readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(path + ": cannot be opened");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = bytes.size();
    const uint8_t* b = bytes.data();
    if (size < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0)
        throw InputError(path + ": not a RIFF WAVE file");
    Audio audio;
    uint16_t channels = 0;
    size_t offset = 12;
    while (size - offset >= 8) {
        const uint8_t* chunk = b + offset;
        const uint32_t length = readU32(chunk + 4);
        if (length > size - offset - 8)
            throw InputError(path + ": a chunk runs past the end of the file");
        const uint8_t* body = chunk + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                throw InputError(path + ": short format chunk");
            const uint16_t format = readU16(body);
            channels = readU16(body + 2);
            const uint16_t bits = readU16(body + 14);
            if ((format != 1 && format != 0xFFFE) || bits != 16 || channels == 0)
                throw InputError(path + ": not 16-bit PCM");
            audio.sampleRate = readU32(body + 4);
            if (!isSupportedRate(audio.sampleRate))
                throw InputError(path + ": sample rate " + std::to_string(audio.sampleRate) +
                                 " Hz is not one of 11025, 16000, 22050, 32000, 44100, 48000");
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (channels == 0)
                throw InputError(path + ": audio data before its format");
            const size_t frames = length / (2u * channels);
            audio.samples.resize(frames);
            for (size_t i = 0; i < frames; ++i)
                audio.samples[i] = (int16_t)readU16(body + 2 * i * channels);
            return audio;
        }
        offset += 8 + (size_t)length + (length & 1);
    }
    throw InputError(path + ": no audio data");
}

StreamSet makeStreamSet() {
    StreamSet set;
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        set[s].dimension = FEVQ_aStreamDimensions[s];
    return set;
}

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
    fe->abDeltaEnable[0] = fe->abDeltaEnable[1] = fe->abDeltaEnable[2] = true;
    SPCHDET_init(&fe->spchDetStruct);
    // The state the live front end starts input with: zero mean and gains, a fresh noise estimate.
    auto noise = std::make_unique<FENOISE_STRUCT>();
    FENOISE_init(noise.get());
    FRONTEND_NORMALISATION_STATE& state = m_context->start.normalisation;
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
    const size_t pad = (size_t)audio.sampleRate * options.padMs / 1000;
    std::vector<int16_t> samples(pad, 0);
    samples.insert(samples.end(), audio.samples.begin(), audio.samples.end());
    samples.insert(samples.end(), pad, 0);
    if (options.noiseAmplitude > 0) {
        const int32_t amplitude = options.noiseAmplitude;
        uint32_t state = 1;
        for (int16_t& v : samples) {
            state = state * 1664525u + 1013904223u;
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
    const double low = sorted[sorted.size() * 5 / 100];
    const double high = sorted[sorted.size() * 95 / 100];
    const double speech = low + SPEECH_SHARE * (high - low);
    const double background = low + BACKGROUND_SHARE * (high - low);
    // Cepstra record j holds the features of AC record j + warmUp; the warm-up records take the
    // decision of the first one that has a level.
    for (size_t k = 0; k < ac.size(); ++k) {
        const double level = levels[k < warmUp ? 0 : k - warmUp];
        uint8_t flags = 0;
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
            memcpy(normalised, slot.aiNormalized, sizeof(normalised));
            FECEP_scaleEnergyTerms(normalised);
            FEVQ_STREAM_VECTORS vectors;
            const int32_t* streams[FEVQ_NUM_STREAMS];
            FEVQ_buildStreamVectors(normalised, slot.aiShortTermDelta, slot.aiLongTermDelta,
                                    slot.aiDeltaDelta, &vectors, streams);
            for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
                out[s].values.insert(out[s].values.end(), streams[s], streams[s] + out[s].dimension);
            ++frames;
        });
    return frames;
}

void FeatureExtractor::quantise(const Audio& audio, std::vector<FEVQ_FRAME>& out) {
    FRONTEND_SYSTEM* fe = m_context->frontend.get();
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

void FeatureExtractor::cepstra(const Audio& audio, std::vector<FRONTEND_CEPSTRA_RECORD>& out) {
    std::vector<RECOG::AcRecord> ac;
    RECOG::OfflineAudioProcessing::processOffline(audio.sampleRate, audio.samples.data(),
                                                  (uint32_t)audio.samples.size(), 0, ac);
    FRONTEND_acToCepstra(&m_context->recog, ac, &m_context->start, out);
}

std::vector<double> trainStream(const StreamData& data, uint32_t count) {
    const uint32_t dim = data.dimension;
    const size_t n = data.count();
    if (n < count || count == 0)
        throw InputError("too few frames to train " + std::to_string(count) +
                         " codewords: " + std::to_string(n));
    std::vector<double> mean(dim, 0.0), deviation(dim, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < dim; ++j)
            mean[j] += data.row(i)[j];
    for (uint32_t j = 0; j < dim; ++j)
        mean[j] /= (double)n;
    for (size_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const double d = data.row(i)[j] - mean[j];
            deviation[j] += d * d;
        }
    for (uint32_t j = 0; j < dim; ++j)
        deviation[j] = sqrt(deviation[j] / (double)n);

    // Split every codeword into a pair until count are reached, refining after each split.
    std::vector<double> codewords = mean;
    uint32_t have = 1;
    while (have < count) {
        const uint32_t next = std::min(2 * have, count);
        std::vector<double> split((size_t)next * dim);
        for (uint32_t k = 0; k < next; ++k) {
            const double* parent = codewords.data() + (size_t)(k < have ? k : k - have) * dim;
            const double sign = k < have ? 1.0 : -1.0;
            for (uint32_t j = 0; j < dim; ++j)
                split[(size_t)k * dim + j] = parent[j] + sign * SPLIT_SHARE * deviation[j];
        }
        codewords.swap(split);
        have = next;
        refine(data, codewords, have);
    }
    return codewords;
}

std::vector<uint8_t> codebookBytes(uint32_t timestamp, uint32_t count,
                                   const std::array<std::vector<double>, FEVQ_NUM_STREAMS>& codewords,
                                   float spreadingFactor) {
    std::vector<uint8_t> out;
    putU32(out, FEVQ_CODEBOOK_MAGIC);
    putU32(out, timestamp);
    putU32(out, FEVQ_NUM_STREAMS);
    putU32(out, count);
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        const uint32_t dim = FEVQ_aStreamDimensions[s];
        putU32(out, dim);
        // The loader takes trunc(8 v) (stream 3: of v scaled by the spreading factor).
        const double scale = s == 3 ? 8.0 * (double)spreadingFactor : 8.0;
        for (size_t i = 0; i < (size_t)count * dim; ++i)
            putU32(out, std::bit_cast<uint32_t>((float)(codewords[s][i] / scale)));
    }
    return out;
}

std::array<double, FEVQ_NUM_STREAMS> meanDistortion(const std::vector<uint8_t>& bytes,
                                                    const StreamSet& data) {
    FEVQ_LOAD_OPTIONS options;
    FEVQ_readLoadOptions(&options);
    FEVQ_CODEBOOK codebook{};
    if (FEVQ_parseCodebook(&codebook, bytes.data(), bytes.size(), &options) != RECOG_SUCCESS)
        throw InputError("the codebook does not load");
    std::array<double, FEVQ_NUM_STREAMS> result{};
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        const FEVQ_STREAM& stream = codebook.pStreams[s];
        double total = 0.0;
        for (size_t i = 0; i < data[s].count(); ++i) {
            FEVQ_PAIR pairs[NUM_VQS_PER_FRAME];
            FEVQ_quantiseStream(data[s].row(i), &stream, pairs);
            total += FEVQ_distance(data[s].row(i), stream.ppiCodewords[(uint8_t)pairs[0].s8Codeword],
                                   stream.dwDimension, UINT32_MAX);
        }
        result[s] = data[s].count() ? total / (double)data[s].count() : 0.0;
    }
    FEVQ_freeCodebook(&codebook);
    return result;
}

} // namespace bvcodebook
