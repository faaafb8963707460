// The renderer drawn for real, in an offscreen context: what each light switch and render mode
// puts on the screen, checked by pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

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

// A matcap of `side` texels (rows from the bottom) whose texel (x, row) is colour(x, row).
template <typename F> TTexturePixels matcapOf(int side, F colour) {
  TTexturePixels t;
  t.width = t.height = side;
  t.channels = 3;
  for (int row = 0; row < side; ++row)
    for (int x = 0; x < side; ++x) {
      const Rgb c = colour(x, row);
      t.pixels.insert(t.pixels.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                       static_cast<uint8_t>(c.b)});
    }
  return t;
}

TTexturePixels plainMatcap(Rgb c) {
  return matcapOf(4, [c](int, int) { return c; });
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

// The matcap is looked up by the view-space normal: the picture's top lights the sphere's top,
// its left the sphere's left (the front view's left is world -z), and the light is not used.
TEST_F(RenderTest, AMatcapShadesByTheViewSpaceNormal) {
  loadSphere(1.0f);
  // Red in the picture's upper half, green in its left half.
  const TTexturePixels quadrants = matcapOf(64, [](int x, int row) {
    return Rgb{row >= 32 ? 220 : 30, x < 32 ? 220 : 30, 100};
  });
  display.matcap = &quadrants;
  display.matcapVersion = 1;
  draw();
  const Rgb top = at(onSphere(50)), bottom = at(onSphere(-50));
  EXPECT_GT(top.r, 180);
  EXPECT_LT(bottom.r, 70);
  const TGLCoord up = onSphere(50);
  const TGLCoord left{up.x, 0, -up.y}, right{up.x, 0, up.y};
  EXPECT_GT(at(left).g, 180);
  EXPECT_LT(at(right).g, 70);
  EXPECT_NEAR(at(left).b, 100, 6);

  // Neither the light nor the highlights change what the matcap shows.
  const std::vector<uint8_t> shaded = pixels;
  display.lightWorldFixed = true;
  std::copy_n(std::array<float, 3>{0, 0, -20}.data(), 3, display.lightPosition);
  display.specular = !display.specular;
  draw();
  EXPECT_EQ(pixels, shaded);

  // Turning the view turns nothing on the screen: a sphere looks the same from every side.
  camera.Yaw += 40;
  camera.Pitch += 25;
  draw();
  int far = 0;
  for (size_t i = 0; i < pixels.size(); i += 4)
    far += std::abs(pixels[i] - shaded[i]) > 40 || std::abs(pixels[i + 1] - shaded[i + 1]) > 40;
  EXPECT_LT(far, 200);
}

// The look-up uses the normal alone, not the ray from the eye: a surface facing the camera shows
// the picture's centre wherever it is in the view.
TEST_F(RenderTest, AMatcapLooksTheSameAnywhereInTheView) {
  loadSphere(1.0f);
  const TTexturePixels ramp = matcapOf(64, [](int x, int row) { return Rgb{x * 4, row * 4, 0}; });
  display.matcap = &ramp;
  display.matcapVersion = 1;
  draw();
  const Rgb centred = at(onSphere(0));
  EXPECT_NEAR(centred.r, 128, 8);
  EXPECT_NEAR(centred.g, 128, 8);
  for (const TGLCoord shift : {TGLCoord{0, 0, 6}, TGLCoord{0, -4, -6}}) {
    scene.objects[0].Offset[0] = shift.x;
    scene.objects[0].Offset[1] = shift.y;
    scene.objects[0].Offset[2] = shift.z;
    draw();
    const TGLCoord facing = onSphere(0);
    const auto w =
        projectToWindow({facing.x + shift.x, facing.y + shift.y, facing.z + shift.z}, frame);
    ASSERT_TRUE(w[0] > 0 && w[0] < kWidth && w[1] > 0 && w[1] < kHeight) << w[0] << "," << w[1];
    const Rgb moved = at(static_cast<int>(w[0]), static_cast<int>(w[1]));
    EXPECT_NEAR(moved.r, centred.r, 4) << shift.y << "," << shift.z;
    EXPECT_NEAR(moved.g, centred.g, 4) << shift.y << "," << shift.z;
  }
}

// Every object takes the matcap, times its own vertex colours; a new picture is taken up when
// its version changes.
TEST_F(RenderTest, AMatcapMultipliesEveryObjectsColours) {
  scene = Scene{};
  scene.objects = {wall(3, -8, 8, 1.0f), wall(0, -1, 1, 0.5f)};
  gl.recreateAll(scene);
  const TTexturePixels orange = plainMatcap({200, 100, 40});
  display.matcap = &orange;
  display.matcapVersion = 1;
  draw();
  const Rgb back = at(TGLCoord{3, 4, 0}), front = at(TGLCoord{0, 0, 0});
  EXPECT_NEAR(back.r, 200, 3);
  EXPECT_NEAR(back.g, 100, 3);
  EXPECT_NEAR(back.b, 40, 3);
  EXPECT_NEAR(front.r, 100, 3);
  EXPECT_NEAR(front.g, 50, 3);
  const TTexturePixels blue = plainMatcap({20, 40, 240});
  display.matcap = &blue;
  display.matcapVersion = 2;
  draw();
  EXPECT_NEAR(at(TGLCoord{3, 4, 0}).b, 240, 3);
  EXPECT_NEAR(at(TGLCoord{0, 0, 0}).b, 120, 3);
}

// Shadows darken the matcap as they darken the light: to a fifth where the occluder hides the
// floor.
TEST_F(RenderTest, AShadowedMatcapKeepsAFifth) {
  scene = Scene{};
  scene.objects = {wall(3, -8, 8, 1.0f), wall(0, -1, 1, 1.0f)};
  gl.recreateAll(scene);
  const TTexturePixels grey = plainMatcap({200, 200, 200});
  display.matcap = &grey;
  display.matcapVersion = 1;
  display.lightWorldFixed = true;
  std::copy_n(std::array<float, 3>{-10, 5, 0}.data(), 3, display.lightPosition);
  display.shadows = true;
  draw();
  EXPECT_NEAR(at(TGLCoord{3, 4, 0}).grey(), 200, 4);
  EXPECT_NEAR(at(TGLCoord{0, 0, 0}).grey(), 200, 4);
  EXPECT_NEAR(at(TGLCoord{3, -1.5f, 0}).grey(), 40, 4);
}

// The matcap leaves nothing behind: with it off the frame is as before it was on, and the mask
// and depth maps, which draw colours of their own, never show it.
TEST_F(RenderTest, AMatcapLeavesTheOtherModesAsTheyWere) {
  loadSphere(0.6f);
  loadEnvironment();
  const TTexturePixels orange = plainMatcap({200, 100, 40});
  struct Mode {
    const char* name;
    bool DisplaySwitches::*flag;
    bool matcapShows;
  };
  const Mode modes[] = {{"plain", nullptr, true},
                        {"reflection", &DisplaySwitches::reflection, true},
                        {"shadows", &DisplaySwitches::shadows, true},
                        {"mask", &DisplaySwitches::mask, false},
                        {"depth map", &DisplaySwitches::depthMap, false}};
  for (const Mode& m : modes) {
    display = DisplaySwitches{};
    display.framebuffer = context.framebuffer();
    if (m.flag) display.*m.flag = true;
    draw();
    const std::vector<uint8_t> before = pixels;
    display.matcap = &orange;
    display.matcapVersion = 1;
    draw();
    EXPECT_EQ(pixels != before, m.matcapShows) << m.name;
    display.matcap = nullptr;
    draw();
    EXPECT_EQ(pixels, before) << m.name << ": the frame after the matcap";
  }
}

} // namespace

