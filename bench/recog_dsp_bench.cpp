// LOGMATH_logAdd over its filled table beside log(exp(a) + exp(b)) in double precision, the
// 256-point FHT with the Hartley power of one frame, and the Levinson-Durbin recursion.
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr size_t PAIRS = 4096;

// Score pairs as the search sees them: within a few thousand units of each other.
struct Pairs {
    std::vector<int32_t> a, b;
    Pairs() {
        std::mt19937 random(11);
        std::uniform_int_distribution<int32_t> score(-400000, -1000), spread(-20000, 20000);
        for (size_t i = 0; i < PAIRS; ++i) {
            a.push_back(score(random));
            b.push_back(a.back() + spread(random));
        }
    }
};

const Pairs& pairs() {
    static const Pairs p;
    return p;
}

void BM_LogAdd(benchmark::State& state) {
    const Pairs& p = pairs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LOGMATH_logAdd(p.a[i], p.b[i]));
        i = (i + 1) % PAIRS;
    }
}
BENCHMARK(BM_LogAdd);

void BM_FloatLogSum(benchmark::State& state) {
    const Pairs& p = pairs();
    size_t i = 0;
    for (auto _ : state) {
        const double a = p.a[i] / 5682.3184, b = p.b[i] / 5682.3184;
        const double hi = std::max(a, b), lo = std::min(a, b);
        benchmark::DoNotOptimize(static_cast<int32_t>((hi + std::log1p(std::exp(lo - hi))) * 5682.3184));
        i = (i + 1) % PAIRS;
    }
}
BENCHMARK(BM_FloatLogSum);

void BM_FhtFrame(benchmark::State& state) {
    std::vector<int32_t> frame(FEMATH_FRAME_LENGTH);
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> sample(-12000, 12000);
    for (auto& v : frame)
        v = sample(random);
    FEMATH_initFhtTables(FEMATH_FRAME_LENGTH);
    int32_t hartley[FEMATH_FRAME_LENGTH];
    int32_t power[FEMATH_NUM_POWER_BINS];
    for (auto _ : state) {
        int32_t leftShift = 0, maximum = 0;
        FEMATH_fht(FEMATH_FRAME_LENGTH, FEMATH_LOG2_FRAME_LENGTH, frame.data(), hartley, 0, &leftShift);
        FEMATH_hartleyPower(FEMATH_NUM_POWER_BINS, hartley, power, 0, &maximum);
        benchmark::DoNotOptimize(maximum);
    }
    // 84.8 frames make one second of 11025 Hz audio.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FhtFrame);

// The recursion over the autocorrelations of resonant frames (all 16 orders run), one after
// the other as the front end calls it.
void BM_LevinsonDurbin(benchmark::State& state) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<int32_t>> lags;
    for (int f = 0; f < 64; ++f) {
        const double radius = 0.85 + 0.14 * unit(random), angle = M_PI * unit(random);
        std::vector<int32_t> x(FEMATH_FRAME_LENGTH);
        double y1 = 0, y2 = 0;
        for (int32_t& v : x) {
            const double y = 2 * radius * std::cos(angle) * y1 - radius * radius * y2 + noise(random);
            v = static_cast<int32_t>(std::max(-32767.0, std::min(32767.0, y)));
            y2 = y1;
            y1 = y;
        }
        std::vector<int32_t> r(FEMATH_LPC_ORDER + 1);
        int32_t exponent = 0;
        FEMATH_autocorrelate(x.data(), &exponent, r.data(), FEMATH_LPC_ORDER, FEMATH_FRAME_LENGTH);
        lags.push_back(r);
    }
    int32_t lpc[FEMATH_LPC_ORDER + 1];
    size_t next = 0;
    for (auto _ : state) {
        int32_t exponent = 0, error = 0;
        FELPC_levinsonDurbin(lags[next].data(), lpc, &exponent, &error);
        benchmark::DoNotOptimize(lpc);
        next = (next + 1) % lags.size();
    }
}
BENCHMARK(BM_LevinsonDurbin);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    LOGMATH_initTables();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("log-add through the table / floating-point log-sum", "BM_LogAdd", "BM_FloatLogSum",
                        1);
    LOGMATH_freeTables();
    benchmark::Shutdown();
    return 0;
}
