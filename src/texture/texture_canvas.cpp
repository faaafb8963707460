// The canvas draws what the fixed-function pipeline would with glOrtho(0, W, 0, H) and the
// viewport (0, 0, W, H), with these rules fixed so the result is the same on every machine:
//
// - Coverage: a quad covers the pixels whose centres (px + 0.5, row + 0.5) lie in
//   [x0, x1) x [y0, y1). Half-open edges mean neighbouring quads never cover a pixel twice and a
//   quad of zero size covers nothing.
// - Texturing: the texture coordinate of a pixel is interpolated linearly at its centre; the
//   texture is sampled like GL_LINEAR (bilinear between texel centres) with clamp-to-edge, and the
//   texel modulates the current colour (a 3-channel texture has alpha 1).
// - Blending (source alpha, one minus source alpha): dst = src a + dst (1 - a), worked in floats
//   on the 0..255 scale and stored rounded to the nearest byte, clamped to 0..255.
// - Lines and points are written without blending.
// - version() moves on for every call that writes at least one pixel, whether or not the values
//   differ from what was there; calls that write nothing (a stamp of size 0 or off the canvas,
//   an image of the wrong size, an unusable picture) leave it alone.
#include "texture/texture_canvas.h"

#include <algorithm>
#include <cmath>

#include "texture/picture_sampling.h"

