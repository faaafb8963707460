// The window as a new user meets it on a desktop that maximises it: what is under the pointer,
// where the panels are after every resize, the keys, the wheel and the frame counter.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <unistd.h>

#include "gui_support.h"
#include "io/recovery_store.h"
#include "toolkit/qt_dialogs.h"

using namespace kerovan;
using namespace kerovan::gui;

namespace {

// A point on the start-up sphere that no panel covers: above the centred Start Mesh panel.
QPoint sphereAboveStartPanel(Window& w) {
  const QRect start = w.form->startPanel()->geometry();
  return QPoint(w.viewport()->width() / 2, start.top() - 40);
}

// Every panel shown lies wholly inside the viewport.
void expectPanelsInside(Window& w) {
  for (QObject* child : w.viewport()->children()) {
    auto* panel = qobject_cast<QWidget*>(child);
    if (!panel || !panel->isVisible()) continue;
    EXPECT_TRUE(w.viewportRect().contains(panel->geometry()))
        << panel->objectName().toStdString() << " at " << panel->x() << "," << panel->y() << " "
        << panel->width() << "x" << panel->height() << " in " << w.viewport()->width() << "x"
        << w.viewport()->height();
  }
}

// The brush bar shows all fourteen buttons, none cut by the bar's edge or squeezed below its text.
void expectBrushBarWhole(Window& w) {
  FloatingPanel* bar = w.form->modelingPanel();
  ASSERT_TRUE(bar->isVisible());
  const QRect inside(QPoint(0, 0), bar->size());
  const QList<QAbstractButton*> buttons = w.form->brushGroup()->buttons();
  ASSERT_EQ(buttons.size(), 14);
  for (QAbstractButton* b : buttons) {
    EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
    EXPECT_TRUE(inside.contains(b->geometry())) << b->text().toStdString();
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
  }
}

// The tool column: every control shown is as tall as its text and no two cover each other.
void expectToolColumnWhole(Window& w) {
  auto* column = w.form->findChild<FloatingPanel*>("PanelMenu");
  ASSERT_TRUE(column && column->isVisible());
  struct Shown {
    QWidget* widget;
    QRect place; // in the column's coordinates
    std::string name;
  };
  std::vector<Shown> shown;
  for (QWidget* c : column->findChildren<QWidget*>()) {
    if (!c->isVisibleTo(column)) continue;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(c)) {
      text = b->text();
    } else if (auto* l = qobject_cast<QLabel*>(c)) {
      text = l->text();
    } else if (!qobject_cast<QSlider*>(c) && !qobject_cast<QComboBox*>(c)) {
      continue;
    }
    const QRect place(c->mapTo(column, QPoint(0, 0)), c->size());
    const std::string name = text.isEmpty() ? c->metaObject()->className() : text.toStdString();
    EXPECT_TRUE(QRect(QPoint(0, 0), column->size()).contains(place)) << name;
    if (!text.isEmpty()) {
      EXPECT_GE(c->height(), c->fontMetrics().height()) << name;
      EXPECT_GE(c->width(), c->fontMetrics().horizontalAdvance(text)) << name;
    }
    shown.push_back({c, place, name});
  }
  EXPECT_GT(shown.size(), 30u);
  for (size_t a = 0; a < shown.size(); ++a)
    for (size_t b = a + 1; b < shown.size(); ++b)
      EXPECT_FALSE(shown[a].place.intersects(shown[b].place))
          << shown[a].name << " and " << shown[b].name << " overlap";
}

void resizeWindow(Window& w, QSize size) {
  w.form->showNormal();
  w.form->resize(size);
  QTRY_COMPARE(w.form->size(), size);
  w.settle();
}

bool meshChangedBy(Window& w, const std::function<void()>& action) {
  const std::vector<uint8_t> before = geometryContent(w.editor().scene.current());
  action();
  return geometryContent(w.editor().scene.current()) != before;
}

} // namespace

TEST(Desktop, MaximisedStartHoverShowsTheCircleAndTheFirstStrokeSculpts) {
  Window w;
  ASSERT_TRUE(w.form->isMaximized()) << "the test desktop maximises new windows";
  ASSERT_TRUE(w.form->startPanel()->isVisible());
  const QPoint p = sphereAboveStartPanel(w);
  ASSERT_TRUE(w.editor().UnprojectAtPixel(p.x(), p.y())) << "the point must be on the sphere";

  // Along the mirror line, where the mirror circle is drawn right under the pointer: every hover
  // still finds the surface.
  for (int k = 0; k < 4; ++k) {
    w.move(p + QPoint(k, 0));
    EXPECT_GE(w.editor().stroke.NearestVertex, 0) << "hover " << k;
  }
  EXPECT_GT(redPixelsNear(w.frame(), p, 60), 20) << "no brush circle under the pointer";
  const int32_t counter = w.editor().scene.UndoCounter;
  EXPECT_TRUE(meshChangedBy(w, [&] { w.stroke(p, QPoint(3, 0)); }));
  EXPECT_EQ(w.editor().scene.UndoCounter, counter + 1);
}

