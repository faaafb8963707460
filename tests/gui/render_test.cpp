// Light, shadows, reflection and the image render from the window: the Configuration panel's
// buttons change the picture, "Image Render" fills the "Screen Image" panel, "All Save" writes the
// six maps.
#include <QAbstractItemView>
#include <QComboBox>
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

// "Matcap" beside the light: a preset and a picture of one's own, chosen as a user does (the
// list of choices, the button), shade the frame; "Off" gives the lit frame back.
TEST(Lights, TheMatcapChoiceShadesTheFrame) {
  Window w;
  Editor& e = w.editor();
  menuItem(w, "Edit", "Preferences");
  w.settle();
  QWidget* config = w.form->configPanel();
  auto* combo = config->findChild<QComboBox*>("ComboMatcap");
  ASSERT_TRUE(combo);
  ASSERT_TRUE(combo->isVisible());
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  EXPECT_EQ(items, QStringList({"Off", "Clay", "Red Wax", "Jade", "Chrome", "Skin", "Soft White"}));
  const QImage plain = w.frame();
  // The start-up sphere fills the middle of the frame; its upper and lower parts.
  const auto colourAt = [](const QImage& f, int dy) {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = -6; y <= 6; y += 2)
      for (int x = -6; x <= 6; x += 2, ++n) {
        const QRgb p = f.pixel(f.width() / 2 + x, f.height() / 2 + dy + y);
        r += qRed(p), g += qGreen(p), b += qBlue(p);
      }
    return std::array<long, 3>{r / n, g / n, b / n};
  };

  // Opens the list and clicks the entry, as the pointer does.
  const auto choose = [&](int index) {
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    // The list takes no click in the moment after it opens (that would be the opening click).
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QRect r = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::qWait(50);
  };
  choose(2);
  EXPECT_EQ(combo->currentText(), "Red Wax");
  EXPECT_EQ(e.light.matcap, 1);
  w.settle();
  const std::array<long, 3> wax = colourAt(w.frame(), 0);
  EXPECT_GT(wax[0], wax[1] + 60) << "red wax shows red";
  EXPECT_GT(wax[0], wax[2] + 60);

  // A picture of one's own: blue above, yellow below, so the sphere is blue on top.
  QTemporaryDir dir;
  QImage picture(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      picture.setPixel(x, y, y < 32 ? qRgb(30, 60, 230) : qRgb(230, 220, 30));
  const QString file = dir.filePath("mine.png");
  ASSERT_TRUE(picture.save(file));
  w.dialogs.pictureOpen = file.toStdString();
  clickIn(config, "Load Matcap\u2026");
  EXPECT_EQ(combo->count(), 8);
  EXPECT_EQ(combo->currentText(), "mine.png");
  w.settle();
  const QImage own = w.frame();
  const int quarter = own.height() / 6;
  const std::array<long, 3> top = colourAt(own, -quarter), bottom = colourAt(own, quarter);
  EXPECT_GT(top[2], top[0] + 100) << "the picture's top lights the sphere's top";
  EXPECT_GT(bottom[0], bottom[2] + 100);

  choose(0);
  EXPECT_EQ(e.light.matcap, TLightState::kMatcapOff);
  w.settle();
  EXPECT_EQ(differing(w.frame(), plain), 0) << "off gives the lit frame back";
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
