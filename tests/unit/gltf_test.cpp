// glTF: round trips through both containers (positions, colours, texture coordinates, offsets,
// the painted texture), refusals of hostile files, node transforms, external buffers, and the
// vertex colours of OBJ and PLY text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <tiny_gltf.h>

#include "io/gltf.h"
#include "io/image_png.h"
#include "io/ply_reader.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// Two objects: a tetrahedron with colours of every channel and texture coordinates, and a
// triangle pair held away from the origin by its Offset (as a sketch sphere or an object being
// placed is).
Scene twoObjects() {
  Scene scene;
  scene.objects.resize(2);
  TGeosphera& a = scene.objects[0];
  a.Name = "tetra";
  // 1/3 and -0.1 have no exact binary form, so the exact comparisons after a round trip hold just
  // when the float values survive unchanged. These coordinates also fix the bounds (1/3, 1234.5
  // and -0.1) that a later test expects in the POSITION accessor.
  a.Vertices = {{0, 0, 0}, {1.0f / 3, 0, 0}, {0, 1234.5f, 0}, {0, 0, -0.1f}};
  a.Faces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  // The exchange tests search for these exact values: vertex 1's green in the OBJ rows, and vertex
  // 2's blue with alpha 0.5 in the PLY rows. Changing them breaks those searches.
  a.Colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}, {0.25f, 0.5f, 0.75f, 1}};
  a.UV = {{0, 0}, {1, 0}, {0.5f, 1}, {0.125f, 0.375f}};
  TGeosphera& b = scene.objects[1];
  b.Name = "quad";
  b.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  b.Faces = {0, 1, 2, 0, 2, 3};
  b.Colors.assign(4, TRGBA{0.5f, 0.5f, 0.5f, 1});
  b.UV.assign(4, TGLUV{});
  // The offset is kept apart from the vertices: the writer stores it as the node's translation,
  // and the import adds it in. The vertex (1, 1, 0) therefore comes back as (3, -2, 0.5).
  b.Offset[0] = 2, b.Offset[1] = -3, b.Offset[2] = 0.5f;
  for (TGeosphera& r : scene.objects) {
    // The counts are separate fields, so they must be set once the arrays are final. IndexCount
    // counts indices, not triangles: 12 for the four-faced tetrahedron.
    r.VertexCount = static_cast<int32_t>(r.Vertices.size());
    r.IndexCount = static_cast<int32_t>(r.Faces.size());
    allNormals(r);
  }
  return scene;
}

// Reads from memory with no folder behind the bytes, so a document naming an outside buffer file
// is refused by this route. With the last argument at 1.0 the tests expect coordinates back
// unscaled.
ReadResult readBack(Scene& into, const std::string& bytes) {
  return readGltfBytesIntoScene(into, bytes, "test", 1.0f);
}

