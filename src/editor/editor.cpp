#include "editor/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "io/model_reader.h"
#include "io/model_writer.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "sculpt/freeze.h"

namespace kerovan {

namespace {

bool isObjFile(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".obj";
}

} // namespace

std::string memoryStatusText(double kilobytes) {
  const double tenths = std::round(kilobytes * 10);
  const long long whole = static_cast<long long>(tenths) / 10;
  const int decimal = static_cast<int>(static_cast<long long>(tenths) % 10);
  std::string digits = std::to_string(whole), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (decimal != 0) grouped += "." + std::to_string(decimal);
  return "Memory used: " + grouped + " K";
}

Editor::Editor(std::filesystem::path dataFolder, SessionFolder scratch, Dialogs& dialogs)
    : undo(scratch.path()), dataFolder_(std::move(dataFolder)), scratch_(std::move(scratch)),
      dialogs_(dialogs) {}

void Editor::redraw() {
  if (viewport_) viewport_->requestRedraw();
}

void Editor::sceneChanged() {
  refreshRestVertices();
  NearestVertex = -1;
  BuildScreenGrid();
  if (viewport_) viewport_->sceneReplaced();
  redraw();
}

// Every object's rest positions become its current positions; the state array is kept as long as
// the vertex array so that the brushes can index both.
void Editor::refreshRestVertices() {
  for (TGeosphera& o : scene.objects) {
    const size_t n = static_cast<size_t>(std::max(o.VertexCount, 0));
    o.RestVertices.assign(o.Vertices.begin(), o.Vertices.begin() + std::min(n, o.Vertices.size()));
    o.RestVertices.resize(n);
    if (o.VertexState.size() < n) o.VertexState.resize(n, kVertexFree);
  }
}

// An operation that changed the vertex count without a scene refresh must not let the brushes
// index past the rest positions or the states.
void Editor::ensureSculptArrays() {
  const TGeosphera& o = scene.current();
  const size_t n = static_cast<size_t>(std::max(o.VertexCount, 0));
  if (o.RestVertices.size() != n || o.VertexState.size() < n) refreshRestVertices();
}

FrameMatrices Editor::currentFrame() const {
  if (!viewport_) return lastFrame_;
  return cameraFrame(camera, viewport_->width(), viewport_->height());
}

void Editor::BuildScreenGrid() {
  if (!viewport_ || scene.objects.empty()) return;
  screenGrid.build(scene.current(), currentFrame(), viewport_->width(), viewport_->height());
}

void Editor::recomputeRadiusPixels() {
  BrushRadiusPixels = BrushRadius * 1200 / camera.Zoom;
}

void Editor::show(const std::vector<Message>& messages) {
  for (const Message& m : messages) dialogs_.message(m.kind, m.text, ButtonSet::Ok);
}

// Reads a model into a fresh scene; the caller's scene is replaced only when the read succeeds,
// so a file that cannot be read never costs the user the model they had.
bool Editor::readInto(Scene& target, const std::filesystem::path& file, int mode) {
  Scene fresh;
  fresh.LoadScale = target.LoadScale;
  resetScene(fresh);
  const ReadResult result = readModelIntoScene(fresh, file, mode, fresh.LoadScale);
  show(result.messages);
  if (!result.ok) return false;
  fresh.UndoCounter = 3;
  target = std::move(fresh);
  return true;
}

void Editor::startUp(const std::optional<std::filesystem::path>& modelFile) {
  // Object 0 before the start-up model is read.
  resetScene(scene);
  TGeosphera& main = scene.objects[0];
  main.Name = "Principal";
  main.Center = {0, 0, 0};
  main.Size = 5;
  main.EditMode = 2;
  camera = TViewCamera{};
  undo.setLimit(15);

  const ReadResult result =
      readModelIntoScene(scene, dataFolder_ / "ball6.met", 1, scene.LoadScale);
  show(result.messages);
  scene.objects[0].TextureId = 9;
  for (TGeosphera& o : scene.objects) o.RestVertices = o.Vertices;

  // The rotate tool's handle, in a record of its own.
  handle = TGeosphera{};
  handle.Name = "arcs1.met";
  handle.Center = scene.objects[0].Center;
  handle.Size = 1;
  char separator = '.';
  const ReadResult handleRead =
      readModelIntoRecord(dataFolder_ / "arcs1.met", 1.0f, handle, handleCornerWidth, separator);
  show(handleRead.messages);

  ComboPositionChange(0);
  startPanelVisible = true;
  if (modelFile && openFile(*modelFile)) startPanelVisible = false;
  sceneChanged();
}

bool Editor::openFile(const std::filesystem::path& file) {
  const bool obj = isObjFile(file);
  if (!readInto(scene, file, obj ? 2 : 1)) return false;
  for (TGeosphera& o : scene.objects) o.EditMode = 2;
  buildCornerTable(scene.current(), scene.CornerWidth);
  symmetry = !obj;
  if (obj) symmetryChecked = false;
  scene.current().TextureId = 7;
  levelLabel = "0";
  trimMemory();
  sceneChanged();
  return true;
}

std::filesystem::path Editor::previewFile(int index) const {
  if (index < 0 || index >= static_cast<int>(kBaseMeshes.size())) return {};
  return dataFolder_ / kBaseMeshes[static_cast<size_t>(index)].preview;
}

void Editor::startMeshButtonClick(int index) {
  if (index < 0 || index >= static_cast<int>(kBaseMeshes.size())) return;
  levelLabel = "0";
  if (readInto(scene, dataFolder_ / kBaseMeshes[static_cast<size_t>(index)].file, 1)) {
    scene.current().EditMode = 2;
    if (std::string(kBaseMeshes[static_cast<size_t>(index)].caption) == "Man Head")
      scene.FootprintList.clear();
  }
  startPanelVisible = false;
  sceneChanged();
}

void Editor::ButLoadClick() {
  OpenClick();
  startPanelVisible = false;
  redraw();
}

void Editor::ButCloseClick() {
  startPanelVisible = false;
  // A left click at (200, 200) goes through the viewport's own handlers.
  PanelCentroMouseDown(MouseButton::Left, 200, 200);
  PanelCentroMouseUp(MouseButton::Left, 200, 200);
  redraw();
}

void Editor::OpenClick() {
  const auto file = dialogs_.openFile(kFilterOpen);
  if (!file || file->empty()) return;
  levelLabel = "0";
  if (!readInto(scene, *file, 1)) return;
  for (TGeosphera& o : scene.objects) o.EditMode = 2;
  buildCornerTable(scene.current(), scene.CornerWidth);
  symmetry = true;
  scene.current().TextureId = 7;
  trimMemory();
  sceneChanged();
}

bool Editor::saveMet(const std::string& name) {
  const WriteResult written = writeModel(scene, name, WriteMode::Met);
  show(written.messages);
  return written.ok;
}

// True when `target` does not exist yet or the user agrees to replace it.
bool Editor::mayReplace(const std::string& target) {
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) return true;
  return dialogs_.message(MessageKind::Confirmation,
                          "The file " + target + " already exists, do you want to replace?",
                          ButtonSet::YesNo) == Answer::Yes;
}

