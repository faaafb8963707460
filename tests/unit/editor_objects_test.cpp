// Objects and sketch spheres through the editor, as the panels and the viewport drive them.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cmath>
#include <functional>

#include "editor/editor.h"
#include "editor_session.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scripted_dialogs.h"
#include "topology/scene_objects.h"

using namespace kerovan;
using namespace kerovan::test;
using Box = ScriptedDialogs::Box;

namespace {
struct ObjectsFixture : EditorSession {
  void press(int x, int y) {
    editor->PanelCentroMouseDown(MouseButton::Left, x, y);
    editor->PanelCentroMouseUp(MouseButton::Left, x, y);
    draw();
  }
};
} // namespace

// A new object follows the pointer in the front view, the first click turns to the side view,
// the second puts it down with its offset in its vertices. The clicks sculpt nothing.
TEST_F(ObjectsFixture, AddPlaceAndDeleteAnObject) {
  editor->ButAddClick();
  EXPECT_TRUE(editor->objects.addPanelVisible);
  EXPECT_EQ(editor->objects.addName, "Object2");
  EXPECT_FLOAT_EQ(editor->objects.addScale, 0.2f);
  EXPECT_EQ(editor->addPreviewFile(1).filename(), "teethbasesup.jpg");
  const Tvertices mainBefore = mesh().Vertices;
  const int32_t counter = editor->scene.UndoCounter;

  editor->addObjectButtonClick(0); // "Geosphere"
  ASSERT_EQ(editor->scene.objects.size(), 2u);
  EXPECT_EQ(editor->scene.CurrentObject, 1);
  EXPECT_EQ(mesh().Name, "Object2");
  EXPECT_EQ(mesh().EditMode, 0);
  EXPECT_TRUE(editor->placing());
  EXPECT_FALSE(editor->objects.addPanelVisible);
  EXPECT_TRUE(std::filesystem::exists(editor->undo.folder() / "circ1.bmp"));
  ASSERT_EQ(editor->TextureImage.size(), 2u); // and a white paint image of its own
  EXPECT_EQ(editor->TextureImage[1].size(), 3u * 672 * 273);
  EXPECT_EQ(editor->TextureImage[1][1000], 255);

  editor->PanelCentroMouseMove(330, 250);
  editor->placementFrame();
  const std::array<float, 3> followed = {mesh().Offset[0], mesh().Offset[1], mesh().Offset[2]};
  EXPECT_EQ(followed[0], 0); // the front view moves it in y and z only
  EXPECT_NE(followed[1], 0);
  press(330, 250);
  EXPECT_EQ(mesh().EditMode, 1);
  EXPECT_EQ(editor->camera.Yaw, 180);
  draw();
  editor->PanelCentroMouseMove(300, 240);
  editor->placementFrame();
  EXPECT_EQ(mesh().Offset[2], followed[2]); // the side view keeps the depth
  const float offsetX = mesh().Offset[0];
  const TGLCoord first = mesh().Vertices[0];
  press(300, 240);
  EXPECT_EQ(mesh().EditMode, 2);
  EXPECT_FALSE(editor->placing());
  EXPECT_EQ(mesh().Offset[0], 0);
  EXPECT_EQ(mesh().Offset[1], 0);
  EXPECT_EQ(mesh().Offset[2], 0);
  EXPECT_FLOAT_EQ(mesh().Vertices[0].x, first.x + offsetX);
  EXPECT_EQ(editor->scene.UndoCounter, counter); // no stroke, no snapshot
  EXPECT_EQ(editor->scene.objects[0].Vertices, mainBefore);
  EXPECT_TRUE(isConsistent(mesh())) << checkConsistency(mesh());

  // The list selects the main object, which cannot be deleted; the new one can.
  editor->SpeedEditarClick();
  editor->ListElementosClick(0);
  dialogs.expect(Box{kMsgCannotDeleteMain});
  editor->SpeedDeletarClick();
  EXPECT_EQ(editor->scene.objects.size(), 2u);
  editor->ListElementosClick(1);
  editor->SpeedDeletarClick();
  EXPECT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_EQ(editor->TextureImage.size(), 1u);
  EXPECT_EQ(editor->scene.CurrentObject, 0);
}

