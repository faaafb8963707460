#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"
#include "topology/subdivide.h"
#include "topology/unsubdivide.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// Model text of one object: positions, then faces of `corners` corners (1-based in the text).
std::string modelText(const std::vector<TGLCoord>& positions, const std::vector<uint32_t>& faces,
                      int corners = 3) {
  std::ostringstream s;
  for (const TGLCoord& p : positions) s << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  for (size_t i = 0; i < faces.size(); i += corners) {
    s << 'f';
    for (int k = 0; k < corners; ++k) s << ' ' << faces[i + k] + 1;
    s << '\n';
  }
  return s.str();
}

Scene readScene(const std::string& text, ReadMode mode = ReadMode::Met) {
  TextRead r = readText(text, mode);
  EXPECT_TRUE(r.result.ok);
  return std::move(r.scene);
}

// Octahedron: 6 vertices, 12 edges, 8 faces, closed, every vertex of valence 4.
Scene octahedron() {
  return readScene(
      modelText({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5}));
}

// Cube [-1, 1]^3 as six quads, counter-clockwise seen from outside.
Scene cube() {
  return readScene(
      modelText({{-1, -1, -1},
                 {1, -1, -1},
                 {1, 1, -1},
                 {-1, 1, -1},
                 {-1, -1, 1},
                 {1, -1, 1},
                 {1, 1, 1},
                 {-1, 1, 1}},
                {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 1, 2, 6, 5, 0, 4, 7, 3}, 4),
      ReadMode::Obj);
}

size_t edgeCount(const TGeosphera& r) {
  std::set<std::pair<uint32_t, uint32_t>> edges;
  const bool quads = r.FaceKind == kQuadMesh;
  for (size_t f = 0; f < r.Faces.size(); f += quads ? 6 : 3) {
    std::vector<uint32_t> c =
        quads ? std::vector<uint32_t>{r.Faces[f], r.Faces[f + 1], r.Faces[f + 2], r.Faces[f + 5]}
              : std::vector<uint32_t>{r.Faces[f], r.Faces[f + 1], r.Faces[f + 2]};
    for (size_t i = 0; i < c.size(); ++i) {
      const uint32_t a = c[i], b = c[(i + 1) % c.size()];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  return edges.size();
}

LevelOptions defaults() {
  return {};
}

} // namespace

TEST(Subdivide, ClosedTriangleMeshGainsOneVertexPerEdgeAndKeepsItsVertices) {
  for (Scene scene :
       {octahedron(), readScene(modelText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                          {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}))}) {
    TGeosphera& r = scene.current();
    const Tfaces coarse = r.Faces;
    const size_t v = r.VertexCount, e = edgeCount(r), f = coarse.size() / 3;
    std::fill(r.VertexState.begin(), r.VertexState.end(), kVertexFrozen);

    const LevelResult result = SpeedSubdivideClick(scene, nullptr, defaults());
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.level, 1);
    EXPECT_EQ(r.Level, 1);
    EXPECT_EQ(r.LevelVertexCounts, Tfaces{static_cast<uint32_t>(v)});
    EXPECT_EQ(static_cast<size_t>(r.VertexCount), v + e);
    EXPECT_EQ(static_cast<size_t>(r.IndexCount), 4 * 3 * f);
    EXPECT_EQ(checkConsistency(r), "");
    EXPECT_EQ(scene.CornerWidth, cornerWidth(r));
    // Coarse triangle k is the first corners of children 4k .. 4k+2; every new vertex is shared by
    // the six children around its edge (one vertex per shared edge).
    std::map<uint32_t, int> uses;
    for (size_t k = 0; k < f; ++k) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(r.Faces[12 * k + 3 * c], coarse[3 * k + c]);
      for (int i = 0; i < 12; ++i) uses[r.Faces[12 * k + i]]++;
    }
    for (auto [vertex, count] : uses) EXPECT_EQ(count, vertex >= v ? 6 : count) << vertex;
    EXPECT_TRUE(std::all_of(r.VertexState.begin(), r.VertexState.end(),
                            [](uint8_t s) { return s == kVertexFree; }));
    EXPECT_EQ(r.RestVertices, r.Vertices);
  }
}

