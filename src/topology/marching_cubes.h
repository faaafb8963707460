// Marching cubes over a FieldGrid (metaball.h), with the widely published edge and triangle
// tables. A corner is outside when its value is below the threshold; the case index of a cube has
// bit b set when corner b is outside.
//
// The output is a triangle soup: three fresh vertices per triangle, cubes visited in the order
// i, then j, then k, and each cube's triangles in table order. Connectivity is restored by the
// welds of weld.h. On a grid whose x and y rise and z falls with the index (the sketch grid)
// triangles are counter-clockwise seen from the outside (the low values); flipping one axis of the
// grid flips them all.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scene/types.h"
#include "topology/metaball.h"

namespace kerovan {

// Corners joined by each of the twelve edges.
inline constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Twelve-bit mask of the edges cut in each case.
extern const std::array<uint16_t, 256> kEdgeTable;
// Up to five triangles per case as edge numbers, three per triangle, ended by -1.
extern const int8_t kTriangleTable[256][16];

// Case index of a cube: bit b set when corner b's value is below the threshold.
int cubeCase(const TGridCube& cube, float threshold);

// The point where the surface crosses the edge from p1 to p2: p1 when its value equals the
// threshold exactly, else p2 when its value does, else p1 when both values are equal, else
// p1 + t (p2 - p1) with t = (threshold - f1) / (f2 - f1) rounded to single. An infinite f1 (p1 on
// a metaball's centre) takes the limit t = 1: p2.
TGLCoord interpolateEdge(const TGridPoint& p1, const TGridPoint& p2, float threshold);

// Appends the triangles of every cube of the grid to `soup` (three positions per triangle).
// Returns the number of triangles appended. Slabs of constant i are polygonized in parallel into
// lists of their own and appended in slab order, so the soup is the same, triangle for triangle,
// as a serial walk over the cubes. Needs memory for the soup twice over while the lists are
// joined; throws std::bad_alloc (or std::length_error) when it runs out, `soup` then unchanged.
size_t polygonize(const FieldGrid& grid, float threshold, std::vector<TGLCoord>& soup);
size_t polygonize(const FieldGrid& grid, float threshold, Tvertices& soup);
// The same over sampled values: the soup of the FieldGrid they were sampled on, to the bit.
size_t polygonize(const FieldSamples& samples, float threshold, Tvertices& soup);

} // namespace kerovan