void Editor::SaveAsClick() {
  const auto choice = dialogs_.saveFile(kFilterSave);
  if (!choice || choice->fileName.empty()) return;
  // The question is about the file that would really be replaced.
  const std::string target = saveAsFileName(choice->fileName);
  if (!mayReplace(target)) return;
  saveMet(target);
}

void Editor::ExportClick() {
  const auto choice = dialogs_.saveFile(kFilterExport);
  if (!choice || choice->fileName.empty()) return;
  const bool ply = choice->filterIndex == 2;
  const std::string target = exportFileName(choice->fileName, ply);
  if (!mayReplace(target)) return;
  const WriteResult written =
      ply ? writePly(scene, target) : writeModel(scene, target, WriteMode::Obj);
  show(written.messages);
}

void Editor::ImportClick() {
  const auto file = dialogs_.openFile(kFilterImport);
  if (!file || file->empty()) return;
  resetScene(scene);
  symmetry = false;
  symmetryChecked = false;
  const ReadResult result = readModelIntoScene(scene, *file, 2, scene.LoadScale);
  show(result.messages);
  if (!result.ok) {
    resetScene(scene);
    show(readModelIntoScene(scene, dataFolder_ / "ball6.met", 1, scene.LoadScale).messages);
  }
  for (TGeosphera& o : scene.objects) {
    o.Offset[0] = o.Offset[1] = o.Offset[2] = 0;
    o.Scale[0] = o.Scale[1] = o.Scale[2] = 1;
    o.Visible = 1;
    o.EditMode = 2;
  }
  buildCornerTable(scene.current(), scene.CornerWidth);
  levelLabel = "0";
  trimMemory();
  sceneChanged();
}

