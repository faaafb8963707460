// Reduction of a 200K- and a 2M-triangle torus to 10 % of its vertices, side by side with
// meshoptimizer's meshopt_simplify asked for the same size (a closed surface of V vertices has
// about 2V triangles, so 10 % of the vertices is 20 % of the triangles). Ours is the whole
// progressive-mesh run: neighbours, borders, costs, the collapses and the output list.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cfloat>
#include <cstdio>
#include <map>
#include <vector>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "topology/prog_mesh.h"

using namespace kerovan;

namespace {

struct Input {
  TVertice positions;
  TTriangles triangles;
  std::vector<unsigned> indices;
};

const Input& input(int side) {
  static std::map<int, Input> inputs;
  auto it = inputs.find(side);
  if (it != inputs.end()) return it->second;
  const Scene scene = bench::torusScene(side);
  const TGeosphera& r = scene.objects[0];
  Input in;
  for (const TGLCoord& p : r.Vertices) in.positions.push_back({p.x, p.y, p.z});
  for (size_t t = 0; t < r.Faces.size(); t += 3)
    in.triangles.push_back({{int(r.Faces[t]), int(r.Faces[t + 1]), int(r.Faces[t + 2])}});
  in.indices.assign(r.Faces.begin(), r.Faces.end());
  return inputs.emplace(side, std::move(in)).first->second;
}

void BM_Kerovan_Reduce(benchmark::State& state) {
  const Input& in = input(int(state.range(0)));
  const int64_t remove = int64_t(in.positions.size()) * 9 / 10;
  size_t left = 0;
  for (auto _ : state) {
    const ProgMeshResult r = progMeshReduce(in.positions, in.triangles, remove);
    if (!r.ok()) state.SkipWithError(r.error.c_str());
    left = r.triangles.size();
  }
  state.counters["triangles"] = double(left);
}

void BM_Meshopt_Simplify(benchmark::State& state) {
  const Input& in = input(int(state.range(0)));
  const size_t target = in.positions.size() / 10 * 2 * 3;
  std::vector<unsigned> out(in.indices.size());
  size_t left = 0;
  for (auto _ : state) {
    left = meshopt_simplify(out.data(), in.indices.data(), in.indices.size(), &in.positions[0].x,
                            in.positions.size(), sizeof(TVertex), target, FLT_MAX, 0, nullptr) /
           3;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["triangles"] = double(left);
}

} // namespace

// side 316: 99,856 vertices, 199,712 triangles; side 1000 (or KEROVAN_BENCH_SIDE): 1M vertices,
// 2M triangles.
BENCHMARK(BM_Kerovan_Reduce)
    ->Arg(316)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_Meshopt_Simplify)
    ->Arg(316)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_Kerovan_Reduce)
    ->Arg(bench::largeSide())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_Meshopt_Simplify)
    ->Arg(bench::largeSide())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  input(316), input(1000); // build the inputs before anything is timed
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\ntime of meshopt_simplify / ours (target >= 0.67, i.e. at most 1.5x its time):\n");
  reporter.printRatio("200K triangles to 10 % of the vertices", "BM_Kerovan_Reduce/316",
                      "BM_Meshopt_Simplify/316");
  reporter.printRatio("2M triangles to 10 % of the vertices", "BM_Kerovan_Reduce/1000",
                      "BM_Meshopt_Simplify/1000");
  benchmark::Shutdown();
  return 0;
}