// Packs three bytes into 24 bits and emits four 6-bit digits, highest first. "Man" is 0x4D616E,
// which splits into 19, 22, 5, 46 and gives "TWFu". The uint8_t casts matter: a signed char of
// 0x80 or more would otherwise spread its sign bit over the other bytes.
std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += digits[(v >> k) & 63];
  }
  // One byte left over fills two digits and two padding signs: "M" gives 19, 16 and so "TQ==".
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += digits[(v >> 18) & 63], out += digits[(v >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left over fill three digits and one padding sign: "Ma" gives 19, 22, 4 and so
    // "TWE=".
    const uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
    out += digits[(v >> 18) & 63], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Appends the value's bytes in the host's order. glTF buffers are little-endian, so the documents
// built here are valid on little-endian hosts. T sets the width, so callers must pass exactly the
// component type the accessor declares.
template <typename T> void put(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A small hand-made document: one triangle (three positions, three 32-bit indices) in one
// embedded buffer, whose parts the cases below break one at a time.
struct Doc {
  // The string members are JSON fragments that text() splices in unescaped, so a test can replace
  // a whole fragment or put several primitives into one string.
  std::string nodes = R"([{"mesh":0}])";
  std::string sceneNodes = "[0]";
  // The numbers are positions in the accessors list: 0 for the coordinates, 1 for the indices.
  std::string primitive = R"({"attributes":{"POSITION":0},"indices":1})";
  // The first view holds 3 vertices x 3 floats x 4 bytes = 36 bytes; the second starts right after
  // it with 3 indices x 4 bytes = 12.
  std::string views = R"([{"buffer":0,"byteOffset":0,"byteLength":36},
                           {"buffer":0,"byteOffset":36,"byteLength":12}])";
  // The refusal cases edit these strings by searching for the first match, so spelling and order
  // matter: the first "count":3 must stay the one of the positions.
  std::string accessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
                                "min":[0,0,0],"max":[1,1,0]},
                               {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}])";
  std::string bufferUri; // empty: the bytes below, embedded
  // The 48 bytes must keep this layout, because tests patch them by position: byte 4 starts the
  // first vertex's y, and byte 36 is the low byte of the first index.
  std::string data = [] {
    std::string s;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put(s, f);
    for (uint32_t i : {0u, 1u, 2u}) put(s, i);
    return s;
  }();

  // The buffer's declared byteLength follows data.size(), so the buffer stays consistent with its
  // bytes while a case breaks a view or an accessor.
  std::string text() const {
    const std::string uri =
        bufferUri.empty() ? "data:application/octet-stream;base64," + base64(data) : bufferUri;
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":)" + sceneNodes +
           R"(}],"nodes":)" + nodes + R"(,"meshes":[{"primitives":[)" + primitive +
           R"(]}],"buffers":[{"byteLength":)" + std::to_string(data.size()) + R"(,"uri":")" + uri +
           R"("}],"bufferViews":)" + views + R"(,"accessors":)" + accessors + "}";
  }
};

} // namespace

// Writes both objects with our writer and reads them back with our reader, once per container, so
// a difference can come from either side.
TEST(Gltf, BothContainersGiveBackTrianglesColoursAndTextureCoordinates) {
  for (GltfContainer container : {GltfContainer::Binary, GltfContainer::Text}) {
    SCOPED_TRACE(container == GltfContainer::Binary ? "glb" : "gltf");
    Scene scene = twoObjects();
    const GltfBytes made = gltfBytes(scene, container);
    ASSERT_EQ(made.error, "");
    // Searching backwards from position 0 finds the text just at the very start, so this is a
    // "starts with" check: the binary magic, or the opening brace of JSON.
    EXPECT_EQ(made.bytes.rfind(container == GltfContainer::Binary ? "glTF" : "{", 0), 0u);

    Scene back;
    const ReadResult read = readBack(back, made.bytes);
    ASSERT_TRUE(read.ok) << (read.messages.empty() ? "" : read.messages[0].text);
    ASSERT_EQ(back.objects.size(), 2u);
    for (size_t o = 0; o < 2; ++o) {
      const TGeosphera& want = scene.objects[o];
      const TGeosphera& got = back.objects[o];
      SCOPED_TRACE(want.Name);
      EXPECT_EQ(got.Name, want.Name);
      EXPECT_TRUE(isConsistent(got)) << checkConsistency(got);
      ASSERT_EQ(got.VertexCount, want.VertexCount);
      // Both index lists are copied into plain vectors, so the comparison covers their lengths as
      // well as their values.
      EXPECT_EQ(std::vector<uint32_t>(got.Faces.begin(), got.Faces.end()),
                std::vector<uint32_t>(want.Faces.begin(), want.Faces.end()));
      for (int i = 0; i < want.VertexCount; ++i) {
        // The node's translation is the offset: the import places the vertices where they were
        // seen.
        const TGLCoord& p = want.Vertices[i];
        EXPECT_EQ(got.Vertices[i],
                  (TGLCoord{p.x + want.Offset[0], p.y + want.Offset[1], p.z + want.Offset[2]}))
            << i;
        // Colours must match exactly, while texture coordinates may differ by a rounding error.
        EXPECT_EQ(got.Colors[i], want.Colors[i]) << i;
        EXPECT_NEAR(got.UV[i].u, want.UV[i].u, 1e-7) << i;
        EXPECT_NEAR(got.UV[i].v, want.UV[i].v, 1e-7) << i;
      }
    }
  }
}