bool Editor::closeQuery() {
  switch (dialogs_.message(MessageKind::Confirmation, kMsgSaveQuestion, ButtonSet::YesNoCancel)) {
  case Answer::Cancel:
    return false;
  case Answer::Yes: {
    const auto choice = dialogs_.saveFile(kFilterSave);
    if (!choice || choice->fileName.empty()) return true; // cancelling the dialog still closes
    // A save that fails keeps the window open: closing now would lose the model.
    return saveMet(saveAsFileName(choice->fileName));
  }
  default:
    return true;
  }
}

void Editor::UndoClick() {
  const auto result = undo.undo(scene);
  if (!result) return;
  // The restored positions are where the next stroke starts from.
  refreshRestVertices();
  BuildScreenGrid();
  if (viewport_) viewport_->objectBuffersChanged(scene.CurrentObject);
  redraw();
}

void Editor::ButtonUndoOkClick(int spinValue) {
  undo.setLimit(spinValue);
  configPanelVisible = false;
}

void Editor::TutorialsClick() {
  dialogs_.openUrl(kTutorialsAddress);
}

// Sculpting in the viewport: press -> (Grab/Pinch press gather) -> snapshot; each move with the
// left button: pick -> gather -> brush -> touched normals -> upload of the touched entries ->
// redraw; release -> rest positions, corner table, screen grid, owed snapshot.
void Editor::PanelCentroMouseDown(MouseButton button, int x, int y, bool shift) {
  lastX_ = x, lastY_ = y;
  if (button == MouseButton::Middle) {
    cameraDragMode = kDragPan;
    return;
  }
  if (button == MouseButton::Right) {
    cameraDragMode = kDragRotate;
    redraw();
    return;
  }
  trimMemory();
  ensureSculptArrays();
  cameraDragMode = kDragSculpt;
  if (shift) {
    SmoothOverride = {BrushMode, BrushSign, BrushStrength};
    BrushMode = kBrushSmooth;
    BrushSign = 1;
    BrushStrength = 0.3f;
  }
  TGeosphera& o = scene.current();
  if ((BrushMode == kBrushGrab || BrushMode == kBrushPinch) && NearestVertex >= 0) {
    GrabOffset = MirrorGrabOffset = {};
    if (pick(x, y)) {
      scene.TouchedList.clear();
      NearestVertex = gatherForBrush();
      GrabVertex = NearestVertex;
      const int32_t m = footprint.MirrorNearestVertex;
      MirrorGrabVertex = m < o.VertexCount ? m : 0;
      if (auto start = UnprojectNear(roundPixel(hit.HitScreen.sx), roundPixel(hit.HitScreen.sy)))
        GrabStart = *start;
      if (NearestVertex >= 0 && NearestVertex < o.VertexCount) {
        std::vector<int32_t> changed;
        TrianglesDrawn = touchedNormals(o, scene.TouchedList, &changed).triangles;
        changed.insert(changed.end(), footprint.FootprintList.begin(),
                       footprint.FootprintList.end());
        if (viewport_) viewport_->verticesChanged(scene.CurrentObject, changed);
      }
    }
  } else if (BrushMode == kBrushGrab) {
    GrabVertex = -1; // a press off the mesh grabs nothing, not the previous stroke's footprint
  }
  if (NearestVertex != -1)
    undo.strokePressed(scene, NearestVertex);
  else
    undo.PendingStrokeVertex = -1;
}

