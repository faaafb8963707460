// The generated data files: every model reads back through the real reader as a closed,
// mirror-symmetric, evenly triangulated mesh of the expected size and orientation; the rotate
// handle's rings sit in their index ranges; every picture decodes with its stated size and format.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <tuple>

#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "io/image_tga.h"
#include "io/model_reader.h"
#include "render/matcap.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace kerovan;
using kerovan::test::signedVolume;

namespace {

std::filesystem::path dataFile(const char* name) {
  return std::filesystem::path(KEROVAN_DATA_DIR) / name;
}

// Reads in binary mode, so CRLF pairs and byte counts come through unchanged; the header search in
// BaseFigures and the size check on circ0.bmp need that. A file that cannot be opened yields an
// empty string, which then fails in the caller's own check.
std::string fileBytes(const char* name) {
  std::ifstream in(dataFile(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every undirected edge used by exactly two triangles, in opposite directions.
bool closedManifold(const TGeosphera& r) {
  // Counts each edge by direction. A count above 1 means two faces run along the edge the same
  // way, and a missing reverse means an open border or a neighbour wound the other way. For faces
  // (0,1,2) and (0,2,3) the shared edge appears once as 2→0 and once as 0→2, which passes. Only
  // indices are compared, so two vertices at the same position still count as separate.
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t + 2 < r.Faces.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{r.Faces[t + k], r.Faces[t + (k + 1) % 3]}];
  for (const auto& [edge, count] : directed)
    if (count != 1 || directed.count({edge.second, edge.first}) != 1) return false;
  return true;
}

struct Topology {
  long vertices = 0, edges = 0, faces = 0;
  int components = 0;
  long euler() const { return vertices - edges + faces; }
};

// Counts of the vertices the faces use, the undirected edges and the faces, and how many pieces
// the faces make (joined through shared vertices).
Topology topology(const TGeosphera& r) {
  Topology t;
  std::set<std::pair<uint32_t, uint32_t>> edges;
  std::vector<uint32_t> parent(r.Vertices.size());
  for (uint32_t v = 0; v < parent.size(); ++v) parent[v] = v;
  auto root = [&](uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  std::set<uint32_t> used;
  for (size_t f = 0; f + 2 < r.Faces.size(); f += 3) {
    ++t.faces;
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = r.Faces[f + k], b = r.Faces[f + (k + 1) % 3];
      used.insert(a);
      edges.insert({std::min(a, b), std::max(a, b)});
      parent[root(a)] = root(b);
    }
  }
  t.vertices = long(used.size());
  t.edges = long(edges.size());
  std::set<uint32_t> roots;
  for (const uint32_t v : used) roots.insert(root(v));
  t.components = int(roots.size());
  return t;
}

// Every vertex has a mirror image across z = 0 within 1e-5.
bool mirrorSymmetricInZ(const TGeosphera& r) {
  // Positions are sorted into cubes of this side, which makes the search for a mirror image a few
  // set lookups instead of a comparison with every other vertex.
  constexpr double cell = 1e-5;
  std::set<std::tuple<long, long, long>> points;
  // floor rather than truncation keeps the cells equally wide on both sides of zero, where the
  // mirrored coordinates fall.
  auto key = [](double x, double y, double z) {
    return std::make_tuple(std::lround(std::floor(x / cell)), std::lround(std::floor(y / cell)),
                           std::lround(std::floor(z / cell)));
  };
  for (const TGLCoord& v : r.Vertices) points.insert(key(v.x, v.y, v.z));
  for (const TGLCoord& v : r.Vertices) {
    const auto [kx, ky, kz] = key(v.x, v.y, -double(v.z));
    bool found = false;
    // Points closer than one cell can still lie in adjacent cells, so all 27 cells around the
    // mirrored position are tried. A vertex at z = 0.000004 is in cell 0 while its mirrored z
    // falls in cell -1; dz = 1 finds it. A match can therefore be up to two cells away along an
    // axis.
    for (long dx = -1; dx <= 1 && !found; ++dx)
      for (long dy = -1; dy <= 1 && !found; ++dy)
        for (long dz = -1; dz <= 1 && !found; ++dz)
          found = points.count({kx + dx, ky + dy, kz + dz}) > 0;
    if (!found) return false;
  }
  return true;
}

// Triangle shape figures for a whole mesh. The smallest angle starts at 180, which no corner
// exceeds, and the two ratios compare the extreme edge lengths with the median, so they don't
// depend on the model's scale.
struct Quality {
  double minAngleDegrees = 180;
  double longestOverMedian = 0, medianOverShortest = 0;
  size_t degenerate = 0;
};

// Needs at least one triangle, because the median and both extremes are read from the sorted edge
// lengths.
Quality quality(const TGeosphera& r) {
  Quality q;
  std::vector<double> lengths;
  for (size_t t = 0; t + 2 < r.Faces.size(); t += 3) {
    const uint32_t i[3] = {r.Faces[t], r.Faces[t + 1], r.Faces[t + 2]};
    // Counts triangles that name the same vertex twice. A triangle flattened by position alone
    // shows up in the smallest angle instead.
    if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2]) ++q.degenerate;
    std::array<std::array<double, 3>, 3> p;
    for (int k = 0; k < 3; ++k) p[k] = {r.Vertices[i[k]].x, r.Vertices[i[k]].y, r.Vertices[i[k]].z};
    for (int k = 0; k < 3; ++k) {
      // The corner o and the two that follow it, so each pass measures the angle at o and the edge
      // from o to u. Three passes cover each angle and each edge of the triangle once.
      const auto &o = p[k], &u = p[(k + 1) % 3], &w = p[(k + 2) % 3];
      const double a[3] = {u[0] - o[0], u[1] - o[1], u[2] - o[2]};
      const double b[3] = {w[0] - o[0], w[1] - o[1], w[2] - o[2]};
      const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                   cz = a[0] * b[1] - a[1] * b[0];
      // atan2 of the cross product's length and the dot product stays accurate for very thin
      // corners, where acos would lose digits. With a zero-length edge both arguments are 0 and
      // the angle comes out as 0, which pulls the minimum down.
      const double angle = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz),
                                      a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
      q.minAngleDegrees = std::min(q.minAngleDegrees, angle * 180 / std::numbers::pi);
      lengths.push_back(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]));
    }
  }
  // An edge shared by two triangles is listed twice, which leaves the shortest and longest
  // unchanged. A shortest edge of length 0 makes the second ratio infinite, or not a number if the
  // median is 0 too, and neither passes an upper limit.
  std::sort(lengths.begin(), lengths.end());
  const double median = lengths[lengths.size() / 2];
  q.longestOverMedian = lengths.back() / median;
  q.medianOverShortest = median / lengths.front();
  return q;
}

} // namespace

