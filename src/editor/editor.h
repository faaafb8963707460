// The editor: all program-wide state of the sculpting program and the logic of every handler,
// free of any window toolkit. The main window forwards its events here; what the user must be
// asked goes through Dialogs, what must be drawn through Viewport.
//
// The state is grouped by area (editor/state.h) and the handlers live in one file per area:
//   editor.cpp            construction, the shared refresh steps, the busy guard
//   file_handlers.cpp     start-up, Start Mesh, Open, Save As, Export, Import, close, Undo
//   mouse_dispatch.cpp    press / move / release in the viewport, wheel and keys, resizes
//   stroke_handlers.cpp   the sculpting stroke: pick, gather, brush, grab
//   sculpt_controls.cpp   brush selector, intensity, size, symmetry, freeze and selection
//   topology_handlers.cpp subdivision levels, rebuild and mesh reduction
//   view_handlers.cpp     view position, frame timing, unprojection
//   object_handlers.cpp   "Add Object", placement, the object list and its tools, "Detach"
//   sketch_handlers.cpp   sketch spheres and "Convert Skech"
//   paint_handlers.cpp    vertex and texture painting, the texture panel and its canvas, the
//                         texture view and the UV mapping controls
//   stamp_handlers.cpp    the "Stamp" brush's pictures and the heightmap displacement
//   stencil_handlers.cpp  the projection stencil: its panel, its picture, its drags
//   key_handlers.cpp      key presses, their bindings and the pen tablet's pressure
//   render_handlers.cpp   the ambient-occlusion bake
//   voxel_handlers.cpp    the "Voxel Remesh" panel: remesh, merge and subtract by volume
//   recovery.cpp          the crash-recovery copy of the scene and the offer to bring it back
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "editor/interfaces.h"
#include "editor/state.h"
#include "editor/voxel_state.h"
#include "io/session_folder.h"
#include "io/snapshot.h"
#include "render/camera.h"
#include "scene/types.h"
#include "sculpt/screen_grid.h"
#include "sculpt/stamp.h"
#include "texture/stencil.h"
#include "texture/texture_canvas.h"
#include "texture/texture_loader.h"
#include "texture/vertex_paint.h"
#include "topology/mesh_reduction.h"
#include "topology/scene_objects.h"
#include "topology/subdivide.h"

