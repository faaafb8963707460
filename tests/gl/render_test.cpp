// The renderer drawn for real, in an offscreen context: what each light switch and render mode
// puts on the screen, checked by pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "editor/editor.h"
#include "io/model_reader.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/headless_context.h"
#include "render/image_render.h"
#include "texture/texture_loader.h"

using namespace kerovan;

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Rgb {
  int r, g, b;
  int grey() const { return (r + g + b) / 3; }
};

// A double-sided quad in the plane x = `x` facing -x (towards the front view's camera), spanning
// y and z in [lo, hi].
TGeosphera wall(float x, float lo, float hi, float brightness) {
  TGeosphera o;
  o.Vertices = {{x, lo, lo}, {x, hi, lo}, {x, hi, hi}, {x, lo, hi}};
  o.Normals.assign(4, TGLCoord{-1, 0, 0});
  o.Colors.assign(4, TRGBA{brightness, brightness, brightness, 1});
  o.UV.assign(4, {});
  o.Faces = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
  o.VertexCount = 4;
  o.IndexCount = 12;
  return o;
}

class RenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!context.ready()) GTEST_SKIP() << "no offscreen OpenGL: " << context.error();
    gl.initialize();
    ASSERT_TRUE(gl.createResources());
    display.framebuffer = context.framebuffer();
  }
  void TearDown() override {
    if (context.ready()) gl.release();
  }
  void loadSphere(float colour) {
    scene = Scene{};
    ASSERT_TRUE(readModelIntoScene(scene, std::filesystem::path(KEROVAN_DATA_DIR) / "ball6.met", 1,
                                   scene.LoadScale)
                    .ok);
    for (TRGBA& c : scene.objects[0].Colors) c = TRGBA{colour, colour, colour, 1};
    gl.recreateAll(scene);
  }
  void loadEnvironment() {
    std::array<TTexturePixels, 6> faces;
    for (size_t f = 0; f < 6; ++f) {
      TextureLoad load =
          LoadJpgTexture(std::filesystem::path(KEROVAN_DATA_DIR) / kEnvironmentFaces[f]);
      ASSERT_TRUE(load.loaded) << kEnvironmentFaces[f];
      faces[f] = std::move(load.image);
    }
    gl.setEnvironment(faces);
  }
  // Draws a frame and reads it whole (rows from the bottom).
  void draw() {
    frame = gl.drawFrame(scene, camera, display, kWidth, kHeight);
    glFinish();
    pixels.resize(size_t(4) * kWidth * kHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  Rgb at(int x, int y) const {
    const uint8_t* p = &pixels[4 * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x))];
    return {p[0], p[1], p[2]};
  }
  // The pixel a model point lands on.
  Rgb at(const TGLCoord& p) const {
    const auto w = projectToWindow(p, frame);
    return at(static_cast<int>(w[0]), static_cast<int>(w[1]));
  }
  // The sphere's point facing the camera at `degrees` above the centre (negative: below).
  TGLCoord onSphere(double degrees) const {
    const TGeosphera& o = scene.objects[0];
    float radius = 0;
    for (const TGLCoord& v : o.Vertices) radius = std::max(radius, std::abs(v.y));
    const double a = degrees * 3.14159265358979 / 180;
    // The front view looks along +x: the surface facing it is on the -x side.
    return {static_cast<float>(-radius * std::cos(a) * 0.98),
            static_cast<float>(radius * std::sin(a) * 0.98), 0};
  }

  HeadlessContext context{kWidth, kHeight};
  GlRenderer gl;
  Scene scene;
  TViewCamera camera;
  DisplaySwitches display;
  FrameMatrices frame;
  std::vector<uint8_t> pixels;
};

TEST_F(RenderTest, SpecularHighlightSitsAboveTheCentreUnderTheCameraLight) {
  loadSphere(0.5f);
  display.specular = false;
  draw();
  const std::vector<uint8_t> matte = pixels;
  display.specular = true;
  display.shininess = 13;
  draw();
  // Where the highlight adds most: above the centre (the camera light comes from above), and
  // nowhere does it darken.
  int best = -1, bestX = 0, bestY = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = 4 * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x));
      const int gain = pixels[i] - matte[i];
      ASSERT_GE(gain, -1) << x << "," << y;
      if (gain > best) best = gain, bestX = x, bestY = y;
    }
  EXPECT_GT(best, 40);
  const auto centre = projectToWindow({0, 0, 0}, frame);
  EXPECT_GT(bestY, centre[1]);
  EXPECT_NEAR(bestX, centre[0], 30);
}

