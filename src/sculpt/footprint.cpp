/*
 * Finds the vertices under a brush by visiting a square of screen grid cells around the projected
 * hit point and keeping those within the brush radius in model space. A gather leaves plain sums,
 * which finalising turns into means along with a sorted list free of repeats. For general
 * symmetry, a set of maps is built from mirror planes and turns, one gather runs per map, and each
 * vertex then goes to the copy whose hit point is nearest. The per-map gathers are finalised
 * internally, but a direct gather needs that call from its user.
 */
#include "sculpt/footprint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene/geometry.h"

namespace kerovan {

THitState makeHitState(const TGLCoord& hit, const FrameMatrices& frame) {
  THitState s;
  s.HitPoint = hit;
  // The built-in mirror is the plane z = 0; the mirrored point is projected on its own because it
  // lands elsewhere on the screen.
  s.MirrorHitPoint = {hit.x, hit.y, -hit.z};
  s.HitScreen = ProjectToScreen(s.HitPoint, frame);
  s.MirrorHitScreen = ProjectToScreen(s.MirrorHitPoint, frame);
  return s;
}

namespace {

struct Window {
  int32_t x0, y0, span;
};

// Covers hx - r to hx + r - 1. The low corner stops at 0 while the span stays 2r, so hx = 3 and r
// = 5 give cells 0 to 9 rather than 0 to 7. A radius of 0 gives an empty window.
Window windowAround(int32_t hx, int32_t hy, int32_t r) {
  return {hx > r ? hx - r : 0, hy > r ? hy - r : 0, 2 * r};
}

template <typename Visit> void forEachCell(const ScreenGrid& grid, const Window& w, Visit&& visit) {
  for (int32_t i = 0; i < w.span; ++i) {
    const int32_t x = w.x0 + i;
    // The low corner is never negative, so only the far edges need a test.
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
  // Starting at the radius with a strict comparison means that a vertex exactly on the rim is
  // collected but cannot become the nearest, and that the first of several equally near vertices
  // wins.
  float best = radius;
  forEachCell(grid, w, [&](std::span<const int32_t> cell) {
    for (const int32_t v : cell) {
      if (v < 0 || v >= mesh.VertexCount) continue;
      const TGLCoord& p = mesh.Vertices[static_cast<size_t>(v)];
      const float d = measure(centre, p);
      // Written as a negation so that a NaN distance is dropped too.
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

int32_t GatherFootprint(const TGatherInput& in, const TGeosphera& mesh, const ScreenGrid& grid,
                        TFootprint& out) {
  out.FootprintList.clear();
  out.NearestVertex = out.MirrorNearestVertex = -1;
  out.AverageNormal = out.AveragePosition = {};
  out.MirrorAverageNormal = out.MirrorAveragePosition = {};
  out.DirectHitCount = out.MirrorHitCount = 0;
  out.CandidateCount = 0;

  const int32_t r = std::max(roundPixel(in.BrushRadiusPixels), 0);
  const Window direct = windowAround(in.HitX, in.HitY, r);
  const Window mirror = windowAround(in.MirrorX, in.MirrorY, r);

  // Counting pass.
  int32_t count = 0;
  // This is an upper bound: vertices outside the radius count, and cells lying in both windows
  // count twice. The collecting pass visits the same cells, so its list never outgrows the
  // reserve.
  auto countCells = [&](std::span<const int32_t> cell) {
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

// Run this once per gather, since a second call would divide the means again. A side without hits
// keeps its zeros. Both sides of a symmetric gather can collect the same vertex, so the list is
// sorted and stripped of repeats; the hit counts stay as they were.
void finaliseFootprint(TFootprint& f) {
  auto divide = [](TGLCoord& c, int32_t k) {
    if (k > 0) c = {c.x / k, c.y / k, c.z / k};
  };
  divide(f.AverageNormal, f.DirectHitCount);
  divide(f.AveragePosition, f.DirectHitCount);
  divide(f.MirrorAverageNormal, f.MirrorHitCount);
  divide(f.MirrorAveragePosition, f.MirrorHitCount);
  std::sort(f.FootprintList.begin(), f.FootprintList.end());
  f.FootprintList.erase(std::unique(f.FootprintList.begin(), f.FootprintList.end()),
                        f.FootprintList.end());
}

namespace {

// Matrices are stored row by row, with entry (i, j) at 3 * i + j.
TSymmetryMap compose(const TSymmetryMap& a, const TSymmetryMap& b) { // a after b
  TSymmetryMap r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k)
        s += a.m[static_cast<size_t>(3 * i + k)] * b.m[static_cast<size_t>(3 * k + j)];
      r.m[static_cast<size_t>(3 * i + j)] = s;
    }
  return r;
}

bool sameMap(const TSymmetryMap& a, const TSymmetryMap& b) {
  for (size_t i = 0; i < 9; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > 1e-5f) return false;
  return true;
}

} // namespace

std::vector<TSymmetryMap> symmetryMaps(const TSymmetrySettings& s) {
  std::vector<TSymmetryMap> mirrors{TSymmetryMap{}};
  const bool planes[3] = {s.x, s.y, s.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (!planes[axis]) continue;
    TSymmetryMap flip;
    flip.m[static_cast<size_t>(4 * axis)] = -1;
    // The size is fixed before the loop because the loop appends: each active plane doubles the
    // set, up to 8 for three planes.
    const size_t n = mirrors.size();
    for (size_t i = 0; i < n; ++i) mirrors.push_back(compose(flip, mirrors[i]));
  }
  const int32_t radial = std::clamp(s.radial, 1, kMaxRadial);
  std::vector<TSymmetryMap> maps;
  for (int32_t k = 0; k < radial; ++k) {
    TSymmetryMap turn;
    if (k > 0) {
      // Exact values at the quarter turns keep a symmetric mesh's images exact.
      const double a = 2 * std::numbers::pi * k / radial;
      double c = std::cos(a), sn = std::sin(a);
      if (std::fabs(c) < 1e-12) c = 0;
      if (std::fabs(sn) < 1e-12) sn = 0;
      turn.m = {static_cast<float>(c),   0, static_cast<float>(sn), 0, 1, 0,
                static_cast<float>(-sn), 0, static_cast<float>(c)};
    }
    for (const TSymmetryMap& mirror : mirrors) {
      const TSymmetryMap m = compose(turn, mirror);
      // Turns and mirrors can coincide. With planes x and z and radial = 2, the half turn equals
      // both flips together, so the second round adds nothing and 4 maps remain, not 8.
      if (std::none_of(maps.begin(), maps.end(),
                       [&](const TSymmetryMap& q) { return sameMap(q, m); }))
        maps.push_back(m);
    }
  }
  return maps;
}

int32_t GatherSymmetric(const std::vector<TSymmetryMap>& maps, const TGLCoord& hit,
                        const FrameMatrices& frame, const TGatherInput& base,
                        const TGeosphera& mesh, const ScreenGrid& grid,
                        std::vector<TSymmetryCopy>& copies, TFootprint& merged,
                        std::vector<int32_t>& shared) {
  shared.clear();
  copies.resize(maps.size());
  struct Claim {
    int32_t vertex;
    float distance;
    uint32_t copy;
  };
  std::vector<Claim> claims;
  int32_t candidates = 0;
  for (size_t k = 0; k < maps.size(); ++k) {
    TSymmetryCopy& c = copies[k];
    c.map = maps[k];
    c.hit = maps[k].apply(hit);
    const ScreenPoint at = ProjectToScreen(c.hit, frame);
    TGatherInput in = base;
    in.HitPoint = c.hit;
    // Each map gets its own gather, so the built-in mirror side must stay off.
    in.Symmetry = false;
    // One more pixel all round: the window is one cell longer on its low sides, and a copy
    // mirrored on the screen would otherwise see a different rim from the copy it mirrors.
    in.BrushRadiusPixels = base.BrushRadiusPixels + 1;
    in.HitX = roundPixel(at.sx), in.HitY = roundPixel(at.sy);
    GatherFootprint(in, mesh, grid, c.footprint);
    candidates += c.footprint.CandidateCount;
    if (c.footprint.CandidateCount == 0) continue;
    // Finalising first leaves each vertex once per copy, so the holders counted further down are
    // distinct copies.
    finaliseFootprint(c.footprint);
    for (const int32_t v : c.footprint.FootprintList)
      claims.push_back(
          {v, distance(mesh.Vertices[static_cast<size_t>(v)], c.hit), static_cast<uint32_t>(k)});
  }
  // Per vertex, the nearest hit point wins; the others drop it from their lists.
  std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
    // Groups the claims by vertex with the nearest first; the copy index settles equal distances,
    // so the order is fully determined.
    if (a.vertex != b.vertex) return a.vertex < b.vertex;
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.copy < b.copy;
  });
  // Only the lists are rebuilt. Means, hit counts and nearest vertices still describe each copy's
  // full footprint, including vertices it now loses.
  for (TSymmetryCopy& c : copies) c.footprint.FootprintList.clear();
  merged = copies.empty() ? TFootprint{} : copies[0].footprint;
  merged.FootprintList.clear();
  // The inner loop advances i past all claims of one vertex. Since claims are in vertex order,
  // every rebuilt list comes out ascending.
  for (size_t i = 0; i < claims.size();) {
    const int32_t v = claims[i].vertex;
    // Equal distances up to rounding: the images of one point under the maps are computed in
    // single precision.
    const float tie = claims[i].distance + 1e-5f * std::max(1.0f, claims[i].distance);
    size_t holders = 0;
    for (; i < claims.size() && claims[i].vertex == v; ++i) {
      if (claims[i].distance > tie) continue;
      copies[claims[i].copy].footprint.FootprintList.push_back(v);
      ++holders;
    }
    merged.FootprintList.push_back(v);
    if (holders > 1) shared.push_back(v);
  }
  merged.MirrorNearestVertex = -1;
  merged.MirrorHitCount = 0;
  merged.MirrorAverageNormal = merged.MirrorAveragePosition = {};
  // A sum over all copies, so a vertex seen in several windows counts several times.
  merged.CandidateCount = candidates;
  return merged.NearestVertex;
}

} // namespace kerovan
