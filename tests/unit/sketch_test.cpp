// Sketch spheres: where a drag puts them, the objects they become, and the conversion of object 0
// and the spheres into one closed mesh (crowded spheres, metaball strengths, the finished record,
// threads, running out of memory).
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <tuple>

#include "failing_allocation.h"
#include "io/model_reader.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"
#include "topology/sketch.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A scene as sketch mode leaves it before any sphere: object 0 is only an Offset and a Size to the
// conversion, so it needs no mesh here.
Scene sketchScene(float baseSize, TGLCoord baseOffset = {}) {
  Scene scene;
  resetScene(scene);
  TGeosphera& base = scene.objects[0];
  base.Name = "principal";
  base.Size = baseSize;
  base.Offset[0] = baseOffset.x;
  base.Offset[1] = baseOffset.y;
  base.Offset[2] = baseOffset.z;
  base.SketchBase = 1;
  scene.ObjectCount = 1;
  return scene;
}

// A sphere object as placement makes it, without its mesh (the conversion never reads it).
void addSphere(Scene& scene, TGLCoord at, float radius) {
  TGeosphera& o = appendObject(scene);
  o.Offset[0] = at.x;
  o.Offset[1] = at.y;
  o.Offset[2] = at.z;
  o.Size = radius;
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
}

// Every directed edge of a used triangle once and its reverse once; no triangle repeats a corner.
bool closedManifold(const TGeosphera& r) {
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t + 2 < r.Faces.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{r.Faces[t + k], r.Faces[t + (k + 1) % 3]}];
  for (const auto& [e, n] : directed)
    if (n != 1 || e.first == e.second || !directed.count({e.second, e.first})) return false;
  return true;
}

int eulerCharacteristic(const TGeosphera& r) {
  const std::set<uint32_t> used(r.Faces.begin(), r.Faces.end());
  return static_cast<int>(used.size()) - static_cast<int>(r.Faces.size() / 2) +
         static_cast<int>(r.Faces.size() / 3);
}

template <typename Array> bool sameBytes(const Array& a, const Array& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Object 0's mesh after a conversion, and the fields that say where it came from.
struct Converted {
  ConvertResult result;
  TGeosphera mesh;
};
Converted convert(Scene scene, float resolution) {
  Converted c;
  c.result = convertSketch(scene, resolution);
  c.mesh = std::move(scene.objects[0]);
  return c;
}

bool sameMesh(const TGeosphera& a, const TGeosphera& b) {
  return sameBytes(a.Vertices, b.Vertices) && sameBytes(a.Faces, b.Faces) &&
         sameBytes(a.Normals, b.Normals);
}

// A diameter-1 octahedron as a model file: small enough to check the placement's scaling by eye.
std::filesystem::path writeUnitOctahedron(const TempDir& dir) {
  const std::filesystem::path path = dir / "sphere.met";
  std::ofstream out(path, std::ios::binary);
  out << "g ball\r\n"
         "v 0.5 0 0\r\nv -0.5 0 0\r\nv 0 0.5 0\r\nv 0 -0.5 0\r\nv 0 0 0.5\r\nv 0 0 -0.5\r\n"
         "f 1 3 5\r\nf 3 2 5\r\nf 2 4 5\r\nf 4 1 5\r\nf 3 1 6\r\nf 2 3 6\r\nf 4 2 6\r\nf 1 4 6\r\n";
  return path;
}

} // namespace

// --- Placement

