// A console reporter that also remembers each benchmark's mean real time, so a benchmark program
// can print ratios between its own code and its peers at the end of one run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace kerovan::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time of `name` (seconds per iteration), or 0 when it did not run.
  double seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

  // Prints "label: peer / ours" as a speed-up of ours over the peer.
  void printRatio(const char* label, const std::string& ours, const std::string& peer) const {
    const double a = seconds(ours), b = seconds(peer);
    if (a > 0 && b > 0) std::printf("%-60s %8.2fx\n", label, b / a);
  }

private:
  std::map<std::string, double> seconds_;
};

} // namespace kerovan::bench
