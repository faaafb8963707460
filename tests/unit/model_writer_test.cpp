/*
 * Checks that scenes are turned into MET, OBJ, PLY and STL output correctly, and that a save which
 * fails leaves the disk as it was. The layout tests build a small scene from text, write it back
 * to a string and compare exact characters. The file tests work in a temporary folder; those on
 * failure during a save put "old contents" at the target path first, force an error, then look at
 * the message, the target and the number of folder entries. Writers take a scene that they may
 * change, so the tests build a new one wherever an earlier write or edit would matter.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>

#include "child_process.h"
#include "io/model_writer.h"
#include "io/stl.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// Two objects: a triangle (3 vertices) and a quad as two triangles (4 vertices).
Scene twoObjects() {
  // Face numbers are 1-based and run on through the whole text, so the quad's first vertex is 4,
  // not 1. The last quad colour differs from the other three, so a test can tell which vertex row
  // comes last.
  TextRead r = readText("g tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                        "cor 1 0 0\ncor 0 1 0\ncor 0 0 1\n"
                        "g quad\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nf 4 5 6\nf 4 6 7\n"
                        "cor 0.5 0.5 0.5\ncor 0.5 0.5 0.5\ncor 0.5 0.5 0.5\ncor 0.25 0.25 0.25\n");
  // A fatal ASSERT can only be used in a function returning void, so a failed read is recorded
  // here and the caller still gets the scene.
  EXPECT_TRUE(r.result.ok);
  // The scene is a member of r, not a local variable of its own, so without std::move the return
  // would copy it.
  return std::move(r.scene);
}

} // namespace

// Compares the whole text, so spaces, CRLF line ends and the order of blocks all count. The ce
// line is the mean of the vertices, not the middle of their bounds: for the triangle x is (0 + 1 +
// 0) / 3 = 0.3333333433 as a float, where the bounds would give 0.5.
TEST(Writer, MetLayout) {
  Scene scene = twoObjects();
  // Moves the quad by 3 in x after reading. Its x values 0 and 1 must come out as 3 and 4, and its
  // centre as 0.5 + 3 = 3.5.
  scene.objects[1].Offset[0] = 3;
  const std::string text = modelText(scene, WriteMode::Met);
  const std::string expected =
      "# Created by Kerovan v2.00.\r\n# \r\n\r\n"
      "g tri \r\nce 0.3333333433 0.3333333433 0.0000000000\r\n# 3 vertices\r\n\r\n"
      "v 0.0000000000 0.0000000000 0.0000000000\r\nv 1.0000000000 0.0000000000 0.0000000000\r\n"
      "v 0.0000000000 1.0000000000 0.0000000000\r\n\r\n# 1 faces\r\n\r\nf 1 2 3\r\n"
      "cor 1.0000000000 0.0000000000 0.0000000000\r\ncor 0.0000000000 1.0000000000 0.0000000000\r\n"
      "cor 0.0000000000 0.0000000000 1.0000000000\r\n"
      "g quad \r\nce 3.5000000000 0.5000000000 1.0000000000\r\n# 4 vertices\r\n\r\n"
      "v 3.0000000000 0.0000000000 1.0000000000\r\nv 4.0000000000 0.0000000000 1.0000000000\r\n"
      "v 4.0000000000 1.0000000000 1.0000000000\r\nv 3.0000000000 1.0000000000 1.0000000000\r\n"
      "\r\n# 2 faces\r\n\r\nf 4 5 6\r\nf 4 6 7\r\n"
      "cor 0.5000000000 0.5000000000 0.5000000000\r\ncor 0.5000000000 0.5000000000 0.5000000000\r\n"
      "cor 0.5000000000 0.5000000000 0.5000000000\r\ncor 0.2500000000 0.2500000000 "
      "0.2500000000\r\n";
  EXPECT_EQ(text, expected);
  // The offset (an object being placed, a sketch sphere) is where the object is drawn: the file
  // holds it in the positions, and the scene keeps it.
  EXPECT_EQ(scene.objects[1].Offset[0], 3.0f);
}

TEST(Writer, ObjCornersAreEqualTriples) {
  Scene scene = twoObjects();
  const std::string text = modelText(scene, WriteMode::Obj);
  // One number serves position, texture coordinate and normal alike, which holds only while each
  // vertex has exactly one row of each kind. The quad keeps the numbering of the whole file, from
  // 4.
  EXPECT_NE(text.find("\r\nf 4/4/4 5/5/5 6/6/6\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n# 4 normals\r\n\r\nvn "), std::string::npos);
  // The input gave no texture coordinates, yet zero rows are written, because the face triples
  // refer to them.
  EXPECT_NE(text.find("\r\nvt 0.0000000000 0.0000000000\r\n"), std::string::npos);
  // The colour and centre lines belong to the MET layout and must not get into an OBJ.
  EXPECT_EQ(text.find("cor "), std::string::npos);
  EXPECT_EQ(text.find("\r\nce "), std::string::npos);
  // As many vt and vn lines as v lines.
  auto count = [&](const char* prefix) {
    // The prefix holds the line end before the row and the space after the keyword, so "v " does
    // not also count vt or vn rows. Stepping on by one character after a match cannot skip the
    // next row.
    size_t n = 0;
    for (size_t p = 0; (p = text.find(prefix, p)) != std::string::npos; ++p) ++n;
    return n;
  };
  EXPECT_EQ(count("\r\nv "), 7u);
  EXPECT_EQ(count("\r\nvt "), 7u);
  EXPECT_EQ(count("\r\nvn "), 7u);
  // The OBJ reads back as one object with all faces.
  TextRead back = readText(text, ReadMode::Obj);
  ASSERT_TRUE(back.result.ok);
  // Three triangles with three corners each: IndexCount counts corners, not faces.
  EXPECT_EQ(back.scene.objects[0].IndexCount, 9);
}

TEST(Writer, PlyOfTheCurrentObject) {
  Scene scene = twoObjects();
  // Selects the quad, since the PLY writer takes one object and not the whole scene.
  scene.CurrentObject = 1;
  const std::string text = plyText(scene);
  const std::string header =
      "ply\r\nformat ascii 1.0\r\ncomment Created by Kerovan 2.0 - https://kerovan.invalid\r\n"
      "element vertex 4\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
      "property float nx\r\nproperty float ny\r\nproperty float nz\r\nproperty float red\r\n"
      "property float green\r\nproperty float blue\r\nelement face 2\r\n"
      "property list uchar uint vertex_indices\r\nend_header\r\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  // Faces are renumbered from 0 within the object: 4 5 6 and 4 6 7 in the MET numbering become 0 1
  // 2 and 0 2 3. The leading 3 is the corner count.
  EXPECT_NE(text.find("\r\n3 0 1 2\r\n3 0 2 3\r\n"), std::string::npos);
  // Colours end each vertex row, so the last vertex's 0.25 stands right before the first face.
  EXPECT_NE(text.find("0.2500000000 0.2500000000 0.2500000000\r\n3 0"), std::string::npos);
}

// The identity is between the first and second MET files, not with the OBJ source. Rounding to ten
// decimals may lose digits on the first write, but reading and writing that text again must change
// nothing more.
TEST(Writer, MetRoundTripIsByteIdentical) {
  TempDir dir;
  for (const char* model : {"models/spot.obj", "models/suzanne.obj"}) {
    Scene scene;
    ASSERT_TRUE(readModelIntoScene(scene, testdata(model), 2, 1.0f).ok);
    const auto first = dir / "first.met";
    ASSERT_TRUE(writeModel(scene, first, WriteMode::Met).ok);
    Scene again;
    ASSERT_TRUE(readModelIntoScene(again, first, 1, 1.0f).ok);
    // Stops here on a mismatch, because the loop below uses the count of one scene to index the
    // vertices of the other.
    ASSERT_EQ(again.objects[0].VertexCount, scene.objects[0].VertexCount) << model;
    for (int i = 0; i < scene.objects[0].VertexCount; ++i) {
      // Ten decimals: equal up to the last written digit.
      ASSERT_NEAR(again.objects[0].Vertices[i].x, scene.objects[0].Vertices[i].x, 1e-9) << model;
      ASSERT_NEAR(again.objects[0].Vertices[i].z, scene.objects[0].Vertices[i].z, 1e-9) << model;
    }
    EXPECT_EQ(again.objects[0].Faces, scene.objects[0].Faces) << model;
    const auto second = dir / "second.met";
    ASSERT_TRUE(writeModel(again, second, WriteMode::Met).ok);
    EXPECT_EQ(slurp(first), slurp(second)) << model;
  }
}

TEST(Writer, DecimalCommaReadThenPointWritten) {
  TextRead r = readText("v 1,5 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n");
  ASSERT_TRUE(r.result.ok);
  // Has to be checked before the write, which sets the separator back to a point in the scene
  // itself.
  ASSERT_EQ(r.scene.DecimalSeparator, ',');
  const std::string text = modelText(r.scene, WriteMode::Met);
  EXPECT_NE(text.find("v 1.5000000000 0.0000000000 0.0000000000"), std::string::npos);
  EXPECT_EQ(r.scene.DecimalSeparator, '.');
}

// A scene with nothing in it is refused with one message by both writers, and no empty file is
// created.
TEST(Writer, EmptySceneIsNotSaved) {
  TempDir dir;
  Scene scene;
  for (bool ply : {false, true}) {
    const auto path = dir / "empty";
    const WriteResult result =
        ply ? writePly(scene, path) : writeModel(scene, path, WriteMode::Met);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].text, "Scene don't have elements to save.");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(Writer, FileNameRules) {
  struct Case {
    const char* chosen;
    const char* saveAs;
    const char* obj;
    const char* ply;
  };
  // Save As adds .met unless the name already ends in exactly that, in lower case, so a.MET
  // becomes a.MET.met. Export appends its extension whatever is there, so model.ply gives
  // model.ply.ply.
  for (const Case& c : {Case{"model", "model.met", "model.obj", "model.ply"},
                        Case{"model.met", "model.met", "model.met.obj", "model.met.ply"},
                        Case{"model.ply", "model.ply.met", "model.ply.obj", "model.ply.ply"},
                        Case{"a.MET", "a.MET.met", "a.MET.obj", "a.MET.ply"}}) {
    EXPECT_EQ(saveAsFileName(c.chosen), c.saveAs);
    EXPECT_EQ(exportFileName(c.chosen, false), c.obj);
    EXPECT_EQ(exportFileName(c.chosen, true), c.ply);
  }
}

TEST(Writer, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir / "keep.met";
  { std::ofstream(path, std::ios::binary) << "old contents"; }
  Scene scene;
  ASSERT_TRUE(readModelIntoScene(scene, testdata("models/stanford-bunny.obj"), 2, 1.0f).ok);

  // Limit the size of files this process may write, so the write fails part-way.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit returns an error; by default the signal would end
  // the test process.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, to 65,536 bytes. The hard limit stays, so the process may
  // raise the soft one again afterwards.
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  const WriteResult result = writeModel(scene, path, WriteMode::Met);
  // Restored before any check runs, so that the limit covers the one save and not the test's own
  // output or later tests.
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_FALSE(result.ok);
  ASSERT_FALSE(result.messages.empty());
  EXPECT_NE(result.messages[0].text.find("keep.met"), std::string::npos);
  EXPECT_EQ(slurp(path), "old contents");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A folder that does not exist fails cleanly too.
  EXPECT_FALSE(writeModel(scene, dir / "missing" / "x.met", WriteMode::Met).ok);
}

// Memory running out while the text is made fails the save with a message, and the old file
// stays as it was, with no temporary file left; the program goes on. The child may grow by 4 MB,
// less than the text of 40,000 vertices takes on its way to the file.
TEST(Writer, OutOfMemoryKeepsTheOldFile) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  Scene scene;
  TGeosphera& r = scene.objects[0];
  const int n = 40000;
  r.VertexCount = n;
  r.Vertices.resize(n);
  // Lays the vertices out as a grid of 200 by 200: the integer division gives the row, so i = 201
  // lands at (1, 1).
  for (int i = 0; i < n; ++i) r.Vertices[i] = {float(i % 200), float(i / 200), 0.5f};
  r.Normals.assign(n, TGLCoord{0, 0, 1});
  r.Colors.assign(n, TRGBA{0.5f, 0.5f, 0.5f, 1});
  r.UV.assign(n, TGLUV{});
  // Each triangle takes three new vertices. The last starts at 39996, giving 13,333 faces and
  // 39,999 indices, and vertex 39999 is left unused.
  for (int i = 0; i + 2 < n; i += 3)
    r.Faces.insert(r.Faces.end(), {uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
  r.IndexCount = static_cast<int32_t>(r.Faces.size());

  struct Case {
    const char* name;
    WriteResult (*write)(Scene&, const std::filesystem::path&);
  };
  const Case cases[] = {
      {"met",
       [](Scene& s, const std::filesystem::path& p) { return writeModel(s, p, WriteMode::Met); }},
      {"obj",
       [](Scene& s, const std::filesystem::path& p) { return writeModel(s, p, WriteMode::Obj); }},
      {"ply", [](Scene& s, const std::filesystem::path& p) { return writePly(s, p); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "keep";
    std::ofstream(path, std::ios::binary) << "old contents";
    // The cap is set in the child so that the test process keeps its own memory. The child answers
    // with a string: the writer's message if all goes as expected, otherwise a word saying which
    // step went differently.
    const std::string report = runInChild([&] {
      if (!capMemoryGrowth(size_t(4) << 20)) return std::string("cannot cap memory");
      const WriteResult result = c.write(scene, path);
      if (result.ok) return std::string("written");
      return result.messages.size() == 1 ? result.messages[0].text : std::string("messages?");
    });
    EXPECT_EQ(report, "Cannot write file \"" + path.string() + "\". Cannot allocate memory")
        << c.name;
    // Compared inside EXPECT_TRUE so that a failure prints the case name and not a whole model
    // file.
    EXPECT_TRUE(slurp(path) == "old contents") << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
  }
}

// A value that is not a finite number would be written as "nan" or "inf", which no reader takes
// back: the save fails with a message before the file is replaced, whichever writer, whatever the
// value is (position, colour, texture coordinate, normal), and wherever it lies (the last row of a
// run long enough to be formatted in parallel blocks).
TEST(Writer, NonFiniteValueFailsTheSaveAndKeepsTheOldFile) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  using Write = WriteResult (*)(Scene&, const std::filesystem::path&);
  const Write met = [](Scene& s, const std::filesystem::path& p) {
    return writeModel(s, p, WriteMode::Met);
  };
  const Write obj = [](Scene& s, const std::filesystem::path& p) {
    return writeModel(s, p, WriteMode::Obj);
  };
  const Write ply = [](Scene& s, const std::filesystem::path& p) { return writePly(s, p); };
  const Write stl = [](Scene& s, const std::filesystem::path& p) {
    return writeStl(s, p, StlEncoding::Binary);
  };
  const Write stlText = [](Scene& s, const std::filesystem::path& p) {
    return writeStl(s, p, StlEncoding::Ascii);
  };
  struct Case {
    const char* name;
    Write write;
    // Puts the bad value into one field of the quad, which has vertices 0 to 3.
    void (*poison)(TGeosphera& second, float value);
    float value;
  };
  const Case cases[] = {
      {"met position", met, [](TGeosphera& r, float v) { r.Vertices[3].y = v; }, nan},
      {"met colour", met, [](TGeosphera& r, float v) { r.Colors[0].g = v; }, inf},
      {"obj position", obj, [](TGeosphera& r, float v) { r.Vertices[0].x = v; }, -inf},
      {"obj texture coordinate", obj, [](TGeosphera& r, float v) { r.UV[1].u = v; }, nan},
      {"obj normal", obj, [](TGeosphera& r, float v) { r.Normals[2].z = v; }, nan},
      {"ply position", ply, [](TGeosphera& r, float v) { r.Vertices[1].z = v; }, inf},
      {"ply colour", ply, [](TGeosphera& r, float v) { r.Colors[3].b = v; }, nan},
      {"binary stl corner", stl, [](TGeosphera& r, float v) { r.Vertices[2].x = v; }, nan},
      {"text stl corner", stlText, [](TGeosphera& r, float v) { r.Vertices[2].x = v; }, -inf},
      {"met position in a long run", met,
       [](TGeosphera& r, float v) {
         // Grows only positions and colours, the per-vertex arrays that the MET layout writes. The
         // bad value goes into row 39999, the very last.
         const int n = 40000;
         r.VertexCount = n;
         r.Vertices.resize(n, TGLCoord{1, 2, 3});
         r.Colors.resize(n, TRGBA{0.5f, 0.5f, 0.5f, 1});
         r.Vertices[n - 1].y = v;
       },
       inf},
  };
  for (const Case& c : cases) {
    Scene scene = twoObjects();
    // The PLY writer takes only the current object, so without this it would write the triangle
    // and never meet the bad value.
    scene.CurrentObject = 1;
    c.poison(scene.objects[1], c.value);
    TempDir dir;
    const auto path = dir / "keep";
    std::ofstream(path, std::ios::binary) << "old contents";
    const WriteResult result = c.write(scene, path);
    EXPECT_FALSE(result.ok) << c.name;
    ASSERT_EQ(result.messages.size(), 1u) << c.name;
    EXPECT_EQ(result.messages[0].text,
              "Cannot write file \"" + path.string() +
                  "\". The model holds a number that is not finite (NaN or infinity).")
        << c.name;
    EXPECT_EQ(result.messages[0].kind, MessageKind::Error) << c.name;
    EXPECT_EQ(slurp(path), "old contents") << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
  }
}
