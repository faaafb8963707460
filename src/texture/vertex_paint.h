// Vertex painting: a brush step that blends a colour into the per-vertex colours under the
// footprint instead of moving vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/types.h"

namespace kerovan {

// The eight brush shapes shared by vertex and texture painting, with the brush picture of each.
inline constexpr int32_t kBrushShapeCount = 8;
inline constexpr const char* kBrushShapeFiles[kBrushShapeCount] = {
    "round.tga",  "soft.tga",  "diffuse.tga", "disform.tga",
    "stones.tga", "lines.tga", "disc.tga",    "star.tga"};

struct TVertexPaintInput {
  int32_t Centre = -1;       // NearestVertex
  int32_t MirrorCentre = -1; // MirrorNearestVertex; -1 skips the mirror half
  bool Symmetry = true;
  float Radius = 0.4f; // BrushRadius
  TRGBA PaintColor;    // r, g, b, a in 0..1
  int32_t BrushShape = 0;
};

// For each position j of `footprint` (v = footprint[j]) and each half (direct, then mirror when
// symmetry is on and a mirror centre exists): d = exact distance from RestVertices[centre] to
// Vertices[v]; when d <= Radius and v is not frozen, each of red, green, blue becomes
// (1 - a w) c + a w P with the shape's weight w (shape 0: 1; shape 1: 1 - d/R; shape 3: 1 - d/R at
// even j, 0 at odd j; other shapes paint nothing), alpha is kept, and v is appended to `touched`.
// A vertex inside both radii is blended twice.
void VertexPaintStep(TGeosphera& mesh, const std::vector<int32_t>& footprint,
                     const TVertexPaintInput& in, std::vector<int32_t>& touched);

} // namespace kerovan
