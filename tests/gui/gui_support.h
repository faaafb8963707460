// Shared by the window tests: the real main window on a desktop whose window manager maximises
// it, scripted pointer input, and frame inspection.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <map>

#include "app/floating_panel.h"
#include "app/main_window.h"
#include "app/viewport_widget.h"
#include "io/snapshot.h"

namespace kerovan::gui {

// Message boxes answered without a window: only the questions a test allows, any other fails it.
class NoDialogs : public QtDialogs {
public:
  std::map<std::string, Answer> answers;
  Answer message(MessageKind, const std::string& text, ButtonSet) override {
    if (auto it = answers.find(text); it != answers.end()) return it->second;
    ADD_FAILURE() << "unexpected message box: " << text;
    return Answer::Cancel;
  }
  // What the picture save dialog answers (cancelled unless set).
  std::optional<SaveChoice> pictureSave;
  std::optional<SaveChoice> savePicture(const std::string&) override { return pictureSave; }
  // What the picture open dialog answers (cancelled unless set).
  std::optional<std::string> pictureOpen;
  std::optional<std::string> openPicture(const std::string&) override { return pictureOpen; }
  // What the folder dialog answers (cancelled unless set).
  std::optional<std::string> folder;
  std::optional<std::string> chooseFolder(const std::string&) override { return folder; }
};

// The program's window as a user gets it: created, started up and shown, never sized by the test
// first; the desktop maximises it.
struct Window {
  NoDialogs dialogs;
  std::unique_ptr<TFormMain> form;
  Window() {
    auto editor = std::make_unique<Editor>(KEROVAN_DATA_DIR, *SessionFolder::create(), dialogs);
    form = std::make_unique<TFormMain>(std::move(editor), dialogs);
    form->setAskOnClose(false);
    form->editor().startUp();
    form->show();
    form->refreshControls();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    settle();
  }
  Editor& editor() { return form->editor(); }
  QWidget* viewport() { return form->viewport(); }
  void waitForFrames(int frames) {
    // The viewport draws on change: each wait asks for the next frame.
    const int target = form->viewport()->framesDrawn() + frames;
    for (int i = 0; i < 500 && form->viewport()->framesDrawn() < target; ++i) {
      form->viewport()->update();
      QTest::qWait(10);
    }
  }
  // Lets the window manager's and the toolkit's resize events arrive, then a couple of frames.
  void settle() {
    QTest::qWait(150);
    waitForFrames(2);
  }
  QImage frame() { return form->viewport()->grabFramebuffer(); }

  // Pointer moves over the viewport, with the buttons held, as the window system sends them.
  void move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent event(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)),
                      Qt::NoButton, buttons, {});
    QApplication::sendEvent(viewport(), &event);
    waitForFrames(1);
  }
  // Hover at `from`, press, drag by `step` eight times, release.
  void stroke(QPoint from, QPoint step = QPoint(3, 2)) {
    move(from);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
    QPoint p = from;
    for (int k = 1; k <= 8; ++k) move(p += step, Qt::LeftButton);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, p);
    waitForFrames(2);
  }
  // The viewport's rectangle in its own coordinates.
  QRect viewportRect() { return QRect(QPoint(0, 0), viewport()->size()); }
};

// The visible push button with this caption inside `in`, or null.
inline QPushButton* buttonIn(QWidget* in, const QString& text) {
  for (QPushButton* b : in->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

// Clicks the visible push button with this caption inside `in`; fails the test when there is none.
inline void clickIn(QWidget* in, const QString& text) {
  QPushButton* b = buttonIn(in, text);
  ASSERT_TRUE(b) << text.toStdString();
  b->click();
}

// Triggers an item of a menu of the menu bar; fails the test when there is none.
inline void menuItem(Window& w, const QString& menu, const QString& item) {
  for (QAction* m : w.form->menuBar()->actions())
    if (m->text() == menu)
      for (QAction* a : m->menu()->actions())
        if (a->text() == item) return a->trigger();
  ADD_FAILURE() << "no menu item " << item.toStdString();
}

inline int grey(QRgb c) {
  return (qRed(c) + qGreen(c) + qBlue(c)) / 3;
}

// Pure red pixels of the brush circle within `radius` of `centre`.
inline int redPixelsNear(const QImage& frame, QPoint centre, int radius) {
  int red = 0;
  for (int y = std::max(0, centre.y() - radius); y < std::min(frame.height(), centre.y() + radius);
       ++y)
    for (int x = std::max(0, centre.x() - radius); x < std::min(frame.width(), centre.x() + radius);
         ++x) {
      const QRgb c = frame.pixel(x, y);
      red += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    }
  return red;
}

} // namespace kerovan::gui
