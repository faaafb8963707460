// The editor on the faults a new user met: the screen grid after a resize, the Freeze button and
// the intensity slider while the mask is painted, and the busy guard of long operations.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include "editor/editor.h"
#include "editor_session.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "topology/mesh_reduction.h"

using namespace kerovan;
using namespace kerovan::test;
using Box = ScriptedDialogs::Box;

namespace {

struct MendsFixture : EditorSession {
  // A short drag from (x, y) down to the right.
  void stroke(int x, int y) {
    EditorSession::stroke(
        {{x, y}, {x + 3, y + 2}, {x + 6, y + 4}, {x + 9, y + 6}, {x + 12, y + 8}});
  }
  size_t frozenCount() {
    return static_cast<size_t>(
        std::count(mesh().VertexState.begin(), mesh().VertexState.end(), kVertexFrozen));
  }
};

} // namespace

// The window opens small and is maximised after start-up: the grid must follow, or the first
// hover finds nothing and the first stroke does nothing.
TEST_F(MendsFixture, TheScreenGridFollowsTheViewportSize) {
  viewport.resize(1000, 700);
  editor->viewportResized();
  EXPECT_EQ(editor->screenGrid.width(), 1000);
  EXPECT_EQ(editor->screenGrid.height(), 700);
  draw();
  const Tvertices before = mesh().Vertices;
  stroke(480, 330);
  EXPECT_NE(mesh().Vertices, before);

  // A repaint of the main window rebuilds a grid of the wrong size, never during a stroke.
  viewport.resize(800, 600);
  editor->PanelCentroMouseDown(MouseButton::Left, 400, 300);
  editor->windowRepainted();
  EXPECT_EQ(editor->screenGrid.width(), 1000);
  editor->PanelCentroMouseUp(MouseButton::Left, 400, 300);
  viewport.resize(640, 480);
  editor->windowRepainted();
  EXPECT_EQ(editor->screenGrid.width(), 640);
  EXPECT_EQ(editor->screenGrid.height(), 480);
}

// A model named on the command line is opened before the window is on the screen: the grid waits
// for the size the viewport is shown at, and the first repaint builds it, so the first stroke
// reaches the model.
TEST_F(MendsFixture, AModelOpenedBeforeTheWindowIsShownGetsItsGridWhenShown) {
  viewport.visible = false;
  editor->startUp(std::filesystem::path(KEROVAN_DATA_DIR) / "basegeosphere1.met");
  ASSERT_EQ(mesh().VertexCount, 642);
  EXPECT_EQ(editor->screenGrid.width(), 0) << "no grid for a viewport not shown";
  EXPECT_EQ(mesh().VertexCorners.rowCount(), mesh().VertexCount);
  viewport.visible = true;
  viewport.resize(900, 600);
  editor->windowRepainted();
  EXPECT_EQ(editor->screenGrid.width(), 900);
  EXPECT_EQ(editor->screenGrid.height(), 600);
  draw();
  const Tvertices before = mesh().Vertices;
  stroke(450, 300);
  EXPECT_NE(mesh().Vertices, before);
}

// Freeze -> paint -> Add -> sculpt -> Freeze: the second press keeps the button down and the mask.
TEST_F(MendsFixture, ASecondFreezeClickKeepsTheMask) {
  editor->SpeedFreezeClick(true);
  stroke(300, 230);
  const size_t frozen = frozenCount();
  ASSERT_GT(frozen, 0u);
  editor->RadioModelClick(0);
  EXPECT_TRUE(editor->mask.freezeButtonDown); // choosing a brush leaves the button down
  stroke(340, 250);
  const int32_t counter = editor->scene.UndoCounter;
  editor->SpeedFreezeClick(true); // the button stays down: a second click changes nothing
  EXPECT_TRUE(editor->mask.FreezePainting);
  EXPECT_EQ(frozenCount(), frozen);
  EXPECT_EQ(editor->scene.UndoCounter, counter);
  // Only the menu command with the button up clears the mask.
  editor->speedfreezeoffClick();
  editor->SpeedFreezeClick(false);
  EXPECT_EQ(frozenCount(), 0u);
}

