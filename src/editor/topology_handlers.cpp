// The topology commands of the editor: subdivision levels, rebuild and mesh reduction.
#include "editor/editor.h"
#include "sculpt/stroke.h"
#include "topology/mesh_reduction.h"
#include "topology/subdivide.h"
#include "topology/unsubdivide.h"

namespace kerovan {

LevelOptions Editor::levelOptions() const {
  LevelOptions options;
  options.subtractBrush = BrushMode == kBrushSubtract;
  const uint8_t mode = scene.current().EditMode;
  options.placingObject = mode == 0 || mode == 1;
  return options;
}

void Editor::levelChanged(const LevelResult& result) {
  show(result.messages);
  levelLabel = std::to_string(result.level);
  if (!result.changed) return;
  BuildScreenGrid();
  if (viewport_) viewport_->objectBuffersChanged(scene.CurrentObject);
  redraw();
}

void Editor::SpeedSubdivideClick() {
  levelChanged(kerovan::SpeedSubdivideClick(scene, &undo, levelOptions()));
}

void Editor::SpeedUnsubdivideClick() {
  levelChanged(kerovan::SpeedUnsubdivideClick(scene, &undo, levelOptions()));
}

void Editor::SpeedRebuildClick() {
  const auto confirm = [this](const Message& m) {
    return dialogs_.message(m.kind, m.text, ButtonSet::OkCancel) == Answer::Ok;
  };
  levelChanged(kerovan::SpeedRebuildClick(scene, &undo, levelOptions(), confirm));
}

void Editor::ButMeshReductionClick() {
  show(reduction.ButMeshReductionClick(scene, undo));
  redraw();
}

void Editor::SpeedProcessRedClick(const std::function<void()>& pump) {
  const auto confirm = [this](const Message& m) {
    return dialogs_.message(m.kind, m.text, ButtonSet::YesNo) == Answer::Yes;
  };
  show(reduction.SpeedProcessRedClick(scene, confirm, pump));
  if (!reduction.LabSubd.empty()) levelLabel = reduction.LabSubd;
  BuildScreenGrid();
  if (viewport_) viewport_->objectBuffersChanged(scene.CurrentObject);
  redraw();
}

void Editor::SpeedCancelRedClick() {
  show(reduction.SpeedCancelRedClick(scene, undo));
  if (!reduction.LabSubd.empty()) levelLabel = reduction.LabSubd;
  BuildScreenGrid();
  if (viewport_) viewport_->objectBuffersChanged(scene.CurrentObject);
  redraw();
}

} // namespace kerovan
