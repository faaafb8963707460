// The freeze mask by shape: one-ring operations and the cavity measure on a small flat grid, the
// lasso's inside test, and the editor's commands with their undo steps, recovery copies and the
// brushes honouring what they froze.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "editor_session.h"
#include "io/recovery_store.h"
#include "scene/geometry.h"
#include "sculpt/freeze.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// An N x N grid of unit spacing in the plane z = 0, two triangles a cell, counter-clockwise seen
// from +z (the front side). Interior vertices have six neighbours, so the rings are hexagons and
// "ring distance" from a vertex is well defined.
struct Grid {
  static constexpr int N = 11;
  TGeosphera mesh;
  Grid() {
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i)
        mesh.Vertices.push_back({static_cast<float>(i), static_cast<float>(j), 0});
    auto at = [](int i, int j) { return static_cast<uint32_t>(j * N + i); };
    for (int j = 0; j + 1 < N; ++j)
      for (int i = 0; i + 1 < N; ++i)
        for (uint32_t v :
             {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
          mesh.Faces.push_back(v);
    mesh.VertexCount = N * N;
    mesh.IndexCount = static_cast<int32_t>(mesh.Faces.size());
    mesh.VertexState.assign(static_cast<size_t>(N * N), kVertexFree);
  }
  static size_t id(int i, int j) { return static_cast<size_t>(j * N + i); }
  static constexpr size_t centre() { return static_cast<size_t>((N / 2) * N + N / 2); }
  // The vertices within `k` rings of the centre (breadth first over the rings).
  std::vector<uint8_t> disc(const VertexRings& rings, int k) const {
    std::vector<uint8_t> f(static_cast<size_t>(N * N), 0);
    f[centre()] = 1;
    for (int r = 0; r < k; ++r) growMask(rings, f);
    return f;
  }
};

size_t frozenCount(const std::vector<uint8_t>& f) {
  return static_cast<size_t>(std::count(f.begin(), f.end(), 1));
}

} // namespace

TEST(MaskRings, DistinctNeighboursAndDegenerateFaces) {
  Grid g;
  // A face with an index outside the mesh, and one that repeats a corner.
  g.mesh.Faces.push_back(0), g.mesh.Faces.push_back(1), g.mesh.Faces.push_back(9999);
  g.mesh.Faces.push_back(0), g.mesh.Faces.push_back(0), g.mesh.Faces.push_back(2);
  g.mesh.IndexCount = static_cast<int32_t>(g.mesh.Faces.size());
  const VertexRings rings = vertexRings(g.mesh);
  ASSERT_EQ(rings.size(), static_cast<size_t>(Grid::N * Grid::N));
  EXPECT_EQ(rings.ring(Grid::centre()).size(), 6u);
  const auto corner = rings.ring(0); // (0,0): (1,0), (0,1), (1,1) and the degenerate face's 2
  EXPECT_EQ(std::vector<int32_t>(corner.begin(), corner.end()),
            (std::vector<int32_t>{1, 2, 11, 12}));
  for (size_t v = 0; v < rings.size(); ++v)
    for (int32_t q : rings.ring(v)) EXPECT_NE(q, static_cast<int32_t>(v));
}

// Each operation by one ring on a few masks, counted against what the ring distance says.
TEST(MaskRings, GrowShrinkSmoothSharpen) {
  Grid g;
  const VertexRings rings = vertexRings(g.mesh);
  const auto d1 = g.disc(rings, 1), d2 = g.disc(rings, 2), d3 = g.disc(rings, 3);
  ASSERT_EQ(frozenCount(d1), 7u);
  ASSERT_EQ(frozenCount(d2), 19u);
  ASSERT_EQ(frozenCount(d3), 37u);

  std::vector<uint8_t> speck(d2.size(), 0);
  speck[Grid::id(1, 8)] = 1;
  std::vector<uint8_t> pinhole = d3;
  pinhole[Grid::centre()] = 0;
  std::vector<uint8_t> strand = d2; // a one-vertex-wide line leaving the disc to the right
  for (int i = 8; i < Grid::N; ++i) strand[Grid::id(i, Grid::N / 2)] = 1;
  const std::vector<uint8_t> none(d2.size(), 0), all(d2.size(), 1);

  using Op = void (*)(const VertexRings&, std::vector<uint8_t>&);
  struct Case {
    const char* what;
    Op op;
    std::vector<uint8_t> in, out;
  };
  const std::vector<Case> cases = {
      {"grow a disc", growMask, d1, d2},
      {"shrink a disc", shrinkMask, d3, d2},
      {"grow nothing", growMask, none, none},
      {"shrink everything (the border has no outside)", shrinkMask, all, all},
      {"smooth a lone speck away", smoothMask, speck, none},
      {"smooth a pinhole shut", smoothMask, pinhole, d3},
      {"smooth keeps a solid disc", smoothMask, d3, d3},
      {"sharpen cuts the strand, keeps the disc", sharpenMask, strand, d2},
      {"sharpen removes a speck", sharpenMask, speck, none},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = c.in;
    c.op(rings, f);
    EXPECT_EQ(f, c.out) << c.what;
  }
}

