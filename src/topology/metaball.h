// Scalar fields sampled on a regular grid of points: the metaball field of sketch conversion
// (sum of R / d^4 over the balls) and any other field a caller supplies.
//
// Grid point (i, j, k) of an nx x ny x nz grid lies at first + (last - first) * (i, j, k) /
// (n - 1) per axis, computed in double and stored as single. Points are stored with k fastest:
// index (i * ny + j) * nz + k. A cube (i, j, k) has its corners numbered
//   c0 (i, j, k)      c1 (i+1, j, k)      c2 (i+1, j, k+1)   c3 (i, j, k+1)
//   c4 (i, j+1, k)    c5 (i+1, j+1, k)    c6 (i+1, j+1, k+1) c7 (i, j+1, k+1)
// which is the numbering of the marching-cubes tables (marching_cubes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "scene/types.h"

namespace kerovan {

// One metaball: strength R and centre.
struct TMetaBall {
  float R = 0;
  float x = 0, y = 0, z = 0;
};

// One sample of the field. The normal is kept for the record layout and stays zero.
struct TGridPoint {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  float value = 0;
};

// The eight corners of one grid cube, in the numbering above.
struct TGridCube {
  const TGridPoint* c[8] = {};
};

// The mesh allocator, except that growing an array leaves the new points unconstructed (the
// record is an aggregate of floats, so the bytes become points as they are written): buildGrid
// writes every field of every point on the threads that later evaluate them. A resolution-10 grid
// is 1.8 GB, and zeroing it on one thread first takes longer than the field on all cores.
template <typename T> struct GridPointAllocator : MeshAllocator<T> {
  GridPointAllocator() noexcept = default;
  template <typename U> GridPointAllocator(const GridPointAllocator<U>&) noexcept {}
  template <typename U> void construct(U*) noexcept {}
  template <typename U, typename... Args> void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct FieldGrid {
  int32_t nx = 0, ny = 0, nz = 0; // points per axis
  // Mapped in huge pages when large (mesh_allocator.h): a sketch grid runs to hundreds of
  // megabytes, and faulting that in 4 KiB pages would cost more than the field itself.
  std::vector<TGridPoint, GridPointAllocator<TGridPoint>> points;

  size_t index(int32_t i, int32_t j, int32_t k) const {
    return (static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j)) *
               static_cast<size_t>(nz) +
           static_cast<size_t>(k);
  }
  const TGridPoint& at(int32_t i, int32_t j, int32_t k) const { return points[index(i, j, k)]; }
  TGridPoint& at(int32_t i, int32_t j, int32_t k) { return points[index(i, j, k)]; }
  // Cube (i, j, k) for 0 <= i < nx - 1 and likewise in j and k.
  TGridCube cube(int32_t i, int32_t j, int32_t k) const;
};

// A grid of nx x ny x nz points (each at least 2) from `first` (point 0, 0, 0) to `last` (point
// nx-1, ny-1, nz-1); an axis may run downwards. Values and normals start at 0. Slabs of constant
// i are filled in parallel, each point written (and its memory first touched) once. Throws
// std::bad_alloc (or std::length_error) when the points cannot be allocated; callers that take the
// counts from a user check nx * ny * nz against their own limit first.
FieldGrid buildGrid(int32_t nx, int32_t ny, int32_t nz, TGLCoord first, TGLCoord last);

// The sketch grid: `pointsPerAxis` points on each axis over the cube of half-size h, x and y
// rising from -h to h, z falling from h to -h as k grows.
FieldGrid buildSketchGrid(int32_t pointsPerAxis, float halfSize);

// Field value of the metaballs at p: sum of R / d^4 with d^2 the squared distance to each centre,
// summed in extended precision, rounded to single. A point on a centre gives infinity; a ball of
// strength 0 adds nothing, there too.
float metaballField(std::span<const TMetaBall> balls, const TGLCoord& p);

// Sets every grid point's value to metaballField at its position.
void evaluateMetaballs(FieldGrid& grid, std::span<const TMetaBall> balls);

// A field sampled on the points of a grid, values only: point (i, j, k) lies where the FieldGrid
// of the same counts and corners puts it (to the bit: the positions come from the same sums), and
// its value is values[index(i, j, k)]. A seventh of a FieldGrid's memory, written as it is first
// touched: the sketch conversion samples up to 65 million points, and faulting in the memory of
// the full records cost as much as the field itself on a few cores.
struct FieldSamples {
  int32_t nx = 0, ny = 0, nz = 0;
  std::vector<float> xs, ys, zs; // the coordinate of every index along each axis
  std::vector<float, GridPointAllocator<float>> values;

  size_t index(int32_t i, int32_t j, int32_t k) const {
    return (static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j)) *
               static_cast<size_t>(nz) +
           static_cast<size_t>(k);
  }
  float value(int32_t i, int32_t j, int32_t k) const { return values[index(i, j, k)]; }
  // The point as a FieldGrid holds it (zero normal).
  TGridPoint point(int32_t i, int32_t j, int32_t k) const {
    TGridPoint p;
    p.x = xs[static_cast<size_t>(i)];
    p.y = ys[static_cast<size_t>(j)];
    p.z = zs[static_cast<size_t>(k)];
    p.value = value(i, j, k);
    return p;
  }
};

// The metaball field on the points of buildGrid(nx, ny, nz, first, last): the values of
// evaluateMetaballs on that grid, bit for bit. Rows (i, j) are evaluated in parallel; with
// `progress`, in a few runs, after each of which it is told the share done (above 0 to 1) on the
// calling thread. Throws std::bad_alloc (or std::length_error) when memory runs out.
FieldSamples sampleMetaballs(int32_t nx, int32_t ny, int32_t nz, TGLCoord first, TGLCoord last,
                             std::span<const TMetaBall> balls,
                             const std::function<void(double done)>& progress = {});
// The same over the sketch grid's points (buildSketchGrid).
FieldSamples sampleSketchMetaballs(int32_t pointsPerAxis, float halfSize,
                                   std::span<const TMetaBall> balls,
                                   const std::function<void(double done)>& progress = {});

// Sets every grid point's value to field(x, y, z). The calls may run on several threads at once
// (each point is written by exactly one call), so `field` must not keep mutable state; the result
// does not depend on the number of threads.
void evaluateField(FieldGrid& grid, const std::function<float(float, float, float)>& field);

} // namespace kerovan
