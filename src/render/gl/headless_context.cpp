/*
 * Builds an offscreen OpenGL context in one constructor: display, context made current without a
 * surface, size limits, then a framebuffer with colour and depth renderbuffers. The first step
 * that fails writes `error_`, which is what `ready()` tests, and returns. Handles are stored as
 * they are obtained, so the destructor can undo a construction that stopped at any point.
 */
#include "render/gl/headless_context.h"

#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace kerovan {

namespace {

// Success is judged by eglInitialize, not by getting a handle, so a surfaceless display that does
// not initialize still falls through to the default one. The display returned is already
// initialized.
EGLDisplay openDisplay() {
  const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

} // namespace

HeadlessContext::HeadlessContext(int width, int height) {
  if (width <= 0 || height <= 0) {
    error_ = "The picture size must be positive.";
    return;
  }
  EGLDisplay display = openDisplay();
  if (display == EGL_NO_DISPLAY) {
    error_ = "No OpenGL display could be opened.";
    return;
  }
  // Stored before the steps that can fail, so the destructor terminates the display even when no
  // context follows.
  display_ = display;
  // No window: the default surface type (a window) would match no configuration.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  // eglChooseConfig succeeds even when nothing matches, hence the separate test of the count.
  EGLint count = 0;
  // Without a profile the context is a compatibility one: the renderer draws fixed-function GL.
  if (!eglBindAPI(EGL_OPENGL_API) ||
      !eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1 ||
      (context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr)) == EGL_NO_CONTEXT ||
      !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
    // A context that was created but could not be made current stays in `context_` for the
    // destructor to destroy.
    context_ = context_ == EGL_NO_CONTEXT ? nullptr : context_;
    error_ = "No OpenGL context could be made.";
    return;
  }
  // A size past what the implementation draws would give an incomplete framebuffer, and saying so
  // with the limit tells the caller what to ask for instead.
  GLint renderbufferMax = 0, viewportMax[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferMax);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewportMax);
  // Both limits apply: with renderbuffers up to 16384 and viewports up to 8192 wide, a width of
  // 10000 is refused.
  maxWidth_ = std::min(renderbufferMax, viewportMax[0]);
  maxHeight_ = std::min(renderbufferMax, viewportMax[1]);
  if (width > maxWidth_ || height > maxHeight_) {
    error_ = "This OpenGL draws pictures of at most " + std::to_string(maxWidth_) + " x " +
             std::to_string(maxHeight_) + " pixels.";
    return;
  }
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glGenRenderbuffers(1, &colour_);
  glBindRenderbuffer(GL_RENDERBUFFER, colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Checked before completeness, so that a failed allocation gets the message naming the size.
  if (glGetError() == GL_OUT_OF_MEMORY)
    error_ = "Out of memory for a framebuffer of " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels.";
  else if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    error_ = "Framebuffer is not complete.";
}

// The GL deletes act on the current context, so this one must still be current here. It is
// released before being destroyed, since EGL defers destroying a current context.
HeadlessContext::~HeadlessContext() {
  if (context_) {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  if (display_) eglTerminate(display_);
}

} // namespace kerovan
