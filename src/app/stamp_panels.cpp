/*
 * Builds the stamp, heightmap and stencil panels over the viewport and ties their buttons and
 * sliders to editor commands. Each command goes through run(), which calls `changed` afterwards;
 * refresh() is the way back, copying visibility, slider positions, the size label and preview
 * pictures from the editor. The panels don't depend on each other, but all three must exist before
 * refresh() runs.
 */
#include "app/stamp_panels.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "app/floating_panel.h"
#include "editor/editor.h"

namespace kerovan {

namespace {

// Blocks valueChanged while the editor's value is shown. Without this, refresh() would set off the
// slider's own command, and `changed` after it, as if the user had moved the slider.
void setQuietly(QSlider* slider, int value) {
  slider->blockSignals(true);
  slider->setValue(value);
  slider->blockSignals(false);
}

// A picture label shows `file` scaled to fit, loaded again only when the file named changes.
void showPicture(QLabel* label, const std::string& file, QString& shown) {
  const QString name = QString::fromStdString(file);
  if (name == shown) return;
  // The name is noted before loading, so a file that can't be read clears the label and is not
  // tried again until another name comes.
  shown = name;
  const QPixmap picture(name);
  // The proportions are kept: a picture of 300 by 150 in a label of 48 by 48 becomes 48 by 24,
  // centred on the dark background.
  label->setPixmap(picture.isNull() ? QPixmap()
                                    : picture.scaled(label->size(), Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation));
}

// The size is fixed at once because showPicture() scales to label->size(), and the constructor's
// refresh() can ask for that before the panel has been laid out.
QLabel* pictureLabel(QWidget* parent, QSize size) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("background-color: #202020;");
  return label;
}

} // namespace

StampPanels::StampPanels(Editor& editor, QWidget* viewport, std::function<void()> changed)
    : QObject(viewport), editor_(editor), changed_(std::move(changed)) {
  buildStamp(viewport);
  buildHeightmap(viewport);
  buildStencil(viewport);
  refresh();
}

// Sliders come through here too, so `changed` is called at each step of a drag. refresh() is not
// called from here; the size label and pictures follow when `changed` leads to it.
void StampPanels::run(const std::function<void()>& command) {
  command();
  changed_();
}

void StampPanels::buildStamp(QWidget* viewport) {
  stamp_ = new FloatingPanel("Set Stamp", QSize(228, 290), viewport);
  stamp_->setObjectName("PanelStamp");
  stamp_->setDefaultPlace([](QSize area) { return QPoint(area.width() - 228 - 8, 60); });
  auto* grid = new QGridLayout();
  grid->setSpacing(2);
  // The index counts from 0 but the object names from 1, and four buttons fill a row: index 5 is
  // "BitStamp6" in row 1, column 1. The editor receives the index that counts from 0.
  for (int i = 0; i < static_cast<int>(kStampPresets.size()); ++i) {
    auto* b = new QToolButton(stamp_);
    b->setObjectName(QString("BitStamp%1").arg(i + 1));
    b->setToolTip(kStampPresets[static_cast<size_t>(i)]);
    const QPixmap icon(QString::fromStdString(
        (editor_.dataFolder() / kStampPresets[static_cast<size_t>(i)]).string()));
    // A preset whose picture can't be loaded keeps its button and tooltip, and a click still sends
    // its index.
    if (!icon.isNull()) {
      b->setIcon(icon.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      b->setIconSize(QSize(40, 40));
    }
    b->setFixedSize(48, 48);
    // `i` is copied into both lambdas, so each button keeps its own number after the loop has
    // moved on.
    connect(b, &QToolButton::clicked, this,
            [this, i] { run([this, i] { editor_.BitStampClick(i); }); });
    grid->addWidget(b, i / 4, i % 4);
  }
  stamp_->body()->addLayout(grid);
  auto* row = new QHBoxLayout();
  stampPicture_ = pictureLabel(stamp_, QSize(48, 48));
  row->addWidget(stampPicture_);
  auto* import = new QPushButton("Import Stamp", stamp_);
  connect(import, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedButton16Click(); }); });
  row->addWidget(import);
  stamp_->body()->addLayout(row);
  auto* sizeRow = new QHBoxLayout();
  sizeRow->addWidget(new QLabel("Size:", stamp_));
  stampSizeLabel_ = new QLabel(stamp_);
  sizeRow->addWidget(stampSizeLabel_);
  sizeRow->addStretch(1);
  stamp_->body()->addLayout(sizeRow);
  stampSize_ = new QSlider(Qt::Horizontal, stamp_);
  stampSize_->setObjectName("TrackBarSize");
  stampSize_->setRange(0, 100);
  // Connected after the range is set, so only later changes reach the editor.
  connect(stampSize_, &QSlider::valueChanged, this,
          [this](int v) { run([this, v] { editor_.TrackBarSizeChange(v); }); });
  stamp_->body()->addWidget(stampSize_);
  auto* close = new QPushButton("Close", stamp_);
  connect(close, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedCloseStampClick(); }); });
  stamp_->body()->addWidget(close);
  stamp_->body()->addStretch(1);
  stamp_->hide();
}

