// The output equaliser against a double-precision model of the same cascade, its history across
// buffers and selections, set 0 as identity, and the buffers it must leave alone.
#include "lib_vextrel/SYSAUDIO/AudioFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using Vextrel::Sysaudio::audioFilterRecord;

namespace {

struct Section {
    double c[7];
};
// The coefficient sets as the equaliser's design gives them.
const std::vector<Section> SET1 = {{{31837, 0, 0, -3146, 75, 1, 0}},
                                   {{18267, -32767, 16835, -32038, 15637, 28554, 14}}};
const std::vector<Section> SET2 = {{{17573, -30072, 12864, -32767, 15527, 30549, 14}},
                                   {{18857, -32767, 16309, -28508, 12344, 28469, 14}}};
constexpr int EXTRA_SHIFT = 15;

// y = c5 * (c0 x + c1 x1 + c2 x2 - c3 y1 - c4 y2) / 2^(c6 + 15), in double precision.
std::vector<double> reference(const std::vector<Section>& sections, const std::vector<int16_t>& in) {
    struct H {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    std::vector<H> history(sections.size());
    std::vector<double> out;
    for (const int16_t sample : in) {
        double x = sample;
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const double* c = sections[s].c;
            H& h = history[s];
            double y = (c[0] * x + c[1] * h.x1 + c[2] * h.x2 - c[3] * h.y1 - c[4] * h.y2) * c[5] /
                       std::ldexp(1.0, int(c[6]) + EXTRA_SHIFT);
            y = std::clamp(y, -32767.0, 32767.0);
            h.x2 = h.x1;
            h.x1 = x;
            h.y2 = h.y1;
            h.y1 = y;
            x = y;
        }
        out.push_back(x);
    }
    return out;
}

std::vector<int16_t> speechLike(std::size_t count, double amplitude, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, amplitude / 8);
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / double(AUDFILT_RATE);
        const double v = amplitude * 0.5 * std::sin(2 * M_PI * 440 * t) +
                         amplitude * 0.3 * std::sin(2 * M_PI * 1900 * t) + noise(random);
        samples[i] = static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0));
    }
    return samples;
}

class AudioFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vextrel::Sysaudio::resetAudioFilterHistoriesForTest();
        AUDFILT_initialize();
    }
    void TearDown() override {
        AUDFILT_setSelection(0);
        Vextrel::Sysaudio::resetAudioFilterHistoriesForTest();
    }
    static std::vector<int16_t> filtered(int32_t selection, std::vector<int16_t> samples,
                                         int32_t rate = AUDFILT_RATE) {
        AUDFILT_setSelection(selection);
        AUDFILT_filterOutput(samples.data(), static_cast<int32_t>(samples.size()), rate);
        return samples;
    }
};

TEST_F(AudioFilterTest, BothSetsFollowTheDoublePrecisionCascade) {
    const auto input = speechLike(4000, 12000);
    for (const auto& [selection, sections] : {std::pair{1, SET1}, std::pair{2, SET2}}) {
        Vextrel::Sysaudio::resetAudioFilterHistoriesForTest();
        const auto fixed = filtered(selection, input);
        const auto exact = reference(sections, input);
        double errorEnergy = 0, signalEnergy = 0, maxError = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const double error = fixed[i] - exact[i];
            errorEnergy += error * error;
            signalEnergy += exact[i] * exact[i];
            maxError = std::max(maxError, std::abs(error));
        }
        // The shifts round toward minus infinity; the sections' gain near DC (about 50 for set 2)
        // turns that half-LSB bias into tens of LSB. A wrong coefficient or shift costs far more.
        EXPECT_LT(maxError, 64.0) << "set " << selection;
        EXPECT_GT(10 * std::log10(signalEnergy / errorEnergy), 40.0) << "set " << selection;
        EXPECT_NE(input, fixed) << "set " << selection;
    }
}

TEST_F(AudioFilterTest, SetZeroIsIdentityAndSelectionZeroFiltersNothing) {
    const auto input = speechLike(500, 20000);
    auto samples = input;
    AUDFILT_RECORD* record = audioFilterRecord(0);
    ASSERT_NE(nullptr, record);
    record->input = samples.data();
    record->output = samples.data();
    record->count = static_cast<int32_t>(samples.size());
    AUDFILT_runCascade(record);
    EXPECT_EQ(input, samples);

    EXPECT_EQ(input, filtered(0, input));
}

TEST_F(AudioFilterTest, BuffersItMustLeaveAlone) {
    const auto input = speechLike(300, 15000);
    for (const int32_t rate : {8000, 11024, 11026, 16000, 22050})
        for (const int32_t selection : {1, 2})
            EXPECT_EQ(input, filtered(selection, input, rate)) << rate << " " << selection;
    // Out-of-range selections select nothing.
    for (const int32_t selection : {-1, 3, 1000})
        EXPECT_EQ(input, filtered(selection, input)) << selection;
    // A count below 1 changes nothing.
    auto samples = input;
    AUDFILT_setSelection(2);
    AUDFILT_filterOutput(samples.data(), 0, AUDFILT_RATE);
    AUDFILT_filterOutput(samples.data(), -5, AUDFILT_RATE);
    EXPECT_EQ(input, samples);
    // None of this moved a history: set 2 now gives what a fresh set 2 gives.
    const auto afterSkips = filtered(2, input);
    Vextrel::Sysaudio::resetAudioFilterHistoriesForTest();
    EXPECT_EQ(filtered(2, input), afterSkips);
}

TEST_F(AudioFilterTest, HistoryCarriesAcrossBuffersReinstallationAndSelections) {
    const auto input = speechLike(2000, 12000);
    const auto whole = filtered(2, input);

    Vextrel::Sysaudio::resetAudioFilterHistoriesForTest();
    std::vector<int16_t> first(input.begin(), input.begin() + 700);
    std::vector<int16_t> second(input.begin() + 700, input.end());
    auto out = filtered(2, first);
    // A reinstallation and a detour through set 1 between the buffers keep set 2's state.
    AUDFILT_initialize();
    (void)filtered(1, speechLike(300, 9000, 11));
    const auto rest = filtered(2, second);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(whole, out);
}

TEST_F(AudioFilterTest, FullScaleInputStaysWithinSymmetricRange) {
    std::vector<int16_t> input;
    for (int i = 0; i < 3000; ++i)
        input.push_back((i / 3) % 2 ? int16_t(-32768) : int16_t(32767));
    for (const int32_t selection : {1, 2}) {
        Vextrel::Sysaudio::resetAudioFilterHistoriesForTest();
        const auto out = filtered(selection, input);
        EXPECT_EQ(-32767, *std::min_element(out.begin(), out.end())) << selection;
        EXPECT_EQ(32767, *std::max_element(out.begin(), out.end())) << selection;
    }
}

} // namespace