// A sculptor's base mesh is one closed, consistently wound surface without handles: a brush that
// drags a tunnel open or a loop shut would tear or fuse it. V - E + F = 2 for one closed piece
// means genus 0.
TEST(DataFiles, EveryBaseMeshIsATopologicalSphere) {
  for (const char* file :
       {"ball6.met", "basegeosphere.met", "basegeosphere1.met", "basebodyman.met", "basewoman.met",
        "baseheadman.met", "baseheadet.met", "basetrex.met", "maxisup.met", "maxinf.met"}) {
    SCOPED_TRACE(file);
    Scene scene;
    ASSERT_TRUE(readModelIntoScene(scene, dataFile(file), 1, 1.0f).ok);
    const TGeosphera& r = scene.objects[0];
    EXPECT_TRUE(closedManifold(r));
    const Topology t = topology(r);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.vertices, r.VertexCount); // no vertex outside the surface
    EXPECT_EQ(t.euler(), 2) << "V " << t.vertices << " E " << t.edges << " F " << t.faces;
  }
}

TEST(DataFiles, BaseSpheres) {
  struct Case {
    const char* file;
    float radius;
    int minVertices, maxVertices;
  };
  for (const Case& c :
       {Case{"ball6.met", 5.0f, 2000, 5000}, Case{"basegeosphere.met", 5.0f, 2000, 25000},
        Case{"basegeosphere1.met", 0.5f, 100, 5000}}) {
    Scene scene;
    // The assertions on reading and on the object count are fatal, since the code below indexes
    // objects[0]; a failure there also ends the test for the remaining spheres.
    const ReadResult result = readModelIntoScene(scene, dataFile(c.file), 1, 1.0f);
    ASSERT_TRUE(result.ok) << c.file;
    EXPECT_TRUE(result.messages.empty()) << c.file;
    ASSERT_EQ(scene.objects.size(), 1u) << c.file;
    const TGeosphera& r = scene.objects[0];
    EXPECT_TRUE(isConsistent(r)) << c.file << ": " << checkConsistency(r);
    EXPECT_GE(r.VertexCount, c.minVertices) << c.file;
    EXPECT_LE(r.VertexCount, c.maxVertices) << c.file;
    EXPECT_TRUE(closedManifold(r)) << c.file;
    EXPECT_TRUE(mirrorSymmetricInZ(r)) << c.file;
    for (int i = 0; i < r.VertexCount; ++i) {
      const TGLCoord& v = r.Vertices[i];
      ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), c.radius, 1e-4f) << c.file;
      // Outward normals: counter-clockwise faces seen from outside.
      ASSERT_GT(r.Normals[i].x * v.x + r.Normals[i].y * v.y + r.Normals[i].z * v.z, 0) << c.file;
    }
    EXPECT_EQ(r.Colors[0].a, 1.0f);
  }
}

