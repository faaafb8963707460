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

// Index offsets of the corners c0 ... c7 of a cube.
constexpr int32_t kCornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                         {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

// What the slab walk reads of a FieldGrid.
struct GridSource {
  const FieldGrid& grid;
  int32_t nx() const { return grid.nx; }
  int32_t ny() const { return grid.ny; }
  int32_t nz() const { return grid.nz; }
  float value(int32_t i, int32_t j, int32_t k) const { return grid.at(i, j, k).value; }
  TGridPoint point(int32_t i, int32_t j, int32_t k) const { return grid.at(i, j, k); }
};

// ... and of FieldSamples: the same points, rebuilt from the indices.
struct SampleSource {
  const FieldSamples& samples;
  int32_t nx() const { return samples.nx; }
  int32_t ny() const { return samples.ny; }
  int32_t nz() const { return samples.nz; }
  float value(int32_t i, int32_t j, int32_t k) const { return samples.value(i, j, k); }
  TGridPoint point(int32_t i, int32_t j, int32_t k) const { return samples.point(i, j, k); }
};

// The triangles of the cubes (i, j, k) of one slab i, in the order j, then k.
template <typename Source>
void polygonizeSlab(const Source& source, int32_t i, float threshold, std::vector<TGLCoord>& out) {
  TGLCoord edgePoint[12];
  TGridPoint corner[8];
  for (int32_t j = 0; j + 1 < source.ny(); ++j)
    for (int32_t k = 0; k + 1 < source.nz(); ++k) {
      int index = 0;
      for (int b = 0; b < 8; ++b)
        if (source.value(i + kCornerOffset[b][0], j + kCornerOffset[b][1],
                         k + kCornerOffset[b][2]) < threshold)
          index |= 1 << b;
      const uint16_t mask = kEdgeTable[static_cast<size_t>(index)];
      if (mask == 0) continue;
      for (int b = 0; b < 8; ++b)
        corner[b] =
            source.point(i + kCornerOffset[b][0], j + kCornerOffset[b][1], k + kCornerOffset[b][2]);
      for (int e = 0; e < 12; ++e)
        if (mask & (1 << e))
          edgePoint[e] =
              interpolateEdge(corner[kEdgeCorners[e][0]], corner[kEdgeCorners[e][1]], threshold);
      const int8_t* row = kTriangleTable[index];
      for (int t = 0; row[t] != -1; t += 3)
        out.insert(out.end(), {edgePoint[row[t]], edgePoint[row[t + 1]], edgePoint[row[t + 2]]});
    }
}

template <typename Source, typename Soup>
size_t polygonizeInto(const Source& source, float threshold, Soup& soup) {
  if (source.nx() < 2 || source.ny() < 2 || source.nz() < 2) return 0;
  std::vector<std::vector<TGLCoord>> slabs(static_cast<size_t>(source.nx() - 1));
  tbb::parallel_for(int32_t(0), source.nx() - 1, [&](int32_t i) {
    polygonizeSlab(source, i, threshold, slabs[static_cast<size_t>(i)]);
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
  return polygonizeInto(GridSource{grid}, threshold, soup);
}

size_t polygonize(const FieldGrid& grid, float threshold, Tvertices& soup) {
  return polygonizeInto(GridSource{grid}, threshold, soup);
}

size_t polygonize(const FieldSamples& samples, float threshold, Tvertices& soup) {
  return polygonizeInto(SampleSource{samples}, threshold, soup);
}

} // namespace kerovan