// Loads the output with tinygltf instead of our own reader, so it checks what is stored and not
// what our reader would put right on import.
TEST(Gltf, WrittenAttributesAreWhatTheFormatDemands) {
  Scene scene = twoObjects();
  // A vertex no face uses has no normal of its own; a colour past 1 came from an overflowing
  // brush.
  TGeosphera& a = scene.objects[0];
  a.Normals[3] = {0, 0, 0};
  a.Colors[1] = {1.5f, -0.25f, 0.5f, 1};
  const GltfBytes made = gltfBytes(scene, GltfContainer::Binary);
  ASSERT_EQ(made.error, "");
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  ASSERT_TRUE(loader.LoadBinaryFromMemory(&m, &err, &warn,
                                          reinterpret_cast<const unsigned char*>(made.bytes.data()),
                                          static_cast<unsigned>(made.bytes.size())))
      << err;
  ASSERT_EQ(m.meshes.size(), 2u);
  ASSERT_EQ(m.nodes.size(), 2u);
  // A zero offset is written as no translation at all; the second object's offset appears as its
  // node's translation.
  EXPECT_TRUE(m.nodes[0].translation.empty());
  EXPECT_EQ(m.nodes[1].translation, (std::vector<double>{2, -3, 0.5}));
  const tinygltf::Primitive& p = m.meshes[0].primitives[0];
  // Copies one attribute of the first mesh into a flat float list: COLOR_0 has 4 vertices x 4
  // components, so 16 floats. It assumes 32-bit floats, tightly packed, in buffer 0, and ignores
  // any byte stride; a writer that interleaved its attributes would need a different copy here.
  auto floats = [&](const char* name) {
    const tinygltf::Accessor& acc = m.accessors[static_cast<size_t>(p.attributes.at(name))];
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(acc.bufferView)];
    std::vector<float> out(acc.count * static_cast<size_t>(tinygltf::GetNumComponentsInType(
                                           static_cast<uint32_t>(acc.type))));
    std::memcpy(out.data(), m.buffers[0].data.data() + v.byteOffset + acc.byteOffset,
                out.size() * 4);
    return out;
  };
  const std::vector<float> normals = floats("NORMAL");
  // Three floats per vertex. This covers vertex 3, whose normal was zeroed above: the writer must
  // put some unit vector in its place.
  for (size_t i = 0; i < normals.size(); i += 3)
    EXPECT_NEAR(std::hypot(normals[i], normals[i + 1], normals[i + 2]), 1.0, 1e-6) << i / 3;
  const std::vector<float> colours = floats("COLOR_0");
  // Floats 4 to 7 are vertex 1's colour. Its red 1.5 is clamped to 1 and its green -0.25 to 0; the
  // rest passes through.
  EXPECT_EQ(std::vector<float>(colours.begin() + 4, colours.begin() + 8),
            (std::vector<float>{1, 0, 0.5f, 1}));
  const tinygltf::Accessor& position =
      m.accessors[static_cast<size_t>(p.attributes.at("POSITION"))];
  // The expected bounds are floats widened to double, so -0.1f here is not the double -0.1. The
  // bounds must describe the stored floats exactly.
  EXPECT_EQ(position.minValues, (std::vector<double>{0, 0, -0.1f}));
  EXPECT_EQ(position.maxValues, (std::vector<double>{1.0f / 3, 1234.5f, 0}));
}

