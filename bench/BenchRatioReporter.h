// A console reporter that keeps the real time per iteration of every run, so that a benchmark
// program can print one run against another measured in the same process.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "<label>: <measured / reference> (goal: at most <goal>)" when both runs are known.
    void printRatio(const std::string& label, const std::string& measured, const std::string& reference,
                    double goal) const {
        const auto a = m_times.find(measured);
        const auto b = m_times.find(reference);
        if (a != m_times.end() && b != m_times.end() && b->second > 0)
            std::printf("%s: %.2f (goal: at most %.0f)\n", label.c_str(), a->second / b->second, goal);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace benchsupport
