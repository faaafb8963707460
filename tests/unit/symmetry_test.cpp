// Strokes repeated by the mirror planes x = 0, y = 0, z = 0 and radially about y, and the steady
// (lazy) stroke, through the editor on the start-up sphere (symmetric in all three planes).
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "editor/editor.h"
#include "editor_session.h"
#include "scene/geometry.h"
#include "sculpt/footprint.h"
#include "sculpt/stroke.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

TSymmetrySettings axes(bool x, bool y, bool z, int radial = 1) {
  TSymmetrySettings s;
  s.x = x, s.y = y, s.z = z, s.radial = radial;
  return s;
}

bool near(const TGLCoord& a, const TGLCoord& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
         std::fabs(a.z - b.z) <= tolerance;
}

float length(const TGLCoord& d) {
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

struct SymmetryFixture : EditorSession {
  void setSymmetry(bool mirrorZ, const TSymmetrySettings& s) {
    editor->CheckSymClick(mirrorZ);
    editor->CheckSymAxisClick(0, s.x);
    editor->CheckSymAxisClick(1, s.y);
    editor->CheckSymAxisClick(2, s.z);
    editor->RadialChange(s.radial);
  }
  // partner[i]: the vertex at map(vertex i) before any stroke.
  std::vector<int32_t> partners(const Tvertices& v, const TSymmetryMap& map) {
    std::vector<int32_t> partner(v.size(), -1);
    for (size_t i = 0; i < v.size(); ++i) {
      const TGLCoord image = map.apply(v[i]);
      for (size_t j = 0; j < v.size(); ++j)
        if (near(v[j], image, 1e-5f)) {
          partner[i] = static_cast<int32_t>(j);
          break;
        }
    }
    return partner;
  }
  size_t movedCount(const Tvertices& before) {
    size_t n = 0;
    for (size_t i = 0; i < before.size(); ++i) n += !(mesh().Vertices[i] == before[i]);
    return n;
  }
};

} // namespace

TEST(SymmetryMaps, DistinctMapsOfEachSetting) {
  struct Case {
    TSymmetrySettings settings;
    size_t maps;
  };
  const Case cases[] = {
      {axes(false, false, false), 1},
      {axes(true, false, false), 2},
      {axes(true, true, false), 4},
      {axes(true, true, true), 8},
      {axes(false, false, false, 5), 5},
      {axes(true, false, false, 3), 6},
      // A half turn about y is the x and z mirrors together.
      {axes(true, false, true, 2), 4},
      {axes(true, true, true, 32), 128},
      {axes(false, false, false, 99), 32},
      {axes(false, false, false, -4), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.settings.x << c.settings.y << c.settings.z << " radial "
                                    << c.settings.radial);
    const std::vector<TSymmetryMap> maps = symmetryMaps(c.settings);
    ASSERT_EQ(maps.size(), c.maps);
    EXPECT_TRUE(near(maps[0].apply({1, 2, 3}), {1, 2, 3}, 0)); // the identity first
    // Every map keeps lengths and the y axis in place (mirrors and turns about y only).
    const TGLCoord p{0.3f, -0.7f, 0.5f};
    for (const TSymmetryMap& m : maps) {
      EXPECT_NEAR(length(m.apply(p)), length(p), 1e-6f);
      EXPECT_NEAR(std::fabs(m.apply({0, 1, 0}).y), 1.0f, 1e-6f);
    }
  }
  // Radial copies are the turns by k * 360 / N degrees.
  const std::vector<TSymmetryMap> turns = symmetryMaps(axes(false, false, false, 4));
  EXPECT_TRUE(near(turns[1].apply({1, 0, 0}), {0, 0, -1}, 1e-7f));
  EXPECT_TRUE(near(turns[2].apply({1, 0, 0}), {-1, 0, 0}, 1e-7f));
}

