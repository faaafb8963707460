// Stamp brush and heightmap on the 1M-vertex torus: one stamp step on a footprint of about 2,000
// vertices (the 1,000 nearest each of a centre and its mirror) with the 256 x 256 grid sampled
// once and the stamp picture asked of its cache every step, as the stroke does (the file is
// unchanged, so it is not read again); the cache's answer alone; and one heightmap displacement
// of the whole mesh from a 672 x 273 grid with its normal pass, against the normal pass alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "bench_mesh.h"
#include "io/image_bmp.h"
#include "ratio_reporter.h"
#include "sculpt/stamp.h"

using namespace kerovan;

namespace {

constexpr int kSide = 1000;
constexpr size_t kPerHalf = 1000;

// A 512 x 512 picture with heights over the whole range.
Picture stampPicture() {
  Picture p(512, 512, 3);
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 512; ++x) {
      uint8_t* px = p.at(x, y);
      px[0] = uint8_t(x * 7), px[1] = uint8_t(y * 3), px[2] = uint8_t((x ^ y) & 0xff);
    }
  return p;
}

struct StampSetup {
  Scene scene = bench::torusScene(kSide);
  int32_t centre = 125 * kSide, mirror = (kSide - 125) * kSide; // a = +-pi/4: z mirrored
  std::vector<int32_t> footprint, touched;
  float radius = 0;
  std::filesystem::path file;

  StampSetup() {
    TGeosphera& m = scene.objects[0];
    m.RestVertices = m.Vertices;
    footprint = bench::nearestFootprint(m, {centre, mirror}, kPerHalf, radius);
    file = std::filesystem::temp_directory_path() /
           ("kerovan-bench-stamp-" + std::to_string(::getpid()) + ".bmp");
    std::ofstream(file, std::ios::binary) << encodeBmp(stampPicture());
  }
  ~StampSetup() {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
};

StampSetup& stampSetup() {
  static auto s = std::make_unique<StampSetup>();
  return *s;
}

void BM_StampStep(benchmark::State& state) {
  StampSetup& s = stampSetup();
  StampPictureCache cache;
  const Picture* picture = cache.load(s.file);
  if (!picture) {
    state.SkipWithError("stamp picture not loaded");
    return;
  }
  const TStampGrid grid = sampleStampGrid(*picture, 256, 256);
  TBrushInput in;
  in.Centre = s.centre, in.MirrorCentre = s.mirror, in.Symmetry = true;
  in.Radius = s.radius;
  float strength = 1e-6f;
  for (auto _ : state) {
    if (!cache.load(s.file)) state.SkipWithError("stamp picture lost");
    strength = -strength; // every other step takes the last one back: the footprint stays put
    in.Strength = strength;
    s.touched.clear();
    stampBrushStep(s.scene.objects[0], s.footprint, in, grid, s.touched);
    benchmark::DoNotOptimize(s.touched.data());
  }
  state.counters["footprint"] = double(s.footprint.size());
  state.counters["moved"] = double(s.touched.size());
  state.counters["decodes"] = double(cache.decodes());
}

// The cache's answer for the unchanged file alone.
void BM_StampCacheHit(benchmark::State& state) {
  StampSetup& s = stampSetup();
  StampPictureCache cache;
  cache.load(s.file);
  for (auto _ : state) benchmark::DoNotOptimize(cache.load(s.file));
}

constexpr int32_t kGridW = 672, kGridH = 273;

void BM_HeightmapDisplace(benchmark::State& state) {
  TGeosphera& m = stampSetup().scene.objects[0];
  const TStampGrid grid = sampleStampGrid(stampPicture(), kGridW, kGridH);
  double amount = 1e-6;
  for (auto _ : state) {
    amount = -amount; // every other pass takes most of the last one back
    if (!heightmapDisplace(m, grid, amount).ok) state.SkipWithError("normal pass failed");
    benchmark::ClobberMemory();
  }
}

// Baseline: the normal pass alone.
void BM_AllNormals(benchmark::State& state) {
  TGeosphera& m = stampSetup().scene.objects[0];
  for (auto _ : state) {
    if (allNormals(m)) state.SkipWithError("normal pass failed");
    benchmark::ClobberMemory();
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto repeated = [](benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
  };
  repeated(
      benchmark::RegisterBenchmark("BM_StampStep", BM_StampStep)->Unit(benchmark::kMicrosecond));
  repeated(benchmark::RegisterBenchmark("BM_StampCacheHit", BM_StampCacheHit)
               ->Unit(benchmark::kMicrosecond));
  repeated(benchmark::RegisterBenchmark("BM_HeightmapDisplace", BM_HeightmapDisplace)
               ->Unit(benchmark::kMillisecond)
               ->UseRealTime());
  repeated(benchmark::RegisterBenchmark("BM_AllNormals", BM_AllNormals)
               ->Unit(benchmark::kMillisecond)
               ->UseRealTime());
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("normal pass alone / heightmap displacement", "BM_HeightmapDisplace",
                      "BM_AllNormals");
  benchmark::Shutdown();
  return 0;
}
