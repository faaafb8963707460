#include "topology/dyntopo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "scene/geometry.h"
#include "topology/dyntopo_internal.h"

namespace kerovan {

using namespace dyntopo;

TGLCoord dyntopo::curvedMidpoint(const TGLCoord& pa, const TGLCoord& na, const TGLCoord& pb,
                                 const TGLCoord& nb) {
  const TGLCoord straight = scale(add(pa, pb), 0.5f);
  const float wab = dotSingle(subtract(pb, pa), na);
  const float wba = dotSingle(subtract(pa, pb), nb);
  // Control points b210 = (2 pa + pb - wab na) / 3 and b120 = (2 pb + pa - wba nb) / 3; the
  // cubic's midpoint is (pa + 3 b210 + 3 b120 + pb) / 8 = straight - (wab na + wba nb) / 8.
  const TGLCoord bend = scale(add(scale(na, wab), scale(nb, wba)), -0.125f);
  const TGLCoord curved = add(straight, bend);
  // Unit normals bend by at most a quarter of the edge; more means the normals are not unit.
  if (!(norm(bend) <= 0.25 * norm(subtract(pb, pa)))) return straight;
  return curved;
}

DynamicTopology::DynamicTopology(TGeosphera& record, DynTopoScratch* scratch)
    : r_(record), scratch_(scratch) {
  const size_t n = static_cast<size_t>(std::max(r_.VertexCount, 0));
  // Every per-vertex array gets its full length, so appending keeps them in step.
  resizeVertexArrays(r_, n);
  valencesExact_ = r_.FaceKind != kQuadMesh; // a quad mesh's valences count quads
  if (r_.FaceKind == kQuadMesh) {
    // A quad mesh's table is as wide as its quad valence, narrower than the triangle corners of
    // many vertices: those rows are cut. One pass makes every row whole (the mesh becomes a
    // triangle mesh at its first change anyway).
    MeshArray<uint32_t> corners(n, 0);
    uint32_t widest = 0;
    for (uint32_t v : r_.Faces)
      if (v < n) widest = std::max(widest, ++corners[v]);
    buildCornerTable(r_, static_cast<int32_t>(widest) + 1);
  } else if (r_.VertexCorners.rowCount() != r_.VertexCount) {
    buildCornerTable(r_, cornerWidth(r_));
  }
  tableRows_ = static_cast<uint32_t>(r_.VertexCorners.rowCount());
  const size_t faceCount = static_cast<size_t>(std::max(r_.IndexCount, 0) / 3);
  if (scratch_) {
    // Clean entries: cutting and growing keeps them clean.
    vFlags_.swap(scratch_->vFlags);
    fFlags_.swap(scratch_->fFlags);
    listOf_.swap(scratch_->listOf);
    vFlags_.resize(n, 0);
    listOf_.resize(n, kNoList);
    fFlags_.resize(faceCount, 0);
  } else {
    vFlags_.assign(n, 0);
    listOf_.assign(n, kNoList);
    fFlags_.assign(faceCount, 0);
  }
}

DynamicTopology::FaceList& DynamicTopology::newList(uint32_t v) {
  listOf_[v] = static_cast<uint32_t>(lists_.size());
  loaded_.push_back(v);
  return lists_.emplace_back();
}

DynamicTopology::FaceList* DynamicTopology::faces(uint32_t v) {
  if (v >= listOf_.size()) return nullptr;
  if (listOf_[v] != kNoList) return &lists_[listOf_[v]];
  if (v >= tableRows_ || deadV(v)) return nullptr;
  const auto row = r_.VertexCorners.row(static_cast<int32_t>(v));
  // A full row may have lost corners past the width: such a vertex is never touched.
  if (row.size() >= static_cast<size_t>(std::max(r_.VertexCorners.width(), 0))) return nullptr;
  FaceList& list = newList(v);
  list.reserve(row.size() + 2);
  for (uint32_t p : row) list.push_back(p / 3);
  return &list;
}

bool DynamicTopology::frozen(uint32_t v) const {
  return r_.VertexState[v] == kVertexFrozen;
}

bool DynamicTopology::inside(uint32_t v) const {
  const TGLCoord d = subtract(r_.Vertices[v], centre_);
  if (dotDouble(d, d) <= radius2_) return true;
  for (const TGLCoord& c : centres_) {
    const TGLCoord e = subtract(r_.Vertices[v], c);
    if (dotDouble(e, e) <= radius2_) return true;
  }
  return false;
}

float DynamicTopology::length(uint32_t a, uint32_t b) const {
  return distance(r_.Vertices[a], r_.Vertices[b]);
}

uint32_t DynamicTopology::third(uint32_t f, uint32_t a, uint32_t b) const {
  const uint32_t* t = &r_.Faces[3 * size_t(f)];
  for (int k = 0; k < 3; ++k)
    if (t[k] != a && t[k] != b) return t[k];
  return t[0];
}

// The two faces of edge (a, b): f1 runs a -> b, f2 runs b -> a. False where the edge is not an
// interior manifold edge of loaded vertices.
bool DynamicTopology::edgeFaces(uint32_t a, uint32_t b, uint32_t& f1, uint32_t& f2) {
  FaceList* fa = faces(a);
  if (!fa || !faces(b)) return false;
  int forward = 0, backward = 0;
  for (uint32_t f : *fa) {
    const uint32_t* t = &r_.Faces[3 * size_t(f)];
    for (int k = 0; k < 3; ++k) {
      if (t[k] != a) continue;
      if (t[(k + 1) % 3] == b) f1 = f, ++forward;
      if (t[(k + 2) % 3] == b) f2 = f, ++backward;
    }
  }
  return forward == 1 && backward == 1;
}

bool DynamicTopology::diamond(uint32_t a, uint32_t b, Diamond& q) {
  if (frozen(a) || frozen(b) || !edgeFaces(a, b, q.f1, q.f2)) return false;
  q.c = third(q.f1, a, b), q.d = third(q.f2, a, b);
  return q.c != q.d && faces(q.c) && faces(q.d);
}

// The vertices of `list`'s faces, sorted, each once.
void DynamicTopology::ringOf(const FaceList& list, std::vector<uint32_t>& ring) const {
  ring.clear();
  for (uint32_t f : list)
    for (int k = 0; k < 3; ++k) ring.push_back(r_.Faces[3 * size_t(f) + k]);
  std::sort(ring.begin(), ring.end());
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
}

// Colour and UV of `into` halfway between those of a and b (into may be a).
void DynamicTopology::blendAttributes(uint32_t into, uint32_t a, uint32_t b) {
  const TRGBA ca = r_.Colors[a], cb = r_.Colors[b];
  r_.Colors[into] = {(ca.r + cb.r) * 0.5f, (ca.g + cb.g) * 0.5f, (ca.b + cb.b) * 0.5f,
                     (ca.a + cb.a) * 0.5f};
  r_.UV[into] = {(r_.UV[a].u + r_.UV[b].u) * 0.5f, (r_.UV[a].v + r_.UV[b].v) * 0.5f};
}

void DynamicTopology::toTriangles() {
  topologyChanged_ = true;
  if (r_.FaceKind != kQuadMesh) return;
  rowsCut_ = true; // valences counted quads: the release counts them anew
  r_.FaceKind = kTriangleMesh;
  r_.Quads.clear();
}

uint32_t DynamicTopology::newVertex() {
  if (!freeV_.empty()) {
    const uint32_t v = freeV_.back();
    freeV_.pop_back();
    keepV(v);
    vFlags_[v] = static_cast<uint8_t>((vFlags_[v] & ~kDead) | kNew);
    newV_.push_back(v);
    if (listOf_[v] == kNoList)
      newList(v);
    else
      lists_[listOf_[v]].clear();
    return v;
  }
  const uint32_t v = static_cast<uint32_t>(r_.VertexCount);
  r_.Vertices.emplace_back();
  r_.Normals.emplace_back();
  r_.Colors.emplace_back();
  r_.UV.emplace_back();
  r_.RestVertices.emplace_back();
  r_.VertexState.push_back(kVertexFree);
  r_.Valence.push_back(0);
  r_.StateSpare.push_back(0);
  ++r_.VertexCount;
  vFlags_.push_back(kNew);
  newV_.push_back(v);
  listOf_.push_back(kNoList);
  newList(v);
  return v;
}

uint32_t DynamicTopology::newFace() {
  uint32_t f;
  if (!freeF_.empty()) {
    f = freeF_.back();
    freeF_.pop_back();
    keepF(f);
    fFlags_[f] &= static_cast<uint8_t>(~kDead);
  } else {
    f = static_cast<uint32_t>(r_.IndexCount / 3);
    r_.Faces.insert(r_.Faces.end(), 3, 0u);
    r_.IndexCount += 3;
    fFlags_.push_back(0);
  }
  return f;
}

void DynamicTopology::markFace(uint32_t f, bool rows) {
  if (!(fFlags_[f] & kChanged)) {
    fFlags_[f] |= kChanged;
    changedF_.push_back(f);
  }
  if (!(fFlags_[f] & kRowDirty)) {
    fFlags_[f] |= kRowDirty;
    dirtyF_.push_back(f);
  }
  if (rows)
    for (int k = 0; k < 3; ++k) rowChanged(r_.Faces[3 * size_t(f) + k]);
}

// Takes f out of its vertices' lists and leaves it as the degenerate triangle (keep, keep, keep).
void DynamicTopology::killFace(uint32_t f, uint32_t keep) {
  keepF(f);
  uint32_t* t = &r_.Faces[3 * size_t(f)];
  for (int k = 0; k < 3; ++k) {
    rowChanged(t[k]);
    FaceList* list = faces(t[k]);
    if (list) list->erase(std::remove(list->begin(), list->end(), f), list->end());
  }
  t[0] = t[1] = t[2] = keep;
  fFlags_[f] |= kDead;
  freeF_.push_back(f);
  if (!(fFlags_[f] & kChanged)) {
    fFlags_[f] |= kChanged;
    changedF_.push_back(f);
  }
}

// An edge at a frozen vertex is never split either: with the frozen edges beside it fixed, each
// split would only make thinner slivers around them, without end.
uint32_t DynamicTopology::split(uint32_t a, uint32_t b, Diamond& q) {
  if (!diamond(a, b, q)) return kNoVertex;
  const uint32_t f1 = q.f1, f2 = q.f2, c = q.c, d = q.d;
  toTriangles();

  const TGLCoord p =
      splitAt_ ? *splitAt_
               : curvedMidpoint(r_.Vertices[a], r_.Normals[a], r_.Vertices[b], r_.Normals[b]);
  {
    const TGLCoord &pa = r_.Vertices[a], &pb = r_.Vertices[b], &pc = r_.Vertices[c],
                   &pd = r_.Vertices[d];
    const double minArea2 = 1e-4 * double(lo_) * lo_;
    for (const TGLCoord& n : {areaVector(pa, p, pc), areaVector(p, pb, pc), areaVector(pb, p, pd),
                              areaVector(p, pa, pd)})
      if (!(norm(n) > minArea2)) return kNoVertex;
  }
  const uint32_t m = newVertex();
  r_.Vertices[m] = p;
  r_.Normals[m] = normalize(add(r_.Normals[a], r_.Normals[b]));
  blendAttributes(m, a, b);
  // The rest position follows the same curve as the vertex, so an untouched split stays at rest.
  r_.RestVertices[m] = r_.RestVertices[a] == r_.Vertices[a] && r_.RestVertices[b] == r_.Vertices[b]
                           ? p
                           : scale(add(r_.RestVertices[a], r_.RestVertices[b]), 0.5f);
  r_.VertexState[m] = (r_.VertexState[a] == kVertexTouched || r_.VertexState[b] == kVertexTouched)
                          ? kVertexTouched
                          : kVertexFree;

  // a -> b -> c becomes a -> m -> c and m -> b -> c; b -> a -> d becomes b -> m -> d and m -> a ->
  // d.
  const uint32_t g1 = newFace(), g2 = newFace();
  keepF(f1);
  keepF(f2);
  uint32_t* t1 = &r_.Faces[3 * size_t(f1)];
  std::replace(t1, t1 + 3, b, m);
  uint32_t* t2 = &r_.Faces[3 * size_t(f2)];
  std::replace(t2, t2 + 3, a, m);
  uint32_t* n1 = &r_.Faces[3 * size_t(g1)];
  n1[0] = m, n1[1] = b, n1[2] = c;
  uint32_t* n2 = &r_.Faces[3 * size_t(g2)];
  n2[0] = m, n2[1] = a, n2[2] = d;

  FaceList &la = *faces(a), &lb = *faces(b);
  std::replace(lb.begin(), lb.end(), f1, g1);
  std::replace(la.begin(), la.end(), f2, g2);
  faces(c)->push_back(g1);
  faces(d)->push_back(g2);
  *faces(m) = {f1, g1, f2, g2};
  r_.Valence[m] = 4;
  ++r_.Valence[c];
  ++r_.Valence[d];
  for (uint32_t f : {f1, f2, g1, g2}) markFace(f);
  markVertex(m);
  return m;
}

bool DynamicTopology::collapse(uint32_t a, uint32_t b) {
  Diamond q;
  if (!diamond(a, b, q)) return false;
  const uint32_t f1 = q.f1, f2 = q.f2, c = q.c, d = q.d;
  FaceList *la = faces(a), *lb = faces(b), *lc = faces(c), *ld = faces(d);
  // The merged vertex keeps a valence of 3 to 12: flips even out the rest, a hub of dozens of
  // thin triangles they could not.
  const size_t merged = la->size() + lb->size() - 4;
  if (lc->size() <= 3 || ld->size() <= 3 || merged < 3 || merged > 12) return false;

  // Link condition: a and b share exactly the neighbours c and d, else the collapse pinches the
  // surface (a non-manifold edge or a lost handle).
  std::vector<uint32_t>&na = ringA_, &nb = ringB_;
  na.clear();
  nb.clear();
  ringOf(*la, na);
  ringOf(*lb, nb);
  for (uint32_t w : nb)
    if (w != a && w != b && w != c && w != d && std::binary_search(na.begin(), na.end(), w))
      return false;
  for (uint32_t w : nb)
    if (w != a && w != b && !faces(w)) return false;

  const TGLCoord p = scale(add(r_.Vertices[a], r_.Vertices[b]), 0.5f);
  // No new edge may come out long (it would be split again next step).
  for (const auto* list : {&na, &nb})
    for (uint32_t w : *list)
      if (w != a && w != b && distance(p, r_.Vertices[w]) > hi_) return false;
  // No surviving triangle may turn over, fold sharply or lose its area.
  const double minArea2 = 1e-4 * double(lo_) * lo_;
  for (const FaceList* list : {la, lb})
    for (uint32_t f : *list) {
      if (f == f1 || f == f2) continue;
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      TGLCoord q[3];
      for (int k = 0; k < 3; ++k) q[k] = (t[k] == a || t[k] == b) ? p : r_.Vertices[t[k]];
      const TGLCoord before = areaVector(r_.Vertices[t[0]], r_.Vertices[t[1]], r_.Vertices[t[2]]);
      const TGLCoord after = areaVector(q[0], q[1], q[2]);
      if (norm(after) <= minArea2 || cosine(before, after) < 0.5) return false;
    }
  if (dryRun_) return true;
  toTriangles();

  keepV(a);
  keepV(b);
  killFace(f1, a);
  killFace(f2, a);
  for (uint32_t f : *lb) {
    keepF(f);
    uint32_t* t = &r_.Faces[3 * size_t(f)];
    std::replace(t, t + 3, b, a);
    la->push_back(f);
  }
  lb->clear();
  rowChanged(b);
  removedV_.push_back(b);
  vFlags_[b] |= kDead;
  freeV_.push_back(b);
  r_.Valence[b] = 0;
  r_.Valence[a] = static_cast<uint8_t>(la->size());
  --r_.Valence[c];
  --r_.Valence[d];

  r_.Vertices[a] = p;
  blendAttributes(a, a, b);
  r_.RestVertices[a] = scale(add(r_.RestVertices[a], r_.RestVertices[b]), 0.5f);
  if (r_.VertexState[b] == kVertexTouched) r_.VertexState[a] = kVertexTouched;
  // Off every screen until its slot is reused or compacted away: no brush finds it meanwhile.
  const float gone = std::numeric_limits<float>::quiet_NaN();
  r_.Vertices[b] = {gone, gone, gone};
  for (uint32_t f : *la) markFace(f);
  markVertex(a);
  return true;
}

bool DynamicTopology::flip(uint32_t a, uint32_t b) {
  Diamond q;
  if (!diamond(a, b, q)) return false;
  const uint32_t f1 = q.f1, f2 = q.f2, c = q.c, d = q.d;
  FaceList *la = faces(a), *lb = faces(b), *lc = faces(c), *ld = faces(d);
  if (la->size() <= 3 || lb->size() <= 3) return false;

  auto dev = [](size_t v) { return (int(v) - 6) * (int(v) - 6); };
  const int before = dev(la->size()) + dev(lb->size()) + dev(lc->size()) + dev(ld->size());
  const int after =
      dev(la->size() - 1) + dev(lb->size() - 1) + dev(lc->size() + 1) + dev(ld->size() + 1);
  if (after >= before) return false;
  for (uint32_t f : *lc) {
    const uint32_t* t = &r_.Faces[3 * size_t(f)];
    if (t[0] == d || t[1] == d || t[2] == d) return false; // c-d is an edge already
  }
  const TGLCoord &pa = r_.Vertices[a], &pb = r_.Vertices[b], &pc = r_.Vertices[c],
                 &pd = r_.Vertices[d];
  if (distance(pc, pd) > hi_) return false;
  // Only nearly flat pairs are flipped: across a crease the flip would cut the feature.
  const TGLCoord o1 = areaVector(pa, pb, pc), o2 = areaVector(pb, pa, pd);
  if (cosine(o1, o2) < 0.9) return false;
  const TGLCoord n1 = areaVector(pc, pa, pd), n2 = areaVector(pd, pb, pc);
  const double minArea2 = 1e-4 * double(lo_) * lo_;
  if (norm(n1) <= minArea2 || norm(n2) <= minArea2 || cosine(n1, n2) < 0.9) return false;
  const TGLCoord o = add(o1, o2);
  if (cosine(n1, o) < 0.9 || cosine(n2, o) < 0.9) return false;
  if (dryRun_) return true;
  toTriangles();

  keepF(f1);
  keepF(f2);
  uint32_t* t1 = &r_.Faces[3 * size_t(f1)];
  t1[0] = c, t1[1] = a, t1[2] = d;
  uint32_t* t2 = &r_.Faces[3 * size_t(f2)];
  t2[0] = d, t2[1] = b, t2[2] = c;
  la->erase(std::remove(la->begin(), la->end(), f2), la->end());
  lb->erase(std::remove(lb->begin(), lb->end(), f1), lb->end());
  lc->push_back(f2);
  ld->push_back(f1);
  --r_.Valence[a];
  --r_.Valence[b];
  ++r_.Valence[c];
  ++r_.Valence[d];
  markFace(f1);
  markFace(f2);
  for (uint32_t v : {a, b, c, d})
    if (!(vFlags_[v] & kFlipped)) vFlags_[v] |= kFlipped, flipped_.push_back(v);
  return true;
}

void DynamicTopology::collectRegion(std::span<const int32_t> seeds) {
  std::vector<uint32_t>& queue = queue_;
  queue.clear();
  auto visit = [&](uint32_t v) {
    if (v >= static_cast<uint32_t>(r_.VertexCount) || (vFlags_[v] & (kDead | kSeen)) || !inside(v))
      return;
    vFlags_[v] |= kSeen;
    queue.push_back(v);
  };
  for (int32_t s : seeds)
    if (s >= 0) visit(static_cast<uint32_t>(s));
  region_.clear();
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint32_t v = queue[i];
    region_.push_back(v);
    const FaceList* list = faces(v);
    if (!list) continue;
    for (uint32_t f : *list)
      for (int k = 0; k < 3; ++k) visit(r_.Faces[3 * size_t(f) + k]);
  }
  for (uint32_t v : queue) vFlags_[v] &= static_cast<uint8_t>(~kSeen);
}

