// What the editor needs from the outside world: a place that draws and can be read back (the
// viewport) and a place that asks the user (dialogs and message boxes, toolkit/dialogs.h). The Qt
// front end implements both; tests use a software depth buffer and scripted answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/types.h"
#include "toolkit/dialogs.h"

namespace kerovan {

class Viewport {
public:
  virtual ~Viewport() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // False while the viewport is not on the screen yet: work that depends on its size (the screen
  // grid) waits for the size it will be shown at.
  virtual bool shown() const { return true; }
  // Depth 0..1 of the last frame at column x, row y counted from the bottom.
  virtual float readDepth(int x, int y) = 0;
  // An object's arrays were replaced (or the scene changed): its graphics buffers are rebuilt.
  virtual void objectBuffersChanged(int object) = 0;
  virtual void sceneReplaced() = 0;
  // Some vertices of an object moved or changed normals: only their buffer entries need sending.
  // A viewport without partial uploads rebuilds the object's buffers.
  virtual void verticesChanged(int object, const std::vector<int32_t>& vertices) {
    (void)vertices;
    objectBuffersChanged(object);
  }
  // Some vertices and faces of an object were rewritten or appended (its counts may have grown
  // or shrunk): only their buffer entries need sending, the buffers growing when they must. A
  // viewport without partial uploads rebuilds the object's buffers.
  virtual void meshChanged(int object, const std::vector<int32_t>& vertices,
                           const std::vector<int32_t>& faces) {
    (void)vertices;
    (void)faces;
    objectBuffersChanged(object);
  }
  // Some vertices of an object changed colour: only their colour entries need sending.
  virtual void coloursChanged(int object, const std::vector<int32_t>& vertices) {
    (void)vertices;
    objectBuffersChanged(object);
  }
  // Every position and normal of an object changed, its counts did not (the object tools): its
  // buffers are refilled, not rebuilt.
  virtual void objectMoved(int object) { objectBuffersChanged(object); }
  virtual void requestRedraw() = 0;
  // Draws the frame twice, as the editor's state now asks, and reads the image render's capture
  // rectangle into `picture`; false when there is no frame to read or the rectangle is empty.
  virtual bool captureFrame(TPicture& picture) {
    (void)picture;
    return false;
  }
};

} // namespace kerovan