TEST(Gltf, APaintedTextureIsEmbeddedAsPng) {
  Scene scene = twoObjects();
  Picture painted(5, 3, 3);
  // The values wrap at 256: the last of the 45 bytes is 44 x 7 = 308, stored as 52. Five pixels a
  // row make 15 bytes, so wrongly handled row padding would show.
  for (size_t i = 0; i < painted.pixels.size(); ++i) painted.pixels[i] = uint8_t(i * 7);
  // Textures match the objects by position, one entry for each.
  GltfTextures textures(2);
  textures[0] = painted;
  // The second object has an empty picture: no texture.
  for (GltfContainer container : {GltfContainer::Binary, GltfContainer::Text}) {
    const GltfBytes made = gltfBytes(scene, container, textures);
    ASSERT_EQ(made.error, "");
    tinygltf::TinyGLTF loader;
    // Replaces tinygltf's own picture decoding, so the stored PNG reaches the test untouched and
    // can be decoded by our decodePng below.
    loader.SetImageLoader(
        [](tinygltf::Image* image, const int, std::string*, std::string*, int, int,
           const unsigned char* bytes, int size, void*) {
          image->image.assign(bytes, bytes + size); // the PNG bytes as stored
          return true;
        },
        nullptr);
    tinygltf::Model m;
    std::string err, warn;
    const auto* data = reinterpret_cast<const unsigned char*>(made.bytes.data());
    const unsigned size = static_cast<unsigned>(made.bytes.size());
    ASSERT_TRUE(container == GltfContainer::Binary
                    ? loader.LoadBinaryFromMemory(&m, &err, &warn, data, size)
                    : loader.LoadASCIIFromString(&m, &err, &warn, made.bytes.data(), size, ""))
        << err;
    ASSERT_EQ(m.images.size(), 1u);
    EXPECT_EQ(m.images[0].mimeType, "image/png");
    EXPECT_EQ(m.meshes[0].primitives[0].material, 0);
    // An index of -1 is tinygltf's value for "no material", so the untextured object must not pick
    // up the first one's picture.
    EXPECT_EQ(m.meshes[1].primitives[0].material, -1);
    EXPECT_EQ(m.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);
    Picture decoded;
    std::string error;
    const std::vector<unsigned char>& png = m.images[0].image;
    ASSERT_TRUE(decodePng({reinterpret_cast<const char*>(png.data()), png.size()}, decoded, error))
        << error;
    EXPECT_EQ(decoded.width, 5);
    EXPECT_EQ(decoded.pixels, painted.pixels);
  }
}

