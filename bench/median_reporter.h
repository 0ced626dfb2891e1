// A console reporter that also keeps each benchmark's median, for the tables the
// benchmarks print after their runs.
#ifndef QUARNET_BENCH_MEDIAN_REPORTER_H
#define QUARNET_BENCH_MEDIAN_REPORTER_H

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace quarnet_bench {

// Keeps the median real time of every benchmark, by name, in the benchmark's own
// time unit.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of a benchmark, or NaN when it did not run.
  double Median(const std::string& name) const {
    const auto found = medians_.find(name);
    return found == medians_.end() ? NAN : found->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace quarnet_bench

#endif  // QUARNET_BENCH_MEDIAN_REPORTER_H
