// Stamp brush and heightmap: pixel heights, the sampled grid with its zero edge, lookups that
// clamp instead of reading past the grid, the brush step in both halves of the frame, the
// whole-mesh displacement with its normal pass, and the picture cache that reads a file again only
// when it changed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <zlib.h>

#include "child_process.h"
#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "io/image_tga.h"
#include "scene/geometry.h"
#include "sculpt/stamp.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A colour whose height is exactly `h` (h * 10000 spread over red, green and blue).
std::array<uint8_t, 3> colourOfHeight(int32_t h) {
  const int32_t n = h * 10000;
  return {uint8_t(n % 256), uint8_t(n / 256 % 256), uint8_t(n / 65536)};
}

// 4 x 2 pixels, the pixel at column x, row y (from the top) of height 10 (1 + x + 4 y).
Picture labelledPicture(int32_t channels) {
  Picture p(4, 2, channels, 0x5a);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const auto c = colourOfHeight(10 * (1 + x + 4 * y));
      std::copy(c.begin(), c.end(), p.at(x, y));
    }
  return p;
}

int32_t labelAt(int32_t x, int32_t y) {
  return 10 * (1 + x + 4 * y);
}

// A hand-made grid: 2 x 2, so 3 x 3 cells; the middle cell is 0.
//   row 0: 10 20 30
//   row 1: 40  0 60
//   row 2: 70 80 90
TStampGrid smallGrid() {
  TStampGrid g;
  g.W = 2, g.H = 2;
  g.values = {10, 20, 30, 40, 0, 60, 70, 80, 90};
  return g;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A 3 x 2 picture with every channel of every pixel different.
Picture gradient(int32_t channels = 3) {
  Picture p(3, 2, channels);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(17 + 23 * i);
  return p;
}

void shiftModificationTime(const std::filesystem::path& path, int seconds) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                             std::chrono::seconds(seconds));
}

} // namespace

TEST(StampHeights, ColourReadAsOneNumberOverTenThousand) {
  struct Case {
    uint8_t r, g, b;
    int32_t height;
  };
  const Case cases[] = {
      {0, 0, 0, 0},          {255, 0, 0, 0},    // red alone never reaches 10000
      {0, 255, 0, 6},        {0, 0, 255, 1671}, // 16711680 / 10000
      {255, 255, 255, 1677}, {16, 39, 0, 1},    // exactly 10000
      {15, 39, 0, 0},        {200, 100, 50, 330}, {0, 0, 1, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stampImageValue(c.r, c.g, c.b), c.height)
        << int(c.r) << " " << int(c.g) << " " << int(c.b);
}

// Column x of the grid reads picture column cols[x], row y picture row rows[y]; -1 is past the
// picture and reads 0.
TEST(StampGrid, SamplesTruncatedPixelsWithAZeroEdge) {
  struct Case {
    int32_t W, H;
    std::vector<int32_t> cols, rows;
  };
  const Case cases[] = {
      {2, 1, {0, 2, -1}, {0, -1}},                            // smaller than the picture
      {4, 2, {0, 1, 2, 3, -1}, {0, 1, -1}},                   // the same size
      {8, 4, {0, 0, 1, 1, 2, 2, 3, 3, -1}, {0, 0, 1, 1, -1}}, // larger
      {3, 3, {0, 1, 2, -1}, {0, 0, 1, -1}},                   // sizes that do not divide
      {1, 1, {0, -1}, {0, -1}},
  };
  for (const int32_t channels : {3, 4}) {
    const Picture picture = labelledPicture(channels);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + ", " +
                   std::to_string(channels) + " channels");
      const TStampGrid g = sampleStampGrid(picture, c.W, c.H);
      ASSERT_EQ(g.W, c.W);
      ASSERT_EQ(g.H, c.H);
      ASSERT_EQ(g.values.size(), size_t(c.W + 1) * size_t(c.H + 1));
      for (int32_t y = 0; y <= c.H; ++y)
        for (int32_t x = 0; x <= c.W; ++x) {
          const int32_t px = c.cols[size_t(x)], py = c.rows[size_t(y)];
          EXPECT_EQ(g.at(x, y), px < 0 || py < 0 ? 0 : labelAt(px, py)) << x << ", " << y;
          EXPECT_EQ(g.values[size_t(y) * size_t(c.W + 1) + size_t(x)], g.at(x, y));
        }
    }
  }
}

