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

// While the stencil is shown its seven help lines stand at the top right, in two greys, in place
// of the view-position label, and its panel leaves them readable.
TEST(Stencil, HelpLinesShowWhileTheStencilIsShown) {
  Window w;
  buttonIn(w.form->startPanel(), "Cancel")->click();
  w.settle();
  const int width = w.viewport()->width();
  // Grey text pixels (r = g = b) of a level about `grey` in the rows of one line, right side.
  const auto greyInRow = [&](const QImage& frame, int baseline, int grey) {
    int n = 0;
    for (int y = baseline - 13; y <= baseline; ++y)
      for (int x = width - 178; x < width - 10; ++x) {
        const QRgb c = frame.pixel(x, y);
        n += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && std::abs(qRed(c) - grey) <= 6;
      }
    return n;
  };
  const QImage before = w.frame();
  buttonIn(w.form->menuPanel(), "Projection Edit")->click();
  w.settle();
  const QImage shown = w.frame();
  struct Line {
    int baseline, grey;
  };
  for (const Line line : {Line{20, 204}, Line{40, 128}, Line{60, 204}, Line{80, 128},
                          Line{100, 204}, Line{120, 128}, Line{160, 204}}) {
    EXPECT_GT(greyInRow(shown, line.baseline, line.grey), 15) << "line at " << line.baseline;
    EXPECT_EQ(greyInRow(before, line.baseline, line.grey), 0) << "line at " << line.baseline;
  }
  EXPECT_EQ(greyInRow(shown, 140, 204) + greyInRow(shown, 140, 128), 0) << "the gap";
  // The label in the middle of the top is gone.
  const auto label = [&](const QImage& frame) {
    int n = 0;
    for (int y = 5; y < 22; ++y)
      for (int x = width / 2 - 28; x < width / 2 + 80; ++x) n += grey(frame.pixel(x, y)) > 100;
    return n;
  };
  EXPECT_GT(label(before), 0) << "Front Position";
  EXPECT_EQ(label(shown), 0);
  FloatingPanel* panel = w.form->stampPanels()->stencilPanel();
  EXPECT_FALSE(panel->geometry().intersects(QRect(width - 180, 0, 180, 170)));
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
