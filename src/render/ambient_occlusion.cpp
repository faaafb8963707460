#include "render/ambient_occlusion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kerovan {

namespace {

constexpr float kPi = 3.14159265358979f;
// An emitter reaches receivers with 100 * Area >= |d|^2, i.e. within 10 * sqrt(Area).
constexpr float kReachSquared = 100.0f;
// Cells are this much wider than the reach they serve, which covers the rounding of the float
// distance test and of the cell coordinates (both far below 1e-3 relative).
constexpr double kCellMargin = 1.001;
// No cell is narrower than this, so float underflow in tiny distances cannot miss a neighbour.
constexpr double kSmallestCell = 1e-15;
// Grids from the largest reach down, each with half the cell of the one before.
constexpr int kMaxGrids = 16;
constexpr size_t kReceiverGrain = 256;

bool zeroNormal(const TDisco& d) {
  return d.Normal.x == 0 && d.Normal.y == 0 && d.Normal.z == 0;
}

bool finitePosition(const TGLCoord& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Adds the shade of emitter `e` on receiver `r` to `sum`. Every step is single precision, as a
// float implementation of the formula would write it: d and q = d.d, the reach test against
// 100 * Area, v = d / |d| (d itself when |d| is 0), the two cosines, then the product over
// (Area + pi * q). The one exception to the formula: a contribution that is NaN (0 / 0 from an
// emitter of area 0 on the receiver's position, or a non-finite weight) adds nothing.
// Both the gridded pass and the pairwise loop go through this function, so they sum the same
// floats in the same order.
// The reach test of addShade on its own, for the grid's copies of the emitters' data.
inline bool inReach(const TGLCoord& r, const TGLCoord& e, float reachSquared) {
  const float dx = r.x - e.x, dy = r.y - e.y, dz = r.z - e.z;
  return reachSquared >= dx * dx + dy * dy + dz * dz;
}

inline void addShade(float& sum, const TDisco& r, const TDisco& e, float level) {
  const float dx = r.Position.x - e.Position.x;
  const float dy = r.Position.y - e.Position.y;
  const float dz = r.Position.z - e.Position.z;
  const float q = dx * dx + dy * dy + dz * dz;
  if (!(kReachSquared * e.Area >= q)) return;
  const float len = std::sqrt(q);
  float vx = dx, vy = dy, vz = dz;
  if (len != 0) vx = dx / len, vy = dy / len, vz = dz / len;
  const float cosE = vx * e.Normal.x + vy * e.Normal.y + vz * e.Normal.z;
  if (cosE < 0) return;
  const float cosR = -(vx * r.Normal.x + vy * r.Normal.y + vz * r.Normal.z);
  const float c = cosE * cosR * e.Area * e.Weight * level / (e.Area + kPi * q);
  if (!std::isnan(c)) sum += c;
}

// exp(-sum) clamped to 0..1; a NaN sum (infinite shades of both signs) leaves the vertex lit.
float accessibility(float sum) {
  const float a = std::exp(-sum);
  if (std::isnan(a)) return 1;
  return std::clamp(a, 0.0f, 1.0f);
}

size_t elementCount(const TGeosphera& m, size_t first, size_t end, size_t* begin) {
  const size_t n = m.Elements.size();
  *begin = std::min(first, n);
  return std::min(end, n);
}

} // namespace

uint64_t aoTopologyFingerprint(const TGeosphera& m) {
  const size_t indices = std::min(static_cast<size_t>(std::max(m.IndexCount, 0)), m.Faces.size());
  // 64-bit FNV-1a over the counts and the corner indices: cheap next to anything that changes them.
  uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](uint64_t x) { h = (h ^ x) * 0x100000001b3ull; };
  mix(static_cast<uint32_t>(m.VertexCount));
  mix(indices);
  for (size_t i = 0; i < indices; ++i) mix(m.Faces[i]);
  return h;
}

bool aoElementsCurrent(const TGeosphera& m) {
  return !m.Elements.empty() &&
         m.Elements.size() == static_cast<size_t>(std::max(m.VertexCount, 0)) &&
         m.ElementsTopology == aoTopologyFingerprint(m);
}

void aoBuildElements(TGeosphera& m) {
  m.ElementsTopology = aoTopologyFingerprint(m);
  const size_t n = static_cast<size_t>(std::max(m.VertexCount, 0));
  m.Elements.resize(n);
  TDisco* el = m.Elements.data();
  for (size_t v = 0; v < n; ++v) {
    TDisco d;
    d.Area = 0;
    d.Position = v < m.Vertices.size() ? m.Vertices[v] : TGLCoord{};
    d.Normal = v < m.Normals.size() ? m.Normals[v] : TGLCoord{};
    d.Accessibility = 0;
    d.Weight = 1.0f;
    el[v] = d;
  }
}

