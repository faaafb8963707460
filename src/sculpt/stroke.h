// Shared stroke base of the shaping brushes: brush modes, the falloff, the strength tables and
// the common frame every brush runs in.
//
// Stroke flow (driven by the editor): press -> gather (footprint.h) -> brush (this frame and one
// kernel per family) -> touched normals -> upload of the touched vertices -> redraw; release ->
// rest positions, corner table and screen grid rebuilt.
//
// Common frame: for every footprint vertex v, ascending, the direct half measures d from the
// centre vertex's rest position (its position when the stroke started); within the radius and not
// frozen (state 2), the vertex is marked touched (state 1) and the family's rule moves it. The
// mirror half does the same from the mirror centre when symmetry is on. Moved vertices are
// appended to the touched list, which the normal update consumes.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/geometry.h"
#include "scene/types.h"
#include "sculpt/footprint.h"

namespace kerovan {

// BrushMode values; 2 and 12 are not used.
enum BrushModeValue : int32_t {
  kBrushAdd = 0,
  kBrushSubtract = 1,
  kBrushGrab = 3,
  kBrushPinch = 4,
  kBrushCrease = 5,
  kBrushScar = 6,
  kBrushSmooth = 7,
  kBrushWax = 8,
  kBrushInflate = 9,
  kBrushFlatten = 10,
  kBrushDeflate = 11,
  kBrushGroove = 13,
  kBrushUnpinch = 14,
  kBrushStamp = 15,
};

inline constexpr int kBrushItemCount = 14;
// Items of the "Modelling" group in order.
struct BrushItem {
  const char* caption;
  int32_t mode;
  float selectDivisor;    // strength = Intensity / divisor when the brush is chosen
  float intensityDivisor; // ... and when the intensity changes (0: left unchanged)
  int32_t intensitySign;
};
extern const BrushItem kBrushItems[kBrushItemCount];

// Item of a BrushMode value, -1 when none.
int brushItemOfMode(int32_t mode);

// 3t^4 - 4t^3 + 1: 1 at the centre, 0 at the rim, flat at both ends.
inline float BrushFalloff(float t) {
  const float t3 = t * t * t;
  return 3 * t3 * t - 4 * t3 + 1;
}

// Everything a brush step reads besides the mesh.
struct TBrushInput {
  int32_t Centre = -1;       // NearestVertex
  int32_t MirrorCentre = -1; // MirrorNearestVertex
  bool Symmetry = true;
  float Strength = 0.075f;
  int32_t Sign = 1;
  float Radius = 0.4f;
  TGLCoord AverageNormal, AveragePosition, MirrorAverageNormal, MirrorAveragePosition;
};

TBrushInput brushInput(const TFootprint& footprint, bool symmetry, float strength, int32_t sign,
                       float radius);

// One half of the frame as the rules see it.
struct THalf {
  int32_t centre;
  TGLCoord normal, position;
};

// What a rule did with an accepted vertex.
enum class RuleResult { Moved, Stays };

// Runs the common frame with `rule(v, half, t, d)` over the footprint. When `staysSkipsMirror` is
// set, a vertex accepted by the direct half that stays is not offered to the mirror half.
template <typename Rule>
void runBrushFrame(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                   std::vector<int32_t>& touched, bool staysSkipsMirror, Rule&& rule) {
  const int32_t n = mesh.VertexCount;
  if (in.Centre < 0 || in.Centre >= n || in.Radius <= 0) return;
  const TGLCoord restCentre = mesh.RestVertices[static_cast<size_t>(in.Centre)];
  const bool mirrorOn = in.Symmetry && in.MirrorCentre >= 0 && in.MirrorCentre < n;
  const TGLCoord restMirror =
      mirrorOn ? mesh.RestVertices[static_cast<size_t>(in.MirrorCentre)] : TGLCoord{};
  const THalf direct{in.Centre, in.AverageNormal, in.AveragePosition};
  const THalf mirror{in.MirrorCentre, in.MirrorAverageNormal, in.MirrorAveragePosition};
  for (const int32_t v : footprint) {
    if (v < 0 || v >= n) continue;
    const size_t i = static_cast<size_t>(v);
    bool offerMirror = true;
    float d = distance(mesh.Vertices[i], restCentre);
    if (d <= in.Radius && mesh.VertexState[i] != kVertexFrozen) {
      mesh.VertexState[i] = kVertexTouched;
      if (rule(v, direct, d / in.Radius, d) == RuleResult::Moved)
        touched.push_back(v);
      else if (staysSkipsMirror)
        offerMirror = false;
    }
    if (!mirrorOn || !offerMirror) continue;
    d = distance(mesh.Vertices[i], restMirror);
    if (d <= in.Radius && mesh.VertexState[i] != kVertexFrozen) {
      mesh.VertexState[i] = kVertexTouched;
      if (rule(v, mirror, d / in.Radius, d) == RuleResult::Moved) touched.push_back(v);
    }
  }
}

// Brush kernels, one file per family. Each reads `in`, moves the footprint in place and appends
// what it moved to `touched`.
void normalBrushStep(int32_t mode, TGeosphera& mesh, const std::vector<int32_t>& footprint,
                     const TBrushInput& in, std::vector<int32_t>& touched); // brush_normal.cpp
void pinchBrushStep(int32_t mode, TGeosphera& mesh, const std::vector<int32_t>& footprint,
                    const TBrushInput& in, std::vector<int32_t>& touched); // brush_pinch.cpp
void smoothBrushStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                     std::vector<int32_t>& touched); // brush_smooth.cpp

// Grab: moves the footprint of the press by `offset` (mirror half by `mirrorOffset`) scaled by
// 5 % of the falloff; strict radius test; rest positions follow the moved vertices.
void grabBrushStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, int32_t centre,
                   int32_t mirrorCentre, bool symmetry, float radius, const TGLCoord& offset,
                   const TGLCoord& mirrorOffset, std::vector<int32_t>& touched); // brush_grab.cpp

// Dispatches a shaping brush by BrushMode (Grab and Stamp excluded: they have their own drivers).
// False when the mode has no kernel here.
bool shapingBrushStep(int32_t mode, TGeosphera& mesh, const std::vector<int32_t>& footprint,
                      const TBrushInput& in, std::vector<int32_t>& touched);

// A steady stroke: the brush hangs on a string of `length` pixels behind the pointer. It moves
// only when the pointer is farther away than the string, and then straight towards the pointer
// by the excess, so the jitter of a shaky hand is taken up by the slack.
struct TLazyString {
  double x = 0, y = 0; // the brush position in viewport pixels
  // The stroke starts with the brush under the pointer.
  void reset(double px, double py) { x = px, y = py; }
  // Follows the pointer at (px, py); true when the brush moved.
  bool follow(double px, double py, double length);
};

inline constexpr int kMaxLazyPixels = 100;

} // namespace kerovan
