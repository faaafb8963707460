#include "app/window_style.h"

#include <QGroupBox>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <algorithm>
#include <qdrawutil.h>

namespace kerovan {

namespace {

// A standard icon looked up when it is first drawn (or measured), not when it is asked for.
class DeferredIcon : public QIconEngine {
public:
  DeferredIcon(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  // Asked while buttons are measured: the style's standard icons are never empty.
  bool isNull() override { return false; }
  QIconEngine* clone() const override { return new DeferredIcon(*this); }
  QString key() const override { return QStringLiteral("DeferredIcon"); }

private:
  const QIcon& icon() {
    if (!looked_ && style_) icon_ = style_->standardIcon(which_);
    looked_ = true;
    return icon_;
  }
  QPointer<QStyle> style_;
  QStyle::StandardPixmap which_;
  bool looked_ = false;
  QIcon icon_;
};

// Fusion's own: the frame's top edge sits this far below the title's line.
constexpr int kGroupBoxTopMargin = 3;

} // namespace

WindowStyle::WindowStyle(QStyle* base) : QProxyStyle(base) {}

QIcon WindowStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                const QWidget* widget) const {
  if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
    return QIcon(new DeferredIcon(baseStyle(), which));
  return QProxyStyle::standardIcon(which, option, widget);
}

// The group-box frame as Fusion draws it: its picture's border stretched over the box, below the
// title's line (a box without title nor check box keeps only the margin).
void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  if (element == PE_FrameGroupBox && !groupBoxFrame().isNull()) {
    int top = kGroupBoxTopMargin;
    auto* box = qobject_cast<const QGroupBox*>(widget);
    if (!box || box->isCheckable() || !box->title().isEmpty())
      top += std::max(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
    qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6),
                      groupBoxFrame());
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Null where this Qt has no such picture: Fusion then draws the frame itself.
const QPixmap& WindowStyle::groupBoxFrame() const {
  if (!frameRead_) {
    QImageReader reader(
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"), "png");
    reader.setAutoDetectImageFormat(false);
    frame_ = QPixmap::fromImage(reader.read());
    frameRead_ = true;
  }
  return frame_;
}

} // namespace kerovan
