// The ambient-occlusion bake: the gridded receiver pass against a straight reading of the formula
// bit for bit, the per-vertex areas, and the cases where nothing may darken (or something must).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "../../bench/bench_mesh.h"
#include "render/ambient_occlusion.h"
#include "scene/geometry.h"

using namespace kerovan;

namespace {

const TRGBA kPaint{0.8f, 0.7f, 0.6f, 0.5f};

// Faces, counts, colours and normals for a mesh whose vertices and faces are set.
void finish(TGeosphera& m) {
  m.VertexCount = int32_t(m.Vertices.size());
  m.IndexCount = int32_t(m.Faces.size());
  m.Colors.assign(m.Vertices.size(), kPaint);
  m.VertexState.assign(m.Vertices.size(), 0);
  buildCornerTable(m, cornerWidth(m));
  allNormals(m);
}

// A deterministic value in [-1, 1] from two integers.
float noise(int i, int j) {
  uint32_t h = uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u;
  h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
  return float(h % 20001) / 10000.0f - 1.0f;
}

// A latitude-longitude sphere with the radius pushed in and out by noise: pits and folds that
// shade each other, and areas from tiny (at the poles) to large (around the equator).
TGeosphera crumpledSphere(int rings = 24, int segments = 32) {
  TGeosphera m;
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const double a = std::numbers::pi * i / rings, b = 2 * std::numbers::pi * j / segments;
      const double r = 1 + 0.35 * noise(i, j);
      m.Vertices.push_back({float(r * std::sin(a) * std::cos(b)), float(r * std::cos(a)),
                            float(r * std::sin(a) * std::sin(b))});
    }
  auto at = [&](int i, int j) { return uint32_t(i * segments + (j + segments) % segments); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j)
      m.Faces.insert(m.Faces.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j),
                                     at(i + 1, j + 1), at(i + 1, j)});
  finish(m);
  return m;
}

// The crumpled sphere with every oddity a scanned or edited mesh can carry: isolated vertices
// (one with a normal), a zero-normal vertex inside faces, vertices coincident with others (one
// of them without area), degenerate triangles and a large triangle that reaches far.
TGeosphera oddMesh() {
  TGeosphera m = crumpledSphere(12, 16);
  const uint32_t n = uint32_t(m.Vertices.size());
  m.Vertices.push_back({0.2f, 0.1f, 0}); // n: isolated, normal set below
  m.Vertices.push_back({3, 3, 3});       // n+1: isolated, far away
  m.Vertices.push_back(m.Vertices[40]);  // n+2: coincident with 40, in triangles below
  m.Vertices.push_back(m.Vertices[41]);  // n+3: coincident with 41, isolated (area 0)
  m.Vertices.push_back({-1.5f, -1.5f, 0.5f});
  m.Vertices.push_back({1.5f, -1.5f, 0.5f});
  m.Vertices.push_back({0, -1.5f, -2.5f});      // n+4..n+6: the large triangle under the sphere
  m.Faces.insert(m.Faces.end(), {n + 2, 41, 42, // shares a position with 40
                                 40, 40, 41,    // two equal corners
                                 5, 6, 6, 40, 41, n + 2, n + 6, n + 5, n + 4});
  finish(m);
  m.Normals[n] = {0, 1, 0};
  m.Normals[n + 3] = {0, 0, 1};
  m.Normals[60] = {0, 0, 0};
  return m;
}

// A flat square grid of side x side vertices, spacing 1, in the plane z = 0, facing +z.
TGeosphera flatGrid(int side = 12) {
  TGeosphera m;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) m.Vertices.push_back({float(i), float(j), 0});
  for (int i = 0; i + 1 < side; ++i)
    for (int j = 0; j + 1 < side; ++j) {
      const uint32_t a = uint32_t(i * side + j);
      m.Faces.insert(m.Faces.end(), {a, a + uint32_t(side), a + uint32_t(side) + 1, a,
                                     a + uint32_t(side) + 1, a + 1});
    }
  finish(m);
  m.Normals.assign(m.Vertices.size(), {0, 0, 1});
  return m;
}

// A triangle at height 2 over the grid's middle, facing down onto it.
TGeosphera roof() {
  TGeosphera m;
  m.Vertices = {{5, 5, 2}, {6, 5, 2}, {5, 6, 2}};
  m.Faces = {0, 2, 1};
  finish(m);
  m.Normals.assign(3, {0, 0, -1});
  return m;
}

