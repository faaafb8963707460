/*
 * Places floating panels within a viewport, keeps them apart where there is room, and moves them
 * by mouse. Showing a panel stamps it from a shared counter and places it: place() collects the
 * kept-clear areas and the panels that take precedence, freePlace() picks a corner, and
 * keptInside() clamps the result. A drag marks its target panel as placed by the user, after which
 * placing only clamps it. Kept-clear areas must be set before placing, since setting them moves
 * nothing.
 */
#include "app/floating_panel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <optional>
#include <vector>

namespace kerovan {

// The outer max decides when the rectangle is too large: 900 wide in an 800 area gives at most
// -100, then 0. One 200 wide asked for at x 700 lands at 600.
QPoint keptInside(QPoint pos, QSize size, QSize area) {
  const int x = std::max(0, std::min(pos.x(), area.width() - size.width()));
  const int y = std::max(0, std::min(pos.y(), area.height() - size.height()));
  return {x, y};
}

namespace {
constexpr int kGap = 4;        // between panels placed side by side
constexpr int kEdgeMargin = 8; // from the viewport's edges
// Shared by all panels; the first one shown gets 1, so an openedAt_ of 0 means not shown yet.
uint64_t openings = 0;
} // namespace

void setKeptClear(QWidget* viewport, const QList<QRect>& areas) {
  viewport->setProperty("keptClear", QVariant::fromValue(areas));
}

QPoint freePlace(QPoint wanted, QSize size, const QList<QRect>& obstacles, QSize area) {
  const QRect bounds(QPoint(0, 0), area);
  const auto fits = [&](QPoint p) {
    const QRect r(p, size);
    if (!bounds.contains(r)) return false;
    for (const QRect& o : obstacles)
      if (r.intersects(o)) return false;
    return true;
  };
  const QPoint inside = keptInside(wanted, size, area);
  if (fits(inside)) return inside;
  QList<int> xs{inside.x(), kEdgeMargin, area.width() - size.width() - kEdgeMargin};
  QList<int> ys{inside.y(), kEdgeMargin, area.height() - size.height() - kEdgeMargin};
  for (const QRect& o : obstacles) {
    // QRect::right() is left + width - 1, hence the + 1: for an obstacle at x 100, 50 wide, a
    // panel 30 wide is tried at 66, 154 and 100.
    xs << o.left() - kGap - size.width() << o.right() + 1 + kGap << o.left();
    ys << o.top() - kGap - size.height() << o.bottom() + 1 + kGap << o.top();
  }
  std::optional<QPoint> best;
  int64_t bestDistance = 0;
  for (int x : xs)
    for (int y : ys) {
      const QPoint p(x, y);
      if (!fits(p)) continue;
      const int64_t dx = x - inside.x(), dy = y - inside.y();
      const int64_t distance = dx * dx + dy * dy;
      // The strict comparison keeps the first of equally near corners, in the order of xs, then
      // ys.
      if (!best || distance < bestDistance) best = p, bestDistance = distance;
    }
  return best.value_or(wanted);
}

FloatingPanel::FloatingPanel(const QString& title, QSize size, QWidget* parent) : QFrame(parent) {
  setObjectName(title);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(48, 48, 48));
  setPalette(p);
  resize(size);
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(6, 4, 6, 6);
  body_->setSpacing(4);
  if (!title.isEmpty()) {
    auto* caption = new QLabel(title, this);
    caption->setObjectName("caption");
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    body_->addWidget(caption);
  }
}

void FloatingPanel::setShown(bool shown) {
  if (shown && !isVisible()) {
    show(); // placed as it opens
    raise();
  } else if (!shown) {
    hide();
  }
}

// However the panel comes to be shown, it opens after every panel already open.
void FloatingPanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (event->spontaneous()) return; // the window itself came back
  // The stamp has to precede place(), which compares it with the other panels' stamps.
  openedAt_ = ++openings;
  place();
}

void FloatingPanel::place() {
  QWidget* viewport = parentWidget();
  if (!viewport) return;
  const QSize area = viewport->size();
  QPoint p = pos();
  if (!userPlaced_ && place_ && keepsPlace_) {
    p = place_(area);
  } else if (!userPlaced_ && place_) {
    QList<QRect> obstacles = viewport->property("keptClear").value<QList<QRect>>();
    for (QObject* child : viewport->children()) {
      auto* other = dynamic_cast<FloatingPanel*>(child);
      if (other && other != this && other->isVisible() &&
          (other->userPlaced_ || other->keepsPlace_ || other->openedAt_ < openedAt_))
        obstacles << other->geometry();
    }
    p = freePlace(place_(area), size(), obstacles, area);
  }
  move(keptInside(p, size(), area));
}

void FloatingPanel::placeAll(QWidget* viewport) {
  std::vector<FloatingPanel*> panels;
  for (QObject* child : viewport->children())
    if (auto* panel = dynamic_cast<FloatingPanel*>(child)) panels.push_back(panel);
  // Each place() reads the geometry of panels opened earlier, so those must have moved first.
  std::stable_sort(panels.begin(), panels.end(),
                   [](FloatingPanel* a, FloatingPanel* b) { return a->openedAt_ < b->openedAt_; });
  for (FloatingPanel* panel : panels) panel->place();
}

void FloatingPanel::dragBy(QPoint delta) {
  QWidget* target = target_;
  // A press and release without movement ends here, so a plain click does not mark the panel as
  // placed by the user.
  if (delta.isNull() || !target->parentWidget()) return;
  target->move(keptInside(target->pos() + delta, target->size(), target->parentWidget()->size()));
  if (auto* panel = dynamic_cast<FloatingPanel*>(target)) panel->userPlaced_ = true;
}

void FloatingPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  pressed_ = event->position().toPoint();
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    // The pointer's offset from the press point, measured in this panel (which may be the target
    // itself, moving under the pointer).
    const QPoint delta = event->position().toPoint() - pressed_;
    dragBy(delta);
    // When this panel is the target, its own move brings the pointer back to the press point in
    // local coordinates, so pressed_ stays. With another target the point must advance: pressed at
    // 10, a move to 15 gives 5, and a further one to 18 gives 3, not 8.
    if (target_ != this) pressed_ = event->position().toPoint();
  }
  if (parentWidget()) parentWidget()->update();
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragging_ = false;
  dragBy(event->position().toPoint() - pressed_);
}

} // namespace kerovan
