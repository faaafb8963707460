// Meshes of implicit solids that are symmetric across z = 0: the half z >= 0 is polygonized with
// marching cubes, welded, made even by isotropic remeshing (split, collapse, flip, tangential
// relaxation, projection back onto the surface) with its border held on the plane z = 0, and
// mirrored. The two halves share the border vertices exactly, so the result is closed and
// exactly symmetric.
#pragma once

#include <cstddef>
#include <vector>

#include "implicit.h"
#include "shapes.h"

namespace kerovan::assets {

struct MeshBox {
  P3 lo, hi; // lo.z is ignored: the half z >= 0 is meshed
};

// A ball (on the side z >= 0) meshed finer: inside `radius` the target edge is `scale` times the
// figure's, and it returns to the figure's over another `radius` outside. Small parts such as
// fingers, toes and eyelids need it to keep their shape and their gaps.
struct Detail {
  P3 centre;
  double radius = 0;
  double scale = 1;
};

// `cell` is the marching-cubes grid spacing, `edge` the target edge length. The grid decides the
// topology (the remeshing keeps it), so `cell` must resolve the narrowest gap of the solid.
Mesh meshSolid(const Solid& solid, const MeshBox& box, double cell, double edge, int iterations,
               const std::vector<Detail>& details = {});

struct MeshQuality {
  size_t vertices = 0;
  double minAngleDegrees = 0;
  double longestOverMedian = 0, medianOverShortest = 0;
  bool closedManifold = false;
};
MeshQuality measureMesh(const Mesh& mesh);

} // namespace kerovan::assets
