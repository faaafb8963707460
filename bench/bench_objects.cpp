// One step of the object tools' drags on a 1M-vertex object: the scale step ("Dimension") and the
// rotate step (a ring of the handle, normals included), against a plain loop that multiplies every
// position by a 3x3 matrix (the least any whole-object transform costs). A drag keeps up with the
// display while a step stays well under 16 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "topology/scene_objects.h"

using namespace kerovan;

namespace {

TGeosphera& torus() {
  static Scene scene = bench::torusScene(1000);
  return scene.objects[0];
}

void BM_Baseline_MatrixLoop(benchmark::State& state) {
  TGeosphera& o = torus();
  // A small turn about z: lengths stay, so repeated runs never drift into denormal numbers.
  const float c = std::cos(0.01f), s = std::sin(0.01f);
  const float m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (auto _ : state) {
    for (TGLCoord& p : o.Vertices)
      p = {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
           m[6] * p.x + m[7] * p.y + m[8] * p.z};
    benchmark::DoNotOptimize(o.Vertices.data());
  }
}
BENCHMARK(BM_Baseline_MatrixLoop)->Unit(benchmark::kMillisecond);

void BM_Kerovan_ScaleStep(benchmark::State& state) {
  TGeosphera& o = torus();
  int direction = 1;
  for (auto _ : state) {
    scaleStep(o, direction); // shrink and grow in turn, so the mesh stays the same size
    direction = -direction;
  }
}
BENCHMARK(BM_Kerovan_ScaleStep)->Unit(benchmark::kMillisecond);

void BM_Kerovan_RotateStep(benchmark::State& state) {
  TGeosphera& o = torus();
  for (auto _ : state) benchmark::DoNotOptimize(rotateStep(o, 0, 3, 0));
}
BENCHMARK(BM_Kerovan_RotateStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("scale step vs the plain matrix loop", "BM_Kerovan_ScaleStep",
                      "BM_Baseline_MatrixLoop");
  reporter.printRatio("rotate step (normals included) vs the plain matrix loop",
                      "BM_Kerovan_RotateStep", "BM_Baseline_MatrixLoop");
  benchmark::Shutdown();
  return 0;
}