namespace kerovan {

inline constexpr const char* kProgramTitle = "Kerovan Beta 3.0";
inline constexpr const char* kWindowCaption = "Kerovan Beta v3.0";
inline constexpr const char* kMsgRecoverQuestion =
    "Kerovan did not close properly. Recover the model from the last session?";
inline constexpr const char* kTutorialsAddress = "https://kerovan.invalid/tutorials";
inline constexpr const char* kProductAddress = "https://kerovan.invalid";

inline constexpr const char* kFilterOpen = "Meta 3D Format(*.met)|*.met";
inline constexpr const char* kFilterSave = "Meta File (*.met)|*.met";
inline constexpr const char* kFilterImport =
    "Wavefront OBJ File|*.obj|STL File|*.stl|Stanford Triangle Format|*.ply|glTF|*.glb;*.gltf";
inline constexpr const char* kFilterExport =
    "Wavefront OBJ File|*.obj|Stanford Triangle Format|*.ply|STL (binary)|*.stl|"
    "glTF Binary|*.glb|glTF|*.gltf|Wavefront OBJ with vertex colours|*.obj|"
    "Stanford Triangle Format with alpha|*.ply";
inline constexpr const char* kMsgSaveQuestion = "You want to save your model?";
inline constexpr const char* kMsgLoadFailed = "Failed to load model.";
// Shown when a command ran out of memory part-way; the model is the one before the command, or,
// when only the refresh after it failed, the command's result.
inline constexpr const char* kMsgOutOfMemory = "Not enough memory to complete the operation.";
// Undo after the last snapshot could not be written.
inline constexpr const char* kMsgNothingToUndo =
    "Nothing to undo: the last undo snapshot could not be written.";
inline constexpr const char* kMsgPaintDisabled = "Paint Mesh Tool will be disabled";
inline constexpr const char* kFilterLoadTexture =
    "All (*.jpg;*.jpeg;*.bmp)|*.jpg; *.jpeg; *.bmp|JPEG Image File (*.jpeg)|*.jpeg|"
    "JPG Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp";
inline constexpr const char* kFilterSaveImage = "Bitmaps (*.bmp)|*.bmp";
inline constexpr const char* kFilterStampPicture =
    "All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;*.emf;*.wmf)|"
    "*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;*.emf;*.wmf|"
    "GIF Image (*.gif)|*.gif|Portable Network Graphics (*.png)|*.png|"
    "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
    "TIFF Image (*.tif)|*.tif|TIFF Image (*.tiff)|*.tiff|Icons (*.ico)|*.ico|"
    "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";
inline constexpr const char* kMsgDynamicTopologyLevels =
    "Dynamic topology works on one level. Keep the current level as the base mesh?";
inline constexpr const char* kMsgAmbientOcclusionQuestion =
    "It is a very slow process. Do you want to continue?";
inline constexpr const char* kMsgCaptureFailed = "Error in create screen image. Error 2375";
inline constexpr const char* kMsgScreenImageSaved = "Screen image saved successfully";
inline constexpr const char* kMsgScreenImageSaveFailed = "Error in screen image save. Error 4376";
inline constexpr const char* kMsgImagesNotSaved = "Images were not saved.";
inline constexpr const char* kMsgAllImagesSaved = "All images have been successfully saved.";
inline constexpr const char* kMsgFramebufferIncomplete = "Framebuffer is not complete.";
inline constexpr const char* kFolderDialogCaption = "Select a directory";
// The environment the reflection shows: the six cube faces +X, -X, +Y, -Y, +Z, -Z.
inline constexpr std::array<const char*, 6> kEnvironmentFaces = {
    "xpos.jpg", "xneg.jpg", "ypos.jpg", "yneg.jpg", "zpos.jpg", "zneg.jpg"};
inline constexpr const char* kMsgLoadDisplacement = "Load an image to displacement.";
inline constexpr const char* kMsgHeightmapError = "Error creating HeightMap ! Error 104";
// A heightmap picture that is not a bitmap file.
inline constexpr const char* kMsgBitmapInvalid = "Bitmap image is not valid";

// The presets of the "Set Stamp" panel.
inline constexpr std::array<const char*, 12> kStampPresets = {
    "defaultx.bmp", "softx.bmp",       "disformx.bmp", "diffuse.bmp",
    "lines1x.bmp",  "stonesx.bmp",     "star.bmp",     "disc1x.bmp",
    "xadrezx.bmp",  "smallballsx.bmp", "lines2x.bmp",  "lineslittlex.bmp"};

enum class MouseButton { Left, Middle, Right };

// The entries of the key selectors of the "Configuration" panel, and the key code each stands for
// (the codes of the keyboard's virtual keys: letters and digits their characters, F1 112 ...).
inline constexpr int kKeyListSize = 60;
extern const std::array<const char*, kKeyListSize> kKeyList;
int32_t keyCodeOfName(const std::string& name);
// The captions of the "Controls Preferences:" list.
inline constexpr std::array<const char*, 8> kControlActions = {
    "Radius and Zoom", "Subdivide",    "Unsubdivide",    "Undo",
    "Hide Stencil",    "Move Stencil", "Rotate Stencil", "Scale Stencil"};
// Virtual-key codes the program looks at besides the bound keys.
inline constexpr int32_t kKeyUp = 38, kKeyDown = 40, kKeyShift = 16, kKeyControl = 17;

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

struct RecoveryKeeper;
class DynamicTopology;
struct DynTopoScratch;

class Editor {
public:
  // `dataFolder` holds the program's data files; `scratch` the undo snapshots.
  Editor(std::filesystem::path dataFolder, SessionFolder scratch, Dialogs& dialogs);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  void attachViewport(Viewport* viewport) { viewport_ = viewport; }
  const std::filesystem::path& dataFolder() const { return dataFolder_; }

