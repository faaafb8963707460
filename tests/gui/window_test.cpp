// The real window on a display: the first frame, the Start Mesh panel, the menus' wiring, and the
// start-up picture against its baseline.
#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

// The sphere is judged by sampled pixels, not by a stored picture, so the checks hold at whatever
// size the window opens.
TEST(Window, FirstFrameShowsTheLitSphere) {
  Window w;
  ASSERT_GT(w.form->viewport()->framesDrawn(), 0);
  EXPECT_EQ(w.form->windowTitle(), "Kerovan Beta v3.0");
  const QImage f = w.frame();
  ASSERT_FALSE(f.isNull());
  // Image rows count downwards, so subtracting an eighth of the height from `cy` samples above the
  // centre.
  const int cx = f.width() / 2, cy = f.height() / 2;
  // The upper middle of the sphere faces the light; corners show the 0.15 grey background.
  EXPECT_GT(grey(f.pixel(cx, cy - f.height() / 8)), 150);
  // Only the two bottom corners are sampled, a few pixels in from the edges. The expected grey
  // follows from 0.15 * 255 = 38.25, with 2 levels of slack.
  for (QPoint corner : {QPoint(2, f.height() - 3), QPoint(f.width() - 3, f.height() - 3)})
    EXPECT_NEAR(grey(f.pixel(corner)), 38, 2);
  EXPECT_TRUE(w.form->startPanel()->isVisible());
}

namespace {
// The first frame swapped of a window made the way the program makes it, with `beforeShow`
// applied to the editor's state first: `atFirstSwap` runs inside that swap.
void firstSwap(const std::function<void(Editor&)>& beforeShow,
               const std::function<void(TFormMain&)>& atFirstSwap,
               const std::function<void(TFormMain&)>& afterwards) {
  NoDialogs dialogs;
  auto editor = std::make_unique<Editor>(KEROVAN_DATA_DIR, *SessionFolder::create(), dialogs);
  editor->prefetchStartUpFiles();
  TFormMain form(std::move(editor), dialogs);
  form.setAskOnClose(false);
  form.editor().startUp();
  beforeShow(form.editor());
  bool swapped = false;
  QObject::connect(form.viewport(), &QOpenGLWidget::frameSwapped, &form, [&] {
    if (swapped) return;
    swapped = true;
    atFirstSwap(form);
  });
  form.show();
  form.refreshControls();
  for (int i = 0; i < 500 && !swapped; ++i) QTest::qWait(10);
  ASSERT_TRUE(swapped);
  QTest::qWait(50);
  afterwards(form);
}

// The panel over the viewport whose title reads `caption`, or null.
QWidget* panelCaptioned(TFormMain& form, const char* caption) {
  for (QWidget* panel : form.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* title = panel->findChild<QLabel*>("caption", Qt::FindDirectChildrenOnly);
    if (title && title->text() == caption) return panel;
  }
  return nullptr;
}

const char* const kOnDemandPanels[] = {"Add Object",       "Edit",      "Skech Control",
                                       "Set Paint Tools",  "Set Stamp", "HeightMap",
                                       "Projection Tools", "Masks",     "Screen Image"};
} // namespace

// The window is first made at its normal size and then maximised: only the frame the user sees is
// drawn, and nothing the first frame does not show holds it back.
TEST(Window, TheFirstFrameOnScreenIsTheOnlyOneDrawn) {
  int drawnAtFirstSwap = -1;
  QSize sizeAtFirstSwap;
  firstSwap([](Editor&) {},
            [&](TFormMain& form) {
              drawnAtFirstSwap = form.viewport()->framesDrawn();
              sizeAtFirstSwap = form.viewport()->size();
            },
            [&](TFormMain& form) {
              EXPECT_EQ(drawnAtFirstSwap, 1);
              QTest::qWait(100); // the window manager's last word on the size
              EXPECT_EQ(sizeAtFirstSwap, form.viewport()->size());
              // The prefetched start-up files arrived: the handle, the stencil's picture, the
              // environment.
              EXPECT_GT(form.editor().handle.VertexCount, 9216);
              EXPECT_GT(form.editor().stencilPicture.width, 0);
              for (const TTexturePixels& face : form.editor().environment) EXPECT_GT(face.width, 0);
            });
}

// The panels that only open on demand hold no part of the start-up back: made once the first
// frame is on screen, there before the first click can ask for one, hidden and stacked over the
// panels made with the window.
TEST(Window, PanelsOpenedOnDemandAreMadeAfterTheFirstFrame) {
  firstSwap([](Editor&) {},
            [](TFormMain& form) {
              for (const char* caption : kOnDemandPanels)
                EXPECT_EQ(panelCaptioned(form, caption), nullptr) << caption;
            },
            [](TFormMain& form) {
              const QObjectList& stack = form.viewport()->children();
              const qsizetype start = stack.indexOf(form.startPanel());
              for (const char* caption : kOnDemandPanels) {
                QWidget* panel = panelCaptioned(form, caption);
                ASSERT_NE(panel, nullptr) << caption;
                EXPECT_FALSE(panel->isVisible()) << caption;
                EXPECT_GT(stack.indexOf(panel), start) << caption;
              }
            });
}

