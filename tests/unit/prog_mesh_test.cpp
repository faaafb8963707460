#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include <sched.h>

#include "../../bench/reduction_hash.h"
#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scene/threads.h"
#include "test_support.h"
#include "topology/mesh_reduction.h"
#include "topology/prog_mesh.h"
#include "topology/subdivide.h"
#include "topology/unsubdivide.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// The reduction exactly as described, with nothing clever: a list per vertex and a scan over all
// vertices for the cheapest one at every collapse. The library must make the same choices.
class ReferenceReduction {
public:
  // Builds the neighbour and face lists first, then locks border vertices, then computes the costs
  // of the others. computeCost reads the lists and the normals of all faces around a vertex, so
  // these must be complete before the last loop.
  ReferenceReduction(const TVertice& p, const TTriangles& t) : pos(p), tri(t) {
    const size_t n = p.size();
    nb.resize(n), faces.resize(n), target.assign(n, -1), cost.assign(n, 0);
    elim.assign(t.size(), false);
    for (size_t f = 0; f < t.size(); ++f) {
      for (int i = 0; i < 3; ++i) {
        const int c = t[f].v[i];
        faces[c].push_back(int(f));
        for (int j = 0; j < 3; ++j)
          if (j != i) add(c, t[f].v[j]);
      }
      normal.push_back(faceNormal(int(f)));
    }
    for (size_t v = 0; v < n; ++v)
      for (const auto& [w, share] : nb[v]) {
        int count = 0;
        for (int f : faces[v]) count += has(f, w);
        // An edge with a single face lies on the border. Both its ends find this out for
        // themselves, as each vertex looks at its own neighbours, and one such edge is enough to
        // lock the vertex.
        if (count < 2) {
          cost[v] = kCostLock;
          break;
        }
      }
    for (size_t v = 0; v < n; ++v)
      if (!locked(int(v))) computeCost(int(v));
  }

