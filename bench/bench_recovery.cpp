// Crash recovery on the 1M-vertex / 2M-triangle torus: what a checkpoint costs the window's thread
// after an edit of the object (its arrays copied for the writer), what it costs when nothing
// changed (run after every release and twice a second), and the writer's time to put the state on
// disk. Beside them, the least any copy of those bytes can cost: one memcpy into memory already
// touched.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bench_mesh.h"
#include "editor/editor.h"
#include "ratio_reporter.h"
#include "scene/geometry.h"

using namespace kerovan;

namespace {

class Quiet : public Dialogs {
public:
  Answer message(MessageKind, const std::string&, ButtonSet) override { return Answer::Ok; }
  std::optional<std::string> openFile(const std::string&) override { return std::nullopt; }
  std::optional<SaveChoice> saveFile(const std::string&) override { return std::nullopt; }
  void openUrl(const std::string&) override {}
};

struct Setup {
  Quiet dialogs;
  std::filesystem::path base;
  std::unique_ptr<Editor> editor;
  Setup() {
    base = std::filesystem::temp_directory_path() / "kerovan-bench-recovery";
    editor = std::make_unique<Editor>("", *SessionFolder::create(), dialogs);
    editor->scene = bench::torusScene(bench::largeSide());
    TGeosphera& m = editor->scene.current();
    m.RestVertices = m.Vertices;
    buildCornerTable(m, cornerWidth(m));
    editor->enableRecovery(base);
    // The first checkpoint of a model maps its buffers; later ones reuse them.
    const auto start = std::chrono::steady_clock::now();
    editor->checkpoint();
    std::printf("first checkpoint (buffers mapped): %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
    editor->waitForRecoveryWrites();
  }
  ~Setup() {
    editor.reset();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_CheckpointAfterEdit(benchmark::State& state) {
  Editor& e = *setup().editor;
  for (auto _ : state) {
    state.PauseTiming();
    e.waitForRecoveryWrites();
    e.SpeedUnfreezeAllClick(); // counts as an edit of every object
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.checkpoint());
  }
  e.waitForRecoveryWrites();
}

void BM_CheckpointUnchanged(benchmark::State& state) {
  Editor& e = *setup().editor;
  e.waitForRecoveryWrites();
  for (auto _ : state) benchmark::DoNotOptimize(e.checkpoint());
}

void BM_WriterOnDisk(benchmark::State& state) {
  Editor& e = *setup().editor;
  for (auto _ : state) {
    state.PauseTiming();
    e.waitForRecoveryWrites();
    e.SpeedUnfreezeAllClick();
    e.checkpoint();
    state.ResumeTiming();
    e.waitForRecoveryWrites();
  }
}

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  const TGeosphera& m = setup().editor->scene.current();
  const size_t n = static_cast<size_t>(m.VertexCount), k = static_cast<size_t>(m.IndexCount);
  const size_t bytes = 8 + 24 * n + 8 * n + 4 * k + n + 16 * n;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  using Case = std::pair<const char*, void (*)(benchmark::State&)>;
  for (auto [name, fn] : {Case{"BM_CheckpointAfterEdit", BM_CheckpointAfterEdit},
                          Case{"BM_CheckpointUnchanged", BM_CheckpointUnchanged},
                          Case{"BM_WriterOnDisk", BM_WriterOnDisk},
                          Case{"BM_MemcpyOfTheSameBytes", BM_MemcpyOfTheSameBytes}})
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("checkpoint after an edit, against one memcpy (below 1: slower)",
                      "BM_CheckpointAfterEdit", "BM_MemcpyOfTheSameBytes");
  benchmark::Shutdown();
  return 0;
}
