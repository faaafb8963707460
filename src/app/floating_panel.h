// A tool panel floating over the viewport: raised border, the viewport's dark grey, a title, and
// dragged by pressing on its background.
//
// Placement: until the user drags it, the panel sits where its owner's layout puts it (each resize
// of the viewport places it anew); once dragged it stays where the user left it. Either way it is
// kept inside the viewport, so no resize can push it out of reach. A panel opening where panels
// opened before it (or placed by the user) already stand takes the free place nearest to its own;
// where there is none it covers them as it would have.
#pragma once

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QRect>
#include <cstdint>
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
  // A panel that is always there (the tool column, the brush bar) keeps its layout's place and
  // never moves aside; the others move aside for it.
  void setKeepsPlace(bool keeps) { keepsPlace_ = keeps; }
  // Puts the panel at its default place, or the free place nearest to it (unless the user placed
  // it), and inside the viewport.
  void place();
  // Places every panel of `viewport` in the order they were opened, each clear of those before.
  static void placeAll(QWidget* viewport);
  // Shows the panel (placed and on top) or hides it; nothing when it already is so.
  void setShown(bool shown);
  // The panel whose position a drag on this one changes (itself unless redirected).
  void setDragTarget(QWidget* target) { target_ = target; }

protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void dragBy(QPoint delta);

  QVBoxLayout* body_;
  bool dragging_ = false;
  bool userPlaced_ = false;
  bool keepsPlace_ = false;
  uint64_t openedAt_ = 0; // when last shown: panels opened earlier are placed first
  QPoint pressed_;
  QWidget* target_ = this;
  std::function<QPoint(QSize)> place_;
};

// Parts of `viewport` that panels being placed keep clear of, as they do of other panels (texts the
// viewport draws there).
void setKeptClear(QWidget* viewport, const QList<QRect>& areas);

// The top-left corner for a `size` rectangle in `area`: `wanted` when the rectangle lies there
// clear of every obstacle, else the nearest corner that does (each obstacle's sides and the area's
// margins are tried), else `wanted`.
QPoint freePlace(QPoint wanted, QSize size, const QList<QRect>& obstacles, QSize area);

// `pos` moved just enough for a `size` rectangle to lie inside `area` (its top-left corner wins
// when it cannot fit).
QPoint keptInside(QPoint pos, QSize size, QSize area);

} // namespace kerovan
