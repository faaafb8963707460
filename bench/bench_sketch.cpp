// "Convert Skech" at resolutions 4 and 6 with 2, 50 and 200 spheres, at 10 with 50, and at 6 and 10
// with one sphere grown into a shell of radius 39 (millions of soup vertices): the field, the
// polygonizer, the welds (with quads, corner table and normals) and the whole conversion, each run
// twice side by side: on every core, and in a task arena of one thread, the serial baseline the
// parallel field and polygonizer must beat while giving the same bytes. The whole conversion also
// reports its peak resident memory (the field is (40 r + 1)^3 values of 4 bytes: 17 MB at
// resolution 4, 56 MB at 6, 258 MB at 10; a grid of point records was seven times that). Run it
// under `taskset -c 0-1` or `taskset -c 0-7` for the gain on two or eight cores;
// --benchmark_filter=resolution:10 picks the largest sizes.
//
// The spheres are laid as a drag lays them: mirrored pairs across z = 0 over the blob's surface,
// radii 0.4 to 1.2, none crowded. Object 0 is the shipped blob's metaball (Size 5 at the origin).
// Inputs of each stage are made outside the timed region; the benchmarks of one size share them.
#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

#include "ratio_reporter.h"
#include "scene/scene.h"
#include "topology/sketch.h"

using namespace kerovan;

namespace {

Scene sketchScene(int spheres) {
  Scene scene;
  resetScene(scene);
  scene.objects[0].Size = 5;
  if (spheres == 1) {
    // One sphere of Size 3725 around the blob: a shell of radius 39 that nearly fills the grid,
    // millions of soup vertices for the welds.
    TGeosphera& o = appendObject(scene);
    o.Size = 3725;
    scene.ObjectCount = int32_t(scene.objects.size());
    return scene;
  }
  const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
  for (int k = 0; k < spheres / 2; ++k) {
    // A spiral over the upper half (z > 0) of a sphere of radius 2.8, and its mirror image.
    const double t = (k + 0.5) / (spheres / 2);
    const double z = 2.8 * (0.05 + 0.9 * t), ring = std::sqrt(2.8 * 2.8 - z * z);
    const double a = golden * k;
    const float r = 0.4f + 0.8f * float((k * 7) % 10) / 9;
    for (double side : {1.0, -1.0}) {
      TGeosphera& o = appendObject(scene);
      o.Offset[0] = float(ring * std::cos(a));
      o.Offset[1] = float(ring * std::sin(a));
      o.Offset[2] = float(side * z);
      o.Size = r;
    }
  }
  scene.ObjectCount = int32_t(scene.objects.size());
  scene.CurrentObject = 0;
  return scene;
}

int32_t pointsPerAxis(int resolution) {
  return int32_t(sketchGridCells(float(resolution)) + 1);
}

// The inputs of one size, kept while its benchmarks run (a resolution-10 field is 258 MB).
struct Inputs {
  int resolution = 0, spheres = 0;
  Scene scene;
  std::vector<TMetaBall> balls;
  FieldSamples field;
  TGeosphera soup;
};

Inputs& inputs(const benchmark::State& state) {
  static std::unique_ptr<Inputs> held;
  const int resolution = int(state.range(0)), spheres = int(state.range(1));
  if (!held || held->resolution != resolution || held->spheres != spheres) {
    held.reset();
    held = std::make_unique<Inputs>();
    held->resolution = resolution;
    held->spheres = spheres;
    held->scene = sketchScene(spheres);
    held->balls = sketchMetaballs(held->scene, crowdedSketchObjects(held->scene));
    held->field = sampleSketchMetaballs(pointsPerAxis(resolution), kSketchHalfSize, held->balls);
    sketchSoupRecord(held->field, held->soup);
  }
  return *held;
}

// Runs `body` on every core, or in an arena of one thread.
template <typename F> void run(bool oneThread, F&& body) {
  if (oneThread)
    tbb::task_arena(1).execute(body);
  else
    body();
}

void field(benchmark::State& state, bool oneThread) {
  Inputs& in = inputs(state);
  for (auto _ : state) {
    FieldSamples field;
    run(oneThread, [&] {
      field = sampleSketchMetaballs(pointsPerAxis(in.resolution), kSketchHalfSize, in.balls);
    });
    state.PauseTiming();
    field = FieldSamples{};
    state.ResumeTiming();
  }
  state.counters["metaballs"] = double(in.balls.size());
}

void polygonize(benchmark::State& state, bool oneThread) {
  Inputs& in = inputs(state);
  for (auto _ : state) {
    TGeosphera soup;
    run(oneThread, [&] { sketchSoupRecord(in.field, soup); });
    state.PauseTiming();
    soup = TGeosphera{};
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(in.soup.IndexCount / 3);
}

void welds(benchmark::State& state, bool oneThread) {
  Inputs& in = inputs(state);
  for (auto _ : state) {
    state.PauseTiming();
    TGeosphera mesh = in.soup;
    state.ResumeTiming();
    int32_t pairs = 0;
    run(oneThread, [&] { finishSketchMesh(mesh, pairs); });
    benchmark::DoNotOptimize(pairs);
    state.PauseTiming();
    state.counters["vertices"] = double(mesh.VertexCount);
    mesh = TGeosphera{};
    state.ResumeTiming();
  }
}

// Resident set figures of this process from /proc, in bytes: "VmRSS" now, "VmHWM" the peak since
// the last reset (the lifetime peak where it cannot be reset).
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double statusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) * 1024;
  return 0;
}

