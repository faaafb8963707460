#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <sched.h>
#include <set>
#include <sstream>

#include <tbb/global_control.h>

#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scene/threads.h"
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
const std::vector<TGLCoord> kOctahedronPositions{{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                 {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
const std::vector<uint32_t> kOctahedronFaces{0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4,
                                             2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
Scene octahedron() {
  return readScene(modelText(kOctahedronPositions, kOctahedronFaces));
}

// Cube [-1, 1]^3 as six quads, counter-clockwise seen from outside.
const std::vector<TGLCoord> kCubePositions{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const std::vector<uint32_t> kCubeQuads{0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4,
                                       2, 3, 7, 6, 1, 2, 6, 5, 0, 4, 7, 3};
Scene cube() {
  return readScene(modelText(kCubePositions, kCubeQuads, 4), ReadMode::Obj);
}

// A closed cone of `segments` triangles around its pole, numbered 0 (so every edge at the pole has
// the pole as its smaller index), a ring 1 .. segments and the base centre last. With `quads` the
// side is a fan of quads (pole, ring i, outer i, ring i + 1) reaching an outer ring instead.
Scene cone(uint32_t segments, bool quads = false) {
  std::vector<TGLCoord> p{{0, 2, 0}};
  std::vector<uint32_t> f;
  for (uint32_t i = 0; i < segments; ++i) {
    const double a = 2 * std::numbers::pi * i / segments;
    p.push_back({float(std::cos(a)), 0, float(std::sin(a))});
  }
  auto ring = [&](uint32_t i) { return 1 + i % segments; };
  if (quads) {
    for (uint32_t i = 0; i < segments; ++i) {
      p.push_back({2 * p[ring(i)].x, -1, 2 * p[ring(i)].z});
      f.insert(f.end(), {0, ring(i), segments + 1 + i, ring(i + 1)});
    }
  } else {
    p.push_back({0, 0, 0});
    const uint32_t base = segments + 1;
    for (uint32_t i = 0; i < segments; ++i)
      f.insert(f.end(), {0, ring(i + 1), ring(i), base, ring(i), ring(i + 1)});
  }
  Scene scene = readScene(modelText(p, f, quads ? 4 : 3), quads ? ReadMode::Obj : ReadMode::Met);
  // Colours that differ per vertex, so that a new vertex's colour shows which pair made it.
  TGeosphera& r = scene.current();
  for (size_t v = 0; v < r.Colors.size(); ++v)
    r.Colors[v] = {float(v % 7) / 8, float(v % 5) / 4, float(v % 3) / 2, float(v % 2)};
  return scene;
}

Scene objModel(const char* name) {
  Scene scene;
  EXPECT_TRUE(readModelIntoScene(scene, testdata(std::string("models/") + name), 2, 1.0f).ok);
  return scene;
}

// Every triangle with its own three vertices: no pair is met twice.
Scene triangleSoup(uint32_t triangles) {
  std::vector<TGLCoord> p;
  std::vector<uint32_t> f;
  for (uint32_t t = 0; t < triangles; ++t) {
    p.insert(p.end(), {{float(t), 0, 0}, {float(t) + 1, 0, 0.5f}, {float(t), 1, 0.25f}});
    f.insert(f.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  return readScene(modelText(p, f));
}

// The model with one more vertex, used by no face, inserted at index `at`.
Scene withStrayVertex(std::vector<TGLCoord> positions, std::vector<uint32_t> faces, int corners,
                      uint32_t at) {
  positions.insert(positions.begin() + at, TGLCoord{7, 7, 7});
  for (uint32_t& v : faces) v += v >= at;
  return readScene(modelText(positions, faces, corners),
                   corners == 4 ? ReadMode::Obj : ReadMode::Met);
}

// The split written plainly: a std::map from the vertex pair (smaller index first) to its new
// vertex, filled while the faces are walked in order, and the children in their fixed layout.
struct ReferenceSplit {
  Tfaces faces;
  Tvertices positions;
  TCores colours;
};
ReferenceSplit referenceSplit(const TGeosphera& r) {
  const bool quads = r.FaceKind == kQuadMesh;
  ReferenceSplit out{{}, r.Vertices, r.Colors};
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges;
  auto mid = [&](uint32_t a, uint32_t b) {
    auto [at, inserted] =
        edges.try_emplace({std::min(a, b), std::max(a, b)}, uint32_t(out.positions.size()));
    if (inserted) {
      const TGLCoord p = out.positions[a], q = out.positions[b];
      const TRGBA c = out.colours[a], d = out.colours[b];
      out.positions.push_back({float((double(p.x) + q.x) / 2), float((double(p.y) + q.y) / 2),
                               float((double(p.z) + q.z) / 2)});
      out.colours.push_back({float((double(c.r) + d.r) / 2), float((double(c.g) + d.g) / 2),
                             float((double(c.b) + d.b) / 2), float((double(c.a) + d.a) / 2)});
    }
    return at->second;
  };
  for (size_t k = 0; k < r.Faces.size(); k += quads ? 6 : 3) {
    const uint32_t* f = &r.Faces[k];
    if (!quads) {
      const uint32_t a = f[0], b = f[1], c = f[2];
      const uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      out.faces.insert(out.faces.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    } else {
      const uint32_t A = f[0], B = f[1], C = f[2], D = f[5];
      const uint32_t ab = mid(A, B), bc = mid(B, C), cd = mid(C, D), da = mid(D, A), m = mid(A, C);
      for (const auto& q : {std::array{A, ab, m, da}, std::array{ab, B, bc, m},
                            std::array{m, bc, C, cd}, std::array{da, m, cd, D}})
        out.faces.insert(out.faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }
  }
  return out;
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

TEST(Subdivide, NewVerticesAreNumberedWhereTheirEdgeIsFirstMet) {
  // The split must number and place exactly as the plain std::map reference does.
  struct Case {
    const char* name;
    Scene scene;
    int32_t kind;
  };
  Case cases[] = {
      // Pole 0 is the smaller index of thousands of edges.
      {"cone, pole numbered 0", cone(3000), kTriangleMesh},
      {"cone of quads, pole numbered 0", cone(3000, true), kQuadMesh},
      {"spot", objModel("spot.obj"), kTriangleMesh},
      {"spot as quads", objModel("spot_quadrangulated.obj"), kQuadMesh},
      // Twice as many pairs as a closed mesh of that size: the edge map has to grow.
      {"triangle soup", triangleSoup(400), kTriangleMesh},
  };
  for (Case& c : cases) {
    TGeosphera& r = c.scene.current();
    ASSERT_EQ(r.FaceKind, c.kind) << c.name;
    const ReferenceSplit expected = referenceSplit(r);
    const size_t n = r.Vertices.size();
    EXPECT_EQ(size_t(splitMesh(r)), expected.positions.size() - n) << c.name;
    EXPECT_EQ(size_t(r.VertexCount), expected.positions.size()) << c.name;
    EXPECT_TRUE(r.Faces == expected.faces) << c.name;
    EXPECT_TRUE(r.Vertices == expected.positions) << c.name;
    EXPECT_TRUE(r.Colors == expected.colours) << c.name;
  }
}

TEST(Subdivide, UnusedVerticesAreNotPartOfAnyLevel) {
  // A vertex no face uses is dropped before the split, for either face kind: the level below
  // records the vertices in use, and UnSubdivide comes back to exactly those.
  struct Case {
    const char* name;
    Scene scene;
    Tfaces faces; // of the mesh without the stray vertex
    int32_t coarse, fine;
  };
  Case cases[] = {
      {"cube, stray vertex last", withStrayVertex(kCubePositions, kCubeQuads, 4, 8),
       cube().current().Faces, 8, 8 + 12 + 6},
      {"cube, stray vertex first", withStrayVertex(kCubePositions, kCubeQuads, 4, 0),
       cube().current().Faces, 8, 8 + 12 + 6},
      {"octahedron, stray vertex inside",
       withStrayVertex(kOctahedronPositions, kOctahedronFaces, 3, 3), octahedron().current().Faces,
       6, 6 + 12},
  };
  for (Case& c : cases) {
    TGeosphera& r = c.scene.current();
    ASSERT_EQ(r.VertexCount, c.coarse + 1) << c.name;
    ASSERT_TRUE(SpeedSubdivideClick(c.scene, nullptr, defaults()).changed) << c.name;
    EXPECT_EQ(r.VertexCount, c.fine) << c.name;
    EXPECT_EQ(r.LevelVertexCounts, Tfaces{uint32_t(c.coarse)}) << c.name;
    EXPECT_EQ(checkConsistency(r), "") << c.name;
    EXPECT_TRUE(hasSubdivideLayout(r)) << c.name;

    const LevelResult down = SpeedUnsubdivideClick(c.scene, nullptr, defaults());
    EXPECT_TRUE(down.changed) << c.name;
    EXPECT_EQ(r.Level, 0) << c.name;
    EXPECT_TRUE(r.LevelVertexCounts.empty()) << c.name;
    EXPECT_EQ(r.VertexCount, c.coarse) << c.name;
    EXPECT_EQ(r.Faces, c.faces) << c.name;
    EXPECT_EQ(checkConsistency(r), "") << c.name;
  }
}

namespace {

// FNV-1a over 64-bit words of every array a level change writes, so that any change of a single
// bit in the refined record shows.
struct RecordHash {
  uint64_t h = 1469598103934665603ull;
  void word(uint64_t w) { h = (h ^ w) * 1099511628211ull; }
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    word(size);
    for (size_t i = 0; i < size; i += 8) {
      uint64_t w = 0;
      std::memcpy(&w, p + i, std::min<size_t>(8, size - i));
      word(w);
    }
  }
  template <typename A> void array(const A& a) { bytes(a.data(), a.size() * sizeof(a[0])); }
};

uint64_t hashOf(const TGeosphera& r, int32_t width) {
  RecordHash h;
  h.word(uint64_t(r.VertexCount) << 32 | uint32_t(r.IndexCount));
  h.word(uint64_t(r.FaceKind) << 32 | uint32_t(width));
  h.array(r.Vertices), h.array(r.Normals), h.array(r.Colors), h.array(r.Faces), h.array(r.Quads);
  h.array(r.UV), h.array(r.Valence), h.array(r.VertexState), h.array(r.StateSpare);
  h.array(r.RestVertices);
  h.word(uint64_t(r.VertexCorners.rowCount()) << 32 | uint32_t(r.VertexCorners.width()));
  for (int32_t v = 0; v < r.VertexCorners.rowCount(); ++v) {
    const auto row = r.VertexCorners.row(v);
    h.bytes(row.data(), row.size_bytes());
  }
  return h.h;
}

// A torus of side x side vertices made of quads (or of their triangles), large enough that every
// pass of a level change runs in several ranges.
TGeosphera gridTorus(uint32_t side, bool quads) {
  TGeosphera r;
  for (uint32_t i = 0; i < side; ++i)
    for (uint32_t j = 0; j < side; ++j) {
      const double a = 2 * std::numbers::pi * i / side, b = 2 * std::numbers::pi * j / side;
      // An uneven tube, so that no two vertices share a normal by symmetry.
      const double tube = 0.4 + 0.05 * std::sin(3 * a + 5 * b);
      r.Vertices.push_back({float((1 + tube * std::cos(b)) * std::cos(a)),
                            float(tube * std::sin(b)),
                            float((1 + tube * std::cos(b)) * std::sin(a))});
      r.Colors.push_back({float(i % 7) / 8, float(j % 5) / 4, 0.5f, 1});
    }
  for (uint32_t i = 0; i < side; ++i)
    for (uint32_t j = 0; j < side; ++j) {
      const uint32_t a = i * side + j, b = ((i + 1) % side) * side + j,
                     c = ((i + 1) % side) * side + (j + 1) % side, d = i * side + (j + 1) % side;
      r.Faces.insert(r.Faces.end(), {a, b, c, a, c, d});
    }
  r.FaceKind = quads ? kQuadMesh : kTriangleMesh;
  r.VertexCount = int32_t(r.Vertices.size());
  r.IndexCount = int32_t(r.Faces.size());
  buildQuadList(r);
  return r;
}

} // namespace

TEST(Subdivide, RefinedRecordsKeepTheirBytesWhateverTheThreads) {
  // Hashes of what level changes gave before their passes were reworked for speed: quad meshes
  // with extraordinary vertices, borders and imported UVs, triangle meshes, every mapping kind.
  struct Case {
    const char* name;
    std::function<Scene()> make;
    int levels;
    int32_t mapping;
    uint64_t hash;
  };
  auto model = [](const char* file) { return [file] { return objModel(file); }; };
  auto torus = [](bool quads) {
    return [quads] {
      Scene s;
      s.current() = gridTorus(200, quads);
      return s;
    };
  };
  const Case cases[] = {
      {"spot quads", model("spot_quadrangulated.obj"), 3, kMappingCylindrical,
       0x5ec73b386acbba9cull},
      {"spot control mesh", model("spot_control_mesh.obj"), 3, kMappingSpherical,
       0xc3894f096240abe7ull},
      {"quad cone", [] { return cone(300, true); }, 2, kMappingPlane, 0xe0af3c819ce4622aull},
      {"quad torus", torus(true), 1, kMappingCylindrical, 0xadc22d0c61b4544full},
      {"triangle torus", torus(false), 1, kMappingSpherical, 0xbe5eb84075394e5aull},
      {"bunny", model("stanford-bunny.obj"), 1, kMappingCylindrical, 0x5ef15df42367f09dull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> hashes;
    for (int threads : {0, 1, 3}) {
      std::optional<tbb::global_control> limit;
      if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
      Scene scene = c.make();
      LevelOptions options;
      options.mappingKind = c.mapping;
      for (int level = 0; level < c.levels; ++level)
        ASSERT_TRUE(SpeedSubdivideClick(scene, nullptr, options).level == level + 1);
      hashes.push_back(hashOf(scene.current(), scene.CornerWidth));
    }
#if defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__)
    // The recorded hashes are of the release build (GCC, optimised); another compiler or -O0
    // rounds the normals' sums differently (every other array matches there too).
    EXPECT_EQ(hashes[0], c.hash);
#endif
    EXPECT_EQ(hashes[1], hashes[0]) << "one thread";
    EXPECT_EQ(hashes[2], hashes[0]) << "three threads";
  }
}

TEST(Subdivide, CatmullClarkSmoothingIsTheSameInAnyNumberOfRanges) {
  TGeosphera split = gridTorus(300, true);
  splitMesh(split);
  TGeosphera one = split, several = split;
  catmullClarkSmoothing(one, 1);
  catmullClarkSmoothing(several, 5); // 360,000 vertices: five ranges
  EXPECT_TRUE(one.Vertices == several.Vertices);
  EXPECT_FALSE(one.Vertices == split.Vertices);
}

TEST(Subdivide, UsableThreadsFollowTheAffinityNotTheCoreCount) {
  // sched_setaffinity(0, ...) changes the calling thread only; the test's own thread is restored.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
  EXPECT_EQ(usableThreads(), allowed.size());
  for (size_t count : {size_t(1), size_t(2)}) { // as `taskset -c` would leave them
    if (allowed.size() < count) continue;
    cpu_set_t s;
    CPU_ZERO(&s);
    for (size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &s);
    ASSERT_EQ(sched_setaffinity(0, sizeof s, &s), 0);
    EXPECT_EQ(usableThreads(), count);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}
