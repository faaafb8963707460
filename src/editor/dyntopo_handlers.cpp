// "Dynamic Topology" in the "Mesh Edit" group: before every brush step the footprint (and its
// mirror) is remeshed to the "Detail:" edge length, then the brush acts on the new vertices.
//
// A step costs its region, not the mesh: one DynamicTopology lives from the stroke's first
// remeshing to its release, keeping removed vertices and faces as free slots (a removed face is a
// degenerate triangle, a removed vertex sits off the screen), so vertex numbers stay put during
// the stroke. Each step rewrites the corner table rows, the screen grid entries and the buffer
// entries of what it changed; the release compacts the arrays in place, costing the slots it
// fills. Undo of such a stroke is its record: every vertex and face slot it wrote, before and
// after, with the counts (a quad mesh, which becomes a triangle mesh, keeps a whole snapshot).
#include <algorithm>

#include "editor/editor.h"
#include "scene/geometry.h"
#include "topology/dyntopo.h"

namespace kerovan {

bool Editor::CheckDynamicTopologyClick(bool checked) {
  if (!checked) {
    brush.dynamicTopology = false;
    // A few bytes per vertex, kept only while remeshing is on (a stroke in progress still
    // holds them).
    if (!dyntopo_) dyntopoScratch_.reset();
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
  // The stroke's record is of the object it began on: another one is not remeshed by it.
  if (dyntopo_ && dyntopoObject_ != scene.CurrentObject) return false;
  // A stroke whose undo record cannot hold faces (its step began before remeshing applied) is
  // not remeshed: Undo must bring back exactly what it changed.
  StrokeRecorder* recorder = undo.remeshRecorder();
  if (!recorder && undo.recordingStroke()) return false;
  if (!dyntopo_) {
    if (!dyntopoScratch_) dyntopoScratch_ = std::make_shared<DynTopoScratch>();
    dyntopo_ = std::make_shared<DynamicTopology>(o, dyntopoScratch_.get());
    dyntopoObject_ = scene.CurrentObject;
  }
  DynamicTopology& dyn = *dyntopo_;
  dyn.recorder = recorder;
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
  // The compaction's writes belong to the stroke's record too.
  dyn->recorder = object == scene.CurrentObject ? undo.remeshRecorder() : nullptr;
  const DynTopoFinish done = dyn->finish();
  if (!renumbered && !done.rebuilt) return;
  TGeosphera& o = scene.objects[static_cast<size_t>(object)];
  if (done.width > scene.CornerWidth) scene.CornerWidth = done.width;
  if (o.VertexCorners.width() != scene.CornerWidth) buildCornerTable(o, scene.CornerWidth);
  if (!renumbered) return;
  const int32_t n = o.VertexCount;
  if (object == scene.CurrentObject) {
    // The vertices past the new end moved into holes (or were gone already): every filled slot
    // counts as moved (so the moved ones are followed without a map) and the cut-off numbers go;
    // the grid places the filled slots and lets the cut-off ones go.
    std::vector<int32_t> moved;
    moved.reserve(stroke.moved.size() + done.vertices.size());
    for (int32_t v : stroke.moved)
      if (v >= 0 && v < n) moved.push_back(v);
    moved.insert(moved.end(), done.vertices.begin(), done.vertices.end());
    if (!stroke.movedAll) stroke.moved = std::move(moved);
    scene.TouchedList.clear();
    std::vector<int32_t> removed;
    removed.reserve(static_cast<size_t>(std::max(done.vertexCountBefore - n, 0)));
    for (int32_t v = n; v < done.vertexCountBefore; ++v) removed.push_back(v);
    bool placed = false;
    guarded([&] {
      placed = viewport_ && !objectToolActive() && !sketch.SketchMode &&
               screenGrid.update(o, currentFrame(), viewport_->width(), viewport_->height(),
                                 done.vertices, removed);
    });
    if (!placed) BuildScreenGrid();
  }
  if (viewport_) viewport_->meshChanged(object, done.vertices, done.faces);
  updateSceneStatus(); // the counts the last step showed still held its removed slots
}

} // namespace kerovan
