/*
 * Computes pictures and an RTF text in code, without reading files. Brush and stamp shapes are
 * functions over the square -1..1; `sample` averages them into one float a pixel, and `brush` or
 * `grey` turns those floats into bytes. The environment faces and the mirroring matcaps both look
 * up one function of direction, `studio`, so a change there alters both. The artwork is painted on
 * a Canvas in layers, later calls covering earlier ones, so the backdrop comes first, then the
 * figure, then text and lines. Nothing is kept between calls, and the random-looking shapes use
 * fixed seeds, so equal arguments give equal pictures.
 */
#include "pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "raster.h"

namespace kerovan::assets {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Rises from 0 at a to 1 at b with a flat slope at both ends. a and b must differ, since their
// difference is the divisor. The clamp holds the result at 0 or 1 outside the range.
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Samples `shape(u, v)` (u, v in -1..1, y down, result 0..1) with 4 x 4 supersampling.
template <typename F> std::vector<float> sample(int size, F shape) {
  // Row by row from the top, the layout that `brush` and `grey` index; the cast makes the product
  // a size_t, not an int.
  std::vector<float> out(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float sum = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel, so u stays strictly inside
          // -1..1. With size 128, x = 0 and sx = 0 it is 2 * 0.125 / 128 - 1, about -0.998.
          const float u = 2 * (x + (sx + 0.5f) / 4) / size - 1;
          const float v = 2 * (y + (sy + 0.5f) / 4) / size - 1;
          // Clamped before averaging, so that a sample above 1 cannot hide the darker ones on an
          // edge and the mean stays in 0..1, as the conversion to bytes needs.
          sum += std::clamp(shape(u, v), 0.0f, 1.0f);
        }
      out[static_cast<size_t>(y) * size + x] = sum / 16;
    }
  return out;
}

