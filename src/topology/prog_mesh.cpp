#include "topology/prog_mesh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/parallel_for.h>

#include "scene/mesh_allocator.h"
#include "scene/threads.h"

namespace kerovan {

namespace {

constexpr size_t kChunk = size_t(1) << 17;            // steps between progress reports
constexpr int64_t kCollapseReport = int64_t(1) << 12; // collapses between progress reports

// A fixed-size array whose elements are made, and at the end destroyed, by all threads at once:
// fresh memory costs most where it is first written (the kernel clears each page then), and a
// sequential pass over the reducer's arrays would pay that on one core.
template <typename T> class FreshArray {
public:
  // Element i is made from init(i), which returns a T.
  template <typename Init>
  FreshArray(size_t n, Init&& init) : data_(MeshAllocator<T>().allocate(n)), size_(n) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const auto& r) {
      for (size_t i = r.begin(); i < r.end(); ++i) ::new (static_cast<void*>(data_ + i)) T(init(i));
    });
  }
  FreshArray(const FreshArray&) = delete;
  FreshArray& operator=(const FreshArray&) = delete;
  ~FreshArray() {
    if constexpr (!std::is_trivially_destructible_v<T>)
      tbb::parallel_for(tbb::blocked_range<size_t>(0, size_, kGrain), [&](const auto& r) {
        for (size_t i = r.begin(); i < r.end(); ++i) data_[i].~T();
      });
    MeshAllocator<T>().deallocate(data_, size_);
  }

  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

private:
  static constexpr size_t kGrain = size_t(1) << 14;
  T* data_;
  size_t size_;
};

// Room for the vertex records that outgrow their line, carved from large chunks. A block given
// back when its record grows again serves the next record of that size; everything returns to the
// system at once with the pool. Safe to use from several threads while `shared` is set.
class SpillPool {
public:
  bool shared = false;

  // A block of 2^order units of kUnit bytes.
  void* take(uint32_t order) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (shared) lock.lock();
    if (order < kOrders && !free_[order].empty()) {
      void* b = free_[order].back();
      free_[order].pop_back();
      return b;
    }
    const size_t bytes = kUnit << order;
    if (bytes > kChunkBytes / 4) return chunks_.emplace_back(new std::byte[bytes]).get();
    if (used_ + bytes > kChunkBytes) {
      chunks_.emplace_back(new std::byte[kChunkBytes]);
      used_ = 0;
    }
    void* b = chunks_.back().get() + used_;
    used_ += bytes;
    return b;
  }
  void give(void* block, uint32_t order) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (shared) lock.lock();
    if (order < kOrders) free_[order].push_back(block);
  }

  static constexpr size_t kUnit = 16;

private:
  static constexpr size_t kChunkBytes = size_t(1) << 20;
  static constexpr uint32_t kOrders = 24;
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  size_t used_ = kChunkBytes;
  std::vector<void*> free_[kOrders];
};

// Neighbours and faces of a vertex in one cache line: up to seven of each, and per neighbour the
// number of faces shared with it, minus one, in a byte. A vertex with more of either, or a count
// above a byte, keeps both lists in a block from the pool (the line then holds the block's
// address) until they fit in the line again with room to spare. A count in the line never exceeds
// the faces there, so in practice only the lists' lengths move a record out. Both lists keep
// insertion order; removals close the gap. Its cost and collapse target live in arrays of their
// own: the collapse loop reads the costs of many vertices and touches the lists of few.
class alignas(64) TVertexInfo {
public:
  TVertexInfo() = default;
  TVertexInfo(const TVertexInfo&) = delete;
  TVertexInfo& operator=(const TVertexInfo&) = delete;

  std::span<const int32_t> neighbors() const {
    if (spilled()) return {block()->ids(), block()->neighbors};
    return {ids_, counts_ & 15u};
  }
  std::span<const int32_t> faces() const {
    if (spilled()) return {block()->faceIds(), block()->faces};
    return {faces_, uint32_t(counts_ >> 4)};
  }

  // One more face shared with `other` (a new neighbour at the end when it is not one yet).
  void addNeighbor(int32_t other, SpillPool& pool) {
    if (!spilled()) {
      const uint32_t m = counts_ & 15u;
      uint32_t i = 0;
      while (i < m && ids_[i] != other) ++i;
      if (i < m && share_[i] < 255) {
        ++share_[i];
        return;
      }
      if (i == m && m < kInline) {
        ids_[m] = other;
        share_[m] = 0;
        ++counts_;
        return;
      }
      spill(pool);
    }
    Block* b = block();
    int32_t* ids = b->ids();
    for (uint32_t i = 0; i < b->neighbors; ++i)
      if (ids[i] == other) {
        ++b->shares()[i];
        return;
      }
    if (b->neighbors == b->capacity) b = grow(pool);
    b->ids()[b->neighbors] = other;
    b->shares()[b->neighbors] = 0;
    ++b->neighbors;
  }

  // One face fewer shared with `other`; it stops being a neighbour after its last.
  void lowerNeighbor(int32_t other, SpillPool& pool) {
    if (!spilled()) {
      const uint32_t m = counts_ & 15u;
      for (uint32_t i = 0; i < m; ++i)
        if (ids_[i] == other) {
          if (share_[i] != 0) {
            --share_[i];
            return;
          }
          std::memmove(ids_ + i, ids_ + i + 1, (m - i - 1) * sizeof(int32_t));
          std::memmove(share_ + i, share_ + i + 1, m - i - 1);
          --counts_;
          return;
        }
      return;
    }
    Block* b = block();
    int32_t* ids = b->ids();
    uint32_t* shares = b->shares();
    const uint32_t m = b->neighbors;
    for (uint32_t i = 0; i < m; ++i)
      if (ids[i] == other) {
        if (shares[i] != 0) {
          --shares[i];
          return;
        }
        std::memmove(ids + i, ids + i + 1, (m - i - 1) * sizeof(int32_t));
        std::memmove(shares + i, shares + i + 1, (m - i - 1) * sizeof(uint32_t));
        --b->neighbors;
        unspill(pool);
        return;
      }
  }

