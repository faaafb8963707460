// "Dynamic Topology" in the "Mesh Edit" group: before every brush step the footprint (and its
// mirror) is remeshed to the "Detail:" edge length, then the brush acts on the new vertices.
//
// A step costs its region, not the mesh: one DynamicTopology lives from the stroke's first
// remeshing to its release, keeping removed vertices and faces as free slots (a removed face is a
// degenerate triangle, a removed vertex sits off the screen), so vertex numbers stay put during
// the stroke. Each step rewrites the corner table rows, the screen grid entries and the buffer
// entries of what it changed; the release compacts the arrays and rebuilds the tables once. Undo
// of such a stroke is the whole-object snapshot taken at its press.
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

bool Editor::remeshFootprint(const TFootprint& footprint, std::span<const TSymmetryCopy> copies) {
  if (!dynamicTopologyActive() || (copies.empty() && footprint.FootprintList.empty())) return false;
  TGeosphera& o = scene.current();
  if (brush.BrushRadiusPixels <= 0 || brush.BrushRadius <= 0) return false;
  // The pixel length on the surface, as the brush circle converts its own radius.
  const float target =
      static_cast<float>(brush.dynamicDetail) * brush.BrushRadius / brush.BrushRadiusPixels;
  if (dyntopo_ && dyntopoObject_ != scene.CurrentObject) finishDynamicTopology();
  if (!dyntopo_) {
    dyntopo_ = std::make_shared<DynamicTopology>(o);
    dyntopoObject_ = scene.CurrentObject;
  }
  DynamicTopology& dyn = *dyntopo_;
  dyn.clearChanges();
  // With symmetry every operation is done at once on its images, so that the copies stay exact
  // images of each other: refining each copy on its own would pick other triangles on each.
  std::vector<DynTopoIsometry> maps;
  if (!copies.empty()) {
    for (const TSymmetryCopy& copy : copies) maps.push_back({copy.map.m});
  } else if (brush.symmetry) {
    maps = {DynTopoIsometry{}, DynTopoIsometry{{1, 0, 0, 0, 1, 0, 0, 0, -1}}}; // z = 0
  }
  // The merged footprint holds every copy's vertices (or both sides of the mirror).
  dyn.refine(footprint.FootprintList, stroke.hit.HitPoint, brush.BrushRadius, target, maps);
  const std::vector<int32_t> changed = dyn.changedVertices();
  const std::vector<int32_t> faces = dyn.changedFaces();
  const std::vector<int32_t> removed = dyn.removedVertices();
  if (changed.empty() && faces.empty() && removed.empty()) return false;
  // A row cut at the table's width stays cut until the release rebuilds the table wider; the
  // remeshing keeps its own full lists meanwhile.
  dyn.updateCornerTable();
  if (!removed.empty()) {
    // The brush must not act on a vertex that is gone.
    auto gone = [&](int32_t v) { return std::binary_search(removed.begin(), removed.end(), v); };
    std::erase_if(scene.TouchedList, gone);
  }
  if (!faces.empty() || !removed.empty()) {
    // The release compacts the arrays and places every vertex anew: no list of moved ones.
    stroke.movedAll = true;
    std::vector<int32_t>().swap(stroke.moved);
  }
  bool placed = false;
  guarded([&] {
    placed = viewport_ && !objectToolActive() && !sketch.SketchMode &&
             screenGrid.update(o, currentFrame(), viewport_->width(), viewport_->height(), changed,
                               removed);
  });
  if (!placed) BuildScreenGrid();
  if (viewport_) {
    if (faces.empty() && removed.empty())
      viewport_->verticesChanged(scene.CurrentObject, changed);
    else
      viewport_->meshChanged(scene.CurrentObject, changed, faces);
  }
  noteMoved(changed);
  return true;
}

void Editor::finishDynamicTopology() {
  if (!dyntopo_) return;
  const std::shared_ptr<DynamicTopology> dyn = std::move(dyntopo_);
  const int object = dyntopoObject_;
  dyntopoObject_ = -1;
  if (object < 0 || static_cast<size_t>(object) >= scene.objects.size()) return;
  const bool renumbered = dyn->topologyChanged();
  const int32_t width = dyn->finish();
  if (!renumbered) return;
  TGeosphera& o = scene.objects[static_cast<size_t>(object)];
  if (width > scene.CornerWidth) scene.CornerWidth = width;
  if (o.VertexCorners.width() != scene.CornerWidth) buildCornerTable(o, scene.CornerWidth);
  // Compaction moved vertex numbers: the release places every vertex anew.
  if (object == scene.CurrentObject) {
    stroke.movedAll = true;
    std::vector<int32_t>().swap(stroke.moved);
    scene.TouchedList.clear();
    BuildScreenGrid();
  }
  if (viewport_) viewport_->objectBuffersChanged(object);
}

} // namespace kerovan