void Editor::updatePointerStatus() {
  const TGeosphera& o = scene.current();
  status[0] = "Triangles: " + std::to_string(o.IndexCount / 3);
  status[1] = "Vertex: " + std::to_string(o.VertexCount);
  status[2] = "Selected Triangles: " + std::to_string(footprint.SelectedCount);
  status[3] = memoryStatusText(static_cast<double>(residentBytes()) / 1024.0);
}

bool Editor::pick(int x, int y) {
  auto p = UnprojectAtPixel(x, y);
  if (!p) return false;
  hit = makeHitState(*p, currentFrame());
  return true;
}

// Where the footprint is gathered: the current hit and its mirror, the brush size.
TGatherInput Editor::gatherInput() const {
  TGatherInput in;
  in.HitPoint = hit.HitPoint;
  in.MirrorHitPoint = hit.MirrorHitPoint;
  in.Symmetry = symmetry;
  in.BrushRadius = BrushRadius;
  in.BrushRadiusPixels = BrushRadiusPixels;
  in.HitX = roundPixel(hit.HitScreen.sx), in.HitY = roundPixel(hit.HitScreen.sy);
  in.MirrorX = roundPixel(hit.MirrorHitScreen.sx), in.MirrorY = roundPixel(hit.MirrorHitScreen.sy);
  return in;
}

// A gather for a brush step: collect, finalise, run the brush. Returns NearestVertex.
int32_t Editor::gatherForBrush() {
  const TGatherInput in = gatherInput();
  const int32_t nearest = GatherFootprint(in, scene.current(), screenGrid, footprint);
  if (footprint.CandidateCount == 0) return -1;
  finaliseFootprint(footprint);
  BrushStep();
  footprint.SelectedCount = footprint.CandidateCount + 1;
  return nearest;
}

void Editor::BrushStep() {
  TGeosphera& o = scene.current();
  const TBrushInput in = brushInput(footprint, symmetry, BrushStrength, BrushSign, BrushRadius);
  if (FreezePainting || SelectionPainting) {
    paintFrozenStep(o, footprint.FootprintList, in, scene.TouchedList);
    return;
  }
  if (footprint.DirectHitCount < 1 || footprint.NearestVertex < 0) return;
  if (BrushMode == kBrushGrab) {
    // The press gather of a grab: nothing moves yet, the footprint is taken.
    grabBrushStep(o, footprint.FootprintList, in.Centre, in.MirrorCentre, symmetry, BrushRadius, {},
                  {}, scene.TouchedList);
    return;
  }
  shapingBrushStep(BrushMode, o, footprint.FootprintList, in, scene.TouchedList);
}

void Editor::GrabStep() {
  TGeosphera& o = scene.current();
  // Without a mirror-side vertex (symmetry off, or nothing gathered there) only the mirror half
  // is skipped; the direct half still follows the cursor.
  if (GrabVertex < 0 || GrabVertex >= o.VertexCount) return;
  const auto current = UnprojectNear(roundPixel(hit.HitScreen.sx), roundPixel(hit.HitScreen.sy));
  if (!current) return;
  GrabCurrent = *current;
  GrabOffset = subtract(GrabCurrent, GrabStart);
  MirrorGrabOffset = {GrabOffset.x, GrabOffset.y, -GrabOffset.z};
  if (footprint.DirectHitCount >= 1)
    grabBrushStep(o, footprint.FootprintList, GrabVertex, MirrorGrabVertex, symmetry, BrushRadius,
                  GrabOffset, MirrorGrabOffset, scene.TouchedList);
  footprint.SelectedCount = static_cast<int32_t>(2 * footprint.FootprintList.size());
}

