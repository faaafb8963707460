#include "topology/subdivide.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <numbers>
#include <thread>

#include <tbb/parallel_for.h>

#include "io/snapshot.h"
#include "scene/geometry.h"
#include "topology/unsubdivide.h"

namespace kerovan {

namespace {

constexpr size_t kGrain = 16384;
constexpr size_t kScanBlock = size_t(1) << 16;

// Where the new vertices of a split come from. A slot is one edge of one face in walking order:
// three per triangle (a-b, b-c, c-a), five per quad (A-B, B-C, C-D, D-A and the diagonal A-C that
// carries the centre). The two ends of slot s are ends(s).
struct Slots {
  const uint32_t* faces;
  bool quads;
  size_t count;

  std::pair<uint32_t, uint32_t> ends(size_t s) const {
    if (!quads) {
      const size_t t = s / 3, e = s % 3;
      return {faces[3 * t + e], faces[3 * t + (e == 2 ? 0 : e + 1)]};
    }
    const uint32_t* q = faces + 6 * (s / 5);
    switch (s % 5) {
    case 0:
      return {q[0], q[1]};
    case 1:
      return {q[1], q[2]};
    case 2:
      return {q[2], q[5]};
    case 3:
      return {q[5], q[0]};
    }
    return {q[0], q[2]};
  }
};

// Numbers the new vertices exactly as an edge map filled while walking the slots in order would:
// the vertex pair (smaller index, larger index) is the key, and the first slot that meets a pair
// creates vertex n + (number of pairs met before). The map is a table bucketed by the smaller
// index, which makes it collision-free on that index; within a bucket the larger index tells the
// pairs apart, and the first slot of a pair is the smallest slot with that key. Every step is a
// pass over slots or buckets, so it runs in parallel and gives the sequential numbering.
//
// Returns mid[s], the new vertex of slot s. grow(created) is called once the number of new
// vertices is known, then make(v, s) once for every new vertex v with the slot that created it.
template <typename Grow, typename Make>
MeshArray<uint32_t> numberEdges(const Slots& slots, uint32_t n, Grow&& grow, Make&& make) {
  const size_t count = slots.count;
  MeshArray<uint32_t> offsets(size_t(n) + 1, 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const auto& r) {
    for (size_t s = r.begin(); s < r.end(); ++s) {
      auto [a, b] = slots.ends(s);
      std::atomic_ref<uint32_t>(offsets[std::min(a, b) + 1])
          .fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (size_t v = 0; v < n; ++v) offsets[v + 1] += offsets[v];

  // Scatter the slots into their buckets (any order inside a bucket; the minimum is taken below).
  MeshArray<uint32_t> bucket(count);
  {
    MeshArray<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const auto& r) {
      for (size_t s = r.begin(); s < r.end(); ++s) {
        auto [a, b] = slots.ends(s);
        const uint32_t at = std::atomic_ref<uint32_t>(cursor[std::min(a, b)])
                                .fetch_add(1, std::memory_order_relaxed);
        bucket[at] = static_cast<uint32_t>(s);
      }
    });
  }

  // first[s]: the first slot with the same pair as s.
  MeshArray<uint32_t> first(count);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const auto& r) {
    for (size_t v = r.begin(); v < r.end(); ++v) {
      const uint32_t* b = bucket.data() + offsets[v];
      const size_t k = offsets[v + 1] - offsets[v];
      for (size_t i = 0; i < k; ++i) {
        auto [x, y] = slots.ends(b[i]);
        const uint32_t key = std::max(x, y);
        uint32_t lowest = b[i];
        for (size_t j = 0; j < k; ++j) {
          if (b[j] >= lowest) continue;
          auto [x2, y2] = slots.ends(b[j]);
          if (std::max(x2, y2) == key) lowest = b[j];
        }
        first[b[i]] = lowest;
      }
    }
  });

  // rank[s] for first slots: how many first slots come before s. Reuses the bucket array.
  MeshArray<uint32_t>& rank = bucket;
  const size_t blocks = (count + kScanBlock - 1) / kScanBlock;
  std::vector<uint32_t> blockStart(blocks + 1, 0);
  tbb::parallel_for(size_t(0), blocks, [&](size_t blk) {
    const size_t end = std::min(count, (blk + 1) * kScanBlock);
    uint32_t c = 0;
    for (size_t s = blk * kScanBlock; s < end; ++s) c += first[s] == s;
    blockStart[blk + 1] = c;
  });
  for (size_t blk = 0; blk < blocks; ++blk) blockStart[blk + 1] += blockStart[blk];
  grow(blockStart[blocks]);
  tbb::parallel_for(size_t(0), blocks, [&](size_t blk) {
    const size_t end = std::min(count, (blk + 1) * kScanBlock);
    uint32_t c = blockStart[blk];
    for (size_t s = blk * kScanBlock; s < end; ++s)
      if (first[s] == s) rank[s] = c++;
  });

