// Symmetric refinement: every operation of the remesher is done at once on its images under the
// symmetry's maps, so that a mirror-symmetric mesh keeps mirror-image halves.
//
// Refining each side on its own does not: the order of the operations (longest edge first, which
// short edge collapses first, which flip comes first) hangs on float ties and vertex numbers that
// differ between the halves, and different orders give different triangles.
//
// An orbit (an edge with its images) is worked on whole or not at all. Where its parts cannot
// interfere (collapses with rings apart, flips without a common vertex) all are checked first.
// Next to the mirror they can: each part is checked on the mesh the parts before it left, and the
// done ones are put back when one is refused; by the symmetry the other order would decide the
// same, and the parts commute, so either way the result is symmetric. Flips sharing a face do not
// commute and are left. Two splits sharing a face would leave that face with one diagonal or the
// other: the face's own edge that the maps take onto itself (the edge across the mirror) is split
// first, which parts them. Positions are written as the maps' images of the first part's
// position, and a vertex that is its own image (on the mirror) gets the mean of its images, which
// puts it on the mirror. Each orbit is tried once per sweep.
#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_set>

#include "scene/geometry.h"
#include "topology/dyntopo.h"
#include "topology/dyntopo_internal.h"

namespace kerovan {

using namespace dyntopo;

uint32_t DynamicTopology::imageOf(size_t k, uint32_t v) const {
  if (k == 0) return v;
  const auto& pairs = image_[k];
  const auto it = pairs.find(v);
  if (it == pairs.end()) return kNoVertex;
  const uint32_t w = it->second;
  if (w >= vFlags_.size() || deadV(v) || deadV(w)) return kNoVertex;
  // A pair made earlier holds while the positions do: a side refined alone or a slot reused
  // breaks it.
  if (!(distance(maps_[k].apply(r_.Vertices[v]), r_.Vertices[w]) <= tolerance_)) return kNoVertex;
  return w;
}

// Pairs every vertex of the region and the ring around it that has no valid image with the
// vertex of those nearest its mapped position, within the tolerance, unless another one is
// about as near. The grid's cells are twice the tolerance wide, so an image lies
// in the cell of the mapped position or in one of its neighbours.
void DynamicTopology::pairRegion() {
  const double h = 2.0 * double(tolerance_);
  auto key = [](int64_t x, int64_t y, int64_t z) {
    return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
           uint64_t(z) * 0x165667B19E3779F9ull;
  };
  auto cellOf = [&](const TGLCoord& p) {
    return key(int64_t(std::floor(p.x / h)), int64_t(std::floor(p.y / h)),
               int64_t(std::floor(p.z / h)));
  };
  // The region with the ring around it: relaxing a vertex at the region's edge asks for the
  // images of its neighbours outside. Each vertex once (kOrbitDone marks the listed ones).
  std::vector<std::pair<uint64_t, uint32_t>> cells;
  cells.reserve(2 * region_.size());
  auto list = [&](uint32_t v) {
    if (deadV(v) || (vFlags_[v] & kOrbitDone)) return;
    vFlags_[v] |= kOrbitDone;
    cells.push_back({cellOf(r_.Vertices[v]), v});
  };
  for (uint32_t v : region_) {
    if (deadV(v)) continue;
    list(v);
    if (const FaceList* fl = faces(v))
      for (uint32_t f : *fl)
        for (int k = 0; k < 3; ++k) list(r_.Faces[3 * size_t(f) + k]);
  }
  for (const auto& [c, v] : cells) vFlags_[v] &= static_cast<uint8_t>(~kOrbitDone);
  std::sort(cells.begin(), cells.end());
  // An open-addressing table from a cell to the first of its entries (+1; 0 is empty).
  size_t size = 16;
  while (size < 2 * cells.size()) size *= 2;
  std::vector<uint32_t> table(size, 0);
  for (size_t e = 0; e < cells.size(); ++e) {
    if (e > 0 && cells[e].first == cells[e - 1].first) continue;
    size_t slot = cells[e].first & (size - 1);
    while (table[slot]) slot = (slot + 1) & (size - 1);
    table[slot] = static_cast<uint32_t>(e + 1);
  }
  auto first = [&](uint64_t c) -> size_t {
    for (size_t slot = c & (size - 1); table[slot]; slot = (slot + 1) & (size - 1))
      if (cells[table[slot] - 1].first == c) return table[slot] - 1;
    return cells.size();
  };
  for (size_t k = 1; k < maps_.size(); ++k)
    for (const auto& [c, v] : cells) {
      if (imageOf(k, v) != kNoVertex) continue;
      const TGLCoord q = maps_[k].apply(r_.Vertices[v]);
      // The ball of the tolerance round q meets q's cell and, along each axis, the neighbour on
      // q's side of the cell's middle.
      int64_t lo[3], hi[3];
      const double at[3] = {q.x / h, q.y / h, q.z / h};
      for (int a = 0; a < 3; ++a) {
        const double f = std::floor(at[a]);
        lo[a] = hi[a] = int64_t(f);
        (at[a] - f < 0.5 ? lo[a] : hi[a]) += at[a] - f < 0.5 ? -1 : 1;
      }
      uint32_t best = kNoVertex;
      float nearest = tolerance_, second = tolerance_;
      for (int64_t x = lo[0]; x <= hi[0]; ++x)
        for (int64_t y = lo[1]; y <= hi[1]; ++y)
          for (int64_t z = lo[2]; z <= hi[2]; ++z) {
            const uint64_t cell = key(x, y, z);
            for (size_t e = first(cell); e < cells.size() && cells[e].first == cell; ++e) {
              const float d = distance(q, r_.Vertices[cells[e].second]);
              if (d <= nearest)
                second = nearest, nearest = d, best = cells[e].second;
              else if (d < second)
                second = d;
            }
          }
      // Two candidates about as near: rather unpaired (refined alone) than paired wrongly.
      if (best != kNoVertex && second < tolerance_ && second < 4 * nearest) best = kNoVertex;
      if (best != kNoVertex)
        image_[k][v] = best;
      else
        image_[k].erase(v);
    }
}

uint32_t DynamicTopology::findEdge(const Orbit& o, uint32_t a, uint32_t b) {
  for (size_t i = 0; i < o.edges.size(); ++i) {
    const auto [u, w] = o.edges[i];
    if ((u == a && w == b) || (u == b && w == a)) return static_cast<uint32_t>(i);
  }
  return kNoVertex;
}

// False where the edge or one of its images is not an edge of the mesh: that edge is worked on
// alone.
bool DynamicTopology::orbit(uint32_t a, uint32_t b, Orbit& o) {
  o.edges.assign(1, {a, b});
  o.of.assign(maps_.size(), 0);
  for (size_t k = 1; k < maps_.size(); ++k) {
    const uint32_t ia = imageOf(k, a), ib = imageOf(k, b);
    if (ia == kNoVertex || ib == kNoVertex || ia == ib) return false;
    uint32_t i = findEdge(o, ia, ib);
    if (i == kNoVertex) {
      i = static_cast<uint32_t>(o.edges.size());
      o.edges.push_back({ia, ib});
    }
    o.of[k] = i;
  }
  for (const auto& [u, w] : o.edges) {
    uint32_t f1 = 0, f2 = 0;
    if (!edgeFaces(u, w, f1, f2)) return false;
  }
  return true;
}

// at[i]: the position of the point of edges[i] that the maps make of `p` on edges[0]; the mean
// where several maps land on one edge (an edge its own image).
void DynamicTopology::orbitPositions(const Orbit& o, const TGLCoord& p,
                                     std::vector<TGLCoord>& at) const {
  std::vector<double> sum(3 * o.edges.size(), 0.0);
  std::vector<int> count(o.edges.size(), 0);
  for (size_t k = 0; k < maps_.size(); ++k) {
    const TGLCoord q = maps_[k].apply(p);
    const size_t i = o.of[k];
    sum[3 * i] += q.x, sum[3 * i + 1] += q.y, sum[3 * i + 2] += q.z;
    ++count[i];
  }
  at.resize(o.edges.size());
  for (size_t i = 0; i < at.size(); ++i)
    at[i] = {float(sum[3 * i] / count[i]), float(sum[3 * i + 1] / count[i]),
             float(sum[3 * i + 2] / count[i])};
}

// result[i][k]: the index of the image of edges[i] under map k, kNoVertex where it is not one.
std::vector<std::vector<uint32_t>> DynamicTopology::imageEdges(const Orbit& o) const {
  std::vector<std::vector<uint32_t>> out(o.edges.size(),
                                         std::vector<uint32_t>(maps_.size(), kNoVertex));
  for (size_t i = 0; i < o.edges.size(); ++i)
    for (size_t k = 0; k < maps_.size(); ++k) {
      const uint32_t ia = imageOf(k, o.edges[i].first), ib = imageOf(k, o.edges[i].second);
      if (ia != kNoVertex && ib != kNoVertex) out[i][k] = findEdge(o, ia, ib);
    }
  return out;
}

// made[i] is the vertex that edges[i] became (split: its new vertex; collapse: the kept one).
void DynamicTopology::pairImages(const std::vector<std::vector<uint32_t>>& imageEdge,
                                 const std::vector<uint32_t>& made) {
  for (size_t i = 0; i < made.size(); ++i) {
    if (made[i] == kNoVertex) continue;
    for (size_t k = 1; k < maps_.size(); ++k) {
      const uint32_t j = imageEdge[i][k];
      if (j != kNoVertex && made[j] != kNoVertex)
        image_[k][made[i]] = made[j];
      else
        image_[k].erase(made[i]);
    }
  }
}

// The checks of split() for the new vertex at p.
bool DynamicTopology::splitAllowed(uint32_t a, uint32_t b, const TGLCoord& p) {
  Diamond q;
  if (!diamond(a, b, q)) return false;
  const TGLCoord &pa = r_.Vertices[a], &pb = r_.Vertices[b], &pc = r_.Vertices[q.c],
                 &pd = r_.Vertices[q.d];
  const double minArea2 = 1e-4 * double(lo_) * lo_;
  for (const TGLCoord& n :
       {areaVector(pa, p, pc), areaVector(p, pb, pc), areaVector(pb, p, pd), areaVector(p, pa, pd)})
    if (!(norm(n) > minArea2)) return false;
  return true;
}

bool DynamicTopology::splitOrbit(const Orbit& o, int depth) {
  const size_t n = o.edges.size();
  std::vector<uint32_t> touched;
  for (const auto& [a, b] : o.edges) {
    Diamond q;
    if (!diamond(a, b, q)) return false;
    touched.insert(touched.end(), {q.f1, q.f2});
  }
  std::sort(touched.begin(), touched.end());
  const auto shared = std::adjacent_find(touched.begin(), touched.end());
  if (shared != touched.end()) {
    if (depth > 0) return false;
    const uint32_t* t = &r_.Faces[3 * size_t(*shared)];
    for (int k = 0; k < 3; ++k) {
      const uint32_t u = t[k], w = t[(k + 1) % 3];
      Orbit across;
      if (findEdge(o, u, w) != kNoVertex || !orbit(u, w, across) || across.edges.size() != 1)
        continue;
      return splitOrbit(across, depth + 1) && splitOrbit(o, depth + 1);
    }
    return false;
  }
  const auto [a0, b0] = o.edges[0];
  const TGLCoord p =
      curvedMidpoint(r_.Vertices[a0], r_.Normals[a0], r_.Vertices[b0], r_.Normals[b0]);
  std::vector<TGLCoord> at;
  orbitPositions(o, p, at);
  for (size_t i = 0; i < n; ++i)
    if (!splitAllowed(o.edges[i].first, o.edges[i].second, at[i])) return false;
  const auto imageEdge = imageEdges(o);
  std::vector<uint32_t> made(n, kNoVertex);
  for (size_t i = 0; i < n; ++i) {
    Diamond q;
    splitAt_ = &at[i];
    made[i] = split(o.edges[i].first, o.edges[i].second, q);
    splitAt_ = nullptr;
    if (made[i] != kNoVertex)
      splitsDone_.push_back({made[i], o.edges[i].first, o.edges[i].second, q.c, q.d});
  }
  pairImages(imageEdge, made);
  return true;
}

bool DynamicTopology::saveCollapse(uint32_t a, uint32_t b, CollapseSave& save) {
  Diamond q;
  if (!diamond(a, b, q)) return false;
  save.a = a, save.b = b, save.f1 = q.f1, save.f2 = q.f2;
  save.lists.clear();
  save.faces.clear();
  save.valences.clear();
  for (uint32_t v : {a, b, q.c, q.d}) {
    const FaceList* list = faces(v);
    if (!list) return false;
    save.lists.push_back({v, *list});
    save.valences.push_back({v, r_.Valence[v]});
  }
  for (uint32_t v : {a, b})
    for (uint32_t f : *faces(v)) {
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      save.faces.push_back({f, {t[0], t[1], t[2]}});
    }
  for (int k = 0; k < 2; ++k) {
    const uint32_t v = k ? b : a;
    save.position[k] = r_.Vertices[v];
    save.rest[k] = r_.RestVertices[v];
    save.colour[k] = r_.Colors[v];
    save.uv[k] = r_.UV[v];
    save.state[k] = r_.VertexState[v];
  }
  save.freeF = freeF_.size(), save.freeV = freeV_.size(), save.removed = removedV_.size();
  return true;
}

// The mesh as before the collapse saved. The change lists keep what the collapse added: an entry
// too many there costs an upload or a row rewrite, never a wrong one.
void DynamicTopology::restoreCollapse(const CollapseSave& save) {
  for (const auto& [f, t] : save.faces) std::copy(t.begin(), t.end(), &r_.Faces[3 * size_t(f)]);
  for (const auto& [v, list] : save.lists) {
    lists_[listOf_[v]] = list;
    rowChanged(v);
  }
  for (const auto& [v, valence] : save.valences) r_.Valence[v] = valence;
  for (int k = 0; k < 2; ++k) {
    const uint32_t v = k ? save.b : save.a;
    r_.Vertices[v] = save.position[k];
    r_.RestVertices[v] = save.rest[k];
    r_.Colors[v] = save.colour[k];
    r_.UV[v] = save.uv[k];
    r_.VertexState[v] = save.state[k];
    markVertex(v);
  }
  vFlags_[save.b] &= static_cast<uint8_t>(~kDead);
  for (uint32_t f : {save.f1, save.f2}) fFlags_[f] &= static_cast<uint8_t>(~kDead);
  for (const auto& [f, t] : save.faces) markFace(f);
  freeF_.resize(save.freeF);
  freeV_.resize(save.freeV);
  removedV_.resize(save.removed);
}

bool DynamicTopology::collapseOrbit(const Orbit& o) {
  const size_t n = o.edges.size();
  for (const auto& [a, b] : o.edges)
    if ((vFlags_[a] | vFlags_[b]) & kNew) return false;
  // Rings apart: no collapse changes what another one's checks read, so all are checked first.
  // Rings that meet (next to the mirror): each is checked after the ones before it are done,
  // and all are put back when one is refused.
  bool apart = true;
  if (n > 1) {
    std::vector<std::pair<uint32_t, size_t>> owner;
    std::vector<uint32_t> ring;
    for (size_t i = 0; i < n; ++i)
      for (uint32_t v : {o.edges[i].first, o.edges[i].second}) {
        const FaceList* list = faces(v);
        if (!list) return false;
        ringOf(*list, ring);
        for (uint32_t w : ring) owner.push_back({w, i});
      }
    std::sort(owner.begin(), owner.end());
    owner.erase(std::unique(owner.begin(), owner.end()), owner.end());
    for (size_t j = 1; j < owner.size() && apart; ++j) apart = owner[j].first != owner[j - 1].first;
  }
  auto allowed = [&](uint32_t a, uint32_t b) {
    dryRun_ = true;
    const bool ok = !deadV(a) && !deadV(b) && collapse(a, b);
    dryRun_ = false;
    return ok;
  };
  for (size_t i = 0; i < (apart ? n : 1); ++i)
    if (!allowed(o.edges[i].first, o.edges[i].second)) return false;
  const auto imageEdge = imageEdges(o);
  std::vector<uint32_t> made(n, kNoVertex);
  std::vector<CollapseSave> saves(apart ? 0 : n);
  for (size_t i = 0; i < n; ++i) {
    const auto [a, b] = o.edges[i];
    if (!apart && (!allowed(a, b) || !saveCollapse(a, b, saves[i]))) {
      for (size_t j = i; j-- > 0;) restoreCollapse(saves[j]);
      return false;
    }
    if (collapse(a, b)) made[i] = a;
  }
  for (const auto& [a, b] : o.edges)
    for (auto& pairs : image_) pairs.erase(b);
  // Each kept vertex at the mean of the images of the first one's position that land on it (two
  // parts may keep the same vertex: one on the mirror with a neighbour on each side).
  if (made[0] == kNoVertex) return true; // refused after all: not expected after the checks
  const TGLCoord p = r_.Vertices[made[0]];
  std::vector<std::pair<uint32_t, std::array<double, 4>>> sums;
  for (size_t k = 0; k < maps_.size(); ++k) {
    const uint32_t v = made[o.of[k]];
    if (v == kNoVertex) continue;
    auto it = std::find_if(sums.begin(), sums.end(), [v](const auto& e) { return e.first == v; });
    if (it == sums.end()) it = sums.insert(sums.end(), {v, {0, 0, 0, 0}});
    const TGLCoord q = maps_[k].apply(p);
    it->second[0] += q.x, it->second[1] += q.y, it->second[2] += q.z, it->second[3] += 1;
  }
  for (const auto& [v, sum] : sums) {
    const TGLCoord q{float(sum[0] / sum[3]), float(sum[1] / sum[3]), float(sum[2] / sum[3])};
    if (!(r_.Vertices[v] == q)) {
      keepV(v);
      r_.Vertices[v] = q;
      markVertex(v);
    }
  }
  pairImages(imageEdge, made);
  return true;
}

bool DynamicTopology::flipOrbit(const Orbit& o) {
  // No vertex in common: no flip changes the valences or faces another one's checks read, so all
  // are checked first. Else (next to the mirror) each is checked after the ones before it are
  // done, and all are put back when one is refused.
  // Flips sharing a face do not commute: never.
  bool apart = true;
  if (o.edges.size() > 1) {
    std::vector<uint32_t> corners, sides;
    for (const auto& [a, b] : o.edges) {
      Diamond q;
      if (!diamond(a, b, q)) return false;
      corners.insert(corners.end(), {a, b, q.c, q.d});
      sides.insert(sides.end(), {q.f1, q.f2});
    }
    std::sort(corners.begin(), corners.end());
    std::sort(sides.begin(), sides.end());
    if (std::adjacent_find(sides.begin(), sides.end()) != sides.end()) return false;
    apart = std::adjacent_find(corners.begin(), corners.end()) == corners.end();
  }
  auto allowed = [&](uint32_t a, uint32_t b) {
    dryRun_ = true;
    const bool ok = flip(a, b);
    dryRun_ = false;
    return ok;
  };
  if (apart) {
    for (const auto& [a, b] : o.edges)
      if (!allowed(a, b)) return false;
    for (const auto& [a, b] : o.edges) flip(a, b);
    return true;
  }
  std::vector<CollapseSave> saves(o.edges.size());
  for (size_t i = 0; i < o.edges.size(); ++i) {
    const auto [a, b] = o.edges[i];
    if (!allowed(a, b) || !saveCollapse(a, b, saves[i])) {
      for (size_t j = i; j-- > 0;) restoreCollapse(saves[j]);
      return false;
    }
    flip(a, b);
  }
  return true;
}

// Where relax() would move v (half way to its neighbours' centre in its tangent plane).
bool DynamicTopology::relaxTarget(uint32_t v, TGLCoord& q) const {
  if (v >= listOf_.size() || listOf_[v] == kNoList) return false;
  const FaceList& list = lists_[listOf_[v]];
  if (list.empty()) return false;
  std::vector<uint32_t>& ring = relaxRing_;
  ring.clear();
  double nx = 0, ny = 0, nz = 0;
  for (uint32_t f : list) {
    const uint32_t* t = &r_.Faces[3 * size_t(f)];
    const TGLCoord n =
        normalize(areaVector(r_.Vertices[t[0]], r_.Vertices[t[1]], r_.Vertices[t[2]]));
    nx += n.x, ny += n.y, nz += n.z;
    // Round a closed fan each neighbour follows v in exactly one face.
    ring.push_back(t[0] == v ? t[1] : t[1] == v ? t[2] : t[0]);
  }
  std::sort(ring.begin(), ring.end());
  const TGLCoord n = normalize(TGLCoord{float(nx), float(ny), float(nz)});
  double sx = 0, sy = 0, sz = 0;
  for (uint32_t w : ring) sx += r_.Vertices[w].x, sy += r_.Vertices[w].y, sz += r_.Vertices[w].z;
  const TGLCoord& p = r_.Vertices[v];
  TGLCoord delta{float(sx / ring.size()) - p.x, float(sy / ring.size()) - p.y,
                 float(sz / ring.size()) - p.z};
  const float along = dotSingle(delta, n);
  delta = {delta.x - n.x * along, delta.y - n.y * along, delta.z - n.z * along};
  q = {p.x + delta.x * 0.5f, p.y + delta.y * 0.5f, p.z + delta.z * 0.5f};
  return true;
}

// No face of v turns by more than 60 degrees when v moves to q.
bool DynamicTopology::movable(uint32_t v, const TGLCoord& q) const {
  if (deadV(v) || frozen(v) || listOf_[v] == kNoList) return false;
  for (uint32_t f : lists_[listOf_[v]]) {
    const uint32_t* t = &r_.Faces[3 * size_t(f)];
    TGLCoord x[3];
    for (int k = 0; k < 3; ++k) x[k] = t[k] == v ? q : r_.Vertices[t[k]];
    if (cosine(areaVector(r_.Vertices[t[0]], r_.Vertices[t[1]], r_.Vertices[t[2]]),
               areaVector(x[0], x[1], x[2])) < 0.5)
      return false;
  }
  return true;
}

// Whether the faces round `image` are those round v mapped by map k.
bool DynamicTopology::mirroredFan(uint32_t v, size_t k, uint32_t image) const {
  if (image >= listOf_.size() || listOf_[v] == kNoList || listOf_[image] == kNoList) return false;
  const FaceList &around = lists_[listOf_[v]], &imageAround = lists_[listOf_[image]];
  if (around.size() != imageAround.size()) return false;
  for (uint32_t f : around) {
    const uint32_t* t = &r_.Faces[3 * size_t(f)];
    const int at = t[0] == v ? 0 : t[1] == v ? 1 : 2;
    const uint32_t u = imageOf(k, t[(at + 1) % 3]), w = imageOf(k, t[(at + 2) % 3]);
    if (u == kNoVertex || w == kNoVertex) return false;
    bool found = false;
    for (uint32_t g : imageAround) {
      const uint32_t* s = &r_.Faces[3 * size_t(g)];
      found = (s[0] == u || s[1] == u || s[2] == u) && (s[0] == w || s[1] == w || s[2] == w);
      if (found) break;
    }
    if (!found) return false;
  }
  return true;
}

// relax() by orbits: each vertex's target is computed once and its images get the mapped target
// (a vertex its own image the mean of them), all moving or none.
void DynamicTopology::relaxSymmetric() {
  std::vector<uint32_t> orbitVerts, flagged, distinct;
  std::vector<TGLCoord> at;
  std::vector<double> sum;
  std::vector<int> count;
  auto move = [&](uint32_t v, const TGLCoord& q) {
    keepV(v);
    r_.Vertices[v] = q;
    markVertex(v);
    for (uint32_t f : lists_[listOf_[v]]) markFace(f, false);
  };
  for (uint32_t v : region_) {
    if (deadV(v) || (vFlags_[v] & kOrbitDone) || frozen(v) || !inside(v)) continue;
    TGLCoord q;
    if (!relaxTarget(v, q)) continue;
    orbitVerts.clear();
    bool paired = true;
    for (size_t k = 0; k < maps_.size() && paired; ++k) {
      const uint32_t w = imageOf(k, v);
      paired = w != kNoVertex;
      orbitVerts.push_back(w);
    }
    // The mapped target suits an image only where its faces are the images of v's.
    for (size_t k = 1; k < maps_.size() && paired; ++k) paired = mirroredFan(v, k, orbitVerts[k]);
    if (!paired) {
      vFlags_[v] |= kOrbitDone;
      flagged.push_back(v);
      if (!(q == r_.Vertices[v]) && movable(v, q)) move(v, q);
      continue;
    }
    // Distinct vertices of the orbit with the mean of the targets that land on each.
    distinct.clear();
    sum.clear();
    count.clear();
    for (size_t k = 0; k < maps_.size(); ++k) {
      const uint32_t w = orbitVerts[k];
      size_t i = std::find(distinct.begin(), distinct.end(), w) - distinct.begin();
      if (i == distinct.size()) {
        distinct.push_back(w);
        sum.insert(sum.end(), {0.0, 0.0, 0.0});
        count.push_back(0);
      }
      const TGLCoord t = maps_[k].apply(q);
      sum[3 * i] += t.x, sum[3 * i + 1] += t.y, sum[3 * i + 2] += t.z;
      ++count[i];
    }
    at.resize(distinct.size());
    bool ok = true;
    for (size_t i = 0; i < distinct.size(); ++i) {
      vFlags_[distinct[i]] |= kOrbitDone;
      flagged.push_back(distinct[i]);
      at[i] = {float(sum[3 * i] / count[i]), float(sum[3 * i + 1] / count[i]),
               float(sum[3 * i + 2] / count[i])};
      ok = ok && movable(distinct[i], at[i]);
    }
    if (!ok) continue;
    for (size_t i = 0; i < distinct.size(); ++i)
      if (!(at[i] == r_.Vertices[distinct[i]])) move(distinct[i], at[i]);
  }
  for (uint32_t v : flagged) vFlags_[v] &= static_cast<uint8_t>(~kOrbitDone);
}

// The normals of the changed paired vertices made the images of one of them (the sums over the
// faces run in other orders on each side), a vertex its own image getting the mean of its
// images: the brush and the next curved midpoints then see mirror images too.
void DynamicTopology::mirrorNormals() {
  std::vector<uint32_t> flagged, orbitVerts, distinct;
  std::vector<std::array<double, 4>> sum;
  for (size_t c = 0; c < changedV_.size(); ++c) {
    const uint32_t v = changedV_[c];
    if (deadV(v) || (vFlags_[v] & kOrbitDone)) continue;
    orbitVerts.clear();
    bool paired = true;
    for (size_t k = 0; k < maps_.size() && paired; ++k) {
      orbitVerts.push_back(imageOf(k, v));
      paired = orbitVerts.back() != kNoVertex && (k == 0 || mirroredFan(v, k, orbitVerts.back()));
    }
    if (!paired) continue;
    distinct.clear();
    sum.clear();
    const TGLCoord n = r_.Normals[v];
    for (size_t k = 0; k < maps_.size(); ++k) {
      const uint32_t w = orbitVerts[k];
      size_t i = std::find(distinct.begin(), distinct.end(), w) - distinct.begin();
      if (i == distinct.size()) {
        distinct.push_back(w);
        sum.push_back({0, 0, 0, 0});
      }
      const TGLCoord m = maps_[k].apply(n);
      sum[i][0] += m.x, sum[i][1] += m.y, sum[i][2] += m.z, sum[i][3] += 1;
    }
    for (size_t i = 0; i < distinct.size(); ++i) {
      const uint32_t w = distinct[i];
      vFlags_[w] |= kOrbitDone;
      flagged.push_back(w);
      const TGLCoord m{float(sum[i][0] / sum[i][3]), float(sum[i][1] / sum[i][3]),
                       float(sum[i][2] / sum[i][3])};
      const TGLCoord image = sum[i][3] > 1 ? normalize(m) : m;
      if (!(r_.Normals[w] == image)) {
        keepV(w);
        r_.Normals[w] = image;
        markVertex(w);
      }
    }
  }
  for (uint32_t v : flagged) vFlags_[v] &= static_cast<uint8_t>(~kOrbitDone);
}

DynTopoStep DynamicTopology::refine(std::span<const int32_t> seeds, const TGLCoord& centre,
                                    float radius, float target,
                                    std::span<const DynTopoIsometry> maps) {
  if (maps.size() <= 1) return refine(seeds, centre, radius, target);
  DynTopoStep step;
  if (!(target > 0) || !(radius > 0)) return step;
  // The pairs are those of one set of maps.
  const bool sameMaps = maps.size() == maps_.size() &&
                        std::equal(maps.begin(), maps.end(), maps_.begin(),
                                   [](const auto& x, const auto& y) { return x.m == y.m; });
  if (!sameMaps) {
    maps_.assign(maps.begin(), maps.end());
    image_.assign(maps_.size(), {});
  }
  centres_.clear();
  for (size_t k = 1; k < maps_.size(); ++k) centres_.push_back(maps_[k].apply(centre));
  beginRefine(seeds, centre, radius, target);
  // Above the rounding of a mapped position and above what a mirrored brush step leaves between
  // the sides (1e-3 to 2e-3 on a sphere of radius 5, which the remeshing's own moves put right
  // again), below the spacing of the vertices; pairRegion() leaves a vertex unpaired where two
  // candidates are about as near.
  tolerance_ = static_cast<float>(std::max(4e-6 * (norm(centre) + radius), 0.1 * double(lo_)));
  pairRegion();

  Orbit o;
  std::unordered_set<uint64_t> tried;
  for (int32_t pass = 0; pass < passes; ++pass) {
    SplitQueue queue;
    auto offer = [&](uint32_t a, uint32_t b) { offerSplit(queue, a, b); };
    const std::vector<uint64_t> before = regionEdges();
    for (uint64_t e : before) offer(uint32_t(e >> 32), uint32_t(e));
    while (!queue.empty()) {
      if (step.splits >= maxNewVertices) {
        step.budgetReached = true;
        break;
      }
      const auto [l, e] = queue.top();
      queue.pop();
      const uint32_t a = uint32_t(e >> 32), b = uint32_t(e);
      if (deadV(a) || deadV(b) || length(a, b) != l) continue;
      splitsDone_.clear();
      if (orbit(a, b, o)) {
        splitOrbit(o, 0);
      } else {
        Diamond q;
        const uint32_t m = split(a, b, q);
        if (m != kNoVertex) {
          for (auto& pairs : image_) pairs.erase(m);
          splitsDone_.push_back({m, a, b, q.c, q.d});
        }
      }
      for (const SplitDone& s : splitsDone_) {
        ++step.splits;
        if (inside(s.m)) region_.push_back(s.m);
        for (uint32_t w : {s.a, s.b, s.c, s.d}) offer(s.m, w);
      }
    }

    // An orbit is tried once per sweep, from whichever of its edges comes first: its images
    // would only repeat the answer.
    tried.clear();
    auto triedAll = [&](const Orbit& orbit) {
      for (const auto& [u, w] : orbit.edges) tried.insert(edgeKey(u, w));
    };
    for (const auto& [l, e] : shortEdges(before)) {
      const uint32_t a = uint32_t(e >> 32), b = uint32_t(e);
      if (deadV(a) || deadV(b) || !(length(a, b) < lo_)) continue;
      if ((vFlags_[a] | vFlags_[b]) & kNew) continue;
      if (tried.count(e)) continue;
      if (orbit(a, b, o)) {
        triedAll(o);
        if (collapseOrbit(o)) step.collapses += static_cast<int32_t>(o.edges.size());
      } else if (collapse(a, b)) {
        ++step.collapses;
      }
    }

    tried.clear();
    for (const RegionEdge& r : regionEdgesWithOpposites()) {
      const uint32_t a = r.a, b = r.b;
      const uint64_t e = edgeKey(a, b);
      // An orbit is all or nothing: an edge whose own flip is refused leaves its images too.
      if (deadV(a) || deadV(b) || tried.count(e) || flipHopeless(r)) continue;
      if (orbit(a, b, o)) {
        triedAll(o);
        if (flipOrbit(o)) step.flips += static_cast<int32_t>(o.edges.size());
      } else if (flip(a, b)) {
        ++step.flips;
      }
    }
    flipsDone();
    relaxSymmetric();
  }
  updateNormals();
  mirrorNormals();
  for (uint32_t v : newV_) vFlags_[v] &= static_cast<uint8_t>(~kNew);
  newV_.clear();
  centres_.clear(); // a later one-sided call works on its own sphere only
  return step;
}

} // namespace kerovan