void Editor::hover(int x, int y) {
  lastX_ = x, lastY_ = y;
  pick(x, y); // a failed pick keeps the previous hit
  const TGatherInput in = gatherInput();
  TGeosphera& o = scene.current();
  NearestVertex = GatherFootprint(in, o, screenGrid, footprint);
  if (NearestVertex >= 0 && NearestVertex < o.VertexCount) {
    uint8_t& state = o.VertexState[static_cast<size_t>(NearestVertex)];
    if (!FreezePainting && !SelectionPainting && state != kVertexFrozen) state = kVertexTouched;
    CursorMark = hit.HitScreen;
    MirrorCursorMark = hit.MirrorHitScreen;
  }
}

void Editor::strokeStep(int x, int y) {
  lastX_ = x, lastY_ = y;
  scene.TouchedList.clear();
  bool picked = pick(x, y);
  if (!picked) picked = pick(x, y);
  TGeosphera& o = scene.current();
  if (picked) {
    if (BrushMode != kBrushGrab)
      NearestVertex = gatherForBrush();
    else if (!FreezePainting && !SelectionPainting)
      GrabStep();
  }
  if (NearestVertex >= 0 && NearestVertex < o.VertexCount) {
    CursorMark = hit.HitScreen;
    MirrorCursorMark = hit.MirrorHitScreen;
    std::vector<int32_t> changed;
    TrianglesDrawn = touchedNormals(o, scene.TouchedList, &changed).triangles;
    // Positions of the footprint, normals of the touched vertices.
    changed.insert(changed.end(), footprint.FootprintList.begin(), footprint.FootprintList.end());
    if (viewport_) viewport_->verticesChanged(scene.CurrentObject, changed);
  }
}

void Editor::PanelCentroMouseMove(int x, int y) {
  ensureSculptArrays();
  if (cameraDragMode == kDragRotate) {
    const uint8_t mode = scene.current().EditMode;
    if (mode != 0 && mode != 1) {
      rotateDrag(camera, lastX_ - x, y - lastY_);
      lastX_ = x, lastY_ = y;
      NearestVertex = -1;
      BuildScreenGrid();
    }
  } else if (cameraDragMode == kDragPan) {
    panDrag(camera, lastX_ - x, y - lastY_);
    lastX_ = x, lastY_ = y;
  } else if (cameraDragMode == kDragNone) {
    hover(x, y);
  } else if (cameraDragMode == kDragSculpt) {
    strokeStep(x, y);
  }
  redraw();
  if (BrushMode == kBrushGrab && GrabVertex >= 0 && GrabVertex < scene.current().VertexCount) {
    const FrameMatrices frame = currentFrame();
    const ScreenPoint a = ProjectToScreen(GrabCurrent, frame);
    const ScreenPoint b =
        ProjectToScreen(scene.current().Vertices[static_cast<size_t>(GrabVertex)], frame);
    const double dx = a.sx - b.sx, dy = a.sy - b.sy, dz = a.depth - b.depth;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > 25) GrabStart = GrabCurrent;
  }
  updatePointerStatus();
}

void Editor::PanelCentroMouseUp(MouseButton, int, int) {
  if (cameraDragMode == kDragRotate || cameraDragMode == kDragSculpt) {
    buildCornerTable(scene.current(), scene.CornerWidth);
    BuildScreenGrid();
    redraw();
  }
  if (SmoothOverride.sign != 0) {
    BrushMode = SmoothOverride.mode;
    BrushSign = SmoothOverride.sign;
    BrushStrength = SmoothOverride.strength;
    SmoothOverride.sign = 0;
  }
  refreshRestVertices();
  undo.strokeReleased(scene);
  status[2] = "Triangles Draw: " + std::to_string(TrianglesDrawn);
  cameraDragMode = kDragNone;
  redraw();
}