TEST(Subdivide, SharedEdgeGetsOneVertexNumberedWhereFirstMet) {
  // Two triangles sharing edge 1-2, met as 1-2 in the first and 2-1 in the second.
  Scene scene = readScene("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 3 2 4\n"
                          "cor 1 0 0\ncor 0 1 0\ncor 0 0 1\ncor 1 1 1\n");
  TGeosphera& r = scene.current();
  r.Colors[0].a = 0.2f, r.Colors[1].a = 0.6f;
  EXPECT_EQ(splitMesh(r), 5);
  // Edges in walking order: 0-1 -> 4, 1-2 -> 5, 2-0 -> 6; then 2-1 (is 5), 1-3 -> 7, 3-2 -> 8.
  const Tfaces expected{0, 4, 6, 1, 5, 4, 2, 6, 5, 4, 5, 6, 2, 5, 8, 1, 7, 5, 3, 8, 7, 5, 7, 8};
  EXPECT_EQ(r.Faces, expected);
  EXPECT_EQ(r.VertexCount, 9);
  EXPECT_EQ(r.Vertices[4], (TGLCoord{0.5f, 0, 0}));
  EXPECT_EQ(r.Vertices[5], (TGLCoord{0.5f, 0.5f, 0}));
  EXPECT_EQ(r.Vertices[7], (TGLCoord{1, 0.5f, 0}));
  // Colours are the mean of the edge's ends, alpha included.
  EXPECT_EQ(r.Colors[4], (TRGBA{0.5f, 0.5f, 0, 0.4f}));
  EXPECT_EQ(r.Colors[8], (TRGBA{0.5f, 0.5f, 1, 1}));
}

TEST(Subdivide, LoopWeightsForValenceSixAndThree) {
  // Fans around vertex 0 with dyadic coordinates, so the accumulated points are exact and the
  // expectations do not depend on how the sums are rounded.
  const TGLCoord centre{0.25f, 0.5f, 1.0f};
  const std::vector<TGLCoord> hexagon{{1, 0, 0},       {0.5f, 1, 0.125f}, {-0.5f, 1, 0.25f},
                                      {-1, 0, 0.375f}, {-0.5f, -1, 0.5f}, {0.5f, -1, 0.625f}};
  const std::vector<TGLCoord> triangle{{1, 0, 0}, {-0.5f, 1, 0.25f}, {-0.5f, -1, 0.5f}};
  for (const auto& ring : {hexagon, triangle}) {
    const uint32_t n = static_cast<uint32_t>(ring.size());
    std::vector<TGLCoord> p{centre};
    p.insert(p.end(), ring.begin(), ring.end());
    std::vector<uint32_t> f;
    TGLCoord sum{0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
      f.insert(f.end(), {0u, 1 + i, 1 + (i + 1) % n});
      const TGLCoord &u = ring[i], &w = ring[(i + 1) % n];
      sum.x += 0.25f * centre.x + 0.375f * u.x + 0.375f * w.x;
      sum.y += 0.25f * centre.y + 0.375f * u.y + 0.375f * w.y;
      sum.z += 0.25f * centre.z + 0.375f * u.z + 0.375f * w.z;
    }
    const TGLCoord avg{sum.x / n, sum.y / n, sum.z / n};
    Scene scene = readScene(modelText(p, f));
    TGeosphera& r = scene.current();
    ASSERT_EQ(r.Vertices[0], centre);
    buildCornerTable(r, cornerWidth(r));
    loopSmoothing(r);
    if (n == 6) {
      EXPECT_EQ(r.Vertices[0], avg); // weight 1: exactly the average
    } else {
      // 1.67 - 2.67 * 0.0625; 2 pi / 3 rounded to single has a cosine a hair above -0.5.
      const float w = 1.67f - 2.67f * 0.0625f;
      EXPECT_NEAR(r.Vertices[0].x, centre.x + w * (avg.x - centre.x), 1e-6f);
      EXPECT_NEAR(r.Vertices[0].y, centre.y + w * (avg.y - centre.y), 1e-6f);
      EXPECT_NEAR(r.Vertices[0].z, centre.z + w * (avg.z - centre.z), 1e-6f);
    }
  }
}