  // Collapses the cheapest vertex count times, then collects the faces that are left. The
  // collapses edit tri, the lists and the costs in place, so an object is good for one run.
  ProgMeshResult run(int count) {
    ProgMeshResult r;
    for (int k = 0; k < count; ++k) {
      int u = 0;
      // The strict comparison leaves the lowest index in place on equal costs. The tie rule is
      // part of the result that the tests compare.
      for (size_t i = 1; i < pos.size(); ++i)
        if (cost[i] < cost[u]) u = int(i);
      // When even the smallest cost is a lock value, every vertex is either on the border or
      // already gone, and no further collapse is possible.
      if (double(cost[u]) > 3.4e34) return failed(kMsgImpossibleToReduce);
      if (const char* e = collapse(u)) return failed(e);
    }
    // Faces come out in their input order, with corners renamed by the collapses, so results can
    // be compared element by element.
    for (size_t f = 0; f < tri.size(); ++f) {
      if (elim[f])
        ++r.eliminated;
      else
        r.triangles.push_back(tri[f]);
    }
    return r;
  }

private:
  static ProgMeshResult failed(const char* e) {
    ProgMeshResult r;
    r.status = ProgMeshResult::Status::Failed;
    r.error = e;
    return r;
  }
  bool locked(int v) const { return double(cost[v]) > 3.4e34; }
  bool has(int f, int v) const { return tri[f].v[0] == v || tri[f].v[1] == v || tri[f].v[2] == v; }
  TVertex faceNormal(int f) const {
    return progMeshFaceNormal(pos[tri[f].v[0]], pos[tri[f].v[1]], pos[tri[f].v[2]]);
  }
  int find(int v, int w) const {
    for (size_t i = 0; i < nb[v].size(); ++i)
      if (nb[v][i].first == w) return int(i);
    return -1;
  }
  // Counts the faces that v and w share, less one: the first face creates the entry with 0, a
  // second raises it to 1. New neighbours go to the end, and that order decides between equally
  // cheap targets in computeCost.
  void add(int v, int w) {
    if (v == w) return;
    const int i = find(v, w);
    if (i >= 0)
      nb[v][i].second++;
    else
      nb[v].push_back({w, 0});
  }
  // The inverse of add for one face. With two shared faces the count goes from 1 to 0, and the
  // next call erases the entry. Erasing keeps the order of the other neighbours. A pair that is
  // not listed is ignored.
  void lower(int v, int w) {
    const int i = find(v, w);
    if (i < 0) return;
    if (nb[v][i].second == 0)
      nb[v].erase(nb[v].begin() + i);
    else
      nb[v][i].second--;
  }
  // Tries each neighbour v as the place u could move to and keeps the cheapest in target[u], with
  // its cost in cost[u]. Nothing else is written, so it can be repeated whenever the surroundings
  // of u change.
  void computeCost(int u) {
    // A vertex without neighbours costs 0, so it is picked early. Its collapse uses up one of the
    // requested steps without touching a triangle.
    if (nb[u].empty()) {
      target[u] = -1, cost[u] = 0;
      return;
    }
    for (size_t b = 0; b < nb[u].size(); ++b) {
      const int v = nb[u][b].first;
      std::vector<int> sides;
      for (int f : faces[u])
        if (has(f, v)) sides.push_back(f);
      // For each face of u, take the smallest term against the faces on the edge u-v, then keep
      // the largest of these. A single face unlike all the side faces therefore sets the
      // curvature, which stays between 0 and 1.
      double curvature = 0;
      for (int f : faces[u]) {
        double smallest = 1;
        for (int s : sides) {
          const double t = progMeshCurvatureTerm(normal[f], normal[s]);
          if (t < smallest) smallest = t;
        }
        if (smallest > curvature) curvature = smallest;
      }
      const float c = progMeshCost(progMeshEdgeLength(pos[u], pos[v]), curvature);
      // The first neighbour always overwrites the cost left from an earlier call; after that only
      // a strictly lower one wins, so a tie goes to the neighbour listed first.
      if (b == 0 || c < cost[u]) cost[u] = c, target[u] = v;
    }
  }
  // Moves u onto its target v: faces holding both disappear, the other faces of u get v in its
  // place. Returns null on success or the error text, in which case the lists are left half
  // updated and the run must end.
  const char* collapse(int u) {
    const int v = target[u];
    // Locking u marks it as gone for run. It also makes the loops below skip u, so faces[u] and
    // nb[u] do not change while they are being walked.
    cost[u] = kCostLock;
    if (v < 0) return nullptr;
    for (int f : faces[u]) {
      TTriangle& t = tri[f];
      if (has(f, v)) {
        if (elim[f]) return kMsgFaceAlreadyEliminated;
        elim[f] = true;
        for (int i = 0; i < 3; ++i) {
          const int c = t.v[i];
          // Locked corners need no upkeep: their cost is never computed again, so nothing reads
          // their lists.
          if (locked(c)) continue;
          faces[c].erase(std::find(faces[c].begin(), faces[c].end(), f));
          // The removed face no longer counts for any pair of its corners. On a plain inner edge
          // u-v both faces go, so v's entry for u drops from 1 to 0 and is then erased.
          for (int j = 0; j < 3; ++j)
            if (j != i && t.v[j] != c) lower(c, t.v[j]);
        }
        continue;
      }
      int at = -1;
      for (int i = 0; i < 3 && at < 0; ++i)
        if (t.v[i] == u) at = i;
      if (at < 0) return kMsgInternalError;
      // The corner must be replaced before the steps below, since they read the face's new corners
      // and faceNormal needs the position of v.
      t.v[at] = v;
      faces[v].push_back(f);
      for (int j = 0; j < 3; ++j)
        if (j != at) add(v, t.v[j]);
      for (int j = 0; j < 3; ++j) {
        const int c = t.v[j];
        // The remaining corner c trades one shared face with u for one with v. The corner v itself
        // was served by the add calls above.
        if (j == at || c == v || locked(c)) continue;
        lower(c, u);
        add(c, v);
      }
      normal[f] = faceNormal(f);
    }
    // Every face that changed or vanished contained u, so all its corners are neighbours of u. No
    // other cost can have changed. The list of u still holds the neighbours from before the
    // collapse.
    for (const auto& [w, share] : nb[u])
      if (!locked(w)) computeCost(w);
    return nullptr;
  }

  TVertice pos;
  TTriangles tri;
  // Per vertex, pairs of a neighbour and the number of shared faces less one, in the order first
  // seen.
  std::vector<std::vector<std::pair<int, int>>> nb;
  std::vector<std::vector<int>> faces;
  std::vector<int> target;
  // The current cost, or kCostLock for a vertex that is on the border or already collapsed.
  std::vector<float> cost;
  std::vector<TVertex> normal;
  // Eliminated faces stay in tri and are only flagged, so the face numbers held in the lists
  // remain valid.
  std::vector<bool> elim;
};

struct Mesh {
  std::string name;
  TVertice positions;
  TTriangles triangles;
};

Mesh meshOf(const std::string& name, const TGeosphera& r) {
  Mesh m{name, {}, {}};
  for (const TGLCoord& p : r.Vertices) m.positions.push_back({p.x, p.y, p.z});
  // Testing t + 2 against the size skips an incomplete last triple and copes with an empty array,
  // where size - 2 would wrap around. With 7 indices it takes the triples at 0 and 3.
  for (size_t t = 0; t + 2 < r.Faces.size(); t += 3)
    m.triangles.push_back({{int(r.Faces[t]), int(r.Faces[t + 1]), int(r.Faces[t + 2])}});
  return m;
}

