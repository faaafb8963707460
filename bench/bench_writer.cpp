// Writing a 1M-vertex scene as .met, side by side with the plain stdio writer of the same lines
// (fprintf with "%.10f"). Both must produce the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "bench_mesh.h"
#include "io/model_writer.h"
#include "ratio_reporter.h"
#include "scene/geometry.h"

using namespace kerovan;

namespace {

// Both writers share this one scene and folder. The folder is removed when the static fixture is
// destroyed, after main returns, so main can still compare the files.
struct Fixture {
  Scene scene = bench::torusScene(bench::largeSide());
  std::filesystem::path folder;
  Fixture() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kerovan-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The straightforward writer: stdio, one fprintf per line.
void stdioMet(Scene& scene, const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "# Created by Kerovan v2.00.\r\n# \r\n\r\n");
  // Face indices in the file start at 1 and run on across objects. If the first object has 4
  // vertices, its index 0 is written as 1 and the next object's index 0 as 5.
  long base = 1;
  for (const TGeosphera& r : scene.objects) {
    const TGLCoord c = centroid(r);
    std::fprintf(f, "g %s \r\nce %.10f %.10f %.10f\r\n# %d vertices\r\n\r\n", r.Name.c_str(), c.x,
                 c.y, c.z, r.VertexCount);
    for (const TGLCoord& v : r.Vertices) std::fprintf(f, "v %.10f %.10f %.10f\r\n", v.x, v.y, v.z);
    std::fprintf(f, "\r\n# %d faces\r\n\r\n", r.IndexCount / 3);
    for (size_t t = 0; t < r.Faces.size(); t += 3)
      std::fprintf(f, "f %ld %ld %ld\r\n", r.Faces[t] + base, r.Faces[t + 1] + base,
                   r.Faces[t + 2] + base);
    // Alpha is not written.
    for (const TRGBA& c2 : r.Colors) std::fprintf(f, "cor %.10f %.10f %.10f\r\n", c2.r, c2.g, c2.b);
    base += r.VertexCount;
  }
  // Closing flushes what stdio still buffers, so that cost is timed and the file size read later
  // is complete.
  std::fclose(f);
}

void BM_Kerovan_WriteMet(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) writeModel(fx.scene, fx.folder / "ours.met", WriteMode::Met);
  // Throughput counts the bytes of the finished file, whose size is read once after the loop.
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(fx.folder / "ours.met")));
}

void BM_Stdio_WriteMet(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) stdioMet(fx.scene, fx.folder / "stdio.met");
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(fx.folder / "stdio.met")));
}

// Binary mode keeps the \r\n endings untouched for the comparison.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

// At least two seconds of measuring stand in for repetitions, so the reporter stores a single run
// instead of a median.
BENCHMARK(BM_Kerovan_WriteMet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Stdio_WriteMet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kerovan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool same = slurp(fixture().folder / "ours.met") == slurp(fixture().folder / "stdio.met");
  std::printf("\nidentical bytes: %s\n", same ? "yes" : "NO");
  // Prints stdio time over Kerovan time: 3 s against 1 s gives 3.00x. Nothing is printed if either
  // benchmark did not run.
  reporter.printRatio(".met write, stdio fprintf / Kerovan (target >= 3)", "BM_Kerovan_WriteMet",
                      "BM_Stdio_WriteMet");
  benchmark::Shutdown();
  // A mismatch also fails the process, so a script can detect it without reading the output.
  return same ? 0 : 1;
}
