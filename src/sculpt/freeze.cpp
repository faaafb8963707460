/*
 * Paints, clears and inverts the per-vertex freeze mask; only painting is limited to a footprint
 * and reports what it touched.
 */
#include "sculpt/freeze.h"

#include <algorithm>

namespace kerovan {

void paintFrozenStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                     std::vector<int32_t>& touched) {
  const int32_t n = mesh.VertexCount;
  const bool direct = in.Centre >= 0 && in.Centre < n;
  const bool mirror = in.Symmetry && in.MirrorCentre >= 0 && in.MirrorCentre < n;
  for (const int32_t v : footprint) {
    if (v < 0 || v >= n) continue;
    const size_t i = static_cast<size_t>(v);
    // An unusable centre becomes -1 and is skipped, so without any valid centre nothing is
    // painted.
    for (const int32_t c : {direct ? in.Centre : -1, mirror ? in.MirrorCentre : -1}) {
      if (c < 0) continue;
      if (distance(mesh.Vertices[i], mesh.RestVertices[static_cast<size_t>(c)]) <= in.Radius) {
        mesh.VertexState[i] = kVertexFrozen;
        touched.push_back(v);
      }
    }
  }
}

void clearVertexStates(TGeosphera& mesh) {
  std::fill(mesh.VertexState.begin(), mesh.VertexState.end(), kVertexFree);
}

void invertFreeze(TGeosphera& mesh) {
  // Inverting twice does not restore touched vertices: they become frozen, then free.
  for (uint8_t& s : mesh.VertexState) s = s <= kVertexTouched ? kVertexFrozen : kVertexFree;
}

} // namespace kerovan
