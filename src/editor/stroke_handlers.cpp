// The sculpting stroke: press -> (Grab/Pinch press gather) -> snapshot; each move with the left
// button: pick -> gather -> brush -> touched normals -> upload of the touched entries -> redraw;
// release -> rest positions, owed snapshot, status. Without a button the move is a hover gather
// that places the brush circle.
#include <algorithm>
#include <cmath>
#include <span>

#include "editor/editor.h"
#include "scene/geometry.h"
#include "sculpt/freeze.h"

namespace kerovan {

void Editor::strokePress(int x, int y, bool shift) {
  trimMemory();
  ensureSculptArrays();
  stroke.cameraDragMode = kDragSculpt;
  stroke.sculpting = true;
  stroke.movedAll = false;
  stroke.moved.clear();
  stroke.lazy.reset(x, y);
  const bool journalOk = journalOk_, restStale = restStale_;
  markEdited(scene.CurrentObject); // whatever the stroke does, it does to this object
  journalOk_ = journalOk;          // ... and its record says what (see strokeRelease)
  restStale_ = restStale;          // ... and its release brings the rest positions up to date
  if (shift) {
    stroke.SmoothOverride = {brush.BrushMode, brush.BrushSign, brush.BrushStrength};
    brush.BrushMode = kBrushSmooth;
    brush.BrushSign = 1;
    brush.BrushStrength = 0.3f;
  }
  TGeosphera& o = scene.current();
  // Stamping on the texture changes no vertex, so it takes no snapshot; painting vertex colours
  // at the same time does.
  const bool changesMesh = !texturePainting() || paint.VertexPaintMode;
  const bool pressGather = (brush.BrushMode == kBrushGrab || brush.BrushMode == kBrushPinch) &&
                           stroke.NearestVertex >= 0;
  // The step starts before the press's own gather: a Pinch press already pinches, and Undo takes
  // back the whole stroke.
  bool started = false;
  strokeStepOwed_ = false;
  auto start = [&] {
    started = true;
    startStrokeStep();
  };
  if (pressGather && changesMesh) start();
  if (pressGather) {
    stroke.GrabOffset = stroke.MirrorGrabOffset = {};
    if (pick(x, y)) {
      scene.TouchedList.clear();
      stroke.NearestVertex = gatherForBrush();
      stroke.GrabVertex = stroke.NearestVertex;
      const int32_t m = stroke.footprint.MirrorNearestVertex;
      stroke.MirrorGrabVertex = m < o.VertexCount ? m : 0;
      if (auto start = UnprojectNear(roundPixel(stroke.hit.HitScreen.sx),
                                     roundPixel(stroke.hit.HitScreen.sy)))
        stroke.GrabStart = *start;
      if (stroke.NearestVertex >= 0 && stroke.NearestVertex < o.VertexCount) normalsOfTouched(o);
    }
  } else if (brush.BrushMode == kBrushGrab) {
    stroke.GrabVertex =
        -1; // a press off the mesh grabs nothing, not the previous stroke's footprint
  }
  if (started) {
    // A press that gathered nothing changed nothing: no step, as for a press off the mesh.
    if (stroke.NearestVertex == -1) undo.strokeCancelled();
  } else if (stroke.NearestVertex != -1 && changesMesh) {
    start();
  } else {
    undo.PendingStrokeVertex = -1;
    strokeStepOwed_ = changesMesh;
  }
}

void Editor::startStrokeStep() {
  strokeStepOwed_ = false;
  TGeosphera& o = scene.current();
  // A stroke that remeshes keeps faces and counts in its record; a quad mesh (which the first
  // change makes a triangle mesh) is undone by the whole object as it was at the press.
  const bool remesh = dynamicTopologyActive();
  const bool whole = undo.WholeStrokeSnapshots;
  undo.WholeStrokeSnapshots = whole || (remesh && o.FaceKind == kQuadMesh);
  undo.strokePressed(scene, stroke.NearestVertex, remesh);
  undo.WholeStrokeSnapshots = whole;
  // The hover marked this vertex before the press: it is part of the state the stroke's undo
  // brings back even where the stroke never reaches it.
  if (stroke.NearestVertex >= 0 && stroke.NearestVertex < o.VertexCount)
    undo.strokeWillChange(o, std::span<const int32_t>(&stroke.NearestVertex, 1));
  reportSnapshotError();
}

bool Editor::pick(int x, int y) {
  auto p = UnprojectAtPixel(x, y);
  if (!p) return false;
  stroke.hit = makeHitState(*p, currentFrame());
  return true;
}

// Where the footprint is gathered: the current hit and its mirror, the brush size.
TGatherInput Editor::gatherInput() const {
  const THitState& hit = stroke.hit;
  TGatherInput in;
  in.HitPoint = hit.HitPoint;
  in.MirrorHitPoint = hit.MirrorHitPoint;
  in.Symmetry = brush.symmetry;
  in.BrushRadius = brush.BrushRadius;
  in.BrushRadiusPixels = brush.BrushRadiusPixels;
  in.HitX = roundPixel(hit.HitScreen.sx), in.HitY = roundPixel(hit.HitScreen.sy);
  in.MirrorX = roundPixel(hit.MirrorHitScreen.sx), in.MirrorY = roundPixel(hit.MirrorHitScreen.sy);
  return in;
}

std::vector<TSymmetryMap> Editor::symmetryMapsInForce() const {
  if (!brush.extraSymmetry.active()) return {};
  TSymmetrySettings s = brush.extraSymmetry;
  s.z = s.z || brush.symmetry;
  return symmetryMaps(s);
}

// A gather for a brush step: collect, finalise, run the brush. Returns NearestVertex.
int32_t Editor::gatherForBrush() {
  TFootprint& footprint = stroke.footprint;
  if (const std::vector<TSymmetryMap> maps = symmetryMapsInForce(); !maps.empty()) {
    // One brush step per copy, each on the vertices it kept and without the single mirror;
    // afterwards the footprint is the union, for the normals and the upload.
    int32_t nearest =
        GatherSymmetric(maps, stroke.hit.HitPoint, currentFrame(), gatherInput(), scene.current(),
                        screenGrid, stroke.copies, footprint, stroke.sharedVertices);
    if (footprint.CandidateCount == 0) return -1;
    if (strokeStepOwed_) startStrokeStep();
    if (remeshFootprint(footprint, stroke.copies)) {
      nearest =
          GatherSymmetric(maps, stroke.hit.HitPoint, currentFrame(), gatherInput(), scene.current(),
                          screenGrid, stroke.copies, footprint, stroke.sharedVertices);
      if (footprint.CandidateCount == 0) return -1;
    }
    // Every copy writes only to its own footprint: those are the bytes the stroke's undo keeps.
    undo.strokeWillChange(scene.current(), footprint.FootprintList);
    for (const TSymmetryCopy& copy : stroke.copies)
      undo.strokeWillChange(scene.current(), copy.footprint.FootprintList);
    const bool mirror = brush.symmetry;
    brush.symmetry = false;
    runSymmetricCopies(scene.current(), stroke.copies, stroke.sharedVertices,
                       [&](TSymmetryCopy& copy) {
                         std::swap(footprint, copy.footprint);
                         BrushStep();
                         std::swap(footprint, copy.footprint);
                       });
    brush.symmetry = mirror;
    footprint.SelectedCount = footprint.CandidateCount + 1;
    return nearest;
  }
  stroke.copies.clear();
  stroke.sharedVertices.clear();
  int32_t nearest = GatherFootprint(gatherInput(), scene.current(), screenGrid, footprint);
  if (footprint.CandidateCount == 0) return -1;
  if (strokeStepOwed_) startStrokeStep();
  if (remeshFootprint(footprint)) {
    nearest = GatherFootprint(gatherInput(), scene.current(), screenGrid, footprint);
    if (footprint.CandidateCount == 0) return -1;
  }
  finaliseFootprint(footprint);
  // Every brush writes only to the footprint (positions, colours, states); the normals that follow
  // are those of the vertices it reports, which are in the footprint too.
  undo.strokeWillChange(scene.current(), footprint.FootprintList);
  BrushStep();
  footprint.SelectedCount = footprint.CandidateCount + 1;
  return nearest;
}

void Editor::BrushStep() {
  TGeosphera& o = scene.current();
  const TFootprint& footprint = stroke.footprint;
  const TBrushInput in = brushInput(footprint, brush.symmetry, brush.BrushStrength, brush.BrushSign,
                                    brush.BrushRadius);
  if (mask.painting()) {
    paintFrozenStep(o, footprint.FootprintList, in, scene.TouchedList);
    return;
  }
  if (paint.VertexPaintMode) {
    TVertexPaintInput paintIn;
    paintIn.Centre = in.Centre;
    paintIn.MirrorCentre = in.MirrorCentre;
    paintIn.Symmetry = brush.symmetry;
    paintIn.Radius = brush.BrushRadius;
    paintIn.PaintColor = paint.PaintColor;
    paintIn.BrushShape = paint.BrushShape;
    VertexPaintStep(o, footprint.FootprintList, paintIn, scene.TouchedList);
    if (viewport_) viewport_->coloursChanged(scene.CurrentObject, footprint.FootprintList);
    return;
  }
  if (stencil.Shown) {
    stencilStep(o, in);
    return;
  }
  // Stamping on the texture leaves the surface as it is.
  if (texturePainting()) return;
  if (footprint.DirectHitCount < 1 || footprint.NearestVertex < 0) return;
  if (brush.BrushMode == kBrushGrab) {
    // The press gather of a grab: nothing moves yet, the footprint is taken.
    grabBrushStep(o, footprint.FootprintList, in.Centre, in.MirrorCentre, brush.symmetry,
                  brush.BrushRadius, {}, {}, scene.TouchedList);
    return;
  }
  if (brush.BrushMode == kBrushStamp) {
    stampStep(o, in);
    return;
  }
  shapingBrushStep(brush.BrushMode, o, footprint.FootprintList, in, scene.TouchedList);
}

void Editor::GrabStep() {
  TGeosphera& o = scene.current();
  TStrokeState& s = stroke;
  // Without a mirror-side vertex (symmetry off, or nothing gathered there) only the mirror half
  // is skipped; the direct half still follows the cursor.
  if (s.GrabVertex < 0 || s.GrabVertex >= o.VertexCount) return;
  const auto current =
      UnprojectNear(roundPixel(s.hit.HitScreen.sx), roundPixel(s.hit.HitScreen.sy));
  if (!current) return;
  s.GrabCurrent = *current;
  s.GrabOffset = subtract(s.GrabCurrent, s.GrabStart);
  s.MirrorGrabOffset = {s.GrabOffset.x, s.GrabOffset.y, -s.GrabOffset.z};
  if (!s.copies.empty()) {
    // Each copy drags the vertices it took at the press by the offset mapped into its frame.
    for (const TSymmetryCopy& c : s.copies) undo.strokeWillChange(o, c.footprint.FootprintList);
    runSymmetricCopies(o, s.copies, s.sharedVertices, [&](const TSymmetryCopy& c) {
      if (c.footprint.DirectHitCount >= 1)
        grabBrushStep(o, c.footprint.FootprintList, c.footprint.NearestVertex, -1, false,
                      brush.BrushRadius, c.map.apply(s.GrabOffset), {}, scene.TouchedList);
    });
  } else {
    undo.strokeWillChange(o, s.footprint.FootprintList);
    if (s.footprint.DirectHitCount >= 1)
      grabBrushStep(o, s.footprint.FootprintList, s.GrabVertex, s.MirrorGrabVertex, brush.symmetry,
                    brush.BrushRadius, s.GrabOffset, s.MirrorGrabOffset, scene.TouchedList);
  }
  s.footprint.SelectedCount = static_cast<int32_t>(2 * s.footprint.FootprintList.size());
}

// When the grabbed vertex lags more than 25 pixels behind the cursor, the grab starts anew there.
void Editor::grabReanchor() {
  const TGeosphera& o = scene.current();
  if (brush.BrushMode != kBrushGrab || stroke.GrabVertex < 0 || stroke.GrabVertex >= o.VertexCount)
    return;
  const FrameMatrices frame = currentFrame();
  const ScreenPoint a = ProjectToScreen(stroke.GrabCurrent, frame);
  const ScreenPoint b = ProjectToScreen(o.Vertices[static_cast<size_t>(stroke.GrabVertex)], frame);
  const double dx = a.sx - b.sx, dy = a.sy - b.sy, dz = a.depth - b.depth;
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > 25) stroke.GrabStart = stroke.GrabCurrent;
}

