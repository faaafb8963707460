#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "editor/recovery_keeper.h"
#include "io/recovery_store.h"
#include "recovery_fingerprint.h"
#include "scene/scene.h"
#include "test_support.h"

#ifdef KEROVAN_DATA_DIR
#include "editor_session.h"
#endif

namespace kerovan::test {
namespace {

// The copy buffers come back to the pool for the next full state, but only up to its byte limit:
// the copies of a large model are freed once written instead of staying resident.
TEST(RecoveryBufferPool, KeepsReturnedBuffersUpToItsByteLimit) {
  auto pool = std::make_shared<BufferPool>(1000);
  const uint8_t* first = nullptr;
  {
    auto a = pool->take(600);
    a->resize(600);
    first = a->data();
  }
  EXPECT_EQ(pool->keptBytes(), 600u);
  {
    auto a = pool->take(500); // the kept one, already large enough
    a->resize(500);
    EXPECT_EQ(a->data(), first);
    EXPECT_EQ(pool->keptBytes(), 0u);
    auto b = pool->take(700);
    b->resize(700);
  } // b goes back first (700), then a (600) would pass the limit: freed
  EXPECT_LE(pool->keptBytes(), 1000u);
  EXPECT_EQ(pool->keptBytes(), 700u);
  {
    auto huge = pool->take(5000);
    huge->resize(5000);
  }
  EXPECT_EQ(pool->keptBytes(), 700u); // larger than the limit: never kept
}

RecoveryManifest twoObjects() {
  RecoveryManifest m;
  m.generation = 42;
  m.CurrentObject = 1;
  m.CornerWidth = 9;
  m.LoadScale = 0.5f;
  m.DecimalSeparator = ',';
  for (int k = 0; k < 2; ++k) {
    TGeosphera r;
    r.Name = "object " + std::to_string(k);
    r.FileName = "/home/u/model.met";
    r.Level = 2;
    r.LevelVertexCounts.assign({12, 42});
    r.Rotation[1] = 30;
    r.ObjectColor = {1, 2, 3, 4};
    RecoveryObject o = recoveryFields(r);
    o.geometryFile = "o" + std::to_string(k) + "-1.geo";
    o.attributeFile = "o" + std::to_string(k) + "-1.att";
    if (k == 1) o.textureFile = "o1-1.tex";
    m.objects.push_back(o);
  }
  return m;
}

TEST(RecoveryManifest, RoundTripsAndRefusesWhatItCannotTrust) {
  const std::string bytes = manifestBytes(twoObjects());
  const auto parsed = parseManifest(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(manifestBytes(*parsed), bytes);
  EXPECT_EQ(parsed->objects[1].textureFile, "o1-1.tex");
  EXPECT_EQ(parsed->objects[0].LevelVertexCounts, (std::vector<uint32_t>{12, 42}));

  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(parseManifest(bytes.substr(0, n))) << "cut at " << n;

  // A file name that would leave the folder, or an impossible current object.
  for (const char* name : {"../o0-1.geo", "a/b", "", ".."}) {
    RecoveryManifest m = twoObjects();
    m.objects[0].geometryFile = name;
    EXPECT_FALSE(parseManifest(manifestBytes(m))) << name;
  }
  RecoveryManifest m = twoObjects();
  m.CurrentObject = 2;
  EXPECT_FALSE(parseManifest(manifestBytes(m)));
}

// A child process that makes a recovery folder under `base`, tells its path and lives on.
struct LivingOwner {
  pid_t pid = -1;
  std::filesystem::path folder;
  explicit LivingOwner(const std::filesystem::path& base) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      auto own = RecoveryFolder::create(base);
      const std::string path = own ? own->path().string() : std::string();
      if (::write(fds[1], path.data(), path.size()) < 0) _exit(1);
      close(fds[1]);
      pause();
      _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    if (n > 0) folder = std::string(buffer, static_cast<size_t>(n));
  }
  void kill() {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~LivingOwner() {
    if (pid > 0) kill();
  }
};

TEST(RecoveryFolder, OnlyFoldersOfProgramsThatAreGoneAreClaimed) {
  TempDir dir;
  const std::filesystem::path base = dir / "sessions";
  auto own = RecoveryFolder::create(base);
  ASSERT_TRUE(own);
  LivingOwner other(base);
  ASSERT_FALSE(other.folder.empty());

  // Two living programs: neither folder is anyone's to take.
  EXPECT_TRUE(RecoveryFolder::claimOrphans(base).empty());

  other.kill();
  std::vector<RecoveryFolder> claimed = RecoveryFolder::claimOrphans(base);
  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_EQ(claimed[0].path(), other.folder);
  // While claimed it is held: a second program starting now does not take it too.
  EXPECT_TRUE(RecoveryFolder::claimOrphans(base).empty());

  claimed[0].remove();
  EXPECT_FALSE(std::filesystem::exists(other.folder));
  EXPECT_TRUE(std::filesystem::exists(own->path()));
}

TEST(RecoveryWriter, NewestWaitingStateWinsAndOldFilesGo) {
  TempDir dir;
  auto folder = RecoveryFolder::create(dir / "s");
  ASSERT_TRUE(folder);
  RecoveryWriter writer(folder->path());
  auto bytes = [](uint8_t v) { return std::make_shared<RecoveryBytes>(100, v); };
  RecoveryJob first;
  first.manifest = twoObjects();
  first.manifest.generation = 1;
  for (const RecoveryObject& o : first.manifest.objects)
    for (const std::string& f : {o.geometryFile, o.attributeFile, o.textureFile})
      if (!f.empty()) first.files.emplace_back(f, bytes(1));
  writer.submit(first);
  writer.waitIdle();
  EXPECT_EQ(writer.lastRecorded(), 1u);

  // Object 0 changed: new files for it; object 1's files are on disk and passed without bytes.
  RecoveryJob second = first;
  second.manifest.generation = 2;
  second.manifest.objects[0].geometryFile = "o0-2.geo";
  second.files[0] = {"o0-2.geo", bytes(2)};
  for (size_t k = 1; k < second.files.size(); ++k) second.files[k].second.reset();
  writer.submit(second);
  writer.waitIdle();
  EXPECT_EQ(writer.lastRecorded(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folder->path() / "o0-1.geo"));
  EXPECT_TRUE(std::filesystem::exists(folder->path() / "o0-2.geo"));
  EXPECT_FALSE(writer.takeNeedsFullState());

  // A job naming a file that was never written and has no bytes asks for the whole state.
  RecoveryJob broken = second;
  broken.manifest.generation = 3;
  broken.files[0] = {"o0-9.geo", nullptr};
  writer.submit(broken);
  writer.waitIdle();
  EXPECT_EQ(writer.lastRecorded(), 2u);
  EXPECT_TRUE(writer.takeNeedsFullState());
  const auto state = parseManifest(slurp(folder->path() / "state"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->generation, 2u); // the last good state stays

  RecoveryJob clean;
  clean.clean = true;
  writer.submit(clean);
  writer.waitIdle();
  EXPECT_FALSE(std::filesystem::exists(folder->path() / "state"));
  EXPECT_FALSE(std::filesystem::exists(folder->path() / "o0-2.geo"));
}

#ifdef KEROVAN_DATA_DIR

struct RecoverySession : EditorSession {
  std::filesystem::path base;
  void SetUp() override {
    EditorSession::SetUp();
    base = dir / "sessions";
    ASSERT_TRUE(editor->enableRecovery(base));
    editor->checkpoint();
  }
  uint64_t live() { return recoveryFingerprint(editor->scene, editor->TextureImage); }
  std::optional<RecoveredScene> recovered() {
    editor->waitForRecoveryWrites();
    return readRecoveryState(editor->recoveryFolder());
  }
  // After a checkpoint that kept something, what a crash would recover is the live scene.
  void expectCheckpointRecoversTheScene() {
    EXPECT_NE(editor->checkpoint(), 0u);
    const auto state = recovered();
    ASSERT_TRUE(state);
    EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live());
  }
  // "Texture Edit", a drag on the texture canvas, "Exit".
  void paintOnTheCanvas() {
    dialogs.expect(ScriptedDialogs::Box{"Paint Mesh Tool will be disabled", Answer::Ok});
    editor->TextureEditClick();
    editor->canvasMouseDown(MouseButton::Left, 100, 100);
    editor->canvasMouseMove(300, 150, true);
    editor->canvasMouseUp();
    editor->PaintExitClick();
  }
  bool hasState() {
    editor->waitForRecoveryWrites();
    return std::filesystem::exists(editor->recoveryFolder() / "state");
  }
};

TEST_F(RecoverySession, EveryKindOfEditIsKeptAsItIs) {
  EXPECT_FALSE(hasState()) << "the start-up model is nothing to recover";
  struct Edit {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Edit> edits = {
      {"stroke",
       [&] {
         stroke({{300, 240}, {330, 250}, {360, 260}});
       }},
      {"subdivide", [&] { editor->SpeedSubdivideClick(); }},
      {"stroke on the finer level",
       [&] {
         stroke({{320, 220}, {300, 260}});
       }},
      {"undo", [&] { editor->UndoClick(); }},
      {"redo", [&] { editor->RedoClick(); }},
      {"frozen mask", [&] { editor->CheckBox1Click(); }},
      {"unfreeze", [&] { editor->SpeedUnfreezeAllClick(); }},
      {"painted texture", [&] { paintOnTheCanvas(); }},
      {"renamed", [&] { editor->SpeedButton6Click("Bust"); }},
      {"mirrored copy", [&] { editor->SpeedMirrorClick(); }},
      {"stroke on the copy",
       [&] {
         stroke({{280, 240}, {300, 200}});
       }},
  };
  for (const Edit& edit : edits) {
    edit.run();
    draw();
    EXPECT_NE(editor->checkpoint(), 0u) << edit.what;
    const auto state = recovered();
    ASSERT_TRUE(state) << edit.what;
    EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live()) << edit.what;
    EXPECT_EQ(state->scene.objects.size(), editor->scene.objects.size()) << edit.what;
  }
  // Turning the view changes nothing worth keeping.
  editor->PanelCentroMouseDown(MouseButton::Right, 100, 100);
  editor->PanelCentroMouseMove(150, 120);
  editor->PanelCentroMouseUp(MouseButton::Right, 150, 120);
  EXPECT_EQ(editor->checkpoint(), 0u);
}

TEST_F(RecoverySession, NothingIsKeptOnceTheSceneIsSavedAndTheFolderGoesAtTheEnd) {
  stroke({{300, 240}, {340, 250}});
  editor->checkpoint();
  EXPECT_TRUE(hasState());
  dialogs.expect(ScriptedDialogs::Save{kFilterSave, SaveChoice{(dir / "saved").string(), 1}});
  editor->SaveAsClick();
  editor->checkpoint();
  EXPECT_FALSE(hasState());
  // The next edit keeps the whole scene again, not only what changed since.
  stroke({{310, 230}, {330, 260}});
  editor->checkpoint();
  const auto state = recovered();
  ASSERT_TRUE(state);
  EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live());

  const std::filesystem::path folder = editor->recoveryFolder();
  editor.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(RecoverySession, ARecoveredSceneCanBeSculptedAndUndone) {
  stroke({{300, 240}, {340, 250}});
  editor->SpeedSubdivideClick();
  stroke({{320, 240}, {300, 270}});
  editor->checkpoint();
  editor->waitForRecoveryWrites();
  const uint64_t before = live();
  // Copy the folder as a crash would leave it, then start anew and recover from it.
  const std::filesystem::path copy = dir / "copy";
  std::filesystem::copy(editor->recoveryFolder(), copy);
  dialogs.expect(ScriptedDialogs::Open{
      kFilterOpen, (std::filesystem::path(KEROVAN_DATA_DIR) / "basegeosphere.met").string()});
  editor->OpenClick();
  ASSERT_NE(live(), before);
  ASSERT_TRUE(editor->recoverFrom(copy));
  EXPECT_EQ(live(), before);
  for (const TGeosphera& o : editor->scene.objects) EXPECT_EQ(checkConsistency(o), "");
  draw();
  editor->BuildScreenGrid();
  stroke({{300, 240}, {330, 260}});
  EXPECT_NE(live(), before);
  editor->UndoClick();
  EXPECT_EQ(live(), before);
  // The recovered scene is unsaved: it is kept in this program's folder at once.
  editor->checkpoint();
  const auto state = recovered();
  ASSERT_TRUE(state);
  EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live());
}

// The session program, killed at random moments.
struct KilledSession {
  std::vector<std::string> lines;
  std::filesystem::path base;
};

KilledSession runAndKill(const std::filesystem::path& base, int linesBeforeKill, int delayMs,
                         int steps = 60, const char* mode = nullptr) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    const std::string stepsText = std::to_string(steps);
    execl(KEROVAN_RECOVERY_SESSION, KEROVAN_RECOVERY_SESSION, KEROVAN_DATA_DIR, base.c_str(),
          stepsText.c_str(), mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  KilledSession out;
  out.base = base;
  std::string pending;
  auto readSome = [&](int timeoutMs) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      out.lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    return true;
  };
  while (static_cast<int>(out.lines.size()) < linesBeforeKill &&
         (out.lines.empty() || out.lines.back() != "finished") && readSome(20000)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  while (readSome(0)) { // what it wrote before it died
  }
  close(fds[0]);
  return out;
}

TEST(RecoveryKill, TheRecoveredSceneIsTheLastCompletedStepEveryTime) {
  std::mt19937 random(20261215);
  int exact = 0, runs = 0;
  for (int run = 0; run < 12; ++run) {
    TempDir dir;
    const int linesBeforeKill = std::uniform_int_distribution<int>(2, 110)(random);
    const int delayMs = std::uniform_int_distribution<int>(0, 25)(random);
    const KilledSession session = runAndKill(dir / "sessions", linesBeforeKill, delayMs);
    SCOPED_TRACE("run " + std::to_string(run) + ", killed after " +
                 std::to_string(session.lines.size()) + " lines");

    std::map<uint64_t, uint64_t> fingerprintOf; // generation -> state after that step
    uint64_t lastHanded = 0, settled = 0, lastRecorded = 0, stepFingerprint = 0, start = 0;
    bool stepOpen = false; // a step printed its state but not its checkpoint
    for (const std::string& line : session.lines) {
      std::istringstream in(line);
      std::string word;
      uint64_t step;
      in >> word;
      if (word == "start") {
        in >> lastHanded;
        start = lastHanded; // the start-up model's generation: nothing kept
      } else if (word == "step") {
        in >> step >> stepFingerprint;
        stepOpen = true;
      } else if (word == "done") {
        uint64_t generation;
        in >> step >> generation;
        stepOpen = false;
        if (generation != 0) {
          EXPECT_EQ(generation, lastHanded + 1);
          fingerprintOf[generation] = stepFingerprint;
          lastHanded = generation;
        } else if (lastHanded != 0 && fingerprintOf.count(lastHanded)) {
          EXPECT_EQ(stepFingerprint, fingerprintOf[lastHanded]) << "a step with no change changed";
        }
      } else if (word == "settled") {
        settled = lastHanded;
      } else if (word == "recorded") {
        in >> lastRecorded;
      }
    }
    // Killed between a step's checkpoint and its "done": its state may be on disk already.
    if (stepOpen) fingerprintOf[lastHanded + 1] = stepFingerprint;

    std::vector<RecoveryFolder> orphans = RecoveryFolder::claimOrphans(session.base);
    ASSERT_EQ(orphans.size(), 1u);
    std::string error;
    const auto state = readRecoveryState(orphans[0].path(), &error);
    if (lastRecorded <= start) {
      EXPECT_FALSE(state) << "nothing was recorded yet";
      continue;
    }
    ASSERT_TRUE(state) << error;
    ++runs;
    // Never a state between steps or half written: exactly what one step left.
    ASSERT_TRUE(fingerprintOf.count(state->generation)) << state->generation;
    EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), fingerprintOf[state->generation]);
    // Never older than what was on disk before the kill, nor than a step the session let settle.
    EXPECT_GE(state->generation, lastRecorded);
    EXPECT_GE(state->generation, settled);
    if (state->generation == lastHanded) ++exact;
    for (const TGeosphera& o : state->scene.objects) EXPECT_EQ(checkConsistency(o), "");
  }
  EXPECT_GT(runs, 6);
  std::printf("recovered the last completed step in %d of %d runs (the others were killed "
              "within the write of the step just completed)\n",
              exact, runs);
}

