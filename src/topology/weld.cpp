#include "topology/weld.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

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

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Work is cut into blocks of this many corners or vertices, so the passes below split the same
// way whatever the number of threads.
constexpr size_t kBlock = size_t(1) << 15;

size_t blockCount(size_t n) {
  return (n + kBlock - 1) / kBlock;
}

template <typename F> void forEachBlock(size_t n, const F& f) {
  tbb::parallel_for(size_t(0), blockCount(n),
                    [&](size_t b) { f(b * kBlock, std::min(n, (b + 1) * kBlock)); });
}

PositionKey keyOf(const TGLCoord& p) {
  return {valueBits(p.x), valueBits(p.y), valueBits(p.z)};
}

// Positions are spread over this many shards by their hash; each shard is welded by one task.
constexpr int kShardBits = 8;
constexpr size_t kShards = size_t(1) << kShardBits;

} // namespace

std::vector<uint32_t> weldExactIndices(std::span<const TGLCoord> positions,
                                       std::span<uint32_t> corners) {
  const size_t n = corners.size();
  auto keyAt = [&](size_t c) { return keyOf(positions[corners[c]]); };

  // The hash of each corner's position; its top bits pick the shard.
  std::vector<uint32_t> hash(n);
  forEachBlock(n, [&](size_t begin, size_t end) {
    for (size_t c = begin; c < end; ++c)
      hash[c] = static_cast<uint32_t>(PositionKeyHash{}(keyAt(c)) >> 16);
  });
  auto shardOf = [](uint32_t h) { return h >> (32 - kShardBits); };

  // The corners of each shard in ascending order: a counting sort, block by block.
  const size_t blocks = blockCount(n);
  std::vector<uint32_t> offset(blocks * kShards, 0);
  forEachBlock(n, [&](size_t begin, size_t end) {
    uint32_t* count = &offset[begin / kBlock * kShards];
    for (size_t c = begin; c < end; ++c) ++count[shardOf(hash[c])];
  });
  std::vector<size_t> shardBegin(kShards + 1, 0);
  {
    uint32_t at = 0;
    for (size_t s = 0; s < kShards; ++s) {
      shardBegin[s] = at;
      for (size_t b = 0; b < blocks; ++b) {
        const uint32_t count = offset[b * kShards + s];
        offset[b * kShards + s] = at;
        at += count;
      }
    }
    shardBegin[kShards] = at;
  }
  std::vector<uint32_t> order(n);
  forEachBlock(n, [&](size_t begin, size_t end) {
    uint32_t* next = &offset[begin / kBlock * kShards];
    for (size_t c = begin; c < end; ++c) order[next[shardOf(hash[c])]++] = static_cast<uint32_t>(c);
  });
  std::vector<uint32_t>().swap(offset);

  // Within a shard, corners in ascending order meet their position's first corner before any
  // later one: first[c] is the smallest corner with c's position.
  std::vector<uint32_t> first(n);
  // Shards go to the threads in groups of about a block's corners: a small soup is one task.
  const size_t grain = std::max<size_t>(1, kShards * kBlock / std::max<size_t>(n, 1));
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kShards, grain), [&](const auto& shards) {
    for (size_t s = shards.begin(); s != shards.end(); ++s) {
      const size_t begin = shardBegin[s], end = shardBegin[s + 1];
      if (begin == end) continue;
      size_t slots = 16;
      while (slots < 2 * (end - begin)) slots *= 2;
      std::vector<uint32_t> table(slots, kNone); // open addressing, linear probing
      for (size_t o = begin; o < end; ++o) {
        const uint32_t c = order[o];
        const PositionKey key = keyAt(c);
        for (size_t slot = hash[c] & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
          if (table[slot] == kNone) {
            table[slot] = c;
            first[c] = c;
            break;
          }
          if (keyAt(table[slot]) == key) {
            first[c] = table[slot];
            break;
          }
        }
      }
    }
  });
  std::vector<uint32_t>().swap(order);
  std::vector<uint32_t>().swap(hash);

  // First corners are numbered in corner order: count per block, then number block by block.
  std::vector<uint32_t> blockFirst(blocks + 1, 0);
  forEachBlock(n, [&](size_t begin, size_t end) {
    uint32_t count = 0;
    for (size_t c = begin; c < end; ++c) count += first[c] == c;
    blockFirst[begin / kBlock + 1] = count;
  });
  for (size_t b = 0; b < blocks; ++b) blockFirst[b + 1] += blockFirst[b];
  std::vector<uint32_t> source(blockFirst[blocks]);
  std::vector<uint32_t> number(n);
  forEachBlock(n, [&](size_t begin, size_t end) {
    uint32_t next = blockFirst[begin / kBlock];
    for (size_t c = begin; c < end; ++c)
      if (first[c] == c) {
        source[next] = corners[c];
        number[c] = next++;
      }
  });
  forEachBlock(n, [&](size_t begin, size_t end) {
    for (size_t c = begin; c < end; ++c) corners[c] = number[first[c]];
  });
  return source;
}

