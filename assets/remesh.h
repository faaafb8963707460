// Meshes of implicit solids that are symmetric across z = 0: the half z >= 0 is polygonized with
// marching cubes, welded, made even by isotropic remeshing (split, collapse, flip, tangential
// relaxation, projection back onto the surface) with its border held on the plane z = 0, and
// mirrored. The two halves share the border vertices exactly, so the result is closed and
// exactly symmetric.
#pragma once

#include <cstddef>

#include "implicit.h"
#include "shapes.h"

namespace kerovan::assets {

struct MeshBox {
  P3 lo, hi; // lo.z is ignored: the half z >= 0 is meshed
};

// `cell` is the marching-cubes grid spacing, `edge` the target edge length.
Mesh meshSolid(const Solid& solid, const MeshBox& box, double cell, double edge, int iterations);

struct MeshQuality {
  size_t vertices = 0;
  double minAngleDegrees = 0;
  double longestOverMedian = 0, medianOverShortest = 0;
  bool closedManifold = false;
};
MeshQuality measureMesh(const Mesh& mesh);

} // namespace kerovan::assets
