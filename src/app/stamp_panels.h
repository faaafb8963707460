// The panels of the picture-driven tools: "Set Stamp" (the stamp brush's pictures), "HeightMap"
// (displacement by a picture) and "Projection Tools" (the projection stencil).
#pragma once

#include <QObject>
#include <functional>

class QLabel;
class QSlider;
class QWidget;

namespace kerovan {

class Editor;
class FloatingPanel;

class StampPanels : public QObject {
public:
  // `changed` brings the rest of the window in line after a command.
  StampPanels(Editor& editor, QWidget* viewport, std::function<void()> changed);

  FloatingPanel* stampPanel() const { return stamp_; }
  FloatingPanel* heightmapPanel() const { return heightmap_; }
  FloatingPanel* stencilPanel() const { return stencil_; }
  // Shows the editor's state: which panels are open, sliders, labels and pictures.
  void refresh();

private:
  void buildStamp(QWidget* viewport);
  void buildHeightmap(QWidget* viewport);
  void buildStencil(QWidget* viewport);
  void run(const std::function<void()>& command);

  Editor& editor_;
  std::function<void()> changed_;
  FloatingPanel* stamp_ = nullptr;
  FloatingPanel* heightmap_ = nullptr;
  FloatingPanel* stencil_ = nullptr;
  QLabel* stampPicture_ = nullptr;
  QSlider* stampSize_ = nullptr;
  QLabel* stampSizeLabel_ = nullptr;
  QLabel* heightmapPicture_ = nullptr;
  QSlider* displacement_ = nullptr;
  QLabel* stencilPicture_ = nullptr;
  QSlider* visibility_ = nullptr;
  QString shownStamp_, shownHeightmap_, shownStencil_;
};

} // namespace kerovan
