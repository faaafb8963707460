// View position, frame timing, unprojection and the vertex markers.
#include "editor/editor.h"

namespace kerovan {

void Editor::ComboPositionChange(int index) {
  if (applyViewPosition(camera, index)) panels.comboPosition = index;
  BuildScreenGrid();
  redraw();
}

// Frames completed in the last full second of frame time: each frame's time runs from the end of
// the previous one to the end of its own, swap included, so the figure is what the user sees.
bool Editor::frameSwappedAt(double milliseconds) {
  std::deque<double>& times = status.frameTimes;
  times.push_back(milliseconds);
  while (times.front() <= milliseconds - 1000) times.pop_front();
  const int fps = static_cast<int>(times.size());
  if (fps == status.fps) return false;
  status.fps = fps;
  status.text[4] = "FPS : " + std::to_string(fps);
  return true;
}

std::optional<TGLCoord> Editor::UnprojectAtPixel(int x, int y) {
  if (!viewport_) return std::nullopt;
  const int h = viewport_->height();
  const float depth = viewport_->readDepth(x, h - y - 1);
  return unproject(x, h - y - 1, depth, lastFrame_);
}

std::optional<TGLCoord> Editor::UnprojectNear(int x, int y) {
  if (!viewport_) return std::nullopt;
  return unproject(x, viewport_->height() - y, 0, lastFrame_);
}

void Editor::markersDrawn() {
  if (mask.painting()) return;
  for (uint8_t& s : scene.current().VertexState)
    if (s == kVertexTouched) s = kVertexFree;
}

} // namespace kerovan