Mesh modelMesh(const char* file) {
  Scene scene;
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void.
  EXPECT_TRUE(readModelIntoScene(scene, testdata(std::string("models/") + file), 2, 1.0f).ok);
  return meshOf(file, scene.current());
}

// A closed double cone around a rim of `sides` vertices, the top apex low enough to be cheap. A
// flap of two faces, one each way, on the edge from the top apex to the first rim vertex makes
// that edge shared by four faces and gives the top apex sides + 2 faces (31 and 32 below: an odd
// and an even count for the fast cost path; 42: more than it keeps on the stack). The rim wobbles
// so that costs differ.
Mesh doubleCone(int sides) {
  Mesh m{"double cone " + std::to_string(sides), {}, {}};
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * 3.14159265358979 * i / sides;
    m.positions.push_back({float(std::cos(a)), float(0.1 * std::sin(3 * a)), float(std::sin(a))});
  }
  // These indices follow from the order of the push_back calls, so the three vertices below must
  // be added as top, bottom, flap.
  const int top = sides, bottom = sides + 1, flap = sides + 2;
  m.positions.push_back({0, 0.12f, 0});
  m.positions.push_back({0.05f, -1.2f, 0});
  m.positions.push_back({0.5f, 0.3f, 0.1f});
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    m.triangles.push_back({{top, j, i}});
    m.triangles.push_back({{bottom, i, j}});
  }
  // Both faces use the same three vertices, so each edge of the flap vertex has two faces and the
  // flap does not count as border.
  m.triangles.push_back({{top, 0, flap}});
  m.triangles.push_back({{0, top, flap}});
  return m;
}

// A regular torus grid: many exactly equal costs, so the tie rules decide.
Mesh torus(int side) {
  Mesh m{"torus", {}, {}};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const double a = 2 * 3.14159265358979 * i / side, b = 2 * 3.14159265358979 * j / side;
      m.positions.push_back({float((3 + std::cos(b)) * std::cos(a)), float(std::sin(b)),
                             float((3 + std::cos(b)) * std::sin(a))});
    }
  // Wraps both grid directions, which closes the surface. With side 12, at(12, 5) is vertex 5 and
  // at(11, 12) is vertex 132.
  auto at = [&](int i, int j) { return ((i + side) % side) * side + (j + side) % side; };
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      m.triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      m.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
  return m;
}

// A closed cone: rim vertices 0 .. sides - 1, the apex `sides`, the centre of the flat base
// `sides + 1`; both poles have `sides` neighbours. `wobble` lifts the rim unevenly, so that the
// faces around the apex differ and a collapse changes which face decides a neighbour's curvature.
Mesh cone(int sides, float wobble = 0) {
  Mesh m{"cone " + std::to_string(sides), {}, {}};
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * std::numbers::pi * i / sides;
    m.positions.push_back({float(std::cos(a)), float(wobble * std::sin(5 * a) * std::cos(2 * a)),
                           float(std::sin(a))});
  }
  const int apex = sides, base = sides + 1;
  m.positions.push_back({0, 1, 0});
  m.positions.push_back({0, 0, 0});
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    m.triangles.push_back({{apex, j, i}});
    m.triangles.push_back({{base, i, j}});
  }
  return m;
}

// A UV sphere: the north pole 0, rings - 1 rings of `segments` vertices, the south pole last.
// `jitter` moves every vertex by a fixed pseudo-random amount.
Mesh uvSphere(int segments, int rings, float jitter = 0) {
  Mesh m{"sphere " + std::to_string(segments) + "x" + std::to_string(rings), {}, {}};
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return jitter * (float(seed >> 8) / float(1 << 24) - 0.5f);
  };
  auto add = [&](double x, double y, double z) {
    m.positions.push_back({float(x) + noise(), float(y) + noise(), float(z) + noise()});
  };
  add(0, 1, 0);
  for (int i = 1; i < rings; ++i) {
    const double t = std::numbers::pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double a = 2 * std::numbers::pi * j / segments;
      add(std::sin(t) * std::cos(a), std::cos(t), std::sin(t) * std::sin(a));
    }
  }
  const int south = int(m.positions.size());
  add(0, -1, 0);
  auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + (j % segments); };
  for (int j = 0; j < segments; ++j) {
    m.triangles.push_back({{0, at(1, j + 1), at(1, j)}});
    m.triangles.push_back({{south, at(rings - 1, j), at(rings - 1, j + 1)}});
  }
  for (int i = 1; i + 1 < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      m.triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j + 1)}});
      m.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i + 1, j)}});
    }
  return m;
}

