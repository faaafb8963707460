// Running out of memory part-way through a level change or a reduction must leave the object as
// it was: every allocation the command makes is failed in turn, and after each failure the record
// (and its level) must be exactly the one before the command.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "editor/editor.h"
#include "failing_allocation.h"
#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "topology/mesh_reduction.h"
#include "topology/subdivide.h"
#include "topology/unsubdivide.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// The first field in which two records differ, or "".
std::string recordDifference(const TGeosphera& a, const TGeosphera& b) {
  if (a.VertexCount != b.VertexCount) return "VertexCount";
  if (a.IndexCount != b.IndexCount) return "IndexCount";
  if (a.FaceKind != b.FaceKind) return "FaceKind";
  if (a.Level != b.Level) return "Level";
  if (a.LevelVertexCounts != b.LevelVertexCounts) return "LevelVertexCounts";
  if (a.Vertices != b.Vertices) return "Vertices";
  if (a.Normals != b.Normals) return "Normals";
  if (a.Colors != b.Colors) return "Colors";
  if (a.Faces != b.Faces) return "Faces";
  if (a.Quads != b.Quads) return "Quads";
  if (a.UV != b.UV) return "UV";
  if (a.Valence != b.Valence) return "Valence";
  if (a.VertexState != b.VertexState) return "VertexState";
  if (a.StateSpare != b.StateSpare) return "StateSpare";
  if (a.RestVertices != b.RestVertices) return "RestVertices";
  const CornerTable &s = a.VertexCorners, &t = b.VertexCorners;
  if (s.width() != t.width() || s.rowCount() != t.rowCount()) return "VertexCorners";
  for (int32_t v = 0; v < s.rowCount(); ++v)
    if (!std::ranges::equal(s.row(v), t.row(v))) return "VertexCorners";
  return "";
}

// Runs `command` on a copy of `scene` with its first, second, third ... allocation failing, until
// a run gets through without reaching the failing one. The failure may come back as the
// command's own message or as the exception; either way the current record must be untouched.
void failEachAllocation(const Scene& scene, const std::function<void(Scene&)>& command) {
  long failures = 0;
  for (long n = 1; n < 100000; ++n) {
    Scene copy = scene;
    bool fired = false;
    {
      FailingAllocation failing(n);
      try {
        command(copy);
      } catch (const std::bad_alloc&) {
      }
      fired = failing.fired();
    }
    if (!fired) break;
    ++failures;
    ASSERT_EQ(recordDifference(copy.current(), scene.current()), "") << "allocation " << n;
    ASSERT_EQ(copy.CornerWidth, scene.CornerWidth) << "allocation " << n;
  }
  EXPECT_GT(failures, 5); // the command did allocate, and each of those failures was survived
}

std::string modelText(int corners, const char* positions, const char* faces) {
  std::ostringstream s;
  s << positions;
  std::istringstream in(faces);
  for (int v = 0, k = 0; in >> v; ++k) s << (k % corners == 0 ? "\nf " : " ") << v;
  s << '\n';
  return s.str();
}

// An octahedron and a cube, each with a vertex no face uses (the split drops it first).
Scene octahedron() {
  TextRead r = readText(modelText(3,
                                  "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 9 9 9\nv 0 0 1\n"
                                  "v 0 0 -1",
                                  "1 3 6 3 2 6 2 4 6 4 1 6 3 1 7 2 3 7 4 2 7 1 4 7"));
  EXPECT_TRUE(r.result.ok);
  return std::move(r.scene);
}
Scene cube() {
  TextRead r = readText(modelText(4,
                                  "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\n"
                                  "v 1 -1 1\nv 1 1 1\nv -1 1 1\nv 9 9 9",
                                  "1 4 3 2 5 6 7 8 1 2 6 5 3 4 8 7 2 3 7 6 1 5 8 4"),
                        ReadMode::Obj);
  EXPECT_TRUE(r.result.ok);
  return std::move(r.scene);
}

Scene subdivided(Scene scene, int levels) {
  for (int i = 0; i < levels; ++i) EXPECT_TRUE(SpeedSubdivideClick(scene, nullptr, {}).changed);
  return scene;
}

} // namespace

