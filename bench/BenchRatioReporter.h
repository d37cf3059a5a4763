// A console reporter that keeps the real time per iteration and the counters of every run, so that a
// benchmark program can print one run against another measured in the same process. A run repeated
// (--benchmark_repetitions) counts by its median: Google Benchmark's median aggregate when it is
// reported, else the median of the repetitions seen.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace benchsupport {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            Figures& figures = m_figures[run.run_name.str()];
            if (run.run_type == Run::RT_Iteration) {
                figures.times.push_back(run.GetAdjustedRealTime());
                for (const auto& [name, counter] : run.counters)
                    figures.counters[name].push_back(counter.value);
            } else if (run.aggregate_name == "median") {
                figures.medianTime = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters)
                    figures.medianCounters[name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The real time per iteration of the run (its median over repetitions); none when not run.
    std::optional<double> time(const std::string& run) const {
        const auto r = m_figures.find(run);
        if (r == m_figures.end())
            return std::nullopt;
        return r->second.medianTime ? r->second.medianTime : median(r->second.times);
    }

    // The run's counter (its median over repetitions); none when the run did not report it.
    std::optional<double> counter(const std::string& run, const std::string& name) const {
        const auto r = m_figures.find(run);
        if (r == m_figures.end())
            return std::nullopt;
        if (const auto m = r->second.medianCounters.find(name); m != r->second.medianCounters.end())
            return m->second;
        const auto c = r->second.counters.find(name);
        return c == r->second.counters.end() ? std::nullopt : median(c->second);
    }

    // Prints "<label>: <measured / (reference * referenceScale)> (goal: at most <goal>)" when both
    // runs are known; referenceScale turns a reference iteration into the unit compared with.
    void printRatio(const std::string& label, const std::string& measured, const std::string& reference,
                    double goal, double referenceScale = 1) const {
        const auto a = time(measured);
        const auto b = time(reference);
        if (a && b && *b * referenceScale > 0)
            std::printf("%s: %.2f (goal: at most %g)\n", label.c_str(), *a / (*b * referenceScale), goal);
    }

    // Prints "<label>: <measured's counter / (reference's counter * scale)> (goal: at most <goal>)"
    // when both runs reported the counter.
    void printCounterRatio(const std::string& label, const std::string& measured,
                           const std::string& reference, const std::string& counterName, double scale,
                           double goal) const {
        const auto a = counter(measured, counterName);
        const auto b = counter(reference, counterName);
        if (a && b && *b * scale > 0)
            std::printf("%s: %.2f (goal: at most %.2f)\n", label.c_str(), *a / (*b * scale), goal);
    }

private:
    // What the runs of one name reported: each repetition, and the median aggregate if any.
    struct Figures {
        std::vector<double> times;
        std::map<std::string, std::vector<double>> counters;
        std::optional<double> medianTime;
        std::map<std::string, double> medianCounters;
    };

    // As Google Benchmark's median: the middle value, or the mean of the two middle ones.
    static std::optional<double> median(std::vector<double> values) {
        if (values.empty())
            return std::nullopt;
        std::sort(values.begin(), values.end());
        const size_t half = values.size() / 2;
        return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
    }

    std::map<std::string, Figures> m_figures;
};

} // namespace benchsupport
