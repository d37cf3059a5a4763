// Spectral primitives: the twiddle and decibel tables, the FHT against a direct Hartley sum, the
// power of a DC frame and of a sox sine, autocorrelation and Levinson-Durbin on an all-zero
// frame, a first-order process and a frame that stops at order 1, and two-dimensional arrays.
#include "lib_vextrel/recognit/dsp/FEMATH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib_vextrel/recognit/dsp/tests/DspTestSupport.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

namespace {

// Checks the fixed-point spectral primitives against independent forms of the same arithmetic:
// sums in double precision, plain 64-bit integer versions, a Python reference run as a child
// process, and values worked out by hand. The fixture builds the FHT tables before each test and
// collects assertion reports, which many tests require to be empty at the end. Random inputs come
// from generators with fixed seeds, so a failure repeats, but adding or reordering draws changes
// the later data of that test. Lengths around the vector width and values at the integer limits
// aim at the edges where vector and scalar code could differ.
constexpr int N = FEMATH_FRAME_LENGTH;

class FeMath : public ::testing::Test {
protected:
    // FEMATH_fht works from these tables. A failure here is fatal, so the test body is then not
    // run.
    void SetUp() override { ASSERT_EQ(FEMATH_initFhtTables(N), RECOG_SUCCESS); }
    dsptest::AssertReports reports;
};

// The integers the Python reference (dsp_reference.py) prints for a request.
std::vector<int64_t> reference(const std::string& request) {
    // The request goes through a file in a temporary directory, whose path is the script's only
    // argument. A failed run is reported with its output, and the callers' checks on the number of
    // values stop them from indexing a short answer.
    testsupport::TempDir dir("recog-dsp-reference");
    testsupport::writeFile(dir / "request", request);
    const auto result = testsupport::run({"/usr/bin/python3", RECOG_DSP_REFERENCE, dir / "request"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream words(result.output);
    std::vector<int64_t> values;
    for (int64_t v; words >> v;)
        values.push_back(v);
    return values;
}

template <class T> std::string join(const std::string& head, const T* values, int n) {
    std::string text = head;
    for (int i = 0; i < n; ++i)
        text += " " + std::to_string(values[i]);
    return text;
}

// The Hartley transform of a frame with its exponent: H[k] / 2^LS.
struct Spectrum {
    int32_t h[N];
    int32_t leftShift = 0;
    // Undoes the block exponent, so that spectra with different shifts can be compared in the
    // units of the input.
    double at(int k) const { return std::ldexp(static_cast<double>(h[k]), -leftShift); }
};

Spectrum fht(const std::vector<int32_t>& x, int preShift = 0) {
    Spectrum s;
    EXPECT_EQ(FEMATH_fht(N, FEMATH_LOG2_FRAME_LENGTH, x.data(), s.h, preShift, &s.leftShift), RECOG_SUCCESS);
    // FEMATH_fht reports only its own scaling. Adding the pre-shift makes at() refer to the frame
    // as it was passed in: with preShift -3 the input was divided by 8, and at() multiplies that
    // back.
    s.leftShift += preShift;
    return s;
}

TEST_F(FeMath, TwiddlesAreRoundedQ14WithNineSineEntriesNearerZero) {
    // These nine entries differ by one from the rounded sine. At 240 the exact value is -6269.9,
    // which rounds to -6270, but the table holds -6269, while its mirror entry 144 does hold
    // -6270. Bit-exact results depend on keeping them as they are.
    const std::map<int, int32_t> nearerZero = {{240, -6269}, {241, -5896}, {242, -5519},
                                               {245, -4369}, {246, -3980}, {247, -3589},
                                               {251, -2005}, {252, -1605}, {254, -803}};
    for (int m = 0; m < N; ++m) {
        const double angle = 2.0 * M_PI * m / N;
        EXPECT_EQ(FEMATH_aiCosineQ14[m], std::lround(16384.0 * std::cos(angle))) << m;
        auto it = nearerZero.find(m);
        EXPECT_EQ(FEMATH_aiSineQ14[m],
                  it != nearerZero.end() ? it->second : std::lround(16384.0 * std::sin(angle)))
            << m;
    }
    EXPECT_EQ(FEMATH_aiSineQ14[240], -6269);
    EXPECT_EQ(FEMATH_aiSineQ14[144], -6270);
    EXPECT_EQ(FEMATH_aiSineQ14[1], 402);
    EXPECT_EQ(FEMATH_aiCosineQ14[1], 16379);
}

TEST_F(FeMath, FhtMatchesTheDirectHartleySumAndKeepsFifteenBits) {
    // A frame of mixed tones and a ramp, with a negative and a positive pre-shift.
    std::vector<int32_t> x(N);
    for (int n = 0; n < N; ++n)
        x[n] = static_cast<int32_t>(9000 * std::sin(2 * M_PI * 5.3 * n / N) +
                                    4000 * std::cos(2 * M_PI * 41 * n / N)) +
               40 * n - 5000;
    // Negative, zero and positive pre-shifts: the first drops low bits of the input, the last only
    // adds zeros.
    for (int preShift : {-3, 0, 2}) {
        const Spectrum s = fht(x, preShift);
        int32_t peak = 0;
        for (int k = 0; k < N; ++k)
            peak = std::max(peak, std::abs(s.h[k]));
        // The transform scales its output as a block until the largest magnitude needs exactly 15
        // bits, that is 16384..32767. The power and LPC steps count on that range.
        EXPECT_GE(peak, 16384);
        EXPECT_LE(peak, 32767);
        std::vector<double> direct(N, 0.0);
        // The Hartley kernel is cosine plus sine, so the direct sum stays real and needs no
        // complex pairing.
        for (int k = 0; k < N; ++k)
            for (int n = 0; n < N; ++n) {
                const double a = 2 * M_PI * n * k / N;
                direct[k] += x[n] * (std::cos(a) + std::sin(a));
            }
        double largest = 0;
        for (double d : direct)
            largest = std::max(largest, std::abs(d));
        // Makes sure the frame carries real energy, as the tolerance below is relative to the
        // largest coefficient and would mean little for a near-empty spectrum.
        EXPECT_GT(largest, 1e6);
        // Fixed-point error of eight 15-bit passes and of the pre-shift's truncated bits.
        const double tolerance = largest * (preShift < 0 ? 4e-3 : 1e-3);
        for (int k = 0; k < N; ++k)
            EXPECT_NEAR(s.at(k), direct[k], tolerance) << "k=" << k << " preShift=" << preShift;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeMath, FhtAndLevinsonDurbinAreBitExactAgainstTheIntegerReference) {
    std::mt19937 random(16);
    std::vector<std::pair<int, std::vector<int32_t>>> frames;
    // Each amplitude suits its pre-shift: 120000 shifted by -2 comes to 30000, 900 shifted by 3 to
    // 7200, and 2^30 shifted by -16 to 16384, so the transform itself starts from values within 16
    // bits.
    for (auto [preShift, amplitude] :
         {std::pair{0, 30000}, std::pair{-2, 120000}, std::pair{3, 900}, std::pair{-16, 1 << 30}}) {
        std::uniform_int_distribution<int32_t> sample(-amplitude, amplitude);
        std::vector<int32_t> x(N);
        // Noise and tone can each reach the amplitude, and halving their sum keeps the sample
        // within it. The addition is done in double, so 2^30 twice does not overflow.
        for (int n = 0; n < N; ++n)
            x[n] = static_cast<int32_t>((sample(random) + amplitude * std::sin(2 * M_PI * 23.2 * n / N)) / 2);
        frames.emplace_back(preShift, x);
    }
    for (const auto& [preShift, x] : frames) {
        Spectrum s;
        // Called directly and not through fht(), because the reference prints the shift without
        // the pre-shift added.
        ASSERT_EQ(FEMATH_fht(N, FEMATH_LOG2_FRAME_LENGTH, x.data(), s.h, preShift, &s.leftShift),
                  RECOG_SUCCESS);
        const auto expected = reference(join("fht " + std::to_string(preShift), x.data(), N));
        ASSERT_EQ(expected.size(), static_cast<size_t>(N + 1));
        // The reference prints the left shift first and then the N coefficients, hence N + 1
        // values.
        EXPECT_EQ(s.leftShift, expected[0]) << preShift;
        EXPECT_EQ(std::vector<int64_t>(s.h, s.h + N),
                  std::vector<int64_t>(expected.begin() + 1, expected.end()))
            << preShift;
    }

    // Autocorrelations of frames of coloured noise, a first-order process and a resonance.
    std::vector<std::vector<int32_t>> inputs;
    for (int frame = 0; frame < 3; ++frame) {
        std::normal_distribution<double> noise(0.0, 2000.0);
        std::vector<int32_t> x(N);
        double previous = 0;
        // The assignment inside the cast keeps the untruncated value for the recursion, while the
        // frame gets the integer. The feedback factor is 0, 0.35 and 0.7 for the three frames, so
        // the first is plain white noise.
        for (int n = 0; n < N; ++n)
            x[n] = static_cast<int32_t>(previous = 0.7 * frame * previous / 2 + noise(random));
        std::vector<int32_t> r(FEMATH_LPC_ORDER + 1);
        int32_t exponent = 0;
        ASSERT_EQ(FEMATH_autocorrelate(x.data(), &exponent, r.data(), FEMATH_LPC_ORDER, N), RECOG_SUCCESS);
        inputs.push_back(r);
    }
    inputs.emplace_back(FEMATH_LPC_ORDER + 1);
    inputs.emplace_back(FEMATH_LPC_ORDER + 1);
    // Two ideal lag sequences without any frame behind them: the first decays as 0.9^k, the second
    // starts 25000, 0, -16000, 0, 10240.
    for (int k = 0; k <= FEMATH_LPC_ORDER; ++k) {
        inputs[3][k] = static_cast<int32_t>(std::lround(30000.0 * std::pow(0.9, k)));
        inputs[4][k] = static_cast<int32_t>(std::lround(25000.0 * std::pow(0.8, k) * std::cos(M_PI * k / 2)));
    }
    for (const auto& r : inputs) {
        int32_t a[FEMATH_LPC_ORDER + 1];
        int32_t exponent = 0;
        int32_t error = 0;
        ASSERT_EQ(FELPC_levinsonDurbin(r.data(), a, &exponent, &error), RECOG_SUCCESS);
        // Here the prediction error comes first, followed by a[0] to a[16].
        const auto expected = reference(join("lpc", r.data(), FEMATH_LPC_ORDER + 1));
        ASSERT_EQ(expected.size(), static_cast<size_t>(FEMATH_LPC_ORDER + 2));
        EXPECT_EQ(error, expected[0]);
        EXPECT_EQ(std::vector<int64_t>(a, a + FEMATH_LPC_ORDER + 1),
                  std::vector<int64_t>(expected.begin() + 1, expected.end()));
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeMath, FhtOfFramesZeroPastTheirStartIsBitExactAgainstTheIntegerReference) {
    // LPC polynomials (a[0] = 65536, 16 more coefficients, the rest 0), frames whose last nonzero
    // sample is at 31 or 32 (the edge of the zero tail the transform takes its short route for),
    // single impulses, all zeros, and start values too wide for 16 bits after the first passes.
    std::mt19937 random(61);
    struct Frame {
        std::string name;
        int preShift;
        std::vector<int32_t> x;
    };
    std::vector<Frame> frames;
    // All frames draw from the one generator, so the order of the calls below fixes their
    // contents.
    const auto filled = [&](int length, int32_t amplitude) {
        std::uniform_int_distribution<int32_t> sample(-amplitude, amplitude);
        std::vector<int32_t> x(N, 0);
        for (int n = 0; n < length; ++n)
            x[n] = sample(random);
        return x;
    };
    for (int preShift : {-2, -1, 0}) {
        std::vector<int32_t> x = filled(FEMATH_LPC_ORDER + 1, 60000);
        // 1.0 in Q16 does not fit 16 bits, so with the pre-shifts -1 and 0 the first value is
        // wider than a 16-bit sample; -2 brings it down to 16384.
        x[0] = 65536;
        frames.push_back({"lpc", preShift, x});
    }
    frames.push_back({"resonance", -2, std::vector<int32_t>(N, 0)});
    for (int k = 0; k <= FEMATH_LPC_ORDER; ++k)
        frames.back().x[k] =
            static_cast<int32_t>(std::lround(65536.0 * std::pow(-0.95, k) * std::cos(0.7 * k)));
    // Samples 0..31 are the longest start that still leaves the tail from 32 on empty; one sample
    // more must take the full route. Both have to give the reference's integers.
    frames.push_back({"thirty-two", 0, filled(32, 32767)});
    frames.push_back({"thirty-three", 0, filled(33, 32767)});
    frames.push_back({"small", 6, filled(20, 300)});
    // Even positions get the most negative 16-bit value and odd ones the most positive, so the
    // impulses on either side of the edge, 31 and 32, also differ in sign.
    for (int at : {0, 1, 16, 31, 32}) {
        std::vector<int32_t> x(N, 0);
        x[at] = at % 2 == 0 ? -32768 : 32767;
        frames.push_back({"impulse at " + std::to_string(at), 0, x});
    }
    frames.push_back({"zero", 0, std::vector<int32_t>(N, 0)});
    // Values up to 2^22, and up to 2^16 shifted left by 4, do not fit 16 bits from the start,
    // whichever way the width comes about.
    frames.push_back({"wide", 0, filled(24, 1 << 22)});
    frames.push_back({"wide after shift", 4, filled(24, 1 << 16)});
    for (const Frame& f : frames) {
        Spectrum s;
        ASSERT_EQ(FEMATH_fht(N, FEMATH_LOG2_FRAME_LENGTH, f.x.data(), s.h, f.preShift, &s.leftShift),
                  RECOG_SUCCESS);
        const auto expected = reference(join("fht " + std::to_string(f.preShift), f.x.data(), N));
        ASSERT_EQ(expected.size(), static_cast<size_t>(N + 1)) << f.name;
        EXPECT_EQ(s.leftShift, expected[0]) << f.name;
        EXPECT_EQ(std::vector<int64_t>(s.h, s.h + N),
                  std::vector<int64_t>(expected.begin() + 1, expected.end()))
            << f.name;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeMath, DcFrameHasOnlyTheZeroCoefficient) {
    const std::vector<int32_t> x(N, 1000);
    const Spectrum s = fht(x);
    // 256 samples of 1000 add up to 256000, and 256000 / 8 = 32000 lies in the 15-bit range, so
    // the value survives the scaling exactly.
    EXPECT_EQ(s.at(0), 256000.0);
    for (int k = 1; k < N; ++k)
        EXPECT_EQ(s.h[k], 0) << k;
    int32_t power[FEMATH_NUM_POWER_BINS];
    int32_t maximum = 0;
    ASSERT_EQ(FEMATH_hartleyPower(FEMATH_NUM_POWER_BINS, s.h, power, 0, &maximum), RECOG_SUCCESS);
    // Bin 0 pairs with itself, and each half is the square shifted right by 1. The square of 32000
    // is even, so nothing is lost and the halves add up to 1,024,000,000, still below 2^31.
    EXPECT_EQ(power[0], s.h[0] * s.h[0]);
    EXPECT_EQ(maximum, power[0]);
    for (int k = 1; k < FEMATH_NUM_POWER_BINS; ++k)
        EXPECT_EQ(power[k], 0) << k;
}

TEST_F(FeMath, HartleyPowerPairsMirroredCoefficients) {
    int32_t h[N] = {};
    h[0] = 301;
    h[5] = 3000;
    h[N - 5] = -4000;
    h[128] = 9999; // bin 128 is not produced
    int32_t power[FEMATH_NUM_POWER_BINS];
    int32_t maximum = 0;
    ASSERT_EQ(FEMATH_hartleyPower(FEMATH_NUM_POWER_BINS, h, power, 1, &maximum), RECOG_SUCCESS);
    // The shift is applied before squaring: 301 becomes 602, and 3000 and -4000 become 6000 and
    // -8000, for a power of 18,000,000 + 32,000,000.
    EXPECT_EQ(power[0], 2 * ((602 * 602) >> 1));
    EXPECT_EQ(power[5], ((6000 * 6000) >> 1) + ((8000 * 8000) >> 1));
    EXPECT_EQ(maximum, power[5]);
    ASSERT_EQ(FEMATH_hartleyPower(FEMATH_NUM_POWER_BINS, h, power, -1, &maximum), RECOG_SUCCESS);
    // Shifting by -1 truncates before squaring, so 301 becomes 150 and bin 0 gives 22500, not a
    // quarter of the 90601 that an exact square would give.
    EXPECT_EQ(power[5], ((1500 * 1500) >> 1) + ((2000 * 2000) >> 1));
    EXPECT_EQ(power[0], 2 * ((150 * 150) >> 1)); // 301 >> 1
    // Every bin of a random 15-bit frame, H[256 - k] pairing with H[k], and the largest.
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> value(-32768, 32767);
    for (int32_t& v : h)
        v = value(random);
    // Multiplies as unsigned, where wrapping is defined, and shifts the signed result. With s = 1
    // the value -32768 becomes -65536, whose square 2^32 wraps to 0, so the test also pins what
    // happens past the 32-bit range.
    const auto halfSquare = [](int32_t v) {
        return static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(v)) >> 1;
    };
    for (const int s : {-2, 0, 1}) {
        ASSERT_EQ(FEMATH_hartleyPower(FEMATH_NUM_POWER_BINS, h, power, s, &maximum), RECOG_SUCCESS);
        // Wrapped squares can make a bin negative, so the search has to start from the lowest
        // integer.
        int32_t largest = INT32_MIN;
        for (int k = 0; k < FEMATH_NUM_POWER_BINS; ++k) {
            // The remainder maps k = 0 back to 0; every other bin pairs with its mirror.
            const int32_t expected =
                halfSquare(FEMATH_shift(h[k], s)) + halfSquare(FEMATH_shift(h[(N - k) % N], s));
            ASSERT_EQ(power[k], expected) << k << " " << s;
            largest = std::max(largest, expected);
        }
        EXPECT_EQ(maximum, largest) << s;
    }
}

// 1000 Hz at 11025 samples per second falls at 1000 * 256 / 11025 = 23.2, so bin 23 is the nearest
// of the 256-sample frame.
TEST_F(FeMath, SoxSineAtThousandHertzPeaksInBin23) {
    testsupport::TempDir dir("recog-dsp");
    const std::string wav = dir / "t.wav";
    const std::string raw = dir / "t.raw";
    auto made = testsupport::run(
        {RECOG_DSP_SOX, "-n", "-r", "11025", "-b", "16", "-c", "1", wav, "synth", "1", "sine", "1000"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The second run strips the WAV header, so that the samples start at byte 0 of the file.
    made = testsupport::run({RECOG_DSP_SOX, wav, "-t", "raw", "-e", "signed-integer", "-b", "16", raw});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string bytes = testsupport::readFile(raw);
    // The fourth frame starts at sample 390 and ends at 646, two bytes each. This check must come
    // before the copies below, which do not look at the size.
    ASSERT_GE(bytes.size(), 2u * (N + 130 * 3));
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<int32_t> x(N);
        for (int n = 0; n < N; ++n) {
            int16_t sample;
            // Copied bytewise, as the string's characters need not be aligned for an int16_t.
            std::memcpy(&sample, bytes.data() + 2 * (130 * frame + n), 2);
            x[n] = sample;
        }
        // A pre-shift of -1 brings 16-bit samples down to 15 bits before the transform.
        const Spectrum s = fht(x, -1);
        int32_t power[FEMATH_NUM_POWER_BINS];
        int32_t maximum = 0;
        ASSERT_EQ(FEMATH_hartleyPower(FEMATH_NUM_POWER_BINS, s.h, power, 0, &maximum), RECOG_SUCCESS);
        EXPECT_EQ(std::max_element(power, power + FEMATH_NUM_POWER_BINS) - power, 23) << "frame " << frame;
        EXPECT_EQ(maximum, power[23]);
    }
}

TEST_F(FeMath, AllZeroFrameGivesTheFloorAutocorrelationAndAFlatPredictor) {
    const std::vector<int32_t> x(N, 0);
    int32_t r[FEMATH_LPC_ORDER + 1];
    int32_t exponent = 3;
    ASSERT_EQ(FEMATH_autocorrelate(x.data(), &exponent, r, FEMATH_LPC_ORDER, N), RECOG_SUCCESS);
    // An empty frame counts as an energy of 10,000,000, and 10,000,000 >> 9 = 19531 is the first
    // value within 15 bits. This keeps the recursion that follows from dividing by zero.
    EXPECT_EQ(r[0], 19531);
    // Lags are sums of products of two samples, so the input's exponent counts twice before the
    // normalising shift is added.
    EXPECT_EQ(exponent, 2 * 3 - 9);
    for (int k = 1; k <= FEMATH_LPC_ORDER; ++k)
        EXPECT_EQ(r[k], 0);

    int32_t error = 0;
    // Input and output are the same array here, so the function must not write a coefficient over
    // a lag that it still has to read.
    ASSERT_EQ(FELPC_levinsonDurbin(r, r, &exponent, &error), RECOG_SUCCESS); // in place
    EXPECT_EQ(r[0], 65536);
    for (int k = 1; k <= FEMATH_LPC_ORDER; ++k)
        EXPECT_EQ(r[k], 0) << k;
    // With no correlation at any lag the predictor removes nothing, and the error remains R[0].
    EXPECT_EQ(error, 19531);
    // The exponent falls by 16 because the coefficients are in Q16.
    EXPECT_EQ(exponent, -3 - 16);
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeMath, AutocorrelationIsNormalisedToFifteenBits) {
    // Constant or alternating frames, R[k] = a^2 (n - k) (-1)^k. The 16-bit products serve
    // -32767..32767 with up to 32 lags; -32768, 17 bits and more lags take the 64-bit sums.
    struct Case {
        int32_t amplitude;
        bool alternating;
        int n, order, sigma;
    } cases[] = {
        {1, false, N, FEMATH_LPC_ORDER, 6},       // R[0] = 256 (bit length 9)
        {3000, false, N, FEMATH_LPC_ORDER, -17},  // 2,304,000,000 (32 bits)
        {32767, false, N, FEMATH_LPC_ORDER, -23}, // 38 bits
        {32767, true, 250, FEMATH_LPC_ORDER, -23},
        {-32768, false, N, FEMATH_LPC_ORDER, -24}, // 2^38
        {40000, true, N, FEMATH_LPC_ORDER, -24},   // 39 bits (40000^2 still fits 32 bits)
        {1000, true, N, 40, -13},                  // 28 bits
    };
    // Each case ends with R[0] in 16384..32767: amplitude 1 gives 256, shifted left by 6 to 16384,
    // and 3000 gives 2,304,000,000, shifted right by 17 to 17578.
    for (const auto& c : cases) {
        std::vector<int32_t> x(c.n);
        for (int i = 0; i < c.n; ++i)
            x[i] = c.alternating && i % 2 ? -c.amplitude : c.amplitude;
        std::vector<int32_t> r(c.order + 1);
        int32_t exponent = 0;
        ASSERT_EQ(FEMATH_autocorrelate(x.data(), &exponent, r.data(), c.order, c.n), RECOG_SUCCESS);
        EXPECT_EQ(exponent, c.sigma) << c.amplitude;
        for (int k = 0; k <= c.order; ++k) {
            const int64_t exact =
                int64_t{c.amplitude} * c.amplitude * (c.n - k) * (c.alternating && k % 2 ? -1 : 1);
            // A right shift of a negative sum rounds down, not towards zero. In the last case lag
            // 1 is -255,000,000, and shifted by 13 it becomes -31128, from -31127.93.
            EXPECT_EQ(r[k], c.sigma > 0 ? exact << c.sigma : exact >> -c.sigma)
                << c.amplitude << " lag " << k;
        }
        EXPECT_GE(r[0], 16384);
        EXPECT_LE(r[0], 32767);
    }
}

// Random frames of several sizes: every lag is the exact sum, shifted as R[0] asks (small frames
// keep the low 16 bits of each pair's sum visible, large ones the high).
TEST_F(FeMath, AutocorrelationOfRandomFramesIsTheShiftedExactSum) {
    std::mt19937 random(21);
    // The small amplitudes and the 17-sample frame leave sums that need a left shift or hardly any
    // shift, the large ones sums that lose many bits.
    for (const int32_t amplitude : {40, 300, 3000, 32767}) {
        std::uniform_int_distribution<int32_t> pick(-amplitude, amplitude);
        for (const int n : {N, 250, 17}) {
            for (int trial = 0; trial < 30; ++trial) {
                std::vector<int32_t> x(n);
                for (int32_t& v : x)
                    v = pick(random);
                // Collected in 64 bits without scaling, so the only rounding in the expected value
                // is the final shift.
                std::vector<int64_t> exact(FEMATH_LPC_ORDER + 1, 0);
                for (int k = 0; k <= FEMATH_LPC_ORDER; ++k)
                    for (int i = 0; i + k < n; ++i)
                        exact[k] += int64_t{x[i]} * x[i + k];
                const int64_t r0 = exact[0] == 0 ? 10000000 : exact[0];
                int sigma = 0;
                // Finds the shift by trial, independently of any bit counting: 3,000,000 is still
                // 46875 after 6 places and 23437 after 7, so sigma is -7; 5000 can double twice to
                // 20000, so sigma is 2.
                while ((r0 >> -sigma) >= 32768)
                    --sigma;
                if (r0 < 32768)
                    while (sigma < 15 && (r0 << (sigma + 1)) < 32768)
                        ++sigma;
                std::vector<int32_t> r(FEMATH_LPC_ORDER + 1);
                int32_t exponent = 0;
                ASSERT_EQ(FEMATH_autocorrelate(x.data(), &exponent, r.data(), FEMATH_LPC_ORDER, n),
                          RECOG_SUCCESS);
                ASSERT_EQ(exponent, sigma) << amplitude << " " << n;
                for (int k = 0; k <= FEMATH_LPC_ORDER; ++k)
                    ASSERT_EQ(r[k], sigma >= 0 ? exact[k] << sigma : exact[k] >> -sigma)
                        << amplitude << " n " << n << " lag " << k;
            }
        }
    }
}

// The recursion in double precision: a[0..16] and the prediction error.
std::pair<std::vector<double>, double> levinsonDurbin(const int32_t* r) {
    // a[0] is fixed at 1 and the error starts as R[0]; each round then raises the order by one,
    // using the coefficients of the order before.
    std::vector<double> a(FEMATH_LPC_ORDER + 1, 0.0);
    a[0] = 1.0;
    double error = r[0];
    for (int i = 1; i <= FEMATH_LPC_ORDER; ++i) {
        double num = 0;
        for (int j = 0; j < i; ++j)
            num += a[j] * r[i - j];
        // The reflection coefficient cancels what the current predictor leaves correlated at lag
        // i. For R[k] = R0 * 0.9^k the first one is -0.9 and the later ones vanish.
        const double k = -num / error;
        // Each new coefficient mixes a[j] with a[i - j] of the previous order, so the update works
        // on a copy; in place, the second half would read values already changed.
        std::vector<double> next(a);
        next[i] = k;
        for (int j = 1; j < i; ++j)
            next[j] = a[j] + k * a[i - j];
        a = next;
        error *= 1 - k * k;
    }
    return {a, error};
}

TEST_F(FeMath, LevinsonDurbinAgreesWithTheRecursionInDoublePrecision) {
    // A first-order process (R[k] = R0 0.9^k: a[1] near -0.9, error near 0.19 R0) and a
    // resonance at a quarter of the rate, damped.
    std::vector<std::vector<int32_t>> inputs(2, std::vector<int32_t>(FEMATH_LPC_ORDER + 1));
    for (int k = 0; k <= FEMATH_LPC_ORDER; ++k) {
        inputs[0][k] = static_cast<int32_t>(std::lround(30000.0 * std::pow(0.9, k)));
        inputs[1][k] = static_cast<int32_t>(std::lround(25000.0 * std::pow(0.8, k) * std::cos(M_PI * k / 2)));
    }
    for (const auto& r : inputs) {
        int32_t a[FEMATH_LPC_ORDER + 1];
        int32_t exponent = 4;
        int32_t error = 0;
        ASSERT_EQ(FELPC_levinsonDurbin(r.data(), a, &exponent, &error), RECOG_SUCCESS);
        const auto [expected, expectedError] = levinsonDurbin(r.data());
        EXPECT_EQ(a[0], 65536);
        for (int k = 1; k <= FEMATH_LPC_ORDER; ++k)
            EXPECT_NEAR(a[k], expected[k] * 65536, 32) << k; // 5e-4: the recursion's Q16 truncations
        // The error is multiplied by a factor at every order, so its allowance grows with its
        // size, and the added 1 covers the final truncation.
        EXPECT_NEAR(error, expectedError, 0.002 * expectedError + 1);
        EXPECT_EQ(exponent, 4 - 16);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(FeMath, LevinsonDurbinStopsAtOrderOneForAUnitReflection) {
    // Lag 1 equal to R[0] in either sign gives a reflection of exactly -1 or 1, and 25000 gives
    // one of -1.25. In each case 1 - k * k is not positive, so the order 1 step is abandoned and
    // the error stays R[0].
    for (int32_t r1 : {20000, -20000, 25000}) {
        int32_t r[FEMATH_LPC_ORDER + 1] = {20000, r1, 1000, 500};
        int32_t a[FEMATH_LPC_ORDER + 1];
        int32_t exponent = 0;
        int32_t error = 0;
        ASSERT_EQ(FELPC_levinsonDurbin(r, a, &exponent, &error), RECOG_SUCCESS);
        EXPECT_EQ(a[0], 65536);
        for (int k = 1; k <= FEMATH_LPC_ORDER; ++k)
            EXPECT_EQ(a[k], 0) << k;
        EXPECT_EQ(error, 20000);
    }
}

// The recursion step by step as its description reads (the renormalising shifts as loops), in
// 64-bit integers: the coefficients, the prediction error and the checks that fail, in order.
struct PlainLpc {
    // The coefficients are in Q16 and kept in 64 bits, so that values outside the 32-bit range can
    // still be seen and reported.
    std::vector<int64_t> a;
    int32_t error = 0;
    std::vector<std::string> failed;
};

// d / 2^shift for any shift (none at or below 0, the sign alone past 63 bits).
int64_t shiftedDown(int64_t d, int shift) {
    // Shifting a 64-bit value by 64 or more is undefined, so the count stops at 63.
    return shift <= 0 ? d : d >> std::min(shift, 63);
}

// Follows the integer recursion with every renormalisation written as a one-bit loop. Failed
// checks are recorded and the calculation goes on, since the function under test also continues
// after a report, and both must agree on the values that follow.
PlainLpc plainLevinsonDurbin(const int32_t* r) {
    constexpr int ORDER = FEMATH_LPC_ORDER;
    constexpr int64_t LIMIT = int64_t{INT32_MAX} * 25740;
    PlainLpc out;
    const auto check = [&](bool holds, const char* expression) {
        if (!holds)
            out.failed.emplace_back(expression);
    };
    std::vector<int64_t> aOld(ORDER + 1, 0), aNew(ORDER + 1, 0);
    aOld[0] = aNew[0] = 65536;
    check(r[0] < 32768, "aiInput[0] < 32768");
    // The prediction error is d / 2^dShift throughout. Whenever d is halved, dShift drops by one,
    // so the quotient is unchanged apart from truncated bits.
    int64_t d = int64_t{r[0]} * 65536;
    int dShift = 16;
    int64_t error = -1;
    for (int i = 1; i <= ORDER && error < 0; ++i) {
        // Kept because a stop during this order returns the error of the order before it.
        const int64_t ePrev = shiftedDown(d, dShift);
        int64_t num = 0;
        for (int j = 0; j < i; ++j) {
            const int64_t product = aOld[j] * r[i - j];
            check(product < LIMIT && product > -LIMIT,
                  "(s64Product < MAX_PRODUCT) && (s64Product > -MAX_PRODUCT)");
            num += product;
        }
        // Counts the places by which the numerator can move left and still stay below the sign
        // bit: a 40-bit numerator gives 23. This leaves the division as many significant bits as
        // possible.
        int h = 63;
        for (uint64_t m = static_cast<uint64_t>(std::llabs(num)); m != 0; m >>= 1)
            --h;
        bool stop = d == 0;
        check(!stop, "s64Denom != 0");
        int64_t k = 0;
        int kShift = 0;
        if (!stop) {
            k = -(static_cast<int64_t>(static_cast<uint64_t>(num) << h) / d);
            // k / 2^kShift is the reflection coefficient. With R[0] = 20000 and R[1] = 10000 the
            // numerator has 30 bits, so h = 33, k = -2^32 and kShift = 33, which is -0.5.
            kShift = h - dShift + 16;
            check(kShift > 0, "iRefcofShift > 0");
            // Keeps kShift in 16..31. At most 31, because k squared and 1 << (2 * kShift) must fit
            // 64 bits; at least 16, because the new coefficient is later shifted right to Q16. The
            // example becomes k = -2^30 with kShift 31.
            if (kShift > 31) {
                k >>= kShift - 31;
                kShift = 31;
            } else if (kShift < 16) {
                k = static_cast<int64_t>(static_cast<uint64_t>(k) << (16 - kShift));
                kShift = 16;
            }
            // A magnitude of 1 or more would leave no positive prediction error, so the recursion
            // ends here.
            stop = (std::llabs(k) >> kShift) >= 1;
        }
        if (!stop) {
            // This is 1 - k * k with 2 * kShift fractional bits; for k = -0.5 it is 0.75 * 2^62.
            int64_t u = (int64_t{1} << (2 * kShift)) - k * k;
            stop = u <= 0;
            if (!stop) {
                // Cut to below 2^31 so that the product with d, itself below 2^31 for a 15-bit
                // R[0], fits 63 bits. In the example u loses 31 bits, dShift ends at 47, and the
                // error is 15000, which is 0.75 * 20000.
                for (; u >= (int64_t{1} << 31); u >>= 1)
                    --dShift;
                d = static_cast<int64_t>(static_cast<uint64_t>(u) * static_cast<uint64_t>(d));
                dShift += 2 * kShift;
                check(d > 0, "s64Denom > 0");
                check(dShift >= 0, "iDenomShift >= 0");
                // An error below 150 ends the recursion too, and this order's coefficient is then
                // not applied.
                stop = shiftedDown(d, dShift) < 150;
            }
        }
        if (stop) {
            error = ePrev;
            // The result is the predictor of the last completed order, with zeros from the current
            // one on.
            std::fill(aOld.begin() + i, aOld.end(), 0);
            break;
        }
        // Brings d back below 2^31 for the multiplication in the next order.
        for (; d >= (int64_t{1} << 31); d >>= 1)
            --dShift;
        check(kShift >= 16, "iRefcofShift >= (16)");
        aNew[i] = k >> (kShift - 16);
        // Reads only aOld and writes only aNew, and the swap then makes the new set the old one.
        // Both hold 65536 at index 0, which is never rewritten.
        for (int j = 1; j < i; ++j)
            aNew[j] = aOld[j] + ((aOld[i - j] * k) >> kShift);
        check(aNew[0] > aNew[i], "pas64ANew[0] > pas64ANew[index1]");
        std::swap(aOld, aNew);
    }
    // The starting value of -1 still stands when no order stopped the loop, so the error is then
    // taken from the final denominator.
    if (error < 0)
        error = shiftedDown(d, dShift);
    for (int j = 0; j <= ORDER; ++j)
        check(aOld[j] <= INT32_MAX && aOld[j] >= -int64_t{INT32_MAX},
              "(pas64AOld[index1] <= _I32_MAX) && (pas64AOld[index1] >= -_I32_MAX)");
    out.a = aOld;
    out.error = static_cast<int32_t>(error);
    check(out.error > 0, "*piLpcGainSquared > 0");
    return out;
}

// The asserted expressions of the reports, in order.
std::vector<std::string> assertedExpressions(const dsptest::AssertReports& reports) {
    std::vector<std::string> expressions;
    for (const std::wstring& line : reports.lines()) {
        // 12 is the length of the searched text, so from points at the first character of the
        // expression, which runs up to the text before the file name.
        const size_t from = line.find(L"OSIL_Assert(") + 12;
        const size_t to = line.find(L"): FILE:", from);
        expressions.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(from),
                                 line.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return expressions;
}

// Autocorrelations of random resonant frames (the recursion runs all orders), random lag vectors
// (most stop early, some at order 1), lags too large for the products' bound, R[0] at, past and
// below the 15-bit range, zero and constant lags: coefficients, error and the failed checks in
// their order are those of the plain recursion.
TEST_F(FeMath, LevinsonDurbinIsThePlainRecursionOverRandomAndEdgeInputs) {
    std::mt19937 random(1961);
    std::vector<std::vector<int32_t>> inputs;
    for (int frame = 0; frame < 300; ++frame) {
        // Two or three damped resonances over noise.
        std::normal_distribution<double> noise(0.0, 1.0 + frame % 7 * 300.0);
        std::uniform_real_distribution<double> pole(0.0, 1.0);
        // A pole pair at this radius and angle gives the feedback terms below. The radius runs
        // from 0.80 to 0.999, from quickly damped to almost undamped.
        const double radius = 0.80 + 0.199 * pole(random), angle = M_PI * pole(random);
        const double a1 = 2 * radius * std::cos(angle), a2 = -radius * radius;
        std::vector<int32_t> x(N);
        double y1 = 0, y2 = 0;
        for (int n = 0; n < N; ++n) {
            const double y = a1 * y1 + a2 * y2 + noise(random);
            // Only the stored sample is limited to 16 bits; the filter goes on from the unlimited
            // value.
            x[n] = static_cast<int32_t>(std::clamp(y, -32767.0, 32767.0));
            y2 = y1;
            y1 = y;
        }
        std::vector<int32_t> r(FEMATH_LPC_ORDER + 1);
        int32_t exponent = 0;
        ASSERT_EQ(FEMATH_autocorrelate(x.data(), &exponent, r.data(), FEMATH_LPC_ORDER, N), RECOG_SUCCESS);
        inputs.push_back(r);
    }
    for (const int32_t range : {40000, 1 << 26, 1 << 30}) {
        std::uniform_int_distribution<int32_t> lag(-range, range);
        for (int trial = 0; trial < 2000; ++trial) {
            std::vector<int32_t> r(FEMATH_LPC_ORDER + 1);
            for (int32_t& v : r)
                v = lag(random);
            // Even trials keep R[0] within the 15 bits that the recursion expects, while odd ones
            // may exceed it and so trip the check on R[0].
            r[0] = trial % 2 == 0 ? std::abs(r[0]) % 32768 : std::abs(r[0]);
            inputs.push_back(r);
        }
    }
    for (const int32_t r0 : {0, 1, -1, 150, 16384, 32767, 32768, 1 << 20}) {
        inputs.emplace_back(FEMATH_LPC_ORDER + 1, 0);
        inputs.back()[0] = r0;
        inputs.emplace_back(FEMATH_LPC_ORDER + 1, r0); // every lag R[0]: a unit reflection
        inputs.emplace_back(FEMATH_LPC_ORDER + 1, 0);
        for (int k = 0; k <= FEMATH_LPC_ORDER; ++k)
            inputs.back()[k] = k % 2 == 0 ? r0 - k : -(r0 - k); // alternating, nearly singular
    }
    int fullRuns = 0;
    for (const auto& r : inputs) {
        const PlainLpc expected = plainLevinsonDurbin(r.data());
        // A fresh catcher for each input, so its lines belong to this one call. Reports are
        // expected here and are compared with the plain recursion's failed checks in number and
        // order.
        dsptest::AssertReports caught;
        int32_t a[FEMATH_LPC_ORDER + 1];
        int32_t exponent = 5;
        int32_t error = 0;
        ASSERT_EQ(FELPC_levinsonDurbin(r.data(), a, &exponent, &error), RECOG_SUCCESS);
        const std::string input = join("R", r.data(), FEMATH_LPC_ORDER + 1);
        ASSERT_EQ(std::vector<int64_t>(a, a + FEMATH_LPC_ORDER + 1), expected.a) << input;
        ASSERT_EQ(error, expected.error) << input;
        ASSERT_EQ(assertedExpressions(caught), expected.failed) << input;
        ASSERT_EQ(exponent, 5 - 16);
        // A nonzero last coefficient shows that the recursion reached order 16. The count guards
        // against inputs that all stop early and leave the later orders untested.
        fullRuns += expected.a[FEMATH_LPC_ORDER] != 0 ? 1 : 0;
    }
    // Most resonant frames run all orders.
    EXPECT_GE(fullRuns, 250);
}

TEST_F(FeMath, DecibelTableAndLookup) {
    FEMATH_DB_ENTRY table[FEMATH_DB_TABLE_SIZE];
    ASSERT_EQ(FEMATH_buildDbTable(table, FEMATH_DB_TABLE_SIZE, FEMATH_DB_STEP, FEMATH_DB_FRACTIONAL_BITS),
              RECOG_SUCCESS);
    EXPECT_EQ(table[0].iThreshold, 1);
    // Thresholds are 10^(i * step / 10) truncated, and 1778279410 is 10^9.25, entry 185 at half a
    // decibel per entry.
    EXPECT_EQ(table[185].iThreshold, 1778279410);
    // Half a decibel with three fractional bits is 4, so a result is eighths of a decibel: 10
    // gives 80 and 1000 gives 240.
    for (int i = 0; i < FEMATH_DB_TABLE_SIZE; ++i)
        ASSERT_EQ(table[i].iValue, 4 * i);
    // Between thresholds the next higher entry counts: 2 gives 28 (3.5 dB), as the entry for 3 dB
    // truncates to 1. Inputs of 1 or less give 0, and values beyond the last threshold stay at
    // 740.
    struct Case {
        int32_t x, db;
    } cases[] = {{1, 0},   {0, 0},      {-7, 0},           {2, 28},           {10, 80},
                 {11, 84}, {1000, 240}, {1778279409, 740}, {1778279410, 740}, {INT32_MAX, 740}};
    for (const auto& c : cases)
        EXPECT_EQ(FEMATH_dbLookup(table, FEMATH_DB_TABLE_SIZE, c.x), c.db) << c.x;
    // At, below and above every threshold (the first ones repeat), and over shorter tables: the
    // last entry from its threshold on, else the first entry whose threshold reaches x.
    // The vector form over the same values in one call (a count that is no multiple of the
    // vector width), with the extremes, holds every output to the lookup's.
    for (const int size : {1, 2, 3, 4, 5, 17, FEMATH_DB_TABLE_SIZE}) {
        std::vector<int32_t> xs = {INT32_MIN, -1, 0, INT32_MAX};
        for (int i = 0; i < size; ++i)
            for (const int32_t delta : {-1, 0, 1}) {
                const int32_t x = table[i].iThreshold + delta;
                xs.push_back(x);
                // Written as a plain forward scan. The early thresholds repeat after truncation,
                // so the first match has to win.
                int first = x >= table[size - 1].iThreshold ? size - 1 : 0;
                while (first < size - 1 && table[first].iThreshold < x)
                    ++first;
                ASSERT_EQ(FEMATH_dbLookup(table, size, x), table[first].iValue) << size << " " << x;
            }
        std::vector<int32_t> db(xs.size());
        // A left shift of 1 means that the values stand for half their size, so the conversion
        // takes off dB(2).
        int32_t one = 1;
        ASSERT_EQ(FEMATH_vectorToDb(table, size, db.data(), xs.data(), static_cast<int>(xs.size()), &one),
                  RECOG_SUCCESS);
        for (size_t i = 0; i < xs.size(); ++i)
            ASSERT_EQ(db[i], FEMATH_dbLookup(table, size, xs[i]) - FEMATH_dbLookup(table, size, 2))
                << size << " " << xs[i];
    }

    const int32_t input[3] = {1000, 8, 1};
    int32_t out[3];
    int32_t leftShift = 0;
    ASSERT_EQ(FEMATH_vectorToDb(table, FEMATH_DB_TABLE_SIZE, out, input, 3, &leftShift), RECOG_SUCCESS);
    EXPECT_EQ(out[0], 240);
    EXPECT_EQ(out[2], 0);
    // A left shift of 3: 8 stands for 1 (dB(8) = 76); a shift of -2: 1 stands for 4 (dB(4) = 52,
    // the first threshold reaching 4 being trunc(10^0.65)).
    for (auto [shift, expected] : {std::pair{3, std::vector<int32_t>{240 - 76, 0, -76}},
                                   std::pair{-2, std::vector<int32_t>{240 + 52, 76 + 52, 52}},
                                   std::pair{40, std::vector<int32_t>{240 - 740, 76 - 740, -740}}}) {
        // A shift of 40 is more than the table covers, so the correction stops at the top entry,
        // 740.
        leftShift = shift;
        ASSERT_EQ(FEMATH_vectorToDb(table, FEMATH_DB_TABLE_SIZE, out, input, 3, &leftShift), RECOG_SUCCESS);
        EXPECT_EQ(std::vector<int32_t>(out, out + 3), expected) << shift;
        // The correction is now contained in the values, so the shift is handed back as 0.
        EXPECT_EQ(leftShift, 0);
    }
}

// The conversion of many values at once against the lookup, value by value: at, below and above
// every threshold, at and either side of every sixteenth of an octave, and random values, over the
// front end's table, shorter ones and tables of other steps (whose entries fall elsewhere).
TEST_F(FeMath, DecibelConversionIsTheLookupOverEveryOctaveAndOtherTables) {
    std::mt19937 random(42);
    std::vector<int32_t> xs = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    for (int e = 0; e < 31; ++e)
        for (int m = 0; m < 16; ++m) {
            // Builds 2^e * (1 + m / 16) in integers: e = 5 and m = 3 give 19 << 1 = 38. Below e =
            // 4 there are fewer than 16 integers in the octave, so some repeat.
            const int64_t at = e >= 4 ? int64_t{16 + m} << (e - 4) : (16 + m) >> (4 - e);
            for (const int64_t v : {at - 1, at, at + 1})
                if (v <= INT32_MAX)
                    xs.push_back(static_cast<int32_t>(v));
        }
    for (int i = 0; i < 3000; ++i)
        xs.push_back(static_cast<int32_t>(random() >> (random() % 32)));
    // The last three end at 92.75, 92 and 90 dB, just under the 93.3 dB of 2^31, so their
    // thresholds still fit an int32_t.
    struct Table {
        int size;
        float step;
    } tables[] = {{FEMATH_DB_TABLE_SIZE, FEMATH_DB_STEP},
                  {100, FEMATH_DB_STEP},
                  {9, FEMATH_DB_STEP},
                  {8, FEMATH_DB_STEP},
                  {2, FEMATH_DB_STEP},
                  {372, 0.25f},
                  {93, 1.0f},
                  {31, 3.0f}};
    for (const Table& t : tables) {
        std::vector<FEMATH_DB_ENTRY> table(static_cast<size_t>(t.size));
        ASSERT_EQ(FEMATH_buildDbTable(table.data(), t.size, t.step, FEMATH_DB_FRACTIONAL_BITS),
                  RECOG_SUCCESS);
        std::vector<int32_t> values = xs;
        // Computed in 64 bits, so stepping past a threshold near the limit cannot overflow before
        // the range test.
        for (const FEMATH_DB_ENTRY& entry : table)
            for (const int64_t v :
                 {int64_t{entry.iThreshold} - 1, int64_t{entry.iThreshold}, int64_t{entry.iThreshold} + 1})
                if (v >= INT32_MIN && v <= INT32_MAX)
                    values.push_back(static_cast<int32_t>(v));
        for (const int32_t leftShift : {0, 5, -3}) {
            std::vector<int32_t> db(values.size());
            int32_t shift = leftShift;
            ASSERT_EQ(FEMATH_vectorToDb(table.data(), t.size, db.data(), values.data(),
                                        static_cast<int>(values.size()), &shift),
                      RECOG_SUCCESS);
            // dB(2^LS), or minus dB(2^-LS) for LS <= 0.
            const int32_t reference = leftShift >= 1
                                          ? FEMATH_dbLookup(table.data(), t.size, 1 << leftShift)
                                          : -FEMATH_dbLookup(table.data(), t.size, 1 << -leftShift);
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(db[i], FEMATH_dbLookup(table.data(), t.size, values[i]) - reference)
                    << t.size << " entries of " << t.step << " dB, x = " << values[i] << ", shift "
                    << leftShift;
        }
    }
}

TEST_F(FeMath, ShiftedQuotientsAreTheIntegerFormula) {
    // Numerators of the LPC envelope (gain times 2^31 - 1) and others, shifts that bring the
    // largest quotient just below 2^31 or leave it past (wrapping), divisors at 1, 2^31 - 1, at
    // exact multiples and one either side of them, and counts around the vector width, in place.
    std::mt19937_64 random(2);
    const int64_t full = INT32_MAX;
    for (const int64_t numerator : {int64_t{0}, int64_t{1}, full, 150 * full, 65535 * full, full * full,
                                    int64_t{1} << 62, (int64_t{1} << 62) - 1, -7 * full}) {
        for (const int shift : {0, 1, 17, 31, 32, 40, 62}) {
            std::vector<int32_t> divisors = {1, 2, 3, 7, INT32_MAX, INT32_MAX - 1, 65536, 3 * 65536 + 1};
            // Divisors are chosen from the wanted result: dividing m by q gives one whose shifted
            // quotient is close to q, and its two neighbours fall on either side. With q around
            // INT32_MAX this reaches the point where the result no longer fits 32 bits.
            const int64_t m = numerator < 0 ? 1 : numerator >> shift;
            for (const int64_t q : {int64_t{1}, int64_t{3}, full - 1, full, full + 1, int64_t{1} << 20}) {
                const int64_t d = m / q;
                for (const int64_t e : {d - 1, d, d + 1})
                    if (e >= 1 && e <= full)
                        divisors.push_back(static_cast<int32_t>(e));
            }
            // Leaves three divisors beyond a multiple of four, so the full run ends in a
            // remainder.
            while (divisors.size() % 4 != 3)
                divisors.push_back(static_cast<int32_t>(1 + random() % full));
            for (const int n : {static_cast<int>(divisors.size()), 4, 1}) {
                // The divisors are also the output array, so each must be read before its quotient
                // is stored.
                std::vector<int32_t> quotients(divisors.begin(), divisors.begin() + n);
                FEMATH_shiftedQuotients(numerator, quotients.data(), n, shift, quotients.data());
                // The division truncates before the shift, and the cast keeps the low 32 bits.
                // Doing both in one division would round negative numerators differently.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(quotients[i], static_cast<int32_t>((numerator / divisors[i]) >> shift))
                        << numerator << " / " << divisors[i] << " >> " << shift;
            }
        }
    }
    // Random numerators and divisors, quotients of every size.
    for (int trial = 0; trial < 20000; ++trial) {
        const int64_t numerator = static_cast<int64_t>(random() >> (1 + random() % 40));
        const int shift = static_cast<int>(random() % 40);
        int32_t d[5], q[5];
        // The varying shift gives divisors from 1 to 2^30, and five of them make one group of four
        // and one left over.
        for (int32_t& v : d)
            v = static_cast<int32_t>(1 + (random() >> (34 + random() % 30)));
        FEMATH_shiftedQuotients(numerator, d, 5, shift, q);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(q[i], static_cast<int32_t>((numerator / d[i]) >> shift)) << numerator << " / " << d[i];
    }
}

TEST_F(FeMath, TwoDimensionalArraysAreOneZeroedBlock) {
    void** rows = FEMATH_alloc2d(3, 5, sizeof(int32_t));
    ASSERT_NE(rows, nullptr);
    for (int r = 0; r < 3; ++r) {
        // The rows follow one another without gaps: with 4-byte elements row 1 starts at byte 20
        // and row 2 at byte 40.
        EXPECT_EQ(static_cast<char*>(rows[r]), static_cast<char*>(rows[0]) + r * 5 * sizeof(int32_t));
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(static_cast<int32_t*>(rows[r])[c], 0);
    }
    // Writes the last element of the block, to show that the whole extent is usable.
    static_cast<int32_t*>(rows[2])[4] = 7;
    FEMATH_free2d(rows);
    FEMATH_free2d(nullptr);
    // The byte count overflows size_t, so the call must return null and not a block of the wrapped
    // size.
    EXPECT_EQ(FEMATH_alloc2d(SIZE_MAX / 2, 3, 8), nullptr);
}

// Every 16-bit sample as the one before another: the pre-emphasis is the C division, and samples
// at either limit are counted, at vector positions, across block boundaries and in the tail.
TEST_F(FeMath, PreEmphasisIsTheIntegerFormulaForEverySixteenBitSample) {
    // Each of the 65536 sample values occurs once in shuffled order and is followed by another
    // sample, so every value passes through the division once.
    std::vector<int16_t> x;
    for (int32_t v = -32768; v <= 32767; ++v)
        x.push_back(static_cast<int16_t>(v));
    std::mt19937 random(7);
    std::shuffle(x.begin(), x.end(), random);
    x.resize(x.size() + 5, 32767); // a tail shorter than a block
    for (const int32_t previous : {0, -32768, 32767, -1}) {
        // Filled with a marker, so an output that is never written shows up as a wrong value.
        std::vector<int32_t> y(x.size(), 12345);
        const uint32_t clipped =
            FEMATH_preEmphasise(x.data(), previous, static_cast<uint32_t>(x.size()), y.data());
        uint32_t expectedClipped = 0;
        int32_t before = previous;
        for (size_t i = 0; i < x.size(); ++i) {
            // The division truncates towards zero: after a sample of -1 the term is -97 / 100 = 0,
            // where a shift would round down to -1.
            ASSERT_EQ(y[i], x[i] - (97 * before) / 100) << "at " << i << " after " << before;
            expectedClipped += x[i] == 32767 || x[i] == -32768;
            before = x[i];
        }
        EXPECT_EQ(clipped, expectedClipped) << previous;
    }
    // Short runs take the sample before them as the memory.
    for (const uint32_t n : {0u, 1u, 7u, 8u, 9u}) {
        // The limit values sit at positions 0, 2, 6 and 7, so the expected count is 1 for one
        // sample, 3 for seven, and 4 for eight or nine. With n = 0 nothing is read and the count
        // is 0.
        const int16_t run[9] = {-32768, 100, 32767, -5, 0, 1, 32767, -32768, 3};
        int32_t y[9] = {};
        EXPECT_EQ(FEMATH_preEmphasise(run, 1000, n, y),
                  static_cast<uint32_t>(
                      std::count_if(run, run + n, [](int16_t v) { return v == 32767 || v == -32768; })))
            << n;
        if (n > 0) {
            EXPECT_EQ(y[0], -32768 - 970) << n;
        }
        if (n > 8) {
            EXPECT_EQ(y[8], 3 + 31784) << n; // 97 * -32768 / 100 = -31784.96, truncated
        }
    }
}

// The block scaling steps against their scalar formulas, lengths around the vector width and
// shifts past either end of FEMATH_shift's range.
TEST_F(FeMath, LargestMagnitudeAndShiftedWindowMatchTheScalarFormulas) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> value(-65535, 65535);
    std::vector<int32_t> v(263), window(263);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = value(random);
        // Window factors run from 0 to 16384, which is 1.0 in Q14.
        window[i] = static_cast<int32_t>(random() % 16385);
    }
    for (const uint32_t n : {0u, 3u, 4u, 5u, 256u, 263u}) {
        uint32_t largest = 0;
        for (uint32_t i = 0; i < n; ++i)
            largest = std::max(largest, static_cast<uint32_t>(std::abs(v[i])));
        EXPECT_EQ(FEMATH_largestMagnitude(v.data(), n), largest) << n;
        for (const int s : {-40, -31, -1, 0, 1, 15, 31, 32, 40}) {
            // The extra element must keep its 777, which shows that a vector store does not run
            // past n.
            std::vector<int32_t> out(n + 1, 777);
            FEMATH_shiftAndWindow(v.data(), window.data(), s, n, out.data());
            for (uint32_t i = 0; i < n; ++i) {
                // A large left shift makes the product exceed 32 bits. Only its low half counts,
                // and it is shifted as a signed number, so the expected value is formed in the
                // same way.
                const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(FEMATH_shift(v[i], s)) *
                                                             static_cast<uint32_t>(window[i]));
                ASSERT_EQ(out[i], product >> 14) << n << " " << s << " at " << i;
            }
            EXPECT_EQ(out[n], 777) << "wrote past the end";
        }
    }
    // The largest magnitude at the last, unaligned position and a negative peak.
    v.assign(7, 1);
    // 7 is no multiple of four, so the peak lies in the remainder, and its sign checks that
    // magnitudes are compared.
    v[6] = -70000;
    EXPECT_EQ(FEMATH_largestMagnitude(v.data(), 7), 70000u);
}

// Values below the floor are raised to it, the rest kept; the smallest after raising, over lengths
// around the vector width and with INT32_MIN and INT32_MAX among the values.
TEST_F(FeMath, RaiseToFloorKeepsTheRestAndGivesTheSmallest) {
    // Covers an empty list, a smallest value in the last place (3 and 50), and a floor of
    // INT32_MIN that raises nothing.
    const struct {
        std::vector<int32_t> values;
        int32_t floor;
    } cases[] = {{{}, 1},
                 {{5}, 1},
                 {{0, -3, 7, 2, 9}, 1},
                 {{INT32_MIN, 4, 6, 8, 10, 12, 14, 3}, 2},
                 {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, 1},
                 {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1}, INT32_MIN},
                 {{100, 200, 300, 400, 500, 600, 700, 800, 50}, 1}};
    for (const auto& c : cases) {
        std::vector<int32_t> v = c.values;
        // -99 lies below every floor except INT32_MIN, so a function that went one element too far
        // would raise it.
        v.push_back(-99); // past n: untouched
        const int n = static_cast<int>(c.values.size());
        const int32_t smallest = FEMATH_raiseToFloor(v.data(), n, c.floor);
        // An empty list returns INT32_MAX, the starting value of the search.
        int32_t expectedSmallest = INT32_MAX;
        for (int i = 0; i < n; ++i) {
            const int32_t expected = std::max(c.values[i], c.floor);
            EXPECT_EQ(v[i], expected) << n << " at " << i;
            expectedSmallest = std::min(expectedSmallest, expected);
        }
        EXPECT_EQ(smallest, expectedSmallest) << n;
        EXPECT_EQ(v[n], -99) << n;
    }
}

} // namespace