// Two-sided pages around one spine: page i is the vertex p_i with the faces (a, b, p_i) and
// (b, a, p_i), so the spine edge is used by 2 `pages` faces while every page edge is used by two.
// The spine's ends lie among the pages' indices.
Mesh book(int pages) {
  Mesh m{"book " + std::to_string(pages), {}, {}};
  const int a = pages / 2, b = pages / 2 + 1;
  for (int i = 0; i < pages + 2; ++i) {
    const double t = 2 * std::numbers::pi * i / (pages + 2);
    m.positions.push_back({float(std::cos(t)), float(0.3 * std::sin(7 * t)), float(std::sin(t))});
  }
  m.positions[size_t(a)] = {0, -1, 0};
  m.positions[size_t(b)] = {0, 1, 0};
  for (int i = 0; i < pages + 2; ++i) {
    if (i == a || i == b) continue;
    m.triangles.push_back({{a, b, i}});
    m.triangles.push_back({{b, a, i}});
  }
  return m;
}

// A torus with its first face repeated `copies` times: its edges are used by hundreds of
// faces while its corners keep few neighbours.
Mesh stackedFace(int copies) {
  Mesh m = torus(8);
  m.name = "torus with a stacked face";
  const TTriangle t = m.triangles[0];
  for (int i = 0; i < copies; ++i) m.triangles.push_back(t);
  return m;
}

Mesh allOnOnePoint(Mesh m) {
  m.name += " on one point";
  for (TVertex& p : m.positions) p = {0.5f, 0.25f, 2};
  return m;
}

uint64_t hashOf(const ProgMeshResult& r) {
  return bench::reductionHash(r);
}

// A closed dome: a flat top of two rings around a centre, and a cone below to an apex. The nine
// flat vertices (centre and inner ring) get scattered indices.
struct Dome {
  Mesh mesh;
  std::vector<int> flat; // ascending
};
Dome dome() {
  // The two rings, the centre and the apex together use each index from 0 to 17 once. Index 0 is
  // on the outer ring, where the top meets the cone, so the lowest flat index is 1.
  const int outer[8] = {0, 2, 3, 5, 7, 8, 10, 12};
  const int inner[8] = {1, 4, 6, 9, 11, 13, 15, 16};
  const int centre = 14, apex = 17;
  Dome d{{"dome", TVertice(18), {}}, {}};
  TVertice& p = d.mesh.positions;
  for (int i = 0; i < 8; ++i) {
    const double a = 2 * 3.14159265358979 * i / 8, b = a + 3.14159265358979 / 8;
    p[outer[i]] = {float(2 * std::cos(a)), float(2 * std::sin(a)), 0};
    p[inner[i]] = {float(std::cos(b)), float(std::sin(b)), 0};
  }
  p[centre] = {0, 0, 0};
  p[apex] = {0, 0, -2};
  TTriangles& t = d.mesh.triangles;
  for (int i = 0; i < 8; ++i) {
    const int j = (i + 1) % 8;
    t.push_back({{centre, inner[i], inner[j]}});
    t.push_back({{inner[i], outer[i], outer[j]}});
    t.push_back({{inner[i], outer[j], inner[j]}});
    t.push_back({{apex, outer[j], outer[i]}});
  }
  d.flat = {1, 4, 6, 9, 11, 13, 14, 15, 16};
  return d;
}

// The vertices that no face of result uses. After a reduction these are the collapsed ones,
// provided the input mesh used every vertex.
std::set<int> unreferenced(const Mesh& m, const TTriangles& result) {
  std::set<int> out;
  for (size_t v = 0; v < m.positions.size(); ++v) out.insert(int(v));
  for (const TTriangle& t : result)
    for (int c : t.v) out.erase(c);
  return out;
}

Scene loopOctahedron() {
  TextRead r = readText("v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
                        "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n");
  EXPECT_TRUE(r.result.ok);
  SpeedSubdivideClick(r.scene, nullptr, {});
  SpeedSubdivideClick(r.scene, nullptr, {});
  // The scene is a member of r, so without the move it would be copied.
  return std::move(r.scene);
}

} // namespace

