// The editor driven as the main window drives it, with scripted answers to every question.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "editor/editor.h"
#include "editor_session.h"
#include "scene/scene.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "topology/mesh_reduction.h"
#include "topology/prog_mesh.h"
#include "topology/unsubdivide.h"

using namespace kerovan;
using namespace kerovan::test;
using Box = ScriptedDialogs::Box;
using Open = ScriptedDialogs::Open;
using Save = ScriptedDialogs::Save;

namespace {

// Adds nothing of its own: dir, dialogs, viewport, editor and current() all come from
// EditorSession, and the struct only gives these tests a suite name. Questions are raised inside
// the editor's calls, so their answers have to be queued with dialogs.expect() before the click
// that asks.
struct EditorFixture : EditorSession {};

} // namespace

TEST_F(EditorFixture, StartUpShowsTheStartModel) {
  EXPECT_TRUE(editor->panels.startPanelVisible);
  ASSERT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_EQ(current().Name, "principal"); // named by the file's group
  EXPECT_EQ(current().TextureId, 9);
  EXPECT_EQ(current().VertexCount, 2562);
  EXPECT_TRUE(isConsistent(current())) << checkConsistency(current());
  EXPECT_GT(editor->handle.VertexCount, 9217);
  EXPECT_EQ(viewPositionLabel(editor->camera), "Front Position");
  EXPECT_EQ(editor->undo.MaxUndo, 18);
}

TEST_F(EditorFixture, StartMeshButtons) {
  editor->startMeshButtonClick(0);
  EXPECT_FALSE(editor->panels.startPanelVisible);
  EXPECT_EQ(current().VertexCount, 10242);
  EXPECT_EQ(current().EditMode, 2);
  EXPECT_EQ(editor->previewFile(5).filename(), "dinobase.jpg");
  EXPECT_EQ(editor->previewFile(0).filename(), "ballbase.jpg");

  // "Cancel" hides the panel and leaves the scene as it was.
  editor->panels.startPanelVisible = true;
  // A copy by value. With a reference the comparison after ButCloseClick() would set the vertices
  // against themselves and could not fail.
  const auto before = current().Vertices;
  editor->ButCloseClick();
  EXPECT_FALSE(editor->panels.startPanelVisible);
  EXPECT_EQ(current().Vertices, before);
}

TEST_F(EditorFixture, BaseMeshThatCannotBeReadKeepsTheModel) {
  // This second editor shares the fixture's scripted dialogs. The fixture's own editor is not
  // touched in this test, so the boxes queued below can only be answered to the new one.
  Editor other(dir.path(), *SessionFolder::create(), dialogs); // a folder without data files
  dialogs.expect(Box{"Failed to load model."});
  // Each missing environment face is reported and start-up goes on without it.
  for (const char* face : kEnvironmentFaces)
    dialogs.expect(Box{"Couldn't load JPG - \"" + (dir.path() / face).string() + "\""});
  // Start-up is expected to go on after each failure: one box for the model, one for each
  // environment face, one for the rotate handle, all raised inside the single startUp() call.
  dialogs.expect(Box{"Failed to load model rotate."});
  other.startUp();
  // A face that was not loaded is left with width 0.
  for (const TTexturePixels& face : other.environment) EXPECT_EQ(face.width, 0);
  // A marker that no mesh file supplies. A load that went through would name the object after the
  // file's group, so finding "kept" after the failed click shows that the object was not replaced.
  other.scene.objects[0].Name = "kept";
  dialogs.expect(Box{"Failed to load model."});
  other.startMeshButtonClick(1);
  EXPECT_EQ(other.scene.objects[0].Name, "kept");
}

// Builds its own editor because the fixture hands over one that has already started, while here
// the path has to be passed to startUp() itself.
TEST(EditorStartUp, ModelFromTheCommandLine) {
  ScriptedDialogs dialogs;
  Editor editor(KEROVAN_DATA_DIR, *SessionFolder::create(), dialogs);
  editor.startUp(testdata("models/suzanne.obj"));
  EXPECT_EQ(editor.scene.current().VertexCount, 507);
  EXPECT_FALSE(editor.panels.startPanelVisible);
  EXPECT_FALSE(editor.brush.symmetry); // an imported OBJ is not assumed symmetric

  // A file that cannot be read keeps the start-up model and the Start Mesh panel.
  dialogs.expect(Box{"Failed to load model."});
  // Starts the same editor a second time, with the 507-vertex model still in the scene. The 2562
  // vertices expected next therefore come from the start model being loaded again, not from the
  // earlier model staying in place.
  editor.startUp(std::filesystem::path("/nonexistent/model.met"));
  EXPECT_EQ(editor.scene.current().VertexCount, 2562);
  EXPECT_TRUE(editor.panels.startPanelVisible);
}