size_t aoTriangleCount(const TGeosphera& m) {
  const size_t indices = std::min(static_cast<size_t>(std::max(m.IndexCount, 0)), m.Faces.size());
  return indices / 3;
}

void aoAccumulateAreas(TGeosphera& m, size_t firstTriangle, size_t endTriangle) {
  const size_t end = std::min(endTriangle, aoTriangleCount(m));
  const size_t n = m.Elements.size();
  const uint32_t* f = m.Faces.data();
  TDisco* el = m.Elements.data();
  auto length = [](const TGLCoord& p, const TGLCoord& q) {
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  for (size_t t = firstTriangle; t < end; ++t) {
    const uint32_t a = f[3 * t], b = f[3 * t + 1], c = f[3 * t + 2];
    if (a >= n || b >= n || c >= n) continue;
    const TGLCoord& pa = el[a].Position;
    const TGLCoord& pb = el[b].Position;
    const TGLCoord& pc = el[c].Position;
    // Heron's formula in single precision. For a flat or needle triangle rounding can make the
    // product slightly negative (a NaN root): it is clamped to 0, as is a NaN product from
    // non-finite corners, so such a triangle adds no area.
    const float la = length(pa, pb), lb = length(pb, pc), lc = length(pc, pa);
    const float s = (la + lb + lc) / 2;
    const float product = s * (s - la) * (s - lb) * (s - lc);
    const float third = std::sqrt(product > 0 ? product : 0.0f) / 3;
    el[a].Area += third;
    el[b].Area += third;
    el[c].Area += third;
  }
}

AoOcclusion::AoOcclusion(const TGeosphera& m, int32_t level) : level_(level) {
  const size_t n = m.Elements.size();
  const TDisco* el = m.Elements.data();
  // Emitters: a non-zero normal and a positive area. One of area 0 (or -0) passes the reach test
  // only on its own position, where its shade is 0 / 0 and adds nothing; a negative or NaN area
  // never passes. An emitter whose reach or position is not finite either shades everything it
  // can (no grid holds it) or, with a finite 100 * Area, can pass the test nowhere.
  std::vector<uint32_t> binned;
  double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()};
  double hi[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                  std::numeric_limits<double>::lowest()};
  double maxReach = 0;
  for (size_t e = 0; e < n; ++e) {
    const TDisco& d = el[e];
    if (zeroNormal(d) || !(d.Area > 0)) continue;
    if (!std::isfinite(kReachSquared * d.Area)) {
      unbounded_.push_back(static_cast<uint32_t>(e));
      continue;
    }
    if (!finitePosition(d.Position)) continue;
    binned.push_back(static_cast<uint32_t>(e));
    const double p[3] = {d.Position.x, d.Position.y, d.Position.z};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    maxReach = std::max(maxReach, 10.0 * std::sqrt(double(d.Area)));
  }
  if (binned.empty()) return;
  for (int a = 0; a < 3; ++a) origin_[a] = lo[a];
  const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // At most 2^30 cells along an axis keeps every cell coordinate in an int32.
  const double smallest = std::max(kSmallestCell, extent / double(1 << 30));
  double cells[kMaxGrids];
  for (int k = 0; k < kMaxGrids; ++k)
    cells[k] = std::max(maxReach * kCellMargin / double(uint64_t(1) << k), smallest);

  // Each emitter goes to the finest grid whose cell still spans its reach.
  std::vector<std::vector<uint32_t>> members(kMaxGrids);
  for (const uint32_t e : binned) {
    const double reach = 10.0 * std::sqrt(double(el[e].Area)) * kCellMargin;
    int k = 0;
    while (k + 1 < kMaxGrids && cells[k + 1] >= reach) ++k;
    members[size_t(k)].push_back(e);
  }
  for (int k = 0; k < kMaxGrids; ++k) {
    const std::vector<uint32_t>& list = members[size_t(k)];
    if (list.empty()) continue;
    Grid g;
    g.cell = cells[k];
    for (int a = 0; a < 3; ++a) g.limit[a] = int32_t(std::floor((hi[a] - lo[a]) / g.cell));
    std::vector<std::pair<CellKey, uint32_t>> keyed;
    keyed.reserve(list.size());
    for (const uint32_t e : list) {
      const TGLCoord& p = el[e].Position;
      keyed.push_back({{int32_t(std::floor((double(p.x) - lo[0]) / g.cell)),
                        int32_t(std::floor((double(p.y) - lo[1]) / g.cell)),
                        int32_t(std::floor((double(p.z) - lo[2]) / g.cell))},
                       e});
    }
    std::sort(keyed.begin(), keyed.end());
    g.emitters.reserve(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
      if (i == 0 || keyed[i].first != keyed[i - 1].first) {
        g.keys.push_back(keyed[i].first);
        g.starts.push_back(uint32_t(i));
      }
      g.emitters.push_back(keyed[i].second);
      g.positions.push_back(el[keyed[i].second].Position);
      g.reaches.push_back(kReachSquared * el[keyed[i].second].Area);
    }
    g.starts.push_back(uint32_t(keyed.size()));
    grids_.push_back(std::move(g));
  }
}

