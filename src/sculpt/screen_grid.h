// The screen grid: for every viewport pixel, the vertices whose projection rounds onto it.
//
// Built once per camera change; after a stroke only the vertices it moved are placed anew.
// Storage is flat: a counting pass over the vertices, per-cell offsets, then a fill in vertex
// index order, so each cell lists its vertices in ascending index order. Column 0 and row 0 are
// never entered; an empty cell has no entries. Cost: one projection per vertex; memory
// 4 (W H + 1) + 8 VertexCount bytes, and the room updates leave (below).
//
// An update rewrites the rows it touched and leaves room behind them (in the next row's column
// 0, which holds no entries), so that a growing mesh moves the entries after them only when
// that room runs out, not at every update.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/camera.h"
#include "scene/types.h"

namespace kerovan {

// Rounds to the nearest integer, halves to even (the rounding of the rest of the program).
int32_t roundPixel(float value);

class ScreenGrid {
public:
  // Rebuilds the grid of a W x H viewport from `mesh`, projected with `frame`.
  void build(const TGeosphera& mesh, const FrameMatrices& frame, int width, int height);
  // The same grid as build() would make, when only the vertices in `moved` (any order, repeats
  // allowed) changed position since the last build or update with the same frame and size. Costs
  // the moved vertices plus the cells and entries between the first and the last cell they left
  // or entered. Returns false, changing nothing, when the grid was not built for this mesh
  // (another vertex count), this view or this size: the caller builds it instead. Running out of
  // memory throws before anything changed.
  //
  // A mesh that grew since (vertices appended) is updated too when every new vertex is in
  // `moved` or `removed`; the vertices in `removed` (none of them in `moved`) leave the grid, as
  // though they had moved off the screen. A mesh cut short since is updated when every vertex
  // past its new end is in `removed`.
  bool update(const TGeosphera& mesh, const FrameMatrices& frame, int width, int height,
              std::span<const int32_t> moved, std::span<const int32_t> removed = {});

  int width() const { return width_; }
  int height() const { return height_; }
  // Vertices of cell (x, y), x from the left, y from the top; empty outside the grid. Column 0 is
  // never entered: its range before each row is room for the row before to grow into.
  std::span<const int32_t> cell(int x, int y) const {
    if (x <= 0 || y < 0 || x >= width_ || y >= height_) return {};
    const size_t c = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    return {entries_.data() + offsets_[c], entries_.data() + offsets_[c + 1]};
  }

private:
  void fill(const TGeosphera& mesh, const FrameMatrices& frame, int width, int height);

  int width_ = 0, height_ = 0;
  FrameMatrices frame_;           // the projection of the last build
  std::vector<uint32_t> offsets_; // W H + 1
  std::vector<int32_t> entries_;  // vertex indices grouped by cell
  std::vector<uint32_t> cellOf_;  // cell of each vertex, or ~0u when not entered
  std::vector<uint32_t> next_;    // scratch: fill position per cell
  struct Move {
    uint32_t from, to;
    int32_t vertex;
  };
  std::vector<Move> moves_, arrivals_; // scratch of update(): by cell left, by cell entered
  std::vector<int32_t> segment_;       // scratch of update(): the entries rewritten
  std::vector<uint32_t> newOffsets_;   // scratch of update(): their cells' offsets
};

} // namespace kerovan