TEST(Desktop, PanelsAreWholeAndOnScreenAfterEveryResize) {
  Window w;
  expectPanelsInside(w);
  expectBrushBarWhole(w);
  expectToolColumnWhole(w);
  FloatingPanel* bar = w.form->modelingPanel();
  const bool wide = w.viewport()->width() >= 1155 + 16;
  if (wide) {
    EXPECT_EQ(bar->size(), QSize(1155, 49));
  }
  // The Start Mesh panel opens in the middle of the maximised viewport, all of it on screen.
  const QRect start = w.form->startPanel()->geometry();
  EXPECT_NEAR(start.center().x(), w.viewport()->width() / 2, 2);
  EXPECT_NEAR(start.center().y(), w.viewport()->height() / 2, 2);

  for (QSize size : {QSize(900, 700), QSize(1200, 760), QSize(800, 700)}) {
    SCOPED_TRACE(size.width());
    resizeWindow(w, size);
    expectPanelsInside(w);
    expectBrushBarWhole(w);
    // The brush bar keeps to the bottom edge, clear of the view-position label at the top.
    EXPECT_EQ(bar->geometry().bottom(), w.viewport()->height() - 8 - 1);
  }
  w.form->showMaximized();
  QTRY_VERIFY(w.form->isMaximized());
  w.settle();
  expectPanelsInside(w);
  expectBrushBarWhole(w);
  if (wide) {
    EXPECT_EQ(bar->size(), QSize(1155, 49));
  }
}

TEST(Desktop, AfterAResizeTheFirstStrokeSculpts) {
  Window w;
  resizeWindow(w, QSize(1000, 720));
  const QPoint p = sphereAboveStartPanel(w);
  ASSERT_TRUE(w.editor().UnprojectAtPixel(p.x(), p.y()));
  w.move(p);
  w.move(p + QPoint(1, 0));
  EXPECT_GT(redPixelsNear(w.frame(), p, 60), 20);
  EXPECT_TRUE(meshChangedBy(w, [&] { w.stroke(p, QPoint(3, 0)); }));
}

