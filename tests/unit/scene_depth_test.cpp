// The headless viewport keeps its depth between frames and redraws only the tiles moved
// triangles covered before or cover now. Every frame must read exactly as a whole draw of the
// same scene: strokes of every kind through the real editor, and moves that uncover what lay
// behind, turn faces away, or throw vertices far off the window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <string>

#include "editor/software_viewport.h"
#include "render/depth_buffer.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace kerovan::test {
namespace {

// The first pixel where the kept depth differs from a whole draw, or "".
std::string depthDifference(const SceneDepth& kept, const Scene& scene, const FrameMatrices& f) {
  DepthBuffer whole;
  whole.reset(f.width, f.height);
  whole.drawScene(scene, f);
  if (kept.depth().width() != whole.width() || kept.depth().height() != whole.height())
    return "size";
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x)
      if (kept.at(x, y) != whole.at(x, y)) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel %d,%d: %.9g kept, %.9g whole", x, y, kept.at(x, y),
                      whole.at(x, y));
        return text;
      }
  return {};
}

// A grid of quads in the plane z = `z`, facing the camera (which looks along -z in its frame).
TGeosphera sheet(int cells, float size, float z) {
  TextRead r = [&] {
    std::string text;
    for (int j = 0; j <= cells; ++j)
      for (int i = 0; i <= cells; ++i)
        text += "v " + std::to_string(size * (float(i) / cells - 0.5f)) + " " +
                std::to_string(size * (float(j) / cells - 0.5f)) + " " + std::to_string(z) + "\n";
    for (int j = 0; j < cells; ++j)
      for (int i = 0; i < cells; ++i) {
        const int a = j * (cells + 1) + i + 1, b = a + 1, c = a + cells + 1, d = c + 1;
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\n";
        text += "f " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + "\n";
      }
    return readText(text);
  }();
  EXPECT_TRUE(r.result.ok);
  return r.scene.objects.at(0);
}

struct SceneDepthFixture : ::testing::Test {
  Scene scene;
  SceneDepth kept;
  FrameMatrices frame;

  void SetUp() override {
    // Looking down -z at the sheets, the front one inside the window, the back one past it.
    TViewCamera camera;
    camera.Yaw = 0;
    camera.Zoom = 10;
    frame = cameraFrame(camera, 200, 150);
  }
  void frontFacing() {
    // Decide once which winding faces the camera, so both sheets are drawn.
    for (TGeosphera& o : scene.objects) {
      DepthBuffer probe;
      probe.reset(frame.width, frame.height);
      probe.drawObject(o, frame);
      if (probe.at(frame.width / 2, frame.height / 2) == 1.0f)
        for (size_t t = 0; t + 2 < o.Faces.size(); t += 3)
          std::swap(o.Faces[t + 1], o.Faces[t + 2]);
    }
  }
  void move(int object, const std::vector<int32_t>& vertices, TGLCoord by) {
    TGeosphera& o = scene.objects[static_cast<size_t>(object)];
    for (int32_t v : vertices) {
      o.Vertices[v].x += by.x, o.Vertices[v].y += by.y, o.Vertices[v].z += by.z;
    }
    kept.verticesMoved(object, vertices);
  }
};

