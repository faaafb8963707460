// Light, shadows, reflection and the image render from the window: the Configuration panel's
// buttons change the picture, "Image Render" fills the "Screen Image" panel, "All Save" writes the
// six maps.
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/screen_image_panel.h"
#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

namespace {

// Mean grey of the frame's middle, where the object is.
int middleGrey(const QImage& frame) {
  long sum = 0, n = 0;
  for (int y = frame.height() / 4; y < frame.height() * 3 / 4; y += 4)
    for (int x = frame.width() / 3; x < frame.width() * 2 / 3; x += 4, ++n)
      sum += grey(frame.pixel(x, y));
  return static_cast<int>(sum / std::max(n, 1L));
}

int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); y += 8)
    for (int x = 0; x < a.width(); x += 8) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

} // namespace

TEST(Lights, TheConfigurationButtonsChangeThePicture) {
  Window w;
  Editor& e = w.editor();
  clickIn(w.form->startPanel(), "Man Head");
  menuItem(w, "Edit", "Preferences");
  w.settle();
  QWidget* config = w.form->configPanel();
  const QImage plain = w.frame();

  clickIn(config, "Shadows");
  EXPECT_TRUE(e.light.shadows && e.light.worldFixed);
  w.settle();
  const QImage shadowed = w.frame();
  EXPECT_LT(middleGrey(shadowed), middleGrey(plain)) << "the head shades its own neck";
  clickIn(config, "Shadows");
  w.settle();
  EXPECT_EQ(differing(w.frame(), plain), 0) << "shadows off gives the picture back";

  clickIn(config, "Reflection");
  w.settle();
  EXPECT_GT(differing(w.frame(), plain), 100);
  clickIn(config, "Reflection");

  // The specular button names its next click; highlights off make the head duller.
  clickIn(config, "Off"); // the light's "Off" first: the light stays with the camera
  QPushButton* specular = config->findChild<QPushButton*>("SpeedSpecular");
  ASSERT_TRUE(specular);
  EXPECT_EQ(specular->text(), "Off");
  specular->click();
  EXPECT_EQ(specular->text(), "On");
  w.settle();
  EXPECT_LT(middleGrey(w.frame()), middleGrey(plain));
  specular->click();

  // A world light moved to the other side lights the other side (of a plain sphere, whose halves
  // differ only by the light).
  e.startMeshButtonClick(0);
  w.settle();
  clickIn(config, "On");
  auto* z = config->findChild<QSlider*>("TrackBarz");
  ASSERT_TRUE(z);
  z->setValue(20);
  w.settle();
  const QImage right = w.frame();
  z->setValue(-20);
  w.settle();
  const QImage left = w.frame();
  const auto sideGrey = [](const QImage& f, bool rightSide) {
    QImage half = f.copy(rightSide ? f.width() / 2 : 0, 0, f.width() / 2, f.height());
    return middleGrey(half);
  };
  EXPECT_GT(sideGrey(right, true) - sideGrey(right, false),
            sideGrey(left, true) - sideGrey(left, false) + 10);
}

TEST(ImageRender, SixThumbnailsAPreviewAndAllSave) {
  Window w;
  Editor& e = w.editor();
  clickIn(w.form->startPanel(), "Man Head");
  w.settle();
  const TCores colours = e.scene.current().Colors;
  menuItem(w, "Render", "Image Render");
  ScreenImagePanel* panel = w.form->screenImagePanel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_TRUE(w.viewportRect().contains(panel->geometry()));
  EXPECT_TRUE(e.render.CaptureDone);
  EXPECT_TRUE(std::equal(colours.begin(), colours.end(), e.scene.current().Colors.begin()));
  const CaptureRect rect = captureRect(w.viewport()->width(), w.viewport()->height());
  for (const TPicture& map : e.render.maps) {
    EXPECT_EQ(map.width, rect.width);
    EXPECT_EQ(map.height, rect.height);
  }
  // The mask is white where the head is and the background elsewhere; the shaded map is neither.
  const TPicture& mask = e.render.maps[kMapMask];
  const auto px = [](const TPicture& p, int x, int y) {
    return &p.rgba[4 * (static_cast<size_t>(y) * static_cast<size_t>(p.width) +
                        static_cast<size_t>(x))];
  };
  EXPECT_EQ(px(mask, mask.width / 2, mask.height / 2)[0], 255);
  EXPECT_LT(px(mask, 2, 2)[0], 60);
  // Over the head the shaded map is shaded: most of it neither white nor background.
  int shaded = 0, head = 0;
  for (int y = 0; y < mask.height; y += 4)
    for (int x = 0; x < mask.width; x += 4) {
      if (px(mask, x, y)[0] != 255) continue;
      ++head;
      const uint8_t grey = px(e.render.maps[kMapShaded], x, y)[0];
      shaded += grey > 60 && grey < 250;
    }
  EXPECT_GT(shaded, head / 2) << shaded << " of " << head;

  // The red outline of the captured area stays while the panel is open.
  w.settle();
  EXPECT_GT(redPixelsNear(w.frame(), QPoint(rect.x, w.viewport()->height() / 2), 3), 0);

  auto* depthThumb = panel->findChild<QToolButton*>(QString("Thumb%1").arg(int(kMapDepth)));
  ASSERT_TRUE(depthThumb);
  EXPECT_EQ(depthThumb->toolTip(), "Depth Map");
  depthThumb->click();
  EXPECT_EQ(e.render.SelectedMap.rgba, e.render.maps[kMapDepth].rgba);

  QTemporaryDir folder;
  w.dialogs.folder = folder.path().toStdString();
  w.dialogs.answers[kMsgAllImagesSaved] = Answer::Ok;
  clickIn(panel, "All Save");
  for (const char* name : kMapFiles)
    EXPECT_EQ(QFileInfo(folder.filePath(name)).size(), 54 + 4 * rect.width * rect.height) << name;

  clickIn(panel, "Close");
  EXPECT_FALSE(panel->isVisible());
  w.settle();
  EXPECT_EQ(redPixelsNear(w.frame(), QPoint(rect.x, w.viewport()->height() / 2), 3), 0);
}