// Spoils one field at a time with NaN and then infinity. The writer must refuse with the
// non-finite reason and leave a file already at the path as it was.
TEST(Gltf, ANonFiniteValueIsNotWritten) {
  struct Case {
    const char* what;
    void (*spoil)(TGeosphera&);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Static so that the lambdas can use it without a capture: a lambda that captures does not
  // convert to the plain function pointer in Case.
  static float bad;
  bad = nan;
  for (const Case& c : {Case{"position", [](TGeosphera& r) { r.Vertices[2].y = bad; }},
                        Case{"colour", [](TGeosphera& r) { r.Colors[1].a = bad; }},
                        Case{"uv", [](TGeosphera& r) { r.UV[3].u = bad; }},
                        Case{"normal", [](TGeosphera& r) { r.Normals[0].z = bad; }},
                        Case{"offset", [](TGeosphera& r) { r.Offset[1] = bad; }}}) {
    SCOPED_TRACE(c.what);
    for (float value : {nan, std::numeric_limits<float>::infinity()}) {
      bad = value;
      Scene scene = twoObjects();
      // Spoils the second object, so a check that stopped after the first would miss it.
      c.spoil(scene.objects[1]);
      EXPECT_EQ(gltfBytes(scene, GltfContainer::Binary).error, kNonFiniteReason);
      TempDir dir;
      const auto path = dir / "old.glb";
      // The temporary stream closes at the end of the statement, so "old" is on disk before the
      // writer runs.
      std::ofstream(path) << "old";
      const WriteResult written = writeGltf(scene, path, GltfContainer::Binary);
      EXPECT_FALSE(written.ok);
      ASSERT_EQ(written.messages.size(), 1u);
      EXPECT_EQ(written.messages[0].text, nonFiniteText(path));
      EXPECT_EQ(slurp(path), "old");
    }
  }
}

// A new Scene already holds one object without vertices, so having nothing to save cannot be
// judged from the number of objects. No file may be left behind either.
TEST(Gltf, AnEmptySceneIsNothingToSave) {
  Scene scene;
  TempDir dir;
  const WriteResult written = writeGltf(scene, dir / "none.glb", GltfContainer::Binary);
  EXPECT_FALSE(written.ok);
  ASSERT_EQ(written.messages.size(), 1u);
  EXPECT_EQ(written.messages[0].text, kMsgNothingToSave);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.glb"));
}

// The control for the refusals below: the unchanged document reads, so a refusal there comes from
// the one change made.
TEST(Gltf, TheHandMadeTriangleReads) {
  Scene scene;
  const ReadResult read = readBack(scene, Doc{}.text());
  ASSERT_TRUE(read.ok) << read.messages[0].text;
  EXPECT_EQ(scene.objects[0].VertexCount, 3);
  EXPECT_EQ(scene.objects[0].IndexCount, 3);
  EXPECT_EQ(scene.objects[0].Vertices[1], (TGLCoord{1, 0, 0}));
}

TEST(Gltf, HostileFilesAreRefusedWithAReasonAndLeaveTheScene) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason; // a part of the message
  };
  // Each change is applied to a fresh Doc, so the cases do not affect one another.
  auto doc = [](auto change) {
    Doc d;
    change(d);
    return d.text();
  };
  // The binary headers are built with explicit lengths because they contain zero bytes, at which a
  // plain literal would end. The second claims 65535 bytes but has 16. The accessor case asks for
  // 4 x 12 = 48 bytes from a 36-byte view.
  const std::vector<Case> cases = {
      {"empty", "", "not glTF"},
      {"not json", "{\"asset\":", "not glTF"},
      {"binary header only", std::string("glTF\2\0\0\0\x0c\0\0\0", 12), "not glTF"},
      {"binary length past the bytes", std::string("glTF\2\0\0\0\xff\xff\0\0JSON", 16), "not glTF"},
      {"accessor past its view",
       doc([](Doc& d) { d.accessors.replace(d.accessors.find("\"count\":3"), 9, "\"count\":4"); }),
       "reaches past its buffer view"},
      {"huge count", doc([](Doc& d) {
         // The largest 32-bit count. At 12 bytes a vertex it would need over 51 GB from a 36-byte
         // view.
         d.accessors.replace(d.accessors.find("\"count\":3"), 9, "\"count\":4294967295");
       }),
       "reaches past"},
      {"view past its buffer", doc([](Doc& d) {
         // Matches the index view, as the first view's length is 36. Starting at 36 with 99 bytes
         // it would end at 135, past the 48-byte buffer.
         d.views.replace(d.views.find("\"byteLength\":12"), 15, "\"byteLength\":99");
       }),
       "buffer view reaches past its buffer"},
      {"index past the vertices", doc([](Doc& d) { d.data[36] = 3; }), "past the vertices"},
      {"float indices",
       doc([](Doc& d) { d.accessors.replace(d.accessors.find("5125"), 4, "5126"); }),
       "not integers"},
      {"two-component positions",
       doc([](Doc& d) { d.accessors.replace(d.accessors.find("VEC3"), 4, "VEC2"); }),
       "three-component"},
      {"missing accessor",
       doc([](Doc& d) { d.primitive = R"({"attributes":{"POSITION":7},"indices":1})"; }),
       "accessor does not exist"},
      {"missing mesh", doc([](Doc& d) { d.nodes = R"([{"mesh":5}])"; }),
       "mesh that does not exist"},
      {"node cycle", doc([](Doc& d) { d.nodes = R"([{"mesh":0,"children":[0]}])"; }),
       "refers back to itself"},
      {"lines only",
       doc([](Doc& d) { d.primitive = R"({"attributes":{"POSITION":0},"indices":1,"mode":1})"; }),
       "holds no triangles"},
      {"external buffer from memory", doc([](Doc& d) { d.bufferUri = "data.bin"; }), "data.bin"},
      {"colour count differs", doc([](Doc& d) {
         d.primitive = R"({"attributes":{"POSITION":0,"COLOR_0":2},"indices":1})";
         // Inserts before the closing bracket, making this accessor 2. Its two colours take 24
         // bytes and fit the view, so the mismatch with three vertices is what gets refused.
         d.accessors.insert(d.accessors.size() - 1,
                            R"(,{"bufferView":0,"componentType":5126,"count":2,"type":"VEC3"})");
       }),
       "colours do not match"},
      {"nan position", doc([](Doc& d) {
         const float nan = std::numeric_limits<float>::quiet_NaN();
         // Overwrites the first vertex's y; sizes and JSON stay valid, so the value itself has to
         // be checked.
         std::memcpy(d.data.data() + 4, &nan, 4);
       }),
       "not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.objects[0].Name = "untouched";
    const ReadResult read = readBack(scene, c.bytes);
    EXPECT_FALSE(read.ok);
    ASSERT_EQ(read.messages.size(), 1u);
    const std::string& text = read.messages[0].text;
    // The message must begin with the standard text and a space; the reason may stand anywhere
    // after it.
    EXPECT_EQ(text.rfind(std::string(kMsgFailedToLoadModel) + " ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // A failed read must not change the scene: the one object a new Scene starts with keeps its
    // name and stays without vertices.
    EXPECT_EQ(scene.objects.size(), 1u);
    EXPECT_EQ(scene.objects[0].Name, "untouched");
    EXPECT_EQ(scene.objects[0].VertexCount, 0);
  }
}

TEST(Gltf, NodeTransformsPlaceTheVertices) {
  Doc d;
  // Scaled by 2 and moved, then a child turned a quarter about z (x goes to y) and moved along x.
  d.nodes = R"([{"scale":[2,2,2],"translation":[0,0,5],"children":[1]},
                {"mesh":0,"rotation":[0,0,0.70710678118654752,0.70710678118654752],
                 "translation":[1,0,0]}])";
  Scene scene;
  ASSERT_TRUE(readBack(scene, d.text()).ok);
  const TGeosphera& r = scene.objects[0];
  // Each vertex is scaled, turned and moved by its own node first, then by the parent. The second,
  // (1,0,0), turns to (0,1,0), moves to (1,1,0), doubles to (2,2,0) and is lifted to (2,2,5).
  const TGLCoord want[3] = {{2, 0, 5}, {2, 2, 5}, {0, 0, 5}};
  // The quarter turn comes from rounded quaternion values, so the results are compared with a
  // tolerance.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r.Vertices[i].x, want[i].x, 1e-5) << i;
    EXPECT_NEAR(r.Vertices[i].y, want[i].y, 1e-5) << i;
    EXPECT_NEAR(r.Vertices[i].z, want[i].z, 1e-5) << i;
  }
  // A matrix (column-major) replaces the other three.
  d.nodes = R"([{"mesh":0,"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 7,8,9,1],"scale":[5,5,5]}])";
  Scene moved;
  ASSERT_TRUE(readBack(moved, d.text()).ok);
  // (1,0,0) moved by (7,8,9). Had the scale of 5 been applied as well, x would be 12.
  EXPECT_EQ(moved.objects[0].Vertices[1], (TGLCoord{8, 8, 9}));
}

