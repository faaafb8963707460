#include "app/viewport_widget.h"

#include <QCursor>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <utility>

#include <GL/gl.h>

#include "scene/geometry.h"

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
  connect(this, &QOpenGLWidget::frameSwapped, this, [this] { frameSwapped(); });
}

ViewportWidget::~ViewportWidget() {
  makeCurrent();
  renderer_.release();
  doneCurrent();
}

void ViewportWidget::initializeGL() {
  renderer_.initialize();
  buffersStale_ = true;
  environmentVersion_ = ~uint64_t(0);
  resourcesMade_ = false;
}

// The context is current. On a software rasteriser the cube map's mipmaps and the shadow map's
// storage cost as much as the whole first frame, which draws neither.
void ViewportWidget::makeResources() {
  if (resourcesMade_) return;
  resourcesMade_ = true;
  const bool complete = renderer_.createResources();
  renderer_.setEnvironment(editor_.environment);
  environmentVersion_ = editor_.environmentVersion;
  // The message waits for the event loop: a dialog inside a frame would paint before the window
  // is whole.
  if (!complete) QTimer::singleShot(0, this, [this] { editor_.framebufferIncomplete(); });
}

float ViewportWidget::readDepth(int x, int y) {
  // Inside a frame the context is current already, and must stay so.
  const bool current = QOpenGLContext::currentContext() == context();
  if (!current) makeCurrent();
  float depth = 1.0f;
  const qreal ratio = devicePixelRatioF();
  glReadPixels(static_cast<int>(x * ratio), static_cast<int>(y * ratio), 1, 1, GL_DEPTH_COMPONENT,
               GL_FLOAT, &depth);
  if (!current) doneCurrent();
  return depth;
}

// Buffer work in the viewport's context. Without a context yet, or while every buffer is due to be
// rebuilt anyway (`partial` work needs the buffers as they are), the next frame rebuilds them all.
template <typename Work> void ViewportWidget::inContext(bool partial, Work work) {
  if (!context() || (partial && buffersStale_)) {
    buffersStale_ = true;
    return;
  }
  makeCurrent();
  work();
  doneCurrent();
  update();
}

void ViewportWidget::objectBuffersChanged(int object) {
  inContext(false, [&] { renderer_.createObjectBuffers(editor_.scene, object); });
}

void ViewportWidget::verticesChanged(int object, const std::vector<int32_t>& vertices) {
  inContext(true, [&] { renderer_.uploadVertices(editor_.scene, object, vertices); });
}

void ViewportWidget::meshChanged(int object, const std::vector<int32_t>& vertices,
                                 const std::vector<int32_t>& faces) {
  inContext(true, [&] { renderer_.uploadMesh(editor_.scene, object, vertices, faces); });
}

void ViewportWidget::coloursChanged(int object, const std::vector<int32_t>& vertices) {
  inContext(true, [&] { renderer_.uploadColours(editor_.scene, object, vertices); });
}

void ViewportWidget::objectMoved(int object) {
  inContext(true, [&] { renderer_.uploadPositions(editor_.scene, object); });
}

void ViewportWidget::sceneReplaced() {
  buffersStale_ = true;
  update();
}

// The shape the editor asks for: the object tools' cursors, else the arrow.
void ViewportWidget::updateCursor() {
  const int wanted = editor_.objects.cursor;
  if (wanted == cursorShown_) return;
  cursorShown_ = wanted;
  const auto picture = [this](const char* name) {
    const QPixmap p(QString::fromStdString((editor_.dataFolder() / name).string()));
    return p.isNull() ? QCursor(Qt::CrossCursor) : QCursor(p);
  };
  switch (wanted) {
  case kCursorResize:
    setCursor(Qt::SizeVerCursor);
    break;
  case kCursorRotate:
    setCursor(picture("ROTATE.png"));
    break;
  case kCursorScale:
    setCursor(picture("SCALE.png"));
    break;
  case kCursorMove:
    setCursor(picture("MOVE.png"));
    break;
  default:
    unsetCursor();
    break;
  }
}

void ViewportWidget::resizeGL(int, int) {
  if (onResized) onResized();
}

bool ViewportWidget::exposed() const {
  const QWindow* top = window()->windowHandle();
  return isVisible() && top && top->isExposed();
}

bool ViewportWidget::shown() const {
  return framesSwapped_ > 0 && exposed();
}