  void pushFace(int32_t face, SpillPool& pool) {
    if (!spilled()) {
      const uint32_t k = counts_ >> 4;
      if (k < kInline) {
        faces_[k] = face;
        counts_ = uint8_t(counts_ + 16);
        return;
      }
      spill(pool);
    }
    Block* b = block();
    if (b->faces == b->capacity) b = grow(pool);
    b->faceIds()[b->faces++] = face;
  }

  void removeFace(int32_t face, SpillPool& pool) {
    int32_t* faces = spilled() ? block()->faceIds() : faces_;
    const uint32_t k = spilled() ? block()->faces : uint32_t(counts_ >> 4);
    for (uint32_t i = 0; i < k; ++i)
      if (faces[i] == face) {
        std::memmove(faces + i, faces + i + 1, (k - i - 1) * sizeof(int32_t));
        if (spilled()) {
          --block()->faces;
          unspill(pool);
        } else
          counts_ = uint8_t(counts_ - 16);
        return;
      }
  }

private:
  static constexpr uint32_t kInline = 7;
  static constexpr uint8_t kSpilled = 0xFF;

  // Sizes and the room of each list (a power of two), followed by the neighbours, their counts and
  // the faces.
  struct Block {
    uint32_t neighbors, faces, capacity;
    int32_t* ids() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* ids() const { return reinterpret_cast<const int32_t*>(this + 1); }
    uint32_t* shares() { return reinterpret_cast<uint32_t*>(ids() + capacity); }
    int32_t* faceIds() { return reinterpret_cast<int32_t*>(shares() + capacity); }
    const int32_t* faceIds() const {
      return reinterpret_cast<const int32_t*>(ids() + 2 * size_t(capacity));
    }
    // The pool's order of a block of `capacity`: 2^order units hold the header and the lists.
    static uint32_t order(uint32_t capacity) {
      const size_t units =
          (sizeof(Block) + 3 * sizeof(int32_t) * size_t(capacity) + SpillPool::kUnit - 1) /
          SpillPool::kUnit;
      return uint32_t(std::bit_width(units - 1));
    }
  };
  static_assert(sizeof(Block) % alignof(int32_t) == 0);

  bool spilled() const { return counts_ == kSpilled; }
  Block* block() const {
    Block* b;
    std::memcpy(&b, ids_, sizeof b);
    return b;
  }
  static Block* makeBlock(uint32_t capacity, SpillPool& pool) {
    Block* b = static_cast<Block*>(pool.take(Block::order(capacity)));
    b->capacity = capacity;
    return b;
  }
  void setBlock(Block* b) {
    std::memcpy(ids_, &b, sizeof b);
    counts_ = kSpilled;
  }
  void spill(SpillPool& pool) {
    const uint32_t m = counts_ & 15u, k = counts_ >> 4;
    Block* b = makeBlock(16, pool);
    b->neighbors = m;
    b->faces = k;
    std::memcpy(b->ids(), ids_, m * sizeof(int32_t));
    for (uint32_t i = 0; i < m; ++i) b->shares()[i] = share_[i];
    std::memcpy(b->faceIds(), faces_, k * sizeof(int32_t));
    setBlock(b);
  }
  // Back into the line once both lists and every count fit there with room for one more, so that
  // a list going up and down by one does not move each time.
  void unspill(SpillPool& pool) {
    Block* b = block();
    const uint32_t m = b->neighbors, k = b->faces;
    if (m >= kInline || k >= kInline) return;
    const uint32_t* shares = b->shares();
    for (uint32_t i = 0; i < m; ++i)
      if (shares[i] > 255) return;
    std::memcpy(ids_, b->ids(), m * sizeof(int32_t));
    for (uint32_t i = 0; i < m; ++i) share_[i] = uint8_t(shares[i]);
    std::memcpy(faces_, b->faceIds(), k * sizeof(int32_t));
    counts_ = uint8_t(m | k << 4);
    pool.give(b, Block::order(b->capacity));
  }
  Block* grow(SpillPool& pool) {
    Block* old = block();
    Block* b = makeBlock(old->capacity * 2, pool);
    b->neighbors = old->neighbors;
    b->faces = old->faces;
    std::memcpy(b->ids(), old->ids(), old->neighbors * sizeof(int32_t));
    std::memcpy(b->shares(), old->shares(), old->neighbors * sizeof(uint32_t));
    std::memcpy(b->faceIds(), old->faceIds(), old->faces * sizeof(int32_t));
    pool.give(old, Block::order(old->capacity));
    setBlock(b);
    return b;
  }

  int32_t ids_[kInline];
  int32_t faces_[kInline];
  uint8_t share_[kInline];
  uint8_t counts_ = 0; // neighbours in the low four bits, faces in the high four; or kSpilled
};
static_assert(sizeof(TVertexInfo) == 64 && std::is_trivially_destructible_v<TVertexInfo>);

// What the cost of a vertex with very many faces or neighbours was made of, per neighbour, so that
// the next computation redoes only what the collapses since then changed.
struct TWideEntry {
  int32_t vertex;
  int32_t witness; // a face giving the curvature, -1 when the curvature is 0
  int32_t side[2]; // the faces shared with the vertex, when there are at most two
  uint32_t sides;
  bool known; // curvature, witness and sides hold
  double length;
  double curvature;
};
struct TWideCache {
  uint32_t clock = 0;              // the collapse after which it was computed (0: before the first)
  std::vector<TWideEntry> entries; // in the neighbour order of that computation
};

bool contains(const TTriangle& t, int32_t v) {
  return t.v[0] == v || t.v[1] == v || t.v[2] == v;
}

uint64_t heapKey(float cost, int32_t vertex) {
  return uint64_t(std::bit_cast<uint32_t>(cost)) << 32 | static_cast<uint32_t>(vertex);
}

