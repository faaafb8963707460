// What the graphics buffers of an object hold, and which parts of them an edit sends again.
//
// Positions stay single floats (the depth read-back and picking rely on them drawing exactly
// where the model has them); normals are sent as normalised 16-bit integers and colours as
// bytes, which is all the fixed-function pipeline keeps of them (lighting works at the
// framebuffer's 8 bits per channel). That is 14 bytes per vertex instead of 40, and with software
// rasterisers the buffers live in the program's own memory.
//
// A stroke changes scattered vertices: they are sent as a few ranges of consecutive entries
// rather than one call per vertex, a short run of unchanged entries between two changed ones
// being cheaper to send again than a call of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scene/types.h"

namespace kerovan {

struct PackedNormal {
  int16_t x = 0, y = 0, z = 0;
  friend bool operator==(const PackedNormal&, const PackedNormal&) = default;
};

struct PackedColour {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const PackedColour&, const PackedColour&) = default;
};

// Each component clamped to [-1, 1] and rounded to the nearest of -32767..32767 (what the
// pipeline maps back to [-1, 1]); NaN becomes 0.
PackedNormal packNormal(const TGLCoord& n);
// Each component clamped to [0, 1] and rounded to the nearest of 0..255; NaN becomes 0.
PackedColour packColour(const TRGBA& c);

void packNormals(const TGLCoord* in, size_t count, PackedNormal* out);
void packColours(const TRGBA* in, size_t count, PackedColour* out);

// A run of consecutive vertex entries, [first, first + count).
struct VertexRange {
  int32_t first = 0;
  int32_t count = 0;
  friend bool operator==(const VertexRange&, const VertexRange&) = default;
};

// Unchanged entries between two changed ones that are sent along rather than starting another
// range.
inline constexpr int32_t kUploadGap = 32;

// The ascending, disjoint ranges that cover every listed vertex in [0, limit) (others are left
// out; any order, repeats allowed): vertices at most `gap` entries apart share a range. Costs the
// list (sorted) or the span of its values (a bit per entry), whichever is smaller.
std::vector<VertexRange> vertexRanges(std::span<const int32_t> vertices, int32_t limit,
                                      int32_t gap = kUploadGap);

} // namespace kerovan
