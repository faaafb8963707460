// The viewport: an OpenGL widget that draws the editor's scene continuously and forwards the
// pointer and wheel to the editor. It is also the editor's Viewport (depth read-back, buffers).
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLWidget>
#include <QPainter>
#include <chrono>
#include <functional>
#include <map>

#include "editor/editor.h"
#include "render/gl/gl_renderer.h"

namespace kerovan {

class ViewportWidget : public QOpenGLWidget, public Viewport {
public:
  ViewportWidget(Editor& editor, QWidget* parent);
  ~ViewportWidget() override;

  // Viewport
  int width() const override { return QOpenGLWidget::width(); }
  int height() const override { return QOpenGLWidget::height(); }
  // On screen: its first frame has been shown (a window is resized before it is first exposed,
  // and those sizes are never seen; what only the pointer needs waits for that frame).
  bool shown() const override;
  float readDepth(int x, int y) override;
  void objectBuffersChanged(int object) override;
  void sceneReplaced() override;
  void objectMoved(int object) override;
  void requestRedraw() override { update(); }
  void verticesChanged(int object, const std::vector<int32_t>& vertices) override;
  void meshChanged(int object, const std::vector<int32_t>& vertices,
                   const std::vector<int32_t>& faces) override;
  void coloursChanged(int object, const std::vector<int32_t>& vertices) override;
  bool captureFrame(TPicture& picture) override;

  // Called after every frame with the status text of the frame counter when it changed.
  std::function<void()> onFrameRateChanged;
  std::function<void()> onPointerMoved;
  // A button was released over the viewport and the editor has handled it (a stroke may have
  // ended).
  std::function<void()> onButtonReleased;
  // The viewport got a new size (also its first one, when the window is shown or maximised).
  std::function<void()> onResized;
  int framesDrawn() const { return framesDrawn_; }
  int framesSwapped() const { return framesSwapped_; }
  // Prints to stderr, once the first frame has been drawn, how long the start-up model took from
  // `start` (before the read): reading with its derived data, the graphics buffers, the frame.
  void reportOpenTimes(std::chrono::steady_clock::time_point start);

protected:
  void initializeGL() override;
  void paintGL() override;
  void resizeGL(int w, int h) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  // One frame of the editor's scene into the widget's framebuffer (the context current).
  void drawScene();
  void drawTexts(int w, int h, qreal ratio);
  void frameSwapped();
  // The shadow target, the depth-map texture and the environment's cube map: made once the first
  // frame is on screen (it needs none of them), or at once by a frame that does.
  void makeResources();
  bool exposed() const;
  bool resourcesMade_ = false;
  void updateCursor();
  template <typename Work> void inContext(bool partial, Work work);

  Editor& editor_;
  GlRenderer renderer_;
  bool buffersStale_ = true;
  uint64_t environmentVersion_ = ~uint64_t(0); // the environment the cube map holds
  int framesDrawn_ = 0, framesSwapped_ = 0;
  QElapsedTimer frameClock_; // the steady clock of the frames reaching the screen
  int wheelDelta_ = 0;       // wheel angle not yet turned into zoom steps
  int cursorShown_ = -1;
  struct TextImage {
    QImage image;
    int ascent = 0, grey = -1;
    qreal ratio = 0;
  };
  const TextImage& textImage(const QString& text, int grey, qreal ratio);
  std::map<QString, TextImage> texts_;
  // The open-time probe: the start, the end of the read, and whether it still waits for a frame.
  std::chrono::steady_clock::time_point probeStart_, probeRead_;
  bool probing_ = false, probingSwap_ = false; // the few texts the viewport shows, rasterised once
};

} // namespace kerovan
