// The image render's maps, drawn offscreen at 1280 x 720 on a 2M-triangle torus (1000 x 1000
// vertices), each as the render sequence draws it: the frame twice, then the capture rectangle
// read back.
//   BM_RenderMap/k     one map, k in render order (0 shaded, 1 depth, 2 reflect, 3 mask,
//                      4 shadow, 5 ambient occlusion)
//   BM_ImageRenderAll  the whole sequence: six maps, the colour changes and buffer refills
#include <benchmark/benchmark.h>

#include "bench_mesh.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/headless_context.h"
#include "render/image_render.h"

using namespace kerovan;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kSide = 1000;

struct Setup {
  HeadlessContext context{kWidth, kHeight};
  GlRenderer gl;
  Scene scene = bench::torusScene(kSide);
  DisplaySwitches display;
  TViewCamera camera;
  Setup() {
    if (!context.ready()) return;
    gl.initialize();
    gl.createResources();
    std::array<TTexturePixels, 6> faces;
    for (TTexturePixels& f : faces) {
      f.width = f.height = 256;
      f.channels = 4;
      f.pixels.assign(size_t(256) * 256 * 4, 180);
    }
    gl.setEnvironment(faces);
    gl.recreateAll(scene);
    display.framebuffer = context.framebuffer();
    display.lightWorldFixed = true;
  }
  void setMode(MapKind map, bool on) {
    if (map == kMapDepth) display.depthMap = on;
    if (map == kMapReflect) display.reflection = on;
    if (map == kMapMask) display.mask = on;
    if (map == kMapShadow) display.shadows = on;
  }
  TPicture drawAndCapture() {
    for (int i = 0; i < 2; ++i) gl.drawFrame(scene, camera, display, kWidth, kHeight);
    return GlRenderer::readCapture(kWidth, kHeight);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_RenderMap(benchmark::State& state) {
  Setup& s = setup();
  if (!s.context.ready()) return state.SkipWithError(s.context.error().c_str());
  const MapKind map = static_cast<MapKind>(state.range(0));
  s.setMode(map, true);
  for (auto _ : state) {
    TPicture p = s.drawAndCapture();
    benchmark::DoNotOptimize(p.rgba.data());
  }
  s.setMode(map, false);
  state.SetLabel(kMapHints[map]);
}
BENCHMARK(BM_RenderMap)->DenseRange(0, kMapCount - 1)->Unit(benchmark::kMillisecond);

struct Sequence : MapRenderer {
  Setup& s;
  explicit Sequence(Setup& setup) : s(setup) {}
  void setMode(MapKind map, bool on) override { s.setMode(map, on); }
  void coloursChanged() override { s.gl.recreateAll(s.scene); }
  void drawAndCapture() override {
    TPicture p = s.drawAndCapture();
    benchmark::DoNotOptimize(p.rgba.data());
  }
};

void BM_ImageRenderAll(benchmark::State& state) {
  Setup& s = setup();
  if (!s.context.ready()) return state.SkipWithError(s.context.error().c_str());
  Sequence sequence(s);
  for (auto _ : state) runImageRender(s.scene, sequence);
}
BENCHMARK(BM_ImageRenderAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