// The shapes shared by the brushes and the stamps (0 outside, 1 full strength).
float roundShape(float u, float v) {
  return 1 - smoothstep(0.86f, 0.9f, std::hypot(u, v));
}
float softShape(float u, float v) {
  // Held at 1 because the squared cosine would rise again beyond it and brighten the corners of
  // the square.
  const float r = std::min(std::hypot(u, v), 1.0f);
  // Squared cosine: 1 in the centre, 0.5 at r = 0.5 and 0 at the rim, level at both ends.
  return std::pow(std::cos(r * kPi / 2), 2.0f);
}
float diffuseShape(float u, float v) {
  // The offset of 40 keeps the noise coordinates positive, between 31 and 49 over the square.
  const float grain = fractalNoise(u * 9 + 40, v * 9 + 40, 17, 3);
  // The speck is constant over cells 1/64 wide: one pixel of a 128 picture, two by two pixels of a
  // 256 one. u + 1 must not be negative, as the cast is to an unsigned type; the positions
  // `sample` passes satisfy this.
  const float speck =
      hash01(static_cast<uint32_t>((u + 1) * 64), static_cast<uint32_t>((v + 1) * 64), 5);
  // Smooth grain and hard specks are mixed 60 to 40, then the contrast is raised: a mixture of
  // 0.35 or less vanishes, 0.55 gives half and 0.75 or more gives full strength under the soft
  // falloff.
  return softShape(u, v) * smoothstep(0.35f, 0.75f, 0.6f * grain + 0.4f * speck);
}
float disformShape(float u, float v) {
  const float a = std::atan2(v, u);
  // The outline's radius as a function of the angle. The waves have whole multiples of the angle
  // and the noise is read along a circle, so the outline closes without a step where atan2 jumps
  // from pi to -pi. With noise in 0..1 the radius stays within 0.37..0.87, clear of the picture's
  // border.
  const float edge = 0.62f + 0.12f * std::sin(3 * a + 0.5f) + 0.08f * std::sin(5 * a + 2) +
                     0.1f * (fractalNoise(std::cos(a) * 2 + 5, std::sin(a) * 2 + 5, 23, 3) - 0.5f);
  const float r = std::hypot(u, v);
  // Fades over the last 0.2 before the outline; the second factor makes a slight dome, from 1 in
  // the centre down to 0.75.
  return (1 - smoothstep(edge - 0.2f, edge, r)) * (0.75f + 0.25f * softShape(u, v));
}
float stonesShape(float u, float v) {
  float best = 0;
  for (uint32_t i = 0; i < 14; ++i) {
    // The second argument of the hash picks an independent value for the same stone: 1 for angle,
    // 2 for distance, 3 for size. The square root spreads the centres evenly by area; without it
    // they would crowd the middle.
    const float a = hash01(i, 1, 77) * 2 * kPi, d = 0.75f * std::sqrt(hash01(i, 2, 77));
    const float cx = d * std::cos(a), cy = d * std::sin(a);
    const float r = 0.1f + 0.14f * hash01(i, 3, 77);
    // Distance in units of the stone's radius, with u shrunk so that each stone is 1.2 times as
    // wide as it is high.
    const float dist = std::hypot((u - cx) / 1.2f, v - cy) / r;
    // The height of a half sphere, 0 beyond its edge. Taking the maximum lets the higher stone
    // cover the lower where two overlap, and the result cannot pass 1.
    best = std::max(best, std::sqrt(std::max(0.0f, 1 - dist * dist)));
  }
  // A stone may reach 0.75 + 1.2 * 0.24 = 1.038 from the centre, so this fade trims the outermost
  // ones to a round border.
  return best * (1 - smoothstep(0.85f, 0.95f, std::hypot(u, v)));
}
// Soft stripes, brightest at s = 0. `angle` is the direction across the stripes: 0 gives vertical
// ones, pi / 2 horizontal ones. `period` is in units of the -1..1 square, so 0.5 gives four
// stripes over its width of 2.
float linesShape(float u, float v, float period, float angle) {
  const float s = u * std::cos(angle) + v * std::sin(angle);
  return 0.5f + 0.5f * std::cos(2 * kPi * s / period);
}
// A ring, not a filled disc: empty inside 0.45, full from 0.52 to 0.8 and empty again from 0.87.
float discShape(float u, float v) {
  const float r = std::hypot(u, v);
  return smoothstep(0.45f, 0.52f, r) * (1 - smoothstep(0.8f, 0.87f, r));
}
float starShape(float u, float v) {
  // Five points, the first straight up.
  const float a = std::atan2(u, -v);
  const float sector = 2 * kPi / 5;
  // Folds the angle into the sector around the nearest tip, -36 to 36 degrees. The added full turn
  // is five whole sectors, so it changes nothing but the sign: fmod of a negative value would stay
  // negative. For 100 degrees, 496 modulo 72 is 64, less 36 gives 28, the distance from the tip at
  // 72.
  float local = std::fmod(a + 2 * kPi + sector / 2, sector) - sector / 2;
  // Each point is symmetric about its tip, so one straight edge serves for both sides.
  local = std::fabs(local);
  const float outer = 0.9f, inner = 0.38f;
  // Distance along the ray to the star's edge: a straight line from the tip to the inner corner.
  const float tipX = outer, tipY = 0;
  const float inX = inner * std::cos(sector / 2), inY = inner * std::sin(sector / 2);
  const float dx = std::cos(local), dy = std::sin(local);
  const float ex = inX - tipX, ey = inY - tipY;
  // Where the ray (dx, dy) meets the line from tip to inner corner, by cross products. At local =
  // 0 it gives the outer radius 0.9, at 36 degrees the inner 0.38. The divisor stays positive over
  // that range.
  const float t = (tipX * ey - tipY * ex) / (dx * ey - dy * ex);
  return 1 - smoothstep(t - 0.03f, t + 0.01f, std::hypot(u, v));
}
// Squares are counted from the top-left corner, which is white. With 4 squares a 256 picture has
// fields of 64 pixels.
float chessShape(float u, float v, int squares) {
  const int x = static_cast<int>(std::floor((u + 1) / 2 * squares));
  const int y = static_cast<int>(std::floor((v + 1) / 2 * squares));
  return ((x + y) & 1) ? 0.0f : 1.0f;
}
float smallBallsShape(float u, float v) {
  const float cell = 2.0f / 8;
  // Position within the cell, -0.5..0.5 around its middle. u + 1 is not negative, so fmod needs no
  // correction here.
  const float cu = std::fmod(u + 1, cell) / cell - 0.5f, cv = std::fmod(v + 1, cell) / cell - 0.5f;
  // The balls' radius is 0.38 of a cell, less than half, which leaves black gaps between
  // neighbours. In a 256 picture a cell is 32 pixels and the radius about 12.
  const float d = std::hypot(cu, cv) / 0.38f;
  return std::sqrt(std::max(0.0f, 1 - d * d));
}