TEST_F(RenderTest, AWorldLightLightsItsOwnSideAndTheCameraLightIgnoresTheSliders) {
  loadSphere(0.8f);
  display.specular = false;
  // The front view looks along world +x, so world +z is the picture's right.
  const TGLCoord right{-1.5f, 0, 1.5f}, left{-1.5f, 0, -1.5f};
  display.lightWorldFixed = true;
  std::copy_n(std::array<float, 3>{0, 0, 20}.data(), 3, display.lightPosition);
  draw();
  EXPECT_GT(at(right).grey(), at(left).grey() + 60);
  std::copy_n(std::array<float, 3>{0, 0, -20}.data(), 3, display.lightPosition);
  draw();
  EXPECT_GT(at(left).grey(), at(right).grey() + 60);
  const std::vector<uint8_t> worldLit = pixels;

  display.lightWorldFixed = false;
  draw();
  const std::vector<uint8_t> cameraLit = pixels;
  std::copy_n(std::array<float, 3>{7, -9, 4}.data(), 3, display.lightPosition);
  draw();
  EXPECT_EQ(pixels, cameraLit);
  EXPECT_NE(pixels, worldLit);
}

TEST_F(RenderTest, ShadowDarkensTheFloorBehindAnOccluderToAFifth) {
  scene = Scene{};
  scene.objects = {wall(3, -8, 8, 255), wall(0, -1, 1, 255)};
  gl.recreateAll(scene);
  display.specular = false;
  display.lightWorldFixed = true;
  std::copy_n(std::array<float, 3>{-10, 5, 0}.data(), 3, display.lightPosition);
  draw();
  const Rgb shadowedBefore = at(TGLCoord{3, -1.5f, 0});
  display.shadows = true;
  draw();
  // The light falls along (10, -5, 0): the occluder's shadow on the floor spans y -2.5 .. -0.5.
  const Rgb lit = at(TGLCoord{3, 4, 0}), shadowed = at(TGLCoord{3, -1.5f, 0});
  EXPECT_GT(lit.grey(), 200);
  EXPECT_NEAR(shadowed.grey(), 0.2 * lit.grey(), 8);
  EXPECT_GT(shadowedBefore.grey(), 200); // without shadows the same floor point is lit
  // The floor beside the shadow and the occluder itself stay lit.
  EXPECT_GT(at(TGLCoord{3, -1.5f, 4}).grey(), 200);
  EXPECT_GT(at(TGLCoord{0, 0, 0}).grey(), 200);
}

TEST_F(RenderTest, ReflectionShowsTheSkyAboveTheGround) {
  loadSphere(1.0f);
  loadEnvironment();
  display.specular = false;
  draw();
  const Rgb plainTop = at(onSphere(50)), plainBottom = at(onSphere(-50));
  display.reflection = true;
  draw();
  const Rgb top = at(onSphere(50)), bottom = at(onSphere(-50));
  // The environment multiplies the lit colour: a bluish sky above, a dark warm floor below.
  const double skyShare = double(top.grey()) / plainTop.grey();
  const double floorShare = double(bottom.grey()) / std::max(1, plainBottom.grey());
  EXPECT_GT(skyShare, 0.6);
  EXPECT_LT(floorShare, 0.55);
  EXPECT_GT(top.b, top.r);
  EXPECT_GE(bottom.r, bottom.b);
}

