// The front end's offline chain on the caller's side, without a recognizer instance or threads: the
// four stream vectors the quantiser measures, VQ observations and raw cepstra of a clip.
#pragma once

#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/vq/FEVQ.h"
#include "tools/recogtools/Audio.h"

#include <stdint.h>

#include <array>
#include <memory>
#include <vector>

namespace recogtools {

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

} // namespace recogtools
