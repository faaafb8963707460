// Key presses and the pen: a press fires the first control action whose keys are down, else
// selects the brush whose key is down, then zooms or sizes the brush with the arrows. The keys are
// read as they are at the moment of the press, so a held key fires again at every repeat.
#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "scene/geometry.h"

namespace kerovan {

const std::array<const char*, kKeyListSize> kKeyList = {
    "None",  "Ctrl",  "Alt", "PgUp", "PgDn", "F1",  "F2",  "F3",     "F4",     "F5",
    "F6",    "F7",    "F8",  "F9",   "F10",  "F11", "F12", "PrtScr", "Insert", "Delete",
    "Space", "Shift", "Tab", "Home", "End",  "A",   "B",   "C",      "D",      "E",
    "F",     "G",     "H",   "I",    "J",    "K",   "L",   "M",      "N",      "O",
    "P",     "Q",     "R",   "S",    "T",    "U",   "V",   "X",      "Z",      "W",
    "0",     "1",     "2",   "3",    "4",    "5",   "6",   "7",      "8",      "9"};

int32_t keyCodeOfName(const std::string& name) {
  struct Named {
    const char* name;
    int32_t code;
  };
  // "PgUp" and "PgDn" stand for the arrow keys' codes.
  static constexpr Named kNamed[] = {{"None", 0},    {"Space", 32},    {"Ctrl", 17},  {"Alt", 18},
                                     {"Shift", 16},  {"Tab", 9},       {"PgUp", 38},  {"PgDn", 40},
                                     {"Insert", 45}, {"Delete", 46},   {"Home", 36},  {"End", 35},
                                     {"PrtScr", 44}, {"BackSpace", 8}, {"Right", 39}, {"Left", 37}};
  for (const Named& n : kNamed)
    if (name == n.name) return n.code;
  if (name.size() >= 2 && name[0] == 'F' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) {
    const int f = std::stoi(name.substr(1));
    if (f >= 1 && f <= 12) return 111 + f;
  }
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
    return name[0];
  return 0;
}

namespace {

int32_t listIndex(const char* name) {
  for (int i = 0; i < kKeyListSize; ++i)
    if (std::string(kKeyList[static_cast<size_t>(i)]) == name) return i;
  return 0;
}

int32_t codeOfEntry(int32_t index) {
  if (index < 0 || index >= kKeyListSize) return 0;
  return keyCodeOfName(kKeyList[static_cast<size_t>(index)]);
}

// A brush key is the key of its entry's first character ("F5" stands for F, "None" for N).
int32_t brushKeyCode(int32_t index) {
  if (index < 0 || index >= kKeyListSize) return 0;
  return static_cast<unsigned char>(kKeyList[static_cast<size_t>(index)][0]);
}

} // namespace

TShortcuts::TShortcuts() {
  const char* brushes[14] = {"A", "S", "G", "N", "C", "P", "Q",
                             "W", "I", "F", "K", "E", "D", "None"};
  for (size_t i = 0; i < BrushKeys.size(); ++i) BrushKeys[i] = listIndex(brushes[i]);
  const char* actions[8][2] = {{"Space", "None"}, {"Ctrl", "S"}, {"Ctrl", "D"}, {"Ctrl", "Z"},
                               {"X", "None"},     {"A", "None"}, {"A", "None"}, {"A", "None"}};
  for (size_t i = 0; i < ActionKeys.size(); ++i)
    ActionKeys[i] = {listIndex(actions[i][0]), listIndex(actions[i][1])};
}

void Editor::FormKeyDown(const std::function<bool(int32_t)>& isDown,
                         const std::function<void()>& pump) {
  const auto down = [&](int32_t code) { return code != 0 && isDown(code); };
  // Redo's chords come before the bindings: Ctrl+Shift+Z also holds the keys of Undo.
  const bool redoChord = down(kKeyControl) && (down('Y') || (down(kKeyShift) && down('Z')));
  if (redoChord && !objects.addPanelVisible) RedoClick();
  if (!objects.addPanelVisible && !redoChord) {
    // Control actions, the first whose keys are down.
    int fired = -1;
    for (int i = 0; i < static_cast<int>(shortcuts.ActionKeys.size()) && fired < 0; ++i) {
      const TShortcuts::TActionKeys& keys = shortcuts.ActionKeys[static_cast<size_t>(i)];
      const int32_t k1 = codeOfEntry(keys.first), k2 = codeOfEntry(keys.second);
      bool on = (k1 == 0 && down(k2)) || (k2 == 0 && down(k1)) ||
                (k1 != 0 && k2 != 0 && down(k1) && down(k2));
      // The stencil actions belong to a drag with their button held.
      if (i == 5) on = on && stroke.cameraDragMode == kDragPan;
      if (i == 6) on = on && stroke.cameraDragMode == kDragRotate;
      if (i == 7) on = on && stroke.cameraDragMode == kDragSculpt;
      if (on) fired = i;
    }
    switch (fired) {
    case 0:
      shortcuts.RadiusMode = !shortcuts.RadiusMode;
      break;
    case 1:
      SpeedSubdivideClick(pump);
      break;
    case 2:
      SpeedUnsubdivideClick(pump);
      break;
    case 3:
      UndoClick();
      break;
    case 4:
      hideStencilKey();
      break;
    case 5:
      stencilKeyDown(StencilKey::Move);
      break;
    case 6:
      stencilKeyDown(StencilKey::Rotate);
      break;
    case 7:
      stencilKeyDown(StencilKey::Scale);
      break;
    default:
      // Brush keys; "Stamp" has no key.
      for (int b = 0; b < 13; ++b)
        if (down(brushKeyCode(shortcuts.BrushKeys[static_cast<size_t>(b)]))) {
          if (brush.brushItem != b) RadioModelClick(b);
          break;
        }
      break;
    }
    // The arrows, both looked at.
    if (!objectToolActive()) {
      for (const auto& [code, step] : {std::pair{kKeyUp, +1}, std::pair{kKeyDown, -1}}) {
        if (!down(code)) continue;
        if (shortcuts.RadiusMode)
          ScrollRadiusChange(std::clamp(brush.radiusSlider + 2 * step, 0, 1500));
        else
          zoomStep(camera, step > 0);
      }
      recomputeRadiusPixels();
    }
  }
  if (!scene.objects.empty())
    guarded([&] {
      buildCornerTable(scene.current(), scene.CornerWidth);
      BuildScreenGrid();
    });
  redraw();
}

bool Editor::keyIsBound(int32_t code) const {
  if (code == 0) return false;
  if (code == kKeyUp || code == kKeyDown || code == kKeyControl || code == kKeyShift ||
      code == 'Y' || code == 'Z')
    return true;
  for (const TShortcuts::TActionKeys& keys : shortcuts.ActionKeys)
    if (codeOfEntry(keys.first) == code || codeOfEntry(keys.second) == code) return true;
  for (int b = 0; b < 13; ++b)
    if (brushKeyCode(shortcuts.BrushKeys[static_cast<size_t>(b)]) == code) return true;
  return false;
}

void Editor::Configurao1Click() {
  panels.configPanelVisible = true;
}

void Editor::ListBoxPreferenceClick(int brushIndex) {
  if (brushIndex < 0 || brushIndex >= static_cast<int>(shortcuts.BrushKeys.size())) return;
  shortcuts.selectedBrush = brushIndex;
  shortcuts.brushKeySelector = shortcuts.BrushKeys[static_cast<size_t>(brushIndex)];
}

void Editor::SpeedOkKeyClick() {
  if (shortcuts.selectedBrush < 0) return;
  shortcuts.BrushKeys[static_cast<size_t>(shortcuts.selectedBrush)] =
      std::clamp(shortcuts.brushKeySelector, 0, kKeyListSize - 1);
}

void Editor::ComboBox1Click(int action) {
  if (action < 0 || action >= static_cast<int>(shortcuts.ActionKeys.size())) return;
  shortcuts.selectedAction = action;
  shortcuts.firstKeySelector = shortcuts.ActionKeys[static_cast<size_t>(action)].first;
  shortcuts.secondKeySelector = shortcuts.ActionKeys[static_cast<size_t>(action)].second;
}

void Editor::SpeedButton13Click() {
  if (shortcuts.selectedAction < 0) return;
  shortcuts.ActionKeys[static_cast<size_t>(shortcuts.selectedAction)] = {
      std::clamp(shortcuts.firstKeySelector, 0, kKeyListSize - 1),
      std::clamp(shortcuts.secondKeySelector, 0, kKeyListSize - 1)};
}

// The intensity slider follows the pressure: round half to even of pressure / divisor, kept in
// 1..40; a divisor of 0 ignores the packet.
void Editor::TabletPacket(int32_t pressure) {
  tablet.present = true;
  if (tablet.pressureSetsSize) {
    const float share =
        std::clamp(static_cast<float>(pressure) / static_cast<float>(kFullPressure), 0.0f, 1.0f);
    brush.BrushRadius = static_cast<float>(brush.radiusSlider) / 100 * (0.2f + 0.8f * share);
    recomputeRadiusPixels();
    redraw();
  }
  if (tablet.PressureDivisor == 0) return;
  const double steps = std::nearbyint(static_cast<double>(pressure) / tablet.PressureDivisor);
  const int position = static_cast<int>(std::clamp(steps, 1.0, 40.0));
  if (position != brush.intensitySlider) ScrollIntensityChange(position);
}

void Editor::CheckPressureSizeClick(bool checked) {
  tablet.pressureSetsSize = checked;
  // Back to the slider's size until the pen says otherwise.
  brush.BrushRadius = static_cast<float>(brush.radiusSlider) / 100;
  recomputeRadiusPixels();
  redraw();
}

void Editor::ScrollBarWacomChange(int position) {
  brush.intensityLabel = std::to_string(position);
  tablet.PressureDivisor = position;
}

} // namespace kerovan
