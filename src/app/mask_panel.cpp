/*
 * Turns clicks on a small tool panel into calls on the editor and mirrors the editor's mask state
 * back into the widgets. A button first runs its editor method and then the changed_ callback, so
 * whatever listens there sees the finished result. The strength slider takes a shorter path: it
 * updates the editor and then this panel alone. The editor holds the real state, and refresh()
 * copies it into the slider, label, lasso button and panel visibility.
 */
#include "app/mask_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "editor/editor.h"

namespace kerovan {

MaskPanel::MaskPanel(Editor& editor, QWidget* parent, std::function<void()> changed)
    : FloatingPanel("Masks", QSize(360, 118), parent), editor_(editor),
      changed_(std::move(changed)) {
  setObjectName("PanelMasks");
  auto* top = new QHBoxLayout();
  auto* cavity = new QPushButton("Mask Cavity", this);
  cavity->setObjectName("MaskCavity");
  top->addWidget(cavity);
  top->addWidget(new QLabel("Strength:", this));
  strength_ = new QLabel(this);
  strength_->setObjectName("LabCavityStrength");
  strength_->setFixedWidth(24);
  top->addWidget(strength_);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName("ScrollCavity");
  slider_->setRange(1, 100);
  top->addWidget(slider_, 1);
  body()->addLayout(top);

  auto* rings = new QHBoxLayout();
  // The method pointer is captured by value because the handler outlives this local lambda. The
  // caption also forms the object name: "Grow" gives "MaskGrow".
  auto addCommand = [&](const char* caption, void (Editor::*command)()) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString("Mask") + caption);
    connect(b, &QPushButton::clicked, this, [this, command] {
      (editor_.*command)();
      changed_();
    });
    rings->addWidget(b);
  };
  addCommand("Grow", &Editor::MaskGrowClick);
  addCommand("Shrink", &Editor::MaskShrinkClick);
  addCommand("Smooth", &Editor::MaskSmoothClick);
  addCommand("Sharpen", &Editor::MaskSharpenClick);
  body()->addLayout(rings);

  auto* bottom = new QHBoxLayout();
  lasso_ = new QToolButton(this);
  lasso_->setObjectName("SpeedLasso");
  lasso_->setText("Lasso");
  lasso_->setCheckable(true);
  lasso_->setToolTip("Drag an outline: what lies inside freezes (with Shift: unfreezes)");
  bottom->addWidget(lasso_, 1);
  auto* close = new QPushButton("Close", this);
  bottom->addWidget(close);
  body()->addLayout(bottom);

  connect(cavity, &QPushButton::clicked, this, [this] {
    editor_.MaskCavityClick();
    changed_();
  });
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    editor_.ScrollCavityChange(v);
    refresh();
  });
  // clicked, unlike toggled, does not fire on setChecked(), so refresh() can set the button
  // without calling the editor again.
  connect(lasso_, &QToolButton::clicked, this, [this](bool down) {
    editor_.SpeedLassoClick(down);
    changed_();
  });
  connect(close, &QPushButton::clicked, this, [this] {
    editor_.MasksClick();
    changed_();
  });
  // The lasso, while on, stands out as the chosen brush does.
  setStyleSheet("QToolButton:checked { background-color: #d07a20; color: black; font-weight: bold;"
                " border: 1px solid #ffcc88; border-radius: 3px; }");
  hide();
}

void MaskPanel::refresh() {
  const TMaskState& m = editor_.mask;
  // Blocked so that showing a value does not write it back. A strength of 0 would put the slider
  // at its minimum of 1, and the handler would then store 1 in the editor.
  slider_->blockSignals(true);
  slider_->setValue(m.cavityStrength);
  slider_->blockSignals(false);
  strength_->setText(QString::number(m.cavityStrength));
  lasso_->setChecked(m.LassoMode);
  setShown(m.panelVisible);
}

} // namespace kerovan
