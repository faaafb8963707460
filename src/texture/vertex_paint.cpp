#include "texture/vertex_paint.h"

#include <algorithm>

#include "scene/geometry.h"

namespace kerovan {

namespace {

// Shapes 0 (round), 1 (soft) and 3 (disform) have a vertex weight; the picture-only shapes leave
// vertex colours alone.
bool paintsVertices(int32_t shape) {
  return shape == 0 || shape == 1 || shape == 3;
}

// One half of the step, measured from `centre`. `limit` is the number of vertices every array the
// step reads or writes has, so a footprint entry below it is safe to use.
void paintHalf(TGeosphera& mesh, size_t limit, const TGLCoord centre,
               const std::vector<int32_t>& footprint, const TVertexPaintInput& in,
               std::vector<int32_t>& touched) {
  const double alpha = in.PaintColor.a;
  const double pr = in.PaintColor.r, pg = in.PaintColor.g, pb = in.PaintColor.b;
  const double radius = in.Radius;
  const TGLCoord* vertices = mesh.Vertices.data();
  const uint8_t* states = mesh.VertexState.data();
  TRGBA* colours = mesh.Colors.data();
  for (size_t j = 0; j < footprint.size(); ++j) {
    const int32_t v = footprint[j];
    if (v < 0 || static_cast<size_t>(v) >= limit) continue;
    const size_t i = static_cast<size_t>(v);
    if (states[i] > kVertexTouched) continue; // frozen, and any state a later tool may add
    const float d = distance(vertices[i], centre);
    if (!(d <= in.Radius)) continue;
    double w = 1;
    if (in.BrushShape != 0) {
      // Shape 3 stipples by position in the list (entries skipped above still count), not by
      // vertex index. d > 0 here implies Radius > 0; a vertex at d == 0 gets the full weight even
      // when the radius is 0, rather than 0 / 0.
      const bool bare = in.BrushShape == 3 && (j & 1) != 0;
      w = bare ? 0.0 : 1.0 - (d > 0 ? double(d) / radius : 0.0);
    }
    const double k = alpha * w;
    TRGBA& c = colours[i];
    c.r = static_cast<float>((1 - k) * c.r + k * pr);
    c.g = static_cast<float>((1 - k) * c.g + k * pg);
    c.b = static_cast<float>((1 - k) * c.b + k * pb);
    touched.push_back(v);
  }
}

} // namespace

void VertexPaintStep(TGeosphera& mesh, const std::vector<int32_t>& footprint,
                     const TVertexPaintInput& in, std::vector<int32_t>& touched) {
  if (!paintsVertices(in.BrushShape)) return;
  const size_t count = static_cast<size_t>(std::max(mesh.VertexCount, 0));
  const size_t limit =
      std::min({count, mesh.Vertices.size(), mesh.Colors.size(), mesh.VertexState.size()});
  const size_t centres = std::min(count, mesh.RestVertices.size());
  auto validCentre = [&](int32_t c) { return c >= 0 && static_cast<size_t>(c) < centres; };
  // Copies of the centres: the rest positions are not written here, but a copy keeps the inner
  // loop free of a load that could alias the colours.
  if (validCentre(in.Centre))
    paintHalf(mesh, limit, mesh.RestVertices[static_cast<size_t>(in.Centre)], footprint, in,
              touched);
  if (in.Symmetry && validCentre(in.MirrorCentre))
    paintHalf(mesh, limit, mesh.RestVertices[static_cast<size_t>(in.MirrorCentre)], footprint, in,
              touched);
}

} // namespace kerovan
