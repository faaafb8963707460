// One subdivision level of a large mesh, side by side with OpenSubdiv doing the same refinement:
// Loop on the 2M-triangle torus, Catmull-Clark on the same grid read as 1M quads.
//
// Also the split of a 40K-triangle cone whose pole (valence 40K) is numbered 0 and then last: the
// numbering of the new vertices must not depend on where the high-valence vertex sits (an edge map
// bucketed by the smaller index once made the first form quadratic). The ratio should be near 1.
//
// OpenSubdiv: topology refiner from the face lists, uniform refinement by one level, positions
// interpolated (Interpolate) and colours carried linearly (InterpolateVarying), which is the work
// our split and smoothing do. Ours is measured twice: the split and smoothing alone (the same
// work), and the whole level change the user waits for (plus corner table, UVs, normals, quad list
// and rest positions). Input copies are made outside the timed region.
#include <benchmark/benchmark.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench_mesh.h"
#include "ratio_reporter.h"
#include "scene/geometry.h"
#include "topology/subdivide.h"

using namespace kerovan;
namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

namespace {

const TGeosphera& triangleTorus() {
  static const Scene scene = bench::torusScene(bench::largeSide());
  return scene.objects[0];
}

const TGeosphera& quadTorus() {
  static const TGeosphera record = [] {
    TGeosphera r = triangleTorus();
    r.FaceKind = kQuadMesh;
    return r;
  }();
  return record;
}

// An open cone of `segments` triangles: the pole and a ring, the pole numbered 0 or last.
TGeosphera cone(uint32_t segments, bool poleFirst) {
  TGeosphera r;
  const uint32_t pole = poleFirst ? 0 : segments, first = poleFirst ? 1 : 0;
  r.Vertices.resize(segments + 1);
  r.Colors.assign(segments + 1, TRGBA{0.8f, 0.7f, 0.6f, 1});
  r.Vertices[pole] = {0, 2, 0};
  for (uint32_t i = 0; i < segments; ++i) {
    const double a = 2 * std::numbers::pi * i / segments;
    r.Vertices[first + i] = {float(std::cos(a)), 0, float(std::sin(a))};
    r.Faces.insert(r.Faces.end(), {pole, first + (i + 1) % segments, first + i});
  }
  r.VertexCount = int32_t(segments + 1);
  r.IndexCount = int32_t(r.Faces.size());
  return r;
}

const TGeosphera& cone(bool poleFirst) {
  static const TGeosphera first = cone(40000, true), last = cone(40000, false);
  return poleFirst ? first : last;
}

struct Vec3 {
  float x, y, z;
  void Clear() { x = y = z = 0; }
  void AddWithWeight(const Vec3& s, float w) { x += w * s.x, y += w * s.y, z += w * s.z; }
};
struct Vec4 {
  float r, g, b, a;
  void Clear() { r = g = b = a = 0; }
  void AddWithWeight(const Vec4& s, float w) {
    r += w * s.r, g += w * s.g, b += w * s.b, a += w * s.a;
  }
};

// One uniform level of OpenSubdiv over the record's faces (triangles or quads).
size_t openSubdivLevel(const TGeosphera& r, bool quads) {
  std::vector<int> corners, counts;
  if (quads) {
    for (size_t q = 0; q + 6 <= r.Faces.size(); q += 6)
      corners.insert(corners.end(), {int(r.Faces[q]), int(r.Faces[q + 1]), int(r.Faces[q + 2]),
                                     int(r.Faces[q + 5])});
    counts.assign(r.Faces.size() / 6, 4);
  } else {
    corners.assign(r.Faces.begin(), r.Faces.end());
    counts.assign(r.Faces.size() / 3, 3);
  }
  Far::TopologyDescriptor desc;
  desc.numVertices = r.VertexCount;
  desc.numFaces = int(counts.size());
  desc.numVertsPerFace = counts.data();
  desc.vertIndicesPerFace = corners.data();
  Sdc::Options options;
  options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
  using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
  Far::TopologyRefiner* refiner = Factory::Create(
      desc, Factory::Options(quads ? Sdc::SCHEME_CATMARK : Sdc::SCHEME_LOOP, options));
  refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
  const int fine = refiner->GetLevel(1).GetNumVertices();
  std::vector<Vec3> positions(fine);
  std::vector<Vec4> colours(fine);
  Far::PrimvarRefiner primvar(*refiner);
  const Vec3* srcPositions = reinterpret_cast<const Vec3*>(r.Vertices.data());
  const Vec4* srcColours = reinterpret_cast<const Vec4*>(r.Colors.data());
  Vec3* dstPositions = positions.data();
  Vec4* dstColours = colours.data();
  primvar.Interpolate(1, srcPositions, dstPositions);
  primvar.InterpolateVarying(1, srcColours, dstColours);
  const size_t faces = size_t(refiner->GetLevel(1).GetNumFaces());
  delete refiner;
  return faces + positions.size();
}

// Split and smoothing: the work OpenSubdiv does (the Loop pass needs the corner table).
void splitAndSmooth(TGeosphera& r) {
  splitMesh(r);
  buildCornerTable(r, cornerWidth(r));
  if (r.FaceKind == kQuadMesh)
    catmullClarkSmoothing(r);
  else
    loopSmoothing(r);
}

template <bool Quads, bool Whole> void BM_Kerovan(benchmark::State& state) {
  const TGeosphera& source = Quads ? quadTorus() : triangleTorus();
  for (auto _ : state) {
    state.PauseTiming();
    TGeosphera r = source;
    state.ResumeTiming();
    if (Whole)
      refineRecord(r, {});
    else
      splitAndSmooth(r);
    benchmark::DoNotOptimize(r.Vertices.data());
    state.PauseTiming();
    r = TGeosphera{}; // release outside the timed region
    state.ResumeTiming();
  }
}

template <bool Quads> void BM_OpenSubdiv(benchmark::State& state) {
  const TGeosphera& source = Quads ? quadTorus() : triangleTorus();
  for (auto _ : state) benchmark::DoNotOptimize(openSubdivLevel(source, Quads));
}

template <bool PoleFirst> void BM_Kerovan_ConeSplit(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TGeosphera r = cone(PoleFirst);
    state.ResumeTiming();
    splitMesh(r);
    benchmark::DoNotOptimize(r.Faces.data());
  }
}