TEST(SketchPlacement, ReferenceAxisFollowsTheYaw) {
  enum Axis { None, X, Z };
  const struct Case {
    double yaw;
    Axis axis;
  } cases[] = {{90, X},     {45.5, X},   {134.9, X}, {270, X},    {226, X},    {314, X},
               {180, Z},    {135.1, Z},  {224, Z},   {0.5, Z},    {44.9, Z},   {315.5, Z},
               {359.9, Z},  {0, None},   {45, None}, {135, None}, {225, None}, {315, None},
               {360, None}, {-10, None}, {400, None}};
  const TGLCoord vertex{1.5f, -2.0f, 3.25f};
  for (const Case& c : cases) {
    const std::optional<float> reference = sketchReference(vertex, c.yaw);
    ASSERT_EQ(reference.has_value(), c.axis != None) << c.yaw;
    if (reference) {
      EXPECT_EQ(*reference, c.axis == X ? vertex.x : vertex.z) << c.yaw;
    }
  }
}

TEST(SketchPlacement, PairTakesTheReferenceDepthAndMirrorsAcrossZ) {
  const TGLCoord hit{2.0f, 1.0f, 3.0f};
  const struct Case {
    const char* name;
    TGLCoord hit;
    double yaw;
    bool haveReference;
    TGLCoord P;
  } cases[] = {
      {"looking along x: both share the pressed vertex's x", hit, 90, true, {-0.75f, 1, 3}},
      {"looking along z", hit, 180, true, {2, 1, -0.75f}},
      {"on a diagonal nothing is replaced", hit, 45, true, hit},
      {"no vertex at the press", hit, 90, false, hit},
      {"a hit on z = 0 gives a coinciding pair", {2, 1, 0}, 270, true, {-0.75f, 1, 0}},
  };
  for (const Case& c : cases) {
    const std::optional<SketchPair> pair = sketchPair(c.hit, -0.75f, c.yaw, c.haveReference);
    ASSERT_TRUE(pair) << c.name;
    EXPECT_EQ(pair->P, c.P) << c.name;
    EXPECT_EQ(pair->Q, (TGLCoord{c.P.x, c.P.y, -c.P.z})) << c.name;
  }
}

