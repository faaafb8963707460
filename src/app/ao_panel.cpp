/*
 * Builds a progress panel that starts hidden; each refresh() copies the editor's run state into
 * it, and the button hands cancelling back to the editor.
 */
#include "app/ao_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "editor/editor.h"

namespace kerovan {

AoPanel::AoPanel(Editor& editor, QWidget* parent)
    : FloatingPanel(QString(), QSize(598, 55), parent), editor_(editor) {
  setObjectName("PanelCreateAO");
  // Subtracting the panel's own width of 598 centres it: an area 1598 wide gives x = 500.
  setDefaultPlace([](QSize area) { return QPoint((area.width() - 598) / 2, area.height() / 3); });
  label_ = new QLabel(this);
  body()->addWidget(label_);
  auto* row = new QHBoxLayout();
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  row->addWidget(progress_, 1);
  auto* cancel = new QPushButton("Cancel", this);
  connect(cancel, &QPushButton::clicked, this, [this] { editor_.SpeedCancelAOClick(); });
  row->addWidget(cancel);
  body()->addLayout(row);
  hide();
}

void AoPanel::refresh() {
  const TAmbientOcclusionState& ao = editor_.ao;
  label_->setText(QString::fromStdString(ao.label));
  // The bar counts in thousandths, so that the largest scenes fit its integer range.
  progress_->setRange(0, 1000);
  // A maximum of zero or less shows an empty bar and avoids dividing by zero; 3 of 8 gives 375.
  progress_->setValue(ao.maximum > 0 ? static_cast<int>(1000 * ao.progress / ao.maximum) : 0);
  setShown(ao.panelVisible);
}

} // namespace kerovan
