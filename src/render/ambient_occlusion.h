// Ambient-occlusion bake: every vertex is a small oriented disc (a TDisco in `Elements`) that
// shades the discs in front of it; the light a vertex still receives scales its colour.
//
// The bake runs in phases so the editor can drive it in chunks from the user-interface thread
// (progress bar, "Cancel" between chunks):
//   aoBuildElements                         one disc per vertex
//   aoAccumulateAreas over triangle ranges  a third of each triangle's area to each corner
//   AoOcclusion::compute over vertex ranges the accessibility of each receiver
//   aoDarken over vertex ranges             colours scaled by the accessibility
// bakeAmbientOcclusion runs all four on every object of a scene, each object on its own.
//
// Arithmetic is single precision throughout, as the float fields it fills; see the .cpp for the
// exact expressions. The gridded receiver pass gives the same bits as the pairwise loop of
// aoReceiversReference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/types.h"

namespace kerovan {

// Elements := VertexCount discs: Position and Normal from the vertex (a missing entry reads as
// (0,0,0)), Area 0, Accessibility 0, Weight 1; ElementsTopology := the mesh's fingerprint.
void aoBuildElements(TGeosphera& m);

// A fingerprint of the mesh's vertex count and triangles. aoBuildElements records it with the
// discs; when the mesh no longer has it (subdivided, reduced, replaced), the discs describe
// vertices that are not there any more and their occlusion is not to be shown.
uint64_t aoTopologyFingerprint(const TGeosphera& m);
// Elements were built for the mesh as it is now (moved vertices aside: a stroke keeps the bake).
bool aoElementsCurrent(const TGeosphera& m);

// Number of triangles the area phase walks: IndexCount / 3, bounded by the face array.
size_t aoTriangleCount(const TGeosphera& m);

// Adds a third of the area of triangles [firstTriangle, endTriangle) to each corner's disc, in
// triangle order. The range is clamped to aoTriangleCount; a triangle with a corner outside
// Elements is skipped.
void aoAccumulateAreas(TGeosphera& m, size_t firstTriangle, size_t endTriangle);

// The receiver pass. The constructor bins the emitting discs of `m` into grids by their reach;
// compute() then visits, for each receiver, only the emitters that can reach it. The discs'
// Area, Position, Normal and Weight must not change between construction and compute (compute
// writes Accessibility only).
class AoOcclusion {
public:
  AoOcclusion(const TGeosphera& m, int32_t level);

  // Accessibility of receivers [firstReceiver, endReceiver) (clamped to Elements), in parallel.
  void compute(TGeosphera& m, size_t firstReceiver, size_t endReceiver) const;

  struct CellKey {
    int32_t x = 0, y = 0, z = 0;
    friend auto operator<=>(const CellKey&, const CellKey&) = default;
  };
  struct Grid {
    double cell = 0;                 // edge of a cell
    std::vector<CellKey> keys;       // occupied cells, ascending
    std::vector<uint32_t> starts;    // keys.size() + 1 offsets into `emitters`
    std::vector<uint32_t> emitters;  // per cell, ascending index
    std::vector<TGLCoord> positions; // of `emitters`, in the same order
    std::vector<float> reaches;      // 100 * Area of `emitters`: the squared reach
    int32_t limit[3] = {0, 0, 0};    // largest cell coordinate on each axis
  };

private:
  void gather(const TGLCoord& p, std::vector<uint32_t>& out) const;

  int32_t level_ = 0;
  double origin_[3] = {0, 0, 0};
  std::vector<Grid> grids_;         // coarse to fine
  std::vector<uint32_t> unbounded_; // emitters whose reach is not finite: candidates everywhere
};

// The receiver pass as a plain pairwise loop over every emitter; same results as AoOcclusion.
void aoReceiversReference(TGeosphera& m, int32_t level, size_t first, size_t end);

// Colors[v].rgb *= Elements[v].Accessibility for v in [first, end) (clamped); alpha unchanged.
void aoDarken(TGeosphera& m, size_t first, size_t end);

// All four phases on every object of the scene, in order; objects do not shade each other.
void bakeAmbientOcclusion(Scene& scene, int32_t level);

} // namespace kerovan
