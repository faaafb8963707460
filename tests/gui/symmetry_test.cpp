// The mirror-plane boxes of the tool column and the "Radial:" and "Lazy Stroke:" boxes of the
// Configuration panel, in the real window.
#include <QCheckBox>
#include <QSpinBox>

#include "gui_support.h"
#include "scene/geometry.h"

using namespace kerovan;
using namespace kerovan::gui;

namespace {

// How many vertices moved, and how many of those lie on the far side of the plane z = 0 from
// the first point the stroke hit.
struct Moves {
  size_t moved = 0, farSide = 0;
};
Moves movesSince(const Tvertices& before, const Tvertices& after, float hitZ) {
  Moves m;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++m.moved;
    m.farSide += (before[i].z > 0) != (hitZ > 0);
  }
  return m;
}

} // namespace

TEST(SymmetryControls, BoxesAndSpinsDriveTheStroke) {
  Window w;
  Editor& e = w.editor();
  e.panels.startPanelVisible = false;
  w.form->refreshControls();
  w.waitForFrames(2);
  w.form->brushGroup()->button(0)->click(); // "Add"
  auto* boxZ = w.form->findChild<QCheckBox*>("CheckSymZ");
  auto* radial = w.form->findChild<QSpinBox*>("SpinRadial");
  auto* lazy = w.form->findChild<QSpinBox*>("SpinLazy");
  ASSERT_TRUE(boxZ && radial && lazy);
  for (const char* name : {"CheckSymX", "CheckSymY", "CheckSymZ"}) {
    auto* box = w.form->findChild<QCheckBox*>(name);
    ASSERT_TRUE(box) << name;
    EXPECT_TRUE(box->isVisible()) << name;
    EXPECT_FALSE(box->isChecked()) << name;
  }
  // "Radial:" and "Lazy Stroke:" are in the Configuration panel (Edit -> "Preferences").
  EXPECT_FALSE(radial->isVisible() || lazy->isVisible());
  menuItem(w, "Edit", "Preferences");
  w.settle();
  EXPECT_TRUE(radial->isVisible() && lazy->isVisible());
  EXPECT_EQ(radial->value(), 1);
  EXPECT_EQ(lazy->value(), 0);
  EXPECT_EQ(radial->maximum(), 32);
  EXPECT_EQ(lazy->maximum(), 100);
  EXPECT_FALSE(e.brush.extraSymmetry.active());

  // "Symmetry" off: a stroke stays on its own side of z = 0.
  auto* sym = [&] {
    for (QCheckBox* b : w.form->findChildren<QCheckBox*>())
      if (b->text() == "Symmetry") return b;
    return static_cast<QCheckBox*>(nullptr);
  }();
  ASSERT_TRUE(sym);
  sym->click();
  ASSERT_FALSE(e.brush.symmetry);
  const QPoint start(w.viewport()->width() / 2 - 60, w.viewport()->height() / 2 - 30);
  Tvertices before = e.scene.current().Vertices;
  w.stroke(start);
  const float hitZ = e.stroke.hit.HitPoint.z;
  Moves plain = movesSince(before, e.scene.current().Vertices, hitZ);
  ASSERT_GT(plain.moved, 4u);
  EXPECT_EQ(plain.farSide, 0u);
  e.UndoClick();

  // The "Z" box mirrors it onto the far side, as many vertices there as on the near side.
  QTest::mouseClick(boxZ, Qt::LeftButton, {}, QPoint(4, boxZ->height() / 2));
  ASSERT_TRUE(boxZ->isChecked());
  ASSERT_TRUE(e.brush.extraSymmetry.z);
  before = e.scene.current().Vertices;
  w.stroke(start);
  const Moves mirrored = movesSince(before, e.scene.current().Vertices, hitZ);
  EXPECT_GT(mirrored.farSide, 4u);
  EXPECT_EQ(2 * mirrored.farSide, mirrored.moved);
  e.UndoClick();

  // "Radial:" typed in: four copies about y.
  radial->setFocus();
  radial->selectAll();
  QTest::keyClicks(radial, "4");
  QTest::keyClick(radial, Qt::Key_Tab);
  EXPECT_EQ(e.brush.extraSymmetry.radial, 4);
  before = e.scene.current().Vertices;
  w.stroke(start);
  const Moves radialMoves = movesSince(before, e.scene.current().Vertices, hitZ);
  EXPECT_GE(radialMoves.moved, 3 * mirrored.moved);
  e.UndoClick();

  // "Lazy Stroke:" at 100 px: the eight short drags stay inside the string, nothing moves.
  lazy->setFocus();
  lazy->selectAll();
  QTest::keyClicks(lazy, "100");
  QTest::keyClick(lazy, Qt::Key_Tab);
  EXPECT_EQ(e.brush.lazyPixels, 100);
  before = e.scene.current().Vertices;
  w.stroke(start);
  EXPECT_TRUE(e.scene.current().Vertices == before);
}
