/*
 * Converts a stream of 16-bit samples from one rate to another with a bank of windowed-sinc
 * filters, one row per fractional position between two input samples. The constructor builds the
 * table once; process() appends input to a history and emit() produces each output whose whole
 * filter window has arrived. Output therefore lags the input until flush() pads the end with zeros
 * and resets for the next stream. Positions are counted from the start of the stream, so the
 * result doesn't depend on how the input is split into calls.
 */
#include "lib_vextrel/SPEAK/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace Vextrel::Speak {

namespace {

// Caps the table size; a reduced output rate above this uses the nearest row instead of an exact
// one.
constexpr uint32_t MAX_PHASES = 4096;
constexpr uint32_t TAPS_PER_SIDE = 8; // at the narrower of the two rates
constexpr double PASS_BAND = 0.92;    // of the lower Nyquist frequency
constexpr double KAISER_BETA = 7.0;

double kaiser(double x) { // x in [-1, 1]
    const double inside = 1.0 - x * x;
    // The window is zero at its edges, and this also keeps a negative value out of the square
    // root.
    if (inside <= 0.0)
        return 0.0;
    return std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(inside)) / std::cyl_bessel_i(0.0, KAISER_BETA);
}

} // namespace

Resampler::Resampler(int32_t inputRate, int32_t outputRate)
    : m_inputRate(inputRate), m_outputRate(outputRate) {
    if (inputRate <= 0 || outputRate <= 0)
        throw std::invalid_argument("Resampler: rates must be above 0");
    // Output n sits at input position n * m_step / m_den, kept in integers so that no drift builds
    // up: 11025 to 8000 gives 441 / 320.
    const uint64_t common = std::gcd(static_cast<uint64_t>(inputRate), static_cast<uint64_t>(outputRate));
    m_step = static_cast<uint64_t>(inputRate) / common;
    m_den = static_cast<uint64_t>(outputRate) / common;
    m_phases = static_cast<uint32_t>(std::min<uint64_t>(m_den, MAX_PHASES));

    // Cut-off in cycles per input sample; the kernel widens with it when the output is slower.
    const double ratio = std::min(1.0, static_cast<double>(outputRate) / inputRate);
    const double cutoff = 0.5 * ratio * PASS_BAND;
    // 11025 to 8000 gives 8 / 0.7256 = 11.03, so 12 samples per side and 24 taps; raising the rate
    // keeps 8 per side.
    m_half = static_cast<uint32_t>(std::ceil(TAPS_PER_SIDE / ratio));
    const uint32_t taps = 2 * m_half;
    m_coefficients.resize(static_cast<std::size_t>(m_phases) * taps);
    for (uint32_t row = 0; row < m_phases; ++row) {
        const double fraction = static_cast<double>(row) / m_phases;
        float* coefficients = &m_coefficients[static_cast<std::size_t>(row) * taps];
        double sum = 0.0;
        for (uint32_t tap = 0; tap < taps; ++tap) {
            // Distance of input sample (centre + tap - half + 1) from the output's position.
            const double t = static_cast<double>(tap) - m_half + 1 - fraction;
            const double x = 2.0 * cutoff * t;
            const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double value = 2.0 * cutoff * sinc * kaiser(t / m_half);
            coefficients[tap] = static_cast<float>(value);
            sum += value;
        }
        // Each row is scaled to sum to 1, so a constant input keeps its level at every fractional
        // position.
        for (uint32_t tap = 0; tap < taps; ++tap)
            coefficients[tap] = static_cast<float>(coefficients[tap] / sum);
    }
    reset();
}

void Resampler::reset() {
    // Stored sample s is input index s - m_half: the zeros before the stream come first.
    m_history.assign(m_half, 0.0f);
    m_historyStart = 0;
    m_inputCount = 0;
    m_outputCount = 0;
}

// Rounds up, counting the output positions that lie before the end of the input: 100 samples from
// 11025 to 8000 give (32000 + 440) / 441 = 73.
uint64_t Resampler::outputCountFor(uint64_t inputCount, int32_t inputRate, int32_t outputRate) {
    const uint64_t common = std::gcd(static_cast<uint64_t>(inputRate), static_cast<uint64_t>(outputRate));
    const uint64_t step = static_cast<uint64_t>(inputRate) / common;
    const uint64_t den = static_cast<uint64_t>(outputRate) / common;
    return (inputCount * den + step - 1) / step;
}

void Resampler::emit(std::vector<int16_t>& out, uint64_t availableEnd) {
    const uint32_t taps = 2 * m_half;
    for (;;) {
        const uint64_t position = m_outputCount * m_step;
        const uint64_t centre = position / m_den;
        const uint64_t first = centre + 1; // stored index of input centre - half + 1
        // The window must be complete; otherwise this output waits for a later call.
        if (first + taps > availableEnd)
            break;
        const uint64_t fraction = position % m_den;
        const uint32_t row = m_phases == m_den
                                 ? static_cast<uint32_t>(fraction)
                                 : static_cast<uint32_t>((fraction * m_phases + m_den / 2) / m_den);
        const float* samples = &m_history[first - m_historyStart];
        float value = 0.0f;
        // With m_den 11025, fraction 11024 rounds to row 4096, one past the table. That is row 0
        // moved on by one sample; its last tap is left out because the window makes it zero, and
        // its sample may not have arrived.
        if (row == m_phases) { // rounded up to the next input sample
            const float* coefficients = &m_coefficients[0];
            for (uint32_t tap = 0; tap + 1 < taps; ++tap)
                value += coefficients[tap] * samples[tap + 1];
        } else {
            const float* coefficients = &m_coefficients[static_cast<std::size_t>(row) * taps];
            for (uint32_t tap = 0; tap < taps; ++tap)
                value += coefficients[tap] * samples[tap];
        }
        const float rounded = std::nearbyint(value);
        // The filter can overshoot full scale, so clamp before narrowing.
        out.push_back(static_cast<int16_t>(std::clamp(rounded, -32768.0f, 32767.0f)));
        ++m_outputCount;
    }
    // Drop what no later output needs.
    const uint64_t keepFrom = m_outputCount * m_step / m_den + 1;
    // m_historyStart grows by the amount erased, which keeps stream-wide indexes valid for the
    // next call.
    if (keepFrom > m_historyStart) {
        const uint64_t drop = std::min<uint64_t>(keepFrom - m_historyStart, m_history.size());
        m_history.erase(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(drop));
        m_historyStart += drop;
    }
}

void Resampler::process(const int16_t* samples, std::size_t count, std::vector<int16_t>& out) {
    if (count == 0)
        return;
    const std::size_t previous = m_history.size();
    m_history.resize(previous + count);
    for (std::size_t i = 0; i < count; ++i)
        m_history[previous + i] = samples[i];
    m_inputCount += count;
    out.reserve(out.size() + static_cast<std::size_t>(outputCountFor(count, m_inputRate, m_outputRate)) + 1);
    emit(out, m_historyStart + m_history.size());
}

void Resampler::flush(std::vector<int16_t>& out) {
    if (m_inputCount > 0) {
        // m_half zeros complete the window of the last input sample, but not of any position past
        // it.
        m_history.resize(m_history.size() + m_half, 0.0f);
        // With the look-ahead zeros, exactly the positions before the end of the input come out.
        emit(out, m_historyStart + m_history.size());
    }
    reset();
}

} // namespace Vextrel::Speak
