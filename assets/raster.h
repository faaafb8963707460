// Small drawing tools for the generated pictures: a float RGB canvas with antialiased strokes,
// discs and polygons, a stroke font of our own, deterministic noise, and a z-buffered triangle
// rasterizer for the mesh previews.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "io/image_bmp.h"
#include "shapes.h"

namespace kerovan::assets {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Colours 0..1 per channel; (0, 0) is the top-left pixel.
class Canvas {
public:
  Canvas(int width, int height, Rgb fill = {});
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb& at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const Rgb& at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  // Blends `colour` with the given coverage 0..1.
  void blend(int x, int y, Rgb colour, float coverage);
  // Antialiased round-capped segment of the given width.
  void line(float x0, float y0, float x1, float y1, float width, Rgb colour);
  // Antialiased filled disc.
  void disc(float cx, float cy, float radius, Rgb colour);
  // Text in the stroke font: `height` is the cap height in pixels; returns the advance in pixels.
  float text(std::string_view s, float x, float baselineY, float height, float strokeWidth,
             Rgb colour);
  static float textWidth(std::string_view s, float height);

  Picture picture(int channels = 3) const;

private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

// Deterministic value noise in 0..1 over the plane (smooth, period-free), and fractal sums of it.
float valueNoise(float x, float y, uint32_t seed);
float fractalNoise(float x, float y, uint32_t seed, int octaves);
// A deterministic hash of integers to 0..1.
float hash01(uint32_t a, uint32_t b, uint32_t seed);

// The preview of a mesh: front three-quarter view, soft grey shading on the program's dark
// background, supersampled.
Picture renderPreview(const Mesh& mesh, int width, int height, float yawDegrees,
                      float pitchDegrees);

} // namespace kerovan::assets
