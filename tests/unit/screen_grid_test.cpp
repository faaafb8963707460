// The screen grid after a stroke: placing only the moved vertices anew gives the grid a full build
// gives, cell by cell, whatever the moves (within the grid, onto and off it, many per cell,
// repeated or unmoved indices in the list).
#include <gtest/gtest.h>

#include <random>

#include "render/camera.h"
#include "sculpt/screen_grid.h"

namespace kerovan {
namespace {

constexpr int kW = 48, kH = 36;

std::string differences(const ScreenGrid& a, const ScreenGrid& b) {
  if (a.width() != b.width() || a.height() != b.height()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const auto p = a.cell(x, y), q = b.cell(x, y);
      if (!std::equal(p.begin(), p.end(), q.begin(), q.end()))
        return "cell " + std::to_string(x) + "," + std::to_string(y);
    }
  return {};
}

TEST(ScreenGrid, AnUpdateForTheMovedVerticesEqualsAFullBuild) {
  const FrameMatrices frame = cameraFrame(TViewCamera{}, kW, kH);
  // Points spread a little past the viewport, so that some start and end off the grid.
  std::mt19937 random(7);
  const auto pointAt = [&](float px, float py) {
    auto p = unproject(px, kH - py, 0.5, frame);
    return TGLCoord{0, static_cast<float>(p->y), static_cast<float>(p->z)};
  };
  std::uniform_real_distribution<float> sx(-4, kW + 4), sy(-4, kH + 4);
  TGeosphera mesh;
  const int n = 3000; // about two vertices a cell
  for (int v = 0; v < n; ++v) mesh.Vertices.push_back(pointAt(sx(random), sy(random)));
  mesh.VertexCount = n;

  ScreenGrid grid;
  grid.build(mesh, frame, kW, kH);
  const struct Case {
    const char* name;
    int count;    // vertices moved
    float reach;  // how far, in pixels
    bool repeats; // the list names some twice and some unmoved ones
  } cases[] = {{"nothing listed", 0, 0, false},
               {"listed, not moved", 50, 0, true},
               {"a few, nearby", 5, 1.5f, false},
               {"a brush's worth", 300, 3, true},
               {"far and off the grid", 400, 60, true},
               {"most of them", 2500, 8, false},
               {"one vertex", 1, 20, false}};
  for (int round = 0; round < 4; ++round)
    for (const Case& c : cases) {
      std::vector<int32_t> moved;
      std::uniform_int_distribution<int> pick(0, n - 1);
      std::uniform_real_distribution<float> step(-c.reach, c.reach);
      for (int k = 0; k < c.count; ++k) {
        const int v = pick(random);
        const ScreenPoint s = ProjectToScreen(mesh.Vertices[static_cast<size_t>(v)], frame);
        mesh.Vertices[static_cast<size_t>(v)] = pointAt(
            static_cast<float>(s.sx) + step(random), static_cast<float>(kH - s.sy) + step(random));
        moved.push_back(v);
        if (c.repeats && k % 3 == 0) moved.push_back(v);
      }
      if (c.repeats)
        for (int k = 0; k < 20; ++k) moved.push_back(pick(random));
      std::shuffle(moved.begin(), moved.end(), random);
      ASSERT_TRUE(grid.update(mesh, frame, kW, kH, moved)) << c.name;
      ScreenGrid full;
      full.build(mesh, frame, kW, kH);
      ASSERT_EQ(differences(grid, full), "") << c.name << ", round " << round;
    }
}

TEST(ScreenGrid, AnUpdateForAnotherMeshOrSizeIsRefused) {
  const FrameMatrices frame = cameraFrame(TViewCamera{}, kW, kH);
  TGeosphera mesh;
  mesh.Vertices.assign(10, TGLCoord{0, 0, 0});
  mesh.VertexCount = 10;
  ScreenGrid grid;
  EXPECT_FALSE(grid.update(mesh, frame, kW, kH, {})); // never built
  grid.build(mesh, frame, kW, kH);
  EXPECT_TRUE(grid.update(mesh, frame, kW, kH, {}));
  EXPECT_FALSE(grid.update(mesh, frame, kW + 1, kH, {}));
  mesh.Vertices.push_back({0, 0, 0});
  mesh.VertexCount = 11;
  EXPECT_FALSE(grid.update(mesh, frame, kW, kH, {}));
}

} // namespace
} // namespace kerovan
