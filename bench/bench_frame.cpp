// Viewport frame time on a 2M-triangle mesh at 1280 x 720, side by side with a bare OpenGL draw of
// the same buffers under the same light; the first upload of the mesh's buffers; a stroke's
// upload by ranges beside one call per vertex (the footprint of a brush: the vertices nearest a
// surface point); and the program's start-up time to its first frame. KEROVAN_BENCH_MODEL names
// a model file to use instead of the torus (a subdivided model numbers its vertices by level,
// which scatters a footprint far more than the torus grid does). Needs a display (run under
// xvfb-run).
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QProcess>
#include <QSurfaceFormat>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "bench_mesh.h"
#include "io/model_reader.h"
#include "ratio_reporter.h"
#include "render/gl/gl_renderer.h"

using namespace kerovan;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

Scene benchScene() {
  if (const char* model = std::getenv("KEROVAN_BENCH_MODEL")) {
    Scene scene;
    if (readModelIntoScene(scene, model, 1, 1.0f).ok) return scene;
    std::fprintf(stderr, "bench_frame: cannot read %s, using the torus\n", model);
  }
  return bench::torusScene(bench::largeSide());
}

// The stroke's footprint: the `count` vertices nearest to vertex `centre`.
std::vector<int32_t> footprint(const TGeosphera& m, int32_t centre, size_t count) {
  TGeosphera copy;
  copy.Vertices = m.Vertices;
  copy.RestVertices = m.Vertices;
  float radius = 0;
  return bench::nearestFootprint(copy, {centre}, std::min(count, m.Vertices.size() - 1), radius);
}

struct GlFixture {
  QOffscreenSurface surface;
  QOpenGLContext context;
  std::unique_ptr<QOpenGLFramebufferObject> fbo;
  Scene scene = benchScene();
  TViewCamera camera;
  GlRenderer renderer;
  GLuint positions = 0, normals = 0, colors = 0, indices = 0;

  GlFixture() {
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    context.setFormat(format);
    context.create();
    surface.setFormat(format);
    surface.create();
    context.makeCurrent(&surface);
    fbo = std::make_unique<QOpenGLFramebufferObject>(kWidth, kHeight,
                                                     QOpenGLFramebufferObject::Depth);
    fbo->bind();
    renderer.initialize();
    renderer.recreateAll(scene);
    // The peer's own copies of the same arrays.
    const TGeosphera& o = scene.objects[0];
    auto make = [](GLenum target, GLuint& name, const void* data, size_t bytes) {
      glGenBuffers(1, &name);
      glBindBuffer(target, name);
      glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    };
    make(GL_ARRAY_BUFFER, positions, o.Vertices.data(), o.Vertices.size() * 12);
    make(GL_ARRAY_BUFFER, normals, o.Normals.data(), o.Normals.size() * 12);
    make(GL_ARRAY_BUFFER, colors, o.Colors.data(), o.Colors.size() * 16);
    make(GL_ELEMENT_ARRAY_BUFFER, indices, o.Faces.data(), o.Faces.size() * 4);
  }

