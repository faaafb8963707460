/*
 * Places, shows and drags panels that float over a parent widget. A left press records the grab
 * point, moves and the final release go through dragBy, and both dragging and automatic placement
 * end in keptInside, so either path clamps the position to the parent. A real drag sets a flag
 * that makes place() keep the current position instead of asking the default-place callback.
 */
#include "app/floating_panel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace kerovan {

// A 300-wide panel asked for x = 900 in a 1000-wide area gets 700. In a 200-wide area the limit is
// -100, and the outer max turns it into 0.
QPoint keptInside(QPoint pos, QSize size, QSize area) {
  const int x = std::max(0, std::min(pos.x(), area.width() - size.width()));
  const int y = std::max(0, std::min(pos.y(), area.height() - size.height()));
  return {x, y};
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
    place();
    show();
    raise();
  } else if (!shown) {
    hide();
  }
}

void FloatingPanel::place() {
  if (!parentWidget()) return;
  const QSize area = parentWidget()->size();
  QPoint p = pos();
  if (!userPlaced_ && place_) p = place_(area);
  move(keptInside(p, size(), area));
}

void FloatingPanel::dragBy(QPoint delta) {
  QWidget* target = target_;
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
    // A redirected target leaves this panel still, so the press point must advance or the next
    // move would add the same distance again.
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
