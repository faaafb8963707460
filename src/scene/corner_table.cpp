#include "scene/corner_table.h"

#include <algorithm>

namespace kerovan {

void CornerTable::build(std::span<const uint32_t> faces, int32_t vertexCount, int32_t width) {
  const uint32_t n = vertexCount > 0 ? static_cast<uint32_t>(vertexCount) : 0;
  const uint32_t cap = width > 0 ? static_cast<uint32_t>(width) : 0;
  // Built apart and swapped in at the end: running out of memory leaves the old table whole.
  MeshArray<uint32_t> offsets, corners;

  // Counting pass: the row length is the vertex's corner count, capped at the width.
  MeshArray<uint32_t> fill = zeroedArray<uint32_t>(n);
  for (uint32_t v : faces)
    if (v < n && fill[v] < cap) ++fill[v];

  // Every offset and, the fill pass counting the same capped rows, every corner cell is written:
  // neither array is cleared first.
  offsets = uninitializedArray<uint32_t>(size_t(n) + 1);
  offsets[0] = 0;
  for (uint32_t v = 0; v < n; ++v) offsets[v + 1] = offsets[v] + fill[v];
  corners = uninitializedArray<uint32_t>(offsets[n]);

  // Fill pass in ascending corner order: each row gets its first `cap` corners.
  std::fill(fill.begin(), fill.end(), 0);
  for (uint32_t p = 0; p < faces.size(); ++p) {
    const uint32_t v = faces[p];
    if (v >= n) continue;
    const uint32_t slot = offsets[v] + fill[v];
    if (slot < offsets[v + 1]) {
      corners[slot] = p;
      ++fill[v];
    }
  }
  offsets_.swap(offsets);
  corners_.swap(corners);
  width_ = width;
}

void CornerTable::clear() {
  offsets_.clear();
  offsets_.shrink_to_fit();
  corners_.clear();
  corners_.shrink_to_fit();
  width_ = 0;
}

} // namespace kerovan
