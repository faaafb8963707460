// Normal and plane brushes: Add/Subtract along the footprint's mean normal, Inflate/Deflate along
// each vertex's own normal, Flatten and Wax towards a plane through the footprint's mean position.
#include <cmath>

#include "sculpt/stroke.h"

namespace kerovan {

namespace {

void addScaled(TGLCoord& p, const TGLCoord& d, float k) {
  p.x += d.x * k, p.y += d.y * k, p.z += d.z * k;
}

} // namespace

// Each case supplies only the rule for one vertex and leaves the loop over the footprint to
// runBrushFrame. A mode outside the six cases changes nothing.
void normalBrushStep(int32_t mode, TGeosphera& mesh, const std::vector<int32_t>& footprint,
                     const TBrushInput& in, std::vector<int32_t>& touched) {
  const float s = in.Strength, r = in.Radius;
  auto& V = mesh.Vertices;
  auto& N = mesh.Normals;
  switch (mode) {
  case kBrushAdd:
  case kBrushSubtract: {
    // The direction comes from Sign, not from the mode. Strength 0.5, Radius 0.4 and Sign -1 give
    // a = -0.2, the move where the falloff is 1.
    const float a = s * r * static_cast<float>(in.Sign);
    runBrushFrame(mesh, footprint, in, touched, false,
                  [&](int32_t v, const THalf& h, float t, float) {
                    addScaled(V[static_cast<size_t>(v)], h.normal, BrushFalloff(t) * a);
                    return RuleResult::Moved;
                  });
    break;
  }
  case kBrushInflate:
  case kBrushDeflate: {
    // Here the mode sets the direction and Sign is not read: Strength 0.5 and Radius 0.4 give 0.1
    // for Inflate, -0.1 for Deflate.
    const float a = s * r * 0.5f * (mode == kBrushDeflate ? -1.0f : 1.0f);
    runBrushFrame(mesh, footprint, in, touched, false,
                  [&](int32_t v, const THalf&, float t, float) {
                    const size_t i = static_cast<size_t>(v);
                    addScaled(V[i], N[i], BrushFalloff(t) * a);
                    return RuleResult::Moved;
                  });
    break;
  }
  case kBrushFlatten:
  case kBrushWax: {
    const float a = s * r;
    const bool wax = mode == kBrushWax;
    // Wax raises its plane along the mean normal: radius 0.25 gives 0.1 x 0.5 = 0.05.
    const float lift = wax ? 0.1f * std::sqrt(r) : 0.0f;
    runBrushFrame(
        mesh, footprint, in, touched, true, [&](int32_t v, const THalf& h, float t, float) {
          const TGLCoord q{h.position.x + h.normal.x * lift, h.position.y + h.normal.y * lift,
                           h.position.z + h.normal.z * lift};
          const size_t i = static_cast<size_t>(v);
          const float above = dotSingle(subtract(V[i], q), h.normal);
          // Flatten lowers what lies on or above the plane; Wax raises what lies on or below it.
          const bool acts = wax ? above <= 0 : above >= 0;
          if (!acts || !(t < 1)) return RuleResult::Stays;
          // The minus sign moves either side towards the plane. With a unit normal, above 0.2,
          // falloff 1 and a 0.5, the vertex moves by -0.1.
          addScaled(V[i], h.normal, -(BrushFalloff(t) * above * a));
          return RuleResult::Moved;
        });
    break;
  }
  default:
    break;
  }
}

} // namespace kerovan