TEST_F(EditorFixture, OpenSaveAsReopen) {
  dialogs.expect(Open{kFilterOpen, testdata("models/cow.obj").string()});
  // A .obj read in .met mode is one triangle group: good enough to open.
  editor->OpenClick();
  EXPECT_EQ(current().VertexCount, 2903);
  const std::string name = (dir / "cow").string();
  dialogs.expect(Save{kFilterSave, SaveChoice{name, 1}});
  editor->SaveAsClick();
  ASSERT_TRUE(std::filesystem::exists(name + ".met"));
  // The baseline for both answers. The vertex is moved after this read, because otherwise a
  // replaced file would hold the same bytes as an untouched one and the Yes and No cases could not
  // be told apart.
  const std::string saved = slurp(name + ".met");

  // Saving again over the same name asks; No leaves the file untouched, Yes replaces it.
  current().Vertices[0].x += 1;
  dialogs.expect(Save{kFilterSave, SaveChoice{name, 1}});
  dialogs.expect(
      Box{"The file " + name + ".met already exists, do you want to replace?", Answer::No});
  editor->SaveAsClick();
  EXPECT_EQ(slurp(name + ".met"), saved);
  // The name already ends in ".met" here, and the question still names the file with a single
  // ".met": a lower-case extension is not doubled on saving.
  dialogs.expect(Save{kFilterSave, SaveChoice{name + ".met", 1}});
  dialogs.expect(
      Box{"The file " + name + ".met already exists, do you want to replace?", Answer::Yes});
  editor->SaveAsClick();
  EXPECT_NE(slurp(name + ".met"), saved);

  dialogs.expect(Open{kFilterOpen, name + ".met"});
  editor->OpenClick();
  EXPECT_EQ(current().VertexCount, 2903);
  EXPECT_EQ(editor->panels.levelLabel, "0");
}

TEST_F(EditorFixture, ExportAppendsItsExtension) {
  const std::string name = (dir / "out").string();
  // The number in SaveChoice selects the filter entry, and that picks the format: 1 gives an .obj
  // file, 2 a .ply file.
  dialogs.expect(Save{kFilterExport, SaveChoice{name, 1}});
  editor->ExportClick();
  EXPECT_TRUE(std::filesystem::exists(name + ".obj"));
  // Unlike saving, exporting appends the extension even when the name already has it, so "out.ply"
  // becomes "out.ply.ply".
  dialogs.expect(Save{kFilterExport, SaveChoice{name + ".ply", 2}});
  editor->ExportClick();
  EXPECT_TRUE(std::filesystem::exists(name + ".ply.ply"));
  EXPECT_EQ(slurp(name + ".ply.ply").substr(0, 5), "ply\r\n");
}

TEST_F(EditorFixture, ImportAndAFileItCannotRead) {
  dialogs.expect(Open{kFilterImport, testdata("models/spot_quadrangulated.obj").string()});
  editor->ImportClick();
  EXPECT_EQ(current().FaceKind, kQuadMesh);
  EXPECT_FALSE(editor->brush.symmetry);
  EXPECT_FALSE(editor->brush.symmetryChecked);
  EXPECT_EQ(editor->scene.UndoCounter, 3);
  const Tvertices imported = current().Vertices;

  dialogs.expect(Open{kFilterImport, testdata("models/features/test-nan.obj").string()});
  dialogs.expect(Box{"File format not recognized."});
  dialogs.expect(Box{"Failed to load model."});
  editor->ImportClick();
  EXPECT_EQ(current().Vertices, imported); // the model stays
}

// closeQuery() only reports whether the window may close, so one editor can be asked repeatedly.
// Cancel is the answer that gives false here; No, a dismissed save dialog and a finished save all
// give true.
TEST_F(EditorFixture, CloseQuestion) {
  dialogs.expect(Box{kMsgSaveQuestion, Answer::Cancel});
  EXPECT_FALSE(editor->closeQuery());
  dialogs.expect(Box{kMsgSaveQuestion, Answer::No});
  EXPECT_TRUE(editor->closeQuery());
  // Yes, then the dialog is cancelled: the window still closes.
  dialogs.expect(Box{kMsgSaveQuestion, Answer::Yes});
  dialogs.expect(Save{kFilterSave, std::nullopt});
  EXPECT_TRUE(editor->closeQuery());
  // Yes with a name in upper case: ".met" is appended.
  dialogs.expect(Box{kMsgSaveQuestion, Answer::Yes});
  // The test for an existing extension is case-sensitive: ".MET" does not count as ".met", so the
  // name grows to "A.MET.met".
  dialogs.expect(Save{kFilterSave, SaveChoice{(dir / "A.MET").string(), 1}});
  EXPECT_TRUE(editor->closeQuery());
  EXPECT_TRUE(std::filesystem::exists(dir / "A.MET.met"));
}

