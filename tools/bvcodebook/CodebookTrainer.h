// The codebook trainer: WAV audio through the front end's offline chain (resampled to 11025 Hz,
// AC records, cepstra, the cepstra window) into the four stream vectors the quantiser measures,
// a deterministic LBG / k-means per stream, and the codebook file the front end loads.
#pragma once

#include "lib_vextrel/recognit/recogapiinternal/frontend/FEVQ.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FRONTEND.h"

#include <stdint.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bvcodebook {

// Bad input (unreadable or malformed audio, too little of it); the message says what and where.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Audio {
    uint32_t sampleRate = 0;
    std::vector<int16_t> samples; // the first channel
};

// A RIFF WAVE file of 16-bit PCM (the first channel is used) at a rate the front end resamples
// from; throws InputError naming the file.
Audio readWav(const std::string& path);
// Rates accepted: 11025 itself and those the pre-processor's resampler brings down to it (it does
// not raise lower rates).
bool isSupportedRate(uint32_t rate);

// One stream's training vectors as the quantiser sees them (integer feature units), row after row.
struct StreamData {
    uint32_t dimension = 0;
    std::vector<int32_t> values;
    size_t count() const { return dimension ? values.size() / dimension : 0; }
    const int32_t* row(size_t i) const { return values.data() + i * dimension; }
};
using StreamSet = std::array<StreamData, FEVQ_NUM_STREAMS>;

struct GatherOptions {
    int16_t noiseAmplitude = 0; // seeded white noise added to every file (0: none)
    uint32_t padMs = 0;         // background (noise only) before and after each file
};

// The front end's offline chain on the caller's side, without a recognizer instance or threads.
class FeatureExtractor {
public:
    FeatureExtractor();
    ~FeatureExtractor();
    FeatureExtractor(const FeatureExtractor&) = delete;
    FeatureExtractor& operator=(const FeatureExtractor&) = delete;

    // Appends the stream vectors of every complete frame of the audio; returns the frame count.
    size_t addAudio(const Audio& audio, const GatherOptions& options, StreamSet& out);
    // The VQ observations of the audio's complete frames against the built-in codebook, from the
    // start state without speech or background decisions.
    void quantise(const Audio& audio, std::vector<FEVQ_FRAME>& out);
    // The raw cepstra records the same way (the chain before the cepstral mean, deltas and VQ).
    void cepstra(const Audio& audio, std::vector<FRONTEND_CEPSTRA_RECORD>& out);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// Empty streams of the four dimensions.
StreamSet makeStreamSet();

// count codewords by splitting from the mean and k-means iterations, all in a fixed order.
// Codewords in integer feature units, row after row.
std::vector<double> trainStream(const StreamData& data, uint32_t count);

// The codebook file: float codewords in the file's units (the loader's integers are trunc(8 v),
// stream 3's after scaling by spreadingFactor).
std::vector<uint8_t> codebookBytes(uint32_t timestamp, uint32_t count,
                                   const std::array<std::vector<double>, FEVQ_NUM_STREAMS>& codewords,
                                   float spreadingFactor);

// Mean squared distance of every vector to its nearest codeword, as the quantiser measures it
// against the codebook loaded from bytes (with the load options of the system parameters).
// Throws InputError when the bytes do not load.
std::array<double, FEVQ_NUM_STREAMS> meanDistortion(const std::vector<uint8_t>& bytes, const StreamSet& data);

} // namespace bvcodebook
