// The front end per second of 11025-Hz audio (pre-processor, LPC spectrum, noise subtraction, mel,
// cepstra, deltas and four-stream VQ, through the offline chain that computes what the live one
// does) beside sphinxbase's MFCC front end (fe_process_frames) on the same audio, frame geometry
// and filter count.
#include "bench/BenchRatioReporter.h"
#include "tools/recogtools/FeatureExtractor.h"

#include <benchmark/benchmark.h>

#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>

#include <math.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t RATE = 11025;
constexpr uint32_t SECONDS = 5;

// Voiced-speech-like audio: a gliding harmonic series in syllable-rate bursts over a noise bed.
const recogtools::Audio& audio() {
    static const recogtools::Audio clip = [] {
        recogtools::Audio a;
        a.sampleRate = RATE;
        a.samples.resize(RATE * SECONDS);
        uint32_t noise = 1;
        double phase = 0.0;
        for (size_t n = 0; n < a.samples.size(); ++n) {
            const double t = (double)n / RATE;
            const double pitch = 110.0 + 30.0 * sin(2.0 * M_PI * 0.7 * t);
            phase += 2.0 * M_PI * pitch / RATE;
            double v = 0.0;
            for (int h = 1; h <= 20; ++h)
                v += sin(h * phase) / h;
            const double envelope = 0.5 + 0.5 * sin(2.0 * M_PI * 4.0 * t);
            noise = noise * 1664525u + 1013904223u;
            a.samples[n] = (int16_t)(4000.0 * envelope * v + (double)((int32_t)(noise >> 16) % 129 - 64));
        }
        return a;
    }();
    return clip;
}

void reportAudioRate(benchmark::State& state) {
    state.counters["audio_s_per_s"] =
        benchmark::Counter((double)SECONDS * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// Runs one of the extractor's chains over the audio, its output reused between iterations.
template <class Record>
void runOurs(benchmark::State& state,
             void (recogtools::FeatureExtractor::*chain)(const recogtools::Audio&, std::vector<Record>&)) {
    recogtools::FeatureExtractor extractor;
    std::vector<Record> records;
    records.reserve(RATE * SECONDS / 130);
    for (auto _ : state) {
        records.clear();
        (extractor.*chain)(audio(), records);
        benchmark::DoNotOptimize(records.data());
    }
    if (records.empty())
        state.SkipWithError("no frames");
    reportAudioRate(state);
}

void BM_OurFrontEnd(benchmark::State& state) {
    runOurs(state, &recogtools::FeatureExtractor::quantise);
}
BENCHMARK(BM_OurFrontEnd)->Unit(benchmark::kMillisecond);

// The same chain up to the raw cepstra, the part that corresponds to an MFCC front end.
void BM_OurCepstra(benchmark::State& state) {
    runOurs(state, &recogtools::FeatureExtractor::cepstra);
}
BENCHMARK(BM_OurCepstra)->Unit(benchmark::kMillisecond);

void BM_SphinxbaseMfcc(benchmark::State& state) {
    err_set_logfp(nullptr);
    // 256-sample windows at about 85 frames a second and 18 filters below 5 kHz, as ours.
    cmd_ln_t* config =
        cmd_ln_init(nullptr, fe_get_args(), TRUE, "-samprate", "11025", "-frate", "85", "-wlen", "0.02322",
                    "-nfft", "256", "-nfilt", "18", "-upperf", "5000", "-lowerf", "100", nullptr);
    fe_t* fe = config ? fe_init_auto_r(config) : nullptr;
    if (!fe) {
        state.SkipWithError("sphinxbase front end did not start");
        return;
    }
    const int32 capacity = (int32)(RATE * SECONDS / 100);
    mfcc_t** cepstra = (mfcc_t**)ckd_calloc_2d(capacity, fe_get_output_size(fe), sizeof(mfcc_t));
    int32 produced = 0;
    for (auto _ : state) {
        fe_start_utt(fe);
        const int16* samples = audio().samples.data();
        size_t left = audio().samples.size();
        produced = 0;
        while (left > 0) {
            int32 frames = capacity;
            fe_process_frames(fe, &samples, &left, cepstra, &frames, nullptr);
            produced += frames;
            if (frames == 0)
                break;
        }
        int32 last = 0;
        fe_end_utt(fe, cepstra[0], &last);
        benchmark::DoNotOptimize(cepstra[0][0]);
    }
    if (produced == 0)
        state.SkipWithError("no frames");
    ckd_free_2d(cepstra);
    fe_free(fe);
    cmd_ln_free_r(config);
    reportAudioRate(state);
}
BENCHMARK(BM_SphinxbaseMfcc)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("front end / sphinxbase MFCC, same 11025-Hz audio", "BM_OurFrontEnd",
                        "BM_SphinxbaseMfcc", 1);
    reporter.printRatio("front end to raw cepstra / sphinxbase MFCC", "BM_OurCepstra", "BM_SphinxbaseMfcc",
                        1);
    benchmark::Shutdown();
    return 0;
}
