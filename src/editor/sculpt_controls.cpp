// The "Mesh Edit" group's sculpting controls: brush selector, intensity, size, symmetry, and the
// freeze and selection masks.
#include <algorithm>
#include <cstdio>
#include <vector>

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
  mask.LassoMode = false;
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
    mask.LassoMode = false;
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

// Masks by shape. The mask is compared before and after, so that a command that changes nothing
// (growing a mask that covers the mesh, a lasso around empty space) leaves no undo step.
bool Editor::changeMask(const std::function<void(std::vector<uint8_t>& flags)>& change) {
  if (!mayChangeScene() || scene.objects.empty()) return false;
  bool changed = false;
  guarded([&] {
    TGeosphera& o = scene.current();
    std::vector<uint8_t> flags = frozenFlags(o);
    const std::vector<uint8_t> before = flags;
    change(flags);
    if (flags == before) return;
    undo.takeSnapshot(scene);
    reportSnapshotError();
    applyFrozenFlags(o, flags);
    markEdited(scene.CurrentObject);
    changed = true;
  });
  redraw();
  return changed;
}

void Editor::MasksClick() {
  mask.panelVisible = !mask.panelVisible;
  if (!mask.panelVisible) mask.LassoMode = mask.lassoDrawing = false;
  redraw();
}

void Editor::ScrollCavityChange(int position) {
  mask.cavityStrength = std::clamp(position, 1, 100);
}

void Editor::MaskCavityClick() {
  changeMask([&](std::vector<uint8_t>& flags) {
    maskCavity(scene.current(), vertexRings(scene.current()), mask.cavityStrength, flags);
  });
}

void Editor::MaskGrowClick() {
  changeMask([&](std::vector<uint8_t>& flags) { growMask(vertexRings(scene.current()), flags); });
}

void Editor::MaskShrinkClick() {
  changeMask([&](std::vector<uint8_t>& flags) { shrinkMask(vertexRings(scene.current()), flags); });
}

void Editor::MaskSmoothClick() {
  changeMask([&](std::vector<uint8_t>& flags) { smoothMask(vertexRings(scene.current()), flags); });
}

void Editor::MaskSharpenClick() {
  changeMask(
      [&](std::vector<uint8_t>& flags) { sharpenMask(vertexRings(scene.current()), flags); });
}

// The lasso is a mode of its own, like freeze painting: it takes the left button from the brushes
// and from freeze painting (the "Freeze" button comes up), and choosing a brush ends it. Selection
// Mode stays, so that a lasso can select what "Detach" copies.
void Editor::SpeedLassoClick(bool down) {
  mask.LassoMode = down;
  mask.lassoDrawing = false;
  mask.lasso.clear();
  if (down) {
    brush.brushItem = -1;
    mask.FreezePainting = false;
    speedfreezeoffClick();
    stroke.NearestVertex = -1; // no brush circle while the lasso is on
  }
  redraw();
}

// Moves while the lasso is on: no hover (the brush circle would suggest a brush); while the left
// button is down, each new pixel extends the outline.
bool Editor::lassoMove(int x, int y) {
  if (mask.lassoDrawing) {
    const std::array<float, 2> p{static_cast<float>(x), static_cast<float>(y)};
    if (mask.lasso.empty() || mask.lasso.back() != p) mask.lasso.push_back(p);
    return true;
  }
  if (!mask.LassoMode || stroke.cameraDragMode != kDragNone) return false;
  stroke.NearestVertex = -1;
  return true;
}

void Editor::lassoRelease() {
  mask.lassoDrawing = false;
  std::vector<LassoPoint> outline;
  outline.reserve(mask.lasso.size());
  for (const auto& p : mask.lasso) outline.push_back({p[0], p[1]});
  mask.lasso.clear();
  stroke.cameraDragMode = kDragNone;
  changeMask([&](std::vector<uint8_t>& flags) {
    maskLasso(scene.current(), currentFrame(), outline, brush.symmetry, mask.lassoUnfreeze, flags);
  });
}

} // namespace kerovan
