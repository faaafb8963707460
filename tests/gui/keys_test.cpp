// Keys and the pen in the real window: the window sees every key first, and a stylus's pressure
// drives the intensity shown beside its slider.
#include <QCheckBox>
#include <QPointingDevice>
#include <QSlider>
#include <QTabletEvent>
#include <QWheelEvent>

#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

// Sends synthetic key, wheel and tablet events to the viewport and compares the editor's state
// with the widgets that mirror it. Each test dismisses the start panel first, then works through
// one continuous session, so a later check depends on the state left by the earlier ones. The
// events are delivered synchronously, which is why the checks follow them without waiting for
// frames.
TEST(Keys, BrushKeysActionsAndTheRadiusMode) {
  Window w;
  Editor& e = w.editor();
  buttonIn(w.form->startPanel(), "Cancel")->click();
  w.viewport()->setFocus();
  QTest::keyClick(w.viewport(), Qt::Key_S);
  EXPECT_TRUE(w.form->brushGroup()->button(1)->isChecked()) << "S selects Subtract";
  QTest::keyClick(w.viewport(), Qt::Key_A);
  EXPECT_TRUE(w.form->brushGroup()->button(0)->isChecked());
  // Button 0 was checked by the A just before, so a Ctrl+S also taken as plain S would show up as
  // button 1.
  QTest::keyClick(w.viewport(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(e.scene.current().Level, 1) << "Ctrl+S subdivides";
  EXPECT_TRUE(w.form->brushGroup()->button(0)->isChecked()) << "and selects no brush";

  // Space: the wheel sizes the brush, and the slider shows it.
  QTest::keyClick(w.viewport(), Qt::Key_Space);
  const QPointF at(w.viewport()->width() / 2.0, w.viewport()->height() / 2.0);
  // 120 is one notch in Qt's angle units, eighths of a degree; the pixel delta stays empty as with
  // an ordinary mouse wheel.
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
  // The state without a pen can only be checked where none has been noticed yet.
  if (!e.tablet.present) {
    EXPECT_TRUE(intensity->isVisible());
    EXPECT_FALSE(sensitivity->isVisible()) << "no pen, no sensitivity slider";
  }
  const QPointingDevice pen("pen", 4242, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen, QInputDevice::Capability::Pressure,
                            1, 3);
  const QPointF at(w.viewport()->width() / 2.0, w.viewport()->height() / 2.0);
  // Only the last pressure is checked. On a scale of 1023 it is 58; the 62 before it would give
  // 15.5, rounded to 16, so a 14 proves that even this small change was taken.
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
  // No pen event follows: moving the slider alone must update both the label, which now shows the
  // slider's own value, and the divisor.
  sensitivity->setValue(1);
  EXPECT_EQ(label->text(), "1");
  EXPECT_EQ(e.tablet.PressureDivisor, 1);

  // "Pressure sets size": a light touch draws a small circle, the "Size :" slider stays.
  auto* pressureSize = w.form->findChild<QCheckBox*>("CheckPressureSize");
  ASSERT_TRUE(pressureSize);
  EXPECT_FALSE(pressureSize->isChecked());
  pressureSize->setChecked(true);
  // Zero pressure must leave a fifth of the slider's radius, not nothing: a slider at 50 gives 0.1
  // here and 0.5 once the box is cleared.
  QTabletEvent light(QEvent::TabletMove, &pen, at, w.viewport()->mapToGlobal(at), 0.0, 0, 0, 0, 0,
                     0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
  QApplication::sendEvent(w.viewport(), &light);
  EXPECT_FLOAT_EQ(e.brush.BrushRadius, 0.2f * e.brush.radiusSlider / 100);
  pressureSize->setChecked(false);
  EXPECT_FLOAT_EQ(e.brush.BrushRadius, e.brush.radiusSlider / 100.0f);
}
