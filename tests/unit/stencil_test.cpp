// The projection stencil: its transform, fitting a picture, the colour of the offscreen copy at a
// window point, and the projection step on vertices placed at chosen pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "texture/stencil.h"

using namespace kerovan;

namespace {

// A 4 x 4 picture whose channel c of texel (x, row) is 10 + 40 x + 8 row + 2 c: every texel
// differs from every other, and halfway and quarter blends of neighbours are whole numbers.
// Four channels alternate alpha 255 and 0, which the copy ignores.
TTexturePixels pattern(int32_t channels = 3) {
  TTexturePixels t;
  t.width = t.height = 4, t.channels = channels;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t x = 0; x < 4; ++x) {
      for (int32_t c = 0; c < 3; ++c) t.pixels.push_back(uint8_t(10 + 40 * x + 8 * row + 2 * c));
      if (channels == 4) t.pixels.push_back((x + row) % 2 ? 0 : 255);
    }
  return t;
}

TRGBA grey(int32_t base) {
  return {float(base) / 255, float(base + 2) / 255, float(base + 4) / 255, 1};
}
TRGBA texel(int32_t x, int32_t row) {
  return grey(10 + 40 * x + 8 * row);
}
const TRGBA kBackground{38 / 255.0f, 38 / 255.0f, 38 / 255.0f, 1};

// Where the transform takes the window point (x, y).
std::array<double, 2> apply(const Matrix4& m, double x, double y) {
  return {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
}

// The picture on the 4 x 4 quad at (8, 4): one window pixel per texel.
TProjectionStencil onePixelPerTexel() {
  TProjectionStencil s;
  s.Rect[0] = 8, s.Rect[1] = 4, s.Rect[2] = 4, s.Rect[3] = 4;
  updatePivot(s);
  return s;
}

} // namespace

TEST(ProjectionStencil, TransformTurnsAndScalesAboutTheRectCentre) {
  // Rect (10, 20, 40, 60): centre (30, 50). The corner (10, 20) is (-20, -30) from the centre.
  struct Case {
    const char* name;
    float tx, ty, angle, sx, sy;
    double x, y; // where (10, 20) goes
  };
  const Case cases[] = {
      {"identity", 0, 0, 0, 1, 1, 10, 20},
      {"moved", 5, -3, 0, 1, 1, 15, 17},
      {"quarter turn", 0, 0, 90, 1, 1, 60, 30},  // (-20, -30) -> (30, -20)
      {"scaled 2, -1", 0, 0, 0, 2, -1, -10, 80}, // (-20, -30) -> (-40, 30)
      // Scaled first, then turned, then moved in screen space: (-40, 30) -> (-30, -40), plus the
      // centre (0, 10), plus the move (5, 7).
      {"all three", 5, -3, 90, 2, -1, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProjectionStencil s;
    s.Rect[0] = 10, s.Rect[1] = 20, s.Rect[2] = 40, s.Rect[3] = 60;
    s.Translation[0] = c.tx, s.Translation[1] = c.ty;
    s.Angle = c.angle;
    s.ScaleFactor[0] = c.sx, s.ScaleFactor[1] = c.sy;
    // The turning point comes from Rect, whatever Pivot holds.
    s.Pivot[0] = s.Pivot[1] = 0;
    const Matrix4 m = stencilTransform(s);
    const auto corner = apply(m, 10, 20);
    EXPECT_NEAR(corner[0], c.x, 1e-9);
    EXPECT_NEAR(corner[1], c.y, 1e-9);
    const auto centre = apply(m, 30, 50);
    EXPECT_NEAR(centre[0], 30 + c.tx, 1e-9);
    EXPECT_NEAR(centre[1], 50 + c.ty, 1e-9);
    // A plane transform: z and w pass through.
    EXPECT_EQ(m[10], 1);
    EXPECT_EQ(m[15], 1);
    EXPECT_EQ(m[14], 0);
    EXPECT_EQ(m[3], 0);
  }
  TProjectionStencil s;
  EXPECT_EQ(s.Pivot[0], 670);
  EXPECT_EQ(s.Pivot[1], 350);
  s.Rect[0] = 10, s.Rect[1] = 20, s.Rect[2] = 41, s.Rect[3] = 60;
  updatePivot(s);
  EXPECT_EQ(s.Pivot[0], 30.5f);
  EXPECT_EQ(s.Pivot[1], 50);
}

TEST(ProjectionStencil, FitKeepsThePictureProportionsInsideTheRect) {
  struct Step {
    int32_t pw, ph;
    float w, h;
  };
  // One stencil through the steps in order; x and y never move.
  const Step steps[] = {
      {1000, 500, 500, 250},                          // wide into the 500 x 500 default
      {300, 300, 250, 250},                           // then a square into 500 x 250
      {100, 400, 62.5f, 250}, {0, 10, 62.5f, 250},    // no picture size: nothing changes
      {10, -1, 62.5f, 250},   {125, 500, 62.5f, 250}, // already fits
  };
  TProjectionStencil s;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.pw) + " x " + std::to_string(step.ph));
    fitStencilPicture(s, step.pw, step.ph);
    EXPECT_EQ(s.Rect[0], 420);
    EXPECT_EQ(s.Rect[1], 100);
    EXPECT_EQ(s.Rect[2], step.w);
    EXPECT_EQ(s.Rect[3], step.h);
    EXPECT_EQ(s.Pivot[0], 420 + step.w / 2);
    EXPECT_EQ(s.Pivot[1], 100 + step.h / 2);
  }
}