// Starts with every byte at 255 and replaces only the fourth channel, so the colour stays white
// even where the alpha is 0. `alpha` must hold size * size values in 0..1.
Picture brush(int size, const std::vector<float>& alpha) {
  Picture p(size, size, 4, 255);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      p.at(x, y)[3] =
          static_cast<uint8_t>(std::lround(alpha[static_cast<size_t>(y) * size + x] * 255));
  return p;
}

// Writes the same byte to all three channels; `value` has the same layout and range as the input
// of `brush`.
Picture grey(int size, const std::vector<float>& value) {
  Picture p(size, size, 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const auto g =
          static_cast<uint8_t>(std::lround(value[static_cast<size_t>(y) * size + x] * 255));
      uint8_t* px = p.at(x, y);
      px[0] = px[1] = px[2] = g;
    }
  return p;
}

} // namespace

// The stripes are multiplied by the round shape because `linesShape` alone fills the whole square,
// corners included.
std::vector<NamedPicture> brushImages() {
  constexpr int n = 128;
  return {
      {"round.tga", brush(n, sample(n, roundShape))},
      {"soft.tga", brush(n, sample(n, softShape))},
      {"diffuse.tga", brush(n, sample(n, diffuseShape))},
      {"disform.tga", brush(n, sample(n, disformShape))},
      {"stones.tga", brush(n, sample(n, stonesShape))},
      {"lines.tga",
       brush(n, sample(n, [](float u,
                             float v) { return linesShape(u, v, 0.3f, 0) * roundShape(u, v); }))},
      {"disc.tga", brush(n, sample(n, discShape))},
      {"star.tga", brush(n, sample(n, starShape))},
  };
}

// The power of 0.7 in the first stamp widens the soft shape, lifting 0.5 to about 0.62. The
// exponential in the second does not end at the rim: at the middle of a side it is still about
// 0.011. Striped and chequered stamps fill the whole square, unlike the striped brush.
std::vector<NamedPicture> stampImages() {
  constexpr int n = 256;
  const float diagonal = kPi / 4;
  return {
      {"defaultx.bmp",
       grey(n, sample(n, [](float u, float v) { return std::pow(softShape(u, v), 0.7f); }))},
      {"softx.bmp",
       grey(n, sample(n, [](float u, float v) { return std::exp(-4.5f * (u * u + v * v)); }))},
      {"disformx.bmp", grey(n, sample(n, disformShape))},
      {"diffuse.bmp", grey(n, sample(n, diffuseShape))},
      {"lines1x.bmp",
       grey(n, sample(n, [](float u, float v) { return linesShape(u, v, 0.5f, kPi / 2); }))},
      {"stonesx.bmp", grey(n, sample(n, stonesShape))},
      {"star.bmp", grey(n, sample(n, starShape))},
      {"disc1x.bmp", grey(n, sample(n, discShape))},
      {"xadrezx.bmp", grey(n, sample(n, [](float u, float v) { return chessShape(u, v, 4); }))},
      {"smallballsx.bmp", grey(n, sample(n, smallBallsShape))},
      {"lines2x.bmp",
       grey(n, sample(n, [&](float u, float v) { return linesShape(u, v, 0.4f, diagonal); }))},
      {"lineslittlex.bmp", grey(n, sample(n,
                                          [](float u, float v) {
                                            // Cuts the soft stripes down to narrower ones with
                                            // steeper sides. A period of 0.125 is 16 pixels here,
                                            // of which about 6 are brighter than half.
                                            return smoothstep(0.55f, 0.8f,
                                                              linesShape(u, v, 0.125f, kPi / 2));
                                          }))},
      {"xadrez.bmp", grey(n, sample(n, [](float u, float v) { return chessShape(u, v, 8); }))},
  };
}

Picture defaultTexture() {
  return Picture(512, 512, 3, 255);
}