TEST(Subdivide, VerticesOnAMirrorPlaneAreSmoothedLikeAllOthers) {
  // The octahedron is symmetric across x = 0: vertices there accumulate exactly 0 in x but must
  // still move in y and z, and stay on the plane.
  Scene scene = octahedron();
  SpeedSubdivideClick(scene, nullptr, defaults());
  const TGeosphera& r = scene.current();
  EXPECT_EQ(r.Vertices[2].x, 0.0f);
  EXPECT_LT(r.Vertices[2].y, 1.0f); // valence 4 pulls the tip inwards
  EXPECT_GT(r.Vertices[2].y, 0.5f);
}

TEST(Subdivide, CatmullClarkCubeMatchesTheClassicResult) {
  Scene scene = cube();
  TGeosphera& r = scene.current();
  ASSERT_EQ(r.FaceKind, kQuadMesh);
  const LevelResult result = SpeedSubdivideClick(scene, nullptr, defaults());
  ASSERT_TRUE(result.changed);
  EXPECT_FALSE(result.snapshotTaken);
  EXPECT_EQ(r.VertexCount, 8 + 12 + 6);
  EXPECT_EQ(r.IndexCount, 6 * 4 * 6);
  EXPECT_EQ(checkConsistency(r), "");
  // Corners move to 5/9, edge points to (3/4, 3/4, 0), face points stay.
  for (int v = 0; v < 8; ++v)
    for (float c : {r.Vertices[v].x, r.Vertices[v].y, r.Vertices[v].z})
      EXPECT_NEAR(std::abs(c), 5.0f / 9.0f, 1e-6f);
  int edgePoints = 0, facePoints = 0;
  for (int v = 8; v < r.VertexCount; ++v) {
    std::vector<float> a{std::abs(r.Vertices[v].x), std::abs(r.Vertices[v].y),
                         std::abs(r.Vertices[v].z)};
    std::sort(a.begin(), a.end());
    if (a[0] == 0 && a[1] == 0 && a[2] == 1) ++facePoints;
    if (a[0] == 0 && a[1] == 0.75f && a[2] == 0.75f) ++edgePoints;
  }
  EXPECT_EQ(edgePoints, 12);
  EXPECT_EQ(facePoints, 6);
}

TEST(Subdivide, QuadLayoutOnAnImportedModelAndLinearPositionsWhileSubtracting) {
  Scene scene;
  ASSERT_TRUE(readModelIntoScene(scene, testdata("models/spot_quadrangulated.obj"), 2, 1.0f).ok);
  TGeosphera& r = scene.current();
  ASSERT_EQ(r.FaceKind, kQuadMesh);
  const Tfaces coarse = r.Faces;
  const Tvertices before = r.Vertices;
  const size_t v = r.VertexCount, e = edgeCount(r), q = coarse.size() / 6;
  LevelOptions options;
  options.subtractBrush = true;
  ASSERT_TRUE(SpeedSubdivideClick(scene, nullptr, options).changed);
  EXPECT_EQ(static_cast<size_t>(r.VertexCount), v + e + q);
  EXPECT_EQ(static_cast<size_t>(r.IndexCount), 24 * q);
  EXPECT_EQ(checkConsistency(r), "");
  EXPECT_TRUE(hasSubdivideLayout(r));
  auto mid = [](const TGLCoord& a, const TGLCoord& b) {
    return TGLCoord{float((double(a.x) + b.x) / 2), float((double(a.y) + b.y) / 2),
                    float((double(a.z) + b.z) / 2)};
  };
  for (size_t k = 0; k < q; ++k) {
    const uint32_t A = coarse[6 * k], B = coarse[6 * k + 1], C = coarse[6 * k + 2],
                   D = coarse[6 * k + 5];
    const uint32_t* f = r.Faces.data() + 24 * k;
    // Children (A, mAB, M, mDA) (mAB, B, mBC, M) (M, mBC, C, mCD) (mDA, M, mCD, D).
    ASSERT_EQ(f[0], A);
    ASSERT_EQ(f[6 + 1], B);
    ASSERT_EQ(f[12 + 2], C);
    ASSERT_EQ(f[18 + 5], D);
    EXPECT_EQ(r.Vertices[f[1]], mid(before[A], before[B]));
    EXPECT_EQ(r.Vertices[f[2]], mid(before[A], before[C])); // the centre: the A-C midpoint
    EXPECT_EQ(r.Vertices[f[5]], mid(before[D], before[A]));
  }
  for (size_t i = 0; i < v; ++i) ASSERT_EQ(r.Vertices[i], before[i]);
}

