// "Image Render": six pictures of the current view, each in another display mode, kept in the
// "Screen Image" panel to be saved one by one or all together.
#include <new>

#include "editor/editor.h"
#include "io/atomic_file.h"

namespace kerovan {

namespace {

// The editor as the render sequence's renderer: modes are its switches, the viewport draws.
class EditorMapRenderer : public MapRenderer {
public:
  explicit EditorMapRenderer(Editor& editor, Viewport* viewport)
      : editor_(editor), viewport_(viewport) {}
  void setMode(MapKind map, bool on) override { *editor_.renderModeSwitch(map) = on; }
  void coloursChanged() override {
    if (!viewport_) return;
    for (size_t k = 0; k < editor_.scene.objects.size(); ++k)
      viewport_->objectBuffersChanged(static_cast<int>(k));
  }
  void drawAndCapture() override { editor_.CaptureMaps(); }

private:
  Editor& editor_;
  Viewport* viewport_;
};

bool writeAll(const std::string& file, const std::string& bytes) {
  return !writeFileAtomically(file, bytes).has_value();
}

} // namespace

bool* Editor::renderModeSwitch(MapKind map) {
  switch (map) {
  case kMapShaded:
    return &render.shadedCapture;
  case kMapDepth:
    return &render.depthMapMode;
  case kMapReflect:
    return &light.reflection;
  case kMapMask:
    return &render.maskMode;
  case kMapShadow:
    return &light.shadows;
  default:
    return &render.aoCapture;
  }
}

void Editor::ImageRenderClick() {
  if (render.panelVisible || !mayChangeScene()) return;
  render.panelVisible = true;
  EditorMapRenderer renderer(*this, viewport_);
  runImageRender(scene, renderer);
  redraw();
}

void Editor::CaptureMaps() {
  render.CaptureDone = false;
  try {
    TPicture picture;
    if (!viewport_ || !viewport_->captureFrame(picture)) {
      dialogs_.message(MessageKind::Warning, kMsgCaptureFailed, ButtonSet::Ok);
      return;
    }
    for (MapKind map : kCaptureOrder)
      if (*renderModeSwitch(map)) {
        render.maps[map] = picture;
        render.thumbs[map] = picture;
      }
    ++render.version;
  } catch (const std::bad_alloc&) {
    dialogs_.message(MessageKind::Warning, kMsgCaptureFailed, ButtonSet::Ok);
    return;
  }
  render.CaptureDone = true;
}

void Editor::ThumbnailClick(int map) {
  if (map < 0 || map >= kMapCount) return;
  render.preview = map;
  render.SelectedMap = render.maps[static_cast<size_t>(map)];
  ++render.version;
  redraw();
}

// The extension of the chosen format is appended to the name as it was entered.
void Editor::SpeedImageSaveClick() {
  if (!render.CaptureDone) return;
  const auto choice = dialogs_.savePicture(kMapSaveFilter);
  if (!choice || choice->fileName.empty()) return;
  const EncodedMap encoded = encodeMap(render.SelectedMap, choice->filterIndex);
  if (encoded.bytes.empty() || !writeAll(choice->fileName + encoded.extension, encoded.bytes)) {
    dialogs_.message(MessageKind::Error, kMsgScreenImageSaveFailed, ButtonSet::Ok);
    return;
  }
  dialogs_.message(MessageKind::Information, kMsgScreenImageSaved, ButtonSet::Ok);
}

void Editor::SpeedAllSaveClick() {
  const auto folder = dialogs_.chooseFolder(kFolderDialogCaption);
  if (!folder) {
    dialogs_.message(MessageKind::Information, kMsgImagesNotSaved, ButtonSet::Ok);
    return;
  }
  for (int map = 0; map < kMapCount; ++map)
    if (!writeAll(*folder + "/" + kMapFiles[static_cast<size_t>(map)],
                  encodeMapBitmap(render.thumbs[static_cast<size_t>(map)]))) {
      dialogs_.message(MessageKind::Error, kMsgScreenImageSaveFailed, ButtonSet::Ok);
      return;
    }
  dialogs_.message(MessageKind::Information, kMsgAllImagesSaved, ButtonSet::Ok);
}

// Closing ends every render mode but the reflection, which stays as the user left it.
void Editor::SpeedCloseScreenClick() {
  render.panelVisible = false;
  render.depthMapMode = false;
  render.shadedCapture = false;
  light.shadows = false;
  render.aoCapture = false;
  render.maskMode = false;
  redraw();
}

} // namespace kerovan