void ViewportWidget::paintGL() {
  // A resize paints at once, on a window that may not be on screen yet: a shown window is first
  // made at its normal size and only then maximised. Such a frame is never seen, and with a large
  // model on a software rasteriser each costs as long as a frame the user waits for; the frame
  // is drawn once the window is exposed.
  if (!exposed()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    update();
    return;
  }
  drawScene();
  // The object being placed follows the pointer: read on this frame's depth, shown on the next.
  editor_.placementFrame();
  // The viewport is drawn when something changed (an edit, the view, a panel, an input event)
  // and is idle otherwise. An object being placed follows the pointer from frame to frame, so
  // while one is placed the frames go on; never while a long operation works on the model (its
  // progress panel is repainted over the last frame instead).
  if (!editor_.busy() && editor_.placing()) update();
}

// Twice, as the frame may be read only once it is finished; the rectangle then comes from the
// widget's framebuffer, in device pixels.
bool ViewportWidget::captureFrame(TPicture& picture) {
  if (!context()) return false;
  makeCurrent();
  drawScene();
  drawScene();
  const qreal ratio = devicePixelRatioF();
  picture = GlRenderer::readCapture(static_cast<int>(width() * ratio),
                                    static_cast<int>(height() * ratio));
  doneCurrent();
  update();
  return picture.width > 0 && picture.height > 0;
}

namespace {

// Drawing in window pixels (x from the left, y from the bottom), untextured: for the overlays
// drawn over the scene.
void pixelProjection(int w, int h) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, 0, h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
}

// The lasso's outline while it is drawn, closed back to its first point: yellow over a dark edge,
// so that it shows on the light mesh and on the dark background alike.
void drawLasso(const TMaskState& mask, int w, int h, qreal ratio) {
  if (!mask.lassoDrawing || mask.lasso.size() < 2) return;
  pixelProjection(w, h);
  const float r = static_cast<float>(ratio);
  for (const auto& [width, grey] : {std::pair{3.0f, 0.1f}, std::pair{1.0f, 1.0f}}) {
    glLineWidth(width * r);
    glColor3f(grey, grey, grey * (grey < 0.5f ? 1.0f : 0.0f));
    glBegin(GL_LINE_LOOP);
    for (const auto& p : mask.lasso)
      glVertex2f((p[0] + 0.5f) * r, static_cast<float>(h) - (p[1] + 0.5f) * r);
    glEnd();
  }
  glLineWidth(1);
}

} // namespace

void ViewportWidget::reportOpenTimes(std::chrono::steady_clock::time_point start) {
  probeStart_ = start;
  probeRead_ = std::chrono::steady_clock::now();
  probing_ = true;
  probingSwap_ = true;
}

