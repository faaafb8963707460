// The projection stencil: a picture over the viewport, moved, turned and scaled in screen space;
// a stroke copies the colour lying over each footprint vertex into its vertex colour.
#include <algorithm>

#include "editor/editor.h"

namespace kerovan {

// The stencil is painted under the camera's light and without shadows.
void Editor::SpeedProjectionClick() {
  stencilPanel.panelVisible = true;
  light.worldFixed = false;
  light.shadows = false;
  stencil.Shown = true;
  redraw();
}

void Editor::SpeedCloseStencilClick() {
  stencil.Shown = false;
  stencilPanel.panelVisible = false;
  redraw();
}

void Editor::hideStencilKey() {
  if (stencil.Shown)
    SpeedCloseStencilClick();
  else
    SpeedProjectionClick();
}

void Editor::TrackBarVisibilityChange(int position) {
  stencilPanel.visibilityPosition = std::clamp(position, 0, 100);
  stencil.Visibility = static_cast<float>(stencilPanel.visibilityPosition) / 100;
  redraw();
}

// The picture is fitted into the stencil's rectangle with its own proportions; it becomes the
// stencil's picture when the texture readers take it (others still show in the panel).
void Editor::SpeedImportStencilClick() {
  const auto file = dialogs_.openPicture(std::string());
  if (!file) return;
  guarded([&] {
    stencilPanel.preview = *file;
    int32_t pw = 0, ph = 0;
    TextureLoad load = LoadTexture(*file);
    if (load.loaded) {
      pw = load.image.width, ph = load.image.height;
    } else if (const Picture* other = stampPictures_.load(*file)) {
      pw = other->width, ph = other->height;
    }
    fitStencilPicture(stencil, pw, ph);
    if (load.message) dialogs_.message(load.message->kind, load.message->text, ButtonSet::Ok);
    if (load.loaded) {
      if (stencilTextureName == 0) stencilTextureName = textureNames.allocate();
      stencilPicture = std::move(load.image);
      ++stencilPictureVersion;
    }
  });
  redraw();
}

void Editor::stencilKeyDown(StencilKey key) {
  switch (key) {
  case StencilKey::Move:
    stencil.MoveKey = true;
    break;
  case StencilKey::Rotate:
    stencil.RotateKey = true;
    break;
  case StencilKey::Scale:
    stencil.ScaleKey = true;
    break;
  }
}

// A drag with a stencil key held moves, turns or scales the stencil instead of the view or the
// brush. True when the event was taken.
bool Editor::stencilDrag(int x, int y) {
  switch (stroke.cameraDragMode) {
  case kDragPan:
    if (!stencil.MoveKey) return false;
    stencil.Translation[0] += static_cast<float>(x - stroke.lastX);
    stencil.Translation[1] += static_cast<float>(stroke.lastY - y);
    break;
  case kDragRotate:
    if (!stencil.RotateKey) return false;
    stencil.Angle += y < stroke.lastY ? 0.8f : -0.8f;
    break;
  case kDragSculpt:
    if (!stencil.ScaleKey) return false;
    for (float& f : stencil.ScaleFactor) f += y < stroke.lastY ? 0.1f : -0.1f;
    break;
  default:
    return false;
  }
  stroke.lastX = x, stroke.lastY = y;
  return true;
}

// The stencil's colours into the footprint, as the last frame showed the stencil over it.
void Editor::stencilStep(TGeosphera& o, const TBrushInput& in) {
  if (stencil.ScaleKey) return;
  const std::vector<int32_t>& footprint = stroke.footprint.FootprintList;
  ProjectStencilStep(o, footprint, in.Centre, in.MirrorCentre, brush.symmetry, brush.BrushRadius,
                     stencil, stencilPicture, currentFrame(), scene.TouchedList);
  if (viewport_) viewport_->coloursChanged(scene.CurrentObject, footprint);
}

} // namespace kerovan