// Normals of the touched vertices; their positions and normals are sent to the viewport.
void Editor::normalsOfTouched(TGeosphera& o) {
  std::vector<int32_t> changed;
  undo.strokeWillChange(o, scene.TouchedList);
  const TouchedNormalsResult normals = touchedNormals(o, scene.TouchedList, &changed);
  stroke.TrianglesDrawn = normals.triangles;
  if (normals.error) dialogs_.message(MessageKind::Error, *normals.error, ButtonSet::Ok);
  changed.insert(changed.end(), stroke.footprint.FootprintList.begin(),
                 stroke.footprint.FootprintList.end());
  if (viewport_) viewport_->verticesChanged(scene.CurrentObject, changed);
  noteMoved(changed);
  noteMoved(scene.TouchedList);
}

// What the release places anew in the screen grid: a superset of the vertices that moved.
void Editor::noteMoved(const std::vector<int32_t>& vertices) {
  if (!stroke.sculpting || stroke.movedAll) return;
  const size_t n = static_cast<size_t>(std::max(scene.current().VertexCount, 0));
  if (stroke.moved.size() + vertices.size() > n) {
    stroke.movedAll = true;
    std::vector<int32_t>().swap(stroke.moved);
    return;
  }
  stroke.moved.insert(stroke.moved.end(), vertices.begin(), vertices.end());
}

