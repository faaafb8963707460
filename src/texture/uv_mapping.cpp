/*
 * Projects each vertex position onto a plane, cylinder or sphere and keeps the signed fraction of
 * the result as its texture coordinate. ApplyUVMapping sizes the UV array, then runs MapVertexUV
 * over the positions in parallel blocks. MapVertexUV offsets the point by the centre, forms raw
 * coordinates for the chosen shape and wraps them last. The cylinder and the sphere share one
 * angle function, so their u agrees.
 */
#include "texture/uv_mapping.h"

#include <cmath>
#include <numbers>

#include <tbb/parallel_for.h>

namespace kerovan {

namespace {

// Truncation goes towards zero, so the sign survives and whole numbers collapse to 0: 1.25 gives
// 0.25 and 1 gives 0.
double frac(double x) {
  return x - std::trunc(x);
}

// Angle around the axis, as the cylinder and the sphere share it.
double theta(MappingAxis axis, double a, double b, double c) {
  switch (axis) {
  case MappingAxis::X:
    return std::atan2(c, -b);
  case MappingAxis::Y:
    return std::atan2(-a, c);
  case MappingAxis::Z:
    break;
  }
  return std::atan2(-a, -b);
}

} // namespace

TGLUV MapVertexUV(int32_t kind, MappingAxis axis, const TGLCoord& c, float ex, float ey, float ez,
                  double tu, double tv, const TGLCoord& p) {
  const double a = -double(p.z) - c.x;
  const double b = -double(p.y) - c.y;
  const double cc = double(p.x) - c.z;
  constexpr double kTwoPi = 2 * std::numbers::pi;
  double u = 0, v = 0;
  if (kind == kMappingPlane || kind == 3) {
    // A zero offset lands on 0.5; the repeats tu and tv play no part in this branch.
    switch (axis) {
    case MappingAxis::X:
      u = cc / ez + 0.5, v = -b / ey + 0.5;
      break;
    case MappingAxis::Y:
      u = a / ex + 0.5, v = -cc / ez + 0.5;
      break;
    case MappingAxis::Z:
      u = a / ex + 0.5, v = -b / ey + 0.5;
      break;
    }
  } else if (kind == kMappingCylindrical) {
    u = 1 - theta(axis, a, b, cc) / kTwoPi;
    // The angle lies in [-pi, pi], so u arrives in [0.5, 1.5]. Wrapping before scaling matters for
    // fractional repeats: u = 1.25 with tu = 1.5 ends at 0.375, not 0.875. The cylinder never
    // reads tv.
    if (tu != 1) u = tu * frac(u);
    switch (axis) {
    case MappingAxis::X:
      v = -a / ex + 0.5;
      break;
    case MappingAxis::Y:
      v = -b / ey + 0.5;
      break;
    case MappingAxis::Z:
      v = -cc / ez + 0.5;
      break;
    }
  } else if (kind == kMappingSpherical) {
    double n = 0, d = 0;
    switch (axis) {
    case MappingAxis::X:
      n = a, d = cc * cc + b * b;
      break;
    case MappingAxis::Y:
      n = b, d = a * a + cc * cc;
      break;
    case MappingAxis::Z:
      n = cc, d = a * a + b * b;
      break;
    }
    // At the centre itself N / sqrt(D) is 0 / 0; the equator is as good a latitude as any and keeps
    // the coordinate a number.
    const double phi = n == 0 && d == 0 ? 0.0 : std::atan(n / std::sqrt(d));
    u = 1 - theta(axis, a, b, cc) / kTwoPi;
    // Latitude spans half a turn, hence pi rather than 2 pi: phi = pi / 4 gives v = 0.25.
    v = std::abs(0.5 - phi / std::numbers::pi);
    if (tu != 1) u = tu * frac(u);
    if (tv != 1) v = tv * frac(v);
  } else {
    return {-1, -1};
  }
  return {static_cast<float>(frac(u)), static_cast<float>(frac(v))};
}

void ApplyUVMapping(TGeosphera& record, int32_t kind, MappingAxis axis, const TGLCoord& c, float ex,
                    float ey, float ez, double tu, double tv) {
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(record.VertexCount, 0)),
                                    record.Vertices.size());
  const size_t count = static_cast<size_t>(std::max(record.VertexCount, 0));
  // Entries past the positions stay zero; when every entry is mapped the array is not cleared
  // first.
  if (record.UV.size() != count && n == count)
    record.UV = uninitializedArray<TGLUV>(count);
  else
    record.UV.resize(count);
  // Taken only after UV has its final size, since resizing can move its storage.
  const TGLCoord* in = record.Vertices.data();
  TGLUV* out = record.UV.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i)
      out[i] = MapVertexUV(kind, axis, c, ex, ey, ez, tu, tv, in[i]);
  });
}

} // namespace kerovan