TEST_F(ObjectsFixture, DimensionScalesAboutTheCentreAndRotateTurnsByTheHandle) {
  TGeosphera& o = mesh();
  o.Center = centroid(o);
  const TGLCoord c = o.Center, v = o.Vertices[7];
  editor->SpeedEditarClick();
  editor->SpeedDimensionClick();
  EXPECT_TRUE(editor->objects.ScaleTool);
  const float zoom = editor->camera.Zoom;
  editor->wheel(true); // one notch: 0.9 times about the centre, no zoom
  EXPECT_NEAR(o.Vertices[7].x, c.x + 0.9f * (v.x - c.x), 1e-4);
  EXPECT_EQ(editor->camera.Zoom, zoom);
  editor->SpeedDimensionClick();
  EXPECT_FALSE(editor->objects.ScaleTool);

  // The rotate tool: a drag on ring A by 10 pixels to the left turns the object by -2 degrees
  // about y (the ring is the one under the press, told by the handle vertex's index).
  editor->SpeedRotateClick();
  ASSERT_TRUE(editor->objects.RotateTool);
  const Tvertices before = o.Vertices;
  editor->stroke.NearestVertex = 100; // ring A
  editor->PanelCentroMouseDown(MouseButton::Left, 320, 240);
  editor->PanelCentroMouseMove(310, 240);
  editor->PanelCentroMouseUp(MouseButton::Left, 310, 240);
  const double a = -2 * 3.14159265358979 / 180;
  const TGLCoord p = before[7], q = o.Vertices[7];
  const double dx = p.x - o.Center.x, dz = p.z - o.Center.z;
  EXPECT_NEAR(q.x, o.Center.x + std::cos(a) * dx + std::sin(a) * dz, 2e-3);
  EXPECT_NEAR(q.y, p.y, 1e-4);
  EXPECT_NE(q.x, p.x);
  EXPECT_TRUE(isConsistent(o)) << checkConsistency(o);
  editor->SpeedRotateClick();
  EXPECT_FALSE(editor->objects.RotateTool);
}

TEST_F(ObjectsFixture, DetachNeedsSelectionModeAndMirrorCopiesTheObject) {
  dialogs.expect(Box{kMsgSelectToDetach});
  editor->SpeedDetachClick();
  EXPECT_EQ(editor->scene.objects.size(), 1u);
  editor->SpeedMirrorClick();
  ASSERT_EQ(editor->scene.objects.size(), 2u);
  EXPECT_EQ(editor->scene.objects[1].Name, "Mirror 0");
  EXPECT_EQ(editor->scene.objects[1].VertexCount, editor->scene.objects[0].VertexCount);
  EXPECT_TRUE(std::filesystem::exists(editor->undo.folder() / "circ1.bmp"));
}

// "Skech Sphere" melts the blob into its own surface; dragging over it places mirrored pairs;
// "Convert Skech" leaves one object.
TEST_F(ObjectsFixture, SketchSpheresAndConvert) {
  dialogs.expect(Box{"Select \"Skech Sphere\" in \"Start Mesh\" to sculpt your base form."});
  editor->SpeedAdaptationClick();
  EXPECT_FALSE(editor->sketch.SketchMode);

  editor->ButSkechClick();
  EXPECT_TRUE(editor->sketch.SketchMode);
  ASSERT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_EQ(mesh().SketchBase, 1);
  EXPECT_TRUE(isConsistent(mesh())) << checkConsistency(mesh());
  draw();
  editor->BuildScreenGrid();
  editor->PanelCentroMouseMove(320, 240);
  draw();
  editor->PanelCentroMouseDown(MouseButton::Left, 320, 240);
  editor->PanelCentroMouseMove(330, 240);
  editor->PanelCentroMouseMove(340, 240);
  editor->PanelCentroMouseUp(MouseButton::Left, 340, 240);
  EXPECT_EQ(editor->scene.objects.size(), 5u); // two pairs
  EXPECT_EQ(editor->scene.CurrentObject, 0);
  EXPECT_EQ(editor->scene.objects[1].Name, "Sphere1");
  // A drag over the background places nothing.
  editor->PanelCentroMouseDown(MouseButton::Left, 2, 2);
  editor->PanelCentroMouseMove(4, 4);
  editor->PanelCentroMouseUp(MouseButton::Left, 4, 4);
  EXPECT_EQ(editor->scene.objects.size(), 5u);

  // The conversion shows its progress through the pump, rising to 100, with the scene as it was
  // and the editor busy (refusing scene commands) at every call.
  std::vector<int> shown;
  bool keptAndBusy = true;
  editor->SpeedSkechConvertClick([&] {
    shown.push_back(editor->sketch.progress);
    keptAndBusy = keptAndBusy && editor->scene.objects.size() == 5u && editor->busy();
  });
  EXPECT_TRUE(keptAndBusy);
  ASSERT_GE(shown.size(), 20u);
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 100);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(editor->sketch.progress, -1);
  EXPECT_FALSE(editor->busy());
  ASSERT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_TRUE(isConsistent(mesh())) << checkConsistency(mesh());
  editor->SpeedButton8Click();
  EXPECT_FALSE(editor->sketch.SketchMode);
}

