/*
 * Draws soft-edged lines, discs and stroke-font text on a canvas of float colours, supplies
 * repeatable noise, and renders a shaded still of a mesh in software. Text is broken into lines;
 * lines and discs turn the distance from a pixel's centre into a coverage and hand it to blend,
 * which does the clipping. Each noise function builds on the one before it, down to an integer
 * hash. The mesh renderer works apart from the canvas, with its own depth and colour buffers at
 * three times the output size.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kerovan::assets {

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

// Ignores pixels off the canvas, so drawing code may pass any position, and limits the coverage to
// 1 so that mix never runs past c.
void Canvas::blend(int x, int y, Rgb c, float coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
  Rgb& p = at(x, y);
  p = mix(p, c, std::min(coverage, 1.0f));
}

namespace {

float segmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  // A segment of zero length counts as its start point. Clamping t gives lines round ends: for (0,
  // 0) to (4, 0) and the point (6, 0), t drops from 1.5 to 1 and the distance is 2.
  float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

} // namespace

void Canvas::line(float x0, float y0, float x1, float y1, float w, Rgb c) {
  // Half the width plus a margin of 1, enough to take in the half pixel of soft edge that lies
  // outside the line.
  const float r = w / 2 + 1;
  const int xa = static_cast<int>(std::floor(std::min(x0, x1) - r));
  const int xb = static_cast<int>(std::ceil(std::max(x0, x1) + r));
  const int ya = static_cast<int>(std::floor(std::min(y0, y1) - r));
  const int yb = static_cast<int>(std::ceil(std::max(y0, y1) + r));
  for (int y = std::max(ya, 0); y <= std::min(yb, height_ - 1); ++y)
    for (int x = std::max(xa, 0); x <= std::min(xb, width_ - 1); ++x) {
      const float d = segmentDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1);
      // Coverage falls from 1 to 0 across one pixel centred on the edge: with w = 2 it is 1 up to
      // d = 0.5, 0.5 at d = 1 and 0 from d = 1.5.
      blend(x, y, c, std::clamp(w / 2 - d + 0.5f, 0.0f, 1.0f));
    }
}

void Canvas::disc(float cx, float cy, float radius, Rgb c) {
  for (int y = std::max(0, int(cy - radius - 1)); y <= std::min(height_ - 1, int(cy + radius + 1));
       ++y)
    for (int x = std::max(0, int(cx - radius - 1)); x <= std::min(width_ - 1, int(cx + radius + 1));
         ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      blend(x, y, c, std::clamp(radius - d + 0.5f, 0.0f, 1.0f));
    }
}

namespace {

// Stroke font: each glyph is a list of polylines on a grid 4 units wide, capitals 6 units tall,
// small letters 4; points as (x, y) with y up from the baseline, polylines split by -1.
struct Glyph {
  char c;
  float width;
  std::vector<float> strokes;
};

// The table is built on the first call and never changes afterwards, so the pointers findGlyph
// returns stay valid. It holds only some characters; of the small letters just a, e, n, o, r and
// v.
const std::vector<Glyph>& glyphs() {
  static const std::vector<Glyph> table = {
      {'A', 4, {0, 0, 2, 6, 4, 0, -1, 0.7f, 2, 3.3f, 2}},
      {'B', 4, {0, 0, 0, 6, 3, 6, 4, 5, 4, 4, 3, 3, 0, 3, -1, 3, 3, 4, 2, 4, 1, 3, 0, 0, 0}},
      {'C', 4, {4, 5, 3, 6, 1, 6, 0, 5, 0, 1, 1, 0, 3, 0, 4, 1}},
      {'D', 4, {0, 0, 0, 6, 2.5f, 6, 4, 4.5f, 4, 1.5f, 2.5f, 0, 0, 0}},
      {'E', 4, {4, 6, 0, 6, 0, 0, 4, 0, -1, 0, 3, 3, 3}},
      {'F', 4, {4, 6, 0, 6, 0, 0, -1, 0, 3, 3, 3}},
      {'G', 4, {4, 5, 3, 6, 1, 6, 0, 5, 0, 1, 1, 0, 3, 0, 4, 1, 4, 3, 2.5f, 3}},
      {'H', 4, {0, 0, 0, 6, -1, 4, 0, 4, 6, -1, 0, 3, 4, 3}},
      {'I', 2, {0, 6, 2, 6, -1, 1, 6, 1, 0, -1, 0, 0, 2, 0}},
      {'J', 4, {4, 6, 4, 1, 3, 0, 1, 0, 0, 1}},
      {'K', 4, {0, 0, 0, 6, -1, 4, 6, 0, 2, -1, 1.3f, 3.3f, 4, 0}},
      {'L', 4, {0, 6, 0, 0, 4, 0}},
      {'M', 4.5f, {0, 0, 0, 6, 2.25f, 3, 4.5f, 6, 4.5f, 0}},
      {'N', 4, {0, 0, 0, 6, 4, 0, 4, 6}},
      {'O', 4, {1, 0, 0, 1, 0, 5, 1, 6, 3, 6, 4, 5, 4, 1, 3, 0, 1, 0}},
      {'P', 4, {0, 0, 0, 6, 3, 6, 4, 5, 4, 4, 3, 3, 0, 3}},
      {'R', 4, {0, 0, 0, 6, 3, 6, 4, 5, 4, 4, 3, 3, 0, 3, -1, 2, 3, 4, 0}},
      {'S', 4, {4, 5, 3, 6, 1, 6, 0, 5, 0, 4, 1, 3, 3, 3, 4, 2, 4, 1, 3, 0, 1, 0, 0, 1}},
      {'T', 4, {0, 6, 4, 6, -1, 2, 6, 2, 0}},
      {'U', 4, {0, 6, 0, 1, 1, 0, 3, 0, 4, 1, 4, 6}},
      {'V', 4, {0, 6, 2, 0, 4, 6}},
      {'W', 5, {0, 6, 1.2f, 0, 2.5f, 4, 3.8f, 0, 5, 6}},
      {'X', 4, {0, 0, 4, 6, -1, 0, 6, 4, 0}},
      {'Y', 4, {0, 6, 2, 3, 4, 6, -1, 2, 3, 2, 0}},
      {'Z', 4, {0, 6, 4, 6, 0, 0, 4, 0}},
      {'0', 4, {1, 0, 0, 1, 0, 5, 1, 6, 3, 6, 4, 5, 4, 1, 3, 0, 1, 0}},
      {'1', 3, {0.5f, 5, 1.5f, 6, 1.5f, 0, -1, 0.5f, 0, 2.5f, 0}},
      {'2', 4, {0, 5, 1, 6, 3, 6, 4, 5, 4, 4, 0, 0, 4, 0}},
      {'3', 4, {0,  5, 1, 6, 3, 6, 4, 5, 4, 4, 3, 3, 1.5f, 3,
                -1, 3, 3, 4, 2, 4, 1, 3, 0, 1, 0, 0, 1}},
      {'4', 4, {3, 0, 3, 6, 0, 2, 4, 2}},
      {'5', 4, {4, 6, 0, 6, 0, 3.5f, 3, 3.5f, 4, 2.5f, 4, 1, 3, 0, 0, 0}},
      {'6', 4, {4, 5, 3, 6, 1, 6, 0, 5, 0, 1, 1, 0, 3, 0, 4, 1, 4, 2, 3, 3, 0, 3}},
      {'7', 4, {0, 6, 4, 6, 1.5f, 0}},
      {'8', 4, {1, 3, 0, 4, 0, 5, 1, 6, 3, 6, 4, 5, 4, 4, 3, 3,
                1, 3, 0, 2, 0, 1, 1, 0, 3, 0, 4, 1, 4, 2, 3, 3}},
      {'9', 4, {4, 3, 1, 3, 0, 4, 0, 5, 1, 6, 3, 6, 4, 5, 4, 1, 3, 0, 1, 0}},
      {'.', 1, {0.5f, 0, 0.5f, 0.05f}},
      {'-', 3, {0.5f, 3, 2.5f, 3}},
      {'a', 3.6f, {3.6f, 4, 3.6f, 0, -1, 3.6f, 3,    2.6f, 4,    1, 4,
                   0,    3, 0,    1, 1,  0,    2.6f, 0,    3.6f, 1}},
      {'e', 3.6f, {0, 2, 3.6f, 2, 3.6f, 3, 2.6f, 4, 1, 4, 0, 3, 0, 1, 1, 0, 3, 0}},
      {'n', 3.6f, {0, 0, 0, 4, -1, 0, 3, 1, 4, 2.6f, 4, 3.6f, 3, 3.6f, 0}},
      {'o', 3.6f, {1, 0, 0, 1, 0, 3, 1, 4, 2.6f, 4, 3.6f, 3, 3.6f, 1, 2.6f, 0, 1, 0}},
      {'r', 3, {0, 0, 0, 4, -1, 0, 2.6f, 1.4f, 4, 3, 4}},
      {'v', 3.6f, {0, 4, 1.8f, 0, 3.6f, 4}},
  };
  return table;
}

// Case matters, and a character without a glyph gives null, which textWidth and text both treat as
// a space. New wording therefore needs its letters in the table.
const Glyph* findGlyph(char c) {
  for (const Glyph& g : glyphs())
    if (g.c == c) return &g;
  return nullptr;
}

constexpr float kLetterGap = 1.8f;
constexpr float kSpace = 3.5f;

} // namespace

float Canvas::textWidth(std::string_view s, float height) {
  float w = 0;
  for (char c : s) {
    const Glyph* g = findGlyph(c);
    w += (g ? g->width : kSpace) + kLetterGap;
  }
  // Takes off the gap after the last character, so s must not be empty. For "KE" at height 6 this
  // gives 9.8, while text returns 11.6 because its advance keeps that gap.
  return (w - kLetterGap) * height / 6;
}

float Canvas::text(std::string_view s, float x, float baselineY, float height, float strokeWidth,
                   Rgb colour) {
  const float unit = height / 6;
  float pen = x;
  for (char c : s) {
    const Glyph* g = findGlyph(c);
    if (!g) {
      pen += (kSpace + kLetterGap) * unit;
      continue;
    }
    const std::vector<float>& p = g->strokes;
    // Each step joins the point at i to the next one, two floats on. If a separator follows
    // instead, the point ends its polyline and i skips 3 floats. For 'T' (0, 6, 4, 6, -1, 2, 6, 2,
    // 0) i goes 0, 2, 5, 7, drawing the bar at 0 and the stem at 5.
    for (size_t i = 0; i + 3 < p.size();) {
      if (p[i] == -1) {
        ++i;
        continue;
      }
      if (p[i + 2] == -1) {
        i += 3;
        continue;
      }
      line(pen + p[i] * unit, baselineY - p[i + 1] * unit, pen + p[i + 2] * unit,
           baselineY - p[i + 3] * unit, strokeWidth, colour);
      i += 2;
    }
    pen += (g->width + kLetterGap) * unit;
  }
  return pen - x;
}

Picture Canvas::picture(int channels) const {
  // The 255 fill leaves a fourth channel opaque, as only the first three are written below;
  // channels must be at least 3.
  Picture p(width_, height_, channels, 255);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const Rgb& c = at(x, y);
      uint8_t* px = p.at(x, y);
      px[0] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255));
      px[1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255));
      px[2] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255));
    }
  return p;
}

float hash01(uint32_t a, uint32_t b, uint32_t seed) {
  uint32_t h = a * 0x8DA6B343u ^ b * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and strictly
  // below 1. With all 32 bits, rounding could give 1.
  return static_cast<float>(h >> 8) / float(1 << 24);
}

float valueNoise(float x, float y, uint32_t seed) {
  const float fx = std::floor(x), fy = std::floor(y);
  // Going through int32_t makes negative cells wrap in a defined way, where a direct cast to
  // unsigned would not be. Cell -1 becomes the largest value, and ix + 1 wraps to 0, so the noise
  // stays continuous across zero.
  const auto ix = static_cast<uint32_t>(static_cast<int32_t>(fx));
  const auto iy = static_cast<uint32_t>(static_cast<int32_t>(fy));
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
  const float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Adds octaves of halving strength and roughly doubling frequency, each with its own seed.
// Dividing by the total (0.875 for three octaves) brings the sum back to 0..1. At least one octave
// is needed, or the division is 0 / 0.
float fractalNoise(float x, float y, uint32_t seed, int octaves) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * valueNoise(x, y, seed + static_cast<uint32_t>(o) * 101u);
    total += amplitude;
    x *= 2.03f;
    y *= 2.03f;
    amplitude *= 0.5f;
  }
  return sum / total;
}

namespace {

struct V3 {
  double x, y, z;
};
V3 sub(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Returns a zero vector as it is, so a vertex that belongs to no face gets a zero normal and not
// NaN.
V3 unit(V3 a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : a;
}
V3 of(const TGLCoord& p) {
  return {p.x, p.y, p.z};
}

} // namespace

// Projects the mesh in parallel, fits it to the picture, fills triangles against a depth buffer
// and averages 3 x 3 samples per pixel. Face indices must be valid, and the mesh needs some extent
// across the view for the scale to be finite.
Picture renderPreview(const Mesh& mesh, int width, int height, float yawDegrees,
                      float pitchDegrees) {
  constexpr int ss = 3; // supersampling per axis
  const int W = width * ss, H = height * ss;
  const double yaw = yawDegrees * std::numbers::pi / 180,
               pitch = pitchDegrees * std::numbers::pi / 180;
  // The front view looks along +x with z to the right; yaw turns the viewer about y.
  const V3 forward =
      unit({std::cos(pitch) * std::cos(yaw), -std::sin(pitch), std::cos(pitch) * std::sin(yaw)});
  // The product vanishes when forward lies along the y axis, so the pitch has to stay short of 90
  // degrees either way.
  const V3 right = unit(cross(forward, {0, 1, 0}));
  const V3 up = cross(right, forward);

  const size_t n = mesh.vertices.size();
  std::vector<V3> normal(n, V3{0, 0, 0});
  for (size_t t = 0; t + 2 < mesh.faces.size(); t += 3) {
    const V3 a = of(mesh.vertices[mesh.faces[t]]), b = of(mesh.vertices[mesh.faces[t + 1]]),
             c = of(mesh.vertices[mesh.faces[t + 2]]);
    // Left at its full length, twice the triangle's area, so large faces weigh more in the vertex
    // normals they share.
    const V3 fn = cross(sub(b, a), sub(c, a));
    for (int k = 0; k < 3; ++k) {
      V3& m = normal[mesh.faces[t + k]];
      m = {m.x + fn.x, m.y + fn.y, m.z + fn.z};
    }
  }
  std::vector<V3> screen(n);
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  for (size_t v = 0; v < n; ++v) {
    normal[v] = unit(normal[v]);
    const V3 p = of(mesh.vertices[v]);
    screen[v] = {dot(p, right), dot(p, up), dot(p, forward)};
    minX = std::min(minX, screen[v].x);
    maxX = std::max(maxX, screen[v].x);
    minY = std::min(minY, screen[v].y);
    maxY = std::max(maxY, screen[v].y);
  }
  // The tighter axis decides, which keeps the proportions and leaves 8 % free at both of its ends.
  // With W = 300 and a width of 2 that is 126 samples per unit.
  const double scale = 0.84 * std::min(W / (maxX - minX), H / (maxY - minY));
  const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  for (V3& s : screen) s = {W / 2.0 + (s.x - cx) * scale, H / 2.0 - (s.y - cy) * scale, s.z};

  std::vector<float> depth(static_cast<size_t>(W) * H, std::numeric_limits<float>::infinity());
  std::vector<Rgb> colour(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y) {
    // placeHero drops pixels whose brightest channel is below 0.21, so this gradient has to stay
    // darker than that.
    const float t = float(y) / float(H);
    const Rgb top{0.19f, 0.19f, 0.20f}, bottom{0.12f, 0.12f, 0.125f};
    for (int x = 0; x < W; ++x) colour[static_cast<size_t>(y) * W + x] = mix(top, bottom, t);
  }
  // Lights in view terms: key from the upper left, fill from the right, a soft rim from behind.
  const V3 key = unit({-0.55 * right.x + 0.6 * up.x - 0.6 * forward.x,
                       -0.55 * right.y + 0.6 * up.y - 0.6 * forward.y,
                       -0.55 * right.z + 0.6 * up.z - 0.6 * forward.z});
  const V3 fill = unit({0.8 * right.x - 0.2 * up.x - 0.5 * forward.x,
                        0.8 * right.y - 0.2 * up.y - 0.5 * forward.y,
                        0.8 * right.z - 0.2 * up.z - 0.5 * forward.z});
  for (size_t t = 0; t + 2 < mesh.faces.size(); t += 3) {
    const uint32_t ia = mesh.faces[t], ib = mesh.faces[t + 1], ic = mesh.faces[t + 2];
    const V3 &a = screen[ia], &b = screen[ib], &c = screen[ic];
    // Counter-clockwise seen from outside is clockwise on a y-down screen: skip the back faces.
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // Triangles seen edge-on have zero area and are skipped too, so the divisions by area below
    // never meet zero.
    if (area >= 0) continue;
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(W - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(H - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        // The weights of a, b and c at the sample centre. For a = (0, 0), b = (0, 4), c = (4, 0)
        // area is -16, and the point (1.5, 1.5) gets 0.25, 0.375 and 0.375. Inside, numerator and
        // area are both negative, so the weights come out positive.
        const double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
        const double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
        const double w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const float z = static_cast<float>(w0 * a.z + w1 * b.z + w2 * c.z);
        const size_t at = static_cast<size_t>(y) * W + x;
        // Smaller z is nearer the viewer. On a tie the earlier triangle stays, which settles
        // samples on a shared edge.
        if (z >= depth[at]) continue;
        depth[at] = z;
        const V3 nn = unit({w0 * normal[ia].x + w1 * normal[ib].x + w2 * normal[ic].x,
                            w0 * normal[ia].y + w1 * normal[ib].y + w2 * normal[ic].y,
                            w0 * normal[ia].z + w1 * normal[ib].z + w2 * normal[ic].z});
        const double facing = -dot(nn, forward);
        const double rim = std::pow(1 - std::clamp(facing, 0.0, 1.0), 3);
        const double light = 0.16 + 0.72 * std::max(0.0, dot(nn, key)) +
                             0.22 * std::max(0.0, dot(nn, fill)) + 0.28 * rim;
        // The terms can add up to more than 1, hence the limit. The blue channel may still reach
        // 1.02 and is clamped when the bytes are written.
        const float g = static_cast<float>(std::min(1.0, 0.8 * light));
        colour[at] = {g, g, g * 1.02f};
      }
  }
  Picture out(width, height, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Averaging the 3 x 3 block smooths the outlines, since each sample was either inside a
      // triangle or not.
      float r = 0, g = 0, b = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          const Rgb& c = colour[static_cast<size_t>(y * ss + sy) * W + x * ss + sx];
          r += c.r;
          g += c.g;
          b += c.b;
        }
      uint8_t* px = out.at(x, y);
      px[0] = static_cast<uint8_t>(std::lround(std::clamp(r / (ss * ss), 0.0f, 1.0f) * 255));
      px[1] = static_cast<uint8_t>(std::lround(std::clamp(g / (ss * ss), 0.0f, 1.0f) * 255));
      px[2] = static_cast<uint8_t>(std::lround(std::clamp(b / (ss * ss), 0.0f, 1.0f) * 255));
    }
  return out;
}

} // namespace kerovan::assets
