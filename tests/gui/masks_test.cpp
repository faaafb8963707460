// The "Masks" panel in the maximised window: reached from the tool column and the Edit menu, whole
// on screen, and the lasso drawn with the real pointer events: its outline in the frame while it is
// dragged, the frozen vertices in magenta after it, Shift to unfreeze, undo from the menu.
#include <QToolButton>

#include "app/mask_panel.h"
#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

namespace {

size_t frozenCount(const TGeosphera& mesh) {
  return static_cast<size_t>(std::count(
      mesh.VertexState.begin(), mesh.VertexState.begin() + mesh.VertexCount, kVertexFrozen));
}

int pixelsLike(const QImage& frame, QRect area, bool (*like)(QRgb)) {
  int n = 0;
  area &= frame.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += like(frame.pixel(x, y));
  return n;
}

bool yellow(QRgb c) {
  return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80;
}
bool magenta(QRgb c) {
  return qRed(c) > 150 && qBlue(c) > 150 && qGreen(c) < 90;
}

// A closed outline around `centre`, dragged with the left button (and Shift when asked).
void dragLasso(Window& w, QPoint centre, int half, bool shift, QImage* during = nullptr) {
  const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
  const std::vector<QPoint> corners = {centre + QPoint(-half, -half), centre + QPoint(half, -half),
                                       centre + QPoint(half, half), centre + QPoint(-half, half)};
  w.move(corners[0]);
  QTest::mousePress(w.viewport(), Qt::LeftButton, mods, corners[0]);
  for (size_t k = 1; k <= corners.size(); ++k) {
    const QPoint from = corners[k - 1], to = corners[k % corners.size()];
    for (int s = 1; s <= 4; ++s) w.move(from + (to - from) * s / 4, Qt::LeftButton);
  }
  if (during) *during = w.frame();
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, mods, corners[0]);
  w.waitForFrames(2);
}

} // namespace

TEST(Masks, PanelAndLassoInTheWindow) {
  Window w;
  TFormMain& f = *w.form;
  Editor& e = w.editor();
  clickIn(f.startPanel(), "Cancel");
  clickIn(f.menuPanel(), "Masks");
  auto* panel = f.viewport()->findChild<MaskPanel*>("PanelMasks");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(panel->isVisible());
  EXPECT_TRUE(w.viewportRect().contains(panel->geometry()));
  // Every control is given at least the room its text needs.
  for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
  clickIn(panel, "Close");
  EXPECT_FALSE(panel->isVisible());
  menuItem(w, "Edit", "Masks");
  ASSERT_TRUE(panel->isVisible());

  auto* lasso = panel->findChild<QToolButton*>("SpeedLasso");
  ASSERT_TRUE(lasso);
  lasso->click();
  EXPECT_TRUE(lasso->isChecked());
  EXPECT_TRUE(e.mask.LassoMode);

  // Right of the middle of the sphere, clear of the panel.
  const QPoint centre(w.viewport()->width() / 2 + 120, w.viewport()->height() / 2);
  const QRect around(centre - QPoint(70, 70), centre + QPoint(70, 70));
  const QImage before = w.frame();
  QImage during;
  dragLasso(w, centre, 50, false, &during);
  EXPECT_GT(pixelsLike(during, around, yellow), 200) << "the outline is drawn while dragged";
  const size_t frozen = frozenCount(e.scene.current());
  EXPECT_GT(frozen, 20u);
  const QImage after = w.frame();
  EXPECT_EQ(pixelsLike(after, around, yellow), 0) << "the outline goes with the release";
  EXPECT_GT(pixelsLike(after, around, magenta), pixelsLike(before, around, magenta) + 20);

  // Grow by a ring from the panel, then back with Undo from the menu.
  clickIn(panel, "Grow");
  EXPECT_GT(frozenCount(e.scene.current()), frozen);
  menuItem(w, "Edit", "Undo");
  EXPECT_EQ(frozenCount(e.scene.current()), frozen);

  // Shift at the press unfreezes what the outline encloses.
  dragLasso(w, centre, 60, true);
  EXPECT_EQ(frozenCount(e.scene.current()), 0u);

  // Choosing a brush ends the lasso; its button comes up.
  f.brushGroup()->button(0)->click();
  EXPECT_FALSE(e.mask.LassoMode);
  EXPECT_FALSE(lasso->isChecked());
}