// Each edge with both ends inside once, from its lower end (every inside neighbour of a region
// vertex is in the region too). A vertex listed twice in the region lists its edges twice: every
// operation checks that its edge still exists, so a repeat does nothing.
std::vector<uint64_t> DynamicTopology::regionEdges() {
  std::vector<uint64_t> edges;
  for (uint32_t v : region_) {
    if (deadV(v)) continue;
    const FaceList* list = faces(v);
    if (!list) continue;
    for (uint32_t f : *list) {
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      for (int k = 0; k < 3; ++k)
        if (t[k] == v) {
          const uint32_t w = t[(k + 1) % 3];
          if (v < w && inside(w)) edges.push_back(edgeKey(v, w));
        }
    }
  }
  return edges;
}

// The same edges, each with the third vertices of its two faces (the flips' diamonds), found in
// the lower end's own faces: v -> w -> c in one, w -> v -> d in the other.
std::vector<DynamicTopology::RegionEdge> DynamicTopology::regionEdgesWithOpposites() {
  std::vector<RegionEdge> edges;
  for (uint32_t v : region_) {
    if (deadV(v)) continue;
    const FaceList* list = faces(v);
    if (!list) continue;
    for (uint32_t f : *list) {
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      const int k = t[0] == v ? 0 : t[1] == v ? 1 : 2;
      const uint32_t w = t[(k + 1) % 3];
      if (!(v < w && inside(w))) continue;
      RegionEdge e{v, w, t[(k + 2) % 3], kNoVertex};
      for (uint32_t g : *list) {
        const uint32_t* u = &r_.Faces[3 * size_t(g)];
        const int j = u[0] == v ? 0 : u[1] == v ? 1 : 2;
        if (u[(j + 2) % 3] == w) e.d = u[(j + 1) % 3];
      }
      edges.push_back(e);
    }
  }
  return edges;
}

