// A software depth buffer: the window depths the viewport would hold after drawing the scene's
// visible objects (front faces only, as the viewport culls back faces). Headless picking and
// scripted strokes read it where the program reads the GL depth buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "render/camera.h"
#include "scene/corner_table.h"
#include "scene/types.h"

namespace kerovan {

class DepthBuffer {
public:
  using WindowPoint = std::array<double, 3>;
  // The pixels a triangle may write: columns x0..x1, rows y0..y1 (empty when x0 > x1 or y0 > y1).
  struct Rect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x0 > x1 || y0 > y1; }
  };

  // Clears to `width` x `height` pixels of depth 1.
  void reset(int width, int height);
  // Draws every visible object of the scene with its object transform.
  void drawScene(const Scene& scene, const FrameMatrices& frame);
  void drawObject(const TGeosphera& object, const FrameMatrices& frame);

  // The pixels of this buffer the triangle a, b, c (window points) writes; empty for a back face.
  Rect triangleRect(const WindowPoint& a, const WindowPoint& b, const WindowPoint& c) const;
  // Draws the triangle's pixels inside `clip`; the same depths whatever the clip, where it covers.
  void drawTriangle(const WindowPoint& a, const WindowPoint& b, const WindowPoint& c, Rect clip);
  // Sets the pixels of `r` back to depth 1.
  void clear(Rect r);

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

// The depth of a scene kept from frame to frame. After some vertices of an object moved, or some
// of its faces and vertices were rewritten or appended (its counts grown or shrunk), a draw redraws
// only the square tiles the triangles concerned covered before or cover now, from lists of the
// front faces over each tile; the depths are those of a whole draw (a pixel's depth is the least
// over the triangles covering it, whatever the order). Any other change — the matrices, the size,
// an object's arrays or counts unannounced, visibility or transform — makes the next draw a whole
// one.
class SceneDepth {
public:
  static constexpr int kTile = 8; // pixels a side

  // The next draw is whole.
  void invalidate() { whole_ = true; }
  // These vertices of `object` moved since the last draw (repeats allowed).
  void verticesMoved(int object, std::span<const int32_t> vertices);
  // These vertices and faces (triangle numbers) of `object` were rewritten or appended since the
  // last draw, and its arrays and counts may differ: vertices and triangles past the old counts
  // count as listed, those past new, smaller counts as removed. A face must be listed when its
  // corners change; one the last draw left out for a corner past the vertex count must be listed
  // too when the count grows over it (else the draw is whole).
  void meshChanged(int object, std::span<const int32_t> vertices, std::span<const int32_t> faces);
  void draw(const Scene& scene, const FrameMatrices& frame);

  const DepthBuffer& depth() const { return depth_; }
  float at(int x, int y) const { return depth_.at(x, y); }
  // Draws so far, whole and by tiles (for tests of which path ran).
  int wholeDraws() const { return wholeDraws_; }
  int tiledDraws() const { return tiledDraws_; }

private:
  struct Kept {
    // What the object looked like at the last draw; any difference makes the draw whole.
    const void* vertices = nullptr;
    const void* faces = nullptr;
    size_t vertexSize = 0, faceSize = 0;
    int32_t vertexCount = 0, indexCount = 0;
    uint8_t visible = 0;
    Matrix4 modelView{};
    FrameMatrices frame;
    size_t n = 0, triangles = 0;                  // usable vertices and whole triangles
    std::vector<DepthBuffer::WindowPoint> window; // each vertex in window coordinates
    // The faces drawn (3 * triangles): a rewritten face's old corners tell where it was and whose
    // corner rows lose it.
    std::vector<uint32_t> drawnFaces;
    // Some face has a corner at or past n: a count growing over it could bring it in unlisted.
    bool strays = false;
    // The front faces over each tile.
    std::vector<std::vector<uint32_t>> tiles;
    // Built on the first tiled draw: the corners of each vertex.
    bool indexed = false;
    CornerTable corners;
    size_t rowsReplaced = 0; // corner rows set one by one since the build
    // Since the last draw: vertices moved or rewritten, faces rewritten, and whether the arrays
    // and counts may have changed.
    std::vector<int32_t> moved;
    std::vector<int32_t> changedFaces;
    bool remeshed = false;
  };

  bool sameAsKept(const Scene& scene, const FrameMatrices& frame) const;
  void drawWhole(const Scene& scene, const FrameMatrices& frame);
  void index(Kept& k);
  void binTriangles(Kept& k);
  void drawTile(const Scene& scene, int tile);
  bool tooMuchChanged(const TGeosphera& object, const Kept& k) const;
  void update(const TGeosphera& object, Kept& k, std::vector<int>& dirty);
  DepthBuffer::Rect tileRect(int tile) const;
  template <typename F> void forEachTile(const DepthBuffer::Rect& r, F&& f) const;

  DepthBuffer depth_;
  std::vector<Kept> kept_;
  Matrix4 projection_{};
  int tilesX_ = 0, tilesY_ = 0;
  bool whole_ = true;
  std::vector<uint8_t> dirtyTile_;
  std::vector<uint8_t> dirtyTriangle_;
  // Scratch of `update`, kept for its capacity.
  std::vector<uint8_t> owned_;
  std::vector<int> own_;
  std::vector<uint32_t> triangles_, rowCorners_;
  std::vector<uint32_t> rows_;
  std::vector<std::pair<uint32_t, uint32_t>> added_; // (vertex, corner)
  std::vector<DepthBuffer::Rect> rects_;
  std::vector<std::pair<int32_t, DepthBuffer::WindowPoint>> placed_;
  int wholeDraws_ = 0, tiledDraws_ = 0;
};

} // namespace kerovan
