#include "topology/subdivide.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <numbers>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scene/threads.h"
#include "topology/unsubdivide.h"

namespace kerovan {

namespace {

constexpr size_t kGrain = 16384;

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

// The overflow of the edge map (below): a flat open-addressing table with linear probing from a
// vertex pair, smaller index first, to the vertex made on that edge. A cell whose vertex is 0 is
// empty: new vertices are numbered from VertexCount, which is at least 1 whenever there is a
// face. The table grows (doubles) past a load of 0.7; cells keep their vertex when they move.
class PairTable {
public:
  struct Cell {
    uint32_t lo = 0, hi = 0, vertex = 0;
  };

  explicit PairTable(size_t capacity) { allocate(capacity); }

  // The vertex of the pair; a pair not yet in the map gets `fresh` (and `inserted` is set).
  uint32_t findOrInsert(uint32_t lo, uint32_t hi, uint32_t fresh, bool& inserted) {
    if (size_ >= limit_) grow();
    const size_t capacity = cells_.size();
    for (size_t i = cellOf(lo, hi);; i = i + 1 == capacity ? 0 : i + 1) {
      Cell& c = cells_[i];
      if (c.vertex == 0) {
        c = {lo, hi, fresh};
        ++size_;
        inserted = true;
        return fresh;
      }
      if (c.lo == lo && c.hi == hi) {
        inserted = false;
        return c.vertex;
      }
    }
  }

private:
  // Multiplicative hash of the 64-bit key, reduced to the capacity by a multiply-high (which
  // needs no power-of-two capacity and reads the best-mixed top bits).
  size_t cellOf(uint32_t lo, uint32_t hi) const {
    const uint64_t h = ((uint64_t(lo) << 32) | hi) * 0x9E3779B97F4A7C15ull;
    __extension__ using Wide = unsigned __int128;
    return static_cast<size_t>((Wide(h) * cells_.size()) >> 64);
  }

  void allocate(size_t capacity) {
    cells_ = zeroedArray<Cell>(capacity); // all-zero cells are empty
    limit_ = capacity / 10 * 7;
    size_ = 0;
  }

  void grow() {
    MeshArray<Cell> old;
    old.swap(cells_);
    allocate(old.size() * 2);
    bool inserted = false;
    for (const Cell& c : old)
      if (c.vertex != 0) findOrInsert(c.lo, c.hi, c.vertex, inserted);
  }

  MeshArray<Cell> cells_;
  size_t size_ = 0, limit_ = 0;
};

// The edge map of one split, from a vertex pair (smaller index lo first) to the vertex made on
// that edge. The first pairs of each lo sit in a small bucket of that vertex: the faces are
// walked in order and their vertices are mostly numbered near each other, so the buckets met
// are near each other in memory too, where a hash of the pair would scatter every lookup over a
// table far larger than the caches. A lo with more pairs than its bucket holds (a pole) keeps
// the rest in the overflow table, so no vertex's valence makes a lookup long. A pair goes to the
// overflow only once its bucket is full, and a bucket never empties: a pair whose bucket has
// room is not in the overflow.
class EdgeMap {
public:
  explicit EdgeMap(size_t vertices) : buckets_(zeroedArray<Bucket>(vertices)), overflow_(1024) {}

  // The bucket of lo, for prefetching a few slots ahead.
  const void* home(uint32_t lo) const { return buckets_.data() + lo; }

