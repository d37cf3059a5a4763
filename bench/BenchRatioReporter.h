// A console reporter that keeps the real time per iteration and the counters of every run, so that a
// benchmark program can print one run against another measured in the same process.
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
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters)
                    m_counters[run.benchmark_name()][name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "<label>: <measured / (reference * referenceScale)> (goal: at most <goal>)" when both
    // runs are known; referenceScale turns a reference iteration into the unit compared with.
    void printRatio(const std::string& label, const std::string& measured, const std::string& reference,
                    double goal, double referenceScale = 1) const {
        const auto a = m_times.find(measured);
        const auto b = m_times.find(reference);
        if (a != m_times.end() && b != m_times.end() && b->second * referenceScale > 0)
            std::printf("%s: %.2f (goal: at most %g)\n", label.c_str(),
                        a->second / (b->second * referenceScale), goal);
    }

    // Prints "<label>: <measured's counter / (reference's counter * scale)> (goal: at most <goal>)"
    // when both runs reported the counter.
    void printCounterRatio(const std::string& label, const std::string& measured,
                           const std::string& reference, const std::string& counter, double scale,
                           double goal) const {
        const double* a = counterOf(measured, counter);
        const double* b = counterOf(reference, counter);
        if (a != nullptr && b != nullptr && *b * scale > 0)
            std::printf("%s: %.2f (goal: at most %.2f)\n", label.c_str(), *a / (*b * scale), goal);
    }

private:
    const double* counterOf(const std::string& run, const std::string& counter) const {
        const auto r = m_counters.find(run);
        if (r == m_counters.end())
            return nullptr;
        const auto c = r->second.find(counter);
        return c == r->second.end() ? nullptr : &c->second;
    }

    std::map<std::string, double> m_times;
    std::map<std::string, std::map<std::string, double>> m_counters;
};

} // namespace benchsupport
