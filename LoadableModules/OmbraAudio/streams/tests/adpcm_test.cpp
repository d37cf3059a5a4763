// IMA ADPCM encoder: bit-exact against a reference written here from the codec's definition and,
// where the interpreter has it, against audioop; block sizes, carried state, round-trip quality.
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"
#include "LoadableModules/OmbraAudio/streams/ImaAdpcm.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

using OmbraAudio::encodeImaAdpcmBlock;
using OmbraAudio::ImaAdpcmState;

namespace {

// The standard tables, typed in again so the comparison does not share the code's copy.
const int kSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the three magnitude bits alone, since the sign has no influence on the step index;
// that is why eight entries are enough.
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Result of the reference run: one unpacked 4-bit code per sample, and the predictor and step
// index left after the last sample.
struct Reference {
    std::vector<int> codes;
    int predicted;
    int index;
};

// The codec written as a loop over the three magnitude bits with a halving step.
Reference referenceEncode(const std::vector<int16_t>& samples, int predicted, int index) {
    // The result's own predicted and index fields serve as the running state, so they hold the
    // final state when the loop ends.
    Reference out{{}, predicted, index};
    for (const int16_t x : samples) {
        const int step = kSteps[out.index];
        int magnitude = x - out.predicted;
        const int sign = magnitude < 0 ? 8 : 0;
        magnitude = std::abs(magnitude);
        int code = 0;
        int change = step >> 3;
        // share takes the values step, step / 2 and step / 4, each truncated: for step 7 they are
        // 7, 3 and 1. Halving the share repeatedly truncates to the same values as shifting step
        // by 1 and 2.
        for (int bit = 4, share = step; bit != 0; bit >>= 1, share >>= 1) {
            if (magnitude >= share) {
                code |= bit;
                magnitude -= share;
                change += share;
            }
        }
        // The change is not negative, so each direction can pass just one end of the 16-bit range
        // and one bound is enough.
        out.predicted =
            sign ? std::max(out.predicted - change, -32768) : std::min(out.predicted + change, 32767);
        // The lookup needs the code without its sign; the sign is joined on only when the code is
        // stored.
        out.index = std::min(std::max(out.index + kIndexAdjust[code], 0), 88);
        out.codes.push_back(code | sign);
    }
    return out;
}

// Lays out a block as the predictor word, the index word, then four codes to a word with the
// earliest on top, all little-endian. Codes 1, 2, 3, 4, 5 give the words 0x1234 and 0x5000, stored
// as 34 12 00 50.
std::vector<uint8_t> packBlock(int predicted, int index, const std::vector<int>& codes) {
    std::vector<uint8_t> block;
    auto word = [&](unsigned w) {
        block.push_back(static_cast<uint8_t>(w & 0xFF));
        block.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    };
    // The casts keep the two's complement bits of a negative predictor: -20000 becomes 0xB1E0 and
    // is stored as E0 B1.
    word(static_cast<uint16_t>(static_cast<int16_t>(predicted)));
    word(static_cast<unsigned>(index));
    for (size_t i = 0; i < codes.size(); i += 4) {
        unsigned w = 0;
        for (size_t k = 0; k < 4; ++k)
            w = (w << 4) | (i + k < codes.size() ? static_cast<unsigned>(codes[i + k]) : 0u);
        word(w);
    }
    return block;
}

// Little-endian bytes whatever the host's order. The cast to unsigned comes before the shift so
// that no sign bits are drawn in: -2 gives FE FF.
std::vector<uint8_t> toBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (const int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return bytes;
}

// The amplitude must stay within 32767, since the rounded value is cast to 16 bits without a
// clamp.
std::vector<int16_t> sine(size_t n, double hz, double amplitude, double rate = 11025.0) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    return s;
}

// Linear congruential generator with a fixed seed, so every run sees the same samples. The
// arithmetic wraps modulo 2^32, and the upper half is used because the low bits of such a
// generator repeat after short periods.
std::vector<int16_t> noise(size_t n, uint32_t seed) {
    std::vector<int16_t> s(n);
    for (auto& v : s) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(seed >> 16);
    }
    return s;
}

