// Dynamic topology: one remeshing step of a moving brush (about 2,000 footprint vertices; split,
// collapse, flip, relax and the normals of the changed region) on 1M- and 4M-vertex tori, and
// the same step with the editor's table and grid upkeep (BM_EditorStep), and the steady state of
// a brush going back and forth over mesh it has already remeshed (BM_SettledStep). Baseline: one
// whole-mesh normal pass. Ratios at the end: 4M/1M for the same step (it should not grow with the
// mesh) and whole-mesh pass / step.
//
// The 4M torus has edges half as long: radius and target are halved with them, so both meshes
// see the same footprint count and the same work per step. The brush moves a quarter of its
// radius round the ring per step, always onto mesh it has not remeshed yet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "sculpt/screen_grid.h"
#include "topology/dyntopo.h"

using namespace kerovan;

namespace {

int sideOf(int millions) {
  return millions == 4 ? 2000 : 1000;
}

struct Stroke {
  Scene scene;
  int side;
  double angle = 0; // the brush centre's place round the ring
  explicit Stroke(int s) : scene(bench::torusScene(s)), side(s) {
    TGeosphera& m = scene.objects[0];
    m.RestVertices = m.Vertices;
    m.StateSpare.assign(m.Vertices.size() + 1, 0);
    m.Normals.resize(m.Vertices.size());
  }
  float scale() const { return 1000.0f / side; }
  float radius() const { return 0.43f * scale(); } // ~2,000 vertices of the torus grid
  float target() const { return 0.015f * scale(); }
  // The next centre on the outer equator and a few seed vertices around it (the region grows
  // from them along the mesh).
  TGLCoord next(std::vector<int32_t>& seeds) {
    angle += 0.25 * radius() / 6.5;
    seeds.clear();
    return at(angle, seeds);
  }
  // The centre at `a` round the ring; its seeds appended.
  TGLCoord at(double a, std::vector<int32_t>& seeds) const {
    const double turn = a / (2 * std::numbers::pi) - std::floor(a / (2 * std::numbers::pi));
    const int i = static_cast<int>(std::lround(turn * side)) % side;
    for (int di = -2; di <= 2; ++di)
      for (int j : {side - 2, side - 1, 0, 1, 2})
        seeds.push_back(((i + di + side) % side) * side + j % side);
    return {float(6.5 * std::cos(a)), 0, float(6.5 * std::sin(a))};
  }
};

std::map<int, std::unique_ptr<Stroke>> strokes;
Stroke& strokeFor(int side) {
  if (!strokes.count(side)) {
    strokes.clear(); // one large mesh at a time
    strokes[side] = std::make_unique<Stroke>(side);
  }
  return *strokes[side];
}

void BM_Step(benchmark::State& state) {
  Stroke& s = strokeFor(sideOf(static_cast<int>(state.range(0))));
  DynamicTopology dyn(s.scene.objects[0]);
  std::vector<int32_t> seeds;
  int64_t splits = 0, collapses = 0;
  for (auto _ : state) {
    const TGLCoord c = s.next(seeds);
    const DynTopoStep step = dyn.refine(seeds, c, s.radius(), s.target());
    splits += step.splits, collapses += step.collapses;
    dyn.clearChanges();
  }
  state.counters["splits"] = benchmark::Counter(double(splits), benchmark::Counter::kAvgIterations);
  state.counters["collapses"] =
      benchmark::Counter(double(collapses), benchmark::Counter::kAvgIterations);
  dyn.finish();
}

// What the editor does per step now: the step, the corner table rows, the lists of changed
// vertices and faces and the screen grid entries of what changed (the buffer upload aside).
void BM_EditorStep(benchmark::State& state) {
  Stroke& s = strokeFor(sideOf(static_cast<int>(state.range(0))));
  TGeosphera& o = s.scene.objects[0];
  const FrameMatrices frame = cameraFrame(TViewCamera{}, 1600, 1000);
  ScreenGrid grid;
  grid.build(o, frame, 1600, 1000);
  DynamicTopology dyn(o);
  std::vector<int32_t> seeds;
  for (auto _ : state) {
    const TGLCoord c = s.next(seeds);
    dyn.clearChanges();
    dyn.refine(seeds, c, s.radius(), s.target());
    dyn.updateCornerTable();
    const std::vector<int32_t> moved = dyn.changedVertices(), faces = dyn.changedFaces(),
                               removed = dyn.removedVertices();
    if (!grid.update(o, frame, 1600, 1000, moved, removed)) state.SkipWithError("grid refused");
    benchmark::DoNotOptimize(faces.data());
  }
  dyn.finish();
}

// A step with the mirror x = 0 (the torus is symmetric in it, its triangles are not, so edges
// are paired where their images exist and refined alone elsewhere): the symmetric refinement of
// both footprints against refining each on its own (BM_TwoSidedStep, what a mirrored step did
// before).
const DynTopoIsometry kMirrorX[] = {{}, {{-1, 0, 0, 0, 1, 0, 0, 0, 1}}};

void BM_MirroredStep(benchmark::State& state) {
  Stroke& s = strokeFor(sideOf(static_cast<int>(state.range(0))));
  DynamicTopology dyn(s.scene.objects[0]);
  std::vector<int32_t> seeds;
  for (auto _ : state) {
    const TGLCoord c = s.next(seeds);
    s.at(std::numbers::pi - s.angle, seeds);
    dyn.refine(seeds, c, s.radius(), s.target(), kMirrorX);
    dyn.clearChanges();
  }
  dyn.finish();
}

void BM_TwoSidedStep(benchmark::State& state) {
  Stroke& s = strokeFor(sideOf(static_cast<int>(state.range(0))));
  DynamicTopology dyn(s.scene.objects[0]);
  std::vector<int32_t> seeds;
  for (auto _ : state) {
    const TGLCoord c = s.next(seeds);
    const TGLCoord m = s.at(std::numbers::pi - s.angle, seeds);
    dyn.refine(seeds, c, s.radius(), s.target());
    dyn.refine(seeds, m, s.radius(), s.target());
    dyn.clearChanges();
  }
  dyn.finish();
}

// The brush going back and forth in small steps (a sixteenth of its radius, as pointer events
// come) along an arc that one pass has already brought to the detail: the steady state of a
// stroke over mesh it has remeshed, where most of the footprint needs no change.
void BM_SettledStep(benchmark::State& state) {
  Stroke& s = strokeFor(sideOf(static_cast<int>(state.range(0))));
  DynamicTopology dyn(s.scene.objects[0]);
  std::vector<int32_t> seeds;
  const double from = s.angle + 1, step = 0.0625 * s.radius() / 6.5;
  const int steps = 64;
  for (int pass = 0; pass < 3; ++pass) // brought to the detail
    for (int k = 0; k <= steps; ++k) {
      seeds.clear();
      const TGLCoord c = s.at(from + step * k, seeds);
      dyn.refine(seeds, c, s.radius(), s.target());
      dyn.clearChanges();
    }
  int64_t splits = 0, collapses = 0, k = 0;
  for (auto _ : state) {
    const int64_t phase = k++ % (2 * steps);
    seeds.clear();
    const TGLCoord c = s.at(from + step * double(phase < steps ? phase : 2 * steps - phase), seeds);
    const DynTopoStep done = dyn.refine(seeds, c, s.radius(), s.target());
    splits += done.splits, collapses += done.collapses;
    dyn.clearChanges();
  }
  state.counters["splits"] = benchmark::Counter(double(splits), benchmark::Counter::kAvgIterations);
  state.counters["collapses"] =
      benchmark::Counter(double(collapses), benchmark::Counter::kAvgIterations);
  dyn.finish();
  s.angle = from + step * steps + 1; // later steps find fresh mesh again
}

// One step as a whole stroke: attach, step, release (the compaction in place).
void BM_StepAndCompact(benchmark::State& state) {
  Stroke& s = strokeFor(sideOf(static_cast<int>(state.range(0))));
  std::vector<int32_t> seeds;
  for (auto _ : state) {
    const TGLCoord c = s.next(seeds);
    DynamicTopology dyn(s.scene.objects[0]);
    dyn.refine(seeds, c, s.radius(), s.target());
    dyn.finish();
  }
}

void BM_WholeMeshNormals(benchmark::State& state) {
  Stroke& s = strokeFor(sideOf(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(allNormals(s.scene.objects[0]));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The step benchmarks: 1M (and 4M) vertices, repeated three times, medians reported.
  const struct Step {
    const char* name;
    void (*run)(benchmark::State&);
    bool fourToo;
    int iterations;
  } steps[] = {{"BM_Step", BM_Step, true, 100},
               {"BM_EditorStep", BM_EditorStep, true, 100},
               {"BM_SettledStep", BM_SettledStep, true, 128},
               {"BM_TwoSidedStep", BM_TwoSidedStep, false, 100},
               {"BM_MirroredStep", BM_MirroredStep, false, 100}};
  for (const Step& step : steps) {
    auto* b = benchmark::RegisterBenchmark(step.name, step.run)->Arg(1);
    if (step.fourToo) b->Arg(4);
    b->Unit(benchmark::kMicrosecond)
        ->Iterations(step.iterations)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("BM_StepAndCompact", BM_StepAndCompact)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
  benchmark::RegisterBenchmark("BM_WholeMeshNormals", BM_WholeMeshNormals)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double one = reporter.seconds("BM_Step/1"), four = reporter.seconds("BM_Step/4");
  if (one > 0 && four > 0) std::printf("%-60s %8.2f\n", "step 4M/1M time ratio", four / one);
  reporter.printRatio("whole-mesh normals (1M) / step", "BM_Step/1", "BM_WholeMeshNormals/1");
  reporter.printRatio("step and compact / step (1M)", "BM_Step/1", "BM_StepAndCompact/1");
  reporter.printRatio("step and compact / editor step (1M)", "BM_EditorStep/1",
                      "BM_StepAndCompact/1");
  reporter.printRatio("editor step 4M / 1M", "BM_EditorStep/1", "BM_EditorStep/4");
  reporter.printRatio("settled step 4M / 1M", "BM_SettledStep/1", "BM_SettledStep/4");
  reporter.printRatio("mirrored step / two one-sided steps (1M)", "BM_TwoSidedStep/1",
                      "BM_MirroredStep/1");
  benchmark::Shutdown();
  return 0;
}