// The handle's vertex projected nearest to pixel (x, y), within kRingReach pixels, or -1. Where
// rings cross, the one drawn last (the highest vertex numbers) is the one seen, and taken.
int32_t Editor::handleVertexNear(int x, int y) const {
  constexpr int kRingReach = 6;
  int32_t best = -1;
  int bestDistance = kRingReach * kRingReach + 1;
  for (int dy = -kRingReach; dy <= kRingReach; ++dy)
    for (int dx = -kRingReach; dx <= kRingReach; ++dx) {
      const int distance = dx * dx + dy * dy;
      if (distance > bestDistance) continue;
      const std::span<const int32_t> cell = screenGrid.cell(x + dx, y + dy);
      if (cell.empty()) continue;
      const int32_t top = *std::max_element(cell.begin(), cell.end());
      if (distance < bestDistance || top > best) best = top, bestDistance = distance;
    }
  return best;
}

void Editor::hover(int x, int y) {
  stroke.lastX = x, stroke.lastY = y;
  pick(x, y); // a failed pick keeps the previous hit
  if (placing()) return;
  if (objects.RotateTool) {
    // Near the handle: the vertex nearest the pointer on the screen tells the ring a drag will
    // turn. The rings are thin, so they are taken within a few pixels of the pointer.
    stroke.NearestVertex = handleVertexNear(x, y);
    objects.hoverRing = handleRing(stroke.NearestVertex);
    objects.cursor = stroke.NearestVertex >= 0 ? kCursorRotate : kCursorArrow;
    return;
  }
  TGeosphera& o = scene.current();
  stroke.NearestVertex = GatherFootprint(gatherInput(), o, screenGrid, stroke.footprint);
  const int32_t v = stroke.NearestVertex;
  if (v >= 0 && v < o.VertexCount) {
    if (stencil.Shown) return; // the stencil hides the cursor and marks nothing
    uint8_t& state = o.VertexState[static_cast<size_t>(v)];
    if (!mask.painting() && state != kVertexFrozen) state = kVertexTouched;
    stroke.CursorMark = stroke.hit.HitScreen;
    stroke.MirrorCursorMark = stroke.hit.MirrorHitScreen;
  }
}