  // Turn first[] into mid[] in place and create the vertices.
  MeshArray<uint32_t>& mid = first;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const auto& r) {
    for (size_t s = r.begin(); s < r.end(); ++s) {
      const uint32_t f = mid[s];
      if (f == s) make(n + rank[s], s);
      mid[s] = n + rank[f];
    }
  });
  return first;
}

TGLCoord midpoint(const TGLCoord& a, const TGLCoord& b) {
  return {static_cast<float>((double(a.x) + b.x) / 2), static_cast<float>((double(a.y) + b.y) / 2),
          static_cast<float>((double(a.z) + b.z) / 2)};
}

TRGBA meanColor(const TRGBA& a, const TRGBA& b) {
  return {static_cast<float>((double(a.r) + b.r) / 2), static_cast<float>((double(a.g) + b.g) / 2),
          static_cast<float>((double(a.b) + b.b) / 2), static_cast<float>((double(a.a) + b.a) / 2)};
}

// acc += x, the sum formed in double and stored as single.
void accumulate(TGLCoord& acc, double x, double y, double z) {
  acc = {static_cast<float>(acc.x + x), static_cast<float>(acc.y + y),
         static_cast<float>(acc.z + z)};
}

// p + w (avg - p) in single precision, avg = acc / n.
TGLCoord moveTowards(const TGLCoord& p, const TGLCoord& acc, uint32_t n, float w) {
  const TGLCoord avg{static_cast<float>(double(acc.x) / n), static_cast<float>(double(acc.y) / n),
                     static_cast<float>(double(acc.z) / n)};
  if (w == 1.0f) return avg;
  return {p.x + w * (avg.x - p.x), p.y + w * (avg.y - p.y), p.z + w * (avg.z - p.z)};
}

// Loop's weight, every step rounded to single: the constants are 1.67 and 2.67 as the program has
// always used them, and valence 6 takes the average itself.
float loopWeight(uint32_t n) {
  if (n == 6) return 1.0f;
  const float angle = static_cast<float>(2 * std::numbers::pi / n);
  const float c = static_cast<float>(std::cos(angle));
  const float t = 0.375f + 0.25f * c;
  const float sq = t * t;
  return 1.67f - 2.67f * sq;
}

size_t vertexCount(const TGeosphera& r) {
  return static_cast<size_t>(std::max(r.VertexCount, 0));
}

// Threads for the owner-range passes: each scans every face and adds only to its own vertices, so
// every sum keeps face order whatever the number of threads.
size_t ownerRanges(size_t n) {
  const size_t hw = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(n / 65536, 1, std::min<size_t>(hw, 8));
}

} // namespace

bool levelInputUsable(const TGeosphera& r) {
  const size_t n = vertexCount(r);
  if (r.IndexCount < 0 || r.Faces.size() != static_cast<size_t>(r.IndexCount) ||
      r.IndexCount % (r.FaceKind == kQuadMesh ? 6 : 3) != 0 || r.Vertices.size() != n ||
      r.Colors.size() != n)
    return false;
  std::atomic<bool> inRange{true};
  const uint32_t* f = r.Faces.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, r.Faces.size(), kGrain), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i)
      if (f[i] >= n) inRange.store(false, std::memory_order_relaxed);
  });
  return inRange.load();
}