TEST(MaskCavity, DentsAndTheFootOfABumpFreezePlanesDoNot) {
  struct Case {
    const char* what;
    float centreZ; // the centre vertex moved along the normal (+z)
    float scale;   // the whole grid scaled
    int strength;
    size_t frozen; // 1: the centre; 6: its ring (the crease round the foot of a bump)
  };
  const std::vector<Case> cases = {
      {"plane at full strength", 0, 1, 100, 0},
      {"bump at full strength", +0.5f, 1, 100, 6},
      {"bump at low strength", +0.5f, 1, 1, 0},
      {"deep dent at low strength", -1.0f, 1, 1, 1},
      {"shallow dent at full strength", -0.05f, 1, 100, 1},
      {"shallow dent at half strength", -0.05f, 1, 50, 0},
      {"the shallow dent a thousand times larger", -50.0f, 1000, 100, 1},
  };
  for (const Case& c : cases) {
    Grid g;
    for (TGLCoord& p : g.mesh.Vertices) p = {p.x * c.scale, p.y * c.scale, p.z * c.scale};
    g.mesh.Vertices[Grid::centre()].z = c.centreZ;
    const VertexRings rings = vertexRings(g.mesh);
    std::vector<uint8_t> f(g.mesh.Vertices.size(), 0);
    maskCavity(g.mesh, rings, c.strength, f);
    EXPECT_EQ(frozenCount(f), c.frozen) << c.what;
    EXPECT_EQ(f[Grid::centre()] != 0, c.frozen == 1) << c.what;
  }
  // The threshold falls as the strength rises and stays above the rounding noise of a plane.
  for (int s = 1; s < 100; ++s) EXPECT_GT(cavityThreshold(s), cavityThreshold(s + 1)) << s;
  EXPECT_GT(cavityThreshold(100), 0.0f);
  EXPECT_EQ(cavityThreshold(-5), cavityThreshold(1));
  EXPECT_EQ(cavityThreshold(500), cavityThreshold(100));
}

TEST(MaskLasso, InsideTheOutline) {
  const std::vector<LassoPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // An L: the square without its upper right quarter.
  const std::vector<LassoPoint> ell = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
  // A bow tie: two triangles meeting at (5, 5).
  const std::vector<LassoPoint> bow = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  struct Case {
    const std::vector<LassoPoint>* outline;
    float x, y;
    bool inside;
  };
  const std::vector<Case> cases = {
      {&square, 5, 5, true}, {&square, 11, 5, false}, {&square, 5, -1, false}, {&ell, 2, 8, true},
      {&ell, 8, 2, true},    {&ell, 8, 8, false},     {&bow, 5, 2, false},     {&bow, 2, 5, true},
      {&bow, 8, 5, true},    {&square, -3, 0, false}, // on the line of a horizontal edge, outside
  };
  for (const Case& c : cases)
    EXPECT_EQ(insideOutline(*c.outline, c.x, c.y), c.inside) << c.x << "," << c.y;
  // Too few points enclose nothing.
  Grid g;
  FrameMatrices frame;
  std::vector<uint8_t> f(g.mesh.Vertices.size(), 0);
  const std::vector<LassoPoint> line = {{0, 0}, {640, 480}};
  maskLasso(g.mesh, frame, line, false, false, f);
  EXPECT_EQ(frozenCount(f), 0u);
}

