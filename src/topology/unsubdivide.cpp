#include "topology/unsubdivide.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include <tbb/parallel_for.h>

#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"

namespace kerovan {

namespace {

constexpr size_t kGrain = 16384;

size_t vertexCount(const TGeosphera& r) {
  return static_cast<size_t>(std::max(r.VertexCount, 0));
}

// used[v] is 1 when one of faces[0 .. count) is v; indices at or above n are ignored.
MeshArray<uint8_t> usedVertices(const uint32_t* f, size_t count, size_t n) {
  MeshArray<uint8_t> used(n, 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i)
      if (f[i] < n) std::atomic_ref<uint8_t>(used[f[i]]).store(1, std::memory_order_relaxed);
  });
  return used;
}

// The new index of every vertex the faces use, in vertex order; UINT32_MAX for the others.
struct Renumbering {
  MeshArray<uint32_t> newIndex;
  uint32_t kept = 0;
};

Renumbering renumberUsed(const uint32_t* f, size_t count, size_t n) {
  const MeshArray<uint8_t> used = usedVertices(f, count, n);
  Renumbering map;
  map.newIndex.resize(n);
  for (size_t v = 0; v < n; ++v) map.newIndex[v] = used[v] ? map.kept++ : UINT32_MAX;
  return map;
}

void renumberFaces(uint32_t* f, size_t count, const Renumbering& map) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i) f[i] = map.newIndex[f[i]];
  });
}

// The kept entries of a per-vertex array, in vertex order. An array shorter than the vertex count
// keeps, where nothing moves in, what it held there (as compacting it in place would).
template <typename Array> Array compacted(const Array& a, const Renumbering& map) {
  const size_t n = std::min(a.size(), map.newIndex.size());
  Array out = a.size() < map.newIndex.size() ? resizedCopy(a, map.kept) : Array(map.kept);
  for (size_t i = 0; i < n; ++i)
    if (map.newIndex[i] != UINT32_MAX) out[map.newIndex[i]] = a[i];
  return out;
}

// The per-vertex arrays of `src` for the kept vertices, into `out`: positions (also as rest
// positions), normals, colours, UVs, states, and StateSpare of VertexCount + 1 entries.
void compactVertexArrays(const TGeosphera& src, const Renumbering& map, TGeosphera& out) {
  out.Vertices = compacted(src.Vertices, map);
  out.Normals = compacted(src.Normals, map);
  out.Colors = compacted(src.Colors, map);
  out.UV = compacted(src.UV, map);
  out.VertexState = compacted(src.VertexState, map);
  out.VertexCount = static_cast<int32_t>(map.kept);
  out.RestVertices = out.Vertices;
  out.StateSpare = resizedCopy(src.StateSpare, size_t(map.kept) + 1);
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

int32_t usedVertexCount(const TGeosphera& r) {
  const size_t count =
      std::min<size_t>(static_cast<size_t>(std::max(r.IndexCount, 0)), r.Faces.size());
  const MeshArray<uint8_t> used = usedVertices(r.Faces.data(), count, vertexCount(r));
  return static_cast<int32_t>(std::count(used.begin(), used.end(), uint8_t(1)));
}

int32_t withoutUnusedVertices(const TGeosphera& r, TGeosphera& out,
                              std::vector<Message>* messages) {
  const size_t n = vertexCount(r);
  const size_t count =
      std::min<size_t>(static_cast<size_t>(std::max(r.IndexCount, 0)), r.Faces.size());
  const uint32_t* f = r.Faces.data();
  for (size_t i = 0; i < count; ++i)
    if (f[i] >= n) {
      if (messages) messages->push_back({MessageKind::Warning, kMsgRemoveVertexUnused});
      return 0;
    }
  const Renumbering map = renumberUsed(f, count, n);
  const int32_t removed = static_cast<int32_t>(n - map.kept);
  if (removed == 0) return 0;

  out.Faces = r.Faces;
  renumberFaces(out.Faces.data(), count, map);
  out.IndexCount = r.IndexCount;
  out.FaceKind = r.FaceKind;
  compactVertexArrays(r, map, out);
  buildQuadList(out);
  cornerWidth(out);
  return removed;
}

int32_t RemoveVertexUnused(TGeosphera& r, std::vector<Message>* messages) {
  TGeosphera out;
  const int32_t removed = withoutUnusedVertices(r, out, messages);
  if (removed == 0) return 0;
  swapMesh(r, out);
  // The corner table is not rebuilt here: the record keeps its own.
  std::swap(r.VertexCorners, out.VertexCorners);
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
  // Built in a scratch record and swapped in as the last step, so a failure on the way (out of
  // memory) leaves the record as it was.
  TGeosphera next;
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
  next.Faces = std::move(out);
  next.IndexCount = static_cast<int32_t>(next.Faces.size());
  next.FaceKind = r.FaceKind;
  // The vertices the split appended are used by no coarse face: drop them, keeping the order.
  const Renumbering map = renumberUsed(next.Faces.data(), next.Faces.size(), vertexCount(r));
  renumberFaces(next.Faces.data(), next.Faces.size(), map);
  compactVertexArrays(r, map, next);

  const int32_t width = cornerWidth(next);
  ApplyUVMapping(next, options.mappingKind, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 1, 1);
  next.RestVertices = next.Vertices;
  buildCornerTable(next, width);
  buildQuadList(next);
  allNormals(next);
  swapMesh(r, next);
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
  // The success box is made ready first: nothing may fail once the mesh has changed.
  Message succeeded{MessageKind::Information, kMsgRebuildSucceeded};
  result.messages.reserve(result.messages.size() + 1);
  if (coarsenLevel(scene, store, options, result, kMsgRebuildFailed)) {
    r.Level = 0;
    r.LevelVertexCounts.clear();
    result.messages.push_back(std::move(succeeded));
  }
  trimMemory();
  result.level = r.Level;
  return result;
}

} // namespace kerovan
