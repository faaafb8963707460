// STL and PLY: round trips through every encoding, welding, and hostile files refused with a reason
// and without touching the scene.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "io/exchange_reader.h"
#include "io/ply_reader.h"
#include "io/stl.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A cube of eight corners and six quads, counter-clockwise from outside, at coordinates that only
// survive a round trip when every bit of a float is kept (no short decimal gives them back).
struct Mesh {
  // Polygons refer to these by index. The eight positions of awkwardCube all differ, which the
  // expected counts of 8 after welding depend on.
  std::vector<TGLCoord> vertices;
  std::vector<std::vector<uint32_t>> polygons;
  // One per vertex: plyFile binds colours[i] for every vertex, even when the layout writes no
  // colour, so this list must be as long as the vertex list.
  std::vector<TRGBA> colours;
};

Mesh awkwardCube() {
  // 1234567.875 takes all 24 significand bits of a float (21 for the whole part, 3 for .875), and
  // 1e-38 is a denormal, being below the smallest normal float of about 1.18e-38.
  const float lo = -0.1f, hi = 1.0f / 3.0f, far = 1234567.875f, tiny = 1e-38f;
  Mesh m;
  // Corner 7 sits at z = tiny where the rest of its face has hi, so the shape is not a true box.
  // It still differs from corner 3, whose z is lo, so the two do not weld.
  m.vertices = {{lo, lo, lo}, {hi, lo, lo}, {hi, far, lo}, {lo, far, lo},
                {lo, lo, hi}, {hi, lo, hi}, {hi, far, hi}, {lo, far, tiny}};
  // Each edge is walked once in each direction by its two quads, such as 0-3 in the first and 3-0
  // in the fifth. That consistent winding is what makes the surface closed and its signed volume
  // positive.
  m.polygons = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
  // Red and blue are whole multiples of 1/255, so a trip through "uchar" colours loses nothing
  // beyond float rounding. Corner 1, for instance, has red 32/255 and blue 254/255.
  for (int i = 0; i < 8; ++i)
    m.colours.push_back(
        {static_cast<float>(i * 32) / 255.0f, 1.0f, static_cast<float>(255 - i) / 255.0f, 1.0f});
  return m;
}

// Fans a polygon list into triangles, as the reader is to.
Tfaces fanned(const Mesh& m) {
  Tfaces out;
  // The quad {0, 3, 2, 1} becomes (0, 3, 2) and (0, 2, 1): every triangle starts at the polygon's
  // first corner and keeps its winding. A polygon of n corners gives n - 2 triangles, and one of
  // fewer than three gives none.
  for (const auto& p : m.polygons)
    for (size_t k = 2; k < p.size(); ++k) out.insert(out.end(), {p[0], p[k - 1], p[k]});
  return out;
}

// Relies on a new Scene already holding one object, which is filled in place. Colours are not
// carried over, so this serves the STL tests, while the PLY tests write their file straight from
// the Mesh.
Scene sceneOf(const Mesh& m) {
  Scene scene;
  TGeosphera& r = scene.objects[0];
  r.Vertices.assign(m.vertices.begin(), m.vertices.end());
  r.Faces = fanned(m);
  // The counts are fields of their own beside the arrays and have to agree with them. For the cube
  // they are 8 vertices and 36 indices.
  r.VertexCount = static_cast<int32_t>(r.Vertices.size());
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  return scene;
}

// Every triangle corner's position as bits, in order: what an STL round trip must keep.
std::vector<std::array<uint32_t, 3>> cornerBits(const TGeosphera& r) {
  // Bits are compared because float equality takes -0 and +0 for the same value. Going through
  // Faces makes the result independent of how the vertices are numbered, which welding may change.
  std::vector<std::array<uint32_t, 3>> out;
  for (uint32_t i : r.Faces)
    out.push_back({std::bit_cast<uint32_t>(r.Vertices[i].x),
                   std::bit_cast<uint32_t>(r.Vertices[i].y),
                   std::bit_cast<uint32_t>(r.Vertices[i].z)});
  return out;
}

// std::to_chars without a precision writes the shortest text that reads back as the same value.
// The cast decides what "same" means: 0.1f prints as 0.1 when treated as a float, but as
// 0.10000000149011612 when treated as a double.
std::string shortest(double value, bool asFloat) {
  char tmp[32];
  const auto end = asFloat ? std::to_chars(tmp, tmp + 32, static_cast<float>(value)).ptr
                           : std::to_chars(tmp, tmp + 32, value).ptr;
  // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
  return std::string(tmp, end);
}