void BM_Kerovan_ConeSplitPoleFirst(benchmark::State& s) {
  BM_Kerovan_ConeSplit<true>(s);
}
void BM_Kerovan_ConeSplitPoleLast(benchmark::State& s) {
  BM_Kerovan_ConeSplit<false>(s);
}

void BM_Kerovan_LoopSplitSmooth(benchmark::State& s) {
  BM_Kerovan<false, false>(s);
}
void BM_Kerovan_LoopLevel(benchmark::State& s) {
  BM_Kerovan<false, true>(s);
}
void BM_OpenSubdiv_Loop(benchmark::State& s) {
  BM_OpenSubdiv<false>(s);
}
void BM_Kerovan_CatmullClarkSplitSmooth(benchmark::State& s) {
  BM_Kerovan<true, false>(s);
}
void BM_Kerovan_CatmullClarkLevel(benchmark::State& s) {
  BM_Kerovan<true, true>(s);
}
void BM_OpenSubdiv_CatmullClark(benchmark::State& s) {
  BM_OpenSubdiv<true>(s);
}

} // namespace

BENCHMARK(BM_Kerovan_LoopSplitSmooth)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_Kerovan_LoopLevel)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_OpenSubdiv_Loop)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_Kerovan_CatmullClarkSplitSmooth)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(BM_Kerovan_CatmullClarkLevel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(BM_OpenSubdiv_CatmullClark)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_Kerovan_ConeSplitPoleFirst)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Kerovan_ConeSplitPoleLast)->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  triangleTorus(), quadTorus(), cone(true), cone(false); // build the inputs before any timing
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nspeed-up over OpenSubdiv (target >= 5x):\n");
  reporter.printRatio("Loop, 2M triangles: split + smoothing", "BM_Kerovan_LoopSplitSmooth",
                      "BM_OpenSubdiv_Loop");
  reporter.printRatio("Loop, 2M triangles: whole level change", "BM_Kerovan_LoopLevel",
                      "BM_OpenSubdiv_Loop");
  reporter.printRatio("Catmull-Clark, 1M quads: split + smoothing",
                      "BM_Kerovan_CatmullClarkSplitSmooth", "BM_OpenSubdiv_CatmullClark");
  reporter.printRatio("Catmull-Clark, 1M quads: whole level change", "BM_Kerovan_CatmullClarkLevel",
                      "BM_OpenSubdiv_CatmullClark");
  std::printf("\nhigh-valence vertex numbered first against last (target about 1x):\n");
  reporter.printRatio("cone, 40K triangles: split, pole numbered 0",
                      "BM_Kerovan_ConeSplitPoleFirst", "BM_Kerovan_ConeSplitPoleLast");
  benchmark::Shutdown();
  return 0;
}
