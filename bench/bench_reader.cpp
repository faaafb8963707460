// Reading a 1M-vertex / 2M-triangle model, as .met and as OBJ, side by side with tinyobjloader and
// with a bare baseline that only maps the file and converts every number with from_chars.
//
// Run plain and with GLIBC_TUNABLES=glibc.malloc.hugetlb=1 (fresh memory is expensive on virtual
// machines; 2 MiB pages are closer to a desktop's cost).
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <unistd.h>

#include "bench_mesh.h"
#include "io/model_reader.h"
#include "io/model_writer.h"
#include "io/text_file.h"
#include "ratio_reporter.h"
#include "scene/geometry.h"

using namespace kerovan;

namespace {

// The input files shared by the benchmarks below. The constructor writes one torus three ways into
// a fresh temporary folder, so the timings compare readers on the same mesh, and the destructor
// deletes the folder again.
struct Files {
  std::filesystem::path folder, met, obj, plainObj;
  Files() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string that ends
    // in them.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kerovan-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    met = folder / "torus.met";
    obj = folder / "torus.obj";
    plainObj = folder / "torus_plain.obj";
    Scene scene = bench::torusScene(bench::largeSide());
    const TGeosphera& r = scene.objects[0];
    writeModel(scene, met, WriteMode::Met);
    writeModel(scene, obj, WriteMode::Obj);
    // The plainest OBJ, as scanners and many tools write it: "v" and "f" lines only.
    std::string plain;
    // The value snprintf returns is used as the append length, so a line has to fit the buffer.
    // Torus coordinates stay within 6.5 of zero, which gives at most 32 characters, and three
    // 32-bit indices give at most 35.
    char line[128];
    for (const TGLCoord& v : r.Vertices) {
      plain.append(line,
                   size_t(std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", v.x, v.y, v.z)));
    }
    // OBJ counts vertices from 1, hence the + 1: with side 1000 the first triangle 0, 1000, 1001
    // becomes "f 1 1001 1002".
    for (size_t t = 0; t < r.Faces.size(); t += 3)
      plain.append(line, size_t(std::snprintf(line, sizeof line, "f %u %u %u\n", r.Faces[t] + 1,
                                              r.Faces[t + 1] + 1, r.Faces[t + 2] + 1)));
    std::FILE* f = std::fopen(plainObj.c_str(), "wb");
    std::fwrite(plain.data(), 1, plain.size(), f);
    std::fclose(f);
  }
  ~Files() { std::filesystem::remove_all(folder); }
};

// The files are built on the first call and removed when the program exits normally. main makes
// that first call, which keeps the writing out of the timed loops.
const Files& files() {
  static Files f;
  return f;
}

// Turns the run into a bytes-per-second figure: the passes made times the size of the file read in
// each pass.
void setBytes(benchmark::State& state, const std::filesystem::path& p) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(p)));
}

// The whole path from file to scene. The scene is local to the loop body, so releasing its arrays
// is timed as well.
void BM_Kerovan_ReadMet(benchmark::State& state) {
  for (auto _ : state) {
    Scene scene;
    auto r = readModelIntoScene(scene, files().met, 1, 1.0f);
    if (!r.ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(scene.objects[0].Normals.data());
  }
  setBytes(state, files().met);
}

// Opening, decoding and parsing without filling a scene, which is the closer match for the bare
// from_chars loop. The file and the decode storage are declared before the model and so outlive
// it.
void BM_Kerovan_ParseMet(benchmark::State& state) {
  for (auto _ : state) {
    auto file = TextFile::open(files().met);
    std::string storage;
    TOBJModel model = parseModelText(decodeText(file->bytes(), storage), ReadMode::Met);
    benchmark::DoNotOptimize(model.groups.data());
  }
  setBytes(state, files().met);
}

void kerovanObj(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    Scene scene;
    auto r = readModelIntoScene(scene, path, 2, 1.0f);
    if (!r.ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(scene.objects[0].Normals.data());
  }
  setBytes(state, path);
}
void BM_Kerovan_ReadObj(benchmark::State& state) {
  kerovanObj(state, files().obj);
}
void BM_Kerovan_ReadPlainObj(benchmark::State& state) {
  kerovanObj(state, files().plainObj);
}

void tinyObj(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Faces with more than three corners are split, so the result is triangles whatever the file
    // holds.
    config.triangulate = true;
    if (!reader.ParseFromFile(path.string(), config)) state.SkipWithError("tinyobj failed");
    benchmark::DoNotOptimize(reader.GetAttrib().vertices.data());
  }
  setBytes(state, path);
}
void BM_TinyObjLoader_ReadObj(benchmark::State& state) {
  tinyObj(state, files().obj);
}
void BM_TinyObjLoader_ReadPlainObj(benchmark::State& state) {
  tinyObj(state, files().plainObj);
}