// The peak reported is what the conversion adds to the memory in use when it starts (the inputs
// held for the other stages are not counted).
void whole(benchmark::State& state, bool oneThread) {
  Inputs& in = inputs(state);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scene scene = in.scene;
    resetPeak();
    const double before = statusBytes("VmRSS:");
    state.ResumeTiming();
    ConvertResult result;
    // With a progress callback, as the window converts.
    int told = 0;
    run(oneThread,
        [&] { result = convertSketch(scene, float(in.resolution), [&](double) { ++told; }); });
    benchmark::DoNotOptimize(told);
    if (!result.converted) state.SkipWithError("conversion failed");
    state.PauseTiming();
    peak = std::max(peak, statusBytes("VmHWM:") - before);
    scene = Scene{};
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak / (1 << 20);
}

void BM_Field(benchmark::State& s) {
  field(s, false);
}
void BM_Field_OneThread(benchmark::State& s) {
  field(s, true);
}
void BM_Polygonize(benchmark::State& s) {
  polygonize(s, false);
}
void BM_Polygonize_OneThread(benchmark::State& s) {
  polygonize(s, true);
}
void BM_Welds(benchmark::State& s) {
  welds(s, false);
}
void BM_Welds_OneThread(benchmark::State& s) {
  welds(s, true);
}
void BM_Convert(benchmark::State& s) {
  whole(s, false);
}
void BM_Convert_OneThread(benchmark::State& s) {
  whole(s, true);
}

// Resolution and sphere count; 1 sphere is the shell of radius 39.
constexpr std::pair<int, int> kSizes[] = {{4, 2},   {4, 50}, {4, 200}, {6, 2}, {6, 50},
                                          {6, 200}, {6, 1},  {10, 50}, {10, 1}};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Registered size by size, so the inputs of one size are built once for all eight stages.
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> stages[] = {
      {"BM_Field", BM_Field},           {"BM_Field_OneThread", BM_Field_OneThread},
      {"BM_Polygonize", BM_Polygonize}, {"BM_Polygonize_OneThread", BM_Polygonize_OneThread},
      {"BM_Welds", BM_Welds},           {"BM_Welds_OneThread", BM_Welds_OneThread},
      {"BM_Convert", BM_Convert},       {"BM_Convert_OneThread", BM_Convert_OneThread}};
  for (const auto& [r, n] : kSizes)
    for (const auto& [name, fn] : stages)
      benchmark::RegisterBenchmark(name, fn)
          ->ArgNames({"resolution", "spheres"})
          ->Args({r, n})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(3);

  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nspeed-up over one thread (%d threads available):\n",
              tbb::this_task_arena::max_concurrency());
  for (const auto& [r, n] : kSizes) {
    const std::string args = "/resolution:" + std::to_string(r) + "/spheres:" + std::to_string(n);
    for (const char* stage : {"BM_Field", "BM_Polygonize", "BM_Welds", "BM_Convert"}) {
      const std::string label = std::string(stage + 3) + ", resolution " + std::to_string(r) +
                                ", " + std::to_string(n) + " spheres";
      reporter.printRatio(label.c_str(), stage + args, std::string(stage) + "_OneThread" + args);
    }
  }
  benchmark::Shutdown();
  return 0;
}
