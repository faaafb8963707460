// The welds against their plain quadratic definitions, on small random inputs with clusters,
// exact duplicates and signed zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include <tbb/task_arena.h>

#include "scene/geometry.h"
#include "scene/scene.h"
#include "topology/weld.h"

using namespace kerovan;

namespace {

std::vector<std::pair<uint32_t, uint32_t>> bruteForcePairs(const std::vector<TGLCoord>& p,
                                                           float tolerance, float floatSteps = 0) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t r = 0; r < p.size(); ++r)
    for (uint32_t s = r + 1; s < p.size(); ++s)
      if (fastDistance(p[r], p[s]) <= weldTolerance(p[r], p[s], tolerance, floatSteps)) {
        pairs.emplace_back(r, s);
        break;
      }
  return pairs;
}

// Points in a few tight clusters, so that many pairs lie near the tolerance.
std::vector<TGLCoord> clusteredPoints(std::mt19937& rng, size_t n, float spread, float reach = 3) {
  std::uniform_real_distribution<float> centre(-reach, reach), jitter(-spread, spread);
  std::uniform_int_distribution<int> pick(0, 5);
  TGLCoord centres[6];
  for (TGLCoord& c : centres) c = {centre(rng), centre(rng), centre(rng)};
  std::vector<TGLCoord> p;
  for (size_t i = 0; i < n; ++i) {
    const TGLCoord& c = centres[pick(rng)];
    if (i > 0 && pick(rng) == 0)
      p.push_back(p[std::uniform_int_distribution<size_t>(0, i - 1)(rng)]); // exact duplicate
    else
      p.push_back({c.x + jitter(rng), c.y + jitter(rng), c.z + jitter(rng)});
  }
  return p;
}

} // namespace

TEST(WeldByDistance, MatchesBruteForce) {
  std::mt19937 rng(42);
  for (float tolerance : {1e-6f, 0.01f, 0.05f, 0.3f, 10.0f}) {
    for (int round = 0; round < 20; ++round) {
      const std::vector<TGLCoord> p = clusteredPoints(rng, 60 + round * 7, 0.08f);
      EXPECT_EQ(findWeldPairs(p, tolerance), bruteForcePairs(p, tolerance)) << tolerance;
    }
  }
}

