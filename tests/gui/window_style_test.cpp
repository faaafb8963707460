// The window's style draws what Fusion draws, pixel for pixel.
#include <QGroupBox>
#include <QPainter>
#include <QStyleFactory>
#include <QToolButton>
#include <memory>

#include "app/window_style.h"
#include "gui_support.h"

using namespace kerovan;

namespace {

// Renders the widget offscreen at the given size; it need not be shown first. setStyle takes no
// ownership, so the style must outlive the widget: the caller declares both styles before the box.
QImage grabbed(QWidget& widget, QStyle* style, QSize size) {
  widget.setStyle(style);
  widget.resize(size);
  return widget.grab().toImage();
}

} // namespace

TEST(WindowStyle, GroupBoxesLookAsFusionDrawsThem) {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  WindowStyle window(QStyleFactory::create("Fusion"));
  struct Case {
    const char* title;
    bool checkable;
    QSize size;
  };
  // Titled and untitled, with and without a check box; at 12 x 12 the last title cannot fit, which
  // exercises clipping.
  const Case cases[] = {{"Object Create", false, {150, 120}},
                        {"", false, {150, 120}},
                        {"Specular", true, {190, 90}},
                        {"", true, {60, 40}},
                        {"Paint and Textures", false, {12, 12}}};
  for (const Case& c : cases) {
    QGroupBox box(c.title);
    box.setCheckable(c.checkable);
    // One box is drawn twice, so only the style can make the two images differ.
    const QImage theirs = grabbed(box, fusion.get(), c.size);
    const QImage ours = grabbed(box, &window, c.size);
    // Two null images compare equal, so a failed grab would otherwise pass.
    ASSERT_FALSE(theirs.isNull()) << c.title;
    EXPECT_EQ(ours, theirs) << '"' << c.title << "\" " << c.size.width() << 'x' << c.size.height();
  }
}

// The menu bar's overflow-button icons, looked up late, are Fusion's at every size and state.
TEST(WindowStyle, OverflowIconsAreFusions) {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  WindowStyle window(QStyleFactory::create("Fusion"));
  for (QStyle::StandardPixmap which :
       {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
    const QIcon theirs = fusion->standardIcon(which);
    const QIcon ours = static_cast<QStyle&>(window).standardIcon(which);
    EXPECT_FALSE(ours.isNull());
    EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
    // Three sizes in two modes give six comparisons per icon.
    for (int size : {8, 16, 32})
      for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        EXPECT_EQ(ours.actualSize(QSize(size, size), mode),
                  theirs.actualSize(QSize(size, size), mode));
        EXPECT_EQ(ours.pixmap(size, mode).toImage(), theirs.pixmap(size, mode).toImage())
            << size << ' ' << mode;
      }
    QImage drawnTheirs(20, 20, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; unfilled, the area the icon leaves untouched could
    // differ at random.
    drawnTheirs.fill(Qt::transparent);
    QPainter painter(&drawnTheirs);
    // Painting goes through the icon's own paint path, not a ready pixmap. The 16 x 16 target at
    // (2, 2) leaves a 2-pixel margin in the 20 x 20 image, so drawing outside it would show too.
    theirs.paint(&painter, QRect(2, 2, 16, 16));
    painter.end();
    QImage paintedOurs(20, 20, QImage::Format_ARGB32);
    paintedOurs.fill(Qt::transparent);
    QPainter ourPainter(&paintedOurs);
    ours.paint(&ourPainter, QRect(2, 2, 16, 16));
    ourPainter.end();
    EXPECT_EQ(paintedOurs, drawnTheirs);
  }
}
