// Benchmark support: a reporter that keeps each benchmark's fastest repetition, and the ratio line.
//
// A benchmark program runs its pairs with repetitions (the "min" aggregate must be reported), hands a RatioReporter
// to RunSpecifiedBenchmarks and then prints one PrintRatio line per pair: ours over the reference, against its goal.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The output format flag of the benchmark library (set by benchmark::Initialize).
namespace benchmark {
extern std::string FLAGS_benchmark_format;
}

namespace BenchSupport {

// The reporter a benchmark program hands to RunSpecifiedBenchmarks: it keeps each benchmark's fastest repetition
// and shows the runs in the format --benchmark_format asks for (console or json; the library's deprecated csv is
// shown as console), so that with json standard output is exactly the JSON document. The ratio lines go to
// RatioStream(): standard output for the console, standard error for json. --benchmark_out is written by the library as usual.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    bool CompareRealTime = false;             // Times holds real time (for benchmarks that use it) in place of CPU
    std::map<std::string, double> Times;      // CPU time of the fastest repetition, per benchmark
    std::map<std::string, double> RealTimes;  // real time, for programs whose reporters measure it

    bool ReportContext(const Context& context) override { return Display().ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred) {
                // Under the function's name (the last of its variants wins), under name/arguments and under
                // name[/arguments]/threads:n.
                const double t = CompareRealTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
                std::string name = run.run_name.function_name;
                Times[name] = t;
                if (!run.run_name.args.empty()) Times[name += "/" + run.run_name.args] = t;
                if (!run.run_name.threads.empty()) Times[name + "/" + run.run_name.threads] = t;
            }
        }
        Display().ReportRuns(runs);
    }
    void Finalize() override { Display().Finalize(); }

    // The fastest time per iteration of a benchmark, or 0 when it did not run.
    double Time(const char* name) const {
        auto it = Times.find(name);
        return it == Times.end() ? 0.0 : it->second;
    }

    // Where lines of our own (ratios, notes) go, so that they never mix into a JSON document.
    std::FILE* RatioStream() const { return Format() == "console" ? stdout : stderr; }

private:
    static std::string Format() {
        const std::string& f = benchmark::FLAGS_benchmark_format;
        return f == "json" ? f : "console";
    }
    benchmark::BenchmarkReporter& Display() {
        if (!display_) {
            const std::string f = Format();
            if (f == "json")
                display_ = std::make_unique<benchmark::JSONReporter>();
            else
                display_ = std::make_unique<benchmark::ConsoleReporter>();
        }
        return *display_;
    }
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
};

// The fastest of a benchmark's repetitions: the "min" statistic its pairs are compared by, as
// b->Repetitions(n)->ComputeStatistics("min", BenchSupport::Fastest).
inline double Fastest(const std::vector<double>& times) {
    double best = times.empty() ? 0.0 : times[0];
    for (double t : times) best = t < best ? t : best;
    return best;
}

// Prints "ours / theirs: time ratio R (goal <= G): met|NOT met", or only "ours / theirs: time ratio R" for a goal of
// 0 (a ratio shown for information); nothing when either did not run.
inline void PrintRatio(const RatioReporter& reporter, const char* ours, const char* theirs, double goal) {
    const double a = reporter.Time(ours), b = reporter.Time(theirs);
    if (a <= 0.0 || b <= 0.0) return;
    const double ratio = a / b;
    if (goal <= 0.0) {
        std::fprintf(reporter.RatioStream(), "%s / %s: time ratio %.3f\n", ours, theirs, ratio);
        return;
    }
    std::fprintf(reporter.RatioStream(), "%s / %s: time ratio %.3f (goal <= %.2f): %s\n", ours, theirs, ratio, goal,
                 ratio <= goal ? "met" : "NOT met");
}

// The repetitions a compared benchmark runs with (7 unless given), compared by their fastest ("min") and shown
// as aggregates only; a caller adds its unit.
inline benchmark::internal::Benchmark* Repeat(benchmark::internal::Benchmark* b, int repetitions = 7) {
    return b->Repetitions(repetitions)->ComputeStatistics("min", Fastest)->DisplayAggregatesOnly(true);
}

struct RatioGoal {
    const char* ours;
    const char* theirs;
    double goal;
};

// The whole main of a benchmark program that compares pairs: runs the benchmarks with a RatioReporter, then prints
// one ratio line per pair (by real time when `realTime`, else CPU time). Returns main's status.
inline int RunRatioBenchmarks(int argc, char** argv, std::initializer_list<RatioGoal> goals, bool realTime = false) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    reporter.CompareRealTime = realTime;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    for (const RatioGoal& g : goals) PrintRatio(reporter, g.ours, g.theirs, g.goal);
    return 0;
}

}  // namespace BenchSupport
