/*
 * Edits the per-vertex freeze state of a mesh, either directly (brush painting, clearing,
 * inverting) or through a separate array of 0/1 flags. On the flag route frozenFlags() copies the
 * states out, the cavity, ring and lasso operations change only the flags, and applyFrozenFlags()
 * writes them back. The cavity and ring operations also need the table from vertexRings(), which
 * holds connectivity alone: it stays valid while vertices move, but must be rebuilt once faces
 * change. Nothing is kept between calls.
 */
#include "sculpt/freeze.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "scene/geometry.h"

namespace kerovan {

// The footprint only supplies candidates; the distance test here decides. It measures from a
// vertex's current position to the rest position of a centre vertex, and a vertex exactly at the
// radius is taken.
void paintFrozenStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                     std::vector<int32_t>& touched) {
  const int32_t n = mesh.VertexCount;
  const bool direct = in.Centre >= 0 && in.Centre < n;
  const bool mirror = in.Symmetry && in.MirrorCentre >= 0 && in.MirrorCentre < n;
  for (const int32_t v : footprint) {
    if (v < 0 || v >= n) continue;
    const size_t i = static_cast<size_t>(v);
    // A half that is switched off or has no valid centre becomes -1 and is skipped. A vertex
    // within reach of both centres is pushed twice, so readers of `touched` must accept repeats.
    for (const int32_t c : {direct ? in.Centre : -1, mirror ? in.MirrorCentre : -1}) {
      if (c < 0) continue;
      if (distance(mesh.Vertices[i], mesh.RestVertices[static_cast<size_t>(c)]) <= in.Radius) {
        mesh.VertexState[i] = kVertexFrozen;
        touched.push_back(v);
      }
    }
  }
}

void clearVertexStates(TGeosphera& mesh) {
  std::fill(mesh.VertexState.begin(), mesh.VertexState.end(), kVertexFree);
}

// Inverting twice does not restore a touched vertex: it goes to frozen, then to free.
void invertFreeze(TGeosphera& mesh) {
  for (uint8_t& s : mesh.VertexState) s = s <= kVertexTouched ? kVertexFrozen : kVertexFree;
}

VertexRings vertexRings(const TGeosphera& mesh) {
  const size_t n = static_cast<size_t>(std::max(mesh.VertexCount, 0));
  const size_t triangles =
      std::min<size_t>(static_cast<size_t>(std::max(mesh.IndexCount, 0)), mesh.Faces.size()) / 3;
  // Counting pass, then a fill of both directions of every edge, then sort and unique per row
  // (an edge shared by two faces is listed twice before the unique).
  VertexRings r;
  r.offsets.assign(n + 1, 0);
  // Both passes must skip the same faces, or the fill would run past the rows that the counting
  // pass sized.
  auto valid = [&](size_t t) {
    const uint32_t* f = &mesh.Faces[3 * t];
    return f[0] < n && f[1] < n && f[2] < n;
  };
  for (size_t t = 0; t < triangles; ++t) {
    if (!valid(t)) continue;
    // Each corner contributes its two fellow corners. Counts go one slot ahead so that the prefix
    // sum turns offsets[v] into the start of row v.
    for (int k = 0; k < 3; ++k) r.offsets[mesh.Faces[3 * t + k] + 1] += 2;
  }
  for (size_t v = 0; v < n; ++v) r.offsets[v + 1] += r.offsets[v];
  r.neighbours.resize(r.offsets[n]);
  std::vector<uint32_t> next(r.offsets.begin(), r.offsets.end() - 1);
  for (size_t t = 0; t < triangles; ++t) {
    if (!valid(t)) continue;
    const uint32_t* f = &mesh.Faces[3 * t];
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = f[k], b = f[(k + 1) % 3], c = f[(k + 2) % 3];
      r.neighbours[next[a]++] = static_cast<int32_t>(b);
      r.neighbours[next[a]++] = static_cast<int32_t>(c);
    }
  }
  // Compact each row in place after its unique.
  uint32_t write = 0;
  // For faces (0,1,2) and (0,2,3), row 0 holds 1,2,2,3 after sorting and 1,2,3 after the unique.
  // Only offsets[v] is rewritten in each turn, so offsets[v + 1] still gives the old end of the
  // row when it is read.
  for (size_t v = 0; v < n; ++v) {
    const auto first = r.neighbours.begin() + r.offsets[v];
    const auto last = r.neighbours.begin() + r.offsets[v + 1];
    std::sort(first, last);
    const auto end = std::unique(first, last);
    // A degenerate face can list the vertex as its own neighbour.
    const auto kept = std::remove(first, end, static_cast<int32_t>(v));
    const auto count = static_cast<uint32_t>(kept - first);
    // `write` never passes the old row start, so copying forwards cannot overwrite unread entries.
    // The test is needed because std::copy does not allow its destination to equal the start of
    // the source.
    if (write != r.offsets[v]) std::copy(first, kept, r.neighbours.begin() + write);
    r.offsets[v] = write;
    write += count;
  }
  r.offsets[n] = write;
  r.neighbours.resize(write);
  return r;
}