// Min-heap of (cost, index) keys with a position per vertex, so a vertex whose cost
// changes moves to its new place and every vertex is in the heap at most once. Costs are never
// negative, so the bits of a cost order like its value and the top is the smallest cost, the
// lowest index among equal costs. Keys are unique, so the top does not depend on the heap's shape.
//
// Eight children per node, laid out so that each node's children fill one cache line (the keys of
// a large mesh lie in page-aligned memory): a step down costs one line, and the heap is a third as
// deep as a binary one. Node `at` lives at
// keys_[at + kPad]; the children of node i are 8 i + 1 .. 8 i + 8, at 8 (i + 1) .. 8 (i + 1) + 7.
class CostHeap {
public:
  explicit CostHeap(size_t n) : where_(n, -1) {}

  bool empty() const { return keys_.size() <= kPad; }
  int32_t top() const { return static_cast<int32_t>(keys_[kPad] & 0xFFFFFFFFu); }

  void set(int32_t v, float cost) {
    const uint64_t key = heapKey(cost, v);
    int32_t at = where_[size_t(v)];
    if (at < 0) {
      at = count();
      keys_.push_back(key);
      up(at);
    } else if (key < slot(at)) {
      slot(at) = key;
      up(at);
    } else {
      slot(at) = key;
      down(at);
    }
  }

  void erase(int32_t v) {
    const int32_t at = where_[size_t(v)];
    if (at < 0) return;
    where_[size_t(v)] = -1;
    const uint64_t last = keys_.back();
    keys_.pop_back();
    if (at == count()) return;
    const uint64_t old = slot(at);
    slot(at) = last;
    where_[last & 0xFFFFFFFFu] = at;
    if (last < old)
      up(at);
    else
      down(at);
  }

  // Asks for the memory a change of v's key will touch: its place first, then (once the place is
  // known) its key and its children.
  void prefetchPlace(int32_t v) const { __builtin_prefetch(&where_[size_t(v)]); }
  void prefetchKey(int32_t v) const {
    const int32_t at = where_[size_t(v)];
    if (at < 0) return;
    __builtin_prefetch(&keys_[size_t(at) + kPad]);
    if (size_t(kArity * at + 1) < size_t(count()))
      __builtin_prefetch(&keys_[size_t(kArity * at + 1) + kPad]);
  }

  // Builds the heap of all vertices at once.
  void build(const MeshArray<uint64_t>& keys) {
    keys_.reserve(keys.size() + kPad);
    keys_.assign(kPad, 0);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
    const int32_t n = count();
    for (int32_t i = n > 1 ? (n - 2) / kArity : -1; i >= 0; --i) down(i);
    for (int32_t i = 0; i < n; ++i) where_[slot(i) & 0xFFFFFFFFu] = i;
  }

private:
  static constexpr int32_t kArity = 8;
  static constexpr size_t kPad = kArity - 1;

  int32_t count() const { return static_cast<int32_t>(keys_.size() - kPad); }
  uint64_t& slot(int32_t at) { return keys_[size_t(at) + kPad]; }
  void place(int32_t at, uint64_t key) {
    slot(at) = key;
    where_[key & 0xFFFFFFFFu] = at;
  }
  void up(int32_t at) {
    const uint64_t key = slot(at);
    while (at > 0) {
      const int32_t parent = (at - 1) / kArity;
      const uint64_t above = slot(parent);
      if (above <= key) break;
      place(at, above);
      at = parent;
    }
    place(at, key);
  }
  void down(int32_t at) {
    const uint64_t key = slot(at);
    const int32_t n = count();
    const uint64_t* k = keys_.data() + kPad;
    while (true) {
      const int32_t first = kArity * at + 1;
      if (first >= n) break;
      const int32_t last = std::min(first + kArity, n);
      int32_t child = first;
      uint64_t smallest = k[first];
      for (int32_t c = first + 1; c < last; ++c) {
        const uint64_t other = k[c];
        const bool less = other < smallest;
        smallest = less ? other : smallest;
        child = less ? c : child;
      }
      if (smallest >= key) break;
      place(at, smallest);
      at = child;
    }
    place(at, key);
  }

  MeshArray<uint64_t> keys_;
  MeshArray<int32_t> where_;
};

struct TFace {
  TTriangle t;
  TVertex n;
};

class Reducer {
public:
  Reducer(const TVertice& positions, const TTriangles& triangles, const ReductionProgress& progress)
      : pos_(positions), face_(triangles.size(),
                               [&](size_t t) {
                                 return TFace{triangles[t], {}};
                               }),
        progress_(progress), info_(positions.size(), [](size_t) { return TVertexInfo(); }),
        cost_(positions.size(), [](size_t) { return 0.0f; }),
        target_(positions.size(), [](size_t) { return int32_t(-1); }),
        eliminated_(triangles.size(), [](size_t) { return uint8_t(0); }) {}

  bool check_ = false; // compare every wide computation with one from nothing

  ProgMeshResult run(int64_t collapseCount) {
    ProgMeshResult result;
    const size_t n = pos_.size();
    for (const TFace& face : face_)
      for (int32_t c : face.t.v)
        if (c < 0 || static_cast<size_t>(c) >= n) return fail(kMsgInternalError);
    if (!computeNeighbors() || !computeCosts()) return cancelled();
    if (collapseCount > 0) {
      if (const char* error = collapseAll(collapseCount)) return fail(error);
      if (checkFailed_) return fail(kMsgInternalError);
      if (cancelled_) return cancelled();
    }
    result.eliminated = eliminatedCount_;
    result.triangles.reserve(face_.size() - static_cast<size_t>(eliminatedCount_));
    for (size_t t = 0; t < face_.size(); ++t)
      if (!eliminated_[t]) result.triangles.push_back(face_[t].t);
    if (!report(ReductionPhase::Output, int64_t(face_.size()), int64_t(face_.size())))
      return cancelled();
    return result;
  }

private:
  static ProgMeshResult fail(const char* error) {
    ProgMeshResult r;
    r.status = ProgMeshResult::Status::Failed;
    r.error = error;
    return r;
  }
  static ProgMeshResult cancelled() {
    ProgMeshResult r;
    r.status = ProgMeshResult::Status::Cancelled;
    return r;
  }
  bool report(ReductionPhase phase, int64_t done, int64_t total) {
    return !progress_ || progress_(phase, done, total);
  }

