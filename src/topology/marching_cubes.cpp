// Marching cubes: W. E. Lorensen and H. E. Cline, "Marching Cubes: A High Resolution 3D Surface
// Construction Algorithm", SIGGRAPH 1987, with the widely circulated lookup tables.
#include "topology/marching_cubes.h"

#include <cmath>

#include <tbb/parallel_for.h>

namespace kerovan {

int cubeCase(const TGridCube& cube, float threshold) {
  int index = 0;
  for (int b = 0; b < 8; ++b)
    if (cube.c[b]->value < threshold) index |= 1 << b;
  return index;
}

TGLCoord interpolateEdge(const TGridPoint& p1, const TGridPoint& p2, float threshold) {
  const float f1 = p1.value, f2 = p2.value;
  if (std::fabs(threshold - f1) == 0) return {p1.x, p1.y, p1.z};
  if (std::fabs(threshold - f2) == 0) return {p2.x, p2.y, p2.z};
  if (f1 == f2) return {p1.x, p1.y, p1.z};
  // A corner on a metaball's centre has an infinite value, and the formula below would give
  // inf / inf. Its limit as f1 grows puts the vertex on the other corner; the edge walked the other
  // way round (f2 infinite) gives t = 0 and the same point.
  if (std::isinf(f1)) return {p2.x, p2.y, p2.z};
  const float t = static_cast<float>((double(threshold) - f1) / (double(f2) - f1));
  return {p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y), p1.z + t * (p2.z - p1.z)};
}

namespace {

// The triangles of the cubes (i, j, k) of one slab i, in the order j, then k.
void polygonizeSlab(const FieldGrid& grid, int32_t i, float threshold, std::vector<TGLCoord>& out) {
  TGLCoord edgePoint[12];
  for (int32_t j = 0; j + 1 < grid.ny; ++j)
    for (int32_t k = 0; k + 1 < grid.nz; ++k) {
      const TGridCube cube = grid.cube(i, j, k);
      const int index = cubeCase(cube, threshold);
      const uint16_t mask = kEdgeTable[static_cast<size_t>(index)];
      if (mask == 0) continue;
      for (int e = 0; e < 12; ++e)
        if (mask & (1 << e))
          edgePoint[e] =
              interpolateEdge(*cube.c[kEdgeCorners[e][0]], *cube.c[kEdgeCorners[e][1]], threshold);
      const int8_t* row = kTriangleTable[index];
      for (int t = 0; row[t] != -1; t += 3)
        out.insert(out.end(), {edgePoint[row[t]], edgePoint[row[t + 1]], edgePoint[row[t + 2]]});
    }
}

template <typename Soup> size_t polygonizeInto(const FieldGrid& grid, float threshold, Soup& soup) {
  if (grid.nx < 2 || grid.ny < 2 || grid.nz < 2) return 0;
  std::vector<std::vector<TGLCoord>> slabs(static_cast<size_t>(grid.nx - 1));
  tbb::parallel_for(int32_t(0), grid.nx - 1, [&](int32_t i) {
    polygonizeSlab(grid, i, threshold, slabs[static_cast<size_t>(i)]);
  });
  size_t added = 0;
  for (const std::vector<TGLCoord>& slab : slabs) added += slab.size();
  soup.reserve(soup.size() + added);
  for (std::vector<TGLCoord>& slab : slabs) {
    soup.insert(soup.end(), slab.begin(), slab.end());
    std::vector<TGLCoord>().swap(slab); // give the memory back as the soup grows
  }
  return added / 3;
}

} // namespace

size_t polygonize(const FieldGrid& grid, float threshold, std::vector<TGLCoord>& soup) {
  return polygonizeInto(grid, threshold, soup);
}

size_t polygonize(const FieldGrid& grid, float threshold, Tvertices& soup) {
  return polygonizeInto(grid, threshold, soup);
}

} // namespace kerovan