TEST(DataFiles, BaseFigures) {
  struct Case {
    const char* file;
    // When false, the height and front-point checks are skipped; nothing then requires the model
    // to be low or long.
    bool standing; // taller than wide or deep
  };
  for (const Case& c :
       {Case{"basebodyman.met", true}, Case{"basewoman.met", true}, Case{"baseheadman.met", true},
        Case{"baseheadet.met", true}, Case{"basetrex.met", false}, Case{"maxisup.met", false},
        Case{"maxinf.met", false}}) {
    SCOPED_TRACE(c.file);
    // Searches the raw bytes, not the model as read, so the CRLF line ends and the order of the
    // four lines are checked as well.
    EXPECT_NE(fileBytes(c.file).find("\r\ncr 122\r\ncg 122\r\ncb 122\r\nca 178\r\n"),
              std::string::npos);
    Scene scene;
    const ReadResult result = readModelIntoScene(scene, dataFile(c.file), 1, 1.0f);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.messages.empty());
    ASSERT_EQ(scene.objects.size(), 1u); // one group
    const TGeosphera& r = scene.objects[0];
    EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
    EXPECT_GE(r.VertexCount, 2000);
    EXPECT_LE(r.VertexCount, 25000);
    EXPECT_TRUE(closedManifold(r));
    EXPECT_TRUE(mirrorSymmetricInZ(r));
    EXPECT_GT(signedVolume(r), 0); // faces wound counter-clockwise seen from outside

    const Quality q = quality(r);
    EXPECT_EQ(q.degenerate, 0u);
    EXPECT_GE(q.minAngleDegrees, 10.0);
    EXPECT_LE(q.longestOverMedian, 4.0);
    EXPECT_LE(q.medianOverShortest, 4.0);

    // About ten units in size; y up for the standing figures.
    TGLCoord lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    // Index of the vertex with the lowest x. The strict comparison below keeps the first of
    // several equal ones.
    size_t front = 0;
    for (size_t i = 0; i < r.Vertices.size(); ++i) {
      const TGLCoord& v = r.Vertices[i];
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
      if (v.x < r.Vertices[front].x) front = i;
    }
    const float size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    EXPECT_GE(size, 7.0f);
    EXPECT_LE(size, 14.0f);
    if (c.standing) {
      // Exact equality is meant: size is the maximum of three extents, one of which is this same
      // difference, so no tolerance is needed.
      EXPECT_EQ(size, hi.y - lo.y);
    }
    // Facing -x: the most forward point (nose, snout, front teeth) lies on the middle plane, in
    // the upper part for the standing figures.
    EXPECT_LT(std::fabs(r.Vertices[front].z), 0.1f * (hi.z - lo.z));
    if (c.standing) {
      EXPECT_GT(r.Vertices[front].y, lo.y + 0.4f * (hi.y - lo.y));
    }
  }
}

