// The editor: all program-wide state of the sculpting program and the logic of every handler,
// free of any window toolkit. The main window forwards its events here; what the user must be
// asked goes through Dialogs, what must be drawn through Viewport.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/interfaces.h"
#include "io/session_folder.h"
#include "io/snapshot.h"
#include "render/camera.h"
#include "scene/types.h"
#include "sculpt/footprint.h"
#include "sculpt/screen_grid.h"
#include "sculpt/stroke.h"
#include "topology/mesh_reduction.h"
#include "topology/subdivide.h"

namespace kerovan {

inline constexpr const char* kProgramTitle = "Kerovan Beta 3.0";
inline constexpr const char* kWindowCaption = "Kerovan Beta v3.0";
inline constexpr const char* kTutorialsAddress = "https://kerovan.invalid/tutorials";
inline constexpr const char* kProductAddress = "https://kerovan.invalid";

inline constexpr const char* kFilterOpen = "Meta 3D Format(*.met)|*.met";
inline constexpr const char* kFilterSave = "Meta File (*.met)|*.met";
inline constexpr const char* kFilterImport = "Wavefront OBJ File|*.obj";
inline constexpr const char* kFilterExport =
    "Wavefront OBJ File|*.obj|Stanford Triangle Format|*.ply";
inline constexpr const char* kMsgSaveQuestion = "You want to save your model?";

enum class MouseButton { Left, Middle, Right };

// Camera drag modes set by a press in the viewport.
constexpr int kDragNone = 0, kDragSculpt = 1, kDragPan = 2, kDragRotate = 3;

// A base mesh of the "Start Mesh" panel.
struct BaseMesh {
  const char* caption;
  const char* file;
  const char* preview;
};
inline constexpr std::array<BaseMesh, 6> kBaseMeshes = {{
    {"Geosphere", "basegeosphere.met", "ballbase.jpg"},
    {"Man Body", "basebodyman.met", "manbase.jpg"},
    {"Woman Head", "basewoman.met", "womanbase.jpg"},
    {"Man Head", "baseheadman.met", "manheadbase.jpg"},
    {"ET Head", "baseheadet.met", "etheadbase.jpg"},
    {"TRex Body", "basetrex.met", "dinobase.jpg"},
}};

class Editor {
public:
  // `dataFolder` holds the program's data files; `scratch` the undo snapshots.
  Editor(std::filesystem::path dataFolder, SessionFolder scratch, Dialogs& dialogs);

  void attachViewport(Viewport* viewport) { viewport_ = viewport; }

  // Start-up: the start-up model, the transform handle, the camera; ends with the "Start Mesh"
  // panel shown. `modelFile`, when given, is opened instead of leaving the start-up model.
  void startUp(const std::optional<std::filesystem::path>& modelFile = std::nullopt);

  // "Start Mesh" panel.
  void startMeshButtonClick(int index); // kBaseMeshes[index]
  void ButLoadClick();
  void ButCloseClick();
  std::filesystem::path previewFile(int index) const;

  // Menus.
  void OpenClick();
  void SaveAsClick();
  void ExportClick();
  void ImportClick();
  bool closeQuery(); // true when the window may close
  void UndoClick();

  // Topology: "Subdivide", "UnSubdivide", "Rebuild Subdivision" and the "Mesh Reduction" panel
  // ("Process" calls `pump` between its steps so the window stays alive and "Cancel" can be
  // pressed).
  void SpeedSubdivideClick();
  void SpeedUnsubdivideClick();
  void SpeedRebuildClick();
  void ButMeshReductionClick();
  void SpeedProcessRedClick(const std::function<void()>& pump = {});
  void SpeedCancelRedClick();
  TMeshReductionPanel reduction;
  void ButtonUndoOkClick(int spinValue); // "Max Undo:" and its "Ok"
  void TutorialsClick();

  // Reads a model file at start-up or from the command line (.obj by extension).
  bool openFile(const std::filesystem::path& file);

