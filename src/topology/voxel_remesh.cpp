// Voxel remesh over a dense grid of signed distances, polygonized by the dual of the grid: a
// vertex per crossed cell, a quad per crossed edge (the cube numbering of marching_cubes.h).
#include "topology/voxel_remesh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "render/camera.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "topology/marching_cubes.h"

namespace kerovan {

namespace {

constexpr float kBand = 1.0f;      // distances are exact up to this many voxels from a triangle
constexpr float kShell = 0.75f;    // half thickness of the shell around an open input, in voxels
constexpr float kShellBand = 1.5f; // the shell's distances are exact this far out
constexpr int32_t kPad = 3;        // empty cells around the shapes, more than the band
constexpr int32_t kSlab = 8;       // grid planes per task
constexpr int32_t kFillSlab = 16;  // grid planes per task of the outside fill
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
constexpr double kMaxCorners = 4e8; // about 4 GB of grid with the nearest triangles
constexpr double kOnCorner = 1e-3;  // voxels: closer than this to a corner is on it

// Bits of a corner's flag byte.
constexpr uint8_t kBlockedX = 1, kBlockedY = 2, kBlockedZ = 4, kReached = 8, kOnSurface = 16;

struct D3 {
  double x, y, z;
};

D3 mapPoint(const std::array<double, 16>& m, const TGLCoord& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
          m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

struct Tri {
  TGLCoord p[3];
  uint32_t input; // index into the inputs
  uint32_t face;  // first corner of the triangle in the input's Faces
  bool open;      // of an input with a border edge
};

struct Grid {
  double origin[3];
  double h;
  int32_t n[3]; // corners per axis
  size_t count() const { return size_t(n[0]) * size_t(n[1]) * size_t(n[2]); }
  size_t index(int32_t i, int32_t j, int32_t k) const {
    return size_t(i) + size_t(n[0]) * (size_t(j) + size_t(n[1]) * size_t(k));
  }
  float coord(int axis, int32_t c) const { return float(origin[axis] + h * c); }
};

// Closest point of triangle abc to p (C. Ericson, Real-Time Collision Detection, 5.1.5), with the
// barycentric weights of a, b and c.
TGLCoord closestOnTriangle(const TGLCoord& p, const TGLCoord& a, const TGLCoord& b,
                           const TGLCoord& c, float w[3]) {
  const TGLCoord ab = subtract(b, a), ac = subtract(c, a), ap = subtract(p, a);
  const float d1 = dotSingle(ab, ap), d2 = dotSingle(ac, ap);
  if (d1 <= 0 && d2 <= 0) {
    w[0] = 1, w[1] = 0, w[2] = 0;
    return a;
  }
  const TGLCoord bp = subtract(p, b);
  const float d3 = dotSingle(ab, bp), d4 = dotSingle(ac, bp);
  if (d3 >= 0 && d4 <= d3) {
    w[0] = 0, w[1] = 1, w[2] = 0;
    return b;
  }
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const float v = d1 / (d1 - d3);
    w[0] = 1 - v, w[1] = v, w[2] = 0;
    return {a.x + v * ab.x, a.y + v * ab.y, a.z + v * ab.z};
  }
  const TGLCoord cp = subtract(p, c);
  const float d5 = dotSingle(ab, cp), d6 = dotSingle(ac, cp);
  if (d6 >= 0 && d5 <= d6) {
    w[0] = 0, w[1] = 0, w[2] = 1;
    return c;
  }
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const float t = d2 / (d2 - d6);
    w[0] = 1 - t, w[1] = 0, w[2] = t;
    return {a.x + t * ac.x, a.y + t * ac.y, a.z + t * ac.z};
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    w[0] = 0, w[1] = 1 - t, w[2] = t;
    return {b.x + t * (c.x - b.x), b.y + t * (c.y - b.y), b.z + t * (c.z - b.z)};
  }
  const float denom = 1 / (va + vb + vc);
  if (!std::isfinite(denom)) { // degenerate: fall back to the nearest corner
    const float da = distance(p, a), db = distance(p, b), dc = distance(p, c);
    w[0] = w[1] = w[2] = 0;
    if (da <= db && da <= dc) return w[0] = 1, a;
    if (db <= dc) return w[1] = 1, b;
    return w[2] = 1, c;
  }
  const float v = vb * denom, u = vc * denom;
  w[0] = 1 - v - u, w[1] = v, w[2] = u;
  return {a.x + ab.x * v + ac.x * u, a.y + ab.y * v + ac.y * u, a.z + ab.z * v + ac.z * u};
}

float coordOf(const TGLCoord& p, int axis) {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// Runs body(slab) for every slab in four batches, reporting between them; false when cancelled.
// (Slabs differ a lot in work: a batch needs many more slabs than threads to keep them all busy.)
template <typename Body>
bool forSlabs(int32_t slabs, double from, double to, const VoxelProgress& progress, Body body) {
  const int32_t batch = std::max<int32_t>(1, (slabs + 3) / 4);
  for (int32_t s0 = 0; s0 < slabs; s0 += batch) {
    const int32_t s1 = std::min(slabs, s0 + batch);
    tbb::parallel_for(s0, s1, [&](int32_t s) { body(s); });
    if (progress && !progress(from + (to - from) * double(s1) / slabs)) return false;
  }
  return true;
}

// A grid-sized array, filled on every thread: the first touch of each page then happens on the
// threads that later work on it, and a grid of a few hundred MB is not set up by one core.
template <typename T> class GridArray {
public:
  void assign(size_t count, T value) {
    data_.reset(new T[count]);
    size_ = count;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, size_t(1) << 16),
                      [&](const tbb::blocked_range<size_t>& r) {
                        std::fill(data_.get() + r.begin(), data_.get() + r.end(), value);
                      });
  }
  void clear() {
    data_.reset();
    size_ = 0;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
};

// Distances are kept in steps of 1/127 of the band (a byte a corner): the surface only needs them
// to place each crossing along its grid edge, and a hundredth of a voxel is finer than that needs.
constexpr int kSteps = 127;
constexpr int kShellSteps = 255; // the shell's steps, over its own band

struct Field {
  GridArray<int8_t> value;     // signed distance in steps, negative inside, clamped to the band
  GridArray<uint32_t> nearest; // triangle nearest to each corner in the band (colours only)
};

// The signed distance of the union of `tris` on the grid.
// Corners where `wind` is negative are inside too (the fill of the open inputs).
bool buildField(const Grid& g, const std::vector<Tri>& tris, bool wantNearest,
                const GridArray<int8_t>* wind, const VoxelProgress& progress, double from,
                double to, Field& field) {
  const size_t count = g.count();
  bool anyOpen = false;
  for (const Tri& t : tris) anyOpen |= t.open;
  field.value.assign(count, int8_t(kSteps));
  GridArray<uint8_t> shell;
  if (anyOpen) shell.assign(count, uint8_t(kShellSteps));
  const float toSteps = float(kSteps / (kBand * g.h)),
              toShellSteps = float(kShellSteps / (kShellBand * g.h));
  // A corner on a triangle (within a thousandth of a voxel) conducts no fill: on a flat face
  // lying in a plane of corners the lines of that plane graze the face, and rounding alone would
  // decide which of its edges count as crossed. Such corners count as inside, which moves the
  // surface by that thousandth at most.
  const float onSurface = float(kOnCorner * g.h);
  if (wantNearest) field.nearest.assign(count, kNone);
  GridArray<uint8_t> flags;
  flags.assign(count, 0);

  // Triangles by the slabs of planes k their banded boxes reach.
  const int32_t slabs = (g.n[2] + kSlab - 1) / kSlab;
  struct Box {
    int32_t lo[3], hi[3];
  };
  std::vector<Box> boxes(tris.size());
  std::vector<std::vector<uint32_t>> bySlab(static_cast<size_t>(slabs));
  for (size_t t = 0; t < tris.size(); ++t) {
    Box& b = boxes[t];
    for (int a = 0; a < 3; ++a) {
      float lo = coordOf(tris[t].p[0], a), hi = lo;
      for (int c = 1; c < 3; ++c) {
        lo = std::min(lo, coordOf(tris[t].p[c], a));
        hi = std::max(hi, coordOf(tris[t].p[c], a));
      }
      const float reach = tris[t].open ? kShellBand : kBand;
      b.lo[a] = std::clamp(int32_t(std::floor((lo - g.origin[a]) / g.h - reach)), 0, g.n[a] - 1);
      b.hi[a] = std::clamp(int32_t(std::ceil((hi - g.origin[a]) / g.h + reach)), 0, g.n[a] - 1);
    }
    for (int32_t s = b.lo[2] / kSlab; s <= b.hi[2] / kSlab; ++s)
      bySlab[size_t(s)].push_back(uint32_t(t));
  }

  const double distanceShare = (to - from) * 0.75;
  // Distances, and the grid edges each triangle crosses. Every write lands on a corner of the
  // slab's own planes, so slabs run in parallel without sharing a corner.
  auto slabBody = [&](int32_t s) {
    const int32_t k0 = s * kSlab, k1 = std::min(g.n[2] - 1, k0 + kSlab - 1);
    for (uint32_t t : bySlab[size_t(s)]) {
      const Tri& tri = tris[t];
      const Box& b = boxes[t];
      float w[3];
      // Only corners within the band of the triangle's plane can come within the band of the
      // triangle: along each row of the box those form one run, found from the plane.
      const D3 e1{double(tri.p[1].x) - tri.p[0].x, double(tri.p[1].y) - tri.p[0].y,
                  double(tri.p[1].z) - tri.p[0].z};
      const D3 e2{double(tri.p[2].x) - tri.p[0].x, double(tri.p[2].y) - tri.p[0].y,
                  double(tri.p[2].z) - tri.p[0].z};
      D3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
      const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      const bool planar = length > 0 && std::fabs(n.x) > 1e-6 * length;
      if (planar) n = {n.x / length, n.y / length, n.z / length};
      const double offset = n.x * tri.p[0].x + n.y * tri.p[0].y + n.z * tri.p[0].z;
      const double reach = (tri.open ? kShellBand : kBand) * g.h * (1 + 1e-6); // never narrow
      for (int32_t k = std::max(k0, b.lo[2]); k <= std::min(k1, b.hi[2]); ++k)
        for (int32_t j = b.lo[1]; j <= b.hi[1]; ++j) {
          int32_t i0 = b.lo[0], i1 = b.hi[0];
          if (planar) {
            const double rest =
                n.y * (g.origin[1] + g.h * j) + n.z * (g.origin[2] + g.h * k) - offset;
            double x0 = (-reach - rest) / n.x, x1 = (reach - rest) / n.x;
            if (x0 > x1) std::swap(x0, x1);
            i0 = std::max(i0, int32_t(std::floor((x0 - g.origin[0]) / g.h)));
            i1 = std::min(i1, int32_t(std::ceil((x1 - g.origin[0]) / g.h)));
          }
          for (int32_t i = i0; i <= i1; ++i) {
            const TGLCoord p{g.coord(0, i), g.coord(1, j), g.coord(2, k)};
            const float d = distance(p, closestOnTriangle(p, tri.p[0], tri.p[1], tri.p[2], w));
            const size_t c = g.index(i, j, k);
            const int8_t q = int8_t(std::min(float(kSteps), std::nearbyint(d * toSteps)));
            if (q < field.value[c]) {
              field.value[c] = q;
              if (wantNearest) field.nearest[c] = t;
            } else if (wantNearest && q == field.value[c] && field.nearest[c] > t) {
              field.nearest[c] = t; // the same nearest triangle whatever the order of the slabs
            }
            if (d <= onSurface) flags[c] |= kReached | kOnSurface;
            if (tri.open) {
              const uint8_t qs =
                  uint8_t(std::min(float(kShellSteps), std::nearbyint(d * toShellSteps)));
              if (qs < shell[c]) shell[c] = qs;
            }
          }
        }
      // Lines along each axis through the triangle; exact sign tests in double, with the two
      // triangles of a shared edge seeing exactly opposite values, so no line slips between them.
      for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        double pu[3], pv[3], pw[3];
        for (int c = 0; c < 3; ++c) {
          pu[c] = coordOf(tri.p[c], u), pv[c] = coordOf(tri.p[c], v),
          pw[c] = coordOf(tri.p[c], axis);
        }
        int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) lo[a] = b.lo[a], hi[a] = b.hi[a];
        // Lines along z are stored at the plane k of the edge they cross; the others at their own.
        if (axis != 2) lo[2] = std::max(lo[2], k0), hi[2] = std::min(hi[2], k1);
        for (int32_t cv = lo[v]; cv <= hi[v]; ++cv)
          for (int32_t cu = lo[u]; cu <= hi[u]; ++cu) {
            const double u0 = g.origin[u] + g.h * cu, v0 = g.origin[v] + g.h * cv;
            auto edge = [&](int a, int b2) {
              return (pu[a] - u0) * (pv[b2] - v0) - (pv[a] - v0) * (pu[b2] - u0);
            };
            const double e0 = edge(0, 1), e1 = edge(1, 2), e2 = edge(2, 0);
            const bool hit = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
            const double total = e0 + e1 + e2;
            if (!hit || total == 0) continue;
            const double wpos = (e1 * pw[0] + e2 * pw[1] + e0 * pw[2]) / total;
            const double at = (wpos - g.origin[axis]) / g.h;
            // A crossing within rounding of a corner blocks both edges of that corner.
            const int32_t e = int32_t(std::floor(at)), nearest = int32_t(std::lround(at));
            const bool onCorner = std::fabs(at - nearest) < kOnCorner;
            const uint8_t bit = axis == 0 ? kBlockedX : axis == 1 ? kBlockedY : kBlockedZ;
            for (int32_t edgeIndex : {onCorner ? nearest : e, onCorner ? nearest - 1 : e}) {
              if (edgeIndex < 0 || edgeIndex >= g.n[axis] - 1) continue;
              int32_t ijk[3];
              ijk[axis] = edgeIndex, ijk[u] = cu, ijk[v] = cv;
              if (ijk[2] < k0 || ijk[2] > k1) continue;
              flags[g.index(ijk[0], ijk[1], ijk[2])] |= bit;
            }
          }
      }
    }
  };
  if (!forSlabs(slabs, from, from + distanceShare, progress, slabBody)) return false;
  bySlab.clear();
  boxes.clear();

  // The outside: every corner the border reaches without crossing a triangle (the border lies in
  // the empty padding, all of it one region). Slabs of planes k fill their own
  // corners by scanlines, seeded where a reached corner of the next slab looks in through an open
  // edge; even and odd slabs take turns, so no slab reads planes a neighbour is writing, until a
  // round of both adds nothing. The reached set is that one region whatever the order.
  const size_t sx = 1, sy = size_t(g.n[0]), sz = size_t(g.n[0]) * size_t(g.n[1]);
  const int32_t fillSlabs = (g.n[2] + kFillSlab - 1) / kFillSlab;
  struct Seed {
    int32_t i, j, k;
  };
  auto fillSlab = [&](int32_t slab, bool first) {
    const int32_t k0 = slab * kFillSlab, k1 = std::min(g.n[2] - 1, k0 + kFillSlab - 1);
    std::vector<Seed> stack;
    // The corner column (0, 0, k) lies in the padding on the border: outside in every plane.
    if (first)
      for (int32_t k = k0; k <= k1; ++k) stack.push_back({0, 0, k});
    // Seeds from the neighbours' facing planes.
    for (int32_t j = 0; j < g.n[1]; ++j)
      for (int32_t i = 0; i < g.n[0]; ++i) {
        if (k0 > 0) {
          const size_t below = g.index(i, j, k0 - 1);
          if ((flags[below] & kReached) && !(flags[below] & (kBlockedZ | kOnSurface)) &&
              !(flags[below + sz] & kReached))
            stack.push_back({i, j, k0});
        }
        if (k1 < g.n[2] - 1) {
          const size_t above = g.index(i, j, k1 + 1), here = above - sz;
          if ((flags[above] & kReached) && !(flags[above] & kOnSurface) &&
              !(flags[here] & (kBlockedZ | kReached)))
            stack.push_back({i, j, k1});
        }
      }
    bool added = false;
    while (!stack.empty()) {
      const Seed s = stack.back();
      stack.pop_back();
      const size_t c = g.index(s.i, s.j, s.k);
      if (flags[c] & kReached) continue;
      added = true;
      int32_t left = s.i, right = s.i;
      while (left > 0 && !(flags[c - size_t(s.i - left) - sx] & (kBlockedX | kReached))) --left;
      while (right < g.n[0] - 1 && !(flags[c + size_t(right - s.i)] & kBlockedX) &&
             !(flags[c + size_t(right - s.i) + sx] & kReached))
        ++right;
      const size_t row = c - size_t(s.i);
      for (int32_t i = left; i <= right; ++i) flags[row + size_t(i)] |= kReached;
      // Neighbour rows, entered through the edges the triangles leave open; one seed per run of
      // corners that a seed's own row walk can join (a run also ends where the neighbour row's x
      // edge is crossed).
      auto scan = [&](int32_t j, int32_t k, size_t neighbourRow, bool up, uint8_t bit) {
        bool inRun = false;
        for (int32_t i = left; i <= right; ++i) {
          const size_t here = row + size_t(i), there = neighbourRow + size_t(i);
          const bool open = up ? !(flags[here] & bit) : !(flags[there] & bit);
          const bool enter = open && !(flags[there] & kReached);
          if (enter && (!inRun || (flags[there - sx] & kBlockedX))) stack.push_back({i, j, k});
          inRun = enter;
        }
      };
      if (s.j > 0) scan(s.j - 1, s.k, row - sy, false, kBlockedY);
      if (s.j < g.n[1] - 1) scan(s.j + 1, s.k, row + sy, true, kBlockedY);
      if (s.k > k0) scan(s.j, s.k - 1, row - sz, false, kBlockedZ);
      if (s.k < k1) scan(s.j, s.k + 1, row + sz, true, kBlockedZ);
    }
    return added;
  };
  for (bool first = true;; first = false) {
    std::atomic<bool> added{false};
    for (int parity = 0; parity < 2; ++parity)
      tbb::parallel_for(int32_t(0), (fillSlabs + 1 - parity) / 2, [&](int32_t half) {
        if (fillSlab(2 * half + parity, first)) added = true;
      });
    if (!added && !first) break;
  }
  if (progress && !progress(from + (to - from) * 0.9)) return false;

  // The shell's steps in the field's: value = shell x shellScale - shellDepth.
  const double shellScale = double(kShellBand) / kBand * kSteps / kShellSteps;
  const double shellDepth = double(kShell) / kBand * kSteps;
  tbb::parallel_for(size_t(0), count, [&](size_t c) {
    // No corner sits exactly on the surface, which would leave its side undecided (and give
    // triangles of no area): one on it counts on the side the fill found it.
    const int d = std::max<int>(field.value[c], 1);
    bool inside = !(flags[c] & kReached) || (flags[c] & kOnSurface);
    int magnitude = d;
    if (wind) {
      const int w = (*wind)[c];
      inside |= w < 0;
      // Away from every triangle the fill's own surface is placed by the winding number.
      if (d >= kSteps) magnitude = std::max(std::abs(w), 1);
    }
    int f = inside ? -magnitude : magnitude;
    if (anyOpen) {
      const int s =
          std::clamp(int(std::lround(shell[c] * shellScale - shellDepth)), -kSteps, kSteps);
      f = std::min(f, s == 0 ? -1 : s);
    }
    field.value[c] = int8_t(f);
  });
  return !progress || progress(to);
}