// A grid that shares its picture reads, cell by cell, what the sampled grid holds: every size
// case, both channel counts, the zero edge and cells outside the grid; lookups alike.
TEST(StampGrid, SharedPictureReadsTheSampledCells) {
  const std::pair<int32_t, int32_t> sizes[] = {{2, 1}, {4, 2}, {8, 4}, {3, 3}, {1, 1}, {7, 5}};
  for (const int32_t channels : {3, 4}) {
    const auto picture = std::make_shared<const Picture>(labelledPicture(channels));
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      const TStampGrid sampled = sampleStampGrid(*picture, w, h);
      const TStampGrid shared = shareStampGrid(picture, w, h);
      EXPECT_EQ(shared.W, w);
      EXPECT_EQ(shared.H, h);
      EXPECT_TRUE(shared.values.empty());
      for (int32_t y = -1; y <= h + 1; ++y)
        for (int32_t x = -1; x <= w + 1; ++x)
          ASSERT_EQ(shared.at(x, y), sampled.at(x, y)) << x << ", " << y;
      for (float u = -0.25f; u <= 1.25f; u += 0.05f)
        for (float v = -0.25f; v <= 1.25f; v += 0.05f)
          ASSERT_EQ(lookupStamp(shared, {u, v}), lookupStamp(sampled, {u, v})) << u << ", " << v;
    }
  }
  // Unusable sizes and pictures read 0, as sampled ones do.
  Picture damaged = labelledPicture(3);
  damaged.pixels.resize(damaged.pixels.size() - 1);
  const auto damagedShared = std::make_shared<const Picture>(damaged);
  EXPECT_EQ(shareStampGrid(damagedShared, 3, 2).at(0, 0), 0);
  EXPECT_EQ(shareStampGrid(nullptr, 3, 2).at(1, 1), 0);
  EXPECT_EQ(shareStampGrid(std::make_shared<const Picture>(labelledPicture(3)), 0, 2).W, 0);
}

TEST(StampGrid, UnusableSizesAndPicturesGiveZeros) {
  const Picture picture = labelledPicture(3);
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
           {0, 3}, {3, 0}, {-1, 2}, {2, -5}, {kMaxStampGridSide + 1, 1}, {1, 1 << 30}}) {
    const TStampGrid g = sampleStampGrid(picture, w, h);
    EXPECT_TRUE(g.values.empty()) << w << " x " << h;
    EXPECT_EQ(lookupStamp(g, {0.5f, 0.5f}), 0);
    EXPECT_EQ(g.at(0, 0), 0);
  }
  // A picture without pixels, or whose pixels do not match its size: a full grid of zeros.
  Picture damaged = labelledPicture(3);
  damaged.pixels.resize(damaged.pixels.size() - 1);
  for (const Picture& p : {Picture(), damaged}) {
    const TStampGrid g = sampleStampGrid(p, 3, 2);
    EXPECT_EQ(g.values, std::vector<int32_t>(12, 0));
  }
}

TEST(StampGrid, LookupRoundsHalfAwayAndClampsToTheEdges) {
  const TStampGrid g = smallGrid();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float u, v;
    int32_t height;
  };
  const Case cases[] = {
      {0, 0, 40},       // column 0, row H - 0 - 1 = 1
      {0.5f, 0.5f, 20}, // column 1, row 0
      {0.5f, 0, 0},     // column 1, row 1: the zero cell
      {0.25f, 0, 0},    // 0.5 rounds away from zero to column 1
      {0.24f, 0, 40},   // 0.48 rounds to column 0
      {0.75f, 0, 60},   // 1.5 rounds to column 2
      {1, 0, 60},       // column W
      {0, 0.25f, 10},   // round(0.5) = 1: row 0
      {1, 1, 30},       // row -1 clamped to 0
      {0, 0.75f, 10},   // round(1.5) = 2: row -1 clamped to 0
      {-0.25f, 0, 40},  // column -1 clamped to 0
      {-5, 0, 40},      // far left
      {3, 0, 60},       // far right: column W
      {0, -0.25f, 70},  // round(-0.5) = -1: row H
      {1, -7, 90},      // row far below clamped to H
      {nan, 0, 40},     // NaN column reads 0
      {0.5f, nan, 20},  // NaN row reads 0
      {inf, -inf, 90},  // infinities clamp
      {-inf, inf, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lookupStamp(g, {c.u, c.v}), c.height) << "u " << c.u << ", v " << c.v;

  // A grid holding fewer values than its size says reads 0 where values are missing.
  TStampGrid shortGrid = smallGrid();
  shortGrid.values.resize(4);
  EXPECT_EQ(lookupStamp(shortGrid, {1, 1}), 30);
  EXPECT_EQ(lookupStamp(shortGrid, {1, 0}), 0);
  EXPECT_EQ(lookupStamp(shortGrid, {1, -1}), 0);
}