// `b` appended to `a` as one object, normals kept.
TGeosphera merged(TGeosphera a, const TGeosphera& b) {
  const uint32_t n = uint32_t(a.Vertices.size());
  a.Vertices.insert(a.Vertices.end(), b.Vertices.begin(), b.Vertices.end());
  for (const uint32_t f : b.Faces) a.Faces.push_back(f + n);
  const Tvertices normals = a.Normals;
  finish(a);
  std::copy(normals.begin(), normals.end(), a.Normals.begin());
  std::copy(b.Normals.begin(), b.Normals.end(), a.Normals.begin() + n);
  return a;
}

TGeosphera torus(int side) {
  return std::move(bench::torusScene(side).objects[0]);
}

// The receiver pass read straight from its formula, every receiver against every other vertex in
// index order, in single precision; it shares nothing with the bake. Where the formula gives 0 / 0
// (an emitter of area 0 on the receiver's position) or exp gives NaN, it does what the bake does
// instead: the term adds nothing, the vertex stays lit.
void occlusionByTheFormula(TGeosphera& m, int32_t level) {
  const float pi = std::numbers::pi_v<float>;
  const TElements& discs = m.Elements;
  for (size_t r = 0; r < discs.size(); ++r) {
    const TDisco& receiver = discs[r];
    float sum = 0;
    for (size_t e = 0; e < discs.size(); ++e) {
      const TDisco& emitter = discs[e];
      const TGLCoord& n = emitter.Normal;
      if (e == r || (n.x == 0 && n.y == 0 && n.z == 0)) continue;
      const TGLCoord d{receiver.Position.x - emitter.Position.x,
                       receiver.Position.y - emitter.Position.y,
                       receiver.Position.z - emitter.Position.z};
      const float q = d.x * d.x + d.y * d.y + d.z * d.z;
      if (!(100 * emitter.Area >= q)) continue;
      const float length = std::sqrt(q);
      const TGLCoord v = length == 0 ? d : TGLCoord{d.x / length, d.y / length, d.z / length};
      const float cosE = v.x * n.x + v.y * n.y + v.z * n.z;
      if (cosE < 0) continue;
      const TGLCoord& nr = receiver.Normal;
      const float cosR = -(v.x * nr.x + v.y * nr.y + v.z * nr.z);
      const float term =
          cosE * cosR * emitter.Area * emitter.Weight * float(level) / (emitter.Area + pi * q);
      if (!std::isnan(term)) sum += term;
    }
    const float a = std::exp(-sum);
    m.Elements[r].Accessibility = std::isnan(a) ? 1.0f : std::clamp(a, 0.0f, 1.0f);
  }
}

// Elements built and areas summed: ready for the receiver pass.
TGeosphera prepared(TGeosphera m) {
  aoBuildElements(m);
  aoAccumulateAreas(m, 0, aoTriangleCount(m));
  return m;
}

TGeosphera bakedAlone(const TGeosphera& m, int32_t level) {
  Scene scene;
  scene.objects = {m};
  bakeAmbientOcclusion(scene, level);
  return scene.objects[0];
}

bool sameBits(const TGeosphera& a, const TGeosphera& b) {
  return a.Elements.size() == b.Elements.size() && a.Colors.size() == b.Colors.size() &&
         std::memcmp(a.Elements.data(), b.Elements.data(), a.Elements.size() * sizeof(TDisco)) ==
             0 &&
         std::memcmp(a.Colors.data(), b.Colors.data(), a.Colors.size() * sizeof(TRGBA)) == 0;
}

size_t darkened(const TGeosphera& m) {
  size_t count = 0;
  for (const TDisco& d : m.Elements) count += d.Accessibility < 1;
  return count;
}

} // namespace

