// The editor's state, one small struct per area. The editor owns one of each; the front end reads
// them to draw and to set its controls.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "render/camera.h"
#include "render/image_render.h"
#include "scene/types.h"
#include "sculpt/footprint.h"
#include "sculpt/stroke.h"
#include "texture/uv_mapping.h"

namespace kerovan {

// Camera drag modes set by a press in the viewport.
constexpr int kDragNone = 0, kDragSculpt = 1, kDragPan = 2, kDragRotate = 3;

// Which brush, how strong, how large, mirrored or not.
struct TBrushSettings {
  int32_t BrushMode = kBrushAdd;
  int brushItem = 0; // checked "Modelling" item, -1 when none is checked
  int32_t Intensity = 15;
  float BrushStrength = 15.0f / 200;
  int32_t BrushSign = 1;
  float BrushRadius = 0.4f;
  float BrushRadiusPixels = 24;
  int radiusSlider = 40;    // "Size :" 0..1500
  int intensitySlider = 15; // "Intensity :" 1..40
  bool BrushSizeChanged = false;
  bool symmetry = true;         // the mirror flag the brushes use
  bool symmetryChecked = true;  // the "Symmetry" check box
  bool dynamicTopology = false; // "Dynamic Topology": the footprint is remeshed before each step
  int dynamicDetail = 12;       // "Detail:" target edge length in pixels, 2..40
  // The "X", "Y", "Z" and "Radial:" controls; off unless set. While any is on, the z = 0 flag
  // above counts as a third mirror plane of the same set.
  TSymmetrySettings extraSymmetry;
  int lazyPixels = 0; // "Lazy Stroke:" string length, 0 (off) .. 100 pixels
  std::string intensityLabel = "15";
  std::string radiusLabel = "0.4";
};

// Freeze and selection painting, and the "Freeze" button that stays down once pressed.
struct TMaskState {
  bool FreezePainting = false;
  bool SelectionPainting = false;
  bool freezeButtonDown = false;
  bool painting() const { return FreezePainting || SelectionPainting; }
  // Masks by shape: the "Masks" panel, the cavity strength (1..100) and the lasso, whose outline
  // (viewport pixels, y from the top) grows while the left button is down.
  bool panelVisible = false;
  int cavityStrength = 50;
  bool LassoMode = false;
  bool lassoDrawing = false;
  bool lassoUnfreeze = false; // Shift was held at the press
  std::vector<std::array<float, 2>> lasso;
};

// One press -> moves -> release in the viewport.
struct TStrokeState {
  int cameraDragMode = kDragNone;
  int lastX = 0, lastY = 0;
  struct TSmoothOverride {
    int32_t mode = 0;
    int32_t sign = 0; // 0: no override active
    float strength = 0;
  } SmoothOverride;
  TFootprint footprint;
  THitState hit;
  int32_t NearestVertex = -1;
  ScreenPoint CursorMark{0, 0, 0}, MirrorCursorMark{0, 0, 0};
  int32_t TrianglesDrawn = 0;
  int32_t GrabVertex = -1, MirrorGrabVertex = -1;
  TGLCoord GrabStart, GrabCurrent, GrabOffset, MirrorGrabOffset;
  // A sculpting stroke is under way (pressed through the stroke, not an object tool or a sketch),
  // and the vertices whose positions it may have changed (repeats allowed); `movedAll` when the
  // list grew past the vertex count and the release rebuilds instead.
  bool sculpting = false, movedAll = false;
  std::vector<int32_t> moved;
  // The copies of the last symmetric gather (empty while the extra symmetry is off); a grab
  // drags the copies of its press.
  std::vector<TSymmetryCopy> copies;
  std::vector<int32_t> sharedVertices; // held by several copies
  TLazyString lazy;                    // where a steady stroke's brush is
};

// Which floating panels are shown, and the labels the editor sets on them.
struct TPanelState {
  bool startPanelVisible = false;
  bool configPanelVisible = false;
  std::string levelLabel = "0";
  int comboPosition = 0;
};

// Switches of the "Visual Interface" group.
struct TDisplaySwitches {
  bool wireframe = false, grid = false, points = false;
};

// Cursor shapes the viewport shows (the numbers of the registered cursors).
constexpr int kCursorArrow = 0, kCursorResize = 1, kCursorRotate = 2, kCursorScale = 3,
              kCursorMove = 4;

// The object tools: "Add Object", the object list and its tools, placement of a new object.
struct TObjectTools {
  bool PlacementDisplay = false; // an object is being placed
  bool ScaleTool = false;        // "Dimension"
  bool RotateTool = false;       // "Rotate"
  Tvertices handleBase;          // the handle's positions as read
  bool addPanelVisible = false, editPanelVisible = false;
  std::string addName;   // "Name:" of the Add panel
  float addScale = 0.2f; // "Scale:" of the Add panel
  int selected = 0;      // the object list's selected entry
  std::string editName;  // the name box of the edit panel
  int cursor = kCursorArrow;
  int rotateRing = -1; // ring of the handle a rotate drag turns
  int hoverRing = -1;  // ring of the handle under the pointer, shown highlighted
  // Where the vertices of the object being placed are centred: its offset is the pointer's point
  // less this, so that the object's centre, not the model origin, follows the pointer.
  TGLCoord placementBase{0, 0, 0};
};

// Sketch spheres: the mode, the panel and the resolution of the next conversion.
struct TSketchState {
  bool SketchMode = false;
  bool panelVisible = false;
  float resolution = 4; // the bar shows 6 at start; its value counts only once it is moved
  int barPosition = 6;
  bool haveReference = false;
  float reference = 0; // depth of the vertex pressed on
  int progress = -1;   // percent of a running "Convert Skech", -1 when none runs
};

// The six status-bar fields and the frame counter behind field 4.
struct TStatusFields {
  std::array<std::string, 6> text;
  int fps = -1;                  // the figure shown; -1 before the first
  std::deque<double> frameTimes; // when the frames of the last second reached the screen (ms)
};

// Vertex and texture painting, the texture panel and the texture view, the UV mapping settings.
struct TPaintState {
  bool VertexPaintMode = false;  // "Active Paint": strokes blend PaintColor into vertex colours
  bool TexturePaintMode = false; // strokes stamp brush pictures on the texture canvas
  TRGBA PaintColor{0, 0, 0, 1};
  std::array<int, 4> paintSliders{0, 0, 0, 255}; // "Set Paint Tools" R, G, B, A
  std::array<int, 4> toolSliders{0, 0, 0, 255};  // "Textures Tools" R, G, B, A
  uint32_t paintSwatch = 0, toolSwatch = 0;      // R + 256 G + 65536 B
  uint32_t dialogColour = 0; // the colour dialog's colour, shared by both panels (red low)
  int32_t BrushShape = 0;
  int32_t TextureBrushSize = 10;
  bool paintPanelVisible = false;   // "Set Paint Tools"
  bool toolsPanelVisible = false;   // "Textures Tools"
  bool texturePanelVisible = false; // the texture viewer with its canvas
  bool textureView = false;         // objects with a texture of their own are drawn textured
  bool canvasRefreshPending = false;
  std::string ImagePath;
  int32_t mappingKind = kMappingCylindrical; // "UVW Mapping"
  MappingAxis mappingAxis = MappingAxis::Y;  // "Axis"
};

// The "Stamp" brush's picture and the heightmap displacement.
struct TStampState {
  bool panelVisible = false;          // "Set Stamp"
  bool heightmapPanelVisible = false; // "HeightMap"
  int32_t StampWidth = 0, StampHeight = 0;
  int sizePosition = 10;         // "Size:" 0..100
  std::string sizeLabel = "10";  // beside it
  std::string stampPreview;      // the picture the panel shows
  std::string heightmapPreview;  // the picture the "HeightMap" panel shows
  int displacement = 0;          // the "Displacement" slider, 0..50
  int32_t HeightmapPosition = 0; // the last position handled
  std::string pictureDialogFile; // the picture dialog's file name, empty until it returned one
};

// The "Projection Tools" panel around the stencil.
struct TStencilPanel {
  bool panelVisible = false;
  int visibilityPosition = 50; // "Visibility :" 0..100
  std::string preview;         // the picture the panel shows
};

// Keyboard bindings: a key per brush and two keys per control action, as indexes into the key
// list of the "Configuration" panel; in memory only.
struct TShortcuts {
  struct TActionKeys {
    int32_t first = 0, second = 0;
  };
  std::array<int32_t, 14> BrushKeys{};
  std::array<TActionKeys, 8> ActionKeys{};
  bool RadiusMode = false; // the wheel and the arrows size the brush instead of zooming
  // The panel's selectors.
  int selectedBrush = -1, selectedAction = -1;
  int brushKeySelector = 0, firstKeySelector = 0, secondKeySelector = 0;
  TShortcuts();
};

// The pen tablet: present once the toolkit reports a stylus; its pressure drives the intensity.
// The divisor is also the ambient-occlusion level: "Level AO :" and the pen-sensitivity slider
// set the same value.
struct TTabletState {
  bool present = false;
  int32_t PressureDivisor = 4; // pressure units per intensity step; the AO level
  // "Pressure sets size": the pen's pressure also scales the brush radius, from 20 % of the
  // "Size :" value at the lightest touch to all of it at full pressure.
  bool pressureSetsSize = false;
};

// An ambient-occlusion run and its progress panel.
struct TAmbientOcclusionState {
  bool panelVisible = false;
  std::string label = "Creating Ambient Occlusion... ";
  int64_t progress = 0, maximum = 0;
  bool cancelRequest = false;
  std::string levelLabel = "4"; // beside "Level AO :"
};

// The light and what it casts: the "Configure Lights" and "Specular" controls. Not saved.
struct TLightState {
  bool worldFixed = false;               // off: the light follows the camera
  std::array<int, 3> position{-5, 3, 0}; // "Light Position" X, Y, Z: towards the world light
  bool specular = true;
  int specularSlider = 13; // sharpness of the highlights, 0..25
  bool shadows = false;
  bool reflection = false;
  // "Matcap": off, one of the presets (kMatcapPresets) or the picture "Load Matcap..." read last,
  // which then shades in place of the light.
  static constexpr int kMatcapOff = -1, kMatcapLoaded = 6;
  int matcap = kMatcapOff;
  std::string matcapFile; // the picture "Load Matcap..." read last; empty until one is read
  // The "Specular" button names what its next click does.
  const char* specularCaption() const { return specular ? "Off" : "On"; }
  float shininess() const { return specular ? static_cast<float>(specularSlider) : 0.0f; }
};

// The image render's own modes, its six maps and the "Screen Image" panel.
struct TImageRenderState {
  bool panelVisible = false;
  // Shaded capture, depth map, mask and occlusion capture; reflection and shadows are the light's.
  bool shadedCapture = false, depthMapMode = false, maskMode = false, aoCapture = false;
  std::array<TPicture, kMapCount> maps;   // captured pictures, by map
  std::array<TPicture, kMapCount> thumbs; // what each thumbnail shows: a copy of its map
  int preview = -1;                       // the thumbnail clicked last
  TPicture SelectedMap;                   // a copy of that map; empty until a click
  bool CaptureDone = false;
  uint64_t version = 0; // bumped whenever a picture of the panel changes
};

} // namespace kerovan
