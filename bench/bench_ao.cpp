// The ambient-occlusion bake. The receiver pass is a sum over every emitter within reach; the grid
// visits only those, the pairwise loop visits all of them. Measured in vertices per second:
//   BM_AoBake/316           the whole bake of a ~100K-vertex torus (elements, areas, receivers,
//                           darkening), what the user waits for
//   BM_AoReceiversGrid/N    grid construction and the receiver pass
//   BM_AoReceiversPairwise  the pairwise loop, on a 3,600-vertex torus only (it is quadratic)
// Copies of the input are made outside the timed region.
#include <benchmark/benchmark.h>

#include <map>

#include "bench_mesh.h"
#include "render/ambient_occlusion.h"

using namespace kerovan;

namespace {

constexpr int32_t kLevel = 4;

// The torus of side x side vertices with its discs and areas ready for the receiver pass.
const TGeosphera& prepared(int side) {
  static std::map<int, TGeosphera> cache;
  auto it = cache.find(side);
  if (it == cache.end()) {
    TGeosphera m = std::move(bench::torusScene(side).objects[0]);
    aoBuildElements(m);
    aoAccumulateAreas(m, 0, aoTriangleCount(m));
    it = cache.emplace(side, std::move(m)).first;
  }
  return it->second;
}

void BM_AoBake(benchmark::State& state) {
  const Scene start = bench::torusScene(int(state.range(0)));
  const size_t n = start.objects[0].Vertices.size();
  for (auto _ : state) {
    state.PauseTiming();
    Scene scene = start;
    state.ResumeTiming();
    bakeAmbientOcclusion(scene, kLevel);
    benchmark::DoNotOptimize(scene.objects[0].Colors.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_AoReceiversGrid(benchmark::State& state) {
  TGeosphera m = prepared(int(state.range(0)));
  const size_t n = m.Elements.size();
  for (auto _ : state) {
    const AoOcclusion occlusion(m, kLevel);
    occlusion.compute(m, 0, n);
    benchmark::DoNotOptimize(m.Elements.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_AoReceiversPairwise(benchmark::State& state) {
  TGeosphera m = prepared(int(state.range(0)));
  const size_t n = m.Elements.size();
  for (auto _ : state) {
    aoReceiversReference(m, kLevel, 0, n);
    benchmark::DoNotOptimize(m.Elements.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

} // namespace

BENCHMARK(BM_AoBake)
    ->Arg(bench::largeSide(316))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_AoReceiversGrid)->Arg(60)->Arg(316)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AoReceiversPairwise)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