TEST(AoReceivers, GridMatchesTheFormulaBitForBit) {
  struct Case {
    const char* name;
    std::function<TGeosphera()> make;
  };
  const std::vector<Case> meshes = {
      {"torus", [] { return torus(40); }},
      {"crumpled sphere", [] { return crumpledSphere(); }},
      {"odd mesh", [] { return oddMesh(); }},
      {"grid under roof", [] { return merged(flatGrid(), roof()); }},
  };
  for (const Case& c : meshes)
    for (const int32_t level : {0, 4, 50}) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      const TGeosphera start = prepared(c.make());
      TGeosphera grid = start, formula = start, pairwise = start;
      AoOcclusion(grid, level).compute(grid, 0, grid.Elements.size());
      aoDarken(grid, 0, grid.Elements.size());
      occlusionByTheFormula(formula, level);
      aoDarken(formula, 0, formula.Elements.size());
      EXPECT_TRUE(sameBits(grid, formula));
      // The benchmark's pairwise peer gives the same.
      aoReceiversReference(pairwise, level, 0, pairwise.Elements.size());
      aoDarken(pairwise, 0, pairwise.Elements.size());
      EXPECT_TRUE(sameBits(pairwise, formula));
      // A bake that darkens nothing would match trivially.
      if (level > 0) {
        EXPECT_GT(darkened(grid), grid.Elements.size() / 20);
      }
      for (const TDisco& d : grid.Elements)
        ASSERT_TRUE(d.Accessibility >= 0 && d.Accessibility <= 1);
    }
}

TEST(AoReceivers, ChunkedPhasesMatchOneRun) {
  const TGeosphera start = torus(40);
  TGeosphera whole = bakedAlone(start, 4);
  for (const size_t chunk : {size_t(1), size_t(777), size_t(800), size_t(1599)}) {
    SCOPED_TRACE(chunk);
    TGeosphera m = start;
    aoBuildElements(m);
    for (size_t t = 0; t < aoTriangleCount(m); t += chunk) aoAccumulateAreas(m, t, t + chunk);
    const AoOcclusion occlusion(m, 4);
    const size_t n = m.Elements.size();
    for (size_t r = 0; r < n; r += chunk * 3) occlusion.compute(m, r, r + chunk * 3);
    for (size_t v = 0; v < n; v += chunk) aoDarken(m, v, v + chunk);
    EXPECT_TRUE(sameBits(m, whole));
  }
  // Ranges past the end are clamped.
  TGeosphera m = prepared(start);
  AoOcclusion(m, 4).compute(m, 0, size_t(-1));
  aoDarken(m, 0, size_t(-1));
  EXPECT_TRUE(sameBits(m, whole));
}

TEST(AoAreas, HeronThirdsPerCorner) {
  TGeosphera m;
  m.Vertices = {{0, 0, 0},
                {3, 0, 0},
                {0, 4, 0}, // a 3-4-5 right triangle: area 6
                {1.546875f, 3.609375f, 2.578125f},
                {0.75f, 1.75f, 1.25f}, // on a line through the origin
                {9, 9, 9}};
  // The collinear triangle (0, 3, 4) rounds to a negative Heron product; then an index past the
  // vertices and an incomplete triangle at the end.
  m.Faces = {0, 1, 2, 0, 3, 4, 0, 1, 7, 1, 2};
  finish(m);
  m.IndexCount = int32_t(m.Faces.size());
  aoBuildElements(m);
  aoAccumulateAreas(m, 0, 100);
  const std::vector<float> expected = {2, 2, 2, 0, 0, 0};
  for (size_t v = 0; v < expected.size(); ++v) {
    EXPECT_EQ(m.Elements[v].Area, expected[v]) << v;
    EXPECT_EQ(m.Elements[v].Weight, 1.0f);
    EXPECT_EQ(m.Elements[v].Position, m.Vertices[v]);
    EXPECT_EQ(m.Elements[v].Normal, m.Normals[v]);
  }
  EXPECT_EQ(aoTriangleCount(m), 3u);
}

TEST(AoAreas, SumToTheSurfaceArea) {
  TGeosphera m = prepared(torus(40));
  double surface = 0, areas = 0;
  for (size_t t = 0; t < aoTriangleCount(m); ++t) {
    const TGLCoord& a = m.Vertices[m.Faces[3 * t]];
    const TGLCoord& b = m.Vertices[m.Faces[3 * t + 1]];
    const TGLCoord& c = m.Vertices[m.Faces[3 * t + 2]];
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double w[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    surface += std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                          u[0] * w[1] - u[1] * w[0]) /
               2;
  }
  for (const TDisco& d : m.Elements) areas += d.Area;
  EXPECT_NEAR(areas, surface, surface * 1e-4);
}

TEST(AoBake, LevelZeroAndFlatSurfacesKeepTheirColours) {
  const TGeosphera t = torus(40);
  EXPECT_EQ(bakedAlone(t, 0).Colors, t.Colors);
  // In a plane every direction between two vertices is perpendicular to the receiver's normal.
  const TGeosphera g = flatGrid();
  const TGeosphera baked = bakedAlone(g, 50);
  EXPECT_EQ(baked.Colors, g.Colors);
  for (const TDisco& d : baked.Elements) EXPECT_EQ(d.Accessibility, 1.0f);
}

