// Marching cubes over sampled fields: the tables, the edge rule, and closed surfaces of the right
// shape and orientation for metaballs and other fields on grids of any size and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "test_support.h"
#include "topology/marching_cubes.h"
#include "topology/metaball.h"
#include "topology/weld.h"

using namespace kerovan;

namespace {

struct Indexed {
  std::vector<TGLCoord> vertices;
  std::vector<uint32_t> faces;
};

// Polygonizes and welds as sketch conversion does: by exact position, then by distance 1e-6
// (a grid edge shared by two cubes is interpolated from either end, which may round apart).
Indexed extract(const FieldGrid& grid, float threshold) {
  Indexed m;
  std::vector<TGLCoord> soup;
  polygonize(grid, threshold, soup);
  m.faces.resize(soup.size());
  for (uint32_t c = 0; c < m.faces.size(); ++c) m.faces[c] = c;
  for (uint32_t v : weldExactIndices(soup, m.faces)) m.vertices.push_back(soup[v]);
  redirectWeldedCorners(findWeldPairs(m.vertices, 1e-6f), m.faces);
  return m;
}

// Every directed edge once, its reverse once; no triangle with a repeated corner.
bool closedManifold(const Indexed& m) {
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t < m.faces.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{m.faces[t + k], m.faces[t + (k + 1) % 3]}];
  for (const auto& [e, n] : directed)
    if (n != 1 || e.first == e.second || !directed.count({e.second, e.first})) return false;
  return true;
}

int eulerCharacteristic(const Indexed& m) {
  std::set<uint32_t> used(m.faces.begin(), m.faces.end());
  return static_cast<int>(used.size()) - static_cast<int>(m.faces.size() / 2) +
         static_cast<int>(m.faces.size() / 3);
}

double signedVolume(const Indexed& m) {
  return kerovan::test::signedVolume(m.vertices, m.faces);
}

} // namespace

TEST(MarchingCubesTables, EdgeMasksAndTriangleRows) {
  // The first entries and the symmetric ends of the published edge table.
  const uint16_t head[] = {0x0, 0x109, 0x203, 0x30a, 0x406, 0x50f, 0x605, 0x70c, 0x80c, 0x905};
  for (int c = 0; c < 10; ++c) EXPECT_EQ(kEdgeTable[c], head[c]) << c;
  EXPECT_EQ(kEdgeTable[255], 0);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(kEdgeTable[c], kEdgeTable[255 - c]) << c; // complement cuts the same edges
    int length = 0;
    uint16_t used = 0;
    while (length < 16 && kTriangleTable[c][length] != -1) {
      const int e = kTriangleTable[c][length++];
      ASSERT_GE(e, 0);
      ASSERT_LT(e, 12);
      used = static_cast<uint16_t>(used | (1 << e));
    }
    EXPECT_LT(length, 16) << c;
    EXPECT_EQ(length % 3, 0) << c;
    EXPECT_EQ(used, kEdgeTable[c]) << "case " << c << " uses exactly its cut edges";
  }
}

TEST(MarchingCubes, EdgeInterpolationRule) {
  const TGridPoint a{0, 0, 0, 0, 0, 0, 0.5f}, b{2, 0, 0, 0, 0, 0, 1.5f};
  struct Case {
    float f1, f2;
    float expectX;
  } cases[] = {
      {1.0f, 3.0f, 0.0f},     // first corner on the surface
      {0.0f, 1.0f, 2.0f},     // second corner on the surface
      {1.0f, 1.0f, 0.0f},     // both: the first wins
      {0.7f, 0.7f, 0.0f},     // equal values: the first corner
      {0.5f, 1.5f, 1.0f},     // halfway
      {2.0f, 0.0f, 1.0f},     // falling
      {0.0f, 4.0f, 0.5f},     // a quarter of the way
      {INFINITY, 0.5f, 2.0f}, // first corner on a metaball's centre: the limit, the second
      {0.5f, INFINITY, 0.0f}, // and walked the other way round, the same point
  };
  for (const Case& c : cases) {
    TGridPoint p1 = a, p2 = b;
    p1.value = c.f1;
    p2.value = c.f2;
    EXPECT_FLOAT_EQ(interpolateEdge(p1, p2, 1.0f).x, c.expectX) << c.f1 << " " << c.f2;
  }
}