// Full-scale swings: the predictor clamps at both ends and the index reaches 88.
std::vector<int16_t> square(size_t n) {
    std::vector<int16_t> s(n);
    // Each level lasts 16 samples, beginning with the negative one, which gives the step index
    // time to grow before the next swing.
    for (size_t i = 0; i < n; ++i)
        s[i] = (i / 16) % 2 ? 32767 : -32768;
    return s;
}

// Encodes into a fresh vector and advances the caller's state in place, so a test that still needs
// the starting state must copy it first.
std::vector<uint8_t> encode(const std::vector<int16_t>& samples, ImaAdpcmState& state) {
    std::vector<uint8_t> out;
    encodeImaAdpcmBlock(toBytes(samples), state, out);
    return out;
}

struct Signal {
    const char* name;
    std::vector<int16_t> samples;
    ImaAdpcmState start;
};

// The lengths 613, 257 and 9 each leave one sample for the last word, while 1024 and 1000 fill
// their words. The fourth signal starts with a predictor of -20000 and a large step, so the
// encoder has to find its way back to a small signal.
std::vector<Signal> signals() {
    return {
        {"sine", sine(1024, 440, 12000), {}},
        {"noise", noise(1000, 7), {}},
        {"square", square(613), {}},
        {"quiet after loud", sine(257, 97, 300), {-20000, 70}},
        {"silence", std::vector<int16_t>(9, 0), {}},
    };
}

} // namespace

TEST(ImaAdpcmEncoder, MatchesTheReferenceBitForBitAndLeavesItsState) {
    for (const Signal& signal : signals()) {
        SCOPED_TRACE(signal.name);
        // A copy, because the reference below has to begin from the same start state.
        ImaAdpcmState state = signal.start;
        const std::vector<uint8_t> block = encode(signal.samples, state);
        const Reference ref = referenceEncode(signal.samples, signal.start.predicted, signal.start.stepIndex);
        // The expected header is built from the start state; the end state is compared separately
        // below.
        EXPECT_EQ(block, packBlock(signal.start.predicted, signal.start.stepIndex, ref.codes));
        EXPECT_EQ(state.predicted, ref.predicted);
        EXPECT_EQ(state.stepIndex, ref.index);
    }
}

// A block takes 4 header bytes plus 2 bytes for every started group of four samples. 2048 bytes
// are 1024 samples and give 4 + 512 = 516; 10 bytes are 5 samples in two words and give 8; no
// samples still give the 4-byte header.
TEST(ImaAdpcmEncoder, BlockSizesAndPadding) {
    struct Case {
        size_t pcmBytes;
        size_t blockBytes;
    };
    for (const Case c :
         {Case{2048, 516}, Case{10, 8}, Case{0, 4}, Case{7, 6}, Case{8, 6}, Case{18, 10}, Case{2, 6}}) {
        SCOPED_TRACE(c.pcmBytes);
        std::vector<uint8_t> pcm(c.pcmBytes, 0x55);
        std::vector<uint8_t> out(3, 0xEE); // stale content must not survive
        ImaAdpcmState state{};
        encodeImaAdpcmBlock(pcm, state, out);
        ASSERT_EQ(out.size(), c.blockBytes);
        const size_t samples = c.pcmBytes / 2;
        // Number of unused codes in the last word: 3 for 5 samples, and 0 for 4 because of the
        // outer modulo.
        const size_t padding = (4 - samples % 4) % 4;
        if (samples > 0 && padding > 0) {
            // Reads the last word back from its little-endian bytes; with 3 unused codes the mask
            // is 0xFFF.
            const unsigned last = out[out.size() - 2] | (out[out.size() - 1] << 8);
            EXPECT_EQ(last & ((1u << (4 * padding)) - 1), 0u) << "unused low nibbles must be 0";
        }
    }
    // Seven bytes are three samples: the odd byte is not encoded.
    ImaAdpcmState a{}, b{};
    std::vector<uint8_t> seven = toBytes({1000, -2000, 3000});
    std::vector<uint8_t> six = seven;
    seven.push_back(0x7F);
    std::vector<uint8_t> outSeven, outSix;
    encodeImaAdpcmBlock(seven, a, outSeven);
    encodeImaAdpcmBlock(six, b, outSix);
    EXPECT_EQ(outSeven, outSix);
    EXPECT_EQ(a, b);
}

