/*
 * Finds the vertices a brush acts on by looking only at the grid cells around the hit pixel and
 * its mirror pixel. A gather first counts the entries in both windows to size the list, then tests
 * each candidate's distance in model units while summing normals and positions per side. Those
 * sums sit in the fields named as averages until finaliseFootprint divides them, so it must run
 * exactly once after each gather and before a brush reads them.
 */
#include "sculpt/footprint.h"

#include <algorithm>

#include "scene/geometry.h"

namespace kerovan {

THitState makeHitState(const TGLCoord& hit, const FrameMatrices& frame) {
  THitState s;
  s.HitPoint = hit;
  s.MirrorHitPoint = {hit.x, hit.y, -hit.z};
  s.HitScreen = ProjectToScreen(s.HitPoint, frame);
  s.MirrorHitScreen = ProjectToScreen(s.MirrorHitPoint, frame);
  return s;
}

namespace {

struct Window {
  int32_t x0, y0, span;
};

// The start is clamped at 0 but the span stays 2r, so a window near the left or top edge shifts
// instead of shrinking. With r = 24, hx = 100 covers 76..123 and hx = 5 covers 0..47; the cell at
// start + 2r is excluded.
Window windowAround(int32_t hx, int32_t hy, int32_t r) {
  return {hx > r ? hx - r : 0, hy > r ? hy - r : 0, 2 * r};
}

template <typename Visit> void forEachCell(const ScreenGrid& grid, const Window& w, Visit&& visit) {
  for (int32_t i = 0; i < w.span; ++i) {
    const int32_t x = w.x0 + i;
    if (x >= grid.width()) break;
    for (int32_t j = 0; j < w.span; ++j) {
      const int32_t y = w.y0 + j;
      if (y >= grid.height()) break;
      visit(grid.cell(x, y));
    }
  }
}

struct SideSums {
  double n[3] = {0, 0, 0}, p[3] = {0, 0, 0};
};

// One side of the collecting pass; `measure` is the fast or the exact distance.
template <typename Measure>
void collectSide(const ScreenGrid& grid, const Window& w, const TGeosphera& mesh,
                 const TGLCoord& centre, float radius, Measure measure, SideSums& sums,
                 int32_t& hits, int32_t& nearest, std::vector<int32_t>& list) {
  // Starting at the radius with a strict comparison below means a vertex exactly on the radius is
  // listed but never becomes the nearest; on a tie the first one met wins.
  float best = radius;
  forEachCell(grid, w, [&](std::span<const int32_t> cell) {
    for (const int32_t v : cell) {
      if (v < 0 || v >= mesh.VertexCount) continue;
      const TGLCoord& p = mesh.Vertices[static_cast<size_t>(v)];
      const float d = measure(centre, p);
      // Written as a negation so that a NaN distance is rejected too.
      if (!(d <= radius)) continue;
      const TGLCoord& nv = mesh.Normals[static_cast<size_t>(v)];
      sums.n[0] += nv.x, sums.n[1] += nv.y, sums.n[2] += nv.z;
      sums.p[0] += p.x, sums.p[1] += p.y, sums.p[2] += p.z;
      ++hits;
      list.push_back(v);
      if (d < best) best = d, nearest = v;
    }
  });
}

TGLCoord mean(const double s[3], int32_t count) {
  return {static_cast<float>(s[0] / count), static_cast<float>(s[1] / count),
          static_cast<float>(s[2] / count)};
}

} // namespace

// Every result this pass fills is reset first, so an early return leaves no list or sums from the
// previous gather. The return value is also -1 when candidates exist but none on the direct side
// is closer than the radius, even if the mirror side has filled the list.
int32_t GatherFootprint(const TGatherInput& in, const TGeosphera& mesh, const ScreenGrid& grid,
                        TFootprint& out) {
  out.FootprintList.clear();
  out.NearestVertex = out.MirrorNearestVertex = -1;
  out.AverageNormal = out.AveragePosition = {};
  out.MirrorAverageNormal = out.MirrorAveragePosition = {};
  out.DirectHitCount = out.MirrorHitCount = 0;
  out.CandidateCount = 0;

  // A negative pixel radius becomes 0, which gives empty windows and a return of -1.
  const int32_t r = std::max(roundPixel(in.BrushRadiusPixels), 0);
  const Window direct = windowAround(in.HitX, in.HitY, r);
  const Window mirror = windowAround(in.MirrorX, in.MirrorY, r);

  // Counting pass.
  int32_t count = 0;
  auto countCells = [&](std::span<const int32_t> cell) {
    // An entry lying in both windows counts twice. The total is therefore an upper bound on the
    // list length, and the reserve below covers both sides.
    for (const int32_t v : cell) count += v >= 0;
  };
  forEachCell(grid, direct, countCells);
  if (in.Symmetry) forEachCell(grid, mirror, countCells);
  out.CandidateCount = count;
  if (count == 0) return -1;
  out.FootprintList.reserve(static_cast<size_t>(count));

  SideSums directSums, mirrorSums;
  collectSide(grid, direct, mesh, in.HitPoint, in.BrushRadius, fastDistance, directSums,
              out.DirectHitCount, out.NearestVertex, out.FootprintList);
  if (in.Symmetry)
    collectSide(grid, mirror, mesh, in.MirrorHitPoint, in.BrushRadius, distance, mirrorSums,
                out.MirrorHitCount, out.MirrorNearestVertex, out.FootprintList);
  // Until finalised, the accumulators hold plain sums.
  out.AverageNormal = mean(directSums.n, 1);
  out.AveragePosition = mean(directSums.p, 1);
  out.MirrorAverageNormal = mean(mirrorSums.n, 1);
  out.MirrorAveragePosition = mean(mirrorSums.p, 1);
  return out.NearestVertex;
}

void finaliseFootprint(TFootprint& f) {
  auto divide = [](TGLCoord& c, int32_t k) {
    // A side without hits keeps its zero sums instead of dividing by zero. The mean normal is not
    // rescaled to unit length: two unit normals at right angles average to a length of about 0.71.
    if (k > 0) c = {c.x / k, c.y / k, c.z / k};
  };
  divide(f.AverageNormal, f.DirectHitCount);
  divide(f.AveragePosition, f.DirectHitCount);
  divide(f.MirrorAverageNormal, f.MirrorHitCount);
  divide(f.MirrorAveragePosition, f.MirrorHitCount);
  // std::unique drops only adjacent repeats, so the sort must come first; Smooth also relies on
  // the ascending order.
  std::sort(f.FootprintList.begin(), f.FootprintList.end());
  f.FootprintList.erase(std::unique(f.FootprintList.begin(), f.FootprintList.end()),
                        f.FootprintList.end());
}

} // namespace kerovan