TEST(ProgMesh, SameTrianglesAsTheLinearScanReference) {
  std::vector<Mesh> meshes{torus(12),
                           dome().mesh,
                           doubleCone(29),
                           doubleCone(30),
                           doubleCone(40),
                           meshOf("octahedron", loopOctahedron().current()),
                           modelMesh("spot.obj"),
                           modelMesh("teapot.obj")};
  for (const Mesh& m : meshes) {
    const int n = int(m.positions.size());
    // Long runs only on the small meshes: the reference scans every vertex per collapse.
    const bool small = n < 500;
    // The torus has 144 vertices and gets 0, 1, 7, 36, 72 and 144 collapses. For a large mesh the
    // last two entries merely repeat 1 and 0. A count that cannot be reached is useful too, as
    // both sides must then fail alike.
    for (int count : {0, 1, 7, n / (small ? 4 : 8), small ? n / 2 : 1, small ? n : 0}) {
      const ProgMeshResult ours = progMeshReduce(m.positions, m.triangles, count);
      const ProgMeshResult reference = ReferenceReduction(m.positions, m.triangles).run(count);
      ASSERT_EQ(ours.status, reference.status) << m.name << " " << count;
      EXPECT_EQ(ours.error, reference.error) << m.name << " " << count;
      EXPECT_EQ(ours.eliminated, reference.eliminated) << m.name << " " << count;
      ASSERT_TRUE(ours.triangles == reference.triangles) << m.name << " " << count;
    }
  }
}

TEST(ProgMesh, HighValenceVerticesMakeTheReferenceChoices) {
  // Poles with more neighbours than the cost tables hold, shrinking below that as their rims
  // collapse; faces around a pole that differ (wobble, jitter), so that collapses change which
  // face decides a neighbour's curvature; nearly flat poles, cheap enough to collapse while
  // they are wide; an edge at a pole used by four faces (double cone with a flap); vertices
  // snapped to a coarse grid, so that many coincide and valences rise and fall; and all
  // vertices on one point, where every cost is 0 and the collapses pile the neighbours onto few
  // vertices. The checked run also compares what the poles' caches kept with a computation from
  // nothing, which finds a stale cache even where it does not change the result. Edges used by
  // hundreds of faces: a book's spine, whose ends have hundreds of neighbours falling to a few,
  // and a face stacked on itself, whose corners keep few.
  Mesh flat = uvSphere(70, 3);
  flat.name += " flattened";
  for (TVertex& p : flat.positions) p.y *= 0.02f;
  Mesh snapped = uvSphere(40, 12, 0.02f);
  snapped.name += " snapped";
  for (TVertex& p : snapped.positions)
    p = {std::round(p.x * 2) / 2, std::round(p.y * 2) / 2, std::round(p.z * 2) / 2};
  std::vector<Mesh> meshes{
      cone(90),        cone(150, 0.3f),          doubleCone(70),
      uvSphere(80, 6), uvSphere(70, 5, 0.05f),   flat,
      snapped,         allOnOnePoint(torus(24)), allOnOnePoint(uvSphere(70, 4)),
      book(300),       stackedFace(300),         allOnOnePoint(stackedFace(300))};
  for (const Mesh& m : meshes) {
    const int n = int(m.positions.size());
    for (int count : {1, 2, 10, n / 3, n / 2, n - 3, n}) {
      const ProgMeshResult ours = progMeshReduce(m.positions, m.triangles, count);
      const ProgMeshResult reference = ReferenceReduction(m.positions, m.triangles).run(count);
      ASSERT_EQ(ours.status, reference.status) << m.name << " " << count;
      EXPECT_EQ(ours.error, reference.error) << m.name << " " << count;
      EXPECT_EQ(ours.eliminated, reference.eliminated) << m.name << " " << count;
      ASSERT_TRUE(ours.triangles == reference.triangles) << m.name << " " << count;
    }
    for (int count = 1; count <= n; count += std::max(1, n / 40)) {
      const ProgMeshResult checked = progMeshReduceChecked(m.positions, m.triangles, count);
      const ProgMeshResult ours = progMeshReduce(m.positions, m.triangles, count);
      ASSERT_EQ(checked.error, ours.error) << m.name << " " << count;
      ASSERT_TRUE(checked.triangles == ours.triangles) << m.name << " " << count;
    }
  }
}

TEST(ProgMesh, LargePolesGiveTheTrianglesOfTheFullComputation) {
  // Too large for the reference: hashes of the results the reduction gave when it recomputed
  // every cost from scratch.
  const struct {
    Mesh mesh;
    int64_t remove;
    uint64_t hash;
  } cases[] = {
      {cone(1000), 10, 0xa228f70cc1c8eeafull},
      {uvSphere(512, 64), 29000, 0x3f514d768bb367a3ull},
  };
  for (const auto& c : cases) {
    const ProgMeshResult r = progMeshReduce(c.mesh.positions, c.mesh.triangles, c.remove);
    ASSERT_TRUE(r.ok()) << c.mesh.name << ": " << r.error;
    EXPECT_EQ(hashOf(r), c.hash) << c.mesh.name;
  }
}

TEST(ProgMesh, NoCollapseKeepsEveryTriangle) {
  const Mesh m = meshOf("octahedron", loopOctahedron().current());
  const ProgMeshResult r = progMeshReduce(m.positions, m.triangles, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.triangles == m.triangles);
  EXPECT_EQ(r.eliminated, 0);
}

