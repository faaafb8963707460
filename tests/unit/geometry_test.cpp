#include <gtest/gtest.h>

#include <cmath>

#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A record holding the given faces over `n` vertices on a unit grid, derived data built.
TGeosphera meshOf(int n, Tfaces faces, int32_t faceKind = kTriangleMesh) {
  TGeosphera r;
  r.VertexCount = n;
  for (int i = 0; i < n; ++i)
    r.Vertices.push_back({float(i % 7), float(i / 7), float((i * 3) % 5)});
  r.Faces = std::move(faces);
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  r.FaceKind = faceKind;
  r.Normals.resize(n), r.Colors.resize(n), r.UV.resize(n), r.VertexState.resize(n);
  r.RestVertices = r.Vertices;
  r.StateSpare.resize(n + 1);
  buildQuadList(r);
  buildCornerTable(r, cornerWidth(r));
  return r;
}

// Closed octahedron, counter-clockwise from outside.
TGeosphera octahedron() {
  TGeosphera r;
  r.Vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  r.VertexCount = 6;
  r.Faces = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
  r.IndexCount = 24;
  return r;
}

} // namespace

TEST(Geometry, FastSquareRootBitForBit) {
  struct Case {
    float in, out;
  };
  for (Case c : {Case{4.0f, 2.0f}, Case{1.0f, 1.0f}, Case{2.0f, 1.5f}, Case{16.0f, 4.0f},
                 Case{0.25f, 0.5f}}) {
    EXPECT_EQ(fastSqrt(c.in), c.out) << c.in;
  }
  EXPECT_EQ(fastDistance({0, 0, 0}, {0, 2, 0}), 2.0f);
  EXPECT_NEAR(fastDistance({0, 0, 0}, {3, 4, 0}), 5.0f, 0.35f);
  EXPECT_FLOAT_EQ(distance({1, 2, 3}, {4, 6, 3}), 5.0f);
}

TEST(Geometry, NormalizeAndTriangleNormal) {
  EXPECT_EQ(normalize({0, 0, 0}), (TGLCoord{0, 0, 0}));
  const TGLCoord n = normalize({3, 0, 4});
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  // Counter-clockwise in the xy plane faces +z; a degenerate triangle gives a zero normal, not NaN.
  const TGLCoord t = triangleNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_NEAR(t.z, 1.0f, 1e-6f);
  EXPECT_EQ(triangleNormal({1, 1, 1}, {1, 1, 1}, {2, 2, 2}), (TGLCoord{0, 0, 0}));
}

TEST(Geometry, CornerWidthAndTable) {
  // Single triangle: width 2, each row one corner then padding.
  TGeosphera one = meshOf(3, {0, 1, 2});
  EXPECT_EQ(cornerWidth(one), 2);
  EXPECT_EQ(one.VertexCorners.width(), 2);
  EXPECT_EQ(one.VertexCorners.at(1, 0), 1u);
  EXPECT_EQ(one.VertexCorners.at(1, 1), CornerTable::kNoCorner);

  // Busiest vertex with 7 triangles gives width 8, whatever the order of the triangles.
  Tfaces fan;
  for (uint32_t k = 0; k < 7; ++k) fan.insert(fan.end(), {0, 1 + k, 1 + (k + 1) % 7});
  Tfaces reversed;
  for (size_t t = fan.size(); t >= 3; t -= 3)
    reversed.insert(reversed.end(), fan.begin() + t - 3, fan.begin() + t);
  for (const auto& faces : {fan, reversed}) {
    TGeosphera r = meshOf(8, faces);
    EXPECT_EQ(cornerWidth(r), 8);
    EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
    auto row = r.VertexCorners.row(0);
    EXPECT_EQ(row.size(), 7u);
    EXPECT_TRUE(std::is_sorted(row.begin(), row.end()));
    EXPECT_EQ(r.VertexCorners.at(0, 7), CornerTable::kNoCorner); // at least one padding cell
  }

  // A narrower width keeps only the first corners of each row.
  TGeosphera r = meshOf(8, fan);
  buildCornerTable(r, 3);
  EXPECT_EQ(std::vector<uint32_t>(r.VertexCorners.row(0).begin(), r.VertexCorners.row(0).end()),
            (std::vector<uint32_t>{0, 3, 6}));

  // No faces: width 0.
  TGeosphera empty = meshOf(3, {});
  EXPECT_EQ(cornerWidth(empty), 0);
}

