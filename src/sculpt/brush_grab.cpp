// Grab: drags the footprint taken at the press. Each event adds 5 % of the whole offset since the
// anchor, times the falloff; the rest positions follow the moved vertices so the next event
// measures from where the centre vertex now is.
#include "sculpt/stroke.h"

namespace kerovan {

void grabBrushStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, int32_t centre,
                   int32_t mirrorCentre, bool symmetry, float radius, const TGLCoord& offset,
                   const TGLCoord& mirrorOffset, std::vector<int32_t>& touched) {
  const int32_t n = mesh.VertexCount;
  if (centre < 0 || centre >= n || radius <= 0) return;
  touched.reserve(touched.size() + 2 * footprint.size());
  const bool mirrorOn = symmetry && mirrorCentre >= 0 && mirrorCentre < n;
  auto half = [&](int32_t v, int32_t c, const TGLCoord& by) {
    const size_t i = static_cast<size_t>(v);
    float d = distance(mesh.Vertices[i], mesh.RestVertices[static_cast<size_t>(c)]);
    if (d == 0) d = 0.000001f;
    if (!(d < radius) || mesh.VertexState[i] == kVertexFrozen) return;
    const float w = BrushFalloff(d / radius) * 0.05f;
    mesh.VertexState[i] = kVertexTouched;
    TGLCoord& p = mesh.Vertices[i];
    p = {p.x + by.x * w, p.y + by.y * w, p.z + by.z * w};
    mesh.RestVertices[i] = p;
    touched.push_back(v);
  };
  for (const int32_t v : footprint) {
    if (v < 0 || v >= n) continue;
    half(v, centre, offset);
    if (mirrorOn) half(v, mirrorCentre, mirrorOffset);
  }
}

} // namespace kerovan