void ViewportWidget::drawScene() {
  // No QPainter on this surface: with panels over the viewport its clip is a complex region, which
  // Qt's GL paint engine keeps in the depth buffer, and picking reads that buffer. Texts are
  // rasterised apart and drawn as pixels with depth writes off.
  const auto frameStart = std::chrono::steady_clock::now();
  const bool recreated = buffersStale_;
  if (buffersStale_) {
    renderer_.recreateAll(editor_.scene);
    buffersStale_ = false;
  }
  const auto buffersMade = std::chrono::steady_clock::now();
  if (editor_.light.shadows || editor_.light.reflection || editor_.render.depthMapMode)
    makeResources();
  if (resourcesMade_ && environmentVersion_ != editor_.environmentVersion) {
    renderer_.setEnvironment(editor_.environment);
    environmentVersion_ = editor_.environmentVersion;
  }
  updateCursor();
  DisplaySwitches display;
  if (editor_.objects.RotateTool || editor_.objects.ScaleTool) display.handle = &editor_.handle;
  // The ring being turned, else the one under the pointer.
  const bool turning = editor_.stroke.cameraDragMode == kDragSculpt && editor_.objects.RotateTool;
  display.handleHighlight = turning ? editor_.objects.rotateRing : editor_.objects.hoverRing;
  display.placing = editor_.placing();
  display.wireframe = editor_.display.wireframe;
  display.grid = editor_.display.grid;
  // The mask shows while it is painted and while the "Masks" panel works on it.
  const bool masking = editor_.mask.FreezePainting || editor_.mask.SelectionPainting ||
                       editor_.mask.panelVisible || editor_.mask.LassoMode;
  display.points = (editor_.display.points && !editor_.paint.TexturePaintMode) || masking;
  display.textureView = editor_.paint.textureView;
  display.textureImages = &editor_.TextureImage;
  display.textureImagesVersion = editor_.textureImagesVersion;
  display.textureWidth = Editor::kTextureCanvasWidth;
  display.textureHeight = Editor::kTextureCanvasHeight;
  const qreal ratio = devicePixelRatioF();
  display.pixelRatio = ratio;
  const TLightState& light = editor_.light;
  display.specular = light.specular;
  display.shininess = light.shininess();
  display.lightWorldFixed = light.worldFixed;
  for (int i = 0; i < 3; ++i) display.lightPosition[i] = static_cast<float>(light.position[i]);
  display.shadows = light.shadows;
  display.reflection = light.reflection;
  display.matcap = editor_.matcapShown();
  display.matcapVersion = editor_.matcapVersion;
  display.depthMap = editor_.render.depthMapMode;
  display.mask = editor_.render.maskMode;
  display.captureOutline = editor_.render.panelVisible;
  display.framebuffer = defaultFramebufferObject();
  // The brush circle around the last surface point under the cursor.
  const int32_t n = editor_.scene.current().VertexCount;
  const int32_t v = editor_.stroke.NearestVertex, m = editor_.stroke.footprint.MirrorNearestVertex;
  BrushCursor& c = display.cursor;
  const TProjectionStencil& stencil = editor_.stencil;
  c.show = editor_.stroke.cameraDragMode != kDragPan && v >= 0 && v < n &&
           !editor_.brush.BrushSizeChanged && !stencil.Shown;
  // The stencil leaves the screen while a stroke paints with it, so the colours can be seen.
  if (stencil.Shown && (stencil.ScaleKey || editor_.stroke.cameraDragMode != kDragSculpt)) {
    display.stencil = &stencil;
    display.stencilPicture = &editor_.stencilPicture;
    display.stencilPictureVersion = editor_.stencilPictureVersion;
  }
  c.x = editor_.stroke.CursorMark.sx * static_cast<float>(ratio);
  c.y = editor_.stroke.CursorMark.sy * static_cast<float>(ratio);
  const bool texturePainting = editor_.paint.TexturePaintMode;
  const float radius = texturePainting ? static_cast<float>(editor_.paint.TextureBrushSize) * 10
                                       : editor_.brush.BrushRadius * 1000;
  c.radius = radius / editor_.camera.Zoom * static_cast<float>(ratio);
  c.blue = texturePainting;
  c.yellow = editor_.stroke.SmoothOverride.sign != 0;
  const bool leftDown = editor_.stroke.cameraDragMode == kDragSculpt;
  c.mirror = editor_.brush.symmetry && m > 0 &&
             (texturePainting ? editor_.brush.BrushMode != kBrushGrab || leftDown
                              : editor_.brush.BrushMode != kBrushGrab &&
                                    editor_.stroke.cameraDragMode == kDragNone);
  c.mirrorX = editor_.stroke.MirrorCursorMark.sx * static_cast<float>(ratio);
  c.mirrorY = editor_.stroke.MirrorCursorMark.sy * static_cast<float>(ratio);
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
  drawLasso(editor_.mask, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio),
            ratio);
  drawTexts(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio), ratio);
  ++framesDrawn_;
  if (probing_) {
    glFinish(); // the frame is only drawn once the rasteriser is done with it
    probing_ = false;
    using Ms = std::chrono::duration<double, std::milli>;
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(
        stderr,
        "kerovan: open %.0f ms (read and derived data %.0f ms, waiting for the window %.0f "
        "ms, buffers %.0f ms, first frame %.0f ms), resident %.0f MB\n",
        Ms(now - probeStart_).count(), Ms(probeRead_ - probeStart_).count(),
        Ms(frameStart - probeRead_).count(), Ms(buffersMade - frameStart).count(),
        Ms(now - buffersMade).count(), static_cast<double>(residentBytes()) / 1e6);
  }
  // The first frame of new buffers leaves the driver's scratch of the upload behind: freed,
  // but held by the heap until trimmed (tens of megabytes for a large model).
  if (recreated) trimMemory();
}

