#include "render/image_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "render/ambient_occlusion.h"

namespace kerovan {

namespace {

constexpr int kJpegQuality = 90;

// The byte count must match exactly: a 2 x 3 picture needs 4 * 2 * 3 = 24 bytes.
bool wellFormed(const TPicture& p) {
  return p.width > 0 && p.height > 0 &&
         p.rgba.size() == size_t(4) * static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
}

// The map without its alpha: the frame's alpha says nothing a picture file should keep.
Picture opaque(const TPicture& map) {
  Picture p(map.width, map.height, 3);
  const size_t n = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  for (size_t i = 0; i < n; ++i) std::memcpy(&p.pixels[3 * i], &map.rgba[4 * i], 3);
  return p;
}

// A negative count becomes 0, and one above the colour array is cut to its size: 10 vertices with
// 8 colours give 8.
size_t vertexCount(const TGeosphera& o) {
  return std::min<size_t>(static_cast<size_t>(std::max(o.VertexCount, 0)), o.Colors.size());
}

} // namespace

// A 1000 x 600 viewport gives 600 x 520; one 400 wide gives width 0, which counts as empty.
CaptureRect captureRect(int viewportWidth, int viewportHeight) {
  return CaptureRect{200, 40, viewportWidth - 400, viewportHeight - 80};
}

TPicture pictureFromFrameRows(const uint8_t* rgba, int width, int height) {
  TPicture p;
  if (width <= 0 || height <= 0) return p;
  p.width = width;
  p.height = height;
  const size_t row = size_t(4) * static_cast<size_t>(width);
  p.rgba.resize(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(&p.rgba[static_cast<size_t>(height - 1 - y) * row],
                rgba + static_cast<size_t>(y) * row, row);
  // The frame's alpha is whatever the last drawing left (vertex alphas, logic operations); a map
  // is a picture of what the screen showed, and a saved map with holes in its alpha would show
  // through in every viewer that honours it.
  for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  return p;
}

std::vector<std::vector<TRGBA>> saveColours(const Scene& scene) {
  // An object without colours still gets an (empty) entry, so index k means the same object on
  // restoring.
  std::vector<std::vector<TRGBA>> saved(scene.objects.size());
  for (size_t k = 0; k < scene.objects.size(); ++k) {
    const TGeosphera& o = scene.objects[k];
    saved[k].assign(o.Colors.begin(), o.Colors.begin() + static_cast<ptrdiff_t>(vertexCount(o)));
  }
  return saved;
}

// Red, green and blue come back; alpha was never changed and stays as it is.
void restoreColours(Scene& scene, const std::vector<std::vector<TRGBA>>& saved) {
  for (size_t k = 0; k < scene.objects.size() && k < saved.size(); ++k) {
    TGeosphera& o = scene.objects[k];
    const size_t n = std::min(vertexCount(o), saved[k].size());
    for (size_t v = 0; v < n; ++v) {
      o.Colors[v].r = saved[k][v].r;
      o.Colors[v].g = saved[k][v].g;
      o.Colors[v].b = saved[k][v].b;
    }
  }
}

// 255 rather than 1: the lit colour saturates, so these maps show coverage and shadow, not shading.
void whiteColours(Scene& scene) {
  for (TGeosphera& o : scene.objects) {
    const size_t n = vertexCount(o);
    for (size_t v = 0; v < n; ++v) o.Colors[v].r = o.Colors[v].g = o.Colors[v].b = 255.0f;
  }
}

void accessibilityColours(Scene& scene) {
  for (TGeosphera& o : scene.objects) {
    // Never baked, or baked for triangles the object no longer has: stays white.
    if (!aoElementsCurrent(o)) continue;
    const size_t n = std::min(vertexCount(o), o.Elements.size());
    for (size_t v = 0; v < n; ++v) {
      const float a = o.Elements[v].Accessibility;
      o.Colors[v].r = o.Colors[v].g = o.Colors[v].b = a;
    }
  }
}

void runImageRender(Scene& scene, MapRenderer& renderer) {
  std::array<bool, kMapCount> all{};
  all.fill(true);
  runImageRender(scene, renderer, all);
}

void runImageRender(Scene& scene, MapRenderer& renderer,
                    const std::array<bool, kMapCount>& wanted) {
  const auto saved = saveColours(scene);
  renderer.coloursChanged();
  for (int k = 0; k < kMapCount; ++k) {
    const MapKind map = static_cast<MapKind>(k);
    if (map == kMapReflect) {
      whiteColours(scene);
      renderer.coloursChanged();
    } else if (map == kMapAmbientOcclusion) {
      accessibilityColours(scene);
      renderer.coloursChanged();
    }
    if (!wanted[static_cast<size_t>(k)]) continue;
    renderer.setMode(map, true);
    renderer.drawAndCapture();
    renderer.setMode(map, false);
  }
  restoreColours(scene, saved);
  renderer.coloursChanged();
}

EncodedMap encodeMap(const TPicture& map, int filterIndex) {
  EncodedMap e;
  switch (filterIndex) {
  case 1:
    e.extension = ".png";
    if (wellFormed(map)) e.bytes = encodePng(opaque(map));
    break;
  case 2:
  case 3:
    e.extension = filterIndex == 2 ? ".jpg" : ".jpeg";
    if (wellFormed(map)) e.bytes = encodeJpeg(opaque(map), kJpegQuality);
    break;
  case 4:
    e.extension = ".bmp";
    // No check here: encodeMapBitmap tests the picture itself and treats a malformed one as 0 x 0.
    e.bytes = encodeMapBitmap(map);
    break;
  default:
    break;
  }
  return e;
}

std::string encodeMapBitmap(const TPicture& map) {
  const bool ok = wellFormed(map);
  const uint32_t w = ok ? static_cast<uint32_t>(map.width) : 0;
  const uint32_t h = ok ? static_cast<uint32_t>(map.height) : 0;
  // Rows of 4-byte pixels need no padding, so a 2 x 2 map has 16 data bytes.
  const uint32_t dataSize = 4 * w * h;
  std::string s;
  s.reserve(54 + dataSize);
  appendBmpHeader(s, w, h, 32, dataSize);
  // `y` is unsigned, so it is tested before the decrement: h = 2 visits rows 1 and 0, h = 0 visits
  // none.
  for (uint32_t y = h; y-- > 0;)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* px = &map.rgba[4 * (static_cast<size_t>(y) * w + x)];
      s.push_back(static_cast<char>(px[2]));
      s.push_back(static_cast<char>(px[1]));
      s.push_back(static_cast<char>(px[0]));
      s.push_back(static_cast<char>(px[3]));
    }
  return s;
}

} // namespace kerovan
