#include <gtest/gtest.h>

#include <cmath>

#include "render/camera.h"
#include "render/depth_buffer.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

TEST(Camera, AspectFactorRoundsHalves) {
  EXPECT_DOUBLE_EQ(aspectFactor(800, 600), HalfHeightFactor * 400 / 300);
  // Odd sizes: halves of 400.5 and 300.5 round to even.
  EXPECT_DOUBLE_EQ(aspectFactor(801, 601), HalfHeightFactor * 400 / 300);
  EXPECT_NEAR(HalfHeightFactor, std::tan(17.5 * 3.14159265358979 / 180), 1e-12);
}

TEST(Camera, RotateWrapsByDroppingTheOvershoot) {
  struct Case {
    double pitch, yaw;
    int dx, dy;
    double pitchAfter, yawAfter;
  };
  for (const Case& c :
       {Case{0, 270, 3, 3, 1, 271}, Case{359, 359, 6, 6, 0, 0}, Case{0, 0, -3, -3, 360, 360},
        Case{10, 358.5, 30, 0, 10, 0}, Case{1, 1, -6, -6, 360, 360}}) {
    TViewCamera cam;
    cam.Pitch = c.pitch, cam.Yaw = c.yaw;
    rotateDrag(cam, c.dx, c.dy);
    EXPECT_DOUBLE_EQ(cam.Pitch, c.pitchAfter) << c.pitch << " " << c.dy;
    EXPECT_DOUBLE_EQ(cam.Yaw, c.yawAfter) << c.yaw << " " << c.dx;
  }
}

TEST(Camera, PanZoomAndNamedViews) {
  TViewCamera cam;
  panDrag(cam, 50, -100);
  EXPECT_FLOAT_EQ(cam.PanX, 1.0f);
  EXPECT_FLOAT_EQ(cam.PanY, -2.0f);
  zoomStep(cam, true);
  EXPECT_FLOAT_EQ(cam.Zoom, 18.4f);
  zoomStep(cam, false);
  EXPECT_FLOAT_EQ(cam.Zoom, 18.4f * 1.08f);

  const char* labels[] = {"Front Position", "Left Position", "Right Position", "Back Position"};
  for (int i = 0; i < 4; ++i) {
    cam.Pitch = 12;
    ASSERT_TRUE(applyViewPosition(cam, i));
    EXPECT_EQ(viewPositionLabel(cam), labels[i]);
  }
  EXPECT_FALSE(applyViewPosition(cam, 4));
  rotateDrag(cam, 1, 0); // the first rotation step leaves the named position
  EXPECT_EQ(viewPositionLabel(cam), "");
}

TEST(Camera, FrontViewLooksAlongPlusX) {
  // In the front view the viewer looks along +x: a point at -x is nearer, +z is to the right.
  TViewCamera cam;
  const FrameMatrices f = cameraFrame(cam, 800, 600);
  const ScreenPoint centre = ProjectToScreen({0, 0, 0}, f);
  EXPECT_NEAR(centre.sx, 400, 1e-3);
  EXPECT_NEAR(centre.sy, 300, 1e-3);
  EXPECT_LT(ProjectToScreen({-1, 0, 0}, f).depth, centre.depth);
  EXPECT_GT(ProjectToScreen({0, 0, 1}, f).sx, centre.sx);
  EXPECT_LT(ProjectToScreen({0, 1, 0}, f).sy, centre.sy); // y up: rows from the top shrink
}

TEST(Camera, PickingRoundTripsOnASphere) {
  // A sphere of radius 5 made of latitude/longitude quads, counter-clockwise outside.
  std::string text;
  const int rings = 40, segments = 80;
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const double th = 3.14159265358979 * i / rings, ph = 2 * 3.14159265358979 * j / segments;
      text += "v " + std::to_string(5 * std::sin(th) * std::cos(ph)) + " " +
              std::to_string(5 * std::cos(th)) + " " +
              std::to_string(5 * std::sin(th) * std::sin(ph)) + "\n";
    }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const int a = i * segments + j + 1, b = i * segments + (j + 1) % segments + 1;
      const int c = a + segments, d = b + segments;
      text += "f " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + "\n";
      text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\n";
    }
  TextRead sphere = readText(text);
  ASSERT_TRUE(sphere.result.ok);
  // Outward winding: the normal at the equator points away from the centre.
  const TGeosphera& s = sphere.scene.objects[0];
  const size_t equator = size_t(rings / 2) * segments;
  EXPECT_GT(s.Normals[equator].x * s.Vertices[equator].x +
                s.Normals[equator].z * s.Vertices[equator].z,
            0);
  TViewCamera cam;
  const int W = 640, H = 480;
  const FrameMatrices f = cameraFrame(cam, W, H);
  DepthBuffer depth;
  depth.reset(W, H);
  depth.drawScene(sphere.scene, f);

  // At the centre pixel the surface point is the sphere's pole facing the viewer, (-5, 0, 0).
  const int x = W / 2, y = H / 2;
  const auto p = unproject(x, H - y - 1, depth.at(x, H - y - 1), f);
  ASSERT_TRUE(p);
  const double pixel = 2 * HalfHeightFactor * cam.Zoom / H; // model units per pixel
  EXPECT_NEAR(std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z), 5.0, 0.05);
  EXPECT_LT(p->x, 0);
  const ScreenPoint back = ProjectToScreen(*p, f);
  EXPECT_NEAR(back.sx, x, 1.0);
  EXPECT_NEAR(back.sy, y, 1.0);
  EXPECT_NEAR(p->y, 0, 2 * pixel);

  // The background reads depth 1: the point lies on the far plane.
  EXPECT_EQ(depth.at(2, 2), 1.0f);
  const auto far = unproject(2, 2, 1.0, f);
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->x, 500 - 15, 1e-2); // 500 beyond the eye at 15 along the viewing direction
}
