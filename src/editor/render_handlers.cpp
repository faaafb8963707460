// The ambient-occlusion bake, run object by object and phase by phase so that the window shows
// its progress and "Cancel" can stop it between steps. What a cancelled run leaves: the phases
// done, the current phase up to the step where it stopped, every later phase and object as it was.
#include <algorithm>
#include <chrono>

#include "editor/editor.h"
#include "render/ambient_occlusion.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {
// Elements of the first step between two looks at the window: small enough for "Cancel" to answer
// at once on any machine.
constexpr size_t kTriangleStep = 16384, kReceiverStep = 256, kDarkenStep = 16384;

// Runs `work(first, end)` over [0, count) in steps, calling `step(done)` after each until it says
// stop. The steps grow while they are short, so that a large model is baked in few parallel
// passes (each pass has a fixed cost of its own) and still looks at the window every few tens of
// milliseconds. Every element is computed on its own, so the sizes of the steps change nothing in
// the result.
template <typename Work, typename Step>
bool inSteps(size_t count, size_t smallest, const Work& work, const Step& step) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kShort = std::chrono::milliseconds(20), kLong = std::chrono::milliseconds(80);
  size_t size = smallest;
  for (size_t first = 0; first < count;) {
    const size_t end = std::min(count, first + size);
    const Clock::time_point started = Clock::now();
    work(first, end);
    const Clock::duration took = Clock::now() - started;
    if (!step(static_cast<int64_t>(end - first))) return false;
    first = end;
    if (took < kShort && size < (size_t(1) << 24))
      size *= 2;
    else if (took > kLong && size > smallest)
      size /= 2;
  }
  return true;
}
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
      if (!inSteps(
              triangles, kTriangleStep, [&](size_t a, size_t b) { aoAccumulateAreas(o, a, b); },
              step))
        break;
      phase("Calculating occlusion of each vertex...");
      const AoOcclusion occlusion(o, level);
      if (!inSteps(
              vertices, kReceiverStep, [&](size_t a, size_t b) { occlusion.compute(o, a, b); },
              step))
        break;
      phase("Finishing the process...");
      if (!inSteps(
              vertices, kDarkenStep, [&](size_t a, size_t b) { aoDarken(o, a, b); }, step))
        break;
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