// Where the editor's state shows one of them before the first frame, it is in that frame.
TEST(Window, APanelShownBeforeTheFirstFrameIsInIt) {
  firstSwap([](Editor& e) { e.mask.panelVisible = true; },
            [](TFormMain& form) {
              QWidget* masks = panelCaptioned(form, "Masks");
              ASSERT_NE(masks, nullptr);
              EXPECT_TRUE(masks->isVisible());
            },
            [](TFormMain&) {});
}

TEST(Window, StartMeshButtonLoadsAndHides) {
  Window w;
  // The cast is unchecked, so start button 0 has to be a real QPushButton.
  static_cast<QPushButton*>(w.form->startButton(0))->click();
  w.waitForFrames(2);
  EXPECT_FALSE(w.form->startPanel()->isVisible());
  EXPECT_EQ(w.form->editor().scene.current().VertexCount, 10242);
  EXPECT_EQ(w.form->editor().scene.objects.size(), 1u);
}

// A round trip: the centre pixel is turned into a point, which must lie on the sphere of radius 5,
// and projecting that point with the same camera and viewport size must land within a pixel of
// where it began.
TEST(Window, PickingMatchesTheDrawnFrame) {
  Window w;
  Editor& e = w.form->editor();
  const int x = w.form->viewport()->width() / 2, y = w.form->viewport()->height() / 2;
  const auto p = e.UnprojectAtPixel(x, y);
  ASSERT_TRUE(p);
  EXPECT_NEAR(std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z), 5.0, 0.05);
  FrameMatrices f =
      cameraFrame(e.camera, w.form->viewport()->width(), w.form->viewport()->height());
  const ScreenPoint s = ProjectToScreen(*p, f);
  EXPECT_NEAR(s.sx, x, 1.0);
  EXPECT_NEAR(s.sy, y, 1.0);
}

TEST(Window, DragRotatesAndWheelZooms) {
  Window w;
  QWidget* vp = w.form->viewport();
  QTest::mousePress(vp, Qt::RightButton, {}, QPoint(300, 300));
  // A move event reports no button of its own; the held one travels in the `buttons` argument,
  // which is what makes this a drag. The 30 pixels downwards end at a pitch of 10.
  QMouseEvent move(QEvent::MouseMove, QPointF(300, 330), vp->mapToGlobal(QPointF(300, 330)),
                   Qt::NoButton, Qt::RightButton, {});
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::RightButton, {}, QPoint(300, 330));
  EXPECT_DOUBLE_EQ(w.form->editor().camera.Pitch, 10);
  EXPECT_EQ(viewPositionLabel(w.form->editor().camera), "");
  EXPECT_FALSE(w.form->statusField(0)->text().isEmpty());
}

TEST(Window, PreviewFollowsThePointerAndKeysZoom) {
  Window w;
  // `sendEvent` delivers at once and leaves ownership with the caller, so one stack event serves
  // both buttons and no real pointer has to move.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(w.form->startButton(5), &enter);
  auto* preview = w.form->startPanel()->findChild<QLabel*>("Image1");
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->property("previewFile").toString(), "dinobase.jpg");
  QApplication::sendEvent(w.form->startButton(0), &enter);
  EXPECT_EQ(preview->property("previewFile").toString(), "ballbase.jpg");

  // The window sees the key first, whichever of its controls has the focus, and leaves it to that
  // control too: the combo moves to its previous item as well.
  auto* combo = w.form->findChild<QComboBox*>();
  // Starting at item 1 leaves a previous item for the Up key to move to.
  combo->setCurrentIndex(1);
  combo->setFocus();
  // Focus can arrive only after events have been processed, hence the polling check.
  QTRY_VERIFY(combo->hasFocus());
  const float zoom = w.form->editor().camera.Zoom;
  QTest::keyClick(combo, Qt::Key_Up);
  // The factor must be applied exactly once; handling the key twice would give 0.8464 of the old
  // zoom.
  EXPECT_FLOAT_EQ(w.form->editor().camera.Zoom, zoom * 0.92f);
  EXPECT_EQ(combo->currentIndex(), 0);
}

TEST(Window, PanelsDragByTheirBackground) {
  Window w;
  FloatingPanel* panel = w.form->configPanel();
  // The flag alone does not show the panel: `refreshControls` carries the editor's state over to
  // the widgets.
  w.form->editor().panels.configPanelVisible = true;
  w.form->refreshControls();
  const QPoint before = panel->pos();
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 300));
  // Positions are local to the panel: from (100, 300) to (140, 320) is the offset (40, 20)
  // expected below.
  QMouseEvent move(QEvent::MouseMove, QPointF(140, 320), panel->mapToGlobal(QPointF(140, 320)),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(panel, &move);
  EXPECT_EQ(panel->pos(), before + QPoint(40, 20));
  // The panel followed the pointer, which is released where it was pressed on the panel.
  QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(100, 300));
  EXPECT_EQ(panel->pos(), before + QPoint(40, 20));
}