std::vector<uint8_t> frozenFlags(const TGeosphera& mesh) {
  const size_t n = static_cast<size_t>(std::max(mesh.VertexCount, 0));
  std::vector<uint8_t> flags(n, 0);
  // Vertices beyond a short state array count as not frozen.
  for (size_t v = 0; v < n && v < mesh.VertexState.size(); ++v)
    flags[v] = mesh.VertexState[v] == kVertexFrozen;
  return flags;
}

// Vertices past the end of `flags` keep their state, and growing a short state array does not by
// itself count as a change.
bool applyFrozenFlags(TGeosphera& mesh, const std::vector<uint8_t>& flags) {
  const size_t n = std::min(flags.size(), static_cast<size_t>(std::max(mesh.VertexCount, 0)));
  if (mesh.VertexState.size() < n) mesh.VertexState.resize(n, kVertexFree);
  bool changed = false;
  for (size_t v = 0; v < n; ++v) {
    uint8_t& s = mesh.VertexState[v];
    const uint8_t next = flags[v] ? kVertexFrozen : s == kVertexFrozen ? kVertexFree : s;
    changed |= next != s;
    s = next;
  }
  return changed;
}

// `rings` must belong to this mesh, because neighbour indices are used on the positions without a
// check.
std::vector<float> vertexConcavity(const TGeosphera& mesh, const VertexRings& rings) {
  const size_t n = std::min(rings.size(), mesh.Vertices.size());
  const TGLCoord* p = mesh.Vertices.data();
  // Area-weighted vertex normals in double, so that a large flat region sums to exactly level.
  std::vector<std::array<double, 3>> normal(n, {0, 0, 0});
  const size_t triangles =
      std::min<size_t>(static_cast<size_t>(std::max(mesh.IndexCount, 0)), mesh.Faces.size()) / 3;
  for (size_t t = 0; t < triangles; ++t) {
    const uint32_t* f = &mesh.Faces[3 * t];
    if (f[0] >= n || f[1] >= n || f[2] >= n) continue;
    const TGLCoord a = subtract(p[f[1]], p[f[0]]), b = subtract(p[f[2]], p[f[0]]);
    // The cross product is twice the face area long, so adding it unnormalised gives the area
    // weighting.
    const std::array<double, 3> c = {double(a.y) * b.z - double(a.z) * b.y,
                                     double(a.z) * b.x - double(a.x) * b.z,
                                     double(a.x) * b.y - double(a.y) * b.x};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) normal[f[k]][static_cast<size_t>(i)] += c[static_cast<size_t>(i)];
  }
  std::vector<float> out(n, 0.0f);
  for (size_t v = 0; v < n; ++v) {
    const auto ring = rings.ring(v);
    const auto& nv = normal[v];
    const double length = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    // Unused vertices, and those whose face normals cancel out, stay at 0 instead of dividing by
    // zero.
    if (ring.empty() || length == 0) continue;
    double cx = 0, cy = 0, cz = 0, edges = 0;
    for (const int32_t q : ring) {
      const double dx = double(p[q].x) - p[v].x, dy = double(p[q].y) - p[v].y,
                   dz = double(p[q].z) - p[v].z;
      cx += dx, cy += dy, cz += dz;
      edges += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (edges == 0) continue;
    const double k = static_cast<double>(ring.size());
    // Mean offset to the ring, projected on the unit normal. With four neighbours 1 away sideways
    // and 0.75 up, the lift is 0.75, the mean edge 1.25 and the result 0.6.
    const double lift = (cx * nv[0] + cy * nv[1] + cz * nv[2]) / (k * length);
    out[v] = static_cast<float>(lift / (edges / k));
  }
  return out;
}

// Strength 50 gives t = 0.505 and a threshold of about 0.128.
float cavityThreshold(int strength) {
  // From 0.5 (a ring centroid half an edge above the vertex: a deep crease) at 1 down to a small
  // floor at 100, so that the rounding noise of a flat region never freezes it. Quadratic: most
  // vertices of a sculpted surface lie below 0.1, where the upper half of the range acts.
  const int s = std::clamp(strength, 1, 100);
  const float t = static_cast<float>(100 - s) / 99.0f;
  return 1e-3f + 0.499f * t * t;
}