// The least any reader must do: map the file and convert every number it holds.
void bareFromChars(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    auto file = TextFile::open(path);
    std::string_view text = file->bytes();
    const char* p = text.data();
    const char* end = p + text.size();
    double sum = 0;
    // Text between numbers is stepped over a character at a time: "f 1/2/3" converts 1, 2 and 3
    // and skips the letter, the space and the slashes.
    while (p < end) {
      const char c = *p;
      if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
        float v;
        auto res = std::from_chars(p, end, v);
        sum += v;
        // from_chars leaves ptr at the start when no number begins there, as with a lone "-".
        // Moving on by one character then keeps the loop from standing still.
        p = res.ptr == p ? p + 1 : res.ptr;
      } else {
        ++p;
      }
    }
    // Using the sum keeps the compiler from dropping the conversions.
    benchmark::DoNotOptimize(sum);
  }
  setBytes(state, path);
}
void BM_Bare_FromCharsMet(benchmark::State& state) {
  bareFromChars(state, files().met);
}
void BM_Bare_FromCharsObj(benchmark::State& state) {
  bareFromChars(state, files().obj);
}

} // namespace

// One read of a large file is slow, so the two-second minimum gathers more passes for a steadier
// mean.
BENCHMARK(BM_Kerovan_ReadMet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Kerovan_ParseMet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Bare_FromCharsMet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Kerovan_ReadObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Bare_FromCharsObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TinyObjLoader_ReadObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Kerovan_ReadPlainObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TinyObjLoader_ReadPlainObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);

namespace {

// Peak memory of one read, above what the process held before it, against the scene's arrays as
// they stay after the read plus the file's size. The kernel's high-water mark is reset first.
long statusKiB(const char* key) {
  // Returns -1 when the file cannot be opened or the key is not found. The key includes its colon,
  // and atol skips the blanks after it and stops before the unit, so "VmRSS:   2048 kB" gives
  // 2048.
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) value = std::atol(line + n);
  std::fclose(f);
  return value;
}

// Counts capacity, not size, because reserved but unused elements take up memory too.
template <typename A> size_t bytesOf(const A& a) {
  return a.capacity() * sizeof(typename A::value_type);
}

// The order matters: reset the peak, note the resident size, read once, then take the new peak.
// The scene must still be alive when its arrays are added up.
void reportPeak(const char* label, const std::filesystem::path& path, int32_t mode) {
  std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
  if (!reset || std::fputs("5", reset) < 0) {
    std::printf("%s: the peak cannot be reset here\n", label);
    if (reset) std::fclose(reset);
    return;
  }
  // fputs may leave the text in the stdio buffer. Closing the stream sends it to the kernel, so
  // this has to come before the measurements.
  std::fclose(reset);
  const long before = statusKiB("VmRSS:");
  Scene scene;
  if (!readModelIntoScene(scene, path, mode, 1.0f).ok) return;
  // Both readings are in KiB, so dividing by 1024 gives MiB.
  const double peak = double(statusKiB("VmHWM:") - before) / 1024;
  size_t arrays = 0;
  for (const TGeosphera& r : scene.objects)
    arrays += bytesOf(r.Vertices) + bytesOf(r.Normals) + bytesOf(r.Colors) + bytesOf(r.Faces) +
              bytesOf(r.Quads) + bytesOf(r.UV) + bytesOf(r.LevelVertexCounts) + bytesOf(r.Valence) +
              bytesOf(r.VertexState) + bytesOf(r.StateSpare) + r.VertexCorners.memoryBytes() +
              bytesOf(r.RestVertices) + bytesOf(r.Elements);
  const double mib = double(arrays) / (1 << 20);
  const double file = double(std::filesystem::file_size(path)) / (1 << 20);
  // The last column is the peak over arrays plus file: a 330 MiB peak against 200 + 100 prints
  // 1.10x, and 1.00x or less meets the target.
  std::printf("%-44s peak %6.0f MiB; arrays %4.0f + file %4.0f = %5.0f MiB  %.2fx\n", label, peak,
              mib, file, mib + file, peak / (mib + file));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  files();
  kerovan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (higher is better for Kerovan):\n");
  // In each label the third argument's benchmark stands over the second's. A target of 0.77
  // therefore lets the .met parse take about 1.3 times as long as the bare loop.
  reporter.printRatio("OBJ (v/vt/vn) read, tinyobjloader / Kerovan (target >= 8)",
                      "BM_Kerovan_ReadObj", "BM_TinyObjLoader_ReadObj");
  reporter.printRatio("OBJ (v/f only) read, tinyobjloader / Kerovan (target >= 8)",
                      "BM_Kerovan_ReadPlainObj", "BM_TinyObjLoader_ReadPlainObj");
  reporter.printRatio(".met parse only, bare from_chars / Kerovan (target >= 0.77)",
                      "BM_Kerovan_ParseMet", "BM_Bare_FromCharsMet");
  reporter.printRatio(".met full read, bare from_chars / Kerovan", "BM_Kerovan_ReadMet",
                      "BM_Bare_FromCharsMet");
  reporter.printRatio("OBJ full read, bare from_chars / Kerovan", "BM_Kerovan_ReadObj",
                      "BM_Bare_FromCharsObj");
  std::printf("\nPeak memory while reading (target: at most the scene's arrays + the file):\n");
  // These extra reads come after the benchmarks, so they do not disturb the timings. The last
  // argument is the read mode, matching the benchmarks above: 1 for .met and 2 for OBJ.
  reportPeak(".met", files().met, 1);
  reportPeak("OBJ (v/vt/vn)", files().obj, 2);
  reportPeak("OBJ (v/f only)", files().plainObj, 2);
  benchmark::Shutdown();
  return 0;
}
