// "Dynamic Topology" in the real window: strokes remesh under the brush, the frame drawn from the
// pieces sent after each step and after the release is the frame of a fresh upload, and Undo and
// Redo bring back what was drawn before and after.
#include <QCheckBox>
#include <QSlider>

#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

TEST(DynamicTopologyWindow, StrokesRemeshDrawAsAFreshUploadAndUndo) {
  Window w;
  Editor& e = w.editor();
  e.panels.startPanelVisible = false;
  w.form->refreshControls();
  w.waitForFrames(2);
  auto* dynamic = w.form->findChild<QCheckBox*>("CheckDynamicTopology");
  auto* detail = w.form->findChild<QSlider*>("ScrollDetail");
  ASSERT_TRUE(dynamic && detail);
  EXPECT_FALSE(dynamic->isChecked()) << "off at start-up";
  EXPECT_EQ(detail->value(), 12);
  for (QCheckBox* box : w.form->findChildren<QCheckBox*>())
    if (box->text() == "Wireframe") box->click(); // the triangles show in the frame
  QTest::mouseClick(dynamic, Qt::LeftButton, {}, QPoint(4, dynamic->height() / 2));
  ASSERT_TRUE(e.brush.dynamicTopology);
  detail->setValue(3);
  EXPECT_EQ(e.brush.dynamicDetail, 3);
  w.form->brushGroup()->button(0)->click(); // "Add"

  const QPoint centre(w.viewport()->width() / 2 - 40, w.viewport()->height() / 2 - 20);
  const QPoint step(4, 2), end = centre + 8 * step;
  auto frameAt = [&](QPoint p) {
    w.move(p);
    w.waitForFrames(2);
    return w.frame();
  };
  const QImage before = frameAt(end);
  const int32_t triangles = e.scene.current().IndexCount / 3;
  w.stroke(centre, step);
  ASSERT_GT(e.scene.current().IndexCount / 3, triangles + 100) << "nothing was refined";
  const QImage after = frameAt(end);
  EXPECT_NE(after, before);
  // What the pieces built is what a fresh upload of the whole object draws.
  w.form->viewport()->objectBuffersChanged(e.scene.CurrentObject);
  EXPECT_EQ(frameAt(end), after);
  // A second stroke across the first one's refinement, then both back and forth.
  w.stroke(centre + QPoint(0, 30), QPoint(3, -4));
  const QImage second = frameAt(end);
  w.form->viewport()->objectBuffersChanged(e.scene.CurrentObject);
  EXPECT_EQ(frameAt(end), second);
  QTest::keyClick(w.viewport(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(frameAt(end), after);
  QTest::keyClick(w.viewport(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.scene.current().IndexCount / 3, triangles);
  EXPECT_EQ(frameAt(end), before);
  QTest::keyClick(w.viewport(), Qt::Key_Y, Qt::ControlModifier);
  QTest::keyClick(w.viewport(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(frameAt(end), second);
}
