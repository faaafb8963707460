#include "texture/stencil.h"

#include <algorithm>
#include <cmath>

#include "scene/geometry.h"
#include "sculpt/screen_grid.h"
#include "texture/picture_sampling.h"

namespace kerovan {

namespace {

constexpr TRGBA kBackground{kStencilBackgroundByte / 255.0f, kStencilBackgroundByte / 255.0f,
                            kStencilBackgroundByte / 255.0f, 1};

// The centre of Rect, in single precision as Pivot stores it.
void rectCentre(const TProjectionStencil& s, float& cx, float& cy) {
  cx = s.Rect[0] + s.Rect[2] / 2;
  cy = s.Rect[1] + s.Rect[3] / 2;
}

// A filtered channel on the 0..255 scale to the byte the colour buffer stores.
uint8_t toByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

// The offscreen copy of one stencil: the inverse transform and the quad, worked out once and then
// asked for any number of window points.
class StencilSampler {
public:
  StencilSampler(const TProjectionStencil& s, const TTexturePixels& picture)
      : picture_(picture), x_(s.Rect[0]), y_(s.Rect[1]), w_(s.Rect[2]), h_(s.Rect[3]) {
    if (!usablePicture(picture) || !(w_ > 0) || !(h_ > 0)) return;
    const std::optional<Matrix4> inverse = invert(stencilTransform(s));
    if (!inverse) return;
    const Matrix4& m = *inverse;
    // The transform keeps z, so window z = 0 maps to the quad's plane and only the x and y rows
    // matter.
    const double rows[6] = {m[0], m[4], m[12], m[1], m[5], m[13]};
    for (const double r : rows)
      if (!std::isfinite(r)) return;
    std::copy(std::begin(rows), std::end(rows), inverse_);
    drawn_ = std::isfinite(x_ + w_) && std::isfinite(y_ + h_);
  }

  TRGBA at(double px, double py) const {
    if (!drawn_) return kBackground;
    const double qx = inverse_[0] * px + inverse_[1] * py + inverse_[2];
    const double qy = inverse_[3] * px + inverse_[4] * py + inverse_[5];
    // Half-open, as the canvas covers pixels: a point on the far edges is outside. NaN fails too.
    if (!(qx >= x_ && qx < x_ + w_ && qy >= y_ && qy < y_ + h_)) return kBackground;
    const LinearTap tx = linearTap(qx - x_, w_, picture_.width);
    const LinearTap ty = linearTap(qy - y_, h_, picture_.height);
    // Filtered between the two texture rows first, then between the two columns, in single
    // precision: the canvas's order, so both draw a picture alike.
    const float fx = static_cast<float>(tx.f), gx = 1 - fx;
    const float fy = static_cast<float>(ty.f), gy = 1 - fy;
    const uint8_t* lowLeft = picture_.at(tx.lo, ty.lo);
    const uint8_t* highLeft = picture_.at(tx.lo, ty.hi);
    const uint8_t* lowRight = picture_.at(tx.hi, ty.lo);
    const uint8_t* highRight = picture_.at(tx.hi, ty.hi);
    float channel[3];
    for (int c = 0; c < 3; ++c) {
      const float left = lowLeft[c] * gy + highLeft[c] * fy;
      const float right = lowRight[c] * gy + highRight[c] * fy;
      channel[c] = toByte(left * gx + right * fx) / 255.0f;
    }
    return {channel[0], channel[1], channel[2], 1};
  }

private:
  const TTexturePixels& picture_;
  double x_, y_, w_, h_;
  double inverse_[6] = {};
  bool drawn_ = false;
};

// One half of the step, measured from `centre`. `limit` is the number of vertices every array the
// step reads or writes has.
void projectHalf(TGeosphera& mesh, size_t limit, const TGLCoord centre,
                 const std::vector<int32_t>& footprint, float radius, const StencilSampler& sampler,
                 const FrameMatrices& frame, std::vector<int32_t>& touched) {
  const TGLCoord* vertices = mesh.Vertices.data();
  const uint8_t* states = mesh.VertexState.data();
  TRGBA* colours = mesh.Colors.data();
  for (const int32_t v : footprint) {
    if (v < 0 || static_cast<size_t>(v) >= limit) continue;
    const size_t i = static_cast<size_t>(v);
    if (states[i] > kVertexTouched) continue; // frozen, and any state a later tool may add
    if (!(distance(vertices[i], centre) <= radius)) continue;
    const ScreenPoint p = ProjectToScreen(vertices[i], frame);
    // Worked in 64 bits: roundPixel saturates far-off points to the int32 range.
    const int64_t col = roundPixel(p.sx);
    const int64_t row = int64_t(frame.height) - 1 - roundPixel(p.sy);
    colours[i] = sampler.at(double(col) + 0.5, double(row) + 0.5);
    touched.push_back(v);
  }
}

} // namespace

void updatePivot(TProjectionStencil& s) {
  rectCentre(s, s.Pivot[0], s.Pivot[1]);
}

Matrix4 stencilTransform(const TProjectionStencil& s) {
  float cx, cy;
  rectCentre(s, cx, cy);
  Matrix4 scale = identityMatrix();
  scale[0] = s.ScaleFactor[0], scale[5] = s.ScaleFactor[1];
  Matrix4 m = translationMatrix(s.Translation[0], s.Translation[1], 0);
  m = multiply(m, translationMatrix(cx, cy, 0));
  m = multiply(m, rotationMatrix(s.Angle, 0, 0, 1));
  m = multiply(m, scale);
  return multiply(m, translationMatrix(-double(cx), -double(cy), 0));
}

void fitStencilPicture(TProjectionStencil& s, int32_t pw, int32_t ph) {
  if (pw <= 0 || ph <= 0) return;
  const double b = std::min(double(s.Rect[2]) / pw, double(s.Rect[3]) / ph);
  s.Rect[2] = static_cast<float>(pw * b);
  s.Rect[3] = static_cast<float>(ph * b);
  updatePivot(s);
}

TRGBA stencilColourAt(const TProjectionStencil& s, const TTexturePixels& picture, double px,
                      double py) {
  return StencilSampler(s, picture).at(px, py);
}

void ProjectStencilStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, int32_t centre,
                        int32_t mirrorCentre, bool symmetry, float radius,
                        const TProjectionStencil& s, const TTexturePixels& picture,
                        const FrameMatrices& frame, std::vector<int32_t>& touched) {
  const size_t count = static_cast<size_t>(std::max(mesh.VertexCount, 0));
  const size_t limit =
      std::min({count, mesh.Vertices.size(), mesh.Colors.size(), mesh.VertexState.size()});
  const size_t centres = std::min(count, mesh.RestVertices.size());
  auto validCentre = [&](int32_t c) { return c >= 0 && static_cast<size_t>(c) < centres; };
  const StencilSampler sampler(s, picture);
  // Copies of the centres keep the inner loop free of a load that could alias the colours.
  if (validCentre(centre))
    projectHalf(mesh, limit, mesh.RestVertices[static_cast<size_t>(centre)], footprint, radius,
                sampler, frame, touched);
  if (symmetry && mirrorCentre != -1 && validCentre(mirrorCentre))
    projectHalf(mesh, limit, mesh.RestVertices[static_cast<size_t>(mirrorCentre)], footprint,
                radius, sampler, frame, touched);
}

} // namespace kerovan
