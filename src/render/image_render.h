// The image render: the current view drawn six times, each in another display mode, and a fixed
// rectangle of the viewport captured after each. This part knows the order, the colours each map
// is drawn with and the map files; drawing and reading pixels belong to whoever renders (the
// window's viewport, or an offscreen context in the command-line tool).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "scene/types.h"
#include "toolkit/dialogs.h"

namespace kerovan {

// The maps in the order they are rendered.
enum MapKind {
  kMapShaded,
  kMapDepth,
  kMapReflect,
  kMapMask,
  kMapShadow,
  kMapAmbientOcclusion,
  kMapCount
};

// Thumbnail hints, by map.
inline constexpr std::array<const char*, kMapCount> kMapHints = {
    "Shaded", "Depth Map", "Reflect Map", "Mask Map", "Shadow Map", "Ambient Occlusion"};
// The files "All Save" writes into the chosen folder, by map (and in this order).
inline constexpr std::array<const char*, kMapCount> kMapFiles = {
    "shaded.bmp", "depth.bmp", "reflect.bmp", "mask.bmp", "shadow.bmp", "ao.bmp"};
// The order a capture stores into the maps whose modes are on.
inline constexpr std::array<MapKind, kMapCount> kCaptureOrder = {
    kMapShaded, kMapDepth, kMapAmbientOcclusion, kMapShadow, kMapMask, kMapReflect};

// The render-mode switch of each map. Reflection and shadows are the lighting's own switches.
struct TRenderModes {
  std::array<bool, kMapCount> on{};
};

// The captured rectangle of a W x H viewport, in pixels from the bottom left: (200, 40), W - 400
// wide, H - 80 high. Empty (zero or negative sides) for a viewport too small to hold it.
struct CaptureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};
CaptureRect captureRect(int viewportWidth, int viewportHeight);

// Rows read back from the frame (RGBA, bottom row first, tightly packed) as a picture (rows from
// the top), every pixel opaque.
TPicture pictureFromFrameRows(const uint8_t* rgba, int width, int height);

// What the render sequence needs of a renderer.
class MapRenderer {
public:
  virtual ~MapRenderer() = default;
  virtual void setMode(MapKind map, bool on) = 0;
  // Every object's colours changed; their colour buffers are to be refilled.
  virtual void coloursChanged() = 0;
  // Draws the frame twice and captures the rectangle into every map whose mode is on.
  virtual void drawAndCapture() = 0;
};

// The six renders: each map's mode is switched on, the frame drawn and captured, the mode switched
// off. The reflection, mask and shadow maps see every object white; the occlusion map shows each
// vertex's accessibility where an object has occlusion data built for its present triangles
// (white elsewhere). The objects' red,
// green and blue are restored at the end (alpha is never touched).
void runImageRender(Scene& scene, MapRenderer& renderer);
// The same sequence drawing only the maps `wanted` names; the colours change as for all six, so
// each map drawn looks as it does among the six.
void runImageRender(Scene& scene, MapRenderer& renderer, const std::array<bool, kMapCount>& wanted);

// The three colour steps of the sequence, on their own for tests and other renderers.
std::vector<std::vector<TRGBA>> saveColours(const Scene& scene);
void restoreColours(Scene& scene, const std::vector<std::vector<TRGBA>>& saved);
void whiteColours(Scene& scene);
void accessibilityColours(Scene& scene);

// A map encoded for "Image Save" by the save dialog's filter entry (1 PNG, 2 and 3 JPEG, 4 bitmap)
// with the extension the entry appends; empty bytes when the picture cannot be encoded.
struct EncodedMap {
  std::string bytes;
  std::string extension;
};
inline constexpr const char* kMapSaveFilter =
    "Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg|"
    "JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp";
EncodedMap encodeMap(const TPicture& map, int filterIndex);
// A map as a 32-bit bitmap file (bottom-up, blue-green-red-alpha); an empty map gives a bitmap of
// no pixels.
std::string encodeMapBitmap(const TPicture& map);

} // namespace kerovan
