// Painting: vertex colours from the stroke ("Set Paint Tools", "Active Paint"), brush pictures
// stamped on the texture canvas ("Textures Tools", "Paint") from the canvas itself or from viewport
// strokes through the texture coordinates of the vertex under the cursor, the texture panel's
// commands, the texture view and the UV mapping controls.
//
// The canvas is the flat picture of the current object's texture; after every stamp it is read back
// into the object's TextureImage, which is what the viewport shows on the object in texture view.
#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "io/atomic_file.h"
#include "io/image_bmp.h"

namespace kerovan {

namespace {

uint32_t swatchOf(int r, int g, int b) {
  return static_cast<uint32_t>(r) + 256u * static_cast<uint32_t>(g) +
         65536u * static_cast<uint32_t>(b);
}

uint8_t colourByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

} // namespace

// --- "Set Paint Tools"

std::array<uint8_t, 4> Editor::paintSliderBytes() const {
  const auto& s = paint.paintSliders;
  return {static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[2]),
          static_cast<uint8_t>(s[3])};
}

// The swatch and the R, G, B sliders take a colour (red in the low byte); A keeps its position.
void Editor::setPaintColour(uint32_t rgb) {
  paint.paintSwatch = rgb & 0xFFFFFF;
  paint.paintSliders[0] = static_cast<int>(rgb & 0xFF);
  paint.paintSliders[1] = static_cast<int>((rgb >> 8) & 0xFF);
  paint.paintSliders[2] = static_cast<int>((rgb >> 16) & 0xFF);
  paintSliderChange(3, paint.paintSliders[3]);
}

void Editor::PaintToolClick() {
  setPaintColour(paint.dialogColour);
  paint.paintPanelVisible = true;
}

void Editor::paintSliderChange(int channel, int value) {
  if (channel < 0 || channel > 3) return;
  paint.paintSliders[static_cast<size_t>(channel)] = std::clamp(value, 0, 255);
  const auto& s = paint.paintSliders;
  paint.paintSwatch = swatchOf(s[0], s[1], s[2]);
  paint.PaintColor = {static_cast<float>(s[0]) / 255, static_cast<float>(s[1]) / 255,
                      static_cast<float>(s[2]) / 255, static_cast<float>(s[3]) / 255};
}

// The colour dialog both panels share, starting from its last colour; false when cancelled.
bool Editor::chooseDialogColour() {
  const uint32_t c = paint.dialogColour;
  const auto chosen = dialogs_.chooseColour({static_cast<float>(c & 0xFF) / 255,
                                             static_cast<float>((c >> 8) & 0xFF) / 255,
                                             static_cast<float>((c >> 16) & 0xFF) / 255, 1});
  if (!chosen) return false;
  paint.dialogColour =
      swatchOf(colourByte(chosen->r), colourByte(chosen->g), colourByte(chosen->b));
  return true;
}

void Editor::paintSwatchClick() {
  if (chooseDialogColour()) setPaintColour(paint.dialogColour);
}

void Editor::ActivePaintClick() {
  if (paint.VertexPaintMode) {
    paint.VertexPaintMode = false;
    RadioModelClick(0);
  } else {
    paint.VertexPaintMode = true;
    brush.brushItem = -1; // no brush while the stroke paints
  }
}

void Editor::PaintCloseClick() {
  if (paint.VertexPaintMode) {
    if (dialogs_.message(MessageKind::Warning, kMsgPaintDisabled, ButtonSet::OkCancel) !=
        Answer::Ok)
      return;
    paint.VertexPaintMode = false;
  }
  paint.paintPanelVisible = false;
  RadioModelClick(0);
}

void Editor::TextureEditClick() {
  // Vertex painting is switched on first so that the question about ending it always comes.
  paint.VertexPaintMode = true;
  PaintCloseClick();
  paint.toolsPanelVisible = true;
  paint.TexturePaintMode = true;
  guarded([&] {
    // Always the cylinder: the mapping setting of the panel is not changed.
    ApplyUVMapping(scene.current(), kMappingCylindrical, paint.mappingAxis, {0, 0, 0}, 10, 10, 10,
                   1, 1);
    buffersChanged(scene.CurrentObject);
    DrawTextureCanvas();
  });
  redraw();
}