// Whether the mesh has a border: an edge used by one triangle only.
bool hasBorder(const TGeosphera& m) {
  std::vector<uint64_t> edges;
  edges.reserve(m.Faces.size());
  for (size_t t = 0; t + 2 < m.Faces.size(); t += 3)
    for (int e = 0; e < 3; ++e) {
      const uint64_t a = m.Faces[t + size_t(e)], b = m.Faces[t + size_t((e + 1) % 3)];
      if (a == b) continue;
      edges.push_back(std::min(a, b) << 32 | std::max(a, b));
    }
  tbb::parallel_sort(edges.begin(), edges.end());
  for (size_t i = 0; i < edges.size();) {
    size_t j = i;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if (j - i == 1) return true;
    i = j;
  }
  return false;
}

// Cube edge e as (offset of its lower corner, axis).
struct CubeEdge {
  int32_t d[3];
  int axis;
};
constexpr int32_t kCubeCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                       {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
// The six faces of a cube as corners in turn round each (so 0-2 and 1-3 are its diagonals), and
// the four body diagonals.
constexpr int kCubeFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 3, 7, 4},
                                  {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}};
constexpr int kBodyDiagonals[4][2] = {{0, 6}, {1, 7}, {2, 4}, {3, 5}};

float distanceSquared(const TGLCoord& a, const TGLCoord& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

std::array<CubeEdge, 12> cubeEdges() {
  std::array<CubeEdge, 12> out{};
  for (int e = 0; e < 12; ++e) {
    const int32_t* a = kCubeCorner[kEdgeCorners[e][0]];
    const int32_t* b = kCubeCorner[kEdgeCorners[e][1]];
    for (int x = 0; x < 3; ++x) {
      out[size_t(e)].d[x] = std::min(a[x], b[x]);
      if (a[x] != b[x]) out[size_t(e)].axis = x;
    }
  }
  return out;
}

// The generalized winding number of one input's triangles: the solid angle they subtend, over
// 4 pi. It is 1 inside a closed surface facing out (-1 facing in) and 0 outside; an open shell
// goes from about 1/2 on one side of its hole to about 1/2 less on the other, so |w| >= 1/2 fills
// in what the shell all but encloses. Far clusters count as one dipole (their area-weighted
// normal at their centroid), near ones triangle by triangle.
class WindingTree {
public:
  WindingTree(const std::vector<Tri>& tris, std::vector<uint32_t> ids)
      : tris_(tris), order_(std::move(ids)) {
    if (!order_.empty()) build(0, uint32_t(order_.size()));
  }

  double at(const D3& q) const {
    if (nodes_.empty()) return 0;
    double sum = 0;
    uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      const D3 d{node.centre.x - q.x, node.centre.y - q.y, node.centre.z - q.z};
      const double d2 = d.x * d.x + d.y * d.y + d.z * d.z;
      if (d2 > kFar * kFar * node.radius * node.radius) {
        sum += (node.area.x * d.x + node.area.y * d.y + node.area.z * d.z) / (d2 * std::sqrt(d2));
      } else if (node.left < 0) {
        for (uint32_t x = node.first; x < node.first + node.count; ++x)
          sum += solidAngle(tris_[order_[x]], q);
      } else {
        stack[top++] = uint32_t(node.right);
        stack[top++] = uint32_t(node.left);
      }
    }
    return sum / (4 * std::numbers::pi);
  }

  // The clusters taken as dipoles, and the triangles taken one by one, for every point within
  // `reach` of `centre`. Points sharing one cut see one smooth sum: its error changes slowly
  // from point to point, so it cannot scatter specks where the sum is near 1/2 and varies little
  // (the middle of a wide hole's fill).
  struct Cut {
    std::vector<uint32_t> far, near;
  };
  // `far`: how many radii away a cluster counts as a dipole.
  void cut(const D3& centre, double reach, double far, Cut& out) const {
    out.far.clear(), out.near.clear();
    if (nodes_.empty()) return;
    uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const uint32_t index = stack[--top];
      const Node& node = nodes_[index];
      const D3 d{node.centre.x - centre.x, node.centre.y - centre.y, node.centre.z - centre.z};
      const double distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (distance > far * node.radius + reach) {
        out.far.push_back(index);
      } else if (node.left < 0) {
        for (uint32_t x = node.first; x < node.first + node.count; ++x)
          out.near.push_back(order_[x]);
      } else {
        stack[top++] = uint32_t(node.right);
        stack[top++] = uint32_t(node.left);
      }
    }
  }
  double at(const D3& q, const Cut& c) const {
    double sum = 0;
    for (uint32_t index : c.far) {
      const Node& node = nodes_[index];
      const D3 d{node.centre.x - q.x, node.centre.y - q.y, node.centre.z - q.z};
      const double d2 = d.x * d.x + d.y * d.y + d.z * d.z;
      sum += (node.area.x * d.x + node.area.y * d.y + node.area.z * d.z) / (d2 * std::sqrt(d2));
    }
    for (uint32_t t : c.near) sum += solidAngle(tris_[t], q);
    return sum / (4 * std::numbers::pi);
  }

  // A cluster farther than this many radii is a dipole; away from the triangles the sum can be
  // near 1/2 over a wide region and vary little there, so it is taken closer to exact.
  static constexpr double kFar = 2.5, kFarAway = 5;