// Killed 10 ms after the release of a stroke that went to the journal: that stroke is back.
TEST(RecoveryKill, AStrokeInTheJournalIsRecoveredAfterAKill) {
  std::mt19937 random(20270103);
  int checked = 0;
  for (int run = 0; run < 8; ++run) {
    TempDir dir;
    const int linesBeforeKill = std::uniform_int_distribution<int>(8, 70)(random);
    const KilledSession session = runAndKill(dir / "sessions", linesBeforeKill, 10, 40, "strokes");
    SCOPED_TRACE("run " + std::to_string(run) + ", killed after " +
                 std::to_string(session.lines.size()) + " lines");
    std::map<uint64_t, uint64_t> fingerprintOf;
    uint64_t lastDone = 0, firstState = 0, lastRecorded = 0, stepFingerprint = 0;
    bool stepOpen = false;
    for (const std::string& line : session.lines) {
      std::istringstream in(line);
      std::string word;
      uint64_t step, generation;
      in >> word;
      if (word == "step") {
        in >> step >> stepFingerprint;
        stepOpen = true;
      } else if (word == "done") {
        in >> step >> generation;
        stepOpen = false;
        if (generation == 0) continue;
        fingerprintOf[generation] = stepFingerprint;
        lastDone = generation;
        if (firstState == 0) firstState = generation;
      } else if (word == "recorded") {
        in >> lastRecorded;
      }
    }
    // Killed between a stroke's append and its "done": it may be on disk already.
    if (stepOpen) fingerprintOf[lastDone + 1] = stepFingerprint;
    // Until the first stroke's full state is on disk there is no journal to speak of.
    if (firstState == 0 || lastRecorded < firstState) continue;
    std::vector<RecoveryFolder> orphans = RecoveryFolder::claimOrphans(session.base);
    ASSERT_EQ(orphans.size(), 1u);
    std::string error;
    const auto state = readRecoveryState(orphans[0].path(), &error);
    ASSERT_TRUE(state) << error;
    // Every stroke whose checkpoint returned is there (a later one may be, when it was
    // appended within the 10 ms).
    EXPECT_GE(state->generation, lastDone);
    ASSERT_TRUE(fingerprintOf.count(state->generation)) << state->generation;
    EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), fingerprintOf[state->generation]);
    for (const TGeosphera& o : state->scene.objects) EXPECT_EQ(checkConsistency(o), "");
    ++checked;
  }
  EXPECT_GT(checked, 4);
}

