// The ambient-occlusion progress panel: the phase, a progress bar and "Cancel", shown while a
// bake runs.
#pragma once

#include <functional>

#include "app/floating_panel.h"

class QLabel;
class QProgressBar;

namespace kerovan {

class Editor;

class AoPanel : public FloatingPanel {
public:
  AoPanel(Editor& editor, QWidget* parent);
  // Shows the editor's run state.
  void refresh();

private:
  Editor& editor_;
  QLabel* label_;
  QProgressBar* progress_;
};

} // namespace kerovan
