// A mesh against its images under symmetry maps, for the remeshing tests.
#pragma once

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "scene/geometry.h"
#include "scene/types.h"
#include "topology/dyntopo.h"

namespace kerovan::test {

// Empty when, for every map, each live vertex has an image within `tolerance` and each live face's
// image (its winding turned by a mirror) is a face. Removed slots (degenerate faces, vertices
// no face uses) are skipped, so it holds in the middle of a stroke too.
inline std::string symmetryFault(const TGeosphera& r, std::span<const DynTopoIsometry> maps,
                                 float tolerance = 1e-5f) {
  std::vector<bool> live(r.Vertices.size(), false);
  std::set<std::array<uint32_t, 3>> faces;
  auto canonical = [](std::array<uint32_t, 3> f) {
    std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
    return f;
  };
  for (size_t t = 0; t < r.Faces.size(); t += 3) {
    const uint32_t* f = &r.Faces[t];
    if (f[0] == f[1] && f[1] == f[2]) continue;
    faces.insert(canonical({f[0], f[1], f[2]}));
    for (int k = 0; k < 3; ++k) live[f[k]] = true;
  }
  std::vector<std::pair<float, uint32_t>> byX;
  for (uint32_t v = 0; v < live.size(); ++v)
    if (live[v]) byX.push_back({r.Vertices[v].x, v});
  std::sort(byX.begin(), byX.end());
  for (const DynTopoIsometry& map : maps) {
    const auto& m = map.m;
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    std::vector<uint32_t> image(r.Vertices.size(), UINT32_MAX);
    for (const auto& [x, v] : byX) {
      const TGLCoord q = map.apply(r.Vertices[v]);
      float best = tolerance;
      for (auto it = std::lower_bound(byX.begin(), byX.end(), std::make_pair(q.x - tolerance, 0u));
           it != byX.end() && it->first <= q.x + tolerance; ++it)
        if (const float d = distance(q, r.Vertices[it->second]); d <= best)
          best = d, image[v] = it->second;
      if (image[v] == UINT32_MAX)
        return "vertex " + std::to_string(v) + " has no image within " + std::to_string(tolerance);
    }
    for (const auto& f : faces) {
      std::array<uint32_t, 3> g{image[f[0]], image[f[1]], image[f[2]]};
      if (det < 0) std::swap(g[1], g[2]);
      if (!faces.count(canonical(g))) return "face " + std::to_string(f[0]) + " has no image";
    }
  }
  return {};
}

} // namespace kerovan::test
