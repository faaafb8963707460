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
bool Editor::frameTimed(double milliseconds) {
  status.frameMilliseconds += milliseconds;
  ++status.framesCounted;
  if (status.frameMilliseconds < 1000) return false;
  status.fps = status.framesCounted;
  status.frameMilliseconds -= 1000;
  // A long pause (a modal dialog) counts once, not as a run of empty seconds.
  if (status.frameMilliseconds >= 1000) status.frameMilliseconds = 0;
  status.framesCounted = 0;
  status.text[4] = "FPS : " + std::to_string(status.fps);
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
