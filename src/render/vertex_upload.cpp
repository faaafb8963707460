/*
 * Packs normals and colours into small integers for the graphics buffers and turns a list of
 * changed vertices into ranges to send. Both packers go through quantise, which clamps, scales and
 * rounds one component. vertexRanges first measures the span of the valid vertices, then puts them
 * in ascending order by bit set or by sorting, and one shared step merges them into ranges.
 */
#include "render/vertex_upload.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kerovan {

namespace {

// Halves round away from zero. Inline arithmetic rather than lround: this runs over every
// vertex of a model when its buffers are made.
template <typename T> T quantise(float value, float lo, float scale) {
  if (!(value >= lo)) value = std::isnan(value) ? 0.0f : lo; // NaN fails every comparison
  if (value > 1.0f) value = 1.0f;
  const float scaled = value * scale;
  // The cast cuts towards zero, so the half is added with the value's own sign: 0.5 as a colour is
  // 127.5 and becomes 128, -0.5 as a normal is -16383.5 and becomes -16384.
  return static_cast<T>(static_cast<int32_t>(scaled + (scaled < 0 ? -0.5f : 0.5f)));
}

} // namespace

PackedNormal packNormal(const TGLCoord& n) {
  return {quantise<int16_t>(n.x, -1, 32767), quantise<int16_t>(n.y, -1, 32767),
          quantise<int16_t>(n.z, -1, 32767)};
}

PackedColour packColour(const TRGBA& c) {
  return {quantise<uint8_t>(c.r, 0, 255), quantise<uint8_t>(c.g, 0, 255),
          quantise<uint8_t>(c.b, 0, 255), quantise<uint8_t>(c.a, 0, 255)};
}

void packNormals(const TGLCoord* in, size_t count, PackedNormal* out) {
  for (size_t i = 0; i < count; ++i) out[i] = packNormal(in[i]);
}

void packColours(const TRGBA* in, size_t count, PackedColour* out) {
  for (size_t i = 0; i < count; ++i) out[i] = packColour(in[i]);
}

std::vector<VertexRange> vertexRanges(std::span<const int32_t> vertices, int32_t limit,
                                      int32_t gap) {
  std::vector<VertexRange> ranges;
  gap = std::max(gap, 0);
  // Relies on ascending input, as it compares with the last range alone. With gap 2, vertex 8
  // after a range ending at 5 has end = 6 and 8 - 6 <= 2, so the range grows to cover 5 to 8;
  // vertex 9 would start a new one.
  auto add = [&](int32_t v) {
    if (!ranges.empty()) {
      VertexRange& last = ranges.back();
      const int64_t end = int64_t(last.first) + last.count; // one past the last entry
      if (v < end) return;                                  // a repeat
      if (v - end <= gap) {
        last.count = v - last.first + 1;
        return;
      }
    }
    ranges.push_back({v, 1});
  };
  int32_t lo = limit, hi = -1;
  size_t inside = 0;
  for (int32_t v : vertices)
    if (v >= 0 && v < limit) lo = std::min(lo, v), hi = std::max(hi, v), ++inside;
  if (inside == 0) return ranges;
  const size_t span = static_cast<size_t>(hi - lo) + 1;
  // Compares the words of a bit set with the entries to sort: 100 vertices over a span of 6400
  // need 100 words and use the bits, over 6464 they need 101 and are sorted.
  if (span / 64 <= inside) {
    // Dense: a bit per entry of the span, read back in order.
    std::vector<uint64_t> bits((span + 63) / 64, 0);
    for (int32_t v : vertices)
      if (v >= lo && v <= hi) {
        const size_t i = static_cast<size_t>(v - lo);
        bits[i / 64] |= uint64_t(1) << (i % 64);
      }
    // Clearing the lowest set bit each time yields the vertices in ascending order, repeats
    // already merged.
    for (size_t w = 0; w < bits.size(); ++w)
      for (uint64_t word = bits[w]; word; word &= word - 1)
        add(lo + static_cast<int32_t>(w * 64 + static_cast<size_t>(std::countr_zero(word))));
    return ranges;
  }
  std::vector<int32_t> sorted;
  sorted.reserve(inside);
  for (int32_t v : vertices)
    if (v >= 0 && v < limit) sorted.push_back(v);
  std::sort(sorted.begin(), sorted.end());
  for (int32_t v : sorted) add(v);
  return ranges;
}

} // namespace kerovan