TEST(Geometry, QuadMeshWidthCountsQuads) {
  // Two quads sharing the edge 1-2; vertex 0 and 2 lie on both diagonals of quad 0.
  TGeosphera q = meshOf(6, {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}, kQuadMesh);
  EXPECT_EQ(q.Quads, (Tfaces{0, 1, 2, 3, 1, 4, 5, 2}));
  EXPECT_EQ(cornerWidth(q), 3); // vertices 1 and 2 are in two quads
  EXPECT_EQ(q.Valence[1], 2);
  EXPECT_EQ(q.VertexCorners.row(2).size(), 3u); // rows list triangle corners: a full row
  EXPECT_TRUE(isConsistent(q)) << checkConsistency(q);
}

TEST(Geometry, ValenceWrapsAndWidthCaps) {
  // Vertex 0 in 300 triangles: the byte wraps to 44, the width stops at 256.
  Tfaces faces;
  for (uint32_t k = 0; k < 300; ++k) faces.insert(faces.end(), {0, 1 + k, 1 + (k + 1) % 300});
  TGeosphera r = meshOf(301, faces);
  EXPECT_EQ(cornerWidth(r), 256);
  EXPECT_EQ(r.Valence[0], 300 % 256);
  EXPECT_EQ(r.VertexCorners.row(0).size(), 256u);
  EXPECT_EQ(r.VertexCorners.row(0).back(), 255u * 3);
  EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
}

TEST(Geometry, CornerTableStaysCompactWithOneBusyVertex) {
  // One vertex of valence 500 among many ordinary ones must not widen every row.
  const uint32_t n = 200000;
  Tfaces faces;
  for (uint32_t k = 0; k < 500; ++k) faces.insert(faces.end(), {0, 1 + k, 1 + (k + 1) % 500});
  for (uint32_t v = 501; v + 2 < n; v += 3) faces.insert(faces.end(), {v, v + 1, v + 2});
  TGeosphera r;
  r.VertexCount = n;
  r.Faces = faces;
  r.IndexCount = static_cast<int32_t>(faces.size());
  const int32_t width = cornerWidth(r);
  EXPECT_EQ(width, 256);
  buildCornerTable(r, width);
  EXPECT_LE(r.VertexCorners.memoryBytes(), 4 * (n + 1) + 4 * faces.size() + 4096);
  EXPECT_EQ(r.VertexCorners.at(n - 1, 255), CornerTable::kNoCorner);
}

// Rows replaced, widened and cut short read as a build of the faces they describe would; a table
// whose rows were cut at its width is never widened (a widened row would read as whole).
TEST(Geometry, CornerTableRowsReplacedWidenedAndCutShort) {
  TGeosphera r = octahedron();
  buildCornerTable(r, cornerWidth(r)); // valence 4: width 5
  CornerTable& t = r.VertexCorners;
  const std::vector<uint32_t> six{0, 3, 6, 9, 12, 15};
  EXPECT_TRUE(t.widen(8));
  EXPECT_EQ(t.width(), 8);
  t.setRow(2, six);
  EXPECT_EQ(t.row(2).size(), 6u) << "a row as wide as the widened table";
  EXPECT_EQ(t.row(1).size(), 4u);
  t.setRow(6, {}); // appended
  EXPECT_EQ(t.rowCount(), 7);
  t.truncate(3);
  EXPECT_EQ(t.rowCount(), 3);
  EXPECT_EQ(t.row(2).size(), 6u);
  t.truncate(0);
  EXPECT_EQ(t.rowCount(), 0) << "no row left";

  TGeosphera cut = octahedron();
  buildCornerTable(cut, 3); // rows of 4 corners cut to 3
  EXPECT_FALSE(cut.VertexCorners.widen(8));
  EXPECT_EQ(cut.VertexCorners.width(), 3);
}

TEST(Geometry, QuadListHoldsTheQuadsOfAQuadMeshOnly) {
  const struct {
    const char* name;
    int32_t kind;
    Tfaces faces, quads;
  } cases[] = {
      {"two quads", kQuadMesh, {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}, {0, 1, 2, 3, 1, 4, 5, 2}},
      {"a quad and an unpaired triangle", kQuadMesh, {0, 1, 2, 0, 2, 3, 1, 4, 2}, {0, 1, 2, 3}},
      {"triangles", kTriangleMesh, {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}, {}},
  };
  for (const auto& c : cases) {
    TGeosphera r = meshOf(6, c.faces, c.kind);
    r.Quads = {7, 7, 7, 7}; // left over from an earlier shape
    buildQuadList(r);
    EXPECT_EQ(r.Quads, c.quads) << c.name;
    if (c.faces.size() % 6 == 0) {
      EXPECT_TRUE(isConsistent(r)) << c.name << checkConsistency(r);
    }
  }
}

