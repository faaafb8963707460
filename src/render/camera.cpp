/*
 * Turns an orthographic orbit camera into projection and model-view matrices, and uses them to map
 * points between model space and window pixels. cameraFrame bundles both matrices with the window
 * size; projectToWindow and unproject work from that bundle, so a pick needs the frame its picture
 * was drawn with. In a chain of multiply calls the last factor reaches the point first. The drag,
 * zoom and named-view functions only change camera fields, which take effect at the next
 * cameraFrame.
 */
#include "render/camera.h"

#include <cmath>
#include <numbers>

namespace kerovan {

namespace {
double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// An angle past 360 drops its overshoot to 0; a negative one becomes 360.
void wrap(double& angle) {
  if (angle >= 360) angle = 0;
  if (angle < 0) angle = 360;
}

struct NamedView {
  double yaw;
  const char* label;
};
// The position in this table is the index applyViewPosition takes, and viewPositionLabel searches
// by yaw, so the order matters and the yaws must stay distinct.
constexpr NamedView kViews[4] = {
    {270, "Front Position"}, {180, "Left Position"}, {0, "Right Position"}, {90, "Back Position"}};
} // namespace

// For 1920 x 1080 this gives 0.3153 * 960 / 540, about 0.5605; a width of 5 halves to 2.5 and
// rounds to 2.
double aspectFactor(int width, int height) {
  // Halves round to even, as the window toolkit rounds.
  const double halfW = std::nearbyint(width / 2.0), halfH = std::nearbyint(height / 2.0);
  return HalfHeightFactor * halfW / halfH;
}

Matrix4 identityMatrix() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

std::optional<Matrix4> invert(const Matrix4& m) {
  // Gauss-Jordan elimination with partial pivoting on [m | I].
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The column-major input is laid out by row here, and copied back the other way at the end.
      a[r][c] = m[c * 4 + r];
      a[r][c + 4] = r == c ? 1 : 0;
    }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    // The pivot is the largest entry left in the column, so a zero here means the matrix is
    // singular.
    if (a[pivot][col] == 0) return std::nullopt;
    if (pivot != col)
      for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
    const double d = a[col][col];
    for (int c = 0; c < 8; ++c) a[col][c] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  Matrix4 out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = a[r][c + 4];
  return out;
}

// Maps the box to -1..1 on each axis, with depth measured along negative z: for n = -100 and f =
// 500, z = 100 goes to -1 and z = -500 to 1. Opposite bounds must differ, as their differences are
// divisors.
Matrix4 orthoMatrix(double l, double r, double b, double t, double n, double f) {
  Matrix4 m{};
  m[0] = 2 / (r - l);
  m[5] = 2 / (t - b);
  m[10] = -2 / (f - n);
  m[12] = -(r + l) / (r - l);
  m[13] = -(t + b) / (t - b);
  m[14] = -(f + n) / (f - n);
  m[15] = 1;
  return m;
}

Matrix4 lookAtMatrix(const TGLCoord& eye, const TGLCoord& target, const TGLCoord& up) {
  double f[3] = {double(target.x) - eye.x, double(target.y) - eye.y, double(target.z) - eye.z};
  const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // Coincident points or an up vector along the view leave zero axes (a degenerate view) rather
  // than NaNs.
  if (fl > 0)
    for (double& v : f) v /= fl;
  double s[3] = {f[1] * up.z - f[2] * up.y, f[2] * up.x - f[0] * up.z, f[0] * up.y - f[1] * up.x};
  const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  if (sl > 0)
    for (double& v : s) v /= sl;
  const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                       s[0] * f[1] - s[1] * f[0]};
  Matrix4 m = identityMatrix();
  m[0] = s[0], m[4] = s[1], m[8] = s[2];
  m[1] = u[0], m[5] = u[1], m[9] = u[2];
  m[2] = -f[0], m[6] = -f[1], m[10] = -f[2];
  return multiply(m, translationMatrix(-eye.x, -eye.y, -eye.z));
}

Matrix4 rotationMatrix(double degrees, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0) return identityMatrix();
  x /= len, y /= len, z /= len;
  const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees)), t = 1 - c;
  Matrix4 m = identityMatrix();
  m[0] = x * x * t + c, m[4] = x * y * t - z * s, m[8] = x * z * t + y * s;
  m[1] = y * x * t + z * s, m[5] = y * y * t + c, m[9] = y * z * t - x * s;
  m[2] = x * z * t - y * s, m[6] = y * z * t + x * s, m[10] = z * z * t + c;
  return m;
}

