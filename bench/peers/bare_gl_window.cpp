// The start-up peer: a bare Qt window holding one QOpenGLWidget that clears itself, made with
// the same surface format as the program's. It writes "bare: first frame swapped" to stderr once
// its first frame has reached the screen, then quits.
#include <QApplication>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

class ClearingWidget : public QOpenGLWidget, protected QOpenGLFunctions {
public:
  ClearingWidget() {
    connect(this, &QOpenGLWidget::frameSwapped, this, [] {
      std::fprintf(stderr, "bare: first frame swapped\n");
      std::fflush(stderr);
      QApplication::quit();
    });
  }

protected:
  void initializeGL() override { initializeOpenGLFunctions(); }
  void paintGL() override {
    glClearColor(0.15f, 0.15f, 0.15f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

} // namespace

int main(int argc, char** argv) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  QSurfaceFormat::setDefaultFormat(format);
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ClearingWidget);
  window.resize(1280, 900);
  window.show();
  return app.exec();
}
