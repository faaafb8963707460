#include "topology/dyntopo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "scene/geometry.h"
#include "scene/scene.h"
#include "symmetry_check.h"
#include "test_support.h"

namespace kerovan {
namespace {

void finishRecord(TGeosphera& r) {
  r.VertexCount = static_cast<int32_t>(r.Vertices.size());
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  const size_t n = r.Vertices.size();
  r.Colors.assign(n, TRGBA{0.25f, 0.5f, 0.75f, 1});
  r.UV.assign(n, TGLUV{0.5f, 0.25f});
  r.RestVertices = r.Vertices;
  r.VertexState.assign(n, kVertexFree);
  r.StateSpare.assign(n + 1, 0);
  buildCornerTable(r, cornerWidth(r));
  ASSERT_FALSE(allNormals(r).has_value());
}

// Unit sphere: an icosahedron split `levels` times, every vertex pushed onto the sphere.
TGeosphera sphere(int levels) {
  TGeosphera r;
  const float t = (1 + std::sqrt(5.0f)) / 2;
  std::vector<TGLCoord> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                             {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                             {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<uint32_t> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                             4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                             6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  for (auto& p : v) p = normalize(p);
  for (int l = 0; l < levels; ++l) {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mids;
    auto mid = [&](uint32_t a, uint32_t b) {
      auto key = std::minmax(a, b);
      auto it = mids.find(key);
      if (it != mids.end()) return it->second;
      v.push_back(
          normalize(TGLCoord{(v[a].x + v[b].x) / 2, (v[a].y + v[b].y) / 2, (v[a].z + v[b].z) / 2}));
      return mids[key] = static_cast<uint32_t>(v.size() - 1);
    };
    std::vector<uint32_t> g;
    for (size_t i = 0; i < f.size(); i += 3) {
      const uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
      const uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      g.insert(g.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    f.swap(g);
  }
  r.Vertices.assign(v.begin(), v.end());
  r.Faces.assign(f.begin(), f.end());
  finishRecord(r);
  return r;
}

TGeosphera torus(int rings, int sides) {
  TGeosphera r;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const double u = 2 * M_PI * i / rings, w = 2 * M_PI * j / sides;
      const double rr = 1 + 0.4 * std::cos(w);
      r.Vertices.push_back(
          {float(rr * std::cos(u)), float(rr * std::sin(u)), float(0.4 * std::sin(w))});
    }
  auto id = [&](int i, int j) { return uint32_t((i % rings) * sides + (j % sides)); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const uint32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      r.Faces.insert(r.Faces.end(), {a, b, c, a, c, d});
    }
  finishRecord(r);
  return r;
}

// Empty when the mesh is a closed oriented 2-manifold without unused vertices or flat triangles;
// `euler` gets V - E + F.
std::string manifoldFault(const TGeosphera& r, int* euler = nullptr) {
  if (auto fault = checkConsistency(r); !fault.empty()) return fault;
  std::set<std::pair<uint32_t, uint32_t>> directed;
  std::vector<std::vector<uint32_t>> around(r.Vertices.size());
  for (size_t t = 0; t < r.Faces.size(); t += 3) {
    const uint32_t* f = &r.Faces[t];
    if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) return "degenerate face";
    const TGLCoord e1 = subtract(r.Vertices[f[1]], r.Vertices[f[0]]);
    const TGLCoord e2 = subtract(r.Vertices[f[2]], r.Vertices[f[0]]);
    const double cx = double(e1.y) * e2.z - double(e1.z) * e2.y,
                 cy = double(e1.z) * e2.x - double(e1.x) * e2.z,
                 cz = double(e1.x) * e2.y - double(e1.y) * e2.x;
    if (std::sqrt(cx * cx + cy * cy + cz * cz) < 1e-12) return "zero-area face";
    for (int k = 0; k < 3; ++k) {
      if (!directed.insert({f[k], f[(k + 1) % 3]}).second) return "edge used twice one way";
      around[f[k]].push_back(static_cast<uint32_t>(t / 3));
    }
  }
  for (const auto& [a, b] : directed)
    if (!directed.count({b, a})) return "open edge";
  for (size_t v = 0; v < around.size(); ++v) {
    if (around[v].empty()) return "unused vertex";
    // The faces around v must form one fan: follow next-vertex links once round.
    std::map<uint32_t, uint32_t> next;
    for (uint32_t t : around[v]) {
      const uint32_t* f = &r.Faces[3 * size_t(t)];
      int k = 0;
      while (f[k] != v) ++k;
      next[f[(k + 1) % 3]] = f[(k + 2) % 3];
    }
    uint32_t w = next.begin()->first;
    size_t steps = 0;
    do {
      w = next[w];
      ++steps;
    } while (w != next.begin()->first && steps <= next.size());
    if (steps != next.size()) return "vertex with a pinched fan";
  }
  if (euler)
    *euler = static_cast<int>(r.Vertices.size()) - static_cast<int>(directed.size() / 2) +
             static_cast<int>(r.Faces.size() / 3);
  return {};
}

bool inside(const TGLCoord& p, const TGLCoord& c, float radius) {
  const TGLCoord d = subtract(p, c);
  return dotDouble(d, d) <= double(radius) * radius;
}

std::vector<int32_t> seedsIn(const TGeosphera& r, const TGLCoord& c, float radius) {
  std::vector<int32_t> seeds;
  for (int32_t v = 0; v < r.VertexCount; ++v)
    if (inside(r.Vertices[v], c, radius)) seeds.push_back(v);
  return seeds;
}

// Fraction of the edges with both ends in the sphere whose length lies in [4/5, 4/3] target,
// and the extreme ratios.
struct EdgeStats {
  size_t edges = 0;
  double inRange = 0, shortest = 1e9, longest = 0;
};
EdgeStats edgeStats(const TGeosphera& r, const TGLCoord& c, float radius, float target) {
  EdgeStats s;
  size_t good = 0;
  for (size_t t = 0; t < r.Faces.size(); t += 3)
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = r.Faces[t + k], b = r.Faces[t + (k + 1) % 3];
      if (a >= b || !inside(r.Vertices[a], c, radius) || !inside(r.Vertices[b], c, radius))
        continue;
      const double ratio = distance(r.Vertices[a], r.Vertices[b]) / target;
      ++s.edges;
      good += ratio >= 0.8 - 1e-6 && ratio <= 4.0 / 3 + 1e-6;
      s.shortest = std::min(s.shortest, ratio);
      s.longest = std::max(s.longest, ratio);
    }
  s.inRange = s.edges ? double(good) / s.edges : 0;
  return s;
}

struct RefineCase {
  const char* name;
  int levels;   // sphere fixture
  float target; // world units
  float radius; // of the footprint
};

TEST(DynamicTopology, BringsTheFootprintToTheTargetAndLeavesTheRestAlone) {
  const RefineCase cases[] = {
      {"refine", 3, 0.04f, 0.6f},  // edges ~0.2 split down
      {"coarsen", 5, 0.15f, 0.9f}, // edges ~0.05 collapsed up
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    TGeosphera r = sphere(cs.levels);
    const TGeosphera before = r;
    const TGLCoord centre{0, 0, 1};
    const float radius = cs.radius;
    DynamicTopology dyn(r);
    for (int step = 0; step < 40; ++step)
      dyn.refine(seedsIn(r, centre, radius), centre, radius, cs.target);

    // Inside: the target reached. A band one edge wide along the sphere's rim is bound by the
    // untouched mesh beyond it, so the edges are counted well inside.
    const EdgeStats s = edgeStats(r, centre, radius - 2 * cs.target, cs.target);
    EXPECT_GT(s.edges, 50u);
    EXPECT_GE(s.inRange, 0.9) << s.shortest << " " << s.longest;
    EXPECT_GE(s.shortest, 0.5);
    EXPECT_LE(s.longest, 4.0 / 3 + 1e-6);

    // Outside: every vertex and every face away from the sphere byte-identical, slot for slot.
    std::vector<bool> near(before.Vertices.size(), false);
    for (size_t t = 0; t < before.Faces.size(); t += 3) {
      bool any = false;
      for (int k = 0; k < 3; ++k)
        any |= inside(before.Vertices[before.Faces[t + k]], centre, radius);
      if (any)
        for (int k = 0; k < 3; ++k) near[before.Faces[t + k]] = true;
    }
    size_t keptFaces = 0;
    for (size_t t = 0; t < before.Faces.size(); t += 3) {
      bool out = true;
      for (int k = 0; k < 3; ++k)
        out &= !inside(before.Vertices[before.Faces[t + k]], centre, radius);
      if (!out) continue;
      ++keptFaces;
      for (int k = 0; k < 3; ++k) ASSERT_EQ(r.Faces[t + k], before.Faces[t + k]) << t;
    }
    EXPECT_GT(keptFaces, before.Faces.size() / 6);
    for (size_t v = 0; v < before.Vertices.size(); ++v) {
      if (inside(before.Vertices[v], centre, radius)) continue;
      ASSERT_EQ(r.Vertices[v], before.Vertices[v]) << v;
      if (!near[v]) {
        ASSERT_EQ(r.Normals[v], before.Normals[v]) << v;
      }
    }
    // New vertices carry the interpolated attributes (the fixture's are constant).
    for (size_t v = before.Vertices.size(); v < r.Vertices.size(); ++v) {
      ASSERT_EQ(r.Colors[v], (TRGBA{0.25f, 0.5f, 0.75f, 1})) << v;
      ASSERT_EQ(r.UV[v], (TGLUV{0.5f, 0.25f})) << v;
    }

    dyn.finish();
    int euler = 0;
    EXPECT_EQ(manifoldFault(r, &euler), "");
    EXPECT_EQ(euler, 2);
    EXPECT_GT(std::abs(test::signedVolume(r)), 0.9 * std::abs(test::signedVolume(before)));
  }
}

TEST(DynamicTopology, NewVerticesFollowTheCurvedSurface) {
  // A coarse sphere refined finely: straight midpoints would sink in by about 1 - cos(angle/2)
  // of the coarse edges, the PN midpoints stay near the sphere.
  TGeosphera r = sphere(1); // edges ~0.62, straight midpoints sink ~0.05
  const int32_t original = r.VertexCount;
  DynamicTopology dyn(r);
  dyn.passes = 1;
  const TGLCoord centre{0, 0, 0};
  auto seeds = seedsIn(r, centre, 2);
  const DynTopoStep step = dyn.refine(seeds, centre, 2, 0.3f);
  ASSERT_GT(step.splits, 10);
  double worst = 0;
  for (int32_t v = original; v < r.VertexCount; ++v)
    worst = std::max(worst, std::abs(1 - std::sqrt(dotDouble(r.Vertices[v], r.Vertices[v]))));
  EXPECT_LT(worst, 0.02);
}

TEST(DynamicTopology, FrozenVerticesStayAsTheyAre) {
  TGeosphera r = sphere(3);
  for (int32_t v = 0; v < r.VertexCount; ++v)
    if (r.Vertices[v].x > 0) r.VertexState[v] = kVertexFrozen;
  const TGeosphera before = r;
  const TGLCoord centre{0, 0, 1};
  const float radius = 0.7f;
  DynamicTopology dyn(r);
  int changes = 0;
  for (const float target : {0.05f, 0.05f, 0.4f, 0.4f, 0.05f}) {
    const DynTopoStep s = dyn.refine(seedsIn(r, centre, radius), centre, radius, target);
    changes += s.splits + s.collapses;
  }
  EXPECT_GT(changes, 50);
  for (int32_t v = 0; v < before.VertexCount; ++v)
    if (before.VertexState[v] == kVertexFrozen) {
      ASSERT_EQ(r.Vertices[v], before.Vertices[v]) << v;
    }
  for (size_t t = 0; t < before.Faces.size(); t += 3) {
    bool allFrozen = true;
    for (int k = 0; k < 3; ++k)
      allFrozen &= before.VertexState[before.Faces[t + k]] == kVertexFrozen;
    if (!allFrozen) continue;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(r.Faces[t + k], before.Faces[t + k]) << t;
  }
  dyn.finish();
  EXPECT_EQ(manifoldFault(r), "");
}

TEST(DynamicTopology, TorusKeepsItsHole) {
  TGeosphera r = torus(24, 10);
  DynamicTopology dyn(r);
  // Coarsen the whole tube well below its girth, then refine a patch again.
  const TGLCoord centre{1, 0, 0};
  for (const float target : {0.6f, 0.6f, 0.6f, 0.6f, 0.1f, 0.1f}) {
    dyn.refine(seedsIn(r, {0, 0, 0}, 3), {0, 0, 0}, 3, target);
    dyn.refine(seedsIn(r, centre, 0.8f), centre, 0.8f, target / 2);
  }
  dyn.finish();
  int euler = -1;
  EXPECT_EQ(manifoldFault(r, &euler), "");
  EXPECT_EQ(euler, 0);
}

// A quad mesh (triangle pairs) becomes a triangle mesh at its first change: its quad list would
// no longer match the faces.
TEST(DynamicTopology, AQuadMeshBecomesATriangleMesh) {
  TGeosphera r = torus(24, 10); // consecutive triangles pair up into the grid's quads
  r.FaceKind = kQuadMesh;
  buildQuadList(r);
  buildCornerTable(r, cornerWidth(r));
  ASSERT_EQ(checkConsistency(r), "");
  DynamicTopology dyn(r);
  const TGLCoord centre{1.4f, 0, 0};
  ASSERT_GT(dyn.refine(seedsIn(r, centre, 0.5f), centre, 0.5f, 0.08f).splits, 0);
  dyn.finish();
  EXPECT_EQ(r.FaceKind, kTriangleMesh);
  EXPECT_EQ(manifoldFault(r), "");
}

// The corner table against one built afresh over the live faces (a removed face, degenerate,
// is listed by no row); empty when they agree.
std::string cornerTableFault(const TGeosphera& r) {
  TGeosphera live;
  live.Faces = r.Faces;
  for (size_t t = 0; t + 2 < live.Faces.size(); t += 3)
    if (live.Faces[t] == live.Faces[t + 1] && live.Faces[t] == live.Faces[t + 2])
      live.Faces[t] = live.Faces[t + 1] = live.Faces[t + 2] = UINT32_MAX;
  live.VertexCount = r.VertexCount;
  live.IndexCount = r.IndexCount;
  buildCornerTable(live, r.VertexCorners.width());
  const CornerTable &a = r.VertexCorners, &b = live.VertexCorners;
  if (a.rowCount() != b.rowCount()) return "row count";
  for (int32_t v = 0; v < a.rowCount(); ++v) {
    const auto p = a.row(v), q = b.row(v);
    if (!std::equal(p.begin(), p.end(), q.begin(), q.end())) return "row " + std::to_string(v);
  }
  return {};
}

// The sphere's table is as wide as its valence 6 allows (7): the refinement's valences of 7 and
// more widen it, without a build, and its release compacts in place; the table reads as a build
// at every step.
TEST(DynamicTopology, ATableTooNarrowIsWidenedNotBuiltAgain) {
  TGeosphera r = sphere(4);
  ASSERT_EQ(r.VertexCorners.width(), 7);
  DynamicTopology dyn(r);
  const TGLCoord centre = r.Vertices[0];
  int32_t splits = 0;
  for (int step = 0; step < 4; ++step) {
    splits += dyn.refine(seedsIn(r, centre, 0.3f), centre, 0.3f, 0.03f).splits;
    dyn.updateCornerTable();
    ASSERT_EQ(cornerTableFault(r), "") << step;
    dyn.clearChanges();
  }
  EXPECT_GT(splits, 100);
  const DynTopoFinish done = dyn.finish();
  EXPECT_FALSE(done.rebuilt);
  EXPECT_GE(r.VertexCorners.width(), 16);
  EXPECT_EQ(cornerTableFault(r), "");
  EXPECT_EQ(manifoldFault(r), "");
}

// Thousands of random steps, refining and coarsening, released now and then: the mesh must stay a
// closed manifold sphere throughout, and the corner table rows rewritten after each step read as
// a rebuild would.
TEST(DynamicTopology, RandomStrokesNeverBreakTheSurface) {
  TGeosphera r = sphere(3);
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> unit(-1, 1), radius(0.1f, 0.7f), target(0.02f, 0.3f);
  auto dyn = std::make_unique<DynamicTopology>(r);
  for (int step = 1; step <= 3000; ++step) {
    const TGLCoord c = normalize(TGLCoord{unit(rng), unit(rng), unit(rng)});
    const float rad = radius(rng);
    dyn->maxNewVertices = 400;
    dyn->refine(seedsIn(r, c, rad), c, rad, target(rng));
    ASSERT_EQ(dyn->selfCheck(), "") << step;
    dyn->updateCornerTable();
    if (step % 50 == 0) {
      ASSERT_EQ(cornerTableFault(r), "") << step;
    }
    dyn->clearChanges(); // the check walks the faces changed since
    if (step % 250 == 0) {
      dyn->finish();
      int euler = 0;
      ASSERT_EQ(manifoldFault(r, &euler), "") << step;
      ASSERT_EQ(euler, 2) << step;
      dyn = std::make_unique<DynamicTopology>(r);
    }
  }
}

// --- Symmetry

using test::symmetryFault;

const DynTopoIsometry kIdentity{};
const DynTopoIsometry kMirrorZ{{1, 0, 0, 0, 1, 0, 0, 0, -1}};
const DynTopoIsometry kMirrorX{{-1, 0, 0, 0, 1, 0, 0, 0, 1}};
const DynTopoIsometry kHalfTurnY{{-1, 0, 0, 0, 1, 0, 0, 0, -1}};

// A sphere of `rings` latitude bands around the y axis, every band's quads cut along the same
// diagonal: turned about y by a multiple of 360 / segments it is itself, mirrored it is not.
TGeosphera uvSphere(int rings, int segments) {
  TGeosphera r;
  r.Vertices.push_back({0, 1, 0});
  for (int i = 1; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const double phi = M_PI * i / rings, theta = 2 * M_PI * j / segments;
      r.Vertices.push_back({float(std::sin(phi) * std::cos(theta)), float(std::cos(phi)),
                            float(-std::sin(phi) * std::sin(theta))});
    }
  r.Vertices.push_back({0, -1, 0});
  const uint32_t south = static_cast<uint32_t>(r.Vertices.size() - 1);
  auto id = [&](int i, int j) { return uint32_t(1 + (i - 1) * segments + (j % segments)); };
  for (int j = 0; j < segments; ++j) {
    r.Faces.insert(r.Faces.end(), {0, id(1, j), id(1, j + 1)});
    r.Faces.insert(r.Faces.end(), {south, id(rings - 1, j + 1), id(rings - 1, j)});
    for (int i = 1; i + 1 < rings; ++i) {
      const uint32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      r.Faces.insert(r.Faces.end(), {a, b, c, a, c, d});
    }
  }
  finishRecord(r);
  return r;
}

DynTopoIsometry turnAboutY(double degrees) {
  const float c = float(std::cos(degrees * M_PI / 180)), s = float(std::sin(degrees * M_PI / 180));
  return {{c, 0, s, 0, 1, 0, -s, 0, c}};
}

// Empty when each live vertex's normal is, within float rounding, the image of the normal of the
// vertex at its mapped position (the fixtures have no two vertices within 1e-5).
std::string normalFault(const TGeosphera& r, std::span<const DynTopoIsometry> maps) {
  std::map<std::array<int64_t, 3>, uint32_t> at;
  auto cell = [](const TGLCoord& p) {
    return std::array<int64_t, 3>{std::llround(p.x * 1e5), std::llround(p.y * 1e5),
                                  std::llround(p.z * 1e5)};
  };
  for (uint32_t v = 0; v < r.Vertices.size(); ++v)
    if (!std::isnan(r.Vertices[v].x)) at[cell(r.Vertices[v])] = v;
  for (const DynTopoIsometry& m : maps)
    for (const auto& [key, v] : at) {
      const auto it = at.find(cell(m.apply(r.Vertices[v])));
      if (it == at.end()) continue; // a rounding across a cell's edge: the positions are checked
      if (distance(m.apply(r.Normals[v]), r.Normals[it->second]) > 1e-6f)
        return "normal of " + std::to_string(it->second);
    }
  return {};
}

// A symmetric sphere refined and coarsened by mirrored steps along a path that crosses the
// mirror keeps every vertex and face paired with an image, step after step.
// The release lists every face it rewrote (the buffers re-send those only), also where a moved
// vertex's row was cut at the table's width and its faces are found by a pass over all of them:
// the south pole of a 300-segment sphere, the last vertex, has 300 faces in a table 256 wide.
TEST(DynamicTopology, TheReleaseListsEveryFaceItRewrote) {
  TGeosphera r = uvSphere(12, 300);
  ASSERT_LT(r.VertexCorners.width(), 300);
  DynamicTopology dyn(r);
  const TGLCoord centre = normalize(TGLCoord{1, 0.2f, 0});
  for (int step = 0; step < 3; ++step) {
    dyn.clearChanges();
    dyn.refine(seedsIn(r, centre, 0.6f), centre, 0.6f, 0.3f); // coarsens: holes to fill
    dyn.updateCornerTable();
  }
  const std::vector<uint32_t> before(r.Faces.begin(), r.Faces.end());
  const DynTopoFinish done = dyn.finish();
  ASSERT_LT(r.VertexCount, done.vertexCountBefore);
  size_t rewritten = 0;
  for (size_t f = 0; f < r.Faces.size() / 3; ++f)
    if (!std::equal(&r.Faces[3 * f], &r.Faces[3 * f] + 3, &before[3 * f])) {
      ++rewritten;
      EXPECT_TRUE(std::binary_search(done.faces.begin(), done.faces.end(), int32_t(f)))
          << "face " << f << " rewritten and not listed";
    }
  EXPECT_GT(rewritten, 300u); // the pole's fan among them
  EXPECT_EQ(manifoldFault(r), "");
}

TEST(DynamicTopology, SymmetricStepsKeepASymmetricMeshSymmetric) {
  const struct Case {
    const char* name;
    TGeosphera (*fixture)();
    std::vector<DynTopoIsometry> maps;
  } cases[] = {
      {"mirror z", [] { return sphere(3); }, {kIdentity, kMirrorZ}},
      {"mirrors x and z", [] { return sphere(3); }, {kIdentity, kMirrorX, kMirrorZ, kHalfTurnY}},
      {"three turns about y",
       [] { return uvSphere(12, 24); },
       {kIdentity, turnAboutY(120), turnAboutY(240)}},
  };
  struct Step {
    TGLCoord centre;
    float radius, target;
    int repeat = 1;
  };
  const Step steps[] = {
      {{0.5f, 0.3f, 0.8f}, 0.5f, 0.06f},    // one side
      {{0.5f, 0.3f, 0.8f}, 0.5f, 0.06f},    // again: splits met by collapses and flips
      {{0.6f, 0.3f, 0.4f}, 0.5f, 0.05f},    // towards the mirror
      {{0.8f, 0.3f, 0.0f}, 0.6f, 0.04f, 2}, // straddling it
      {{0.1f, 1.0f, 0.1f}, 0.5f, 0.05f, 2}, // round the y axis, where turned copies meet
      {{0.8f, 0.3f, 0.0f}, 0.6f, 0.25f},    // coarsened across the mirror
      {{0.8f, 0.3f, 0.0f}, 0.6f, 0.05f, 8}, // and refined again
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGeosphera r = c.fixture();
    ASSERT_EQ(symmetryFault(r, c.maps), "") << "fixture";
    DynamicTopology dyn(r);
    int splits = 0, collapses = 0, flips = 0;
    for (size_t i = 0; i < std::size(steps); ++i)
      for (int again = 0; again < steps[i].repeat; ++again) {
        const TGLCoord centre = normalize(steps[i].centre);
        const float radius = steps[i].radius;
        std::vector<int32_t> seeds;
        for (const DynTopoIsometry& m : c.maps)
          for (int32_t v : seedsIn(r, m.apply(centre), radius)) seeds.push_back(v);
        const DynTopoStep s = dyn.refine(seeds, centre, radius, steps[i].target, c.maps);
        splits += s.splits, collapses += s.collapses, flips += s.flips;
        ASSERT_EQ(dyn.selfCheck(), "") << i;
        ASSERT_EQ(symmetryFault(r, c.maps), "") << "step " << i;
        ASSERT_EQ(normalFault(r, c.maps), "") << "step " << i;
      }
    EXPECT_GT(splits, 500);
    EXPECT_GT(collapses, 50);
    EXPECT_GT(flips, 20);
    // The footprint and its images reached the target, on the mirror too.
    const TGLCoord last = normalize(TGLCoord{0.8f, 0.3f, 0.0f});
    const EdgeStats s = edgeStats(r, last, 0.45f, 0.05f);
    EXPECT_GE(s.inRange, 0.85) << s.shortest << " " << s.longest;
    const EdgeStats across = edgeStats(r, last, 0.15f, 0.05f);
    EXPECT_GT(across.edges, 20u);
    EXPECT_LE(across.longest, 4.0 / 3 + 1e-6);
    dyn.finish();
    int euler = 0;
    EXPECT_EQ(manifoldFault(r, &euler), "");
    EXPECT_EQ(euler, 2);
    EXPECT_EQ(symmetryFault(r, c.maps), "") << "after the release";
  }
}

// The arrays one stroke hands to the next are clean again after its release (every flag off, no
// list), whatever the steps did — one-sided and mirrored, growing and shrinking the mesh — so the
// next stroke misses no change.
TEST(DynamicTopology, TheArraysHandedToTheNextStrokeAreClean) {
  TGeosphera r = sphere(3);
  DynTopoScratch scratch;
  const std::vector<DynTopoIsometry> mirrored{kIdentity, kMirrorZ};
  for (int stroke = 0; stroke < 3; ++stroke) {
    SCOPED_TRACE(stroke);
    DynamicTopology dyn(r, &scratch);
    EXPECT_TRUE(scratch.vFlags.empty()) << "lent to the stroke";
    for (const float target : {0.05f, 0.05f, 0.3f}) {
      const TGLCoord centre = normalize(TGLCoord{0.8f, 0.3f, 0.1f * stroke});
      std::vector<int32_t> seeds = seedsIn(r, centre, 0.5f);
      for (int32_t v : seedsIn(r, kMirrorZ.apply(centre), 0.5f)) seeds.push_back(v);
      dyn.clearChanges(); // as the editor does, before each step: the last one's stay listed
      if (stroke == 1)
        dyn.refine(seeds, centre, 0.5f, target);
      else
        dyn.refine(seeds, centre, 0.5f, target, mirrored);
      dyn.updateCornerTable();
    }
    dyn.finish();
    ASSERT_EQ(manifoldFault(r), "");
    EXPECT_TRUE(std::all_of(scratch.vFlags.begin(), scratch.vFlags.end(),
                            [](uint8_t f) { return f == 0; }));
    EXPECT_TRUE(std::all_of(scratch.fFlags.begin(), scratch.fFlags.end(),
                            [](uint8_t f) { return f == 0; }));
    EXPECT_TRUE(std::all_of(scratch.listOf.begin(), scratch.listOf.end(),
                            [](uint32_t l) { return l == ~0u; }));
    EXPECT_FALSE(scratch.vFlags.empty()) << "given back";
  }
}

// Coarsening a fine sphere where the footprint straddles the mirror: the short edges next to the
// mirror, whose collapses meet their images' rings, are collapsed too, as on a single side.
TEST(DynamicTopology, SymmetricCoarseningReachesTheTargetAtTheMirror) {
  const std::vector<DynTopoIsometry> cases[] = {{kIdentity, kMirrorZ},
                                                {kIdentity, kMirrorX, kMirrorZ, kHalfTurnY}};
  for (const auto& maps : cases) {
    SCOPED_TRACE(maps.size());
    TGeosphera r = sphere(5); // edges ~0.03
    const TGLCoord centre = normalize(TGLCoord{0.8f, 0.3f, 0.0f});
    const float radius = 0.9f, target = 0.15f;
    DynamicTopology dyn(r);
    for (int step = 0; step < 20; ++step) {
      std::vector<int32_t> seeds;
      for (const DynTopoIsometry& m : maps)
        for (int32_t v : seedsIn(r, m.apply(centre), radius)) seeds.push_back(v);
      dyn.refine(seeds, centre, radius, target, maps);
    }
    ASSERT_EQ(symmetryFault(r, maps), "");
    const EdgeStats s = edgeStats(r, centre, 0.55f, target);
    EXPECT_GT(s.edges, 100u);
    EXPECT_GE(s.inRange, 0.9) << s.shortest << " " << s.longest;
    EXPECT_GE(s.shortest, 0.5);
    dyn.finish();
    EXPECT_EQ(manifoldFault(r), "");
  }
}

// A torus whose quads are all cut along the same diagonal has mirror-symmetric positions but not
// triangles: the edges without an image are worked on alone, so the footprint still reaches the
// target and the surface stays whole.
TEST(DynamicTopology, EdgesWithoutAnImageAreRefinedAlone) {
  TGeosphera r = torus(24, 10);
  ASSERT_NE(symmetryFault(r, std::vector{kIdentity, kMirrorZ}), "") << "fixture";
  const std::vector maps{kIdentity, kMirrorZ};
  const TGLCoord centre{1.4f, 0, 0.05f};
  const float radius = 0.6f, target = 0.06f;
  DynamicTopology dyn(r);
  for (int step = 0; step < 20; ++step) {
    std::vector<int32_t> seeds = seedsIn(r, centre, radius);
    for (int32_t v : seedsIn(r, kMirrorZ.apply(centre), radius)) seeds.push_back(v);
    dyn.refine(seeds, centre, radius, target, maps);
    ASSERT_EQ(dyn.selfCheck(), "") << step;
  }
  const EdgeStats s = edgeStats(r, {1.4f, 0, 0}, radius - 3 * target, target);
  EXPECT_GT(s.edges, 50u);
  EXPECT_GE(s.inRange, 0.9) << s.shortest << " " << s.longest;
  EXPECT_LE(s.longest, 4.0 / 3 + 1e-6);
  dyn.finish();
  int euler = -1;
  EXPECT_EQ(manifoldFault(r, &euler), "");
  EXPECT_EQ(euler, 0);
}

} // namespace
} // namespace kerovan