// The man stands in adult proportions: from the crown to the narrowest of the neck (the head and
// a little) goes seven to eight and a half times into his height.
TEST(DataFiles, ManBodyIsSevenToEightHeadsTall) {
  Scene scene;
  ASSERT_TRUE(readModelIntoScene(scene, dataFile("basebodyman.met"), 1, 1.0f).ok);
  const TGLCoord* v = scene.objects[0].Vertices.data();
  const size_t n = scene.objects[0].Vertices.size();
  float lo = 1e9f, hi = -1e9f;
  for (size_t i = 0; i < n; ++i) lo = std::min(lo, v[i].y), hi = std::max(hi, v[i].y);
  const float height = hi - lo;
  // Half widths of thin slices down the top fifth, below the crown's cap.
  constexpr int kSlices = 50;
  // Slice 0 is at the crown and each is 0.2 / 50 = 0.4 % of the height thick. Width is measured
  // along z because the figure faces -x. A slice without vertices stays 0 and would count as the
  // narrowest, so the mesh has to be dense enough to fill them.
  std::array<float, kSlices> width{};
  for (size_t i = 0; i < n; ++i) {
    const int slice = static_cast<int>((hi - v[i].y) / (0.2f * height) * kSlices);
    if (slice < kSlices) width[slice] = std::max(width[slice], std::fabs(v[i].z));
  }
  // The search starts at slice 5, 2 % of the height below the crown, because the skull narrows to
  // almost nothing above that and would win over the neck.
  const int neck =
      static_cast<int>(std::min_element(width.begin() + 5, width.end()) - width.begin());
  // Takes the middle of the neck slice. Slice 31 gives 31.5 × 0.004 = 0.126 of the height, so the
  // ratio is about 7.9; slices 29 to 35 satisfy both limits below.
  const float head = (neck + 0.5f) * 0.2f * height / kSlices;
  EXPECT_GE(height / head, 7.0f);
  EXPECT_LE(height / head, 8.5f);
}

TEST(DataFiles, RotateHandleRings) {
  TGeosphera handle;
  int32_t width = 0;
  char separator = 0;
  ASSERT_TRUE(readModelIntoRecord(dataFile("arcs1.met"), 1.0f, handle, width, separator).ok);
  // Makes sure that the third ring has vertices beyond its first index, 9217.
  ASSERT_GT(handle.VertexCount, 9217);
  // Maps a vertex index to its ring, or to -1 for the spacers 4608, 4609 and 9216. Since a face's
  // first corner must not give -1 and the other two must match it, no face may join two rings or
  // touch a spacer.
  auto ring = [](uint32_t v) {
    return v <= 4607 ? 0 : (v >= 4610 && v <= 9215) ? 1 : v >= 9217 ? 2 : -1;
  };
  std::set<uint32_t> used;
  for (size_t t = 0; t < handle.Faces.size(); t += 3) {
    const int r = ring(handle.Faces[t]);
    ASSERT_NE(r, -1);
    EXPECT_EQ(ring(handle.Faces[t + 1]), r);
    EXPECT_EQ(ring(handle.Faces[t + 2]), r);
    used.insert({handle.Faces[t], handle.Faces[t + 1], handle.Faces[t + 2]});
  }
  // Every ring vertex belongs to a face; the three spacer vertices to none.
  EXPECT_EQ(used.size(), static_cast<size_t>(handle.VertexCount) - 3);
  for (uint32_t spacer : {4608u, 4609u, 9216u}) EXPECT_FALSE(used.count(spacer));
}

