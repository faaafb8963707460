// Reduction as a user runs it from the shell, whole process: `kerovan-cli reduce` of a torus OBJ
// to 10 % of its triangles, beside reduce_peer (fast_obj, meshopt_simplify, an OBJ written back)
// asked for the same triangle count. Each repetition starts the program afresh; repetitions of
// the two run interleaved in random order, so a change of the machine's load falls on both.
//
// Sides: KEROVAN_BENCH_SIDES, comma separated (1000: 2M triangles, 2000: 8M, 3163: 20M); default
// 1000. The inputs are written once into KEROVAN_BENCH_DIR (default /tmp/kerovan-bench-reduce)
// and kept for later runs. Each run also reports the child's peak resident memory.
// KEROVAN_BENCH_CLI names another kerovan-cli to measure in place of this build's (an older one,
// say).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "run_process.h"

using namespace kerovan;

namespace {

std::filesystem::path folder() {
  const char* dir = std::getenv("KEROVAN_BENCH_DIR");
  return dir ? dir : "/tmp/kerovan-bench-reduce";
}

// The plain OBJ of the torus of `side` ("v" and "f" lines), written when missing.
std::string input(int side) {
  const std::filesystem::path path = folder() / ("torus-" + std::to_string(side) + ".obj");
  if (std::filesystem::exists(path)) return path.string();
  std::filesystem::create_directories(folder());
  const Scene scene = bench::torusScene(side);
  const TGeosphera& r = scene.objects[0];
  const std::filesystem::path part = path.string() + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return {};
  for (const TGLCoord& v : r.Vertices) std::fprintf(f, "v %.6f %.6f %.6f\n", v.x, v.y, v.z);
  for (size_t t = 0; t < r.Faces.size(); t += 3)
    std::fprintf(f, "f %u %u %u\n", r.Faces[t] + 1, r.Faces[t + 1] + 1, r.Faces[t + 2] + 1);
  if (std::fclose(f) != 0) return {};
  std::filesystem::rename(part, path);
  return path.string();
}

// The program measured as ours: KEROVAN_BENCH_CLI (another build, to compare) or this build's.
std::string cli() {
  const char* other = std::getenv("KEROVAN_BENCH_CLI");
  return other && *other ? other : KEROVAN_CLI;
}

void measure(benchmark::State& state, bool ours) {
  const int side = int(state.range(0));
  const std::string in = input(side);
  if (in.empty()) return state.SkipWithError("cannot write the input");
  const std::string out = (folder() / (ours ? "out-kerovan.obj" : "out-peer.obj")).string();
  const int64_t vertices = int64_t(side) * side;
  long peak = 0;
  for (auto _ : state) {
    const bool ok =
        ours ? bench::runProcess(
                   {cli(), "reduce", in, out, "--remove", std::to_string(vertices - vertices / 10)},
                   &peak)
             : bench::runProcess({KEROVAN_REDUCE_PEER, in, out, std::to_string(vertices / 10 * 2)},
                                 &peak);
    if (!ok) return state.SkipWithError("the program failed");
  }
  std::filesystem::remove(out);
  state.counters["peak_MiB"] = double(peak) / 1024;
}

void BM_Kerovan_ReduceProcess(benchmark::State& state) {
  measure(state, true);
}
void BM_Peer_ReduceProcess(benchmark::State& state) {
  measure(state, false);
}

std::vector<int> sides() {
  std::vector<int> out;
  const char* list = std::getenv("KEROVAN_BENCH_SIDES");
  for (const char* at = list ? list : "1000"; *at;) {
    char* end = nullptr;
    const long side = std::strtol(at, &end, 10);
    if (end == at) break;
    if (side >= 10) out.push_back(int(side));
    at = *end == ',' ? end + 1 : end;
  }
  return out;
}

} // namespace

int main(int argc, char** argv) {
  // Five repetitions, interleaved, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, {interleave.data(), repetitions.data()});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  for (int side : sides()) {
    input(side); // written before anything is timed
    for (auto* b :
         {benchmark::RegisterBenchmark("BM_Kerovan_ReduceProcess", BM_Kerovan_ReduceProcess),
          benchmark::RegisterBenchmark("BM_Peer_ReduceProcess", BM_Peer_ReduceProcess)})
      b->Arg(side)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
  }
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nwhole process, median time of kerovan-cli reduce / reduce_peer (target <= 1.0):\n");
  for (int side : sides()) {
    const std::string arg = "/" + std::to_string(side);
    const double ours = reporter.seconds("BM_Kerovan_ReduceProcess" + arg);
    const double peer = reporter.seconds("BM_Peer_ReduceProcess" + arg);
    if (ours > 0 && peer > 0)
      std::printf("%8.1fM triangles to 10 %%: %6.2f\n", 2e-6 * side * side, ours / peer);
  }
  benchmark::Shutdown();
  return 0;
}