namespace {
// Adds a "Geosphere" and puts it down with the pointer at (x, y) for both clicks.
void addAndPlace(ObjectsFixture& f, int x, int y) {
  f.editor->ButAddClick();
  f.editor->addObjectButtonClick(0);
  for (int click = 0; click < 2; ++click) {
    f.editor->placementFrame(); // the placement view
    f.draw();
    f.editor->PanelCentroMouseMove(x, y);
    f.editor->placementFrame();
    f.press(x, y);
  }
  ASSERT_EQ(f.mesh().EditMode, 2);
}

TGLCoord handleCentre(const Editor& e) {
  const TGLCoord& v = e.handle.Vertices[0];
  const TGLCoord& b = e.objects.handleBase[0];
  return {v.x - b.x, v.y - b.y, v.z - b.z};
}
} // namespace

// "Position" moves a placed object from where it is: with the pointer put on its centre, the
// object stays under the pointer instead of jumping away by its own distance from the origin.
TEST_F(ObjectsFixture, PositionKeepsTheObjectsCentreUnderThePointer) {
  addAndPlace(*this, 420, 180);
  const TGLCoord c = centroid(mesh());
  ASSERT_GT(std::hypot(c.y, c.z), 0.5f) << "the object must lie away from the origin";
  const auto at = editor->SpeedPositionClick();
  ASSERT_TRUE(at);
  EXPECT_TRUE(editor->placing());
  draw();
  const int x = static_cast<int>(std::lround(at->sx)), y = static_cast<int>(std::lround(at->sy));
  editor->PanelCentroMouseMove(x, y);
  editor->placementFrame();
  const auto p = editor->UnprojectAtPixel(x, y);
  ASSERT_TRUE(p);
  // Drawn at its vertices plus Offset: its centre is where the pointer points.
  EXPECT_NEAR(c.y + mesh().Offset[1], p->y, 0.05f);
  EXPECT_NEAR(c.z + mesh().Offset[2], p->z, 0.05f);
}

// The rotate tool's handle goes round the object it turns, whichever command made it current.
TEST_F(ObjectsFixture, TheRotateHandleFollowsTheCurrentObject) {
  addAndPlace(*this, 420, 180); // object 1, off the mirror plane
  ASSERT_GT(std::abs(centroid(mesh()).z), 0.3f);
  editor->SpeedEditarClick();
  editor->ListElementosClick(0);
  editor->SpeedRotateClick();
  ASSERT_TRUE(editor->objects.RotateTool);
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"the list picks object 1", [&] { editor->ListElementosClick(1); }},
      {"Mirror", [&] { editor->SpeedMirrorClick(); }},
      {"Add Object", [&] { addAndPlace(*this, 250, 300); }},
  };
  for (const Step& step : steps) {
    step.run();
    ASSERT_TRUE(editor->objects.RotateTool) << step.what;
    const TGLCoord h = handleCentre(*editor), c = centroid(mesh());
    EXPECT_NEAR(h.x, c.x, 0.02f) << step.what;
    EXPECT_NEAR(h.y, c.y, 0.02f) << step.what;
    EXPECT_NEAR(h.z, c.z, 0.02f) << step.what;
  }
}
#endif

#ifdef KEROVAN_DATA_DIR
// With two objects a stroke sculpts the current one, Undo restores it, and Save As writes both.
TEST_F(ObjectsFixture, UndoAndSaveAcrossObjects) {
  editor->ButAddClick();
  editor->addObjectButtonClick(0);
  editor->PanelCentroMouseMove(320, 240);
  editor->placementFrame();
  press(320, 240);
  press(320, 240);
  ASSERT_EQ(editor->scene.current().EditMode, 2);
  editor->ListElementosClick(0); // back to the main object
  draw();
  const Tvertices main = mesh().Vertices, added = editor->scene.objects[1].Vertices;
  stroke({{300, 230}, {304, 232}, {308, 234}});
  ASSERT_NE(mesh().Vertices, main);
  EXPECT_EQ(editor->scene.objects[1].Vertices, added);
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, main);

  const std::string name = (dir / "two").string();
  dialogs.expect(ScriptedDialogs::Save{kFilterSave, SaveChoice{name, 1}});
  editor->SaveAsClick();
  Scene back;
  ASSERT_TRUE(readModelIntoScene(back, name + ".met", 1, 1.0f).ok);
  ASSERT_EQ(back.objects.size(), 2u);
  EXPECT_EQ(back.objects[1].VertexCount, editor->scene.objects[1].VertexCount);
}
#endif
