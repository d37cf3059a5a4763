// IMA ADPCM encode (the output stream's encoder) and decode (the packet format's decoder) of
// 1024-sample blocks: samples per second and the multiple of real time at 11025 Hz on one core.
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"
#include "LoadableModules/OmbraAudio/streams/ImaAdpcm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t BLOCK_SAMPLES = 1024;
constexpr double SAMPLE_RATE = 11025.0;

// Speech-like test audio: two tones and a little noise, about a second of it.
std::vector<uint8_t> testPcm(size_t blocks) {
    std::vector<uint8_t> pcm(blocks * BLOCK_SAMPLES * 2);
    uint32_t seed = 12345;
    for (size_t i = 0; i < blocks * BLOCK_SAMPLES; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        const double v = 9000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 1870 * t) +
                         static_cast<int16_t>(seed >> 16) / 16.0;
        DRVCOMM_Library::putU16(pcm.data() + 2 * i,
                                static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
    return pcm;
}

void setRates(benchmark::State& state, size_t samplesPerIteration) {
    const double samples = static_cast<double>(state.iterations() * samplesPerIteration);
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(samples / SAMPLE_RATE, benchmark::Counter::kIsRate);
}

void BM_AdpcmEncode(benchmark::State& state) {
    constexpr size_t blocks = 11;
    const std::vector<uint8_t> pcm = testPcm(blocks);
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t b = 0; b < blocks; ++b)
        chunks.emplace_back(pcm.begin() + b * BLOCK_SAMPLES * 2, pcm.begin() + (b + 1) * BLOCK_SAMPLES * 2);
    std::vector<uint8_t> out;
    OmbraAudio::ImaAdpcmState adpcm{};
    for (auto _ : state) {
        for (const auto& chunk : chunks) {
            OmbraAudio::encodeImaAdpcmBlock(chunk, adpcm, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setRates(state, blocks * BLOCK_SAMPLES);
}
BENCHMARK(BM_AdpcmEncode);

// The same through the module-wide encoder with its lock, as the output stream calls it.
void BM_AdpcmEncodeModuleEncoder(benchmark::State& state) {
    const std::vector<uint8_t> pcm = testPcm(1);
    std::vector<uint8_t> out;
    auto& encoder = OmbraAudio::ImaAdpcmEncoder::moduleEncoder();
    for (auto _ : state) {
        encoder.encode(pcm, out);
        benchmark::DoNotOptimize(out.data());
    }
    setRates(state, BLOCK_SAMPLES);
}
BENCHMARK(BM_AdpcmEncodeModuleEncoder);

void BM_AdpcmDecode(benchmark::State& state) {
    constexpr size_t blocks = 11;
    const std::vector<uint8_t> pcm = testPcm(blocks);
    std::vector<std::vector<uint8_t>> encoded(blocks);
    OmbraAudio::ImaAdpcmState adpcm{};
    for (size_t b = 0; b < blocks; ++b) {
        const std::vector<uint8_t> chunk(pcm.begin() + b * BLOCK_SAMPLES * 2,
                                         pcm.begin() + (b + 1) * BLOCK_SAMPLES * 2);
        OmbraAudio::encodeImaAdpcmBlock(chunk, adpcm, encoded[b]);
    }
    std::vector<int16_t> samples(BLOCK_SAMPLES);
    for (auto _ : state) {
        for (const auto& block : encoded) {
            benchmark::DoNotOptimize(
                DRVCOMM_Library::decodeAdpcmBlock(block.data(), block.size(), samples.data()));
            benchmark::ClobberMemory();
        }
    }
    setRates(state, blocks * BLOCK_SAMPLES);
}
BENCHMARK(BM_AdpcmDecode);

} // namespace

BENCHMARK_MAIN();
