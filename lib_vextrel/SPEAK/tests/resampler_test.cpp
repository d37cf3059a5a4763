// Sample-rate conversion between any two rates: the output length of a whole stream, a sine's
// frequency and level kept (checked by its SNR against the ideal sine at the output rate), and
// a stream fed in pieces giving the same samples as one call.
#include "lib_vextrel/SPEAK/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using Vextrel::Speak::Resampler;

namespace {

std::vector<int16_t> sine(int32_t rate, double frequency, size_t count, double amplitude = 12000.0) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    return samples;
}

// SNR in dB of samples against the ideal sine at rate, away from both ends.
double snr(const std::vector<int16_t>& samples, int32_t rate, double frequency, double amplitude = 12000.0) {
    double signal = 0.0;
    double noise = 0.0;
    const size_t margin = static_cast<size_t>(rate / 50);
    for (size_t i = margin; i + margin < samples.size(); ++i) {
        const double ideal = amplitude * std::sin(2 * M_PI * frequency * i / rate);
        signal += ideal * ideal;
        noise += (samples[i] - ideal) * (samples[i] - ideal);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

std::vector<int16_t> convert(Resampler& resampler, const std::vector<int16_t>& input, size_t piece) {
    std::vector<int16_t> out;
    for (size_t at = 0; at < input.size(); at += piece)
        resampler.process(input.data() + at, std::min(piece, input.size() - at), out);
    resampler.flush(out);
    return out;
}

} // namespace

TEST(ResamplerTest, AnyPairKeepsLengthFrequencyAndLevel) {
    struct Case {
        int32_t in;
        int32_t out;
    };
    // The pairs of the terminal's outputs and pairs no fixed table holds (44.1 and 48 kHz outputs, a
    // rate whose ratio needs more phases than the table keeps).
    const Case cases[] = {{8000, 11025},  {8000, 16000},  {11025, 16000}, {11025, 22050}, {16000, 11025},
                          {16000, 22050}, {22050, 11025}, {22050, 16000}, {11025, 44100}, {11025, 48000},
                          {22050, 48000}, {48000, 16000}, {44100, 48000}, {11025, 16001}, {16000, 16000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
        const double frequency = 440.0;
        const size_t inputCount = static_cast<size_t>(c.in) / 2; // half a second
        Resampler resampler(c.in, c.out);
        const auto out = convert(resampler, sine(c.in, frequency, inputCount), inputCount);
        EXPECT_EQ(Resampler::outputCountFor(inputCount, c.in, c.out), out.size());
        EXPECT_NEAR(static_cast<double>(out.size()) / inputCount, static_cast<double>(c.out) / c.in, 0.001);
        EXPECT_GT(snr(out, c.out, frequency), 40.0);
    }
}

TEST(ResamplerTest, ContentAboveTheLowerNyquistIsRemovedWhenRatesFall) {
    // 7 kHz at 22050 Hz cannot be kept at 11025 Hz; it must not fold back as an audible tone.
    Resampler resampler(22050, 11025);
    const auto out = convert(resampler, sine(22050, 7000.0, 22050), 22050);
    double energy = 0.0;
    for (size_t i = 500; i + 500 < out.size(); ++i)
        energy += static_cast<double>(out[i]) * out[i];
    const double rms = std::sqrt(energy / (out.size() - 1000));
    EXPECT_LT(rms, 12000.0 / std::sqrt(2.0) / 100.0) << "more than -40 dB left";
}

TEST(ResamplerTest, PiecesGiveTheSameSamplesAsOneCallAndResetStartsAgain) {
    const auto input = sine(11025, 1000.0, 5000);
    Resampler whole(11025, 16000);
    const auto expected = convert(whole, input, input.size());
    for (size_t piece : {1u, 7u, 130u, 1024u}) {
        SCOPED_TRACE(piece);
        Resampler pieces(11025, 16000);
        EXPECT_EQ(expected, convert(pieces, input, piece));
    }
    // After a flush the same converter gives the same stream again.
    EXPECT_EQ(expected, convert(whole, input, 333));
}

TEST(ResamplerTest, LoudInputSaturatesInsteadOfWrapping) {
    std::vector<int16_t> square(4000);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 20) % 2 ? 32767 : -32768;
    Resampler resampler(11025, 16000);
    const auto out = convert(resampler, square, square.size());
    // Ringing at the edges overshoots; a wrapped sample would flip sign inside a flat run.
    for (size_t i = 100; i + 100 < out.size(); ++i) {
        const size_t source = i * 11025 / 16000;
        if (source % 20 >= 2 && source % 20 <= 18) {
            EXPECT_EQ(square[source] > 0, out[i] > 0) << i;
        }
    }
}
