// TFormMain: the main window. It owns the editor and forwards every event to it; it builds the
// menus, the floating tool panels over the viewport and the status bar, and lays the panels out
// again whenever the viewport changes size.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "editor/editor.h"
#include "toolkit/qt_dialogs.h"

class QAction;
class QButtonGroup;
class QCheckBox;

class QGridLayout;
class QSlider;
class QToolButton;
class QComboBox;
class QLabel;
class QSpinBox;
class QKeyEvent;
class QListWidget;
class QProgressBar;

namespace kerovan {

class FloatingPanel;
class ObjectPanels;
class TTablet;
class AoPanel;
class MaskPanel;
class ScreenImagePanel;
class PaintPanels;
class StampPanels;
class ReductionPanel;
class VoxelPanel;
class ViewportWidget;

class TFormMain : public QMainWindow {
public:
  TFormMain(std::unique_ptr<Editor> editor, QtDialogs& dialogs);

  Editor& editor() { return *editor_; }
  ViewportWidget* viewport() const { return viewport_; }
  FloatingPanel* menuPanel() const { return panelMenu_; }
  FloatingPanel* modelingPanel() const { return panelModeling_; }
  FloatingPanel* startPanel() const { return panelStart_; }
  FloatingPanel* configPanel() const { return panelConfig_; }
  FloatingPanel* reductionPanel() const;
  FloatingPanel* voxelPanel() const;
  QWidget* startButton(int index) const { return startButtons_[static_cast<size_t>(index)]; }
  QButtonGroup* brushGroup() const { return brushGroup_; }
  QToolButton* freezeButton() const { return freezeButton_; }
  QLabel* statusField(int i) const { return statusFields_[static_cast<size_t>(i)]; }
  QDialog* aboutBox() const { return about_; }
  // The panels no first frame shows are built right after it (or at once when asked for).
  ObjectPanels* objectPanels();
  PaintPanels* paintPanels();
  StampPanels* stampPanels();
  AoPanel* aoPanel();
  ScreenImagePanel* screenImagePanel();
  // Skips the save question (screenshots and tests that quit on their own).
  void setAskOnClose(bool ask) { askOnClose_ = ask; }
  // Brings the controls in line with the editor's state.
  void refreshControls();
  // Places every floating panel for the viewport's current size.
  void layoutPanels();
  // Hands the scene to crash recovery when it changed (soon after every release of a button or
  // key, and twice a second in any case).
  void keepForRecovery();
  // The window as it looks now: the viewport's last frame with the panels over it.
  QImage screenshot();
  void showAbout();

protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildMenus();
  void buildPanels();
  void buildHiddenPanels();
  bool hiddenPanelWanted() const;
  void buildLightGroups();
  void refreshMatcapChoice();
  void buildToolColumn();
  void buildBrushBar();
  void buildStartPanel();
  void buildConfigPanel();
  void buildStatusBar();
  void layoutBrushBar();
  void keepTextsClear();
  void openReduction();
  void openVoxelRemesh();
  bool keyPressed(QKeyEvent* key);
  void ambientOcclusion();
  static int32_t virtualKey(int key);
  // Runs a long operation with the busy pointer; `pump` lets the window repaint meanwhile.
  // `beforeEvents` brings the operation's own panel up to date each time the window handles its
  // events.
  void longOperation(const std::function<void(const std::function<void()>& pump)>& action,
                     const std::function<void()>& beforeEvents = {});
  // A control that changes or replaces the scene: disabled while a long operation runs.
  template <typename T> T* sceneCommand(T* control) {
    sceneCommands_.push_back(control);
    return control;
  }

  std::unique_ptr<Editor> editor_;
  QtDialogs& dialogs_;
  QTimer* recoveryTimer_ = nullptr;
  ViewportWidget* viewport_ = nullptr;
  FloatingPanel* panelMenu_ = nullptr;
  FloatingPanel* panelModeling_ = nullptr;
  FloatingPanel* panelStart_ = nullptr;
  FloatingPanel* panelConfig_ = nullptr;
  ReductionPanel* panelReduction_ = nullptr;
  VoxelPanel* panelVoxel_ = nullptr;
  ObjectPanels* objectPanels_ = nullptr;
  PaintPanels* paintPanels_ = nullptr;
  StampPanels* stampPanels_ = nullptr;
  QGridLayout* brushGrid_ = nullptr;
  int brushRows_ = 0;
  QLabel* startPreview_ = nullptr;
  QLabel* levelLabel_ = nullptr;
  QComboBox* comboPosition_ = nullptr;
  QCheckBox* checkSym_ = nullptr;
  QSpinBox* spinUndo_ = nullptr;
  QButtonGroup* brushGroup_ = nullptr;
  QToolButton* freezeButton_ = nullptr;
  QToolButton* freezeCompanion_ = nullptr;
  QToolButton* selModeButton_ = nullptr;
  QSlider* scrollIntensity_ = nullptr;
  QSlider* scrollRadius_ = nullptr;
  QSlider* scrollBarWacom_ = nullptr;
  QProgressBar* progressBarWacom_ = nullptr;
  QListWidget* listBoxPreference_ = nullptr;
  QComboBox* comboFirst_ = nullptr;
  QComboBox* comboBox1_ = nullptr;
  QComboBox* comboBox3_ = nullptr;
  QComboBox* comboBox5_ = nullptr;
  TTablet* tablet_ = nullptr;
  AoPanel* aoPanel_ = nullptr;
  MaskPanel* maskPanel_ = nullptr;
  ScreenImagePanel* screenImagePanel_ = nullptr;
  // "Configure Lights" and "Specular" of the Configuration panel.
  std::array<QSlider*, 3> lightSliders_{};
  QPushButton* specularButton_ = nullptr;
  QComboBox* matcapCombo_ = nullptr;
  QSlider* specularSlider_ = nullptr;
  QSlider* scrollBarLevelAO_ = nullptr;
  QLabel* labLevelAO_ = nullptr;
  std::set<int32_t> keysDown_;
  std::set<int> takenKeys_; // Qt keys whose press a binding took, until their release
  QLabel* labSize_ = nullptr;
  QLabel* labRadius_ = nullptr;
  std::array<QWidget*, 6> startButtons_{};
  std::array<QLabel*, 6> statusFields_{};
  std::vector<QPointer<QObject>> sceneCommands_;
  QPointer<QDialog> about_;
  bool askOnClose_ = true;
  bool wasStartVisible_ = false;
};

} // namespace kerovan
