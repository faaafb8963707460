// Strokes through the editor, picked on the software depth buffer, on the start-up sphere.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "editor/editor.h"
#include "editor_session.h"
#include "scene/geometry.h"
#include "scripted_dialogs.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

struct StrokeFixture : EditorSession {
  // Counts by exact comparison, so a vertex that moved and came back bit for bit is not counted.
  // The loop runs over `before`, so the mesh must still have at least as many vertices, in the
  // same order.
  size_t movedCount(const Tvertices& before) {
    size_t n = 0;
    for (size_t i = 0; i < before.size(); ++i) n += !(mesh().Vertices[i] == before[i]);
    return n;
  }
};

const Path kShortStroke{{300, 230}, {304, 232}, {308, 234}, {312, 236}};

} // namespace

TEST_F(StrokeFixture, StrokeOnTheMeshTakesOneSnapshotAndUndoRestoresIt) {
  const Tvertices before = mesh().Vertices;
  const Tvertices normals = mesh().Normals;
  const int32_t counter = editor->scene.UndoCounter;
  stroke(kShortStroke);
  EXPECT_GT(movedCount(before), 4u);
  // The four points of the path make one undo step, not one per point.
  EXPECT_EQ(editor->scene.UndoCounter, counter + 1);
  EXPECT_EQ(mesh().RestVertices, mesh().Vertices);
  // rfind with position 0 can match only at the start, so this is a prefix test that ignores the
  // number after it.
  EXPECT_EQ(editor->status.text[2].rfind("Triangles Draw: ", 0), 0u);
  EXPECT_EQ(editor->stroke.cameraDragMode, kDragNone);
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, before);
  EXPECT_EQ(mesh().Normals, normals);
  // The rest positions must come back with the vertices. Line them up only here, since the stroke
  // had set them to the sculpted shape.
  EXPECT_EQ(mesh().RestVertices, before);
}

// The press finds no vertex, yet the drag sculpts: the step starts where the stroke first
// reaches the mesh, so Undo takes back this stroke (and not the one before it).
TEST_F(StrokeFixture, PressOnTheBackgroundStartsTheStepWhereTheStrokeReachesTheMesh) {
  const Tvertices before = mesh().Vertices;
  const int32_t counter = editor->scene.UndoCounter;
  stroke({{5, 5}, {150, 200}, {300, 230}, {305, 232}});
  EXPECT_EQ(editor->scene.UndoCounter, counter + 1);
  EXPECT_GT(movedCount(before), 0u);
  editor->UndoClick();
  EXPECT_EQ(mesh().Vertices, before);
}

TEST_F(StrokeFixture, StatusFieldsAfterAMove) {
  editor->PanelCentroMouseMove(320, 240);
  EXPECT_EQ(editor->status.text[0], "Triangles: 5120");
  // The two counts agree for a closed triangle mesh shaped like a sphere: V = F / 2 + 2, so 5120 /
  // 2 + 2 = 2562.
  EXPECT_EQ(editor->status.text[1], "Vertex: 2562");
  EXPECT_EQ(editor->status.text[2].rfind("Selected Triangles: ", 0), 0u);
  EXPECT_EQ(editor->status.text[3].rfind("Memory used: ", 0), 0u);
}

TEST_F(StrokeFixture, SymmetricStrokeKeepsASymmetricMeshSymmetric) {
  // Mirror partners before the stroke (the sphere is symmetric in z = 0).
  const Tvertices& v = mesh().Vertices;
  // -1 marks a vertex without a partner. A vertex on the plane z = 0 is its own partner, so the
  // last check also holds it to the plane.
  std::vector<int32_t> partner(v.size(), -1);
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j)
      if (std::fabs(v[i].x - v[j].x) < 1e-5f && std::fabs(v[i].y - v[j].y) < 1e-5f &&
          std::fabs(v[i].z + v[j].z) < 1e-5f)
        partner[i] = static_cast<int32_t>(j);
  ASSERT_EQ(std::count(partner.begin(), partner.end(), -1), 0);
  // `v` is a reference and shows the mesh after the stroke, while `before` is a copy. The partner
  // indices stay usable because the stroke keeps the numbering.
  const Tvertices before = v;
  editor->RadioModelClick(8);
  stroke({{270, 220}, {275, 225}, {280, 230}});
  ASSERT_GT(movedCount(before), 4u);
  float worst = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const TGLCoord& a = v[i];
    const TGLCoord& b = v[static_cast<size_t>(partner[i])];
    // Partners have opposite z, so their sum is the error there. The limit below is ten times the
    // 1e-5 tolerance used for pairing.
    worst = std::max({worst, std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z + b.z)});
  }
  EXPECT_LT(worst, 1e-4f);
}