void Editor::strokeStep(int x, int y) {
  if (brush.lazyPixels > 0) {
    // A steady stroke: no step while the pointer is within the string's slack; otherwise the
    // step is taken where the brush has been pulled to.
    if (!stroke.lazy.follow(x, y, brush.lazyPixels)) return;
    x = static_cast<int>(std::lround(stroke.lazy.x));
    y = static_cast<int>(std::lround(stroke.lazy.y));
  }
  stroke.lastX = x, stroke.lastY = y;
  scene.TouchedList.clear();
  bool picked = pick(x, y);
  if (!picked) picked = pick(x, y);
  TGeosphera& o = scene.current();
  if (picked) {
    if (brush.BrushMode != kBrushGrab || paint.VertexPaintMode || texturePainting())
      stroke.NearestVertex = gatherForBrush();
    else if (!mask.painting())
      GrabStep();
  }
  if (texturePainting()) textureStrokeStep();
  const int32_t v = stroke.NearestVertex;
  if (v >= 0 && v < o.VertexCount && !stencil.Shown) {
    stroke.CursorMark = stroke.hit.HitScreen;
    stroke.MirrorCursorMark = stroke.hit.MirrorHitScreen;
    if (!texturePainting()) normalsOfTouched(o);
  }
}

// The record of the stroke just released goes to the crash-recovery journal at the next
// checkpoint; a stroke kept as a whole snapshot has none, and needs a full state.
void Editor::keepStrokeRecord() {
  if (auto record = undo.takeStrokeRecord())
    strokeRecords_.emplace_back(scene.CurrentObject, std::move(*record));
  else
    journalOk_ = false;
}

void Editor::strokeRelease() {
  strokeStepOwed_ = false;
  if (objectToolActive() || sketch.SketchMode) {
    status.text[2] = "Triangles Draw: " + std::to_string(stroke.TrianglesDrawn);
    return;
  }
  // The Shift smoothing ends with its stroke in every mode, so that it never outlives a stroke
  // that only stamped on the texture.
  TStrokeState::TSmoothOverride& saved = stroke.SmoothOverride;
  if (saved.sign != 0) {
    brush.BrushMode = saved.mode;
    brush.BrushSign = saved.sign;
    brush.BrushStrength = saved.strength;
    saved.sign = 0;
  }
  if (texturePainting()) {
    // Nothing moved; vertex colours painted along with the texture were saved at the press.
    if (paint.VertexPaintMode) {
      undo.strokeReleased(scene);
      keepStrokeRecord();
      reportSnapshotError();
    }
    return;
  }
  refreshRestOfStroke();
  undo.strokeReleased(scene);
  keepStrokeRecord();
  reportSnapshotError();
  status.text[2] = "Triangles Draw: " + std::to_string(stroke.TrianglesDrawn);
}

} // namespace kerovan