namespace {

// The studio: a soft grey-blue sky over a darker floor, a large bright softbox up front-left and
// a smaller one behind on the right. Direction d need not be unit length.
Rgb studio(double dx, double dy, double dz) {
  // The direction must not be zero, as its length is a divisor. The height and the softbox angles
  // below rely on the unit length.
  const double l = std::sqrt(dx * dx + dy * dy + dz * dz);
  dx /= l, dy /= l, dz /= l;
  // The sine of the elevation: 1 straight up, 0 at the horizon, -1 straight down. Sky and floor
  // start from different colours at 0, so the horizon is a visible edge.
  const float h = static_cast<float>(dy);
  Rgb c;
  if (h >= 0)
    c = mix(Rgb{0.62f, 0.64f, 0.66f}, Rgb{0.78f, 0.82f, 0.88f}, std::pow(h, 0.6f));
  else
    c = mix(Rgb{0.5f, 0.49f, 0.47f}, Rgb{0.22f, 0.21f, 0.2f}, std::pow(-h, 0.5f));
  // A round light around the direction (lx, ly, lz), which may have any length but zero. `width`
  // is the angle in radians where it ends; it is at full strength within 0.6 of that. For 0.45 the
  // light fades between about 15 and 26 degrees from its middle.
  auto softbox = [&](double lx, double ly, double lz, double width, float strength) {
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double cosAngle = (dx * lx + dy * ly + dz * lz) / ll;
    const float t =
        1 - smoothstep(static_cast<float>(std::cos(width)),
                       static_cast<float>(std::cos(width * 0.6)), static_cast<float>(cosAngle));
    // t is 0 inside the light and 1 outside, hence 1 - t. It mixes into the colour so far, so the
    // result depends on the order of the calls where two lights overlap.
    c = mix(c, Rgb{1, 1, 0.98f}, (1 - t) * strength);
  };
  softbox(-0.7, 0.6, -0.5, 0.45, 1.0f);
  softbox(0.6, 0.4, 0.7, 0.25, 0.7f);
  return c;
}

} // namespace

std::vector<NamedPicture> cubeMapFaces(int n) {
  // Each face's texel (s, t) maps to a direction by the cube-map face conventions; the program
  // uploads a picture's bottom row as t = 0, so picture row y is t = 1 - (y + 0.5) / n.
  struct Face {
    // The file's name here carries its extension, and `axis` selects the case of the switch below.
    const char* name;
    int axis;
  };
  const Face faces[] = {{"xpos.jpg", 0}, {"xneg.jpg", 1}, {"ypos.jpg", 2},
                        {"yneg.jpg", 3}, {"zpos.jpg", 4}, {"zneg.jpg", 5}};
  std::vector<NamedPicture> out;
  for (const Face& f : faces) {
    Canvas canvas(n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double sc = 2.0 * (x + 0.5) / n - 1;
        // Flips the row: with n = 4 the top row gives 0.75 and the bottom row -0.75.
        const double tc = 2.0 * (n - 1 - y + 0.5) / n - 1;
        double d[3];
        // One component is fixed at 1 or -1, so the vector points to the face of a cube and is
        // never zero; `studio` scales it to unit length. The signs make neighbouring faces meet at
        // their edges, so changing one alone leaves a seam.
        switch (f.axis) {
        case 0:
          d[0] = 1, d[1] = -tc, d[2] = -sc;
          break;
        case 1:
          d[0] = -1, d[1] = -tc, d[2] = sc;
          break;
        case 2:
          d[0] = sc, d[1] = 1, d[2] = tc;
          break;
        case 3:
          d[0] = sc, d[1] = -1, d[2] = -tc;
          break;
        case 4:
          d[0] = sc, d[1] = -tc, d[2] = 1;
          break;
        default:
          d[0] = -sc, d[1] = -tc, d[2] = -1;
          break;
        }
        canvas.at(x, y) = studio(d[0], d[1], d[2]);
      }
    out.push_back({f.name, canvas.picture()});
  }
  return out;
}