// How a PLY file of a mesh is laid out: the variations scanners and modelling programs write.
struct PlyLayout {
  // The PlyRoundTrip cases fill this struct by position in brace lists, so the fields must keep
  // their order, and a new one belongs at the end.
  std::string format = "ascii";   // or binary_little_endian, binary_big_endian
  std::string position = "float"; // or double
  // The normals written are all (0.5, 0.5, 0.5), which is not unit length, so the test can tell
  // them from normals computed from the mesh.
  bool normals = false;
  // Any non-empty type also adds an alpha property, written as 0.25 whatever the mesh holds.
  std::string colour; // "", "uchar" (with alpha) or "float"
  // The type of a list's length, the type of its indices, and the property's name, for which the
  // cases use both "vertex_indices" and "vertex_index".
  std::string count = "uchar", index = "int", list = "vertex_indices";
  bool extras = false; // a property before x, a face property after the list, an extra element
};

// Copies the value in the machine's own byte order, which is taken to be little-endian, and
// reverses the bytes for a big-endian file.
template <typename T> void putBinary(std::string& s, T value, bool big) {
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if (big) std::reverse(b, b + sizeof(T));
  s.append(b, sizeof(T));
}

// One value of the given PLY type, as text or as binary.
void putValue(std::string& s, const PlyLayout& l, const std::string& type, double v) {
  if (l.format == "ascii") {
    // Values in a row are parted by one space, with none at the start of the body or after a
    // newline, giving rows such as "4 0 3 2 1".
    if (!s.empty() && s.back() != '\n') s += ' ';
    // Every type other than float and double goes through int64_t, which cuts off a fraction, so
    // callers round first. It also makes a uchar print as a number and not as a character.
    s += type == "float"    ? shortest(v, true)
         : type == "double" ? shortest(v, false)
                            : std::to_string(int64_t(v));
    return;
  }
  const bool big = l.format == "binary_big_endian";
  // Only the type names tested here can be written. Another name reports a test failure and adds
  // no bytes, which would shift everything after it in a binary body.
  if (type == "float")
    putBinary(s, static_cast<float>(v), big);
  else if (type == "double")
    putBinary(s, v, big);
  else if (type == "uchar")
    putBinary(s, static_cast<uint8_t>(v), big);
  else if (type == "ushort")
    putBinary(s, static_cast<uint16_t>(v), big);
  else if (type == "int")
    putBinary(s, static_cast<int32_t>(v), big);
  else if (type == "uint")
    putBinary(s, static_cast<uint32_t>(v), big);
  else
    ADD_FAILURE() << type;
}

// Header and body are built separately but have to list the same properties in the same order,
// since a PLY reader finds each value by what the header declares. Any change to a property line
// needs the matching change in the rows below.
std::string plyFile(const Mesh& m, const PlyLayout& l) {
  std::string h = "ply\nformat " + l.format + " 1.0\ncomment made by a test\n";
  h += "element vertex " + std::to_string(m.vertices.size()) + "\n";
  // Standing before x, this keeps a reader from passing if it takes the first three properties for
  // the position.
  if (l.extras) h += "property ushort quality\n";
  for (const char* c : {"x", "y", "z"}) h += "property " + l.position + " " + c + "\n";
  if (l.normals)
    for (const char* c : {"nx", "ny", "nz"}) h += "property float " + std::string(c) + "\n";
  if (!l.colour.empty())
    for (const char* c : {"red", "green", "blue", "alpha"})
      h += "property " + l.colour + " " + c + "\n";
  h += "element face " + std::to_string(m.polygons.size()) + "\n";
  h += "property list " + l.count + " " + l.index + " " + l.list + "\n";
  // The face gains a second list after its indices, and an element follows the faces. A reader has
  // to step over both by their declared types, even though it has no use for them.
  if (l.extras)
    h += "property list uchar float texcoord\nelement edge 2\nproperty int vertex1\nproperty uint "
         "vertex2\n";
  h += "end_header\n";

  std::string body;
  // Only text rows end in a newline. Binary records follow each other with nothing between them.
  auto row = [&] {
    if (l.format == "ascii") body += '\n';
  };
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    if (l.extras) putValue(body, l, "ushort", 7);
    for (float c : {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z})
      putValue(body, l, l.position, c);
    if (l.normals)
      for (int k = 0; k < 3; ++k) putValue(body, l, "float", 0.5);
    const TRGBA& c = m.colours[i];
    // Rounding comes before the cast in putValue, which truncates: a product just under 32 would
    // otherwise be stored as 31. The alpha of 0.25 becomes 63.75 and is stored as 64.
    if (l.colour == "uchar")
      for (float v : {c.r, c.g, c.b, 0.25f}) putValue(body, l, "uchar", std::round(v * 255));
    if (l.colour == "float")
      for (float v : {c.r, c.g, c.b, 0.25f}) putValue(body, l, "float", v);
    row();
  }
  for (const auto& p : m.polygons) {
    putValue(body, l, l.count, static_cast<double>(p.size()));
    for (uint32_t k : p) putValue(body, l, l.index, k);
    // A list of two texture values: its count, then 0.5 and 0.25. In binary that is 1 + 4 + 4 = 9
    // bytes after the indices.
    if (l.extras)
      putValue(body, l, "uchar", 2), putValue(body, l, "float", 0.5),
          putValue(body, l, "float", 0.25);
    row();
  }
  // Two edges, (0, 5) and (1, 5), at a fixed 8 bytes each in binary.
  if (l.extras)
    for (int e = 0; e < 2; ++e) putValue(body, l, "int", e), putValue(body, l, "uint", 5), row();
  return h + body;
}

