// "Dynamic Topology" in the "Mesh Edit" group: before every brush step the footprint (and its
// mirror) is remeshed to the "Detail:" edge length, then the brush acts on the new vertices.
//
// The remeshing itself costs the footprint only (topology/dyntopo.h). The editor's side is not
// yet incremental: a step that changed the mesh compacts it at once and rebuilds the corner table,
// the screen grid and the object's buffers, so a step costs a pass over the mesh. Undo of such a
// stroke is the whole-object snapshot taken at its press.
#include <algorithm>

#include "editor/editor.h"
#include "scene/geometry.h"
#include "topology/dyntopo.h"

namespace kerovan {

bool Editor::CheckDynamicTopologyClick(bool checked) {
  if (!checked) {
    brush.dynamicTopology = false;
    return false;
  }
  TGeosphera& o = scene.current();
  if (o.Level > 0) {
    if (dialogs_.message(MessageKind::Confirmation, kMsgDynamicTopologyLevels,
                         ButtonSet::OkCancel) != Answer::Ok)
      return false;
    // The level table no longer describes a mesh whose topology changes under the brush.
    o.Level = 0;
    o.LevelVertexCounts.clear();
    markEdited(scene.CurrentObject);
  }
  brush.dynamicTopology = true;
  return true;
}

void Editor::ScrollDetailChange(int pixels) {
  brush.dynamicDetail = std::clamp(pixels, 2, 40);
}

bool Editor::dynamicTopologyActive() const {
  if (!brush.dynamicTopology || scene.objects.empty()) return false;
  if (brush.BrushMode == kBrushGrab || brush.BrushMode == kBrushStamp) return false;
  return !mask.painting() && !paint.VertexPaintMode && !texturePainting() && !stencil.Shown &&
         !objectToolActive() && !sketch.SketchMode;
}

bool Editor::remeshFootprint(const TFootprint& footprint) {
  if (!dynamicTopologyActive() || footprint.FootprintList.empty()) return false;
  TGeosphera& o = scene.current();
  if (brush.BrushRadiusPixels <= 0 || brush.BrushRadius <= 0) return false;
  // The pixel length on the surface, as the brush circle converts its own radius.
  const float target =
      static_cast<float>(brush.dynamicDetail) * brush.BrushRadius / brush.BrushRadiusPixels;
  DynamicTopology dyn(o);
  dyn.refine(footprint.FootprintList, stroke.hit.HitPoint, brush.BrushRadius, target);
  if (brush.symmetry)
    dyn.refine(footprint.FootprintList, stroke.hit.MirrorHitPoint, brush.BrushRadius, target);
  if (!dyn.topologyChanged()) {
    // Relaxation alone: positions and normals of the listed vertices.
    const std::vector<int32_t> changed = dyn.changedVertices();
    if (changed.empty()) return false;
    if (viewport_) viewport_->verticesChanged(scene.CurrentObject, changed);
    noteMoved(changed);
    return true;
  }
  const int32_t width = dyn.finish();
  if (width > scene.CornerWidth) scene.CornerWidth = width;
  if (o.VertexCorners.width() != scene.CornerWidth) buildCornerTable(o, scene.CornerWidth);
  // Vertex numbers moved: the release places every vertex anew.
  stroke.movedAll = true;
  std::vector<int32_t>().swap(stroke.moved);
  scene.TouchedList.clear();
  BuildScreenGrid();
  if (viewport_) viewport_->objectBuffersChanged(scene.CurrentObject);
  return true;
}

} // namespace kerovan