// The valence test of flip() ahead of its diamond lookup: (a + b) - (c + d) > 2 is what makes the
// flip even the valences out. Exact while none of the four took part in a flip since the listing
// (a flip rewrites only faces round its own four), so a skipped edge is one flip() would refuse.
bool DynamicTopology::flipHopeless(const RegionEdge& e) const {
  if (!valencesExact_ || e.d == kNoVertex) return false;
  for (uint32_t v : {e.a, e.b, e.c, e.d})
    if (vFlags_[v] & kFlipped) return false;
  const int a = r_.Valence[e.a], b = r_.Valence[e.b];
  return a <= 3 || b <= 3 || a + b <= int(r_.Valence[e.c]) + int(r_.Valence[e.d]) + 2;
}

void DynamicTopology::flipsDone() {
  for (uint32_t v : flipped_) vFlags_[v] &= static_cast<uint8_t>(~kFlipped);
  flipped_.clear();
}

// Tangential relaxation: each free vertex of the region moves half way to the centre of its
// neighbours within its tangent plane, which evens the edge lengths without changing the shape.
void DynamicTopology::relax() {
  std::vector<uint32_t> ring;
  std::vector<TGLCoord> areas;
  for (uint32_t v : region_) {
    if (deadV(v) || frozen(v) || !inside(v)) continue;
    const FaceList* list = faces(v);
    if (!list || list->empty()) continue;
    ring.clear();
    areas.clear();
    TGLCoord n{0, 0, 0};
    for (uint32_t f : *list) {
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      areas.push_back(areaVector(r_.Vertices[t[0]], r_.Vertices[t[1]], r_.Vertices[t[2]]));
      n = add(n, normalize(areas.back()));
      // Round a closed fan each neighbour follows v in exactly one face.
      ring.push_back(t[0] == v ? t[1] : t[1] == v ? t[2] : t[0]);
    }
    std::sort(ring.begin(), ring.end());
    n = normalize(n);
    double sx = 0, sy = 0, sz = 0;
    for (uint32_t w : ring) sx += r_.Vertices[w].x, sy += r_.Vertices[w].y, sz += r_.Vertices[w].z;
    const TGLCoord& p = r_.Vertices[v];
    TGLCoord delta{float(sx / ring.size()) - p.x, float(sy / ring.size()) - p.y,
                   float(sz / ring.size()) - p.z};
    delta = subtract(delta, scale(n, dotSingle(delta, n)));
    const TGLCoord q = add(p, scale(delta, 0.5f));
    bool ok = true;
    for (size_t i = 0; i < list->size(); ++i) {
      const uint32_t* t = &r_.Faces[3 * size_t((*list)[i])];
      TGLCoord x[3];
      for (int k = 0; k < 3; ++k) x[k] = t[k] == v ? q : r_.Vertices[t[k]];
      if (cosine(areas[i], areaVector(x[0], x[1], x[2])) < 0.5) {
        ok = false;
        break;
      }
    }
    if (!ok || q == p) continue;
    keepV(v);
    r_.Vertices[v] = q;
    markVertex(v);
    for (uint32_t f : *list) markFace(f, false);
  }
}

