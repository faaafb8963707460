// The floating panels of the object tools and of sketch spheres: "Add Object", the object list
// with its tools ("Edit"), and "Skech Control".
#pragma once

#include <QObject>
#include <functional>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QProgressBar;
class QScrollBar;
class QToolButton;
class QWidget;

namespace kerovan {

class Editor;
class FloatingPanel;

class ObjectPanels : public QObject {
public:
  // `changed` brings the rest of the window in line after a command.
  ObjectPanels(Editor& editor, QWidget* viewport, std::function<void()> changed);

  FloatingPanel* addPanel() const { return add_; }
  FloatingPanel* editPanel() const { return edit_; }
  FloatingPanel* sketchPanel() const { return sketch_; }
  QListWidget* objectList() const { return list_; }
  // Shows the editor's state: which panels are open, the list, names and toggles.
  void refresh();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildAdd(QWidget* viewport);
  void buildEdit(QWidget* viewport);
  void buildSketch(QWidget* viewport);
  void run(const std::function<void()>& command);

  Editor& editor_;
  std::function<void()> changed_;
  FloatingPanel* add_ = nullptr;
  FloatingPanel* edit_ = nullptr;
  FloatingPanel* sketch_ = nullptr;
  QLineEdit* addName_ = nullptr;
  QDoubleSpinBox* addScale_ = nullptr;
  QLabel* addPreview_ = nullptr;
  QPushButton* addButtons_[3] = {};
  QListWidget* list_ = nullptr;
  QLineEdit* editName_ = nullptr;
  QToolButton* dimension_ = nullptr;
  QToolButton* rotate_ = nullptr;
  QScrollBar* resolution_ = nullptr;
  QLabel* resolutionLabel_ = nullptr;
  QProgressBar* sketchProgress_ = nullptr; // shown while "Convert Skech" runs
};

} // namespace kerovan