TEST(WeldByDistance, ToleranceGrowsWithTheCoordinates) {
  // One float step is 2^-23 from 1 on, 2^-19 from 16 on (1.9e-6), 2^-11 from 4096 on.
  const float step16 = std::ldexp(1.0f, -19);
  const struct Case {
    TGLCoord a, b;
    float floatSteps, tolerance;
  } cases[] = {
      {{0.5f, 0, 0}, {0.5f, 0, 0}, 4, 1e-6f},      // tiny steps: the fixed tolerance wins
      {{17, 0, 0}, {17, 0, 0}, 4, 4 * step16},     // four steps at 17
      {{1, 0, 0}, {0, -16.5f, 3}, 4, 4 * step16},  // the larger magnitude of both, any axis
      {{15.99f, 0, 0}, {16, 0, 0}, 4, 4 * step16}, // across a power of two: the wider step
      {{-4096, 0, 0}, {0, 0, 1}, 3, 3 * std::ldexp(1.0f, -11)},
      {{17, 0, 0}, {17, 0, 0}, 0, 1e-6f}, // no float steps: the fixed tolerance alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(weldTolerance(c.a, c.b, 1e-6f, c.floatSteps), c.tolerance)
        << c.a.x << " " << c.b.x << " " << c.floatSteps;

  // Points far from the origin a float step or two apart, as the two ends of an edge interpolate.
  std::mt19937 rng(7);
  for (float reach : {20.0f, 300.0f, 7450.0f}) {
    for (int round = 0; round < 10; ++round) {
      std::vector<TGLCoord> p = clusteredPoints(rng, 80, reach * 1e-3f, reach);
      for (size_t i = 0; i < 20; ++i) {
        TGLCoord q = p[i * 3];
        q.x = std::nextafter(std::nextafter(q.x, 1e9f), 1e9f);
        p.push_back(q);
      }
      const auto fixed = findWeldPairs(p, 1e-6f), relative = findWeldPairs(p, 1e-6f, 4);
      EXPECT_EQ(fixed, bruteForcePairs(p, 1e-6f)) << reach;
      EXPECT_EQ(relative, bruteForcePairs(p, 1e-6f, 4)) << reach;
      EXPECT_GE(relative.size(), 20u) << reach; // every nudged twin pairs
      EXPECT_LT(fixed.size(), relative.size()) << reach;
    }
  }
}

TEST(WeldByDistance, EdgeCases) {
  const float nan = std::nanf("");
  const std::vector<TGLCoord> p = {{0, 0, 0},     {nan, 0, 0},   {0, 0, -0.0f},
                                   {1e30f, 0, 0}, {1e30f, 0, 0}, {0.5f, 0, 0}};
  EXPECT_TRUE(findWeldPairs(p, 0).empty());
  EXPECT_TRUE(findWeldPairs(p, -1).empty());
  EXPECT_TRUE(findWeldPairs({}, 1).empty());
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  // The NaN vertex never pairs; huge coordinates still pair with their twin.
  EXPECT_EQ(findWeldPairs(p, 1e-6f), (Pairs{{0, 2}, {3, 4}}));
  EXPECT_EQ(findWeldPairs(p, 1e-6f), bruteForcePairs(p, 1e-6f));
}

TEST(WeldByDistance, RedirectTakesFirstPairAndOneStep) {
  // Vertex 2 is the second of (0, 2) and (1, 2): the first pair wins. Vertex 1 is also the second
  // of (0, 1), yet corners redirected to 1 are not followed further.
  const std::vector<std::pair<uint32_t, uint32_t>> pairs = {{0, 2}, {1, 2}, {0, 1}, {3, 4}};
  std::vector<uint32_t> corners = {2, 1, 4, 3, 5, 2};
  EXPECT_EQ(redirectWeldedCorners(pairs, corners), 4u);
  EXPECT_EQ(corners, (std::vector<uint32_t>{0, 0, 3, 3, 5, 0}));
}

TEST(WeldByExactPosition, MatchesLinearSearchAndMergesSignedZeros) {
  std::mt19937 rng(3);
  for (int round = 0; round < 10; ++round) {
    std::vector<TGLCoord> p = clusteredPoints(rng, 90, 0.5f);
    p.push_back({0, -0.0f, 1});
    p.push_back({-0.0f, 0, 1});
    std::vector<uint32_t> corners(p.size());
    for (uint32_t c = 0; c < corners.size(); ++c) corners[c] = c;
    std::vector<uint32_t> welded = corners;
    const std::vector<uint32_t> source = weldExactIndices(p, welded);
    // Reference: the first earlier corner with an equal position.
    std::vector<uint32_t> expectSource, expectCorners;
    for (uint32_t c = 0; c < p.size(); ++c) {
      uint32_t found = UINT32_MAX;
      for (uint32_t o = 0; o < expectSource.size(); ++o)
        if (p[expectSource[o]] == p[c]) found = o; // TGLCoord == compares by value
      if (found == UINT32_MAX) {
        found = static_cast<uint32_t>(expectSource.size());
        expectSource.push_back(c);
      }
      expectCorners.push_back(found);
    }
    EXPECT_EQ(source, expectSource);
    EXPECT_EQ(welded, expectCorners);
    EXPECT_EQ(welded[p.size() - 1], welded[p.size() - 2]);
  }
}

TEST(WeldByExactPosition, RecordSoupBecomesConsistentMesh) {
  // A tetrahedron as a soup of four triangles (twelve vertices), one corner nudged by less than
  // the distance tolerance.
  const TGLCoord a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{0, 0, 1};
  TGLCoord aNudged = a;
  aNudged.x = 4e-7f;
  const TGLCoord soup[] = {a, c, b, a, b, d, aNudged, d, c, b, c, d};
  TGeosphera r;
  for (size_t i = 0; i < 12; ++i) {
    r.Vertices.push_back(soup[i]);
    r.Colors.push_back({0.5f, 0.5f, 0.5f, 1});
    r.Faces.push_back(static_cast<uint32_t>(i));
  }
  r.VertexCount = 12;
  r.IndexCount = 12;
  EXPECT_EQ(weldByExactPosition(r), 5);
  EXPECT_EQ(weldByDistance(r, 1e-6f), 1);
  EXPECT_EQ(r.VertexCount, 5); // the nudged vertex stays, used by no face
  EXPECT_EQ(r.Faces[6], 0u);
  EXPECT_EQ(r.RestVertices[3], r.Vertices[3]);
  buildQuadList(r);
  buildCornerTable(r, cornerWidth(r));
  allNormals(r);
  EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
}

// Inputs of many work blocks, welded on every core and on one thread: the results are those of
// the serial definitions either way.
TEST(WeldParallel, ExactWeldNumbersPositionsInCornerOrder) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 39999);
  std::uniform_real_distribution<float> coordinate(-30, 30);
  std::vector<TGLCoord> pool(40000);
  for (TGLCoord& p : pool) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
  pool[7] = {0, 0, 1};
  pool[8] = {-0.0f, 0, 1}; // the same position as pool[7]
  std::vector<TGLCoord> positions(300000);
  for (TGLCoord& p : positions) p = pool[size_t(pick(rng))];
  std::vector<uint32_t> corners(positions.size() + 1000);
  for (size_t c = 0; c < corners.size(); ++c)
    corners[c] = uint32_t(c < positions.size() ? c : c % 977); // some vertices named twice

  std::map<std::tuple<float, float, float>, uint32_t> seen;
  std::vector<uint32_t> expectSource, expectCorners;
  for (uint32_t v : corners) {
    const TGLCoord& p = positions[v];
    auto [it, inserted] =
        seen.try_emplace({p.x + 0.0f, p.y + 0.0f, p.z + 0.0f}, uint32_t(expectSource.size()));
    if (inserted) expectSource.push_back(v);
    expectCorners.push_back(it->second);
  }
  ASSERT_LT(expectSource.size(), 40000u);

  for (int threads : {0, 1}) {
    std::vector<uint32_t> welded = corners, source;
    if (threads == 1)
      tbb::task_arena(1).execute([&] { source = weldExactIndices(positions, welded); });
    else
      source = weldExactIndices(positions, welded);
    EXPECT_EQ(source, expectSource) << threads;
    EXPECT_EQ(welded, expectCorners) << threads;
  }
}

