// The object tools: the "Add Object" panel, placing a new object with two clicks, the object list
// and its tools (rename, position, dimension, rotate, colour, visible, delete, mirror), "Detach".
#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "scene/geometry.h"
#include "topology/scene_objects.h"

namespace kerovan {

namespace {
struct AddButton {
  const char* file;
  const char* preview;
};
constexpr AddButton kAddButtons[3] = {{"basegeosphere.met", "ballbase.jpg"},
                                      {"maxisup.met", "teethbasesup.jpg"},
                                      {"maxinf.met", "teethbaseinf.jpg"}};
} // namespace

void Editor::ButAddClick() {
  PaintCloseClick();
  objects.addName = "Object" + std::to_string(scene.ObjectCount + 1);
  objects.addScale = 0.2f;
  objects.addPanelVisible = true;
  objects.editPanelVisible = false;
}

void Editor::SpeedButton2Click() {
  objects.addPanelVisible = false;
}

std::filesystem::path Editor::addPreviewFile(int button) const {
  if (button < 0 || button > 2) return {};
  return dataFolder_ / kAddButtons[button].preview;
}

void Editor::addObjectButtonClick(int button) {
  if (button < 0 || button > 2) return;
  addObject(dataFolder_ / kAddButtons[button].file);
}

void Editor::LoaderButtonClick() {
  if (!mayChangeScene()) return;
  guarded([&] {
    const auto file = dialogs_.openFile(kFilterOpen);
    if (!file || file->empty()) return;
    addObject(*file);
  });
}

// The paint texture every new object starts with, kept in the session folder.
void Editor::giveBlankTexture(int object) {
  std::string error;
  if (!writeBlankTexture(scratch_.path(), object, &error))
    dialogs_.message(MessageKind::Error, error, ButtonSet::Ok);
  paint.ImagePath = (scratch_.path() / blankTextureName(object)).string();
}

void Editor::addObject(const std::filesystem::path& file) {
  if (!mayChangeScene()) return;
  guarded([&] {
    const AddObjectResult added = addObjectFromFile(scene, file, objects.addScale, objects.addName);
    show(added.messages);
    if (!added.ok) return;
    objects.PlacementDisplay = true;
    objects.placementBase = {0, 0, 0}; // the model's own origin goes under the pointer
    panels.levelLabel = "0";
    scene.TouchedList.clear();
    giveBlankTexture(added.object);
    trimMemory();
    objects.addPanelVisible = false;
    if (objects.RotateTool) placeHandle();
    sceneChanged();
  });
}

bool Editor::placing() const {
  const TGeosphera& o = scene.current();
  return objects.PlacementDisplay && (o.EditMode == 0 || o.EditMode == 1);
}

// Before each frame: the object being placed follows the pointer, in the front view until the
// first click, then in the side view.
void Editor::placementFrame() {
  if (!placing()) return;
  TGeosphera& o = scene.current();
  if (o.EditMode == 0) {
    camera.Pitch = 0;
    camera.Yaw = 270;
  }
  const auto p = UnprojectAtPixel(stroke.lastX, stroke.lastY);
  if (!p) return;
  placementFollow(o, o.EditMode,
                  {p->x - objects.placementBase.x, p->y - objects.placementBase.y,
                   p->z - objects.placementBase.z});
}

// A press while an object is being placed: the first turns to the side view, the second puts the
// object down. Neither starts a stroke.
void Editor::placementPress() {
  TGeosphera& o = scene.current();
  if (o.EditMode == 0) {
    o.EditMode = 1;
    camera.Pitch = 0;
    camera.Yaw = 180;
    redraw();
    return;
  }
  objects.PlacementDisplay = false;
  objects.cursor = kCursorArrow;
  camera.Pitch = 0;
  camera.Yaw = 270;
  placementFinish(o);
  handle.Center = o.Center;
  if (objects.RotateTool) placeHandle();
  objectMoved();
  BuildScreenGrid();
}

void Editor::SpeedEditarClick() {
  paint.textureView = false;
  objects.addPanelVisible = false;
  objects.editPanelVisible = true;
  objects.selected = scene.CurrentObject;
  objects.editName = scene.current().Name;
}

void Editor::ListElementosClick(int index) {
  if (!mayChangeScene() || index < 0 || index >= static_cast<int>(scene.objects.size())) return;
  guarded([&] {
    objects.selected = index;
    paint.texturePanelVisible = false;
    paint.textureView = false;
    paint.TexturePaintMode = false;
    scene.CurrentObject = index;
    objects.editName = scene.current().Name;
    panels.levelLabel = std::to_string(scene.current().Level);
    scene.TouchedList.clear();
    scene.FootprintList.clear();
    stroke.NearestVertex = -1;
    objects.ScaleTool = false;
    if (objects.RotateTool) placeHandle();
    buildCornerTable(scene.current(), scene.CornerWidth);
    BuildScreenGrid();
    redraw();
  });
}

void Editor::SpeedButton6Click(const std::string& name) {
  if (objects.selected < 0 || objects.selected >= static_cast<int>(scene.objects.size())) return;
  scene.objects[static_cast<size_t>(objects.selected)].Name = name;
  objects.editName = name;
}

std::optional<ScreenPoint> Editor::SpeedPositionClick() {
  if (!mayChangeScene()) return std::nullopt;
  objects.cursor = kCursorMove;
  objects.editPanelVisible = false;
  objects.ScaleTool = false;
  TGeosphera& o = scene.current();
  o.EditMode = 0;
  objects.PlacementDisplay = true;
  // The vertices already carry the object's place: it is moved from where it is, by the pointer's
  // motion from its centre.
  objects.placementBase = centroid(o);
  redraw();
  // Where the pointer goes: onto the object's centre.
  return ProjectToScreen(objects.placementBase, currentFrame());
}

void Editor::SpeedDimensionClick() {
  if (objects.ScaleTool) {
    objects.cursor = kCursorArrow;
    objects.ScaleTool = objects.RotateTool = false;
  } else {
    objects.cursor = kCursorResize;
    objects.ScaleTool = true;
  }
  BuildScreenGrid();
  redraw();
}

void Editor::SpeedRotateClick() {
  objects.ScaleTool = false;
  if (objects.RotateTool) {
    objects.cursor = kCursorArrow;
    objects.RotateTool = false;
  } else {
    objects.RotateTool = true;
    placeHandle();
  }
  objects.hoverRing = -1;
  stroke.NearestVertex = -1;
  BuildScreenGrid();
  redraw();
}

// The handle goes round the current object's centre.
void Editor::placeHandle() {
  const TGLCoord c = scene.current().Center;
  for (size_t i = 0; i < handle.Vertices.size() && i < objects.handleBase.size(); ++i)
    handle.Vertices[i] = {objects.handleBase[i].x + c.x, objects.handleBase[i].y + c.y,
                          objects.handleBase[i].z + c.z};
  handle.RestVertices = handle.Vertices;
}

// The current object moved as a whole: the next stroke starts from where it is now, and its
// buffers are refilled in place.
void Editor::objectMoved() {
  refreshRestVertices(scene.current());
  markEdited(scene.CurrentObject);
  if (viewport_) viewport_->objectMoved(scene.CurrentObject);
  redraw();
}

void Editor::scaleToolStep(int direction) {
  scaleStep(scene.current(), direction);
  objectMoved();
}

void Editor::rotateToolStep(int x, int y) {
  TGeosphera& o = scene.current();
  if (auto error = kerovan::rotateStep(o, objects.rotateRing, stroke.lastX - x, stroke.lastY - y))
    dialogs_.message(error->kind, error->text, ButtonSet::Ok);
  stroke.lastX = x, stroke.lastY = y;
  objectMoved();
}

void Editor::SpeedColorClick() {
  guarded([&] {
    const auto colour = dialogs_.chooseColour({0.5f, 0.5f, 0.5f, 1});
    if (!colour) return;
    if (dialogs_.message(MessageKind::Warning, kMsgClearColorsQuestion, ButtonSet::OkCancel) !=
        Answer::Ok)
      return;
    const auto byte = [](float v) {
      return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    recolourObject(scene.current(), byte(colour->r), byte(colour->g), byte(colour->b));
    buffersChanged(scene.CurrentObject); // the colour buffer
    redraw();
  });
}

void Editor::SpeedVisibleClick() {
  TGeosphera& o = scene.current();
  o.Visible = o.Visible == 1 ? 0 : 1;
  redraw();
}

void Editor::objectListChanged(bool keepRedo) {
  objects.selected = scene.CurrentObject;
  objects.editName = scene.current().Name;
  // A new or removed object changes the current one: the handle follows it.
  if (objects.RotateTool) placeHandle();
  sceneChanged(keepRedo);
}

void Editor::SpeedDeletarClick() {
  if (!mayChangeScene()) return;
  guarded([&] {
    const size_t index = static_cast<size_t>(scene.CurrentObject);
    const DeleteResult result = deleteObject(scene, scene.CurrentObject, false);
    show(result.messages);
    if (!result.deleted) return;
    undo.objectDeleted(static_cast<int32_t>(index));
    if (index < TextureImage.size()) TextureImage.erase(TextureImage.begin() + long(index));
    objects.ScaleTool = objects.RotateTool = false;
    objectListChanged();
  });
}

// A copy made by "Mirror" or "Detach": selection painting ends, the copy gets its texture.
void Editor::objectCopied(const DetachResult& result) {
  show(result.messages);
  mask.SelectionPainting = false;
  if (!result.ok) return;
  giveBlankTexture(result.object);
  // The blank picture becomes the copy's own texture.
  TGeosphera& copy = scene.objects[static_cast<size_t>(result.object)];
  copy.TextureId = textureNames.create(copy.TextureId);
  objectListChanged();
}

void Editor::SpeedMirrorClick() {
  if (!mayChangeScene()) return;
  guarded([&] { objectCopied(mirrorObject(scene, scene.CurrentObject)); });
}

void Editor::SpeedDetachClick() {
  if (!mayChangeScene()) return;
  if (!mask.SelectionPainting) {
    dialogs_.message(MessageKind::Warning, kMsgSelectToDetach, ButtonSet::Ok);
    return;
  }
  guarded([&] { objectCopied(detachObject(scene, scene.CurrentObject, false)); });
}

void Editor::SpeedFecharClick() {
  objects.ScaleTool = false;
  objects.editPanelVisible = false;
}

} // namespace kerovan
