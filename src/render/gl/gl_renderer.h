// Draws the viewport with fixed-function OpenGL (a compatibility context must be current). It only
// reads the scene and the editor's display state; the model is never changed here.
//
// Frame: clear -> pixel pass (brush cursor) -> camera pass (light, vertex markers, objects from
// the last to the first, grid, wireframe overlay). Texts are drawn by the caller's text pass.
#pragma once

#include <cstdint>
#include <vector>

#include "render/camera.h"
#include "scene/types.h"
#include "texture/stencil.h"
#include "texture/texture_loader.h"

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
  bool specular = true;
  int shininess = 13;
  BrushCursor cursor;
  // The rotate tool's handle, drawn over the scene (and into the depth buffer, so that the pointer
  // picks its rings), or null.
  const TGeosphera* handle = nullptr;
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
  // Re-creates the buffers of object `index` from its arrays.
  void createObjectBuffers(const Scene& scene, int index);
  // Re-creates every object's buffers and drops those of objects that no longer exist.
  void recreateAll(const Scene& scene);
  // Re-uploads every position and normal of an object whose counts did not change (a whole-object
  // move, turn or scale), into the buffers it has.
  void uploadPositions(const Scene& scene, int index);
  // Re-uploads the given vertices of an object (positions and normals).
  void uploadVertices(const Scene& scene, int index, const std::vector<int32_t>& vertices);
  // Re-uploads the colours of the given vertices of an object.
  void uploadColours(const Scene& scene, int index, const std::vector<int32_t>& vertices);
  // Draws a frame of W x H pixels; returns the matrices of the camera pass (for picking).
  FrameMatrices drawFrame(const Scene& scene, const TViewCamera& camera,
                          const DisplaySwitches& display, int width, int height);
  void drawHandle(const TGeosphera& handle);
  static void overlayTransform(const TGeosphera& o);
  // Releases every buffer (the context must be current).
  void release();

private:
  struct ObjectBuffers {
    uint32_t positions = 0, normals = 0, uvs = 0, colors = 0, indices = 0;
    int32_t vertexCount = 0, indexCount = 0;
  };
  void deleteBuffers(ObjectBuffers& b);
  void drawObjects(const Scene& scene, const DisplaySwitches& display);
  // Binds object k's texture, specified anew from its image when the images changed.
  bool bindObjectTexture(size_t k, const DisplaySwitches& display);
  void drawMarkers(const TGeosphera& object);
  void drawGrid();
  void drawCursor(const BrushCursor& cursor, int width, int height);
  void drawWireframe(const Scene& scene);
  void drawStencil(const DisplaySwitches& display, int width, int height);

  std::vector<ObjectBuffers> buffers_;
  std::vector<uint32_t> textures_;        // per object, for the texture view
  std::vector<uint64_t> textureVersions_; // the image version each texture holds
  uint32_t stencilTexture_ = 0;
  uint64_t stencilVersion_ = ~uint64_t(0);
};

} // namespace kerovan
