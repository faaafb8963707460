// Closed and open test shapes as triangle records, and the checks a volume-rebuilt mesh must pass:
// closed, manifold (every edge twice, once each way; every vertex's fan one cycle), its genus.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kerovan::test {

inline void addTriangle(TGeosphera& m, uint32_t a, uint32_t b, uint32_t c) {
  m.Faces.insert(m.Faces.end(), {a, b, c});
}

inline void finishShape(TGeosphera& m) {
  m.FaceKind = kTriangleMesh;
  m.VertexCount = static_cast<int32_t>(m.Vertices.size());
  m.IndexCount = static_cast<int32_t>(m.Faces.size());
  if (m.Colors.size() != m.Vertices.size())
    m.Colors.assign(m.Vertices.size(), {0.5f, 0.5f, 0.5f, 1});
}

// A surface over (s, t) in [0, 1)^2 wrapping both ways (torus-like).
inline TGeosphera tubeShape(int ns, int nt, const std::function<TGLCoord(double, double)>& at) {
  TGeosphera m;
  for (int i = 0; i < ns; ++i)
    for (int j = 0; j < nt; ++j) m.Vertices.push_back(at(double(i) / ns, double(j) / nt));
  auto id = [&](int i, int j) { return uint32_t((i % ns) * nt + (j % nt)); };
  for (int i = 0; i < ns; ++i)
    for (int j = 0; j < nt; ++j) {
      addTriangle(m, id(i, j), id(i + 1, j), id(i + 1, j + 1));
      addTriangle(m, id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
  finishShape(m);
  return m;
}

inline TGeosphera torusShape(double major, double minor, int ns = 96, int nt = 48) {
  return tubeShape(ns, nt, [&](double s, double t) {
    const double a = 2 * std::numbers::pi * s, b = 2 * std::numbers::pi * t;
    const double r = major + minor * std::cos(b);
    return TGLCoord{float(r * std::cos(a)), float(r * std::sin(a)), float(minor * std::sin(b))};
  });
}

// A tube of radius r along the figure eight (sin a, sin a cos a, 0): the tube passes through
// itself where the curve crosses at the origin.
inline TGLCoord figureEightPoint(double a) {
  return {float(std::sin(a)), float(std::sin(a) * std::cos(a)), 0};
}
inline TGeosphera figureEightShape(double r, int ns = 256, int nt = 24) {
  return tubeShape(ns, nt, [&](double s, double t) {
    const double a = 2 * std::numbers::pi * s, b = 2 * std::numbers::pi * t;
    const double dx = std::cos(a), dy = std::cos(2 * a); // tangent of the curve
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len, ny = dx / len; // in-plane normal
    const TGLCoord c = figureEightPoint(a);
    return TGLCoord{float(c.x + r * std::cos(b) * nx), float(c.y + r * std::cos(b) * ny),
                    float(r * std::sin(b))};
  });
}

// A latitude-longitude sphere; only the half z >= 0 (open along the equator) when `hemisphere`.
inline TGeosphera sphereShape(TGLCoord centre, double radius, int nLon = 96, int nLat = 48,
                              bool hemisphere = false) {
  TGeosphera m;
  const int rows = hemisphere ? nLat / 2 : nLat - 1; // rings below the pole
  m.Vertices.push_back({centre.x, centre.y, float(centre.z + radius)});
  for (int r = 1; r <= rows; ++r) {
    const double theta = std::numbers::pi * r / nLat;
    for (int k = 0; k < nLon; ++k) {
      const double phi = 2 * std::numbers::pi * k / nLon;
      m.Vertices.push_back({float(centre.x + radius * std::sin(theta) * std::cos(phi)),
                            float(centre.y + radius * std::sin(theta) * std::sin(phi)),
                            float(centre.z + radius * std::cos(theta))});
    }
  }
  auto ring = [&](int r, int k) { return uint32_t(1 + (r - 1) * nLon + (k % nLon)); };
  for (int k = 0; k < nLon; ++k) addTriangle(m, 0, ring(1, k), ring(1, k + 1));
  for (int r = 1; r < rows; ++r)
    for (int k = 0; k < nLon; ++k) {
      addTriangle(m, ring(r, k), ring(r + 1, k), ring(r + 1, k + 1));
      addTriangle(m, ring(r, k), ring(r + 1, k + 1), ring(r, k + 1));
    }
  if (!hemisphere) {
    const uint32_t south = uint32_t(m.Vertices.size());
    m.Vertices.push_back({centre.x, centre.y, float(centre.z - radius)});
    for (int k = 0; k < nLon; ++k) addTriangle(m, ring(rows, k), south, ring(rows, k + 1));
  }
  finishShape(m);
  return m;
}

// An axis-aligned box of half size `half`, each face a grid of n x n squares.
inline TGeosphera boxShape(double half, int n = 8) {
  TGeosphera m;
  std::map<std::tuple<int, int, int>, uint32_t> ids;
  auto vertex = [&](int x, int y, int z) {
    auto [it, fresh] = ids.try_emplace({x, y, z}, uint32_t(m.Vertices.size()));
    if (fresh)
      m.Vertices.push_back({float(half * (2.0 * x / n - 1)), float(half * (2.0 * y / n - 1)),
                            float(half * (2.0 * z / n - 1))});
    return it->second;
  };
  // For each axis and side, squares over the two other axes.
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side <= 1; ++side)
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
          auto at = [&](int da, int db) {
            int c[3];
            c[axis] = side * n, c[(axis + 1) % 3] = a + da, c[(axis + 2) % 3] = b + db;
            return vertex(c[0], c[1], c[2]);
          };
          const uint32_t p = at(0, 0), q = at(1, 0), r = at(1, 1), s = at(0, 1);
          if (side == 1)
            addTriangle(m, p, q, r), addTriangle(m, p, r, s);
          else
            addTriangle(m, p, r, q), addTriangle(m, p, s, r);
        }
  finishShape(m);
  return m;
}