// --- "Textures Tools"

void Editor::BrushShapeClick(int shape) {
  if (shape >= 0 && shape < kBrushShapeCount) paint.BrushShape = shape;
}

void Editor::setToolColour(uint32_t rgb) {
  paint.toolSliders[0] = static_cast<int>(rgb & 0xFF);
  paint.toolSliders[1] = static_cast<int>((rgb >> 8) & 0xFF);
  paint.toolSliders[2] = static_cast<int>((rgb >> 16) & 0xFF);
  toolSliderChange(3, paint.toolSliders[3]);
}

void Editor::toolSliderChange(int channel, int value) {
  if (channel < 0 || channel > 3) return;
  paint.toolSliders[static_cast<size_t>(channel)] = std::clamp(value, 0, 255);
  const auto& s = paint.toolSliders;
  paint.toolSwatch = swatchOf(s[0], s[1], s[2]);
  canvas.colour = {static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]),
                   static_cast<uint8_t>(s[2]), static_cast<uint8_t>(s[3])};
}

void Editor::toolSwatchClick() {
  if (chooseDialogColour()) setToolColour(paint.dialogColour);
}

void Editor::TextureSizeChange(int value) {
  paint.TextureBrushSize = std::clamp(value, 0, 180);
}

void Editor::PaintClick() {
  paint.TexturePaintMode = !paint.TexturePaintMode;
  redraw();
}

void Editor::PaintExitClick() {
  paint.TexturePaintMode = false;
  paint.texturePanelVisible = false;
  paint.toolsPanelVisible = false;
  redraw();
}

void Editor::TextureViewerClick() {
  paint.texturePanelVisible = !paint.texturePanelVisible;
  // The canvas may still show another object's texture (the object list switched objects, or
  // objects were deleted): it is drawn anew before it can be painted on.
  if (paint.canvasRefreshPending || canvasObject != scene.CurrentObject) {
    DrawTextureCanvas();
    redraw();
    paint.canvasRefreshPending = false;
  }
}

void Editor::TextureViewClick(bool checked) {
  paint.textureView = checked;
  redraw();
}

void Editor::applyMapping(int32_t kind, MappingAxis axis) {
  guarded([&] {
    ApplyUVMapping(scene.current(), kind, axis, {0, 0, 0}, 10, 10, 10, 1, 1);
    buffersChanged(scene.CurrentObject);
  });
  redraw();
}

void Editor::RadioTiposClick(int item) {
  if (item < 0 || item > 2) return;
  paint.mappingKind = item;
  applyMapping(paint.mappingKind, paint.mappingAxis);
}

void Editor::RadioEixoClick(int item) {
  if (item < 0 || item > 2) return;
  paint.mappingAxis = item == 0 ? MappingAxis::X : item == 1 ? MappingAxis::Y : MappingAxis::Z;
  applyMapping(paint.mappingKind, paint.mappingAxis);
}

// --- The texture panel

// The canvas shows the current object's texture, and its colour becomes the "Set Paint Tools"
// colour. The texture is the object's TextureImage: a loaded picture went into it when it was
// loaded, so what was painted over it is never lost to a reload of the file.
void Editor::DrawTextureCanvas() {
  syncTextureImages();
  canvas.showImage(TextureImage[static_cast<size_t>(scene.CurrentObject)]);
  canvasObject = scene.CurrentObject;
  canvas.colour = paintSliderBytes();
}

void Editor::TextureCloseClick() {
  paint.texturePanelVisible = false;
}

void Editor::NewTextureClick() {
  canvas.clear();
  SyncTextureImage();
}

void Editor::VertexColorClick() {
  canvas.drawVertexColours(scene.current());
  canvas.colour = paintSliderBytes();
}

void Editor::UVUnwrapClick() {
  canvas.drawUVLayout(scene.current());
  canvas.colour = paintSliderBytes();
}

