/*
 * Holds the brush table and the small steps between the editor and the brush kernels: packing a
 * gathered footprint into a brush input, sending a mode to its kernel family, and trailing the
 * brush behind the pointer.
 */
#include "sculpt/stroke.h"

#include <cmath>

namespace kerovan {

// Position is not the mode: Stamp is mode 15 at index 13, and Deflate precedes Flatten. Use
// brushItemOfMode to go from one to the other.
const BrushItem kBrushItems[kBrushItemCount] = {
    {"Add", kBrushAdd, 200, 200, 1},
    {"Subtract", kBrushSubtract, 200, 1400, -1},
    {"Grab", kBrushGrab, 5500, 1500, 1},
    {"Pinch", kBrushPinch, 5000, 5500, 1},
    {"Crease", kBrushCrease, 2000, 5000, 1},
    {"Scar", kBrushScar, 1500, 1500, 1},
    {"Smooth", kBrushSmooth, 75, 1200, 1},
    {"Wax", kBrushWax, 50, 100, 1},
    {"Inflate", kBrushInflate, 1400, 1400, 1},
    {"Deflate", kBrushDeflate, 1000, 400, 1},
    {"Flatten", kBrushFlatten, 1000, 1400, 1},
    {"Groove", kBrushGroove, 2000, 5000, 1},
    {"Unpinch", kBrushUnpinch, 5000, 10000000, 1},
    {"Stamp", kBrushStamp, 10000000, 0, 1},
};

int brushItemOfMode(int32_t mode) {
  for (int i = 0; i < kBrushItemCount; ++i)
    if (kBrushItems[i].mode == mode) return i;
  return -1;
}

TBrushInput brushInput(const TFootprint& f, bool symmetry, float strength, int32_t sign,
                       float radius) {
  TBrushInput in;
  in.Centre = f.NearestVertex;
  in.MirrorCentre = f.MirrorNearestVertex;
  in.Symmetry = symmetry;
  in.Strength = strength;
  in.Sign = sign;
  in.Radius = radius;
  in.AverageNormal = f.AverageNormal;
  in.AveragePosition = f.AveragePosition;
  in.MirrorAverageNormal = f.MirrorAverageNormal;
  in.MirrorAveragePosition = f.MirrorAveragePosition;
  return in;
}

bool shapingBrushStep(int32_t mode, TGeosphera& mesh, const std::vector<int32_t>& footprint,
                      const TBrushInput& in, std::vector<int32_t>& touched) {
  switch (mode) {
  case kBrushAdd:
  case kBrushSubtract:
  case kBrushWax:
  case kBrushInflate:
  case kBrushFlatten:
  case kBrushDeflate:
    normalBrushStep(mode, mesh, footprint, in, touched);
    return true;
  case kBrushPinch:
  case kBrushCrease:
  case kBrushScar:
  case kBrushGroove:
  case kBrushUnpinch:
    pinchBrushStep(mode, mesh, footprint, in, touched);
    return true;
  case kBrushSmooth:
    smoothBrushStep(mesh, footprint, in, touched);
    return true;
  // Neither the mesh nor `touched` has been changed when this is reached.
  default:
    return false;
  }
}

bool TLazyString::follow(double px, double py, double length) {
  const double dx = px - x, dy = py - y;
  const double d = std::sqrt(dx * dx + dy * dy);
  // Written negated so that a NaN distance also leaves the brush still. For a length of 0 or more
  // it ensures d > 0 for the division. From (0, 0) with the pointer at (30, 40) and length 10, d =
  // 50 and k = 0.8, so the brush stops at (24, 32), 10 pixels short.
  if (!(d > length)) return false;
  const double k = (d - length) / d;
  x += dx * k, y += dy * k;
  return true;
}

} // namespace kerovan
