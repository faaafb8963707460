// One subdivision level of a large mesh, side by side with OpenSubdiv doing the same refinement:
// Loop on the 2M-triangle torus, Catmull-Clark on the same grid read as 1M quads.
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

#include <cstdio>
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
  static const Scene scene = bench::torusScene(1000);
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  triangleTorus(), quadTorus(); // build the inputs before anything is timed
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
  benchmark::Shutdown();
  return 0;
}
