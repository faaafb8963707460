/*
 * Pins down how a position becomes a texture coordinate for plane, cylinder and sphere mappings,
 * first through MapVertexUV with single points and then through ApplyUVMapping, which must give
 * the same result for each vertex of a mesh. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"
#include "texture/uv_mapping.h"

using namespace kerovan;

TEST(UVMapping, EdgeCases) {
  struct Case {
    const char* name;
    int32_t kind;
    MappingAxis axis;
    TGLCoord centre;
    double tu, tv;
    TGLCoord p;
    float u, v;
  };
  const TGLCoord o{0, 0, 0};
  // For planes with size 10, an offset d from the centre gives d / 10 + 0.5, and only the fraction
  // is kept. So 7 gives 1.2, which wraps to 0.2, while -7 gives -0.2 and keeps its sign. A
  // negative result is therefore not by itself the mark of an unknown kind, which is -1 in both u
  // and v.
  const Case cases[] = {
      {"plane x, origin", 2, MappingAxis::X, o, 1, 1, o, 0.5f, 0.5f},
      {"plane y, origin", 2, MappingAxis::Y, o, 1, 1, o, 0.5f, 0.5f},
      {"plane z, origin", 2, MappingAxis::Z, o, 1, 1, o, 0.5f, 0.5f},
      {"kind 3 is a plane", 3, MappingAxis::Y, o, 1, 1, o, 0.5f, 0.5f},
      {"plane x wraps beyond +5", 2, MappingAxis::X, o, 1, 1, {7, 0, 0}, 0.2f, 0.5f},
      {"plane x stays negative below -5", 2, MappingAxis::X, o, 1, 1, {-7, 0, 0}, -0.2f, 0.5f},
      {"plane z, centre enters crossed", 2, MappingAxis::Z, {1, 2, 3}, 1, 1, o, 0.4f, 0.7f},
      {"cylinder axis: theta 0, u 1 wraps to 0", 0, MappingAxis::Y, o, 1, 1, {0, 3, 0}, 0.0f, 0.8f},
      {"cylinder tiling: u 1.25 -> 10 x 0.25", 0, MappingAxis::Y, o, 10, 1, {0, 0, -1}, 0.5f, 0.5f},
      {"sphere straight above the origin", 1, MappingAxis::Y, o, 1, 1, {0, 5, 0}, 0.0f, 0.0f},
      {"sphere on the equator", 1, MappingAxis::Y, o, 1, 1, {2, 0, 0}, 0.0f, 0.5f},
      {"sphere at its own centre", 1, MappingAxis::Y, o, 1, 1, o, 0.0f, 0.5f},
      {"unknown kind", 5, MappingAxis::Y, o, 1, 1, {1, 2, 3}, -1.0f, -1.0f},
      {"negative kind", -1, MappingAxis::X, o, 1, 1, o, -1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    const TGLUV uv = MapVertexUV(c.kind, c.axis, c.centre, 10, 10, 10, c.tu, c.tv, c.p);
    // A NaN fails this comparison, so the sphere row at its own centre also guards against
    // dividing by a zero length.
    EXPECT_NEAR(uv.u, c.u, 1e-6f) << c.name;
    EXPECT_NEAR(uv.v, c.v, 1e-6f) << c.name;
  }
}

TEST(UVMapping, AxesProjectAlongTheirFrontViewDirections) {
  // Plane "x" ignores z (projects along z), "z" ignores x, "y" ignores y.
  const TGLCoord p{1.5f, -2.5f, 3.5f};
  auto plane = [&](MappingAxis axis, TGLCoord q) {
    return MapVertexUV(2, axis, {0, 0, 0}, 10, 10, 10, 1, 1, q);
  };
  // Exact equality is intended: the ignored coordinate must not affect the result even by
  // rounding.
  EXPECT_EQ(plane(MappingAxis::X, p), plane(MappingAxis::X, {p.x, p.y, -9}));
  EXPECT_EQ(plane(MappingAxis::Z, p), plane(MappingAxis::Z, {-9, p.y, p.z}));
  EXPECT_EQ(plane(MappingAxis::Y, p), plane(MappingAxis::Y, {p.x, 4, p.z}));
  // The cylinder about y goes once around: quarter turns step u by 0.25.
  auto u = [](TGLCoord q) {
    return MapVertexUV(0, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 1, 1, q).u;
  };
  // A full turn must wrap to 0 here; a value just under 1 would fail.
  EXPECT_NEAR(u({1, 0, 0}), 0.0f, 1e-6f);
  EXPECT_NEAR(u({0, 0, 1}), 0.75f, 1e-6f);
  EXPECT_NEAR(u({-1, 0, 0}), 0.5f, 1e-6f);
  EXPECT_NEAR(u({0, 0, -1}), 0.25f, 1e-6f);
}

TEST(UVMapping, ApplySizesAndFillsEveryVertex) {
  TGeosphera r;
  r.VertexCount = 3;
  r.Vertices = {{0, 0, 0}, {7, 0, 0}, {0, 5, 0}};
  ApplyUVMapping(r, 2, MappingAxis::X, {0, 0, 0}, 10, 10, 10, 1, 1);
  // Stops the test on a wrong size, since the loop below indexes UV directly.
  ASSERT_EQ(r.UV.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(r.UV[i], MapVertexUV(2, MappingAxis::X, {0, 0, 0}, 10, 10, 10, 1, 1, r.Vertices[i]));
}