TEST(ProgMesh, BorderVerticesNeverCollapse) {
  const Mesh m = modelMesh("teapot.obj");
  std::map<std::pair<int, int>, int> edgeUse;
  for (const TTriangle& t : m.triangles)
    for (int i = 0; i < 3; ++i) {
      const int a = t.v[i], b = t.v[(i + 1) % 3];
      // The smaller index goes first, so that the two faces of an edge, which may run along it in
      // opposite directions, count under one key.
      edgeUse[{std::min(a, b), std::max(a, b)}]++;
    }
  std::set<int> border;
  for (const auto& [e, uses] : edgeUse)
    if (uses < 2) border.insert(e.first), border.insert(e.second);
  // Without a border in the model the loop below would prove nothing.
  ASSERT_FALSE(border.empty());
  const ProgMeshResult r = progMeshReduce(m.positions, m.triangles, int(m.positions.size()) / 3);
  ASSERT_TRUE(r.ok()) << r.error;
  for (int v : unreferenced(m, r.triangles)) EXPECT_EQ(border.count(v), 0u) << v;

  // A flat strip is all border: the first collapse already fails.
  const TVertice strip{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}};
  const TTriangles stripFaces{{{0, 1, 3}}, {{0, 3, 2}}, {{2, 3, 5}}, {{2, 5, 4}}};
  const ProgMeshResult failed = progMeshReduce(strip, stripFaces, 1);
  EXPECT_EQ(failed.status, ProgMeshResult::Status::Failed);
  EXPECT_EQ(failed.error, kMsgImpossibleToReduce);
}

TEST(ProgMesh, FlatVerticesGoFirstLowestIndexFirst) {
  // Every flat vertex costs 0 at the start; the first to go is the lowest, and the flat top is
  // used up before anything curved moves.
  const Dome d = dome();
  const std::set<int> flat(d.flat.begin(), d.flat.end());
  // Each k starts again from the untouched dome, so a failure shows at which collapse the order
  // goes wrong.
  for (size_t k = 1; k <= d.flat.size(); ++k) {
    const ProgMeshResult r = progMeshReduce(d.mesh.positions, d.mesh.triangles, int(k));
    ASSERT_TRUE(r.ok()) << r.error;
    const std::set<int> removed = unreferenced(d.mesh, r.triangles);
    EXPECT_EQ(removed.size(), k);
    // std::includes needs both ranges sorted, which std::set ensures. Only membership is checked
    // here, since the costs are recomputed after the first collapse.
    EXPECT_TRUE(std::includes(flat.begin(), flat.end(), removed.begin(), removed.end())) << k;
    if (k == 1) {
      EXPECT_EQ(removed, std::set<int>{d.flat.front()});
    }
  }
}

TEST(ProgMesh, ErrorsAndCancel) {
  const Mesh m = torus(8);
  // A corner naming a vertex that does not exist.
  TTriangles bad = m.triangles;
  // Indices start at 0, so the vertex count is the first index out of range.
  bad[3].v[1] = int(m.positions.size());
  EXPECT_EQ(progMeshReduce(m.positions, bad, 1).error, kMsgInternalError);

  // Cancelling in any phase stops the run without a result.
  for (ReductionPhase stopAt : {ReductionPhase::ComputingNeighbors, ReductionPhase::ComputingCosts,
                                ReductionPhase::Collapsing, ReductionPhase::Output}) {
    std::vector<ReductionPhase> seen;
    const ProgMeshResult r =
        progMeshReduce(m.positions, m.triangles, 5, [&](ReductionPhase phase, int64_t, int64_t) {
          seen.push_back(phase);
          return phase != stopAt;
        });
    EXPECT_EQ(r.status, ProgMeshResult::Status::Cancelled);
    EXPECT_TRUE(r.triangles.empty());
    // The phase is recorded before it is refused, so a last entry equal to stopAt shows that no
    // later phase was reported.
    EXPECT_EQ(seen.back(), stopAt);
  }
}