namespace {

std::vector<std::string> objectFiles(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".geo") || name.ends_with(".att")) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

uint64_t folderBytes(const std::filesystem::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

} // namespace

// After the first stroke's full state, strokes are appended to the journal: the object's files
// stay as they are, the folder grows by what the strokes touched, and the state recovered (the
// last full one with the journal replayed) is the scene after each stroke. Once the journal holds
// a good share of the model, a state of the same scene is written again and the journal goes on.
TEST_F(RecoverySession, StrokesGoToTheJournalAndReplayToTheScene) {
  editor->ScrollRadiusChange(100); // strokes that touch a good part of the small model
  stroke({{300, 240}, {330, 250}});
  editor->checkpoint();
  editor->waitForRecoveryWrites();
  const std::filesystem::path folder = editor->recoveryFolder();
  std::vector<std::string> files = objectFiles(folder);
  const uint64_t stateBytes = folderBytes(folder);
  int restated = 0, strokes = 0;
  // Add and Subtract in turn keep the surface where the strokes find it.
  for (int k = 0; k < 300 && restated < 2; ++k, ++strokes) {
    SCOPED_TRACE("stroke " + std::to_string(k));
    const uint64_t before = folderBytes(folder);
    const int x = 270 + 2 * (k % 30), y = 220 + k % 20;
    editor->RadioModelClick(k % 2);
    stroke({{x, y}, {x + 10, y + 10}, {x + 20, y + 6}});
    EXPECT_NE(editor->checkpoint(), 0u);
    const auto state = recovered();
    ASSERT_TRUE(state);
    EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live());
    if (objectFiles(folder) != files) {
      ++restated; // the journal grew past its share: a new state of the same scene
      files = objectFiles(folder);
      continue;
    }
    EXPECT_LT((folderBytes(folder) - before) * 4, stateBytes) << "a stroke wrote a state";
  }
  EXPECT_GE(restated, 1) << "the journal never led to a new state";
  EXPECT_GT(strokes, 20) << "strokes wrote states";
  const auto manifest = parseManifest(slurp(folder / "state"));
  ASSERT_TRUE(manifest);
  EXPECT_FALSE(manifest->journalFile.empty());
  // Undo and Redo of strokes go to the journal too (a state written meanwhile, when the journal
  // grew past its share, goes on naming it).
  for (bool forward : {false, false, true}) {
    forward ? editor->RedoClick() : editor->UndoClick();
    expectCheckpointRecoversTheScene();
  }
  EXPECT_EQ(parseManifest(slurp(folder / "state"))->journalFile, manifest->journalFile);
  // A change that is not a stroke: a full state again, with a journal of its own.
  editor->SpeedSubdivideClick();
  EXPECT_NE(editor->checkpoint(), 0u);
  const auto state = recovered();
  ASSERT_TRUE(state);
  EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live());
  EXPECT_NE(parseManifest(slurp(folder / "state"))->journalFile, manifest->journalFile);
}

