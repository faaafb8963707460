// Vertex painting on a row of vertices along x at binary-exact distances from the centre's rest
// position, so every weight (1 - d/R with R = 0.5) is exact and the blended colours can be written
// down.
#include <gtest/gtest.h>

#include <string>

#include "texture/vertex_paint.h"

using namespace kerovan;

namespace {

constexpr float kR = 0.5f;
// Footprint order = vertex index. The centre has been dragged off its rest position (the origin)
// to (0, 0.25, 0), so its own distance is 0.25 and every other distance is from the origin.
enum : int32_t { kCentre, kEighth, kQuarter, kThreeEighths, kRim, kFrozen, kOutside };
constexpr int32_t kVertices = 7;

const TRGBA kStart{0.25f, 0.5f, 0.75f, 0.3f};

struct Row {
  TGeosphera mesh;
  std::vector<int32_t> footprint{kCentre, kEighth, kQuarter, kThreeEighths,
                                 kRim,    kFrozen, kOutside};
  std::vector<int32_t> touched;

  Row() {
    mesh.Vertices = {{0, 0.25f, 0}, {0.125f, 0, 0}, {0.25f, 0, 0}, {0.375f, 0, 0},
                     {kR, 0, 0},    {0.125f, 0, 0}, {0.625f, 0, 0}};
    mesh.RestVertices = mesh.Vertices;
    mesh.RestVertices[kCentre] = {0, 0, 0};
    mesh.VertexCount = kVertices;
    mesh.Colors.assign(kVertices, kStart);
    mesh.VertexState = {0, 1, 0, 0, 0, kVertexFrozen, 0};
  }
  TVertexPaintInput input(int32_t shape, TRGBA paint = {1, 0, 0.5f, 0.5f}) const {
    TVertexPaintInput in;
    in.Centre = kCentre;
    in.Symmetry = false;
    in.Radius = kR;
    in.PaintColor = paint;
    in.BrushShape = shape;
    return in;
  }
};

// The colour after blending `paint` into `c` with weight w, `times` times.
TRGBA blended(TRGBA c, const TRGBA& paint, double w, int times = 1) {
  for (int t = 0; t < times; ++t) {
    const double k = paint.a * w;
    c.r = static_cast<float>((1 - k) * c.r + k * paint.r);
    c.g = static_cast<float>((1 - k) * c.g + k * paint.g);
    c.b = static_cast<float>((1 - k) * c.b + k * paint.b);
  }
  return c;
}

} // namespace

TEST(VertexPaint, WeightsOfEachShape) {
  // Weights per footprint position kCentre..kRim; frozen and outside vertices never change.
  struct Case {
    int32_t shape;
    bool paints;
    double w[5];
  };
  const Case cases[] = {
      {0, true, {1, 1, 1, 1, 1}},
      {1, true, {0.5, 0.75, 0.5, 0.25, 0}},
      // Stipple: the odd positions (kEighth, kThreeEighths) are bare but still touched.
      {3, true, {0.5, 0, 0.5, 0, 0}},
      {2, false, {}},
      {4, false, {}},
      {5, false, {}},
      {6, false, {}},
      {7, false, {}},
      {-1, false, {}},
      {8, false, {}},
  };
  const TRGBA paint{1, 0, 0.5f, 0.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.shape));
    Row row;
    VertexPaintStep(row.mesh, row.footprint, row.input(c.shape, paint), row.touched);
    for (int32_t v = kCentre; v <= kRim; ++v)
      EXPECT_EQ(row.mesh.Colors[v], c.paints ? blended(kStart, paint, c.w[v]) : kStart) << v;
    EXPECT_EQ(row.mesh.Colors[kFrozen], kStart);
    EXPECT_EQ(row.mesh.Colors[kOutside], kStart);
    EXPECT_EQ(row.touched,
              c.paints ? std::vector<int32_t>({0, 1, 2, 3, 4}) : std::vector<int32_t>{});
    // Painting never changes shape or vertex states.
    EXPECT_EQ(row.mesh.Vertices, Row().mesh.Vertices);
    EXPECT_EQ(row.mesh.VertexState, Row().mesh.VertexState);
  }
}

