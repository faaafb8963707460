// Sampling rules shared by everything that draws a picture in software (the texture canvas, the
// projection stencil): which pictures can be drawn at all, and GL_LINEAR's choice of texels along
// one axis with clamp-to-edge.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "texture/texture_loader.h"

namespace kerovan {

// Pictures the loaders make: 3 or 4 channels and as many bytes as the size says.
inline bool usablePicture(const TTexturePixels& t) {
  if (t.width <= 0 || t.height <= 0 || (t.channels != 3 && t.channels != 4)) return false;
  return t.pixels.size() >=
         static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * size_t(t.channels);
}

// The two texels GL_LINEAR blends along one axis (indices clamped to [0, texels)) and the weight
// of the second one, for a point `offset` along a side of length `extent` that shows `texels`
// texels: u = s N - 1/2 with s = offset / extent. The caller keeps offset within [0, extent].
struct LinearTap {
  int32_t lo, hi;
  double f;
};
inline LinearTap linearTap(double offset, double extent, int32_t texels) {
  // Multiplying before dividing keeps u exact when the side and the texture have the same size,
  // so such a picture is shown texel for texel.
  const double u = offset * texels / extent - 0.5;
  const double fl = std::floor(u);
  const int64_t i = static_cast<int64_t>(fl);
  const int64_t last = texels - 1;
  return {static_cast<int32_t>(std::clamp<int64_t>(i, 0, last)),
          static_cast<int32_t>(std::clamp<int64_t>(i + 1, 0, last)), u - fl};
}

} // namespace kerovan
