// The program's widget style: Fusion, drawn pixel for pixel as Fusion draws, but without reading
// any picture through Qt's image-format plugins while the window is made and first painted.
//
// Qt's image reader, handed a PNG it has no plugin key for, first asks every installed format
// plugin whether it can read the file, loading each (a dozen libraries: TIFF, WebP, SVG, MNG...).
// Fusion reads two pictures that way before the first frame: the menu bar's overflow-button icon
// (for a button a window wide enough for its menus never shows) and the group-box frame. The icon
// is looked up when it is first drawn, the frame is read as the PNG it is.
#pragma once

#include <QPixmap>
#include <QProxyStyle>

namespace kerovan {

class WindowStyle : public QProxyStyle {
public:
  // Takes `base` (Fusion) over.
  explicit WindowStyle(QStyle* base);
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                     const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
  const QPixmap& groupBoxFrame() const;

  mutable QPixmap frame_;
  mutable bool frameRead_ = false;
};

} // namespace kerovan