TEST(Desktop, AUsersPanelDragSurvivesClicksAndResizes) {
  Window w;
  FloatingPanel* start = w.form->startPanel();
  const QPoint grab(300, 420); // on the panel's background, below its buttons
  QTest::mousePress(start, Qt::LeftButton, {}, grab);
  QMouseEvent drag(QEvent::MouseMove, QPointF(grab + QPoint(-120, 60)),
                   start->mapToGlobal(QPointF(grab + QPoint(-120, 60))), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(start, &drag);
  QTest::mouseRelease(start, Qt::LeftButton, {}, grab);
  const QPoint placed = start->pos();
  EXPECT_TRUE(start->userPlaced());

  w.form->brushGroup()->button(6)->click(); // "Smooth"
  w.form->refreshControls();
  EXPECT_EQ(start->pos(), placed);
  EXPECT_TRUE(w.form->brushGroup()->button(6)->isChecked());

  // Shrinking the window keeps the dragged panel where it was as far as the viewport allows.
  resizeWindow(w, QSize(800, 700));
  expectPanelsInside(w);
  EXPECT_LE(start->x(), placed.x());
}

TEST(Desktop, FreezeStaysDownAndASecondClickKeepsTheMask) {
  Window w;
  QToolButton* freeze = w.form->freezeButton();
  freeze->click();
  EXPECT_TRUE(freeze->isChecked());
  EXPECT_TRUE(w.editor().mask.FreezePainting);
  TGeosphera& o = w.editor().scene.current();
  o.VertexState[5] = kVertexFrozen;
  w.form->brushGroup()->button(0)->click(); // "Add": the button stays down, the mask stays
  EXPECT_TRUE(freeze->isChecked());
  EXPECT_FALSE(w.editor().mask.FreezePainting);
  freeze->click();
  EXPECT_TRUE(freeze->isChecked());
  EXPECT_TRUE(w.editor().mask.FreezePainting);
  EXPECT_EQ(o.VertexState[5], kVertexFrozen);
  // "UnFreeze All" releases it.
  for (QPushButton* b : w.form->findChildren<QPushButton*>())
    if (b->text() == "UnFreeze All") b->click();
  EXPECT_FALSE(freeze->isChecked());
  EXPECT_EQ(o.VertexState[5], kVertexFree);
}

TEST(Desktop, TheViewportDrawsOnChangeAndCountsTheFramesDrawn) {
  Window w;
  // Nothing changes: nothing is drawn (the window shows its last frame).
  QTest::qWait(400);
  const int idle = w.form->viewport()->framesDrawn();
  QTest::qWait(1000);
  EXPECT_LE(w.form->viewport()->framesDrawn() - idle, 1);

  // The pointer moves over the model for two seconds, as the window system sends it: a frame
  // follows each move, and the counter shows the rate of the frames drawn in the last second.
  QElapsedTimer clock;
  clock.start();
  int before = -1;
  for (int k = 0; clock.elapsed() < 2300; ++k) {
    const QPoint p(w.viewport()->width() / 2 + k % 60, w.viewport()->height() / 2);
    QMouseEvent event(QEvent::MouseMove, QPointF(p), w.viewport()->mapToGlobal(QPointF(p)),
                      Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(w.viewport(), &event);
    QTest::qWait(15);
    if (before < 0 && clock.elapsed() >= 1300) before = w.form->viewport()->framesDrawn();
  }
  const int drawn = w.form->viewport()->framesDrawn() - before;
  const QString text = w.form->statusField(4)->text();
  ASSERT_TRUE(text.startsWith("FPS : ")) << text.toStdString();
  const int shown = text.mid(6).toInt();
  EXPECT_GT(drawn, 5);
  EXPECT_GT(shown, 0);
  // The same order as the frames really drawn in a second, with room for a loaded machine; the time
  // spent inside the drawing alone would give a figure tens of times too high.
  EXPECT_LE(shown, 3 * drawn + 10) << "drawn in a second: " << drawn;
  EXPECT_GE(shown, drawn / 3 - 2) << "drawn in a second: " << drawn;

  // Idle again once the pointer rests.
  QTest::qWait(300);
  const int rest = w.form->viewport()->framesDrawn();
  QTest::qWait(700);
  EXPECT_LE(w.form->viewport()->framesDrawn() - rest, 1);
}

TEST(Desktop, KeysReachTheFocusedControlAndTheWheelStepsPerNotch) {
  Window w;
  w.editor().panels.configPanelVisible = true;
  w.form->refreshControls();
  auto* spin = w.form->configPanel()->findChild<QSpinBox*>();
  ASSERT_TRUE(spin);
  spin->setFocus();
  QTRY_VERIFY(spin->hasFocus());
  const float zoom = w.editor().camera.Zoom;
  // The arrows step the number being edited and leave the view alone.
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->value(), 16);
  EXPECT_FLOAT_EQ(w.editor().camera.Zoom, zoom);
  // Elsewhere they zoom, once, not once per parent the key passes.
  w.viewport()->setFocus();
  QTRY_VERIFY(w.viewport()->hasFocus());
  QTest::keyClick(w.viewport(), Qt::Key_Up);
  EXPECT_FLOAT_EQ(w.editor().camera.Zoom, zoom * 0.92f);

  // A fine wheel: three 40-unit deltas make one notch.
  auto wheel = [&](int delta) {
    const QPointF at(w.viewport()->width() / 2.0, w.viewport()->height() / 2.0);
    QWheelEvent event(at, w.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.viewport(), &event);
  };
  const float before = w.editor().camera.Zoom;
  wheel(40);
  wheel(40);
  EXPECT_FLOAT_EQ(w.editor().camera.Zoom, before);
  wheel(40);
  const float once = w.editor().camera.Zoom;
  EXPECT_NE(once, before);
  wheel(-120);
  EXPECT_FLOAT_EQ(w.editor().camera.Zoom, once + 0.08f * once) << "one notch back";
}

TEST(Desktop, ToolkitFiltersAndOneAboutBox) {
  struct Case {
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"Meta File (*.met)|*.met", {"Meta File (*.met)"}},
      {"Meta 3D Format(*.met)|*.met", {"Meta 3D Format(*.met)"}},
      {"Wavefront OBJ File|*.obj|Stanford Triangle Format|*.ply",
       {"Wavefront OBJ File (*.obj)", "Stanford Triangle Format (*.ply)"}},
      {"Pictures|*.bmp;*.jpg", {"Pictures (*.bmp *.jpg)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(qtFilters(c.filter), c.expected) << c.filter;

  Window w;
  w.form->showAbout();
  w.form->showAbout();
  int open = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    open += qobject_cast<QDialog*>(top) && top->isVisible() && top->windowTitle() == "About";
  EXPECT_EQ(open, 1);
  auto* link = w.form->aboutBox()->findChild<QLabel*>("productLink");
  ASSERT_TRUE(link);
  EXPECT_TRUE(QRect(0, 0, 696, 289).contains(link->geometry()));
  w.form->aboutBox()->close();
}

TEST(Desktop, SceneCommandsAreDisabledWhileAReductionRuns) {
  Window w;
  w.dialogs.answers[kMsgReductionConfirm] = Answer::Yes;
  auto button = [&](QWidget* in, const QString& text) -> QPushButton* {
    for (QPushButton* b : in->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  };
  QAction* open = nullptr;
  for (QAction* a : w.form->findChildren<QAction*>())
    if (a->text() == "Open") open = a;
  ASSERT_TRUE(open);
  button(w.form->menuPanel(), "Mesh Reduction")->click();
  ASSERT_TRUE(w.form->reductionPanel());
  w.editor().reduction.ScrollReductionChange(500);
  std::map<std::string, bool> enabledMeanwhile;
  QTimer::singleShot(0, w.form.get(), [&] {
    enabledMeanwhile["Open"] = open->isEnabled();
    enabledMeanwhile["Start Mesh"] = button(w.form->menuPanel(), "Start Mesh")->isEnabled();
    enabledMeanwhile["Subdivide"] = button(w.form->menuPanel(), "Subdivide")->isEnabled();
    enabledMeanwhile["Process"] = button(w.form->reductionPanel(), "Process")->isEnabled();
    enabledMeanwhile["Cancel"] = button(w.form->reductionPanel(), "Cancel")->isEnabled();
    open->trigger(); // refused: no open dialog comes up
  });
  button(w.form->reductionPanel(), "Process")->click();
  ASSERT_EQ(enabledMeanwhile.size(), 5u) << "the reduction let no event through";
  EXPECT_FALSE(enabledMeanwhile["Open"]);
  EXPECT_FALSE(enabledMeanwhile["Start Mesh"]);
  EXPECT_FALSE(enabledMeanwhile["Subdivide"]);
  EXPECT_FALSE(enabledMeanwhile["Process"]);
  EXPECT_TRUE(enabledMeanwhile["Cancel"]);
  EXPECT_TRUE(open->isEnabled());
  EXPECT_EQ(w.editor().scene.current().IndexCount / 3, 5120 - 1000);
}

TEST(Desktop, ToolkitPicturesRoundTrip) {
  TPicture picture;
  picture.width = 5, picture.height = 3;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      picture.rgba.insert(picture.rgba.end(),
                          {static_cast<uint8_t>(50 * x), static_cast<uint8_t>(100 * y), 30, 255});
  const QString dir = QDir::tempPath() + "/kerovan-pictures-" + QString::number(getpid());
  QDir().mkpath(dir);
  QtPictures pictures;
  struct Case {
    const char* name;
    int tolerance; // JPEG is lossy
  } cases[] = {{"p.bmp", 0}, {"p.png", 0}, {"p.tif", 0}, {"p.jpg", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir + "/" + c.name).toStdString();
    ASSERT_TRUE(pictures.save(picture, file));
    const auto back = pictures.load(file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width, 5);
    ASSERT_EQ(back->height, 3);
    for (size_t i = 0; i < picture.rgba.size(); ++i)
      EXPECT_NEAR(back->rgba[i], picture.rgba[i], c.tolerance) << "byte " << i;
  }
  EXPECT_FALSE(pictures.load((dir + "/missing.png").toStdString()));
  EXPECT_FALSE(pictures.save(TPicture{}, (dir + "/empty.png").toStdString()));
  QDir(dir).removeRecursively();
}

// A stroke made with the mouse is in the recovery folder a moment after the button is released:
// the window hands every completed edit over by itself.
TEST(Desktop, AReleasedStrokeIsKeptForRecoveryWithinAMoment) {
  Window w;
  QTemporaryDir base;
  ASSERT_TRUE(w.editor().enableRecovery(base.path().toStdString()));
  const std::filesystem::path state = w.editor().recoveryFolder() / "state";
  w.settle();
  QTest::qWait(600); // the start-up model: nothing to keep
  EXPECT_FALSE(std::filesystem::exists(state));

  const QPoint p = sphereAboveStartPanel(w);
  w.stroke(p, QPoint(3, 0));
  auto keptScene = [&] {
    w.editor().waitForRecoveryWrites();
    return readRecoveryState(w.editor().recoveryFolder());
  };
  QTRY_VERIFY_WITH_TIMEOUT(keptScene().has_value(), 2000);
  const auto kept = keptScene();
  ASSERT_TRUE(kept);
  EXPECT_EQ(geometryContent(kept->scene.current()), geometryContent(w.editor().scene.current()));
}

// The counts follow the scene as soon as it changes, and at every width the six fields fit side
// by side, each text cut short of the next rather than running into it.
TEST(Desktop, StatusFieldsFollowTheSceneAndFitAtEveryWidth) {
  Window w;
  TFormMain& f = *w.form;
  // A new mesh, chosen without moving the pointer over the viewport.
  static_cast<QPushButton*>(f.startButton(0))->click();
  const TGeosphera& mesh = w.editor().scene.current();
  EXPECT_EQ(f.statusField(0)->text().toStdString(),
            "Triangles: " + std::to_string(mesh.IndexCount / 3));
  EXPECT_EQ(f.statusField(1)->text().toStdString(), "Vertex: " + std::to_string(mesh.VertexCount));
  EXPECT_TRUE(f.statusField(3)->text().startsWith("Memory used: "));

  for (const int width : {1280, 1000, 900, 800}) {
    SCOPED_TRACE(width);
    if (width != 1280) resizeWindow(w, QSize(width, 700));
    // Long texts, as a big model and a long session give them.
    f.statusField(2)->setText("Selected Triangles: 123456789");
    f.statusField(3)->setText("Memory used: 12,345,678.9 K");
    f.statusField(4)->setText("FPS : 23");
    QTest::qWait(50);
    const QWidget* bar = f.statusField(0)->parentWidget();
    int right = -1;
    for (int i = 0; i < 6; ++i) {
      QLabel* field = f.statusField(i);
      EXPECT_TRUE(QRect(QPoint(0, 0), bar->size()).contains(field->geometry())) << i;
      EXPECT_GT(field->x(), right) << "field " << i << " overlaps the one before";
      right = field->geometry().right();
      // No text in the last columns: the texts of neighbours never touch.
      const QImage image = field->grab().toImage();
      const QRgb background = image.pixel(image.width() - 1, image.height() / 2);
      int ink = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 6; x < image.width(); ++x)
          ink += image.pixel(x, y) != background;
      EXPECT_EQ(ink, 0) << "field " << i;
    }
    if (width == 1280) {
      const int widths[6] = {150, 150, 250, 200, 150, 150};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(f.statusField(i)->width(), widths[i]) << i;
    }
  }
}

// The "Voxel Remesh" panel on the desktop: "Remesh" rebuilds the sphere, "Cancel" pressed while a
// finer remesh runs leaves it as it was, and Undo brings the sphere back.
TEST(Desktop, VoxelRemeshPanelRemeshesCancelsAndUndoes) {
  Window w;
  auto button = [&](QWidget* in, const QString& text) -> QPushButton* {
    for (QPushButton* b : in->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  };
  const TGeosphera original = w.editor().scene.current();
  button(w.form->menuPanel(), "Voxel Remesh")->click();
  ASSERT_TRUE(w.form->voxelPanel());
  EXPECT_TRUE(w.form->voxelPanel()->isVisible());
  button(w.form->voxelPanel(), "Remesh")->click();
  const TGeosphera remeshed = w.editor().scene.current();
  ASSERT_FALSE(remeshed.Vertices == original.Vertices);
  EXPECT_EQ(w.editor().voxel.LabStatus.rfind("Voxel remesh: ", 0), 0u)
      << w.editor().voxel.LabStatus;

  w.editor().ScrollVoxelChange(0); // the finest size: long enough to be cancelled
  bool cancelEnabled = false, remeshEnabled = true;
  QTimer::singleShot(0, w.form.get(), [&] {
    cancelEnabled = button(w.form->voxelPanel(), "Cancel")->isEnabled();
    remeshEnabled = button(w.form->voxelPanel(), "Remesh")->isEnabled();
    button(w.form->voxelPanel(), "Cancel")->click();
  });
  button(w.form->voxelPanel(), "Remesh")->click();
  EXPECT_TRUE(cancelEnabled);
  EXPECT_FALSE(remeshEnabled);
  EXPECT_EQ(w.editor().voxel.LabStatus, "Voxel remesh cancelled.");
  EXPECT_TRUE(w.editor().scene.current().Vertices == remeshed.Vertices);
  EXPECT_TRUE(w.editor().scene.current().Faces == remeshed.Faces);

  w.editor().UndoClick();
  EXPECT_TRUE(w.editor().scene.current().Vertices == original.Vertices);
  EXPECT_TRUE(w.editor().scene.current().Faces == original.Faces);
}