private:
  static constexpr uint32_t kLeaf = 8;
  struct Node {
    D3 centre, area; // area-weighted centroid, and the sum of the triangles' vector areas
    double radius;   // of the ball about the centre holding the cluster's corners
    uint32_t first, count;
    int32_t left = -1, right = -1;
  };

  static double solidAngle(const Tri& t, const D3& q) {
    const D3 a{t.p[0].x - q.x, t.p[0].y - q.y, t.p[0].z - q.z};
    const D3 b{t.p[1].x - q.x, t.p[1].y - q.y, t.p[1].z - q.z};
    const D3 c{t.p[2].x - q.x, t.p[2].y - q.y, t.p[2].z - q.z};
    auto len = [](const D3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    auto dot = [](const D3& u, const D3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    const double la = len(a), lb = len(b), lc = len(c);
    const double det = a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                       a.z * (b.x * c.y - b.y * c.x);
    const double denominator = la * lb * lc + dot(a, b) * lc + dot(b, c) * la + dot(c, a) * lb;
    return 2 * std::atan2(det, denominator);
  }

  uint32_t build(uint32_t first, uint32_t count) {
    const uint32_t index = uint32_t(nodes_.size());
    nodes_.push_back({});
    Node node{};
    node.first = first, node.count = count;
    double total = 0;
    D3 mean{0, 0, 0}, plain{0, 0, 0};
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t x = first; x < first + count; ++x) {
      const Tri& t = tris_[order_[x]];
      const D3 u{double(t.p[1].x) - t.p[0].x, double(t.p[1].y) - t.p[0].y,
                 double(t.p[1].z) - t.p[0].z};
      const D3 v{double(t.p[2].x) - t.p[0].x, double(t.p[2].y) - t.p[0].y,
                 double(t.p[2].z) - t.p[0].z};
      const D3 n{0.5 * (u.y * v.z - u.z * v.y), 0.5 * (u.z * v.x - u.x * v.z),
                 0.5 * (u.x * v.y - u.y * v.x)};
      node.area.x += n.x, node.area.y += n.y, node.area.z += n.z;
      const double a = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      for (const TGLCoord& p : t.p) {
        mean.x += a * p.x / 3, mean.y += a * p.y / 3, mean.z += a * p.z / 3;
        plain.x += p.x, plain.y += p.y, plain.z += p.z;
        for (int axis = 0; axis < 3; ++axis) {
          lo[axis] = std::min(lo[axis], double(coordOf(p, axis)));
          hi[axis] = std::max(hi[axis], double(coordOf(p, axis)));
        }
      }
      total += a;
    }
    node.centre = total > 0
                      ? D3{mean.x / total, mean.y / total, mean.z / total}
                      : D3{plain.x / (3 * count), plain.y / (3 * count), plain.z / (3 * count)};
    for (uint32_t x = first; x < first + count; ++x)
      for (const TGLCoord& p : tris_[order_[x]].p) {
        const double dx = p.x - node.centre.x, dy = p.y - node.centre.y, dz = p.z - node.centre.z;
        node.radius = std::max(node.radius, std::sqrt(dx * dx + dy * dy + dz * dz));
      }
    if (count > kLeaf) {
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
      auto key = [&](uint32_t id) {
        const Tri& t = tris_[id];
        return double(coordOf(t.p[0], axis)) + coordOf(t.p[1], axis) + coordOf(t.p[2], axis);
      };
      const uint32_t half = count / 2;
      std::nth_element(order_.begin() + first, order_.begin() + first + half,
                       order_.begin() + first + count, [&](uint32_t a, uint32_t b) {
                         const double ka = key(a), kb = key(b);
                         return ka < kb || (ka == kb && a < b);
                       });
      node.left = int32_t(build(first, half));
      node.right = int32_t(build(first + half, count - half));
    }
    nodes_[index] = node;
    return index;
  }

  const std::vector<Tri>& tris_;
  std::vector<uint32_t> order_;
  std::vector<Node> nodes_;
};

