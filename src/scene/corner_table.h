// Vertex-to-corner table: for every vertex, the positions in `Faces` at which it occurs.
//
// Rows are in ascending corner order and hold at most `width()` entries: a vertex used at more
// corners keeps only its first `width()` ones. Callers that read a full row of `width()` cells see
// kNoCorner (all bits set) past the recorded entries, exactly as a padded rectangular table would
// read. Storage is compact (per-row offsets into one corner array), so a single vertex of very high
// valence does not make every row that wide: memory is 4 (VertexCount + 1) + 4 IndexCount bytes at
// most, whatever the width.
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
    return offsets_.empty() ? 0 : static_cast<int32_t>(offsets_.size() - 1);
  }

  // The recorded corner positions of vertex v, ascending (never longer than width()).
  std::span<const uint32_t> row(int32_t v) const {
    return {corners_.data() + offsets_[v], corners_.data() + offsets_[v + 1]};
  }
  // Cell k (0 <= k < width()) of the padded row of vertex v.
  uint32_t at(int32_t v, int32_t k) const {
    auto r = row(v);
    return static_cast<size_t>(k) < r.size() ? r[k] : kNoCorner;
  }

  // Bytes held by the table, for memory checks.
  size_t memoryBytes() const {
    return offsets_.capacity() * sizeof(uint32_t) + corners_.capacity() * sizeof(uint32_t);
  }

private:
  MeshArray<uint32_t> offsets_; // rowCount() + 1 entries
  MeshArray<uint32_t> corners_;
  int32_t width_ = 0;
};

} // namespace kerovan
