/*
 * Checks that stepping a subdivided mesh down restores the face list of the level below, for
 * triangles and quads, and that refused calls leave faces and level as they were.
 * SpeedUnsubdivideClick relies on the levels counted by earlier subdivisions, while
 * RebuildSubdivision1Click works from the layout of the face list, so it also handles a mesh read
 * back from text at level 0. Both change the scene's current mesh in place, which is why the tests
 * copy faces and counts before calling them. The last test covers dropping vertices that no face
 * uses.
 */
#include <gtest/gtest.h>

#include "io/model_writer.h"
#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"
#include "topology/subdivide.h"
#include "topology/unsubdivide.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A failed read is recorded but does not stop the test, because gtest's ASSERT macros need a
// function returning void. The caller then goes on with whatever scene was read.
Scene readScene(const std::string& text, ReadMode mode = ReadMode::Met) {
  TextRead r = readText(text, mode);
  EXPECT_TRUE(r.result.ok);
  // A member of a local variable is not moved implicitly on return, so std::move is needed to
  // avoid asking for a copy.
  return std::move(r.scene);
}

// Octahedron with colours, closed.
Scene octahedron() {
  return readScene("v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
                   "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n"
                   "cor 1 0 0\ncor 0 1 0\ncor 0 0 1\ncor 1 1 0\ncor 0 1 1\ncor 1 0 1\n");
}

// Fixed answers for the rebuild's confirmation callback: true lets it go ahead, false is Cancel.
const auto yes = [](const Message&) { return true; };
const auto no = [](const Message&) { return false; };

} // namespace

TEST(Unsubdivide, ReturnsTheFaceListAndVertexCountWithStatesAndColours) {
  Scene scene = octahedron();
  TGeosphera& r = scene.current();
  const Tfaces faces = r.Faces;
  const TCores colours = r.Colors;
  SpeedSubdivideClick(scene, nullptr, {});
  SpeedSubdivideClick(scene, nullptr, {});
  ASSERT_EQ(r.Level, 2);
  // Entry i holds the vertex count of level i, so after two subdivisions the list is 6 followed by
  // the level-one count. Stepping down removes the last entry, which leaves {6}.
  const int32_t levelOneCount = static_cast<int32_t>(r.LevelVertexCounts[1]);
  // Freeze a coarse vertex and paint a dropped one at the fine level.
  r.VertexState[3] = kVertexFrozen;
  // The last index belongs to a vertex that the coarser levels lack, so this grey must be gone
  // after stepping down. Vertex 3 is one of the original six, so its frozen state must survive
  // both steps.
  r.Colors[r.VertexCount - 1] = {0.5f, 0.5f, 0.5f, 0.5f};
  const TGLCoord smoothed = r.Vertices[3];

  LevelResult result = SpeedUnsubdivideClick(scene, nullptr, {});
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.level, 1);
  EXPECT_EQ(r.VertexCount, levelOneCount);
  EXPECT_EQ(r.LevelVertexCounts, Tfaces{6});
  EXPECT_EQ(r.Vertices[3], smoothed); // coarse vertices keep their current positions
  EXPECT_EQ(r.VertexState[3], kVertexFrozen);
  EXPECT_EQ(checkConsistency(r), "");

  result = SpeedUnsubdivideClick(scene, nullptr, {});
  EXPECT_EQ(r.Level, 0);
  EXPECT_TRUE(r.LevelVertexCounts.empty());
  // Compared element by element, so the order of the faces and the starting corner of each must
  // come back too, not just the same set of triangles.
  EXPECT_EQ(r.Faces, faces);
  EXPECT_EQ(r.VertexCount, 6);
  EXPECT_EQ(r.Colors, colours);
  EXPECT_EQ(r.VertexState[3], kVertexFrozen);
  EXPECT_EQ(scene.CornerWidth, 5);
  EXPECT_EQ(checkConsistency(r), "");
}

TEST(Unsubdivide, RefusedAtLevelZeroAndWhileAnObjectIsPlaced) {
  Scene scene = octahedron();
  const Tfaces faces = scene.current().Faces;
  LevelResult result = SpeedUnsubdivideClick(scene, nullptr, {});
  EXPECT_EQ(result.messages, (std::vector<Message>{{MessageKind::Warning, kMsgLevelBelowLoad}}));
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(scene.current().Faces, faces);

  // At level 1 a step down would be allowed, so the refusal below can only come from
  // placingObject. Unlike the refusal at level 0, it gives no message.
  SpeedSubdivideClick(scene, nullptr, {});
  LevelOptions placing;
  placing.placingObject = true;
  result = SpeedUnsubdivideClick(scene, nullptr, placing);
  EXPECT_FALSE(result.changed);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(scene.current().Level, 1);
}

TEST(Unsubdivide, QuadMeshesStepDownThroughTheInverseOfTheQuadLayout) {
  Scene scene;
  ASSERT_TRUE(readModelIntoScene(scene, testdata("models/spot_quadrangulated.obj"), 2, 1.0f).ok);
  TGeosphera& r = scene.current();
  const Tfaces faces = r.Faces;
  const int32_t vertices = r.VertexCount;
  SpeedSubdivideClick(scene, nullptr, {});
  const LevelResult result = SpeedUnsubdivideClick(scene, nullptr, {});
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(r.FaceKind, kQuadMesh);
  // The order of faces and of corners within each quad must match, so undoing the triangle layout
  // on these faces would fail here.
  EXPECT_EQ(r.Faces, faces);
  EXPECT_EQ(r.VertexCount, vertices);
  EXPECT_EQ(checkConsistency(r), "");
}