// Strokes that remesh change faces and counts, and still go to the journal as what they wrote:
// each replays to the live scene, as do their Undo and Redo.
TEST_F(RecoverySession, RemeshingStrokesGoToTheJournalAndReplayToTheScene) {
  editor->SpeedSubdivideClick(); // a mesh of which a stroke remeshes a part
  dialogs.expect(ScriptedDialogs::Box{kMsgDynamicTopologyLevels, Answer::Ok, ButtonSet::OkCancel});
  editor->ScrollDetailChange(4);
  editor->CheckDynamicTopologyClick(true);
  draw();
  editor->BuildScreenGrid();
  stroke({{300, 240}, {330, 250}});
  editor->checkpoint();
  editor->waitForRecoveryWrites();
  const std::filesystem::path folder = editor->recoveryFolder();
  const uint64_t stateBytes = folderBytes(folder);
  const std::vector<std::string> files = objectFiles(folder);
  int32_t count = editor->scene.current().VertexCount;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("stroke " + std::to_string(k));
    const uint64_t before = folderBytes(folder);
    editor->ScrollDetailChange(k == 2 ? 40 : 4); // the last one coarsens
    stroke({{280 + 15 * k, 230}, {300 + 15 * k, 245}, {320 + 15 * k, 250}});
    EXPECT_NE(editor->scene.current().VertexCount, count);
    count = editor->scene.current().VertexCount;
    expectCheckpointRecoversTheScene();
    EXPECT_EQ(objectFiles(folder), files) << "a stroke wrote a state";
    EXPECT_LT((folderBytes(folder) - before) * 4, stateBytes);
  }
  for (bool forward : {false, false, true}) {
    forward ? editor->RedoClick() : editor->UndoClick();
    expectCheckpointRecoversTheScene();
  }
  EXPECT_TRUE(dialogs.done());
}

