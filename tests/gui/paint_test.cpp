// Texture painting in the real window: the texture tools and the canvas driven with the pointer,
// the painted texture on the object in texture view, and the saved picture.
#include <QCheckBox>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <fstream>

#include "app/paint_panels.h"
#include "gui_support.h"
#include "io/image_bmp.h"

using namespace kerovan;
using namespace kerovan::gui;

namespace {

// Pixels of a clearly red hue within `radius` of `centre`.
int reddishNear(const QImage& image, QPoint centre, int radius) {
  int n = 0;
  for (int y = std::max(0, centre.y() - radius); y < std::min(image.height(), centre.y() + radius);
       ++y)
    for (int x = std::max(0, centre.x() - radius); x < std::min(image.width(), centre.x() + radius);
         ++x) {
      const QRgb c = image.pixel(x, y);
      n += qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60;
    }
  return n;
}

} // namespace

TEST(Paint, PaintOnTheCanvasSeeItOnTheObjectAndSaveIt) {
  Window w;
  Editor& e = w.editor();
  w.dialogs.answers[kMsgPaintDisabled] = Answer::Ok;
  buttonIn(w.form->startPanel(), "Cancel")->click();
  QPushButton* textureEdit = buttonIn(w.form->menuPanel(), "Texture Edit");
  ASSERT_TRUE(textureEdit);
  textureEdit->click();
  PaintPanels* panels = w.form->paintPanels();
  FloatingPanel* tools = panels->toolsPanel();
  ASSERT_TRUE(tools->isVisible());
  EXPECT_TRUE(w.viewportRect().contains(tools->geometry()));
  EXPECT_TRUE(e.paint.TexturePaintMode);

  // Red paint, a large brush.
  const QList<QSlider*> sliders = tools->findChildren<QSlider*>();
  ASSERT_GE(sliders.size(), 5);
  sliders[0]->setValue(255);
  sliders[1]->setValue(0);
  sliders[2]->setValue(0);
  sliders[4]->setValue(40);
  EXPECT_EQ(e.paint.TextureBrushSize, 40);

  buttonIn(tools, "Texture Viewer")->click();
  FloatingPanel* viewer = panels->texturePanel();
  ASSERT_TRUE(viewer->isVisible());
  EXPECT_TRUE(w.viewportRect().contains(viewer->geometry()));
  w.settle();

  // A drag across the middle of the canvas.
  QWidget* canvas = panels->canvas();
  const QPoint middle(canvas->width() / 2, canvas->height() / 2);
  QTest::mousePress(canvas, Qt::LeftButton, {}, middle - QPoint(30, 0));
  for (int k = -30; k <= 30; k += 5) {
    QMouseEvent move(QEvent::MouseMove, QPointF(middle + QPoint(k, 0)),
                     canvas->mapToGlobal(QPointF(middle + QPoint(k, 0))), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &move);
  }
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, middle + QPoint(30, 0));
  w.settle();
  const QImage shown = static_cast<QOpenGLWidget*>(canvas)->grabFramebuffer();
  EXPECT_GT(reddishNear(shown, middle, 10), 200) << "the canvas does not show the stroke";
  EXPECT_EQ(reddishNear(shown, QPoint(20, 20), 10), 0);

  // Texture view: the middle of the canvas is the middle of the sphere's front.
  for (QCheckBox* box : tools->findChildren<QCheckBox*>())
    if (box->text() == "Texture View") box->click();
  ASSERT_TRUE(e.paint.textureView);
  buttonIn(tools, "Texture Viewer")->click(); // out of the way of the object
  w.settle();
  const QImage frame = w.frame();
  const QPoint centre(w.viewport()->width() / 2, w.viewport()->height() / 2);
  EXPECT_GT(reddishNear(frame, centre, 40), 100) << "the object does not show the paint";

  // "Save Image" writes the texture; it reads back equal.
  QTemporaryDir dir;
  const std::string file = dir.filePath("painted.bmp").toStdString();
  w.dialogs.pictureSave = SaveChoice{file, 1};
  buttonIn(tools, "Texture Viewer")->click();
  w.settle();
  buttonIn(viewer, "Save Image")->click();
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Picture saved;
  std::string error;
  ASSERT_TRUE(decodeBmp(bytes, saved, error)) << error;
  ASSERT_EQ(saved.width, Editor::kTextureCanvasWidth);
  ASSERT_EQ(saved.height, Editor::kTextureCanvasHeight);
  const std::vector<uint8_t>& image = e.TextureImage[0];
  bool equal = true;
  for (int32_t y = 0; y < saved.height && equal; ++y)
    for (int32_t x = 0; x < saved.width && equal; ++x) {
      const size_t at = (static_cast<size_t>(saved.height - 1 - y) * saved.width + x) * 3;
      equal = std::equal(image.begin() + static_cast<long>(at),
                         image.begin() + static_cast<long>(at) + 3, saved.at(x, y));
    }
  EXPECT_TRUE(equal) << "the saved picture differs from the texture";

  buttonIn(tools, "Exit")->click();
  EXPECT_FALSE(tools->isVisible());
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_FALSE(e.paint.TexturePaintMode);
}

