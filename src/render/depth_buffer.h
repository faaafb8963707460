// A software depth buffer: the window depths the viewport would hold after drawing the scene's
// visible objects (front faces only, as the viewport culls back faces). Headless picking and
// scripted strokes read it where the program reads the GL depth buffer.
#pragma once

#include <vector>

#include "render/camera.h"
#include "scene/types.h"

namespace kerovan {

class DepthBuffer {
public:
  // Clears to `width` x `height` pixels of depth 1.
  void reset(int width, int height);
  // Draws every visible object of the scene with its object transform.
  void drawScene(const Scene& scene, const FrameMatrices& frame);
  void drawObject(const TGeosphera& object, const FrameMatrices& frame);

  int width() const { return width_; }
  int height() const { return height_; }
  // Depth at column x, row y counted from the bottom; 1 outside the buffer.
  float at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 1.0f;
    return depth_[static_cast<size_t>(y) * width_ + x];
  }

private:
  int width_ = 0, height_ = 0;
  std::vector<float> depth_;
};

} // namespace kerovan