namespace {

// Brush fixture, radius 0.4. The direct half is centred on vertex 0, the mirror half on vertex 6
// two units away; each vertex has its own normal and a UV on a cell of smallGrid().
enum : int32_t { kCentre, kNear, kFrozen, kOutside, kZeroCell, kNoUV, kMirror, kMirrorNear };
constexpr float kStrength = 0.001f;

struct StampPatch {
  TGeosphera mesh;
  std::vector<int32_t> footprint{kCentre,   kNear, kFrozen, kOutside,
                                 kZeroCell, kNoUV, kMirror, kMirrorNear};
  std::vector<int32_t> touched;

  StampPatch() {
    mesh.Vertices = {{0, 0, 0},    {0.2f, 0, 0}, {0.1f, 0.1f, 0}, {0.5f, 0, 0},
                     {0.3f, 0, 0}, {0, 0.2f, 0}, {0, 0, 2},       {0.1f, 0, 2}};
    mesh.Normals = {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1},
                    {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}};
    mesh.VertexCount = 8;
    mesh.RestVertices = mesh.Vertices;
    mesh.VertexState = {0, 0, kVertexFrozen, 0, 0, 0, 0, 0};
    // Heights: centre 40, near 60, frozen 30, outside 10, zero cell 0. Vertices 5..7 have no
    // UV entries until giveEveryVertexAUV().
    mesh.UV = {{0, 0}, {1, 0}, {1, 1}, {0, 0.5f}, {0.5f, 0}};
  }
  // Heights 40 for vertex 5, 20 for the mirror centre and 70 (row H) for its neighbour.
  void giveEveryVertexAUV() { mesh.UV.insert(mesh.UV.end(), {{0, 0}, {0.5f, 0.5f}, {0, -0.5f}}); }

  TBrushInput input(bool symmetry) const {
    TBrushInput in;
    in.Centre = kCentre;
    in.MirrorCentre = kMirror;
    in.Symmetry = symmetry;
    in.Strength = kStrength;
    in.Radius = 0.4f;
    return in;
  }
  TGLCoord moved(int32_t v) const { return subtract(mesh.Vertices[v], mesh.RestVertices[v]); }
};

// Moved by `by`, up to the rounding of adding it to the vertex's coordinates.
void expectMoved(const StampPatch& p, int32_t v, const TGLCoord& by) {
  const TGLCoord d = p.moved(v);
  EXPECT_NEAR(d.x, by.x, 1e-6) << "vertex " << v;
  EXPECT_NEAR(d.y, by.y, 1e-6) << "vertex " << v;
  EXPECT_NEAR(d.z, by.z, 1e-6) << "vertex " << v;
}

} // namespace

TEST(StampBrush, AcceptedVerticesRiseAlongTheirNormalsByTheirOwnHeight) {
  StampPatch p;
  p.giveEveryVertexAUV();
  stampBrushStep(p.mesh, p.footprint, p.input(true), smallGrid(), p.touched);
  expectMoved(p, kCentre, {0, 0, 40 * 4 * kStrength});
  expectMoved(p, kNear, {60 * 4 * kStrength, 0, 0});
  expectMoved(p, kFrozen, {});
  expectMoved(p, kOutside, {});
  expectMoved(p, kZeroCell, {});
  expectMoved(p, kNoUV, {0, 0, 40 * 4 * kStrength});
  // The mirror half reads each vertex's own UV, not the mirror centre's.
  expectMoved(p, kMirror, {0, 0, 20 * 4 * kStrength});
  expectMoved(p, kMirrorNear, {0, 70 * 4 * kStrength, 0});
  // A vertex on a zero cell was accepted: it is touched and listed like the others.
  EXPECT_EQ(p.touched,
            (std::vector<int32_t>{kCentre, kNear, kZeroCell, kNoUV, kMirror, kMirrorNear}));
  EXPECT_EQ(p.mesh.VertexState, (TSelect{1, 1, kVertexFrozen, 0, 1, 1, 1, 1}));
}

