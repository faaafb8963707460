// Undo across whole-scene and whole-object commands: a snapshot is only ever read back into the
// object, and the scene, it was taken of; commands that replace a mesh can be undone; a file that
// cannot be read costs nothing.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "editor/editor.h"
#include "editor_session.h"
#include "io/model_reader.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scripted_dialogs.h"
#include "topology/sketch.h"

using namespace kerovan;
using namespace kerovan::test;
using Box = ScriptedDialogs::Box;
using Open = ScriptedDialogs::Open;
using Save = ScriptedDialogs::Save;

namespace {

const Path kStroke = {{300, 230}, {306, 234}, {312, 238}};

struct HistoryFixture : EditorSession {
  std::string saveAs(const std::string& name) {
    const std::string file = (dir / name).string();
    dialogs.expect(Save{kFilterSave, SaveChoice{file, 1}});
    editor->SaveAsClick();
    return file + ".met";
  }
  std::string exportObj(const std::string& name) {
    const std::string file = (dir / name).string();
    dialogs.expect(Save{kFilterExport, SaveChoice{file, 1}});
    editor->ExportClick();
    return file + ".obj";
  }
  std::string writeFile(const std::string& name, const std::string& text) {
    const std::string file = (dir / name).string();
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // A drag over the middle of the model: sculpts, or in sketch mode places spheres.
  void drag() {
    draw();
    editor->BuildScreenGrid();
    stroke({{320, 240}, {330, 240}, {340, 240}});
  }
};

} // namespace

// Delete moves the later objects down by one index. Undo on the object that moved down must
// bring back its own mesh, never the deleted object's.
TEST_F(HistoryFixture, UndoAfterDeleteRestoresTheObjectsOwnMesh) {
  editor->SpeedMirrorClick(); // object 1, a mirror image of object 0
  editor->SpeedMirrorClick(); // object 2, a mirror image of object 1: other positions
  ASSERT_EQ(editor->scene.objects.size(), 3u);
  editor->ListElementosClick(1);
  draw();
  stroke(kStroke);
  editor->ListElementosClick(2);
  draw();
  const Tvertices secondBefore = mesh().Vertices;
  stroke(kStroke);
  ASSERT_NE(mesh().Vertices, secondBefore);

  editor->ListElementosClick(1);
  editor->SpeedDeletarClick();
  ASSERT_EQ(editor->scene.objects.size(), 2u);
  editor->ListElementosClick(1); // the object that was 2
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, secondBefore);
  // The snapshot left below it is the deleted object's: it is gone, not read into this one.
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, secondBefore);
  EXPECT_EQ(editor->scene.objects[0].Vertices, editor->scene.objects[0].RestVertices);
}

namespace {

struct NewSceneCase {
  const char* name;
  // Run before anything else (a file to read later); its result is what `replace` needs.
  std::function<std::string(HistoryFixture&)> prepare;
  std::function<void(HistoryFixture&, const std::string&)> replace;
};

const NewSceneCase kNewScenes[] = {
    {"StartMesh", [](HistoryFixture&) { return std::string(); },
     [](HistoryFixture& f, const std::string&) { f.editor->startMeshButtonClick(0); }},
    {"Open", [](HistoryFixture& f) { return f.saveAs("saved"); },
     [](HistoryFixture& f, const std::string& file) {
       f.dialogs.expect(Open{kFilterOpen, file});
       f.editor->OpenClick();
     }},
    {"Import", [](HistoryFixture& f) { return f.exportObj("exported"); },
     [](HistoryFixture& f, const std::string& file) {
       f.dialogs.expect(Open{kFilterImport, file});
       f.editor->ImportClick();
     }},
    {"SketchSphere", [](HistoryFixture&) { return std::string(); },
     [](HistoryFixture& f, const std::string&) {
       f.editor->ButSkechClick();
       f.editor->SpeedButton8Click(); // sketch panel closed: drags sculpt
     }},
};

struct NewScene : HistoryFixture, ::testing::WithParamInterface<NewSceneCase> {};

} // namespace

// The scene before had its own snapshots; in the new one the counter starts again, and an Undo
// that reaches a number the old scene used must not read the old scene's mesh.
TEST_P(NewScene, StartsAHistoryOfItsOwn) {
  const std::string file = GetParam().prepare(*this);
  editor->SpeedMirrorClick();
  draw();
  stroke(kStroke); // snapshot 3 of object 1
  stroke(kStroke); // snapshot 4: the copy after one stroke
  ASSERT_EQ(editor->scene.UndoCounter, 5);

  GetParam().replace(*this, file);
  ASSERT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_EQ(editor->scene.UndoCounter, 3);
  EXPECT_FALSE(std::filesystem::exists(editor->undo.geometryFile(1, 4)));

  drag(); // snapshots 3 and 4 of the new object 0
  drag();
  ASSERT_EQ(editor->scene.UndoCounter, 5);
  editor->SpeedMirrorClick();
  const Tvertices copy = mesh().Vertices;
  editor->UndoClick(); // snapshot 4 is object 0's: nothing of object 1 to restore
  EXPECT_EQ(mesh().Vertices, copy);
}

