/*
 * Rasterises triangles in software and keeps the nearest window depth of each pixel. drawScene
 * hands the visible objects to drawObject, which projects the vertices and then walks the pixels
 * around each front-facing triangle. reset must come first to size the buffer, and the frame
 * should carry the same width and height, since projection scales to the frame's size while pixels
 * are clipped to the buffer's.
 */
#include "render/depth_buffer.h"

#include <algorithm>
#include <cmath>

namespace kerovan {

void DepthBuffer::reset(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  depth_.assign(static_cast<size_t>(width_) * height_, 1.0f);
}

void DepthBuffer::drawScene(const Scene& scene, const FrameMatrices& frame) {
  for (const TGeosphera& o : scene.objects)
    if (o.Visible == 1) drawObject(o, frame);
}

void DepthBuffer::drawObject(const TGeosphera& object, const FrameMatrices& frame) {
  FrameMatrices f = frame;
  f.modelView = multiply(frame.modelView, objectTransform(object));
  const size_t n = std::min<size_t>(object.Vertices.size(), std::max(object.VertexCount, 0));
  std::vector<std::array<double, 3>> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = projectToWindow(object.Vertices[i], f);

  const size_t count = std::min<size_t>(object.Faces.size(), std::max(object.IndexCount, 0));
  // A trailing incomplete triple is ignored: 7 indices give two triangles.
  for (size_t t = 0; t + 2 < count; t += 3) {
    const uint32_t ia = object.Faces[t], ib = object.Faces[t + 1], ic = object.Faces[t + 2];
    if (ia >= n || ib >= n || ic >= n) continue;
    const auto &a = w[ia], &b = w[ib], &c = w[ic];
    // Twice the signed area, positive for counter-clockwise corners with y up: (0, 0), (4, 0), (0,
    // 4) give 16.
    const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    // Written as a negation so that a NaN area is rejected too.
    if (!(area > 0)) continue; // back face or degenerate: culled
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a[0], b[0], c[0]}))));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max({a[0], b[0], c[0]}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a[1], b[1], c[1]}))));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max({a[1], b[1], c[1]}))));
    for (int y = y0; y <= y1; ++y) {
      const double py = y + 0.5;
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5;
        // Barycentric weights from the edge functions; pixel centres on an edge count.
        const double wa = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area;
        const double wb = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area;
        const double wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const double z = wa * a[2] + wb * b[2] + wc * c[2];
        if (z < 0 || z > 1) continue; // outside the depth range: clipped
        float& d = depth_[static_cast<size_t>(y) * width_ + x];
        // Only a strictly nearer depth is stored, so the result does not depend on drawing order.
        if (z < d) d = static_cast<float>(z);
      }
    }
  }
}

} // namespace kerovan
