// The orthographic orbit camera of the viewport and the conversions between model space and
// viewport pixels. The matrices are computed here, in double precision, and loaded as they are
// into OpenGL, so picking and drawing can never disagree.
//
// Matrices are column-major 4 x 4 (OpenGL's layout). Window coordinates follow OpenGL: x from the
// left, y from the bottom, depth 0..1.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "scene/types.h"

namespace kerovan {

using Matrix4 = std::array<double, 16>;

// tan(17.5 degrees): the view volume's half height per unit of zoom.
inline constexpr double HalfHeightFactor = 0.31529878887898;

struct TViewCamera {
  TGLCoord Eye{0, 0, 15};
  TGLCoord Target{0, 0, 0};
  TGLCoord Up{0, 1, 0};
  double Pitch = 0;  // degrees, about x
  double Yaw = 270;  // degrees, about y, applied negated
  float Zoom = 20;   // the view volume's half height is Zoom * HalfHeightFactor
  float PanX = 0, PanY = 0;
  float NearDepth = -100, FarDepth = 500;
};

// HalfHeightFactor * round(W / 2) / round(H / 2).
double aspectFactor(int width, int height);

Matrix4 identityMatrix();
Matrix4 multiply(const Matrix4& a, const Matrix4& b);
std::optional<Matrix4> invert(const Matrix4& m);
Matrix4 orthoMatrix(double left, double right, double bottom, double top, double nearZ, double farZ);
Matrix4 lookAtMatrix(const TGLCoord& eye, const TGLCoord& target, const TGLCoord& up);
Matrix4 rotationMatrix(double degrees, double x, double y, double z);
Matrix4 translationMatrix(double x, double y, double z);

// The projection of the camera (orthographic, panned and zoomed) and its view (look-at, then the
// pitch about x and the negated yaw about y).
Matrix4 cameraProjection(const TViewCamera& camera, double aspect);
Matrix4 cameraView(const TViewCamera& camera);

// Projection, view and window size of one drawn frame.
struct FrameMatrices {
  Matrix4 projection = identityMatrix();
  Matrix4 modelView = identityMatrix();
  int width = 1, height = 1;
};
FrameMatrices cameraFrame(const TViewCamera& camera, int width, int height);

struct ScreenPoint {
  float sx, sy, depth; // sy counts pixel rows from the top
};
ScreenPoint ProjectToScreen(const TGLCoord& p, const FrameMatrices& frame);

// Window point (x, y from the bottom, depth) back to model space; nullopt when the matrices are
// singular.
std::optional<TGLCoord> unproject(double x, double y, double depth, const FrameMatrices& frame);

// Where a model point lands in window coordinates (y from the bottom).
std::array<double, 3> projectToWindow(const TGLCoord& p, const FrameMatrices& frame);

// The object transform used when drawing: translate by Offset, rotate Rotation[0] about x,
// -Rotation[2] about y and Rotation[1] about z.
Matrix4 objectTransform(const TGeosphera& object);

// Camera controls.
void rotateDrag(TViewCamera& camera, int dx, int dy); // dx = lastX - X, dy = Y - lastY
void panDrag(TViewCamera& camera, int dx, int dy);    // dx = lastX - X, dy = Y - lastY
void zoomStep(TViewCamera& camera, bool in);
// The four named positions "Front", "Left", "Right", "Back"; false for any other index.
bool applyViewPosition(TViewCamera& camera, int index);
// "Front Position" etc. while the camera is exactly at a named position, else empty.
std::string viewPositionLabel(const TViewCamera& camera);

} // namespace kerovan