  void addNeighbor(TVertexInfo& info, int32_t self, int32_t other) {
    if (other != self) info.addNeighbor(other, pool_);
  }

  TVertex point(int32_t v) const { return pos_[static_cast<size_t>(v)]; }
  TVertexInfo& info(int32_t v) { return info_[static_cast<size_t>(v)]; }
  float& cost(int32_t v) { return cost_[static_cast<size_t>(v)]; }
  bool locked(int32_t v) const { return costLocked(cost_[static_cast<size_t>(v)]); }

  void updateNormal(size_t t) {
    const TTriangle& tr = face_[t].t;
    face_[t].n = progMeshFaceNormal(point(tr.v[0]), point(tr.v[1]), point(tr.v[2]));
  }

  // Face and neighbour lists in triangle order. Each thread owns a range of vertices and walks the
  // triangles in order, so every list is built exactly as one sequential walk builds it.
  bool computeNeighbors() {
    struct Shared {
      SpillPool& pool;
      explicit Shared(SpillPool& p) : pool(p) { pool.shared = true; }
      ~Shared() { pool.shared = false; }
    } shared(pool_); // the owners of the vertex ranges spill at the same time
    const size_t f = face_.size(), n = info_.size();
    const size_t hw = usableThreads();
    const size_t owners = std::clamp<size_t>(n / 32768, 1, std::min<size_t>(hw, 8));
    for (size_t begin = 0; begin < f; begin += kChunk) {
      const size_t end = std::min(f, begin + kChunk);
      tbb::parallel_for(size_t(0), owners, [&](size_t part) {
        const int32_t lo = static_cast<int32_t>(n * part / owners);
        const int32_t hi = static_cast<int32_t>(n * (part + 1) / owners);
        for (size_t t = begin; t < end; ++t) {
          const TTriangle& tr = face_[t].t;
          for (int i = 0; i < 3; ++i) {
            const int32_t c = tr.v[i];
            if (c < lo || c >= hi) continue;
            TVertexInfo& ci = info(c);
            ci.pushFace(static_cast<int32_t>(t), pool_);
            for (int j = 0; j < 3; ++j)
              if (j != i) addNeighbor(ci, c, tr.v[j]);
          }
        }
      });
      tbb::parallel_for(tbb::blocked_range<size_t>(begin, end, 4096), [&](const auto& r) {
        for (size_t t = r.begin(); t < r.end(); ++t) updateNormal(t);
      });
      if (!report(ReductionPhase::ComputingNeighbors, int64_t(end), int64_t(f))) return false;
    }
    return report(ReductionPhase::ComputingNeighbors, int64_t(f), int64_t(f));
  }

  // A vertex with an edge used by fewer than two of its faces lies on a border and never moves.
  bool onBorder(int32_t v) {
    const TVertexInfo& vi = info(v);
    const std::span<const int32_t> faces = vi.faces();
    for (const int32_t nb : vi.neighbors()) {
      int count = 0;
      for (int32_t f : faces) count += contains(face_[static_cast<size_t>(f)].t, nb);
      if (count < 2) return true;
    }
    return false;
  }

  // Borders and costs in one pass over the vertices, which reads each vertex's faces once: the
  // cost of a vertex depends on nothing but its own lists, so the order does not matter. Wide
  // vertices keep caches and are computed one at a time afterwards.
  bool computeCosts() {
    const int64_t n = int64_t(info_.size());
    if (!report(ReductionPhase::ProcessingBorders, n, n)) return false;
    std::atomic<bool> anyWide{false};
    const bool done = forVertices(ReductionPhase::ComputingCosts, [&](int32_t v) {
      if (onBorder(v))
        cost(v) = kCostLock;
      else if (wide(v))
        anyWide.store(true, std::memory_order_relaxed);
      else
        computeCost(v);
    });
    if (!done) return false;
    if (anyWide.load())
      for (size_t v = 0; v < info_.size(); ++v)
        if (!locked(int32_t(v)) && wide(int32_t(v))) computeCost(int32_t(v));
    return true;
  }

  template <typename Fn> bool forVertices(ReductionPhase phase, Fn&& fn) {
    const size_t n = info_.size();
    for (size_t begin = 0; begin < n; begin += kChunk) {
      const size_t end = std::min(n, begin + kChunk);
      tbb::parallel_for(tbb::blocked_range<size_t>(begin, end, 2048), [&](const auto& r) {
        for (size_t v = r.begin(); v < r.end(); ++v) fn(static_cast<int32_t>(v));
      });
      if (!report(phase, int64_t(end), int64_t(n))) return false;
    }
    return report(phase, int64_t(n), int64_t(n));
  }

  // A vertex with more faces or neighbours than the cost tables below hold: its cost is found by
  // computeCostWide.
  static constexpr uint32_t kMaxFaces = 32, kMaxNeighbors = 64;
  bool wide(int32_t u) {
    const TVertexInfo& ui = info(u);
    return !ui.neighbors().empty() &&
           (ui.faces().size() > kMaxFaces || ui.neighbors().size() > kMaxNeighbors);
  }

