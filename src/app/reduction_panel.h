// The "Mesh Reduction" panel: counts, the amount to remove, the phase and its progress, and the
// "Process", "Cancel" and "Close" buttons. The window stays alive while a reduction runs.
#pragma once

#include <functional>

#include "app/floating_panel.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;

namespace kerovan {

class Editor;

class ReductionPanel : public FloatingPanel {
public:
  ReductionPanel(Editor& editor, QWidget* parent, std::function<void()> changed);
  // Shows the editor's panel state.
  void refresh();

private:
  Editor& editor_;
  std::function<void()> changed_;
  QLabel* position_;
  QLabel* reduction_;
  QLabel* phase_;
  QScrollBar* amount_;
  QProgressBar* progress_;
  QPushButton* process_;
};

} // namespace kerovan
