// Undo and Redo of strokes kept as the bytes of the vertices they touched bring back exactly the
// meshes a whole snapshot of the object at each press brought back, for every kind of stroke; and
// a stroke's history costs what the stroke touched, not the size of the object.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "editor/editor.h"
#include "editor_session.h"
#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scripted_dialogs.h"
#include "sculpt/stroke.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// One editor on the start-up sphere (as the editor fixture sets it up); `whole` makes its strokes
// take whole snapshots at their press.
struct EditorRun {
  ScriptedDialogs dialogs;
  SoftwareViewport viewport{640, 480};
  std::unique_ptr<Editor> editor;

  explicit EditorRun(bool whole) {
    auto scratch = SessionFolder::create();
    EXPECT_TRUE(scratch);
    editor = std::make_unique<Editor>(KEROVAN_DATA_DIR, std::move(*scratch), dialogs);
    editor->attachViewport(&viewport);
    editor->startUp();
    editor->undo.WholeStrokeSnapshots = whole;
    draw();
    editor->BuildScreenGrid();
  }
  void draw() { drawFrame(*editor, viewport); }
  void stroke(const Path& path, bool shift) { scriptedStroke(*editor, viewport, path, shift); }
  // Everything a snapshot holds of the current object, in its files' layout.
  std::vector<uint8_t> bytes() {
    const TGeosphera& o = editor->scene.current();
    std::vector<uint8_t> out = geometryContent(o);
    const std::vector<uint8_t> attributes = attributeContent(o);
    out.insert(out.end(), attributes.begin(), attributes.end());
    return out;
  }
  // The same without the touched markers, which only last until the next frame with markers.
  std::vector<uint8_t> withoutMarkers() {
    const TGeosphera& o = editor->scene.current();
    std::vector<uint8_t> out = bytes();
    const size_t n = static_cast<size_t>(o.VertexCount), m = static_cast<size_t>(o.IndexCount);
    for (size_t k = 8 + 24 * n + 8 * n + 4 * m, end = k + n; k < end; ++k)
      if (out[k] == kVertexTouched) out[k] = kVertexFree;
    return out;
  }
  uint64_t folderBytes() {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(editor->undo.folder()))
      if (entry.is_regular_file()) total += entry.file_size();
    return total;
  }
};

struct EditCase {
  const char* name;
  std::function<void(Editor&)> setUp;
  bool shift = false;
};

void brushItem(Editor& e, int item) {
  e.RadioModelClick(item);
  e.ScrollIntensityChange(60);
  if (kBrushItems[item].mode == kBrushStamp) {
    e.ScrollRadiusChange(80);
    e.BitStampClick(0); // a picture: without one the stamp does nothing
  }
}

std::vector<EditCase> editCases() {
  std::vector<EditCase> cases;
  for (int item = 0; item < kBrushItemCount; ++item)
    cases.push_back({kBrushItems[item].caption, [item](Editor& e) { brushItem(e, item); }});
  cases.push_back({"NoMirror", [](Editor& e) {
                     brushItem(e, 0);
                     e.CheckSymClick(false);
                   }});
  cases.push_back({"ShiftSmooth", [](Editor& e) { brushItem(e, 0); }, true});
  cases.push_back({"VertexPaint", [](Editor& e) {
                     e.PaintToolClick();
                     e.paintSliderChange(0, 255);
                     e.paintSliderChange(1, 40);
                     e.paintSliderChange(3, 200);
                     e.ActivePaintClick();
                   }});
  cases.push_back({"FreezePainting", [](Editor& e) { e.SpeedFreezeClick(true); }});
  cases.push_back({"OnAFrozenPart", [](Editor& e) {
                     // Frozen vertices where the strokes pass: the brush goes round them.
                     TGeosphera& o = e.scene.current();
                     for (size_t v = 0; v < o.VertexState.size(); v += 3)
                       o.VertexState[v] = kVertexFrozen;
                     brushItem(e, 0);
                   }});
  return cases;
}

// Two overlapping strokes off the centre (so the mirror half lands elsewhere), then back and
// forth through the history; every mesh on the way is compared with the whole-snapshot run's.
// Touched markers are compared as free: a whole snapshot at the second press also held the marker
// its hover had just set on a vertex the first stroke never reached, which undoing the first
// stroke then cleared; the stroke records leave that one-frame marker.
const Path kFirst = {{300, 230}, {306, 234}, {312, 238}, {318, 242}, {324, 246}};
const Path kSecond = {{310, 250}, {316, 244}, {322, 238}};

std::vector<std::vector<uint8_t>> history(const EditCase& c, bool whole, int maxUndo = 15) {
  EditorRun run(whole);
  run.editor->ButtonUndoOkClick(maxUndo);
  c.setUp(*run.editor);
  run.draw();
  run.editor->BuildScreenGrid();
  std::vector<std::vector<uint8_t>> out;
  out.push_back(run.withoutMarkers());
  run.stroke(kFirst, c.shift);
  out.push_back(run.withoutMarkers());
  run.stroke(kSecond, c.shift);
  out.push_back(run.withoutMarkers());
  for (bool forward : {false, false, false, true, true, true, false}) {
    forward ? run.editor->RedoClick() : run.editor->UndoClick();
    out.push_back(run.withoutMarkers());
  }
  EXPECT_TRUE(run.dialogs.done());
  return out;
}

} // namespace

