// The brush footprint: the vertices within the brush radius of the surface point under the
// cursor, and of its mirror image in the plane z = 0, found through the screen grid.
//
// The gather scans a window of 2R x 2R cells (R = round(BrushRadiusPixels)) around each rounded
// hit pixel; the distance test in model units decides. The direct side uses the fast distance,
// the mirror side the exact one. It never walks the whole mesh.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "render/camera.h"
#include "scene/types.h"
#include "sculpt/screen_grid.h"

namespace kerovan {

// The surface point under the cursor, its mirror image and their projections.
struct THitState {
  TGLCoord HitPoint, MirrorHitPoint;
  ScreenPoint HitScreen{0, 0, 0}, MirrorHitScreen{0, 0, 0};
};

// Mirrors `hit` in z = 0 and projects both points with `frame`.
THitState makeHitState(const TGLCoord& hit, const FrameMatrices& frame);

struct TFootprint {
  std::vector<int32_t> FootprintList;
  int32_t NearestVertex = -1;
  int32_t MirrorNearestVertex = -1;
  TGLCoord AverageNormal, AveragePosition;
  TGLCoord MirrorAverageNormal, MirrorAveragePosition;
  int32_t DirectHitCount = 0, MirrorHitCount = 0;
  int32_t SelectedCount = 0;
  int32_t CandidateCount = 0; // grid entries met in the scanned windows
};

struct TGatherInput {
  TGLCoord HitPoint, MirrorHitPoint;
  bool Symmetry = true;
  float BrushRadius = 0.4f;
  float BrushRadiusPixels = 24.0f;
  int32_t HitX = 0, HitY = 0;       // rounded hit pixel, y from the top
  int32_t MirrorX = 0, MirrorY = 0; // rounded mirror pixel
};

// Collects the footprint into `out` (list in gather order, sums in the accumulators). Returns
// NearestVertex, or -1 when no candidate lies in the windows (the list is then empty).
int32_t GatherFootprint(const TGatherInput& in, const TGeosphera& mesh, const ScreenGrid& grid,
                        TFootprint& out);

// Turns the sums into means, sorts the list and drops repeats (a vertex found on both sides is
// listed once). For brush gathers with at least one candidate, before the brush runs.
void finaliseFootprint(TFootprint& footprint);

// --- Symmetry on several planes and around the y axis
//
// Besides the single z = 0 mirror above (whose two halves may both move a vertex), a stroke can
// be repeated by any combination of the mirrors x = 0, y = 0, z = 0 and a radial repeat of N
// copies around the y axis. Each copy gathers its own footprint around the mapped hit point;
// a vertex found by several copies is kept only by the copy whose hit point is nearest, so no
// vertex moves twice in one step and the copies stay exact images of each other on a symmetric
// mesh. A vertex equally near several hit points (one on a mirror plane, say) is held by all of
// them and moves once, by the mean of what each would do to it: that keeps the seam in its plane.

struct TSymmetrySettings {
  bool x = false, y = false, z = false;
  int32_t radial = 1; // copies around the y axis, 1..32
  // Off: the stroke runs the single-mirror path above unchanged.
  bool active() const { return x || y || z || radial > 1; }
};

inline constexpr int32_t kMaxRadial = 32;

// An orthogonal linear map of model space (row-major).
struct TSymmetryMap {
  std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  TGLCoord apply(const TGLCoord& p) const {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
            m[6] * p.x + m[7] * p.y + m[8] * p.z};
  }
};

// The distinct maps of `settings` (radial clamped to 1..32): the identity first, then every
// rotation k * 360 / N degrees about y composed with every combination of the checked mirrors.
// Maps that coincide (a half turn equals the x and z mirrors together) appear once.
std::vector<TSymmetryMap> symmetryMaps(const TSymmetrySettings& settings);

struct TSymmetryCopy {
  TSymmetryMap map;
  TGLCoord hit;         // the map applied to the hit point
  TFootprint footprint; // gathered around `hit` without the single mirror, finalised
};

// Gathers one footprint per map around map(hit) (projected with `frame`), with the radius and
// pixel size of `base`, then gives every vertex found by several copies to the nearest one.
// Every copy with candidates is finalised (means over its whole gather, list of the vertices it
// kept). `merged` receives the union of the kept lists (sorted) with copy 0's centre, means and
// counts, and no mirror side; `shared` the vertices held by more than one copy (sorted). Returns
// copy 0's NearestVertex (-1 when it found none).
int32_t GatherSymmetric(const std::vector<TSymmetryMap>& maps, const TGLCoord& hit,
                        const FrameMatrices& frame, const TGatherInput& base,
                        const TGeosphera& mesh, const ScreenGrid& grid,
                        std::vector<TSymmetryCopy>& copies, TFootprint& merged,
                        std::vector<int32_t>& shared);

// Runs `step(copy)` for every copy that found candidates, in order. Each vertex of `shared`
// (sorted) is put back after every step and finally moved by the mean of the moves (positions
// and rest positions) of the copies that hold it.
template <typename Step>
void runSymmetricCopies(TGeosphera& mesh, std::vector<TSymmetryCopy>& copies,
                        const std::vector<int32_t>& shared, Step&& step) {
  struct Held {
    TGLCoord position, rest;
    double move[3] = {0, 0, 0}, restMove[3] = {0, 0, 0};
    int32_t holders = 0;
  };
  std::vector<Held> held(shared.size());
  for (size_t i = 0; i < shared.size(); ++i) {
    const size_t v = static_cast<size_t>(shared[i]);
    held[i].position = mesh.Vertices[v];
    held[i].rest = mesh.RestVertices[v];
  }
  for (TSymmetryCopy& copy : copies) {
    if (copy.footprint.CandidateCount == 0) continue;
    step(copy);
    if (shared.empty()) continue;
    for (const int32_t v : copy.footprint.FootprintList) {
      const auto at = std::lower_bound(shared.begin(), shared.end(), v);
      if (at == shared.end() || *at != v) continue;
      Held& h = held[static_cast<size_t>(at - shared.begin())];
      TGLCoord& p = mesh.Vertices[static_cast<size_t>(v)];
      TGLCoord& r = mesh.RestVertices[static_cast<size_t>(v)];
      h.move[0] += p.x - h.position.x, h.move[1] += p.y - h.position.y;
      h.move[2] += p.z - h.position.z;
      h.restMove[0] += r.x - h.rest.x, h.restMove[1] += r.y - h.rest.y;
      h.restMove[2] += r.z - h.rest.z;
      ++h.holders;
      p = h.position, r = h.rest;
    }
  }
  for (size_t i = 0; i < shared.size(); ++i) {
    const Held& h = held[i];
    if (h.holders == 0) continue;
    const double k = 1.0 / h.holders;
    const size_t v = static_cast<size_t>(shared[i]);
    mesh.Vertices[v] = {static_cast<float>(h.position.x + h.move[0] * k),
                        static_cast<float>(h.position.y + h.move[1] * k),
                        static_cast<float>(h.position.z + h.move[2] * k)};
    mesh.RestVertices[v] = {static_cast<float>(h.rest.x + h.restMove[0] * k),
                            static_cast<float>(h.rest.y + h.restMove[1] * k),
                            static_cast<float>(h.rest.z + h.restMove[2] * k)};
  }
}

} // namespace kerovan