// At index 0 the step is 7 and 7 >> 3 is 0, so a zero difference gives code 0 and leaves the
// predictor at 0. The index would fall to -1 but is held at 0, and the header and all codes stay
// zero.
TEST(ImaAdpcmEncoder, SilenceFromTheInitialStateStaysSilent) {
    ImaAdpcmState state{};
    const std::vector<uint8_t> block = encode(std::vector<int16_t>(64, 0), state);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(state, (ImaAdpcmState{0, 0}));
}

TEST(ImaAdpcmEncoder, AStepIndexAboveTheTableIsClamped) {
    ImaAdpcmState state{0, 200};
    const std::vector<uint8_t> block = encode({0, 0, 0, 0}, state);
    // The header must carry the index actually used, 88 and not 200, or a decoder would start with
    // another step. The codes then move the state on: the first sample here yields code 0 and
    // index 87.
    EXPECT_EQ(block[2] | (block[3] << 8), 88);
    EXPECT_LE(state.stepIndex, 88);
}

TEST(ImaAdpcmEncoder, StateCarriesFromBlockToBlock) {
    // Two blocks with the carried state code exactly as one long block would.
    const std::vector<int16_t> all = noise(2048, 99);
    // The cut at 1024 is a multiple of four, so the first block ends on a full word. Padding there
    // would put extra codes into the joined data.
    const std::vector<int16_t> first(all.begin(), all.begin() + 1024), second(all.begin() + 1024, all.end());
    ImaAdpcmState state{};
    const std::vector<uint8_t> a = encode(first, state);
    // Kept before the second call changes state, to compare with the second block's header.
    const ImaAdpcmState between = state;
    const std::vector<uint8_t> b = encode(second, state);
    EXPECT_EQ(b[0] | (b[1] << 8), static_cast<uint16_t>(between.predicted));
    EXPECT_EQ(b[2] | (b[3] << 8), between.stepIndex);

    ImaAdpcmState whole{};
    const std::vector<uint8_t> one = encode(all, whole);
    std::vector<uint8_t> joined(a.begin(), a.end());
    // Skips the second block's 4-byte header, which the single long block does not have in its
    // middle.
    joined.insert(joined.end(), b.begin() + 4, b.end());
    EXPECT_EQ(joined, one);
    EXPECT_EQ(state, whole);
}

// The module encoder is shared by the whole process, so other tests may have moved its state. The
// test therefore reads the state first and compares headers with it instead of expecting zeros.
TEST(ImaAdpcmEncoder, ModuleEncoderCarriesItsStateAcrossCalls) {
    auto& encoder = OmbraAudio::ImaAdpcmEncoder::moduleEncoder();
    const ImaAdpcmState before = encoder.state();
    std::vector<uint8_t> out;
    encoder.encode(toBytes(sine(100, 300, 9000)), out);
    const ImaAdpcmState after = encoder.state();
    EXPECT_EQ(out[0] | (out[1] << 8), static_cast<uint16_t>(before.predicted));
    EXPECT_EQ(out[2] | (out[3] << 8), before.stepIndex);
    // The output vector is reused; its header must now show the state left by the previous call.
    encoder.encode(toBytes({5, 6, 7}), out);
    EXPECT_EQ(out[0] | (out[1] << 8), static_cast<uint16_t>(after.predicted));
    EXPECT_EQ(out[2] | (out[3] << 8), after.stepIndex);
}