void DynamicTopology::updateNormals() {
  std::vector<uint32_t>& verts = queue_;
  verts.clear();
  for (uint32_t f : dirtyF_) {
    fFlags_[f] &= static_cast<uint8_t>(~kRowDirty);
    if (deadF(f)) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = r_.Faces[3 * size_t(f) + k];
      if (vFlags_[v] & kNormal) continue;
      vFlags_[v] |= kNormal;
      verts.push_back(v);
    }
  }
  dirtyF_.clear();
  for (uint32_t v : verts) {
    vFlags_[v] &= static_cast<uint8_t>(~kNormal);
    const FaceList* list = faces(v);
    if (!list || list->empty()) continue;
    double sx = 0, sy = 0, sz = 0;
    for (uint32_t f : *list) {
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      const TGLCoord n = triangleNormal(r_.Vertices[t[0]], r_.Vertices[t[1]], r_.Vertices[t[2]]);
      sx += n.x, sy += n.y, sz += n.z;
    }
    const double c = static_cast<double>(list->size());
    keepV(v);
    r_.Normals[v] = normalizeComponents(float(sx / c), float(sy / c), float(sz / c));
    markVertex(v);
  }
}

DynTopoStep DynamicTopology::refine(std::span<const int32_t> seeds, const TGLCoord& centre,
                                    float radius, float target) {
  DynTopoStep step;
  if (!(target > 0) || !(radius > 0)) return step;
  beginRefine(seeds, centre, radius, target);

  for (int32_t pass = 0; pass < passes; ++pass) {
    // Splits, longest edge first; the pieces go back into the queue while they are long.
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
      Diamond q;
      const uint32_t m = split(a, b, q);
      if (m == kNoVertex) continue;
      ++step.splits;
      if (inside(m)) region_.push_back(m);
      for (uint32_t w : {a, b, q.c, q.d}) offer(m, w);
    }

    // Collapses, shortest edge first.
    for (const auto& [l, e] : shortEdges(before)) {
      const uint32_t a = uint32_t(e >> 32), b = uint32_t(e);
      if (deadV(a) || deadV(b) || !(length(a, b) < lo_)) continue;
      // An edge this call made by splitting is left for the next step: collapsing it at once
      // would mostly undo the split it came from.
      if ((vFlags_[a] | vFlags_[b]) & kNew) continue;
      if (collapse(a, b)) ++step.collapses;
    }

    for (const RegionEdge& e : regionEdgesWithOpposites()) {
      if (deadV(e.a) || deadV(e.b) || flipHopeless(e)) continue;
      if (flip(e.a, e.b)) ++step.flips;
    }
    flipsDone();
    relax();
  }
  updateNormals();
  for (uint32_t v : newV_) vFlags_[v] &= static_cast<uint8_t>(~kNew);
  newV_.clear();
  return step;
}