TEST(StampBrush, MissingUVReadsZeroAndSymmetryOffLeavesTheMirrorHalf) {
  StampPatch p; // vertex 5 and the mirror pair have no UV entries
  stampBrushStep(p.mesh, p.footprint, p.input(false), smallGrid(), p.touched);
  expectMoved(p, kCentre, {0, 0, 40 * 4 * kStrength});
  expectMoved(p, kNoUV, {});
  expectMoved(p, kMirror, {});
  expectMoved(p, kMirrorNear, {});
  EXPECT_EQ(p.touched, (std::vector<int32_t>{kCentre, kNear, kZeroCell, kNoUV}));
  // With the mirror half on, the mirror pair is accepted but reads 0 without UVs.
  StampPatch q;
  stampBrushStep(q.mesh, q.footprint, q.input(true), smallGrid(), q.touched);
  expectMoved(q, kMirror, {});
  EXPECT_EQ(q.touched,
            (std::vector<int32_t>{kCentre, kNear, kZeroCell, kNoUV, kMirror, kMirrorNear}));
}

namespace {

// A flat grid patch of side x side vertices with triangles, corner table and UVs spread over
// 0..1 (v from the bottom); every third vertex frozen.
TGeosphera gridPatch(int32_t side) {
  TGeosphera m;
  for (int32_t j = 0; j < side; ++j)
    for (int32_t i = 0; i < side; ++i) {
      m.Vertices.push_back({float(i), float(j), 0});
      m.UV.push_back({float(i) / float(side - 1), float(j) / float(side - 1)});
    }
  for (int32_t j = 0; j + 1 < side; ++j)
    for (int32_t i = 0; i + 1 < side; ++i) {
      const uint32_t a = uint32_t(j * side + i), b = a + 1, c = a + uint32_t(side), d = c + 1;
      m.Faces.insert(m.Faces.end(), {a, b, d, a, d, c});
    }
  m.VertexCount = side * side;
  m.IndexCount = int32_t(m.Faces.size());
  m.VertexState.assign(size_t(m.VertexCount), 0);
  for (size_t i = 0; i < m.VertexState.size(); i += 3) m.VertexState[i] = kVertexFrozen;
  buildCornerTable(m, cornerWidth(m));
  allNormals(m);
  return m;
}

// Where heightmapDisplace must put vertex v: along the normal it had before, by height x 4 x
// amount, the sum formed in double.
TGLCoord displaced(const TGLCoord& p, const TGLCoord& n, int32_t height, double amount) {
  const double k = height * 4 * amount;
  return {float(p.x + n.x * k), float(p.y + n.y * k), float(p.z + n.z * k)};
}

} // namespace

TEST(Heightmap, DisplacesEveryVertexThenRecomputesAllNormals) {
  TGeosphera m = gridPatch(3);
  // Normals of every direction, so a vertex moved along the wrong one shows.
  m.Normals = {{0, 0, 1},       {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.6f, 0, 0.8f},
               {0, 0.8f, 0.6f}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.UV.resize(8); // the last vertex has no UV entry
  const TGeosphera before = m;
  const TStampGrid grid = smallGrid();
  const double amount = 0.01;
  const THeightmapResult r = heightmapDisplace(m, grid, amount);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.error);

  // UVs of the 3 x 3 patch: u, v in {0, 0.5, 1} pick cells column 2u, row 1 - 2v clamped.
  const int32_t heights[9] = {40, 0, 60, 10, 20, 30, 10, 20, 0};
  for (int32_t v = 0; v < 9; ++v) {
    EXPECT_EQ(m.Vertices[v], displaced(before.Vertices[v], before.Normals[v], heights[v], amount))
        << "vertex " << v << (before.VertexState[v] == kVertexFrozen ? " (frozen)" : "");
  }
  // The normals are those of the displaced mesh, not the ones it was moved along.
  TGeosphera expected = m;
  ASSERT_FALSE(allNormals(expected));
  EXPECT_EQ(m.Normals, expected.Normals);
  EXPECT_NE(m.Normals, gridPatch(3).Normals); // no longer those of the flat patch
  EXPECT_EQ(m.VertexState, before.VertexState);
}

