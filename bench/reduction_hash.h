// A fingerprint of a reduction's result, to tell runs apart that must give the same triangles:
// FNV-1a over the eliminated count and every corner, in order.
#pragma once

#include <cstdint>

#include "topology/prog_mesh.h"

namespace kerovan::bench {

inline uint64_t reductionHash(const ProgMeshResult& r) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t value) {
    for (int i = 0; i < 8; ++i) h = (h ^ ((value >> (8 * i)) & 0xFF)) * 1099511628211ull;
  };
  mix(uint64_t(r.eliminated));
  for (const TTriangle& t : r.triangles)
    for (int32_t c : t.v) mix(uint32_t(c));
  return h;
}

} // namespace kerovan::bench