  // The cheapest collapse of u: the neighbour of smallest cost, the first in list order on ties.
  // The curvature terms between u's faces are formed once and shared by all neighbours. The term
  // table is symmetric, so a row is also a column; rows are padded to an even length with zeros,
  // which change no curvature (every curvature is at least 0).
  void computeCost(int32_t u) {
    const TVertexInfo& ui = info(u);
    const std::span<const int32_t> neighbors = ui.neighbors(), faces = ui.faces();
    if (neighbors.empty()) {
      target_[size_t(u)] = -1;
      cost(u) = 0;
      return;
    }
    const uint32_t k = uint32_t(faces.size()), m = uint32_t(neighbors.size());
    if (k > kMaxFaces || m > kMaxNeighbors) return computeCostWide(u);

    alignas(16) double term[kMaxFaces][kMaxFaces];
    alignas(16) double nx[kMaxFaces], ny[kMaxFaces], nz[kMaxFaces];
    const uint32_t width = (k + 1) & ~1u;
    for (uint32_t i = 0; i < k; ++i) {
      const TVertex& n = face_[size_t(faces[i])].n;
      nx[i] = n.x, ny[i] = n.y, nz[i] = n.z;
    }
    if (k < width) nx[k] = ny[k] = nz[k] = 0;
    curvatureTerms(nx, ny, nz, k, width, term);

    // Which faces each neighbour shares with u, found among the neighbours' indices laid out in a
    // row.
    alignas(16) int32_t ids[kMaxNeighbors + 4];
    for (uint32_t b = 0; b < m; ++b) ids[b] = neighbors[b];
    std::fill_n(ids + m, 4, -1);
    uint32_t sides[kMaxNeighbors];
    std::fill_n(sides, m, 0u);
    for (uint32_t i = 0; i < k; ++i)
      for (int32_t c : face_[size_t(faces[i])].t.v) {
        if (c == u) continue;
        const int32_t at = indexOf(ids, m, c);
        if (at >= 0) sides[at] |= 1u << i;
      }

    const TVertex pu = point(u);
    float best = 0;
    int32_t target = -1;
    for (uint32_t b = 0; b < m; ++b) {
      const double curvature = sideCurvature(term, width, sides[b]);
      const int32_t v = neighbors[b];
      const float c = progMeshCost(progMeshEdgeLength(pu, point(v)), curvature);
      if (b == 0 || c < best) best = c, target = v;
    }
    cost(u) = best;
    target_[size_t(u)] = target;
  }

  // term[i][j] = term[j][i] = progMeshCurvatureTerm(n_i, n_j) for i, j < k, and 0 in column k of
  // an odd k (whose padded normal is 0, giving 1/2, overwritten). Two terms at a time in the same
  // double arithmetic as the scalar form: ((x x' + y y') + z z'), then (1 - dot) / 2.
  static void curvatureTerms(const double* nx, const double* ny, const double* nz, uint32_t k,
                             uint32_t width, double (*term)[32]) {
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    for (uint32_t i = 0; i < k; ++i) {
      const __m128d x = _mm_set1_pd(nx[i]), y = _mm_set1_pd(ny[i]), z = _mm_set1_pd(nz[i]);
      for (uint32_t j = 0; j < width; j += 2) {
        const __m128d dot = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(x, _mm_load_pd(nx + j)), _mm_mul_pd(y, _mm_load_pd(ny + j))),
            _mm_mul_pd(z, _mm_load_pd(nz + j)));
        _mm_store_pd(term[i] + j, _mm_mul_pd(_mm_sub_pd(one, dot), half));
      }
      if (k < width) term[i][k] = 0;
    }
#else
    for (uint32_t i = 0; i < k; ++i) {
      for (uint32_t j = 0; j < k; ++j) {
        const double dot = nx[i] * nx[j] + ny[i] * ny[j] + nz[i] * nz[j];
        term[i][j] = (1 - dot) / 2;
      }
      if (k < width) term[i][k] = 0;
    }
#endif
  }

  // The position of `vertex` among the first m ids (room for four more is there), or -1.
  static int32_t indexOf(const int32_t* ids, uint32_t m, int32_t vertex) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(vertex);
    for (uint32_t b = 0; b < m; b += 4) {
      const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + b));
      const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(got, want)));
      if (mask) {
        const uint32_t at = b + uint32_t(std::countr_zero(unsigned(mask)));
        return at < m ? int32_t(at) : -1;
      }
    }
    return -1;
#else
    for (uint32_t b = 0; b < m; ++b)
      if (ids[b] == vertex) return int32_t(b);
    return -1;
#endif
  }

  // The largest, over the faces i, of the smallest term[i][s] over the faces s in `sides` (and 1),
  // starting from 0. Comparisons as in "if (t < smallest) smallest = t", which the min and max
  // instructions do exactly: a NaN term is never taken and no term is -0, so the order in which
  // the faces are met does not change the result.
  static double sideCurvature(const double (*term)[32], uint32_t width, uint32_t sides) {
#if defined(__SSE2__)
    if (sides != 0 && (sides & (sides - 1)) == 0) {
      const double* a = term[std::countr_zero(sides)];
      __m128d curvature = _mm_setzero_pd();
      const __m128d one = _mm_set1_pd(1.0);
      for (uint32_t i = 0; i < width; i += 2)
        curvature = _mm_max_pd(_mm_min_pd(_mm_load_pd(a + i), one), curvature);
      return horizontalMax(curvature);
    }
    const uint32_t rest = sides & (sides - 1);
    if (sides != 0 && (rest & (rest - 1)) == 0) {
      const double* a = term[std::countr_zero(sides)];
      const double* b = term[std::countr_zero(rest)];
      __m128d curvature = _mm_setzero_pd();
      const __m128d one = _mm_set1_pd(1.0);
      for (uint32_t i = 0; i < width; i += 2) {
        const __m128d smallest =
            _mm_min_pd(_mm_load_pd(b + i), _mm_min_pd(_mm_load_pd(a + i), one));
        curvature = _mm_max_pd(smallest, curvature);
      }
      return horizontalMax(curvature);
    }
#endif
    double curvature = 0;
    for (uint32_t i = 0; i < width; ++i) {
      double smallest = 1;
      for (uint32_t s = sides; s; s &= s - 1) {
        const double t = term[std::countr_zero(s)][i];
        if (t < smallest) smallest = t;
      }
      if (smallest > curvature) curvature = smallest;
    }
    return curvature;
  }
#if defined(__SSE2__)
  static double horizontalMax(__m128d v) {
    const double hi = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)), lo = _mm_cvtsd_f64(v);
    return hi > lo ? hi : lo;
  }