TEST(OutOfMemory, LevelChangesLeaveTheRecordAsItWas) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  const auto subdivide = [](Scene& s) { SpeedSubdivideClick(s, nullptr, {}); };
  const auto unsubdivide = [](Scene& s) { SpeedUnsubdivideClick(s, nullptr, {}); };
  const auto yes = [](const Message&) { return true; };
  const auto rebuild = [&](Scene& s) { RebuildSubdivision1Click(s, nullptr, {}, yes); };
  struct Case {
    const char* name;
    Scene scene;
    std::function<void(Scene&)> command;
  };
  Case cases[] = {
      {"Subdivide, triangles", octahedron(), subdivide},
      {"Subdivide, quads", cube(), subdivide},
      {"Subdivide, second level", subdivided(octahedron(), 1), subdivide},
      {"UnSubdivide, triangles", subdivided(octahedron(), 2), unsubdivide},
      {"UnSubdivide, quads", subdivided(cube(), 1), unsubdivide},
      {"Rebuild Subdivision", subdivided(octahedron(), 2), rebuild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failEachAllocation(c.scene, c.command);
  }
}

TEST(OutOfMemory, ReductionProcessLeavesTheRecordAsItWas) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  TempDir dir;
  UndoStore store(dir.path());
  const Scene scene = subdivided(octahedron(), 1);
  Scene opened = scene;
  TMeshReductionPanel panel;
  ASSERT_TRUE(panel.ButMeshReductionClick(opened, store).empty());
  panel.ScrollReductionChange(5);
  const std::function<bool(const Message&)> yes = [](const Message&) { return true; };
  failEachAllocation(scene, [&](Scene& s) { panel.SpeedProcessRedClick(s, yes); });
}

#ifdef KEROVAN_DATA_DIR
namespace {

// Answers every question with its first button and records what was said.
class AnsweringDialogs : public Dialogs {
public:
  std::string openAnswer;
  std::string saveAnswer;
  std::vector<std::string> said;
  Answer message(MessageKind, const std::string& text, ButtonSet buttons) override {
    said.push_back(text);
    return buttons == ButtonSet::Ok || buttons == ButtonSet::OkCancel ? Answer::Ok : Answer::Yes;
  }
  std::optional<std::string> openFile(const std::string&) override { return openAnswer; }
  std::optional<SaveChoice> saveFile(const std::string&) override {
    return SaveChoice{saveAnswer, 1};
  }
  void openUrl(const std::string&) override {}
};

} // namespace

// The editor's commands, each with its first, second, third ... allocation failing: none may let
// the failure escape (the window would end with the model), and the model afterwards is whole:
// the one before the command, or, where only the refresh after it failed, the command's result.
TEST(OutOfMemory, EditorCommandsReportAndKeepAWholeModel) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(Editor&)> prepare;
    std::function<void(Editor&)> command;
  } cases[] = {
      {"Open", {}, [](Editor& e) { e.OpenClick(); }},
      {"Import", {}, [](Editor& e) { e.ImportClick(); }},
      {"Save As", {}, [](Editor& e) { e.SaveAsClick(); }},
      {"Subdivide", {}, [](Editor& e) { e.SpeedSubdivideClick(); }},
      {"UnSubdivide", [](Editor& e) { e.SpeedSubdivideClick(); },
       [](Editor& e) { e.SpeedUnsubdivideClick(); }},
      {"Mesh Reduction",
       {},
       [](Editor& e) {
         e.ButMeshReductionClick();
         e.reduction.ScrollReductionChange(100);
         e.SpeedProcessRedClick();
       }},
      {"Undo", [](Editor& e) { e.SpeedSubdivideClick(); }, [](Editor& e) { e.UndoClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<int32_t> outcomes; // vertex counts seen after a failure
    int32_t before = 0, after = 0;
    long failures = 0;
    for (long n = 0; n < 20000; ++n) {
      AnsweringDialogs dialogs;
      dialogs.openAnswer = testdata("models/cow.obj").string();
      dialogs.saveAnswer = (dir / "saved").string();
      SoftwareViewport viewport(320, 240);
      Editor editor(KEROVAN_DATA_DIR, *SessionFolder::create(), dialogs);
      editor.attachViewport(&viewport);
      editor.startUp();
      if (c.prepare) c.prepare(editor);
      before = editor.scene.current().VertexCount;
      bool fired = false;
      {
        std::optional<FailingAllocation> failing;
        if (n > 0) failing.emplace(n); // run 0 is the clean one
        EXPECT_NO_THROW(c.command(editor)) << "allocation " << n;
        fired = failing && failing->fired();
      }
      if (n == 0) {
        after = editor.scene.current().VertexCount;
        continue;
      }
      if (!fired) break;
      ++failures;
      const TGeosphera& o = editor.scene.current();
      ASSERT_TRUE(isConsistent(o)) << "allocation " << n << ": " << checkConsistency(o);
      ASSERT_TRUE(o.VertexCount == before || o.VertexCount == after)
          << "allocation " << n << ": " << o.VertexCount << " vertices";
      ASSERT_FALSE(dialogs.said.empty()) << "allocation " << n << ": the failure was not told";
    }
    EXPECT_GT(failures, 3);
  }
}
#endif
