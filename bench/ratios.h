// Google Benchmark's console output, then the ratio of one benchmark's time to each of its
// floors (the least a program needs for the same job), from single runs or the means of
// repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::string subject, std::vector<std::string> floors)
        : subject_(std::move(subject)), floors_(std::move(floors)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double subject = times_[subject_];
        for (const std::string& floor : floors_)
            if (const double time = times_[floor]; subject > 0 && time > 0)
                std::cout << "ratio " << subject_ << " / " << floor << ": " << subject / time
                          << "\n";
    }

  private:
    std::string subject_;
    std::vector<std::string> floors_;
    std::map<std::string, double> times_;
};

// Runs the benchmarks named on the command line with a RatioReporter; returns the exit code.
inline int RunWithRatios(int argc, char** argv, std::string subject,
                         std::vector<std::string> floors) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(subject), std::move(floors));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