void Editor::markersDrawn() {
  if (FreezePainting || SelectionPainting) return;
  for (uint8_t& s : scene.current().VertexState)
    if (s == kVertexTouched) s = kVertexFree;
}

void Editor::RadioModelClick(int item) {
  if (item < 0 || item >= kBrushItemCount) return;
  const BrushItem& b = kBrushItems[item];
  brushItem = item;
  BrushMode = b.mode;
  BrushStrength = static_cast<float>(Intensity) / b.selectDivisor;
  BrushSign = b.mode == kBrushSubtract ? -1 : 1;
  FreezePainting = SelectionPainting = false;
  buildCornerTable(scene.current(), scene.CornerWidth);
  BuildScreenGrid();
  redraw();
}

void Editor::ScrollIntensityChange(int position) {
  intensityLabel = std::to_string(position);
  Intensity = position;
  const int item = brushItemOfMode(BrushMode);
  if (item < 0) return;
  const BrushItem& b = kBrushItems[item];
  if (b.intensityDivisor == 0) return; // the stamp keeps its strength
  BrushStrength = static_cast<float>(Intensity) / b.intensityDivisor;
  BrushSign = b.intensitySign;
}

void Editor::ScrollRadiusChange(int position) {
  BrushSizeChanged = true;
  BrushRadius = static_cast<float>(position) / 100;
  recomputeRadiusPixels();
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(BrushRadius));
  radiusLabel = text;
  redraw();
  BrushSizeChanged = false;
  redraw();
}

void Editor::CheckSymClick(bool checked) {
  symmetryChecked = checked;
  symmetry = checked;
  redraw();
}

void Editor::SpeedAttachClick() {
  dialogs_.message(MessageKind::Warning,
                   "Tool in development to create poses in your Mesh. Wait for the next version.",
                   ButtonSet::Ok);
}

void Editor::SpeedFreezeClick(bool buttonDown) {
  freezeButtonDown = buttonDown;
  if (buttonDown) {
    brushItem = -1;
    FreezePainting = true;
  } else {
    clearVertexStates(scene.current());
    FreezePainting = false;
  }
}

void Editor::SpeedUnfreezeAllClick() {
  FreezePainting = false;
  for (TGeosphera& o : scene.objects) clearVertexStates(o);
  redraw();
  freezeButtonDown = false; // the hidden companion button releases "Freeze"
}

void Editor::CheckBox1Click() {
  invertFreeze(scene.current());
  redraw();
}

void Editor::SpeedSelModeClick() {
  if (SelectionPainting) {
    clearVertexStates(scene.current());
    SelectionPainting = false;
  } else {
    brushItem = -1;
    SelectionPainting = true;
  }
  redraw();
}

void Editor::wheel(bool forward) {
  zoomStep(camera, forward);
  recomputeRadiusPixels();
  BuildScreenGrid();
  redraw();
}

void Editor::arrowKey(bool up) {
  wheel(up);
}

void Editor::ComboPositionChange(int index) {
  if (applyViewPosition(camera, index)) comboPosition = index;
  BuildScreenGrid();
  redraw();
}

bool Editor::frameTimed(double milliseconds) {
  frameMilliseconds_ += milliseconds;
  ++framesCounted_;
  if (frameMilliseconds_ < 1000) return false;
  fps = framesCounted_;
  frameMilliseconds_ -= 1000;
  framesCounted_ = 0;
  status[4] = "FPS : " + std::to_string(fps);
  return true;
}

std::optional<TGLCoord> Editor::UnprojectAtPixel(int x, int y) {
  if (!viewport_) return std::nullopt;
  const int h = viewport_->height();
  const float depth = viewport_->readDepth(x, h - y - 1);
  return unproject(x, h - y - 1, depth, lastFrame_);
}

std::optional<TGLCoord> Editor::UnprojectNear(int x, int y) {
  if (!viewport_) return std::nullopt;
  return unproject(x, viewport_->height() - y, 0, lastFrame_);
}

} // namespace kerovan