TEST(MeshReductionPanel, ProcessCloseAndCancelRestoresTheOpeningMesh) {
  TempDir dir;
  // The store is declared after dir and so is destroyed before it.
  UndoStore store(dir.path());
  Scene scene = loopOctahedron();
  TGeosphera& r = scene.current();
  // A copy is needed, as r refers to the object inside the scene that the run changes.
  const Tfaces opening = r.Faces;
  const int32_t v = r.VertexCount, f = r.IndexCount / 3;

  TMeshReductionPanel panel;
  EXPECT_TRUE(panel.ButMeshReductionClick(scene, store).empty());
  EXPECT_TRUE(panel.Visible);
  EXPECT_EQ(panel.LabPosition, std::to_string(v));
  EXPECT_EQ(panel.LabReduction, std::to_string(v) + " vertices, " + std::to_string(f) + " faces");
  EXPECT_EQ(panel.ScrollReductionMax, v - 1);
  panel.ScrollReductionChange(10);
  EXPECT_EQ(panel.LabPosition, std::to_string(v - 10));

  // Abort in the confirmation: nothing happens.
  std::vector<std::string> asked;
  auto answer = [&](bool yes) {
    // yes is captured by value because the returned function outlives the parameter; asked lives
    // in the test and is shared by reference.
    return [&asked, yes](const Message& m) {
      asked.push_back(m.text);
      return yes;
    };
  };
  EXPECT_TRUE(panel.SpeedProcessRedClick(scene, answer(false)).empty());
  EXPECT_EQ(asked, std::vector<std::string>{kMsgReductionConfirm});
  EXPECT_EQ(r.Faces, opening);

  EXPECT_TRUE(panel.SpeedProcessRedClick(scene, answer(true)).empty());
  EXPECT_EQ(r.VertexCount, v); // collapsed vertices stay in the arrays, used by no face
  EXPECT_EQ(r.Level, 0);
  EXPECT_EQ(panel.LabSubd, "0");
  EXPECT_EQ(panel.LabRed, kMsgProcessComplete);
  const int32_t left = r.IndexCount / 3;
  EXPECT_LT(left, f);
  EXPECT_EQ(panel.LabReduction, std::to_string(v) + " vertices, " + std::to_string(f) +
                                    " faces --> " + std::to_string(v - 10) + " vertices, " +
                                    std::to_string(left) + " faces");
  EXPECT_EQ(checkConsistency(r), "");
  std::set<uint32_t> used(r.Faces.begin(), r.Faces.end());
  // Ten collapses take exactly ten vertices out of the faces, although VertexCount above is
  // unchanged.
  EXPECT_EQ(used.size(), size_t(v - 10));

  const std::vector<Message> cancelled = panel.SpeedCancelRedClick(scene, store);
  EXPECT_EQ(cancelled, (std::vector<Message>{{MessageKind::Information, kMsgProcessCanceled}}));
  EXPECT_FALSE(panel.Visible);
  EXPECT_EQ(r.Faces, opening);
  EXPECT_EQ(checkConsistency(r), "");
}

TEST(MeshReductionPanel, OpenedWithoutAStoreCancelFromTheCopy) {
  // A batch run opens the panel without a snapshot; "Cancel" still brings back the faces and
  // the level of the opening, and the store is left untouched.
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = loopOctahedron();
  TGeosphera& r = scene.current();
  const Tfaces opening = r.Faces;
  const int32_t level = r.Level;
  TMeshReductionPanel panel;
  ASSERT_TRUE(panel.ButMeshReductionClick(scene, nullptr).empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  panel.ScrollReductionChange(10);
  EXPECT_TRUE(panel.SpeedProcessRedClick(scene, [](const Message&) { return true; }).empty());
  EXPECT_NE(r.Faces, opening);
  panel.SpeedCancelRedClick(scene, store);
  EXPECT_EQ(r.Faces, opening);
  EXPECT_EQ(r.Level, level);
  EXPECT_EQ(checkConsistency(r), "");
}

TEST(MeshReductionPanel, CancelDuringARunStopsItAndKeepsTheObject) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene;
  ASSERT_TRUE(readModelIntoScene(scene, testdata("models/spot_quadrangulated.obj"), 2, 1.0f).ok);
  TGeosphera& r = scene.current();
  ASSERT_EQ(r.FaceKind, kQuadMesh);
  const Tfaces opening = r.Faces;
  TMeshReductionPanel panel;
  panel.ButMeshReductionClick(scene, store);
  panel.ScrollReductionChange(100);
  // The user clicks "Cancel" while the window processes its events during the run.
  bool clicked = false;
  const auto messages = panel.SpeedProcessRedClick(
      scene, [](const Message&) { return true; },
      [&] {
        // The flag is set before the click, so the cancel happens once however often the run calls
        // back.
        if (!clicked) clicked = true, panel.SpeedCancelRedClick(scene, store);
      });
  // Shows that the run did call back; otherwise the unchanged faces below would say nothing about
  // cancelling.
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(r.Faces, opening);
  EXPECT_EQ(r.FaceKind, kQuadMesh);

  // A completed run on a quad mesh leaves plain triangles.
  panel.ButMeshReductionClick(scene, store);
  panel.ScrollReductionChange(100);
  panel.SpeedProcessRedClick(scene, [](const Message&) { return true; });
  EXPECT_EQ(r.FaceKind, kTriangleMesh);
  EXPECT_EQ(checkConsistency(r), "");
}

