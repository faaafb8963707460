// Pinch family: Pinch and Unpinch draw towards or push away from the centre vertex's current
// position; Crease and Groove add a push along the mean normal (inwards, outwards) that falls off
// with the fifth power of the falloff; Scar pinches the rim linearly and scales the core about the
// model origin.
#include <cmath>

#include "sculpt/stroke.h"

namespace kerovan {

void pinchBrushStep(int32_t mode, TGeosphera& mesh, const std::vector<int32_t>& footprint,
                    const TBrushInput& in, std::vector<int32_t>& touched) {
  const float s = in.Strength, r = in.Radius;
  auto& V = mesh.Vertices;
  float k = 0, push = 0; // pinch factor; normal push per unit of f^5 (signed)
  switch (mode) {
  case kBrushPinch:
    k = 10 * s;
    break;
  case kBrushUnpinch:
    k = -10 * s;
    break;
  case kBrushCrease:
    k = 5 * s, push = -k * r;
    break;
  case kBrushGroove:
    k = 3 * s, push = k * r;
    break;
  case kBrushScar:
    break;
  default:
    return;
  }
  if (mode == kBrushScar) {
    const float sign = static_cast<float>(in.Sign);
    runBrushFrame(mesh, footprint, in, touched, false,
                  [&](int32_t v, const THalf& h, float, float d) {
                    TGLCoord& p = V[static_cast<size_t>(v)];
                    if (r - d <= 0.8f * r) {
                      const TGLCoord c = V[static_cast<size_t>(h.centre)];
                      const float w = -(r - d) * s * 15;
                      p = {p.x + (p.x - c.x) * w, p.y + (p.y - c.y) * w, p.z + (p.z - c.z) * w};
                    } else {
                      const float scale = std::fabs((r - d) * s - sign);
                      p = {p.x * scale, p.y * scale, p.z * scale};
                    }
                    return RuleResult::Moved;
                  });
    return;
  }
  runBrushFrame(
      mesh, footprint, in, touched, false, [&](int32_t v, const THalf& h, float t, float) {
        TGLCoord& p = V[static_cast<size_t>(v)];
        const TGLCoord c = V[static_cast<size_t>(h.centre)];
        const float f = BrushFalloff(t);
        const float w = -f * k;
        const float f2 = f * f;
        const float n = f2 * f2 * f * push;
        p = {p.x + (p.x - c.x) * w + h.normal.x * n, p.y + (p.y - c.y) * w + h.normal.y * n,
             p.z + (p.z - c.z) * w + h.normal.z * n};
        return RuleResult::Moved;
      });
}

} // namespace kerovan