namespace {

// A matcap's material under a key light from the upper left front and a weak fill from the lower
// right: wrapped diffuse (light reaching past the terminator, as in wax, jade and skin), a tint
// where the light fades (the colour that travels under the surface), a Blinn highlight, a rim
// and, for metal, the studio seen in the mirror direction.
struct MatcapMaterial {
  const char* file;
  Rgb base;
  float ambient, wrap;
  Rgb scatter;     // the colour of the light that travels under the surface
  float shininess; // 0: no highlight
  float highlight;
  Rgb rim;
  float mirror; // share of the reflected studio
};

// Expects a unit normal with z towards the viewer. The order matters: the mirror share replaces
// part of the diffuse colour, while highlight and rim are added on top and keep their full
// strength.
Rgb shadeMatcap(const MatcapMaterial& m, double nx, double ny, double nz) {
  const auto unit = [](double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return std::array<double, 3>{x / l, y / l, z / l};
  };
  const auto key = unit(-0.55, 0.65, 0.75), fill = unit(0.6, -0.5, 0.4);
  const auto lit = [&](const std::array<double, 3>& l) {
    const double d = nx * l[0] + ny * l[1] + nz * l[2];
    // Wrapped light is 1 facing the light and reaches 0 only at d = -wrap. With wrap 0.6 a surface
    // edge-on to the light still gets 0.6 / 1.6 = 0.375; with wrap 0 this is plain Lambert
    // shading.
    return static_cast<float>(std::max(0.0, (d + m.wrap) / (1 + m.wrap)));
  };
  const float k = lit(key), f = lit(fill) * 0.25f;
  // The limit matters where key and fill add up to more than 1; it keeps `diffuse` between the
  // ambient share and 1.
  const float diffuse = m.ambient + (1 - m.ambient) * std::min(1.0f, k + f);
  // The scattered tint is strongest where the wrapped light is half way down.
  const float band = 4 * k * (1 - k);
  Rgb c{m.base.r * diffuse + m.scatter.r * band, m.base.g * diffuse + m.scatter.g * band,
        m.base.b * diffuse + m.scatter.b * band};
  if (m.mirror > 0) {
    // The view looks along -z: the mirror direction is 2 (n.v) n - v with v = (0, 0, 1); the
    // studio's softboxes face its own -z, turned here towards the viewer.
    const Rgb env = studio(2 * nz * nx, 2 * nz * ny, -(2 * nz * nz - 1));
    // The reflection is tinted by the base colour, as in metal. With a mirror share of 1, as for
    // chrome, it replaces the diffuse colour entirely, so ambient, wrap and scatter then have no
    // effect.
    c = mix(c, Rgb{env.r * m.base.r, env.g * m.base.g, env.b * m.base.b}, m.mirror);
  }
  if (m.shininess > 0) {
    // The half vector between the key light and the view direction (0, 0, 1). The highlight peaks
    // where the normal equals it, and a larger exponent makes it smaller.
    const auto h = unit(key[0], key[1], key[2] + 1);
    const double s = std::max(0.0, nx * h[0] + ny * h[1] + nz * h[2]);
    const float glint = m.highlight * static_cast<float>(std::pow(s, m.shininess));
    c = Rgb{c.r + glint, c.g + glint, c.b + glint};
  }
  // Grows steeply towards the outline: 0 facing the viewer, 0.125 at nz = 0.5 and 1 at nz = 0.
  const float rim = static_cast<float>(std::pow(1 - std::clamp(nz, 0.0, 1.0), 3));
  return Rgb{c.r + m.rim.r * rim, c.g + m.rim.g * rim, c.b + m.rim.b * rim};
}

} // namespace

