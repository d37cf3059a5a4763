// The offline front-end chain over a fixed signal, stage by stage: every frame's integer outputs
// (autocorrelation, LPC, Hartley coefficients, power, decibels, mel energies, cosine transform,
// raw cepstra, stream vectors, VQ codewords and weights) folded into one digest per stage.
// The expected digests were recorded from the plain loop implementations of these stages, before
// they were rewritten for speed; any change of an integer output, a shift or a chosen codeword
// changes its stage's digest.
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"
#include "lib_vextrel/recognit/dsp/FEMEL.h"
#include "lib_vextrel/recognit/intake/PreProcessor.h"
#include "tools/recogtools/Audio.h"
#include "tools/recogtools/FeatureExtractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lib_vextrel/recognit/dsp/tests/DspTestSupport.h"

namespace {

constexpr uint32_t RATE = 11025;
constexpr int N = FEMATH_FRAME_LENGTH;

// FNV-1a over 64-bit values.
class Digest {
public:
    void add(int64_t v) {
        for (int b = 0; b < 8; ++b) {
            m_hash ^= (uint64_t)(v >> (8 * b)) & 0xFF;
            m_hash *= 0x100000001B3ull;
        }
        ++m_count;
    }
    template <class T> void add(const T* values, size_t n) {
        for (size_t i = 0; i < n; ++i)
            add((int64_t)values[i]);
    }
    uint64_t value() const { return m_hash; }
    size_t count() const { return m_count; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
    size_t m_count = 0;
};

// Integer-only signal, the same on every machine: a gliding harmonic tone in syllable-rate bursts
// over seeded noise, then silence, a loud near-clipping stretch and quiet noise alone.
std::vector<int16_t> signal() {
    std::vector<int16_t> out;
    uint32_t noise = 7;
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return (int32_t)(noise >> 16) - 32768;
    };
    uint32_t phase = 0; // 1/65536 of a turn
    for (uint32_t n = 0; n < RATE * 3; ++n) {
        const uint32_t pitch = 100 + (n / 400) % 60; // Hz
        phase += pitch * 65536u / RATE;
        int32_t v = 0;
        for (uint32_t h = 1; h <= 12; ++h)
            v += FEMATH_aiSineQ14[((phase * h) >> 8) & 0xFF] / (int32_t)h;
        const int32_t envelope = FEMATH_aiSineQ14[(n * 4 * 256 / RATE) & 0x7F]; // bursts, 0..16384
        out.push_back((int16_t)((v / 4) * envelope / 16384 + next() / 512));
    }
    out.insert(out.end(), RATE / 2, 0);
    for (uint32_t n = 0; n < RATE; ++n) {
        phase += 440u * 65536u / RATE;
        const int32_t v = FEMATH_aiSineQ14[(phase >> 8) & 0xFF] * 2 + next() / 8;
        out.push_back((int16_t)std::clamp(v, -32768, 32767));
    }
    for (uint32_t n = 0; n < RATE; ++n)
        out.push_back((int16_t)(next() / 1024));
    return out;
}

int bitLength(uint32_t v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// The stages called one by one, as the chain calls them, into their digests.
std::map<std::string, Digest> stageDigests(const std::vector<int16_t>& samples) {
    std::map<std::string, Digest> d;
    FEMATH_DB_ENTRY db[FEMATH_DB_TABLE_SIZE];
    FEMATH_buildDbTable(db, FEMATH_DB_TABLE_SIZE, FEMATH_DB_STEP, FEMATH_DB_FRACTIONAL_BITS);

    // Plain frames of the signal every 130 samples: Hartley transform and autocorrelation, also of
    // the same frames at 17 bits (the wide-input path of both).
    for (size_t start = 0; start + N <= samples.size(); start += 130) {
        for (int scale : {1, 3}) {
            int32_t x[N];
            uint32_t peak = 0;
            for (int i = 0; i < N; ++i) {
                x[i] = samples[start + i] * scale;
                peak = std::max(peak, (uint32_t)std::abs(x[i]));
            }
            int32_t h[N], leftShift = 0;
            const int preShift = scale == 1 ? (peak == 0 ? 15 : 15 - bitLength(peak)) : 0;
            FEMATH_fht(N, FEMATH_LOG2_FRAME_LENGTH, x, h, preShift, &leftShift);
            d["fht"].add(h, N);
            d["fht"].add(leftShift);
            int32_t r[FEMATH_LPC_ORDER + 1], exponent = 3;
            FEMATH_autocorrelate(x, &exponent, r, FEMATH_LPC_ORDER, N);
            d["autocorrelation"].add(r, FEMATH_LPC_ORDER + 1);
            d["autocorrelation"].add(exponent);
        }
    }

    // The LPC path of the offline records.
    std::vector<RECOG::AcRecord> ac;
    RECOG::OfflineAudioProcessing::processOffline(RATE, samples.data(), (uint32_t)samples.size(), 0, ac);
    EXPECT_GT(ac.size(), 400u);
    uint32_t dither = 0;
    for (const RECOG::AcRecord& record : ac) {
        // Packed records: element by element, never through a pointer to a member.
        for (uint32_t k = 0; k < RECOG::AC_LAG_COUNT; ++k)
            d["ac records"].add(record.lags[k]);
        d["ac records"].add(record.scaleExponent);
        int32_t lags[FEMATH_LPC_ORDER + 1], lpc[FEMATH_LPC_ORDER + 1];
        for (int k = 0; k <= FEMATH_LPC_ORDER; ++k)
            lags[k] = record.lags[k];
        int32_t exponent = record.scaleExponent, error = 0;
        FELPC_levinsonDurbin(lags, lpc, &exponent, &error);
        d["lpc"].add(lpc, FEMATH_LPC_ORDER + 1);
        d["lpc"].add(exponent);
        d["lpc"].add(error);

        int32_t x[N] = {}, h[N], leftShift = -exponent;
        uint32_t peak = 0;
        for (int k = 0; k <= FEMATH_LPC_ORDER; ++k) {
            x[k] = lpc[k];
            peak = std::max(peak, (uint32_t)std::abs(lpc[k]));
        }
        const int preShift = 15 - bitLength(peak);
        FEMATH_fht(N, FEMATH_LOG2_FRAME_LENGTH, x, h, preShift, &leftShift);
        d["lpc fht"].add(h, N);
        d["lpc fht"].add(leftShift);
        int32_t power[FEMATH_NUM_POWER_BINS], maximum = 0;
        FEMATH_hartleyPower(FEMATH_NUM_POWER_BINS, h, power, 0, &maximum);
        d["power"].add(power, FEMATH_NUM_POWER_BINS);
        d["power"].add(maximum);
        int32_t powerDb[FEMATH_NUM_POWER_BINS], dbShift = 2 * (leftShift + preShift);
        FEMATH_vectorToDb(db, FEMATH_DB_TABLE_SIZE, powerDb, power, FEMATH_NUM_POWER_BINS, &dbShift);
        d["decibels"].add(powerDb, FEMATH_NUM_POWER_BINS);
        int32_t mel[FEMEL_NUM_FILTERS], unfloored[FEMEL_NUM_FILTERS], melMax = 0, melShift = 0;
        FEMEL_filterBank(power, mel, unfloored, dither, 1, &melMax, &melShift);
        dither = (dither + 1) % FRONTEND_RANDOM_ARRAY_LENGTH;
        d["mel"].add(mel, FEMEL_NUM_FILTERS);
        d["mel"].add(unfloored, FEMEL_NUM_FILTERS);
        d["mel"].add(melMax);
        int32_t melDb[FEMEL_NUM_FILTERS], melDbShift = melShift, cepstra[FECEP_NUM_CEPSTRA];
        FEMATH_vectorToDb(db, FEMATH_DB_TABLE_SIZE, melDb, mel, FEMEL_NUM_FILTERS, &melDbShift);
        FECEP_dct(melDb, cepstra);
        d["cosine transform"].add(cepstra, FECEP_NUM_CEPSTRA);
    }
    return d;
}

// The chain as a whole: raw cepstra, VQ observations and the stream vectors (with mean and noise
// updates).
std::map<std::string, Digest> chainDigests(const std::vector<int16_t>& samples) {
    std::map<std::string, Digest> d;
    recogtools::Audio audio;
    audio.sampleRate = RATE;
    audio.samples = samples;
    recogtools::FeatureExtractor extractor;
    std::vector<FRONTEND_CEPSTRA_RECORD> cepstra;
    extractor.cepstra(audio, cepstra);
    EXPECT_GT(cepstra.size(), 400u);
    for (const auto& record : cepstra) {
        for (int k = 0; k < FRONTEND_CEPSTRUM_DIMENSIONS; ++k)
            d["cepstra"].add(record.aiCepstra[k]);
        d["cepstra"].add(record.u8Flags);
    }
    std::vector<FEVQ_FRAME> vq;
    extractor.quantise(audio, vq);
    EXPECT_GT(vq.size(), 400u);
    std::map<int, int> codewordsSeen;
    for (const auto& frame : vq)
        for (const auto& stream : frame.aStream)
            for (const auto& pair : stream) {
                d["vq"].add(pair.s8Codeword);
                d["vq"].add(pair.u8Weight);
                ++codewordsSeen[pair.s8Codeword];
            }
    // A signal that spans the codebook, not one codeword everywhere.
    EXPECT_GT(codewordsSeen.size(), 16u);
    recogtools::StreamSet streams = recogtools::makeStreamSet();
    extractor.addAudio(audio, recogtools::GatherOptions{}, streams);
    for (const auto& stream : streams)
        d["stream vectors"].add(stream.values.data(), stream.values.size());
    return d;
}

TEST(FrontendChain, EveryStageKeepsItsIntegerOutputs) {
    dsptest::AssertReports reports;
    FEMATH_initFhtTables(N);
    FEMEL_initWeights();
    FECEP_initTables();
    const std::vector<int16_t> samples = signal();
    std::map<std::string, Digest> digests = stageDigests(samples);
    for (auto& [name, digest] : chainDigests(samples))
        digests[name] = digest;

    const std::map<std::string, uint64_t> expected = {
        {"ac records", 0xA934F15C4D9B5188ull},
        {"autocorrelation", 0x1BB3E4AA0A6EDA15ull},
        {"cepstra", 0xF0047DE0A16CA587ull},
        {"cosine transform", 0x7346B6C81DCC9503ull},
        {"decibels", 0x07A1778F07017A1Aull},
        {"fht", 0xC8C83C8369C8B7E6ull},
        {"lpc", 0x436CB6E72DA888EAull},
        {"lpc fht", 0x050F64D7CD0D84D0ull},
        {"mel", 0x43BDD5E421A02918ull},
        {"power", 0xE2A1FBD1DD4B20AFull},
        {"stream vectors", 0x14DB3FD284D3415Bull},
        {"vq", 0xA4BE1A33660F0A3Bull},
    };
    ASSERT_EQ(digests.size(), expected.size());
    for (const auto& [name, digest] : digests) {
        char text[32];
        snprintf(text, sizeof text, "0x%016" PRIX64, digest.value());
        EXPECT_EQ(digest.value(), expected.at(name))
            << name << " over " << digest.count() << " values: " << text;
    }
    EXPECT_TRUE(reports.empty());
}

} // namespace