  // --- Start-up and files (file_handlers.cpp).
  // Start-up: the start-up model, the transform handle, the camera; ends with the "Start Mesh"
  // panel shown. `modelFile`, when given, is opened instead of leaving the start-up model.
  void startUp(const std::optional<std::filesystem::path>& modelFile = std::nullopt);
  // Starts reading start-up's data files that depend on nothing in the scene (brush pictures,
  // textures, the environment, the transform handle) on a thread of their own, so that building
  // the window overlaps them; startUp takes what was read. Without it startUp reads them itself.
  void prefetchStartUpFiles();
  // Reads a model file at start-up or from the command line (.obj by extension).
  bool openFile(const std::filesystem::path& file);
  void startMeshButtonClick(int index); // kBaseMeshes[index]
  void ButLoadClick();
  void ButCloseClick();
  std::filesystem::path previewFile(int index) const;
  void OpenClick();
  void SaveAsClick();
  void ExportClick();
  void ImportClick();
  // Each object's painted texture, top row first (empty for one never given a texture).
  std::vector<Picture> paintedTextures() const;
  bool closeQuery(); // true when the window may close
  void UndoClick();
  // Edit -> "Redo" (Ctrl+Shift+Z, Ctrl+Y): brings back what Undo took back, until a new edit.
  void RedoClick();
  void ButtonUndoOkClick(int spinValue); // "Max Undo:" and its "Ok"
  void TutorialsClick();

  // --- The viewport's mouse, wheel and keys (mouse_dispatch.cpp). Every press, move and release
  // goes through these three, which hand it to the camera drags or the stroke by mode.
  // `shift`: the Shift key was held at the press (smooths for that stroke).
  void PanelCentroMouseDown(MouseButton button, int x, int y, bool shift = false);
  void PanelCentroMouseMove(int x, int y);
  void PanelCentroMouseUp(MouseButton button, int x, int y);
  // One wheel step (the front end turns angle deltas into steps).
  void wheel(bool forward);
  // The viewport got a new size: the corner table and the screen grid follow it.
  void viewportResized();
  // The main window repainted: the screen grid is rebuilt when it no longer matches the viewport's
  // size (never during a stroke, whose vertices keep the cells they started in).
  void windowRepainted();
  // The scene's counts and the memory in the status fields, at once after the scene changed.
  void updateSceneStatus();

  // --- Keys and the tablet (key_handlers.cpp).
  // A key press: `isDown` tells whether the key with a virtual-key code is down at this moment
  // (the key pressed itself is not looked at). `pump` lets a subdivision keep the window alive.
  void FormKeyDown(const std::function<bool(int32_t code)>& isDown,
                   const std::function<void()>& pump = {});
  // Whether a key (virtual-key code) takes part in a binding: a brush key, a control action's
  // key, the arrows, or Redo's chords.
  bool keyIsBound(int32_t code) const;
  void Configurao1Click(); // "Preferences"
  void ListBoxPreferenceClick(int brush);
  void SpeedOkKeyClick(); // "Ok" under "Brush Preferences:": the brush key selector's entry
  void ComboBox1Click(int action);
  void SpeedButton13Click(); // "Ok" under "Controls Preferences:": the two key selectors' entries
  // Pressure units of a pen at full pressure.
  static constexpr int32_t kFullPressure = 1023;
  // A pressure packet of the pen (pressure in the device's units).
  void TabletPacket(int32_t pressure);
  void ScrollBarWacomChange(int position);   // the pen-sensitivity slider
  void CheckPressureSizeClick(bool checked); // "Pressure sets size"

  // --- Rendering (render_handlers.cpp).
  // "Ambient Occlusion": bakes every object's occlusion into its colours; `pump` lets the window
  // show the progress and take "Cancel" between steps.
  void AmbientOcclusionClick(const std::function<void()>& pump = {});
  void ScrollBarLevelAOChange(int position); // "Level AO :"
  void SpeedCancelAOClick();                 // the progress panel's "Cancel"
  // "Configure Lights" and "Specular" (light_handlers.cpp).
  void TrackBarxChange(int position); // "Light Position" X, Y, Z: -20..20
  void TrackBaryChange(int position);
  void TrackBarzChange(int position);
  void SpeedLightOnClick();  // "On": the light is fixed to the world
  void SpeedLightOffClick(); // "Off": the light follows the camera
  void SpeedShadowsClick();
  void SpeedReflectionClick();
  void SpeedSpecularClick();
  void TrackBarSpecChange(int position); // 0..25
  // "Matcap": 0 off, 1 .. 6 the presets, 7 the picture read last (when there is one). A preset
  // whose file cannot be read is reported and the choice stays as it was.
  void ComboMatcapChange(int choice);
  void SpeedLoadMatcapClick(); // "Load Matcap..."
  // The matcap the frame is shaded with, or null while the light shades it.
  const TTexturePixels* matcapShown() const;
  // The viewport could not make its offscreen target.
  void framebufferIncomplete();
  // "Image Render" and the "Screen Image" panel (image_render_handlers.cpp).
  void ImageRenderClick();
  void ThumbnailClick(int map); // a thumbnail, by MapKind
  void SpeedImageSaveClick();   // "Image Save"
  void SpeedAllSaveClick();     // "All Save"
  void SpeedCloseScreenClick(); // the panel's "Close"
  // Reads the capture rectangle into every map whose mode is on; a failure warns and leaves
  // CaptureDone clear.
  void CaptureMaps();
  // The switch of a map's render mode (reflection and shadows are the light's own).
  bool* renderModeSwitch(MapKind map);

