// Sample-rate conversion of 16-bit mono PCM between any two rates: a windowed-sinc polyphase
// filter whose phases follow the exact rational position of each output sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vextrel::Speak {

class Resampler {
public:
    // Rates in Hz, both above 0.
    Resampler(int32_t inputRate, int32_t outputRate);

    int32_t inputRate() const { return m_inputRate; }
    int32_t outputRate() const { return m_outputRate; }

    // Forgets every sample seen; the next input starts a new stream.
    void reset();
    // Appends the output that the samples complete to out.
    void process(const int16_t* samples, std::size_t count, std::vector<int16_t>& out);
    // Appends the output still held back by the filter's look-ahead and resets.
    void flush(std::vector<int16_t>& out);

    // Output samples a whole stream of count input samples gives: ceil(count * out / in).
    static uint64_t outputCountFor(uint64_t inputCount, int32_t inputRate, int32_t outputRate);

private:
    void emit(std::vector<int16_t>& out, uint64_t availableEnd);

    int32_t m_inputRate;
    int32_t m_outputRate;
    uint64_t m_step;                   // input rate / gcd: position advance per output sample, in 1/m_den
    uint64_t m_den;                    // output rate / gcd
    uint32_t m_phases;                 // rows of the coefficient table
    uint32_t m_half;                   // taps on each side of the centre
    std::vector<float> m_coefficients; // m_phases rows of 2 * m_half taps
    std::vector<float> m_history;      // input samples from absolute index m_historyStart on
    uint64_t m_historyStart = 0;
    uint64_t m_inputCount = 0;  // input samples seen
    uint64_t m_outputCount = 0; // output samples produced
};

} // namespace Vextrel::Speak