// Each brush, each combination: after the stroke, the vertex at map(v) has moved to map(v's new
// position) for every map of the set, so the displacement field has the set's symmetry.
TEST_F(SymmetryFixture, DisplacementFieldHasTheSymmetryOfTheSet) {
  struct Case {
    bool mirrorZ;
    TSymmetrySettings settings;
  };
  const Case cases[] = {
      {true, TSymmetrySettings{}}, // the single mirror, for comparison
      {false, axes(true, false, false)},     {false, axes(false, true, false)},
      {false, axes(false, false, true)},     {false, axes(true, true, true)},
      {false, axes(false, false, false, 2)}, {true, axes(true, false, false)},
      {false, axes(false, true, false, 2)},
  };
  const Tvertices original = mesh().Vertices;
  // Not Smooth: it updates in place in ascending vertex order, so a vertex and its image see
  // their neighbours at different stages (so does the single mirror).
  for (const char* brushName : {"Add", "Inflate", "Pinch", "Crease", "Grab"}) {
    int item = -1;
    for (int i = 0; i < kBrushItemCount; ++i)
      if (std::string(kBrushItems[i].caption) == brushName) item = i;
    ASSERT_GE(item, 0);
    for (const Case& c : cases) {
      const TSymmetrySettings s = c.settings;
      SCOPED_TRACE(testing::Message() << brushName << " z-box " << c.mirrorZ << " " << s.x << s.y
                                      << s.z << " radial " << s.radial);
      TSymmetrySettings full = s;
      full.z = s.z || c.mirrorZ;
      const std::vector<TSymmetryMap> maps = symmetryMaps(full);
      setSymmetry(c.mirrorZ, s);
      editor->RadioModelClick(item);
      const Tvertices before = mesh().Vertices;
      ASSERT_TRUE(before == original);
      // Near the plane y = 0 (the copies in y meet there), off the planes x = 0 and z = 0.
      stroke({{270, 215}, {275, 220}, {280, 225}, {285, 228}});
      ASSERT_GE(movedCount(before), 2 * maps.size());
      const Tvertices& v = mesh().Vertices;
      // Grab moves the rest positions in place as it goes, vertex by vertex in ascending order,
      // so a vertex and its image differ by a little (so they do with the single mirror).
      const float tolerance = kBrushItems[item].mode == kBrushGrab ? 1e-3f : 1e-4f;
      float largest = 0;
      for (size_t i = 0; i < v.size(); ++i)
        largest = std::max(largest, length(subtract(v[i], before[i])));
      EXPECT_GT(largest, 10 * tolerance);
      for (size_t k = 1; k < maps.size(); ++k) {
        const std::vector<int32_t> partner = partners(before, maps[k]);
        ASSERT_EQ(std::count(partner.begin(), partner.end(), -1), 0);
        float worst = 0;
        for (size_t i = 0; i < v.size(); ++i) {
          const TGLCoord image = maps[k].apply(v[i]);
          const TGLCoord& p = v[static_cast<size_t>(partner[i])];
          const float e = std::max(
              {std::fabs(image.x - p.x), std::fabs(image.y - p.y), std::fabs(image.z - p.z)});
          worst = std::max(worst, e);
        }
        EXPECT_LT(worst, tolerance) << "map " << k;
      }
      // Undo takes the whole stroke back and redo brings it again. (The press step of Pinch
      // runs before the press snapshot, with or without symmetry, so undo stops after it.)
      if (kBrushItems[item].mode != kBrushPinch) {
        const Tvertices after = v;
        editor->UndoClick();
        EXPECT_TRUE(mesh().Vertices == before);
        editor->RedoClick();
        EXPECT_TRUE(mesh().Vertices == after);
      }
      SetUp(); // a fresh sphere for the next case
    }
  }
}

// A stroke across the plane z = 0 with the Z mirror: where the two footprints overlap, every
// vertex is kept by one copy only (the nearer hit point) and moves once, so nothing moves farther
// than one footprint alone moves it.
TEST_F(SymmetryFixture, OverlappingCopiesMoveEachVertexOnce) {
  const Tvertices before = mesh().Vertices;
  // The front view looks along x: the plane z = 0 is the upright line through the middle.
  const Path path{{316, 240}, {317, 240}};
  setSymmetry(false, TSymmetrySettings{});
  stroke(path);
  float single = 0;
  for (size_t i = 0; i < before.size(); ++i)
    single = std::max(single, length(subtract(mesh().Vertices[i], before[i])));
  ASSERT_GT(single, 0);
  editor->UndoClick();
  draw();
  editor->BuildScreenGrid();
  ASSERT_TRUE(mesh().Vertices == before);

  setSymmetry(false, axes(false, false, true));
  stroke(path);
  // Each vertex is with the copy whose hit point is nearest; only vertices on the plane z = 0,
  // equally near both, are with both.
  const std::vector<TSymmetryCopy>& copies = editor->stroke.copies;
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_FALSE(copies[0].footprint.FootprintList.empty());
  ASSERT_FALSE(copies[1].footprint.FootprintList.empty());
  std::set<int32_t> seen;
  size_t inBoth = 0;
  for (size_t k = 0; k < 2; ++k)
    for (const int32_t v : copies[k].footprint.FootprintList) {
      const TGLCoord& p = before[static_cast<size_t>(v)];
      if (!seen.insert(v).second) {
        EXPECT_EQ(p.z, 0) << "vertex " << v << " in both copies";
        ++inBoth;
      }
      EXPECT_LE(distance(p, copies[k].hit), distance(p, copies[1 - k].hit) + 1e-3f);
    }
  EXPECT_GT(inBoth, 0u);
  EXPECT_EQ(inBoth, editor->stroke.sharedVertices.size());
  float worst = 0;
  size_t moved = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const float d = length(subtract(mesh().Vertices[i], before[i]));
    worst = std::max(worst, d);
    moved += d > 0;
  }
  EXPECT_GT(moved, 0u);
  EXPECT_LE(worst, single * 1.0001f);
}