int32_t splitMesh(TGeosphera& r) {
  const bool quads = r.FaceKind == kQuadMesh;
  const uint32_t n = static_cast<uint32_t>(vertexCount(r));
  const size_t faces = static_cast<size_t>(r.IndexCount) / (quads ? 6 : 3);
  const Slots slots{r.Faces.data(), quads, faces * (quads ? 5 : 3)};

  // New vertices are created straight into the grown arrays.
  uint32_t created = 0;
  TGLCoord* pos = nullptr;
  TRGBA* col = nullptr;
  auto grow = [&](uint32_t count) {
    created = count;
    r.Vertices.resize(size_t(n) + count);
    r.Colors.resize(size_t(n) + count);
    pos = r.Vertices.data();
    col = r.Colors.data();
  };
  MeshArray<uint32_t> mid = numberEdges(slots, n, grow, [&](uint32_t v, size_t s) {
    auto [a, b] = slots.ends(s);
    pos[v] = midpoint(pos[a], pos[b]);
    col[v] = meanColor(col[a], col[b]);
  });
  const size_t total = size_t(n) + created;

  // Children in the fixed layout.
  Tfaces out(r.Faces.size() * 4);
  const uint32_t* f = r.Faces.data();
  uint32_t* o = out.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, faces, kGrain), [&](const auto& range) {
    for (size_t k = range.begin(); k < range.end(); ++k) {
      if (!quads) {
        const uint32_t a = f[3 * k], b = f[3 * k + 1], c = f[3 * k + 2];
        const uint32_t ab = mid[3 * k], bc = mid[3 * k + 1], ca = mid[3 * k + 2];
        uint32_t* t = o + 12 * k;
        t[0] = a, t[1] = ab, t[2] = ca;
        t[3] = b, t[4] = bc, t[5] = ab;
        t[6] = c, t[7] = ca, t[8] = bc;
        t[9] = ab, t[10] = bc, t[11] = ca;
      } else {
        const uint32_t* q = f + 6 * k;
        const uint32_t* m = mid.data() + 5 * k;
        const uint32_t children[4][4] = {{q[0], m[0], m[4], m[3]},
                                         {m[0], q[1], m[1], m[4]},
                                         {m[4], m[1], q[2], m[2]},
                                         {m[3], m[4], m[2], q[5]}};
        uint32_t* t = o + 24 * k;
        for (const auto& c : children) {
          t[0] = c[0], t[1] = c[1], t[2] = c[2], t[3] = c[0], t[4] = c[2], t[5] = c[3];
          t += 6;
        }
      }
    }
  });
  r.Faces = std::move(out);
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  r.VertexCount = static_cast<int32_t>(total);
  r.Normals.resize(total);
  r.UV.resize(total);
  r.Valence.resize(total);
  r.VertexState.assign(total, kVertexFree);
  r.RestVertices.resize(total);
  buildQuadList(r);
  return static_cast<int32_t>(created);
}

void loopSmoothing(TGeosphera& r) {
  const size_t n = vertexCount(r);
  const uint32_t* f = r.Faces.data();
  const size_t triangles = static_cast<size_t>(r.IndexCount) / 3;
  Tvertices out(r.Vertices);
  const TGLCoord* p = r.Vertices.data();

  // Weights per valence, computed once.
  std::vector<float> weight(8, 0.0f);
  auto weightOf = [&](uint32_t valence) {
    return valence < weight.size() ? weight[valence] : loopWeight(valence);
  };
  for (uint32_t k = 1; k < weight.size(); ++k) weight[k] = loopWeight(k);

  auto add = [&](TGLCoord& acc, size_t corner) {
    const size_t t = corner - corner % 3;
    const size_t k = corner % 3;
    const TGLCoord& v = p[f[corner]];
    const TGLCoord& u = p[f[t + (k + 1) % 3]];
    const TGLCoord& w = p[f[t + (k + 2) % 3]];
    accumulate(acc, 0.25 * v.x + 0.375 * u.x + 0.375 * w.x, 0.25 * v.y + 0.375 * u.y + 0.375 * w.y,
               0.25 * v.z + 0.375 * u.z + 0.375 * w.z);
  };

  // The corner table lists every triangle of a vertex in face order unless a row was capped; then
  // the sums are formed by one walk over the faces instead.
  const CornerTable& table = r.VertexCorners;
  bool complete = table.rowCount() == static_cast<int32_t>(n);
  if (complete) {
    std::atomic<bool> capped{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const auto& range) {
      for (size_t v = range.begin(); v < range.end(); ++v)
        if (table.row(static_cast<int32_t>(v)).size() >= static_cast<size_t>(table.width()))
          capped.store(true, std::memory_order_relaxed);
    });
    complete = !capped.load();
  }
  if (complete) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const auto& range) {
      for (size_t v = range.begin(); v < range.end(); ++v) {
        TGLCoord acc{0, 0, 0};
        uint32_t valence = 0;
        for (uint32_t corner : table.row(static_cast<int32_t>(v))) {
          if (corner / 3 >= triangles) continue;
          add(acc, corner);
          ++valence;
        }
        if (valence > 0) out[v] = moveTowards(p[v], acc, valence, weightOf(valence));
      }
    });
  } else {
    Tvertices acc(n, TGLCoord{0, 0, 0});
    std::vector<uint32_t> valence(n, 0);
    for (size_t c = 0; c < triangles * 3; ++c) {
      add(acc[f[c]], c);
      ++valence[f[c]];
    }
    for (size_t v = 0; v < n; ++v)
      if (valence[v] > 0) out[v] = moveTowards(p[v], acc[v], valence[v], weightOf(valence[v]));
  }
  r.Vertices = std::move(out);
}