TEST(MaskFlags, ApplyKeepsTouchedStatesAndTellsChanges) {
  TGeosphera m;
  m.VertexCount = 4;
  m.VertexState = {kVertexFree, kVertexTouched, kVertexFrozen, kVertexFrozen};
  const std::vector<uint8_t> flags = frozenFlags(m);
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 1, 1}));
  EXPECT_FALSE(applyFrozenFlags(m, flags));
  EXPECT_TRUE(applyFrozenFlags(m, {1, 0, 0, 1}));
  EXPECT_EQ(std::vector<uint8_t>(m.VertexState.begin(), m.VertexState.end()),
            (std::vector<uint8_t>{kVertexFrozen, kVertexTouched, kVertexFree, kVertexFrozen}));
}

#ifdef KEROVAN_DATA_DIR
namespace {

struct MaskSession : EditorSession {
  std::vector<uint8_t> states() {
    return std::vector<uint8_t>(mesh().VertexState.begin(),
                                mesh().VertexState.begin() + mesh().VertexCount);
  }
  size_t frozen() {
    const TSelect& s = mesh().VertexState;
    return static_cast<size_t>(
        std::count(s.begin(), s.begin() + mesh().VertexCount, kVertexFrozen));
  }
  // A drag with the lasso on, through the viewport's mouse events.
  void lasso(const Path& outline, bool shift = false) {
    editor->SpeedLassoClick(true);
    editor->PanelCentroMouseMove(outline.front().first, outline.front().second);
    editor->PanelCentroMouseDown(MouseButton::Left, outline.front().first, outline.front().second,
                                 shift);
    for (auto [x, y] : outline) editor->PanelCentroMouseMove(x, y);
    editor->PanelCentroMouseUp(MouseButton::Left, outline.back().first, outline.back().second);
    draw();
  }
  const Path box{{280, 200}, {360, 200}, {360, 280}, {280, 280}};
};

} // namespace

// Every command: one undo step that brings the mask before back, a redo that brings it again, and
// a recovery copy of the changed mask.
TEST_F(MaskSession, EachCommandIsOneUndoStepAndIsRecovered) {
  TempDir base;
  ASSERT_TRUE(editor->enableRecovery(base.path()));
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"lasso", [&] { lasso(box); }},
      {"smooth", [&] { editor->MaskSmoothClick(); }},
      {"grow", [&] { editor->MaskGrowClick(); }},
      {"shrink", [&] { editor->MaskShrinkClick(); }},
      {"sharpen", [&] { editor->MaskSharpenClick(); }},
      {"lasso with Shift",
       [&] {
         lasso({{300, 220}, {340, 220}, {340, 260}, {300, 260}}, true);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Each from the same mask: the box, frozen by a lasso.
    editor->SpeedUnfreezeAllClick();
    if (&s != &steps.front()) lasso(box);
    const auto before = states();
    const Tvertices positions = mesh().Vertices;
    const int32_t counter = editor->scene.UndoCounter;
    s.run();
    const auto after = states();
    ASSERT_NE(after, before);
    EXPECT_EQ(editor->scene.UndoCounter, counter + 1);
    EXPECT_TRUE(std::equal(positions.begin(), positions.end(), mesh().Vertices.begin(),
                           [](auto a, auto b) { return a.x == b.x && a.y == b.y && a.z == b.z; }));
    EXPECT_NE(editor->checkpoint(), 0u);
    editor->waitForRecoveryWrites();
    const auto state = readRecoveryState(editor->recoveryFolder());
    ASSERT_TRUE(state);
    EXPECT_TRUE(
        std::equal(after.begin(), after.end(), state->scene.objects[0].VertexState.begin()));
    editor->UndoClick();
    EXPECT_EQ(states(), before);
    editor->RedoClick();
    EXPECT_EQ(states(), after);
  }
}

TEST_F(MaskSession, ACommandThatChangesNothingLeavesNoUndoStep) {
  const int32_t counter = editor->scene.UndoCounter;
  editor->ScrollCavityChange(100);
  editor->MaskCavityClick();          // the sphere is convex everywhere
  editor->MaskGrowClick();            // nothing to grow
  lasso({{2, 2}, {40, 2}, {40, 40}}); // only background
  EXPECT_EQ(frozen(), 0u);
  EXPECT_EQ(editor->scene.UndoCounter, counter);
  editor->CheckBox1Click(); // everything frozen
  editor->MaskGrowClick();
  editor->MaskShrinkClick(); // a closed mesh frozen whole has no free neighbour
  EXPECT_EQ(editor->scene.UndoCounter, counter);
}