// The frame counter counts what reaches the screen: the time of a frame runs from one completed
// swap to the next.
void ViewportWidget::frameSwapped() {
  ++framesSwapped_;
  // After the first frame: what it did not need (the screen grid the pointer works on).
  if (framesSwapped_ == 1) QTimer::singleShot(0, this, [this] { editor_.windowRepainted(); });
  if (!resourcesMade_)
    QTimer::singleShot(0, this, [this] {
      if (resourcesMade_ || !context()) return;
      makeCurrent();
      makeResources();
      doneCurrent();
    });
  if (!frameClock_.isValid()) frameClock_.start();
  const double milliseconds = static_cast<double>(frameClock_.nsecsElapsed()) / 1e6;
  if (probingSwap_ && !probing_) {
    probingSwap_ = false;
    std::fprintf(
        stderr, "kerovan: first frame swapped %.0f ms after the read began\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - probeStart_)
            .count());
  }
  if (editor_.frameSwappedAt(milliseconds) && onFrameRateChanged) onFrameRateChanged();
}

// Texts in Liberation Sans 17 px, each at a pixel position x from the left and its baseline
// `fromTop` rows from the top: the view-position label at (round(W/2) - 28, 20) in grey 0.5, or,
// while the projection stencil is shown, its seven help lines at W - 178.
void ViewportWidget::drawTexts(int w, int h, qreal ratio) {
  struct Line {
    QString text;
    int x, fromTop, grey;
  };
  std::vector<Line> lines;
  if (editor_.stencil.Shown) {
    const int x = w - static_cast<int>(178 * ratio);
    const std::pair<const char*, int> help[] = {
        {"Move Stencil:", 204},      {"'A' + Middle Button", 128}, {"Rotate Stencil:", 204},
        {"'A' + Right Button", 128}, {"Scale Stencil:", 204},      {"'A' + Left Button", 128}};
    int row = 20;
    for (const auto& [text, grey] : help) {
      lines.push_back({text, x, row, grey});
      row += 20;
    }
    lines.push_back({"Hide Stencil: 'X'", x, 160, 204});
  } else if (const std::string label = viewPositionLabel(editor_.camera); !label.empty()) {
    lines.push_back({QString::fromStdString(label),
                     static_cast<int>(std::nearbyint(w / 2.0)) - static_cast<int>(28 * ratio), 20,
                     128});
  }
  if (lines.empty()) return;
  pixelProjection(w, h);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const Line& line : lines) {
    const TextImage& t = textImage(line.text, line.grey, ratio);
    const int baseline = h - static_cast<int>(line.fromTop * ratio); // rows from the bottom
    const int bottom = baseline + t.ascent - t.image.height();
    if (line.x < 0 || bottom < 0) continue; // a raster position outside the viewport draws nothing
    glRasterPos2i(line.x, bottom);
    glDrawPixels(t.image.width(), t.image.height(), GL_RGBA, GL_UNSIGNED_BYTE, t.image.constBits());
  }
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

// A text rasterised once for its grey and the pixel ratio, bottom row first as GL takes pixels.
const ViewportWidget::TextImage& ViewportWidget::textImage(const QString& text, int grey,
                                                           qreal ratio) {
  TextImage& t = texts_[text];
  if (t.grey == grey && t.ratio == ratio && !t.image.isNull()) return t;
  QFont font("Liberation Sans");
  font.setPixelSize(17);
  const QFontMetrics metrics(font);
  QImage image(static_cast<int>((metrics.horizontalAdvance(text) + 4) * ratio),
               static_cast<int>((metrics.height() + 2) * ratio), QImage::Format_RGBA8888);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor(grey, grey, grey));
  painter.drawText(0, metrics.ascent(), text);
  painter.end();
  t.ascent = static_cast<int>(metrics.ascent() * ratio);
  t.image = image.mirrored();
  t.grey = grey;
  t.ratio = ratio;
  return t;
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
    if (onButtonReleased) onButtonReleased();
  }
}

// The pointer went off the viewport (or onto a panel): no ring of the handle lies under it.
void ViewportWidget::leaveEvent(QEvent* event) {
  editor_.objects.hoverRing = -1;
  update();
  QOpenGLWidget::leaveEvent(event);
}

// One zoom step per 120 units of wheel angle (a notch of an ordinary wheel); touchpads and fine
// wheels send smaller deltas, which add up to steps.
void ViewportWidget::wheelEvent(QWheelEvent* event) {
  wheelDelta_ += event->angleDelta().y();
  while (wheelDelta_ >= 120 || wheelDelta_ <= -120) {
    const bool forward = wheelDelta_ > 0;
    wheelDelta_ += forward ? -120 : 120;
    editor_.wheel(forward);
  }
  event->accept();
}

} // namespace kerovan
