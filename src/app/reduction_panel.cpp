/*
 * Lays out the mesh reduction controls and runs the reduction from the "Process" handler itself.
 * The editor calls back between steps, and that callback refreshes the panel and handles waiting
 * events, so a click on "Cancel" arrives while the "Process" click is still on the stack. The
 * labels, amount and progress all come from the editor's reduction state through refresh().
 */
#include "app/reduction_panel.h"
#include "app/pump_cadence.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include "editor/editor.h"

namespace kerovan {

ReductionPanel::ReductionPanel(Editor& editor, QWidget* parent, std::function<void()> changed)
    : FloatingPanel("Mesh Reduction: ", QSize(690, 86), parent), editor_(editor),
      changed_(std::move(changed)) {
  setObjectName("PanelReduction");
  // The caption row carries the summary and the phase, so neither is squeezed by the controls.
  auto* caption = findChild<QLabel*>("caption");
  // The caption is the base class's label, found by its object name; it leaves the body layout
  // before joining the new row.
  body()->removeWidget(caption);
  auto* top = new QHBoxLayout();
  top->addWidget(caption);
  reduction_ = new QLabel(this);
  reduction_->setObjectName("LabReduction");
  top->addWidget(reduction_, 1);
  phase_ = new QLabel(this);
  phase_->setObjectName("LabRed");
  phase_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  top->addWidget(phase_);
  body()->addLayout(top);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel("Vertex Total: ", this));
  position_ = new QLabel(this);
  position_->setMinimumWidth(80);
  row->addWidget(position_);
  amount_ = new QScrollBar(Qt::Horizontal, this);
  amount_->setMinimumWidth(160);
  row->addWidget(amount_, 1);
  progress_ = new QProgressBar(this);
  row->addWidget(progress_);
  process_ = new QPushButton("Process", this);
  auto* process = process_;
  auto* cancel = new QPushButton("Cancel", this);
  auto* close = new QPushButton("Close", this);
  row->addWidget(process);
  row->addWidget(cancel);
  row->addWidget(close);
  body()->addLayout(row);

  connect(amount_, &QScrollBar::valueChanged, this, [this](int v) {
    editor_.reduction.ScrollReductionChange(v);
    refresh();
  });
  connect(process, &QPushButton::clicked, this, [this] {
    bool controlsShown = false;
    PumpCadence cadence;
    // The callback holds references to two locals, so it must not be kept after this call returns.
    editor_.SpeedProcessRedClick([this, &controlsShown, &cadence] {
      if (!cadence.due()) return;
      // The first due() is true, so this happens at the first callback and not again in the same
      // run.
      if (!controlsShown) {
        changed_(); // the window disables what may not run meanwhile
        controlsShown = true;
      }
      refresh();
      QApplication::processEvents(); // keeps the window alive and lets "Cancel" be pressed
    });
    refresh();
    changed_();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    editor_.SpeedCancelRedClick();
    refresh();
    changed_();
  });
  connect(close, &QPushButton::clicked, this, [this] {
    editor_.reduction.SpeedCloseReductionClick();
    refresh();
  });
}

void ReductionPanel::refresh() {
  const TMeshReductionPanel& r = editor_.reduction;
  setVisible(r.Visible);
  position_->setText(QString::fromStdString(r.LabPosition));
  reduction_->setText(QString::fromStdString(r.LabReduction));
  phase_->setText(QString::fromStdString(r.LabRed));
  // Changing the range can also move the value, so both are set with signals blocked; otherwise
  // the handler would write back to the editor and call refresh() again.
  amount_->blockSignals(true);
  amount_->setRange(0, r.ScrollReductionMax);
  amount_->setValue(r.ScrollReduction);
  amount_->blockSignals(false);
  // At least 1, because a range of 0 to 0 turns the bar into a busy indicator. The position is
  // held to the same limit, since QProgressBar ignores a value outside its range: a maximum of 0
  // and a position of 5 show as 1 of 1.
  progress_->setRange(0, static_cast<int>(std::max<int64_t>(r.ProgressMax, 1)));
  process_->setEnabled(!editor_.busy());
  progress_->setValue(
      static_cast<int>(std::min<int64_t>(r.ProgressPosition, std::max<int64_t>(r.ProgressMax, 1))));
}

} // namespace kerovan
