// The "Voxel Remesh" panel in the editor: the size it proposes, the operations on the scene, the
// busy guard and Cancel, and the Undo that puts back every record an operation changed or removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_session.h"
#include "io/snapshot.h"
#include "scene/scene.h"
#include "topology/voxel_remesh.h"
#include "voxel_shapes.h"

using namespace kerovan;
using namespace kerovan::test;

#ifdef KEROVAN_DATA_DIR
namespace {

struct VoxelFixture : EditorSession {
  // A second object: the start-up sphere moved by `dx`, with a picture of its own.
  void addMovedCopy(float dx) {
    TGeosphera copy = editor->scene.objects[0];
    copy.Name = "Copy";
    copy.Offset[0] += dx;
    editor->scene.objects.push_back(std::move(copy));
    editor->scene.ObjectCount = static_cast<int32_t>(editor->scene.objects.size());
    editor->TextureImage.push_back(editor->TextureImage[0]);
  }
  std::vector<uint64_t> fingerprints() const {
    std::vector<uint64_t> out;
    for (const TGeosphera& o : editor->scene.objects) out.push_back(snapshotFingerprint(o));
    return out;
  }
};

TEST_F(VoxelFixture, PanelProposesTheSizeOfTheCurrentTriangleCount) {
  editor->ButVoxelRemeshClick();
  EXPECT_TRUE(editor->voxel.Visible);
  const double area = meshArea(mesh());
  EXPECT_NEAR(voxelTriangleEstimate(area, editor->voxel.voxelSize), mesh().IndexCount / 3.0,
              0.02 * mesh().IndexCount / 3.0);
  EXPECT_NE(editor->voxel.LabVoxel.find("triangles"), std::string::npos);
  // The slider moves the size one way and the count the other.
  const float before = editor->voxel.voxelSize;
  editor->ScrollVoxelChange(editor->voxel.ScrollVoxel + 100);
  EXPECT_GT(editor->voxel.voxelSize, before);
  editor->ScrollVoxelChange(0);
  EXPECT_FLOAT_EQ(editor->voxel.voxelSize, editor->voxel.minSize);
}

TEST_F(VoxelFixture, RemeshRebuildsTheCurrentObjectAndUndoBringsItBack) {
  mesh().Level = 1;
  mesh().LevelVertexCounts.assign(1, uint32_t(mesh().VertexCount));
  mesh().VertexState[0] = kVertexFrozen;
  const TGeosphera before = mesh();
  editor->ButVoxelRemeshClick();
  editor->SpeedVoxelRemeshClick();
  const TGeosphera& after = mesh();
  EXPECT_EQ(checkConsistency(after), "");
  const MeshTopology topo = meshTopology(after);
  EXPECT_TRUE(topo.closed && topo.manifoldFans) << topo.problem;
  EXPECT_EQ(topo.genus, 0);
  EXPECT_EQ(after.Level, 0);
  EXPECT_TRUE(after.LevelVertexCounts.empty());
  EXPECT_EQ(std::count(after.VertexState.begin(), after.VertexState.end(), kVertexFree),
            after.VertexCount);
  EXPECT_EQ(after.Name, before.Name);
  EXPECT_EQ(after.ObjectColor, before.ObjectColor);
  EXPECT_EQ(after.TextureId, before.TextureId);
  EXPECT_EQ(editor->voxel.LabStatus, kMsgVoxelFrozenDropped);
  // UVs come from the object's mapping, not zeros.
  EXPECT_TRUE(std::any_of(after.UV.begin(), after.UV.end(),
                          [](const TGLUV& uv) { return uv.u != 0 || uv.v != 0; }));

  editor->UndoClick();
  EXPECT_EQ(snapshotFingerprint(mesh()), snapshotFingerprint(before));
  EXPECT_EQ(mesh().Level, 1);
  EXPECT_EQ(checkConsistency(mesh()), "");
}

// A stroke after the remesh is undone first; the next Undo brings the old mesh back.
TEST_F(VoxelFixture, StrokesAfterTheRemeshAreUndoneBeforeIt) {
  const uint64_t original = snapshotFingerprint(mesh());
  editor->ButVoxelRemeshClick();
  editor->SpeedVoxelRemeshClick();
  const TGeosphera remeshed = mesh();
  ASSERT_NE(snapshotFingerprint(remeshed), original);
  draw();
  editor->BuildScreenGrid();
  stroke({{300, 240}, {320, 240}, {340, 240}});
  ASSERT_FALSE(mesh().Vertices == remeshed.Vertices) << "the stroke changed nothing";
  editor->UndoClick();
  EXPECT_TRUE(mesh().Vertices == remeshed.Vertices);
  editor->UndoClick();
  EXPECT_EQ(snapshotFingerprint(mesh()), original);
}

TEST_F(VoxelFixture, MergeMeltsTheVisibleObjectsIntoObjectZeroAndUndoPutsThemBack) {
  addMovedCopy(1.0f); // overlapping the first
  addMovedCopy(5.0f);
  editor->scene.objects[2].Visible = 0; // hidden: stays out of it
  const std::vector<uint64_t> before = fingerprints();
  editor->ButVoxelRemeshClick();
  editor->SpeedVoxelMergeClick();
  ASSERT_EQ(editor->scene.objects.size(), 2u);
  EXPECT_EQ(editor->scene.objects[1].Name, "Copy");
  EXPECT_EQ(editor->scene.objects[1].Visible, 0);
  EXPECT_EQ(editor->TextureImage.size(), 2u);
  const MeshTopology topo = meshTopology(editor->scene.objects[0]);
  EXPECT_TRUE(topo.closed && topo.manifoldFans) << topo.problem;
  EXPECT_EQ(topo.components, 1);
  EXPECT_EQ(topo.genus, 0);

  editor->UndoClick();
  EXPECT_EQ(fingerprints(), before);
  EXPECT_EQ(editor->TextureImage.size(), 3u);
  EXPECT_EQ(editor->scene.ObjectCount, 3);
}

// Redo puts a merge back as it was, removed objects and pictures included, and Undo can take it
// back again.
TEST_F(VoxelFixture, RedoPutsTheMergeBackAndUndoTakesItBackAgain) {
  addMovedCopy(1.0f);
  addMovedCopy(5.0f);
  const std::vector<uint64_t> before = fingerprints();
  editor->ButVoxelRemeshClick();
  editor->SpeedVoxelMergeClick();
  const std::vector<uint64_t> merged = fingerprints();
  ASSERT_EQ(merged.size(), 1u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    editor->UndoClick();
    EXPECT_EQ(fingerprints(), before);
    EXPECT_EQ(editor->TextureImage.size(), 3u);
    editor->RedoClick();
    EXPECT_EQ(fingerprints(), merged);
    EXPECT_EQ(editor->TextureImage.size(), 1u);
    EXPECT_EQ(editor->scene.ObjectCount, 1);
    EXPECT_EQ(editor->scene.CurrentObject, 0);
    EXPECT_EQ(checkConsistency(mesh()), "");
  }
}

// Undo and Redo step through a remesh and the strokes around it in order; a new stroke after
// undoing the remesh ends its Redo. (Positions and faces are compared: undoing a stroke leaves its
// vertex states behind.)
TEST_F(VoxelFixture, RedoStepsThroughTheRemeshAndTheStrokesAfterIt) {
  auto shape = [this] { return std::pair{mesh().Vertices, mesh().Faces}; };
  const auto original = shape();
  editor->ButVoxelRemeshClick();
  editor->SpeedVoxelRemeshClick();
  const auto remeshed = shape();
  draw();
  editor->BuildScreenGrid();
  stroke({{300, 240}, {320, 240}, {340, 240}});
  const auto stroked = shape();
  ASSERT_NE(stroked, remeshed) << "the stroke changed nothing";
  editor->UndoClick();
  editor->UndoClick();
  EXPECT_EQ(shape(), original);
  editor->RedoClick();
  EXPECT_EQ(shape(), remeshed);
  EXPECT_EQ(checkConsistency(mesh()), "");
  editor->RedoClick();
  EXPECT_EQ(shape(), stroked);

  editor->UndoClick();
  editor->UndoClick();
  ASSERT_EQ(shape(), original);
  draw();
  editor->BuildScreenGrid();
  stroke({{300, 250}, {330, 250}});
  const auto other = shape();
  editor->RedoClick();
  EXPECT_EQ(shape(), other);
}

TEST_F(VoxelFixture, SubtractCarvesTheCurrentObjectOutOfObjectZero) {
  addMovedCopy(1.2f);
  editor->scene.CurrentObject = 1;
  const std::vector<uint64_t> before = fingerprints();
  const double volumeBefore = signedVolume(editor->scene.objects[0]);
  editor->ButVoxelRemeshClick();
  editor->SpeedVoxelSubtractClick();
  ASSERT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_EQ(editor->scene.CurrentObject, 0);
  EXPECT_LT(signedVolume(mesh()), 0.9 * volumeBefore);
  EXPECT_TRUE(meshTopology(mesh()).closed);
  editor->UndoClick();
  EXPECT_EQ(fingerprints(), before);
  EXPECT_EQ(editor->scene.CurrentObject, 1);
}

TEST_F(VoxelFixture, RefusalsLeaveTheSceneAsItWas) {
  const std::vector<uint64_t> before = fingerprints();
  editor->ButVoxelRemeshClick();
  struct Case {
    void (Editor::*command)(const std::function<void()>&);
    const char* message;
  } cases[] = {{&Editor::SpeedVoxelSubtractClick, kMsgVoxelSubtractSelf},
               {&Editor::SpeedVoxelMergeClick, kMsgVoxelMergeAlone}};
  for (const Case& c : cases) {
    dialogs.expect(ScriptedDialogs::Box{c.message});
    ((*editor).*c.command)({});
    EXPECT_EQ(fingerprints(), before);
  }
}

// Cancel in the middle leaves every record as it was, and no Undo step for it; while the work
// runs, a second operation and Undo are refused.
TEST_F(VoxelFixture, CancelMidwayLeavesTheSceneExactlyAsItWas) {
  addMovedCopy(1.0f);
  const std::vector<uint64_t> before = fingerprints();
  const int32_t counter = editor->scene.UndoCounter;
  editor->ButVoxelRemeshClick();
  editor->ScrollVoxelChange(200); // small voxels: many reports
  int pumps = 0;
  editor->SpeedVoxelMergeClick([&] {
    ++pumps;
    editor->SpeedVoxelRemeshClick(); // refused: busy
    editor->UndoClick();             // refused: busy
    if (pumps == 3) editor->SpeedVoxelCancelClick();
  });
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(fingerprints(), before);
  EXPECT_EQ(editor->scene.objects.size(), 2u);
  EXPECT_EQ(editor->scene.UndoCounter, counter);
  EXPECT_EQ(editor->voxel.LabStatus, kMsgVoxelCancelled);
  EXPECT_EQ(editor->voxel.progress, -1);
  EXPECT_FALSE(editor->busy());
}

} // namespace
#endif