// What the buffers hold after scattered edits must be what a fresh upload of the edited object
// holds: every changed entry sent, packed, and nothing else disturbed.
// Both ways an object is kept: in graphics buffers, and (the limit above its vertex count) in
// the renderer's own memory.
TEST_F(RenderTest, ScatteredUploadsLeaveTheBuffersAsAFreshUploadWould) {
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client ? "client memory" : "buffers");
    loadSphere(0.5f);
    TGeosphera& o = scene.objects[0];
    gl.setSmallObjectLimit(client ? o.VertexCount + 1 : 0);
    gl.recreateAll(scene);
    ASSERT_EQ(gl.drawnFromClientMemory(0), client);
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
    // A whole-object move sends every entry again.
    for (TGLCoord& v : o.Vertices) v.y -= 0.5f;
    gl.uploadPositions(scene, 0);
    EXPECT_TRUE(std::equal(o.Vertices.begin(), o.Vertices.begin() + o.VertexCount,
                           gl.readBuffers(0).positions.begin()));
  }
}

// A mesh that grows under the brush (faces rewritten, vertices and faces appended, step after
// step) is sent as its changed entries, the buffers made anew with twice the room when full: the
// buffers and the picture equal those of a fresh upload after every step.
TEST_F(RenderTest, AGrowingMeshSentInPiecesDrawsAsAFreshUpload) {
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client ? "client memory" : "buffers");
    loadSphere(0.5f);
    TGeosphera& o = scene.objects[0];
    gl.setSmallObjectLimit(client ? o.VertexCount + 1 : 0);
    gl.recreateAll(scene);
    int partial = 0; // steps sent as pieces, not remade
    for (int step = 0; step < 6; ++step) {
      SCOPED_TRACE(step);
      // Every 7th face of a band gets a raised vertex in its middle: the face is rewritten, two
      // are appended.
      std::vector<int32_t> vertices, faces;
      const int32_t faceCount = o.IndexCount / 3;
      for (int32_t f = step * 5; f < faceCount; f += 7 + step) {
        const uint32_t a = o.Faces[3 * size_t(f)], b = o.Faces[3 * size_t(f) + 1],
                       c = o.Faces[3 * size_t(f) + 2];
        const TGLCoord &pa = o.Vertices[a], &pb = o.Vertices[b], &pc = o.Vertices[c];
        const TGLCoord mid{(pa.x + pb.x + pc.x) * 0.4f, (pa.y + pb.y + pc.y) * 0.4f,
                           (pa.z + pb.z + pc.z) * 0.4f};
        const uint32_t m = static_cast<uint32_t>(o.VertexCount++);
        o.Vertices.push_back(mid);
        o.Normals.push_back(normalize(mid));
        o.Colors.push_back({1, 0.5f, 0, 1});
        o.UV.push_back({0, 0});
        o.Faces[3 * size_t(f) + 2] = m;
        o.Faces.insert(o.Faces.end(), {b, c, m, c, a, m});
        faces.insert(faces.end(), {f, o.IndexCount / 3, o.IndexCount / 3 + 1});
        o.IndexCount += 6;
        vertices.push_back(static_cast<int32_t>(m));
      }
      partial += gl.uploadMesh(scene, 0, vertices, faces) > 0;
      const GlRenderer::BufferContents sent = gl.readBuffers(0);
      ASSERT_EQ(sent.positions.size(), static_cast<size_t>(o.VertexCount));
      EXPECT_TRUE(std::equal(sent.positions.begin(), sent.positions.end(), o.Vertices.begin()));
      for (int32_t v = 0; v < o.VertexCount; ++v) {
        ASSERT_EQ(sent.normals[size_t(v)], packNormal(o.Normals[size_t(v)])) << v;
        ASSERT_EQ(sent.colours[size_t(v)], packColour(o.Colors[size_t(v)])) << v;
      }
    }
    if (!client) {
      EXPECT_GE(partial, 3) << "most steps fit the room the first growth made";
    }
    draw();
    const std::vector<uint8_t> pieces = pixels;
    gl.createObjectBuffers(scene, 0);
    draw();
    EXPECT_EQ(pieces, pixels);
  }
}

