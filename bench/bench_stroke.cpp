// One stroke step (gather + brush + touched normals + dirty list) on 1M- and 4M-vertex tori for
// footprints of about 500, 2,000 and 10,000 vertices, with "Add", "Smooth" and "Grab"; the screen
// grid build; and, as the baseline a step must stay far below, one whole-mesh normal pass.
// Ratios printed at the end: 4M/1M for the same footprint (the step should not grow with the
// mesh) and whole-mesh pass / step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "sculpt/footprint.h"
#include "sculpt/screen_grid.h"
#include "sculpt/stroke.h"

using namespace kerovan;

namespace {

constexpr int kW = 1280, kH = 720;

struct Setup {
  Scene scene;
  FrameMatrices frame = cameraFrame(TViewCamera{}, kW, kH);
  ScreenGrid grid;
  std::vector<int32_t> changed;
  Tvertices pristineVertices, pristineNormals;
  explicit Setup(int side) : scene(bench::torusScene(side)) {
    TGeosphera& m = scene.objects[0];
    m.RestVertices = m.Vertices;
    pristineVertices = m.Vertices;
    pristineNormals = m.Normals;
    grid.build(m, frame, kW, kH);
  }
  // Every case starts from the untouched torus: what an earlier case did to the mesh (a grab
  // pulling the footprint away, say) must not change what this one measures.
  void reset() {
    TGeosphera& m = scene.objects[0];
    m.Vertices = pristineVertices;
    m.RestVertices = pristineVertices;
    m.Normals = pristineNormals;
    scene.TouchedList.clear();
    grid.build(m, frame, kW, kH);
  }
};

Setup& setupFor(int side) {
  static std::map<int, std::unique_ptr<Setup>> cache;
  auto& s = cache[side];
  if (!s) s = std::make_unique<Setup>(side);
  return *s;
}

// Case 1: the 1M-vertex torus (or KEROVAN_BENCH_SIDE's); case 4: the 4M-vertex one.
int sideOf(int millions) {
  return millions == 1 ? bench::largeSide() : 2000;
}

// Radius giving about `count` vertices on the torus of `side` (area per vertex from the grid).
float radiusFor(int side, int count) {
  const double perVertex =
      (2 * std::numbers::pi * 6.5 / side) * (2 * std::numbers::pi * 1.5 / side);
  return static_cast<float>(std::sqrt(count * perVertex / std::numbers::pi));
}

TGatherInput gatherAt(const Setup& s, float radius) {
  TGatherInput in;
  in.HitPoint = s.scene.objects[0].Vertices[0]; // (6.5, 0, 0) faces the front view
  in.MirrorHitPoint = {in.HitPoint.x, in.HitPoint.y, -in.HitPoint.z};
  in.Symmetry = true;
  in.BrushRadius = radius;
  in.BrushRadiusPixels = radius * 1200 / 20;
  const ScreenPoint p = ProjectToScreen(in.HitPoint, s.frame);
  in.HitX = in.MirrorX = roundPixel(p.sx);
  in.HitY = in.MirrorY = roundPixel(p.sy);
  return in;
}

void stepBench(benchmark::State& state, int32_t mode) {
  const int millions = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  Setup& s = setupFor(sideOf(millions));
  s.reset();
  TGeosphera& m = s.scene.objects[0];
  const float radius = radiusFor(sideOf(millions), count);
  const TGatherInput in = gatherAt(s, radius);
  TFootprint f;
  if (mode == kBrushGrab) { // the press gather
    GatherFootprint(in, m, s.grid, f);
    finaliseFootprint(f);
  }
  size_t gathered = 0;
  for (auto _ : state) {
    if (mode != kBrushGrab) {
      GatherFootprint(in, m, s.grid, f);
      finaliseFootprint(f);
      shapingBrushStep(mode, m, f.FootprintList,
                       brushInput(f, true, mode == kBrushSmooth ? 0.2f : 0.0001f, 1, radius),
                       s.scene.TouchedList);
    } else {
      grabBrushStep(m, f.FootprintList, f.NearestVertex, f.MirrorNearestVertex, true, radius,
                    {0, 0.0001f, 0}, {0, 0.0001f, 0}, s.scene.TouchedList);
    }
    s.changed.clear();
    touchedNormals(m, s.scene.TouchedList, &s.changed);
    s.changed.insert(s.changed.end(), f.FootprintList.begin(), f.FootprintList.end());
    gathered = f.FootprintList.size();
    benchmark::DoNotOptimize(s.changed.data());
  }
  state.counters["footprint"] = static_cast<double>(gathered);
}

void BM_BuildScreenGrid(benchmark::State& state) {
  Setup& s = setupFor(sideOf(static_cast<int>(state.range(0))));
  for (auto _ : state) s.grid.build(s.scene.objects[0], s.frame, kW, kH);
}

// The release of a stroke: before, a whole rebuild of the screen grid and the corner table; now
// the moved vertices placed anew in the grid. The "stroke" pushes the vertices under a disc of
// `state.range(1)` pixels along their normals, out and back in turn.
void BM_ReleaseRebuild(benchmark::State& state) {
  Setup& s = setupFor(sideOf(static_cast<int>(state.range(0))));
  TGeosphera& m = s.scene.objects[0];
  for (auto _ : state) {
    s.grid.build(m, s.frame, kW, kH);
    buildCornerTable(m, s.scene.CornerWidth);
  }
}

void BM_ReleaseInPlace(benchmark::State& state) {
  Setup& s = setupFor(sideOf(static_cast<int>(state.range(0))));
  s.reset();
  TGeosphera& m = s.scene.objects[0];
  const int r = static_cast<int>(state.range(1));
  std::vector<int32_t> moved;
  for (int y = kH / 2 - r; y <= kH / 2 + r; ++y)
    for (int x = kW / 2 - r; x <= kW / 2 + r; ++x)
      if ((x - kW / 2) * (x - kW / 2) + (y - kH / 2) * (y - kH / 2) <= r * r)
        for (const int32_t v : s.grid.cell(x, y)) moved.push_back(v);
  float sign = 1;
  for (auto _ : state) {
    state.PauseTiming();
    for (const int32_t v : moved) {
      TGLCoord& p = m.Vertices[static_cast<size_t>(v)];
      const TGLCoord& n = m.Normals[static_cast<size_t>(v)];
      p = {p.x + sign * 0.02f * n.x, p.y + sign * 0.02f * n.y, p.z + sign * 0.02f * n.z};
    }
    sign = -sign;
    state.ResumeTiming();
    if (!s.grid.update(m, s.frame, kW, kH, moved)) state.SkipWithError("grid not updated");
  }
  state.counters["moved"] = static_cast<double>(moved.size());
  s.reset();
}

void BM_WholeMeshNormals(benchmark::State& state) {
  Setup& s = setupFor(sideOf(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(allNormals(s.scene.objects[0]));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::pair<const char*, int32_t> brushes[] = {
      {"Add", kBrushAdd}, {"Smooth", kBrushSmooth}, {"Grab", kBrushGrab}};
  for (auto [name, mode] : brushes)
    benchmark::RegisterBenchmark((std::string("BM_Step") + name).c_str(),
                                 [mode](benchmark::State& st) { stepBench(st, mode); })
        ->ArgsProduct({{1, 4}, {500, 2000, 10000}})
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("BM_BuildScreenGrid", BM_BuildScreenGrid)
      ->Arg(1)
      ->Arg(4)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_ReleaseRebuild", BM_ReleaseRebuild)
      ->Arg(1)
      ->Arg(4)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_ReleaseInPlace", BM_ReleaseInPlace)
      ->ArgsProduct({{1, 4}, {20, 60}})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(20);
  benchmark::RegisterBenchmark("BM_WholeMeshNormals", BM_WholeMeshNormals)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* b : {"Add", "Smooth", "Grab"})
    for (const char* n : {"500", "2000", "10000"}) {
      const std::string one = std::string("BM_Step") + b + "/1/" + n;
      const std::string four = std::string("BM_Step") + b + "/4/" + n;
      const double a = reporter.seconds(one), c = reporter.seconds(four);
      if (a > 0 && c > 0)
        std::printf("%-40s 4M/1M time ratio %6.2f\n", (std::string(b) + " footprint ~" + n).c_str(),
                    c / a);
      reporter.printRatio((std::string("whole-mesh normals (1M) / ") + b + " step ~" + n).c_str(),
                          one, "BM_WholeMeshNormals/1");
    }
  for (const char* size : {"1", "4"})
    for (const char* disc : {"20", "60"})
      reporter.printRatio(
          (std::string("release ") + size + "M, disc " + disc + " px: rebuild / in place").c_str(),
          std::string("BM_ReleaseInPlace/") + size + "/" + disc,
          std::string("BM_ReleaseRebuild/") + size);
  benchmark::Shutdown();
  return 0;
}