  // Viewport.
  // `shift`: the Shift key was held at the press (smooths for that stroke).
  void PanelCentroMouseDown(MouseButton button, int x, int y, bool shift = false);
  void PanelCentroMouseMove(int x, int y);
  void PanelCentroMouseUp(MouseButton button, int x, int y);
  void wheel(bool forward);
  void arrowKey(bool up);
  void ComboPositionChange(int index);
  // The renderer reports the matrices of the frame it drew (picking uses them).
  void frameDrawn(const FrameMatrices& frame) { lastFrame_ = frame; }
  // Idle loop bookkeeping: true when the frame rate shown changed.
  bool frameTimed(double milliseconds);
  std::optional<TGLCoord> UnprojectAtPixel(int x, int y);
  // The near-plane point under pixel (x, y), y from the top.
  std::optional<TGLCoord> UnprojectNear(int x, int y);
  // The frame drew the vertex markers: touched markers are shown once, then reset (unless
  // freeze or selection painting shows the mask).
  void markersDrawn();

  // Sculpting controls.
  void RadioModelClick(int item); // "Modelling" item 0..13
  void ScrollIntensityChange(int position);
  void ScrollRadiusChange(int position);
  void CheckSymClick(bool checked);
  void SpeedAttachClick();                // "Rotate "
  void SpeedFreezeClick(bool buttonDown); // "Freeze" button state after the click
  void SpeedUnfreezeAllClick();
  void CheckBox1Click(); // "Invert Freeze"
  void SpeedSelModeClick();
  // Rebuilds the screen grid for the current object and the viewport's size.
  void BuildScreenGrid();

  // Brush settings.
  int32_t BrushMode = kBrushAdd;
  int brushItem = 0; // checked "Modelling" item, -1 when none is checked
  int32_t Intensity = 15;
  float BrushStrength = 15.0f / 200;
  int32_t BrushSign = 1;
  float BrushRadius = 0.4f;
  float BrushRadiusPixels = 24;
  bool BrushSizeChanged = false;
  bool FreezePainting = false;
  bool SelectionPainting = false;
  bool freezeButtonDown = false;
  std::string intensityLabel = "15";
  std::string radiusLabel = "0.4";

  // Stroke state.
  struct TSmoothOverride {
    int32_t mode = 0;
    int32_t sign = 0; // 0: no override active
    float strength = 0;
  } SmoothOverride;
  ScreenGrid screenGrid;
  TFootprint footprint;
  THitState hit;
  int32_t NearestVertex = -1;
  ScreenPoint CursorMark{0, 0, 0}, MirrorCursorMark{0, 0, 0};
  int32_t TrianglesDrawn = 0;
  int32_t GrabVertex = -1, MirrorGrabVertex = -1;
  TGLCoord GrabStart, GrabCurrent, GrabOffset, MirrorGrabOffset;

  // State read by the front end.
  Scene scene;
  TViewCamera camera;
  UndoStore undo;
  TGeosphera handle; // the rotate tool's rings
  int handleCornerWidth = 0;
  bool symmetry = true;        // the mirror flag
  bool symmetryChecked = true; // the "Symmetry" check box
  bool wireframe = false, grid = false, points = false;
  bool startPanelVisible = false, configPanelVisible = false;
  std::string levelLabel = "0";
  std::array<std::string, 6> status;
  int cameraDragMode = kDragNone;
  int fps = 0;
  int comboPosition = 0;
  const std::filesystem::path& dataFolder() const { return dataFolder_; }

private:
  void redraw();
  LevelOptions levelOptions() const;
  void levelChanged(const LevelResult& result);
  void sceneChanged();
  void show(const std::vector<Message>& messages);
  bool readInto(Scene& target, const std::filesystem::path& file, int mode);
  bool saveMet(const std::string& name);
  bool mayReplace(const std::string& target);
  void updatePointerStatus();
  FrameMatrices currentFrame() const;
  bool pick(int x, int y);
  int32_t gatherForBrush();
  TGatherInput gatherInput() const;
  void BrushStep();
  void GrabStep();
  void strokeStep(int x, int y);
  void hover(int x, int y);
  void recomputeRadiusPixels();
  void refreshRestVertices();
  void ensureSculptArrays();

  std::filesystem::path dataFolder_;
  SessionFolder scratch_;
  Dialogs& dialogs_;
  Viewport* viewport_ = nullptr;
  FrameMatrices lastFrame_;
  int lastX_ = 0, lastY_ = 0;
  double frameMilliseconds_ = 0;
  int framesCounted_ = 0;
};

// "Memory used: 12,345.6 K": kilobytes with thousands separators and at most one decimal.
std::string memoryStatusText(double kilobytes);

} // namespace kerovan
