// The projection stencil and the stamp panels in the real window.
#include <QSlider>

#include "app/stamp_panels.h"
#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

TEST(Stencil, OverlayLiesOverItsRectangleAndGoesDuringAStroke) {
  Window w;
  Editor& e = w.editor();
  buttonIn(w.form->startPanel(), "Cancel")->click();
  w.settle();
  const QImage plain = w.frame();
  QPushButton* projection = buttonIn(w.form->menuPanel(), "Projection Edit");
  ASSERT_TRUE(projection);
  projection->click();
  FloatingPanel* panel = w.form->stampPanels()->stencilPanel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_TRUE(w.viewportRect().contains(panel->geometry()));
  ASSERT_TRUE(e.stencil.Shown);
  // Fully opaque, so that the picture itself (the white default texture) shows.
  panel->findChild<QSlider*>("TrackBarVisibility")->setValue(100);
  w.settle();
  const QImage shown = w.frame();
  const int h = shown.height();
  // The rectangle (420, 100)-(920, 600), origin bottom left: white inside; a column left of it
  // and a row above it as they were.
  const auto whiteInside = [h](const QImage& frame) {
    int white = 0;
    for (int y = h - 590; y < h - 110; y += 20)
      for (int x = 430; x < 910; x += 20) white += frame.pixel(x, y) == qRgb(255, 255, 255);
    return white;
  };
  EXPECT_EQ(whiteInside(shown), 24 * 24);
  EXPECT_LT(whiteInside(plain), 24 * 24 / 2);
  int changedOutside = 0;
  for (int y = h - 590; y < h - 110; y += 20)
    changedOutside += shown.pixel(400, y) != plain.pixel(400, y);
  for (int x = 430; x < 910; x += 20)
    changedOutside += shown.pixel(x, h - 620) != plain.pixel(x, h - 620);
  EXPECT_EQ(changedOutside, 0);

  // During a stroke the overlay leaves the screen, so the painted colours can be seen.
  const QPoint over(w.viewport()->width() / 2, w.viewport()->height() / 2);
  w.move(over);
  QTest::mousePress(w.viewport(), Qt::LeftButton, {}, over);
  w.move(over + QPoint(3, 2), Qt::LeftButton);
  const QImage during = w.frame();
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, over + QPoint(3, 2));
  EXPECT_LT(whiteInside(during), 24 * 24 / 2);

  buttonIn(panel, "Close")->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(e.stencil.Shown);
}

TEST(Stamp, ChoosingTheStampOpensItsPanelAndPresetsChooseThePicture) {
  Window w;
  Editor& e = w.editor();
  buttonIn(w.form->startPanel(), "Cancel")->click();
  w.form->brushGroup()->button(13)->click();
  FloatingPanel* panel = w.form->stampPanels()->stampPanel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_TRUE(w.viewportRect().contains(panel->geometry()));
  panel->findChild<QAbstractButton*>("BitStamp2")->click();
  EXPECT_EQ(std::filesystem::path(e.paint.ImagePath).filename(), "softx.bmp");
  EXPECT_GT(e.stamp.StampWidth, 0);
  buttonIn(panel, "Close")->click();
  EXPECT_FALSE(panel->isVisible());
}
