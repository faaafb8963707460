// Brush kernels on a small flat patch: centre at the origin, normals (0, 0, 1), radius 0.4.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/geometry.h"
#include "sculpt/freeze.h"
#include "sculpt/stroke.h"

using namespace kerovan;

namespace {

constexpr float kR = 0.4f;
enum : int32_t { kCentre, kHalf, kRim, kFrozen, kOutside };

struct Patch {
  TGeosphera mesh;
  std::vector<int32_t> footprint{kCentre, kHalf, kRim, kFrozen, kOutside};
  std::vector<int32_t> touched;

  Patch() {
    mesh.Vertices = {{0, 0, 0}, {0.2f, 0, 0}, {kR, 0, 0}, {0, 0.1f, 0}, {0.5f, 0, 0}};
    mesh.VertexCount = 5;
    mesh.Normals.assign(5, TGLCoord{0, 0, 1});
    mesh.RestVertices = mesh.Vertices;
    mesh.VertexState = {0, 0, 0, kVertexFrozen, 0};
    // Two triangles around the centre: its neighbours are 1 and 2 (counted twice each) and 3.
    mesh.Faces = {0, 1, 3, 0, 2, 1};
    mesh.IndexCount = 6;
    buildCornerTable(mesh, 6);
  }
  TBrushInput input(float strength, int32_t sign = 1) {
    TBrushInput in;
    in.Centre = kCentre;
    in.Symmetry = false;
    in.Strength = strength;
    in.Sign = sign;
    in.Radius = kR;
    in.AverageNormal = {0, 0, 1};
    return in;
  }
  TGLCoord moved(int32_t v) const { return subtract(mesh.Vertices[v], mesh.RestVertices[v]); }
};

} // namespace

TEST(Falloff, EndsAndMiddle) {
  EXPECT_FLOAT_EQ(BrushFalloff(0), 1);
  EXPECT_FLOAT_EQ(BrushFalloff(0.5f), 0.6875f);
  EXPECT_FLOAT_EQ(BrushFalloff(1), 0);
}

TEST(NormalBrushes, AddAndSubtractAlongTheMeanNormal) {
  for (const int32_t sign : {1, -1}) {
    Patch p;
    normalBrushStep(sign > 0 ? kBrushAdd : kBrushSubtract, p.mesh, p.footprint,
                    p.input(15.0f / 200, sign), p.touched);
    EXPECT_FLOAT_EQ(p.moved(kCentre).z, 0.03f * sign);
    EXPECT_FLOAT_EQ(p.moved(kHalf).z, 0.020625f * sign);
    EXPECT_EQ(p.moved(kRim), TGLCoord{}); // falloff 0 at the rim
    EXPECT_EQ(p.moved(kFrozen), TGLCoord{});
    EXPECT_EQ(p.mesh.VertexState, (TSelect{1, 1, 1, kVertexFrozen, 0}));
    EXPECT_EQ(p.touched, (std::vector<int32_t>{kCentre, kHalf, kRim})); // the rim is listed
  }
}

TEST(NormalBrushes, InflateAndDeflateAlongOwnNormals) {
  for (const int32_t mode : {kBrushInflate, kBrushDeflate}) {
    Patch p;
    p.mesh.Normals[kHalf] = {1, 0, 0};
    normalBrushStep(mode, p.mesh, p.footprint, p.input(0.1f), p.touched);
    const float sign = mode == kBrushInflate ? 1.0f : -1.0f;
    EXPECT_FLOAT_EQ(p.moved(kCentre).z, sign * 0.1f * kR * 0.5f);
    EXPECT_FLOAT_EQ(p.moved(kHalf).x, sign * 0.1f * kR * 0.5f * 0.6875f);
  }
}

TEST(NormalBrushes, FlattenAndWaxStayOnTheWrongSideAndAtTheRim) {
  // Flatten: the centre above the plane comes down, the rim vertex above it stays (t = 1).
  Patch p;
  p.mesh.Vertices[kCentre].z = p.mesh.RestVertices[kCentre].z = 0.1f;
  p.mesh.Vertices[kRim].z = 0.1f;
  p.mesh.Vertices[kHalf].z = -0.1f; // below: stays
  normalBrushStep(kBrushFlatten, p.mesh, p.footprint, p.input(1), p.touched);
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kCentre].z, 0.1f - 0.1f * kR);
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kRim].z, 0.1f);
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kHalf].z, -0.1f);
  EXPECT_EQ(p.touched, std::vector<int32_t>{kCentre});
  EXPECT_EQ(p.mesh.VertexState[kRim], kVertexTouched);

  // Wax raises what lies below the plane lifted by 0.1 sqrt(R).
  Patch w;
  normalBrushStep(kBrushWax, w.mesh, w.footprint, w.input(1), w.touched);
  const float lift = 0.1f * std::sqrt(kR);
  EXPECT_NEAR(w.moved(kCentre).z, lift * kR, 1e-6);
  EXPECT_NEAR(w.moved(kHalf).z, lift * kR * 0.6875f, 1e-6);
  EXPECT_EQ(w.touched, (std::vector<int32_t>{kCentre, kHalf}));
}

TEST(NormalBrushes, FlattenThatStaysSkipsTheMirrorHalf) {
  Patch p;
  TBrushInput in = p.input(1);
  in.Symmetry = true;
  in.MirrorCentre = kCentre;
  in.MirrorAverageNormal = {0, 0, -1}; // the mirror plane would pull the vertex
  p.mesh.Vertices[kHalf].z = -0.1f;    // below the direct plane: stays there
  normalBrushStep(kBrushFlatten, p.mesh, {kHalf}, in, p.touched);
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kHalf].z, -0.1f);
  EXPECT_TRUE(p.touched.empty());
}