TEST(MeshReductionPanel, AFailedRunChangesNothing) {
  TempDir dir;
  UndoStore store(dir.path());
  // Two triangles sharing one edge: all four vertices lie on the border, so the first collapse
  // already fails.
  TextRead read = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4\nf 1 4 3\n");
  ASSERT_TRUE(read.result.ok);
  Scene& scene = read.scene;
  const Tfaces opening = scene.current().Faces;
  TMeshReductionPanel panel;
  panel.ButMeshReductionClick(scene, store);
  panel.ScrollReductionChange(1);
  EXPECT_EQ(panel.SpeedProcessRedClick(scene, [](const Message&) { return true; }),
            (std::vector<Message>{{MessageKind::Error, kMsgImpossibleToReduce}}));
  EXPECT_EQ(scene.current().Faces, opening);

  // A record whose faces point outside its vertices cannot be opened.
  scene.current().Faces[2] = 40;
  EXPECT_EQ(panel.ButMeshReductionClick(scene, store),
            (std::vector<Message>{{MessageKind::Warning, kMsgUnknownFileFormat}}));
}

TEST(MeshReductionPanel, CancelKeepsTheLevelUnlessItUndoesAReduction) {
  // Opened on a subdivided mesh: only a completed run made the object a new base level, so only
  // then does "Cancel" have a level to bring back; either way UnSubdivide works afterwards.
  enum class Before { Nothing, ProcessRefused, ProcessCompleted };
  const std::pair<const char*, Before> cases[] = {
      {"never processed", Before::Nothing},
      {"confirmation answered Abort", Before::ProcessRefused},
      {"a completed reduction", Before::ProcessCompleted},
  };
  for (const auto& [name, before] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    UndoStore store(dir.path());
    TextRead read =
        readText("v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
                 "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n");
    ASSERT_TRUE(read.result.ok);
    Scene& scene = read.scene;
    const Tfaces coarse = scene.current().Faces;
    ASSERT_TRUE(SpeedSubdivideClick(scene, nullptr, {}).changed);
    TGeosphera& r = scene.current();
    const Tfaces opening = r.Faces;
    const Tvertices positions = r.Vertices;

    TMeshReductionPanel panel;
    ASSERT_TRUE(panel.ButMeshReductionClick(scene, store).empty());
    panel.ScrollReductionChange(4);
    if (before != Before::Nothing) {
      const bool yes = before == Before::ProcessCompleted;
      EXPECT_TRUE(panel.SpeedProcessRedClick(scene, [&](const Message&) { return yes; }).empty());
      // A completed run resets the level to 0, while a refused one leaves the 1 from the
      // subdivision.
      EXPECT_EQ(r.Level, yes ? 0 : 1);
    }
    panel.SpeedCancelRedClick(scene, store);
    EXPECT_EQ(r.Level, 1);
    // The one stored count is that of the octahedron, which has six vertices.
    EXPECT_EQ(r.LevelVertexCounts, Tfaces{6});
    EXPECT_EQ(panel.LabSubd, "1");
    EXPECT_EQ(r.Faces, opening);
    EXPECT_EQ(r.Vertices, positions);
    EXPECT_EQ(checkConsistency(r), "");

    const LevelResult down = SpeedUnsubdivideClick(scene, nullptr, {});
    EXPECT_TRUE(down.changed);
    EXPECT_TRUE(down.messages.empty());
    EXPECT_EQ(r.Level, 0);
    // Going down a level must give back the very faces read from the text, in the same order,
    // which needs both the restored faces and the restored level data.
    EXPECT_EQ(r.Faces, coarse);
  }
}

TEST(ProgMesh, ThreadCountFollowsTheAffinityMask) {
  // Under `taskset -c 0-1` the machine's count is still every CPU; the work must be split for the
  // CPUs the process may use. The mask is the calling thread's, restored afterwards.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  const Mesh m = uvSphere(120, 8);
  const ProgMeshResult wide = progMeshReduce(m.positions, m.triangles, 900);
  for (int cpus : {1, 2}) {
    cpu_set_t few;
    CPU_ZERO(&few);
    for (int c = first, taken = 0; c < CPU_SETSIZE && taken < cpus; ++c)
      if (CPU_ISSET(c, &saved)) CPU_SET(c, &few), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof(few), &few), 0);
    const unsigned usable = usableThreads();
    const ProgMeshResult narrow = progMeshReduce(m.positions, m.triangles, 900);
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(usable, unsigned(std::min(cpus, CPU_COUNT(&saved))));
    // Fewer parts build the same lists: the run makes the same choices.
    EXPECT_TRUE(narrow.triangles == wide.triangles) << cpus;
  }
  EXPECT_EQ(usableThreads(), unsigned(CPU_COUNT(&saved)));
}
