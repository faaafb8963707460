// The "Voxel Remesh" panel: the current object rebuilt from its volume, the visible objects
// melted into object 0, or the current object carved out of object 0. Each operation keeps every
// record it changes or removes, and the next Undo puts them all back.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/editor.h"
#include "scene/scene.h"
#include "texture/uv_mapping.h"
#include "topology/voxel_remesh.h"

namespace kerovan {

namespace {

// The slider's sizes: from 1/400 to 1/8 of the object's box diagonal.
constexpr double kSmallestShare = 1.0 / 400, kLargestShare = 1.0 / 8;

double boxDiagonal(const TGeosphera& o) {
  if (o.Vertices.empty()) return 0;
  TGLCoord lo = o.Vertices[0], hi = lo;
  for (const TGLCoord& v : o.Vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  return std::sqrt(double(hi.x - lo.x) * (hi.x - lo.x) + double(hi.y - lo.y) * (hi.y - lo.y) +
                   double(hi.z - lo.z) * (hi.z - lo.z));
}

float sizeAt(const TVoxelPanel& p, int position) {
  const double t = double(position) / TVoxelPanel::kVoxelSliderSteps;
  return static_cast<float>(p.minSize * std::pow(double(p.maxSize) / p.minSize, t));
}

int positionOf(const TVoxelPanel& p, float size) {
  const double t = std::log(double(size) / p.minSize) / std::log(double(p.maxSize) / p.minSize);
  return std::clamp(static_cast<int>(std::lround(t * TVoxelPanel::kVoxelSliderSteps)), 0,
                    TVoxelPanel::kVoxelSliderSteps);
}

void labelSize(TVoxelPanel& p) {
  char text[96];
  std::snprintf(text, sizeof text, "%.4g (about %.0f triangles)", double(p.voxelSize),
                voxelTriangleEstimate(p.area, p.voxelSize));
  p.LabVoxel = text;
}

// What identifies the rebuilt mesh for the Undo check: its positions, faces and colours. (Not its
// vertex states: undoing a stroke leaves the stroke's states behind.)
uint64_t meshFingerprint(const TGeosphera& o) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  add(o.Vertices.data(), o.Vertices.size() * sizeof(TGLCoord));
  add(o.Faces.data(), o.Faces.size() * sizeof(uint32_t));
  add(o.Colors.data(), o.Colors.size() * sizeof(TRGBA));
  return h;
}

} // namespace

void Editor::ButVoxelRemeshClick() {
  const TGeosphera& o = scene.current();
  const double diagonal = boxDiagonal(o);
  voxel.Visible = true;
  voxel.LabStatus.clear();
  voxel.area = meshArea(o);
  if (!(diagonal > 0) || !(voxel.area > 0)) {
    voxel.minSize = 0.001f, voxel.maxSize = 0.1f;
    voxel.voxelSize = 0.01f;
  } else {
    voxel.minSize = static_cast<float>(diagonal * kSmallestShare);
    voxel.maxSize = static_cast<float>(diagonal * kLargestShare);
    // About the triangle count the object has now.
    const double wanted = std::max(1000, o.IndexCount / 3);
    voxel.voxelSize = std::clamp(static_cast<float>(voxelSizeForTriangles(voxel.area, wanted)),
                                 voxel.minSize, voxel.maxSize);
  }
  voxel.ScrollVoxel = positionOf(voxel, voxel.voxelSize);
  labelSize(voxel);
  redraw();
}

void Editor::ScrollVoxelChange(int position) {
  voxel.ScrollVoxel = std::clamp(position, 0, TVoxelPanel::kVoxelSliderSteps);
  voxel.voxelSize = sizeAt(voxel, voxel.ScrollVoxel);
  labelSize(voxel);
}

void Editor::CheckKeepColoursClick(bool checked) {
  voxel.KeepColours = checked;
}

void Editor::SpeedVoxelRemeshClick(const std::function<void()>& pump) {
  runVoxelOperation(static_cast<int>(VoxelOperation::Remesh), pump);
}

void Editor::SpeedVoxelMergeClick(const std::function<void()>& pump) {
  runVoxelOperation(static_cast<int>(VoxelOperation::Merge), pump);
}

void Editor::SpeedVoxelSubtractClick(const std::function<void()>& pump) {
  runVoxelOperation(static_cast<int>(VoxelOperation::Subtract), pump);
}

// Allowed while an operation runs: it is how that run is stopped.
void Editor::SpeedVoxelCancelClick() {
  if (busy()) voxel.cancelRequested = true;
}

void Editor::SpeedVoxelCloseClick() {
  voxel.Visible = false;
  redraw();
}

void Editor::runVoxelOperation(int operationIndex, const std::function<void()>& pump) {
  if (!mayChangeScene()) return; // also a second operation while one runs
  const auto operation = static_cast<VoxelOperation>(operationIndex);
  guarded([&] {
    // The records the operation may change or remove, kept for Undo.
    TVoxelUndo kept;
    kept.current = scene.CurrentObject;
    kept.cornerWidth = scene.CornerWidth;
    std::vector<int32_t> touched;
    switch (operation) {
    case VoxelOperation::Remesh:
      touched = {scene.CurrentObject};
      break;
    case VoxelOperation::Merge:
      for (int32_t i = 0; i < static_cast<int32_t>(scene.objects.size()); ++i)
        if (i == 0 || scene.objects[size_t(i)].Visible) touched.push_back(i);
      break;
    case VoxelOperation::Subtract:
      touched = {0};
      if (scene.CurrentObject != 0) touched.push_back(scene.CurrentObject);
      break;
    }
    for (int32_t i : touched) kept.records.emplace_back(i, scene.objects[size_t(i)]);

    VoxelSceneResult result;
    voxel.cancelRequested = false;
    voxel.progress = 0;
    voxel.LabStatus.clear();
    {
      BusyScope busy(*this); // the pumps only repaint; nothing may change the scene meanwhile
      result = voxelRemeshScene(scene, operation, {voxel.voxelSize, voxel.KeepColours},
                                [&](double done) {
                                  const int percent = static_cast<int>(done * 100);
                                  if (percent != voxel.progress) {
                                    voxel.progress = percent;
                                    if (pump) pump();
                                  }
                                  return !voxel.cancelRequested;
                                });
    }
    voxel.progress = -1;
    voxel.cancelRequested = false;
    if (!result.ok) {
      voxel.LabStatus = result.message;
      if (!result.cancelled) dialogs_.message(MessageKind::Error, result.message, ButtonSet::Ok);
      redraw();
      return;
    }

    TGeosphera& target = scene.objects[size_t(result.target)];
    ApplyUVMapping(target, paint.mappingKind, paint.mappingAxis, {0, 0, 0}, 10, 10, 10, 1, 1);
    commitVoxelOperation(std::move(kept), result.target, result.removed);

    panels.levelLabel = "0";
    char text[128];
    std::snprintf(text, sizeof text, "Voxel remesh: %d triangles.", result.triangles);
    voxel.LabStatus = result.message.empty() ? text : result.message;
    objects.ScaleTool = objects.RotateTool = false;
    objectListChanged();
  });
  voxel.progress = -1;
}

// The scene holds the operation's result (the rebuilt target, the removed objects gone); keeps
// what Undo needs to put back `kept`.
void Editor::commitVoxelOperation(TVoxelUndo kept, int32_t target,
                                  const std::vector<int32_t>& removed) {
  // The removed objects' pictures go with them; their snapshots and those of the objects after
  // them no longer match their indices.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it)
    if (size_t(*it) < TextureImage.size()) {
      kept.textures.emplace_back(*it, std::move(TextureImage[size_t(*it)]));
      TextureImage.erase(TextureImage.begin() + *it);
    }
  std::reverse(kept.textures.begin(), kept.textures.end());
  if (!removed.empty()) undo.objectsDropped(removed.front());
  kept.target = target;
  kept.undoCounter = scene.UndoCounter;
  kept.fingerprint = meshFingerprint(scene.objects[size_t(target)]);
  kept.objectsAfter = scene.objects.size();
  voxelUndo_ = std::move(kept);
  voxelRedo_.reset();
}

bool Editor::undoVoxelOperation() {
  if (!voxelUndo_) return false;
  TVoxelUndo& u = *voxelUndo_;
  // Due only while the scene has the objects the operation left, the rebuilt one as it left it,
  // and the strokes after it have all been undone.
  if (scene.UndoCounter != u.undoCounter || scene.objects.size() != u.objectsAfter ||
      size_t(u.target) >= scene.objects.size() ||
      meshFingerprint(scene.objects[size_t(u.target)]) != u.fingerprint)
    return false;
  TVoxelRedo redo;
  redo.target = u.target;
  redo.cornerWidth = scene.CornerWidth;
  redo.undoCounter = scene.UndoCounter;
  for (auto& [index, record] : u.records) {
    if (index == u.target) {
      redo.rebuilt = std::move(scene.objects[size_t(index)]);
      scene.objects[size_t(index)] = std::move(record);
    } else {
      redo.removed.push_back(index);
      scene.objects.insert(scene.objects.begin() + index, std::move(record));
    }
  }
  for (auto& [index, picture] : u.textures)
    if (size_t(index) <= TextureImage.size())
      TextureImage.insert(TextureImage.begin() + index, std::move(picture));
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  scene.CurrentObject = std::clamp(u.current, 0, scene.ObjectCount - 1);
  scene.CornerWidth = u.cornerWidth;
  scene.TouchedList.clear();
  scene.FootprintList.clear();
  voxelUndo_.reset();
  redo.objectsBefore = scene.objects.size();
  redo.fingerprints.push_back(meshFingerprint(scene.objects[size_t(redo.target)]));
  for (int32_t index : redo.removed)
    redo.fingerprints.push_back(meshFingerprint(scene.objects[size_t(index)]));
  voxelRedo_ = std::move(redo);
  voxel.LabStatus.clear();
  objectListChanged(true);
  return true;
}

bool Editor::redoVoxelOperation() {
  if (!voxelRedo_) return false;
  TVoxelRedo& r = *voxelRedo_;
  // Due only while the scene is as the Undo left it: nothing undone, redone or taken since, and
  // the objects it put back unchanged.
  if (scene.UndoCounter != r.undoCounter || scene.objects.size() != r.objectsBefore) return false;
  std::vector<int32_t> touched{r.target};
  touched.insert(touched.end(), r.removed.begin(), r.removed.end());
  for (size_t x = 0; x < touched.size(); ++x)
    if (meshFingerprint(scene.objects[size_t(touched[x])]) != r.fingerprints[x]) return false;
  std::sort(touched.begin(), touched.end());
  TVoxelUndo kept;
  kept.current = scene.CurrentObject;
  kept.cornerWidth = scene.CornerWidth;
  for (int32_t i : touched) kept.records.emplace_back(i, std::move(scene.objects[size_t(i)]));
  scene.objects[size_t(r.target)] = std::move(r.rebuilt);
  for (auto it = r.removed.rbegin(); it != r.removed.rend(); ++it)
    scene.objects.erase(scene.objects.begin() + *it);
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  scene.CurrentObject = r.target;
  scene.CornerWidth = std::max(scene.CornerWidth, r.cornerWidth);
  scene.TouchedList.clear();
  scene.FootprintList.clear();
  const int32_t target = r.target;
  const std::vector<int32_t> removed = std::move(r.removed);
  commitVoxelOperation(std::move(kept), target, removed);
  panels.levelLabel = "0";
  voxel.LabStatus.clear();
  objectListChanged(true);
  return true;
}

} // namespace kerovan
