// Sketch spheres: start a sketch from the blob, place mirrored sphere pairs by dragging over it,
// melt them into one mesh with "Convert Skech".
#include "editor/editor.h"
#include "scene/scene.h"
#include "topology/sketch.h"

namespace kerovan {

inline constexpr const char* kMsgNoSketchBase =
    "Select \"Skech Sphere\" in \"Start Mesh\" to sculpt your base form.";
inline constexpr const char* kMsgClearSketch =
    "New mesh will be created, please save your mesh before deleting balls.\r"
    "Confirms the exclusion of the spheres?";

void Editor::ButSkechClick() {
  if (!mayChangeScene()) return;
  guarded([&] {
    panels.levelLabel = "0";
    // Sketch mode starts with the new scene: with the old one kept after a failed read, a drag
    // would scatter spheres over the user's model.
    if (!readInto(scene, dataFolder_ / kSketchBaseModel, 1)) return;
    sketch.panelVisible = true;
    sketch.SketchMode = true;
    scene.objects[0].EditMode = 2;
    show(convertSketch(scene, sketch.resolution).messages);
    panels.startPanelVisible = false;
    scene.objects[0].SketchBase = 1;
    sceneChanged();
  });
}

void Editor::SpeedAdaptationClick() {
  if (!scene.objects.empty() && scene.objects[0].SketchBase == 1) {
    sketch.panelVisible = true;
    sketch.SketchMode = true;
  } else {
    dialogs_.message(MessageKind::Warning, kMsgNoSketchBase, ButtonSet::Ok);
  }
  redraw();
}

void Editor::ScrollBarSkechChange(int position) {
  sketch.barPosition = position;
  sketch.resolution = static_cast<float>(position);
  redraw();
}

void Editor::SpeedSkechConvertClick(const std::function<void()>& pump) {
  if (!mayChangeScene()) return;
  guarded([&] {
    // The conversion replaces object 0's mesh: Undo brings the one before back.
    scene.CurrentObject = 0;
    undo.takeSnapshot(scene);
    reportSnapshotError();
    ConvertResult result;
    {
      BusyScope busy(*this); // the pumps only repaint; nothing may change the scene meanwhile
      result = convertSketch(scene, sketch.resolution, [&](double done) {
        const int percent = static_cast<int>(done * 100);
        if (percent == sketch.progress) return;
        sketch.progress = percent;
        if (pump) pump();
      });
    }
    sketch.progress = -1;
    show(result.messages);
    if (!result.converted) return;
    undo.objectsDropped(1); // the spheres melted into object 0
    TextureImage.resize(1);
    panels.levelLabel = "0";
    sceneChanged();
  });
  sketch.progress = -1;
}

void Editor::SpeedButton5Click() {
  if (!mayChangeScene()) return;
  if (dialogs_.message(MessageKind::Confirmation, kMsgClearSketch, ButtonSet::YesNo) != Answer::Yes)
    return;
  scene.objects.resize(1);
  undo.objectsDropped(1);
  TextureImage.resize(1);
  scene.ObjectCount = 1;
  scene.CurrentObject = 0;
  guarded([&] { sceneChanged(); });
}

void Editor::SpeedButton8Click() {
  sketch.panelVisible = false;
  sketch.SketchMode = false;
}

// The press remembers the depth of the vertex under the pointer along the view's depth axis.
void Editor::sketchPress() {
  const TGeosphera& o = scene.current();
  sketch.haveReference = false;
  if (stroke.NearestVertex < 0 || stroke.NearestVertex >= o.VertexCount) return;
  if (auto reference =
          sketchReference(o.Vertices[static_cast<size_t>(stroke.NearestVertex)], camera.Yaw)) {
    sketch.reference = *reference;
    sketch.haveReference = true;
  }
}

// Each move with the button held places a sphere under the pointer and its mirror image.
void Editor::sketchStep(int x, int y) {
  stroke.lastX = x, stroke.lastY = y;
  if (!pick(x, y)) return;
  const auto pair =
      sketchPair(stroke.hit.HitPoint, sketch.reference, camera.Yaw, sketch.haveReference);
  if (!pair) return;
  guarded([&] {
    const float size = 2 * brush.BrushRadius;
    for (const TGLCoord& centre : {pair->P, pair->Q}) {
      const SketchSphereResult placed =
          placeSketchSphere(scene, dataFolder_ / kSketchSphereModel, centre, size);
      show(placed.messages);
      if (placed.index < 0) continue;
      // Only the new sphere needs rest positions and buffers; the others are as they were.
      refreshRestVertices(scene.objects[static_cast<size_t>(placed.index)]);
      buffersChanged(placed.index);
    }
    objects.PlacementDisplay = false;
    panels.levelLabel = "0";
    scene.CurrentObject = 0;
    redraw();
  });
}

} // namespace kerovan