// A closed cylinder of `radius` along z from -half to half.
inline TGeosphera cylinderShape(double radius, double half, int n = 96, int rings = 16) {
  TGeosphera m;
  for (int r = 0; r <= rings; ++r)
    for (int k = 0; k < n; ++k) {
      const double phi = 2 * std::numbers::pi * k / n;
      m.Vertices.push_back({float(radius * std::cos(phi)), float(radius * std::sin(phi)),
                            float(-half + 2 * half * r / rings)});
    }
  auto id = [&](int r, int k) { return uint32_t(r * n + (k % n)); };
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < n; ++k) {
      addTriangle(m, id(r, k), id(r, k + 1), id(r + 1, k + 1));
      addTriangle(m, id(r, k), id(r + 1, k + 1), id(r + 1, k));
    }
  const uint32_t bottom = uint32_t(m.Vertices.size());
  m.Vertices.push_back({0, 0, float(-half)});
  const uint32_t top = uint32_t(m.Vertices.size());
  m.Vertices.push_back({0, 0, float(half)});
  for (int k = 0; k < n; ++k) {
    addTriangle(m, bottom, id(0, k + 1), id(0, k));
    addTriangle(m, top, id(rings, k), id(rings, k + 1));
  }
  finishShape(m);
  return m;
}

struct MeshTopology {
  bool closed = true;       // every edge used exactly twice, once in each direction
  bool manifoldFans = true; // every vertex's triangles form one cycle
  int components = 0;
  int genus = -1; // summed over the components
  std::string problem;
};

inline MeshTopology meshTopology(const TGeosphera& m) {
  MeshTopology out;
  const size_t nv = m.Vertices.size(), nt = m.Faces.size() / 3;
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t < nt; ++t)
    for (int e = 0; e < 3; ++e) {
      const uint32_t a = m.Faces[3 * t + e], b = m.Faces[3 * t + (e + 1) % 3];
      if (a == b) {
        out.closed = false;
        out.problem = "degenerate triangle";
      }
      ++directed[{a, b}];
    }
  for (const auto& [edge, count] : directed)
    if (count != 1 || directed.count({edge.second, edge.first}) == 0 ||
        directed.at({edge.second, edge.first}) != 1) {
      out.closed = false;
      out.problem = "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second);
      break;
    }
  // Fans: around each vertex, the triangles' opposite edges (b -> c) must chain into one cycle.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> fan(nv);
  for (size_t t = 0; t < nt; ++t)
    for (int e = 0; e < 3; ++e)
      fan[m.Faces[3 * t + e]].push_back(
          {m.Faces[3 * t + (e + 1) % 3], m.Faces[3 * t + (e + 2) % 3]});
  std::vector<uint32_t> used;
  for (size_t v = 0; v < nv && out.closed; ++v) {
    if (fan[v].empty()) continue;
    std::map<uint32_t, uint32_t> next;
    for (auto [b, c] : fan[v]) next[b] = c;
    size_t steps = 0;
    uint32_t at = fan[v][0].first;
    do {
      auto it = next.find(at);
      if (it == next.end()) break;
      at = it->second;
      ++steps;
    } while (at != fan[v][0].first && steps <= fan[v].size());
    if (steps != fan[v].size() || at != fan[v][0].first) {
      out.manifoldFans = false;
      out.problem = "fan of vertex " + std::to_string(v);
      break;
    }
  }
  // Components by union-find over the triangles' vertices.
  std::vector<uint32_t> parent(nv);
  for (size_t v = 0; v < nv; ++v) parent[v] = uint32_t(v);
  std::function<uint32_t(uint32_t)> find = [&](uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<char> usedVertex(nv, 0);
  for (size_t t = 0; t < nt; ++t)
    for (int e = 0; e < 3; ++e) {
      usedVertex[m.Faces[3 * t + e]] = 1;
      parent[find(m.Faces[3 * t + e])] = find(m.Faces[3 * t + (e + 1) % 3]);
    }
  long vertices = 0;
  for (size_t v = 0; v < nv; ++v)
    if (usedVertex[v]) {
      ++vertices;
      if (find(uint32_t(v)) == v) ++out.components;
    }
  const long edges = long(directed.size()) / 2, faces = long(nt);
  const long euler = vertices - edges + faces;
  out.genus = int((2 * out.components - euler) / 2);
  return out;
}

} // namespace kerovan::test
