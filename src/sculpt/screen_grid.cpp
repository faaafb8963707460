#include "sculpt/screen_grid.h"

#include <cmath>

namespace kerovan {

int32_t roundPixel(float value) {
  const float r = std::nearbyint(value);
  if (!(r > -2147483648.0f && r < 2147483647.0f)) return value > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(r);
}

void ScreenGrid::build(const TGeosphera& mesh, const FrameMatrices& frame, int width, int height) {
  try {
    fill(mesh, frame, width, height);
  } catch (...) {
    // Out of memory part-way: an empty grid (no cell, no vertex) rather than a torn one. The
    // next build, at the next camera change or repaint, starts afresh.
    width_ = height_ = 0;
    throw;
  }
}

void ScreenGrid::fill(const TGeosphera& mesh, const FrameMatrices& frame, int width, int height) {
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  const size_t cells = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  offsets_.assign(cells + 1, 0);
  const size_t n =
      std::min<size_t>(static_cast<size_t>(std::max(mesh.VertexCount, 0)), mesh.Vertices.size());
  cellOf_.resize(n);

  // Counting pass: the cell of every vertex, counted one slot ahead for the prefix sum.
  constexpr uint32_t kOutside = ~0u;
  for (size_t v = 0; v < n; ++v) {
    const ScreenPoint s = ProjectToScreen(mesh.Vertices[v], frame);
    const int32_t x = roundPixel(s.sx), y = roundPixel(s.sy);
    if (x > 0 && x < width_ && y > 0 && y < height_) {
      const uint32_t c =
          static_cast<uint32_t>(y) * static_cast<uint32_t>(width_) + static_cast<uint32_t>(x);
      cellOf_[v] = c;
      ++offsets_[c + 1];
    } else {
      cellOf_[v] = kOutside;
    }
  }
  for (size_t c = 0; c < cells; ++c) offsets_[c + 1] += offsets_[c];

  // Fill pass in vertex order keeps the insertion order within each cell.
  entries_.resize(offsets_[cells]);
  std::vector<uint32_t>& cursor = cellOf_; // reused: cellOf_[v] is read before being overwritten
  next_.assign(offsets_.begin(), offsets_.end() - 1);
  std::vector<uint32_t>& next = next_;
  for (size_t v = 0; v < n; ++v) {
    const uint32_t c = cursor[v];
    if (c != kOutside) entries_[next[c]++] = static_cast<int32_t>(v);
  }
}

} // namespace kerovan
