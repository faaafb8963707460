// One level down: "UnSubdivide" undoes a Subdivide made since the mesh was loaded, "Rebuild
// Subdivision" does the same coarsening on a mesh whose levels were not made in this session (a
// subdivided mesh saved and read again) and makes the result the new base level.
//
// Nothing is stored per level: coarse face k is read back from the layout of its four children
// (subdivide.h), and the vertices the split appended are dropped. The coarse vertices keep their
// current positions, smoothing and strokes included; detail on the dropped vertices is lost.
//
// Quad meshes are coarsened by the inverse of the quad layout: coarse quad k is (first corner of
// child 4k, second of 4k+1, third of 4k+2, fourth of 4k+3). Before anything changes, the face list
// must have the layout a split produces (four children per coarse face sharing their new vertices
// as the layout says, every new vertex numbered after every coarse corner); a list without it is
// refused rather than coarsened into faces between unrelated vertices.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "scene/types.h"
#include "topology/subdivide.h"

namespace kerovan {

inline constexpr const char* kMsgRemoveVertexUnused = "Problem in RemoveVertexUnused";
inline constexpr const char* kMsgRebuildConfirm =
    "This process may cause a loss of detail in the mesh. Do You Want To Continue?";
inline constexpr const char* kMsgRebuildFailed = "Kerovan cannot rebuild subdivision level.";
inline constexpr const char* kMsgRebuildSucceeded = "Kerovan rebuild succeeded.";

// Answers a confirmation box (its text and kind); true for OK / Yes.
using ConfirmFn = std::function<bool(const Message&)>;

// Drops the vertices no face references and renumbers the faces; every per-vertex array (UV and
// VertexState too) is compacted in vertex order, RestVertices becomes the compacted positions and
// StateSpare gets VertexCount + 1 entries. Valence and Quads are rebuilt; the corner table is left
// to the caller. Returns the number removed. A face index out of range changes nothing, appends
// kMsgRemoveVertexUnused to `messages` and returns 0. A failed allocation changes nothing.
int32_t RemoveVertexUnused(TGeosphera& record, std::vector<Message>* messages = nullptr);

// The same compaction written into the scratch record `out` (its mesh fields; the corner table
// stays empty), leaving `record` alone. Returns the number removed; when that is 0 (or an index is
// out of range, reported as above) `out` is not touched.
int32_t withoutUnusedVertices(const TGeosphera& record, TGeosphera& out,
                              std::vector<Message>* messages = nullptr);

// Vertices that at least one face references (indices out of range are not counted).
int32_t usedVertexCount(const TGeosphera& record);

// True when the record's faces have the layout one split produces (face count a multiple of four,
// children sharing their new vertices, new vertices after every coarse corner).
bool hasSubdivideLayout(const TGeosphera& record);

// Coarsens a record that has the layout: faces, corner width, UVs (mapping kind about y), rest
// positions, unused vertices removed, corner table, StateSpare, quad list and normals. VertexState
// keeps the values of the surviving vertices. Returns the new corner width. Built beside the
// record and swapped in at the end: a failed allocation leaves the record as it was.
int32_t coarsenRecord(TGeosphera& record, const LevelOptions& options);

// The coarsening direction of ChangeLevel: refuses a record without the layout (appending
// `failureText`), snapshots triangle meshes below 20,000,000 indices, coarsens.
bool coarsenLevel(Scene& scene, UndoStore* store, const LevelOptions& options, LevelResult& result,
                  const char* failureText = kMsgLevelChangeFailed);

// "UnSubdivide": refused at level 0 with kMsgLevelBelowLoad; nothing while an object is being
// placed or switched; otherwise one level down, LevelVertexCounts cut to Level entries. The
// record, level included, changes all at once or (refused, out of memory) not at all.
LevelResult SpeedUnsubdivideClick(Scene& scene, UndoStore* store, const LevelOptions& options);

// "Rebuild Subdivision": asks kMsgRebuildConfirm (anything but OK stops), then coarsens whatever
// the level and makes the result level 0, reporting kMsgRebuildSucceeded or kMsgRebuildFailed. A
// refused rebuild, or one that runs out of memory, leaves the mesh and its level as they were.
LevelResult RebuildSubdivision1Click(Scene& scene, UndoStore* store, const LevelOptions& options,
                                     const ConfirmFn& confirm);
inline LevelResult SpeedRebuildClick(Scene& scene, UndoStore* store, const LevelOptions& options,
                                     const ConfirmFn& confirm) {
  return RebuildSubdivision1Click(scene, store, options, confirm);
}

} // namespace kerovan
