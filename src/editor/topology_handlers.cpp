// The topology commands of the editor: subdivision levels, rebuild and mesh reduction. Each runs
// as a long operation: the window may process its events (the `pump`) while it works, and the
// busy guard keeps every other scene-changing command away meanwhile.
#include "editor/editor.h"
#include "sculpt/stroke.h"
#include "topology/mesh_reduction.h"
#include "topology/subdivide.h"
#include "topology/unsubdivide.h"

namespace kerovan {

LevelOptions Editor::levelOptions() const {
  LevelOptions options;
  options.subtractBrush = brush.BrushMode == kBrushSubtract;
  const uint8_t mode = scene.current().EditMode;
  options.placingObject = mode == 0 || mode == 1;
  return options;
}

void Editor::levelChanged(const LevelResult& result) {
  show(result.messages);
  reportSnapshotError();
  panels.levelLabel = std::to_string(result.level);
  if (!result.changed) return;
  markEdited(scene.CurrentObject);
  BuildScreenGrid();
  buffersChanged(scene.CurrentObject);
  redraw();
}

// A level command: the window repaints once before the long step and once after it.
void Editor::levelCommand(const std::function<LevelResult()>& command,
                          const std::function<void()>& pump) {
  if (!mayChangeScene()) return;
  BusyScope scope(*this);
  guarded([&] {
    if (pump) pump();
    levelChanged(command());
    if (pump) pump();
  });
}

void Editor::SpeedSubdivideClick(const std::function<void()>& pump) {
  levelCommand([this] { return kerovan::SpeedSubdivideClick(scene, &undo, levelOptions()); }, pump);
}

void Editor::SpeedUnsubdivideClick(const std::function<void()>& pump) {
  levelCommand([this] { return kerovan::SpeedUnsubdivideClick(scene, &undo, levelOptions()); },
               pump);
}

void Editor::SpeedRebuildClick(const std::function<void()>& pump) {
  const auto confirm = [this](const Message& m) {
    return dialogs_.message(m.kind, m.text, ButtonSet::OkCancel) == Answer::Ok;
  };
  levelCommand(
      [this, confirm] { return kerovan::SpeedRebuildClick(scene, &undo, levelOptions(), confirm); },
      pump);
}

void Editor::ButMeshReductionClick() {
  if (!mayChangeScene()) return;
  guarded([this] {
    show(reduction.ButMeshReductionClick(scene, undo));
    reportSnapshotError();
    redraw();
  });
}

void Editor::SpeedProcessRedClick(const std::function<void()>& pump) {
  if (!mayChangeScene()) return; // also a second "Process" while one runs
  BusyScope scope(*this);
  guarded([&] {
    const auto confirm = [this](const Message& m) {
      return dialogs_.message(m.kind, m.text, ButtonSet::YesAbort) == Answer::Yes;
    };
    show(reduction.SpeedProcessRedClick(scene, confirm, pump));
    reductionChanged();
  });
}

void Editor::reductionChanged() {
  if (!reduction.LabSubd.empty()) panels.levelLabel = reduction.LabSubd;
  markEdited(scene.CurrentObject);
  BuildScreenGrid();
  buffersChanged(scene.CurrentObject);
  redraw();
}

// Allowed while "Process" runs: it is how that run is stopped.
void Editor::SpeedCancelRedClick() {
  guarded([this] {
    show(reduction.SpeedCancelRedClick(scene, undo));
    if (!busy()) reductionChanged(); // else the running "Process" does it when it returns
  });
}

} // namespace kerovan