  // The least a viewport must do: clear, camera, light, one indexed draw.
  void bareFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kWidth, kHeight);
    const FrameMatrices f = cameraFrame(camera, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(f.projection.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(lookAtMatrix(camera.Eye, camera.Target, camera.Up).data());
    const float light[4] = {0, 3, 7, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLoadMatrixd(f.modelView.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, normals);
    glNormalPointer(GL_FLOAT, 12, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, positions);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, colors);
    glColorPointer(4, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glDrawElements(GL_TRIANGLES, scene.objects[0].IndexCount, GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
};

// Made at first use and released by main while the application still lives: a surface or context
// outliving it crashes at exit.
std::unique_ptr<GlFixture> theFixture;

GlFixture& fixture() {
  if (!theFixture) theFixture = std::make_unique<GlFixture>();
  return *theFixture;
}

void BM_Kerovan_Frame(benchmark::State& state) {
  GlFixture& f = fixture();
  for (auto _ : state) {
    f.renderer.drawFrame(f.scene, f.camera, DisplaySwitches{}, kWidth, kHeight);
    glFinish();
  }
}

void BM_BareGl_Frame(benchmark::State& state) {
  GlFixture& f = fixture();
  f.renderer.initialize(); // the same light and material state
  for (auto _ : state) {
    f.bareFrame();
    glFinish();
  }
}

// Every buffer of the object made and filled, as after opening a model.
void BM_Kerovan_FirstUpload(benchmark::State& state) {
  GlFixture& f = fixture();
  for (auto _ : state) {
    f.renderer.createObjectBuffers(f.scene, 0);
    glFinish();
  }
  state.counters["vertices"] = f.scene.objects[0].VertexCount;
}

const std::vector<int32_t>& strokeFootprint(size_t count) {
  static std::map<size_t, std::vector<int32_t>> made;
  auto& list = made[count];
  if (list.empty()) {
    const TGeosphera& o = fixture().scene.objects[0];
    list = footprint(o, o.VertexCount / 3, count);
  }
  return list;
}

// One stroke step's upload of the moved vertices (positions and normals), by ranges.
void BM_Kerovan_StrokeUpload(benchmark::State& state) {
  GlFixture& f = fixture();
  const std::vector<int32_t>& moved = strokeFootprint(static_cast<size_t>(state.range(0)));
  size_t ranges = 0;
  for (auto _ : state) {
    ranges = f.renderer.uploadVertices(f.scene, 0, moved);
    glFinish();
  }
  state.counters["ranges"] = static_cast<double>(ranges);
}

// The same upload as one call per vertex and array, the plain way.
void BM_PerVertex_StrokeUpload(benchmark::State& state) {
  GlFixture& f = fixture();
  const std::vector<int32_t>& moved = strokeFootprint(static_cast<size_t>(state.range(0)));
  const TGeosphera& o = f.scene.objects[0];
  for (auto _ : state) {
    for (GLuint buffer : {f.positions, f.normals}) {
      const Tvertices& source = buffer == f.positions ? o.Vertices : o.Normals;
      glBindBuffer(GL_ARRAY_BUFFER, buffer);
      for (int32_t v : moved)
        glBufferSubData(GL_ARRAY_BUFFER, v * 12, 12, &source[static_cast<size_t>(v)]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
  }
}

// From process start to the first frame drawn and saved, without the splash wait.
void BM_Kerovan_StartUp(benchmark::State& state) {
  const QString program = QCoreApplication::applicationDirPath() + "/../bin/kerovan";
  const QString out = QDir::tempPath() + "/kerovan-bench-startup.png";
  for (auto _ : state) {
    QProcess p;
    p.start(program, {"--screenshot", out});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("kerovan failed");
  }
  QFile::remove(out);
}

} // namespace

BENCHMARK(BM_Kerovan_Frame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareGl_Frame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Kerovan_FirstUpload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Kerovan_StrokeUpload)->Unit(benchmark::kMicrosecond)->Arg(2000)->Arg(20000);
BENCHMARK(BM_PerVertex_StrokeUpload)->Unit(benchmark::kMicrosecond)->Arg(2000)->Arg(20000);
BENCHMARK(BM_Kerovan_StartUp)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  kerovan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.printRatio("frame rate, Kerovan / bare GL (target >= 0.9)", "BM_Kerovan_Frame",
                      "BM_BareGl_Frame");
  for (const char* n : {"2000", "20000"})
    reporter.printRatio(
        (std::string("stroke upload of ") + n + " vertices, speed-up of ranges over per vertex")
            .c_str(),
        std::string("BM_Kerovan_StrokeUpload/") + n, std::string("BM_PerVertex_StrokeUpload/") + n);
  std::printf("%-60s %8.3f s (a peer's first upload of 16M vertices: 0.68 s)\n",
              "first upload of every buffer", reporter.seconds("BM_Kerovan_FirstUpload"));
  std::printf("%-60s %8.3f s (target < 0.5 s, including saving the picture)\n",
              "start-up to first frame", reporter.seconds("BM_Kerovan_StartUp"));
  std::fflush(stdout);
  if (theFixture) {
    theFixture->context.makeCurrent(&theFixture->surface);
    theFixture->renderer.release();
    theFixture->fbo.reset();
    theFixture->context.doneCurrent();
    theFixture.reset();
  }
  benchmark::Shutdown();
  return 0;
}
