/*
 * Shows the pictures of the editor's image render and passes clicks on to the editor. A thumbnail
 * click lets the editor choose the map, then refresh() redraws from the render state. Scaling the
 * pictures is the costly part, so refresh() does it when the state's version differs from the one
 * last shown, while visibility is set on each call.
 */
#include "app/screen_image_panel.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "editor/editor.h"

namespace kerovan {

namespace {

// The thumbnails in the panel's order, by map.
constexpr std::array<MapKind, kMapCount> kThumbOrder = {kMapShaded, kMapDepth, kMapAmbientOcclusion,
                                                        kMapShadow, kMapMask,  kMapReflect};

// A picture without a size, or whose byte count is not 4 * width * height, becomes a dark fill.
// The check also keeps QImage from reading past the buffer: 176 by 132 needs 92928 bytes.
QPixmap pixmapOf(const TPicture& p, QSize size) {
  if (p.width <= 0 || p.height <= 0 ||
      p.rgba.size() != size_t(4) * static_cast<size_t>(p.width) * static_cast<size_t>(p.height)) {
    QPixmap empty(size);
    empty.fill(QColor(38, 38, 38));
    return empty;
  }
  // QImage wraps these bytes without copying them, so `p` must outlive the conversion to a pixmap.
  // The format ignores the fourth byte, so alpha has no effect.
  const QImage image(p.rgba.data(), p.width, p.height, 4 * p.width, QImage::Format_RGBX8888);
  return QPixmap::fromImage(
      image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)); // stretched
}

} // namespace

ScreenImagePanel::ScreenImagePanel(Editor& editor, QWidget* parent, std::function<void()> changed)
    : FloatingPanel("Screen Image", QSize(196, 395), parent), editor_(editor),
      changed_(std::move(changed)) {
  setObjectName("PanelSaveScreen");
  setDefaultPlace([](QSize area) { return QPoint(area.width() - 196 - 15, 80); });
  preview_ = new QLabel(this);
  preview_->setObjectName("ImagePreview");
  preview_->setFixedSize(176, 132);
  body()->addWidget(preview_, 0, Qt::AlignHCenter);
  auto* grid = new QGridLayout();
  grid->setSpacing(4);
  for (size_t i = 0; i < kThumbOrder.size(); ++i) {
    const MapKind map = kThumbOrder[i];
    auto* thumb = new QToolButton(this);
    thumb->setObjectName(QString("Thumb%1").arg(static_cast<int>(map)));
    thumb->setToolTip(kMapHints[map]);
    thumb->setFixedSize(56, 42);
    thumb->setIconSize(QSize(52, 38));
    connect(thumb, &QToolButton::clicked, this, [this, map] {
      editor_.ThumbnailClick(map);
      refresh();
    });
    grid->addWidget(thumb, static_cast<int>(i / 3), static_cast<int>(i % 3));
    // Stored by map, not by place in the grid: i = 4 is kMapMask, at row 1, column 1. refresh()
    // uses every entry unchecked, so kThumbOrder must name each map once.
    thumbs_[static_cast<size_t>(map)] = thumb;
  }
  body()->addLayout(grid);
  auto* save = new QPushButton("Image Save", this);
  connect(save, &QPushButton::clicked, this, [this] { editor_.SpeedImageSaveClick(); });
  body()->addWidget(save);
  auto* all = new QPushButton("All Save", this);
  connect(all, &QPushButton::clicked, this, [this] { editor_.SpeedAllSaveClick(); });
  body()->addWidget(all);
  body()->addStretch(1);
  auto* close = new QPushButton("Close", this);
  connect(close, &QPushButton::clicked, this, [this] {
    editor_.SpeedCloseScreenClick();
    if (changed_) changed_();
  });
  body()->addWidget(close);
  hide();
}

void ScreenImagePanel::refresh() {
  const TImageRenderState& r = editor_.render;
  if (shownVersion_ != r.version) {
    shownVersion_ = r.version;
    for (size_t m = 0; m < thumbs_.size(); ++m)
      thumbs_[m]->setIcon(QIcon(pixmapOf(r.thumbs[m], thumbs_[m]->iconSize())));
    // A negative `preview` means no map is chosen, and the empty picture gives the dark fill.
    preview_->setPixmap(r.preview >= 0 ? pixmapOf(r.SelectedMap, preview_->size())
                                       : pixmapOf(TPicture{}, preview_->size()));
  }
  // Comes after the pictures, so a panel that opens already has the current ones.
  setShown(r.panelVisible);
}

} // namespace kerovan