// Texture coordinates are sent with the first frame of the texture view that shows them.
TEST_F(RenderTest, TextureCoordinatesAreSentWhenTheTextureViewFirstNeedsThem) {
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client ? "client memory" : "buffers");
    loadSphere(0.5f);
    TGeosphera& o = scene.objects[0];
    for (size_t i = 0; i < o.UV.size(); ++i) o.UV[i] = {float(i % 7) / 7, 0.5f};
    for (size_t i = 0; i < o.Colors.size(); ++i) o.Colors[i] = {float(i % 5) / 5, 0.5f, 1, 1};
    gl.setSmallObjectLimit(client ? o.VertexCount + 1 : 0);
    gl.createObjectBuffers(scene, 0);
    ASSERT_EQ(gl.drawnFromClientMemory(0), client);
    const GlRenderer::BufferContents before = gl.readBuffers(0);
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
    // Adding them leaves what the object held as it was, and later uploads land in place.
    const GlRenderer::BufferContents after = gl.readBuffers(0);
    EXPECT_TRUE(after.positions == before.positions);
    EXPECT_TRUE(after.normals == before.normals);
    EXPECT_TRUE(after.colours == before.colours);
    o.Colors[3] = {0, 0, 0, 1};
    gl.uploadColours(scene, 0, {3});
    const GlRenderer::BufferContents recoloured = gl.readBuffers(0);
    EXPECT_EQ(recoloured.colours[3], (PackedColour{0, 0, 0, 255}));
    EXPECT_TRUE(recoloured.uvs == uvs);
    display = DisplaySwitches{};
    display.framebuffer = context.framebuffer();
  }
}