Matrix4 translationMatrix(double x, double y, double z) {
  Matrix4 m = identityMatrix();
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

// The aspect already contains HalfHeightFactor, so only the vertical bounds multiply by it. With
// Zoom 20 and no pan they are about -6.31 and 6.31.
Matrix4 cameraProjection(const TViewCamera& c, double aspect) {
  return orthoMatrix(c.PanX - aspect * c.Zoom, c.PanX + aspect * c.Zoom,
                     c.PanY - HalfHeightFactor * c.Zoom, c.PanY + HalfHeightFactor * c.Zoom,
                     c.NearDepth, c.FarDepth);
}

// A point is turned by yaw first and pitch second, so pitch tilts about an x axis that yaw does
// not move.
Matrix4 cameraView(const TViewCamera& c) {
  Matrix4 m = lookAtMatrix(c.Eye, c.Target, c.Up);
  m = multiply(m, rotationMatrix(c.Pitch, 1, 0, 0));
  return multiply(m, rotationMatrix(-c.Yaw, 0, 1, 0));
}

FrameMatrices cameraFrame(const TViewCamera& camera, int width, int height) {
  FrameMatrices f;
  f.width = width > 0 ? width : 1;
  f.height = height > 0 ? height : 1;
  f.projection = cameraProjection(camera, aspectFactor(f.width, f.height));
  f.modelView = cameraView(camera);
  return f;
}

std::array<double, 3> projectToWindow(const TGLCoord& p, const FrameMatrices& f) {
  const Matrix4 m = multiply(f.projection, f.modelView);
  const double in[4] = {p.x, p.y, p.z, 1};
  double v[4];
  for (int r = 0; r < 4; ++r)
    v[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
  const double w = v[3] == 0 ? 1 : v[3];
  return {(v[0] / w + 1) / 2 * f.width, (v[1] / w + 1) / 2 * f.height, (v[2] / w + 1) / 2};
}

ScreenPoint ProjectToScreen(const TGLCoord& p, const FrameMatrices& f) {
  const auto w = projectToWindow(p, f);
  return {static_cast<float>(w[0]), static_cast<float>(f.height - w[1]), static_cast<float>(w[2])};
}

// Undoes projectToWindow step by step: in a frame 800 pixels wide, x = 400 becomes 0 before the
// inverse matrix is applied.
std::optional<TGLCoord> unproject(double x, double y, double depth, const FrameMatrices& f) {
  const auto inv = invert(multiply(f.projection, f.modelView));
  if (!inv) return std::nullopt;
  const double in[4] = {2 * x / f.width - 1, 2 * y / f.height - 1, 2 * depth - 1, 1};
  double v[4];
  const Matrix4& m = *inv;
  for (int r = 0; r < 4; ++r)
    v[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
  if (v[3] == 0) return std::nullopt;
  return TGLCoord{static_cast<float>(v[0] / v[3]), static_cast<float>(v[1] / v[3]),
                  static_cast<float>(v[2] / v[3])};
}

// A vertex is turned about z, then y, then x, and moved last, so Offset is not itself rotated.
Matrix4 objectTransform(const TGeosphera& o) {
  Matrix4 m = translationMatrix(o.Offset[0], o.Offset[1], o.Offset[2]);
  m = multiply(m, rotationMatrix(o.Rotation[0], 1, 0, 0));
  m = multiply(m, rotationMatrix(-o.Rotation[2], 0, 1, 0));
  return multiply(m, rotationMatrix(o.Rotation[1], 0, 0, 1));
}

// Three pixels make one degree. Dividing by 3.0 keeps the thirds that an integer division would
// drop for drags of one or two pixels.
void rotateDrag(TViewCamera& c, int dx, int dy) {
  c.Pitch += dy / 3.0;
  c.Yaw += dx / 3.0;
  wrap(c.Pitch);
  wrap(c.Yaw);
}

void panDrag(TViewCamera& c, int dx, int dy) {
  c.PanX += static_cast<float>(dx / 50.0);
  c.PanY += static_cast<float>(dy / 50.0);
}

// Steps by 8 percent of the current zoom, so a positive Zoom stays positive. In and out do not
// cancel: 20 goes to 18.4, then to 19.872.
void zoomStep(TViewCamera& c, bool in) {
  c.Zoom = in ? c.Zoom - 0.08f * c.Zoom : c.Zoom + 0.08f * c.Zoom;
}

bool applyViewPosition(TViewCamera& c, int index) {
  if (index < 0 || index > 3) return false;
  c.Pitch = 0;
  c.Yaw = kViews[index].yaw;
  return true;
}

// Exact comparison works because applyViewPosition stores a pitch of 0 and the table's own yaw
// values.
std::string viewPositionLabel(const TViewCamera& c) {
  if (c.Pitch != 0) return {};
  for (const NamedView& v : kViews)
    if (c.Yaw == v.yaw) return v.label;
  return {};
}

} // namespace kerovan
