// The "Stamp" brush and the heightmap: both push vertices along their normals by the brightness of
// a picture looked up through the texture coordinates. The stamp works inside the footprint,
// stroke by stroke; the heightmap over the whole object, one step per "Displacement" position.
#include <algorithm>

#include "editor/editor.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {

// The endings the stamp has a reader for; any other keeps the last grid.
bool stampReaderKnown(const std::string& file) {
  for (const char* ending : {".bmp", ".BMP", ".jpg", ".jpeg", ".png", ".PNG", ".tga", ".TGA",
                             ".gif", ".GIF", ".tif", ".tiff"}) {
    const std::string e = ending;
    if (file.size() >= e.size() && file.compare(file.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  return false;
}

} // namespace

void Editor::setPictureReader(
    std::function<std::optional<Picture>(const std::filesystem::path&)> reader) {
  stampPictures_.otherFormats = std::move(reader);
}

// Choosing "Stamp": spherical texture coordinates repeated ten times, the default picture named,
// the panel shown.
void Editor::stampChosen() {
  paint.mappingKind = kMappingSpherical;
  guarded([&] {
    ApplyUVMapping(scene.current(), kMappingSpherical, paint.mappingAxis, {0, 0, 0}, 10, 10, 10, 10,
                   10);
    buffersChanged(scene.CurrentObject);
  });
  paint.ImagePath = (dataFolder_ / "xadrez.bmp").string();
  stamp.panelVisible = true;
}

bool Editor::chooseStampPicture(const std::string& file) {
  paint.ImagePath = file;
  stamp.stampPreview = file;
  if (const Picture* picture = stampPictures_.load(file)) {
    stamp.StampWidth = picture->width;
    stamp.StampHeight = picture->height;
    return true;
  }
  // Said once, here: the brush steps that follow stay silent about the same file.
  dialogs_.message(MessageKind::Error, stampPictures_.error(), ButtonSet::Ok);
  return false;
}

void Editor::BitStampClick(int preset) {
  if (preset < 0 || preset >= static_cast<int>(kStampPresets.size())) return;
  chooseStampPicture((dataFolder_ / kStampPresets[static_cast<size_t>(preset)]).string());
}

void Editor::SpeedButton16Click() {
  const auto file = dialogs_.openPicture(kFilterStampPicture);
  if (!file) return;
  stamp.pictureDialogFile = *file;
  chooseStampPicture(*file);
}

void Editor::TrackBarSizeChange(int position) {
  stamp.sizePosition = std::clamp(position, 0, 100);
  stamp.sizeLabel = std::to_string(stamp.sizePosition);
  guarded([&] {
    TGeosphera& o = scene.current();
    const double repeat = stamp.sizePosition;
    ApplyUVMapping(o, paint.mappingKind, paint.mappingAxis, o.Center, 10, 10, 10, repeat, repeat);
    buffersChanged(scene.CurrentObject);
  });
  redraw();
}

void Editor::SpeedCloseStampClick() {
  stamp.panelVisible = false;
}

// One stamp step: the picture at ImagePath, read again only when the file changed, looked up at
// the chosen picture's size. A picture that cannot be read leaves the mesh as it is; a name whose
// ending no reader takes keeps the last grid.
void Editor::stampStep(TGeosphera& o, const TBrushInput& in) {
  const std::string& file = paint.ImagePath;
  if (stampPictures_.load(file)) {
    // The grid shares the picture's pixels: nothing is sampled ahead of the lookups.
    const StampGridKey key{file, stampPictures_.decodes(), stamp.StampWidth, stamp.StampHeight};
    if (key != stampGridKey_) {
      stampGrid_ = shareStampGrid(stampPictures_.shared(), stamp.StampWidth, stamp.StampHeight);
      stampGridKey_ = key;
    }
  } else if (stampReaderKnown(file)) {
    return;
  }
  stampBrushStep(o, stroke.footprint.FootprintList, in, stampGrid_, scene.TouchedList);
}

// --- The heightmap

void Editor::SpeedAlphaClick() {
  stamp.heightmapPanelVisible = !stamp.heightmapPanelVisible;
}

void Editor::SpeedButton7Click() {
  stamp.heightmapPanelVisible = false;
}

void Editor::SpeedImportPictClick() {
  if (const auto file = dialogs_.openPicture(kFilterStampPicture)) heightmapPictureChosen(*file);
}

void Editor::heightmapPictureChosen(const std::string& file) {
  stamp.pictureDialogFile = file;
  paint.ImagePath = file;
  stamp.heightmapPreview = file;
  scene.current().HasTexture = 1;
  redraw();
}

// Each step to the right displaces the whole object once more with the amount of the new
// position; each step to the left undoes one snapshot.
void Editor::ScrollAlphaIntChange(int position) {
  if (!mayChangeScene()) return;
  if (stamp.pictureDialogFile.empty()) {
    dialogs_.message(MessageKind::Warning, kMsgLoadDisplacement, ButtonSet::Ok);
    // The slider goes back to 0, which is a change of its own when it was elsewhere.
    const bool moved = stamp.displacement != 0 || position != 0;
    stamp.displacement = 0;
    if (moved && position != 0) ScrollAlphaIntChange(0);
    return;
  }
  stamp.displacement = position;
  if (position < stamp.HeightmapPosition) {
    UndoClick();
    stamp.HeightmapPosition = position;
    return;
  }
  const double amount = position / 10'000'000.0;
  stamp.HeightmapPosition = position;
  if (undo.PendingStrokeVertex != -1) {
    undo.strokeReleased(scene);
    reportSnapshotError();
  }
  paint.TexturePaintMode = false;
  bool displaced = false;
  guarded([&] {
    const Picture* picture = stampPictures_.loadBitmap(paint.ImagePath);
    if (!picture) {
      dialogs_.message(MessageKind::Error, kMsgBitmapInvalid, ButtonSet::Ok);
      return;
    }
    const TStampGrid grid = sampleStampGrid(*picture, kTextureCanvasWidth, kTextureCanvasHeight);
    TGeosphera& o = scene.current();
    paint.mappingKind = kMappingSpherical;
    markEdited(scene.CurrentObject);
    ApplyUVMapping(o, kMappingSpherical, paint.mappingAxis, o.Center, 10, 10, 10, 1, 1);
    const THeightmapResult result = heightmapDisplace(o, grid, amount);
    if (!result.ok) dialogs_.message(MessageKind::Error, kMsgHeightmapError, ButtonSet::Ok);
    refreshRestVertices(o);
    buffersChanged(scene.CurrentObject);
    displaced = result.ok;
  });
  // The next step, or the next release in the viewport, saves the state this step left; a step
  // that failed ends there and leaves no step of its own to take back.
  if (displaced) undo.PendingStrokeVertex = 0;
  BuildScreenGrid();
  redraw();
}

} // namespace kerovan