namespace {

// Chooses the decoder by the text after the last dot, compared case-sensitively; any other
// extension goes to the PNG decoder. The name must contain a dot, or substr throws.
bool decodeAny(const std::string& name, const std::string& bytes, Picture& p, std::string& error) {
  const std::string ext = name.substr(name.rfind('.'));
  if (ext == ".bmp") return decodeBmp(bytes, p, error);
  if (ext == ".tga") return decodeTga(bytes, p, error);
  if (ext == ".jpg") return decodeJpeg(bytes, p, error);
  return decodePng(bytes, p, error);
}

Picture picture(const char* name) {
  Picture p;
  std::string error;
  // A non-fatal check, because gtest's ASSERT macros only work in functions returning void. The
  // caller gets the picture even after a failed decode and has to cope with it.
  EXPECT_TRUE(decodeAny(name, fileBytes(name), p, error)) << name << ": " << error;
  return p;
}

} // namespace

TEST(DataFiles, PicturesDecodeWithTheirSizes) {
  struct Case {
    const char* file;
    int width, height, channels;
  };
  const Case cases[] = {
      {"ballbase.jpg", 256, 256, 3},     {"manbase.jpg", 256, 256, 3},
      {"womanbase.jpg", 256, 256, 3},    {"manheadbase.jpg", 256, 256, 3},
      {"etheadbase.jpg", 256, 256, 3},   {"dinobase.jpg", 256, 256, 3},
      {"teethbasesup.jpg", 256, 256, 3}, {"teethbaseinf.jpg", 256, 256, 3},
      {"round.tga", 128, 128, 4},        {"soft.tga", 128, 128, 4},
      {"diffuse.tga", 128, 128, 4},      {"disform.tga", 128, 128, 4},
      {"stones.tga", 128, 128, 4},       {"lines.tga", 128, 128, 4},
      {"disc.tga", 128, 128, 4},         {"star.tga", 128, 128, 4},
      {"circ0.bmp", 512, 512, 3},        {"defaultx.bmp", 256, 256, 3},
      {"softx.bmp", 256, 256, 3},        {"disformx.bmp", 256, 256, 3},
      {"diffuse.bmp", 256, 256, 3},      {"lines1x.bmp", 256, 256, 3},
      {"stonesx.bmp", 256, 256, 3},      {"star.bmp", 256, 256, 3},
      {"disc1x.bmp", 256, 256, 3},       {"xadrezx.bmp", 256, 256, 3},
      {"smallballsx.bmp", 256, 256, 3},  {"lines2x.bmp", 256, 256, 3},
      {"lineslittlex.bmp", 256, 256, 3}, {"xadrez.bmp", 256, 256, 3},
      {"xpos.jpg", 256, 256, 3},         {"xneg.jpg", 256, 256, 3},
      {"ypos.jpg", 256, 256, 3},         {"yneg.jpg", 256, 256, 3},
      {"zpos.jpg", 256, 256, 3},         {"zneg.jpg", 256, 256, 3},
      {"splash.jpg", 879, 324, 3},       {"about.jpg", 696, 289, 3},
      {"ROTATE.png", 32, 32, 4},         {"SCALE.png", 32, 32, 4},
      {"MOVE.png", 32, 32, 4},           {"kerovan.png", 128, 128, 4},
      {"wizard_big.jpg", 160, 314, 3},   {"wizard_small.jpg", 64, 63, 3},
  };
  for (const Case& c : cases) {
    const Picture p = picture(c.file);
    EXPECT_EQ(p.width, c.width) << c.file;
    EXPECT_EQ(p.height, c.height) << c.file;
    EXPECT_EQ(p.channels, c.channels) << c.file;
    // The size checks above don't stop the test, so a picture without pixels has to be skipped
    // before its first pixel is read.
    if (p.pixels.empty()) continue;
    const std::string name = c.file;
    uint8_t lowest = 255, highest = 0;
    bool grey = true;
    for (size_t i = 0; i < p.pixels.size(); i += static_cast<size_t>(p.channels)) {
      const uint8_t* px = &p.pixels[i];
      grey = grey && px[0] == px[1] && px[1] == px[2];
      // Four-channel pictures are judged by their alpha, the others by their first channel, which
      // stands for all three once the picture is known to be grey.
      const uint8_t v = p.channels == 4 ? px[3] : px[0];
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
    if (name.ends_with(".tga")) {
      // White brushes whose alpha carries the shape.
      EXPECT_TRUE(grey && p.pixels[0] == 255) << c.file;
      EXPECT_LT(lowest, 20) << c.file;
      EXPECT_GT(highest, 200) << c.file;
    }
    // circ0.bmp is left out because it is plain white and has no contrast to measure.
    if (name.ends_with(".bmp") && name != "circ0.bmp") {
      EXPECT_TRUE(grey) << c.file; // grey-level stamps
      EXPECT_GT(highest - lowest, 100) << c.file;
    }
  }
  // The default texture is white; its rows need no padding at 512 pixels.
  const Picture white = picture("circ0.bmp");
  // An uncompressed 24-bit BMP has 14 + 40 = 54 header bytes, and its rows are padded to multiples
  // of 4. A row of 512 × 3 = 1536 bytes already is one, so the file has exactly 786486 bytes.
  EXPECT_TRUE(
      std::all_of(white.pixels.begin(), white.pixels.end(), [](uint8_t v) { return v == 255; }));
  EXPECT_EQ(fileBytes("circ0.bmp").size(), 54u + 512 * 512 * 3);
  // The chessboard alternates.
  const Picture chess = picture("xadrez.bmp");
  // One eighth of the width is 32 pixels: one step across must change the shade, and a step across
  // and down must bring it back.
  EXPECT_NE(chess.at(0, 0)[0], chess.at(chess.width / 8, 0)[0]);
  EXPECT_EQ(chess.at(0, 0)[0], chess.at(chess.width / 8, chess.height / 8)[0]);
  EXPECT_TRUE(fileBytes("license.rtf").starts_with("{\\rtf1"));
}

// Each preset is a lit sphere of its own colour, the key light above and to the left: the
// viewport looks a picture up with its top as the normal pointing up, so a picture drawn upside
// down would light every model from below.
TEST(DataFiles, MatcapsAreSpheresLitFromTheUpperLeft) {
  struct Case {
    int dominant; // the channel that leads in the sphere's middle; -1: none (grey, white)
    bool bright;  // a white or nearly white material
  };
  const Case cases[kMatcapPresets.size()] = {{0, false}, {0, false}, {1, false},
                                             {-1, true}, {0, false}, {-1, true}};
  std::vector<std::vector<uint8_t>> seen;
  for (size_t i = 0; i < kMatcapPresets.size(); ++i) {
    const char* file = kMatcapPresets[i].file;
    const Picture p = picture(file);
    ASSERT_EQ(p.width, 256) << file;
    ASSERT_EQ(p.height, 256) << file;
    ASSERT_EQ(p.channels, 3) << file;
    for (const std::vector<uint8_t>& other : seen) EXPECT_NE(other, p.pixels) << file;
    seen.push_back(p.pixels);
    // Mean brightness of a disc inside the sphere around (u, v), v up.
    const auto grey = [&](double u, double v) {
      long sum = 0, n = 0;
      for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx, ++n) {
          const int x = static_cast<int>((u + 1) * 128) + dx,
                    y = static_cast<int>((1 - v) * 128) + dy;
          const uint8_t* px = p.at(x, y);
          sum += px[0] + px[1] + px[2];
        }
      return static_cast<double>(sum) / (3.0 * n);
    };
    EXPECT_GT(grey(-0.45, 0.45), grey(0.45, -0.45) + 25) << file << ": light from the upper left";
    EXPECT_GT(grey(0, 0.45), grey(0, -0.45)) << file << ": brighter above than below";
    const uint8_t* middle = p.at(128, 128);
    if (cases[i].dominant >= 0) {
      const int d = cases[i].dominant;
      for (int c = 0; c < 3; ++c)
        if (c != d) {
          EXPECT_GT(middle[d], middle[c] + 20) << file;
        }
    } else {
      EXPECT_LT(std::max({middle[0], middle[1], middle[2]}) -
                    std::min({middle[0], middle[1], middle[2]}),
                40)
          << file;
    }
    if (cases[i].bright) {
      EXPECT_GT(grey(-0.3, 0.3), 150) << file;
    }
  }
}

