// Subdivision levels: one "Subdivide" splits every face of the current object into four and
// smooths the result, refining the record in place.
//
// There is no stored coarser mesh. The coarser levels stay recoverable (unsubdivide.h) because the
// split keeps two orders:
//  - the vertices of the coarse mesh keep their indices 0 .. n-1; the new vertices follow, numbered
//    in the order their edges are first met while the faces are walked in index order;
//  - the four children of coarse face k are faces 4k .. 4k+3 with a fixed corner layout:
//      triangle (a, b, c):  (a, m_ab, m_ca) (b, m_bc, m_ab) (c, m_ca, m_bc) (m_ab, m_bc, m_ca)
//      quad (A, B, C, D):   (A, m_AB, M, m_DA) (m_AB, B, m_BC, M) (M, m_BC, C, m_CD) (m_DA, M,
//      m_CD, D)
//    where m_xy is the vertex on edge x-y and M the quad's centre, made on the diagonal A-C (so it
//    is the midpoint of A and C); each quad is stored as the triangles (q0, q1, q2) (q0, q2, q3).
//
// Smoothing is the averaging form of the two schemes (Stam and Loop, "Quad/triangle subdivision",
// 2003; Zorin and Schroeder's averaging formulation): linear split, then every vertex moves towards
// the mean of per-face points. Loop: a triangle (v, u, w) gives v the point 0.25 v + 0.375 u +
// 0.375 w; a vertex of valence n moves to p + w(n) (avg - p) with
// w(n) = 1.67 - 2.67 (0.375 + 0.25 cos(2 pi / n))^2 in single precision (w(6) = 1 exactly).
// Catmull-Clark: a quad gives each corner its centroid; p + (4 / n) (avg - p).
// Open borders use the same interior rules with the faces present (Loop), except that quad-mesh
// vertices with one or two quads keep their linear position (the interior rule would throw them 4
// or 2 times past their average).
//
// Results are identical whatever runs in parallel: every per-vertex sum is formed in face order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scene/types.h"
#include "texture/uv_mapping.h"

namespace kerovan {

class UndoStore;

inline constexpr const char* kMsgLevelBelowLoad = "Level can not be less than the load mesh!!234";
inline constexpr const char* kMsgLevelChangeFailed =
    "Level can not be less than the load mesh!!235";

// Settings of the window that a level change reads.
struct LevelOptions {
  int32_t mappingKind = kMappingCylindrical; // the new level's UVs: this kind about the y axis
  bool subtractBrush = false;                // quad meshes are split without smoothing
  bool placingObject = false;                // an added object is being placed with the mouse
  bool switchingObject = false;              // the object list is switching the current object
  // Called on the calling thread after each step of a refinement (step 1 .. steps), so the window
  // can show that it is working and repaint; it cannot cancel.
  std::function<void(int step, int steps)> progress;
};

// What a command hands back to the window: the message boxes to show in order, and the level for
// the "Level:" label. The caller sets its mapping-axis setting to y after a level change
// (`changed`), since the new UVs were made about y.
struct LevelResult {
  bool changed = false; // the record was replaced
  bool snapshotTaken = false;
  int32_t level = 0;
  std::vector<Message> messages;
};

// --- Record steps (no scene, no snapshot). Each expects a consistent record of its face kind.

// True when the record can go through a level change: faces of whole polygons of its kind, every
// index below VertexCount, positions and colours for every vertex. Other per-vertex arrays are
// resized by the operations.
bool levelInputUsable(const TGeosphera& record);

// Splits every face into four (layouts above) with linear positions: new vertices at the midpoint
// of their edge, colours the mean of its two ends (alpha included). Resizes the per-vertex arrays,
// resets VertexState to 0, rebuilds Quads. Returns the number of new vertices.
// The new vertices are numbered through an edge map with one insertion per distinct vertex pair:
// linear in the face count whatever the valences. The record changes only once everything is
// built: when an allocation fails (std::bad_alloc, std::length_error) it is left as it was.
int32_t splitMesh(TGeosphera& record);

// Smoothing of a split mesh in place. The record's corner table must be current (the Loop pass
// gathers each vertex's triangles from it).
void loopSmoothing(TGeosphera& record);
void catmullClarkSmoothing(TGeosphera& record);
// The same with the vertices in `threads` ranges (at least 1), each scanning every face: for a
// caller that keeps threads busy beside it. The result does not depend on the count.
void catmullClarkSmoothing(TGeosphera& record, size_t threads);

// Vertices no face uses dropped, split, smoothing (unless a quad mesh while `subtractBrush`),
// corner width, corner table, UVs, rest positions, StateSpare and normals: the whole refined
// record. Returns the new corner width. Built beside the record and swapped in at the end, so a
// failed allocation leaves the record as it was (the exception reaches the caller).
int32_t refineRecord(TGeosphera& record, const LevelOptions& options);

// --- Commands over the scene's current object.

// The shared worker of both directions: refines the current object, or with `coarsen` takes it one
// level down (unsubdivide.h). Triangle meshes below 20,000,000 indices are snapshotted first
// through `store` (may be null). A refusal or failure leaves the mesh as it was and reports
// kMsgLevelChangeFailed; so does running out of memory (std::bad_alloc) part-way, which leaves
// the record as it was. Does not touch Level or LevelVertexCounts.
bool ChangeLevel(Scene& scene, UndoStore* store, bool coarsen, const LevelOptions& options,
                 LevelResult& result);

// The "Subdivide" command: nothing while an object is being placed or switched; otherwise refines
// and, when that succeeded, records the vertex count of the level left in LevelVertexCounts (the
// vertices faces use: unused ones are dropped before the split) and raises Level. The record,
// Level and LevelVertexCounts included, changes all at once or not at all.
LevelResult SpeedSubdivideClick(Scene& scene, UndoStore* store, const LevelOptions& options);

} // namespace kerovan