  // --- Sculpting controls (sculpt_controls.cpp).
  void RadioModelClick(int item); // "Modelling" item 0..13
  void ScrollIntensityChange(int position);
  void ScrollRadiusChange(int position);
  void CheckSymClick(bool checked);
  // "Dynamic Topology" (on an object with subdivision levels, only after it agreed to keep the
  // current level as the base; false when it stays off) and its "Detail:" slider.
  bool CheckDynamicTopologyClick(bool checked);
  void ScrollDetailChange(int pixels);
  // "X", "Y", "Z" (axis 0..2): mirror the stroke in that plane too; "Radial:" copies about y.
  void CheckSymAxisClick(int axis, bool checked);
  void RadialChange(int copies);          // clamped to 1..32
  void LazyStrokeChange(int pixels);      // clamped to 0..100
  void SpeedAttachClick();                // "Rotate "
  void SpeedFreezeClick(bool buttonDown); // "Freeze" button state after the click
  void SpeedUnfreezeAllClick();
  void speedfreezeoffClick(); // the hidden companion of "Freeze": releases it
  void CheckBox1Click();      // "Invert Freeze"
  void SpeedSelModeClick();
  // Masks by shape ("Masks" panel, sculpt_controls.cpp). Each command changes the current
  // object's mask after an undo snapshot; one that would leave the mask as it is does nothing.
  void MasksClick();                     // shows or hides the panel
  void ScrollCavityChange(int position); // "Strength:" 1..100
  void MaskCavityClick();
  void MaskGrowClick();
  void MaskShrinkClick();
  void MaskSmoothClick();
  void MaskSharpenClick();
  // "Lasso": while down, a left drag draws an outline; the release freezes what lies inside
  // (unfreezes it when Shift was held at the press).
  void SpeedLassoClick(bool down);
  // Rebuilds the screen grid for the current object and the viewport's size.
  void BuildScreenGrid();

  // --- Topology (topology_handlers.cpp): "Subdivide", "UnSubdivide", "Rebuild Subdivision" and
  // the "Mesh Reduction" panel ("Process" calls `pump` between its steps so the window stays
  // alive and "Cancel" can be pressed).
  void SpeedSubdivideClick(const std::function<void()>& pump = {});
  void SpeedUnsubdivideClick(const std::function<void()>& pump = {});
  void SpeedRebuildClick(const std::function<void()>& pump = {});
  void ButMeshReductionClick();
  void SpeedProcessRedClick(const std::function<void()>& pump = {});
  void SpeedCancelRedClick();
  TMeshReductionPanel reduction;

  // --- Voxel remesh (voxel_handlers.cpp): the panel and its operations; "Remesh", "Merge
  // Objects" and "Subtract" call `pump` between their steps, and "Cancel" stops them.
  void ButVoxelRemeshClick(); // opens the panel with the size for the current object
  void ScrollVoxelChange(int position);
  void CheckKeepColoursClick(bool checked);
  void SpeedVoxelRemeshClick(const std::function<void()>& pump = {});
  void SpeedVoxelMergeClick(const std::function<void()>& pump = {});
  void SpeedVoxelSubtractClick(const std::function<void()>& pump = {});
  void SpeedVoxelCancelClick();
  void SpeedVoxelCloseClick();
  TVoxelPanel voxel;

