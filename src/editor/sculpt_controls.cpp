// The "Mesh Edit" group's sculpting controls: brush selector, intensity, size, symmetry, and the
// freeze and selection masks.
#include <algorithm>
#include <cstdio>

#include "editor/editor.h"
#include "scene/geometry.h"
#include "sculpt/freeze.h"

namespace kerovan {

void Editor::RadioModelClick(int item) {
  if (item < 0 || item >= kBrushItemCount) return;
  const BrushItem& b = kBrushItems[item];
  brush.brushItem = item;
  brush.BrushMode = b.mode;
  brush.BrushStrength = static_cast<float>(brush.Intensity) / b.selectDivisor;
  brush.BrushSign = b.mode == kBrushSubtract ? -1 : 1;
  if (b.mode == kBrushStamp) stampChosen();
  mask.FreezePainting = mask.SelectionPainting = false;
  buildCornerTable(scene.current(), scene.CornerWidth);
  BuildScreenGrid();
  redraw();
}

// The strength follows the item checked now: with no item checked (freeze or selection painting)
// it stays as it is; during a Shift smoothing stroke the checked brush's row applies.
void Editor::ScrollIntensityChange(int position) {
  brush.intensitySlider = position;
  brush.intensityLabel = std::to_string(position);
  brush.Intensity = position;
  const int item = brush.brushItem;
  if (item < 0 || item >= kBrushItemCount) return;
  const BrushItem& b = kBrushItems[item];
  if (b.intensityDivisor == 0) return; // the stamp keeps its strength
  brush.BrushStrength = static_cast<float>(brush.Intensity) / b.intensityDivisor;
  brush.BrushSign = b.intensitySign;
}

void Editor::ScrollRadiusChange(int position) {
  brush.radiusSlider = position;
  brush.BrushSizeChanged = true;
  brush.BrushRadius = static_cast<float>(position) / 100;
  recomputeRadiusPixels();
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(brush.BrushRadius));
  brush.radiusLabel = text;
  redraw();
  brush.BrushSizeChanged = false;
  redraw();
}

void Editor::CheckSymClick(bool checked) {
  brush.symmetryChecked = checked;
  brush.symmetry = checked;
  redraw();
}

void Editor::CheckSymAxisClick(int axis, bool checked) {
  TSymmetrySettings& s = brush.extraSymmetry;
  if (axis == 0) s.x = checked;
  if (axis == 1) s.y = checked;
  if (axis == 2) s.z = checked;
  redraw();
}

void Editor::RadialChange(int copies) {
  brush.extraSymmetry.radial = std::clamp(copies, 1, kMaxRadial);
  redraw();
}

void Editor::LazyStrokeChange(int pixels) {
  brush.lazyPixels = std::clamp(pixels, 0, kMaxLazyPixels);
}

void Editor::SpeedAttachClick() {
  dialogs_.message(MessageKind::Warning,
                   "Tool in development to create poses in your Mesh. Wait for the next version.",
                   ButtonSet::Ok);
}

// The button stays down once pressed (a second click keeps it down and keeps the mask); only the
// menu command, run while the button is up, clears the mask.
void Editor::SpeedFreezeClick(bool buttonDown) {
  mask.freezeButtonDown = buttonDown;
  if (buttonDown) {
    brush.brushItem = -1;
    mask.FreezePainting = true;
  } else {
    clearVertexStates(scene.current());
    markEdited(scene.CurrentObject);
    mask.FreezePainting = false;
  }
}

void Editor::SpeedUnfreezeAllClick() {
  mask.FreezePainting = false;
  for (size_t k = 0; k < scene.objects.size(); ++k) {
    clearVertexStates(scene.objects[k]);
    markEdited(static_cast<int>(k));
  }
  redraw();
  speedfreezeoffClick();
}

void Editor::speedfreezeoffClick() {
  mask.freezeButtonDown = false;
}

void Editor::CheckBox1Click() {
  invertFreeze(scene.current());
  markEdited(scene.CurrentObject);
  redraw();
}

void Editor::SpeedSelModeClick() {
  if (mask.SelectionPainting) {
    clearVertexStates(scene.current());
    markEdited(scene.CurrentObject);
    mask.SelectionPainting = false;
  } else {
    brush.brushItem = -1;
    mask.SelectionPainting = true;
  }
  redraw();
}

} // namespace kerovan