TEST(Geometry, AllNormalsOfClosedMeshAndIsolatedVertex) {
  TGeosphera r = octahedron();
  r.Vertices.push_back({5, 5, 5}); // used by no triangle
  r.VertexCount = 7;
  buildCornerTable(r, cornerWidth(r));
  r.Normals.assign(7, TGLCoord{9, 9, 9});
  ASSERT_FALSE(allNormals(r).has_value());
  EXPECT_EQ(r.Normals[6], (TGLCoord{0, 0, 0}));
  for (int v = 0; v < 6; ++v) {
    // On a symmetric octahedron the vertex normal points straight out along the vertex.
    EXPECT_NEAR(r.Normals[v].x, r.Vertices[v].x, 1e-6f) << v;
    EXPECT_NEAR(r.Normals[v].y, r.Vertices[v].y, 1e-6f) << v;
    EXPECT_NEAR(r.Normals[v].z, r.Vertices[v].z, 1e-6f) << v;
  }
}

TEST(Geometry, AllNormalsReportsBadIndices) {
  TGeosphera r = octahedron();
  buildCornerTable(r, cornerWidth(r));
  r.Faces[4] = 99;
  EXPECT_EQ(allNormals(r), std::optional<std::string>("Error in vertex normal creating! Error 94"));
}

TEST(Geometry, TouchedNormalsCountOnlyTrianglesWithAMarkedCorner) {
  TGeosphera r = octahedron();
  buildCornerTable(r, cornerWidth(r));
  ASSERT_FALSE(allNormals(r));
  r.VertexState.assign(6, kVertexFree);
  const TGeosphera before = r;

  // Empty list: nothing changes, zero triangles.
  std::vector<int32_t> touched, changed;
  EXPECT_EQ(touchedNormals(r, touched, &changed).triangles, 0);
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(r.Normals, before.Normals);

  // Move vertex 4 (top) sideways and mark it: its four triangles count.
  r.Vertices[4] = {0.5f, 0, 1};
  r.VertexState[4] = kVertexTouched;
  touched = {4, 5};
  const auto result = touchedNormals(r, touched, &changed);
  EXPECT_EQ(result.triangles, 4); // vertex 5's triangles have no marked corner
  EXPECT_TRUE(touched.empty());
  EXPECT_EQ(changed, (std::vector<int32_t>{4, 5}));
  EXPECT_NE(r.Normals[4], before.Normals[4]);
  EXPECT_EQ(r.Normals[5], before.Normals[5]);
  EXPECT_GT(r.Normals[4].x, 0.0f);
}

TEST(Geometry, Centroid) {
  TGeosphera r = octahedron();
  r.Vertices[0] = {7, 0, 0};
  const TGLCoord c = centroid(r);
  EXPECT_FLOAT_EQ(c.x, 1.0f);
  EXPECT_FLOAT_EQ(c.y, 0.0f);
}

TEST(Scene, ResetAndAppend) {
  Scene scene;
  scene.UndoCounter = 9;
  scene.objects.resize(3);
  scene.CurrentObject = 2;
  resetScene(scene);
  EXPECT_EQ(scene.objects.size(), 1u);
  EXPECT_EQ(scene.UndoCounter, 3);
  EXPECT_EQ(scene.CurrentObject, 0);
  TGeosphera& added = appendObject(scene);
  EXPECT_EQ(scene.CurrentObject, 1);
  EXPECT_EQ(added.ObjectColor, (TObjectColor{122, 122, 122, 178}));
  EXPECT_EQ(added.EditMode, 2);
}

TEST(Scene, ConsistencyCheckFindsBrokenInvariants) {
  TextRead ok = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(ok.result.ok);
  const TGeosphera good = ok.scene.objects[0];
  ASSERT_TRUE(isConsistent(good));
  struct Breakage {
    const char* what;
    void (*apply)(TGeosphera&);
  };
  const Breakage cases[] = {
      {"short normals", [](TGeosphera& r) { r.Normals.pop_back(); }},
      {"state spare", [](TGeosphera& r) { r.StateSpare.pop_back(); }},
      {"index count", [](TGeosphera& r) { r.IndexCount = 4; }},
      {"face index", [](TGeosphera& r) { r.Faces[1] = 3; }},
      {"level", [](TGeosphera& r) { r.Level = 1; }},
      {"corner table",
       [](TGeosphera& r) {
         r.VertexCorners.build(Tfaces{0, 2, 1}, 3, 2);
       }},
  };
  for (const Breakage& b : cases) {
    TGeosphera r = good;
    b.apply(r);
    EXPECT_FALSE(isConsistent(r)) << b.what;
  }
}