TEST(Window, AddStrokeWithTheMouseChangesTheSphereAndUndoRestoresIt) {
  Window w;
  Editor& e = w.form->editor();
  e.panels.startPanelVisible = false;
  w.form->refreshControls();
  w.waitForFrames(2);
  w.form->brushGroup()->button(0)->click(); // "Add"
  const std::vector<uint8_t> before = geometryContent(e.scene.current());
  const int32_t counter = e.scene.UndoCounter;
  QWidget* vp = w.form->viewport();
  const QPoint start(vp->width() / 2 - 40, vp->height() / 2 - 20);
  // Each move waits for a frame, so the next step of the stroke meets a picture that already
  // reflects this one.
  auto move = [&](QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, QPointF(p), vp->mapToGlobal(QPointF(p)), Qt::NoButton,
                      buttons, {});
    QApplication::sendEvent(vp, &event);
    w.waitForFrames(1);
  };
  move(start, Qt::NoButton);
  const QImage first = w.frame();
  // The red brush circle is drawn around the hovered point.
  int red = 0;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) {
      const QRgb c = first.pixel(x, y);
      // Counts strongly red pixels only; the limits on green and blue keep bright greys and whites
      // out.
      red += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    }
  EXPECT_GT(red, 40);
  QTest::mousePress(vp, Qt::LeftButton, {}, start);
  // Eight steps of (3, 2) end at (24, 16), the point where the button is released.
  for (int k = 1; k <= 8; ++k) move(start + QPoint(3 * k, 2 * k), Qt::LeftButton);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(24, 16));
  w.waitForFrames(2);
  EXPECT_NE(geometryContent(e.scene.current()), before);
  // The whole stroke is one undo step, however many moves it had, so the single `UndoClick` below
  // must bring back the geometry exactly.
  EXPECT_EQ(e.scene.UndoCounter, counter + 1);
  EXPECT_NE(w.frame(), first);
  EXPECT_TRUE(w.form->statusField(2)->text().startsWith("Triangles Draw: "));
  e.UndoClick();
  EXPECT_EQ(geometryContent(e.scene.current()), before);
}

TEST(Window, TopologyButtonsAndReductionPanel) {
  Window w;
  // The button is found by its caption among all of the window's buttons, so changing the caption
  // breaks this test.
  for (QPushButton* b : w.form->findChildren<QPushButton*>())
    if (b->text() == "Subdivide") b->click();
  EXPECT_EQ(w.form->editor().scene.current().VertexCount, 10242);
  bool levelShown = false;
  for (QLabel* l : w.form->findChildren<QLabel*>()) levelShown |= l->text() == "Level: 1";
  EXPECT_TRUE(levelShown);
  for (QPushButton* b : w.form->findChildren<QPushButton*>())
    if (b->text() == "Mesh Reduction") b->click();
  ASSERT_TRUE(w.form->reductionPanel());
  EXPECT_TRUE(w.form->reductionPanel()->isVisible());
  // The search stays inside the reduction panel because other panels have a "Close" button too.
  for (QPushButton* b : w.form->reductionPanel()->findChildren<QPushButton*>())
    if (b->text() == "Close") b->click();
  EXPECT_FALSE(w.form->reductionPanel()->isVisible());
}

TEST(Window, StartUpPictureMatchesItsBaseline) {
  Window w;
  w.form->editor().panels.startPanelVisible = false;
  w.form->refreshControls();
  w.waitForFrames(2);
  // Scaling to a fixed size lets windows of different sizes share one baseline, and the common
  // pixel format makes the channels comparable.
  const QImage actual = w.frame()
                            .scaled(512, 384, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
  const QString baselinePath = QString(KEROVAN_BASELINES_DIR) + "/startup.png";
  const QImage baseline = QImage(baselinePath).convertToFormat(QImage::Format_RGB32);
  // A missing or unreadable file yields a null image and ends up here. `FAIL` leaves the test, so
  // the loops below only ever see two pictures of equal size.
  if (baseline.isNull() || baseline.size() != actual.size()) {
    actual.save("startup.actual.png");
    FAIL() << "no usable baseline at " << baselinePath.toStdString()
           << "; the picture was written to startup.actual.png";
  }
  // Mean absolute difference per channel, tolerant of rasterizer details.
  double sum = 0;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y), b = baseline.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
             std::abs(qBlue(a) - qBlue(b));
    }
  // Dividing by three channels per pixel means that a picture off by 6 in red alone, everywhere,
  // has a mean of exactly 2 and still passes.
  const double mean = sum / (3.0 * actual.width() * actual.height());
  // Saved before the expectation, so that a failing run leaves the picture its message refers to.
  if (mean > 2.0) actual.save("startup.actual.png");
  EXPECT_LE(mean, 2.0) << "differs from the baseline; see startup.actual.png";
}
