// A tool panel floating over the viewport: raised border, the viewport's dark grey, a title, and
// dragged by pressing on its background.
//
// Placement: until the user drags it, the panel sits where its owner's layout puts it (each resize
// of the viewport places it anew); once dragged it stays where the user left it. Either way it is
// kept inside the viewport, so no resize can push it out of reach.
#pragma once

#include <QFrame>
#include <QPoint>
#include <functional>

class QVBoxLayout;

namespace kerovan {

class FloatingPanel : public QFrame {
public:
  FloatingPanel(const QString& title, QSize size, QWidget* parent);
  QVBoxLayout* body() const { return body_; }

  // Where the panel sits in a viewport of `size` until the user drags it.
  void setDefaultPlace(std::function<QPoint(QSize viewport)> place) { place_ = std::move(place); }
  bool userPlaced() const { return userPlaced_; }
  // Puts the panel at its default place (unless the user placed it) and inside the viewport.
  void place();
  // Shows the panel (placed and on top) or hides it; nothing when it already is so.
  void setShown(bool shown);
  // The panel whose position a drag on this one changes (itself unless redirected).
  void setDragTarget(QWidget* target) { target_ = target; }

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void dragBy(QPoint delta);

  QVBoxLayout* body_;
  bool dragging_ = false;
  bool userPlaced_ = false;
  QPoint pressed_;
  QWidget* target_ = this;
  std::function<QPoint(QSize)> place_;
};

// `pos` moved just enough for a `size` rectangle to lie inside `area` (its top-left corner wins
// when it cannot fit).
QPoint keptInside(QPoint pos, QSize size, QSize area);

} // namespace kerovan
