// A viewport drawn by the software depth buffer, for running the editor without a display
// (scripted strokes, tests). `draw` renders the depth of the scene as the program's frame would
// and hands the frame's matrices to the editor, so picking works as on screen.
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
  void objectBuffersChanged(int) override {}
  void sceneReplaced() override {}
  void requestRedraw() override {}
  void verticesChanged(int, const std::vector<int32_t>&) override {}
  void draw(Editor& editor) {
    const FrameMatrices f = cameraFrame(editor.camera, w_, h_);
    depth_.reset(w_, h_);
    depth_.drawScene(editor.scene, f);
    editor.frameDrawn(f);
  }

private:
  int w_, h_;
  DepthBuffer depth_;
};

} // namespace kerovan
