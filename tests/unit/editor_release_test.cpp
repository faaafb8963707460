// The end of a sculpting stroke places only the moved vertices anew in the screen grid, keeps
// the corner table and copies only the moved vertices' rest positions: for every brush, mirrored
// or not, small and large, the grid, the table and the rest positions after the release are those
// a full rebuild and a full copy make, and the next stroke starts from them.
// The data files are there only when the program is built.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include "editor_session.h"
#include "scene/geometry.h"

namespace kerovan::test {
namespace {

struct ReleaseFixture : EditorSession {
  std::string cornerDifference() {
    TGeosphera copy = mesh();
    buildCornerTable(copy, editor->scene.CornerWidth);
    const CornerTable &a = mesh().VertexCorners, &b = copy.VertexCorners;
    if (a.rowCount() != b.rowCount() || a.width() != b.width()) return "shape";
    for (int32_t v = 0; v < a.rowCount(); ++v) {
      const auto p = a.row(v), q = b.row(v);
      if (!std::equal(p.begin(), p.end(), q.begin(), q.end())) return "row " + std::to_string(v);
    }
    return {};
  }
  // The rest positions of every object against its positions (what a full copy leaves).
  std::string restDifference() {
    for (size_t k = 0; k < editor->scene.objects.size(); ++k) {
      const TGeosphera& o = editor->scene.objects[k];
      const size_t n = static_cast<size_t>(o.VertexCount);
      if (o.RestVertices.size() != n) return "object " + std::to_string(k) + " size";
      for (size_t v = 0; v < n; ++v)
        if (!(o.RestVertices[v] == o.Vertices[v]))
          return "object " + std::to_string(k) + " vertex " + std::to_string(v);
    }
    return {};
  }
};

TEST_F(ReleaseFixture, AfterEveryBrushTheGridAndCornersAreThoseOfARebuild) {
  const struct Case {
    const char* name;
    int item;      // brush selector entry
    int radius;    // "Size" slider
    bool mirrored; // symmetry
    bool shift;    // Shift smoothing
    Path path;
  } cases[] = {
      {"Add", 0, 60, true, false, {{300, 220}, {320, 230}, {340, 240}}},
      {"Subtract, no mirror", 1, 60, false, false, {{280, 260}, {300, 250}}},
      {"Grab far", 2, 200, true, false, {{330, 240}, {380, 200}, {460, 120}, {520, 60}}},
      {"Pinch", 3, 80, true, false, {{310, 250}, {315, 255}}},
      {"Crease", 4, 40, false, false, {{250, 200}, {300, 200}, {350, 200}}},
      {"Smooth with Shift", 0, 120, true, true, {{320, 240}, {330, 250}}},
      {"Inflate, large", 8, 600, true, false, {{320, 240}, {322, 242}}},
      {"Flatten", 10, 100, false, false, {{290, 230}, {310, 250}}},
      {"press off the model", 0, 60, true, false, {{5, 5}, {10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->RadioModelClick(c.item);
    editor->ScrollRadiusChange(c.radius);
    editor->brush.symmetry = c.mirrored;
    const auto before = mesh().Vertices;
    stroke(c.path, c.shift);
    if (c.path.front().first > 100) {
      EXPECT_NE(mesh().Vertices, before); // the stroke did move
    }
    EXPECT_EQ(gridDifference(), "");
    EXPECT_EQ(cornerDifference(), "");
    EXPECT_EQ(restDifference(), "");
  }
}

TEST_F(ReleaseFixture, UndoAndRedoOfStrokesFollowOnlyTheVerticesTheyWrote) {
  editor->ScrollRadiusChange(90);
  stroke({{300, 220}, {320, 230}, {340, 240}});
  editor->RadioModelClick(8); // Inflate, over the first stroke
  stroke({{330, 235}, {335, 240}});
  std::vector<TGeosphera> states; // after the second stroke, after the first, before both
  states.push_back(mesh());
  const struct Step {
    const char* name;
    bool redo;
    size_t state; // the entry of `states` the step brings back
  } steps[] = {{"undo the second", false, 1},
               {"undo the first", false, 2},
               {"redo the first", true, 1},
               {"redo the second", true, 0},
               {"undo again", false, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int whole = viewport.bufferUpdates;
    const size_t uploads = viewport.vertexUploads.size();
    if (s.redo)
      editor->RedoClick();
    else
      editor->UndoClick();
    draw();
    if (states.size() <= s.state) states.push_back(mesh());
    EXPECT_EQ(mesh().Vertices, states[s.state].Vertices);
    EXPECT_EQ(gridDifference(), "");
    EXPECT_EQ(cornerDifference(), "");
    EXPECT_EQ(restDifference(), "");
    // Sent by vertex, not rebuilt: the stroke's vertices, positions and colours alike.
    EXPECT_EQ(viewport.bufferUpdates, whole);
    ASSERT_EQ(viewport.vertexUploads.size(), uploads + 1);
    EXPECT_GT(viewport.vertexUploads.back().size(), 10u);
    EXPECT_LT(viewport.vertexUploads.back().size(), size_t(mesh().VertexCount) / 2);
    EXPECT_EQ(viewport.colourUploads.back(), viewport.vertexUploads.back());
  }
  // After a turn of the view the grid is built for the new view; Undo keeps it right.
  editor->PanelCentroMouseDown(MouseButton::Right, 300, 300);
  editor->PanelCentroMouseMove(340, 310);
  editor->PanelCentroMouseUp(MouseButton::Right, 340, 310);
  draw();
  editor->UndoClick();
  draw();
  EXPECT_EQ(mesh().Vertices, states[2].Vertices);
  EXPECT_EQ(gridDifference(), "");
  EXPECT_EQ(restDifference(), "");
}

TEST_F(ReleaseFixture, PositionsChangedBetweenStrokesReachTheRestPositionsAtTheNextRelease) {
  stroke({{300, 220}, {320, 230}});
  ASSERT_EQ(restDifference(), "");
  // An edit outside a stroke that moved vertices far from where the next stroke goes, and marked
  // the object changed without copying the rest positions (inverting the freeze mask twice marks
  // it and leaves the states as they were).
  for (size_t v = 0; v < mesh().Vertices.size(); v += 7) mesh().Vertices[v].y += 0.25f;
  editor->CheckBox1Click();
  editor->CheckBox1Click();
  stroke({{330, 250}, {335, 252}});
  EXPECT_EQ(restDifference(), "");
}

TEST_F(ReleaseFixture, AStrokeAfterTheViewTurnedStartsFromARebuiltGrid) {
  stroke({{300, 220}, {330, 240}});
  // A turn of the view rebuilds the grid at its release; the next stroke's release updates that.
  editor->PanelCentroMouseDown(MouseButton::Right, 300, 300);
  editor->PanelCentroMouseMove(340, 310);
  editor->PanelCentroMouseUp(MouseButton::Right, 340, 310);
  draw();
  EXPECT_EQ(gridDifference(), "");
  stroke({{320, 240}, {340, 250}, {360, 260}});
  EXPECT_EQ(gridDifference(), "");
  // Undo puts the old positions back: the grid follows.
  editor->UndoClick();
  draw();
  EXPECT_EQ(gridDifference(), "");
}

} // namespace
} // namespace kerovan::test
#endif
