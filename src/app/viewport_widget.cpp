#include "app/viewport_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include <GL/gl.h>

namespace kerovan {

namespace {
std::optional<MouseButton> buttonOf(Qt::MouseButton b) {
  switch (b) {
  case Qt::LeftButton:
    return MouseButton::Left;
  case Qt::MiddleButton:
    return MouseButton::Middle;
  case Qt::RightButton:
    return MouseButton::Right;
  default:
    return std::nullopt;
  }
}
} // namespace

ViewportWidget::ViewportWidget(Editor& editor, QWidget* parent)
    : QOpenGLWidget(parent), editor_(editor) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(64, 64);
}

ViewportWidget::~ViewportWidget() {
  makeCurrent();
  renderer_.release();
  doneCurrent();
}

void ViewportWidget::initializeGL() {
  renderer_.initialize();
  buffersStale_ = true;
}

float ViewportWidget::readDepth(int x, int y) {
  makeCurrent();
  float depth = 1.0f;
  const qreal ratio = devicePixelRatioF();
  glReadPixels(static_cast<int>(x * ratio), static_cast<int>(y * ratio), 1, 1, GL_DEPTH_COMPONENT,
               GL_FLOAT, &depth);
  doneCurrent();
  return depth;
}

void ViewportWidget::objectBuffersChanged(int object) {
  if (!context()) {
    buffersStale_ = true;
    return;
  }
  makeCurrent();
  renderer_.createObjectBuffers(editor_.scene, object);
  doneCurrent();
  update();
}

void ViewportWidget::verticesChanged(int object, const std::vector<int32_t>& vertices) {
  if (!context() || buffersStale_) {
    buffersStale_ = true;
    return;
  }
  makeCurrent();
  renderer_.uploadVertices(editor_.scene, object, vertices);
  doneCurrent();
  update();
}

void ViewportWidget::sceneReplaced() {
  buffersStale_ = true;
  update();
}

void ViewportWidget::paintGL() {
  frameClock_.start();
  // Our fixed-function state and Qt's painter share the context: the GL frame is drawn as native
  // painting, the texts with the painter after it.
  QPainter painter(this);
  painter.beginNativePainting();
  if (buffersStale_) {
    renderer_.recreateAll(editor_.scene);
    buffersStale_ = false;
  }
  DisplaySwitches display;
  display.wireframe = editor_.wireframe;
  display.grid = editor_.grid;
  const bool masking = editor_.FreezePainting || editor_.SelectionPainting;
  display.points = editor_.points || masking;
  const qreal ratio = devicePixelRatioF();
  // The brush circle around the last surface point under the cursor.
  const int32_t n = editor_.scene.current().VertexCount;
  const int32_t v = editor_.NearestVertex, m = editor_.footprint.MirrorNearestVertex;
  BrushCursor& c = display.cursor;
  c.show = editor_.cameraDragMode != kDragPan && v >= 0 && v < n && !editor_.BrushSizeChanged;
  c.x = editor_.CursorMark.sx * static_cast<float>(ratio);
  c.y = editor_.CursorMark.sy * static_cast<float>(ratio);
  c.radius = editor_.BrushRadius * 1000 / editor_.camera.Zoom * static_cast<float>(ratio);
  c.yellow = editor_.SmoothOverride.sign != 0;
  c.mirror = editor_.symmetry && m > 0 && editor_.BrushMode != kBrushGrab &&
             editor_.cameraDragMode == kDragNone;
  c.mirrorX = editor_.MirrorCursorMark.sx * static_cast<float>(ratio);
  c.mirrorY = editor_.MirrorCursorMark.sy * static_cast<float>(ratio);
  const FrameMatrices frame =
      renderer_.drawFrame(editor_.scene, editor_.camera, display, static_cast<int>(width() * ratio),
                          static_cast<int>(height() * ratio));
  FrameMatrices logical = frame;
  logical.width = width();
  logical.height = height();
  editor_.frameDrawn(logical);
  if (display.points) editor_.markersDrawn();
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  painter.endNativePainting();
  drawTexts(painter);
  painter.end();
  ++framesDrawn_;
  if (editor_.frameTimed(static_cast<double>(frameClock_.nsecsElapsed()) / 1e6) &&
      onFrameRateChanged)
    onFrameRateChanged();
  update(); // the viewport is redrawn continuously
}

void ViewportWidget::drawTexts(QPainter& painter) {
  const std::string label = viewPositionLabel(editor_.camera);
  if (label.empty()) return;
  QFont font("Liberation Sans");
  font.setPixelSize(17);
  painter.setFont(font);
  painter.setPen(QColor(128, 128, 128));
  // At (round(W/2) - 28, H - 20) in pixels from the bottom: 20 rows from the top.
  painter.drawText(static_cast<int>(std::nearbyint(width() / 2.0)) - 28, 20,
                   QString::fromStdString(label));
}

void ViewportWidget::mousePressEvent(QMouseEvent* event) {
  if (auto b = buttonOf(event->button())) {
    const QPoint p = event->position().toPoint();
    editor_.PanelCentroMouseDown(*b, p.x(), p.y(), event->modifiers().testFlag(Qt::ShiftModifier));
  }
}

void ViewportWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  editor_.PanelCentroMouseMove(p.x(), p.y());
  if (onPointerMoved) onPointerMoved();
}

void ViewportWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (auto b = buttonOf(event->button())) {
    const QPoint p = event->position().toPoint();
    editor_.PanelCentroMouseUp(*b, p.x(), p.y());
    if (onPointerMoved) onPointerMoved();
  }
}

void ViewportWidget::wheelEvent(QWheelEvent* event) {
  if (event->angleDelta().y() != 0) editor_.wheel(event->angleDelta().y() > 0);
}

} // namespace kerovan
