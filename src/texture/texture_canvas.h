// The texture canvas: the flat picture of the current object's texture that texture painting
// draws on. It is drawn in software, the way the fixed-function pipeline draws with an
// orthographic projection (0, W, 0, H) over a W x H colour buffer, so that what is read back is
// the same with a display or without one; the window only shows its pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scene/types.h"
#include "texture/texture_loader.h"

namespace kerovan {

class TextureCanvas {
public:
  TextureCanvas(int32_t width, int32_t height); // white
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The colour buffer: red, green, blue per pixel, rows from the bottom up (the read-back).
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // Bumped by every change of the pixels, for whoever shows them: every call that writes at least
  // one pixel, even with the values it had.
  uint64_t version() const { return version_; }

  // The current colour, bytes r, g, b, a: textured drawing is modulated by it, and its alpha
  // (times the texture's) is the opacity of what is drawn.
  std::array<uint8_t, 4> colour{255, 255, 255, 255};

  // One quad over the whole canvas showing `picture` (stretched, linear filtering), drawn in
  // white with blending (source alpha, one minus source alpha). Here and in stamp(), a picture
  // unlike the loaders' (3 or 4 channels, all its bytes present) draws nothing.
  void drawPicture(const TTexturePixels& picture);
  // The canvas shows `rgb` (W x H x 3 bytes, rows from the bottom) exactly.
  void showImage(const std::vector<uint8_t>& rgb);
  // A stamp of `brush` centred on window point (x, y) — y counted from the top, as the pointer
  // gives it — of side `size` pixels: the current colour times the brush's colour, with opacity
  // colour alpha x brush alpha, blended over the canvas. Covers the pixels whose centres lie in
  // [x - s, x + s) x [H - y - s, H - y + s), s = size / 2.
  void stamp(const TTexturePixels& brush, int32_t x, int32_t y, int32_t size);
  // Every pixel white.
  void clear();
  // The outline of every triangle of `mesh` in white, corners at (round(W u), round(H v)).
  void drawUVLayout(const TGeosphera& mesh);
  // One pixel per vertex at (round(W u), round(H v)) in the vertex's colour, where it falls on the
  // canvas.
  void drawVertexColours(const TGeosphera& mesh);

private:
  int32_t width_, height_;
  std::vector<uint8_t> pixels_;
  uint64_t version_ = 0;
};

} // namespace kerovan