TEST_F(MendsFixture, IntensityFollowsTheCheckedItem) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    float expected; // strength after the slider moves to 30, from a strength of 15/200
  } cases[] = {
      {"Freeze painting: no item checked", [&] { editor->SpeedFreezeClick(true); }, 15.0f / 200},
      {"Selection painting: no item checked", [&] { editor->SpeedSelModeClick(); }, 15.0f / 200},
      {"Shift smoothing over Add: Add's row",
       [&] {
         editor->PanelCentroMouseMove(300, 230);
         draw();
         editor->PanelCentroMouseDown(MouseButton::Left, 300, 230, true);
       },
       30.0f / 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor->RadioModelClick(0);
    editor->ScrollIntensityChange(15);
    c.setUp();
    editor->ScrollIntensityChange(30);
    EXPECT_FLOAT_EQ(editor->brush.BrushStrength, c.expected);
    EXPECT_EQ(editor->brush.BrushSign, 1);
    editor->PanelCentroMouseUp(MouseButton::Left, 300, 230);
    if (editor->mask.SelectionPainting) editor->SpeedSelModeClick();
  }
}

// A stroke whose undo snapshot cannot be written (a full disk) goes on and says so once; Undo then
// says there is nothing to restore instead of bringing back an older state as the last stroke.
TEST_F(MendsFixture, AnUndoSnapshotThatCannotBeWrittenIsToldOnce) {
  stroke(300, 230); // one good snapshot, older than the failures
  editor->undo.settle(editor->scene);
  {
    FullDisk full;
    dialogs.expect(Box{"Cannot ", Answer::Ok, std::nullopt, true});
    stroke(320, 240); // its record is written after the release: told at the next press
    stroke(330, 250);
    EXPECT_TRUE(dialogs.done());
    stroke(340, 250);                   // the same run of failures: not told again
    editor->undo.settle(editor->scene); // the last write ends while the disk is full
  }
  const Tvertices sculpted = mesh().Vertices;
  dialogs.expect(Box{kMsgNothingToUndo});
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, sculpted);

  // With room again, strokes are undoable as before.
  stroke(340, 260);
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, sculpted);
}

// While "Process" runs (its pump is the window's event loop) nothing may replace or reshape the
// model under it: every such command is refused without a question.
TEST_F(MendsFixture, SceneChangingCommandsAreRefusedWhileAReductionRuns) {
  editor->ButMeshReductionClick();
  editor->reduction.ScrollReductionChange(300);
  dialogs.expect(Box{kMsgReductionConfirm, Answer::Yes, ButtonSet::YesAbort});
  bool tried = false;
  editor->SpeedProcessRedClick([&] {
    if (tried) return;
    tried = true;
    EXPECT_TRUE(editor->busy());
    const int32_t vertices = mesh().VertexCount;
    editor->OpenClick();
    editor->ImportClick();
    editor->startMeshButtonClick(0);
    editor->ButLoadClick();
    editor->UndoClick();
    editor->SpeedSubdivideClick();
    editor->SpeedUnsubdivideClick();
    editor->SpeedRebuildClick();
    editor->ButMeshReductionClick();
    editor->SpeedProcessRedClick();
    EXPECT_FALSE(editor->openFile(testdata("models/cow.obj")));
    EXPECT_FALSE(editor->closeQuery());
    editor->PanelCentroMouseDown(MouseButton::Left, 320, 240);
    EXPECT_EQ(editor->stroke.cameraDragMode, kDragNone);
    EXPECT_EQ(mesh().VertexCount, vertices);
  });
  EXPECT_TRUE(tried);
  EXPECT_FALSE(editor->busy());
  EXPECT_EQ(editor->reduction.LabRed, kMsgProcessComplete);
  EXPECT_TRUE(isConsistent(mesh())) << checkConsistency(mesh());
}
#endif
