// The viewport's mouse events, in one place: each press, move and release is handed to the mode
// that owns it, in a fixed order. Modes that take the mouse before the sculpting stroke (object
// placement, sketch spheres, painting in the texture view, the stencil) join the dispatch here.
//
//   press    middle -> pan; right -> rotate; left -> (refused while a long operation works on
//            the model) placement click, else an object tool's drag, else a sketch drag, else
//            the lasso, else the stroke
//   move     rotating -> rotate step; panning -> pan step; no button -> hover (over the handle
//            while the rotate tool is on); left -> the object tool's step, the sketch placement
//            or the stroke step (with the lasso on: its outline); then redraw, grab
//            re-anchoring, status fields
//   release  rotation -> corner table and screen grid; stroke -> the moved vertices placed anew
//            in the screen grid; the stroke's end bookkeeping
#include <algorithm>

#include "editor/editor.h"
#include "scene/geometry.h"
#include "topology/scene_objects.h"

namespace kerovan {

void Editor::PanelCentroMouseDown(MouseButton button, int x, int y, bool shift) {
  stroke.lastX = x, stroke.lastY = y;
  switch (button) {
  case MouseButton::Middle:
    stroke.cameraDragMode = kDragPan;
    return;
  case MouseButton::Right:
    stroke.cameraDragMode = kDragRotate;
    redraw();
    return;
  case MouseButton::Left:
    if (!mayChangeScene()) return; // the model belongs to the running operation
    if (placing()) {
      placementPress(); // consumed: no stroke
      return;
    }
    if (objectToolActive()) {
      stroke.cameraDragMode = kDragSculpt;
      objects.rotateRing = objects.RotateTool ? handleRing(stroke.NearestVertex) : -1;
      return;
    }
    if (sketch.SketchMode) {
      stroke.cameraDragMode = kDragSculpt;
      sketchPress();
      return;
    }
    if (mask.LassoMode) {
      mask.lassoDrawing = true;
      mask.lassoUnfreeze = shift;
      mask.lasso.assign(1, {static_cast<float>(x), static_cast<float>(y)});
      redraw();
      return;
    }
    strokePress(x, y, shift);
    return;
  }
}

void Editor::PanelCentroMouseMove(int x, int y) {
  ensureSculptArrays();
  if (stencilDrag(x, y) || lassoMove(x, y)) {
    redraw();
    return;
  }
  switch (stroke.cameraDragMode) {
  case kDragRotate:
    rotateStep(x, y);
    break;
  case kDragPan:
    panStep(x, y);
    break;
  case kDragNone:
    hover(x, y);
    break;
  case kDragSculpt:
    if (objects.ScaleTool)
      guarded([&] {
        scaleToolStep(y < stroke.lastY ? +1 : -1);
        stroke.lastX = x, stroke.lastY = y;
      });
    else if (objects.RotateTool)
      guarded([&] { rotateToolStep(x, y); });
    else if (sketch.SketchMode)
      sketchStep(x, y);
    else
      strokeStep(x, y);
    break;
  }
  redraw();
  grabReanchor();
  if (!texturePainting()) updatePointerStatus();
}

void Editor::PanelCentroMouseUp(MouseButton, int, int) {
  finishDynamicTopology();
  if (mask.lassoDrawing) {
    lassoRelease();
    return;
  }
  if (stroke.cameraDragMode == kDragRotate || stroke.cameraDragMode == kDragSculpt) {
    if (!releaseInPlace()) {
      buildCornerTable(scene.current(), scene.CornerWidth);
      BuildScreenGrid();
    }
    stencil.RotateKey = false;
    redraw();
  }
  if (stroke.cameraDragMode == kDragPan) stencil.MoveKey = false;
  stencil.ScaleKey = false;
  strokeRelease(); // with the stroke's list of moved vertices
  stroke.sculpting = false;
  std::vector<int32_t>().swap(stroke.moved);
  stroke.cameraDragMode = kDragNone;
  redraw();
}

// The end of a sculpting stroke costs what the stroke touched: a stroke moves vertices and never
// changes the faces, so the corner table stays as it is, and only the vertices it moved are
// placed anew in the screen grid. Both come out as a rebuild would make them. False when the
// release needs the rebuild (another drag, or a grid that was not built for this view).
bool Editor::releaseInPlace() {
  if (stroke.cameraDragMode != kDragSculpt || !stroke.sculpting || stroke.movedAll) return false;
  return gridUpdatedInPlace(stroke.moved);
}

// The screen grid of the current object after only `moved` changed position; false when it must
// be built instead (another object's grid, or one not built for this view).
bool Editor::gridUpdatedInPlace(std::span<const int32_t> moved) {
  if (objectToolActive() || sketch.SketchMode || !viewport_ || scene.objects.empty()) return false;
  bool updated = false;
  guarded([&] {
    updated = screenGrid.update(scene.current(), currentFrame(), viewport_->width(),
                                viewport_->height(), moved);
  });
  return updated;
}

// Undo or Redo of a stroke record wrote the bytes of `written` and nothing else: the rest
// positions (equal to the positions everywhere before), the grid and the viewport follow those
// vertices. False, with nothing done, when the whole object must be refreshed instead.
bool Editor::restoredInPlace(const std::vector<int32_t>& written) {
  TGeosphera& o = scene.current();
  const size_t n = static_cast<size_t>(std::max(o.VertexCount, 0));
  if (o.RestVertices.size() != n || o.Vertices.size() < n) return false;
  if (!gridUpdatedInPlace(written)) return false;
  for (int32_t v : written)
    if (v >= 0 && static_cast<size_t>(v) < n)
      o.RestVertices[static_cast<size_t>(v)] = o.Vertices[static_cast<size_t>(v)];
  if (viewport_) {
    viewport_->verticesChanged(scene.CurrentObject, written);
    viewport_->coloursChanged(scene.CurrentObject, written);
  }
  return true;
}

void Editor::rotateStep(int x, int y) {
  const uint8_t mode = scene.current().EditMode;
  if (mode == 0 || mode == 1) return; // an object being placed keeps the view
  rotateDrag(camera, stroke.lastX - x, y - stroke.lastY);
  stroke.lastX = x, stroke.lastY = y;
  stroke.NearestVertex = -1;
  BuildScreenGrid();
}

void Editor::panStep(int x, int y) {
  panDrag(camera, stroke.lastX - x, y - stroke.lastY);
  stroke.lastX = x, stroke.lastY = y;
}

void Editor::wheel(bool forward) {
  if (objects.ScaleTool) {
    guarded([&] {
      scaleToolStep(forward ? +1 : -1);
      buildCornerTable(scene.current(), scene.CornerWidth);
      BuildScreenGrid();
    });
    return;
  }
  if (shortcuts.RadiusMode) {
    ScrollRadiusChange(std::clamp(brush.radiusSlider + (forward ? 2 : -2), 0, 1500));
    BuildScreenGrid();
    return;
  }
  zoomStep(camera, forward);
  recomputeRadiusPixels();
  BuildScreenGrid();
  redraw();
}

void Editor::viewportResized() {
  if (scene.objects.empty()) return;
  // The table only depends on the faces and the width, and every change of the faces rebuilds
  // it: a new size of the window leaves it as it is unless the width changed.
  TGeosphera& current = scene.current();
  if (current.VertexCorners.width() != scene.CornerWidth ||
      current.VertexCorners.rowCount() != current.VertexCount)
    buildCornerTable(current, scene.CornerWidth);
  BuildScreenGrid();
  redraw();
}

void Editor::windowRepainted() {
  if (!viewport_ || scene.objects.empty() || stroke.cameraDragMode == kDragSculpt) return;
  if (screenGrid.width() != viewport_->width() || screenGrid.height() != viewport_->height())
    BuildScreenGrid();
}

} // namespace kerovan