// A journal whose last entry was cut short (killed while appending), or damaged, replays up to
// the entry before it.
TEST_F(RecoverySession, AJournalCutShortReplaysToTheEntryBefore) {
  stroke({{300, 240}, {330, 250}});
  editor->checkpoint();
  stroke({{310, 230}, {320, 250}});
  editor->checkpoint();
  const uint64_t second = live();
  stroke({{290, 250}, {330, 230}});
  const uint64_t third = editor->checkpoint();
  const auto whole = recovered();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->generation, third);
  const std::filesystem::path folder = editor->recoveryFolder();
  const auto manifest = parseManifest(slurp(folder / "state"));
  ASSERT_TRUE(manifest && !manifest->journalFile.empty());
  const std::filesystem::path journal = folder / manifest->journalFile;
  const std::string bytes = slurp(journal);
  // The last entry's length, from the two entries of the journal.
  size_t firstLength;
  std::memcpy(&firstLength, bytes.data() + 16, 8);
  const size_t last = 32 + firstLength;
  ASSERT_LT(last, bytes.size());
  struct Case {
    const char* what;
    std::string journal;
  };
  std::string flipped = bytes;
  flipped[last + 40] ^= 0x10;
  for (const Case& c :
       {Case{"cut in the middle", bytes.substr(0, bytes.size() - 7)},
        Case{"only its head", bytes.substr(0, last + 10)}, Case{"a changed byte", flipped}}) {
    SCOPED_TRACE(c.what);
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << c.journal;
    const auto state = readRecoveryState(folder);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->generation, third - 1);
    EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), second);
  }
}

