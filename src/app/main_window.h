// TFormMain: the main window. It owns the editor and forwards every event to it; it builds the
// menus, the floating tool panels over the viewport and the status bar.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

#include "editor/editor.h"
#include "toolkit/qt_dialogs.h"

class QButtonGroup;
class QCheckBox;
class QSlider;
class QToolButton;
class QComboBox;
class QLabel;
class QSpinBox;

namespace kerovan {

class FloatingPanel;
class ReductionPanel;
class ViewportWidget;

class TFormMain : public QMainWindow {
public:
  TFormMain(std::unique_ptr<Editor> editor, QtDialogs& dialogs);

  Editor& editor() { return *editor_; }
  ViewportWidget* viewport() const { return viewport_; }
  FloatingPanel* startPanel() const { return panelStart_; }
  FloatingPanel* configPanel() const { return panelConfig_; }
  FloatingPanel* reductionPanel() const;
  QWidget* startButton(int index) const { return startButtons_[static_cast<size_t>(index)]; }
  QButtonGroup* brushGroup() const { return brushGroup_; }
  QLabel* statusField(int i) const { return statusFields_[static_cast<size_t>(i)]; }
  // Skips the save question (screenshots and tests that quit on their own).
  void setAskOnClose(bool ask) { askOnClose_ = ask; }
  // Brings the controls in line with the editor's state.
  void refreshControls();
  // The window as it looks now: the viewport's last frame with the panels over it.
  QImage screenshot();

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildMenus();
  void buildPanels();
  void buildStatusBar();
  void openReduction();
  void busy(const std::function<void()>& action);
  void showAbout();

  std::unique_ptr<Editor> editor_;
  QtDialogs& dialogs_;
  ViewportWidget* viewport_ = nullptr;
  FloatingPanel* panelMenu_ = nullptr;
  FloatingPanel* panelModeling_ = nullptr;
  FloatingPanel* panelStart_ = nullptr;
  FloatingPanel* panelConfig_ = nullptr;
  ReductionPanel* panelReduction_ = nullptr;
  QLabel* startPreview_ = nullptr;
  QLabel* levelLabel_ = nullptr;
  QComboBox* comboPosition_ = nullptr;
  QCheckBox* checkSym_ = nullptr;
  QSpinBox* spinUndo_ = nullptr;
  QButtonGroup* brushGroup_ = nullptr;
  QToolButton* freezeButton_ = nullptr;
  QToolButton* selModeButton_ = nullptr;
  QSlider* scrollIntensity_ = nullptr;
  QSlider* scrollRadius_ = nullptr;
  QLabel* labSize_ = nullptr;
  QLabel* labRadius_ = nullptr;
  std::array<QWidget*, 6> startButtons_{};
  std::array<QLabel*, 6> statusFields_{};
  bool askOnClose_ = true;
  bool panelsPlaced_ = false;
};

} // namespace kerovan