// Gives the reader's own reasons in the output when an assertion on the result fails.
std::string joinedMessages(const ReadResult& r) {
  std::string s;
  for (const Message& m : r.messages) s += m.text + "\n";
  return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// STL

TEST(Stl, BothEncodingsKeepEveryCornerBitForBit) {
  // Vertex 7 is replaced next, and it then holds the only zero in the mesh, so no +0 elsewhere can
  // weld with its -0 and change the sign that cornerBits checks.
  Scene source = sceneOf(awkwardCube());
  // Zero of either sign, a denormal and the largest float: the hard cases of text and bits.
  source.objects[0].Vertices[7] = {-0.0f, 1.4e-45f, 3.4028235e38f};
  for (StlEncoding encoding : {StlEncoding::Binary, StlEncoding::Ascii}) {
    SCOPED_TRACE(encoding == StlEncoding::Binary ? "binary" : "ascii");
    const std::string bytes = stlBytes(source, encoding);
    Scene read;
    const ReadResult result =
        readExchangeBytesIntoScene(read, bytes, ExchangeFormat::Stl, "cube.stl", 1.0f);
    ASSERT_TRUE(result.ok) << joinedMessages(result);
    const TGeosphera& r = read.objects[0];
    // Compared corner by corner, since the reader numbers vertices as their positions first appear
    // and not as the source had them.
    EXPECT_EQ(cornerBits(r), cornerBits(source.objects[0]));
    // The file repeats every corner, 36 in all, and welding brings them back to the cube's eight.
    EXPECT_EQ(r.VertexCount, 8);
    EXPECT_EQ(r.FaceKind, kTriangleMesh);
    EXPECT_EQ(r.FileName, "cube.stl");
    EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
    // Written again, the file is the same bytes: welding in first-appearance order is stable.
    EXPECT_EQ(stlBytes(read, encoding), bytes);
  }
  // 80 bytes of header and 4 of count, then 50 per triangle: 12 for the normal, 36 for three
  // corners and 2 for the attribute field. Twelve triangles make 684 bytes.
  EXPECT_EQ(stlBytes(source, StlEncoding::Binary).size(), 84u + 12 * 50);
}

TEST(Stl, AnObjectIsWrittenWhereItIsDrawn) {
  // An object being placed (or a sketch sphere) keeps its place in Offset: the file holds it
  // there, as the other formats do.
  Scene source = sceneOf(awkwardCube());
  const float offset[3] = {2.5f, -1, 0.25f};
  std::copy(offset, offset + 3, source.objects[0].Offset);
  // The same shape with the offset added to the vertices themselves and its Offset left as a new
  // scene has it, so both should give the same file positions.
  Scene expected = sceneOf(awkwardCube());
  for (TGLCoord& p : expected.objects[0].Vertices)
    p = {p.x + offset[0], p.y + offset[1], p.z + offset[2]};
  for (StlEncoding encoding : {StlEncoding::Binary, StlEncoding::Ascii}) {
    SCOPED_TRACE(encoding == StlEncoding::Binary ? "binary" : "ascii");
    Scene read;
    const ReadResult result = readExchangeBytesIntoScene(read, stlBytes(source, encoding),
                                                         ExchangeFormat::Stl, "cube.stl", 1.0f);
    ASSERT_TRUE(result.ok) << joinedMessages(result);
    // Bit equality holds only if the writer's sum rounds to float as the one above does. Corner
    // 7's z is a sharp case: 1e-38 + 0.25 comes out as exactly 0.25.
    EXPECT_EQ(cornerBits(read.objects[0]), cornerBits(expected.objects[0]));
  }
}

TEST(Stl, CornersAreWeldedIntoAConnectedMesh) {
  // Twelve loose triangles, 36 corners, from the writer of a two-object scene: the second object
  // is the first moved by one, so nothing of it welds with the first.
  Scene two = sceneOf(awkwardCube());
  two.objects.push_back(sceneOf(awkwardCube()).objects[0]);
  // The x values -0.1 and 1/3 become about 0.9 and 1.33, so no position of the copy meets one of
  // the original.
  for (TGLCoord& v : two.objects[1].Vertices) v.x += 1.0f;
  const MeshParse cubes = parseStl(stlBytes(two, StlEncoding::Binary));
  ASSERT_TRUE(cubes.error.empty()) << cubes.error;
  // Both objects land in one group, with 8 + 8 positions after welding.
  EXPECT_EQ(cubes.model.groups[0].positions.size(), 16u);

  Scene read;
  ASSERT_TRUE(readExchangeBytesIntoScene(read, stlBytes(sceneOf(awkwardCube()), StlEncoding::Ascii),
                                         ExchangeFormat::Stl, "", 1.0f)
                  .ok);
  const TGeosphera& cube = read.objects[0];
  ASSERT_EQ(cube.VertexCount, 8);
  EXPECT_EQ(cube.IndexCount, 36);
  // Vertices in the order their positions first appear: the first triangle is (0, 3, 2).
  EXPECT_EQ(cube.Faces[0], 0u);
  EXPECT_EQ(cube.Faces[1], 1u);
  EXPECT_EQ(cube.Faces[2], 2u);
  // Corner 3 of the source is the second position met in the file, so it is read back as vertex 1.
  EXPECT_EQ(cube.Vertices[1], awkwardCube().vertices[3]);
  // Closed: 12 triangles of a sphere-like surface share 18 edges (8 - 18 + 12 = 2), each twice.
  std::set<std::pair<uint32_t, uint32_t>> edges;
  for (size_t t = 0; t < 36; t += 3)
    for (int k = 0; k < 3; ++k) {
      // Each pair is stored with the smaller index first, so the two triangles on either side of
      // an edge add the same entry: 36 sides give 18.
      const uint32_t a = cube.Faces[t + k], b = cube.Faces[t + (k + 1) % 3];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  EXPECT_EQ(edges.size(), 18u);
  // A positive volume shows that the corners kept their outward winding through the file.
  EXPECT_GT(signedVolume(cube), 0);

  // −0 and +0 are one position; distinct positions, however close, are not.
  const std::string zeros = "solid z\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                            "vertex 0 1 0\nendloop\nendfacet\nfacet normal 0 0 0\nouter loop\n"
                            "vertex -0 -0 -0\nvertex 0 1 0\nvertex 1.00000012 0 0\nendloop\n"
                            "endfacet\nendsolid z\n";
  const MeshParse z = parseStl(zeros);
  ASSERT_TRUE(z.error.empty()) << z.error;
  // The six corners hold four positions: (-0, -0, -0) joins the first corner and (0, 1, 0) repeats
  // the third, while 1.00000012 is the next float above 1 and stays apart.
  EXPECT_EQ(z.model.groups[0].positions.size(), 4u);
  EXPECT_EQ(z.model.groups[0].faces, (Tfaces{0, 1, 2, 0, 2, 3}));
}

TEST(Stl, BinaryHeaderThatBeginsWithSolidIsStillBinary) {
  std::string bytes = stlBytes(sceneOf(awkwardCube()), StlEncoding::Binary);
  // Copies 14 characters without a terminating zero. They lie within the 80-byte header, so the
  // triangle count at byte 80 is untouched.
  std::memcpy(bytes.data(), "solid exported", 14);
  // Exactly the size of its triangles, and with bytes after them.
  for (const std::string& file : {bytes, bytes + "padding"}) {
    // The first word alone must not decide the encoding. Nor can an exact size match, because the
    // second file is 684 + 7 = 691 bytes long with the same count of 12.
    const MeshParse parsed = parseStl(file);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.model.groups[0].faces.size(), 36u);
  }
}

TEST(Stl, WrittenThroughAFile) {
  TempDir dir;
  Scene scene = sceneOf(awkwardCube());
  ASSERT_TRUE(writeStl(scene, dir / "a.stl", StlEncoding::Ascii).ok);
  // The ASCII writer ends its lines with a carriage return and a line feed: 13 characters of text
  // and these two make the 15 compared.
  EXPECT_EQ(slurp(dir / "a.stl").substr(0, 15), "solid kerovan\r\n");
  Scene read;
  const ReadResult result = readExchangeIntoScene(read, dir / "a.stl", ExchangeFormat::Stl, 2.0f);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(read.objects[0].Vertices[0].x, 2.0f * -0.1f); // the load scale applies, as for OBJ
  // MaxCoord is taken after scaling: the largest coordinate, 1234567.875, gives 2469135.75.
  EXPECT_FLOAT_EQ(read.objects[0].MaxCoord, 2.0f * 1234567.875f);

  Scene empty;
  const WriteResult nothing = writeStl(empty, dir / "b.stl", StlEncoding::Binary);
  EXPECT_FALSE(nothing.ok);
  EXPECT_EQ(nothing.messages.at(0).text, kMsgNothingToSave);
  // The refusal must leave no empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "b.stl"));
  // A missing file comes back as a failed result, with no exception for the caller to handle.
  EXPECT_FALSE(readExchangeIntoScene(read, dir / "missing.stl", ExchangeFormat::Stl, 1.0f).ok);
}

// ---------------------------------------------------------------------------------------------
// PLY

struct PlyCase {
  // Used as the test's name, so it has to be unique within the suite and made of letters, digits
  // and underscores, as GoogleTest demands.
  const char* name;
  PlyLayout layout;
  bool pentagon = false;
};

class PlyRoundTrip : public ::testing::TestWithParam<PlyCase> {};

TEST_P(PlyRoundTrip, ReadsPositionsColoursAndFaces) {
  const PlyCase& c = GetParam();
  Mesh m = awkwardCube();
  // Fans into (0, 1, 2), (0, 2, 6), (0, 6, 7) and (0, 7, 3). Corners 4 and 5 are then used by no
  // face.
  if (c.pentagon) m.polygons = {{0, 1, 2, 6, 7}, {0, 7, 3}};
  Scene scene;
  const ReadResult result =
      readExchangeBytesIntoScene(scene, plyFile(m, c.layout), ExchangeFormat::Ply, "m.ply", 1.0f);
  ASSERT_TRUE(result.ok) << joinedMessages(result);
  const TGeosphera& r = scene.objects[0];
  // Vertices keep the file's count and order: in the pentagon cases the two that no face uses must
  // still be there.
  ASSERT_EQ(r.VertexCount, 8);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(r.Vertices[i], m.vertices[i]) << i; // bit for bit
  EXPECT_EQ(r.Faces, fanned(m));
  // Faces holds triangles in either case. FaceKind records whether the file's polygons were quads,
  // and a pentagon beside a triangle makes a triangle mesh.
  EXPECT_EQ(r.FaceKind, c.pentagon ? kTriangleMesh : kQuadMesh);
  EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
  for (size_t i = 0; i < 8; ++i) {
    // Without colours in the file, each vertex is expected to have a default TRGBA, including an
    // alpha of 0.
    const TRGBA want = c.layout.colour.empty() ? TRGBA{} : m.colours[i];
    EXPECT_NEAR(r.Colors[i].r, want.r, 1e-6) << i;
    EXPECT_NEAR(r.Colors[i].g, want.g, 1e-6) << i;
    EXPECT_NEAR(r.Colors[i].b, want.b, 1e-6) << i;
    EXPECT_EQ(r.Colors[i].a, c.layout.colour.empty() ? 0.0f : 1.0f) << i; // alpha as "cor" gives it
  }
  // Normals come from the mesh, not the file's 0.5s.
  EXPECT_NEAR(r.Normals[0].x * r.Normals[0].x + r.Normals[0].y * r.Normals[0].y +
                  r.Normals[0].z * r.Normals[0].z,
              1.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PlyRoundTrip,
    ::testing::Values(
        // name, {format, position type, normals, colour type, list count type, index type,
        // list name, extra properties and element}, pentagon
        PlyCase{"ascii_plain",
                {"ascii", "float", false, "", "uchar", "int", "vertex_indices", false},
                false},
        PlyCase{"ascii_double_normals_uchar_colours",
                {"ascii", "double", true, "uchar", "uchar", "int", "vertex_indices", false},
                false},
        PlyCase{"ascii_pentagon_fanned",
                {"ascii", "float", false, "float", "uchar", "int", "vertex_indices", true},
                true},
        PlyCase{"le_float_colours_uint_lists_extras",
                {"binary_little_endian", "float", false, "float", "uint", "uint", "vertex_indices",
                 true},
                false},
        PlyCase{
            "le_plain",
            {"binary_little_endian", "float", false, "", "uchar", "int", "vertex_indices", false},
            false},
        PlyCase{
            "be_double_normals_uchar_vertex_index",
            {"binary_big_endian", "double", true, "uchar", "uchar", "int", "vertex_index", false},
            false},
        PlyCase{"be_ushort_counts_extras_pentagon",
                {"binary_big_endian", "float", false, "", "ushort", "uint", "vertex_indices", true},
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Hostile files

struct Refusal {
  const char* name;
  ExchangeFormat format;
  std::string bytes;
  const char* reason; // part of the message after "Failed to load model. "
};

// Most entries take a well-formed file and damage one thing in it, so that the expected reason can
// be tied to a single cause.
std::vector<Refusal> refusals() {
  const std::string stl = stlBytes(sceneOf(awkwardCube()), StlEncoding::Binary);
  std::string countTooLarge = stl;
  countTooLarge[80] = '\xe8', countTooLarge[81] = '\x03'; // 1000
  // Keeps just the header and the count. The count of 12 has only its lowest byte set, so clearing
  // byte 80 makes it 0.
  std::string noTriangles = stl.substr(0, 84);
  noTriangles[80] = 0;
  const std::string ascii = stlBytes(sceneOf(awkwardCube()), StlEncoding::Ascii);

  // Declares one face but leaves its row out. Cases that need to get as far as the faces append a
  // row of their own, such as "3 0 1 3\n" for an index past the last vertex.
  const std::string triangle = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\nelement face 1\n"
                               "property list uchar int vertex_indices\nend_header\n"
                               "0 0 0\n1 0 0\n0 1 0\n";
  PlyLayout le;
  le.format = "binary_little_endian";
  const std::string binary = plyFile(awkwardCube(), le);
  le.extras = true; // an "edge" element after the faces, read past by its fixed size
  // Its last 8 bytes are the second edge, so dropping 4 cuts inside that element with all the
  // faces complete.
  const std::string edges = plyFile(awkwardCube(), le);
  // Replaces the first occurrence in a copy. The text must be present: if find fails, replace
  // throws std::out_of_range. The order of nested calls matters too, since each one searches the
  // result of the one inside it.
  auto with = [](std::string s, std::string_view from, std::string_view to) {
    return s.replace(s.find(from), from.size(), to);
  };
  // The first corner of triangle 3 (after the facet normal) given the bits of `f`.
  auto corner = [&](float f) {
    std::string s = stl;
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    // The offset passes the 84 bytes before the triangles, two triangles of 50, the 12-byte normal
    // and the 4-byte x, arriving at byte 200, the y of that corner.
    std::memcpy(&s[84 + 2 * 50 + 12 + 4], &bits, 4);
    return s;
  };
  // Only x becomes a double. It lets 1e300 be read as a finite number that a float cannot hold.
  const std::string doubles = with(triangle, "property float x", "property double x");
  // Adds the colours to the header only, so a case using it must also lengthen each of the three
  // vertex rows.
  const std::string colours =
      with(triangle, "property float z\n",
           "property float z\nproperty float red\nproperty float green\nproperty float blue\n");
  // The reasons count STL triangles from 1 but PLY vertices from 0. For "stl_truncated", 684 - 7 =
  // 677 bytes leave 593 after the count, which is 11 whole triangles. The ASCII file cut at
  // "vertex" plus 11 characters ends right after "-0.1", where y is due. A face count of
  // 18446744073709551615 is the largest 64-bit value and fails against the size of the data, while
  // one more no longer fits and makes the element line itself malformed.
  return {
      {"stl_nan_corner", ExchangeFormat::Stl, corner(std::numeric_limits<float>::quiet_NaN()),
       "Triangle 3 of the STL file has a corner that is not a finite number"},
      {"stl_infinite_corner", ExchangeFormat::Stl, corner(-std::numeric_limits<float>::infinity()),
       "Triangle 3 of the STL file has a corner that is not a finite number"},
      {"stl_ascii_nan_corner", ExchangeFormat::Stl, with(ascii, "vertex -0.1", "vertex nan"),
       "Triangle 1 of the STL file has a corner that is not a finite number"},
      {"stl_ascii_infinite_corner", ExchangeFormat::Stl, with(ascii, "vertex -0.1", "vertex inf"),
       "Triangle 1 of the STL file has a corner that is not a finite number"},
      {"ply_nan_position", ExchangeFormat::Ply, with(triangle, "1 0 0", "1 nan 0") + "3 0 1 2\n",
       "Vertex 1 of the PLY file is not a finite position"},
      {"ply_infinite_position", ExchangeFormat::Ply,
       with(triangle, "0 1 0", "0 1 -inf") + "3 0 1 2\n",
       "Vertex 2 of the PLY file is not a finite position"},
      {"ply_double_past_the_float_range", ExchangeFormat::Ply,
       with(doubles, "1 0 0", "1e300 0 0") + "3 0 1 2\n",
       "Vertex 1 of the PLY file is not a finite position"},
      {"ply_nan_colour", ExchangeFormat::Ply,
       with(with(with(colours, "0 0 0\n", "0 0 0 1 1 1\n"), "1 0 0\n", "1 0 0 1 nan 1\n"),
            "0 1 0\n", "0 1 0 1 1 1\n") +
           "3 0 1 2\n",
       "Vertex 1 of the PLY file has a colour that is not a finite number"},
      {"stl_truncated", ExchangeFormat::Stl, stl.substr(0, stl.size() - 7),
       "declares 12 triangles but holds 11"},
      {"stl_count_past_the_end", ExchangeFormat::Stl, countTooLarge,
       "declares 1000 triangles but holds 12"},
      {"stl_no_triangles", ExchangeFormat::Stl, noTriangles, "holds no triangles"},
      {"stl_shorter_than_header", ExchangeFormat::Stl, stl.substr(0, 60), "too short"},
      {"stl_ascii_cut_in_a_vertex", ExchangeFormat::Stl, ascii.substr(0, ascii.find("vertex") + 11),
       "Expected a number in the STL file but found its end"},
      {"stl_ascii_bad_number", ExchangeFormat::Stl, with(ascii, "vertex -0.1", "vertex 0,1"),
       "found \"0,1\""},
      {"stl_ascii_without_endsolid", ExchangeFormat::Stl, ascii.substr(0, ascii.find("endsolid")),
       "\"facet\" or \"endsolid\""},
      {"ply_absurd_vertex_count", ExchangeFormat::Ply,
       with(triangle, "vertex 3", "vertex 4000000000"),
       "declares 4000000000 \"vertex\" elements but is too short"},
      {"ply_absurd_face_count_binary", ExchangeFormat::Ply,
       with(binary, "face 6", "face 18446744073709551615"), "\"face\" elements but is too short"},
      {"ply_count_past_uint64", ExchangeFormat::Ply,
       with(triangle, "face 1", "face 18446744073709551616"), "Malformed PLY element line"},
      {"ply_index_out_of_range", ExchangeFormat::Ply, triangle + "3 0 1 3\n",
       "refers to vertex 3 of 3"},
      {"ply_negative_index", ExchangeFormat::Ply, triangle + "3 0 -1 2\n",
       "refers to vertex -1 of 3"},
      {"ply_list_count_0", ExchangeFormat::Ply, triangle + "0\n", "fewer than three corners"},
      {"ply_list_count_1", ExchangeFormat::Ply, triangle + "1 0\n", "fewer than three corners"},
      {"ply_list_count_2", ExchangeFormat::Ply, triangle + "2 0 1\n", "fewer than three corners"},
      {"ply_list_count_past_the_data", ExchangeFormat::Ply, triangle + "200 0 1 2\n",
       "ends inside its \"face\" elements"},
      {"ply_binary_cut", ExchangeFormat::Ply, binary.substr(0, binary.size() - 3),
       "ends inside its \"face\" elements"},
      {"ply_binary_cut_in_an_element_read_past", ExchangeFormat::Ply,
       edges.substr(0, edges.size() - 4), "ends inside its \"edge\" elements"},
      {"ply_no_vertices", ExchangeFormat::Ply, with(triangle, "vertex 3", "vertex 0"),
       "holds no vertices"},
      {"ply_unknown_format", ExchangeFormat::Ply,
       with(triangle, "ascii 1.0", "binary_middle_endian 1.0"), "Unknown PLY format line"},
      {"ply_unknown_version", ExchangeFormat::Ply, with(triangle, "ascii 1.0", "ascii 2.0"),
       "Unknown PLY format line"},
      {"ply_no_end_header", ExchangeFormat::Ply, triangle.substr(0, triangle.find("end_header")),
       "has no end_header line"},
      {"ply_not_ply", ExchangeFormat::Ply, with(triangle, "ply", "plx"), "not a PLY file"},
      {"ply_unknown_type", ExchangeFormat::Ply, with(triangle, "float x", "float128 x"),
       "Unknown PLY property line"},
      {"ply_float_list_count", ExchangeFormat::Ply, with(triangle, "list uchar", "list float"),
       "Unknown PLY property line"},
      {"ply_without_z", ExchangeFormat::Ply, with(triangle, "float z", "float w") + "3 0 1 2\n",
       "has no x, y and z"},
      {"ply_text_where_a_number_goes", ExchangeFormat::Ply,
       with(triangle, "1 0 0", "1 zero 0") + "3 0 1 2\n", "holds \"zero\" where a number"},
      {"ply_value_too_big_for_uchar", ExchangeFormat::Ply, triangle + "256 0 1 2\n",
       "holds \"256\" where a number"},
      {"ply_without_vertices", ExchangeFormat::Ply,
       with(triangle, "element vertex", "element point"), "has no vertex element"},
  };
}

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithItsReasonAndTheSceneAsItWas) {
  const Refusal& c = GetParam();
  Scene scene;
  // Loads a good model first, so that a reader which cleared or half filled the scene before
  // failing would be noticed.
  ASSERT_TRUE(readExchangeBytesIntoScene(scene,
                                         stlBytes(sceneOf(awkwardCube()), StlEncoding::Binary),
                                         ExchangeFormat::Stl, "before.stl", 1.0f)
                  .ok);
  const TGeosphera before = scene.objects[0];
  const ReadResult result = readExchangeBytesIntoScene(scene, c.bytes, c.format, "bad", 1.0f);
  EXPECT_FALSE(result.ok);
  // One message holds both the general text and the particular reason, so a refusal is reported
  // once.
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(result.messages[0].kind, MessageKind::Error);
  const std::string& text = result.messages[0].text;
  EXPECT_EQ(text.rfind("Failed to load model. ", 0), 0u) << text;
  EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  ASSERT_EQ(scene.objects.size(), 1u);
  EXPECT_EQ(scene.objects[0].FileName, "before.stl");
  EXPECT_EQ(scene.objects[0].Vertices, before.Vertices);
  EXPECT_EQ(scene.objects[0].Faces, before.Faces);
}

INSTANTIATE_TEST_SUITE_P(Files, Refused, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

// A binary list count of 2^31 corners with twenty bytes behind it is read item by item and fails
// at the end of the data, without reserving or looping for the count.
TEST(Ply, HugeListCountEndsWithTheData) {
  PlyLayout le;
  le.format = "binary_little_endian";
  le.count = "uint";
  std::string bytes = plyFile(awkwardCube(), le);
  // Without extras the faces end the file, each with a 4-byte count and four 4-byte indices. Six
  // of them take 120 bytes, so this is the offset of the first face's count.
  const size_t faces = bytes.size() - 6 * (4 + 4 * 4);
  // Lowest byte first, this is 0x7fffffff, or 2147483647 corners. The 116 bytes that follow could
  // supply only 29 indices of 4 bytes.
  bytes[faces] = '\xff', bytes[faces + 1] = '\xff', bytes[faces + 2] = '\xff',
  bytes[faces + 3] = '\x7f';
  const MeshParse parsed = parsePly(bytes);
  EXPECT_NE(parsed.error.find("ends inside its \"face\" elements"), std::string::npos)
      << parsed.error;
}
