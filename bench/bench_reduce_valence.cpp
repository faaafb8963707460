// Reduction of meshes with vertices of very high valence, where the work of one collapse depends
// on how many neighbours the touched vertices have: a closed cone whose apex and base centre join
// 4,000 rim vertices, a 512 x 64 UV sphere whose poles have 512 neighbours, and a torus grid
// whose vertices all lie on one point (every cost 0, so the collapses pile up on few vertices).
// The torus of the same vertex count as the sphere is the ordinary case beside them; the cone once
// more with half its rim removed gives the work of one collapse beside the poles.
//
// `bench_reduce_valence --hashes` prints a hash of each case's output triangles instead of
// timing: a faster reduction must keep them bit for bit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "reduction_hash.h"
#include "topology/prog_mesh.h"

using namespace kerovan;

namespace {

struct Case {
  std::string name;
  TVertice positions;
  TTriangles triangles;
  int64_t remove = 0;
};

// Rim vertices 0 .. sides - 1, the apex `sides` and the base centre `sides + 1`.
Case cone(int sides, int64_t remove) {
  Case c{"cone/" + std::to_string(sides), {}, {}, remove};
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * std::numbers::pi * i / sides;
    c.positions.push_back({float(std::cos(a)), 0, float(std::sin(a))});
  }
  const int apex = sides, base = sides + 1;
  c.positions.push_back({0, 1, 0});
  c.positions.push_back({0, 0, 0});
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    c.triangles.push_back({{apex, j, i}});
    c.triangles.push_back({{base, i, j}});
  }
  return c;
}

// The north pole 0, rings - 1 rings of `segments` vertices, the south pole last.
Case uvSphere(int segments, int rings, int64_t remove) {
  Case c{"sphere/" + std::to_string(segments) + "x" + std::to_string(rings), {}, {}, remove};
  c.positions.push_back({0, 1, 0});
  for (int i = 1; i < rings; ++i) {
    const double t = std::numbers::pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double a = 2 * std::numbers::pi * j / segments;
      c.positions.push_back(
          {float(std::sin(t) * std::cos(a)), float(std::cos(t)), float(std::sin(t) * std::sin(a))});
    }
  }
  const int south = int(c.positions.size());
  c.positions.push_back({0, -1, 0});
  auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + (j % segments); };
  for (int j = 0; j < segments; ++j) {
    c.triangles.push_back({{0, at(1, j + 1), at(1, j)}});
    c.triangles.push_back({{south, at(rings - 1, j), at(rings - 1, j + 1)}});
  }
  for (int i = 1; i + 1 < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      c.triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j + 1)}});
      c.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i + 1, j)}});
    }
  return c;
}

// A closed torus grid of side x side vertices; `onePoint` puts them all at the same place.
Case torus(int side, bool onePoint, int64_t remove) {
  Case c{std::string(onePoint ? "coincident/" : "torus/") + std::to_string(side), {}, {}, remove};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const double a = 2 * std::numbers::pi * i / side, b = 2 * std::numbers::pi * j / side;
      const double r = 3 + std::cos(b);
      if (onePoint)
        c.positions.push_back({0.5f, 0.25f, 2});
      else
        c.positions.push_back({float(r * std::cos(a)), float(std::sin(b)), float(r * std::sin(a))});
    }
  auto at = [&](int i, int j) { return ((i + side) % side) * side + (j + side) % side; };
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      c.triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      c.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
  return c;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> v;
    v.push_back(cone(4000, 10));
    v.push_back(uvSphere(512, 64, 29000));
    v.push_back(torus(180, false, 29000));
    v.push_back(torus(180, true, 29000));
    v.push_back(cone(4000, 2000)); // half the rim: every collapse touches both poles
    return v;
  }();
  return all;
}

uint64_t hashOf(const ProgMeshResult& r) {
  return bench::reductionHash(r);
}

void BM_Reduce(benchmark::State& state) {
  const Case& c = cases()[size_t(state.range(0))];
  state.SetLabel(c.name);
  size_t left = 0;
  for (auto _ : state) {
    const ProgMeshResult r = progMeshReduce(c.positions, c.triangles, c.remove);
    if (!r.ok()) state.SkipWithError(r.error.c_str());
    left = r.triangles.size();
  }
  state.counters["triangles"] = double(left);
}

} // namespace

BENCHMARK(BM_Reduce)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// The timed cases, smaller cones that the old per-collapse cost still finishes, and the 2M-triangle
// torus reduced to 10 % of its vertices.
std::vector<Case> hashCases() {
  std::vector<Case> v = cases();
  v.push_back(cone(1000, 10));
  v.push_back(cone(2000, 10));
  v.push_back(torus(1000, false, 900000));
  return v;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--hashes") == 0) {
    for (const Case& c : hashCases()) {
      if (argc > 2 && c.name != argv[2]) continue;
      const ProgMeshResult r = progMeshReduce(c.positions, c.triangles, c.remove);
      std::printf("%-16s remove %-6lld %s %016llx (%zu triangles)\n", c.name.c_str(),
                  static_cast<long long>(c.remove), r.ok() ? "ok" : r.error.c_str(),
                  static_cast<unsigned long long>(hashOf(r)), r.triangles.size());
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  cases(); // build the inputs before anything is timed
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Medians against the budgets, and as a multiple of the ordinary torus beside them.
  const double torusTime = reporter.seconds("BM_Reduce/2");
  const struct {
    int index;
    double budget;
  } budgets[] = {{0, 0.5}, {1, 1.0}, {3, 0}, {4, 0}};
  std::printf("\ncase                           median    budget   / torus of %zu vertices\n",
              cases()[2].positions.size());
  for (const auto& b : budgets) {
    const double t = reporter.seconds("BM_Reduce/" + std::to_string(b.index));
    if (t <= 0) continue;
    const Case& c = cases()[size_t(b.index)];
    std::printf("%-16s remove %-6lld %7.0f ms %8s %10.2fx\n", c.name.c_str(),
                static_cast<long long>(c.remove), t * 1e3,
                b.budget > 0 ? (std::to_string(int(b.budget * 1e3)) + " ms").c_str() : "-",
                torusTime > 0 ? t / torusTime : 0.0);
  }
  const double few = reporter.seconds("BM_Reduce/0"), many = reporter.seconds("BM_Reduce/4");
  if (few > 0 && many > 0 && torusTime > 0)
    std::printf("a collapse beside two poles of 4,000: %.1f us; one on the torus: %.1f us\n",
                (many - few) / double(cases()[4].remove - cases()[0].remove) * 1e6,
                torusTime / double(cases()[2].remove) * 1e6);
  benchmark::Shutdown();
  return 0;
}