namespace kerovan {

namespace {

// Rounds a colour on the 0..255 scale to the nearest byte. Clamped as an integer: std::clamp on
// the float compiles to branches in the stamp's pixel loop. The colour blends never leave
// -0.5..255.5, where truncating x + 0.5 rounds correctly.
uint8_t toByte(float x) {
  const int32_t v = static_cast<int32_t>(x + 0.5f);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

uint8_t unitToByte(float x) {
  // The negated test also sends NaN to 0.
  if (!(x > 0)) return 0;
  if (x >= 1) return 255;
  return static_cast<uint8_t>(std::lround(255.0 * x));
}

// The pixels [first, end) along one axis whose centres lie in [lo, hi), clipped to [0, size).
struct Span {
  int32_t first = 0, end = 0;
  bool empty() const { return first >= end; }
};
Span coveredSpan(double lo, double hi, int32_t size) {
  // Centre p + 0.5 >= lo  <=>  p >= lo - 0.5; the smallest such integer is ceil(lo - 0.5).
  const double first = std::clamp(std::ceil(lo - 0.5), 0.0, double(size));
  const double end = std::clamp(std::ceil(hi - 0.5), 0.0, double(size));
  return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

// The two texels (as offsets along the axis, already scaled by the texel stride) and the weight of
// the second one for each pixel of a span: GL_LINEAR's u = s N - 1/2 with clamp-to-edge.
struct Tap {
  size_t lo, hi;
  float f;
};
void linearTaps(std::vector<Tap>& taps, Span span, double q0, double q1, int32_t texels,
                size_t stride) {
  taps.clear();
  const double extent = q1 - q0;
  for (int32_t p = span.first; p < span.end; ++p) {
    const LinearTap t = linearTap(p + 0.5 - q0, extent, texels);
    taps.push_back({static_cast<size_t>(t.lo) * stride, static_cast<size_t>(t.hi) * stride,
                    static_cast<float>(t.f)});
  }
}

// Index of a point's pixel along an axis: round(size * t), kept in a range where line arithmetic
// cannot overflow (far-off points only change lines that miss the canvas anyway, or how steep a
// line is that leaves it).
constexpr double kFarCoordinate = double(int64_t(1) << 24);
int64_t pixelCoordinate(int32_t size, float t) {
  return static_cast<int64_t>(
      std::clamp(std::round(double(size) * double(t)), -kFarCoordinate, kFarCoordinate));
}

// One texel after filtering between two rows, already multiplied by the tint; `a` is the opacity
// it contributes (tint alpha x texel alpha, 0..1).
struct FilteredTexel {
  float r, g, b, a;
};

// Draws `picture` over the quad [x0, x1) x [y0, y1) with texture coordinates (0, 0) at (x0, y0)
// and (1, 1) at (x1, y1), modulated by `tint`, blended. Returns whether any pixel was written.
template <int kChannels>
bool drawTexturedQuad(std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                      const TTexturePixels& picture, double x0, double y0, double x1, double y1,
                      std::array<uint8_t, 4> tint) {
  const Span cols = coveredSpan(x0, x1, width), rows = coveredSpan(y0, y1, height);
  if (cols.empty() || rows.empty()) return false;
  // The taps are shared by every pixel of a column or a row. Bilinear filtering is done in two
  // passes: per canvas row, the texels the row's columns reach are filtered between the two
  // texture rows once (a contiguous run), and each pixel then only blends two of those.
  thread_local std::vector<Tap> colTaps, rowTaps;
  thread_local std::vector<FilteredTexel> line;
  const size_t rowStride = static_cast<size_t>(picture.width) * kChannels;
  linearTaps(colTaps, cols, x0, x1, picture.width, 1);
  linearTaps(rowTaps, rows, y0, y1, picture.height, rowStride);
  // u grows with the column, so the taps are ordered and the first and last bound the run.
  const size_t lineFirst = colTaps.front().lo, lineEnd = colTaps.back().hi + 1;
  line.resize(lineEnd - lineFirst);
  for (Tap& t : colTaps) t.lo -= lineFirst, t.hi -= lineFirst;

  const float tr = tint[0] / 255.0f, tg = tint[1] / 255.0f, tb = tint[2] / 255.0f;
  const float ta = tint[3] / 255.0f;
  const uint8_t* texels = picture.pixels.data();
  for (int32_t row = rows.first; row < rows.end; ++row) {
    const Tap& ty = rowTaps[static_cast<size_t>(row - rows.first)];
    const uint8_t* lower = texels + ty.lo + lineFirst * kChannels;
    const uint8_t* upper = texels + ty.hi + lineFirst * kChannels;
    const float fy = ty.f, gy = 1 - ty.f;
    for (FilteredTexel& t : line) {
      t.r = (lower[0] * gy + upper[0] * fy) * tr;
      t.g = (lower[1] * gy + upper[1] * fy) * tg;
      t.b = (lower[2] * gy + upper[2] * fy) * tb;
      // Multiplying before dividing keeps an opaque texel under an opaque tint at exactly 1.
      if constexpr (kChannels == 4) t.a = (lower[3] * gy + upper[3] * fy) * ta / 255.0f;
      lower += kChannels, upper += kChannels;
    }
    uint8_t* dst = pixels.data() +
                   (static_cast<size_t>(row) * static_cast<size_t>(width) + size_t(cols.first)) * 3;
    for (const Tap& tx : colTaps) {
      const FilteredTexel &p = line[tx.lo], &q = line[tx.hi];
      const float fx = tx.f, gx = 1 - tx.f;
      const float opacity = kChannels == 4 ? p.a * gx + q.a * fx : ta;
      const float keep = 1 - opacity;
      dst[0] = toByte((p.r * gx + q.r * fx) * opacity + dst[0] * keep);
      dst[1] = toByte((p.g * gx + q.g * fx) * opacity + dst[1] * keep);
      dst[2] = toByte((p.b * gx + q.b * fx) * opacity + dst[2] * keep);
      dst += 3;
    }
  }
  return true;
}

bool drawPictureQuad(std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                     const TTexturePixels& picture, double x0, double y0, double x1, double y1,
                     std::array<uint8_t, 4> tint) {
  if (!usablePicture(picture)) return false;
  return picture.channels == 4
             ? drawTexturedQuad<4>(pixels, width, height, picture, x0, y0, x1, y1, tint)
             : drawTexturedQuad<3>(pixels, width, height, picture, x0, y0, x1, y1, tint);
}

} // namespace

TextureCanvas::TextureCanvas(int32_t width, int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 255) {}

void TextureCanvas::drawPicture(const TTexturePixels& picture) {
  // Drawn in white whatever the current colour is; `colour` itself is left as the caller set it.
  if (drawPictureQuad(pixels_, width_, height_, picture, 0, 0, width_, height_,
                      {255, 255, 255, 255}))
    ++version_;
}

void TextureCanvas::showImage(const std::vector<uint8_t>& rgb) {
  if (rgb.size() != pixels_.size() || pixels_.empty()) return;
  std::copy(rgb.begin(), rgb.end(), pixels_.begin());
  ++version_;
}

void TextureCanvas::stamp(const TTexturePixels& brush, int32_t x, int32_t y, int32_t size) {
  const double s = static_cast<float>(size) / 2;
  const double cx = x, cy = double(height_) - y;
  if (drawPictureQuad(pixels_, width_, height_, brush, cx - s, cy - s, cx + s, cy + s, colour))
    ++version_;
}

void TextureCanvas::clear() {
  if (pixels_.empty()) return;
  std::fill(pixels_.begin(), pixels_.end(), uint8_t(255));
  ++version_;
}

void TextureCanvas::drawUVLayout(const TGeosphera& mesh) {
  if (pixels_.empty()) return;
  bool wrote = false;
  auto put = [&](int64_t px, int64_t row) {
    uint8_t* p =
        pixels_.data() +
        (static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(px)) * 3;
    p[0] = p[1] = p[2] = 255;
    wrote = true;
  };
  // A line from a to b including both ends, one pixel per step along the longer axis, the other
  // coordinate being the line's rounded to nearest (halves upwards): what Bresenham's error
  // accumulation gives, written in closed form so that only the steps over the canvas are
  // visited. The ends are put in a fixed order first, so an edge shared by two triangles gives the
  // same pixels whichever way round each triangle runs.
  auto line = [&](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    if (std::make_pair(bx, by) < std::make_pair(ax, ay)) std::swap(ax, bx), std::swap(ay, by);
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    // Major axis m, minor axis n; along m the line always runs forwards after the swap above
    // when it is flat, and may run either way when steep.
    const int64_t m0 = steep ? ay : ax, m1 = steep ? by : bx;
    const int64_t n0 = steep ? ax : ay, n1 = steep ? bx : by;
    const int64_t mSize = steep ? height_ : width_, nSize = steep ? width_ : height_;
    const int64_t length = std::abs(m1 - m0), ms = m1 >= m0 ? 1 : -1;
    const int64_t rise = std::abs(n1 - n0), ns = n1 >= n0 ? 1 : -1;
    // Steps k in [0, length] whose major coordinate m0 + ms k lies in [0, mSize).
    int64_t kFirst = ms > 0 ? -m0 : m0 - (mSize - 1);
    int64_t kLast = ms > 0 ? mSize - 1 - m0 : m0;
    kFirst = std::max<int64_t>(kFirst, 0), kLast = std::min(kLast, length);
    for (int64_t k = kFirst; k <= kLast; ++k) {
      const int64_t offset = length == 0 ? 0 : (2 * k * rise + length) / (2 * length);
      const int64_t n = n0 + ns * offset, m = m0 + ms * k;
      if (n < 0 || n >= nSize) continue;
      steep ? put(n, m) : put(m, n);
    }
  };

  const size_t count = std::min(static_cast<size_t>(std::max(mesh.VertexCount, 0)), mesh.UV.size());
  const size_t indices =
      std::min(static_cast<size_t>(std::max(mesh.IndexCount, 0)), mesh.Faces.size());
  for (size_t t = 0; t + 2 < indices; t += 3) {
    const uint32_t* f = mesh.Faces.data() + t;
    if (f[0] >= count || f[1] >= count || f[2] >= count) continue;
    int64_t x[3], y[3];
    bool finite = true;
    for (int c = 0; c < 3; ++c) {
      const TGLUV& uv = mesh.UV[f[c]];
      finite = finite && std::isfinite(uv.u) && std::isfinite(uv.v);
      x[c] = pixelCoordinate(width_, uv.u), y[c] = pixelCoordinate(height_, uv.v);
    }
    if (!finite) continue;
    line(x[0], y[0], x[1], y[1]);
    line(x[1], y[1], x[2], y[2]);
    line(x[2], y[2], x[0], y[0]);
  }
  if (wrote) ++version_;
}

void TextureCanvas::drawVertexColours(const TGeosphera& mesh) {
  const size_t count = std::min(
      {static_cast<size_t>(std::max(mesh.VertexCount, 0)), mesh.UV.size(), mesh.Colors.size()});
  bool wrote = false;
  for (size_t i = 0; i < count; ++i) {
    const TGLUV& uv = mesh.UV[i];
    if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) continue;
    const int64_t px = pixelCoordinate(width_, uv.u), row = pixelCoordinate(height_, uv.v);
    if (px < 0 || px >= width_ || row < 0 || row >= height_) continue;
    uint8_t* p =
        pixels_.data() +
        (static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(px)) * 3;
    const TRGBA& c = mesh.Colors[i];
    p[0] = unitToByte(c.r), p[1] = unitToByte(c.g), p[2] = unitToByte(c.b);
    wrote = true;
  }
  if (wrote) ++version_;
}

} // namespace kerovan
