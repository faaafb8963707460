// The software texture canvas: coverage of stamps, texturing, blending, and the line and point
// drawing of the UV layout, all read back through pixels().
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "texture/texture_canvas.h"

using namespace kerovan;

namespace {

using Rgb = std::array<uint8_t, 3>;

Rgb at(const TextureCanvas& c, int32_t x, int32_t row) {
  const uint8_t* p = c.pixels().data() + (size_t(row) * size_t(c.width()) + size_t(x)) * 3;
  return {p[0], p[1], p[2]};
}

TTexturePixels uniformPicture(int32_t w, int32_t h, std::vector<uint8_t> texel) {
  TTexturePixels t;
  t.width = w, t.height = h, t.channels = int32_t(texel.size());
  for (int32_t i = 0; i < w * h; ++i) t.pixels.insert(t.pixels.end(), texel.begin(), texel.end());
  return t;
}

// A picture whose every byte differs from its neighbours', so a shifted or flipped copy shows.
TTexturePixels patternPicture(int32_t w, int32_t h, int32_t channels) {
  TTexturePixels t;
  t.width = w, t.height = h, t.channels = channels;
  for (int32_t i = 0; i < w * h * channels; ++i) t.pixels.push_back(uint8_t(i * 37 + i / 7));
  if (channels == 4)
    for (size_t i = 3; i < t.pixels.size(); i += 4) t.pixels[i] = 255;
  return t;
}

void fill(TextureCanvas& c, Rgb rgb) {
  std::vector<uint8_t> image;
  for (int32_t i = 0; i < c.width() * c.height(); ++i)
    image.insert(image.end(), rgb.begin(), rgb.end());
  c.showImage(image);
}

} // namespace

