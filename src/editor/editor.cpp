#include "editor/editor.h"

#include <cmath>
#include <cstdio>

#include "io/model_reader.h"
#include "io/model_writer.h"
#include "scene/geometry.h"
#include "scene/scene.h"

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
  if (viewport_) viewport_->sceneReplaced();
  redraw();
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

  const ReadResult result = readModelIntoScene(scene, dataFolder_ / "ball6.met", 1, scene.LoadScale);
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

void Editor::SaveAsClick() {
  const auto choice = dialogs_.saveFile(kFilterSave);
  if (!choice || choice->fileName.empty()) return;
  // The question is about the file that would really be replaced.
  const std::string target = saveAsFileName(choice->fileName);
  std::error_code ec;
  if (std::filesystem::exists(target, ec) &&
      dialogs_.message(MessageKind::Confirmation,
                       "The file " + target + " already exists, do you want to replace?",
                       ButtonSet::YesNo) != Answer::Yes)
    return;
  saveMet(target);
}

void Editor::ExportClick() {
  const auto choice = dialogs_.saveFile(kFilterExport);
  if (!choice || choice->fileName.empty()) return;
  const bool ply = choice->filterIndex == 2;
  const std::string target = exportFileName(choice->fileName, ply);
  std::error_code ec;
  if (std::filesystem::exists(target, ec) &&
      dialogs_.message(MessageKind::Confirmation,
                       "The file " + target + " already exists, do you want to replace?",
                       ButtonSet::YesNo) != Answer::Yes)
    return;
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
  if (viewport_) viewport_->objectBuffersChanged(scene.CurrentObject);
  redraw();
}

void Editor::ButtonUndoOkClick(int spinValue) {
  undo.setLimit(spinValue);
  configPanelVisible = false;
}

void Editor::TutorialsClick() { dialogs_.openUrl(kTutorialsAddress); }

void Editor::PanelCentroMouseDown(MouseButton button, int x, int y) {
  cameraDragMode = button == MouseButton::Left ? kDragSculpt
                   : button == MouseButton::Middle ? kDragPan
                                                   : kDragRotate;
  lastX_ = x, lastY_ = y;
  if (button == MouseButton::Right) redraw();
}

void Editor::updatePointerStatus() {
  const TGeosphera& o = scene.current();
  status[0] = "Triangles: " + std::to_string(o.IndexCount / 3);
  status[1] = "Vertex: " + std::to_string(o.VertexCount);
  status[3] = memoryStatusText(static_cast<double>(residentBytes()) / 1024.0);
}

void Editor::PanelCentroMouseMove(int x, int y) {
  updatePointerStatus();
  if (cameraDragMode == kDragRotate) {
    const uint8_t mode = scene.current().EditMode;
    if (mode != 0 && mode != 1) {
      rotateDrag(camera, lastX_ - x, y - lastY_);
      lastX_ = x, lastY_ = y;
      redraw();
    }
  } else if (cameraDragMode == kDragPan) {
    panDrag(camera, lastX_ - x, y - lastY_);
    lastX_ = x, lastY_ = y;
    redraw();
  }
}

void Editor::PanelCentroMouseUp(MouseButton, int, int) {
  cameraDragMode = kDragNone;
  redraw();
}

void Editor::wheel(bool forward) {
  zoomStep(camera, forward);
  redraw();
}

void Editor::arrowKey(bool up) { wheel(up); }

void Editor::ComboPositionChange(int index) {
  if (applyViewPosition(camera, index)) comboPosition = index;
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

} // namespace kerovan
