// Projection stencil: one projection step on the 1M-vertex torus for a footprint of about 2,000
// vertices (the 1,000 nearest each of a centre and its mirror, merged and sorted as the gather
// hands them over), with a 512 x 512 picture turned, scaled and moved over a 1280 x 800 viewport
// seen from the front; against a vertex-paint step on the same footprint, and against one colour
// of the stencil asked for on its own per footprint vertex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "render/camera.h"
#include "texture/stencil.h"
#include "texture/vertex_paint.h"

using namespace kerovan;

namespace {

constexpr int kSide = 1000;
constexpr size_t kPerHalf = 1000;
constexpr int kViewW = 1280, kViewH = 800;

// A 512 x 512 picture of 4 channels with a pattern in every channel.
TTexturePixels picture512() {
  TTexturePixels t;
  t.width = t.height = 512, t.channels = 4;
  t.pixels.reserve(size_t(512) * 512 * 4);
  for (int32_t row = 0; row < 512; ++row)
    for (int32_t x = 0; x < 512; ++x)
      t.pixels.insert(t.pixels.end(),
                      {uint8_t(x), uint8_t(row), uint8_t((x * 7) ^ (row * 3)), uint8_t(255)});
  return t;
}

struct StencilSetup {
  Scene scene = bench::torusScene(kSide);
  int32_t centre = 125 * kSide, mirror = (kSide - 125) * kSide; // a = +-pi/4: z mirrored
  std::vector<int32_t> footprint, touched;
  float radius = 0;
  TTexturePixels picture = picture512();
  FrameMatrices frame = cameraFrame(TViewCamera{}, kViewW, kViewH);
  TProjectionStencil stencil;

  StencilSetup() {
    TGeosphera& m = scene.objects[0];
    m.RestVertices = m.Vertices;
    footprint = bench::nearestFootprint(m, {centre, mirror}, kPerHalf, radius);
    fitStencilPicture(stencil, picture.width, picture.height);
    stencil.Angle = 30;
    stencil.ScaleFactor[0] = 1.5f, stencil.ScaleFactor[1] = -1.25f;
    stencil.Translation[0] = -40, stencil.Translation[1] = 25;
  }
};

StencilSetup& stencilSetup() {
  static auto s = std::make_unique<StencilSetup>();
  return *s;
}

void BM_ProjectStencilStep(benchmark::State& state) {
  StencilSetup& s = stencilSetup();
  for (auto _ : state) {
    s.touched.clear();
    ProjectStencilStep(s.scene.objects[0], s.footprint, s.centre, s.mirror, true, s.radius,
                       s.stencil, s.picture, s.frame, s.touched);
    benchmark::DoNotOptimize(s.touched.data());
  }
  state.counters["footprint"] = double(s.footprint.size());
  state.counters["painted"] = double(s.touched.size());
}

// Peer: a round-brush vertex-paint step on the same footprint (no projection, no sampling).
void BM_VertexPaintStep(benchmark::State& state) {
  StencilSetup& s = stencilSetup();
  TVertexPaintInput in;
  in.Centre = s.centre, in.MirrorCentre = s.mirror, in.Symmetry = true;
  in.Radius = s.radius;
  in.PaintColor = {0.9f, 0.2f, 0.1f, 0.05f};
  for (auto _ : state) {
    s.touched.clear();
    VertexPaintStep(s.scene.objects[0], s.footprint, in, s.touched);
    benchmark::DoNotOptimize(s.touched.data());
  }
}

// The stencil colour through the public one-point call (inverse worked out per point), at the
// window point of every footprint vertex: what the step saves by working the inverse out once.
void BM_StencilColourPerPoint(benchmark::State& state) {
  StencilSetup& s = stencilSetup();
  const TGeosphera& m = s.scene.objects[0];
  std::vector<std::array<double, 2>> points;
  for (const int32_t v : s.footprint) {
    const auto w = projectToWindow(m.Vertices[size_t(v)], s.frame);
    points.push_back({w[0], w[1]});
  }
  for (auto _ : state) {
    float sum = 0;
    for (const auto& p : points) sum += stencilColourAt(s.stencil, s.picture, p[0], p[1]).r;
    benchmark::DoNotOptimize(sum);
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto repeated = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
  };
  repeated(benchmark::RegisterBenchmark("BM_ProjectStencilStep", BM_ProjectStencilStep));
  repeated(benchmark::RegisterBenchmark("BM_VertexPaintStep", BM_VertexPaintStep));
  repeated(benchmark::RegisterBenchmark("BM_StencilColourPerPoint", BM_StencilColourPerPoint));
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("stencil step / vertex-paint step", "BM_VertexPaintStep",
                      "BM_ProjectStencilStep");
  reporter.printRatio("colour per point / stencil step", "BM_ProjectStencilStep",
                      "BM_StencilColourPerPoint");
  benchmark::Shutdown();
  return 0;
}