std::vector<NamedPicture> matcapImages(int n) {
  // In the order of the program's presets: clay, red wax, jade, chrome, skin, soft white.
  const MatcapMaterial materials[] = {
      {"matcap_clay.png",
       {0.74f, 0.62f, 0.54f},
       0.16f,
       0.15f,
       {0.02f, 0.0f, 0.0f},
       12,
       0.06f,
       {0.05f, 0.05f, 0.05f},
       0},
      {"matcap_red_wax.png",
       {0.72f, 0.07f, 0.05f},
       0.12f,
       0.45f,
       {0.16f, 0.02f, 0.0f},
       40,
       0.45f,
       {0.12f, 0.03f, 0.02f},
       0},
      {"matcap_jade.png",
       {0.22f, 0.58f, 0.4f},
       0.2f,
       0.6f,
       {0.04f, 0.14f, 0.06f},
       90,
       0.8f,
       {0.1f, 0.25f, 0.16f},
       0.12f},
      {"matcap_chrome.png",
       {0.95f, 0.95f, 0.97f},
       0.0f,
       0.0f,
       {0, 0, 0},
       200,
       0.9f,
       {0.0f, 0.0f, 0.0f},
       1.0f},
      {"matcap_skin.png",
       {0.86f, 0.63f, 0.52f},
       0.14f,
       0.4f,
       {0.14f, 0.03f, 0.01f},
       18,
       0.12f,
       {0.08f, 0.05f, 0.05f},
       0},
      {"matcap_soft_white.png",
       {0.93f, 0.93f, 0.91f},
       0.38f,
       0.6f,
       {0, 0, 0},
       10,
       0.08f,
       {0.04f, 0.04f, 0.05f},
       0},
  };
  std::vector<NamedPicture> out;
  // The entries above are filled by position, so their values must follow the order of the fields
  // in MatcapMaterial.
  for (const MatcapMaterial& m : materials) {
    Canvas canvas(n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // 2 x 2 samples a pixel; the picture's top is the normal pointing up. Outside the disc
        // the rim's colour continues, so a normal that interpolation pushes past it finds it.
        Rgb sum;
        for (int sy = 0; sy < 2; ++sy)
          for (int sx = 0; sx < 2; ++sx) {
            // The samples lie at 0.25 and 0.75 of the pixel in each direction.
            double u = 2.0 * (x + 0.25 + 0.5 * sx) / n - 1;
            double v = 1 - 2.0 * (y + 0.25 + 0.5 * sy) / n;
            const double r = std::sqrt(u * u + v * v);
            // Just inside the rim: on it the mirror direction grazes the horizon.
            if (r > 0.998) u *= 0.998 / r, v *= 0.998 / r;
            // The normal's z follows from its unit length; the maximum guards the root against a
            // slightly negative rounding result. At the limit of 0.998 it is about 0.063, so z
            // stays above 0.
            const Rgb c = shadeMatcap(m, u, v, std::sqrt(std::max(0.0, 1 - u * u - v * v)));
            // A quarter of each of the four samples, so `sum` ends as their mean.
            sum = Rgb{sum.r + c.r / 4, sum.g + c.g / 4, sum.b + c.b / 4};
          }
        canvas.at(x, y) = sum;
      }
    out.push_back({m.file, canvas.picture()});
  }
  return out;
}

namespace {

const Rgb kBackground{0.15f, 0.15f, 0.15f};
const Rgb kAccent{0.96f, 0.62f, 0.2f};
const Rgb kText{0.92f, 0.92f, 0.92f};

// Paints `hero` into the canvas with its top-left corner at (x, y), fading its background out.
void placeHero(Canvas& canvas, const Picture& hero, int x0, int y0) {
  for (int y = 0; y < hero.height; ++y)
    for (int x = 0; x < hero.width; ++x) {
      const int cx = x0 + x, cy = y0 + y;
      // Parts of the figure outside the canvas are skipped, so callers may pass negative corners
      // or a figure larger than the canvas.
      if (cx < 0 || cy < 0 || cx >= canvas.width() || cy >= canvas.height()) continue;
      const uint8_t* p = hero.at(x, y);
      const Rgb c{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
      // The preview background is darker than 0.21; the figure's shading is above it.
      const float cover = smoothstep(0.21f, 0.26f, std::max({c.r, c.g, c.b}));
      // The brightest channel decides the cover: a byte of 60, or 0.235, blends at about half
      // strength, 53 or less not at all.
      canvas.blend(cx, cy, c, cover);
    }
}

// Overwrites every pixel, so it must run before anything else is drawn. The glow is measured in
// fractions of width and height, so it stretches with the canvas; its centre is 30 % across and 45
// % down.
void backdrop(Canvas& c) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const float fx = float(x) / c.width(), fy = float(y) / c.height();
      const float glow = std::exp(-6 * ((fx - 0.3f) * (fx - 0.3f) + (fy - 0.45f) * (fy - 0.45f)));
      c.at(x, y) = mix(mix(Rgb{0.2f, 0.2f, 0.22f}, Rgb{0.09f, 0.09f, 0.1f}, fy),
                       Rgb{0.32f, 0.3f, 0.29f}, glow * 0.6f);
    }
}

} // namespace

Picture splashPicture(const Picture& hero) {
  Canvas c(879, 324);
  backdrop(c);
  // A figure up to 320 pixels wide ends before the text at x = 360, and one up to 312 high fits
  // below the top margin of 12.
  placeHero(c, hero, 40, 12);
  c.text("Kerovan", 360, 170, 76, 9, kText);
  c.line(362, 196, 820, 196, 3, kAccent);
  c.text("DIGITAL SCULPTING", 362, 236, 20, 2.6f, Rgb{0.75f, 0.75f, 0.75f});
  c.text("BETA 3.0", 362, 286, 16, 2.2f, kAccent);
  return c.picture();
}