// Small objects drawn from the renderer's own memory make the picture that graphics buffers make,
// in every mode, beside a large object and with all objects kept either way.
TEST_F(RenderTest, SmallObjectsDrawTheSamePictureWhereverTheirArraysAreKept) {
  loadSphere(0.6f);
  loadEnvironment();
  const int32_t sphereVertices = scene.objects[0].VertexCount;
  ASSERT_GE(sphereVertices, GlRenderer::kSmallObjectVertices);
  // Walls before, beside and behind the sphere; one moved and turned, one in many colours.
  scene.objects.push_back(wall(-6, -2.5f, -1, 0.9f));
  scene.objects.push_back(wall(-5, 0.5f, 2, 0.5f));
  scene.objects.back().Offset[1] = 0.4f;
  scene.objects.back().Rotation[0] = 25;
  scene.objects.back().Rotation[1] = 10;
  scene.objects.push_back(wall(3, -6, 6, 1));
  scene.objects.back().Colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
  for (size_t k = 1; k < scene.objects.size(); ++k) {
    TGeosphera& o = scene.objects[k];
    o.UV = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (size_t i = 0; i < o.Normals.size(); ++i) o.Normals[i] = {-0.8f, 0.1f * float(i), 0.5f};
  }
  scene.CurrentObject = 2;
  std::vector<std::vector<uint8_t>> images(scene.objects.size());
  for (size_t k = 0; k < images.size(); ++k)
    for (int t = 0; t < 4 * 4; ++t)
      images[k].insert(images[k].end(), {static_cast<uint8_t>(60 * k + 10 * t),
                                         static_cast<uint8_t>(255 - 12 * t), 128});
  const TTexturePixels matcap = matcapOf(8, [](int x, int row) {
    return Rgb{30 * x, 30 * row, 90};
  });
  struct Mode {
    const char* name;
    std::function<void(DisplaySwitches&)> set;
  };
  const Mode modes[] = {
      {"plain", [](DisplaySwitches&) {}},
      {"wireframe", [](DisplaySwitches& d) { d.wireframe = true; }},
      {"shadows", [](DisplaySwitches& d) { d.shadows = d.lightWorldFixed = true; }},
      {"reflection", [](DisplaySwitches& d) { d.reflection = true; }},
      {"mask", [](DisplaySwitches& d) { d.mask = true; }},
      {"depth map", [](DisplaySwitches& d) { d.depthMap = true; }},
      {"placing", [](DisplaySwitches& d) { d.placing = true; }},
      {"texture view", [](DisplaySwitches& d) { d.textureView = true; }},
      {"matcap",
       [&matcap](DisplaySwitches& d) {
         d.matcap = &matcap;
         d.matcapVersion = 1;
       }},
  };
  // Every wall shows: hiding any one changes the picture.
  gl.recreateAll(scene);
  draw();
  const std::vector<uint8_t> all = pixels;
  for (size_t k = 1; k < scene.objects.size(); ++k) {
    scene.objects[k].Visible = 0;
    draw();
    EXPECT_TRUE(pixels != all) << "wall " << k;
    scene.objects[k].Visible = 1;
  }
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    display = DisplaySwitches{};
    display.framebuffer = context.framebuffer();
    display.textureImages = &images;
    display.textureImagesVersion = 1;
    display.textureWidth = display.textureHeight = 4;
    m.set(display);
    // Each limit: every object in buffers, the walls in client memory, every object there.
    std::vector<std::vector<uint8_t>> pictures;
    for (const int32_t limit : {0, GlRenderer::kSmallObjectVertices, sphereVertices + 1}) {
      gl.setSmallObjectLimit(limit);
      gl.recreateAll(scene);
      EXPECT_EQ(gl.drawnFromClientMemory(0), limit > sphereVertices) << limit;
      EXPECT_EQ(gl.drawnFromClientMemory(1), limit > 0) << limit;
      draw();
      pictures.push_back(pixels);
    }
    EXPECT_TRUE(pictures[1] == pictures[0]);
    EXPECT_TRUE(pictures[2] == pictures[0]);
  }
}
