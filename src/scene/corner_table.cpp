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
  bool cut = false;
  for (uint32_t v : faces)
    if (v < n) {
      if (fill[v] < cap)
        ++fill[v];
      else
        cut = true;
    }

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
  cut_ = cut;
  dropPatches();
}

void CornerTable::dropPatches() {
  std::vector<uint32_t>().swap(patchOf_);
  std::vector<Patch>().swap(patches_);
  std::vector<uint32_t>().swap(patchCorners_);
}

void CornerTable::setRow(int32_t v, std::span<const uint32_t> corners) {
  const size_t rows = static_cast<size_t>(rowCount());
  if (v < 0 || static_cast<size_t>(v) > rows) return;
  if (patchOf_.empty()) patchOf_.assign(rows, kNoCorner);
  if (static_cast<size_t>(v) == rows) patchOf_.push_back(kNoCorner);
  const uint32_t size =
      static_cast<uint32_t>(std::min<size_t>(corners.size(), std::max(width_, 0)));
  if (size < corners.size()) cut_ = true;
  uint32_t& p = patchOf_[static_cast<size_t>(v)];
  if (p == kNoCorner || patches_[p].capacity < corners.size()) {
    // Room for the whole list while it is sorted, and a little to grow into.
    const uint32_t capacity = static_cast<uint32_t>(corners.size()) + 4;
    if (p == kNoCorner) {
      p = static_cast<uint32_t>(patches_.size());
      patches_.emplace_back();
    }
    patches_[p].start = static_cast<uint32_t>(patchCorners_.size());
    patches_[p].capacity = capacity;
    patchCorners_.resize(patchCorners_.size() + capacity);
  }
  Patch& patch = patches_[p];
  uint32_t* out = patchCorners_.data() + patch.start;
  std::copy(corners.begin(), corners.end(), out);
  std::sort(out, out + corners.size());
  patch.size = size;
}

void CornerTable::truncate(int32_t rows) {
  if (rows < 0 || rows >= rowCount()) return;
  if (rows == 0) { // no row left to patch: an empty table of this width
    const int32_t width = width_;
    clear();
    offsets_.push_back(0);
    width_ = width;
    return;
  }
  if (patchOf_.empty()) patchOf_.assign(static_cast<size_t>(rowCount()), kNoCorner);
  patchOf_.resize(static_cast<size_t>(rows));
}

void CornerTable::clear() {
  offsets_.clear();
  offsets_.shrink_to_fit();
  corners_.clear();
  corners_.shrink_to_fit();
  width_ = 0;
  dropPatches();
}

} // namespace kerovan