  // --- Objects (object_handlers.cpp).
  void ButAddClick();
  void SpeedButton2Click(); // the Add panel's "Cancel"
  // "Geosphere" (0), "Upper Jaw" (1), "Lower Jaw" (2) and the previews shown over them.
  void addObjectButtonClick(int button);
  std::filesystem::path addPreviewFile(int button) const;
  void LoaderButtonClick(); // "Load Object"
  void SpeedEditarClick();  // "Edit Object"
  void ListElementosClick(int index);
  void SpeedButton6Click(const std::string& name); // "Change"
  // "Position": the object follows the pointer again; returns where the pointer is to be put.
  std::optional<ScreenPoint> SpeedPositionClick();
  void SpeedDimensionClick();
  void SpeedRotateClick();
  void SpeedColorClick();
  void SpeedVisibleClick();
  void SpeedDeletarClick();
  void SpeedMirrorClick();
  void SpeedDetachClick();
  void SpeedFecharClick(); // the edit panel's "Close"
  // An object is being placed (it follows the pointer until its second click).
  bool placing() const;
  // Before each frame is drawn: the object being placed follows the pointer.
  void placementFrame();

  // --- Sketch spheres (sketch_handlers.cpp).
  void ButSkechClick();        // "Skech Sphere" of the Start Mesh panel
  void SpeedAdaptationClick(); // "Skech Spheres"
  void ScrollBarSkechChange(int position);
  // `pump` is called as the conversion's progress (sketch.progress) moves, to show it; the
  // conversion takes no input, so it must only repaint.
  void SpeedSkechConvertClick(const std::function<void()>& pump = {});
  void SpeedButton5Click(); // "Clear Skech Spheres"
  void SpeedButton8Click(); // the sketch panel's "Close"

  // --- Painting and textures (paint_handlers.cpp).
  // "Set Paint Tools": vertex painting.
  void PaintToolClick(); // "Paint Tool" button and Render menu item: opens the panel
  void paintSliderChange(int channel, int value); // R, G, B, A: channel 0..3, value 0..255
  void paintSwatchClick();
  void ActivePaintClick();
  void PaintCloseClick();
  void TextureEditClick();
  // Both panels' shape buttons.
  void BrushShapeClick(int shape);
  // "Textures Tools": texture painting.
  void toolSliderChange(int channel, int value);
  void toolSwatchClick();
  void TextureSizeChange(int value); // "Size:" 0..180
  void PaintClick();                 // "Paint"
  void PaintExitClick();             // "Exit"
  void TextureViewerClick();
  void TextureViewClick(bool checked);
  void RadioTiposClick(int item); // "UVW Mapping": 0 cylindrical, 1 spherical, 2 plane
  void RadioEixoClick(int item);  // "Axis": 0 x, 1 y, 2 z
  // The texture panel under its canvas.
  void TextureCloseClick();
  void NewTextureClick();
  void VertexColorClick();
  void LoadTextureClick();
  void SaveImageClick();
  void UVUnwrapClick();
  // The pointer on the canvas, in canvas pixels from its top-left corner.
  void canvasMouseDown(MouseButton button, int x, int y);
  void canvasMouseMove(int x, int y, bool leftDown);
  void canvasMouseUp();

  // --- Stamps and the heightmap (stamp_handlers.cpp).
  void BitStampClick(int preset); // BitStamp1 .. BitStamp12: preset 0..11
  void SpeedButton16Click();      // "Import Stamp"
  void TrackBarSizeChange(int position);
  void SpeedCloseStampClick();
  void SpeedAlphaClick();      // "HeightMap" of the texture tools: shows or hides its panel
  void SpeedButton7Click();    // the "HeightMap" panel's "Close"
  void SpeedImportPictClick(); // its "Import"
  void ScrollAlphaIntChange(int position); // "Displacement"
  // What "Import Stamp" and "Import" do with the file the picture dialog returned. A stamp
  // picture that cannot be read is reported with the reader's message; false then.
  bool chooseStampPicture(const std::string& file);
  void heightmapPictureChosen(const std::string& file);
  // Pictures in formats the core does not decode (GIF, TIFF, ...), read by the window toolkit.
  void setPictureReader(std::function<std::optional<Picture>(const std::filesystem::path&)> reader);

