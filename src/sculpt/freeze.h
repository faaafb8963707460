// Freeze mask and selection painting: both paint VertexState 2, which every shaping brush skips.
//
// Mask operations by shape work on a flag per vertex (1 frozen, 0 not), read from the states
// with frozenFlags() and written back with applyFrozenFlags(), so that a caller can compare the
// result with the mask before it (and take an undo snapshot only for a real change).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/camera.h"
#include "scene/types.h"
#include "sculpt/stroke.h"

namespace kerovan {

// Marks every footprint vertex within the radius of the centre's (or the mirror centre's) rest
// position as frozen, whatever its state, and lists it in `touched` once per half that took it.
void paintFrozenStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                     std::vector<int32_t>& touched);

// Every vertex's state to 0.
void clearVertexStates(TGeosphera& mesh);

// Free and touched vertices become frozen, frozen ones free.
void invertFreeze(TGeosphera& mesh);

// The one-ring of every vertex: the distinct vertices it shares an edge with, in ascending order,
// as offsets (VertexCount + 1 entries) into one flat list. Faces with an index outside the mesh
// are skipped; a vertex no face uses has an empty ring. Cost: O(IndexCount log valence).
struct VertexRings {
  std::vector<uint32_t> offsets;
  std::vector<int32_t> neighbours;
  std::span<const int32_t> ring(size_t v) const {
    return {neighbours.data() + offsets[v], neighbours.data() + offsets[v + 1]};
  }
  size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
};
VertexRings vertexRings(const TGeosphera& mesh);

// One flag per vertex (VertexCount entries): 1 where the state is frozen.
std::vector<uint8_t> frozenFlags(const TGeosphera& mesh);
// Writes `flags` into the states: flagged vertices become frozen, frozen ones that are no longer
// flagged become free, the others keep their state. True when any state changed.
bool applyFrozenFlags(TGeosphera& mesh, const std::vector<uint8_t>& flags);

// Concavity of every vertex: how far the centroid of its one-ring lies above it along its normal
// (the area-weighted normal of its faces), divided by the ring's mean edge length. Positive in a
// dip or a crease, 0 on a plane, negative on a bump; 0 for a vertex without a ring or a normal.
// The measure does not depend on the mesh's scale.
std::vector<float> vertexConcavity(const TGeosphera& mesh, const VertexRings& rings);
// The concavity above which "Mask Cavity" freezes at `strength` 1..100 (clamped): 100 freezes every
// concave vertex, 1 only the deepest creases.
float cavityThreshold(int strength);
// Adds to `flags` every vertex whose concavity exceeds cavityThreshold(strength).
void maskCavity(const TGeosphera& mesh, const VertexRings& rings, int strength,
                std::vector<uint8_t>& flags);

// One ring at a time. Grow: a vertex next to a frozen one freezes. Shrink: a frozen vertex next to
// a free one is freed. Smooth: each vertex takes the majority of itself and its ring (a tie keeps
// it), which removes lone specks and pinholes and rounds the outline. Sharpen: shrink, then grow
// (an opening): strands and fringes thinner than two rings go, the outline of a solid region
// stays where it is. Vertices without a ring keep their flag.
void growMask(const VertexRings& rings, std::vector<uint8_t>& flags);
void shrinkMask(const VertexRings& rings, std::vector<uint8_t>& flags);
void smoothMask(const VertexRings& rings, std::vector<uint8_t>& flags);
void sharpenMask(const VertexRings& rings, std::vector<uint8_t>& flags);

// A closed outline in viewport pixels (x from the left, y from the top); the last point joins the
// first. Inside is the even-odd rule, so a self-crossing outline leaves its doubled loops out.
struct LassoPoint {
  float x, y;
};
bool insideOutline(std::span<const LassoPoint> outline, float x, float y);
// Sets (or, with `unfreeze`, clears) the flag of every vertex whose projection with `frame` falls
// inside the outline, seen or hidden; with `symmetry` also of every vertex whose mirror image in
// the plane z = 0 falls inside. Fewer than three points select nothing.
void maskLasso(const TGeosphera& mesh, const FrameMatrices& frame,
               std::span<const LassoPoint> outline, bool symmetry, bool unfreeze,
               std::vector<uint8_t>& flags);

} // namespace kerovan
