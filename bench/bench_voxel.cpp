// Voxel remesh of a sculpted head (the program's "Man Head" subdivided twice: 670,880 triangles)
// beside Blender's voxel remesh (OpenVDB) at the same voxel size, on 2 and 4 threads. Ours is timed
// in process from the mesh in memory; Blender's from its own clock around the operator, after it
// read the file. Blender is run headless when `blender` is on the PATH, else its rows are left
// out. When built with OpenVDB, its own pair of steps runs in process on the same triangles: a
// narrow-band level set of the mesh, then the surface at isovalue 0 as quads and triangles, timed
// from our mesh in memory to its polygons in memory. After the times: peak memory of each run in
// process against its output, and the quality of the results (distance to the input, sampled;
// share of angles under 10 degrees; parts and genus).
//
//   KEROVAN_VOXEL_MODEL   a model to use instead of the head (read as is, not subdivided)
//   KEROVAN_VOXEL_SIZE    the voxel size (default 0.02)
//   KEROVAN_VOXEL_PEERS_FIRST  set to run the peers before ours (to alternate the order over runs)
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/model_reader.h"
#include "io/model_writer.h"
#include "ratio_reporter.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "topology/subdivide.h"
#include "topology/voxel_remesh.h"

#ifdef KEROVAN_HAVE_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#endif

namespace {

using namespace kerovan;

Scene& head() {
  static Scene scene = [] {
    Scene s;
    const char* model = std::getenv("KEROVAN_VOXEL_MODEL");
    const std::string path = model ? model : std::string(KEROVAN_DATA_DIR) + "/baseheadman.met";
    if (!readModelIntoScene(s, path, 1, 1.0f).ok) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(1);
    }
    s.CurrentObject = 0;
    if (!model)
      for (int level = 0; level < 2; ++level) SpeedSubdivideClick(s, nullptr, LevelOptions{});
    return s;
  }();
  return scene;
}

float voxelSize() {
  const char* v = std::getenv("KEROVAN_VOXEL_SIZE");
  return v ? std::strtof(v, nullptr) : 0.02f;
}

std::filesystem::path workFolder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("kerovan-bench-voxel-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

TGeosphera ours;      // the last result of ours
size_t peakBytes = 0; // high-water mark of our last run above the resident size before it

size_t statusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

void BM_Ours(benchmark::State& s) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(s.range(0)));
  const std::vector<VoxelInput> inputs{{&head().objects[0]}};
  for (auto _ : s) {
    ours = TGeosphera{};
    trimMemory();
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the high-water mark
    const size_t before = statusKB("VmRSS:");
    VoxelRemeshResult r = voxelRemesh(inputs, {voxelSize(), false});
    peakBytes = (statusKB("VmHWM:") - before) * 1024;
    if (!r.ok) s.SkipWithError(r.message.c_str());
    ours = std::move(r.mesh);
  }
  s.counters["triangles"] = double(ours.IndexCount / 3);
}

#ifdef KEROVAN_HAVE_OPENVDB
TGeosphera vdbResult;    // the last result of OpenVDB, as triangles (each quad split in two)
size_t vdbPeakBytes = 0; // as peakBytes, for the OpenVDB run
size_t vdbOutputBytes = 0;