// Winding steps: a corner's value is (1/2 - |w|) in these steps, so the surface lies where the
// fill of an open shell crosses 1/2, placed along the edges by the winding number's own slope.
constexpr double kWindSteps = 4 * kSteps;
constexpr int32_t kWindBlock = 4; // corners per side of a block decided by its corners alone

// Marks in `wind` the corners that the open inputs among `tris` fill: negative where some open
// input's |w| >= 1/2. The winding number is evaluated on every fourth corner, and in full within
// the blocks that hold a triangle or whose corners disagree; elsewhere the block takes its
// corners' side. Returns, per input, whether it filled any corner (a sheet fills none); nullopt
// when cancelled at one of its reports.
std::optional<std::vector<bool>> windingFill(const Grid& g, const std::vector<Tri>& tris,
                                             size_t inputs, GridArray<int8_t>& wind,
                                             const VoxelProgress& progress, double from,
                                             double to) {
  std::vector<std::vector<uint32_t>> ids(inputs);
  for (size_t t = 0; t < tris.size(); ++t)
    if (tris[t].open) ids[tris[t].input].push_back(uint32_t(t));
  std::vector<std::unique_ptr<WindingTree>> trees;
  std::vector<uint32_t> which;
  for (size_t in = 0; in < inputs; ++in)
    if (!ids[in].empty()) {
      which.push_back(uint32_t(in));
      trees.push_back(std::make_unique<WindingTree>(tris, std::move(ids[in])));
    }
  std::vector<bool> filled(inputs, false);
  if (trees.empty()) return filled;
  std::vector<std::atomic<size_t>> counts(trees.size());
  // With `cuts`, by the cut of the point's block for each tree.
  auto evaluate = [&](int32_t i, int32_t j, int32_t k, const std::vector<WindingTree::Cut>* cuts) {
    const D3 q{g.origin[0] + g.h * i, g.origin[1] + g.h * j, g.origin[2] + g.h * k};
    double best = 0;
    for (size_t x = 0; x < trees.size(); ++x) {
      const double w = std::fabs(cuts ? trees[x]->at(q, (*cuts)[x]) : trees[x]->at(q));
      if (w >= 0.5) counts[x].fetch_add(1, std::memory_order_relaxed);
      best = std::max(best, w);
    }
    const int v =
        int(std::clamp(std::lround((0.5 - best) * kWindSteps), long(-kSteps), long(kSteps)));
    return int8_t(v != 0 ? v : best >= 0.5 ? -1 : 1);
  };

  int32_t blocks[3], coarse[3];
  for (int a = 0; a < 3; ++a) {
    blocks[a] = (g.n[a] + kWindBlock - 1) / kWindBlock;
    coarse[a] = blocks[a] + 1;
  }
  auto coarseAt = [&](int a, int32_t b) { return std::min(b * kWindBlock, g.n[a] - 1); };
  // Blocks within the shell's reach of an open triangle are evaluated corner by corner.
  const size_t blockCount = size_t(blocks[0]) * size_t(blocks[1]) * size_t(blocks[2]);
  std::vector<uint8_t> near(blockCount, 0);
  for (const Tri& t : tris) {
    if (!t.open) continue;
    int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      float l = coordOf(t.p[0], a), u = l;
      for (int c = 1; c < 3; ++c)
        l = std::min(l, coordOf(t.p[c], a)), u = std::max(u, coordOf(t.p[c], a));
      lo[a] = std::clamp(int32_t(std::floor((l - g.origin[a]) / g.h - kShellBand)) / kWindBlock, 0,
                         blocks[a] - 1);
      hi[a] = std::clamp(int32_t(std::ceil((u - g.origin[a]) / g.h + kShellBand)) / kWindBlock, 0,
                         blocks[a] - 1);
    }
    for (int32_t bk = lo[2]; bk <= hi[2]; ++bk)
      for (int32_t bj = lo[1]; bj <= hi[1]; ++bj)
        for (int32_t bi = lo[0]; bi <= hi[0]; ++bi)
          near[size_t(bi) + size_t(blocks[0]) * (size_t(bj) + size_t(blocks[1]) * size_t(bk))] = 1;
  }
  std::vector<int8_t> lattice(size_t(coarse[0]) * size_t(coarse[1]) * size_t(coarse[2]));
  auto latticeIndex = [&](int32_t bi, int32_t bj, int32_t bk) {
    return size_t(bi) + size_t(coarse[0]) * (size_t(bj) + size_t(coarse[1]) * size_t(bk));
  };
  tbb::parallel_for(int32_t(0), coarse[2], [&](int32_t bk) {
    for (int32_t bj = 0; bj < coarse[1]; ++bj)
      for (int32_t bi = 0; bi < coarse[0]; ++bi)
        lattice[latticeIndex(bi, bj, bk)] =
            evaluate(coarseAt(0, bi), coarseAt(1, bj), coarseAt(2, bk), nullptr);
  });
  wind.assign(g.count(), int8_t(kSteps));
  const bool done = forSlabs(blocks[2], from, to, progress, [&](int32_t bk) {
    std::vector<WindingTree::Cut> cuts(trees.size());
    for (int32_t bj = 0; bj < blocks[1]; ++bj)
      for (int32_t bi = 0; bi < blocks[0]; ++bi) {
        bool inside = false, outside = false;
        for (int b = 0; b < 8; ++b) {
          const bool in = lattice[latticeIndex(bi + kCubeCorner[b][0], bj + kCubeCorner[b][1],
                                               bk + kCubeCorner[b][2])] < 0;
          (in ? inside : outside) = true;
        }
        const bool nearBlock =
            near[size_t(bi) + size_t(blocks[0]) * (size_t(bj) + size_t(blocks[1]) * size_t(bk))];
        const bool full = nearBlock || (inside && outside);
        if (full) {
          const double half = 0.5 * (kWindBlock - 1) * g.h;
          const D3 centre{g.origin[0] + g.h * bi * kWindBlock + half,
                          g.origin[1] + g.h * bj * kWindBlock + half,
                          g.origin[2] + g.h * bk * kWindBlock + half};
          for (size_t x = 0; x < trees.size(); ++x)
            trees[x]->cut(centre, half * std::sqrt(3.0),
                          nearBlock ? WindingTree::kFar : WindingTree::kFarAway, cuts[x]);
        }
        for (int32_t k = bk * kWindBlock; k < std::min(g.n[2], (bk + 1) * kWindBlock); ++k)
          for (int32_t j = bj * kWindBlock; j < std::min(g.n[1], (bj + 1) * kWindBlock); ++j)
            for (int32_t i = bi * kWindBlock; i < std::min(g.n[0], (bi + 1) * kWindBlock); ++i)
              wind[g.index(i, j, k)] =
                  full ? evaluate(i, j, k, &cuts) : int8_t(inside ? -kSteps : kSteps);
      }
  });
  if (!done) return std::nullopt;
  for (size_t x = 0; x < trees.size(); ++x) filled[which[x]] = counts[x].load() > 0;
  return filled;
}

