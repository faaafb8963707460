// SynLZ against LZ4 (its default compressor and safe decoder) on the bytes an undo snapshot of a
// 1M-vertex sculpt holds: the geometry file (counts, positions, normals) and the attribute file
// (UV, faces, vertex states, colours). Both files are processed per iteration, as a snapshot
// write or read does. Prints the speed and size ratios SynLZ/LZ4 at the end.
#include "io/synlz.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace kerovan;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the object's raw bytes in the machine's own byte order, so T must be trivially copyable.
// The old size is taken before the resize because that is where the new bytes start.
template <typename T> void append(Bytes& out, const T& value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

// A UV sphere of rings x segments vertices with a sculpted bump field, normals, sphere-mapped UV,
// a painted patch (colours and vertex states) and the grid's triangles.
struct SnapshotFiles {
  Bytes geometry;
  Bytes attributes;
};

// Everything comes from formulas, with no random input, so each run compresses the same data. For
// 1000 x 1000 that is 1,000,000 vertices: 24,000,008 geometry bytes (two 4-byte counts, then 12
// bytes each per position and normal) and 48,976,000 attribute bytes.
SnapshotFiles makeSnapshot(int rings, int segments) {
  const int32_t n = rings * segments;
  std::vector<float> positions, normals, uv, colors;
  std::vector<uint8_t> states;
  positions.reserve(3 * n), normals.reserve(3 * n), uv.reserve(2 * n), colors.reserve(4 * n);
  states.reserve(n);
  const float pi = 3.14159265f;
  for (int r = 0; r < rings; ++r) {
    // The half step keeps rings off the poles, where sin(theta) would be zero and a whole ring
    // would collapse to one point.
    const float theta = pi * (r + 0.5f) / rings;
    for (int s = 0; s < segments; ++s) {
      const float phi = 2 * pi * s / segments;
      const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                  nz = std::sin(theta) * std::sin(phi);
      // The bumps move the radius between 0.98 and 1.02, while the normals stay those of the plain
      // sphere.
      const float radius = 1.0f + 0.02f * std::sin(7 * theta) * std::cos(5 * phi);
      positions.insert(positions.end(), {radius * nx, radius * ny, radius * nz});
      normals.insert(normals.end(), {nx, ny, nz});
      uv.insert(uv.end(), {static_cast<float>(s) / segments, static_cast<float>(r) / rings});
      // At 1000 x 1000 this selects rings 334 to 499 and segments 0 to 249, which is 41,500
      // vertices. The others share one colour and state 0, so those arrays hold long repeats.
      const bool painted = r > rings / 3 && r < rings / 2 && s < segments / 4;
      if (painted) {
        colors.insert(colors.end(), {0.9f, 0.2f + 0.5f * nx * nx, 0.1f, 1.0f});
      } else {
        colors.insert(colors.end(), {0.8f, 0.8f, 0.8f, 1.0f});
      }
      states.push_back(painted ? 1 : 0);
    }
  }
  std::vector<uint32_t> faces;
  faces.reserve(6 * static_cast<size_t>(n));
  // The last ring has no ring after it to join, so 999 strips of 1000 quads give 5,994,000
  // indices.
  for (int r = 0; r + 1 < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      // The modulo closes each ring by sharing its first vertex instead of duplicating it. With
      // 1000 segments, r = 0 and s = 999 give a = 999, b = 0, c = 1999 and d = 1000.
      const uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
      const uint32_t c = a + segments, d = b + segments;
      faces.insert(faces.end(), {a, c, b, b, c, d});
    }
  }
  const int32_t indexCount = static_cast<int32_t>(faces.size());

  SnapshotFiles files;
  auto bytesOf = [](const auto& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    return Bytes(p, p + v.size() * sizeof(v[0]));
  };
  append(files.geometry, indexCount);
  append(files.geometry, n);
  for (const auto& part : {bytesOf(positions), bytesOf(normals)})
    files.geometry.insert(files.geometry.end(), part.begin(), part.end());
  // The order of the parts is fixed here: each array stays contiguous, so the codecs see runs of
  // similar data rather than interleaved vertices.
  for (const auto& part : {bytesOf(uv), bytesOf(faces), bytesOf(states), bytesOf(colors)})
    files.attributes.insert(files.attributes.end(), part.begin(), part.end());
  return files;
}

// Inputs, compressed forms and decode targets are built and touched once, so that the timed loops
// measure the codecs and not the first touch of fresh pages.
struct Codec {
  // Index 0 is the geometry file and index 1 the attribute file, as in Fixture. A block keeps its
  // worst-case capacity; size holds the compressed length actually used.
  Bytes block[2];
  size_t size[2] = {0, 0};
};

struct Fixture {
  Bytes input[2];
  Codec synlz, lz4;
  Bytes decoded[2];
  size_t totalInput = 0;
};

