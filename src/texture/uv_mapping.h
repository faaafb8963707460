// Texture coordinates by projection: every vertex's UV comes from its position alone, through a
// cylindrical, spherical or plane projection about one of the three axes. There is no unwrapping:
// the cylinder and the sphere have a seam where u jumps from near 1 to near 0, and nothing splits
// vertices there.
#pragma once

#include <cstdint>

#include "scene/types.h"

namespace kerovan {

// Mapping kinds ("UVW Mapping" items); 3 is read as a plane as well, anything else maps nowhere.
constexpr int32_t kMappingCylindrical = 0;
constexpr int32_t kMappingSpherical = 1;
constexpr int32_t kMappingPlane = 2;

// Projection axis, named as in the front view, whose horizontal screen axis is the model's z:
// "x" projects along z and wraps around z, "z" projects along x and wraps around x, "y" projects
// along y and wraps around y.
enum class MappingAxis { X, Y, Z };

// UV of position `p` for one mapping. With A = -p.z - c.x, B = -p.y - c.y, C = p.x - c.z (the
// centre enters crossed, as the texture tools have always used it), extents (ex, ey, ez) and
// repeats (tu, tv) for the cylinder and the sphere (1 = no tiling). The result is the signed
// fractional part of each coordinate: frac(-0.25) = -0.25. Unknown kinds give (-1, -1). Double
// precision inside; a vertex exactly at the sphere's centre gets v = 0.5 (not NaN).
TGLUV MapVertexUV(int32_t kind, MappingAxis axis, const TGLCoord& c, float ex, float ey, float ez,
                  double tu, double tv, const TGLCoord& p);

// UV[i] := MapVertexUV(..., Vertices[i]) for every vertex of `record`; `UV` is sized to the vertex
// count first. Vertices are independent, so large meshes are mapped in parallel.
void ApplyUVMapping(TGeosphera& record, int32_t kind, MappingAxis axis, const TGLCoord& c, float ex,
                    float ey, float ez, double tu, double tv);

} // namespace kerovan
