// Construction of the editor and the refresh steps that every area shares.
#include "editor/editor.h"

#include "editor/recovery_keeper.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "scene/geometry.h"

namespace kerovan {

std::string memoryStatusText(double kilobytes) {
  const long long whole = std::llround(std::max(kilobytes, 0.0));
  const std::string digits = std::to_string(whole);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return "Memory used: " + grouped + " K";
}

Editor::Editor(std::filesystem::path dataFolder, SessionFolder scratch, Dialogs& dialogs)
    : undo(scratch.path()), dataFolder_(std::move(dataFolder)), scratch_(std::move(scratch)),
      dialogs_(dialogs) {}

void Editor::redraw() {
  if (viewport_) viewport_->requestRedraw();
}

void Editor::syncTextureImages() {
  const size_t bytes = size_t(3) * kTextureCanvasWidth * kTextureCanvasHeight;
  TextureImage.resize(scene.objects.size());
  for (std::vector<uint8_t>& image : TextureImage)
    if (image.size() != bytes) image.assign(bytes, 255);
  ++textureImagesVersion;
}

void Editor::buffersChanged(int object) {
  markEdited(object);
  if (viewport_) viewport_->objectBuffersChanged(object);
}

void Editor::markEdited(int object) {
  if (object < 0) return;
  if (editedObjects_.size() <= static_cast<size_t>(object))
    editedObjects_.resize(static_cast<size_t>(object) + 1, 0);
  editedObjects_[static_cast<size_t>(object)] = 1;
  savedPending_ = false;
  journalOk_ = false; // a change the stroke records do not describe
  restStale_ = true;
}

void Editor::sceneChanged(bool keepRedo) {
  allEdited_ = true;
  savedPending_ = false; // a command that reads a file marks the scene saved after this
  syncTextureImages();
  // The canvas always shows the current object's texture, so a stamp never carries another
  // object's picture into this one.
  canvas.showImage(TextureImage[static_cast<size_t>(scene.CurrentObject)]);
  canvasObject = scene.CurrentObject;
  if (!keepRedo) undo.sceneReplaced();
  refreshRestVertices();
  stroke.NearestVertex = -1;
  BuildScreenGrid();
  if (viewport_) viewport_->sceneReplaced();
  redraw();
}

void Editor::show(const std::vector<Message>& messages) {
  for (const Message& m : messages) dialogs_.message(m.kind, m.text, ButtonSet::Ok);
}

// The commands below build their results apart and commit them only when complete, so an
// allocation that fails part-way leaves the model as it was; here the failure is reported.
void Editor::outOfMemory(const char* failureText) {
  trimMemory();
  dialogs_.message(MessageKind::Error, failureText, ButtonSet::Ok);
}

// A snapshot that could not be written is reported once; the edit goes on without it.
void Editor::reportSnapshotError() {
  if (auto error = undo.takeSnapshotError())
    dialogs_.message(MessageKind::Error, *error, ButtonSet::Ok);
}

// Every object's rest positions become its current positions; the state array is kept as long as
// the vertex array so that the brushes can index both.
void Editor::refreshRestVertices() {
  for (TGeosphera& o : scene.objects) refreshRestVertices(o);
  restStale_ = false;
}

// The end of a sculpting stroke: the rest positions follow the vertices it moved. Every other
// rest position already equals its vertex, unless something else changed positions since the
// last full copy (`restStale_`).
void Editor::refreshRestOfStroke() {
  TGeosphera& o = scene.current();
  const size_t n = static_cast<size_t>(std::max(o.VertexCount, 0));
  if (restStale_ || !stroke.sculpting || stroke.movedAll || o.RestVertices.size() != n ||
      o.Vertices.size() < n || o.VertexState.size() < n) {
    refreshRestVertices();
    return;
  }
  for (int32_t v : stroke.moved)
    if (v >= 0 && static_cast<size_t>(v) < n)
      o.RestVertices[static_cast<size_t>(v)] = o.Vertices[static_cast<size_t>(v)];
}

void Editor::refreshRestVertices(TGeosphera& o) {
  const size_t n = static_cast<size_t>(std::max(o.VertexCount, 0));
  o.RestVertices.assign(o.Vertices.begin(), o.Vertices.begin() + std::min(n, o.Vertices.size()));
  o.RestVertices.resize(n);
  if (o.VertexState.size() < n) o.VertexState.resize(n, kVertexFree);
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

// Over the current object, or over the handle while the rotate tool turns the object with it.
void Editor::BuildScreenGrid() {
  if (!viewport_ || scene.objects.empty()) return;
  // A viewport not shown yet gets its grid with its first size (windowRepainted); none of an
  // earlier mesh stays meanwhile.
  if (!viewport_->shown()) {
    screenGrid = ScreenGrid{};
    return;
  }
  const TGeosphera& mesh = objects.RotateTool ? handle : scene.current();
  screenGrid.build(mesh, currentFrame(), viewport_->width(), viewport_->height());
}

void Editor::recomputeRadiusPixels() {
  brush.BrushRadiusPixels = brush.BrushRadius * 1200 / camera.Zoom;
}

void Editor::updatePointerStatus() {
  updateSceneStatus();
  status.text[2] = "Selected Triangles: " + std::to_string(stroke.footprint.SelectedCount);
}

void Editor::updateSceneStatus() {
  if (scene.objects.empty()) return;
  const TGeosphera& o = scene.current();
  status.text[0] = "Triangles: " + std::to_string(o.IndexCount / 3);
  status.text[1] = "Vertex: " + std::to_string(o.VertexCount);
  status.text[3] = memoryStatusText(static_cast<double>(residentBytes()) / 1024.0);
}

} // namespace kerovan
