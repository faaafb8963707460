/*
 * Keeps the editor as the only holder of the panel's state: widget signals call editor commands,
 * and refresh() then copies editor_.voxel back into the widgets. The three long operations go
 * through run_, which supplies a pump that is called on each progress report, so the panel
 * repaints and takes clicks meanwhile. Nothing is filled in at construction, so refresh() has to
 * be called before the widgets show the editor's values.
 */
#include "app/voxel_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "editor/editor.h"

namespace kerovan {

VoxelPanel::VoxelPanel(Editor& editor, QWidget* parent, Runner run, std::function<void()> changed)
    : FloatingPanel("Voxel Remesh", QSize(640, 120), parent), editor_(editor), run_(std::move(run)),
      changed_(std::move(changed)) {
  setObjectName("PanelVoxelRemesh");
  auto* sizeRow = new QHBoxLayout();
  sizeRow->addWidget(new QLabel("Voxel Size:", this));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName("ScrollVoxel");
  slider_->setRange(0, TVoxelPanel::kVoxelSliderSteps);
  slider_->setMinimumWidth(220);
  sizeRow->addWidget(slider_, 1);
  size_ = new QLabel(this);
  size_->setObjectName("LabVoxel");
  size_->setMinimumWidth(230);
  sizeRow->addWidget(size_);
  body()->addLayout(sizeRow);

  auto* row = new QHBoxLayout();
  keep_ = new QCheckBox("Keep Colours", this);
  row->addWidget(keep_);
  const char* captions[3] = {"Remesh", "Merge Objects", "Subtract"};
  // Paired with captions by index: entry 1 is both "Merge Objects" and SpeedVoxelMergeClick, so
  // reorder the two arrays together.
  void (Editor::*commands[3])(const std::function<void()>&) = {&Editor::SpeedVoxelRemeshClick,
                                                               &Editor::SpeedVoxelMergeClick,
                                                               &Editor::SpeedVoxelSubtractClick};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new QPushButton(captions[i], this);
    row->addWidget(buttons_[i]);
    const auto command = commands[i];
    connect(buttons_[i], &QPushButton::clicked, this, [this, command] {
      run_([this, command](const std::function<void()>& pump) {
        ((editor_).*command)([this, &pump] {
          // Refreshing before pumping puts the new progress and the disabled buttons in place
          // before further clicks are handled.
          refresh();
          pump();
        });
      });
      // The last progress report may have come while the editor was still busy; this call picks up
      // the final state and enables the buttons again.
      refresh();
      changed_();
    });
  }
  auto* cancel = new QPushButton("Cancel", this);
  auto* close = new QPushButton("Close", this);
  row->addWidget(cancel);
  row->addWidget(close);
  body()->addLayout(row);

  auto* bottom = new QHBoxLayout();
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  bottom->addWidget(progress_, 1);
  status_ = new QLabel(this);
  status_->setObjectName("LabVoxelStatus");
  bottom->addWidget(status_, 2);
  body()->addLayout(bottom);

  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    editor_.ScrollVoxelChange(v);
    refresh();
  });
  connect(keep_, &QCheckBox::toggled, this, [this](bool on) { editor_.CheckKeepColoursClick(on); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    editor_.SpeedVoxelCancelClick();
    refresh();
  });
  connect(close, &QPushButton::clicked, this, [this] {
    editor_.SpeedVoxelCloseClick();
    refresh();
  });
}

void VoxelPanel::refresh() {
  const TVoxelPanel& v = editor_.voxel;
  setShown(v.Visible);
  // Blocked so that a value set by the editor doesn't return through valueChanged as a user's
  // change.
  slider_->blockSignals(true);
  slider_->setValue(v.ScrollVoxel);
  slider_->blockSignals(false);
  keep_->blockSignals(true);
  keep_->setChecked(v.KeepColours);
  keep_->blockSignals(false);
  size_->setText(QString::fromStdString(v.LabVoxel));
  status_->setText(QString::fromStdString(v.LabStatus));
  // QProgressBar ignores values outside its range, so -1 would leave the old bar standing; it
  // becomes 0.
  progress_->setValue(v.progress < 0 ? 0 : v.progress);
  const bool idle = !editor_.busy();
  // Cancel isn't in buttons_, so it stays clickable during an operation.
  for (QPushButton* b : buttons_) b->setEnabled(idle);
  slider_->setEnabled(idle);
}

} // namespace kerovan