// A texture stroke on the object in the viewport lands on the canvas, and the open texture viewer
// shows every stamp as it lands, without waiting for another control to be used.
TEST(Paint, TheViewerShowsAStrokeMadeInTheViewport) {
  Window w;
  Editor& e = w.editor();
  w.dialogs.answers[kMsgPaintDisabled] = Answer::Ok;
  buttonIn(w.form->startPanel(), "Cancel")->click();
  buttonIn(w.form->menuPanel(), "Texture Edit")->click();
  PaintPanels* panels = w.form->paintPanels();
  FloatingPanel* tools = panels->toolsPanel();
  const QList<QSlider*> sliders = tools->findChildren<QSlider*>();
  ASSERT_GE(sliders.size(), 5);
  sliders[1]->setValue(0); // red paint, a large brush
  sliders[2]->setValue(0);
  sliders[4]->setValue(40);
  buttonIn(tools, "Texture Viewer")->click();
  ASSERT_TRUE(panels->texturePanel()->isVisible());
  w.settle();
  QWidget* canvas = panels->canvas();
  // Pixels where the screen differs from the editor's canvas (rows from the bottom there). The
  // screen, not the widget's framebuffer: grabbing that draws the canvas anew.
  const auto stale = [&] {
    const QPoint at = canvas->mapTo(w.form.get(), QPoint(0, 0));
    const QImage shown =
        QGuiApplication::primaryScreen()
            ->grabWindow(w.form->winId(), at.x(), at.y(), canvas->width(), canvas->height())
            .toImage();
    const std::vector<uint8_t>& rgb = e.canvas.pixels();
    const int cw = e.canvas.width(), ch = e.canvas.height();
    int differing = 0;
    for (int y = 0; y < ch; y += 3)
      for (int x = 0; x < cw; x += 3) {
        const uint8_t* p = &rgb[(static_cast<size_t>(ch - 1 - y) * cw + x) * 3];
        differing += shown.pixel(x, y) != qRgb(p[0], p[1], p[2]);
      }
    return differing;
  };
  ASSERT_EQ(stale(), 0);
  const uint64_t before = e.canvas.version();

  const QPoint centre(w.viewport()->width() / 2, w.viewport()->height() / 2 + 60);
  ASSERT_FALSE(panels->texturePanel()->geometry().contains(centre));
  w.move(centre);
  QTest::mousePress(w.viewport(), Qt::LeftButton, {}, centre);
  for (int k = 1; k <= 4; ++k) {
    w.move(centre + QPoint(4 * k, 0), Qt::LeftButton);
    ASSERT_GT(e.canvas.version(), before) << "the stroke did not reach the canvas";
    QTest::qWait(30);
    EXPECT_EQ(stale(), 0) << "stamp " << k << " is not shown";
  }
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, centre + QPoint(16, 0));
  QTest::qWait(30);
  EXPECT_EQ(stale(), 0);
}