#endif

  // The same choice for vertices with very many faces or neighbours. A collapse changes a few
  // faces of such a vertex, so its cache keeps, per neighbour, the curvature and a face that gives
  // it. The curvature is a maximum over the faces of the vertex of a term that depends only on
  // that face and the neighbour's sides; it stays unless the sides changed or its witness face
  // left or changed, and then only the changed faces can raise it. Every other neighbour is
  // computed in full. Maxima and minima of doubles do not depend on the order in which the terms
  // are met, so either way the value is the one of a full computation. What changed is told by
  // the faces' stamps, whatever the vertex was in between: a cache stays right while its vertex
  // is not wide, and is given up only when the vertex collapses.
  [[gnu::noinline]] void computeCostWide(int32_t u) {
    if (hasWide_.empty()) {
      hasWide_.assign(info_.size(), 0);
      slot_.assign(info_.size(), -1);
      faceStamp_.assign(face_.size(), 0);
    }
    auto [at, created] = wide_.try_emplace(u);
    TWideCache& cache = at->second;
    hasWide_[size_t(u)] = 1;
    const uint32_t since = cache.clock;
    TVertexInfo& ui = info(u);
    const uint32_t m = ui.neighbors().size();
    const TVertex pu = point(u);
    for (uint32_t b = 0; b < m; ++b) slot_[size_t(ui.neighbors()[b])] = int32_t(b);

    std::vector<TWideEntry>& next = wideScratch_;
    next.resize(m);
    for (uint32_t b = 0; b < m; ++b) next[b].vertex = -1;
    for (const TWideEntry& e : cache.entries) {
      const int32_t b = slot_[size_t(e.vertex)];
      if (b < 0) continue;
      TWideEntry& n = next[size_t(b)];
      n = e;
      n.known =
          e.known && e.sides <= 2 && (e.witness < 0 || faceStamp_[size_t(e.witness)] <= since);
      for (uint32_t i = 0; i < std::min(e.sides, 2u) && n.known; ++i)
        n.known = faceStamp_[size_t(e.side[i])] <= since;
    }
    for (uint32_t b = 0; b < m; ++b)
      if (next[b].vertex < 0) {
        const int32_t v = ui.neighbors()[b];
        next[b] = {v, -1, {-1, -1}, 0, false, progMeshEdgeLength(pu, point(v)), 0};
      }
    // Faces of u that changed since: the sides of their corners changed.
    std::vector<int32_t>& changed = changedScratch_;
    changed.clear();
    if (!created)
      for (int32_t f : ui.faces())
        if (faceStamp_[size_t(f)] > since) changed.push_back(f);
    for (int32_t f : changed)
      for (int32_t c : face_[size_t(f)].t.v)
        if (c != u && slot_[size_t(c)] >= 0) next[size_t(slot_[size_t(c)])].known = false;

    // The known curvatures take the changed faces in; the others (but those of neighbours at
    // distance 0, whose cost is 0 whatever the curvature) are computed in full.
    bool full = false;
    for (uint32_t b = 0; b < m; ++b) {
      TWideEntry& e = next[b];
      if (e.known) {
        for (int32_t f : changed) {
          const double g = sideMinimum(face_[size_t(f)].n, e);
          if (g > e.curvature) e.curvature = g, e.witness = f;
        }
      } else if (e.length != 0) {
        e.sides = 0;
        full = true;
      }
    }
    if (full) fullCurvatures(u, next);
    if (check_ && !sameAsFresh(u, next)) checkFailed_ = true;

    float best = 0;
    int32_t target = -1;
    for (uint32_t b = 0; b < m; ++b) {
      const TWideEntry& e = next[b];
      const float c = e.length == 0 ? 0.0f : progMeshCost(e.length, e.curvature);
      if (b == 0 || c < best) best = c, target = e.vertex;
    }
    cost(u) = best;
    target_[size_t(u)] = target;
    for (uint32_t b = 0; b < m; ++b) slot_[size_t(ui.neighbors()[b])] = -1;
    cache.entries.swap(next);
    cache.clock = clock_;
  }

  // Whether the entries of u (slot_ mapping its neighbours to them) agree with entries computed
  // from nothing: every curvature used, and the sides and witness of every entry kept.
  bool sameAsFresh(int32_t u, const std::vector<TWideEntry>& next) {
    const TVertexInfo& ui = info(u);
    std::vector<TWideEntry> fresh(next.size());
    for (size_t b = 0; b < next.size(); ++b)
      fresh[b] = {next[b].vertex, -1, {-1, -1}, 0, false, next[b].length, 0};
    fullCurvatures(u, fresh);
    for (size_t b = 0; b < next.size(); ++b) {
      const TWideEntry& e = next[b];
      const TWideEntry& f = fresh[b];
      if (e.length == 0) continue;
      if (e.curvature != f.curvature) return false;
      if (!e.known) continue;
      if (e.sides != f.sides) return false;
      std::pair<int32_t, int32_t> kept{e.side[0], e.side[1]}, made{f.side[0], f.side[1]};
      if (e.sides == 2 && kept.first > kept.second) std::swap(kept.first, kept.second);
      if (f.sides == 2 && made.first > made.second) std::swap(made.first, made.second);
      if (e.sides >= 1 && kept.first != made.first) return false;
      if (e.sides == 2 && kept.second != made.second) return false;
      const bool witnessed = e.witness >= 0 &&
                             std::ranges::find(ui.faces(), e.witness) != ui.faces().end() &&
                             sideMinimum(face_[size_t(e.witness)].n, e) == e.curvature;
      if (e.curvature > 0 && !witnessed) return false;
    }
    return true;
  }

  // The smallest term between face normal n and the entry's sides, starting from 1.
  double sideMinimum(const TVertex& n, const TWideEntry& e) const {
    double smallest = 1;
    for (uint32_t i = 0; i < e.sides; ++i) {
      const double t = progMeshCurvatureTerm(n, face_[size_t(e.side[i])].n);
      if (t < smallest) smallest = t;
    }
    return smallest;
  }

  // Sides, curvature and witness of every entry that is not known and not at distance 0 (its
  // `sides` is 0 on entry). slot_ maps u's neighbours to their entries.
  void fullCurvatures(int32_t u, std::vector<TWideEntry>& next) {
    const TVertexInfo& ui = info(u);
    const uint32_t k = ui.faces().size();
    std::vector<double>& n = normalScratch_;
    n.resize(3 * size_t(k));
    double* nx = n.data();
    double* ny = nx + k;
    double* nz = ny + k;
    for (uint32_t i = 0; i < k; ++i) {
      const TVertex& f = face_[size_t(ui.faces()[i])].n;
      nx[i] = f.x, ny[i] = f.y, nz[i] = f.z;
    }
    for (int32_t f : ui.faces())
      for (int32_t c : face_[size_t(f)].t.v) {
        if (c == u) continue;
        const int32_t b = slot_[size_t(c)];
        if (b < 0) continue;
        TWideEntry& e = next[size_t(b)];
        if (e.known || e.length == 0) continue;
        if (e.sides < 2) e.side[e.sides] = f;
        ++e.sides;
      }
    for (TWideEntry& e : next) {
      if (e.known || e.length == 0) continue;
      if (e.sides > 2) {
        manySides(u, e);
        continue;
      }
      e.curvature = twoSideCurvature(nx, ny, nz, k, e);
      e.witness = -1;
      if (e.curvature > 0)
        for (uint32_t i = 0; i < k; ++i)
          if (sideMinimum(face_[size_t(ui.faces()[i])].n, e) == e.curvature) {
            e.witness = ui.faces()[i];
            break;
          }
      e.known = true;
    }
  }

  // The largest, over u's faces (normals in nx, ny, nz), of the smallest term with the entry's
  // at most two sides, starting from 0. Pairs of faces at a time in the arithmetic of
  // progMeshCurvatureTerm: ((x x' + y y') + z z'), then (1 - dot) / 2.
  double twoSideCurvature(const double* nx, const double* ny, const double* nz, uint32_t k,
                          const TWideEntry& e) const {
    double curvature = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    if (e.sides == 2) {
      const TVertex& a = face_[size_t(e.side[0])].n;
      const TVertex& b = face_[size_t(e.side[1])].n;
      const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
      const __m128d ax = _mm_set1_pd(a.x), ay = _mm_set1_pd(a.y), az = _mm_set1_pd(a.z);
      const __m128d bx = _mm_set1_pd(b.x), by = _mm_set1_pd(b.y), bz = _mm_set1_pd(b.z);
      __m128d most = _mm_setzero_pd();
      for (; i + 2 <= k; i += 2) {
        const __m128d x = _mm_loadu_pd(nx + i), y = _mm_loadu_pd(ny + i), z = _mm_loadu_pd(nz + i);
        const __m128d da =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, ax), _mm_mul_pd(y, ay)), _mm_mul_pd(z, az));
        const __m128d db =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, bx), _mm_mul_pd(y, by)), _mm_mul_pd(z, bz));
        const __m128d ta = _mm_mul_pd(_mm_sub_pd(one, da), half);
        const __m128d tb = _mm_mul_pd(_mm_sub_pd(one, db), half);
        most = _mm_max_pd(_mm_min_pd(tb, _mm_min_pd(ta, one)), most);
      }
      curvature = horizontalMax(most);
    }
