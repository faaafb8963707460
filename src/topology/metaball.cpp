/*
 * Places regularly spaced points in a box and computes a scalar field at them, as input for
 * marching cubes. One path builds full point records with buildGrid and then fills their values in
 * a second pass with evaluateMetaballs or evaluateField; the other, sampleMetaballs, stores only
 * axis coordinates and values in a single pass. Both take coordinates from along and ball sums
 * from metaballField, which is why their results agree bit for bit. Work is split so that no two
 * threads write the same element, and no locks are needed.
 */
#include "topology/metaball.h"

#include <cassert>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kerovan {

// The cube holds pointers into points, so it is valid only while the grid lives and that array is
// not resized.
TGridCube FieldGrid::cube(int32_t i, int32_t j, int32_t k) const {
  assert(i >= 0 && j >= 0 && k >= 0 && i + 1 < nx && j + 1 < ny && k + 1 < nz);
  TGridCube c;
  c.c[0] = &at(i, j, k);
  c.c[1] = &at(i + 1, j, k);
  c.c[2] = &at(i + 1, j, k + 1);
  c.c[3] = &at(i, j, k + 1);
  c.c[4] = &at(i, j + 1, k);
  c.c[5] = &at(i + 1, j + 1, k);
  c.c[6] = &at(i + 1, j + 1, k + 1);
  c.c[7] = &at(i, j + 1, k + 1);
  return c;
}

namespace {

// The product with i is formed in double before the division, so no integer division truncates:
// from -1 to 1 with n = 5, i = 1 gives -1 + 2 * 1 / 4 = -0.5. n must be at least 2, or the divisor
// is 0.
float along(float first, float last, int32_t i, int32_t n) {
  return static_cast<float>(double(first) + (double(last) - double(first)) * i / (n - 1));
}

} // namespace

FieldGrid buildGrid(int32_t nx, int32_t ny, int32_t nz, TGLCoord first, TGLCoord last) {
  assert(nx >= 2 && ny >= 2 && nz >= 2);
  FieldGrid g;
  g.nx = nx;
  g.ny = ny;
  g.nz = nz;
  g.points.resize(static_cast<size_t>(nx) * static_cast<size_t>(ny) * static_cast<size_t>(nz));
  tbb::parallel_for(int32_t(0), nx, [&](int32_t i) {
    const float x = along(first.x, last.x, i, nx);
    for (int32_t j = 0; j < ny; ++j) {
      const float y = along(first.y, last.y, j, ny);
      for (int32_t k = 0; k < nz; ++k) {
        TGridPoint& p = g.at(i, j, k);
        // The resize above leaves points unconstructed, so this assignment is what zeroes the
        // normal and the value.
        p = TGridPoint{};
        p.x = x;
        p.y = y;
        p.z = along(first.z, last.z, k, nz);
      }
    }
  });
  return g;
}

FieldGrid buildSketchGrid(int32_t pointsPerAxis, float halfSize) {
  return buildGrid(pointsPerAxis, pointsPerAxis, pointsPerAxis, {-halfSize, -halfSize, halfSize},
                   {halfSize, halfSize, -halfSize});
}

float metaballField(std::span<const TMetaBall> balls, const TGLCoord& p) {
  long double sum = 0;
  for (const TMetaBall& b : balls) {
    if (b.R == 0) continue; // 0 / 0 on its centre would make the whole sum NaN
    const long double dx = static_cast<long double>(p.x) - b.x;
    const long double dy = static_cast<long double>(p.y) - b.y;
    const long double dz = static_cast<long double>(p.z) - b.z;
    // Squaring d2 gives d^4 without a square root: R = 16 at distance 2 has d2 = 4 and adds 16 /
    // 16 = 1.
    const long double d2 = dx * dx + dy * dy + dz * dz;
    sum += static_cast<long double>(b.R) / (d2 * d2);
  }
  return static_cast<float>(sum);
}