TEST(ProjectionStencil, ColourAtPointsOfAnUntransformedPicture) {
  // The quad covers [8, 12) x [4, 8). Blends: halfway between texels (0, 0) and (1, 0) is
  // (10 + 50) / 2; a quarter of the way is 10 * 3/4 + 50 * 1/4 = 20; the middle of the four
  // texels (0..1, 0..1) is 34. Points within half a texel of an edge clamp to the edge texel.
  struct Case {
    double x, y;
    int32_t base; // channel 0 of the expected colour, -1 for the background
  };
  const Case cases[] = {
      {9, 4.5, 30},   {8.75, 4.5, 20}, {8.5, 4.75, 12},    {9, 5, 34},
      {8, 4, 10},     {8, 7.99, 34},   {11.99, 7.99, 154}, // near edges: inside, clamped
      {12, 5.5, -1},  {9.5, 8, -1},    {7.99, 5.5, -1},    // far edges are outside
      {3.5, 5.5, -1}, {9.5, -0.5, -1}, {100, 100, -1},
  };
  for (const int32_t channels : {3, 4}) {
    const TTexturePixels picture = pattern(channels);
    const TProjectionStencil s = onePixelPerTexel();
    // Pixel centres show their own texel, the picture's bottom row at the bottom.
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(stencilColourAt(s, picture, 8 + x + 0.5, 4 + row + 0.5), texel(x, row))
            << channels << " channels, texel " << x << "," << row;
    for (const Case& c : cases)
      EXPECT_EQ(stencilColourAt(s, picture, c.x, c.y), c.base < 0 ? kBackground : grey(c.base))
          << channels << " channels at " << c.x << "," << c.y;
  }
}

TEST(ProjectionStencil, ChannelsAreStoredAsBytes) {
  // Two texels side by side; what the filter gives between them is rounded to the nearest byte,
  // halves upwards.
  TTexturePixels picture;
  picture.width = 2, picture.height = 1, picture.channels = 3;
  picture.pixels = {100, 0, 255, 103, 1, 254};
  TProjectionStencil s;
  s.Rect[0] = 0, s.Rect[1] = 0, s.Rect[2] = 2, s.Rect[3] = 1;
  // Halfway: (100 + 103) / 2 = 101.5 -> 102, 0.5 -> 1, 254.5 -> 255; a quarter: 100.75 -> 101.
  EXPECT_EQ(stencilColourAt(s, picture, 1, 0.5), (TRGBA{102 / 255.0f, 1 / 255.0f, 1, 1}));
  EXPECT_EQ(stencilColourAt(s, picture, 0.75, 0.5), (TRGBA{101 / 255.0f, 0, 255 / 255.0f, 1}));
}