VoxelRemeshResult fail(const char* text, bool cancelled = false) {
  VoxelRemeshResult r;
  r.message = text;
  r.cancelled = cancelled;
  return r;
}

} // namespace

double meshArea(const TGeosphera& mesh) {
  double area = 0;
  for (size_t t = 0; t + 2 < mesh.Faces.size(); t += 3) {
    const TGLCoord& a = mesh.Vertices[mesh.Faces[t]];
    const TGLCoord& b = mesh.Vertices[mesh.Faces[t + 1]];
    const TGLCoord& c = mesh.Vertices[mesh.Faces[t + 2]];
    const D3 u{double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const D3 v{double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const D3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    area += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  }
  return area;
}

// The dual surface cuts a smooth surface into about 3 triangles per voxel-sized square of it
// (measured on spheres and tori from 2K to 2M triangles).
constexpr double kTrianglesPerSquare = 3.0;

double voxelTriangleEstimate(double area, double voxelSize) {
  return voxelSize > 0 ? kTrianglesPerSquare * area / (voxelSize * voxelSize) : 0;
}

double voxelSizeForTriangles(double area, double triangles) {
  return triangles > 0 ? std::sqrt(kTrianglesPerSquare * area / triangles) : 0;
}

VoxelRemeshResult voxelRemesh(std::span<const VoxelInput> inputs, const VoxelRemeshOptions& options,
                              const VoxelProgress& progress) {
  const double h = options.voxelSize;
  if (!(h > 0) || !std::isfinite(h)) return fail(kMsgVoxelSize);
  try {
    // Triangles in the target's frame, and the box of them all.
    std::vector<Tri> keep, carve;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t in = 0; in < inputs.size(); ++in) {
      const TGeosphera& m = *inputs[in].mesh;
      const bool open = hasBorder(m);
      std::vector<Tri>& into = inputs[in].subtract ? carve : keep;
      std::vector<TGLCoord> mapped(m.Vertices.size());
      for (size_t v = 0; v < m.Vertices.size(); ++v) {
        const D3 p = mapPoint(inputs[in].toTarget, m.Vertices[v]);
        mapped[v] = {float(p.x), float(p.y), float(p.z)};
      }
      for (size_t t = 0; t + 2 < m.Faces.size(); t += 3) {
        Tri tri{{mapped[m.Faces[t]], mapped[m.Faces[t + 1]], mapped[m.Faces[t + 2]]},
                uint32_t(in),
                uint32_t(t),
                open};
        for (const TGLCoord& p : tri.p)
          for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(coordOf(p, a)));
            hi[a] = std::max(hi[a], double(coordOf(p, a)));
          }
        into.push_back(tri);
      }
    }
    if (keep.empty()) return fail(kMsgVoxelEmpty);
    for (int a = 0; a < 3; ++a)
      if (!std::isfinite(lo[a]) || !std::isfinite(hi[a])) return fail(kMsgVoxelEmpty);

    Grid g;
    g.h = h;
    double corners = 1;
    for (int a = 0; a < 3; ++a) {
      // Half a voxel off the box, so the flat faces that bound a model (a cube's sides, a cut
      // plane) never lie on a plane of grid corners, where rounding alone would decide the side.
      const double cells = std::ceil((hi[a] - lo[a]) / h) + 2 * kPad + 1;
      if (cells + 1 > 1e6) return fail(kMsgVoxelTooSmall);
      g.n[a] = int32_t(cells) + 1;
      g.origin[a] = lo[a] - (kPad + 0.5) * h;
      corners *= g.n[a];
    }
    if (corners > kMaxCorners) return fail(kMsgVoxelTooSmall);

    const bool colours = options.keepColours;
    Field field, cutter;
    const double keepShare = carve.empty() ? 0.8 : 0.45;
    // Open inputs are filled by their winding number; those it leaves empty (sheets) keep a
    // thin shell around their triangles instead.
    GridArray<int8_t> wind;
    // 0: no open input, 1: filled, -1: cancelled.
    auto fillOpen = [&](std::vector<Tri>& tris, double from, double to) {
      if (std::none_of(tris.begin(), tris.end(), [](const Tri& t) { return t.open; })) return 0;
      const std::optional<std::vector<bool>> filled =
          windingFill(g, tris, inputs.size(), wind, progress, from, to);
      if (!filled) return -1;
      for (Tri& t : tris)
        if (t.open && (*filled)[t.input]) t.open = false;
      return 1;
    };
    const int keepWind = fillOpen(keep, 0, 0.05);
    if (keepWind < 0 || (progress && !progress(0.05))) return fail(kMsgVoxelCancelled, true);
    if (!buildField(g, keep, colours, keepWind > 0 ? &wind : nullptr, progress, 0.05, keepShare,
                    field))
      return fail(kMsgVoxelCancelled, true);
    wind.clear();
    if (!carve.empty()) {
      const int carveWind = fillOpen(carve, keepShare, keepShare);
      if (carveWind < 0 || !buildField(g, carve, colours, carveWind > 0 ? &wind : nullptr, progress,
                                       keepShare, 0.8, cutter))
        return fail(kMsgVoxelCancelled, true);
      wind.clear();
      tbb::parallel_for(size_t(0), field.value.size(), [&](size_t c) {
        field.value[c] = int8_t(std::max<int>(field.value[c], -cutter.value[c]));
      });
      cutter.value.clear();
    }

    // Signs the dual surface can follow as a manifold: no face of a cell with its inside corners
    // on one diagonal and its outside corners on the other, and no cell whose only two inside (or
    // only two outside) corners sit on a body diagonal. Each such pattern would join two sheets
    // of the surface at one vertex or along one edge. Corners only ever move from outside to
    // inside (the one nearest the surface of those that would resolve the pattern), so the
    // repair ends, and it is decided a whole round at a time, the same on any thread count.
    GridArray<int8_t>& f = field.value;
    const size_t step[3] = {1, size_t(g.n[0]), size_t(g.n[0]) * size_t(g.n[1])};
    size_t cellOffset[8];
    for (int b = 0; b < 8; ++b)
      cellOffset[b] = size_t(kCubeCorner[b][0]) * step[0] + size_t(kCubeCorner[b][1]) * step[1] +
                      size_t(kCubeCorner[b][2]) * step[2];
    auto cellMask = [&](size_t cell) {
      int mask = 0;
      for (int b = 0; b < 8; ++b)
        if (f[cell + cellOffset[b]] < 0) mask |= 1 << b;
      return mask;
    };
    // The corner to move inside for a cell's critical pattern, or kNone.
    auto repairOf = [&](size_t cell) -> size_t {
      const int mask = cellMask(cell);
      if (mask == 0 || mask == 255) return size_t(kNone);
      int candidates = 0;
      for (const auto& face : kCubeFaces) {
        const int in0 = mask >> face[0] & 1, in1 = mask >> face[1] & 1, in2 = mask >> face[2] & 1,
                  in3 = mask >> face[3] & 1;
        if (in0 == in2 && in1 == in3 && in0 != in1)
          candidates |= in0 ? (1 << face[1] | 1 << face[3]) : (1 << face[0] | 1 << face[2]);
      }
      if (candidates == 0) {
        const int inside = std::popcount(unsigned(mask));
        if (inside == 2 || inside == 6) {
          const int lonely = inside == 2 ? mask : 255 & ~mask;
          for (const auto& d : kBodyDiagonals)
            if (lonely == (1 << d[0] | 1 << d[1])) candidates = 255 & ~mask;
        }
      }
      if (candidates == 0) return size_t(kNone);
      size_t best = size_t(kNone);
      for (int b = 0; b < 8; ++b) {
        if (!(candidates >> b & 1)) continue;
        const size_t c = cell + cellOffset[b];
        if (best == size_t(kNone) || f[c] < f[best] || (f[c] == f[best] && c < best)) best = c;
      }
      return best;
    };
    const int32_t cellsZ = g.n[2] - 1;
    std::vector<size_t> flips;
    {
      std::vector<std::vector<size_t>> slabFlips(static_cast<size_t>(cellsZ));
      tbb::parallel_for(int32_t(0), cellsZ, [&](int32_t k) {
        for (int32_t j = 0; j + 1 < g.n[1]; ++j)
          for (int32_t i = 0; i + 1 < g.n[0]; ++i) {
            const size_t c = repairOf(g.index(i, j, k));
            if (c != size_t(kNone)) slabFlips[size_t(k)].push_back(c);
          }
      });
      for (const auto& s : slabFlips) flips.insert(flips.end(), s.begin(), s.end());
    }
    while (!flips.empty()) {
      tbb::parallel_sort(flips.begin(), flips.end());
      flips.erase(std::unique(flips.begin(), flips.end()), flips.end());
      for (size_t c : flips) f[c] = -1;
      // Only the cells around a moved corner can have changed.
      std::vector<size_t> cells;
      cells.reserve(flips.size() * 8);
      for (size_t c : flips) {
        const int32_t i = int32_t(c % step[1]), j = int32_t((c / step[1]) % size_t(g.n[1])),
                      k = int32_t(c / step[2]);
        for (int b = 0; b < 8; ++b) {
          const int32_t ci = i - kCubeCorner[b][0], cj = j - kCubeCorner[b][1],
                        ck = k - kCubeCorner[b][2];
          if (ci >= 0 && cj >= 0 && ck >= 0 && ci + 1 < g.n[0] && cj + 1 < g.n[1] &&
              ck + 1 < g.n[2])
            cells.push_back(g.index(ci, cj, ck));
        }
      }
      std::sort(cells.begin(), cells.end());
      cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
      flips.clear();
      for (size_t cell : cells) {
        const size_t c = repairOf(cell);
        if (c != size_t(kNone)) flips.push_back(c);
      }
    }
    if (progress && !progress(0.82)) return fail(kMsgVoxelCancelled, true);

    // Vertices: one per cell with corners on both sides, at the mean of the points where its
    // edges cross the surface; numbered in the order of the cells, so a sorted list of cell
    // indices maps a cell to its vertex.
    const std::array<CubeEdge, 12> edges = cubeEdges();
    std::vector<std::vector<uint64_t>> slabKeys(static_cast<size_t>(cellsZ));
    std::vector<std::vector<TGLCoord>> slabPoints(static_cast<size_t>(cellsZ));
    tbb::parallel_for(int32_t(0), cellsZ, [&](int32_t k) {
      std::vector<uint64_t>& keys = slabKeys[size_t(k)];
      std::vector<TGLCoord>& points = slabPoints[size_t(k)];
      for (int32_t j = 0; j + 1 < g.n[1]; ++j)
        for (int32_t i = 0; i + 1 < g.n[0]; ++i) {
          const size_t cell = g.index(i, j, k);
          const int mask = cellMask(cell);
          if (mask == 0 || mask == 255) continue;
          double sum[3] = {0, 0, 0};
          int crossings = 0;
          for (int e = 0; e < 12; ++e) {
            const int b0 = kEdgeCorners[e][0], b1 = kEdgeCorners[e][1];
            if ((mask >> b0 & 1) == (mask >> b1 & 1)) continue;
            const CubeEdge& ce = edges[size_t(e)];
            const size_t c0 = g.index(i + ce.d[0], j + ce.d[1], k + ce.d[2]);
            const double v0 = f[c0], v1 = f[c0 + step[ce.axis]];
            double p[3] = {double(i + ce.d[0]), double(j + ce.d[1]), double(k + ce.d[2])};
            p[ce.axis] += v0 / (v0 - v1);
            for (int a = 0; a < 3; ++a) sum[a] += p[a];
            ++crossings;
          }
          keys.push_back(cell);
          points.push_back({float(g.origin[0] + h * sum[0] / crossings),
                            float(g.origin[1] + h * sum[1] / crossings),
                            float(g.origin[2] + h * sum[2] / crossings)});
        }
    });
    size_t vertexCount = 0;
    for (const auto& keys : slabKeys) vertexCount += keys.size();
    if (vertexCount == 0) return fail(kMsgVoxelEmpty);
    if (vertexCount > size_t(std::numeric_limits<int32_t>::max())) return fail(kMsgVoxelTooSmall);
    std::vector<uint64_t> keys;
    keys.reserve(vertexCount);
    VoxelRemeshResult result;
    TGeosphera& mesh = result.mesh;
    mesh.FaceKind = kTriangleMesh;
    mesh.Vertices.reserve(vertexCount);
    for (size_t s = 0; s < slabKeys.size(); ++s) {
      keys.insert(keys.end(), slabKeys[s].begin(), slabKeys[s].end());
      mesh.Vertices.insert(mesh.Vertices.end(), slabPoints[s].begin(), slabPoints[s].end());
      std::vector<uint64_t>().swap(slabKeys[s]);
      std::vector<TGLCoord>().swap(slabPoints[s]);
    }
    if (progress && !progress(0.85)) return fail(kMsgVoxelCancelled, true);

    // A quad per crossed grid edge, joining the vertices of the four cells around it, turned so
    // that it faces the outside; cut along its shorter diagonal.
    std::vector<std::vector<uint32_t>> slabFaces(size_t(g.n[2]));
    tbb::parallel_for(int32_t(1), g.n[2] - 1, [&](int32_t k) {
      std::vector<uint32_t>& out = slabFaces[size_t(k)];
      for (int32_t j = 1; j + 1 < g.n[1]; ++j)
        for (int32_t i = 1; i + 1 < g.n[0]; ++i) {
          const size_t c = g.index(i, j, k);
          const bool in = f[c] < 0;
          for (int a = 0; a < 3; ++a) {
            if ((f[c + step[a]] < 0) == in) continue;
            const size_t su = step[(a + 1) % 3], sv = step[(a + 2) % 3];
            // Counter-clockwise about the axis, seen from its positive end.
            const size_t around[4] = {c - su - sv, c - sv, c, c - su};
            uint32_t q[4];
            for (int x = 0; x < 4; ++x)
              q[x] = uint32_t(std::lower_bound(keys.begin(), keys.end(), uint64_t(around[x])) -
                              keys.begin());
            if (!in) std::swap(q[1], q[3]);
            const TGLCoord &p0 = mesh.Vertices[q[0]], &p1 = mesh.Vertices[q[1]],
                           &p2 = mesh.Vertices[q[2]], &p3 = mesh.Vertices[q[3]];
            const float d02 = distanceSquared(p0, p2), d13 = distanceSquared(p1, p3);
            if (d02 <= d13)
              out.insert(out.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
            else
              out.insert(out.end(), {q[0], q[1], q[3], q[1], q[2], q[3]});
          }
        }
    });
    size_t cornerCount = 0;
    for (const auto& s : slabFaces) cornerCount += s.size();
    if (cornerCount > size_t(std::numeric_limits<int32_t>::max())) return fail(kMsgVoxelTooSmall);
    mesh.Faces.reserve(cornerCount);
    for (auto& s : slabFaces) {
      mesh.Faces.insert(mesh.Faces.end(), s.begin(), s.end());
      std::vector<uint32_t>().swap(s);
    }
    // Outward winding: each quad is turned by the signs at its edge's ends; the enclosed volume
    // checks it (and would turn a mirrored grid round).
    double volume = 0;
    for (size_t t = 0; t < mesh.Faces.size(); t += 3) {
      const TGLCoord& a = mesh.Vertices[mesh.Faces[t]];
      const TGLCoord& b = mesh.Vertices[mesh.Faces[t + 1]];
      const TGLCoord& c = mesh.Vertices[mesh.Faces[t + 2]];
      volume += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    if (volume < 0)
      for (size_t t = 0; t < mesh.Faces.size(); t += 3)
        std::swap(mesh.Faces[t + 1], mesh.Faces[t + 2]);
    if (progress && !progress(0.9)) return fail(kMsgVoxelCancelled, true);

    // Colours from the nearest point of the old surfaces, among the triangles nearest to the
    // corners of the vertex's cell.
    const uint32_t n = uint32_t(vertexCount);
    mesh.Colors.assign(n, TRGBA{0.5f, 0.5f, 0.5f, 1});
    if (colours) {
      tbb::parallel_for(uint32_t(0), n, [&](uint32_t v) {
        const size_t cell = size_t(keys[v]);
        const TGLCoord& p = mesh.Vertices[v];
        float best = HUGE_VALF;
        for (const Field* source : {&field, &cutter}) {
          if (source->nearest.empty()) continue;
          const std::vector<Tri>& tris = source == &field ? keep : carve;
          for (size_t offset : cellOffset) {
            const uint32_t t = source->nearest[cell + offset];
            if (t == kNone) continue;
            const Tri& tri = tris[t];
            float w[3];
            const float d = distance(p, closestOnTriangle(p, tri.p[0], tri.p[1], tri.p[2], w));
            if (d >= best) continue;
            const TGeosphera& m = *inputs[tri.input].mesh;
            if (m.Colors.size() != m.Vertices.size()) continue;
            best = d;
            TRGBA out{0, 0, 0, 0};
            for (int x = 0; x < 3; ++x) {
              const TRGBA& col = m.Colors[m.Faces[tri.face + uint32_t(x)]];
              out.r += w[x] * col.r, out.g += w[x] * col.g, out.b += w[x] * col.b,
                  out.a += w[x] * col.a;
            }
            mesh.Colors[v] = out;
          }
        }
      });
    }
    std::vector<uint64_t>().swap(keys);
    field.value.clear(), field.nearest.clear();
    cutter.nearest.clear();

    mesh.VertexCount = int32_t(n);
    mesh.IndexCount = int32_t(mesh.Faces.size());
    mesh.UV.assign(n, TGLUV{});
    mesh.VertexState.assign(n, kVertexFree);
    mesh.StateSpare.assign(size_t(n) + 1, 0);
    mesh.RestVertices = mesh.Vertices;
    mesh.Normals.assign(n, TGLCoord{});
    buildQuadList(mesh);
    result.cornerWidth = cornerWidth(mesh);
    buildCornerTable(mesh, result.cornerWidth);
    allNormals(mesh);
    for (int a = 0; a < 3; ++a) result.gridCells[a] = g.n[a] - 1;
    result.ok = true;
    if (progress) progress(1);
    return result;
  } catch (const std::bad_alloc&) {
    return fail(kMsgVoxelTooSmall);
  } catch (const std::length_error&) {
    return fail(kMsgVoxelTooSmall);
  }
}

VoxelSceneResult voxelRemeshScene(Scene& scene, VoxelOperation operation,
                                  const VoxelRemeshOptions& options, const VoxelProgress& progress,
                                  bool everyObject) {
  VoxelSceneResult out;
  const int32_t count = static_cast<int32_t>(scene.objects.size());
  const int32_t current = std::clamp(scene.CurrentObject, 0, std::max(count - 1, 0));
  if (count == 0) {
    out.message = kMsgVoxelEmpty;
    return out;
  }
  std::vector<int32_t> sources; // objects taking part; the first is the target
  bool carveLast = false;
  switch (operation) {
  case VoxelOperation::Remesh:
    sources = {current};
    break;
  case VoxelOperation::Merge:
    sources = {0};
    for (int32_t i = 1; i < count; ++i)
      if (everyObject || scene.objects[size_t(i)].Visible) sources.push_back(i);
    if (sources.size() < 2) {
      out.message = kMsgVoxelMergeAlone;
      return out;
    }
    break;
  case VoxelOperation::Subtract:
    if (current == 0) {
      out.message = kMsgVoxelSubtractSelf;
      return out;
    }
    sources = {0, current};
    carveLast = true;
    break;
  }
  const int32_t target = sources[0];
  VoxelRemeshResult built;
  try {
    const std::optional<Matrix4> fromWorld = invert(objectTransform(scene.objects[size_t(target)]));
    if (!fromWorld) {
      out.message = kMsgVoxelEmpty;
      return out;
    }
    std::vector<VoxelInput> inputs;
    for (size_t k = 0; k < sources.size(); ++k) {
      const TGeosphera& o = scene.objects[size_t(sources[k])];
      VoxelInput in;
      in.mesh = &o;
      in.toTarget = k == 0 ? identityMatrix() : multiply(*fromWorld, objectTransform(o));
      in.subtract = carveLast && k + 1 == sources.size();
      inputs.push_back(in);
    }
    built = voxelRemesh(inputs, options, progress);
  } catch (const std::bad_alloc&) {
    built = fail(kMsgVoxelTooSmall);
  }
  if (!built.ok) {
    out.cancelled = built.cancelled;
    out.message = built.message;
    return out;
  }

  // Commit; nothing below allocates (erasing records moves them).
  bool hadFrozen = false;
  for (uint8_t state : scene.objects[size_t(target)].VertexState)
    hadFrozen |= state == kVertexFrozen;
  TGeosphera& t = scene.objects[size_t(target)];
  swapMesh(t, built.mesh);
  t.Level = 0;
  t.LevelVertexCounts.clear();
  out.removed.assign(sources.begin() + 1, sources.end());
  std::sort(out.removed.begin(), out.removed.end());
  for (auto it = out.removed.rbegin(); it != out.removed.rend(); ++it)
    scene.objects.erase(scene.objects.begin() + *it);
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  scene.CurrentObject = target;
  scene.CornerWidth = std::max(scene.CornerWidth, built.cornerWidth);
  scene.TouchedList.clear();
  scene.FootprintList.clear();
  out.ok = true;
  out.target = target;
  out.triangles = scene.objects[size_t(target)].IndexCount / 3;
  if (hadFrozen) out.message = kMsgVoxelFrozenDropped;
  return out;
}

} // namespace kerovan