// Large enough to be split across threads: every vertex still moves by its own height.
TEST(Heightmap, EveryVertexOfALargeMeshMovesByItsOwnHeight) {
  TGeosphera m = gridPatch(300);
  Picture picture(37, 23, 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint8_t(i * 7919 % 251);
  const TStampGrid grid = sampleStampGrid(picture, 41, 19);
  const TGeosphera before = m;
  ASSERT_TRUE(heightmapDisplace(m, grid, -0.002).ok);
  size_t wrong = 0, moved = 0;
  for (size_t v = 0; v < size_t(m.VertexCount); ++v) {
    const int32_t h = lookupStamp(grid, before.UV[v]);
    moved += h != 0;
    wrong += !(m.Vertices[v] == displaced(before.Vertices[v], before.Normals[v], h, -0.002));
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(moved, size_t(m.VertexCount) / 2);
}

TEST(Heightmap, NormalPassErrorIsReported) {
  TGeosphera m = gridPatch(3);
  m.VertexCorners = CornerTable(); // no longer matches the vertices
  const TGeosphera before = m;
  const THeightmapResult r = heightmapDisplace(m, smallGrid(), 0.01);
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "Error in vertex normal creating! Error 94");
  EXPECT_NE(m.Vertices, before.Vertices); // the displacement itself was done
}

// Readers by the name's ending, exactly as listed: other spellings load nothing and read nothing.
TEST(StampPictureCache, ReaderChosenByTheExactEnding) {
  TempDir dir;
  const Picture picture = gradient();
  const std::string bmp = encodeBmp(picture), png = encodePng(picture), tga = encodeTga(picture),
                    jpeg = encodeJpeg(Picture(16, 8, 3, 200), 95);
  struct Case {
    const char* name;
    const std::string* bytes;
    bool loads;
  };
  const Case cases[] = {
      {"a.bmp", &bmp, true},      {"a.BMP", &bmp, true},      {"a.png", &png, true},
      {"a.PNG", &png, true},      {"a.jpg", &jpeg, true},     {"a.jpeg", &jpeg, true},
      {".bmp", &bmp, true},       {"a.b.png", &png, true},    {"a.Bmp", &bmp, false},
      {"a.JPG", &jpeg, false},    {"a.JPEG", &jpeg, false},   {"a.Png", &png, false},
      {"a.tga", &bmp, false}, // the TGA reader does not take bitmap bytes
      {"b.tga", &tga, true},      {"b.TGA", &tga, true},      {"b.Tga", &tga, false},
      {"a.bmpx", &bmp, false},    {"a", &bmp, false},         {"bmp", &bmp, false},
      {"a.bmp.txt", &bmp, false}, {"a.png.bmp", &png, false}, // the bitmap reader does not take PNG
                                                              // bytes
      {"a.gif", &png, false},     {"a.TIF", &png, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / c.name, *c.bytes);
    StampPictureCache cache;
    const Picture* p = cache.load(dir / c.name);
    EXPECT_EQ(p != nullptr, c.loads);
    if (p && c.bytes != &jpeg) {
      EXPECT_EQ(p->width, 3);
      EXPECT_EQ(p->height, 2);
      EXPECT_EQ(p->pixels, picture.pixels);
    } else if (p) {
      EXPECT_EQ(p->width, 16);
      EXPECT_EQ(p->height, 8);
    }
  }
}

// A load that gives nothing says why, naming the file; the message stays while the same unchanged
// file is asked for again, and a picture that loads clears it.
TEST(StampPictureCache, AFailedLoadSaysWhy) {
  TempDir dir;
  const std::string bmp = encodeBmp(gradient());
  writeFile(dir / "good.bmp", bmp);
  writeFile(dir / "cut.bmp", bmp.substr(0, 60));
  writeFile(dir / "pic.gif", "GIF89a");
  writeFile(dir / "pic.xyz", bmp);
  struct Case {
    const char* name;
    std::string start; // after "The picture <file> " or "Cannot open <file>"
  };
  const Case cases[] = {
      {"missing.png", "Cannot open "},
      {"cut.bmp", "cannot be read: "},
      {"pic.gif", "cannot be read: there is no reader for .gif pictures here."},
      {"pic.xyz", "cannot be read: no reader takes its name."},
  };
  StampPictureCache cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / c.name;
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(cache.load(file), nullptr);
      EXPECT_NE(cache.error().find(file.string()), std::string::npos) << cache.error();
      EXPECT_NE(cache.error().find(c.start), std::string::npos) << cache.error();
    }
    ASSERT_NE(cache.load(dir / "good.bmp"), nullptr);
    EXPECT_EQ(cache.error(), "");
  }
  // The bitmap reader's own reason comes through.
  Picture out;
  std::string reason;
  ASSERT_FALSE(decodeBmp(bmp.substr(0, 60), out, reason));
  cache.load(dir / "cut.bmp");
  EXPECT_NE(cache.error().find(reason), std::string::npos) << cache.error();
}