#endif
    for (; i < k; ++i) {
      const double g = sideMinimum(TVertex{float(nx[i]), float(ny[i]), float(nz[i])}, e);
      if (g > curvature) curvature = g;
    }
    return curvature;
  }

  // An entry with more than two sides, term by term; it is not kept.
  void manySides(int32_t u, TWideEntry& e) {
    const TVertexInfo& ui = info(u);
    double curvature = 0;
    for (int32_t f : ui.faces()) {
      double smallest = 1;
      for (int32_t s : ui.faces()) {
        if (!contains(face_[size_t(s)].t, e.vertex)) continue;
        const double t = progMeshCurvatureTerm(face_[size_t(f)].n, face_[size_t(s)].n);
        if (t < smallest) smallest = t;
      }
      if (smallest > curvature) curvature = smallest;
    }
    e.curvature = curvature;
    e.witness = -1;
    e.known = false;
  }

  void dropWide(int32_t u) {
    wide_.erase(u);
    hasWide_[size_t(u)] = 0;
  }

  const char* collapseAll(int64_t count) {
    CostHeap heap(info_.size());
    {
      MeshArray<uint64_t> keys;
      keys.reserve(info_.size());
      for (size_t v = 0; v < info_.size(); ++v)
        if (!locked(int32_t(v))) keys.push_back(heapKey(cost_[v], static_cast<int32_t>(v)));
      heap.build(keys);
    }
    for (int64_t done = 0; done < count; ++done) {
      if (done % kCollapseReport == 0 && !report(ReductionPhase::Collapsing, done, count)) {
        cancelled_ = true;
        return nullptr;
      }
      // Every vertex in the heap is unlocked, so the top is the choice of a scan over all
      // vertices unless nothing is left below the lock.
      if (heap.empty()) return kMsgImpossibleToReduce;
      const int32_t u = heap.top();
      heap.erase(u);
      // The next cheapest vertex is most often the one on top now: fetch its record meanwhile.
      if (!heap.empty()) prefetchInfo(heap.top());
      clock_ = static_cast<uint32_t>(done + 1);
      if (const char* error = collapse(u, heap)) return error;
    }
    if (!report(ReductionPhase::Collapsing, count, count)) cancelled_ = true;
    return nullptr;
  }

  const char* collapse(int32_t u, CostHeap& heap) {
    TVertexInfo& ui = info(u);
    const int32_t v = target_[size_t(u)];
    cost(u) = kCostLock;
    if (!hasWide_.empty() && hasWide_[size_t(u)]) dropWide(u);
    if (v < 0) return nullptr; // a vertex without neighbours just leaves
    const bool stamp = !faceStamp_.empty();
    // The collapse and the new costs touch records all over the mesh: ask for them all at once.
    for (const int32_t nb : ui.neighbors()) {
      prefetchInfo(nb);
      __builtin_prefetch(&pos_[size_t(nb)]);
      heap.prefetchPlace(nb);
    }
    for (int32_t f : ui.faces()) prefetchFace(f);
    // u is locked now, so its own lists stay as they are while the faces are walked.
    for (int32_t f : ui.faces()) {
      TTriangle& t = face_[size_t(f)].t;
      if (stamp) faceStamp_[size_t(f)] = clock_;
      if (contains(t, v)) {
        if (eliminated_[size_t(f)]) return kMsgFaceAlreadyEliminated;
        eliminated_[size_t(f)] = 1;
        ++eliminatedCount_;
        for (int i = 0; i < 3; ++i) {
          if (locked(t.v[i])) continue;
          TVertexInfo& ci = info(t.v[i]);
          ci.removeFace(f, pool_);
          for (int j = 0; j < 3; ++j)
            if (j != i && t.v[j] != t.v[i]) ci.lowerNeighbor(t.v[j], pool_);
        }
        continue;
      }
      int at = -1;
      for (int i = 0; i < 3 && at < 0; ++i)
        if (t.v[i] == u) at = i;
      if (at < 0) return kMsgInternalError;
      t.v[at] = v;
      TVertexInfo& vi = info(v);
      vi.pushFace(f, pool_);
      for (int j = 0; j < 3; ++j)
        if (j != at) addNeighbor(vi, v, t.v[j]);
      for (int j = 0; j < 3; ++j) {
        const int32_t c = t.v[j];
        if (j == at || c == v || locked(c)) continue;
        TVertexInfo& ci = info(c);
        ci.lowerNeighbor(u, pool_);
        addNeighbor(ci, c, v);
      }
      updateNormal(size_t(f));
    }
    for (const int32_t nb : ui.neighbors()) {
      if (locked(nb)) continue;
      const TVertexInfo& ni = info(nb);
      for (int32_t f : ni.faces()) prefetchFace(f);
      for (const int32_t w : ni.neighbors()) __builtin_prefetch(&pos_[size_t(w)]);
      heap.prefetchKey(nb);
    }
    // The next collapse most often takes the vertex on top now, whose record has arrived
    // meanwhile: ask for the records it will walk first while these costs are computed.
    if (!heap.empty()) {
      const TVertexInfo& next = info(heap.top());
      for (const int32_t nb : next.neighbors()) prefetchInfo(nb);
      for (int32_t f : next.faces()) prefetchFace(f);
    }
    for (const int32_t nb : ui.neighbors()) {
      if (locked(nb)) continue;
      const float before = cost(nb);
      computeCost(nb);
      const float after = cost(nb);
      if (costLocked(after))
        heap.erase(nb);
      else if (std::bit_cast<uint32_t>(after) != std::bit_cast<uint32_t>(before))
        heap.set(nb, after);
    }
    return nullptr;
  }

  void prefetchInfo(int32_t v) const {
    __builtin_prefetch(&info_[size_t(v)]);
    __builtin_prefetch(&cost_[size_t(v)]);
  }
  void prefetchFace(int32_t f) const {
    const char* at = reinterpret_cast<const char*>(&face_[size_t(f)]);
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(TFace) - 1);
    __builtin_prefetch(&eliminated_[size_t(f)]);
  }

  const TVertice& pos_;
  // The input's triangles, corners renamed as vertices collapse, each with its normal: the cost
  // of a vertex reads both for every face of it, from one place.
  FreshArray<TFace> face_;
  const ReductionProgress& progress_;
  SpillPool pool_; // declared before info_, whose records point into it
  FreshArray<TVertexInfo> info_;
  FreshArray<float> cost_;
  FreshArray<int32_t> target_;
  FreshArray<uint8_t> eliminated_;
  int64_t eliminatedCount_ = 0;
  bool cancelled_ = false;

  // Caches of the wide vertices (see computeCostWide), made when the first one is computed.
  std::unordered_map<int32_t, TWideCache> wide_;
  std::vector<uint8_t> hasWide_;    // per vertex: has an entry in wide_
  std::vector<uint32_t> faceStamp_; // per face: the last collapse that changed it
  std::vector<int32_t> slot_;       // per vertex, -1 between computations: its entry there
  uint32_t clock_ = 0;              // the collapse under way, from 1
  bool checkFailed_ = false;
  std::vector<TWideEntry> wideScratch_;
  std::vector<int32_t> changedScratch_;
  std::vector<double> normalScratch_;
};

} // namespace

