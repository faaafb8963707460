// Screen grid and footprint gather on vertices placed at chosen pixels.
#include <gtest/gtest.h>

#include "render/camera.h"
#include "scene/geometry.h"
#include "sculpt/footprint.h"
#include "sculpt/screen_grid.h"

using namespace kerovan;

namespace {

constexpr int kW = 640, kH = 480;

// Each test gets a fresh fixture, so vertex indices start at 0 and the tests can use them as
// literals. Call grid.build after the last add, since the grid is filled from the mesh as it
// stands then.
struct GridFixture : ::testing::Test {
  FrameMatrices frame = cameraFrame(TViewCamera{}, kW, kH);
  TGeosphera mesh;
  ScreenGrid grid;

  // The model point that projects onto pixel (x, y), y from the top. The front view looks along
  // x, so x is the depth and the mirror plane z = 0 is the vertical centre line of the screen.
  TGLCoord atPixel(float x, float y, float depth = 0) {
    // unproject takes y from the bottom, hence the flip. Its x is dropped in favour of the
    // requested depth.
    auto p = unproject(x, kH - y, 0.5, frame);
    return {depth, p->y, p->z};
  }
  int add(const TGLCoord& p, const TGLCoord& normal = {0, 0, 1}) {
    mesh.Vertices.push_back(p);
    mesh.Normals.push_back(normal);
    mesh.VertexState.push_back(0);
    return mesh.VertexCount++;
  }
  // The model radius and the pixel radius are set independently, so a test can let either one be
  // the limit.
  TGatherInput input(const TGLCoord& hit, float radius, float pixels, bool symmetry = false) {
    TGatherInput in;
    in.HitPoint = hit;
    in.MirrorHitPoint = {hit.x, hit.y, -hit.z};
    in.Symmetry = symmetry;
    in.BrushRadius = radius;
    in.BrushRadiusPixels = pixels;
    const ScreenPoint s = ProjectToScreen(in.HitPoint, frame);
    const ScreenPoint m = ProjectToScreen(in.MirrorHitPoint, frame);
    in.HitX = roundPixel(s.sx), in.HitY = roundPixel(s.sy);
    in.MirrorX = roundPixel(m.sx), in.MirrorY = roundPixel(m.sy);
    return in;
  }
};

} // namespace

TEST_F(GridFixture, CellsKeepInsertionOrderAndSkipColumnAndRowZero) {
  const int a = add(atPixel(100, 50)), b = add(atPixel(0, 50)), c = add(atPixel(30, 0));
  // d rounds to pixel (100, 50) and shares a's cell; e lies three columns past the right edge.
  const int d = add(atPixel(100.2f, 49.8f)), e = add(atPixel(kW + 3, 10));
  grid.build(mesh, frame, kW, kH);
  const auto cell = grid.cell(100, 50);
  ASSERT_EQ(cell.size(), 2u);
  EXPECT_EQ(cell[0], a);
  EXPECT_EQ(cell[1], d);
  int entered = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) entered += static_cast<int>(grid.cell(x, y).size());
  EXPECT_EQ(entered, 2) << "vertices " << b << ", " << c << ", " << e << " must not be entered";
}

TEST_F(GridFixture, WindowAtTheLeftEdgeStartsAtColumnZeroAndSpansTwoR) {
  const int in47 = add(atPixel(47, 100)), out48 = add(atPixel(48, 100));
  grid.build(mesh, frame, kW, kH);
  TFootprint f;
  // The window would start at 5 - 24 = -19 and is moved to 0, keeping its full width of 48
  // columns: 0 to 47. The model radius of 10 is large enough not to decide the result.
  const int32_t nearest = GatherFootprint(input(atPixel(5, 100), 10, 24), mesh, grid, f);
  EXPECT_EQ(f.FootprintList, std::vector<int32_t>{in47});
  EXPECT_EQ(nearest, in47);
  (void)out48;
}

TEST_F(GridFixture, RadiusZeroGathersNothing) {
  add(atPixel(100, 100));
  grid.build(mesh, frame, kW, kH);
  TFootprint f;
  EXPECT_EQ(GatherFootprint(input(atPixel(100, 100), 0, 0), mesh, grid, f), -1);
  EXPECT_TRUE(f.FootprintList.empty());
  // The vertex lies right on the hit point, so zero candidates means the window itself was empty,
  // not that the distance test rejected it.
  EXPECT_EQ(f.CandidateCount, 0);
}

TEST_F(GridFixture, FastDistanceOnTheDirectSideExactOnTheMirror) {
  const TGLCoord hit = atPixel(320, 240);
  // The hit is on the mirror plane, so both sides measure the same 1.45. Its square, 2.1025, is
  // just above 2, for which the fast root already gives 1.5, so the direct side lands outside the
  // radius while the exact distance stays inside.
  const int v = add({hit.x + 1.45f, hit.y, 0});
  grid.build(mesh, frame, kW, kH);
  TFootprint f;
  GatherFootprint(input(hit, 1.5f, 80, true), mesh, grid, f);
  EXPECT_EQ(f.DirectHitCount, 0) << "fast distance " << fastDistance(hit, mesh.Vertices[0]);
  EXPECT_EQ(f.MirrorHitCount, 1);
  EXPECT_EQ(f.MirrorNearestVertex, v);
  EXPECT_EQ(f.NearestVertex, -1);
}

TEST_F(GridFixture, PlaneVerticesFoundOnBothSidesAreListedOnce) {
  const TGLCoord hit = atPixel(320, 240);
  add(hit);
  add({hit.x + 0.1f, hit.y, 0});
  grid.build(mesh, frame, kW, kH);
  TFootprint f;
  GatherFootprint(input(hit, 0.4f, 24, true), mesh, grid, f);
  // Both vertices are gathered once per side, giving four entries until finaliseFootprint removes
  // the repeats; the hit counts stay per side.
  EXPECT_EQ(f.FootprintList.size(), 4u);
  finaliseFootprint(f);
  EXPECT_EQ(f.FootprintList, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(f.DirectHitCount, 2);
  EXPECT_EQ(f.MirrorHitCount, 2);
  EXPECT_FLOAT_EQ(f.AveragePosition.x, hit.x + 0.05f);
  EXPECT_FLOAT_EQ(f.AverageNormal.z, 1);

  // Without symmetry the mirror side stays empty.
  GatherFootprint(input(hit, 0.4f, 24, false), mesh, grid, f);
  // f still held mirror results from the first gather, so this also checks that they are reset.
  finaliseFootprint(f);
  EXPECT_EQ(f.MirrorNearestVertex, -1);
  EXPECT_EQ(f.MirrorAverageNormal, TGLCoord{});
  EXPECT_EQ(f.MirrorHitCount, 0);
}

TEST_F(GridFixture, VertexExactlyAtTheRadiusIsGatheredButNeverNearest) {
  const TGLCoord hit = atPixel(320, 240);
  add({hit.x + 0.5f, hit.y, 0}); // fast distance of 0.25 is exact
  grid.build(mesh, frame, kW, kH);
  TFootprint f;
  // A result of -1 does not mean an empty footprint: the distance equals the radius, which is
  // enough to be listed but not to become nearest.
  EXPECT_EQ(GatherFootprint(input(hit, 0.5f, 40), mesh, grid, f), -1);
  EXPECT_EQ(f.FootprintList, std::vector<int32_t>{0});
  EXPECT_EQ(f.DirectHitCount, 1);
}