TEST(Gltf, PrimitivesThatAreNotTrianglesAreLeftOut) {
  Doc d;
  // Three primitives of one mesh. Mode 5 is a triangle strip and is skipped; mode 4 is separate
  // triangles, which is also the default when the mode is absent, as in the third.
  d.primitive = R"({"attributes":{"POSITION":0},"mode":5},
                   {"attributes":{"POSITION":0},"indices":1,"mode":4},
                   {"attributes":{"POSITION":0}})";
  Scene scene;
  ASSERT_TRUE(readBack(scene, d.text()).ok);
  // The indexed triangle and the unindexed one (three vertices each), one object.
  EXPECT_EQ(scene.objects.size(), 1u);
  EXPECT_EQ(scene.objects[0].VertexCount, 6);
  // The vertices of the kept primitives are joined end to end, so the second one's indices 0, 1, 2
  // are shifted by the three vertices before them.
  EXPECT_EQ(std::vector<uint32_t>(scene.objects[0].Faces.begin(), scene.objects[0].Faces.end()),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(Gltf, ExternalBuffersAreReadOnlyFromBesideTheFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "model");
  Doc d;
  std::ofstream(dir / "model" / "data.bin", std::ios::binary) << d.data;
  // Holds the same valid bytes as the inner file, so its refusal must come from the path and not
  // from the content.
  std::ofstream(dir / "outside.bin", std::ios::binary) << d.data;
  for (auto [uri, ok] : {std::pair{"data.bin", true}, std::pair{"../outside.bin", false},
                         std::pair{"/etc/passwd", false}}) {
    SCOPED_TRACE(uri);
    d.bufferUri = uri;
    const auto file = dir / "model" / "m.gltf";
    std::ofstream(file) << d.text();
    Scene scene;
    EXPECT_EQ(readGltfIntoScene(scene, file, 1.0f).ok, ok);
    // Through the exchange reader, as Import and the command line read it.
    Scene again;
    EXPECT_EQ(readExchangeIntoScene(again, file, ExchangeFormat::Gltf, 1.0f).ok, ok);
  }
}