// Frozen by the lasso, the region stays where it is under a brush; its mirror image too, since
// symmetry was on; and everything the lasso enclosed froze, hidden back vertices as well.
TEST_F(MaskSession, LassoFreezesThroughTheMeshWithItsMirrorAndBrushesKeepOff) {
  lasso({{330, 150}, {420, 150}, {420, 330}, {330, 330}});
  const auto mask = states();
  ASSERT_GT(frozen(), 0u);
  // Mirror image in z = 0 of every frozen vertex is frozen (found by its position).
  std::map<std::tuple<float, float, float>, size_t> byPosition;
  for (size_t v = 0; v < mask.size(); ++v) {
    const TGLCoord& p = mesh().Vertices[v];
    byPosition[{p.x, p.y, p.z}] = v;
  }
  size_t mirrored = 0;
  const FrameMatrices frame = cameraFrame(editor->camera, 640, 480);
  float nearAll = 1, farAll = 0, nearFrozen = 1, farFrozen = 0;
  for (size_t v = 0; v < mask.size(); ++v) {
    const TGLCoord& p = mesh().Vertices[v];
    const float depth = ProjectToScreen(p, frame).depth;
    nearAll = std::min(nearAll, depth), farAll = std::max(farAll, depth);
    if (mask[v] != kVertexFrozen) continue;
    nearFrozen = std::min(nearFrozen, depth), farFrozen = std::max(farFrozen, depth);
    if (auto it = byPosition.find({p.x, p.y, -p.z}); it != byPosition.end()) {
      ++mirrored;
      EXPECT_EQ(mask[it->second], kVertexFrozen) << v;
    }
  }
  EXPECT_GT(mirrored, frozen() / 2);
  // The frozen region reaches from the front of the sphere to its back.
  EXPECT_GT(farFrozen - nearFrozen, 0.8f * (farAll - nearAll));

  // Choosing a brush ends the lasso: the drag sculpts again, around the frozen region.
  editor->RadioModelClick(0); // "Add"
  EXPECT_FALSE(editor->mask.LassoMode);
  const Tvertices before = mesh().Vertices;
  stroke({{330, 240}, {360, 240}, {390, 240}});
  size_t movedFree = 0;
  for (size_t v = 0; v < mask.size(); ++v) {
    const bool moved = mesh().Vertices[v].x != before[v].x || mesh().Vertices[v].y != before[v].y ||
                       mesh().Vertices[v].z != before[v].z;
    if (mask[v] == kVertexFrozen)
      EXPECT_FALSE(moved) << v;
    else
      movedFree += moved;
  }
  EXPECT_GT(movedFree, 0u);
}

// Shift at the press unfreezes; symmetry off limits the lasso to what it encloses.
TEST_F(MaskSession, ShiftUnfreezesAndSymmetryOffKeepsToOneSide) {
  const Path right{{380, 200}, {440, 200}, {440, 280}, {380, 280}}; // clear of the mirror plane
  editor->CheckSymClick(false);
  lasso(right);
  const size_t one = frozen();
  ASSERT_GT(one, 0u);
  editor->CheckSymClick(true);
  editor->UndoClick();
  lasso(right);
  EXPECT_EQ(frozen(), 2 * one);
  lasso({{200, 100}, {440, 100}, {440, 380}, {200, 380}}, true);
  EXPECT_EQ(frozen(), 0u);
}

// The lasso works on the current object only, with the object's own vertices.
TEST_F(MaskSession, TheCurrentObjectOnly) {
  editor->ButAddClick();
  editor->addObjectButtonClick(0); // a geosphere follows the pointer...
  editor->PanelCentroMouseDown(MouseButton::Left, 320, 240);
  editor->PanelCentroMouseUp(MouseButton::Left, 320, 240);
  draw();
  editor->PanelCentroMouseDown(MouseButton::Left, 320, 240); // ...and is put down
  editor->PanelCentroMouseUp(MouseButton::Left, 320, 240);
  draw();
  ASSERT_EQ(editor->scene.CurrentObject, 1);
  ASSERT_FALSE(editor->placing());
  editor->ComboPositionChange(0);
  editor->BuildScreenGrid();
  draw();
  lasso({{0, 0}, {640, 0}, {640, 480}, {0, 480}});
  EXPECT_EQ(frozen(), static_cast<size_t>(mesh().VertexCount));
  const auto& first = editor->scene.objects[0].VertexState;
  EXPECT_EQ(std::count(first.begin(), first.end(), kVertexFrozen), 0);
}
#endif
