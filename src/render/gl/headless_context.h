// An OpenGL compatibility context without a window, drawing into a framebuffer of its own: EGL on
// Mesa's surfaceless platform (no display server), else EGL on the default display.
#pragma once

#include <cstdint>
#include <string>

namespace kerovan {

class HeadlessContext {
public:
  // Makes the context current with a width x height framebuffer (RGBA colour, depth) bound.
  HeadlessContext(int width, int height);
  ~HeadlessContext();
  HeadlessContext(const HeadlessContext&) = delete;
  HeadlessContext& operator=(const HeadlessContext&) = delete;

  // False with `error()` telling why when there is no context or its framebuffer is not complete.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  uint32_t framebuffer() const { return framebuffer_; }
  // The largest framebuffer this implementation draws (0 when no context could be made).
  int maxWidth() const { return maxWidth_; }
  int maxHeight() const { return maxHeight_; }

private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  uint32_t framebuffer_ = 0, colour_ = 0, depth_ = 0;
  int maxWidth_ = 0, maxHeight_ = 0;
  std::string error_;
};

} // namespace kerovan