// The level set keeps OpenVDB's default narrow band, three voxels on each side of the surface.
// The copy into its vector types and the release of the grid are timed (ours does the same work
// inside voxelRemesh); splitting its quads into our record afterwards is not.
void BM_OpenVDB(benchmark::State& s) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(s.range(0)));
  openvdb::initialize();
  const TGeosphera& in = head().objects[0];
  for (auto _ : s) {
    vdbResult = TGeosphera{};
    trimMemory();
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t before = statusKB("VmRSS:");
    std::vector<openvdb::Vec3s> points(size_t(in.VertexCount));
    for (size_t v = 0; v < points.size(); ++v)
      points[v] = {in.Vertices[v].x, in.Vertices[v].y, in.Vertices[v].z};
    std::vector<openvdb::Vec3I> triangles(size_t(in.IndexCount / 3));
    for (size_t t = 0; t < triangles.size(); ++t)
      triangles[t] = {in.Faces[3 * t], in.Faces[3 * t + 1], in.Faces[3 * t + 2]};
    const auto transform = openvdb::math::Transform::createLinearTransform(voxelSize());
    openvdb::FloatGrid::Ptr grid =
        openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, points, triangles, 3.0f);
    std::vector<openvdb::Vec3s>().swap(points);
    std::vector<openvdb::Vec3I>().swap(triangles);
    std::vector<openvdb::Vec3s> outPoints;
    std::vector<openvdb::Vec3I> outTriangles;
    std::vector<openvdb::Vec4I> outQuads;
    openvdb::tools::volumeToMesh(*grid, outPoints, outTriangles, outQuads, 0.0, 0.0, true);
    grid.reset();
    vdbPeakBytes = (statusKB("VmHWM:") - before) * 1024;
    s.PauseTiming();
    vdbOutputBytes = outPoints.size() * sizeof(openvdb::Vec3s) +
                     outTriangles.size() * sizeof(openvdb::Vec3I) +
                     outQuads.size() * sizeof(openvdb::Vec4I);
    vdbResult.VertexCount = int32_t(outPoints.size());
    for (const openvdb::Vec3s& p : outPoints) vdbResult.Vertices.push_back({p.x(), p.y(), p.z()});
    for (const openvdb::Vec4I& q : outQuads)
      for (uint32_t corner : {q[0], q[1], q[2], q[0], q[2], q[3]})
        vdbResult.Faces.push_back(corner);
    for (const openvdb::Vec3I& t : outTriangles)
      for (int k = 0; k < 3; ++k) vdbResult.Faces.push_back(t[k]);
    vdbResult.IndexCount = int32_t(vdbResult.Faces.size());
    s.ResumeTiming();
  }
  s.counters["triangles"] = double(vdbResult.IndexCount / 3);
}
#endif

// Blender's own time for the operator, read from what the script prints.
void BM_Blender(benchmark::State& s) {
  const std::filesystem::path input = workFolder() / "head.obj";
  if (!std::filesystem::exists(input)) {
    Scene copy;
    copy.objects = {head().objects[0]};
    writeModel(copy, input.string(), WriteMode::Obj);
  }
  const std::filesystem::path script = workFolder() / "remesh.py";
  std::ofstream(script) << R"(import bpy, sys, time
argv = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=argv[0])
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
obj.data.remesh_voxel_size = float(argv[1])
t0 = time.perf_counter()
bpy.ops.object.voxel_remesh()
t1 = time.perf_counter()
print("BLENDER_SECONDS %.6f FACES %d" % (t1 - t0, len(obj.data.polygons)))
bpy.ops.wm.obj_export(filepath=argv[2], export_selected_objects=True, export_materials=False,
                      export_normals=False, export_triangulated_mesh=True)
)";
  const std::filesystem::path output = workFolder() / "blender.obj";
  for (auto _ : s) {
    const std::string command = "blender -b --factory-startup -t " + std::to_string(s.range(0)) +
                                " --python " + script.string() + " -- " + input.string() + " " +
                                std::to_string(voxelSize()) + " " + output.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1, faces = 0;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe))
      std::sscanf(line, "BLENDER_SECONDS %lf FACES %lf", &seconds, &faces);
    if (pipe) pclose(pipe);
    if (seconds < 0) {
      s.SkipWithError("blender did not run");
      return;
    }
    s.SetIterationTime(seconds);
    s.counters["faces"] = faces;
  }
}

// --- Quality

struct Quality {
  double hausdorffIn = 0, hausdorffOut = 0; // sampled, in voxels: result to input, input to result
  double shareUnder10 = 0;
  long components = 0, genus = 0;
};