// With both on, the shadowed frame still reflects: lit points look as with reflection alone, and
// points in the shadow keep a fifth of that (the shadow pass drew the cube map in place of the
// shadow comparison, under the shadow's texture matrix, and showed neither).
TEST_F(RenderTest, ReflectionAndShadowsTogetherShowBoth) {
  scene = Scene{};
  scene.objects = {wall(3, -8, 8, 255), wall(0, -1, 1, 255)};
  gl.recreateAll(scene);
  loadEnvironment();
  display.specular = false;
  display.lightWorldFixed = true;
  std::copy_n(std::array<float, 3>{-10, 5, 0}.data(), 3, display.lightPosition);
  const TGLCoord litPoints[] = {{3, 4, 0}, {3, 5, 3}, {3, 3, -4}};
  const TGLCoord shadowedPoints[] = {{3, -1.5f, 0}, {3, -1.2f, 0.5f}, {3, -2, -0.5f}};
  display.reflection = true;
  draw();
  std::vector<Rgb> reflected;
  for (const TGLCoord& p : litPoints) reflected.push_back(at(p));
  for (const TGLCoord& p : shadowedPoints) reflected.push_back(at(p));
  display.shadows = true;
  draw();
  for (size_t k = 0; k < 3; ++k) {
    const Rgb both = at(litPoints[k]), alone = reflected[k];
    EXPECT_NEAR(both.r, alone.r, 6) << k;
    EXPECT_NEAR(both.g, alone.g, 6) << k;
    EXPECT_NEAR(both.b, alone.b, 6) << k;
  }
  for (size_t k = 0; k < 3; ++k) {
    const Rgb both = at(shadowedPoints[k]), alone = reflected[3 + k];
    EXPECT_GT(alone.grey(), 40) << k;
    EXPECT_NEAR(both.grey(), 0.2 * alone.grey(), 6) << k;
  }
}

TEST_F(RenderTest, MaskIsWhiteExactlyWhereTheObjectCovers) {
  loadSphere(0.3f);
  display.mask = true;
  draw();
  std::vector<float> depth(static_cast<size_t>(kWidth) * kHeight);
  glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  int covered = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool on = depth[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] < 1;
      const Rgb p = at(x, y);
      covered += on;
      if (on)
        ASSERT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << x << "," << y;
      else
        ASSERT_LT(p.grey(), 60) << x << "," << y; // the background
    }
  EXPECT_GT(covered, 1000);
}

TEST_F(RenderTest, DepthMapShowsNearSurfacesLightFarOnesDarkOverTheCaptureRectangle) {
  loadSphere(0.5f);
  display.depthMap = true;
  draw();
  const Rgb nearest = at(onSphere(0)), edge = at(onSphere(70));
  EXPECT_GT(nearest.grey(), edge.grey() + 3);
  const CaptureRect r = captureRect(kWidth, kHeight);
  EXPECT_EQ(at(r.x + 2, r.y + 2).grey(), 0); // background: depth 1, inverted
  const TPicture capture = GlRenderer::readCapture(kWidth, kHeight);
  EXPECT_EQ(capture.width, r.width);
  EXPECT_EQ(capture.height, r.height);
}

// The outline runs through the pixels just outside the captured rectangle, so no map carries it:
// on every side the pixel outside is red and the captured pixel next to it is not.
TEST_F(RenderTest, TheCaptureRectangleIsOutlinedInRedOutsideTheCapturedPixels) {
  loadSphere(0.5f);
  display.captureOutline = true;
  draw();
  const auto red = [&](int x, int y) {
    const Rgb p = at(x, y);
    return p.r > 200 && p.g < 30 && p.b < 30;
  };
  const CaptureRect r = captureRect(kWidth, kHeight);
  struct Side {
    const char* name;
    int outsideX, outsideY, insideX, insideY; // at one point, then stepped along the side
    int stepX, stepY;
  };
  const Side sides[] = {
      {"left", r.x - 1, r.y, r.x, r.y, 0, 1},
      {"right", r.x + r.width, r.y, r.x + r.width - 1, r.y, 0, 1},
      {"bottom", r.x, r.y - 1, r.x, r.y, 1, 0},
      {"top", r.x, r.y + r.height, r.x, r.y + r.height - 1, 1, 0},
  };
  for (const Side& s : sides) {
    const int steps = s.stepX ? r.width : r.height;
    for (int k = 0; k < steps; ++k) {
      ASSERT_TRUE(red(s.outsideX + k * s.stepX, s.outsideY + k * s.stepY)) << s.name << " " << k;
      ASSERT_FALSE(red(s.insideX + k * s.stepX, s.insideY + k * s.stepY)) << s.name << " " << k;
    }
  }
  // The corners close the loop.
  EXPECT_TRUE(red(r.x - 1, r.y - 1));
  EXPECT_TRUE(red(r.x + r.width, r.y + r.height));
}

