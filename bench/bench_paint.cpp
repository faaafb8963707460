// Painting: one vertex-paint step on the 1M-vertex torus for a footprint of about 2,000 vertices
// (the 1,000 nearest each of a centre and its mirror, merged and sorted as the gather hands them
// over), against one pass recolouring the whole mesh; and one 180-pixel stamp on the 672 x 273
// texture canvas followed by the read-back of its pixels, against the read-back alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "texture/texture_canvas.h"
#include "texture/vertex_paint.h"

using namespace kerovan;

namespace {

constexpr int kSide = 1000;
constexpr size_t kPerHalf = 1000;

struct PaintSetup {
  Scene scene = bench::torusScene(kSide);
  int32_t centre = 125 * kSide, mirror = (kSide - 125) * kSide; // a = +-pi/4: z mirrored
  std::vector<int32_t> footprint, touched;
  float radius = 0;

  PaintSetup() {
    TGeosphera& m = scene.objects[0];
    m.RestVertices = m.Vertices;
    footprint = bench::nearestFootprint(m, {centre, mirror}, kPerHalf, radius);
  }
};

PaintSetup& paintSetup() {
  static auto s = std::make_unique<PaintSetup>();
  return *s;
}

void BM_VertexPaintStep(benchmark::State& state) {
  PaintSetup& s = paintSetup();
  TVertexPaintInput in;
  in.Centre = s.centre, in.MirrorCentre = s.mirror, in.Symmetry = true;
  in.Radius = s.radius;
  in.PaintColor = {0.9f, 0.2f, 0.1f, 0.05f};
  in.BrushShape = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    s.touched.clear();
    VertexPaintStep(s.scene.objects[0], s.footprint, in, s.touched);
    benchmark::DoNotOptimize(s.touched.data());
  }
  state.counters["footprint"] = double(s.footprint.size());
  state.counters["painted"] = double(s.touched.size());
}

// Baseline: every vertex's colour rewritten once.
void BM_RecolourWholeMesh(benchmark::State& state) {
  TGeosphera& m = paintSetup().scene.objects[0];
  float shade = 0;
  for (auto _ : state) {
    shade = shade > 0.5f ? 0 : shade + 0.01f;
    std::fill(m.Colors.begin(), m.Colors.end(), TRGBA{shade, 0.5f, 0.5f, 1});
    benchmark::ClobberMemory();
  }
}

constexpr int32_t kCanvasW = 672, kCanvasH = 273;

// A soft round brush picture: 128 x 128, alpha falling from the centre to the rim.
TTexturePixels softBrush() {
  TTexturePixels t;
  t.width = t.height = 128, t.channels = 4;
  for (int32_t row = 0; row < 128; ++row)
    for (int32_t x = 0; x < 128; ++x) {
      const double r = std::hypot(x + 0.5 - 64, row + 0.5 - 64) / 64;
      const uint8_t a = uint8_t(std::lround(255 * std::clamp(1 - r, 0.0, 1.0)));
      t.pixels.insert(t.pixels.end(), {255, 255, 255, a});
    }
  return t;
}

void BM_StampAndReadBack(benchmark::State& state) {
  TextureCanvas canvas(kCanvasW, kCanvasH);
  canvas.colour = {200, 40, 30, 128};
  const TTexturePixels brush = softBrush();
  std::vector<uint8_t> readBack(size_t(kCanvasW) * kCanvasH * 3);
  const bool readsBack = state.range(0) != 0;
  int32_t x = 200;
  for (auto _ : state) {
    x = x >= 470 ? 200 : x + 3; // the stroke moves on
    canvas.stamp(brush, x, kCanvasH / 2, 180);
    if (readsBack) std::memcpy(readBack.data(), canvas.pixels().data(), readBack.size());
    benchmark::DoNotOptimize(readBack.data());
  }
}

// Baseline: the read-back alone.
void BM_ReadBack(benchmark::State& state) {
  const TextureCanvas canvas(kCanvasW, kCanvasH);
  std::vector<uint8_t> readBack(size_t(kCanvasW) * kCanvasH * 3);
  for (auto _ : state) {
    std::memcpy(readBack.data(), canvas.pixels().data(), readBack.size());
    benchmark::DoNotOptimize(readBack.data());
    benchmark::ClobberMemory();
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto repeated = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
  };
  repeated(benchmark::RegisterBenchmark("BM_VertexPaintStep", BM_VertexPaintStep)
               ->ArgName("shape")
               ->Arg(0)
               ->Arg(1)
               ->Arg(3));
  repeated(benchmark::RegisterBenchmark("BM_RecolourWholeMesh", BM_RecolourWholeMesh));
  repeated(benchmark::RegisterBenchmark("BM_StampAndReadBack", BM_StampAndReadBack)
               ->ArgName("readback")
               ->Arg(0)
               ->Arg(1));
  repeated(benchmark::RegisterBenchmark("BM_ReadBack", BM_ReadBack));
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* shape : {"0", "1", "3"})
    reporter.printRatio((std::string("whole-mesh recolour / paint step, shape ") + shape).c_str(),
                        std::string("BM_VertexPaintStep/shape:") + shape, "BM_RecolourWholeMesh");
  reporter.printRatio("read-back alone / stamp 180 + read-back", "BM_StampAndReadBack/readback:1",
                      "BM_ReadBack");
  benchmark::Shutdown();
  return 0;
}
