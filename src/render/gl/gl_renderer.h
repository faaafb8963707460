// Draws the viewport with fixed-function OpenGL (a compatibility context must be current). It only
// reads the scene and the editor's display state; the model is never changed here.
//
// Frame: clear -> pixel pass (brush cursor) -> camera pass (light, vertex markers, objects from
// the last to the first, grid, wireframe overlay). Texts are drawn by the caller's text pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/camera.h"
#include "render/vertex_upload.h"
#include "scene/types.h"
#include "texture/stencil.h"
#include "texture/texture_loader.h"
#include "toolkit/dialogs.h"

namespace kerovan {

class Editor;

// The brush circle drawn in the pixel pass, in window pixels (y from the top).
struct BrushCursor {
  bool show = false;
  float x = 0, y = 0, radius = 0;
  bool yellow = false; // the Shift smoothing is in force
  bool blue = false;   // texture painting
  bool mirror = false;
  float mirrorX = 0, mirrorY = 0;
};

struct DisplaySwitches {
  bool wireframe = false;
  bool grid = false;
  bool points = false;
  // Material: highlights and their sharpness (0 while highlights are off).
  bool specular = true;
  float shininess = 13;
  // The light: fixed to the world, towards `lightPosition`, or to the camera.
  bool lightWorldFixed = false;
  float lightPosition[3] = {-5, 3, 0};
  bool shadows = false;    // depth-map shadows from the world light
  bool reflection = false; // the environment cube map on every object
  // A matcap (RGB rows from the bottom, square) shades every object in place of the light: the
  // vertex colour times the picture's colour where the view-space normal points. Null: the light
  // shades. `matcapVersion` changes whenever the picture does.
  const TTexturePixels* matcap = nullptr;
  uint64_t matcapVersion = 0;
  // Image render modes: depth range -1..24 with the depth shown inverted over the capture
  // rectangle, and every covered pixel white.
  bool depthMap = false;
  bool mask = false;
  bool captureOutline = false; // the red outline of the capture rectangle
  // The framebuffer the frame is drawn into (a widget's own one is not 0).
  uint32_t framebuffer = 0;
  BrushCursor cursor;
  // The rotate tool's handle, drawn over the scene (and into the depth buffer, so that the pointer
  // picks its rings), or null.
  const TGeosphera* handle = nullptr;
  // The ring of the handle under the pointer or being turned (handleRing's numbers), drawn
  // brighter; -1 for none.
  int handleHighlight = -1;
  // An object is being placed: the others are drawn see-through, so it shows inside them.
  bool placing = false;
  // Texture view: objects with a texture of their own (TextureId above 6) show their painted
  // image, `textureImages`[object], RGB rows from the bottom, textureWidth x textureHeight.
  bool textureView = false;
  const std::vector<std::vector<uint8_t>>* textureImages = nullptr;
  uint64_t textureImagesVersion = 0;
  int textureWidth = 0, textureHeight = 0;
  // The projection stencil's overlay, drawn over the frame in window pixels (null: not drawn);
  // `pixelRatio` device pixels per window pixel.
  const TProjectionStencil* stencil = nullptr;
  const TTexturePixels* stencilPicture = nullptr;
  uint64_t stencilPictureVersion = 0;
  double pixelRatio = 1;
};

class GlRenderer {
public:
  // Global state and material, once the context exists.
  void initialize();
  // The shadow map, its framebuffer and the depth-map texture; false when the shadow map's
  // framebuffer is not complete (shadows then draw nothing).
  bool createResources();
  // The environment's six faces (+X, -X, +Y, -Y, +Z, -Z), RGBA with alpha 255; an empty face is
  // left out.
  void setEnvironment(const std::array<TTexturePixels, 6>& faces);
  // Waits for the frame and reads the capture rectangle of a W x H frame from the current read
  // buffer; an empty picture when the rectangle is empty.
  static TPicture readCapture(int width, int height);
  // Objects of fewer vertices than this are drawn from arrays the renderer keeps in its own
  // memory rather than from graphics buffers: each buffer object costs the driver far more than a
  // small object's data, and a scene of a million one-triangle objects would otherwise take
  // gigabytes. Their picture is the same. Takes effect as buffers are next created.
  static constexpr int32_t kSmallObjectVertices = 256;
  void setSmallObjectLimit(int32_t vertices) { smallObjectVertices_ = vertices; }
  // Whether object `index` is drawn from the renderer's own memory.
  bool drawnFromClientMemory(int index) const;
  // Re-creates the buffers of object `index` from its arrays.
  void createObjectBuffers(const Scene& scene, int index);
  // Re-creates every object's buffers and drops those of objects that no longer exist.
  void recreateAll(const Scene& scene);
  // Re-uploads every position and normal of an object whose counts did not change (a whole-object
  // move, turn or scale), into the buffers it has.
  void uploadPositions(const Scene& scene, int index);
  // Re-uploads the given vertices of an object (positions and normals), as ranges of consecutive
  // entries; returns the number of ranges sent.
  size_t uploadVertices(const Scene& scene, int index, const std::vector<int32_t>& vertices);
  // Re-uploads the given vertices (positions, normals, colours, texture coordinates) and faces of
  // an object whose counts may have changed since its buffers were made. Buffers too small for
  // the new counts are made anew with twice the room, so that an object growing step by step
  // costs its changes only; returns the number of ranges sent (0 when the buffers were remade).
  size_t uploadMesh(const Scene& scene, int index, const std::vector<int32_t>& vertices,
                    const std::vector<int32_t>& faces);
  // Re-uploads the colours of the given vertices of an object, the same way.
  size_t uploadColours(const Scene& scene, int index, const std::vector<int32_t>& vertices);
  // What an object's buffers hold now, read back from the graphics buffers (a buffer not made
  // yet reads empty).
  struct BufferContents {
    std::vector<TGLCoord> positions;
    std::vector<PackedNormal> normals;
    std::vector<PackedColour> colours;
    std::vector<TGLUV> uvs;
  };
  BufferContents readBuffers(int index) const;
  // Draws a frame of W x H pixels; returns the matrices of the camera pass (for picking).
  FrameMatrices drawFrame(const Scene& scene, const TViewCamera& camera,
                          const DisplaySwitches& display, int width, int height);
  void drawHandle(const TGeosphera& handle, int highlight);
  static void overlayTransform(const TGeosphera& o);
  // Releases every buffer (the context must be current).
  void release();

private:
  // A small object's arrays live in `client`, one block laid out by clientLayout, and it has no
  // buffer names; any other object has its five buffers (uvs once the texture view needs them).
  struct ObjectBuffers {
    uint32_t positions = 0, normals = 0, uvs = 0, colors = 0, indices = 0;
    int32_t vertexCount = 0, indexCount = 0;
    // Entries the graphics buffers have room for (at least the counts).
    size_t vertexCapacity = 0, indexCapacity = 0;
    std::unique_ptr<std::byte[]> client;
    bool clientUVs = false; // the block holds texture coordinates too
  };
  enum class Array { Positions, Normals, Colours, UVs, Indices };
  struct ClientLayout {
    size_t positions = 0, colours = 0, indices = 0, normals = 0, uvs = 0, size = 0;
  };
  static ClientLayout clientLayout(size_t vertices, size_t indices, bool uvs);
  static size_t arrayOffset(const ObjectBuffers& b, Array a);
  // Binds the array's buffer (none for a small object) and gives the pointer the GL array
  // functions take for its start.
  static const void* bindArray(const ObjectBuffers& b, Array a);
  // `bytes` bytes at byte `offset` of one of the object's arrays.
  static void writeArray(ObjectBuffers& b, Array a, size_t offset, size_t bytes, const void* data);
  void deleteBuffers(ObjectBuffers& b);
  // createObjectBuffers with room for at least `vertices` vertices and `indices` indices.
  void createBuffers(const Scene& scene, int index, size_t vertices, size_t indices);
  // The texture coordinates of object k, sent when first needed; false when it has none.
  bool textureCoordinates(size_t k, const TGeosphera& o);
  void sendNormals(ObjectBuffers& b, const TGeosphera& o, size_t first, size_t count);
  void sendColours(ObjectBuffers& b, const TGeosphera& o, size_t first, size_t count);
  // `lightPass`: the shadow map's depth pass, which needs depth only.
  void drawObjects(const Scene& scene, const DisplaySwitches& display, int width, int height,
                   bool lightPass = false);
  void placeLight(const DisplaySwitches& display);
  void drawCaptureOutline(int width, int height);
  void drawDepthMap(int width, int height);
  void drawShadows(const Scene& scene, const TViewCamera& camera, const DisplaySwitches& display,
                   int width, int height);
  // Binds object k's texture, specified anew from its image when the images changed.
  bool bindObjectTexture(size_t k, const DisplaySwitches& display);
  // The matcap's texture, specified anew when the picture changed; false when there is none.
  bool prepareMatcap(const DisplaySwitches& display);
  void beginMatcap();
  void endMatcap();
  void drawMarkers(const TGeosphera& object);
  void drawGrid();
  void drawCursor(const BrushCursor& cursor, int width, int height);
  void drawWireframe(const Scene& scene);
  void drawStencil(const DisplaySwitches& display, int width, int height);

  std::vector<ObjectBuffers> buffers_;
  int32_t smallObjectVertices_ = kSmallObjectVertices;
  // Packing scratch of the uploads, never more than kStageEntries entries.
  static constexpr size_t kStageEntries = size_t(1) << 16;
  std::vector<PackedNormal> normalStage_;
  std::vector<PackedColour> colourStage_;
  std::vector<uint32_t> textures_;        // per object, for the texture view
  std::vector<uint64_t> textureVersions_; // the image version each texture holds
  uint32_t stencilTexture_ = 0;
  uint32_t shadowTexture_ = 0, shadowFramebuffer_ = 0, whiteTexture_ = 0;
  bool shadowsReady_ = false;
  uint32_t depthMapTexture_ = 0;
  uint32_t environment_ = 0;
  uint32_t reflectionUnit_ = 0; // the texture unit the reflection is drawn on (past the shadow's)
  uint64_t stencilVersion_ = ~uint64_t(0);
  uint32_t matcapTexture_ = 0;
  uint64_t matcapVersion_ = ~uint64_t(0);
  // The matcap's unit: after the painted texture, the two shadow units and the reflection's, so
  // it multiplies what they give.
  uint32_t matcapUnit_ = 3;
};

} // namespace kerovan
