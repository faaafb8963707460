#include "sculpt/screen_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {
constexpr uint32_t kOutside = ~0u;

uint32_t cellOfPoint(const TGLCoord& p, const FrameMatrices& frame, int width, int height) {
  const ScreenPoint s = ProjectToScreen(p, frame);
  const int32_t x = roundPixel(s.sx), y = roundPixel(s.sy);
  if (x > 0 && x < width && y > 0 && y < height)
    return static_cast<uint32_t>(y) * static_cast<uint32_t>(width) + static_cast<uint32_t>(x);
  return kOutside;
}
} // namespace

bool ScreenGrid::update(const TGeosphera& mesh, const FrameMatrices& frame, int width, int height,
                        std::span<const int32_t> moved, std::span<const int32_t> removed) {
  const size_t n =
      std::min<size_t>(static_cast<size_t>(std::max(mesh.VertexCount, 0)), mesh.Vertices.size());
  if (width != width_ || height != height_) return false;
  if (std::memcmp(&frame.projection, &frame_.projection, sizeof frame.projection) != 0 ||
      std::memcmp(&frame.modelView, &frame_.modelView, sizeof frame.modelView) != 0 ||
      frame.width != frame_.width || frame.height != frame_.height)
    return false;
  const size_t cells = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (offsets_.size() != cells + 1) return false;
  // Appended vertices enter from off the grid; each one must be listed, else the caller does not
  // know what it changed.
  const size_t before = cellOf_.size();
  if (before > n) {
    // A mesh cut short: every vertex past its new end must be listed as removed.
    segment_.clear();
    for (const int32_t v : removed)
      if (v >= 0 && static_cast<size_t>(v) >= n && static_cast<size_t>(v) < before)
        segment_.push_back(v);
    std::sort(segment_.begin(), segment_.end());
    if (static_cast<size_t>(std::unique(segment_.begin(), segment_.end()) - segment_.begin()) !=
        before - n)
      return false;
  }
  if (n > before) {
    constexpr uint32_t kUnlisted = kOutside - 1;
    cellOf_.resize(n, kUnlisted);
    for (const auto list : {moved, removed})
      for (const int32_t v : list)
        if (v >= 0 && static_cast<size_t>(v) >= before && static_cast<size_t>(v) < n)
          cellOf_[static_cast<size_t>(v)] = kOutside;
    if (std::find(cellOf_.begin() + static_cast<std::ptrdiff_t>(before), cellOf_.end(),
                  kUnlisted) != cellOf_.end()) {
      cellOf_.resize(before);
      return false;
    }
  }

  // The vertices that changed cell, by the cell they left (and vertex); each vertex once.
  moves_.clear();
  const size_t listed = std::max(n, before);
  for (const int32_t v : removed) {
    if (v < 0 || static_cast<size_t>(v) >= listed) continue;
    const uint32_t from = cellOf_[static_cast<size_t>(v)];
    if (from != kOutside) moves_.push_back({from, kOutside, v});
  }
  for (const int32_t v : moved) {
    if (v < 0 || static_cast<size_t>(v) >= n) continue;
    const uint32_t from = cellOf_[static_cast<size_t>(v)];
    const uint32_t to = cellOfPoint(mesh.Vertices[static_cast<size_t>(v)], frame, width_, height_);
    if (from != to) moves_.push_back({from, to, v});
  }
  if (moves_.empty()) {
    cellOf_.resize(n);
    return true;
  }
  const auto byFrom = [](const Move& a, const Move& b) {
    return a.from != b.from ? a.from < b.from : a.vertex < b.vertex;
  };
  std::sort(moves_.begin(), moves_.end(), byFrom);
  moves_.erase(std::unique(moves_.begin(), moves_.end(),
                           [](const Move& a, const Move& b) { return a.vertex == b.vertex; }),
               moves_.end());
  arrivals_.assign(moves_.begin(), moves_.end());
  std::sort(arrivals_.begin(), arrivals_.end(), [](const Move& a, const Move& b) {
    return a.to != b.to ? a.to < b.to : a.vertex < b.vertex;
  });

  // The cells from the first one touched to the end of the last touched row are written anew
  // into a scratch copy; vertices off the grid (kOutside) sort last and hold no entry.
  uint32_t first = UINT32_MAX, last = 0;
  for (const Move& m : moves_)
    for (const uint32_t c : {m.from, m.to})
      if (c != kOutside) first = std::min(first, c), last = std::max(last, c);
  if (first == UINT32_MAX) { // moved only off the grid: no cell changes
    for (const Move& m : moves_) cellOf_[static_cast<size_t>(m.vertex)] = m.to;
    cellOf_.resize(n);
    return true;
  }
  const uint32_t w = static_cast<uint32_t>(width_);
  last = (last / w + 1) * w - 1;
  // The cell after the range opens the next row: column 0, never entered, whose range is the
  // room a row may grow into. The rewritten cells may fill it up to the next row's first entry.
  const uint32_t gap = last + 1;
  const size_t room = gap < cells ? offsets_[gap + 1] : entries_.size();
  const uint32_t begin = offsets_[first];
  // Every allocation comes before the first change.
  segment_.clear();
  segment_.reserve(room - begin + arrivals_.size());
  newOffsets_.resize(gap - first + 1);
  size_t leaving = 0, arriving = 0;
  while (leaving < moves_.size() && moves_[leaving].from < first) ++leaving;
  while (arriving < arrivals_.size() && arrivals_[arriving].to < first) ++arriving;
  for (uint32_t c = first; c <= last; ++c) {
    newOffsets_[c - first] = static_cast<uint32_t>(begin + segment_.size());
    if (c % w == 0) continue; // column 0: room, no entries
    const uint32_t cellBegin = offsets_[c], cellEnd = offsets_[c + 1];
    size_t out = leaving, in = arriving;
    while (out < moves_.size() && moves_[out].from == c) ++out;
    while (in < arrivals_.size() && arrivals_[in].to == c) ++in;
    if (out == leaving && in == arriving) {
      segment_.insert(segment_.end(), entries_.begin() + cellBegin, entries_.begin() + cellEnd);
      continue;
    }
    // Old entries minus those leaving (both ascending), merged with those arriving (ascending).
    size_t l = leaving, a = arriving;
    for (uint32_t e = cellBegin; e < cellEnd; ++e) {
      const int32_t v = entries_[e];
      if (l < out && moves_[l].vertex == v) {
        ++l;
        continue;
      }
      while (a < in && arrivals_[a].vertex < v) segment_.push_back(arrivals_[a++].vertex);
      segment_.push_back(v);
    }
    while (a < in) segment_.push_back(arrivals_[a++].vertex);
    leaving = out, arriving = in;
  }
  const size_t end = begin + segment_.size();
  newOffsets_[gap - first] = static_cast<uint32_t>(end);
  if (end > room) {
    // Out of room: the entries after it move up once, leaving room to grow into here.
    const size_t grow = end - room + std::max<size_t>(4096, entries_.size() / 128);
    entries_.reserve(entries_.size() + grow); // may throw: nothing changed yet
    const size_t tail = entries_.size() - room;
    entries_.resize(entries_.size() + grow);
    std::memmove(entries_.data() + room + grow, entries_.data() + room, tail * sizeof(int32_t));
    for (size_t k = gap + 1; k <= cells; ++k)
      offsets_[k] = static_cast<uint32_t>(offsets_[k] + grow);
  }
  std::copy(newOffsets_.begin(), newOffsets_.end(), offsets_.begin() + first);
  std::memcpy(entries_.data() + begin, segment_.data(), segment_.size() * sizeof(int32_t));
  for (const Move& m : moves_) cellOf_[static_cast<size_t>(m.vertex)] = m.to;
  cellOf_.resize(n);
  return true;
}

void ScreenGrid::fill(const TGeosphera& mesh, const FrameMatrices& frame, int width, int height) {
  frame_ = frame;
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  const size_t cells = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  offsets_.assign(cells + 1, 0);
  const size_t n =
      std::min<size_t>(static_cast<size_t>(std::max(mesh.VertexCount, 0)), mesh.Vertices.size());
  cellOf_.resize(n);

  // Counting pass: the cell of every vertex, counted one slot ahead for the prefix sum.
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