TEST_F(EditorFixture, FailedSaveOnCloseKeepsTheWindowOpen) {
  // The folder is never created, so opening the file fails. The expected box carries the full path
  // with ".met" already added, followed by the system's error text, and false protects the unsaved
  // work.
  const std::string target = (dir / "missing-folder" / "x").string();
  dialogs.expect(Box{kMsgSaveQuestion, Answer::Yes});
  dialogs.expect(Save{kFilterSave, SaveChoice{target, 1}});
  dialogs.expect(Box{"Cannot create file \"" + target + ".met\". No such file or directory"});
  EXPECT_FALSE(editor->closeQuery());
}

TEST_F(EditorFixture, UndoFromTheMenu) {
  // The snapshot has to come before the edit, since UndoClick() returns to the last stored state
  // and not to the state before the last change.
  ASSERT_TRUE(editor->undo.takeSnapshot(editor->scene));
  const auto before = current().Vertices;
  current().Vertices[0].x += 2;
  editor->UndoClick();
  EXPECT_EQ(current().Vertices, before);
  EXPECT_EQ(editor->scene.UndoCounter, 3);
  editor->ButtonUndoOkClick(17);
  EXPECT_TRUE(editor->undo.compressed());
  dialogs.expect(ScriptedDialogs::Url{kTutorialsAddress});
  editor->TutorialsClick();
}

TEST_F(EditorFixture, CameraDragsAndStatus) {
  editor->PanelCentroMouseDown(MouseButton::Right, 100, 100);
  // The pointer moves 3 pixels left and 6 down. The turned view no longer matches a named
  // position, which is why its label becomes empty.
  editor->PanelCentroMouseMove(97, 106);
  EXPECT_DOUBLE_EQ(editor->camera.Pitch, 2);
  EXPECT_DOUBLE_EQ(editor->camera.Yaw, 271);
  EXPECT_EQ(viewPositionLabel(editor->camera), "");
  editor->PanelCentroMouseUp(MouseButton::Right, 97, 106);
  // The right button is released first so that the two drags stay apart. A new press sets a new
  // origin, and only the 50 pixels moved from it count for the pan.
  editor->PanelCentroMouseDown(MouseButton::Middle, 0, 0);
  editor->PanelCentroMouseMove(-50, 0);
  EXPECT_FLOAT_EQ(editor->camera.PanX, 1.0f);
  editor->PanelCentroMouseUp(MouseButton::Middle, 0, 0);
  editor->wheel(true);
  EXPECT_FLOAT_EQ(editor->camera.Zoom, 18.4f);
  // The callback answers whether a given key is held; here just the down key is. Its step
  // multiplies the zoom the wheel left behind, 18.4, by 1.08.
  editor->FormKeyDown([](int32_t code) { return code == kKeyDown; });
  EXPECT_FLOAT_EQ(editor->camera.Zoom, 18.4f * 1.08f);
  // The two counts belong together: on a closed sphere-like mesh the vertices number half the
  // triangles plus two, 5120 / 2 + 2 = 2562.
  EXPECT_EQ(editor->status.text[0], "Triangles: 5120");
  EXPECT_EQ(editor->status.text[1], "Vertex: 2562");
  // rfind() with position 0 is a prefix test, used because the amount of memory differs from run
  // to run.
  EXPECT_EQ(editor->status.text[3].rfind("Memory used: ", 0), 0u);
  editor->ComboPositionChange(2);
  EXPECT_EQ(viewPositionLabel(editor->camera), "Right Position");
}

TEST_F(EditorFixture, PickingThroughTheViewport) {
  // The drawn frame has to be handed over before picking, as UnprojectAtPixel() answers from what
  // was drawn.
  editor->frameDrawn(viewport.draw(editor->scene, editor->camera));
  const auto p = editor->UnprojectAtPixel(320, 240);
  ASSERT_TRUE(p);
  // The distance from the origin is the sphere's radius, 5. The tolerance of 0.05 leaves room for
  // flat triangles lying slightly inside the true sphere and for depth precision.
  EXPECT_NEAR(std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z), 5.0, 0.05);
  EXPECT_LT(p->x, 0); // the side facing the viewer
}