Picture aboutPicture(const Picture& hero) {
  Canvas c(696, 289);
  backdrop(c);
  // Centred vertically. A figure higher than 289 gets a negative y and loses rows at top and
  // bottom.
  placeHero(c, hero, 20, (289 - hero.height) / 2);
  c.text("Kerovan", 300, 110, 56, 7, kText);
  c.line(302, 132, 660, 132, 2.5f, kAccent);
  c.text("VERSION 3.0 BETA", 302, 172, 16, 2.2f, Rgb{0.8f, 0.8f, 0.8f});
  c.text("DIGITAL SCULPTING FOR LINUX", 302, 204, 13, 1.8f, Rgb{0.7f, 0.7f, 0.7f});
  c.text("FREE SOFTWARE", 302, 236, 13, 1.8f, Rgb{0.7f, 0.7f, 0.7f});
  return c.picture();
}

namespace {

// Draws strokes twice: a dark outline, then the light body, onto a transparent picture.
struct CursorCanvas {
  // Both start black. `light` becomes the grey of the cursor and `cover` its alpha.
  Canvas light{32, 32}, cover{32, 32};
  void stroke(float x0, float y0, float x1, float y1) {
    // The cover is 2.4 pixels wider than the body, so 1.2 pixels on each side are opaque but
    // black: the outline. Since the two are separate canvases, the outline of a later stroke never
    // cuts into the body of an earlier one.
    cover.line(x0, y0, x1, y1, 4.2f, Rgb{1, 1, 1});
    light.line(x0, y0, x1, y1, 1.8f, Rgb{1, 1, 1});
  }
  // (x, y) is the tip and (dx, dy) the direction it points in, of any length but zero. Each barb
  // runs 4 back and 3 sideways, so it is 5 long: a tip at (16, 4) pointing up gets barbs to (13,
  // 8) and (19, 8).
  void arrowHead(float x, float y, float dx, float dy) {
    const float l = std::hypot(dx, dy);
    dx /= l, dy /= l;
    stroke(x, y, x - 4 * dx + 3 * dy, y - 4 * dy - 3 * dx);
    stroke(x, y, x - 4 * dx - 3 * dy, y - 4 * dy + 3 * dx);
  }
  Picture picture() const {
    Picture p(32, 32, 4, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // One channel is enough, as the strokes are white on black and the three are equal.
        const float l = light.at(x, y).r, a = cover.at(x, y).r;
        uint8_t* px = p.at(x, y);
        px[0] = px[1] = px[2] = static_cast<uint8_t>(std::lround(l * 255));
        px[3] = static_cast<uint8_t>(std::lround(a * 255));
      }
    return p;
  }
};

} // namespace

std::vector<NamedPicture> cursorImages() {
  CursorCanvas rotate;
  const int steps = 24;
  for (int i = 0; i < steps; ++i) {
    // The arc starts at 0.35 radians and covers 1.7 pi, or 306 degrees, in steps of 12.75, leaving
    // a gap that shows the turn. With y pointing down, a growing angle runs clockwise on the
    // picture.
    const float a0 = 0.35f + 1.7f * kPi * i / steps, a1 = 0.35f + 1.7f * kPi * (i + 1) / steps;
    rotate.stroke(16 + 10 * std::cos(a0), 16 + 10 * std::sin(a0), 16 + 10 * std::cos(a1),
                  16 + 10 * std::sin(a1));
  }
  const float end = 0.35f + 1.7f * kPi;
  // (-sin, cos) is the tangent at the arc's end in the direction of growing angle, so the head
  // continues the stroke.
  rotate.arrowHead(16 + 10 * std::cos(end), 16 + 10 * std::sin(end), -std::sin(end), std::cos(end));
  CursorCanvas scale;
  scale.stroke(16, 4, 16, 28);
  scale.arrowHead(16, 4, 0, -1);
  scale.arrowHead(16, 28, 0, 1);
  scale.stroke(11, 16, 21, 16);
  CursorCanvas move;
  move.stroke(16, 4, 16, 28);
  move.stroke(4, 16, 28, 16);
  move.arrowHead(16, 4, 0, -1);
  move.arrowHead(16, 28, 0, 1);
  move.arrowHead(4, 16, -1, 0);
  move.arrowHead(28, 16, 1, 0);
  return {{"ROTATE.png", rotate.picture()},
          {"SCALE.png", scale.picture()},
          {"MOVE.png", move.picture()}};
}

