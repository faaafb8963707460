#include "app/floating_panel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kerovan {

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
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    body_->addWidget(caption);
  }
}

void FloatingPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  pressed_ = event->position().toPoint();
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(pos() + event->position().toPoint() - pressed_);
  if (parentWidget()) parentWidget()->update();
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragging_ = false;
  move(pos() + event->position().toPoint() - pressed_);
}

} // namespace kerovan
