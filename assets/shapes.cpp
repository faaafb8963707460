/*
 * Builds closed triangle meshes from formulas and joins meshes into one. The sphere grows by
 * repeated subdivision of an icosahedron, the ring by evaluating a closed grid of angles. Both
 * compute in double and narrow to float when storing vertices, and both wind their faces
 * counter-clockwise seen from outside. Joining only shifts indices, so parts keep their own
 * vertices and winding.
 */
#include "shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace kerovan::assets {

Mesh icosphere(int levels, float radius) {
  const double t = std::numbers::phi;
  std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                          {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                          {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<uint32_t> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                             4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                             6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  auto unit = [](std::array<double, 3> v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  for (auto& v : p) v = unit(v);
  for (int level = 0; level < levels; ++level) {
    // Shared by the faces of one level, so the two triangles on an edge get the same midpoint and
    // no seam opens. Level 1 adds 30 midpoints to the 12 corners, giving 42 vertices.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
    auto midpoint = [&](uint32_t a, uint32_t b) {
      // `key` holds references to the parameters a and b, valid until the lambda returns; the map
      // stores copies.
      const auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      p.push_back(
          unit({(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2, (p[a][2] + p[b][2]) / 2}));
      const auto index = static_cast<uint32_t>(p.size() - 1);
      mid.emplace(key, index);
      return index;
    };
    std::vector<uint32_t> next;
    next.reserve(f.size() * 4);
    for (size_t i = 0; i < f.size(); i += 3) {
      const uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
      const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      // Three corner triangles and the middle one, all wound like the parent.
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    f = std::move(next);
  }
  Mesh m;
  for (const auto& v : p)
    m.vertices.push_back({static_cast<float>(v[0] * radius), static_cast<float>(v[1] * radius),
                          static_cast<float>(v[2] * radius)});
  m.faces = std::move(f);
  return m;
}

Mesh torus(int axis, float radius, float tubeRadius, int segments, int sides) {
  Mesh m;
  const double tau = 2 * std::numbers::pi;
  for (int i = 0; i < segments; ++i) {
    const double a = tau * i / segments;
    for (int j = 0; j < sides; ++j) {
      const double b = tau * j / sides;
      const double r = radius + tubeRadius * std::cos(b);
      // Local frame: the ring lies in the plane (u, v), the axis is w.
      const double u = r * std::cos(a), v = r * std::sin(a), w = tubeRadius * std::sin(b);
      double x, y, z;
      // All three assignments are cyclic shifts of (u, v, w). Exchanging just two axes would
      // mirror the ring and turn its faces inwards.
      if (axis == 0)
        x = w, y = u, z = v;
      else if (axis == 1)
        x = v, y = w, z = u;
      else
        x = u, y = v, z = w;
      m.vertices.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    }
  }
  for (int i = 0; i < segments; ++i) {
    for (int j = 0; j < sides; ++j) {
      // Wraps both indices to close the ring and the tube: with 4 segments and 3 sides, at(4, 3)
      // is vertex 0.
      const auto at = [&](int si, int sj) {
        return static_cast<uint32_t>(((si + segments) % segments) * sides + (sj + sides) % sides);
      };
      const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      m.faces.insert(m.faces.end(), {a, b, c, a, c, d});
    }
  }
  return m;
}

void append(Mesh& a, const Mesh& b) {
  // Has to be read before the insertion: with 12 vertices in a, index 3 of b becomes 15.
  const auto base = static_cast<uint32_t>(a.vertices.size());
  a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
  for (uint32_t i : b.faces) a.faces.push_back(i + base);
}

} // namespace kerovan::assets
