// The screen grid after a stroke: placing only the moved vertices anew gives the grid a full build
// gives, cell by cell, whatever the moves (within the grid, onto and off it, many per cell,
// repeated or unmoved indices in the list).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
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
  EXPECT_FALSE(grid.update(mesh, frame, kW, kH, {})); // an appended vertex not listed
  const std::vector<int32_t> other{3};
  EXPECT_FALSE(grid.update(mesh, frame, kW, kH, other));
  mesh.VertexCount = 9;
  const std::vector<int32_t> none;
  EXPECT_FALSE(grid.update(mesh, frame, kW, kH, none)); // fewer vertices than built
}

// A mesh that grows and loses vertices between updates (a remeshing stroke): the appended ones
// listed as moved and the lost ones as removed give the grid of a build that no longer sees the
// lost ones.
TEST(ScreenGrid, AppendedAndRemovedVerticesAreUpdatedAsABuildWouldPlaceThem) {
  const FrameMatrices frame = cameraFrame(TViewCamera{}, kW, kH);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> sx(-4, kW + 4), sy(-4, kH + 4);
  const auto randomPoint = [&] {
    auto p = unproject(sx(random), kH - sy(random), 0.5, frame);
    return TGLCoord{0, static_cast<float>(p->y), static_cast<float>(p->z)};
  };
  TGeosphera mesh;
  for (int v = 0; v < 1000; ++v) mesh.Vertices.push_back(randomPoint());
  mesh.VertexCount = 1000;
  ScreenGrid grid;
  grid.build(mesh, frame, kW, kH);
  std::vector<bool> gone(1000, false);
  const float off = std::numeric_limits<float>::quiet_NaN();
  for (int round = 0; round < 6; ++round) {
    std::vector<int32_t> moved, removed;
    // Appended, some moved, some removed, and a removed slot used again.
    for (int k = 0; k < 40 * round; ++k) {
      mesh.Vertices.push_back(randomPoint());
      moved.push_back(mesh.VertexCount++);
      gone.push_back(false);
    }
    for (size_t v = 0; v < gone.size(); v += 7)
      if (gone[v]) {
        gone[v] = false;
        mesh.Vertices[v] = randomPoint();
        moved.push_back(static_cast<int32_t>(v));
      }
    std::uniform_int_distribution<int> pick(0, mesh.VertexCount - 1);
    for (int k = 0; k < 60; ++k) {
      const int v = pick(random);
      if (gone[static_cast<size_t>(v)]) continue;
      if (k % 2) {
        removed.push_back(v);
        gone[static_cast<size_t>(v)] = true;
      } else {
        mesh.Vertices[static_cast<size_t>(v)] = randomPoint();
        moved.push_back(v);
      }
    }
    std::sort(removed.begin(), removed.end());
    // Removed after it was listed as moved: not moved any more.
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    std::erase_if(moved, [&](int32_t v) { return gone[static_cast<size_t>(v)]; });
    ASSERT_TRUE(grid.update(mesh, frame, kW, kH, moved, removed)) << round;
    // A build sees a removed vertex off the screen only when its position says so.
    TGeosphera seen = mesh;
    for (size_t v = 0; v < gone.size(); ++v)
      if (gone[v]) seen.Vertices[v] = {off, off, off};
    ScreenGrid full;
    full.build(seen, frame, kW, kH);
    ASSERT_EQ(differences(grid, full), "") << "round " << round;
  }
}

// A mesh that keeps growing in the same rows (a long remeshing stroke) outgrows the room an update
// leaves behind them several times, in the middle of the grid and in its last rows; then it is cut
// short. Every update reads as a build.
TEST(ScreenGrid, GrowingInTheSameRowsAndCutShortReadsAsABuild) {
  const FrameMatrices frame = cameraFrame(TViewCamera{}, kW, kH);
  std::mt19937 random(13);
  const auto pointIn = [&](float y0, float y1) {
    std::uniform_real_distribution<float> sx(1, kW - 1), sy(y0, y1);
    auto p = unproject(sx(random), kH - sy(random), 0.5, frame);
    return TGLCoord{0, static_cast<float>(p->y), static_cast<float>(p->z)};
  };
  TGeosphera mesh;
  for (int v = 0; v < 2000; ++v) mesh.Vertices.push_back(pointIn(0, kH));
  mesh.VertexCount = 2000;
  ScreenGrid grid;
  grid.build(mesh, frame, kW, kH);
  const struct Band { float y0, y1; } bands[] = {{10, 14}, {kH - 3, kH}, {12, 20}};
  for (const Band& band : bands)
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(std::to_string(band.y0) + ", round " + std::to_string(round));
      std::vector<int32_t> moved;
      for (int k = 0; k < 900; ++k) {
        mesh.Vertices.push_back(pointIn(band.y0, band.y1));
        moved.push_back(mesh.VertexCount++);
      }
      // A few old ones move into the band too.
      for (int k = 0; k < 20; ++k) {
        const int32_t v = std::uniform_int_distribution<int32_t>(0, 1999)(random);
        mesh.Vertices[static_cast<size_t>(v)] = pointIn(band.y0, band.y1);
        moved.push_back(v);
      }
      ASSERT_TRUE(grid.update(mesh, frame, kW, kH, moved));
      ScreenGrid full;
      full.build(mesh, frame, kW, kH);
      ASSERT_EQ(differences(grid, full), "");
    }
  // Cut short: the vertices past the new end are listed as removed; an unlisted one is refused.
  const int32_t n = mesh.VertexCount;
  std::vector<int32_t> removed;
  for (int32_t v = 3000; v < n; ++v) removed.push_back(v);
  mesh.Vertices.resize(3000);
  mesh.VertexCount = 3000;
  const std::vector<int32_t> oneShort(removed.begin() + 1, removed.end());
  EXPECT_FALSE(grid.update(mesh, frame, kW, kH, {}, oneShort));
  ASSERT_TRUE(grid.update(mesh, frame, kW, kH, {}, removed));
  ScreenGrid full;
  full.build(mesh, frame, kW, kH);
  EXPECT_EQ(differences(grid, full), "");
}

} // namespace
} // namespace kerovan