TEST_F(RecoverySession, AtStartTheUserIsAskedAndYesBringsTheSceneBack) {
  // Two dead programs: one that had edits, one that had none worth keeping (its folder is only
  // removed, without a question).
  { auto emptyOne = RecoveryFolder::create(base); }
  const KilledSession crashed = runAndKill(base, 1000, 0, 14);
  uint64_t expected = 0;
  for (const std::string& line : crashed.lines)
    if (line.rfind("step 13 ", 0) == 0) expected = std::stoull(line.substr(line.rfind(' ') + 1));
  ASSERT_NE(expected, 0u) << "the session ends after 14 steps and waits to be killed";
  dialogs.expect(ScriptedDialogs::Box{kMsgRecoverQuestion, Answer::Yes, ButtonSet::YesNo});
  editor->offerRecovery(base);
  EXPECT_EQ(live(), expected);
  EXPECT_FALSE(editor->panels.startPanelVisible);
  // Only this program's folder is left, and it holds the recovered scene.
  EXPECT_TRUE(RecoveryFolder::claimOrphans(base).empty());
  size_t folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(base))
    folders += entry.is_directory();
  EXPECT_EQ(folders, 1u);
  const auto state = recovered();
  ASSERT_TRUE(state);
  EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), expected);
}

// Without a folder of its own (recovery could not start), a recovered scene exists only in memory:
// the dead program's folder stays until the scene is safe somewhere.
TEST_F(RecoverySession, TheDeadFolderStaysWhileTheRecoveredSceneIsNotOnDisk) {
  runAndKill(base, 1000, 0, 14);
  auto withoutRecovery =
      std::make_unique<Editor>(KEROVAN_DATA_DIR, *SessionFolder::create(), dialogs);
  withoutRecovery->startUp();
  dialogs.expect(ScriptedDialogs::Box{kMsgRecoverQuestion, Answer::Yes, ButtonSet::YesNo});
  withoutRecovery->offerRecovery(base);
  std::vector<RecoveryFolder> orphans = RecoveryFolder::claimOrphans(base);
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_TRUE(readRecoveryState(orphans[0].path()));
}

