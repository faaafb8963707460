/*
 * Merges vertices that coincide, either exactly or within a tolerance. Both routes hash positions,
 * by coordinate bits or by grid cell, so a vertex is compared with few candidates. The exact route
 * renumbers the corners and rebuilds the record's arrays around the surviving vertices. The
 * tolerance route first collects pairs, then points corners at the lower vertex of a pair and
 * leaves the vertex arrays alone.
 */
#include "topology/weld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "scene/geometry.h"

namespace kerovan {

namespace {

// Positions compare by value, so -0 and 0 share a key.
struct PositionKey {
  uint32_t x, y, z;
  friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

// Comparing bits makes equality agree with the hash. It also lets a NaN match another NaN with the
// same bits, which a float comparison would refuse.
uint32_t valueBits(float f) {
  return std::bit_cast<uint32_t>(f == 0 ? 0.0f : f);
}

struct PositionKeyHash {
  // The 64-bit constants widen the products, and the shifts carry their high bits down into the
  // low ones.
  size_t operator()(const PositionKey& k) const {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

} // namespace

std::vector<uint32_t> weldExactIndices(std::span<const TGLCoord> positions,
                                       std::span<uint32_t> corners) {
  std::unordered_map<PositionKey, uint32_t, PositionKeyHash> seen;
  seen.reserve(corners.size() / 4 + 16);
  std::vector<uint32_t> source;
  for (uint32_t& c : corners) {
    const TGLCoord& p = positions[c];
    const PositionKey key{valueBits(p.x), valueBits(p.y), valueBits(p.z)};
    // The candidate index is the current length of source, so it is right only before the push.
    // Corners {5, 2, 5} at two distinct positions give source {5, 2} and become {0, 1, 0}.
    auto [it, inserted] = seen.try_emplace(key, static_cast<uint32_t>(source.size()));
    if (inserted) source.push_back(c);
    // Overwritten last, because the push above still needs the input index.
    c = it->second;
  }
  return source;
}

namespace {

// Cells of a uniform grid, with the vertices of each cell in ascending order.
struct CellKey {
  int64_t x, y, z;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};
struct CellKeyHash {
  // Negative cell coordinates wrap to large unsigned values, which is well defined.
  size_t operator()(const CellKey& k) const {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + static_cast<uint64_t>(k.y) * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + static_cast<uint64_t>(k.z) * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

// Guards the grid: converting a floored NaN or infinity to int64_t would be undefined.
bool finite(const TGLCoord& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

std::vector<std::pair<uint32_t, uint32_t>> findWeldPairs(std::span<const TGLCoord> positions,
                                                         float tolerance) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // Written as a negation so that a NaN tolerance is rejected too.
  if (!(tolerance > 0) || positions.empty()) return pairs;
  // fastDistance is within a few per cent of the true distance, so any match lies within 2 x
  // tolerance: with cells that wide it is in the same or a neighbouring cell. Cells are widened
  // when needed so that cell coordinates stay well inside 64 bits.
  double extent = 0;
  for (const TGLCoord& p : positions)
    if (finite(p))
      extent = std::max(
          {extent, std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(p.z))});
  // The second term bounds cell coordinates to about 2^30 in magnitude. With tolerance 0.001 and
  // extent 100 it is about 1e-7, so the cell stays 0.002 wide.
  const double cell = std::max(2.0 * tolerance, extent / double(1 << 30));
  auto cellOf = [&](const TGLCoord& p) {
    return CellKey{static_cast<int64_t>(std::floor(p.x / cell)),
                   static_cast<int64_t>(std::floor(p.y / cell)),
                   static_cast<int64_t>(std::floor(p.z / cell))};
  };
  std::unordered_map<CellKey, std::vector<uint32_t>, CellKeyHash> cells;
  cells.reserve(positions.size());
  // Adding vertices by rising index keeps each list sorted, which the binary search below relies
  // on.
  for (uint32_t v = 0; v < positions.size(); ++v)
    if (finite(positions[v])) cells[cellOf(positions[v])].push_back(v);

  for (uint32_t r = 0; r < positions.size(); ++r) {
    const TGLCoord& p = positions[r];
    if (!finite(p)) continue;
    const CellKey c = cellOf(p);
    uint32_t best = std::numeric_limits<uint32_t>::max();
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto it = cells.find({c.x + dx, c.y + dy, c.z + dz});
          if (it == cells.end()) continue;
          const std::vector<uint32_t>& list = it->second;
          // Starts just past r and stops at the best match so far. With r = 3, best = 9 and list
          // {1, 3, 7, 12}, only 7 is tested; the first hit in a sorted list is its lowest.
          for (auto s = std::upper_bound(list.begin(), list.end(), r); s != list.end() && *s < best;
               ++s)
            if (fastDistance(p, positions[*s]) <= tolerance) {
              best = *s;
              break;
            }
        }
    if (best != std::numeric_limits<uint32_t>::max()) pairs.emplace_back(r, best);
  }
  return pairs;
}

size_t redirectWeldedCorners(std::span<const std::pair<uint32_t, uint32_t>> pairs,
                             std::span<uint32_t> corners) {
  std::unordered_map<uint32_t, uint32_t> target;
  target.reserve(pairs.size());
  // try_emplace keeps the earliest pair. From (1, 4), (2, 4), (0, 1), corner 4 becomes 1, not 0.
  for (const auto& [first, second] : pairs) target.try_emplace(second, first);
  size_t changed = 0;
  for (uint32_t& c : corners) {
    auto it = target.find(c);
    if (it != target.end()) {
      c = it->second;
      ++changed;
    }
  }
  return changed;
}

int32_t weldByExactPosition(TGeosphera& r) {
  const std::vector<uint32_t> source =
      weldExactIndices(std::span<const TGLCoord>(r.Vertices.data(), r.Vertices.size()),
                       std::span<uint32_t>(r.Faces.data(), r.Faces.size()));
  const size_t n = source.size();
  // Tested while Vertices still has its old length; with too few colours every vertex turns
  // mid-grey.
  const bool withColors = r.Colors.size() >= r.Vertices.size();
  Tvertices vertices(n);
  TCores colors(n, TRGBA{0.5f, 0.5f, 0.5f, 1.0f});
  for (size_t v = 0; v < n; ++v) {
    vertices[v] = r.Vertices[source[v]];
    if (withColors) colors[v] = r.Colors[source[v]];
  }
  // The old arrays are replaced only now, since the loop above reads them through source.
  r.Vertices = std::move(vertices);
  r.Colors = std::move(colors);
  r.RestVertices.assign(r.Vertices.begin(), r.Vertices.end());
  r.Normals.assign(n, TGLCoord{});
  r.UV.assign(n, TGLUV{});
  r.VertexState.assign(n, kVertexFree);
  r.StateSpare.assign(n + 1, 0);
  r.VertexCount = static_cast<int32_t>(n);
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  cornerWidth(r);
  return r.VertexCount;
}

// Only the first VertexCount vertices are searched, so that count must not be negative or exceed
// the array. Faces is the only member changed.
int32_t weldByDistance(TGeosphera& r, float tolerance) {
  const auto pairs = findWeldPairs(
      std::span<const TGLCoord>(r.Vertices.data(), static_cast<size_t>(r.VertexCount)), tolerance);
  redirectWeldedCorners(pairs, std::span<uint32_t>(r.Faces.data(), r.Faces.size()));
  return static_cast<int32_t>(pairs.size());
}

} // namespace kerovan