void StampPanels::buildHeightmap(QWidget* viewport) {
  heightmap_ = new FloatingPanel("HeightMap", QSize(257, 248), viewport);
  heightmap_->setObjectName("PanelAlpha");
  // Keeps 179 pixels free at the right, and 8 more as a gap. In an area 1000 wide, x is 1000 - 179
  // - 257 - 8 = 556 and the panel ends at 813.
  heightmap_->setDefaultPlace(
      [](QSize area) { return QPoint(area.width() - (164 + 15) - 257 - 8, 330); });
  heightmapPicture_ = pictureLabel(heightmap_, QSize(120, 120));
  heightmap_->body()->addWidget(heightmapPicture_, 0, Qt::AlignHCenter);
  auto* import = new QPushButton("Import", heightmap_);
  connect(import, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedImportPictClick(); }); });
  heightmap_->body()->addWidget(import);
  heightmap_->body()->addWidget(new QLabel("Displacement", heightmap_));
  displacement_ = new QSlider(Qt::Horizontal, heightmap_);
  displacement_->setObjectName("ScrollAlphaInt");
  // This range stops at 50, where the other two sliders go to 100; the editor receives the
  // position as it stands.
  displacement_->setRange(0, 50);
  connect(displacement_, &QSlider::valueChanged, this,
          [this](int v) { run([this, v] { editor_.ScrollAlphaIntChange(v); }); });
  heightmap_->body()->addWidget(displacement_);
  auto* close = new QPushButton("Close", heightmap_);
  connect(close, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedButton7Click(); }); });
  heightmap_->body()->addWidget(close);
  heightmap_->body()->addStretch(1);
  heightmap_->hide();
}

void StampPanels::buildStencil(QWidget* viewport) {
  stencil_ = new FloatingPanel("Projection Tools", QSize(221, 284), viewport);
  stencil_->setObjectName("PanelStencil");
  // At the right, under the stencil's help lines (which end 170 pixels from the top).
  stencil_->setDefaultPlace([](QSize area) { return QPoint(area.width() - 221 - 8, 180); });
  stencilPicture_ = pictureLabel(stencil_, QSize(150, 120));
  stencil_->body()->addWidget(stencilPicture_, 0, Qt::AlignHCenter);
  auto* import = new QPushButton("Import Image", stencil_);
  connect(import, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedImportStencilClick(); }); });
  stencil_->body()->addWidget(import);
  stencil_->body()->addWidget(new QLabel("Visibility :", stencil_));
  visibility_ = new QSlider(Qt::Horizontal, stencil_);
  visibility_->setObjectName("TrackBarVisibility");
  visibility_->setRange(0, 100);
  connect(visibility_, &QSlider::valueChanged, this,
          [this](int v) { run([this, v] { editor_.TrackBarVisibilityChange(v); }); });
  stencil_->body()->addWidget(visibility_);
  auto* close = new QPushButton("Close", stencil_);
  connect(close, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedCloseStencilClick(); }); });
  stencil_->body()->addWidget(close);
  stencil_->body()->addStretch(1);
  stencil_->hide();
}

// Safe to reach from inside a slider's own handler only because setQuietly() emits nothing, which
// stops the circle of slider, run(), `changed` and refresh().
void StampPanels::refresh() {
  stamp_->setShown(editor_.stamp.panelVisible);
  heightmap_->setShown(editor_.stamp.heightmapPanelVisible);
  stencil_->setShown(editor_.stencilPanel.panelVisible);
  setQuietly(stampSize_, editor_.stamp.sizePosition);
  stampSizeLabel_->setText(QString::fromStdString(editor_.stamp.sizeLabel));
  setQuietly(displacement_, editor_.stamp.displacement);
  setQuietly(visibility_, editor_.stencilPanel.visibilityPosition);
  // Each label has its own remembered name. With a shared one, different pictures would replace
  // each other's names and be loaded from disk at every refresh.
  showPicture(stampPicture_, editor_.stamp.stampPreview, shownStamp_);
  showPicture(heightmapPicture_, editor_.stamp.heightmapPreview, shownHeightmap_);
  showPicture(stencilPicture_, editor_.stencilPanel.preview, shownStencil_);
}

} // namespace kerovan
