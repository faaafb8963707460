// Isotropic remeshing after M. Botsch and L. Kobbelt, "A Remeshing Approach to Multiresolution
// Modeling", SGP 2004: split long edges, collapse short ones, flip towards regular valence, relax
// tangentially, project onto the surface. Every pass visits triangles in index order and makes
// only non-overlapping changes, so the result never depends on timing or threads.
#include "remesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "topology/marching_cubes.h"
#include "topology/metaball.h"
#include "topology/weld.h"

namespace kerovan::assets {

namespace {

P3 operator+(P3 a, P3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P3 operator-(P3 a, P3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
P3 operator*(P3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double dot(P3 a, P3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
P3 cross(P3 a, P3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(P3 a) {
  return std::sqrt(dot(a, a));
}

using Tri = std::array<uint32_t, 3>;

// The smaller index goes into the high 32 bits, so both directions of an edge give one key: (7, 3)
// and (3, 7) both become 3 << 32 | 7. Two triangles that walk a shared edge in opposite directions
// therefore find the same map entry.
uint64_t edgeKey(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
}

// Holds the half mesh while it is remeshed. A pass first rebuilds `vt_` and `edges_` from `t`,
// then makes local changes and marks or locks what it changed, because the two tables no longer
// fully describe those places. Collapsed triangles stay in `t` as dead entries, so indices remain
// stable until compact() renumbers everything.
class Remesher {
public:
  // Keeps a reference to `solid`, which must outlive the remesher, but its own copy of `details`.
  Remesher(const Solid& solid, double edge, const std::vector<Detail>& details)
      : solid_(solid), L_(edge), details_(details) {}

  // Parallel to `border`: whoever appends a vertex here must append its flag there too.
  std::vector<P3> p;
  // A dead triangle has UINT32_MAX in its corners. Loops over `t` must skip it before using a
  // corner as an index.
  std::vector<Tri> t;
  std::vector<uint8_t> border; // vertex on the plane z = 0, on the open border of the half

  void run(int iterations) {
    // A grid finer than the edge (to resolve narrow gaps) gives far more triangles than the
    // target: coarsen first, while collapses still remove many of them.
    for (int i = 0; i < 12; ++i) {
      const size_t before = aliveCount();
      collapseShort();
      flipEdges(false);
      relax(0.5);
      // Stops once a round removes less than 5% of the triangles: from 1000, 951 left gives 19020
      // > 19000 and ends the loop, while 950 left gives equality and goes on.
      if (aliveCount() * 20 > before * 19) break;
    }
    for (int i = 0; i < iterations; ++i) {
      splitLong();
      collapseShort();
      flipEdges(false);
      relax(0.7);
    }
    // No more splits here: flips now go by angles instead of valence, and the relaxation evens out
    // the vertices in between.
    for (int i = 0; i < 4; ++i) {
      flipEdges(true);
      relax(0.5);
    }
    collapseShort(); // slivers left by the last moves
    flipEdges(true);
    relax(0.3);
    flipEdges(true);
    compact();
  }

  // Numbers vertices in the order in which live triangles first use them, which also drops
  // vertices without a triangle. `vt_` and `edges_` are left as they were and hold old indices
  // afterwards, so the next pass has to rebuild them before reading them.
  void compact() {
    std::vector<uint32_t> remap(p.size(), UINT32_MAX);
    std::vector<P3> np;
    std::vector<uint8_t> nb;
    std::vector<Tri> nt;
    for (const Tri& tri : t) {
      if (tri[0] == UINT32_MAX) continue;
      Tri n;
      for (int k = 0; k < 3; ++k) {
        uint32_t& r = remap[tri[k]];
        if (r == UINT32_MAX) {
          r = static_cast<uint32_t>(np.size());
          np.push_back(p[tri[k]]);
          nb.push_back(border[tri[k]]);
        }
        n[k] = r;
      }
      nt.push_back(n);
    }
    p = std::move(np);
    border = std::move(nb);
    t = std::move(nt);
  }

  double distance(P3 q) const { return solid_.distance(q); }

  // Central differences without the division by 2e. project() divides by 2e-4 instead, so `e` and
  // that constant must change together.
  P3 gradient(P3 q) const {
    const double e = 1e-4;
    return {distance({q.x + e, q.y, q.z}) - distance({q.x - e, q.y, q.z}),
            distance({q.x, q.y + e, q.z}) - distance({q.x, q.y - e, q.z}),
            distance({q.x, q.y, q.z + e}) - distance({q.x, q.y, q.z - e})};
  }

  // Newton steps onto the zero set; border points stay on the plane.
  P3 project(P3 q, bool onPlane) const {
    // Each step is q - g * d / |g|², which allows for a field whose slope is not 1: with d = 0.4
    // and g = (2, 0, 0) the point moves 0.4 / 4 * 2 = 0.2, just where a linear field reaches zero.
    // At most five steps are made.
    for (int i = 0; i < 5; ++i) {
      const double d = distance(q);
      if (std::fabs(d) < 1e-6 * L_) break;
      P3 g = gradient(q) * (1 / 2e-4);
      // Without the z part the step solves for the surface's outline within the plane, and its
      // length is computed from the in-plane slope alone.
      if (onPlane) g.z = 0;
      const double g2 = dot(g, g);
      // With almost no gradient there is no direction to go, and the division by g2 would throw
      // the point far away.
      if (g2 < 1e-12) break;
      q = q - g * (d / g2);
      if (onPlane) q.z = 0;
    }
    // Keeps inner vertices at least a quarter of the edge length above the plane. On the plane,
    // such a vertex would coincide with the separate mirror image meshSolid() gives it.
    if (!onPlane) q.z = std::max(q.z, 0.25 * L_);
    return q;
  }

  // The target edge length around `q`: the figure's, or finer near a detail.
  double edgeAt(P3 q) const {
    // The smallest scale wins where details overlap. With radius 2 and scale 0.5, a point at
    // distance 3 has t = 0.5 and scale 0.75; from distance 4 on, the detail has no effect.
    double scale = 1;
    for (const Detail& d : details_) {
      const double r = norm(q - d.centre);
      if (r >= 2 * d.radius) continue;
      const double t = r <= d.radius ? 0 : (r - d.radius) / d.radius;
      scale = std::min(scale, d.scale + (1 - d.scale) * t);
    }
    return L_ * scale;
  }

private:
  const Solid& solid_;
  double L_;
  std::vector<Detail> details_;

  std::vector<std::vector<uint32_t>> vt_;                       // vertex -> alive triangles
  std::unordered_map<uint64_t, std::array<uint32_t, 2>> edges_; // edge -> up to two triangles

  bool alive(uint32_t tri) const { return t[tri][0] != UINT32_MAX; }
  size_t aliveCount() const {
    return size_t(
        std::count_if(t.begin(), t.end(), [](const Tri& x) { return x[0] != UINT32_MAX; }));
  }

  // Dead triangles are left out. Every pass calls this first, since the previous one leaves the
  // tables out of date.
  void buildAdjacency() {
    vt_.assign(p.size(), {});
    edges_.clear();
    edges_.reserve(t.size() * 2);
    for (uint32_t i = 0; i < t.size(); ++i) {
      if (!alive(i)) continue;
      for (int k = 0; k < 3; ++k) {
        vt_[t[i][k]].push_back(i);
        // The first triangle on an edge takes slot 0 and the second slot 1. An edge whose slot 1
        // stays UINT32_MAX has one triangle only, which is how the passes recognise a border edge.
        auto [it, inserted] = edges_.try_emplace(edgeKey(t[i][k], t[i][(k + 1) % 3]),
                                                 std::array<uint32_t, 2>{i, UINT32_MAX});
        if (!inserted) it->second[1] = i;
      }
    }
  }

  uint32_t opposite(uint32_t tri, uint32_t a, uint32_t b) const {
    for (uint32_t v : t[tri])
      if (v != a && v != b) return v;
    return UINT32_MAX;
  }

  // The length is twice the triangle's area, which relax() uses as a weight. Callers that compare
  // directions must divide by the norm.
  P3 normalOf(const Tri& tri) const { return cross(p[tri[1]] - p[tri[0]], p[tri[2]] - p[tri[0]]); }

  // Cuts an edge longer than 4/3 of the local target at its middle, replacing each adjacent
  // triangle by two. A triangle is changed at most once per pass, and the new ones wait for the
  // next pass because `edges_` does not know them.
  void splitLong() {
    buildAdjacency();
    std::vector<uint8_t> touched(t.size(), 0);
    const size_t count = t.size();
    for (uint32_t i = 0; i < count; ++i) {
      if (!alive(i) || touched[i]) continue;
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = t[i][k], b = t[i][(k + 1) % 3];
        const double high = 4.0 / 3.0 * edgeAt((p[a] + p[b]) * 0.5);
        if (norm(p[a] - p[b]) <= high) continue;
        const auto& on = edges_.at(edgeKey(a, b));
        const uint32_t other = on[0] == i ? on[1] : on[0];
        // The neighbour was already cut in this pass, so its corners may no longer contain this
        // edge.
        if (other != UINT32_MAX && touched[other]) continue;
        const bool borderEdge = other == UINT32_MAX;
        if (border[a] && border[b] && !borderEdge) continue; // a chord across the plane
        const uint32_t m = static_cast<uint32_t>(p.size());
        P3 mid = (p[a] + p[b]) * 0.5;
        // The new vertex of a border edge belongs to the border too, so it must start on the plane
        // and be projected within it.
        if (borderEdge) mid.z = 0;
        p.push_back(project(mid, borderEdge));
        border.push_back(borderEdge ? 1 : 0);
        for (uint32_t tri : {i, other}) {
          if (tri == UINT32_MAX) continue;
          // The neighbour walks the edge from b to a, so both directions are accepted. Rotating
          // the corners, rather than swapping two, preserves the winding.
          Tri old = t[tri];
          // Rotate so that the split edge is (old[0], old[1]).
          while (!((old[0] == a && old[1] == b) || (old[0] == b && old[1] == a)))
            old = {old[1], old[2], old[0]};
          // (a, b, c) becomes (a, m, c) in place and (m, b, c) at the end of `t`, both wound as
          // before. The flag pushed below keeps `touched` as long as `t`.
          t[tri] = {old[0], m, old[2]};
          t.push_back({m, old[1], old[2]});
          touched[tri] = 1;
          touched.push_back(1);
        }
        break;
      }
    }
  }

  // Merges the ends of edges shorter than 0.8 of the local target. After a collapse the whole ring
  // around the survivor is locked, so a later collapse in the same pass meets only edges whose
  // table entries still hold.
  void collapseShort() {
    buildAdjacency();
    std::vector<uint8_t> locked(p.size(), 0);
    for (uint32_t i = 0; i < t.size(); ++i) {
      if (!alive(i)) continue;
      for (int k = 0; k < 3 && alive(i); ++k) {
        uint32_t a = t[i][k], b = t[i][(k + 1) % 3];
        if (locked[a] || locked[b]) continue;
        const double local = edgeAt((p[a] + p[b]) * 0.5);
        // A collapse may leave edges up to 1.3 times the local target, a little under the 4/3 at
        // which splitLong() cuts, so the two passes do not keep undoing each other.
        const double low = 0.8 * local, high = 1.3 * local;
        if (norm(p[a] - p[b]) >= low) continue;
        const auto& on = edges_.at(edgeKey(a, b));
        const bool borderEdge = on[1] == UINT32_MAX;
        P3 target;
        // `a` is removed, `b` survives at `target`.
        if (border[a] && border[b]) {
          // Both ends lie on the border but the edge runs through the inside: merging them would
          // pinch the border together.
          if (!borderEdge) continue;
          target = project((p[a] + p[b]) * 0.5, true);
        } else if (border[a]) {
          // The border vertex must be the survivor, and it keeps its place so that the border's
          // outline does not change.
          std::swap(a, b);
          target = p[b];
        } else if (border[b]) {
          target = p[b];
        } else {
          target = project((p[a] + p[b]) * 0.5, false);
        }
        if (!collapsible(a, b, on, target, high)) continue;
        // Apply: drop the edge's triangles, move a's others to b.
        for (uint32_t tri : on)
          if (tri != UINT32_MAX) t[tri] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
        // The triangles move to b's list as well, because the locking below walks vt_[b] to find
        // the new ring.
        for (uint32_t tri : vt_[a]) {
          if (!alive(tri)) continue;
          for (uint32_t& v : t[tri])
            if (v == a) v = b;
          vt_[b].push_back(tri);
        }
        p[b] = target;
        for (uint32_t v : {a, b})
          for (uint32_t tri : vt_[v])
            if (alive(tri))
              for (uint32_t w : t[tri]) locked[w] = 1;
        locked[a] = locked[b] = 1;
      }
    }
  }

  // Decides without changing anything whether a can be merged into b at `target`. Expects a and b
  // already ordered so that a border vertex survives, and `on` to be the edge's entry in `edges_`.
  bool collapsible(uint32_t a, uint32_t b, const std::array<uint32_t, 2>& on, P3 target,
                   double high) const {
    // Link condition: the common neighbours of a and b are exactly the edge's opposite vertices.
    std::vector<uint32_t> na, nb;
    for (uint32_t tri : vt_[a])
      if (alive(tri))
        for (uint32_t v : t[tri])
          if (v != a) na.push_back(v);
    for (uint32_t tri : vt_[b])
      if (alive(tri))
        for (uint32_t v : t[tri])
          if (v != b) nb.push_back(v);
    std::sort(na.begin(), na.end());
    na.erase(std::unique(na.begin(), na.end()), na.end());
    std::sort(nb.begin(), nb.end());
    nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
    size_t common = 0;
    // b is skipped because it is itself a neighbour of a. Any further common neighbour would mean
    // two sheets of the surface being glued together along an edge.
    for (uint32_t v : na)
      if (v != b && std::binary_search(nb.begin(), nb.end(), v)) ++common;
    const size_t expected = on[1] == UINT32_MAX ? 1 : 2;
    if (common != expected) return false;
    // Both ends having just three neighbours is the case of a tetrahedron, where the collapse
    // would leave two triangles on the same three vertices.
    if (na.size() < 4 && nb.size() < 4) return false;
    // A border vertex may only move along the border: a removed border vertex needs a border edge.
    if (border[a] && !border[b]) return false;
    // Nor may the collapse of an inner vertex join two border vertices by an edge through the
    // half: mirrored, such a chord would have four triangles.
    if (border[b] && !border[a])
      for (uint32_t v : na)
        if (v != b && border[v] && !std::binary_search(nb.begin(), nb.end(), v)) return false;
    // No flipped or long result.
    for (uint32_t v : {a, b})
      for (uint32_t tri : vt_[v]) {
        // The edge's own triangles disappear with the collapse, so their shape does not matter.
        if (!alive(tri) || tri == on[0] || tri == on[1]) continue;
        Tri moved = t[tri];
        for (uint32_t& w : moved)
          if (w == a) w = b;
        const P3 before = normalOf(t[tri]);
        std::array<P3, 3> q;
        for (int k = 0; k < 3; ++k) q[k] = moved[k] == b ? target : p[moved[k]];
        const P3 after = cross(q[1] - q[0], q[2] - q[0]);
        // Refuses a normal that turns by more than about 78 degrees (cosine 0.2). A result without
        // area gives 0 <= 0 and is refused as well.
        if (dot(before, after) <= 0.2 * norm(before) * norm(after)) return false;
        for (int k = 0; k < 3; ++k)
          if (norm(q[k] - q[(k + 1) % 3]) > high) return false;
      }
    return true;
  }

  // Returns 0 to pi. atan2 needs no normalised vectors and stays accurate for very small and very
  // flat angles, where acos would not.
  static double angleAt(P3 apex, P3 u, P3 v) {
    const P3 a = u - apex, b = v - apex;
    return std::atan2(norm(cross(a, b)), dot(a, b));
  }

  // Replaces the edge a-b of two adjacent triangles by the edge c-d between their opposite
  // corners. With `delaunay` the angles decide, otherwise the valences. Vertices do not move, and
  // a triangle takes part in at most one flip per pass.
  void flipEdges(bool delaunay) {
    buildAdjacency();
    std::vector<int> valence(p.size(), 0);
    for (uint32_t v = 0; v < p.size(); ++v) valence[v] = static_cast<int>(vt_[v].size());
    for (uint32_t v = 0; v < p.size(); ++v)
      if (border[v]) ++valence[v]; // a border vertex has one edge more than triangles
    std::vector<uint8_t> touched(t.size(), 0);
    for (uint32_t i = 0; i < t.size(); ++i) {
      if (!alive(i) || touched[i]) continue;
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = t[i][k], b = t[i][(k + 1) % 3];
        const auto& on = edges_.at(edgeKey(a, b));
        if (on[1] == UINT32_MAX) continue;
        const uint32_t j = on[0] == i ? on[1] : on[0];
        if (touched[j]) continue;
        const uint32_t c = opposite(i, a, b), d = opposite(j, a, b);
        // If c and d are already joined, the flip would create a second edge between them and so
        // an edge with more than two triangles.
        if (c == d || edges_.count(edgeKey(c, d))) continue;
        if (border[c] && border[d]) continue; // a chord across the plane
        // The flip takes one edge from a and one from b; fewer than three would fold the surface
        // flat at that vertex.
        if (valence[a] <= 3 || valence[b] <= 3) continue;
        // The four outer edges keep their direction: c-a from triangle i and a-d from j go to n1,
        // d-b and b-c to n2. The winding therefore still matches the neighbours.
        const Tri n1 = {c, a, d}, n2 = {d, b, c};
        const P3 o1 = normalOf(t[i]), o2 = normalOf(t[j]);
        const P3 m1 = normalOf(n1), m2 = normalOf(n2);
        const P3 avg = o1 * (1 / norm(o1)) + o2 * (1 / norm(o2));
        // Both new triangles must face roughly the way the old pair did, within about 72 degrees.
        // This rejects flips in a non-convex pair, where one new triangle would turn over.
        if (dot(m1, avg) <= 0.3 * norm(m1) * norm(avg) ||
            dot(m2, avg) <= 0.3 * norm(m2) * norm(avg))
          continue;
        bool flip;
        if (delaunay) {
          if (dot(o1, o2) < 0.8 * norm(o1) * norm(o2)) continue; // keep creases
          // The Delaunay test: opposite angles of 100 and 95 degrees add up to more than 180, so
          // the edge is flipped. The margin keeps four corners on one circle, such as a square,
          // from flipping back and forth.
          flip = angleAt(p[c], p[a], p[b]) + angleAt(p[d], p[a], p[b]) > std::numbers::pi + 1e-6;
        } else {
          // On the border 4 is regular: two border edges and two inner ones, which the mirrored
          // half doubles to 2 + 4 = 6.
          auto target = [&](uint32_t v) { return border[v] ? 4 : 6; };
          auto dev = [&](int va, int vb, int vc, int vd) {
            return std::abs(va - target(a)) + std::abs(vb - target(b)) + std::abs(vc - target(c)) +
                   std::abs(vd - target(d));
          };
          // Only a strict gain flips, so a tie cannot alternate between passes. For inner
          // vertices, valences 7, 7, 5, 5 go from a deviation of 4 to 0 and flip; 6, 6, 6, 6 would
          // go from 0 to 4 and do not.
          flip = dev(valence[a] - 1, valence[b] - 1, valence[c] + 1, valence[d] + 1) <
                 dev(valence[a], valence[b], valence[c], valence[d]);
        }
        if (!flip) continue;
        t[i] = n1;
        t[j] = n2;
        --valence[a], --valence[b], ++valence[c], ++valence[d];
        touched[i] = touched[j] = 1;
        // Keep the edge map usable for the rest of the pass.
        edges_.erase(edgeKey(a, b));
        // `on` pointed into the entry just erased and must not be used from here on; i, j, c and d
        // are copies.
        edges_[edgeKey(c, d)] = {i, j};
        // Only two outer edges change owner. c-a stays with i and d-b stays with j, so their
        // entries remain right.
        auto retarget = [&](uint32_t u, uint32_t v, uint32_t from, uint32_t to) {
          auto& e = edges_.at(edgeKey(u, v));
          for (uint32_t& x : e)
            if (x == from) x = to;
        };
        retarget(a, d, j, i); // (c, a, d) now holds the edge a-d
        retarget(b, c, i, j); // (d, b, c) holds b-c
        break;
      }
    }
  }

  // Moves vertices towards the middle of their surroundings by the fraction `lambda`. New
  // positions go to `next` while only old ones are read, so the order in which threads handle
  // vertices has no effect. The solid's distance() is called from several threads at once and must
  // allow that.
  void relax(double lambda) {
    buildAdjacency();
    std::vector<P3> normal(p.size(), P3{});
    for (const Tri& tri : t) {
      if (tri[0] == UINT32_MAX) continue;
      const P3 n = normalOf(tri);
      // Unnormalised normals are added, so larger triangles count for more in the vertex normal.
      for (uint32_t v : tri) normal[v] = normal[v] + n;
    }
    std::vector<P3> next = p;
    tbb::parallel_for(size_t(0), p.size(), [&](size_t v) {
      if (vt_[v].empty()) return;
      P3 sum{};
      double weight = 0;
      if (border[v]) {
        // Along the border: the two neighbours over border edges.
        for (uint32_t tri : vt_[v])
          for (int k = 0; k < 3; ++k) {
            const uint32_t a = t[tri][k], b = t[tri][(k + 1) % 3];
            if (a != v && b != v) continue;
            const uint32_t w = a == v ? b : a;
            // A border edge has one triangle, so each neighbour along the border is counted once.
            if (!border[w] || edges_.at(edgeKey(a, b))[1] != UINT32_MAX) continue;
            sum = sum + p[w];
            weight += 1;
          }
        // Without exactly two border neighbours there is no clear line to slide along, and the
        // vertex stays where it is.
        if (weight != 2) return;
        P3 q = p[v] + (sum * (1 / weight) - p[v]) * lambda;
        q.z = 0;
        next[v] = project(q, true);
        return;
      }
      // Area-weighted centroid of the one-ring triangles.
      for (uint32_t tri : vt_[v]) {
        const Tri& f = t[tri];
        const double area = norm(normalOf(f));
        sum = sum + (p[f[0]] + p[f[1]] + p[f[2]]) * (area / 3);
        weight += area;
      }
      if (weight <= 0) return;
      P3 move = sum * (1 / weight) - p[v];
      const double nl = norm(normal[v]);
      if (nl > 0) {
        const P3 n = normal[v] * (1 / nl);
        // Removing the part along the normal leaves a slide within the surface. Otherwise the
        // averaging would pull curved parts inwards and leave project() to bring them back.
        move = move - n * dot(move, n);
      }
      next[v] = project(p[v] + move * lambda, false);
    });
    p = std::move(next);
  }
};

} // namespace

// The order matters: welding must come before the remesher, which finds neighbours by shared
// indices, and the mirroring after it, when the border vertices have their final places.
Mesh meshSolid(const Solid& solid, const MeshBox& box, double cell, double edge, int iterations,
               const std::vector<Detail>& details) {
  // The grid's x and y rise and z falls to exactly 0 at the last layer, so the triangles face out
  // and the cut along the plane is the open border of the half.
  const int nx = static_cast<int>(std::ceil((box.hi.x - box.lo.x) / cell)) + 1;
  // Rounding up makes the grid reach at least the box's far side: a width of 1 with cell 0.3 gives
  // 4 steps, 5 layers and a span of 1.2.
  const int ny = static_cast<int>(std::ceil((box.hi.y - box.lo.y) / cell)) + 1;
  const int nz = static_cast<int>(std::ceil(box.hi.z / cell)) + 1;
  // The height is derived from the layer count, not from box.hi.z, so that whole cells lead from
  // the top down to the plane.
  const float top = static_cast<float>(cell * (nz - 1));
  FieldGrid grid =
      buildGrid(nx, ny, nz, {float(box.lo.x), float(box.lo.y), top},
                {float(box.lo.x + cell * (nx - 1)), float(box.lo.y + cell * (ny - 1)), 0});
  evaluateField(grid, [&](float x, float y, float z) { return float(-solid.distance({x, y, z})); });
  std::vector<TGLCoord> soup;
  polygonize(grid, 0.0f, soup);
  // The soup has three vertices per triangle, so the corner list starts as 0, 1, 2, ... and is
  // made to share indices by the welds.
  std::vector<uint32_t> corners(soup.size());
  for (uint32_t c = 0; c < corners.size(); ++c) corners[c] = c;
  const std::vector<uint32_t> source = weldExactIndices(soup, corners);
  std::vector<TGLCoord> welded;
  for (uint32_t v : source) welded.push_back(soup[v]);
  // Also joins vertices that differ only by rounding. This redirects corners but leaves the unused
  // vertices in `welded`; r.compact() drops them later.
  redirectWeldedCorners(findWeldPairs(welded, 1e-6f), corners);

  Remesher r(solid, edge, details);
  for (const TGLCoord& v : welded) {
    r.p.push_back({v.x, v.y, v.z});
    // An exact comparison, which relies on the grid's last layer lying at exactly 0. A vertex
    // missed here would be treated as an inner one and leave a gap between the halves.
    r.border.push_back(v.z == 0 ? 1 : 0);
  }
  for (size_t c = 0; c < corners.size(); c += 3) {
    const uint32_t a = corners[c], b = corners[c + 1], d = corners[c + 2];
    if (a == b || b == d || a == d) continue; // collapsed by the welds
    r.t.push_back({a, b, d});
  }
  r.compact();
  r.run(iterations);

  // Mirror: border vertices are shared, the others get an image with z negated.
  Mesh m;
  const uint32_t n = static_cast<uint32_t>(r.p.size());
  // Maps a vertex to its mirror image; border vertices map to themselves. With three vertices of
  // which only 0 is on the border, the images are 0, 3 and 4.
  std::vector<uint32_t> image(n);
  for (uint32_t v = 0; v < n; ++v)
    m.vertices.push_back({float(r.p[v].x), float(r.p[v].y), r.border[v] ? 0.0f : float(r.p[v].z)});
  for (uint32_t v = 0; v < n; ++v) {
    if (r.border[v]) {
      image[v] = v;
      continue;
    }
    image[v] = static_cast<uint32_t>(m.vertices.size());
    m.vertices.push_back({m.vertices[v].x, m.vertices[v].y, -m.vertices[v].z});
  }
  for (const auto& tri : r.t) m.faces.insert(m.faces.end(), {tri[0], tri[1], tri[2]});
  // Mirroring reverses the winding, so two corners are swapped to keep the faces outward: with the
  // images above, (0, 1, 2) becomes (0, 4, 3).
  for (const auto& tri : r.t)
    m.faces.insert(m.faces.end(), {image[tri[0]], image[tri[2]], image[tri[1]]});
  return m;
}

// Gathers edge lengths, angles and directed edges in one walk over the faces. An empty mesh
// reports 180 degrees, ratios of 0 and closedManifold true.
MeshQuality measureMesh(const Mesh& m) {
  MeshQuality q;
  q.vertices = m.vertices.size();
  std::vector<double> lengths;
  double minAngle = 180;
  // In a closed, consistently wound mesh a directed edge occurs once and its reverse once. A hole
  // lacks the reverse, while a third triangle or a turned face repeats a direction.
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t i = 0; i + 2 < m.faces.size(); i += 3) {
    P3 v[3];
    for (int k = 0; k < 3; ++k) {
      const TGLCoord& c = m.vertices[m.faces[i + k]];
      v[k] = {c.x, c.y, c.z};
      ++directed[{m.faces[i + k], m.faces[i + (k + 1) % 3]}];
    }
    for (int k = 0; k < 3; ++k) {
      const P3 a = v[(k + 1) % 3] - v[k], b = v[(k + 2) % 3] - v[k];
      minAngle =
          std::min(minAngle, std::atan2(norm(cross(a, b)), dot(a, b)) * 180 / std::numbers::pi);
      // An edge shared by two triangles is entered twice, which leaves the longest and shortest
      // unchanged.
      lengths.push_back(norm(a));
    }
  }
  q.closedManifold = true;
  for (const auto& [e, c] : directed)
    if (c != 1 || !directed.count({e.second, e.first}) || e.first == e.second)
      q.closedManifold = false;
  std::sort(lengths.begin(), lengths.end());
  if (!lengths.empty()) {
    const double median = lengths[lengths.size() / 2];
    q.longestOverMedian = lengths.back() / median;
    q.medianOverShortest = median / lengths.front();
  }
  q.minAngleDegrees = minAngle;
  return q;
}

} // namespace kerovan::assets
