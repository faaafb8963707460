#include "topology/unsubdivide.h"

#include <algorithm>
#include <atomic>
#include <new>

#include <tbb/parallel_for.h>

#include "io/snapshot.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {

constexpr size_t kGrain = 16384;

template <typename Array> void compact(Array& a, const MeshArray<uint32_t>& newIndex, size_t kept) {
  const size_t n = std::min(a.size(), newIndex.size());
  for (size_t i = 0; i < n; ++i)
    if (newIndex[i] != UINT32_MAX) a[newIndex[i]] = a[i];
  a.resize(kept);
}

// The four corners of quad j of a face list.
struct Quad {
  uint32_t c[4];
};
Quad quadAt(const uint32_t* f, size_t j) {
  const uint32_t* q = f + 6 * j;
  return {{q[0], q[1], q[2], q[5]}};
}

} // namespace

int32_t RemoveVertexUnused(TGeosphera& r, std::vector<Message>* messages) {
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  const size_t count =
      std::min<size_t>(static_cast<size_t>(std::max(r.IndexCount, 0)), r.Faces.size());
  uint32_t* f = r.Faces.data();
  for (size_t i = 0; i < count; ++i)
    if (f[i] >= n) {
      if (messages) messages->push_back({MessageKind::Warning, kMsgRemoveVertexUnused});
      return 0;
    }

  MeshArray<uint8_t> used(n, 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i)
      std::atomic_ref<uint8_t>(used[f[i]]).store(1, std::memory_order_relaxed);
  });
  MeshArray<uint32_t> newIndex(n);
  uint32_t kept = 0;
  for (size_t v = 0; v < n; ++v) newIndex[v] = used[v] ? kept++ : UINT32_MAX;
  const int32_t removed = static_cast<int32_t>(n - kept);
  if (removed == 0) return 0;

  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i) f[i] = newIndex[f[i]];
  });
  compact(r.Vertices, newIndex, kept);
  compact(r.Normals, newIndex, kept);
  compact(r.Colors, newIndex, kept);
  compact(r.UV, newIndex, kept);
  compact(r.VertexState, newIndex, kept);
  r.VertexCount = static_cast<int32_t>(kept);
  r.RestVertices = r.Vertices;
  r.StateSpare.resize(size_t(kept) + 1);
  buildQuadList(r);
  cornerWidth(r);
  return removed;
}

bool hasSubdivideLayout(const TGeosphera& r) {
  const bool quads = r.FaceKind == kQuadMesh;
  const size_t group = quads ? 24 : 12;
  const size_t count = static_cast<size_t>(std::max(r.IndexCount, 0));
  if (count == 0 || count % group != 0 || r.Faces.size() < count) return false;
  const uint32_t* f = r.Faces.data();
  uint32_t maxCoarse = 0, minNew = UINT32_MAX;
  for (size_t k = 0; k < count / group; ++k) {
    if (!quads) {
      const uint32_t* t = f + 12 * k;
      // (a, ab, ca) (b, bc, ab) (c, ca, bc) (ab, bc, ca)
      const uint32_t ab = t[1], ca = t[2], bc = t[4];
      if (t[5] != ab || t[7] != ca || t[8] != bc || t[9] != ab || t[10] != bc || t[11] != ca)
        return false;
      maxCoarse = std::max({maxCoarse, t[0], t[3], t[6]});
      minNew = std::min({minNew, ab, bc, ca});
    } else {
      // Each quad stored as (q0, q1, q2) (q0, q2, q3).
      for (size_t j = 0; j < 4; ++j) {
        const uint32_t* q = f + 24 * k + 6 * j;
        if (q[3] != q[0] || q[4] != q[2]) return false;
      }
      const Quad q0 = quadAt(f, 4 * k), q1 = quadAt(f, 4 * k + 1), q2 = quadAt(f, 4 * k + 2),
                 q3 = quadAt(f, 4 * k + 3);
      // (A, mAB, M, mDA) (mAB, B, mBC, M) (M, mBC, C, mCD) (mDA, M, mCD, D)
      const uint32_t mAB = q0.c[1], m = q0.c[2], mDA = q0.c[3], mBC = q1.c[2], mCD = q2.c[3];
      if (q1.c[0] != mAB || q1.c[3] != m || q2.c[0] != m || q2.c[1] != mBC || q3.c[0] != mDA ||
          q3.c[1] != m || q3.c[2] != mCD)
        return false;
      maxCoarse = std::max({maxCoarse, q0.c[0], q1.c[1], q2.c[2], q3.c[3]});
      minNew = std::min({minNew, mAB, m, mDA, mBC, mCD});
    }
  }
  return maxCoarse < minNew;
}