TEST(StrokeUndo, EveryEditUndoesAndRedoesToTheWholeSnapshotsBytes) {
  for (const EditCase& c : editCases()) {
    SCOPED_TRACE(c.name);
    const auto whole = history(c, true);
    const auto touched = history(c, false);
    ASSERT_EQ(whole.size(), touched.size());
    EXPECT_NE(whole[0], whole[2]) << "the edit changed nothing: the case shows nothing";
    for (size_t k = 0; k < whole.size(); ++k) EXPECT_TRUE(whole[k] == touched[k]) << "step " << k;
    // The walk itself: undone twice is the start, redone twice the end.
    EXPECT_TRUE(touched[4] == touched[0]);
    EXPECT_TRUE(touched[7] == touched[2]);
    EXPECT_TRUE(touched[9] == touched[1]);
  }
}

// A stroke pressed beside the model and dragged onto it sculpts like any other, so it is one
// undo step like any other: Undo brings back the mesh before it (it used to leave the stroke in
// place and take back the one before), with a record as with a whole snapshot, and for a brush
// whose press gathers (Pinch) as for one that does not.
TEST(StrokeUndo, AStrokeBegunBesideTheModelIsUndone) {
  const Path path = {{20, 240}, {120, 240}, {220, 240}, {300, 240}, {320, 244}};
  for (const int item : {0, 3}) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(kBrushItems[item].caption) + (whole ? ", whole" : ", record"));
      EditorRun run(whole);
      brushItem(*run.editor, item);
      run.draw();
      run.editor->PanelCentroMouseMove(path[0].first, path[0].second);
      ASSERT_EQ(run.editor->stroke.NearestVertex, -1) << "the press must miss the model";
      const std::vector<uint8_t> before = run.withoutMarkers();
      const int32_t counter = run.editor->scene.UndoCounter;
      run.stroke(path, false);
      const std::vector<uint8_t> after = run.withoutMarkers();
      ASSERT_NE(after, before) << "the stroke reached the model";
      EXPECT_EQ(run.editor->scene.UndoCounter, counter + 1);
      run.editor->UndoClick();
      EXPECT_TRUE(run.withoutMarkers() == before);
      run.editor->RedoClick();
      EXPECT_TRUE(run.withoutMarkers() == after);
    }
  }
}

// A ring of one step ("Max Undo" 1): the second stroke pushes the first one out, and Undo
// brings back the state between the two, as whole snapshots did.
TEST(StrokeUndo, AFullRingDropsTheOldestStroke) {
  const EditCase c{"Add", [](Editor& e) { brushItem(e, 0); }};
  const auto whole = history(c, true, 1);
  const auto touched = history(c, false, 1);
  ASSERT_EQ(whole.size(), touched.size());
  for (size_t k = 0; k < whole.size(); ++k) EXPECT_TRUE(whole[k] == touched[k]) << "step " << k;
  EXPECT_TRUE(touched[3] == touched[1]);
  EXPECT_TRUE(touched[4] == touched[1]); // nothing older is kept
}

// Above 16 steps ("Max Undo" 17 and more) the steps are kept compressed, records as well.
TEST(StrokeUndo, CompressedRecordsUndoAsWholeSnapshotsDo) {
  const EditCase c{"Add", [](Editor& e) { brushItem(e, 0); }};
  const auto whole = history(c, true, 30);
  const auto touched = history(c, false, 30);
  ASSERT_EQ(whole.size(), touched.size());
  for (size_t k = 0; k < whole.size(); ++k) EXPECT_TRUE(whole[k] == touched[k]) << "step " << k;
  EXPECT_TRUE(touched[4] == touched[0]);
}

// A short stroke on a mesh of some size writes a small part of what the object takes.
TEST(StrokeUndo, AStrokeWritesWhatItTouched) {
  EditorRun run(false);
  run.editor->SpeedSubdivideClick(); // about 32,000 triangles: the object's files are large
  run.draw();
  run.editor->BuildScreenGrid();
  const uint64_t before = run.folderBytes();
  run.stroke({{320, 240}, {324, 242}}, false);
  run.editor->undo.settle(run.editor->scene);
  const uint64_t written = run.folderBytes() - before;
  const TGeosphera& o = run.editor->scene.current();
  const uint64_t object = 8 + 24ull * o.VertexCount + 25ull * o.VertexCount + 4ull * o.IndexCount;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written * 20, object) << written << " bytes for a stroke on a mesh of " << object;
  // And it still undoes.
  const Tvertices sculpted = o.Vertices;
  run.editor->UndoClick();
  EXPECT_NE(run.editor->scene.current().Vertices, sculpted);
}

// Something that moved the recorded vertices without a step of its own (here: the test writes
// to the mesh) makes the stroke's undo refuse rather than put back vertices that no longer fit.
TEST(StrokeUndo, AMeshChangedBehindTheRecordIsLeftAlone) {
  EditorRun run(false);
  brushItem(*run.editor, 0);
  run.stroke(kFirst, false);
  TGeosphera& o = run.editor->scene.current();
  for (TGLCoord& p : o.Vertices) p.x += 1.0f;
  const std::vector<uint8_t> moved = run.bytes();
  run.editor->UndoClick();
  EXPECT_TRUE(run.bytes() == moved);
}

#endif