TEST(WeldParallel, DistanceWeldPairsEveryNudgedTwin) {
  // A lattice of points 0.37 apart, then each point again two float steps further along x: each
  // lattice point pairs with its twin and nothing else. Past 8 two steps exceed 1e-6.
  std::vector<TGLCoord> p;
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 60; ++j)
      for (int k = 0; k < 60; ++k)
        p.push_back({0.37f * float(i - 30), 0.37f * float(j - 30), 0.37f * float(k - 30)});
  const size_t n = p.size();
  for (size_t v = 0; v < n; ++v) {
    TGLCoord q = p[v];
    q.x = std::nextafter(std::nextafter(q.x, 1e9f), 1e9f);
    p.push_back(q);
  }
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (uint32_t v = 0; v < n; ++v) expected.emplace_back(v, uint32_t(v + n));
  for (int threads : {0, 1}) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs, fixed;
    auto run = [&] {
      pairs = findWeldPairs(p, 1e-6f, 4);
      fixed = findWeldPairs(p, 1e-6f);
    };
    if (threads == 1)
      tbb::task_arena(1).execute(run);
    else
      run();
    EXPECT_EQ(pairs, expected) << threads;
    EXPECT_LT(fixed.size(), n * 3 / 4) << threads; // a fixed 1e-6 leaves those past 8 apart
    std::vector<uint32_t> corners(2 * n);
    for (uint32_t c = 0; c < corners.size(); ++c) corners[c] = c;
    EXPECT_EQ(redirectWeldedCorners(pairs, corners), n);
    for (size_t c = 0; c < corners.size(); ++c) ASSERT_EQ(corners[c], c % n) << c;
  }
}
