// A viewport drawn by the software depth buffer, for running the editor without a display
// (scripted strokes, tests). `draw` renders the depth of the scene as the program's frame would
// and hands the frame's matrices to the editor, so picking works as on screen. The depth is kept
// between frames: after a stroke step only the part of the window its vertices and faces cover is
// redrawn.
#pragma once

#include "editor/editor.h"
#include "render/depth_buffer.h"

namespace kerovan {

class HeadlessViewport : public Viewport {
public:
  HeadlessViewport(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  float readDepth(int x, int y) override { return depth_.at(x, y); }
  void objectBuffersChanged(int) override { depth_.invalidate(); }
  void sceneReplaced() override { depth_.invalidate(); }
  void objectMoved(int) override { depth_.invalidate(); }
  void requestRedraw() override {}
  void verticesChanged(int object, const std::vector<int32_t>& vertices) override {
    depth_.verticesMoved(object, vertices);
  }
  void meshChanged(int object, const std::vector<int32_t>& vertices,
                   const std::vector<int32_t>& faces) override {
    depth_.meshChanged(object, vertices, faces);
  }
  void coloursChanged(int, const std::vector<int32_t>&) override {} // no depth in a colour
  void draw(Editor& editor) {
    const FrameMatrices f = cameraFrame(editor.camera, w_, h_);
    depth_.draw(editor.scene, f);
    editor.frameDrawn(f);
  }
  const SceneDepth& depth() const { return depth_; }

private:
  int w_, h_;
  SceneDepth depth_;
};

} // namespace kerovan