TEST(StampPictureCache, OtherFormatsGoThroughTheHookWhenSet) {
  TempDir dir;
  std::vector<std::filesystem::path> asked;
  StampPictureCache cache;
  for (const char* name : {"a.gif", "a.GIF", "a.tif", "a.tiff"}) {
    writeFile(dir / name, "whatever the toolkit reads");
    EXPECT_EQ(cache.load(dir / name), nullptr) << name; // no hook: nothing, nothing read
  }
  EXPECT_EQ(cache.decodes(), 0);
  cache.otherFormats = [&](const std::filesystem::path& file) -> std::optional<Picture> {
    asked.push_back(file);
    if (file.filename() == "a.tif") return std::nullopt;
    return gradient(4);
  };
  for (const char* name : {"a.gif", "a.GIF", "a.tiff"}) {
    const Picture* p = cache.load(dir / name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->pixels, gradient(4).pixels);
    EXPECT_EQ(cache.load(dir / name), p) << name; // kept: the hook is not asked again
  }
  EXPECT_EQ(cache.load(dir / "a.tif"), nullptr);
  EXPECT_EQ(asked, (std::vector<std::filesystem::path>{dir / "a.gif", dir / "a.GIF", dir / "a.tiff",
                                                       dir / "a.tif"}));
  EXPECT_EQ(cache.decodes(), 4);
  // A picture from the hook whose pixels do not match its size is not used.
  cache.otherFormats = [](const std::filesystem::path&) -> std::optional<Picture> {
    Picture p = gradient();
    p.pixels.pop_back();
    return p;
  };
  EXPECT_EQ(cache.load(dir / "a.gif"), nullptr);
}

TEST(StampPictureCache, ReadsAgainOnlyWhenTheFileChanged) {
  TempDir dir;
  const std::filesystem::path file = dir / "stamp.bmp";
  writeFile(file, encodeBmp(gradient()));
  StampPictureCache cache;
  const Picture* first = cache.load(file);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.load(file), first);
  EXPECT_EQ(cache.load(file), first);
  EXPECT_EQ(cache.decodes(), 1);

  // A new modification time alone: read again.
  shiftModificationTime(file, 10);
  ASSERT_NE(cache.load(file), nullptr);
  EXPECT_EQ(cache.decodes(), 2);

  // New contents of another size under the old modification time: read again, new pixels.
  const auto time = std::filesystem::last_write_time(file);
  writeFile(file, encodeBmp(Picture(5, 1, 3, 9)));
  std::filesystem::last_write_time(file, time);
  const Picture* resized = cache.load(file);
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(resized->width, 5);
  EXPECT_EQ(cache.decodes(), 3);

  // Another file with the same bytes is another picture.
  std::filesystem::copy_file(file, dir / "copy.bmp");
  ASSERT_NE(cache.load(dir / "copy.bmp"), nullptr);
  EXPECT_EQ(cache.decodes(), 4);
  // Only one picture is kept: going back to the first file reads it again.
  ASSERT_NE(cache.load(file), nullptr);
  EXPECT_EQ(cache.decodes(), 5);
}