// The depth map is drawn with an inverting logic operation; what the frame and the capture hold
// stays opaque (an alpha of 0 there made every saved depth map transparent).
TEST_F(RenderTest, TheDepthMapLeavesTheFrameOpaque) {
  loadSphere(0.5f);
  display.depthMap = true;
  draw();
  const CaptureRect r = captureRect(kWidth, kHeight);
  int transparent = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      transparent +=
          pixels[4 * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) + 3] != 255;
  EXPECT_EQ(transparent, 0);
  const TPicture capture = GlRenderer::readCapture(kWidth, kHeight);
  ASSERT_EQ(capture.rgba.size(), size_t(4) * static_cast<size_t>(r.width) * r.height);
  for (size_t i = 3; i < capture.rgba.size(); i += 4) ASSERT_EQ(capture.rgba[i], 255) << i;
}

} // namespace

// What the buffers hold after scattered edits must be what a fresh upload of the edited object
// holds: every changed entry sent, packed, and nothing else disturbed.
TEST_F(RenderTest, ScatteredUploadsLeaveTheBuffersAsAFreshUploadWould) {
  loadSphere(0.5f);
  TGeosphera& o = scene.objects[0];
  const GlRenderer::BufferContents before = gl.readBuffers(0);
  ASSERT_EQ(before.positions.size(), static_cast<size_t>(o.VertexCount));
  EXPECT_TRUE(before.uvs.empty()) << "texture coordinates wait for the texture view";
  // Runs, isolated vertices, repeats and the last vertex; out-of-range entries are ignored.
  std::vector<int32_t> changed = {o.VertexCount - 1, 5, 3, 4, 5, 900, 100, 140, -2,
                                  o.VertexCount + 10};
  for (int32_t v = 1200; v < 1300; v += 3) changed.push_back(v);
  for (int32_t v : changed) {
    if (v < 0 || v >= o.VertexCount) continue;
    const size_t i = static_cast<size_t>(v);
    o.Vertices[i].x += 0.25f;
    o.Normals[i] = {0, 0, 1};
    o.Colors[i] = {1, 0.25f, 0, 1};
  }
  const size_t ranges = gl.uploadVertices(scene, 0, changed);
  EXPECT_LT(ranges, changed.size()) << "neighbouring vertices share a range";
  gl.uploadColours(scene, 0, changed);
  const GlRenderer::BufferContents scattered = gl.readBuffers(0);
  gl.createObjectBuffers(scene, 0);
  const GlRenderer::BufferContents fresh = gl.readBuffers(0);
  EXPECT_NE(scattered.positions, before.positions);
  EXPECT_TRUE(scattered.positions == fresh.positions);
  EXPECT_TRUE(scattered.normals == fresh.normals);
  EXPECT_TRUE(scattered.colours == fresh.colours);
  EXPECT_EQ(fresh.colours[5], (PackedColour{255, 64, 0, 255}));
  EXPECT_EQ(fresh.normals[5], (PackedNormal{0, 0, 32767}));
}

// Texture coordinates are sent with the first frame of the texture view that shows them.
TEST_F(RenderTest, TextureCoordinatesAreSentWhenTheTextureViewFirstNeedsThem) {
  loadSphere(0.5f);
  TGeosphera& o = scene.objects[0];
  for (size_t i = 0; i < o.UV.size(); ++i) o.UV[i] = {float(i % 7) / 7, 0.5f};
  gl.createObjectBuffers(scene, 0);
  draw();
  EXPECT_TRUE(gl.readBuffers(0).uvs.empty());
  o.TextureId = 7;
  std::vector<std::vector<uint8_t>> images(1, std::vector<uint8_t>(3 * 4 * 4, 200));
  display.textureView = true;
  display.textureImages = &images;
  display.textureImagesVersion = 1;
  display.textureWidth = display.textureHeight = 4;
  draw();
  const std::vector<TGLUV> uvs = gl.readBuffers(0).uvs;
  ASSERT_EQ(uvs.size(), static_cast<size_t>(o.VertexCount));
  EXPECT_TRUE(std::equal(uvs.begin(), uvs.end(), o.UV.begin()));
}