// The extension is matched without regard to case, and the last one decides: "a.glb.obj" is not
// glTF.
TEST(Gltf, FormatsByExtension) {
  EXPECT_EQ(gltfContainerOf("a.GLB"), GltfContainer::Binary);
  EXPECT_EQ(gltfContainerOf("a.gltf"), GltfContainer::Text);
  EXPECT_EQ(gltfContainerOf("a.glb.obj"), std::nullopt);
  EXPECT_EQ(exchangeFormatOf("x.Gltf"), ExchangeFormat::Gltf);
  EXPECT_EQ(exchangeFormatOf("x.glb"), ExchangeFormat::Gltf);
  struct Case {
    int filter;
    const char* name;
  };
  // Filters 6 and 7 give the same extensions as 1 and 2, so a file name does not tell which filter
  // was chosen.
  for (const Case& c : {Case{1, "m.obj"}, Case{2, "m.ply"}, Case{3, "m.stl"}, Case{4, "m.glb"},
                        Case{5, "m.gltf"}, Case{6, "m.obj"}, Case{7, "m.ply"}})
    EXPECT_EQ(exportFileName("m", c.filter), c.name) << c.filter;
}

TEST(ExchangeColours, ObjRowsCarryColoursAndStillRead) {
  Scene scene = twoObjects();
  const std::string plain = modelText(scene, WriteMode::Obj);
  // Colour adds three numbers to a "v" row, each a space and 12 characters such as 0.5000000000.
  // Eight vertices therefore add 8 x 3 x 13 = 312 bytes, which holds while the channels are from 0
  // to below 10.
  const std::string coloured = modelText(scene, WriteMode::Obj, {true});
  // 1/3 as a float prints as 0.3333333433 at ten decimals, and the rows end in CR LF.
  EXPECT_NE(plain.find("v 0.3333333433 0.0000000000 0.0000000000\r\n"), std::string::npos);
  EXPECT_NE(coloured.find("v 0.3333333433 0.0000000000 0.0000000000 0.0000000000 1.0000000000 "
                          "0.0000000000\r\n"),
            std::string::npos);
  // Only the "v" rows differ.
  EXPECT_EQ(coloured.size() - plain.size(), 8u * 3 * 13);
  // Our reader takes the longer rows as it takes the plain ones.
  TextRead a = readText(plain, ReadMode::Obj), b = readText(coloured, ReadMode::Obj);
  ASSERT_TRUE(a.result.ok && b.result.ok);
  // Equal vertices and faces show that the three extra numbers were not taken for coordinates.
  EXPECT_EQ(a.scene.objects[0].Vertices, b.scene.objects[0].Vertices);
  EXPECT_EQ(a.scene.objects[0].Faces, b.scene.objects[0].Faces);
}

TEST(ExchangeColours, PlyHasAnAlphaPropertyAndReadsBack) {
  Scene scene = twoObjects();
  const std::string plain = plyText(scene);
  const std::string coloured = plyText(scene, {true});
  EXPECT_EQ(plain.find("alpha"), std::string::npos);
  // Alpha must be the last vertex property, matching its place at the end of each row. The face
  // count of 4 is the tetrahedron's alone, without the quad's two.
  EXPECT_NE(coloured.find("property float blue\r\nproperty float alpha\r\nelement face 4\r\n"),
            std::string::npos);
  // The end of vertex 2's row: blue, then its alpha of 0.5.
  EXPECT_NE(coloured.find(" 0.0000000000 0.0000000000 1.0000000000 0.5000000000\r\n"),
            std::string::npos);
  MeshParse parse = parsePly(coloured);
  ASSERT_EQ(parse.error, "");
  const TOBJGroup& g = parse.model.groups.at(0);
  ASSERT_EQ(g.colors.size(), 4u);
  // Red, green and blue come back as written, but alpha does not: vertex 2 was written with 0.5
  // and is read as 1.
  for (size_t i = 0; i < 4; ++i) {
    const TRGBA& c = scene.objects[0].Colors[i];
    EXPECT_EQ(g.colors[i], (TRGBA{c.r, c.g, c.b, 1})) << i; // the reader gives alpha 1
  }
}