void DynamicTopology::beginRefine(std::span<const int32_t> seeds, const TGLCoord& centre,
                                  float radius, float target) {
  centre_ = centre;
  radius2_ = radius * radius;
  target_ = target;
  lo_ = target * 0.8f;
  hi_ = target * (4.0f / 3.0f);
  collectRegion(seeds);
}

void DynamicTopology::offerSplit(SplitQueue& queue, uint32_t a, uint32_t b) const {
  if (!inside(a) || !inside(b)) return;
  const float l = length(a, b);
  if (l > hi_) queue.push({l, edgeKey(a, b)});
}

// The short ones of `edges` (listed before the splits: every edge a split makes ends at its new
// vertex, which is not collapsed in the same call), shortest first.
std::vector<std::pair<float, uint64_t>>
DynamicTopology::shortEdges(std::span<const uint64_t> edges) const {
  std::vector<std::pair<float, uint64_t>> out;
  for (uint64_t e : edges) {
    const uint32_t a = uint32_t(e >> 32), b = uint32_t(e);
    if (deadV(a) || deadV(b)) continue;
    const float l = length(a, b);
    if (l < lo_) out.push_back({l, e});
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int32_t> DynamicTopology::changedVertices() const {
  std::vector<int32_t> out;
  out.reserve(changedV_.size());
  for (uint32_t v : changedV_)
    if (!deadV(v)) out.push_back(static_cast<int32_t>(v));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int32_t> DynamicTopology::changedFaces() const {
  std::vector<int32_t> out(changedF_.begin(), changedF_.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int32_t> DynamicTopology::removedVertices() const {
  std::vector<int32_t> out;
  for (uint32_t v : removedV_)
    if (deadV(v)) out.push_back(static_cast<int32_t>(v));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void DynamicTopology::clearChanges() {
  for (uint32_t v : changedV_) vFlags_[v] &= static_cast<uint8_t>(~kChanged);
  for (uint32_t f : changedF_) fFlags_[f] &= static_cast<uint8_t>(~kChanged);
  changedV_.clear();
  changedF_.clear();
  removedV_.clear();
}

// Writes v's row from its face list (none for a removed vertex). A row wider than the table
// allows widens it with room to spare (see finish); where a row was cut before, the table cannot
// be widened and the row stays cut: false then.
bool DynamicTopology::writeRow(uint32_t v) {
  CornerTable& table = r_.VertexCorners;
  rowScratch_.clear();
  if (!deadV(v))
    for (uint32_t f : lists_[listOf_[v]]) {
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      for (uint32_t k = 0; k < 3; ++k)
        if (t[k] == v) rowScratch_.push_back(3 * f + k);
    }
  const bool fits = rowScratch_.size() <= static_cast<size_t>(std::max(table.width(), 0)) ||
                    table.widen(static_cast<int32_t>(std::max<size_t>(rowScratch_.size() + 4, 16)));
  while (static_cast<uint32_t>(table.rowCount()) < v) // rows of vertices yet to be written
    table.setRow(table.rowCount(), {});
  table.setRow(static_cast<int32_t>(v), rowScratch_);
  return fits;
}

bool DynamicTopology::updateCornerTable() {
  bool fits = true;
  for (uint32_t v : rowDirty_) {
    vFlags_[v] &= static_cast<uint8_t>(~kRowDirty);
    if (!deadV(v) && listOf_[v] == kNoList) continue; // never loaded: none of its faces changed
    if (!writeRow(v)) fits = false, rowsCut_ = true;
  }
  rowDirty_.clear();
  tableRows_ = std::max(tableRows_, static_cast<uint32_t>(r_.VertexCorners.rowCount()));
  return fits;
}

std::string DynamicTopology::selfCheck() {
  const uint32_t faceCount = static_cast<uint32_t>(r_.IndexCount / 3);
  for (uint32_t v : loaded_) {
    const FaceList& list = lists_[listOf_[v]];
    if (deadV(v) && !list.empty()) return "removed vertex with faces";
    for (uint32_t f : list) {
      if (f >= faceCount || deadF(f)) return "face list holds a removed face";
      const uint32_t* t = &r_.Faces[3 * size_t(f)];
      if (t[0] != v && t[1] != v && t[2] != v) return "face list holds a face without its vertex";
    }
  }
  for (uint32_t f : changedF_) {
    if (deadF(f)) continue;
    const uint32_t* t = &r_.Faces[3 * size_t(f)];
    for (int k = 0; k < 3; ++k) {
      if (t[k] >= static_cast<uint32_t>(r_.VertexCount)) return "face index out of range";
      if (deadV(t[k])) return "live face uses a removed vertex";
      if (listOf_[t[k]] == kNoList) return "changed face of an unloaded vertex";
      const FaceList& list = lists_[listOf_[t[k]]];
      if (std::find(list.begin(), list.end(), f) == list.end())
        return "face missing from its vertex's list";
    }
  }
  return {};
}

// Compaction in place: each hole below the new end takes the last live entry, so only the moved
// entries, the faces that name a moved vertex and the rows of their vertices are rewritten.
DynTopoFinish DynamicTopology::finish() {
  DynTopoFinish out;
  out.vertexCountBefore = r_.VertexCount;
  if (!updateCornerTable()) rowsCut_ = true;
  bool rebuild = rowsCut_;
  if (topologyChanged_) {
    std::vector<uint32_t> vholes(freeV_.begin(), freeV_.end());
    std::sort(vholes.begin(), vholes.end());
    uint32_t n = static_cast<uint32_t>(r_.VertexCount);
    std::vector<std::pair<uint32_t, uint32_t>> moves; // (from, to)
    for (uint32_t h : vholes) {
      while (n > h && deadV(n - 1)) --n;
      if (h >= n) break;
      --n;
      moves.push_back({n, h});
    }
    std::vector<uint32_t> holes(freeF_.begin(), freeF_.end());
    std::sort(holes.begin(), holes.end());
    uint32_t count = static_cast<uint32_t>(r_.IndexCount / 3);
    std::vector<std::pair<uint32_t, uint32_t>> faceMoves; // (from, to)
    for (uint32_t h : holes) {
      while (count > h && deadF(count - 1)) --count;
      if (h >= count) break;
      --count;
      faceMoves.push_back({count, h});
    }
    // Every list the moves rewrite is loaded first, while the table still describes the faces.
    bool local = true;
    for (const auto& [from, to] : moves) local = local && faces(from);
    for (const auto& [from, to] : faceMoves)
      for (int k = 0; k < 3; ++k) local = local && faces(r_.Faces[3 * size_t(from) + k]);

    std::vector<uint32_t>& rows = queue_;
    rows.clear();
    for (const auto& [from, to] : moves) {
      keepV(to);
      keepV(from);
      r_.Vertices[to] = r_.Vertices[from];
      r_.Normals[to] = r_.Normals[from];
      r_.Colors[to] = r_.Colors[from];
      r_.UV[to] = r_.UV[from];
      r_.RestVertices[to] = r_.RestVertices[from];
      r_.VertexState[to] = r_.VertexState[from];
      r_.StateSpare[to] = r_.StateSpare[from];
      r_.Valence[to] = r_.Valence[from];
      vFlags_[to] &= static_cast<uint8_t>(~kDead); // the slot holds a live vertex again
      out.vertices.push_back(static_cast<int32_t>(to));
      if (!local) continue;
      for (uint32_t f : lists_[listOf_[from]]) {
        keepF(f);
        std::replace(&r_.Faces[3 * size_t(f)], &r_.Faces[3 * size_t(f)] + 3, from, to);
        out.faces.push_back(static_cast<int32_t>(f));
      }
      listOf_[to] = listOf_[from];
      listOf_[from] = kNoList;
      rows.push_back(to);
    }
    if (!local && !moves.empty()) {
      // A vertex whose row may be cut: its faces are found by a pass over all of them.
      std::vector<uint32_t> remap(r_.VertexCount - n, kNoVertex);
      for (const auto& [from, to] : moves) remap[from - n] = to;
      for (size_t i = 0; i < r_.Faces.size(); ++i) {
        uint32_t& v = r_.Faces[i];
        if (v < n || remap[v - n] == kNoVertex) continue;
        keepF(static_cast<uint32_t>(i / 3));
        v = remap[v - n];
        out.faces.push_back(static_cast<int32_t>(i / 3));
      }
    }
    for (const auto& [from, to] : faceMoves) {
      keepF(to);
      keepF(from);
      std::copy_n(&r_.Faces[3 * size_t(from)], 3, &r_.Faces[3 * size_t(to)]);
      out.faces.push_back(static_cast<int32_t>(to));
      if (!local) continue;
      for (int k = 0; k < 3; ++k) {
        const uint32_t w = r_.Faces[3 * size_t(to) + k];
        FaceList& list = lists_[listOf_[w]];
        std::replace(list.begin(), list.end(), from, to);
        rows.push_back(w);
      }
    }
    r_.Faces.resize(3 * size_t(count));
    r_.IndexCount = static_cast<int32_t>(3 * count);
    resizeVertexArrays(r_, n);

    if (!local) {
      rebuild = true;
    } else {
      CornerTable& table = r_.VertexCorners;
      table.truncate(static_cast<int32_t>(n));
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      for (uint32_t v : rows)
        if (v < n && !writeRow(v)) rebuild = true;
      // Replaced rows only add cells: once they outweigh the built ones, one build folds them in.
      if (table.rowCount() != r_.VertexCount || 2 * table.patchedCells() > table.builtCells())
        rebuild = true;
    }
    std::sort(out.vertices.begin(), out.vertices.end());
    std::erase_if(out.faces, [&](int32_t f) { return static_cast<uint32_t>(f) >= count; });
    std::sort(out.faces.begin(), out.faces.end());
    out.faces.erase(std::unique(out.faces.begin(), out.faces.end()), out.faces.end());
  }
  if (scratch_) {
    // A vertex with a flag or a list was loaded, with the exception below; a face keeps a flag
    // only while it is removed, or changed or dirty since the last step.
    for (uint32_t v : loaded_)
      if (v < vFlags_.size()) vFlags_[v] = 0, listOf_[v] = kNoList;
    // ... and a vertex changed since the last step may have its flag without a list (an image
    // whose normal was mirrored).
    for (const auto* list : {&changedV_, &freeV_, &removedV_, &flipped_})
      for (uint32_t v : *list)
        if (v < vFlags_.size()) vFlags_[v] = 0;
    for (const auto* list : {&freeF_, &changedF_, &dirtyF_})
      for (uint32_t f : *list)
        if (f < fFlags_.size()) fFlags_[f] = 0;
    scratch_->vFlags.swap(vFlags_);
    scratch_->fFlags.swap(fFlags_);
    scratch_->listOf.swap(listOf_);
    scratch_ = nullptr;
  }
  lists_.clear();
  loaded_.clear();
  listOf_.clear();
  vFlags_.clear();
  fFlags_.clear();
  freeV_.clear();
  freeF_.clear();
  if (rebuild) {
    // Room to spare: the remeshing keeps valences near 6 but lets them reach 12 and more, and a
    // width that crept up one by one would rebuild the table at stroke after stroke. The width
    // only caps the rows; the table's memory is that of the corners.
    buildCornerTable(r_, std::max({cornerWidth(r_) + 4, r_.VertexCorners.width(), 16}));
    out.rebuilt = true;
  }
  out.width = r_.VertexCorners.width();
  return out;
}

} // namespace kerovan