TEST_F(SceneDepthFixture, MovesRedrawOnlyTilesAndReadAsAWholeDraw) {
  // Object 0 a coarse sheet in front, object 1 a fine one behind it, the scene's depth ranges
  // overlapping on screen.
  scene.objects = {sheet(6, 6, 2), sheet(40, 8, -2)};
  frontFacing();
  kept.draw(scene, frame);
  ASSERT_EQ(kept.wholeDraws(), 1);
  ASSERT_EQ(depthDifference(kept, scene, frame), "");

  const TGeosphera& front = scene.objects[0];
  std::vector<int32_t> all(front.Vertices.size());
  std::iota(all.begin(), all.end(), 0);
  const struct Case {
    const char* name;
    int object;
    std::vector<int32_t> vertices;
    TGLCoord by;
  } cases[] = {
      {"one front vertex pulled toward the camera", 0, {24}, {0, 0, 1.5f}},
      {"the same vertex pushed behind the back sheet", 0, {24}, {0, 0, -6}},
      {"the front sheet slid sideways: what it hid shows", 0, all, {1.3f, 0.4f, 0}},
      {"back vertices pushed through the front sheet", 1, {820, 821, 861, 862}, {0, 0, 5}},
      {"a corner thrown far off the window", 0, {0}, {-400, -300, 0}},
      {"a row folded over: faces turn away", 0, {7, 8, 9, 10, 11, 12, 13}, {0, 3, 0}},
      {"moved and moved back within one frame, listed twice", 1, {400, 400}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int tiled = kept.tiledDraws();
    move(c.object, c.vertices, c.by);
    kept.draw(scene, frame);
    EXPECT_EQ(kept.tiledDraws(), tiled + 1);
    EXPECT_EQ(depthDifference(kept, scene, frame), "");
  }
  // A frame with nothing moved draws nothing; a hidden object, a turn of the view or a resize
  // draw the whole window again.
  kept.draw(scene, frame);
  EXPECT_EQ(kept.wholeDraws(), 1);
  scene.objects[1].Visible = 0;
  kept.draw(scene, frame);
  EXPECT_EQ(kept.wholeDraws(), 2);
  EXPECT_EQ(depthDifference(kept, scene, frame), "");
  scene.objects[1].Visible = 1;
  TViewCamera turned;
  turned.Zoom = 5;
  frame = cameraFrame(turned, 190, 150);
  kept.draw(scene, frame);
  EXPECT_EQ(kept.wholeDraws(), 3); // visibility back and the new view: one draw
  EXPECT_EQ(depthDifference(kept, scene, frame), "");
  move(0, {3}, {0.2f, 0, 0.4f});
  kept.draw(scene, frame);
  EXPECT_EQ(depthDifference(kept, scene, frame), "");
}

// Remeshing steps, one after another on the same two sheets, each told to the depth as the editor
// tells it: faces rewritten, appended or made degenerate, vertices appended or removed, counts
// shrunk, the arrays reallocated. Each frame must read as a whole draw, and a later move of a
// vertex must redraw the faces it has now (its corner row kept up to date).
TEST_F(SceneDepthFixture, RemeshingStepsRedrawOnlyTilesAndReadAsAWholeDraw) {
  scene.objects = {sheet(6, 6, 2), sheet(40, 8, -2)};
  frontFacing();
  kept.draw(scene, frame);
  ASSERT_EQ(depthDifference(kept, scene, frame), "");
  // The front sheet's vertex (i, j) is 7 j + i, its quad (i, j) the faces 2 (6 j + i) and the next.
  const auto quad = [](int i, int j, int cells) { return 2 * (cells * j + i); };
  TGeosphera& front = scene.objects[0];
  const std::vector<uint32_t> tentBase(front.Faces.begin() + 3 * quad(2, 2, 6),
                                       front.Faces.begin() + 3 * quad(2, 2, 6) + 3);
  const auto degenerate = [](TGeosphera& o, int32_t t, uint32_t v) {
    o.Faces[3 * t] = o.Faces[3 * t + 1] = o.Faces[3 * t + 2] = v;
  };
  const auto appendVertex = [](TGeosphera& o, TGLCoord p) {
    o.Vertices.push_back(p);
    o.Normals.push_back({0, 0, 1});
    return o.VertexCount++;
  };
  const int32_t tip = 49; // the vertex the tent appends (and the one appended again later)
  using Lists = std::vector<int32_t>;
  const struct Edit {
    const char* name;
    int object;
    // Changes the scene and lists what it changed.
    std::function<void(Scene&, Lists& vertices, Lists& faces)> apply;
    bool whole = false; // the draw falls back to a whole one
    Lists thenMoved{};  // front vertices moved afterwards, in a frame of their own
    TGLCoord by{};
  } edits[] = {
      {"faces made degenerate: a hole shows the back sheet", 0,
       [&](Scene& s, Lists&, Lists& faces) {
         for (int32_t t : {quad(2, 2, 6), quad(2, 2, 6) + 1, quad(3, 2, 6), quad(3, 2, 6) + 1}) {
           degenerate(s.objects[0], t, s.objects[0].Faces[3 * t]);
           faces.push_back(t);
         }
       }},
      {"a vertex removed: its faces degenerate on another, its position not a number",
       0,
       [&](Scene& s, Lists& vertices, Lists& faces) {
         TGeosphera& o = s.objects[0];
         for (int32_t t = 0; t < o.IndexCount / 3; ++t)
           if (o.Faces[3 * t] == 40 || o.Faces[3 * t + 1] == 40 || o.Faces[3 * t + 2] == 40) {
             degenerate(o, t, 0);
             faces.push_back(t);
           }
         o.Vertices[40] = {NAN, NAN, NAN};
         vertices.push_back(40);
       },
       false,
       {0},
       {0.3f, 0.3f, 0.5f}},
      {"a vertex and faces appended, the arrays reallocated: a tent over the hole (what is "
       "past the old counts needs no listing)",
       0,
       [&](Scene& s, Lists&, Lists&) {
         TGeosphera& o = s.objects[0];
         TGLCoord c{};
         for (uint32_t v : tentBase)
           c.x += o.Vertices[v].x / 3, c.y += o.Vertices[v].y / 3, c.z += o.Vertices[v].z / 3;
         c.z += 1;
         EXPECT_EQ(appendVertex(o, c), tip);
         for (int k = 0; k < 3; ++k) {
           o.Faces.insert(o.Faces.end(), {tentBase[k], tentBase[(k + 1) % 3], uint32_t(tip)});
           o.IndexCount += 3;
         }
         o.Faces = Tfaces(o.Faces); // new storage, as growing arrays get
         o.Vertices = Tvertices(o.Vertices);
       },
       false,
       {tip},
       {1.5f, 0.8f, 0}},
      {"a face rewritten onto the appended vertex",
       0,
       [&](Scene& s, Lists&, Lists& faces) {
         s.objects[0].Faces[3 * quad(5, 0, 6)] = tip;
         faces.push_back(quad(5, 0, 6));
       },
       false,
       {tip},
       {-2.5f, 0.5f, 0.5f}},
      {"counts shrunk: the tent and its vertex dropped, one face still naming it",
       0,
       [&](Scene& s, Lists&, Lists&) {
         TGeosphera& o = s.objects[0];
         o.IndexCount -= 9, o.Faces.resize(static_cast<size_t>(o.IndexCount));
         o.VertexCount -= 1, o.Vertices.resize(static_cast<size_t>(o.VertexCount));
       },
       false,
       {static_cast<int32_t>(tentBase[1])},
       {0, 0, 1}},
      {"a vertex appended where the dropped one was brings that face back: whole", 0,
       [&](Scene& s, Lists& vertices, Lists&) {
         vertices.push_back(appendVertex(s.objects[0], {-2, -2, 2.5f}));
       },
       true},
      {"the back sheet's faces behind the hole rewritten", 1,
       [&](Scene& s, Lists&, Lists& faces) {
         TGeosphera& o = s.objects[1];
         for (int j = 15; j < 20; ++j)
           for (int i = 15; i < 25; i += 2) {
             const int32_t t = quad(i, j, 40);
             if (i % 4 == 1)
               degenerate(o, t, o.Faces[3 * t]);
             else
               o.Faces[3 * t + 2] = o.Faces[3 * quad(i + 1, j + 2, 40) + 2];
             faces.push_back(t);
           }
       }},
      {"numbers past both counts listed: nothing to draw", 0,
       [&](Scene&, Lists& vertices, Lists& faces) {
         vertices = {-1, 1000};
         faces = {-3, 5000};
       }},
      // Enough rows at once that the corner table is built afresh rather than patched.
      {"a fan from the sheet's border to a new vertex: many corner rows at once",
       0,
       [&](Scene& s, Lists& vertices, Lists& faces) {
         TGeosphera& o = s.objects[0];
         const auto border = [](uint32_t u, uint32_t w) {
           const int iu = int(u) % 7, ju = int(u) / 7, iw = int(w) % 7, jw = int(w) / 7;
           return u < 49 && w < 49 &&
                  ((ju == jw && (ju == 0 || ju == 6)) || (iu == iw && (iu == 0 || iu == 6)));
         };
         const uint32_t hub = static_cast<uint32_t>(appendVertex(o, {0.3f, 0.2f, 3.5f}));
         std::vector<uint32_t> fan;
         for (int32_t t = 0; t < o.IndexCount / 3; ++t)
           for (int c = 0; c < 3; ++c) {
             // A border edge in its face's direction: the fan face keeps that face's winding.
             const uint32_t u = o.Faces[3 * t + c], w = o.Faces[3 * t + (c + 1) % 3];
             if (u != w && border(u, w)) fan.insert(fan.end(), {u, w, hub});
           }
         EXPECT_EQ(fan.size(), 3u * 21); // three border faces were made degenerate or rewritten
         for (size_t j = 0; j < fan.size(); j += 3) faces.push_back(o.IndexCount / 3 + int(j / 3));
         o.Faces.insert(o.Faces.end(), fan.begin(), fan.end());
         o.IndexCount += static_cast<int32_t>(fan.size());
         vertices.push_back(static_cast<int32_t>(hub));
       },
       false,
       {50}, // the hub
       {1.2f, -0.7f, 0}},
      {"more than half the faces rewritten: whole", 0,
       [&](Scene& s, Lists&, Lists& faces) {
         TGeosphera& o = s.objects[0];
         for (int32_t t = 0; t < o.IndexCount / 3; ++t) {
           std::swap(o.Faces[3 * t + 1], o.Faces[3 * t + 2]); // every face turned away
           faces.push_back(t);
         }
       },
       true},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const int whole = kept.wholeDraws(), tiled = kept.tiledDraws();
    Lists vertices, faces;
    e.apply(scene, vertices, faces);
    kept.meshChanged(e.object, vertices, faces);
    kept.draw(scene, frame);
    EXPECT_EQ(kept.wholeDraws(), whole + (e.whole ? 1 : 0));
    EXPECT_EQ(kept.tiledDraws(), tiled + (e.whole ? 0 : 1));
    EXPECT_EQ(depthDifference(kept, scene, frame), "");
    if (e.thenMoved.empty()) continue;
    move(0, e.thenMoved, e.by);
    kept.draw(scene, frame);
    EXPECT_EQ(kept.wholeDraws(), whole + (e.whole ? 1 : 0));
    EXPECT_EQ(depthDifference(kept, scene, frame), "") << "after the move";
  }
  // A change to an object the depth does not know makes the next draw whole.
  const int whole = kept.wholeDraws();
  kept.meshChanged(2, {}, {});
  kept.draw(scene, frame);
  EXPECT_EQ(depthDifference(kept, scene, frame), "");
  EXPECT_EQ(kept.wholeDraws(), whole + 1);
}

#ifdef KEROVAN_DATA_DIR
// The editor on the start-up sphere driving the headless viewport: after every event of every
// stroke (each brush, mirrored and radial, Undo and Redo between them) the depth the editor picks
// from is the whole draw's, so the viewport is told of every vertex a stroke moves.
// The editor on the start-up sphere, close up, drawn headless; draw() tells how the depth the
// editor picks from differs from a whole draw of the scene (empty when it does not).
struct HeadlessViewportFixture : ::testing::Test {
  ScriptedDialogs dialogs;
  HeadlessViewport viewport{320, 240};
  std::unique_ptr<Editor> editor;
  void SetUp() override {
    auto scratch = SessionFolder::create();
    ASSERT_TRUE(scratch);
    editor = std::make_unique<Editor>(KEROVAN_DATA_DIR, std::move(*scratch), dialogs);
    editor->attachViewport(&viewport);
    editor->startUp();
    editor->camera.Zoom = 12;
    ASSERT_EQ(draw(), "");
    editor->BuildScreenGrid();
  }
  std::string draw() {
    viewport.draw(*editor);
    return depthDifference(viewport.depth(), editor->scene,
                           cameraFrame(editor->camera, viewport.width(), viewport.height()));
  }
};

TEST_F(HeadlessViewportFixture, EveryFrameOfEveryStrokeReadsAsAWholeDraw) {
  Editor& editor = *this->editor;

  using Path = std::vector<std::pair<int, int>>;
  const struct Case {
    const char* name;
    int item, radius, radial;
    bool mirrored;
    Path path;
  } cases[] = {
      {"Add", 0, 60, 1, true, {{150, 110}, {160, 115}, {170, 120}}},
      {"Grab far, no mirror", 2, 150, 1, false, {{165, 120}, {200, 90}, {250, 40}, {300, 10}}},
      {"Pinch", 3, 80, 1, true, {{150, 130}, {153, 133}}},
      {"Inflate, large, radial", 8, 500, 4, true, {{160, 120}, {161, 121}}},
      {"Flatten", 10, 100, 1, false, {{140, 110}, {155, 125}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.RadioModelClick(c.item);
    editor.ScrollRadiusChange(c.radius);
    editor.RadialChange(c.radial);
    editor.brush.symmetry = c.mirrored;
    const auto before = editor.scene.current().Vertices;
    editor.PanelCentroMouseMove(c.path.front().first, c.path.front().second);
    EXPECT_EQ(draw(), "");
    editor.PanelCentroMouseDown(MouseButton::Left, c.path.front().first, c.path.front().second);
    for (auto [x, y] : c.path) {
      editor.PanelCentroMouseMove(x, y);
      EXPECT_EQ(draw(), "");
    }
    editor.PanelCentroMouseUp(MouseButton::Left, c.path.back().first, c.path.back().second);
    EXPECT_EQ(draw(), "");
    EXPECT_NE(editor.scene.current().Vertices, before);
  }
  EXPECT_GT(viewport.depth().tiledDraws(), 10);
  editor.UndoClick();
  EXPECT_EQ(draw(), "");
  editor.UndoClick();
  EXPECT_EQ(draw(), "");
  editor.RedoClick();
  EXPECT_EQ(draw(), "");
}

// Dynamic topology through the editor: every remeshing step is told to the depth as rewritten
// and appended faces and vertices, drawn by tiles, and every frame reads as a whole draw; the
// release, which compacts the arrays in place, is drawn by tiles too; Undo and Redo draw whole.
TEST_F(HeadlessViewportFixture, EveryFrameOfADynamicTopologyStrokeReadsAsAWholeDraw) {
  Editor& editor = *this->editor;

  using Path = std::vector<std::pair<int, int>>;
  const struct Case {
    const char* name;
    int item, radius, detail, coarseAfter; // coarseAfter: steps before the detail turns coarse
    bool mirrored;
    Path path;
  } cases[] = {
      {"Add, fine, mirrored", 0, 20, 4, -1, true, {{150, 110}, {158, 114}, {166, 118}, {174, 122}}},
      {"Inflate, one side", 8, 25, 5, -1, false, {{170, 130}, {176, 126}, {182, 122}}},
      {"Flatten, refined then coarsened in place",
       10,
       20,
       4,
       2,
       false,
       {{140, 120}, {143, 120}, {146, 121}, {149, 121}, {152, 122}}},
      // Once the place is refined the later steps mostly move vertices, through the corner
      // rows the remeshing steps left.
      {"Add, back and forth over one place",
       0,
       20,
       4,
       -1,
       false,
       {{155, 128}, {165, 128}, {155, 128}, {165, 128}, {155, 128}, {165, 128}, {155, 128}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.RadioModelClick(c.item);
    editor.ScrollRadiusChange(c.radius);
    editor.brush.symmetry = c.mirrored;
    editor.ScrollDetailChange(c.detail);
    editor.CheckDynamicTopologyClick(true);
    const int32_t count = editor.scene.current().VertexCount;
    editor.PanelCentroMouseMove(c.path.front().first, c.path.front().second);
    EXPECT_EQ(draw(), "");
    editor.PanelCentroMouseDown(MouseButton::Left, c.path.front().first, c.path.front().second);
    const int whole = viewport.depth().wholeDraws(), tiled = viewport.depth().tiledDraws();
    int step = 0;
    for (auto [x, y] : c.path) {
      if (step++ == c.coarseAfter) editor.ScrollDetailChange(30);
      editor.PanelCentroMouseMove(x, y);
      ASSERT_EQ(draw(), "") << "step " << step;
    }
    EXPECT_NE(editor.scene.current().VertexCount, count) << "the stroke remeshed";
    EXPECT_EQ(viewport.depth().wholeDraws(), whole) << "every step drawn by tiles";
    EXPECT_EQ(viewport.depth().tiledDraws(), tiled + static_cast<int>(c.path.size()));
    editor.PanelCentroMouseUp(MouseButton::Left, c.path.back().first, c.path.back().second);
    EXPECT_EQ(draw(), "");
    EXPECT_EQ(viewport.depth().wholeDraws(), whole) << "the release drawn by tiles";
  }
  editor.UndoClick();
  EXPECT_EQ(draw(), "");
  editor.RedoClick();
  EXPECT_EQ(draw(), "");
}
#endif

} // namespace
} // namespace kerovan::test