  // The vertex of the pair; a pair not yet in the map gets `fresh` (and `inserted` is set).
  uint32_t findOrInsert(uint32_t lo, uint32_t hi, uint32_t fresh, bool& inserted) {
    Bucket& b = buckets_[lo];
    for (int i = 0; i < kBucket; ++i) {
      if (b.vertex[i] == 0) { // entries fill in order: the pair is nowhere else
        b.hi[i] = hi, b.vertex[i] = fresh;
        inserted = true;
        return fresh;
      }
      if (b.hi[i] == hi) {
        inserted = false;
        return b.vertex[i];
      }
    }
    return overflow_.findOrInsert(lo, hi, fresh, inserted);
  }

private:
  static constexpr int kBucket = 4;
  struct alignas(32) Bucket {
    uint32_t hi[kBucket];
    uint32_t vertex[kBucket]; // 0: free
  };
  MeshArray<Bucket> buckets_;
  PairTable overflow_;
};

// Numbers the new vertices of a split: the slots are walked in order and the first slot that
// meets a vertex pair creates vertex n + (number of pairs met before), one map insertion per
// distinct pair. Fills mid[s], the new vertex of slot s, and creators[k], the slot that created
// vertex n + k.
void numberEdges(const Slots& slots, uint32_t n, MeshArray<uint32_t>& mid,
                 MeshArray<uint32_t>& creators) {
  const size_t count = slots.count;
  mid = uninitializedArray<uint32_t>(count);
  // A closed mesh has one pair per two triangle slots, three per five quad slots (four shared
  // edges and the diagonal); borders and loose faces make more.
  const size_t expected = slots.quads ? count / 5 * 3 : count / 2;
  EdgeMap map(n);
  creators.reserve(expected);
  // Fetching the bucket of a slot some steps ahead hides the memory latency of the walk where
  // the vertex numbering jumps.
  constexpr size_t kAhead = 16;
  uint32_t next = n;
  for (size_t s = 0; s < count; ++s) {
    if (s + kAhead < count) {
      auto [a, b] = slots.ends(s + kAhead);
      __builtin_prefetch(map.home(std::min(a, b)), 1);
    }
    auto [a, b] = slots.ends(s);
    bool inserted = false;
    mid[s] = map.findOrInsert(std::min(a, b), std::max(a, b), next, inserted);
    if (inserted) {
      creators.push_back(static_cast<uint32_t>(s));
      ++next;
    }
  }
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
size_t ownerRanges(size_t n, size_t threads) {
  return std::clamp<size_t>(n / 65536, 1, std::clamp<size_t>(threads, 1, 8));
}

// True when a mesh of `count` faces or indices is worth running two stages of a level change at
// once. Small ones (most tests among them) run every stage on the calling thread, as their
// parallel loops do.
bool large(size_t count) {
  return count >= 4 * kGrain;
}

// Touches every page of a fresh array from several threads, so that the kernel's zeroing of its
// pages is spread over them. The contents are left unspecified (the array is to be overwritten).
template <typename T> void faultIn(MeshArray<T>& a) {
  constexpr size_t kPage = 4096;
  volatile unsigned char* bytes = reinterpret_cast<unsigned char*>(a.data());
  const size_t size = a.size() * sizeof(T);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, (size + kPage - 1) / kPage, 512),
                    [&](const auto& range) {
                      for (size_t p = range.begin(); p < range.end(); ++p) bytes[p * kPage] = 0;
                    });
}

// A copy of `a` whose pages are faulted in and filled by several threads.
template <typename T> MeshArray<T> parallelCopy(const MeshArray<T>& a) {
  MeshArray<T> out = uninitializedArray<T>(a.size());
  const T* from = a.data();
  T* to = out.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, a.size(), kGrain * 4), [&](const auto& range) {
    std::copy(from + range.begin(), from + range.end(), to + range.begin());
  });
  return out;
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

namespace {

// The split of `src` written into the scratch record `dst`: its counts and face kind, positions
// and colours (coarse ones copied, new ones made), faces, VertexState (all free) and Quads. Other
// arrays of `dst` are left to the caller. Returns the number of new vertices.
int32_t splitInto(const TGeosphera& src, TGeosphera& dst) {
  const bool quads = src.FaceKind == kQuadMesh;
  const uint32_t n = static_cast<uint32_t>(vertexCount(src));
  const size_t faces = static_cast<size_t>(src.IndexCount) / (quads ? 6 : 3);
  const Slots slots{src.Faces.data(), quads, faces * (quads ? 5 : 3)};

  // The numbering is one sequential walk. The face lists of the children have known sizes, so
  // meanwhile the other threads map them and fault their pages in, which would otherwise be
  // zeroed by the kernel inside the loops that fill them.
  MeshArray<uint32_t> mid, creators;
  Tfaces out, quadList;
  auto number = [&] { numberEdges(slots, n, mid, creators); };
  auto childLists = [&] {
    out = uninitializedArray<uint32_t>(src.Faces.size() * 4);
    if (quads) quadList = uninitializedArray<uint32_t>(faces * 16);
    faultIn(out);
    faultIn(quadList);
  };
  if (large(faces))
    tbb::parallel_invoke(number, childLists);
  else
    number(), childLists();
  const size_t created = creators.size();
  const size_t total = size_t(n) + created;

  // Coarse vertices copied, new ones at the middle of their edge.
  Tvertices positions = uninitializedArray<TGLCoord>(total);
  TCores colours = uninitializedArray<TRGBA>(total);
  const TGLCoord* srcPos = src.Vertices.data();
  const TRGBA* srcCol = src.Colors.data();
  TGLCoord* pos = positions.data();
  TRGBA* col = colours.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, total, kGrain), [&](const auto& range) {
    for (size_t k = range.begin(); k < range.end(); ++k) {
      if (k < n) {
        pos[k] = srcPos[k], col[k] = srcCol[k];
        continue;
      }
      auto [a, b] = slots.ends(creators[k - n]);
      pos[k] = midpoint(srcPos[a], srcPos[b]);
      col[k] = meanColor(srcCol[a], srcCol[b]);
    }
  });

  // Children in the fixed layout; a quad mesh's quad list (the corners (a, b, c, f) of each
  // triangle pair) written beside them.
  const uint32_t* f = src.Faces.data();
  uint32_t* o = out.data();
  uint32_t* ql = quadList.data();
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
        uint32_t* l = ql + 16 * k;
        for (const auto& c : children) {
          t[0] = c[0], t[1] = c[1], t[2] = c[2], t[3] = c[0], t[4] = c[2], t[5] = c[3];
          l[0] = c[0], l[1] = c[1], l[2] = c[2], l[3] = c[3];
          t += 6, l += 4;
        }
      }
    }
  });
  TSelect state = uninitializedArray<uint8_t>(total);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, total, kGrain * 16), [&](const auto& range) {
    std::fill(state.begin() + range.begin(), state.begin() + range.end(), kVertexFree);
  });
  dst.Vertices = std::move(positions);
  dst.Colors = std::move(colours);
  dst.Faces = std::move(out);
  dst.Quads = std::move(quadList); // empty for a triangle mesh, as the quad list leaves it
  dst.FaceKind = src.FaceKind;
  dst.IndexCount = static_cast<int32_t>(dst.Faces.size());
  dst.VertexCount = static_cast<int32_t>(total);
  dst.VertexState = std::move(state);
  return static_cast<int32_t>(created);
}

} // namespace