int32_t coarsenRecord(TGeosphera& r, const LevelOptions& options) {
  const bool quads = r.FaceKind == kQuadMesh;
  const size_t coarse = static_cast<size_t>(r.IndexCount) / (quads ? 24 : 12);
  Tfaces out(coarse * (quads ? 6 : 3));
  const uint32_t* f = r.Faces.data();
  for (size_t k = 0; k < coarse; ++k) {
    if (!quads) {
      out[3 * k] = f[12 * k], out[3 * k + 1] = f[12 * k + 3], out[3 * k + 2] = f[12 * k + 6];
    } else {
      const uint32_t a = quadAt(f, 4 * k).c[0], b = quadAt(f, 4 * k + 1).c[1],
                     c = quadAt(f, 4 * k + 2).c[2], d = quadAt(f, 4 * k + 3).c[3];
      uint32_t* o = out.data() + 6 * k;
      o[0] = a, o[1] = b, o[2] = c, o[3] = a, o[4] = c, o[5] = d;
    }
  }
  r.Faces = std::move(out);
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  RemoveVertexUnused(r);
  const int32_t width = cornerWidth(r);
  ApplyUVMapping(r, options.mappingKind, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 1, 1);
  r.RestVertices = r.Vertices;
  buildCornerTable(r, width);
  r.StateSpare.resize(static_cast<size_t>(r.VertexCount) + 1);
  buildQuadList(r);
  allNormals(r);
  return width;
}

bool coarsenLevel(Scene& scene, UndoStore* store, const LevelOptions& options, LevelResult& result,
                  const char* failureText) {
  TGeosphera& r = scene.current();
  if (!levelInputUsable(r) || !hasSubdivideLayout(r)) {
    result.messages.push_back({MessageKind::Warning, failureText});
    return false;
  }
  if (r.FaceKind != kQuadMesh && store) result.snapshotTaken = store->takeSnapshot(scene);
  try {
    scene.CornerWidth = coarsenRecord(r, options);
  } catch (const std::bad_alloc&) {
    result.messages.push_back({MessageKind::Warning, failureText});
    return false;
  }
  result.changed = true;
  return true;
}

LevelResult SpeedUnsubdivideClick(Scene& scene, UndoStore* store, const LevelOptions& options) {
  LevelResult result;
  TGeosphera& r = scene.current();
  result.level = r.Level;
  if (r.Level < 1) {
    result.messages.push_back({MessageKind::Warning, kMsgLevelBelowLoad});
    return result;
  }
  if (options.placingObject || options.switchingObject) return result;
  scene.FootprintList.clear();
  trimMemory();
  if (ChangeLevel(scene, store, true, options, result)) {
    --r.Level;
    r.LevelVertexCounts.resize(static_cast<size_t>(r.Level));
  }
  trimMemory();
  result.level = r.Level;
  return result;
}

LevelResult RebuildSubdivision1Click(Scene& scene, UndoStore* store, const LevelOptions& options,
                                     const ConfirmFn& confirm) {
  LevelResult result;
  TGeosphera& r = scene.current();
  result.level = r.Level;
  if (!confirm || !confirm({MessageKind::Warning, kMsgRebuildConfirm})) return result;
  if (options.placingObject || options.switchingObject) return result;
  scene.FootprintList.clear();
  trimMemory();
  if (coarsenLevel(scene, store, options, result, kMsgRebuildFailed)) {
    r.Level = 0;
    r.LevelVertexCounts.clear();
    result.messages.push_back({MessageKind::Information, kMsgRebuildSucceeded});
  }
  trimMemory();
  result.level = r.Level;
  return result;
}

} // namespace kerovan
