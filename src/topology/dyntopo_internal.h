// Pieces of the dynamic topology shared by its source files.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "scene/geometry.h"
#include "scene/types.h"

namespace kerovan::dyntopo {

inline TGLCoord add(const TGLCoord& a, const TGLCoord& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TGLCoord scale(const TGLCoord& a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline TGLCoord cross(const TGLCoord& a, const TGLCoord& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Twice the area vector of triangle (a, b, c), counter-clockwise facing out.
inline TGLCoord areaVector(const TGLCoord& a, const TGLCoord& b, const TGLCoord& c) {
  return cross(subtract(b, a), subtract(c, a));
}
inline double norm(const TGLCoord& a) {
  return std::sqrt(dotDouble(a, a));
}
// Cosine of the angle between two area vectors; -1 when either is degenerate.
inline double cosine(const TGLCoord& a, const TGLCoord& b) {
  const double na = norm(a), nb = norm(b);
  if (na <= 0 || nb <= 0) return -1;
  return dotDouble(a, b) / (na * nb);
}
inline uint64_t edgeKey(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (uint64_t(a) << 32) | b;
}

// Midpoint of the cubic PN-triangle edge between (pa, na) and (pb, nb): the straight midpoint
// bent along the two end normals, so splitting a curved surface does not flatten it.
TGLCoord curvedMidpoint(const TGLCoord& pa, const TGLCoord& na, const TGLCoord& pb,
                        const TGLCoord& nb);

} // namespace kerovan::dyntopo
