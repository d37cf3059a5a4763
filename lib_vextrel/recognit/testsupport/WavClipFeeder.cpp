// Test signals of the clip feeder.
#include "lib_vextrel/recognit/testsupport/WavClipFeeder.h"

#include <algorithm>
#include <cmath>

namespace recogtest {

std::vector<int16_t> toneSamples(double hz, double amplitude, uint32_t samples, uint32_t phase) {
    std::vector<int16_t> out(samples);
    for (uint32_t n = 0; n < samples; ++n) {
        // Adding phase to n lets consecutive calls join without a jump: 512 samples from phase 0
        // and 512 from phase 512 equal one run of 1024.
        const double v = amplitude * std::sin(2.0 * M_PI * hz * (n + phase) / Recognizer::SAMPLE_RATE_11025);
        // The clamp comes before the cast because converting an out-of-range double to int16_t is
        // undefined; 40000.0 becomes 32767 and -1.9 becomes -1.
        out[n] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
    }
    return out;
}

Clip toneBurstClip(double hz, double amplitude, uint32_t leadSamples, uint32_t toneLength,
                   uint32_t tailSamples) {
    Clip clip;
    clip.samples.assign(leadSamples, 0);
    const std::vector<int16_t> tone = toneSamples(hz, amplitude, toneLength);
    clip.samples.insert(clip.samples.end(), tone.begin(), tone.end());
    clip.samples.insert(clip.samples.end(), tailSamples, 0);
    return clip;
}

} // namespace recogtest