  // --- The projection stencil (stencil_handlers.cpp).
  void SpeedProjectionClick(); // "Projection Edit" and the Render menu's "Projection Texture"
  void SpeedCloseStencilClick();
  void hideStencilKey(); // the "Hide Stencil" shortcut: closes or opens the stencil
  void TrackBarVisibilityChange(int position);
  void SpeedImportStencilClick(); // "Import Image"
  // The stencil keys, held while a mouse button drags the stencil instead of the view or the brush:
  // move with the middle button, turn with the right, scale with the left.
  enum class StencilKey { Move, Rotate, Scale };
  void stencilKeyDown(StencilKey key);

  // --- View and frames (view_handlers.cpp).
  void ComboPositionChange(int index);
  // The renderer reports the matrices of the frame it drew (picking uses them).
  void frameDrawn(const FrameMatrices& frame) { lastFrame_ = frame; }
  // A frame reached the screen at `milliseconds` on a steady clock. The rate shown is the number
  // of frames in the second up to the newest one: the viewport draws on change, so a pause in
  // drawing neither lowers it nor counts. True when the figure shown changed.
  bool frameSwappedAt(double milliseconds);
  std::optional<TGLCoord> UnprojectAtPixel(int x, int y);
  // The near-plane point under pixel (x, y), y from the top.
  std::optional<TGLCoord> UnprojectNear(int x, int y);
  // The frame drew the vertex markers: touched markers are shown once, then reset (unless
  // freeze or selection painting shows the mask).
  void markersDrawn();

  // --- Crash recovery (recovery.cpp). With recovery on, the scene as it is after every completed
  // edit is kept in a locked folder under `base` (written on a thread of its own); a program that
  // ends normally removes its folder.
  // Turns recovery on; false (recovery stays off) when no folder can be made. `recorded` is called
  // on the writer's thread with each generation once it is on disk.
  bool enableRecovery(const std::filesystem::path& base,
                      std::function<void(uint64_t generation)> recorded = {});
  // Called after every event the window handled: when the scene changed since the last call (and
  // no stroke or long operation is under way), hands a copy of it to the writer. Cheap when
  // nothing changed. Returns the generation handed over, or 0.
  uint64_t checkpoint();
  // At start-up: for each folder left by a program that did not end normally and holding edits
  // never saved, asks whether to recover it; Yes opens it as an unsaved scene, No discards it.
  void offerRecovery(const std::filesystem::path& base);
  // Reads a recovery folder's state into the scene; false (scene kept) when it cannot be read.
  bool recoverFrom(const std::filesystem::path& folder);
  // This program's own recovery folder (empty while recovery is off).
  std::filesystem::path recoveryFolder() const;
  // Waits until the writer has written every state handed over (tests, shutdown).
  void waitForRecoveryWrites();

  // --- Long operations that let the window process its events (reduction, subdivision, ...).
  // While one runs, every command that would change or replace the scene is refused, so the
  // operation's arrays are never reallocated under it.
  class BusyScope {
  public:
    explicit BusyScope(Editor& editor) : editor_(editor) { ++editor_.busy_; }
    ~BusyScope() { --editor_.busy_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    Editor& editor_;
  };
  bool busy() const { return busy_ > 0; }

