// The "Voxel Remesh" panel: the voxel size (a slider, its value and the triangle count it gives),
// "Keep Colours", "Remesh", "Merge Objects", "Subtract", a progress bar with "Cancel" while one of
// them runs, the message line, and "Close".
#pragma once

#include <functional>

#include "app/floating_panel.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace kerovan {

class Editor;

class VoxelPanel : public FloatingPanel {
public:
  // `run` runs an operation as the window runs its long operations (busy pointer, events
  // pumped); `changed` refreshes the window after one.
  using Runner = std::function<void(const std::function<void(const std::function<void()>&)>&)>;
  VoxelPanel(Editor& editor, QWidget* parent, Runner run, std::function<void()> changed);
  // Shows the editor's panel state.
  void refresh();

private:
  Editor& editor_;
  Runner run_;
  std::function<void()> changed_;
  QLabel* size_;
  QLabel* status_;
  QSlider* slider_;
  QCheckBox* keep_;
  QProgressBar* progress_;
  QPushButton* buttons_[3];
};

} // namespace kerovan