namespace {

// Cells of a uniform grid, hashed; vertices of one cell share a hash (and cells that collide
// share a list, which the distance test sorts out).
struct CellKey {
  int64_t x, y, z;
};
uint64_t cellHash(const CellKey& k) {
  uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
  h ^= (h >> 29) + static_cast<uint64_t>(k.y) * 0xBF58476D1CE4E5B9ull;
  h ^= (h >> 31) + static_cast<uint64_t>(k.z) * 0x94D049BB133111EBull;
  h ^= h >> 32;
  return h | 1; // 0 marks an empty slot
}

// Guards the grid: converting a floored NaN or infinity to int64_t would be undefined.
bool finite(const TGLCoord& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

float magnitude(const TGLCoord& p) {
  return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

// The gap from m to the next float above it.
float floatStep(float m) {
  return std::nextafter(m, std::numeric_limits<float>::infinity()) - m;
}

} // namespace

float weldTolerance(const TGLCoord& a, const TGLCoord& b, float tolerance, float floatSteps) {
  if (!(floatSteps > 0)) return tolerance;
  return std::max(tolerance, floatSteps * floatStep(std::max(magnitude(a), magnitude(b))));
}

std::vector<std::pair<uint32_t, uint32_t>> findWeldPairs(std::span<const TGLCoord> positions,
                                                         float tolerance, float floatSteps) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  if (!(tolerance > 0) || positions.empty() || !(floatSteps >= 0)) return pairs;
  const size_t n = positions.size();
  // fastDistance is within a few per cent of the true distance, so any match lies within
  // `reach`, 2 x the largest tolerance of any pair, on every axis. Cells are eight times as wide,
  // so that a vertex has to look into a neighbouring cell along an axis only when it lies within
  // reach of that side (a quarter of the time), not into all 26 neighbours; they are widened when
  // needed so that cell coordinates stay well inside 64 bits.
  double extent = 0;
  for (const TGLCoord& p : positions)
    if (finite(p)) extent = std::max(extent, double(magnitude(p)));
  const float widest = std::max(
      tolerance, floatSteps > 0 ? floatSteps * floatStep(static_cast<float>(extent)) : 0.0f);
  if (!std::isfinite(widest)) return pairs;
  const double reach = 2.0 * widest;
  const double cell = std::max(8 * reach, extent / double(1 << 30));
  auto cellIndex = [&](double c) { return static_cast<int64_t>(std::floor(c / cell)); };
  auto cellOf = [&](const TGLCoord& p) {
    return CellKey{cellIndex(p.x), cellIndex(p.y), cellIndex(p.z)};
  };

  // The finite vertices sorted by cell hash, ascending within a cell.
  struct Entry {
    uint64_t hash;
    uint32_t vertex;
  };
  std::vector<Entry> entries(n);
  std::vector<uint32_t> blockCounts(blockCount(n) + 1, 0);
  forEachBlock(n, [&](size_t begin, size_t end) {
    uint32_t count = 0;
    for (size_t v = begin; v < end; ++v) count += finite(positions[v]);
    blockCounts[begin / kBlock + 1] = count;
  });
  for (size_t b = 0; b + 1 < blockCounts.size(); ++b) blockCounts[b + 1] += blockCounts[b];
  entries.resize(blockCounts.back());
  forEachBlock(n, [&](size_t begin, size_t end) {
    uint32_t next = blockCounts[begin / kBlock];
    for (size_t v = begin; v < end; ++v)
      if (finite(positions[v]))
        entries[next++] = {cellHash(cellOf(positions[v])), static_cast<uint32_t>(v)};
  });
  tbb::parallel_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.vertex < b.vertex;
  });

  // Each run of one hash becomes a slot of an open-addressing table: its hash and where it starts
  // (it ends where the entries' hash changes). Runs have distinct hashes, so inserting them at
  // once only ever races for empty slots.
  size_t slots = 16;
  while (slots < 2 * entries.size()) slots *= 2;
  std::vector<std::atomic<uint64_t>> slotHash(slots);
  std::vector<uint32_t> slotStart(slots), slotEnd(slots);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, entries.size(), kBlock), [&](auto range) {
    for (size_t e = range.begin(); e != range.end(); ++e) {
      if (e > 0 && entries[e - 1].hash == entries[e].hash) continue;
      for (size_t slot = entries[e].hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
        uint64_t empty = 0;
        if (slotHash[slot].compare_exchange_strong(empty, entries[e].hash,
                                                   std::memory_order_relaxed)) {
          size_t end = e + 1;
          while (end < entries.size() && entries[end].hash == entries[e].hash) ++end;
          slotStart[slot] = static_cast<uint32_t>(e);
          slotEnd[slot] = static_cast<uint32_t>(end);
          break;
        }
      }
    }
  });
  auto run = [&](uint64_t h) -> std::pair<size_t, size_t> {
    for (size_t slot = h & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      const uint64_t at = slotHash[slot].load(std::memory_order_relaxed);
      if (at == 0) return {0, 0};
      if (at == h) return {slotStart[slot], slotEnd[slot]};
    }
  };

  std::vector<uint32_t> match(n, kNone);
  forEachBlock(n, [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      const TGLCoord& p = positions[r];
      if (!finite(p)) continue;
      // The cells within reach along each axis: one, or two next to each other.
      const CellKey low{cellIndex(p.x - reach), cellIndex(p.y - reach), cellIndex(p.z - reach)};
      const CellKey high{cellIndex(p.x + reach), cellIndex(p.y + reach), cellIndex(p.z + reach)};
      uint32_t best = kNone;
      for (int64_t x = low.x; x <= high.x; ++x)
        for (int64_t y = low.y; y <= high.y; ++y)
          for (int64_t z = low.z; z <= high.z; ++z) {
            const auto [from, to] = run(cellHash({x, y, z}));
            auto s = std::upper_bound(entries.begin() + static_cast<ptrdiff_t>(from),
                                      entries.begin() + static_cast<ptrdiff_t>(to),
                                      static_cast<uint32_t>(r),
                                      [](uint32_t v, const Entry& e) { return v < e.vertex; });
            for (; s != entries.begin() + static_cast<ptrdiff_t>(to) && s->vertex < best; ++s) {
              const TGLCoord& q = positions[s->vertex];
              if (fastDistance(p, q) <= weldTolerance(p, q, tolerance, floatSteps)) {
                best = s->vertex;
                break;
              }
            }
          }
      match[r] = best;
    }
  });
  for (uint32_t r = 0; r < n; ++r)
    if (match[r] != kNone) pairs.emplace_back(r, match[r]);
  return pairs;
}

