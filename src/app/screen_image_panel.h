// The "Screen Image" panel: the image render's six maps as thumbnails, a large preview of the one
// clicked last, and the buttons that save one map or all of them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/floating_panel.h"

class QLabel;
class QToolButton;

namespace kerovan {

class Editor;

class ScreenImagePanel : public FloatingPanel {
public:
  ScreenImagePanel(Editor& editor, QWidget* parent, std::function<void()> changed);
  // Shows the editor's pictures (only when they changed) and the panel's visibility.
  void refresh();

private:
  Editor& editor_;
  std::function<void()> changed_;
  QLabel* preview_;
  std::array<QToolButton*, 6> thumbs_{};
  uint64_t shownVersion_ = ~uint64_t(0);
};

} // namespace kerovan