// The first call builds the data and later calls return the same object. Each benchmark calls this
// before its timed loop, so the set-up is not measured.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    SnapshotFiles files = makeSnapshot(1000, 1000);
    f.input[0] = std::move(files.geometry);
    f.input[1] = std::move(files.attributes);
    for (int i = 0; i < 2; ++i) {
      const Bytes& in = f.input[i];
      f.totalInput += in.size();
      f.synlz.block[i].assign(synlzCompressBound(in.size()), 0);
      f.synlz.size[i] = synlzCompress(in.data(), in.size(), f.synlz.block[i].data());
      // LZ4 takes lengths as int, so an input must stay below 2 GiB. A destination of the bound's
      // size guarantees that compression cannot fail for lack of room.
      f.lz4.block[i].assign(LZ4_compressBound(static_cast<int>(in.size())), 0);
      f.lz4.size[i] = LZ4_compress_default(
          reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(f.lz4.block[i].data()),
          static_cast<int>(in.size()), static_cast<int>(f.lz4.block[i].size()));
      // The target has exactly the input's length, which the whole-vector comparison after
      // decoding relies on.
      f.decoded[i].assign(in.size(), 0);
    }
    return f;
  }();
  return f;
}

void BM_SynlzCompress(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      // This overwrites the block but not its recorded size. The decode benchmarks therefore rely
      // on the same input compressing to the same length every time.
      const size_t n = synlzCompress(f.input[i].data(), f.input[i].size(), f.synlz.block[i].data());
      benchmark::DoNotOptimize(n);
    }
  }
  // Counts uncompressed bytes, as the decode benchmarks do too, so throughput does not depend on
  // how small a codec's output is.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalInput));
}

void BM_Lz4Compress(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      const int n = LZ4_compress_default(reinterpret_cast<const char*>(f.input[i].data()),
                                         reinterpret_cast<char*>(f.lz4.block[i].data()),
                                         static_cast<int>(f.input[i].size()),
                                         static_cast<int>(f.lz4.block[i].size()));
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalInput));
}

void BM_SynlzDecompress(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      const SynlzDecodeResult r = synlzDecompress(f.synlz.block[i].data(), f.synlz.size[i],
                                                  f.decoded[i].data(), f.decoded[i].size());
      if (!r.ok()) state.SkipWithError(synlzStatusText(r.status));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalInput));
  // Comparing after the loop keeps the check out of the measured time.
  for (int i = 0; i < 2; ++i)
    if (f.decoded[i] != f.input[i]) state.SkipWithError("SynLZ round trip differs");
}

void BM_Lz4Decompress(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      // The source length must be the compressed size, not the block's capacity, because the
      // decoder expects to consume exactly one block. A negative result means malformed input or
      // too little room.
      const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(f.lz4.block[i].data()),
                                        reinterpret_cast<char*>(f.decoded[i].data()),
                                        static_cast<int>(f.lz4.size[i]),
                                        static_cast<int>(f.decoded[i].size()));
      if (n < 0) state.SkipWithError("LZ4 refused its own block");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalInput));
  for (int i = 0; i < 2; ++i)
    if (f.decoded[i] != f.input[i]) state.SkipWithError("LZ4 round trip differs");
}

// Three repetitions, medians reported: the machines are shared and noisy.
BENCHMARK(BM_SynlzCompress)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
// The function name becomes the key under which the reporter stores the median, so renaming a
// benchmark means changing the strings in main as well.
BENCHMARK(BM_Lz4Compress)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_SynlzDecompress)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Lz4Decompress)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // If a command-line filter skipped the benchmarks, this call builds the fixture, so the size
  // figures can still be printed.
  const Fixture& f = fixture();
  const double synlzBytes = static_cast<double>(f.synlz.size[0] + f.synlz.size[1]);
  const double lz4Bytes = static_cast<double>(f.lz4.size[0] + f.lz4.size[1]);
  std::printf("\nsnapshot of 1M vertices: geometry %zu bytes, attributes %zu bytes\n",
              f.input[0].size(), f.input[1].size());
  // Input over output, so higher is better here; the size ratio printed next runs the other way,
  // and a value below 1 means SynLZ's output is smaller.
  std::printf("compression ratio (input/output) synlz: %.3f  lz4: %.3f  (geometry %.3f / %.3f, "
              "attributes %.3f / %.3f)\n",
              f.totalInput / synlzBytes, f.totalInput / lz4Bytes,
              f.input[0].size() / static_cast<double>(f.synlz.size[0]),
              f.input[0].size() / static_cast<double>(f.lz4.size[0]),
              f.input[1].size() / static_cast<double>(f.synlz.size[1]),
              f.input[1].size() / static_cast<double>(f.lz4.size[1]));
  std::printf("compressed size ratio synlz/lz4: %.3f\n", synlzBytes / lz4Bytes);
  // Both sides process the same bytes per iteration, so the speed ratio is the inverse time ratio.
  auto speeds = [&](const char* what, const char* ours, const char* peer) {
    const double a = reporter.seconds(ours), b = reporter.seconds(peer);
    // A benchmark that was filtered out reports 0 seconds; its line is dropped rather than
    // dividing by zero.
    if (a <= 0 || b <= 0) return;
    // MB means 10^6 bytes. With 72,976,008 input bytes, a = 0.05 s and b = 0.1 s print 1460 MB/s,
    // 730 MB/s and a ratio of 2.000.
    std::printf("%s speed synlz: %.0f MB/s  lz4: %.0f MB/s  ratio synlz/lz4: %.3f\n", what,
                f.totalInput / a / 1e6, f.totalInput / b / 1e6, b / a);
  };
  speeds("compress", "BM_SynlzCompress", "BM_Lz4Compress");
  speeds("decompress", "BM_SynlzDecompress", "BM_Lz4Decompress");
  benchmark::Shutdown();
  return 0;
}