  // --- State, by area (editor/state.h).
  Scene scene;
  TViewCamera camera;
  UndoStore undo;
  TBrushSettings brush;
  TMaskState mask;
  TStrokeState stroke;
  TPanelState panels;
  TDisplaySwitches display;
  TStatusFields status;
  TObjectTools objects;
  TSketchState sketch;
  TPaintState paint;
  TStampState stamp;
  TShortcuts shortcuts;
  TTabletState tablet;
  TAmbientOcclusionState ao;
  TLightState light;
  TImageRenderState render;
  // The reflection's environment, as read at start-up (a face that could not be read is empty).
  std::array<TTexturePixels, 6> environment;
  uint64_t environmentVersion = 0;
  // The matcap shown (its texture) and the picture "Load Matcap..." read last.
  TTexturePixels matcapPicture, loadedMatcap;
  uint64_t matcapVersion = 0; // bumped whenever matcapPicture changes
  TProjectionStencil stencil;
  TStencilPanel stencilPanel;
  TTexturePixels stencilPicture; // the stencil's own texture ("circ0.bmp" until an import)
  uint64_t stencilPictureVersion = 0;
  int32_t stencilTextureName = 0; // 0 until the first import gives it a name of its own
  // Each object's painted texture, indexed like the scene: RGB bytes of the texture canvas's size,
  // rows from the bottom, white until painted.
  static constexpr int kTextureCanvasWidth = 672, kTextureCanvasHeight = 273;
  std::vector<std::vector<uint8_t>> TextureImage;
  uint64_t textureImagesVersion = 0; // bumped whenever any TextureImage changes
  TextureCanvas canvas{kTextureCanvasWidth, kTextureCanvasHeight};
  int canvasObject = -1; // the object whose texture the canvas shows
  TextureNames textureNames;
  ScreenGrid screenGrid;
  TGeosphera handle; // the rotate tool's rings
  int handleCornerWidth = 0;

private:
  friend class BusyScope;
  // Shared refresh steps (editor.cpp).
  void redraw();
  // `keepRedo`: the scene is the same one (an Undo or Redo of its own), so the Redo list stays.
  void sceneChanged(bool keepRedo = false);
  // Change notes: the object's mesh changed (its buffers are sent to the viewport as well), or
  // the scene holds what a file holds (opened, saved).
  void buffersChanged(int object);
  void markEdited(int object);
  void markSaved();
  bool fileHoldsScene() const;
  // Undo (back) or Redo (forward) and the refresh after it.
  void restoreStep(bool forward);
  // The voxel operation's own Undo step, when it is the one due: true when it was taken.
  bool undoVoxelOperation();
  bool redoVoxelOperation(); // the same for Redo after it
  void runVoxelOperation(int operation, const std::function<void()>& pump);
  void commitVoxelOperation(TVoxelUndo kept, int32_t target, const std::vector<int32_t>& removed);
  std::optional<TVoxelUndo> voxelUndo_;
  std::optional<TVoxelRedo> voxelRedo_;
  // One white texture image for every object that has none yet.
  void syncTextureImages();
  void show(const std::vector<Message>& messages);
  bool mayChangeScene() const { return !busy(); }
  // Runs a command that may run out of memory: the failure is reported, the model kept. (A
  // template: wrapping the command in a std::function could itself need memory.)
  template <typename Command>
  bool guarded(Command&& command, const char* failureText = kMsgOutOfMemory) {
    try {
      command();
      return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    outOfMemory(failureText);
    return false;
  }
  void outOfMemory(const char* failureText);
  void reportSnapshotError();
  void recomputeRadiusPixels();
  void refreshRestVertices();
  void refreshRestVertices(TGeosphera& object);
  void refreshRestOfStroke();
  void ensureSculptArrays();
  FrameMatrices currentFrame() const;
  void updatePointerStatus();
  bool releaseInPlace();
  bool gridUpdatedInPlace(std::span<const int32_t> moved);
  bool restoredInPlace(const std::vector<int32_t>& written);
  void noteMoved(const std::vector<int32_t>& vertices);
  int32_t handleVertexNear(int x, int y) const;
  // Files.
  bool readInto(Scene& target, const std::filesystem::path& file, int mode);
  // A scene that replaced the one before (read, imported, recovered): a history of its own, no
  // sketch mode, the object list on its object 0.
  void newScene();
  void modelOpened();
  bool saveMet(const std::string& name);
  bool mayReplace(const std::string& target);
  // Camera drags.
  void rotateStep(int x, int y);
  void panStep(int x, int y);
  // The stroke (stroke_handlers.cpp).
  void strokePress(int x, int y, bool shift);
  void strokeStep(int x, int y);
  void strokeRelease();
  void keepStrokeRecord();
  // The stroke's undo step begins: its record (or whole snapshot) from the mesh as it is now.
  void startStrokeStep();
  void hover(int x, int y);
  bool pick(int x, int y);
  int32_t gatherForBrush();
  // Dynamic topology of the current step (dyntopo_handlers.cpp): whether it applies, and the
  // remeshing of the gathered footprint; true when the mesh changed and the footprint must be
  // gathered again.
  bool dynamicTopologyActive() const;
  // With `copies` (extra symmetry planes, radial copies) each copy's footprint is remeshed
  // instead of the footprint and its single mirror.
  bool remeshFootprint(const TFootprint& footprint, std::span<const TSymmetryCopy> copies = {});
  // The release of a stroke that remeshed: the mesh is compacted and its tables rebuilt.
  void finishDynamicTopology();
  TGatherInput gatherInput() const;
  std::vector<TSymmetryMap> symmetryMapsInForce() const; // empty: the single mirror path
  void BrushStep();
  void GrabStep();
  void grabReanchor();
  // Masks by shape.
  bool changeMask(const std::function<void(std::vector<uint8_t>& flags)>& change);
  bool lassoMove(int x, int y);
  void lassoRelease();
  void normalsOfTouched(TGeosphera& o);
  // Objects and sketch.
  void addObject(const std::filesystem::path& file);
  void giveBlankTexture(int object);
  void placementPress();
  void objectListChanged(bool keepRedo = false);
  // The rotate tool's handle goes round the current object.
  void placeHandle();
  void objectMoved();
  void objectCopied(const DetachResult& result);
  void scaleToolStep(int direction);
  void rotateToolStep(int x, int y);
  bool objectToolActive() const { return objects.ScaleTool || objects.RotateTool; }
  void sketchPress();
  void sketchStep(int x, int y);
  // Painting.
  bool texturePainting() const { return paint.TexturePaintMode; }
  const TTexturePixels* brushPicture(int shape);
  void DrawTextureCanvas();
  void StampBrush(int x, int y);
  void SyncTextureImage();
  void textureStrokeStep();
  void applyMapping(int32_t kind, MappingAxis axis);
  // Stamps, heightmap, stencil.
  void stampChosen();
  void stampStep(TGeosphera& o, const TBrushInput& in);
  bool stencilDrag(int x, int y);
  void stencilStep(TGeosphera& o, const TBrushInput& in);
  bool chooseDialogColour();
  void setPaintColour(uint32_t rgb);
  void setToolColour(uint32_t rgb);
  std::array<uint8_t, 4> paintSliderBytes() const;
  // Topology.
  LevelOptions levelOptions() const;
  void levelChanged(const LevelResult& result);
  void reductionChanged();
  void levelCommand(const std::function<LevelResult()>& command, const std::function<void()>& pump);

  std::filesystem::path dataFolder_;
  SessionFolder scratch_;
  Dialogs& dialogs_;
  Viewport* viewport_ = nullptr;
  FrameMatrices lastFrame_;
  int busy_ = 0;
  std::unique_ptr<RecoveryKeeper> recovery_;
  // The remeshing of the stroke in progress (object dyntopoObject_), from its first remeshing
  // step to its release.
  std::shared_ptr<DynamicTopology> dyntopo_;
  int dyntopoObject_ = -1;
  // Its clean per-vertex and per-face arrays, kept from one stroke to the next.
  std::shared_ptr<DynTopoScratch> dyntopoScratch_;
  std::vector<uint8_t> editedObjects_; // per object: changed since the last checkpoint
  bool allEdited_ = true;              // every object changed (scene replaced)
  bool savedPending_ = false;          // the scene was opened or saved since the last checkpoint
  // The strokes since the last checkpoint, as records of (object, bytes); `journalOk_` while they
  // are every change there was.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> strokeRecords_;
  bool journalOk_ = false;
  // Positions may have changed outside a stroke since every object's rest positions were last
  // brought up to date: the next stroke's release copies them all, not only the ones it moved.
  bool restStale_ = true;
  // A press off the mesh starts no step; the stroke's first brush step that reaches the mesh
  // starts it, so a stroke begun beside the model is undone like any other.
  bool strokeStepOwed_ = false;
  std::array<std::optional<TTexturePixels>, kBrushShapeCount> brushPictures_;
  struct StartUpFiles;
  std::shared_ptr<StartUpFiles> startUpFiles_; // being read by prefetchStartUpFiles
  StampPictureCache stampPictures_;
  TStampGrid stampGrid_; // the last grid a stamp step used (sharing its picture), and from what
  struct StampGridKey {
    std::string file;
    int64_t decodes = 0;
    int32_t width = -1, height = -1;
    friend bool operator==(const StampGridKey&, const StampGridKey&) = default;
  } stampGridKey_;
};

// "Memory used: 12,345 K": kilobytes rounded to whole ones, with thousands separators.
std::string memoryStatusText(double kilobytes);

} // namespace kerovan