TEST(VertexPaint, OpacityEnds) {
  // Alpha 0 leaves every colour as it was (the vertices still count as touched); alpha 1 with the
  // round shape replaces red, green and blue inside the radius and keeps the vertex's own alpha.
  for (const int32_t shape : {0, 1, 3}) {
    Row row;
    VertexPaintStep(row.mesh, row.footprint, row.input(shape, {0.1f, 0.9f, 0.2f, 0}), row.touched);
    for (int32_t v = 0; v < kVertices; ++v) EXPECT_EQ(row.mesh.Colors[v], kStart) << shape;
    EXPECT_EQ(row.touched.size(), 5u);
  }
  Row row;
  VertexPaintStep(row.mesh, row.footprint, row.input(0, {0.1f, 0.9f, 0.2f, 1}), row.touched);
  for (int32_t v = kCentre; v <= kRim; ++v)
    EXPECT_EQ(row.mesh.Colors[v], (TRGBA{0.1f, 0.9f, 0.2f, kStart.a})) << v;
  EXPECT_EQ(row.mesh.Colors[kFrozen], kStart);
  EXPECT_EQ(row.mesh.Colors[kOutside], kStart);
}

TEST(VertexPaint, MirrorHalf) {
  // The mirror centre is kOutside at x = 0.625: its radius reaches kEighth (the rim, d = 0.5)
  // through kOutside itself. kEighth..kRim lie in both radii and are blended twice.
  const TRGBA paint{1, 0, 0.5f, 0.5f};
  struct Case {
    const char* name;
    int32_t centre, mirror;
    bool symmetry;
    int direct, mirrored; // halves that run
  };
  const Case cases[] = {
      {"both halves", kCentre, kOutside, true, 1, 1},
      {"symmetry off", kCentre, kOutside, false, 1, 0},
      {"no mirror centre", kCentre, -1, true, 1, 0},
      {"centre beyond the arrays", 99, kOutside, true, 0, 1},
      {"negative centre", -5, kOutside, true, 0, 1},
      {"mirror beyond the arrays", kCentre, kVertices, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row;
    TVertexPaintInput in = row.input(0, paint);
    in.Centre = c.centre, in.MirrorCentre = c.mirror, in.Symmetry = c.symmetry;
    VertexPaintStep(row.mesh, row.footprint, in, row.touched);
    const bool inDirect[kVertices] = {true, true, true, true, true, false, false};
    const bool inMirror[kVertices] = {false, true, true, true, true, false, true};
    std::vector<int32_t> touched;
    for (int32_t v = 0; v < kVertices && c.direct; ++v)
      if (inDirect[v]) touched.push_back(v);
    for (int32_t v = 0; v < kVertices && c.mirrored; ++v)
      if (inMirror[v]) touched.push_back(v);
    for (int32_t v = 0; v < kVertices; ++v) {
      const int times = c.direct * inDirect[v] + c.mirrored * inMirror[v];
      EXPECT_EQ(row.mesh.Colors[v], blended(kStart, paint, 1, times)) << v;
    }
    EXPECT_EQ(row.touched, touched);
  }
}

TEST(VertexPaint, FootprintEntriesOutsideTheMeshAreSkippedButKeepTheirPosition) {
  // The stipple counts list positions, bad entries included: kQuarter is at an odd position and
  // stays bare, the centre at an even one and is painted.
  Row row;
  row.footprint = {-3, kQuarter, kCentre, 1000};
  VertexPaintStep(row.mesh, row.footprint, row.input(3), row.touched);
  EXPECT_EQ(row.mesh.Colors[kQuarter], kStart);
  EXPECT_EQ(row.mesh.Colors[kCentre], blended(kStart, row.input(3).PaintColor, 0.5));
  EXPECT_EQ(row.touched, (std::vector<int32_t>{kQuarter, kCentre}));
}
