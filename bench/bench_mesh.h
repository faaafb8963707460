// The mesh the benchmarks share: a closed torus grid of side x side vertices (1000 x 1000 gives
// 1M vertices and 2M triangles), with colours and texture coordinates, normals computed. Its faces
// are wound counter-clockwise seen from outside, so the normals point away from the tube's core
// circle, as on any model a sculptor opens.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>
#include <vector>

#include "scene/geometry.h"
#include "scene/types.h"

namespace kerovan::bench {

// The side of the large torus: KEROVAN_BENCH_SIDE when set (500 gives 0.5M triangles, 1000 2M,
// 2000 8M; scripts/budgets runs the benchmarks at all three), else `fallback`.
inline int largeSide(int fallback = 1000) {
  const char* side = std::getenv("KEROVAN_BENCH_SIDE");
  const int value = side ? std::atoi(side) : 0;
  return value >= 10 ? value : fallback;
}

inline Scene torusScene(int side = 1000) {
  Scene scene;
  TGeosphera& r = scene.objects[0];
  r.Name = "torus";
  const size_t n = size_t(side) * size_t(side);
  r.Vertices.reserve(n), r.Colors.reserve(n), r.UV.reserve(n);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const double a = 2 * std::numbers::pi * i / side, b = 2 * std::numbers::pi * j / side;
      const double rr = 5 + 1.5 * std::cos(b);
      r.Vertices.push_back(
          {float(rr * std::cos(a)), float(1.5 * std::sin(b)), float(rr * std::sin(a))});
      r.Colors.push_back({0.8f, 0.7f, 0.6f, 1});
      r.UV.push_back({float(i) / side, float(j) / side});
    }
  auto at = [&](int a, int b) { return uint32_t(((a + side) % side) * side + (b + side) % side); };
  r.Faces.reserve(6 * n);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      // Two triangles per grid square, read by the quad list as the quad (i, j) (i, j+1)
      // (i+1, j+1) (i+1, j); stepping round the tube (j) before round the ring (i) faces it out.
      r.Faces.insert(r.Faces.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j),
                                     at(i + 1, j + 1), at(i + 1, j)});
  r.VertexCount = int32_t(n);
  r.IndexCount = int32_t(r.Faces.size());
  r.VertexState.assign(n, 0);
  buildQuadList(r);
  buildCornerTable(r, cornerWidth(r));
  allNormals(r);
  return scene;
}

// A brush footprint as a stroke gathers it: the `perHalf` vertices nearest to each centre's rest
// position, merged and sorted; `radius` becomes the largest distance that takes them all.
inline std::vector<int32_t> nearestFootprint(const TGeosphera& m,
                                             std::initializer_list<int32_t> centres, size_t perHalf,
                                             float& radius) {
  std::vector<int32_t> footprint;
  for (const int32_t c : centres) {
    std::vector<std::pair<float, int32_t>> near(m.Vertices.size());
    for (size_t i = 0; i < near.size(); ++i)
      near[i] = {distance(m.Vertices[i], m.RestVertices[size_t(c)]), int32_t(i)};
    std::nth_element(near.begin(), near.begin() + long(perHalf), near.end());
    for (size_t i = 0; i < perHalf; ++i) footprint.push_back(near[i].second);
    radius = std::max(radius, near[perHalf].first);
  }
  std::sort(footprint.begin(), footprint.end());
  footprint.erase(std::unique(footprint.begin(), footprint.end()), footprint.end());
  return footprint;
}

} // namespace kerovan::bench