TEST(TextureCanvas, StampCoversExactlyItsQuad) {
  // A black opaque brush on the white 20 x 16 canvas: the covered pixels turn black. The expected
  // ranges are the pixels whose centres lie in [x - s, x + s) x [16 - y - s, 16 - y + s).
  struct Case {
    int32_t x, y, size;
    int32_t colFirst, colEnd, rowFirst, rowEnd;
  };
  const Case cases[] = {
      {10, 8, 1, 9, 10, 7, 8},   // a single pixel
      {10, 8, 2, 9, 11, 7, 9},   //
      {10, 8, 4, 8, 12, 6, 10},  //
      {10, 8, 5, 7, 12, 5, 10},  // odd sizes reach half a pixel further left and down
      {0, 0, 6, 0, 3, 13, 16},   // top-left corner of the window
      {19, 15, 5, 16, 20, 0, 3}, // bottom-right, clipped on two sides
      {20, 16, 7, 16, 20, 0, 3}, // centred on the far corner
      {-2, 3, 6, 0, 1, 10, 16},  // mostly off the left edge
      {-10, 8, 4, 0, 0, 0, 0},   // entirely off the canvas
      {10, 8, 0, 0, 0, 0, 0},    // size 0
      {10, 8, -4, 0, 0, 0, 0},   // a negative size is an empty quad
  };
  for (const TTexturePixels& brush :
       {uniformPicture(4, 4, {0, 0, 0}), uniformPicture(3, 5, {0, 0, 0, 255})}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("stamp " + std::to_string(c.size) + " at " + std::to_string(c.x) + "," +
                   std::to_string(c.y) + ", " + std::to_string(brush.channels) + " channels");
      TextureCanvas canvas(20, 16);
      const uint64_t version = canvas.version();
      canvas.stamp(brush, c.x, c.y, c.size);
      const bool drew = c.colFirst < c.colEnd && c.rowFirst < c.rowEnd;
      EXPECT_EQ(canvas.version(), version + (drew ? 1 : 0));
      int wrong = 0;
      for (int32_t row = 0; row < 16; ++row)
        for (int32_t x = 0; x < 20; ++x) {
          const bool inside =
              x >= c.colFirst && x < c.colEnd && row >= c.rowFirst && row < c.rowEnd;
          wrong += at(canvas, x, row) != (inside ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(TextureCanvas, StampModulatesAndBlends) {
  // A uniform brush over the background (10, 20, 30): out = brush x colour x opacity +
  // background x (1 - opacity), opacity = colour alpha x brush alpha, rounded to nearest.
  struct Case {
    const char* name;
    std::vector<uint8_t> texel;
    std::array<uint8_t, 4> colour;
    Rgb expected;
  };
  const Case cases[] = {
      // Opacity 204/255 x 128/255 = 0.40157: red 200 x 0.40157 + 10 x 0.59843 = 86.30.
      {"4 channels", {200, 100, 50, 128}, {255, 128, 64, 204}, {86, 32, 23}},
      // Opacity 0.8: 200 x 0.8 + 2 = 162, 100 x 128/255 x 0.8 + 4 = 44.16, 50 x 64/255 x 0.8 + 6.
      {"3 channels count as opaque", {200, 100, 50}, {255, 128, 64, 204}, {162, 44, 16}},
      {"opaque white colour copies the brush",
       {200, 100, 50},
       {255, 255, 255, 255},
       {200, 100, 50}},
      {"colour alpha 0 leaves the canvas", {200, 100, 50, 255}, {255, 255, 255, 0}, {10, 20, 30}},
      {"brush alpha 0 leaves the canvas", {200, 100, 50, 0}, {255, 255, 255, 255}, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureCanvas canvas(8, 8);
    fill(canvas, {10, 20, 30});
    canvas.colour = c.colour;
    canvas.stamp(uniformPicture(2, 2, c.texel), 4, 4, 2);
    EXPECT_EQ(at(canvas, 3, 3), c.expected);
    EXPECT_EQ(at(canvas, 4, 4), c.expected);
    EXPECT_EQ(at(canvas, 2, 2), (Rgb{10, 20, 30}));
  }
}

TEST(TextureCanvas, StampPlacesTheBrushUpright) {
  // A 2 x 2 brush stamped at its own size lands texel for texel: its bottom row (row 0 of the
  // picture) on the lower canvas row, its left column on the left.
  TTexturePixels brush;
  brush.width = brush.height = 2, brush.channels = 3;
  brush.pixels = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
  TextureCanvas canvas(6, 6);
  canvas.stamp(brush, 3, 3, 2); // window y 3 is canvas row 6 - 3 = 3: rows 2 and 3
  EXPECT_EQ(at(canvas, 2, 2), (Rgb{10, 0, 0}));
  EXPECT_EQ(at(canvas, 3, 2), (Rgb{20, 0, 0}));
  EXPECT_EQ(at(canvas, 2, 3), (Rgb{30, 0, 0}));
  EXPECT_EQ(at(canvas, 3, 3), (Rgb{40, 0, 0}));
}

TEST(TextureCanvas, DrawPicture) {
  // Same size as the canvas: an exact copy, whatever the current colour (drawn in white, and the
  // colour is left as it was).
  for (const int32_t channels : {3, 4}) {
    TextureCanvas canvas(7, 5);
    canvas.colour = {10, 20, 30, 40};
    const TTexturePixels picture = patternPicture(7, 5, channels);
    const uint64_t version = canvas.version();
    canvas.drawPicture(picture);
    EXPECT_EQ(canvas.version(), version + 1);
    EXPECT_EQ(canvas.colour, (std::array<uint8_t, 4>{10, 20, 30, 40}));
    int wrong = 0;
    for (int32_t row = 0; row < 5; ++row)
      for (int32_t x = 0; x < 7; ++x) {
        const uint8_t* t = picture.at(x, row);
        wrong += at(canvas, x, row) != Rgb{t[0], t[1], t[2]};
      }
    EXPECT_EQ(wrong, 0) << channels;
  }
  // Stretched: two texels, black and white, over four pixels. Linear filtering between texel
  // centres, clamped at the edges: 0, 0.25, 0.75, 1 of the way.
  TTexturePixels ramp;
  ramp.width = 2, ramp.height = 1, ramp.channels = 3;
  ramp.pixels = {0, 0, 0, 255, 255, 255};
  TextureCanvas canvas(4, 1);
  canvas.drawPicture(ramp);
  EXPECT_EQ(canvas.pixels(),
            (std::vector<uint8_t>{0, 0, 0, 64, 64, 64, 191, 191, 191, 255, 255, 255}));
  // Pictures the loaders never make are not drawn.
  TTexturePixels broken = patternPicture(4, 1, 3);
  broken.pixels.pop_back();
  TTexturePixels twoChannels = patternPicture(4, 1, 2);
  for (const TTexturePixels& bad : {broken, twoChannels, TTexturePixels{}}) {
    const std::vector<uint8_t> before = canvas.pixels();
    const uint64_t version = canvas.version();
    canvas.drawPicture(bad);
    canvas.stamp(bad, 2, 0, 2);
    EXPECT_EQ(canvas.pixels(), before);
    EXPECT_EQ(canvas.version(), version);
  }
}

TEST(TextureCanvas, ShowImageAndClear) {
  TextureCanvas canvas(3, 2);
  EXPECT_EQ(canvas.pixels(), std::vector<uint8_t>(18, 255));
  std::vector<uint8_t> image(18);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13);
  canvas.showImage(image);
  EXPECT_EQ(canvas.pixels(), image);
  EXPECT_EQ(canvas.version(), 1u);
  canvas.showImage(std::vector<uint8_t>(17, 0)); // the wrong size is ignored
  canvas.showImage({});
  EXPECT_EQ(canvas.pixels(), image);
  EXPECT_EQ(canvas.version(), 1u);
  canvas.clear();
  EXPECT_EQ(canvas.pixels(), std::vector<uint8_t>(18, 255));
  EXPECT_EQ(canvas.version(), 2u);
}

namespace {

// A 10 x 8 canvas in black and a one-triangle mesh with corners at pixels (1, 1), (6, 1), (1, 4).
struct Layout {
  TextureCanvas canvas{10, 8};
  TGeosphera mesh;
  Layout() {
    fill(canvas, {0, 0, 0});
    mesh.VertexCount = 3;
    mesh.UV = {{0.1f, 0.125f}, {0.6f, 0.125f}, {0.1f, 0.5f}};
    mesh.Colors.assign(3, TRGBA{1, 1, 1, 1});
    mesh.Faces = {0, 1, 2};
    mesh.IndexCount = 3;
  }
  std::vector<std::pair<int32_t, int32_t>> white() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t row = 0; row < canvas.height(); ++row)
      for (int32_t x = 0; x < canvas.width(); ++x)
        if (at(canvas, x, row) == Rgb{255, 255, 255})
          out.emplace_back(x, row);
        else
          EXPECT_EQ(at(canvas, x, row), (Rgb{0, 0, 0}));
    return out;
  }
};

} // namespace

TEST(TextureCanvas, UVLayoutLines) {
  Layout l;
  l.canvas.drawUVLayout(l.mesh);
  // Both ends of every edge; the slanted edge (1, 4)-(6, 1) steps once per column.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                                             {6, 1}, {1, 2}, {4, 2}, {5, 2}, {1, 3},
                                                             {2, 3}, {3, 3}, {1, 4}};
  EXPECT_EQ(l.white(), expected);
  const uint64_t version = l.canvas.version();
  l.canvas.drawUVLayout(l.mesh);
  EXPECT_EQ(l.white(), expected);
  EXPECT_EQ(l.canvas.version(), version + 1);

  // The other winding draws the same pixels.
  Layout reversed;
  reversed.mesh.Faces = {0, 2, 1};
  reversed.canvas.drawUVLayout(reversed.mesh);
  EXPECT_EQ(reversed.white(), expected);
}

TEST(TextureCanvas, UVLayoutClipsAndSkipsBadTriangles) {
  Layout l;
  // An edge from (-5, 2) to (15, 2) crosses the whole canvas; corner (5, -3) is below it.
  l.mesh.UV = {{-0.5f, 0.25f}, {1.5f, 0.25f}, {0.5f, -0.375f}};
  // A second triangle names a vertex the mesh does not have; a third is cut short by IndexCount.
  l.mesh.Faces = {0, 1, 2, 0, 1, 7, 0, 1, 2};
  l.mesh.IndexCount = 8;
  l.canvas.drawUVLayout(l.mesh);
  const auto white = l.white();
  for (int32_t x = 0; x < 10; ++x)
    EXPECT_NE(std::find(white.begin(), white.end(), std::make_pair(x, 2)), white.end()) << x;
  // The slanted edges run below the canvas.
  EXPECT_EQ(white.size(), 10u);
}

TEST(TextureCanvas, VertexColours) {
  Layout l;
  l.mesh.VertexCount = 4;
  // On the 10 x 8 canvas u 0.25 is column 2.5, rounded to 3 (halves away from zero); colours are
  // rounded and clamped the same way: 127.5 -> 128, 25.5 -> 26.
  l.mesh.UV = {{0.25f, 0.5f}, {0.7f, 0.125f}, {1.0f, 0.5f}, {0.0f, 0.0f}};
  l.mesh.Colors = {{1, 0.5f, 0, 1}, {1.5f, -0.2f, 0.2f, 0}, {1, 1, 1, 1}, {0.1f, 0.2f, 0.3f, 1}};
  l.canvas.drawVertexColours(l.mesh);
  EXPECT_EQ(at(l.canvas, 3, 4), (Rgb{255, 128, 0}));
  EXPECT_EQ(at(l.canvas, 7, 1), (Rgb{255, 0, 51}));
  EXPECT_EQ(at(l.canvas, 0, 0), (Rgb{26, 51, 77}));
  // u 1 is column 10, one past the canvas: not drawn. Everything else stays black.
  int changed = 0;
  for (int32_t row = 0; row < 8; ++row)
    for (int32_t x = 0; x < 10; ++x) changed += at(l.canvas, x, row) != Rgb{0, 0, 0};
  EXPECT_EQ(changed, 3);
}