void catmullClarkSmoothing(TGeosphera& r) {
  const size_t n = vertexCount(r);
  const uint32_t* f = r.Faces.data();
  const size_t quads = static_cast<size_t>(r.IndexCount) / 6;
  const TGLCoord* p = r.Vertices.data();
  Tvertices acc(n, TGLCoord{0, 0, 0});
  MeshArray<uint32_t> valence(n, 0);

  const size_t ranges = ownerRanges(n);
  tbb::parallel_for(size_t(0), ranges, [&](size_t part) {
    const uint32_t lo = static_cast<uint32_t>(n * part / ranges);
    const uint32_t hi = static_cast<uint32_t>(n * (part + 1) / ranges);
    for (size_t q = 0; q < quads; ++q) {
      const uint32_t c[4] = {f[6 * q], f[6 * q + 1], f[6 * q + 2], f[6 * q + 5]};
      bool mine = false;
      for (uint32_t v : c) mine |= v >= lo && v < hi;
      if (!mine) continue;
      const double cx = (double(p[c[0]].x) + p[c[1]].x + p[c[2]].x + p[c[3]].x) / 4;
      const double cy = (double(p[c[0]].y) + p[c[1]].y + p[c[2]].y + p[c[3]].y) / 4;
      const double cz = (double(p[c[0]].z) + p[c[1]].z + p[c[2]].z + p[c[3]].z) / 4;
      const TGLCoord centre{static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)};
      for (uint32_t v : c)
        if (v >= lo && v < hi) {
          accumulate(acc[v], centre.x, centre.y, centre.z);
          ++valence[v];
        }
    }
  });

  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const auto& range) {
    for (size_t v = range.begin(); v < range.end(); ++v) {
      const uint32_t k = valence[v];
      if (k < 3) continue; // no quads, or a border corner or edge vertex: linear position
      r.Vertices[v] = moveTowards(p[v], acc[v], k, k == 4 ? 1.0f : 4.0f / static_cast<float>(k));
    }
  });
}

int32_t refineRecord(TGeosphera& r, const LevelOptions& options) {
  // Vertices no face uses (a reduction leaves them) are dropped first. Dropping them after the
  // split gives the same record, since the compaction keeps the order and every new vertex is
  // used, but the coarse face list is a quarter of the size to scan.
  constexpr int kSteps = 5;
  auto step = [&](int done) {
    if (options.progress) options.progress(done, kSteps);
  };
  RemoveVertexUnused(r);
  splitMesh(r);
  step(1);
  const bool smooth = r.FaceKind != kQuadMesh || !options.subtractBrush;
  int32_t width = cornerWidth(r);
  buildCornerTable(r, width);
  step(2);
  if (smooth) {
    if (r.FaceKind == kQuadMesh)
      catmullClarkSmoothing(r);
    else
      loopSmoothing(r);
  }
  step(3);
  ApplyUVMapping(r, options.mappingKind, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 1, 1);
  r.RestVertices = r.Vertices;
  r.StateSpare.resize(vertexCount(r) + 1);
  step(4);
  allNormals(r);
  step(5);
  return width;
}

bool ChangeLevel(Scene& scene, UndoStore* store, bool coarsen, const LevelOptions& options,
                 LevelResult& result) {
  if (coarsen) return coarsenLevel(scene, store, options, result);
  TGeosphera& r = scene.current();
  if (!levelInputUsable(r) || int64_t(r.IndexCount) * 4 > INT32_MAX) {
    result.messages.push_back({MessageKind::Warning, kMsgLevelChangeFailed});
    return false;
  }
  if (r.FaceKind != kQuadMesh && store) result.snapshotTaken = store->takeSnapshot(scene);
  try {
    scene.CornerWidth = refineRecord(r, options);
  } catch (const std::bad_alloc&) {
    result.messages.push_back({MessageKind::Warning, kMsgLevelChangeFailed});
    return false;
  }
  result.changed = true;
  return true;
}

LevelResult SpeedSubdivideClick(Scene& scene, UndoStore* store, const LevelOptions& options) {
  LevelResult result;
  TGeosphera& r = scene.current();
  result.level = r.Level;
  if (options.placingObject || options.switchingObject) return result;
  const int32_t before = r.VertexCount;
  r.LevelVertexCounts.push_back(static_cast<uint32_t>(before));
  ++r.Level;
  trimMemory();
  if (!ChangeLevel(scene, store, false, options, result)) {
    // Nothing was refined: the level stays where the mesh is.
    r.LevelVertexCounts.pop_back();
    --r.Level;
  }
  trimMemory();
  result.level = r.Level;
  return result;
}

} // namespace kerovan