INSTANTIATE_TEST_SUITE_P(Commands, NewScene, ::testing::ValuesIn(kNewScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// A file the reader refuses (a face names a vertex that is not there) keeps the model, its
// undo history and its crash-recovery copy.
TEST_F(HistoryFixture, AFileThatCannotBeReadKeepsTheSceneItsHistoryAndItsRecovery) {
  ASSERT_TRUE(editor->enableRecovery(dir / "sessions"));
  const std::string bad = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n";
  struct Case {
    const char* name;
    std::string file;
    const char* filter;
    void (Editor::*command)();
  };
  const Case cases[] = {
      {"Import", writeFile("bad.obj", bad), kFilterImport, &Editor::ImportClick},
      {"Open", writeFile("bad.met", bad), kFilterOpen, &Editor::OpenClick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tvertices before = mesh().Vertices;
    stroke(kStroke);
    const Tvertices stroked = mesh().Vertices;
    ASSERT_NE(stroked, before);
    editor->checkpoint();
    editor->waitForRecoveryWrites();
    ASSERT_TRUE(std::filesystem::exists(editor->recoveryFolder() / "state"));

    dialogs.expect(Open{c.filter, c.file});
    dialogs.expect(Box{"File format not recognized."});
    (editor.get()->*c.command)();
    EXPECT_EQ(mesh().Vertices, stroked);
    editor->checkpoint();
    editor->waitForRecoveryWrites();
    EXPECT_TRUE(std::filesystem::exists(editor->recoveryFolder() / "state"));
    editor->UndoClick();
    EXPECT_EQ(mesh().Vertices, before);
    draw();
  }
}

namespace {

struct SketchEnds : HistoryFixture, ::testing::WithParamInterface<NewSceneCase> {};

} // namespace

// Sketch mode belongs to the sketch scene: any other new scene ends it, and a drag sculpts the
// new model instead of scattering spheres over it.
TEST_P(SketchEnds, WithANewScene) {
  const std::string file = GetParam().prepare(*this);
  editor->ButSkechClick();
  ASSERT_TRUE(editor->sketch.SketchMode);
  GetParam().replace(*this, file);
  EXPECT_FALSE(editor->sketch.SketchMode);
  EXPECT_FALSE(editor->sketch.panelVisible);
  const int32_t counter = editor->scene.UndoCounter;
  drag();
  EXPECT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_EQ(editor->scene.UndoCounter, counter + 1); // a stroke, with its snapshot
}

INSTANTIATE_TEST_SUITE_P(Commands, SketchEnds,
                         ::testing::Values(kNewScenes[0], kNewScenes[1], kNewScenes[2]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryFixture, ConvertSketchCanBeUndone) {
  editor->ButSkechClick();
  drag();
  ASSERT_GT(editor->scene.objects.size(), 1u);
  const TGeosphera blob = editor->scene.objects[0];
  editor->SpeedSkechConvertClick();
  ASSERT_EQ(editor->scene.objects.size(), 1u);
  ASSERT_NE(mesh().VertexCount, blob.VertexCount);
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, blob.Vertices);
  EXPECT_EQ(mesh().Faces, blob.Faces);
  EXPECT_TRUE(isConsistent(mesh())) << checkConsistency(mesh());
}

// Sketch spheres keep their place in Offset until they are converted. Saving writes them where
// they are and leaves them there: converting after the save gives what converting before it gave.
TEST_F(HistoryFixture, SavingASketchKeepsItsSpheresWhereTheyAre) {
  editor->ButSkechClick();
  drag();
  const Scene before = editor->scene;
  ASSERT_GE(before.objects.size(), 3u);
  Scene expected = before;
  ASSERT_TRUE(convertSketch(expected, editor->sketch.resolution).converted);

  const std::string file = saveAs("sketch");
  for (size_t i = 1; i < before.objects.size(); ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(editor->scene.objects[i].Offset[k], before.objects[i].Offset[k]) << i;
  Scene back;
  ASSERT_TRUE(readModelIntoScene(back, file, 1, 1.0f).ok);
  ASSERT_EQ(back.objects.size(), before.objects.size());
  for (size_t i = 1; i < back.objects.size(); ++i) {
    const TGLCoord c = centroid(back.objects[i]);
    const float* at = before.objects[i].Offset;
    const float tolerance = 0.05f * before.objects[i].Size;
    EXPECT_NEAR(c.x, at[0], tolerance) << i;
    EXPECT_NEAR(c.y, at[1], tolerance) << i;
    EXPECT_NEAR(c.z, at[2], tolerance) << i;
  }

  editor->SpeedSkechConvertClick();
  EXPECT_EQ(mesh().Vertices, expected.objects[0].Vertices);
  EXPECT_EQ(mesh().Faces, expected.objects[0].Faces);
}

// A heightmap step that fails ends there: it leaves no snapshot owed for the next step or the
// next release to take.
TEST_F(HistoryFixture, AFailedHeightmapStepOwesNoSnapshot) {
  editor->heightmapPictureChosen(writeFile("not-a-picture.bmp", "plain text, not a bitmap"));
  const int32_t counter = editor->scene.UndoCounter;
  const Tvertices before = mesh().Vertices;
  for (int position : {1, 2}) {
    dialogs.expect(Box{kMsgBitmapInvalid});
    editor->ScrollAlphaIntChange(position);
  }
  // A click on the background ends no stroke.
  editor->PanelCentroMouseDown(MouseButton::Left, 2, 2);
  editor->PanelCentroMouseUp(MouseButton::Left, 2, 2);
  EXPECT_EQ(editor->scene.UndoCounter, counter);
  EXPECT_EQ(mesh().Vertices, before);
}

#endif