TEST(ProjectionStencil, NegativeScaleMirrorsThePicture) {
  const TTexturePixels picture = pattern();
  struct Case {
    float sx, sy;
    bool mirrorX, mirrorY;
  };
  for (const Case c :
       {Case{-1, 1, true, false}, Case{1, -1, false, true}, Case{-1, -1, true, true}}) {
    TProjectionStencil s = onePixelPerTexel();
    s.ScaleFactor[0] = c.sx, s.ScaleFactor[1] = c.sy;
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(stencilColourAt(s, picture, 8 + x + 0.5, 4 + row + 0.5),
                  texel(c.mirrorX ? 3 - x : x, c.mirrorY ? 3 - row : row))
            << c.sx << "," << c.sy << " at " << x << "," << row;
  }
}

TEST(ProjectionStencil, BackgroundWhereNothingIsDrawn) {
  struct Case {
    const char* name;
    std::function<void(TProjectionStencil&, TTexturePixels&)> change;
  };
  const Case cases[] = {
      {"no change: the picture shows", nullptr},
      {"x scale 0", [](TProjectionStencil& s, TTexturePixels&) { s.ScaleFactor[0] = 0; }},
      {"y scale 0, turned",
       [](TProjectionStencil& s, TTexturePixels&) { s.ScaleFactor[1] = 0, s.Angle = 30; }},
      {"both scales 0",
       [](TProjectionStencil& s, TTexturePixels&) { s.ScaleFactor[0] = s.ScaleFactor[1] = 0; }},
      {"angle not a number",
       [](TProjectionStencil& s, TTexturePixels&) { s.Angle = std::nanf(""); }},
      {"zero width", [](TProjectionStencil& s, TTexturePixels&) { s.Rect[2] = 0; }},
      {"negative height", [](TProjectionStencil& s, TTexturePixels&) { s.Rect[3] = -4; }},
      {"no picture", [](TProjectionStencil&, TTexturePixels& p) { p = TTexturePixels{}; }},
      {"two channels", [](TProjectionStencil&, TTexturePixels& p) { p.channels = 2; }},
      {"bytes missing", [](TProjectionStencil&, TTexturePixels& p) { p.pixels.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProjectionStencil s = onePixelPerTexel();
    TTexturePixels picture = pattern();
    if (c.change) c.change(s, picture);
    // The pixel at the rect centre and the picture's bottom-left one.
    EXPECT_EQ(stencilColourAt(s, picture, 10.5, 6.5), c.change ? kBackground : texel(2, 2));
    EXPECT_EQ(stencilColourAt(s, picture, 8.5, 4.5), c.change ? kBackground : texel(0, 0));
  }
}

namespace {

// Window 30 x 32 with an orthographic projection of model x and y straight onto window pixels
// (depth is z, unclipped). The stencil's 4 x 4 quad at (16, 8) is scaled 2, turned a quarter and
// moved by (10, 4): the picture covers window pixels [24, 32) x [10, 18), its last two columns off
// the right edge of the viewport. At its four corner pixels the filter clamps to the picture's
// corner texels, turned: bottom-left texel (0, 0) at the bottom right, (3, 0) top right, (3, 3)
// top left, (0, 3) bottom left.
//
// A vertex at (c + 1/4, r + 3/4) reads pixel (c, r), the pixel it lies in. The centre is frozen
// and has been dragged from its rest position (28, 14); the mirror centre is frozen too, at
// (28, 14) but 20 deeper.
enum : int32_t {
  kBottomRight,
  kTopRight,
  kTopLeft,
  kBottomLeft,
  kBeside,     // pixel (23, 12), left of the picture
  kCorner,     // at (24.75, 10.25): in the picture's bottom-left pixel, reads the one below right
  kCentre,     //
  kBeyond,     // 6.5 from the centre's rest position, 5.75 from where it is now
  kDeepRight,  // behind kBottomRight: the mirror half's
  kDeepLeft,   // behind kTopLeft
  kMirror,     //
  kVertexCount //
};

struct StepFixture {
  TGeosphera mesh;
  FrameMatrices frame;
  TProjectionStencil stencil;
  TTexturePixels picture = pattern();
  std::vector<int32_t> footprint;
  std::vector<int32_t> touched;
  static constexpr TRGBA kStart{0.1f, 0.2f, 0.3f, 0.4f};
  static constexpr float kRadius = 6;

  StepFixture() {
    frame.width = 30, frame.height = 32;
    frame.projection = orthoMatrix(0, 30, 0, 32, -1, 1);
    mesh.Vertices = {{31.25f, 10.75f, 0},  {31.25f, 17.75f, 0}, {24.25f, 17.75f, 0},
                     {24.25f, 10.75f, 0},  {23.25f, 12.75f, 0}, {24.75f, 10.25f, 0},
                     {28.25f, 14.75f, 0},  {28.25f, 20.5f, 0},  {31.25f, 10.75f, 20},
                     {24.25f, 17.75f, 20}, {28, 14, 20}};
    mesh.RestVertices = mesh.Vertices;
    mesh.RestVertices[kCentre] = {28, 14, 0};
    mesh.VertexCount = kVertexCount;
    mesh.Colors.assign(kVertexCount, kStart);
    mesh.VertexState.assign(kVertexCount, kVertexFree);
    mesh.VertexState[kTopLeft] = kVertexTouched;
    mesh.VertexState[kCentre] = mesh.VertexState[kMirror] = kVertexFrozen;
    for (int32_t v = 0; v < kVertexCount; ++v) footprint.push_back(v);
    footprint.insert(footprint.begin() + 3, {-1, kVertexCount, 1 << 30});

    stencil.Rect[0] = 16, stencil.Rect[1] = 8, stencil.Rect[2] = 4, stencil.Rect[3] = 4;
    stencil.ScaleFactor[0] = stencil.ScaleFactor[1] = 2;
    stencil.Angle = 90;
    stencil.Translation[0] = 10, stencil.Translation[1] = 4;
  }
  void step(int32_t centre, int32_t mirror, bool symmetry) {
    ProjectStencilStep(mesh, footprint, centre, mirror, symmetry, kRadius, stencil, picture, frame,
                       touched);
  }
};

} // namespace

TEST(ProjectionStencil, StepCopiesThePixelOverEachVertex) {
  struct Case {
    const char* name;
    int32_t centre, mirror;
    bool symmetry;
    bool direct, mirrored; // halves that run
  };
  const Case cases[] = {
      {"both halves", kCentre, kMirror, true, true, true},
      {"symmetry off", kCentre, kMirror, false, true, false},
      {"no mirror centre", kCentre, -1, true, true, false},
      {"mirror centre beyond the arrays", kCentre, kVertexCount, true, true, false},
      {"centre beyond the arrays", kVertexCount, kMirror, true, false, true},
      {"negative centre", -2, kMirror, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepFixture f;
    f.step(c.centre, c.mirror, c.symmetry);
    TRGBA expected[kVertexCount];
    std::fill(std::begin(expected), std::end(expected), StepFixture::kStart);
    std::vector<int32_t> touched;
    if (c.direct) {
      expected[kBottomRight] = texel(0, 0), expected[kTopRight] = texel(3, 0);
      expected[kTopLeft] = texel(3, 3), expected[kBottomLeft] = texel(0, 3);
      expected[kBeside] = expected[kCorner] = kBackground;
      touched.insert(touched.end(),
                     {kBottomRight, kTopRight, kTopLeft, kBottomLeft, kBeside, kCorner});
    }
    if (c.mirrored) {
      expected[kDeepRight] = texel(0, 0), expected[kDeepLeft] = texel(3, 3);
      touched.insert(touched.end(), {kDeepRight, kDeepLeft});
    }
    for (int32_t v = 0; v < kVertexCount; ++v) EXPECT_EQ(f.mesh.Colors[v], expected[v]) << v;
    EXPECT_EQ(f.touched, touched);
    EXPECT_EQ(f.mesh.Vertices, StepFixture().mesh.Vertices);
    EXPECT_EQ(f.mesh.VertexState, StepFixture().mesh.VertexState);
  }
}

TEST(ProjectionStencil, StepGuardsShortArrays) {
  // Arrays shorter than VertexCount: the vertices past the shortest are skipped, the others
  // painted as usual.
  StepFixture f;
  f.mesh.Colors.resize(kTopLeft);
  f.step(kCentre, kMirror, true);
  EXPECT_EQ(f.touched, (std::vector<int32_t>{kBottomRight, kTopRight}));
  EXPECT_EQ(f.mesh.Colors[kTopRight], texel(3, 0));
  StepFixture g;
  g.mesh.RestVertices.resize(kCentre);
  g.step(kCentre, kMirror, true);
  EXPECT_TRUE(g.touched.empty());
}