size_t redirectWeldedCorners(std::span<const std::pair<uint32_t, uint32_t>> pairs,
                             std::span<uint32_t> corners) {
  if (pairs.empty()) return 0;
  uint32_t last = 0;
  for (const auto& pair : pairs) last = std::max(last, pair.second);
  std::vector<uint32_t> target(size_t(last) + 1, kNone);
  for (const auto& [first, second] : pairs)
    if (target[second] == kNone) target[second] = first;
  return tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, corners.size(), kBlock), size_t(0),
      [&](const tbb::blocked_range<size_t>& range, size_t changed) {
        for (size_t c = range.begin(); c != range.end(); ++c)
          if (corners[c] <= last && target[corners[c]] != kNone) {
            corners[c] = target[corners[c]];
            ++changed;
          }
        return changed;
      },
      std::plus<>());
}

int32_t weldByExactPosition(TGeosphera& r) {
  const std::vector<uint32_t> source =
      weldExactIndices(std::span<const TGLCoord>(r.Vertices.data(), r.Vertices.size()),
                       std::span<uint32_t>(r.Faces.data(), r.Faces.size()));
  const size_t n = source.size();
  const bool withColors = r.Colors.size() >= r.Vertices.size();
  Tvertices vertices(n);
  TCores colors(n, TRGBA{0.5f, 0.5f, 0.5f, 1.0f});
  forEachBlock(n, [&](size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      vertices[v] = r.Vertices[source[v]];
      if (withColors) colors[v] = r.Colors[source[v]];
    }
  });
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

int32_t weldByDistance(TGeosphera& r, float tolerance, float floatSteps) {
  const auto pairs = findWeldPairs(
      std::span<const TGLCoord>(r.Vertices.data(), static_cast<size_t>(r.VertexCount)), tolerance,
      floatSteps);
  redirectWeldedCorners(pairs, std::span<uint32_t>(r.Faces.data(), r.Faces.size()));
  return static_cast<int32_t>(pairs.size());
}

} // namespace kerovan
