// The "Masks" panel: the freeze mask by shape ("Mask Cavity" with its strength, "Grow", "Shrink",
// "Smooth", "Sharpen") and the "Lasso" that freezes what a drawn outline encloses.
#pragma once

#include <functional>

#include "app/floating_panel.h"

class QLabel;
class QSlider;
class QToolButton;

namespace kerovan {

class Editor;

class MaskPanel : public FloatingPanel {
public:
  MaskPanel(Editor& editor, QWidget* parent, std::function<void()> changed);
  // Shows the editor's mask state.
  void refresh();

private:
  Editor& editor_;
  std::function<void()> changed_;
  QLabel* strength_;
  QSlider* slider_;
  QToolButton* lasso_;
};

} // namespace kerovan
