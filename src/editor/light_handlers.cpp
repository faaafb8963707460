// The light and what it casts. The renderer reads `light` every frame, so each control only sets
// its value and redraws.
#include <algorithm>

#include "editor/editor.h"

namespace kerovan {

namespace {
int lightSlider(int position) {
  return std::clamp(position, -20, 20);
}
} // namespace

void Editor::TrackBarxChange(int position) {
  light.position[0] = lightSlider(position);
  redraw();
}

void Editor::TrackBaryChange(int position) {
  light.position[1] = lightSlider(position);
  redraw();
}

void Editor::TrackBarzChange(int position) {
  light.position[2] = lightSlider(position);
  redraw();
}

void Editor::SpeedLightOnClick() {
  light.worldFixed = true;
  redraw();
}

void Editor::SpeedLightOffClick() {
  light.worldFixed = false;
  redraw();
}

// Shadows are cast from the world light: switching them on fixes the light there, switching them
// off gives it back to the camera.
void Editor::SpeedShadowsClick() {
  light.shadows = !light.shadows;
  light.worldFixed = light.shadows;
  redraw();
}

void Editor::SpeedReflectionClick() {
  light.reflection = !light.reflection;
  redraw();
}

void Editor::SpeedSpecularClick() {
  light.specular = !light.specular;
  redraw();
}

void Editor::TrackBarSpecChange(int position) {
  light.specularSlider = std::clamp(position, 0, 25);
  redraw();
}

void Editor::framebufferIncomplete() {
  dialogs_.message(MessageKind::Error, kMsgFramebufferIncomplete, ButtonSet::Ok);
}

} // namespace kerovan
