// The ranges a scattered upload sends and the packed forms of normals and colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "render/vertex_upload.h"

using namespace kerovan;

namespace {

using Ranges = std::vector<VertexRange>;

// Whatever the list, the ranges must be ascending, apart by more than the gap, and cover exactly
// the listed vertices in bounds plus the short runs between them.
void expectCover(const std::vector<int32_t>& vertices, int32_t limit, int32_t gap,
                 const Ranges& ranges) {
  std::vector<uint8_t> listed(static_cast<size_t>(limit), 0), covered(listed);
  for (int32_t v : vertices)
    if (v >= 0 && v < limit) listed[static_cast<size_t>(v)] = 1;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const VertexRange& r = ranges[i];
    ASSERT_GT(r.count, 0);
    ASSERT_GE(r.first, 0);
    ASSERT_LE(r.first + r.count, limit);
    ASSERT_TRUE(listed[static_cast<size_t>(r.first)]) << "a range starts on an unlisted vertex";
    ASSERT_TRUE(listed[static_cast<size_t>(r.first + r.count - 1)]) << "or ends on one";
    if (i > 0) {
      ASSERT_GT(r.first - (ranges[i - 1].first + ranges[i - 1].count), gap);
    }
    for (int32_t v = r.first; v < r.first + r.count; ++v) covered[static_cast<size_t>(v)] = 1;
  }
  for (int32_t v = 0; v < limit; ++v)
    if (listed[static_cast<size_t>(v)]) {
      ASSERT_TRUE(covered[static_cast<size_t>(v)]) << v;
    }
}

} // namespace

TEST(VertexUpload, RangesMergeRunsWithinTheGapAndDropWhatIsOutOfBounds) {
  const struct {
    const char* name;
    std::vector<int32_t> vertices;
    int32_t limit, gap;
    Ranges expected;
  } cases[] = {
      {"nothing", {}, 100, 4, {}},
      {"one vertex", {7}, 100, 4, {{7, 1}}},
      {"repeats in any order", {9, 7, 8, 7, 9}, 100, 0, {{7, 3}}},
      {"a gap of exactly the limit is bridged", {10, 15}, 100, 4, {{10, 6}}},
      {"a wider gap is not", {10, 16}, 100, 4, {{10, 1}, {16, 1}}},
      {"out of bounds and negative left out", {-1, 3, 100, 250, 99}, 100, 0, {{3, 1}, {99, 1}}},
      {"first and last entries", {0, 99}, 100, 200, {{0, 100}}},
      {"only out of bounds", {-5, 100}, 100, 4, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vertexRanges(c.vertices, c.limit, c.gap), c.expected) << c.name;
}

// The dense path (a bit per entry) and the sorted path must give the same ranges: a list that is
// dense over a short span takes the first, the same vertices with one far outlier the second.
TEST(VertexUpload, DenseAndSparseListsGiveTheSameRanges) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 20; ++trial) {
    const int32_t limit = 200000;
    std::vector<int32_t> dense;
    std::uniform_int_distribution<int32_t> pick(1000, 5000);
    for (int i = 0; i < 3000; ++i) dense.push_back(pick(random));
    for (int32_t gap : {0, 3, 32}) {
      const Ranges a = vertexRanges(dense, limit, gap);
      expectCover(dense, limit, gap, a);
      std::vector<int32_t> sparse = dense;
      sparse.push_back(limit - 1); // the span is now far wider than the list
      Ranges b = vertexRanges(sparse, limit, gap);
      expectCover(sparse, limit, gap, b);
      ASSERT_EQ(b.back(), (VertexRange{limit - 1, 1}));
      b.pop_back();
      EXPECT_EQ(a, b) << "gap " << gap;
    }
  }
}

TEST(VertexUpload, PackingRoundsClampsAndTurnsNanIntoZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(packNormal({0, 1, -1}), (PackedNormal{0, 32767, -32767}));
  EXPECT_EQ(packNormal({0.5f, -0.5f, 2}), (PackedNormal{16384, -16384, 32767}));
  EXPECT_EQ(packNormal({nan, -3, 1e-6f}), (PackedNormal{0, -32767, 0}));
  EXPECT_EQ(packColour({0, 1, 0.5f, 0.2f}), (PackedColour{0, 255, 128, 51}));
  EXPECT_EQ(packColour({-1, 7, nan, 1}), (PackedColour{0, 255, 0, 255}));
  // Every normal packs to within half a step of itself.
  for (float x = -1; x <= 1; x += 0.001f)
    EXPECT_LE(std::abs(packNormal({x, 0, 0}).x / 32767.0f - x), 0.5f / 32767 + 1e-7f);
}