TEST_F(StrokeFixture, StrengthTablesAndSize) {
  struct Case {
    int item, intensity;
    float selected, changed;
    int32_t sign;
  };
  // Choosing a brush and moving the slider divide the intensity by different numbers. For item 6,
  // selecting at 15 gives 15 / 75 = 0.2, then moving to 16 gives 16 / 1200, about 0.0133.
  for (const Case& c :
       {Case{6, 16, 15.0f / 75, 16.0f / 1200, 1}, Case{1, 16, 15.0f / 200, 16.0f / 1400, -1},
        Case{2, 16, 15.0f / 5500, 16.0f / 1500, 1},
        Case{12, 16, 15.0f / 5000, 16.0f / 10000000, 1}}) {
    // Must come before the brush is chosen, because the selected strength is worked out from the
    // slider's current value and the previous case left it at 16.
    editor->ScrollIntensityChange(15);
    editor->RadioModelClick(c.item);
    EXPECT_FLOAT_EQ(editor->brush.BrushStrength, c.selected) << c.item;
    editor->ScrollIntensityChange(c.intensity);
    EXPECT_FLOAT_EQ(editor->brush.BrushStrength, c.changed) << c.item;
    EXPECT_EQ(editor->brush.BrushSign, c.sign);
    EXPECT_EQ(editor->brush.intensityLabel, "16");
  }
  editor->ScrollIntensityChange(15);
  editor->RadioModelClick(6);
  EXPECT_FLOAT_EQ(editor->brush.BrushStrength, 0.2f);
  EXPECT_EQ(editor->brush.BrushMode, kBrushSmooth);

  editor->ScrollRadiusChange(40);
  EXPECT_EQ(editor->brush.radiusLabel, "0.400");
  EXPECT_FLOAT_EQ(editor->brush.BrushRadius, 0.4f);
  EXPECT_FLOAT_EQ(editor->brush.BrushRadiusPixels, 24);
  // With radius 0, the path that moves vertices in the first test must leave every vertex exactly
  // in place.
  editor->ScrollRadiusChange(0);
  const Tvertices before = mesh().Vertices;
  stroke(kShortStroke);
  EXPECT_EQ(movedCount(before), 0u);
}

TEST_F(StrokeFixture, ShiftStrokeSmoothsAndRestoresTheBrush) {
  editor->RadioModelClick(0);
  const float strength = editor->brush.BrushStrength;
  editor->PanelCentroMouseMove(300, 230);
  draw();
  // The events are sent one by one so that the brush can be checked between press and release; the
  // last argument is the Shift state.
  editor->PanelCentroMouseDown(MouseButton::Left, 300, 230, true);
  EXPECT_EQ(editor->brush.BrushMode, kBrushSmooth);
  EXPECT_FLOAT_EQ(editor->brush.BrushStrength, 0.3f);
  editor->PanelCentroMouseMove(302, 231);
  editor->PanelCentroMouseUp(MouseButton::Left, 302, 231);
  // The release must bring back mode, strength and sign together, or the next plain stroke would
  // go on smoothing.
  EXPECT_EQ(editor->brush.BrushMode, kBrushAdd);
  EXPECT_FLOAT_EQ(editor->brush.BrushStrength, strength);
  EXPECT_EQ(editor->brush.BrushSign, 1);
}

TEST_F(StrokeFixture, FrozenVerticesNeverMove) {
  editor->SpeedFreezeClick(true);
  stroke({{300, 230}});
  std::vector<size_t> frozen;
  for (size_t i = 0; i < mesh().VertexState.size(); ++i)
    if (mesh().VertexState[i] == kVertexFrozen) frozen.push_back(i);
  // Without a frozen vertex, the loop that compares them below would pass without checking
  // anything.
  ASSERT_FALSE(frozen.empty());
  const Tvertices before = mesh().Vertices;
  EXPECT_EQ(movedCount(before), 0u);
  // Choosing a brush ends mask painting but keeps the mask. The next stroke starts at the same
  // pixel as the freezing one, so it sculpts where vertices are frozen.
  editor->RadioModelClick(0);
  EXPECT_FALSE(editor->mask.FreezePainting);
  stroke(kShortStroke);
  EXPECT_GT(movedCount(before), 0u);
  for (size_t i : frozen) EXPECT_EQ(mesh().Vertices[i], before[i]);

  editor->CheckBox1Click(); // invert
  EXPECT_EQ(mesh().VertexState[frozen.front()], kVertexFree);
  // After the inversion the formerly free vertices are the frozen ones, so there is still a mask
  // to clear here.
  editor->SpeedUnfreezeAllClick();
  EXPECT_EQ(std::count(mesh().VertexState.begin(), mesh().VertexState.end(), kVertexFrozen), 0);
  EXPECT_FALSE(editor->mask.freezeButtonDown);
}

TEST_F(StrokeFixture, GrabDragsThePressFootprintWithAndWithoutSymmetry) {
  editor->RadioModelClick(2);
  for (const bool symmetric : {true, false}) {
    SCOPED_TRACE(symmetric);
    editor->CheckSymClick(symmetric);
    // Copied anew in each pass, since the second one starts from the mesh the first has deformed.
    const Tvertices before = mesh().Vertices;
    stroke({{320, 240}, {330, 240}, {340, 240}});
    ASSERT_GE(editor->stroke.GrabVertex, 0);
    EXPECT_GT(movedCount(before), 0u);
    // Only vertices of the press footprint move.
    for (size_t i = 0; i < before.size(); ++i) {
      if (mesh().Vertices[i] == before[i]) continue;
      // The footprint is read after the stroke has ended, so it must outlast the release.
      // binary_search also needs the list in ascending order, and in the symmetric pass it must
      // hold the mirrored vertices too.
      EXPECT_TRUE(std::binary_search(editor->stroke.footprint.FootprintList.begin(),
                                     editor->stroke.footprint.FootprintList.end(),
                                     static_cast<int32_t>(i)));
    }
  }
  // A press off the mesh grabs nothing, not even the last stroke's footprint.
  const Tvertices before = mesh().Vertices;
  stroke({{3, 3}, {10, 10}, {20, 20}});
  EXPECT_EQ(movedCount(before), 0u);
}
#endif
