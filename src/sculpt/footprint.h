// The brush footprint: the vertices within the brush radius of the surface point under the
// cursor, and of its mirror image in the plane z = 0, found through the screen grid.
//
// The gather scans a window of 2R x 2R cells (R = round(BrushRadiusPixels)) around each rounded
// hit pixel; the distance test in model units decides. The direct side uses the fast distance,
// the mirror side the exact one. It never walks the whole mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "render/camera.h"
#include "scene/types.h"
#include "sculpt/screen_grid.h"

namespace kerovan {

// The surface point under the cursor, its mirror image and their projections.
struct THitState {
  TGLCoord HitPoint, MirrorHitPoint;
  ScreenPoint HitScreen{0, 0, 0}, MirrorHitScreen{0, 0, 0};
};

// Mirrors `hit` in z = 0 and projects both points with `frame`.
THitState makeHitState(const TGLCoord& hit, const FrameMatrices& frame);

struct TFootprint {
  std::vector<int32_t> FootprintList;
  int32_t NearestVertex = -1;
  int32_t MirrorNearestVertex = -1;
  TGLCoord AverageNormal, AveragePosition;
  TGLCoord MirrorAverageNormal, MirrorAveragePosition;
  int32_t DirectHitCount = 0, MirrorHitCount = 0;
  int32_t SelectedCount = 0;
  int32_t CandidateCount = 0; // grid entries met in the scanned windows
};

struct TGatherInput {
  TGLCoord HitPoint, MirrorHitPoint;
  bool Symmetry = true;
  float BrushRadius = 0.4f;
  float BrushRadiusPixels = 24.0f;
  int32_t HitX = 0, HitY = 0;       // rounded hit pixel, y from the top
  int32_t MirrorX = 0, MirrorY = 0; // rounded mirror pixel
};

// Collects the footprint into `out` (list in gather order, sums in the accumulators). Returns
// NearestVertex, or -1 when no candidate lies in the windows (the list is then empty).
int32_t GatherFootprint(const TGatherInput& in, const TGeosphera& mesh, const ScreenGrid& grid,
                        TFootprint& out);

// Turns the sums into means, sorts the list and drops repeats (a vertex found on both sides is
// listed once). For brush gathers with at least one candidate, before the brush runs.
void finaliseFootprint(TFootprint& footprint);

} // namespace kerovan