TEST(EditorStatus, MemoryText) {
  EXPECT_EQ(memoryStatusText(0), "Memory used: 0 K");
  EXPECT_EQ(memoryStatusText(1234.0), "Memory used: 1,234 K");
  EXPECT_EQ(memoryStatusText(1234567.25), "Memory used: 1,234,567 K"); // whole kilobytes
  EXPECT_EQ(memoryStatusText(1234567.5), "Memory used: 1,234,568 K");
  // Rounding comes before grouping: 999.96 becomes 1000 first and only then gets its comma.
  EXPECT_EQ(memoryStatusText(999.96), "Memory used: 1,000 K");
}

TEST(EditorStatus, FramesPerSecond) {
  ScriptedDialogs dialogs;
  Editor editor(".", *SessionFolder::create(), dialogs);
  // The frames that reached the screen in the second up to the newest one.
  double t = 0;
  EXPECT_TRUE(editor.frameSwappedAt(t));
  EXPECT_EQ(editor.status.text[4], "FPS : 1"); // shown from the first frame on
  for (int i = 1; i < 25; ++i) editor.frameSwappedAt(t += 40);
  EXPECT_EQ(editor.status.text[4], "FPS : 25");
  EXPECT_FALSE(editor.frameSwappedAt(t += 40)); // one in, one out: the same figure
  // Drawn on change: after a pause of five seconds the first frame is a second of its own, and
  // the figure climbs with the frames that follow it.
  EXPECT_TRUE(editor.frameSwappedAt(t += 5000));
  EXPECT_EQ(editor.status.text[4], "FPS : 1");
  for (int i = 0; i < 9; ++i) editor.frameSwappedAt(t += 100);
  EXPECT_EQ(editor.status.text[4], "FPS : 10");
}
#endif

#ifdef KEROVAN_DATA_DIR
TEST_F(EditorFixture, SubdivideStepDownAndRebuild) {
  dialogs.expect(Box{kMsgLevelBelowLoad});
  editor->SpeedUnsubdivideClick(); // nothing below the mesh as read
  EXPECT_EQ(editor->panels.levelLabel, "0");

  editor->SpeedSubdivideClick();
  EXPECT_EQ(editor->panels.levelLabel, "1");
  EXPECT_EQ(current().VertexCount, 10242);
  EXPECT_TRUE(isConsistent(current())) << checkConsistency(current());
  editor->SpeedUnsubdivideClick();
  EXPECT_EQ(editor->panels.levelLabel, "0");
  EXPECT_EQ(current().VertexCount, 2562);

  // Undo returns to the subdivided mesh snapshotted before the step down.
  editor->UndoClick();
  EXPECT_EQ(current().VertexCount, 10242);

  // Rebuild asks first; Cancel changes nothing, OK makes a new base level.
  dialogs.expect(Box{kMsgRebuildConfirm, Answer::Cancel});
  editor->SpeedRebuildClick();
  EXPECT_EQ(current().VertexCount, 10242);
  dialogs.expect(Box{kMsgRebuildConfirm, Answer::Ok});
  dialogs.expect(Box{kMsgRebuildSucceeded});
  editor->SpeedRebuildClick();
  EXPECT_EQ(current().VertexCount, 2562);
  EXPECT_EQ(editor->panels.levelLabel, "0");
}

TEST_F(EditorFixture, MeshReductionProcessAndCancel) {
  editor->ButMeshReductionClick();
  EXPECT_TRUE(editor->reduction.Visible);
  editor->reduction.ScrollReductionChange(500);
  // Counts how often the process calls back while it runs; one call is enough to pass, as the
  // exact number is no part of the contract.
  int pumps = 0;
  dialogs.expect(Box{kMsgReductionConfirm, Answer::Yes, ButtonSet::YesAbort});
  editor->SpeedProcessRedClick([&] { ++pumps; });
  EXPECT_GT(pumps, 0);
  EXPECT_EQ(editor->reduction.LabRed, kMsgProcessComplete);
  EXPECT_EQ(editor->reduction.ProgressPosition, editor->reduction.ProgressMax); // a full bar
  EXPECT_EQ(current().IndexCount / 3, 5120 - 2 * 500); // closed mesh: two triangles per collapse
  EXPECT_TRUE(isConsistent(current())) << checkConsistency(current());

  // "Cancel" goes back to the mesh as it was when the panel opened.
  dialogs.expect(Box{kMsgProcessCanceled});
  // The process has already finished, yet cancelling still brings back the 1000 triangles it
  // removed, from 4120 to 5120.
  editor->SpeedCancelRedClick();
  EXPECT_EQ(current().IndexCount / 3, 5120);
  EXPECT_FALSE(editor->reduction.Visible);
}
#endif
