// The ambient-occlusion bake, run object by object and phase by phase so that the window shows
// its progress and "Cancel" can stop it between steps. What a cancelled run leaves: the phases
// done, the current phase up to the step where it stopped, every later phase and object as it was.
#include <algorithm>

#include "editor/editor.h"
#include "render/ambient_occlusion.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {
// Elements per step between two looks at the window: small enough for "Cancel" to answer at once.
constexpr size_t kTriangleStep = 16384, kReceiverStep = 256, kDarkenStep = 16384;
} // namespace

void Editor::ScrollBarLevelAOChange(int position) {
  tablet.PressureDivisor = std::clamp(position, 0, 50);
  ao.levelLabel = std::to_string(tablet.PressureDivisor);
}

void Editor::SpeedCancelAOClick() {
  ao.cancelRequest = true;
}

void Editor::AmbientOcclusionClick(const std::function<void()>& pump) {
  if (!mayChangeScene()) return;
  ao.cancelRequest = false;
  if (dialogs_.message(MessageKind::Confirmation, kMsgAmbientOcclusionQuestion,
                       ButtonSet::YesAbort) != Answer::Yes)
    return;
  BusyScope busyScope(*this);
  const int32_t level = tablet.PressureDivisor;
  ao.panelVisible = true;
  ao.progress = 0;
  ao.maximum = 0;
  for (const TGeosphera& o : scene.objects)
    ao.maximum += o.IndexCount / 3 + 3 * static_cast<int64_t>(std::max(o.VertexCount, 0));
  const auto step = [&](int64_t done) {
    ao.progress += done;
    if (pump) pump();
    return !ao.cancelRequest;
  };
  const auto phase = [&](const char* label) {
    ao.label = label;
    if (pump) pump();
  };
  guarded([&] {
    for (TGeosphera& o : scene.objects) {
      const size_t vertices = static_cast<size_t>(std::max(o.VertexCount, 0));
      const size_t triangles = static_cast<size_t>(std::max(o.IndexCount, 0)) / 3;
      phase("Creating structure to Ambient Occlusion...");
      aoBuildElements(o);
      if (!step(static_cast<int64_t>(vertices))) break;
      phase("Calculating area of each element...");
      bool go = true;
      for (size_t t = 0; t < triangles && go; t += kTriangleStep) {
        const size_t end = std::min(triangles, t + kTriangleStep);
        aoAccumulateAreas(o, t, end);
        go = step(static_cast<int64_t>(end - t));
      }
      if (!go) break;
      phase("Calculating occlusion of each vertex...");
      const AoOcclusion occlusion(o, level);
      for (size_t r = 0; r < vertices && go; r += kReceiverStep) {
        const size_t end = std::min(vertices, r + kReceiverStep);
        occlusion.compute(o, r, end);
        go = step(static_cast<int64_t>(end - r));
      }
      if (!go) break;
      phase("Finishing the process...");
      for (size_t v = 0; v < vertices && go; v += kDarkenStep) {
        const size_t end = std::min(vertices, v + kDarkenStep);
        aoDarken(o, v, end);
        go = step(static_cast<int64_t>(end - v));
      }
      if (!go) break;
    }
  });
  ao.panelVisible = false;
  ao.progress = 0;
  ao.label = "Creating Ambient Occlusion... ";
  for (size_t k = 0; k < scene.objects.size(); ++k) buffersChanged(static_cast<int>(k));
  guarded([&] {
    buildCornerTable(scene.current(), scene.CornerWidth);
    BuildScreenGrid();
  });
  redraw();
}

} // namespace kerovan