void Editor::LoadTextureClick() {
  const auto file = dialogs_.openPicture(kFilterLoadTexture);
  if (!file) return;
  TGeosphera& o = scene.current();
  o.HasTexture = 1;
  paint.ImagePath = *file;
  textureNames.watermark = o.TextureId;
  guarded([&] {
    TextureLoad load = LoadTexture(*file);
    if (load.message) dialogs_.message(load.message->kind, load.message->text, ButtonSet::Ok);
    if (!load.loaded) return;
    // The picture goes to a texture of the viewport and then of the canvas: an object on the
    // shared default texture ends with a name of its own.
    textureNames.create(o.TextureId);
    o.TextureId = textureNames.create(o.TextureId);
    canvas.colour = {255, 255, 255, 255};
    canvas.drawPicture(load.image);
    canvasObject = scene.CurrentObject;
    canvas.colour = paintSliderBytes();
    SyncTextureImage();
  });
  redraw();
}

void Editor::SaveImageClick() {
  const auto choice = dialogs_.savePicture(kFilterSaveImage);
  if (!choice || choice->fileName.empty()) return;
  std::string name = choice->fileName;
  if (std::filesystem::path(name).extension().string() != ".bmp") name += ".bmp";
  guarded([&] {
    syncTextureImages();
    const std::vector<uint8_t>& image = TextureImage[static_cast<size_t>(scene.CurrentObject)];
    Picture picture(kTextureCanvasWidth, kTextureCanvasHeight, 3);
    // TextureImage counts rows from the bottom, a picture from the top.
    const size_t rowBytes = size_t(3) * kTextureCanvasWidth;
    for (int32_t r = 0; r < kTextureCanvasHeight; ++r)
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<size_t>(r)),
                  rowBytes, picture.at(0, kTextureCanvasHeight - 1 - r));
    if (auto error = writeFileAtomically(name, encodeBmp(picture)))
      dialogs_.message(MessageKind::Error, *error, ButtonSet::Ok);
  });
}

// --- Stamping

// The brush pictures are decoded once, at start-up; one that could not be read then is tried again
// at every stamp, with its message.
const TTexturePixels* Editor::brushPicture(int shape) {
  if (shape < 0 || shape >= kBrushShapeCount) return nullptr;
  std::optional<TTexturePixels>& cached = brushPictures_[static_cast<size_t>(shape)];
  if (!cached) {
    TextureLoad load = LoadTexture(dataFolder_ / kBrushShapeFiles[shape]);
    if (load.message) dialogs_.message(load.message->kind, load.message->text, ButtonSet::Ok);
    if (load.loaded) cached = std::move(load.image);
  }
  return cached ? &*cached : nullptr;
}

void Editor::StampBrush(int x, int y) {
  if (const TTexturePixels* picture = brushPicture(paint.BrushShape))
    canvas.stamp(*picture, x, y, paint.TextureBrushSize);
}

// The canvas becomes the current object's TextureImage, which the viewport shows.
void Editor::SyncTextureImage() {
  syncTextureImages();
  TextureImage[static_cast<size_t>(scene.CurrentObject)] = canvas.pixels();
  ++textureImagesVersion;
  redraw();
}

void Editor::canvasMouseDown(MouseButton button, int x, int y) {
  if (button == MouseButton::Left) StampBrush(x, y);
}

void Editor::canvasMouseMove(int x, int y, bool leftDown) {
  if (leftDown) StampBrush(x, y);
}

void Editor::canvasMouseUp() {
  SyncTextureImage();
}

// A viewport stroke step in texture paint mode: a stamp centred on the texel of the vertex under
// the cursor, read back at once.
void Editor::textureStrokeStep() {
  const TGeosphera& o = scene.current();
  const int32_t v = stroke.NearestVertex;
  if (v < 0 || v >= o.VertexCount || static_cast<size_t>(v) >= o.UV.size()) return;
  const TGLUV uv = o.UV[static_cast<size_t>(v)];
  const int w = canvas.width(), h = canvas.height();
  const auto x = static_cast<int>(std::lround(static_cast<double>(w) * uv.u));
  const auto y = h - static_cast<int>(std::lround(static_cast<double>(h) * uv.v));
  StampBrush(x, y);
  SyncTextureImage();
}

} // namespace kerovan