TEST(MetaballField, SumsStrengthOverFourthPowerOfDistance) {
  const TMetaBall balls[] = {{16, 2, 0, 0}, {0, 0, 0, 0}, {81, 0, -3, 0}};
  EXPECT_EQ(metaballField(std::span(balls, 1), {0, 0, 0}), 1.0f);
  // The strength-0 ball sits on the point and adds nothing (not 0 / 0).
  EXPECT_EQ(metaballField(balls, {0, 0, 0}), 2.0f);
  EXPECT_EQ(metaballField(balls, {2, 0, 0}), INFINITY);
}

TEST(MarchingCubes, SingleMetaballIsClosedSphereOfRadiusFourthRootOfR) {
  for (float R : {45.0f, 300.0f}) {
    const float radius = std::pow(R, 0.25f);
    const TMetaBall ball{R, 0.3f, -0.2f, 0.1f};
    FieldGrid grid = buildGrid(48, 52, 44, {-5, -5.5f, 5}, {5.2f, 5, -5.1f});
    evaluateMetaballs(grid, std::span(&ball, 1));
    const Indexed m = extract(grid, 1.0f);
    ASSERT_GT(m.faces.size(), 300u);
    EXPECT_TRUE(closedManifold(m));
    EXPECT_EQ(eulerCharacteristic(m), 2);
    for (const TGLCoord& v : m.vertices) {
      const double d = std::hypot(v.x - ball.x, v.y - ball.y, v.z - ball.z);
      ASSERT_NEAR(d, radius, 0.02 * radius);
    }
    EXPECT_NEAR(signedVolume(m), 4.0 / 3.0 * M_PI * std::pow(radius, 3),
                0.05 * std::pow(radius, 3));
  }
}

TEST(MarchingCubes, SketchGridFacesOutward) {
  // The sketch grid runs z downwards; triangles still face out.
  const TMetaBall balls[] = {{9 * 5.0f, 0, 0, 0}, {4.0f, 2.5f, 0.5f, 0}};
  FieldGrid grid = buildSketchGrid(61, 6.0f);
  EXPECT_FLOAT_EQ(grid.at(0, 0, 0).z, 6.0f);
  EXPECT_FLOAT_EQ(grid.at(0, 0, 60).z, -6.0f);
  EXPECT_FLOAT_EQ(grid.at(30, 0, 0).x, 0.0f);
  evaluateMetaballs(grid, balls);
  const Indexed m = extract(grid, 1.0f);
  EXPECT_TRUE(closedManifold(m));
  EXPECT_GT(signedVolume(m), 0);
}

TEST(MarchingCubes, AnyFieldAndGrid) {
  // Genus shows in the Euler characteristic: 2 for a ball, 0 for a torus, -2 for two holes.
  struct Case {
    const char* name;
    std::function<float(float, float, float)> field;
    int euler;
  } cases[] = {
      {"ellipsoid",
       [](float x, float y, float z) { return 1 - std::sqrt(x * x / 4 + y * y + z * z / 2.25f); },
       2},
      {"torus",
       [](float x, float y, float z) {
         const float q = std::hypot(x, z) - 1.5f;
         return 0.6f - std::hypot(q, y);
       },
       0},
      {"two holes",
       [](float x, float y, float z) {
         auto ring = [&](float cx) {
           const float q = std::hypot(x - cx, z) - 1.0f;
           return 0.45f - std::hypot(q, y);
         };
         return std::max(ring(-1.1f), ring(1.1f));
       },
       -2},
  };
  for (const Case& c : cases) {
    // With z falling as k grows the triangles face out; with z rising the same tables face in.
    for (float zSign : {-1.0f, 1.0f}) {
      FieldGrid grid =
          buildGrid(57, 31, 45, {-3.05f, -1.5f, -2.2f * zSign}, {3.1f, 1.55f, 2.3f * zSign});
      evaluateField(grid, c.field);
      const Indexed m = extract(grid, 0.0f);
      EXPECT_TRUE(closedManifold(m)) << c.name;
      EXPECT_EQ(eulerCharacteristic(m), c.euler) << c.name;
      EXPECT_EQ(signedVolume(m) > 0, zSign < 0) << c.name;
    }
  }
}

