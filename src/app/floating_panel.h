// A tool panel floating over the viewport: raised border, the viewport's dark grey, a title, and
// dragged by pressing on its background.
#pragma once

#include <QFrame>
#include <QPoint>

class QVBoxLayout;

namespace kerovan {

class FloatingPanel : public QFrame {
public:
  FloatingPanel(const QString& title, QSize size, QWidget* parent);
  QVBoxLayout* body() const { return body_; }

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QVBoxLayout* body_;
  bool dragging_ = false;
  QPoint pressed_;
};

} // namespace kerovan
