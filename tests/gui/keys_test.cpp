// Keys and the pen in the real window: the window sees every key first, and a stylus's pressure
// drives the intensity shown beside its slider.
#include <QCheckBox>
#include <QPointingDevice>
#include <QSlider>
#include <QTabletEvent>
#include <QWheelEvent>
#include <string>

#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

// Sends scripted key, wheel and tablet events into a freshly built window and checks both sides of
// the result: the editor's state and the widgets that show it. The tests here cancel the start
// panel before they send anything. Space switches the radius mode on and, pressed again, off, so a
// test that turns it on turns it off before going on. Keys are delivered straight to the viewport
// or to a chosen control, which lets the last test check that a focused control does not act on
// them.
TEST(Keys, BrushKeysActionsAndTheRadiusMode) {
  Window w;
  Editor& e = w.editor();
  buttonIn(w.form->startPanel(), "Cancel")->click();
  w.viewport()->setFocus();
  QTest::keyClick(w.viewport(), Qt::Key_S);
  EXPECT_TRUE(w.form->brushGroup()->button(1)->isChecked()) << "S selects Subtract";
  QTest::keyClick(w.viewport(), Qt::Key_A);
  EXPECT_TRUE(w.form->brushGroup()->button(0)->isChecked());
  // Add was selected just before, so if the plain S binding also fired here, button 0 would come
  // up unchecked below.
  QTest::keyClick(w.viewport(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(e.scene.current().Level, 1) << "Ctrl+S subdivides";
  EXPECT_TRUE(w.form->brushGroup()->button(0)->isChecked()) << "and selects no brush";

  // Space: the wheel sizes the brush, and the slider shows it.
  QTest::keyClick(w.viewport(), Qt::Key_Space);
  const QPointF at(w.viewport()->width() / 2.0, w.viewport()->height() / 2.0);
  // An angle delta of 120 is one notch of an ordinary wheel, in Qt's eighths of a degree.
  QWheelEvent notch(at, w.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.viewport(), &notch);
  auto* size = w.form->findChild<QSlider*>("ScrollRadius");
  ASSERT_TRUE(size);
  w.form->refreshControls();
  EXPECT_EQ(size->value(), 42);
  QTest::keyClick(w.viewport(), Qt::Key_Space);
  EXPECT_FALSE(e.shortcuts.RadiusMode);
}

TEST(Pen, PressureDrivesTheIntensity) {
  Window w;
  Editor& e = w.editor();
  buttonIn(w.form->startPanel(), "Cancel")->click();
  auto* intensity = w.form->findChild<QSlider*>("ScrollIntensity");
  auto* sensitivity = w.form->findChild<QSlider*>("ScrollBarWacom");
  ASSERT_TRUE(intensity && sensitivity);
  // A machine with a real tablet may report a pen already, so the layout without a pen is checked
  // only where none was found.
  if (!e.tablet.present) {
    EXPECT_TRUE(intensity->isVisible());
    EXPECT_FALSE(sensitivity->isVisible()) << "no pen, no sensitivity slider";
  }
  // A pen made up for the test, with one contact point and three buttons, so no hardware is
  // needed. It declares the pressure capability that its events then use.
  const QPointingDevice pen("pen", 4242, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen, QInputDevice::Capability::Pressure,
                            1, 3);
  const QPointF at(w.viewport()->width() / 2.0, w.viewport()->height() / 2.0);
  // Qt gives pressure as a fraction from 0 to 1, so 58.0 / 1023 stands for level 58 of 1023. The
  // last value decides the intensity checked below: 14.5 is an exact half, and rounding halves
  // upwards would show 15 instead of 14.
  for (const double pressure : {0.2, 62.0 / 1023, 58.0 / 1023}) {
    QTabletEvent move(QEvent::TabletMove, &pen, at, w.viewport()->mapToGlobal(at), pressure, 0, 0,
                      0, 0, 0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
    QApplication::sendEvent(w.viewport(), &move);
  }
  EXPECT_TRUE(e.tablet.present);
  EXPECT_TRUE(sensitivity->isVisible());
  EXPECT_FALSE(intensity->isVisible()) << "the sensitivity slider takes its place";
  EXPECT_EQ(e.brush.intensitySlider, 14) << "58 / 4 = 14.5, to the even 14";
  auto* label = w.form->findChild<QLabel*>("LabSize");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "14");
  // The same label now shows the divisor: moving the sensitivity slider writes its value both
  // there and into the tablet state.
  sensitivity->setValue(1);
  EXPECT_EQ(label->text(), "1");
  EXPECT_EQ(e.tablet.PressureDivisor, 1);

  // "Pressure sets size": a light touch draws a small circle, the "Size :" slider stays.
  auto* pressureSize = w.form->findChild<QCheckBox*>("CheckPressureSize");
  ASSERT_TRUE(pressureSize);
  EXPECT_FALSE(pressureSize->isChecked());
  pressureSize->setChecked(true);
  // Zero pressure gives the smallest circle, a fifth of what the size slider asks for: with the
  // slider at 50 the radius is 0.1 instead of 0.5.
  QTabletEvent light(QEvent::TabletMove, &pen, at, w.viewport()->mapToGlobal(at), 0.0, 0, 0, 0, 0,
                     0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
  QApplication::sendEvent(w.viewport(), &light);
  EXPECT_FLOAT_EQ(e.brush.BrushRadius, 0.2f * e.brush.radiusSlider / 100);
  // No pen event follows, so clearing the box must itself bring the full radius back.
  pressureSize->setChecked(false);
  EXPECT_FLOAT_EQ(e.brush.BrushRadius, e.brush.radiusSlider / 100.0f);
}

// A key the bindings use is the shortcut's alone, whichever control has the focus: it never also
// ticks, presses or moves that control. After a long operation the viewport has the keys again.
TEST(Keys, BoundKeysNeverReachTheFocusedControl) {
  Window w;
  Editor& e = w.editor();
  buttonIn(w.form->startPanel(), "Cancel")->click();
  QCheckBox* symmetry = nullptr;
  for (QCheckBox* box : w.form->menuPanel()->findChildren<QCheckBox*>())
    if (box->text() == "Symmetry") symmetry = box;
  ASSERT_TRUE(symmetry);
  ASSERT_TRUE(symmetry->isChecked());
  QPushButton* subdivide = buttonIn(w.form->menuPanel(), "Subdivide");
  ASSERT_TRUE(subdivide);
  // Clicked as a user clicks it: the button takes the focus, then is disabled while it works.
  QTest::mouseClick(subdivide, Qt::LeftButton);
  ASSERT_EQ(e.scene.current().Level, 1);
  // Qt moves the focus on when the focused widget is disabled. Had it stayed on some other
  // control, the Space below could tick or press that one.
  EXPECT_EQ(QApplication::focusWidget(), w.viewport());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(e.shortcuts.RadiusMode) << "Space is the radius key";
  EXPECT_TRUE(symmetry->isChecked());
  EXPECT_TRUE(e.brush.symmetry);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_FALSE(e.shortcuts.RadiusMode);

  // Whatever control the user left the focus on.
  struct Case {
    const char* control;
    Qt::Key key;
  };
  // Left to itself, Qt lets Space tick or press a focused button and lets the arrows move the
  // focus to a neighbour. The rows pair controls with such keys, and with S, which is only a
  // shortcut.
  const Case cases[] = {{"Symmetry", Qt::Key_Space},  {"Symmetry", Qt::Key_Up},
                        {"Detach", Qt::Key_Space},    {"Detach", Qt::Key_Up},
                        {"Skech Spheres", Qt::Key_S}, {"Skech Spheres", Qt::Key_Down}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " key " + std::to_string(c.key));
    // Symmetry is a check box, which buttonIn does not look for. The caption is compared as a
    // std::string because two char pointers would compare by address.
    QWidget* control = c.control == std::string("Symmetry")
                           ? static_cast<QWidget*>(symmetry)
                           : buttonIn(w.form->menuPanel(), c.control);
    ASSERT_TRUE(control);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
    const int objects = e.scene.ObjectCount;
    // Read again for each row, since the arrow rows change the zoom themselves.
    const float zoom = e.camera.Zoom;
    QTest::keyClick(control, c.key);
    EXPECT_EQ(QApplication::focusWidget(), control) << "the focus stays";
    EXPECT_TRUE(symmetry->isChecked());
    EXPECT_EQ(e.scene.ObjectCount, objects) << "nothing pressed";
    EXPECT_FALSE(e.sketch.SketchMode);
    if (c.key == Qt::Key_Space) {
      EXPECT_TRUE(e.shortcuts.RadiusMode);
      // Left on, the mode would be switched off by the next Space row, whose check expects it on.
      QTest::keyClick(control, Qt::Key_Space);
      EXPECT_FALSE(e.shortcuts.RadiusMode);
    } else if (c.key == Qt::Key_S) {
      EXPECT_TRUE(w.form->brushGroup()->button(1)->isChecked()) << "S selects Subtract";
    } else {
      EXPECT_NE(e.camera.Zoom, zoom) << "the arrows zoom";
    }
  }
}