Picture programIcon() {
  constexpr int n = 128;
  Canvas body(n, n), cover(n, n);
  // A rounded square in the accent colour with a light "K".
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Distances from the centre, folded into one quadrant, less 40. With the corner radius of 18
      // subtracted below, the square reaches 58 from the centre and spans pixels 6 to 121.
      const float u = std::fabs(x + 0.5f - n / 2.0f) - 40, v = std::fabs(y + 0.5f - n / 2.0f) - 40;
      const float d =
          std::hypot(std::max(u, 0.0f), std::max(v, 0.0f)) + std::min(std::max(u, v), 0.0f) - 18;
      // d is the signed distance to the outline, negative inside, and the coverage falls from 1 to
      // 0 over one pixel around it. In the middle rows pixel 121 has d = -0.5 and is full, pixel
      // 122 has d = 0.5 and is empty.
      const float a = std::clamp(0.5f - d, 0.0f, 1.0f);
      cover.at(x, y) = {a, a, a};
      body.at(x, y) = mix(Rgb{0.98f, 0.7f, 0.3f}, Rgb{0.8f, 0.42f, 0.1f}, float(y) / n);
    }
  body.text("K", 40, 100, 72, 13, Rgb{0.16f, 0.16f, 0.17f});
  // The colour fills the whole square and the outline exists only in `cover`, whose value then
  // replaces each alpha byte. The edge pixels thus keep the full colour and don't darken.
  Picture p = body.picture(4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      p.at(x, y)[3] = static_cast<uint8_t>(std::lround(cover.at(x, y).r * 255));
  return p;
}

Picture wizardBigPicture(const Picture& hero) {
  Canvas c(160, 314);
  backdrop(c);
  placeHero(c, hero, (160 - hero.width) / 2, 70);
  // Must be measured with the same cap height as the text drawn below, or the name and its line
  // are no longer centred.
  const float width = Canvas::textWidth("Kerovan", 20);
  c.text("Kerovan", (160 - width) / 2, 46, 20, 2.8f, kText);
  c.line((160 - width) / 2, 56, (160 + width) / 2, 56, 1.5f, kAccent);
  return c.picture();
}

Picture wizardSmallPicture() {
  Canvas c(64, 63, kBackground);
  backdrop(c);
  // The disc is centred on the 64 x 63 picture. The letter is placed by fixed numbers, so a change
  // of its size needs a new position as well.
  c.disc(32, 31.5f, 24, kAccent);
  c.text("K", 22, 44, 24, 4.5f, Rgb{0.16f, 0.16f, 0.17f});
  return c.picture();
}

std::string licenceRtf() {
  const char* paragraphs[] = {
      "Kerovan 3.0 Beta - licence",
      "Copyright (c) the Kerovan developers.",
      "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
      "software and associated documentation files (the \"Software\"), to deal in the Software "
      "without restriction, including without limitation the rights to use, copy, modify, merge, "
      "publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons "
      "to whom the Software is furnished to do so, subject to the following conditions:",
      "The above copyright notice and this permission notice shall be included in all copies or "
      "substantial portions of the Software.",
      "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
      "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
      "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE "
      "FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
      "OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
      "DEALINGS IN THE SOFTWARE.",
  };
  // Opens the group that the last brace closes. RTF gives font sizes in half points, so \fs20 is
  // 10 point.
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n\\f0\\fs20\r\n";
  bool first = true;
  for (const char* p : paragraphs) {
    // Only the first paragraph, the title, gets a bold group. The space after \b ends the control
    // word and is not printed.
    rtf += first ? "{\\b " : "";
    for (const char* c = p; *c; ++c) {
      // Backslash and braces are RTF syntax and need a backslash in front to appear as text. Other
      // characters are copied as they are, so the paragraphs should stay plain ASCII; other
      // letters need RTF escapes that this loop does not write.
      if (*c == '\\' || *c == '{' || *c == '}') rtf += '\\';
      rtf += *c;
    }
    rtf += first ? "}" : "";
    // The second \par leaves an empty line between paragraphs.
    rtf += "\\par\\par\r\n";
    first = false;
  }
  rtf += "}\r\n";
  return rtf;
}

} // namespace kerovan::assets