TEST(ImaAdpcmEncoder, SineRoundTripsThroughTheDecoderAbove25Db) {
    const std::vector<int16_t> input = sine(1024 * 8, 440, 16000);
    ImaAdpcmState state{};
    std::vector<int16_t> decoded;
    // The input is exactly eight shares of 1024 samples, so the end iterator of a share does not
    // pass the end of the input.
    for (size_t at = 0; at < input.size(); at += 1024) {
        const std::vector<int16_t> share(input.begin() + at, input.begin() + at + 1024);
        const std::vector<uint8_t> block = encode(share, state);
        const std::vector<int16_t> samples = DRVCOMM_Library::decodeAdpcmBlock(block.data(), block.size());
        // 1024 samples fill their words, so no padding codes are decoded as additional samples.
        ASSERT_EQ(samples.size(), 1024u);
        decoded.insert(decoded.end(), samples.begin(), samples.end());
    }
    double signal = 0, error = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        signal += double(input[i]) * input[i];
        error += (double(input[i]) - decoded[i]) * (double(input[i]) - decoded[i]);
    }
    // The lower bound of 1 avoids a division by zero if the decoded audio were identical. 25 dB
    // means the signal's energy is about 316 times that of the error.
    const double snr = 10 * std::log10(signal / std::max(error, 1.0));
    EXPECT_GT(snr, 25.0);
}

TEST(ImaAdpcmEncoder, MatchesAudioopWithTheNibbleOrderOfItsBytes) {
    // audioop packs the first sample into the high nibble of byte 0; a block word is stored
    // little-endian with the first sample on top, so each word's two bytes are swapped.
    std::vector<int16_t> samples = noise(2000, 3);
    const std::vector<int16_t> tone = sine(1200, 1000, 20000);
    samples.insert(samples.end(), tone.begin(), tone.end());
    // Whole words only, since the byte swap below works on complete pairs; 2000 + 1200 samples
    // already satisfy this.
    samples.resize(samples.size() / 4 * 4);
    const std::string pcmPath = ::testing::TempDir() + "adpcm_audioop_input.raw";
    const std::vector<uint8_t> pcm = toBytes(samples);
    testsupport::writeFile(pcmPath, std::string(pcm.begin(), pcm.end()));

    // The start state passed to lin2adpcm, predictor -1234 and index 20, must equal the one given
    // to the encoder below. The script prints the codes in hex followed by the end state.
    const std::string script = "import sys, warnings\n"
                               "warnings.simplefilter('ignore')\n"
                               "try:\n"
                               "    import audioop\n"
                               "except ImportError:\n"
                               "    print('NO-AUDIOOP'); sys.exit(0)\n"
                               "data = open(sys.argv[1], 'rb').read()\n"
                               "out, state = audioop.lin2adpcm(data, 2, (-1234, 20))\n"
                               "print(out.hex(), state[0], state[1])\n";
    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::capture();
    auto child = testsupport::ChildProcess::start({"python3", "-c", script, pcmPath}, options);
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.exitCode(std::chrono::seconds(30)), 0) << child.output();
    std::remove(pcmPath.c_str());
    const std::string output = child.output();
    // The script exits with 0 in this case too, so the marker in its output is what tells a
    // missing module from a result.
    if (output.find("NO-AUDIOOP") != std::string::npos)
        GTEST_SKIP() << "python3 has no audioop";

    std::istringstream in(output);
    std::string hex;
    int predicted = 0, index = 0;
    in >> hex >> predicted >> index;
    // One 4-bit code per sample is one hex digit per sample: 3200 of each.
    ASSERT_EQ(hex.size(), samples.size()) << output;

    ImaAdpcmState state{-1234, 20};
    const std::vector<uint8_t> block = encode(samples, state);
    ASSERT_EQ(block.size(), 4 + samples.size() / 2);
    std::string swapped;
    char digits[3];
    // Starts behind the header, as audioop returns codes only and hands its state back separately.
    for (size_t i = 4; i < block.size(); i += 2) {
        std::snprintf(digits, sizeof digits, "%02x", block[i + 1]);
        swapped += digits;
        std::snprintf(digits, sizeof digits, "%02x", block[i]);
        swapped += digits;
    }
    EXPECT_EQ(swapped, hex);
    EXPECT_EQ(state.predicted, predicted);
    EXPECT_EQ(state.stepIndex, index);
}