TEST(PinchBrushes, TowardsAndAwayFromTheCentre) {
  struct Case {
    int32_t mode;
    float strength, pinch, push; // fraction of the way to the centre at t = 0.5; centre push
  };
  const float s = 15.0f / 5000;
  for (const Case& c : {Case{kBrushPinch, s, 0.020625f, 0}, Case{kBrushUnpinch, s, -0.020625f, 0},
                        Case{kBrushCrease, 0.01f, 0.05f * 0.6875f, -0.05f * kR},
                        Case{kBrushGroove, 0.01f, 0.03f * 0.6875f, 0.03f * kR}}) {
    SCOPED_TRACE(c.mode);
    Patch p;
    pinchBrushStep(c.mode, p.mesh, p.footprint, p.input(c.strength), p.touched);
    EXPECT_NEAR(p.moved(kHalf).x, -0.2f * c.pinch, 1e-7);
    EXPECT_EQ(p.moved(kCentre).x, 0);
    EXPECT_NEAR(p.moved(kCentre).z, c.push, 1e-7);
    EXPECT_EQ(p.moved(kRim).x, 0);
    EXPECT_EQ(p.moved(kFrozen), TGLCoord{});
  }
}

TEST(PinchBrushes, ScarRimAndCore) {
  Patch p;
  // d = 0.1 is rim (0.3 <= 0.32); a core vertex at d = 0.05 away from the origin scales about it.
  p.mesh.Vertices[kHalf] = p.mesh.RestVertices[kHalf] = {0.1f, 0, 0};
  p.mesh.Vertices[kCentre] = p.mesh.RestVertices[kCentre] = {0, 0, 0};
  p.mesh.Vertices[kOutside] = p.mesh.RestVertices[kOutside] = {0, 0.05f, 0};
  const float s = 0.1f;
  pinchBrushStep(kBrushScar, p.mesh, p.footprint, p.input(s), p.touched);
  EXPECT_NEAR(p.mesh.Vertices[kHalf].x, 0.1f - 0.3f * 0.1f * s * 15, 1e-6);
  EXPECT_NEAR(p.mesh.Vertices[kOutside].y, 0.05f * std::fabs(0.35f * s - 1), 1e-6);
  EXPECT_EQ(p.touched.size(), 4u); // centre, rim, exact radius, core: all listed
}

TEST(SmoothBrush, BlendsTowardsTheFanMeanAndListsIsolatedVertices) {
  Patch p;
  smoothBrushStep(p.mesh, {kCentre, kOutside}, p.input(0.3f), p.touched);
  // Neighbours 1, 3, 2, 1: mean x = (0.2 + 0 + 0.4 + 0.2) / 4, mean y = 0.1 / 4.
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kCentre].x, 0.3f * 0.2f);
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kCentre].y, 0.3f * 0.025f);
  EXPECT_EQ(p.touched, std::vector<int32_t>{kCentre}); // kOutside is beyond the radius

  Patch lone; // a vertex without faces stays but is listed
  lone.mesh.Faces.clear();
  buildCornerTable(lone.mesh, 6);
  smoothBrushStep(lone.mesh, {kCentre}, lone.input(0.3f), lone.touched);
  EXPECT_EQ(lone.moved(kCentre), TGLCoord{});
  EXPECT_EQ(lone.touched, std::vector<int32_t>{kCentre});
}

TEST(GrabBrush, StrictRadiusFivePercentAndRestFollows) {
  Patch p;
  const TGLCoord offset{0, 1, 0};
  grabBrushStep(p.mesh, p.footprint, kCentre, -1, false, kR, offset, {}, p.touched);
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kCentre].y, 0.05f);
  // The centre's rest position already followed it, so later vertices measure from there.
  EXPECT_FLOAT_EQ(p.mesh.Vertices[kHalf].y,
                  0.05f * BrushFalloff(std::sqrt(0.2f * 0.2f + 0.05f * 0.05f) / kR));
  EXPECT_EQ(p.mesh.Vertices[kRim].y, 0);       // d = R is not taken
  EXPECT_EQ(p.mesh.Vertices[kFrozen].y, 0.1f); // frozen
  EXPECT_EQ(p.mesh.RestVertices[kHalf], p.mesh.Vertices[kHalf]);
  EXPECT_EQ(p.touched, (std::vector<int32_t>{kCentre, kHalf}));
}

TEST(Freeze, PaintingInvertingAndBrushesHonourTheMask) {
  Patch p;
  p.mesh.VertexState = {1, 0, 0, 0, 0};
  paintFrozenStep(p.mesh, p.footprint, p.input(0), p.touched);
  EXPECT_EQ(p.mesh.VertexState, (TSelect{2, 2, 2, 2, 0}));
  EXPECT_EQ(p.moved(kCentre), TGLCoord{});
  normalBrushStep(kBrushAdd, p.mesh, p.footprint, p.input(1), p.touched);
  EXPECT_EQ(p.moved(kCentre), TGLCoord{});

  p.mesh.VertexState = {1, 0, 2, 2, 0};
  invertFreeze(p.mesh);
  EXPECT_EQ(p.mesh.VertexState, (TSelect{2, 2, 0, 0, 2}));
  invertFreeze(p.mesh);
  EXPECT_EQ(p.mesh.VertexState, (TSelect{0, 0, 2, 2, 0}));
}