namespace {

// Slabs of constant i are independent; each point is written once, so the values do not depend
// on how the slabs are spread over threads.
template <typename F> void forEachPoint(FieldGrid& grid, const F& f) {
  tbb::parallel_for(int32_t(0), grid.nx, [&](int32_t i) {
    // With k fastest, a slab is one contiguous range: for ny = 3 and nz = 4, slab 2 covers points
    // 24 to 35.
    const size_t begin = grid.index(i, 0, 0);
    const size_t end = begin + static_cast<size_t>(grid.ny) * static_cast<size_t>(grid.nz);
    for (size_t p = begin; p < end; ++p) f(grid.points[p]);
  });
}

} // namespace

namespace {

// Runs f(row) for every row (i, j) of an nx x ny grid, rows spread over the threads; with
// `progress`, in kRuns runs, telling it after each. Rows rather than slabs are shared out so that
// the threads finish each run together.
template <typename F>
void forEachRow(size_t rows, const std::function<void(double done)>& progress, const F& f) {
  constexpr size_t kRuns = 20;
  const size_t runs = progress ? kRuns : 1;
  for (size_t run = 0; run < runs; ++run) {
    // Multiplying before dividing makes neighbouring runs meet exactly and the last end at rows:
    // 50 rows start with 0 to 2, then 2 to 5. Below 20 rows some runs are empty, yet progress is
    // still told.
    tbb::parallel_for(tbb::blocked_range<size_t>(rows * run / runs, rows * (run + 1) / runs),
                      [&](const auto& range) {
                        for (size_t row = range.begin(); row != range.end(); ++row) f(row);
                      });
    if (progress) progress(double(run + 1) / double(runs));
  }
}

} // namespace

void evaluateMetaballs(FieldGrid& grid, std::span<const TMetaBall> balls) {
  forEachPoint(grid, [&](TGridPoint& p) { p.value = metaballField(balls, {p.x, p.y, p.z}); });
}

FieldSamples sampleMetaballs(int32_t nx, int32_t ny, int32_t nz, TGLCoord first, TGLCoord last,
                             std::span<const TMetaBall> balls,
                             const std::function<void(double done)>& progress) {
  assert(nx >= 2 && ny >= 2 && nz >= 2);
  FieldSamples f;
  f.nx = nx;
  f.ny = ny;
  f.nz = nz;
  auto axis = [](std::vector<float>& out, float from, float to, int32_t n) {
    out.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = along(from, to, i, n);
  };
  axis(f.xs, first.x, last.x, nx);
  axis(f.ys, first.y, last.y, ny);
  axis(f.zs, first.z, last.z, nz);
  f.values.resize(static_cast<size_t>(nx) * static_cast<size_t>(ny) * static_cast<size_t>(nz));
  const size_t rowLength = static_cast<size_t>(nz);
  forEachRow(static_cast<size_t>(nx) * static_cast<size_t>(ny), progress, [&](size_t row) {
    // A row number is i * ny + j, so division and remainder recover both: with ny = 4, row 9 is i
    // = 2, j = 1. Starting at row * nz then matches FieldSamples::index.
    const float x = f.xs[row / static_cast<size_t>(ny)], y = f.ys[row % static_cast<size_t>(ny)];
    float* out = f.values.data() + row * rowLength;
    for (size_t k = 0; k < rowLength; ++k) out[k] = metaballField(balls, {x, y, f.zs[k]});
  });
  return f;
}

FieldSamples sampleSketchMetaballs(int32_t pointsPerAxis, float halfSize,
                                   std::span<const TMetaBall> balls,
                                   const std::function<void(double done)>& progress) {
  return sampleMetaballs(pointsPerAxis, pointsPerAxis, pointsPerAxis,
                         {-halfSize, -halfSize, halfSize}, {halfSize, halfSize, -halfSize}, balls,
                         progress);
}

void evaluateField(FieldGrid& grid, const std::function<float(float, float, float)>& field) {
  forEachPoint(grid, [&](TGridPoint& p) { p.value = field(p.x, p.y, p.z); });
}

} // namespace kerovan