TEST(StampPictureCache, FailureDropsThePictureKept) {
  TempDir dir;
  const std::filesystem::path file = dir / "stamp.png";
  writeFile(file, encodePng(gradient()));
  StampPictureCache cache;
  ASSERT_NE(cache.load(file), nullptr);

  // The file damaged: nothing, not the picture read before.
  writeFile(file, "\x89PNG damaged");
  shiftModificationTime(file, 10);
  EXPECT_EQ(cache.load(file), nullptr);
  EXPECT_EQ(cache.decodes(), 2);
  // An unchanged file that failed is not decoded again on every step.
  EXPECT_EQ(cache.load(file), nullptr);
  EXPECT_EQ(cache.decodes(), 2);
  // Repaired: read again.
  writeFile(file, encodePng(gradient()));
  shiftModificationTime(file, 20);
  EXPECT_NE(cache.load(file), nullptr);
  EXPECT_EQ(cache.decodes(), 3);

  // Files that cannot be read, and names no reader takes, drop the picture too.
  std::filesystem::create_directory(dir / "folder.bmp");
  for (const std::filesystem::path& bad :
       {dir / "missing.bmp", dir / "folder.bmp", dir / "stamp.txt", std::filesystem::path()}) {
    ASSERT_NE(cache.load(file), nullptr);
    EXPECT_EQ(cache.load(bad), nullptr) << bad;
  }
  // Each of those loads of the good file after a drop decoded it again.
  EXPECT_EQ(cache.decodes(), 3 + 3);
}

TEST(StampPictureCache, BitmapReaderWhateverTheName) {
  TempDir dir;
  writeFile(dir / "height.png", encodeBmp(gradient()));
  writeFile(dir / "height.txt", encodeBmp(gradient()));
  writeFile(dir / "real.png", encodePng(gradient()));
  StampPictureCache cache;
  for (const char* name : {"height.png", "height.txt"}) {
    const Picture* p = cache.loadBitmap(dir / name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->pixels, gradient().pixels);
  }
  EXPECT_EQ(cache.loadBitmap(dir / "real.png"), nullptr);
  EXPECT_EQ(cache.loadBitmap(dir / "missing.bmp"), nullptr);
  // The same file through the two readers: each answer is its own reader's.
  EXPECT_EQ(cache.load(dir / "height.png"), nullptr);
  EXPECT_NE(cache.loadBitmap(dir / "height.png"), nullptr);
  EXPECT_NE(cache.load(dir / "real.png"), nullptr);
}

// Headers claiming the largest picture over a few bytes, and a file larger than any picture, are
// refused while the process may not grow by more than 64 MB.
TEST(StampPictureCache, HostileFilesNeedNoMemory) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  TempDir dir;
  const std::string side = std::string("\0\x40", 2); // 16384, little-endian 16 bits
  std::string bmp = encodeBmp(Picture(2, 2, 3));
  bmp.replace(18, 8, side + std::string(2, '\0') + side + std::string(2, '\0'));
  writeFile(dir / "huge_header.bmp", bmp);
  std::string png = encodePng(Picture(2, 2, 4));
  png.replace(16, 8, std::string("\0\0\x40\0\0\0\x40\0", 8)); // IHDR width, height
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  writeFile(dir / "huge_header.png", png);
  std::string jpeg = encodeJpeg(Picture(16, 16, 3, 128), 90);
  const size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\x40" + std::string(1, '\0') + "\x40" + std::string(1, '\0'));
  writeFile(dir / "huge_header.jpg", jpeg);
  writeFile(dir / "too_big.bmp", "");
  std::filesystem::resize_file(dir / "too_big.bmp", kMaxPictureFileBytes + 1); // sparse
  const std::string report = runInChild([&] {
    if (!capMemoryGrowth(size_t(64) << 20)) return std::string("cannot cap memory");
    StampPictureCache cache;
    std::string problems;
    for (const char* name :
         {"huge_header.bmp", "huge_header.png", "huge_header.jpg", "too_big.bmp"}) {
      if (cache.load(dir / name)) problems += std::string(name) + " loaded\n";
      if (cache.loadBitmap(dir / name)) problems += std::string(name) + " loaded as a bitmap\n";
    }
    // Each file decoded at most once per reader; the one too big never.
    if (cache.decodes() != 5) problems += "decodes " + std::to_string(cache.decodes()) + "\n";
    return problems.empty() ? std::string("refused cleanly") : problems;
  });
  EXPECT_EQ(report, "refused cleanly");
}