TEST(MarchingCubes, RandomFieldsGiveClosedSurfaces) {
  // Noise with values forced low on the border: every case of the table occurs, and any wrong
  // row would leave a crack or a doubled edge.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 2);
  std::set<int> seen;
  for (int round = 0; round < 6; ++round) {
    FieldGrid grid = buildGrid(14, 12, 13, {0, 0, 0}, {1, 1, 1});
    for (int32_t i = 0; i < grid.nx; ++i)
      for (int32_t j = 0; j < grid.ny; ++j)
        for (int32_t k = 0; k < grid.nz; ++k) {
          const bool border = i == 0 || j == 0 || k == 0 || i == grid.nx - 1 || j == grid.ny - 1 ||
                              k == grid.nz - 1;
          grid.at(i, j, k).value = border ? 0.0f : u(rng);
        }
    for (int32_t i = 0; i + 1 < grid.nx; ++i)
      for (int32_t j = 0; j + 1 < grid.ny; ++j)
        for (int32_t k = 0; k + 1 < grid.nz; ++k) seen.insert(cubeCase(grid.cube(i, j, k), 1.0f));
    const Indexed m = extract(grid, 1.0f);
    // Ambiguous faces may pinch two sheets at one vertex, but every edge still has exactly two
    // triangles with opposite directions.
    EXPECT_TRUE(closedManifold(m)) << round;
  }
  EXPECT_GT(seen.size(), 200u);
}

TEST(MarchingCubes, SampledValuesGiveTheSoupOfTheFullGrid) {
  // Uneven counts, axes running either way, and a ball centred on a grid point (an infinite value).
  const TMetaBall balls[] = {{45, 0.3f, -0.2f, 0.1f}, {3, 2, 0, 0}, {0.5f, -2.5f, 1.7f, -1.1f}};
  const struct Case {
    int32_t nx, ny, nz;
    TGLCoord first, last;
  } cases[] = {{48, 52, 44, {-5, -5.5f, 5}, {5.2f, 5, -5.1f}},
               {41, 41, 41, {-4, -4, 4}, {4, 4, -4}},
               {23, 37, 30, {4.5f, -4, -4.3f}, {-4.5f, 4.4f, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nx);
    FieldGrid grid = buildGrid(c.nx, c.ny, c.nz, c.first, c.last);
    evaluateMetaballs(grid, balls);
    const FieldSamples samples = sampleMetaballs(c.nx, c.ny, c.nz, c.first, c.last, balls);
    ASSERT_EQ(samples.values.size(), grid.points.size());
    for (int32_t i = 0; i < c.nx; ++i)
      for (int32_t j = 0; j < c.ny; ++j)
        for (int32_t k = 0; k < c.nz; ++k) {
          const TGridPoint a = grid.at(i, j, k), b = samples.point(i, j, k);
          ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z &&
                      (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value))))
              << i << " " << j << " " << k;
        }
    Tvertices fromGrid, fromSamples;
    EXPECT_GT(polygonize(grid, 1.0f, fromGrid), 100u);
    polygonize(samples, 1.0f, fromSamples);
    ASSERT_EQ(fromGrid.size(), fromSamples.size());
    EXPECT_EQ(std::memcmp(fromGrid.data(), fromSamples.data(), fromGrid.size() * sizeof(TGLCoord)),
              0);
  }
}