double pointTriangle(const TGLCoord& p, const TGLCoord& a, const TGLCoord& b, const TGLCoord& c) {
  // Distance to the triangle by projecting on the plane and clamping to the edges.
  auto sub = [](TGLCoord u, TGLCoord v) { return TGLCoord{u.x - v.x, u.y - v.y, u.z - v.z}; };
  auto dot = [](TGLCoord u, TGLCoord v) {
    return double(u.x) * v.x + double(u.y) * v.y + double(u.z) * v.z;
  };
  auto segment = [&](TGLCoord u, TGLCoord v) {
    const TGLCoord d = sub(v, u);
    const double len = dot(d, d);
    const double t = len > 0 ? std::clamp(dot(sub(p, u), d) / len, 0.0, 1.0) : 0;
    const TGLCoord q{float(u.x + t * d.x), float(u.y + t * d.y), float(u.z + t * d.z)};
    return std::sqrt(dot(sub(p, q), sub(p, q)));
  };
  const TGLCoord ab = sub(b, a), ac = sub(c, a);
  const TGLCoord n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
  const double nn = dot(n, n);
  if (nn > 0) {
    const double dist = dot(sub(p, a), n) / nn;
    const TGLCoord q{float(p.x - dist * n.x), float(p.y - dist * n.y), float(p.z - dist * n.z)};
    auto side = [&](TGLCoord u, TGLCoord v) {
      const TGLCoord e = sub(v, u), w = sub(q, u);
      const TGLCoord x{e.y * w.z - e.z * w.y, e.z * w.x - e.x * w.z, e.x * w.y - e.y * w.x};
      return dot(x, n) >= 0;
    };
    if (side(a, b) && side(b, c) && side(c, a)) return std::fabs(dist) * std::sqrt(nn);
  }
  return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

double sampledDistance(const std::vector<TGLCoord>& from, const TGeosphera& to) {
  double worst = 0;
  for (const TGLCoord& p : from) {
    double best = HUGE_VAL;
    for (size_t t = 0; t + 2 < to.Faces.size(); t += 3)
      best = std::min(best, pointTriangle(p, to.Vertices[to.Faces[t]], to.Vertices[to.Faces[t + 1]],
                                          to.Vertices[to.Faces[t + 2]]));
    worst = std::max(worst, best);
  }
  return worst;
}

std::vector<TGLCoord> sample(const TGeosphera& m, size_t count) {
  std::mt19937 random(7);
  std::vector<TGLCoord> out;
  for (size_t i = 0; i < count && !m.Vertices.empty(); ++i)
    out.push_back(m.Vertices[random() % m.Vertices.size()]);
  return out;
}

Quality quality(const TGeosphera& result, const TGeosphera& input, double voxel) {
  Quality q;
  q.hausdorffIn = sampledDistance(sample(result, 300), input) / voxel;
  q.hausdorffOut = sampledDistance(sample(input, 300), result) / voxel;
  size_t small = 0, angles = 0;
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  std::vector<uint32_t> parent(result.Vertices.size());
  for (size_t v = 0; v < parent.size(); ++v) parent[v] = uint32_t(v);
  auto find = [&](uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (size_t t = 0; t + 2 < result.Faces.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const TGLCoord& a = result.Vertices[result.Faces[t + k]];
      const TGLCoord& b = result.Vertices[result.Faces[t + (k + 1) % 3]];
      const TGLCoord& c = result.Vertices[result.Faces[t + (k + 2) % 3]];
      const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
      const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
      const double cosine =
          (ux * vx + uy * vy + uz * vz) /
          std::sqrt((ux * ux + uy * uy + uz * uz) * (vx * vx + vy * vy + vz * vz));
      ++angles;
      if (!(std::acos(std::clamp(cosine, -1.0, 1.0)) >= 10 * std::numbers::pi / 180)) ++small;
      const uint32_t i = result.Faces[t + k], j = result.Faces[t + (k + 1) % 3];
      ++edges[{std::min(i, j), std::max(i, j)}];
      parent[find(i)] = find(j);
    }
  }
  for (size_t v = 0; v < parent.size(); ++v)
    if (find(uint32_t(v)) == v) ++q.components;
  q.shareUnder10 = angles ? double(small) / double(angles) : 0;
  const long euler =
      long(result.Vertices.size()) - long(edges.size()) + long(result.Faces.size() / 3);
  q.genus = (2 * q.components - euler) / 2;
  return q;
}

void printQuality(const char* who, const TGeosphera& m) {
  const Quality q = quality(m, head().objects[0], voxelSize());
  std::printf("%-8s %9d triangles  distance (voxels) result->input %.3f input->result %.3f  "
              "angles under 10 deg %.2f%%  parts %ld genus %ld\n",
              who, m.IndexCount / 3, q.hausdorffIn, q.hausdorffOut, 100 * q.shareUnder10,
              q.components, q.genus);
}

size_t meshBytes(const TGeosphera& m) {
  return m.Vertices.size() * sizeof(TGLCoord) * 3 + m.Colors.size() * sizeof(TRGBA) +
         m.UV.size() * sizeof(TGLUV) + m.Faces.size() * sizeof(uint32_t) +
         m.Quads.size() * sizeof(uint32_t) + m.Valence.size() + m.VertexState.size() +
         m.StateSpare.size() + m.VertexCorners.memoryBytes();
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const bool blender = std::system("command -v blender >/dev/null 2>&1") == 0;
  const bool peersFirst = std::getenv("KEROVAN_VOXEL_PEERS_FIRST") != nullptr;
  for (int threads : {2, 4}) {
    auto registerOurs = [&] {
      benchmark::RegisterBenchmark("BM_Ours", BM_Ours)
          ->Arg(threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(5)
          ->UseRealTime();
    };
    if (!peersFirst) registerOurs();
#ifdef KEROVAN_HAVE_OPENVDB
    benchmark::RegisterBenchmark("BM_OpenVDB", BM_OpenVDB)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseRealTime();
#endif
    if (blender)
      benchmark::RegisterBenchmark("BM_Blender", BM_Blender)
          ->Arg(threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(3)
          ->UseManualTime();
    if (peersFirst) registerOurs();
  }
  kerovan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\ninput: %d triangles, voxel %.4g\n", head().objects[0].IndexCount / 3,
              double(voxelSize()));
  for (const char* threads : {"2", "4"}) {
    const std::string ours = std::string("BM_Ours/") + threads;
    const std::string peer = std::string("BM_Blender/") + threads;
    const double a = reporter.seconds(ours), b = reporter.seconds(peer);
    if (a > 0 && b > 0)
      std::printf("%s threads: ours %.3f s, Blender %.3f s, ours / Blender %.2f (target <= 0.70)\n",
                  threads, a, b, a / b);
    const double v = reporter.seconds(std::string("BM_OpenVDB/") + threads);
    if (a > 0 && v > 0)
      std::printf("%s threads: ours %.3f s, OpenVDB %.3f s, ours / OpenVDB %.2f\n", threads, a, v,
                  a / v);
  }
  std::printf("peak memory of our run %.0f MB, output mesh %.0f MB, ratio %.2f (target <= 2)\n",
              peakBytes / 1e6, meshBytes(ours) / 1e6, double(peakBytes) / double(meshBytes(ours)));
#ifdef KEROVAN_HAVE_OPENVDB
  if (vdbResult.IndexCount > 0)
    std::printf("peak memory of the OpenVDB run %.0f MB, its output %.0f MB, ratio %.2f\n",
                vdbPeakBytes / 1e6, vdbOutputBytes / 1e6,
                double(vdbPeakBytes) / double(vdbOutputBytes));
#endif
  printQuality("ours", ours);
#ifdef KEROVAN_HAVE_OPENVDB
  if (vdbResult.IndexCount > 0) printQuality("OpenVDB", vdbResult);
#endif
  Scene peer;
  const std::filesystem::path peerFile = workFolder() / "blender.obj";
  if (std::filesystem::exists(peerFile) && readModelIntoScene(peer, peerFile, 1, 1.0f).ok)
    printQuality("Blender", peer.objects[0]);
  std::filesystem::remove_all(workFolder());
  return 0;
}