int32_t splitMesh(TGeosphera& r) {
  TGeosphera next;
  const int32_t created = splitInto(r, next);
  const size_t total = vertexCount(next);
  next.Normals = resizedCopy(r.Normals, total);
  next.UV = resizedCopy(r.UV, total);
  next.Valence = resizedCopy(r.Valence, total);
  next.RestVertices = resizedCopy(r.RestVertices, total);
  // Only now is the record changed; the corner table and StateSpare are not the split's.
  swapMesh(r, next);
  std::swap(r.VertexCorners, next.VertexCorners);
  std::swap(r.StateSpare, next.StateSpare);
  return created;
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
  catmullClarkSmoothing(r, usableThreads());
}

void catmullClarkSmoothing(TGeosphera& r, size_t threads) {
  const size_t n = vertexCount(r);
  const uint32_t* f = r.Faces.data();
  const size_t quads = static_cast<size_t>(r.IndexCount) / 6;
  const TGLCoord* p = r.Vertices.data();
  Tvertices acc = zeroedArray<TGLCoord>(n);
  MeshArray<uint32_t> valence = zeroedArray<uint32_t>(n);

  const size_t ranges = ownerRanges(n, threads);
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
  constexpr int kSteps = 5;
  auto step = [&](int done) {
    if (options.progress) options.progress(done, kSteps);
  };
  // The new level is built in a scratch record and swapped in as the last step, so a failure on
  // the way (out of memory) leaves the record as it was.
  //
  // Vertices no face uses (a reduction leaves them) are dropped first. Dropping them after the
  // split gives the same record, since the compaction keeps the order and every new vertex is
  // used, but the coarse face list is a quarter of the size to scan.
  TGeosphera compacted;
  const TGeosphera& coarse = withoutUnusedVertices(r, compacted) > 0 ? compacted : r;
  TGeosphera next;
  splitInto(coarse, next);
  const size_t total = vertexCount(next);
  step(1);
  const bool quads = next.FaceKind == kQuadMesh;
  const bool smooth = !quads || !options.subtractBrush;
  int32_t width = 0;
  auto cornerTable = [&] {
    width = cornerWidth(next);
    buildCornerTable(next, width);
  };
  // Positions, UVs and rest positions. They write only those arrays, and the corner table reads
  // only the faces.
  auto positions = [&](size_t threads) {
    if (smooth) {
      if (quads)
        catmullClarkSmoothing(next, threads);
      else
        loopSmoothing(next);
    }
    ApplyUVMapping(next, options.mappingKind, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 1, 1);
    next.RestVertices = parallelCopy(next.Vertices);
    next.StateSpare = resizedCopy(coarse.StateSpare, total + 1);
  };
  if (quads && large(next.Faces.size())) {
    // Catmull-Clark needs no corner table, nor do the triangles' normals: the table's building,
    // one sequential walk, runs beside them, and the smoothing leaves its thread to it.
    MeshArray<TGLCoord> faceNormals;
    tbb::parallel_invoke(cornerTable, [&] {
      positions(std::max(usableThreads(), 2u) - 1);
      faceNormals = triangleNormals(next);
    });
    step(2), step(3), step(4);
    allNormals(next, faceNormals);
  } else {
    cornerTable(); // first: Loop gathers each vertex's triangles from it
    step(2);
    positions(usableThreads());
    step(3), step(4);
    allNormals(next);
  }
  step(5);
  swapMesh(r, next);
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
  // The level being left is the mesh the split starts from: its vertices that faces use. Room
  // for the entry is made first, so that nothing can fail once the mesh has changed.
  const uint32_t below = static_cast<uint32_t>(usedVertexCount(r));
  r.LevelVertexCounts.reserve(r.LevelVertexCounts.size() + 1);
  trimMemory();
  if (ChangeLevel(scene, store, false, options, result)) {
    r.LevelVertexCounts.push_back(below);
    ++r.Level;
  }
  trimMemory();
  result.level = r.Level;
  return result;
}

} // namespace kerovan