// Only sets flags, so an existing mask is kept and extended.
void maskCavity(const TGeosphera& mesh, const VertexRings& rings, int strength,
                std::vector<uint8_t>& flags) {
  const std::vector<float> concavity = vertexConcavity(mesh, rings);
  const float threshold = cavityThreshold(strength);
  for (size_t v = 0; v < concavity.size() && v < flags.size(); ++v)
    if (concavity[v] > threshold) flags[v] = 1;
}

namespace {

// One pass of a rule over the rings: `rule(own flag, frozen neighbours, ring size)` gives the new
// flag. Every vertex reads the flags before the pass.
template <typename Rule>
void ringPass(const VertexRings& rings, std::vector<uint8_t>& flags, Rule rule) {
  // Without this copy a grow could run on through many rings in one pass, since later vertices
  // would see flags just set.
  const std::vector<uint8_t> before = flags;
  const size_t n = std::min(rings.size(), flags.size());
  for (size_t v = 0; v < n; ++v) {
    const auto ring = rings.ring(v);
    if (ring.empty()) continue;
    size_t frozen = 0;
    // Adds the flag values themselves, so they must be 0 or 1 for the sum to be a count.
    for (const int32_t q : ring) frozen += before[static_cast<size_t>(q)];
    flags[v] = rule(before[v] != 0, frozen, ring.size()) ? 1 : 0;
  }
}

} // namespace

void growMask(const VertexRings& rings, std::vector<uint8_t>& flags) {
  ringPass(rings, flags, [](bool own, size_t frozen, size_t) { return own || frozen > 0; });
}

void shrinkMask(const VertexRings& rings, std::vector<uint8_t>& flags) {
  ringPass(rings, flags, [](bool own, size_t frozen, size_t k) { return own && frozen == k; });
}

// With a ring of 6 the total is 7: a frozen vertex with 2 frozen neighbours has 6 votes and is
// freed, with 3 it has 8 and stays. A tie needs an odd ring size.
void smoothMask(const VertexRings& rings, std::vector<uint8_t>& flags) {
  ringPass(rings, flags, [](bool own, size_t frozen, size_t k) {
    const size_t votes = 2 * (frozen + own), total = k + 1; // doubled: compare with the half
    return votes > total ? true : votes < total ? false : own;
  });
}

// The order matters: growing first would fill narrow gaps instead of removing thin strands. What
// the shrink erases entirely has nothing left to grow back from.
void sharpenMask(const VertexRings& rings, std::vector<uint8_t>& flags) {
  shrinkMask(rings, flags);
  growMask(rings, flags);
}

// Counts the edges crossed by a ray going right from the point; an odd count means inside.
bool insideOutline(std::span<const LassoPoint> outline, float x, float y) {
  bool inside = false;
  const size_t n = outline.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const LassoPoint& a = outline[i];
    const LassoPoint& b = outline[j];
    // Half-open in y, so a vertex of the outline at the height of the point counts once.
    if ((a.y > y) != (b.y > y)) {
      // The test above guarantees that a.y and b.y differ, so the divisor is not zero. For an edge
      // from (10,0) to (20,10) and y = 5, cross is 15: x = 12 flips the result, x = 17 does not.
      const double cross = double(b.x - a.x) * (double(y) - a.y) / (double(b.y) - a.y) + a.x;
      if (x < cross) inside = !inside;
    }
  }
  return inside;
}

void maskLasso(const TGeosphera& mesh, const FrameMatrices& frame,
               std::span<const LassoPoint> outline, bool symmetry, bool unfreeze,
               std::vector<uint8_t>& flags) {
  if (outline.size() < 3) return;
  float left = outline[0].x, right = left, top = outline[0].y, bottom = top;
  for (const LassoPoint& q : outline) {
    left = std::min(left, q.x), right = std::max(right, q.x);
    top = std::min(top, q.y), bottom = std::max(bottom, q.y);
  }
  auto inside = [&](const TGLCoord& p) {
    const ScreenPoint s = ProjectToScreen(p, frame);
    // The bounding box spares most far-off vertices the walk over the outline. Written as a
    // negated test, it also rejects NaN coordinates.
    if (!(s.sx >= left && s.sx <= right && s.sy >= top && s.sy <= bottom)) return false;
    return insideOutline(outline, s.sx, s.sy);
  };
  const size_t n = std::min(flags.size(), mesh.Vertices.size());
  for (size_t v = 0; v < n; ++v) {
    const TGLCoord& p = mesh.Vertices[v];
    // The mirror side is tested by projecting the vertex's reflection, so no mirrored outline or
    // matching vertex is needed.
    if (inside(p) || (symmetry && inside({p.x, p.y, -p.z}))) flags[v] = unfreeze ? 0 : 1;
  }
}

} // namespace kerovan
