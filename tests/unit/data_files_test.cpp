// The generated data files: every base mesh reads back as a closed, mirror-symmetric mesh of the
// expected size, and the rotate handle's rings sit in their index ranges.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "io/model_reader.h"
#include "scene/scene.h"

using namespace kerovan;

namespace {

std::filesystem::path dataFile(const char* name) {
  return std::filesystem::path(KEROVAN_DATA_DIR) / name;
}

// Every undirected edge used by exactly two triangles, in opposite directions.
bool closedManifold(const TGeosphera& r) {
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t + 2 < r.Faces.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{r.Faces[t + k], r.Faces[t + (k + 1) % 3]}];
  for (const auto& [edge, count] : directed)
    if (count != 1 || directed.count({edge.second, edge.first}) != 1) return false;
  return true;
}

bool mirrorSymmetricInZ(const TGeosphera& r) {
  std::set<std::tuple<long, long, long>> points;
  auto key = [](float x, float y, float z) {
    return std::make_tuple(std::lround(x * 1e4), std::lround(y * 1e4), std::lround(z * 1e4));
  };
  for (const TGLCoord& v : r.Vertices) points.insert(key(v.x, v.y, v.z));
  for (const TGLCoord& v : r.Vertices)
    if (!points.count(key(v.x, v.y, -v.z))) return false;
  return true;
}

} // namespace

TEST(DataFiles, BaseSpheres) {
  struct Case {
    const char* file;
    float radius;
    int minVertices, maxVertices;
  };
  for (const Case& c :
       {Case{"ball6.met", 5.0f, 2000, 5000}, Case{"basegeosphere.met", 5.0f, 2000, 25000},
        Case{"basegeosphere1.met", 0.5f, 100, 5000}}) {
    Scene scene;
    const ReadResult result = readModelIntoScene(scene, dataFile(c.file), 1, 1.0f);
    ASSERT_TRUE(result.ok) << c.file;
    EXPECT_TRUE(result.messages.empty()) << c.file;
    ASSERT_EQ(scene.objects.size(), 1u) << c.file;
    const TGeosphera& r = scene.objects[0];
    EXPECT_TRUE(isConsistent(r)) << c.file << ": " << checkConsistency(r);
    EXPECT_GE(r.VertexCount, c.minVertices) << c.file;
    EXPECT_LE(r.VertexCount, c.maxVertices) << c.file;
    EXPECT_TRUE(closedManifold(r)) << c.file;
    EXPECT_TRUE(mirrorSymmetricInZ(r)) << c.file;
    for (int i = 0; i < r.VertexCount; ++i) {
      const TGLCoord& v = r.Vertices[i];
      ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), c.radius, 1e-4f) << c.file;
      // Outward normals: counter-clockwise faces seen from outside.
      ASSERT_GT(r.Normals[i].x * v.x + r.Normals[i].y * v.y + r.Normals[i].z * v.z, 0) << c.file;
    }
    EXPECT_EQ(r.Colors[0].a, 1.0f);
  }
}

TEST(DataFiles, RotateHandleRings) {
  TGeosphera handle;
  int32_t width = 0;
  char separator = 0;
  ASSERT_TRUE(readModelIntoRecord(dataFile("arcs1.met"), 1.0f, handle, width, separator).ok);
  ASSERT_GT(handle.VertexCount, 9217);
  auto ring = [](uint32_t v) {
    return v <= 4607 ? 0 : (v >= 4610 && v <= 9215) ? 1 : v >= 9217 ? 2 : -1;
  };
  std::set<uint32_t> used;
  for (size_t t = 0; t < handle.Faces.size(); t += 3) {
    const int r = ring(handle.Faces[t]);
    ASSERT_NE(r, -1);
    EXPECT_EQ(ring(handle.Faces[t + 1]), r);
    EXPECT_EQ(ring(handle.Faces[t + 2]), r);
    used.insert({handle.Faces[t], handle.Faces[t + 1], handle.Faces[t + 2]});
  }
  // Every ring vertex belongs to a face; the three spacer vertices to none.
  EXPECT_EQ(used.size(), static_cast<size_t>(handle.VertexCount) - 3);
  for (uint32_t spacer : {4608u, 4609u, 9216u}) EXPECT_FALSE(used.count(spacer));
}
#endif
