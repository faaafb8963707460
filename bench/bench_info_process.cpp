// `kerovan-cli info` on the large torus as .met, as a whole process, beside fast_obj reading the
// same model's OBJ in a process of its own: start-up, reading, derived data and exit all count.
// Each repetition runs both (in an order Google Benchmark shuffles when interleaving is on, which
// main turns on by default); the ratio printed is Kerovan's median over the peer's (below 1 is
// ahead), with the medians' spreads.
//
// The children inherit the CPU affinity and GLIBC_TUNABLES: run it under `taskset -c 0-1` for two
// cores, plain and with GLIBC_TUNABLES=glibc.malloc.hugetlb=1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_mesh.h"
#include "io/model_writer.h"
#include "run_process.h"

using namespace kerovan;

namespace {

struct Files {
  std::filesystem::path folder, met, obj;
  Files() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kerovan-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    met = folder / "torus.met";
    obj = folder / "torus.obj";
    Scene scene = bench::torusScene(bench::largeSide());
    writeModel(scene, met, WriteMode::Met);
    writeModel(scene, obj, WriteMode::Obj); // as `kerovan-cli convert` exports it
  }
  ~Files() { std::filesystem::remove_all(folder); }
};

const Files& files() {
  static Files f;
  return f;
}

void process(benchmark::State& state, std::vector<std::string> args) {
  for (auto _ : state)
    if (!bench::runProcess(args)) state.SkipWithError("the process failed");
}

// KEROVAN_BENCH_CLI names another kerovan-cli to measure (an older build, for a before and after).
std::string cliPath() {
  const char* other = std::getenv("KEROVAN_BENCH_CLI");
  return other && *other ? other : KEROVAN_CLI_PATH;
}

void BM_Kerovan_InfoProcess(benchmark::State& state) {
  process(state, {cliPath(), "info", files().met.string()});
}
void BM_FastObj_ReadProcess(benchmark::State& state) {
  process(state, {FAST_OBJ_READ_PATH, files().obj.string()});
}

BENCHMARK(BM_Kerovan_InfoProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FastObj_ReadProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Remembers every repetition's time per benchmark.
class Collector : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds_[run.run_name.function_name].push_back(
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }
  // Median, smallest and largest repetition; zeros when it did not run.
  struct Spread {
    double median = 0, low = 0, high = 0;
  };
  Spread spread(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end() || it->second.empty()) return {};
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
  }

private:
  std::map<std::string, std::vector<double>> seconds_;
};

} // namespace

int main(int argc, char** argv) {
  // Repetitions alternate between the two unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=9";
  auto given = [&](const char* flag) {
    return std::any_of(args.begin(), args.end(), [&](const char* a) {
      return std::strncmp(a, flag, std::strlen(flag)) == 0;
    });
  };
  if (!given("--benchmark_enable_random_interleaving"))
    args.insert(args.begin() + 1, interleave.data());
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  files();
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.spread("BM_Kerovan_InfoProcess");
  const auto peer = reporter.spread("BM_FastObj_ReadProcess");
  if (ours.median > 0 && peer.median > 0)
    std::printf("\n`info` on the .met / fast_obj on the OBJ, whole process (target <= 1.0): %.2f "
                "(Kerovan %.0f ms, %.0f-%.0f; fast_obj %.0f ms, %.0f-%.0f)\n",
                ours.median / peer.median, ours.median * 1e3, ours.low * 1e3, ours.high * 1e3,
                peer.median * 1e3, peer.low * 1e3, peer.high * 1e3);
  benchmark::Shutdown();
  return 0;
}
