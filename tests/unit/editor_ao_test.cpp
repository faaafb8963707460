// The ambient-occlusion bake through the editor: the question, the darkening of every object, the
// level shared with the pen, and what "Cancel" leaves.
#ifdef KEROVAN_DATA_DIR
#include "editor_session.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// Runs the ambient-occlusion bake on real meshes and compares vertex colours copied beforehand
// with those left afterwards. Each test queues the reply to the question first, then calls the
// click handler, whose optional callback runs while the bake is in progress and can inspect the
// panel or cancel. One reply covers every object in the scene. Colours are copied by value, since
// the bake writes into the objects' own arrays.
struct AoFixture : EditorSession {
  void answer(Answer a) {
    dialogs.expect(ScriptedDialogs::Box{kMsgAmbientOcclusionQuestion, a, ButtonSet::YesAbort});
  }
  // Counts vertices whose red channel dropped, and checks on the way that no red value rose and no
  // alpha changed. The count alone would miss a bake that brightens some vertices while darkening
  // others.
  static int darkened(const TCores& before, const TCores& after) {
    int n = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_LE(after[i].r, before[i].r);
      EXPECT_EQ(after[i].a, before[i].a);
      n += after[i].r < before[i].r;
    }
    return n;
  }
};

} // namespace

TEST_F(AoFixture, AbortChangesNothingYesDarkensEveryObject) {
  // A head has hollows to darken (a sphere has none: every disc faces away from the others).
  editor->startMeshButtonClick(3);
  editor->addObjectButtonClick(1); // the upper jaw
  const TCores first = editor->scene.objects[0].Colors, second = editor->scene.objects[1].Colors;
  answer(Answer::Abort);
  editor->AmbientOcclusionClick();
  EXPECT_TRUE(std::equal(first.begin(), first.end(), editor->scene.objects[0].Colors.begin()));

  int64_t maximum = 0;
  answer(Answer::Yes);
  // The callback is the only place to see the panel open and the busy flag set, as both are down
  // again once the call returns. The progress maximum is copied out here for the check below.
  editor->AmbientOcclusionClick([&] {
    EXPECT_TRUE(editor->ao.panelVisible);
    EXPECT_TRUE(editor->busy());
    maximum = editor->ao.maximum;
  });
  EXPECT_FALSE(editor->ao.panelVisible);
  EXPECT_FALSE(editor->busy());
  // Progress counts one step per triangle and three per vertex, summed over all objects. A sphere
  // of 5120 triangles and 2562 vertices would add 5120 + 7686 = 12806.
  int64_t expected = 0;
  for (const TGeosphera& o : editor->scene.objects)
    expected += o.IndexCount / 3 + 3 * o.VertexCount;
  EXPECT_EQ(maximum, expected);
  EXPECT_GT(darkened(first, editor->scene.objects[0].Colors), 0);
  EXPECT_GT(darkened(second, editor->scene.objects[1].Colors), 0);
}

TEST_F(AoFixture, AConvexSphereKeepsItsColours) {
  const TCores before = mesh().Colors;
  answer(Answer::Yes);
  editor->AmbientOcclusionClick();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mesh().Colors.begin()));
}

TEST_F(AoFixture, LevelZeroKeepsTheColoursAndIsThePenDivisorToo) {
  // One handler sets both the bake level and the pen divisor, so moving this slider also changes
  // how pen pressure is scaled.
  editor->ScrollBarLevelAOChange(0);
  EXPECT_EQ(editor->tablet.PressureDivisor, 0);
  EXPECT_EQ(editor->ao.levelLabel, "0");
  const TCores before = mesh().Colors;
  answer(Answer::Yes);
  editor->AmbientOcclusionClick();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mesh().Colors.begin()));
}

TEST_F(AoFixture, CancelLeavesLaterPhasesAndObjectsAsTheyWere) {
  editor->addObjectButtonClick(0);
  const TCores first = editor->scene.objects[0].Colors, second = editor->scene.objects[1].Colors;
  answer(Answer::Yes);
  // "Cancel" while the first object's occlusion is being summed.
  editor->AmbientOcclusionClick([&] {
    if (editor->ao.label == "Calculating occlusion of each vertex...") editor->SpeedCancelAOClick();
  });
  EXPECT_TRUE(std::equal(first.begin(), first.end(), editor->scene.objects[0].Colors.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), editor->scene.objects[1].Colors.begin()));
  EXPECT_EQ(editor->scene.objects[0].Elements.size(),
            static_cast<size_t>(editor->scene.objects[0].VertexCount))
      << "the structure was built before the cancel";
  EXPECT_TRUE(editor->scene.objects[1].Elements.empty()) << "the second object never started";
}
#endif