// With the extra controls off the stroke is the single-mirror stroke, byte for byte.
TEST_F(SymmetryFixture, ControlsTurnedBackOffGiveThePlainStroke) {
  const Tvertices before = mesh().Vertices;
  const Path path{{290, 230}, {296, 232}, {302, 234}};
  stroke(path);
  const Tvertices plain = mesh().Vertices;
  editor->UndoClick();
  draw();
  editor->BuildScreenGrid();
  setSymmetry(true, axes(true, true, true, 7));
  setSymmetry(true, TSymmetrySettings{});
  editor->LazyStrokeChange(30);
  editor->LazyStrokeChange(0);
  stroke(path);
  EXPECT_TRUE(mesh().Vertices == plain);
  EXPECT_TRUE(editor->stroke.copies.empty());
  EXPECT_NE(plain, before);
}

TEST(LazyString, ZigzagOfThreePixelsGivesAStraightPath) {
  // The pointer zigzags +-3 px about y = 0 while it moves right 4 px per event.
  for (const double string : {20.0, 40.0, 100.0}) {
    SCOPED_TRACE(string);
    TLazyString lazy;
    lazy.reset(0, 0);
    double worst = 0;
    int moves = 0;
    for (int i = 1; i <= 200; ++i) {
      if (!lazy.follow(4 * i, i % 2 ? 3 : -3, string)) continue;
      ++moves;
      worst = std::max(worst, std::fabs(lazy.y));
      // The brush trails the pointer at the string's length.
      EXPECT_NEAR(std::hypot(4 * i - lazy.x, (i % 2 ? 3 : -3) - lazy.y), string, 1e-9);
    }
    EXPECT_GT(moves, 150);
    EXPECT_LT(worst, 1.0);
  }
  // Within the slack the brush stays; the excess is what it moves, straight at the pointer.
  TLazyString lazy;
  lazy.reset(10, 10);
  EXPECT_FALSE(lazy.follow(22, 26, 20)); // exactly the string's length away
  EXPECT_EQ(lazy.x, 10);
  EXPECT_TRUE(lazy.follow(10, 40, 20));
  EXPECT_DOUBLE_EQ(lazy.x, 10);
  EXPECT_DOUBLE_EQ(lazy.y, 20);
  EXPECT_TRUE(lazy.follow(11, 20, 0)); // no string: the brush is the pointer
  EXPECT_DOUBLE_EQ(lazy.x, 11);
}

// Through the editor: the footprint centres of a steady stroke over a zigzag lie on a straight
// line (without the string they zigzag with the pointer), and moves within the string's length
// do not sculpt at all.
TEST_F(SymmetryFixture, LazyStrokeSteadiesTheFootprintCentre) {
  const Tvertices before = mesh().Vertices;
  struct Run {
    double spread = 0; // of the footprint centres' screen y
    int steps = 0;
  };
  auto zigzag = [&](int string) {
    editor->LazyStrokeChange(string);
    editor->PanelCentroMouseMove(250, 240);
    draw();
    editor->PanelCentroMouseDown(MouseButton::Left, 250, 240, false);
    Run run;
    double low = 1e9, high = -1e9;
    for (int i = 1; i <= 40; ++i) {
      const int x = 250 + 3 * i, y = 240 + (i % 2 ? 3 : -3);
      const int previous = editor->stroke.lastX;
      editor->PanelCentroMouseMove(x, y);
      draw();
      if (editor->stroke.lastX == previous) continue; // within the slack: no step
      ++run.steps;
      if (string > 0) {
        EXPECT_LT(editor->stroke.lastX, x - 15); // the brush trails the pointer
      }
      const double sy = editor->stroke.hit.HitScreen.sy;
      low = std::min(low, sy), high = std::max(high, sy);
    }
    editor->PanelCentroMouseUp(MouseButton::Left, 370, 240);
    draw();
    run.spread = high - low;
    EXPECT_GT(movedCount(before), 4u);
    editor->UndoClick();
    EXPECT_TRUE(mesh().Vertices == before);
    draw();
    editor->BuildScreenGrid();
    return run;
  };
  const Run plain = zigzag(0);
  EXPECT_EQ(plain.steps, 40);
  EXPECT_GE(plain.spread, 5.0);
  const Run steady = zigzag(20);
  EXPECT_GT(steady.steps, 30);
  EXPECT_LT(steady.spread, 1.0);

  // Within the string's length of the press nothing is sculpted.
  editor->LazyStrokeChange(20);
  editor->PanelCentroMouseMove(250, 240);
  draw();
  editor->PanelCentroMouseDown(MouseButton::Left, 250, 240, false);
  for (auto [x, y] : Path{{255, 243}, {260, 237}, {262, 243}, {250, 259}}) {
    editor->PanelCentroMouseMove(x, y);
    draw();
  }
  editor->PanelCentroMouseUp(MouseButton::Left, 250, 259);
  EXPECT_TRUE(mesh().Vertices == before);
}
#endif