TEST(Unsubdivide, RebuildOfASavedTwiceSubdividedMeshGivesTheLevelBelow) {
  Scene scene = octahedron();
  SpeedSubdivideClick(scene, nullptr, {});
  const Tfaces levelOne = scene.current().Faces;
  const int32_t levelOneCount = scene.current().VertexCount;
  SpeedSubdivideClick(scene, nullptr, {});
  const std::string saved = kerovan::modelText(scene, WriteMode::Met);

  Scene loaded = readScene(saved);
  TGeosphera& r = loaded.current();
  // The reloaded mesh starts at level 0 although it was subdivided twice before saving, so the
  // rebuild has only the face layout to go by.
  ASSERT_EQ(r.Level, 0);
  // Declared before the store so that it is destroyed after it; the directory must outlast the
  // store that uses it.
  TempDir dir;
  UndoStore store(dir.path());
  LevelResult result = RebuildSubdivision1Click(loaded, &store, {}, yes);
  EXPECT_TRUE(result.changed);
  EXPECT_TRUE(result.snapshotTaken);
  EXPECT_EQ(result.messages,
            (std::vector<Message>{{MessageKind::Information, kMsgRebuildSucceeded}}));
  EXPECT_EQ(result.level, 0);
  EXPECT_EQ(r.Faces, levelOne);
  EXPECT_EQ(r.VertexCount, levelOneCount);
  EXPECT_TRUE(r.LevelVertexCounts.empty());
  EXPECT_EQ(checkConsistency(r), "");
  // The rebuilt level is the new base: a further UnSubdivide is refused.
  result = SpeedUnsubdivideClick(loaded, &store, {});
  EXPECT_EQ(result.messages, (std::vector<Message>{{MessageKind::Warning, kMsgLevelBelowLoad}}));
}

TEST(Unsubdivide, RebuildRefusesFaceListsWithoutTheSubdivideLayout) {
  Scene subdivided = octahedron();
  SpeedSubdivideClick(subdivided, nullptr, {});
  Scene swapped = octahedron();
  SpeedSubdivideClick(swapped, nullptr, {});
  // Faces is a flat list with three indices per triangle, so swapping entries 1 and 2 reverses the
  // winding of the first triangle. The count stays a multiple of four, so only a check of the
  // corners can reject this mesh.
  std::swap(swapped.current().Faces[1], swapped.current().Faces[2]); // one child turned over

  struct Case {
    const char* name;
    Scene scene;
  };
  // The octahedron's eight faces pass the multiple-of-four test and must fail on layout, while the
  // second mesh has three faces and fails on the count alone.
  Case cases[] = {
      {"eight faces that were never split", octahedron()},
      {"face count not a multiple of four",
       readScene("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\n")},
      {"a child with other corners", std::move(swapped)},
  };
  for (Case& c : cases) {
    TGeosphera& r = c.scene.current();
    const Tfaces faces = r.Faces;
    const int32_t level = r.Level;
    const LevelResult result = RebuildSubdivision1Click(c.scene, nullptr, {}, yes);
    EXPECT_FALSE(result.changed) << c.name;
    EXPECT_EQ(result.messages, (std::vector<Message>{{MessageKind::Warning, kMsgRebuildFailed}}))
        << c.name;
    EXPECT_EQ(r.Faces, faces) << c.name;
    EXPECT_EQ(r.Level, level) << c.name;
  }
  // Answering Cancel changes nothing, even on a mesh that could be rebuilt.
  const Tfaces faces = subdivided.current().Faces;
  const LevelResult result = RebuildSubdivision1Click(subdivided, nullptr, {}, no);
  EXPECT_FALSE(result.changed);
  // Cancel is silent, whereas a layout that does not fit gives a warning.
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(subdivided.current().Faces, faces);
  EXPECT_EQ(subdivided.current().Level, 1);
}

TEST(Unsubdivide, RemoveVertexUnusedKeepsEveryArrayAligned) {
  // Vertices 1 and 3 are used by no face.
  Scene scene = readScene("v 0 0 0\nv 9 9 9\nv 1 0 0\nv 8 8 8\nv 0 1 0\nf 1 3 5\n"
                          "cor 0 0 0\ncor 1 1 1\ncor 0.2 0 0\ncor 1 1 1\ncor 0.4 0 0\n");
  TGeosphera& r = scene.current();
  // Each vertex gets values that reveal its old index. The states are 0, 1, 2, 0, 1, so keeping
  // vertices 0, 2 and 4 must leave 0, 2, 1, and the UVs must keep u = 0, 2, 4.
  for (int v = 0; v < 5; ++v)
    r.UV[v] = {float(v), 0}, r.VertexState[v] = static_cast<uint8_t>(v % 3);
  EXPECT_EQ(RemoveVertexUnused(r), 2);
  EXPECT_EQ(r.VertexCount, 3);
  EXPECT_EQ(r.Faces, (Tfaces{0, 1, 2}));
  EXPECT_EQ(r.Vertices[2], (TGLCoord{0, 1, 0}));
  EXPECT_EQ(r.Colors[1].r, 0.2f);
  EXPECT_EQ(r.UV, (Tuv{{0, 0}, {2, 0}, {4, 0}}));
  EXPECT_EQ(r.VertexState, (TSelect{0, 2, 1}));
  EXPECT_EQ(r.RestVertices, r.Vertices);
  EXPECT_EQ(r.StateSpare.size(), 4u);

  // Index 7 is beyond the three vertices left. Vertex 0 is now used by no face, so the unchanged
  // count shows that a bad index stops the whole removal instead of being skipped.
  r.Faces[0] = 7;
  std::vector<Message> messages;
  EXPECT_EQ(RemoveVertexUnused(r, &messages), 0);
  EXPECT_EQ(messages, (std::vector<Message>{{MessageKind::Warning, kMsgRemoveVertexUnused}}));
  EXPECT_EQ(r.VertexCount, 3);
}
