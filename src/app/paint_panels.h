// The painting panels: "Set Paint Tools" (vertex painting), "Textures Tools" (texture painting,
// the texture view and the UV mapping), and the texture viewer with its canvas.
#pragma once

#include <QObject>
#include <QOpenGLWidget>
#include <array>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;
class QToolButton;
class QWidget;

namespace kerovan {

class Editor;
class FloatingPanel;

// The texture canvas: its own GL context, showing the editor's canvas pixels one to one. The
// pointer on it stamps the brush picture.
class TextureCanvasWidget : public QOpenGLWidget {
public:
  TextureCanvasWidget(Editor& editor, std::function<void()> changed, QWidget* parent);

protected:
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  Editor& editor_;
  std::function<void()> changed_;
};

class PaintPanels : public QObject {
public:
  // `changed` brings the rest of the window in line after a command.
  PaintPanels(Editor& editor, QWidget* viewport, std::function<void()> changed);

  FloatingPanel* paintColorPanel() const { return paintColor_; }
  FloatingPanel* toolsPanel() const { return tools_; }
  FloatingPanel* texturePanel() const { return texture_; }
  TextureCanvasWidget* canvas() const { return canvas_; }
  // Shows the editor's state: which panels are open, sliders, swatches, toggles.
  void refresh();
  // Repaints the canvas when its pixels changed (a texture stroke in the viewport paints it too).
  void showCanvasChanges();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildPaintColor(QWidget* viewport);
  void buildTools(QWidget* viewport);
  void buildTexture(QWidget* viewport);
  void run(const std::function<void()>& command);
  QAbstractButton* shapeButton(int shape, QWidget* parent);
  QGridLayout* colourSliders(QWidget* parent, std::array<QSlider*, 4>& sliders,
                             void (Editor::*changed)(int, int));

  Editor& editor_;
  std::function<void()> changed_;
  FloatingPanel* paintColor_ = nullptr;
  FloatingPanel* tools_ = nullptr;
  FloatingPanel* texture_ = nullptr;
  TextureCanvasWidget* canvas_ = nullptr;
  std::array<QSlider*, 4> paintSliders_{};
  std::array<QSlider*, 4> toolSliders_{};
  QLabel* paintSwatch_ = nullptr;
  QLabel* toolSwatch_ = nullptr;
  QToolButton* activePaint_ = nullptr;
  QButtonGroup* paintShapes_ = nullptr;
  QButtonGroup* toolShapes_ = nullptr;
  QSlider* size_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QCheckBox* textureView_ = nullptr;
  QButtonGroup* mapping_ = nullptr;
  QButtonGroup* axis_ = nullptr;
  uint64_t canvasVersion_ = ~uint64_t(0);
};

} // namespace kerovan
