// Vertex-to-corner table: for every vertex, the positions in `Faces` at which it occurs.
//
// Rows are in ascending corner order and hold at most `width()` entries: a vertex used at more
// corners keeps only its first `width()` ones. Callers that read a full row of `width()` cells see
// kNoCorner (all bits set) past the recorded entries, exactly as a padded rectangular table would
// read. Storage is compact (per-row offsets into one corner array), so a single vertex of very high
// valence does not make every row that wide: memory is 4 (VertexCount + 1) + 4 IndexCount bytes at
// most, whatever the width.
//
// Rows can also be replaced one at a time (setRow), for an edit that rewrites a few faces: such a
// row lives in a side store until the next build, which costs the rows replaced only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scene/mesh_allocator.h"

namespace kerovan {

class CornerTable {
public:
  static constexpr uint32_t kNoCorner = 0xFFFFFFFFu;

  // Builds the table of `faces` (indices below vertexCount) with rows capped at `width` entries.
  // Cost: two passes over `faces`. Indices at or above vertexCount are not recorded.
  void build(std::span<const uint32_t> faces, int32_t vertexCount, int32_t width);
  void clear();

  int32_t width() const { return width_; }
  int32_t rowCount() const {
    if (!patchOf_.empty()) return static_cast<int32_t>(patchOf_.size());
    return offsets_.empty() ? 0 : static_cast<int32_t>(offsets_.size() - 1);
  }

  // The recorded corner positions of vertex v, ascending (never longer than width()).
  std::span<const uint32_t> row(int32_t v) const {
    if (!patchOf_.empty()) {
      const uint32_t p = patchOf_[static_cast<size_t>(v)];
      if (p != kNoCorner) return {patchCorners_.data() + patches_[p].start, patches_[p].size};
    }
    return {corners_.data() + offsets_[v], corners_.data() + offsets_[v + 1]};
  }

  // Makes the row of vertex v (0 <= v <= rowCount(); rowCount() appends a row) the corners
  // listed (any order), as build() would record them: ascending, the first width() only.
  void setRow(int32_t v, std::span<const uint32_t> corners);
  // Raises the width without a build: possible while no row was ever cut at the width (a build
  // whose rows all fit, and rows set since that fit too). False, changing nothing, otherwise.
  bool widen(int32_t width) {
    if (cut_) return false;
    width_ = std::max(width_, width);
    return true;
  }
  // Drops the rows from `rows` on (a mesh cut short).
  void truncate(int32_t rows);
  // Corner cells held by replaced rows against those of the build: replacements only add cells,
  // so an owner rebuilds once they outgrow the built ones.
  size_t patchedCells() const { return patchCorners_.size(); }
  size_t builtCells() const { return corners_.size(); }
  // Cell k (0 <= k < width()) of the padded row of vertex v.
  uint32_t at(int32_t v, int32_t k) const {
    auto r = row(v);
    return static_cast<size_t>(k) < r.size() ? r[k] : kNoCorner;
  }

  // Bytes held by the table, for memory checks.
  size_t memoryBytes() const {
    return offsets_.capacity() * sizeof(uint32_t) + corners_.capacity() * sizeof(uint32_t) +
           patchOf_.capacity() * sizeof(uint32_t) + patches_.capacity() * sizeof(Patch) +
           patchCorners_.capacity() * sizeof(uint32_t);
  }

private:
  void dropPatches();

  MeshArray<uint32_t> offsets_; // rowCount() + 1 entries
  MeshArray<uint32_t> corners_;
  int32_t width_ = 0;
  bool cut_ = false; // some row lost corners past the width
  // Rows replaced since the build: per row the index of its patch or kNoCorner (empty while no
  // row is replaced); a patch keeps its place while the row fits its capacity.
  struct Patch {
    uint32_t start = 0, size = 0, capacity = 0;
  };
  std::vector<uint32_t> patchOf_;
  std::vector<Patch> patches_;
  std::vector<uint32_t> patchCorners_;
};

} // namespace kerovan
