// The light and what it casts. The renderer reads `light` every frame, so each control only sets
// its value and redraws.
#include <algorithm>

#include "editor/editor.h"
#include "render/matcap.h"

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

// A preset is read from its data file each time it is chosen (they are small); the picture read
// by "Load Matcap..." is kept, so choosing it again needs no file.
void Editor::ComboMatcapChange(int choice) {
  const int presets = static_cast<int>(kMatcapPresets.size());
  if (choice <= 0) {
    light.matcap = TLightState::kMatcapOff;
  } else if (choice <= presets) {
    const size_t preset = static_cast<size_t>(choice - 1);
    MatcapLoad load = loadMatcap(dataFolder_ / kMatcapPresets[preset].file);
    if (!load.texture) {
      dialogs_.message(MessageKind::Error, load.error, ButtonSet::Ok);
      return;
    }
    matcapPicture = std::move(*load.texture);
    ++matcapVersion;
    light.matcap = choice - 1;
  } else if (choice == presets + 1 && loadedMatcap.width > 0) {
    matcapPicture = loadedMatcap;
    ++matcapVersion;
    light.matcap = TLightState::kMatcapLoaded;
  }
  redraw();
}

void Editor::SpeedLoadMatcapClick() {
  const auto file = dialogs_.openPicture(std::string());
  if (!file) return;
  MatcapLoad load = loadMatcap(*file, stampPictures_.otherFormats);
  if (!load.texture) {
    dialogs_.message(MessageKind::Error, load.error, ButtonSet::Ok);
    return;
  }
  loadedMatcap = std::move(*load.texture);
  light.matcapFile = *file;
  ComboMatcapChange(static_cast<int>(kMatcapPresets.size()) + 1);
}

const TTexturePixels* Editor::matcapShown() const {
  if (light.matcap == TLightState::kMatcapOff || matcapPicture.width <= 0) return nullptr;
  return &matcapPicture;
}

void Editor::framebufferIncomplete() {
  dialogs_.message(MessageKind::Error, kMsgFramebufferIncomplete, ButtonSet::Ok);
}

} // namespace kerovan