const char* reductionPhaseText(ReductionPhase phase) {
  switch (phase) {
  case ReductionPhase::ComputingNeighbors:
    return "Computing Neighbor...";
  case ReductionPhase::ProcessingBorders:
  case ReductionPhase::ComputingCosts:
    return "Processing borders...";
  case ReductionPhase::Collapsing:
  case ReductionPhase::Output:
    break;
  }
  return "Processing reduction...";
}

TVertex progMeshFaceNormal(const TVertex& p0, const TVertex& p1, const TVertex& p2) {
  const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
  const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
  const TVertex cross{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
  const float s = cross.x * cross.x + cross.y * cross.y + cross.z * cross.z;
  const int32_t one = std::bit_cast<int32_t>(1.0f);
  const float length = std::bit_cast<float>(((std::bit_cast<int32_t>(s) - one) >> 1) + one);
  if (length == 0) return cross;
  return {cross.x / length, cross.y / length, cross.z / length};
}

double progMeshCurvatureTerm(const TVertex& a, const TVertex& b) {
  const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  return (1 - dot) / 2;
}

double progMeshEdgeLength(const TVertex& a, const TVertex& b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float progMeshCost(double length, double curvature) {
  const float cost = static_cast<float>(length * curvature);
  if (std::isnan(cost)) return std::numeric_limits<float>::infinity();
  return cost == 0 ? 0.0f : cost;
}

ProgMeshResult progMeshReduce(const TVertice& positions, const TTriangles& triangles,
                              int64_t collapseCount, const ReductionProgress& progress) {
  Reducer reducer(positions, triangles, progress);
  return reducer.run(collapseCount);
}

ProgMeshResult progMeshReduceChecked(const TVertice& positions, const TTriangles& triangles,
                                     int64_t collapseCount) {
  const ReductionProgress none; // the reducer keeps a reference: it must outlive the run
  Reducer reducer(positions, triangles, none);
  reducer.check_ = true;
  return reducer.run(collapseCount);
}

} // namespace kerovan