TEST(Subdivide, TriangleMeshesAreSnapshottedAndGuardsBlockTheCommand) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = octahedron();
  const Tfaces faces = scene.current().Faces;

  LevelOptions placing, switching;
  placing.placingObject = true;
  switching.switchingObject = true;
  for (const LevelOptions& guard : {placing, switching}) {
    const LevelResult blocked = SpeedSubdivideClick(scene, &store, guard);
    EXPECT_FALSE(blocked.changed);
    EXPECT_EQ(blocked.level, 0);
    EXPECT_EQ(scene.current().Faces, faces);
    EXPECT_EQ(scene.current().Level, 0);
  }
  std::vector<int> steps;
  LevelOptions reporting;
  reporting.progress = [&](int step, int total) {
    EXPECT_EQ(total, 5);
    steps.push_back(step);
  };
  const LevelResult result = SpeedSubdivideClick(scene, &store, reporting);
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(result.snapshotTaken);
  EXPECT_EQ(scene.UndoCounter, kUndoFirst + 1);
  // The snapshot holds the coarse mesh.
  ASSERT_EQ(store.undo(scene), SnapshotRead::Restored);
  EXPECT_EQ(scene.current().Faces, faces);
}

TEST(Subdivide, ReducedMeshWithUnusedVerticesSubdividesIntoACompactRecord) {
  // Vertex 1 is used by no face (as a reduction leaves it), with its own UV and state.
  Scene scene = readScene("v 0 0 0\nv 9 9 9\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                          "f 1 4 3\nf 1 3 5\nf 1 5 4\nf 3 4 5\n");
  TGeosphera& r = scene.current();
  ASSERT_TRUE(SpeedSubdivideClick(scene, nullptr, defaults()).changed);
  EXPECT_EQ(r.VertexCount, 4 + 6);
  EXPECT_EQ(checkConsistency(r), "");
  for (const TGLCoord& p : r.Vertices) EXPECT_LT(p.x, 5.0f);
  // UVs were mapped after the compaction: each belongs to its own vertex.
  for (int v = 0; v < r.VertexCount; ++v)
    EXPECT_EQ(r.UV[v], MapVertexUV(kMappingCylindrical, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 1, 1,
                                   r.Vertices[v]));
}

TEST(Subdivide, InconsistentRecordIsRefusedUnchanged) {
  Scene scene = octahedron();
  TGeosphera& r = scene.current();
  r.Faces[4] = 99;
  const LevelResult result = SpeedSubdivideClick(scene, nullptr, defaults());
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(result.messages, (std::vector<Message>{{MessageKind::Warning, kMsgLevelChangeFailed}}));
  EXPECT_EQ(r.Level, 0);
  EXPECT_TRUE(r.LevelVertexCounts.empty());
  EXPECT_EQ(r.IndexCount, 24);
}