// A ring seen from outside: its outer rim curves away from every neighbour and keeps its colour,
// while the rim round the hole, curving towards its neighbours along the ring, darkens. A mesh
// wound inside out bakes the opposite.
TEST(AoBake, TorusDarkensRoundTheHoleNotOnTheOuterRim) {
  constexpr int kSide = 40;
  const TGeosphera t = torus(kSide);
  // Grid vertex (i, j): i round the ring, j round the tube, j = 0 outermost, j = side / 2
  // innermost.
  auto vertex = [](int i, int j) { return size_t(i) * kSide + size_t(j); };
  const TGLCoord& outer = t.Vertices[vertex(0, 0)];
  const TGLCoord& normal = t.Normals[vertex(0, 0)];
  ASSERT_GT(normal.x * outer.x + normal.z * outer.z, 0) << "the torus faces outward";

  const TGeosphera baked = bakedAlone(t, 4);
  for (int i = 0; i < kSide; i += 7) {
    SCOPED_TRACE(i);
    EXPECT_EQ(baked.Elements[vertex(i, 0)].Accessibility, 1.0f);
    EXPECT_EQ(baked.Colors[vertex(i, 0)], t.Colors[vertex(i, 0)]);
    EXPECT_LT(baked.Elements[vertex(i, kSide / 2)].Accessibility, 0.97f);
    EXPECT_LT(baked.Colors[vertex(i, kSide / 2)].r, t.Colors[vertex(i, kSide / 2)].r);
  }
}

TEST(AoBake, IsolatedVertexReceivesButNeverOccludes) {
  // Two units over the grid, facing down onto it: lit by nothing, shaded by the grid below.
  TGeosphera m = flatGrid();
  m.Vertices.push_back({5.5f, 5.5f, 2});
  finish(m);
  const size_t v = m.Vertices.size() - 1;
  m.Normals.assign(v, {0, 0, 1});
  m.Normals.push_back({0, 0, -1});
  const TGeosphera baked = bakedAlone(m, 4);
  EXPECT_EQ(baked.Elements[v].Area, 0.0f);
  EXPECT_LT(baked.Elements[v].Accessibility, 0.9f);
  EXPECT_LT(baked.Colors[v].r, kPaint.r);
  EXPECT_EQ(baked.Colors[v].a, kPaint.a);
  for (size_t i = 0; i < v; ++i) ASSERT_EQ(baked.Colors[i], kPaint) << i;
}

TEST(AoBake, ZeroNormalCastsNothingButIsStillAReceiver) {
  const TGeosphera facing = merged(flatGrid(), roof());
  const size_t first = flatGrid().Vertices.size();
  const TGeosphera lit = bakedAlone(facing, 4);
  // The fixture works: the roof shades the grid under it, and the grid shades the roof.
  EXPECT_LT(lit.Elements[5 * 12 + 5].Accessibility, 1.0f);
  EXPECT_LT(lit.Elements[first].Accessibility, 1.0f);

  TGeosphera blank = facing;
  for (size_t v = first; v < first + 3; ++v) blank.Normals[v] = {0, 0, 0};
  const TGeosphera baked = bakedAlone(blank, 4);
  for (size_t v = 0; v < first; ++v) ASSERT_EQ(baked.Colors[v], kPaint) << v;
  for (size_t v = first; v < first + 3; ++v) {
    EXPECT_EQ(baked.Elements[v].Accessibility, 1.0f); // computed (0 when skipped), unshaded
    EXPECT_EQ(baked.Colors[v], kPaint);
  }
}

TEST(AoBake, ObjectsAreBakedOnTheirOwn) {
  Scene scene;
  scene.objects = {flatGrid(), roof(), crumpledSphere()};
  bakeAmbientOcclusion(scene, 4);
  EXPECT_EQ(scene.objects[0].Colors, flatGrid().Colors); // the roof is another object
  EXPECT_EQ(scene.objects[1].Colors, roof().Colors);
  EXPECT_TRUE(sameBits(scene.objects[2], bakedAlone(crumpledSphere(), 4)));
  EXPECT_GT(darkened(scene.objects[2]), 0u);
}