TEST(SketchPlacement, BackgroundHitPlacesNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct Case {
    TGLCoord hit;
    bool placed;
  } cases[] = {{{99.9f, -99.9f, 99.9f}, true}, {{100, 0, 0}, false},   {{0, -100, 0}, false},
               {{0, 0, 250}, false},           {{0, 0, -1e9f}, false}, {{nan, 0, 0}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(sketchPair(c.hit, 0, 90, true).has_value(), c.placed)
        << c.hit.x << " " << c.hit.y << " " << c.hit.z;
}

TEST(SketchPlacement, SphereObjectCarriesItsFieldsAndTheModelAtTwiceTheRadius) {
  TempDir dir;
  const std::filesystem::path model = writeUnitOctahedron(dir);
  Scene scene = sketchScene(5);
  scene.objects[0].Name = "principal";
  for (int n = 1; n <= 2; ++n) {
    const float size = 3.0f * n; // what the drag passes: twice the brush radius
    const SketchSphereResult placed = placeSketchSphere(scene, model, {1, -2, 0.5f * n}, size);
    ASSERT_EQ(placed.index, n);
    EXPECT_TRUE(placed.modelRead);
    EXPECT_TRUE(placed.messages.empty());
    EXPECT_EQ(scene.CurrentObject, n);
    EXPECT_EQ(scene.ObjectCount, n + 1);
    ASSERT_EQ(scene.objects.size(), size_t(n + 1));
    const TGeosphera& o = scene.objects[static_cast<size_t>(n)];
    EXPECT_EQ(o.Name, "Sphere" + std::to_string(n));
    EXPECT_EQ(o.FaceKind, kTriangleMesh);
    EXPECT_EQ((TGLCoord{o.Offset[0], o.Offset[1], o.Offset[2]}), (TGLCoord{1, -2, 0.5f * n}));
    EXPECT_EQ(o.Center, (TGLCoord{0, 0, 0}));
    EXPECT_EQ((TGLCoord{o.Scale[0], o.Scale[1], o.Scale[2]}), (TGLCoord{1, 1, 1}));
    EXPECT_EQ(o.ObjectColor, (TObjectColor{122, 122, 122, 178}));
    EXPECT_EQ(o.TextureId, 7);
    EXPECT_EQ(o.Size, size / 2);
    EXPECT_EQ(o.EditMode, 2);
    EXPECT_EQ(o.Visible, 1);
    // The diameter-1 model scaled by `size`: radius Size around the object's own origin.
    ASSERT_EQ(o.VertexCount, 6);
    EXPECT_EQ(o.Vertices[0], (TGLCoord{size / 2, 0, 0}));
    EXPECT_EQ(o.Vertices[5], (TGLCoord{0, 0, -size / 2}));
    EXPECT_TRUE(isConsistent(o)) << checkConsistency(o);
  }
  EXPECT_EQ(scene.objects[0].Name, "principal");
}

TEST(SketchPlacement, FailedModelReadKeepsTheSphereForTheConversion) {
  Scene scene = sketchScene(5);
  const SketchSphereResult placed =
      placeSketchSphere(scene, "/nonexistent/basegeosphere1.met", {0, 4, 0}, 4);
  ASSERT_EQ(placed.index, 1);
  EXPECT_FALSE(placed.modelRead);
  ASSERT_EQ(placed.messages.size(), 1u);
  EXPECT_EQ(placed.messages[0].text, kMsgFailedToLoadModel);
  const TGeosphera& o = scene.objects[1];
  EXPECT_EQ(o.Name, "Sphere1");
  EXPECT_EQ(o.Offset[1], 4);
  EXPECT_EQ(o.Size, 2);
  EXPECT_EQ(o.VertexCount, 0);
  EXPECT_TRUE(isConsistent(o)) << checkConsistency(o);
  EXPECT_EQ(scene.ObjectCount, 2);

  const ConvertResult converted = convertSketch(scene, 1);
  EXPECT_TRUE(converted.converted);
  EXPECT_EQ(converted.metaballs, 2);
}

// --- Conversion

TEST(SketchConvert, SingleMetaballIsClosedSphereOfRadiusFourthRootOfR) {
  const struct Case {
    float size;
    TGLCoord offset;
    float resolution;
  } cases[] = {{5, {0, 0, 0}, 4}, {60, {1.3f, -0.7f, 2.1f}, 4}, {20, {-3, 2, 0}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Converted out = convert(sketchScene(c.size, c.offset), c.resolution);
    ASSERT_TRUE(out.result.converted);
    EXPECT_EQ(out.result.metaballs, 1);
    const TGeosphera& r = out.mesh;
    ASSERT_GT(r.IndexCount, 300);
    EXPECT_TRUE(closedManifold(r));
    EXPECT_EQ(eulerCharacteristic(r), 2);
    EXPECT_GT(signedVolume(r), 0);
    const double radius = std::pow(9.0 * c.size, 0.25);
    const std::set<uint32_t> used(r.Faces.begin(), r.Faces.end());
    for (uint32_t v : used) {
      const TGLCoord& p = r.Vertices[v];
      const TGLCoord d{p.x - c.offset.x, p.y - c.offset.y, p.z - c.offset.z};
      // Linear interpolation of the steep field along cube edges puts vertices up to about 2 %
      // of the radius outside the true sphere at these cell sizes.
      ASSERT_NEAR(std::sqrt(dotDouble(d, d)), radius, 0.025 * radius) << v;
      ASSERT_GT(dotDouble(r.Normals[v], d), 0) << "normal of vertex " << v << " points inwards";
    }
  }
}

TEST(SketchConvert, SphereCentredOnAGridPointStaysClosed) {
  // The field is infinite on the centre; the edges from there to the outside must still give
  // finite vertices that weld shut. (4, 0, 0) is a grid point at every resolution.
  for (float resolution : {1.0f, 2.0f, 4.0f}) {
    SCOPED_TRACE(resolution);
    Scene scene = sketchScene(5);
    addSphere(scene, {4, 0, 0}, 1.5f);
    addSphere(scene, {0, -4, 0}, 0); // a sphere of size 0 adds nothing, even on its centre
    ASSERT_TRUE(convertSketch(scene, resolution).converted);
    const TGeosphera& r = scene.objects[0];
    for (uint32_t v : r.Faces)
      ASSERT_TRUE(std::isfinite(r.Vertices[v].x + r.Vertices[v].y + r.Vertices[v].z)) << v;
    EXPECT_TRUE(closedManifold(r));
    EXPECT_GT(std::max_element(r.Vertices.begin(), r.Vertices.end(),
                               [](const TGLCoord& a, const TGLCoord& b) { return a.x < b.x; })
                  ->x,
              4.0f); // the sphere pokes out of the blob
  }
}

TEST(SketchConvert, SurfacesFarFromTheOriginAreWeldedShut) {
  // Neighbouring cubes interpolate a shared edge from opposite ends, and the two results differ
  // in the last bits of the coordinate. From 16 on one float step exceeds 1e-6, so the seams
  // there only close under a tolerance that grows with the coordinates.
  const struct Case {
    const char* name;
    float baseSize;
    std::vector<std::pair<TGLCoord, float>> spheres; // centre, Size
    int components;                                  // closed spheres apart from each other
  } cases[] = {
      {"a sphere reaching x = 20", 5, {{{17, 0, 3}, 4}}, 2},
      {"a sphere of size 7450 (Size 3725) around the blob, radius 39", 5, {{{0, 0, 0}, 3725}}, 1},
      {"spheres towards the grid's corner", 5, {{{30, 31, -29}, 5}, {{-33, -30, 28}, 5}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = sketchScene(c.baseSize);
    for (const auto& [at, size] : c.spheres) addSphere(scene, at, size);
    const Converted out = convert(scene, 6);
    ASSERT_TRUE(out.result.converted);
    EXPECT_TRUE(closedManifold(out.mesh));
    EXPECT_EQ(eulerCharacteristic(out.mesh), 2 * c.components);
  }
}

TEST(SketchConvert, CrowdedSpheresDropOutBeforeTheField) {
  const struct Case {
    const char* name;
    std::vector<TGLCoord> spheres; // objects 1, 2, ...
    std::vector<int32_t> crowded;
  } cases[] = {
      {"0.2 apart: the higher index goes", {{3, 0, 0}, {3.2f, 0, 0}}, {2}},
      {"the same place: both stay", {{3, 0, 0}, {3, 0, 0}}, {}},
      {"a mirrored pair on z = 0 coincides and stays", {{3, 1, 0}, {3, 1, -0.0f}}, {}},
      {"0.29 apart", {{3, 0, 0}, {3, 0.29f, 0}}, {2}},
      {"just over 0.3 apart", {{3, 0, 0}, {3, 0, 0.3001f}}, {}},
      {"a dropped sphere no longer crowds others", {{3, 0, 0}, {3.2f, 0, 0}, {3.4f, 0, 0}}, {2}},
      {"close to object 0, which always stays", {{0.1f, 0.1f, 0}, {4, 0, 0}, {4, 0.1f, 0}}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = sketchScene(5);
    for (const TGLCoord& at : c.spheres) addSphere(scene, at, 1.5f);
    EXPECT_EQ(crowdedSketchObjects(scene), c.crowded);

    // The conversion equals that of a scene which never had the crowded spheres.
    Scene without = sketchScene(5);
    for (size_t i = 0; i < c.spheres.size(); ++i)
      if (std::find(c.crowded.begin(), c.crowded.end(), int32_t(i + 1)) == c.crowded.end())
        addSphere(without, c.spheres[i], 1.5f);
    const Converted got = convert(scene, 2), expected = convert(without, 2);
    ASSERT_TRUE(got.result.converted);
    EXPECT_EQ(got.result.crowded, int32_t(c.crowded.size()));
    EXPECT_EQ(got.result.metaballs, int32_t(1 + c.spheres.size() - c.crowded.size()));
    EXPECT_TRUE(sameMesh(got.mesh, expected.mesh));
  }
}

TEST(SketchConvert, MetaballStrengthsAndCoincidentSpheresBothContribute) {
  Scene scene = sketchScene(5, {0.5f, 0, 0});
  addSphere(scene, {4, 0, 0}, 3);
  addSphere(scene, {4, 0, 0}, 3);
  const std::vector<TMetaBall> balls = sketchMetaballs(scene, {});
  ASSERT_EQ(balls.size(), 3u);
  EXPECT_EQ(balls[0].R, 45.0f); // 9 x Size for object 0
  EXPECT_EQ(balls[0].x, 0.5f);
  EXPECT_EQ(balls[1].R, 1.5f); // Size^2 / 6 for a sphere
  EXPECT_EQ(balls[2].R, 1.5f);
  EXPECT_EQ(balls[2].x, 4.0f);

  // The twin adds its field: the surface around the spheres swells.
  Scene single = sketchScene(5, {0.5f, 0, 0});
  addSphere(single, {4, 0, 0}, 3);
  EXPECT_GT(signedVolume(convert(scene, 2).mesh), signedVolume(convert(single, 2).mesh) + 0.5);
}

TEST(SketchConvert, LeavesOneObjectWithAFreshGreyMesh) {
  Scene scene = sketchScene(5, {0, 0.25f, 0});
  TGeosphera& base = scene.objects[0];
  base.FileName = "basegeosphere.met";
  base.ObjectColor = {10, 20, 30, 40};
  base.Visible = 0;
  base.Level = 2;
  base.LevelVertexCounts = {12, 42};
  base.FaceKind = kQuadMesh;
  for (float x : {-3.5f, 3.5f, 3.6f, 0.0f}) addSphere(scene, {x, 1, 0.5f}, 2);
  scene.objects[2].Visible = 0; // hidden spheres still melt in
  scene.TouchedList = {1, 2, 3};
  scene.FootprintList = {4, 5};
  scene.CurrentObject = 3;

  const ConvertResult result = convertSketch(scene, 2);
  ASSERT_TRUE(result.converted);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(result.crowded, 1);
  EXPECT_EQ(result.metaballs, 4);
  ASSERT_EQ(scene.objects.size(), 1u);
  EXPECT_EQ(scene.ObjectCount, 1);
  EXPECT_EQ(scene.CurrentObject, 0);
  EXPECT_TRUE(scene.TouchedList.empty());
  EXPECT_TRUE(scene.FootprintList.empty());

  const TGeosphera& r = scene.objects[0];
  EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
  EXPECT_EQ(scene.CornerWidth, r.VertexCorners.width());
  EXPECT_EQ(r.FaceKind, kTriangleMesh);
  EXPECT_EQ(r.Level, 0);
  EXPECT_EQ(r.Visible, 1);
  // Object 0 keeps what places and names it.
  EXPECT_EQ(r.Name, "principal");
  EXPECT_EQ(r.FileName, "basegeosphere.met");
  EXPECT_EQ(r.Size, 5);
  EXPECT_EQ(r.Offset[1], 0.25f);
  EXPECT_EQ(r.ObjectColor, (TObjectColor{10, 20, 30, 40}));
  EXPECT_EQ(r.SketchBase, 1);
  // The mesh: closed, grey, without UVs, normals of unit length on every used vertex.
  EXPECT_TRUE(closedManifold(r));
  const std::set<uint32_t> used(r.Faces.begin(), r.Faces.end());
  for (int32_t v = 0; v < r.VertexCount; ++v) {
    ASSERT_EQ(r.Colors[v], (TRGBA{0.5f, 0.5f, 0.5f, 1.0f})) << v;
    ASSERT_EQ(r.UV[v], (TGLUV{0, 0})) << v;
    ASSERT_EQ(r.RestVertices[v], r.Vertices[v]) << v;
    ASSERT_EQ(r.VertexState[v], kVertexFree) << v;
    if (used.count(uint32_t(v))) {
      ASSERT_NEAR(std::sqrt(dotDouble(r.Normals[v], r.Normals[v])), 1.0, 1e-5) << v;
    }
  }
  // Welding leaves no two used vertices at one place.
  std::set<std::tuple<float, float, float>> places;
  for (uint32_t v : used) places.insert({r.Vertices[v].x, r.Vertices[v].y, r.Vertices[v].z});
  EXPECT_EQ(places.size(), used.size());
}

TEST(SketchConvert, ParallelRunGivesTheBytesOfASerialFullGridRun) {
  Scene scene = sketchScene(5, {0, 0, 0});
  const TGLCoord spheres[] = {{3, 1, 1}, {3, 1, -1}, {-2.5f, -2, 0.3f}, {0.7f, 3.1f, -2.2f}};
  for (const TGLCoord& at : spheres) addSphere(scene, at, 1.8f);
  addSphere(scene, {1, 0, 0}, 980); // a shell of radius 20: a soup of many work blocks
  const Converted parallel = convert(scene, 4);
  Converted serial;
  tbb::task_arena(1).execute([&] { serial = convert(scene, 4); });
  ASSERT_TRUE(parallel.result.converted && serial.result.converted);
  ASSERT_GT(parallel.mesh.IndexCount, 150000);
  EXPECT_TRUE(sameMesh(parallel.mesh, serial.mesh));
  EXPECT_EQ(parallel.result.weldedPairs, serial.result.weldedPairs);

  // The conversion keeps only the field's values; a grid of full point records, evaluated and
  // polygonized on one thread, gives the same mesh.
  TGeosphera full;
  int32_t pairs = 0;
  tbb::task_arena(1).execute([&] {
    FieldGrid grid = buildSketchGrid(int32_t(sketchGridCells(4) + 1), kSketchHalfSize);
    evaluateMetaballs(grid, sketchMetaballs(scene, crowdedSketchObjects(scene)));
    sketchSoupRecord(grid, full);
    finishSketchMesh(full, pairs);
  });
  EXPECT_TRUE(sameMesh(parallel.mesh, full));
  EXPECT_EQ(parallel.result.weldedPairs, pairs);
}

TEST(SketchConvert, ProgressRisesToOneAndChangesNothing) {
  Scene scene = sketchScene(5);
  addSphere(scene, {3, 1, 1}, 1.8f);
  for (int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    std::vector<double> told;
    Scene copy = scene;
    ConvertResult result;
    auto run = [&] {
      result = convertSketch(copy, 3, [&](double done) {
        told.push_back(done);
        // Nothing of the scene is touched until the conversion commits.
        ASSERT_EQ(copy.objects.size(), 2u);
        ASSERT_TRUE(copy.objects[0].Faces.empty());
      });
    };
    if (threads == 1)
      tbb::task_arena(1).execute(run);
    else
      run();
    ASSERT_TRUE(result.converted);
    ASSERT_GE(told.size(), 20u);
    EXPECT_EQ(told.front(), 0);
    EXPECT_EQ(told.back(), 1);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_TRUE(sameMesh(copy.objects[0], convert(scene, 3).mesh));
  }
}

TEST(SketchConvert, RefusalsAndFailuresLeaveTheSceneAsItWas) {
  Scene scene = sketchScene(5);
  scene.objects[0].Vertices = {{1, 2, 3}};
  scene.objects[0].VertexCount = 1;
  addSphere(scene, {3, 0, 0}, 1);
  addSphere(scene, {3.1f, 0, 0}, 1); // crowded: a failed conversion must keep it all the same
  scene.CornerWidth = 9;
  scene.CurrentObject = 2;
  auto unchanged = [&](const Scene& s) {
    if (s.objects.size() != 3 || s.ObjectCount != 3 || s.CurrentObject != 2 || s.CornerWidth != 9)
      return false;
    for (size_t i = 0; i < 3; ++i)
      if (s.objects[i].Offset[0] != scene.objects[i].Offset[0] ||
          !sameMesh(s.objects[i], scene.objects[i]) || s.objects[i].Level != 0)
        return false;
    return true;
  };

  const struct Case {
    float resolution;
    const char* message;
  } cases[] = {{0.4f, kMsgSketchResolution},
               {-3, kMsgSketchResolution},
               {std::numeric_limits<float>::quiet_NaN(), kMsgSketchResolution},
               {1e9f, kMsgSketchOutOfMemory}, // the point count alone overflows
               {std::numeric_limits<float>::infinity(), kMsgSketchResolution}};
  for (const Case& c : cases) {
    Scene copy = scene;
    const ConvertResult result = convertSketch(copy, c.resolution);
    EXPECT_FALSE(result.converted) << c.resolution;
    ASSERT_EQ(result.messages.size(), 1u) << c.resolution;
    EXPECT_EQ(result.messages[0].text, c.message) << c.resolution;
    EXPECT_TRUE(unchanged(copy)) << c.resolution;
  }

  // A grid too large for the address space: the first allocation already fails.
  if (!kUnderAddressSanitizer) {
    Scene copy = scene;
    const ConvertResult result = convertSketch(copy, 600); // 24001^3 points, 387 TB
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].text, kMsgSketchOutOfMemory);
    EXPECT_TRUE(unchanged(copy));
  }

  // Every allocation of a small conversion failed in turn (resolution 1 keeps the grid under the
  // mapped-array size, so it fails too).
  if (kUnderAddressSanitizer) return;
  // The conversion that must come out once the allocations stop failing.
  startSchedulerWorkers();
  Scene reference = scene;
  ASSERT_TRUE(convertSketch(reference, 1).converted);
  long failures = 0;
  for (long n = 1; n < 20000; ++n) {
    Scene copy = scene;
    ConvertResult result;
    bool fired = false;
    {
      FailingAllocation failing(n);
      result = convertSketch(copy, 1);
      fired = failing.fired();
    }
    if (!fired) {
      EXPECT_TRUE(result.converted);
      EXPECT_TRUE(sameMesh(copy.objects[0], reference.objects[0]));
      break;
    }
    ++failures;
    ASSERT_FALSE(result.converted) << "allocation " << n;
    ASSERT_EQ(result.messages.size(), 1u) << "allocation " << n;
    ASSERT_EQ(result.messages[0].text, kMsgSketchOutOfMemory) << "allocation " << n;
    ASSERT_TRUE(unchanged(copy)) << "allocation " << n;
  }
  EXPECT_GT(failures, 10);
}

#ifdef KEROVAN_DATA_DIR
TEST(SketchConvert, ShippedBaseBlobBecomesASphereOfRadiusFourthRootOfNineSize) {
  // As "Skech Sphere" starts: the blob read at LoadScale, its Size the largest coordinate.
  Scene scene;
  resetScene(scene);
  ASSERT_TRUE(readModelIntoScene(scene, std::filesystem::path(KEROVAN_DATA_DIR) / kSketchBaseModel,
                                 1, scene.LoadScale)
                  .ok);
  const float size = scene.objects[0].Size;
  EXPECT_EQ(size, scene.objects[0].MaxCoord);
  ASSERT_TRUE(convertSketch(scene, 4).converted);
  const TGeosphera& r = scene.objects[0];
  EXPECT_TRUE(closedManifold(r));
  const double radius = std::pow(9.0 * size, 0.25);
  for (uint32_t v : r.Faces)
    ASSERT_NEAR(std::sqrt(dotDouble(r.Vertices[v], r.Vertices[v])), radius, 0.025 * radius);
}
#endif
