// What a stroke costs its undo step and its crash-recovery copy, on the large torus: a stroke
// record of the vertices it touched (and its journal entry) against the whole-object snapshot and
// the full recovery state every stroke used to write. The stroke is a patch of
// KEROVAN_BENCH_PATCH vertices (12000 unless set: what a short stroke touched on a 2.7M-triangle
// head).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench_mesh.h"
#include "io/recovery_store.h"
#include "io/snapshot.h"
#include "io/stroke_record.h"
#include "ratio_reporter.h"

namespace kerovan {
namespace {

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kerovan-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Scene& mesh() {
  static Scene scene = bench::torusScene(bench::largeSide());
  return scene;
}

std::vector<int32_t> patch() {
  const char* text = std::getenv("KEROVAN_BENCH_PATCH");
  const int count = text ? std::atoi(text) : 12000;
  std::vector<int32_t> out;
  const int32_t n = mesh().current().VertexCount;
  for (int32_t v = 0; v < count && v < n; ++v) out.push_back((v * 7919) % n);
  return out;
}

void moveSome(TGeosphera& o, const std::vector<int32_t>& vertices) {
  for (int32_t v : vertices) {
    o.Vertices[static_cast<size_t>(v)].y += 1e-4f;
    o.VertexState[static_cast<size_t>(v)] = kVertexTouched;
  }
}

// Undo as before: the whole object written at the press.
void BM_UndoWholeSnapshot(benchmark::State& state) {
  TempFolder folder;
  UndoStore store(folder.path);
  store.WholeStrokeSnapshots = true;
  Scene& scene = mesh();
  const std::vector<int32_t> touched = patch();
  for (auto _ : state) {
    store.strokePressed(scene, 0);
    moveSome(scene.current(), touched);
    store.strokeReleased(scene);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 49 * scene.current().VertexCount);
}

// Undo by what the stroke touched: the record kept as the stroke goes, written after the
// release (the write waited for, so that the whole cost counts).
void BM_UndoStrokeRecord(benchmark::State& state) {
  TempFolder folder;
  UndoStore store(folder.path);
  Scene& scene = mesh();
  const std::vector<int32_t> touched = patch();
  for (auto _ : state) {
    store.strokePressed(scene, 0);
    store.strokeWillChange(scene.current(), touched);
    moveSome(scene.current(), touched);
    store.strokeReleased(scene);
    store.settle(scene);
  }
}

// Recovery as before: the object's two files handed to the writer and written.
void BM_RecoveryFullState(benchmark::State& state) {
  TempFolder folder;
  RecoveryWriter writer(folder.path);
  const TGeosphera& o = mesh().current();
  uint64_t generation = 0;
  for (auto _ : state) {
    auto geometry = std::make_shared<RecoveryBytes>();
    auto attributes = std::make_shared<RecoveryBytes>();
    geometryContent(o, *geometry);
    attributeContent(o, *attributes);
    RecoveryJob job;
    job.manifest.generation = ++generation;
    job.manifest.objects.push_back(recoveryFields(o));
    const std::string stem = "o0-" + std::to_string(generation);
    job.manifest.objects[0].geometryFile = stem + ".geo";
    job.manifest.objects[0].attributeFile = stem + ".att";
    job.files.emplace_back(stem + ".geo", std::move(geometry));
    job.files.emplace_back(stem + ".att", std::move(attributes));
    writer.submit(std::move(job));
    writer.waitIdle();
  }
}

// Recovery by journal: the stroke's record appended.
void BM_RecoveryJournalEntry(benchmark::State& state) {
  TempFolder folder;
  RecoveryWriter writer(folder.path);
  Scene& scene = mesh();
  StrokeRecorder recorder;
  recorder.begin(scene.current());
  recorder.keep(scene.current(), patch());
  const std::vector<uint8_t> record = encodeStrokeRecord(recorder.finish(scene.current()));
  uint64_t generation = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> entry = journalEntry(++generation, 0, record);
    if (!writer.appendJournal("journal-1", entry, generation)) state.SkipWithError("append");
  }
  state.counters["entry_bytes"] = double(record.size() + 32);
}

} // namespace
} // namespace kerovan

int main(int argc, char** argv) {
  using namespace kerovan;
  benchmark::Initialize(&argc, argv);
  using Case = std::pair<const char*, void (*)(benchmark::State&)>;
  for (auto [name, fn] : {Case{"BM_UndoWholeSnapshot", BM_UndoWholeSnapshot},
                          Case{"BM_UndoStrokeRecord", BM_UndoStrokeRecord},
                          Case{"BM_RecoveryFullState", BM_RecoveryFullState},
                          Case{"BM_RecoveryJournalEntry", BM_RecoveryJournalEntry}})
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("undo step: stroke record against whole snapshot", "BM_UndoStrokeRecord",
                      "BM_UndoWholeSnapshot");
  reporter.printRatio("recovery: journal entry against full state", "BM_RecoveryJournalEntry",
                      "BM_RecoveryFullState");
  benchmark::Shutdown();
  return 0;
}
