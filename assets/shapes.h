// Procedural meshes for the generated data files.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/types.h"

namespace kerovan::assets {

struct Mesh {
  std::vector<TGLCoord> vertices;
  std::vector<uint32_t> faces; // counter-clockwise seen from outside
};

// Geodesic sphere: an icosahedron split `levels` times, projected onto the sphere. Symmetric under
// every axis flip, so mirror-symmetric across z = 0. 10 * 4^levels + 2 vertices.
Mesh icosphere(int levels, float radius);

// Ring (torus) about the x (axis 0), y (1) or z (2) axis: `segments` around the ring, `sides`
// around the tube; segments * sides vertices.
Mesh torus(int axis, float radius, float tubeRadius, int segments, int sides);

// Appends b to a (indices renumbered).
void append(Mesh& a, const Mesh& b);

} // namespace kerovan::assets