// A .met keeps neither painted textures nor levels: saving such a scene keeps its state.
TEST_F(RecoverySession, SavingKeepsTheStateWhenTheFileCannotHoldEverything) {
  paintOnTheCanvas();
  editor->checkpoint();
  ASSERT_TRUE(hasState());
  dialogs.expect(ScriptedDialogs::Save{kFilterSave, SaveChoice{(dir / "saved").string(), 1}});
  editor->SaveAsClick();
  editor->checkpoint();
  const auto state = recovered();
  ASSERT_TRUE(state);
  EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live());
}

// A change right after a save (a rename, which no mesh change marks) is a change again.
TEST_F(RecoverySession, AChangeRightAfterASaveIsKept) {
  stroke({{300, 240}, {340, 250}});
  dialogs.expect(ScriptedDialogs::Save{kFilterSave, SaveChoice{(dir / "saved").string(), 1}});
  editor->SaveAsClick();
  editor->SpeedButton6Click("Renamed after the save");
  editor->checkpoint();
  const auto state = recovered();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->scene.objects[0].Name, editor->scene.objects[0].Name);
  EXPECT_EQ(recoveryFingerprint(state->scene, state->textures), live());
}

TEST_F(RecoverySession, NoDiscardsTheDeadSessionAndKeepsTheScene) {
  runAndKill(base, 1000, 0, 14);
  const uint64_t before = live();
  dialogs.expect(ScriptedDialogs::Box{kMsgRecoverQuestion, Answer::No, ButtonSet::YesNo});
  editor->offerRecovery(base);
  EXPECT_EQ(live(), before);
  editor->offerRecovery(base); // asked only once
  size_t folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(base))
    folders += entry.is_directory();
  EXPECT_EQ(folders, 1u);
}

#endif

} // namespace
} // namespace kerovan::test
