// The ratio reporter over real runs of Google Benchmark: a repeated run counts by its median (the
// median aggregate, also when only the aggregates are reported), a single run by itself, and the
// counters the same way.
#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Milliseconds of each repetition of "Measured" (median 3, last 9, mean 4.33) and its counter.
const std::vector<double> MEASURED_MS = {3, 1, 9};
constexpr double REFERENCE_MS = 1;

struct Case {
    const char* what;
    std::vector<std::string> flags;
    int repetitions;
    double ratio; // measured / reference as printed
};

// A benchmark of one iteration a repetition: its time in milliseconds, and ten times that as its
// counter "bytes", taken in turn from ms.
void registerTimed(const char* name, const std::vector<double>& ms, int repetitions) {
    auto next = std::make_shared<size_t>(0);
    benchmark::RegisterBenchmark(name,
                                 [ms, next](benchmark::State& state) {
                                     const double value = ms[(*next)++ % ms.size()];
                                     for (auto _ : state)
                                         state.SetIterationTime(value / 1000);
                                     state.counters["bytes"] = value * 10;
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMillisecond);
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

class RatioReporterTest : public ::testing::TestWithParam<Case> {};

TEST_P(RatioReporterTest, ARepeatedRunCountsByItsMedian) {
    const Case& c = GetParam();
    benchmark::ClearRegisteredBenchmarks();
    registerTimed("Measured", MEASURED_MS, c.repetitions);
    registerTimed("Reference", {REFERENCE_MS}, c.repetitions);
    std::vector<std::string> arguments = {"ratio_reporter_test"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    int argc = static_cast<int>(argv.size());
    benchmark::Initialize(&argc, argv.data());

    benchsupport::RatioReporter reporter;
    std::ostringstream table;
    reporter.SetOutputStream(&table);
    reporter.SetErrorStream(&table);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();

    // The names as Google Benchmark gives them (and as the benchmark programs pass them).
    const std::string suffix = "/iterations:1/repeats:" + std::to_string(c.repetitions) + "/manual_time";
    const std::string measured = "Measured" + suffix;
    const std::string reference = "Reference" + suffix;
    ASSERT_TRUE(reporter.time(measured) && reporter.time(reference)) << table.str();
    EXPECT_NEAR(*reporter.time(measured) / *reporter.time(reference), c.ratio, 1e-6) << table.str();
    ASSERT_TRUE(reporter.counter(measured, "bytes") && reporter.counter(reference, "bytes")) << table.str();
    EXPECT_NEAR(*reporter.counter(measured, "bytes") / *reporter.counter(reference, "bytes"), c.ratio, 1e-6);
    ::testing::internal::CaptureStdout();
    reporter.printRatio("time", measured, reference, 2);
    reporter.printCounterRatio("bytes", measured, reference, "bytes", 1, 2);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "time: %.2f (goal: at most 2)\nbytes: %.2f (goal: at most 2.00)\n", c.ratio, c.ratio);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    EXPECT_FALSE(reporter.time("Absent").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Reports, RatioReporterTest,
    ::testing::Values(Case{"Repeated", {}, 3, 3.0},
                      Case{"AggregatesOnly", {"--benchmark_report_aggregates_only=true"}, 3, 3.0},
                      Case{"DisplayedAggregatesOnly", {"--benchmark_display_aggregates_only=true"}, 3, 3.0},
                      Case{"Once", {}, 1, 3.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

} // namespace