TEST(DataFiles, CubeMapIsSeamless) {
  // Face texel (s, t) looks along the cube-map direction of its face; the program uploads a
  // picture's bottom row as t = 0. Each texel just outside a face's edge is looked up on the
  // neighbouring face and must show about the same colour.
  const char* names[6] = {"xpos.jpg", "xneg.jpg", "ypos.jpg", "yneg.jpg", "zpos.jpg", "zneg.jpg"};
  // Kept in the order +x, -x, +y, -y, +z, -z, which lookup relies on when it computes a face
  // number. The width of the first picture is used for all six, so they must share one square
  // size.
  Picture faces[6];
  for (int f = 0; f < 6; ++f) faces[f] = picture(names[f]);
  const int n = faces[0].width;
  ASSERT_GT(n, 0);
  // Turns face coordinates, -1 to 1 across a face, into a direction. Values slightly beyond that
  // range are allowed and point past the edge, which is how the neighbouring face is reached.
  auto direction = [](int face, double sc, double tc, double d[3]) {
    const double table[6][3][3] = {
        // rows: x, y, z as (constant, sc, tc) weights
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}},  {{0, -1, 0}, {0, 0, -1}, {-1, 0, 0}},
    };
    for (int a = 0; a < 3; ++a)
      d[a] = table[face][a][0] + table[face][a][1] * sc + table[face][a][2] * tc;
  };
  // The inverse of direction: the component of largest magnitude picks the face, and dividing by
  // it projects the rest onto that face. Ties keep the lower axis. The sign choices in the switch
  // must undo the rows of the table above.
  auto lookup = [&](const double d[3]) {
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (std::fabs(d[a]) > std::fabs(d[axis])) axis = a;
    const int face = axis * 2 + (d[axis] < 0 ? 1 : 0);
    const double m = std::fabs(d[axis]);
    double sc, tc;
    switch (face) {
    case 0:
      sc = -d[2], tc = -d[1];
      break;
    case 1:
      sc = d[2], tc = -d[1];
      break;
    case 2:
      sc = d[0], tc = d[2];
      break;
    case 3:
      sc = d[0], tc = -d[2];
      break;
    case 4:
      sc = d[0], tc = -d[1];
      break;
    default:
      sc = -d[0], tc = -d[1];
      break;
    }
    // A coordinate of exactly 1 would give index n, one past the last texel, hence the clamp. The
    // row is flipped on return because t counts from the bottom and picture rows from the top.
    const int x = std::clamp(int((sc / m + 1) / 2 * n), 0, n - 1);
    const int t = std::clamp(int((tc / m + 1) / 2 * n), 0, n - 1);
    return faces[face].at(x, n - 1 - t);
  };
  double worst = 0;
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < n; ++i) {
      // The four edges: the texel on the edge and the direction one texel beyond it.
      const int edge[4][2] = {{i, 0}, {i, n - 1}, {0, i}, {n - 1, i}};
      for (const auto& e : edge) {
        const int x = e[0], y = e[1];
        // Coordinates of the texel's centre. For n = 256 and x = 0, sc is -0.99609 and one step of
        // 2/256 further is -1.00391. On the +x face z then becomes 1.00391, larger than x = 1, so
        // lookup moves to the +z face, column 255.
        const double sc = 2.0 * (x + 0.5) / n - 1, tc = 2.0 * (n - 1 - y + 0.5) / n - 1;
        const double step = 2.0 / n;
        // Only the coordinate across the edge moves outwards. At a corner texel both do, so the
        // direction leaves the face diagonally. Row 0 is the top, where t is largest, so there the
        // step is added.
        const double sOut = x == 0 ? sc - step : x == n - 1 ? sc + step : sc;
        const double tOut = y == 0 ? tc + step : y == n - 1 ? tc - step : tc;
        double d[3];
        direction(f, sOut, tOut, d);
        const uint8_t* inside = faces[f].at(x, y);
        const uint8_t* outside = lookup(d);
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::fabs(double(inside[c]) - outside[c]));
      }
    }
  // The largest difference in any one channel, out of 255, along all the edges. JPEG is lossy and
  // the two texels are neighbours rather than the same point, so they can't be expected to match
  // exactly.
  EXPECT_LT(worst, 24);
}
#endif