// Appends the emitters that pass the reach test for a receiver at `p`, unsorted: the unbounded
// ones, and those of each grid's cells next to (or at) the cell of `p`.
void AoOcclusion::gather(const TGLCoord& p, std::vector<uint32_t>& out) const {
  out.insert(out.end(), unbounded_.begin(), unbounded_.end());
  if (!finitePosition(p)) return; // a finite reach never spans an infinite distance
  const double pos[3] = {p.x, p.y, p.z};
  for (const Grid& g : grids_) {
    int32_t from[3], to[3];
    bool outside = false;
    for (int a = 0; a < 3; ++a) {
      const double c = std::floor((pos[a] - origin_[a]) / g.cell);
      if (c < -1 || c > double(g.limit[a]) + 1) {
        outside = true;
        break;
      }
      from[a] = std::max(int32_t(c) - 1, 0);
      to[a] = std::min(int32_t(c) + 1, g.limit[a]);
    }
    if (outside) continue;
    for (int32_t x = from[0]; x <= to[0]; ++x)
      for (int32_t y = from[1]; y <= to[1]; ++y) {
        // The z neighbours of one (x, y) column are consecutive keys.
        auto it = std::lower_bound(g.keys.begin(), g.keys.end(), CellKey{x, y, from[2]});
        for (; it != g.keys.end() && it->x == x && it->y == y && it->z <= to[2]; ++it) {
          const size_t k = size_t(it - g.keys.begin());
          for (uint32_t i = g.starts[k]; i < g.starts[k + 1]; ++i)
            if (inReach(p, g.positions[i], g.reaches[i])) out.push_back(g.emitters[i]);
        }
      }
  }
}

void AoOcclusion::compute(TGeosphera& m, size_t firstReceiver, size_t endReceiver) const {
  size_t first = 0;
  const size_t end = elementCount(m, firstReceiver, endReceiver, &first);
  if (first >= end) return;
  TDisco* el = m.Elements.data();
  const size_t n = m.Elements.size();
  const float level = float(level_);
  tbb::parallel_for(tbb::blocked_range<size_t>(first, end, kReceiverGrain),
                    [&](const tbb::blocked_range<size_t>& range) {
                      std::vector<uint32_t> candidates;
                      for (size_t r = range.begin(); r != range.end(); ++r) {
                        const TDisco& receiver = el[r];
                        candidates.clear();
                        gather(receiver.Position, candidates);
                        // The pairwise loop's order: ascending emitter index. addShade repeats the
                        // reach test on the disc itself, so the candidates may be a superset.
                        std::sort(candidates.begin(), candidates.end());
                        float sum = 0;
                        for (const uint32_t e : candidates)
                          if (e != r && e < n) addShade(sum, receiver, el[e], level);
                        el[r].Accessibility = accessibility(sum);
                      }
                    });
}

void aoReceiversReference(TGeosphera& m, int32_t level, size_t first, size_t end) {
  size_t begin = 0;
  end = elementCount(m, first, end, &begin);
  TDisco* el = m.Elements.data();
  const size_t n = m.Elements.size();
  const float lv = float(level);
  for (size_t r = begin; r < end; ++r) {
    float sum = 0;
    for (size_t e = 0; e < n; ++e)
      if (e != r && !zeroNormal(el[e])) addShade(sum, el[r], el[e], lv);
    el[r].Accessibility = accessibility(sum);
  }
}

void aoDarken(TGeosphera& m, size_t first, size_t end) {
  end = std::min({end, m.Colors.size(), m.Elements.size()});
  for (size_t v = first; v < end; ++v) {
    const float a = m.Elements[v].Accessibility;
    TRGBA& c = m.Colors[v];
    c.r *= a;
    c.g *= a;
    c.b *= a;
  }
}

void bakeAmbientOcclusion(Scene& scene, int32_t level) {
  for (TGeosphera& m : scene.objects) {
    aoBuildElements(m);
    aoAccumulateAreas(m, 0, aoTriangleCount(m));
    const AoOcclusion occlusion(m, level);
    occlusion.compute(m, 0, m.Elements.size());
    aoDarken(m, 0, m.Elements.size());
  }
}

} // namespace kerovan
