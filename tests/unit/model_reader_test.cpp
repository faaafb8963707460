/*
 * Feeds model text to the reader and compares what comes out (vertices, faces, names, colours,
 * messages) with values worked out by hand. Short texts go in from memory, others through a file
 * in a temporary folder, and the results land in a scene, in a new object added to it, or in a
 * single record. Success and messages are separate results: a text with an error near its end can
 * still load and carry a message, so many tests look at both. The memory tests run the read in a
 * child process under a cap and compare the string it sends back. Helpers near the top turn scenes
 * and messages into plain text for such comparisons.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "child_process.h"
#include "io/model_reader.h"
#include "io/text_file.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A unit square cut along the diagonal from vertex 1 to vertex 3. Other tests put lines before and
// after it, so it has to start without a group line, end with a line break and keep exactly four
// vertices: one added "cor" line, for instance, counts as too few only because four are needed.
const std::string kTwoTriangles = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";

Tfaces faces(const TGeosphera& r) {
  return r.Faces;
}

// What a read may change in a scene, as one comparable line.
std::string sceneState(const Scene& scene) {
  // The scene-wide values come first and each object's part starts with " | ". The outline test
  // cuts the string at the first such mark, so that mark must not turn up in the leading part.
  std::string s = "objects " + std::to_string(scene.objects.size()) + ", current " +
                  std::to_string(scene.CurrentObject) + ", count " +
                  std::to_string(scene.ObjectCount) + ", width " +
                  std::to_string(scene.CornerWidth) + ", separator " + scene.DecimalSeparator;
  // Only names, counts and array sizes go in, not coordinates: an object added, dropped or resized
  // shows up, a vertex moved in place does not.
  for (const TGeosphera& o : scene.objects)
    s += " | " + o.Name + " " + std::to_string(o.VertexCount) + "v " +
         std::to_string(o.IndexCount) + "i " + std::to_string(o.Vertices.size()) + " " +
         std::to_string(o.VertexCorners.rowCount());
  return s;
}

// An empty list gives an empty string, so a report built as messages, a space and a number starts
// with that space when there was no message.
std::string joined(const std::vector<std::string>& texts) {
  std::string s;
  for (const std::string& t : texts) s += (s.empty() ? "" : " / ") + t;
  return s;
}

} // namespace

// Edge cases of the grammar: each fixture is read in .met mode and must give these faces.
struct GrammarCase {
  // Labels failures and, with its punctuation replaced, becomes part of the test's name, so it
  // must stay unique after that replacement.
  const char* name;
  std::string text;
  // Expected corners as a flat list, three to a triangle and counted from 0, while the text counts
  // from 1.
  Tfaces faces;
  int vertices;
};

class ReaderGrammar : public ::testing::TestWithParam<GrammarCase> {};

// Checks that there are no messages as well as success, because a read that stopped early at a bad
// line can still report success.
TEST_P(ReaderGrammar, ReadsFaces) {
  const GrammarCase& c = GetParam();
  TextRead r = readText(c.text);
  ASSERT_TRUE(r.result.ok) << c.name;
  EXPECT_TRUE(r.result.messages.empty()) << c.name;
  const TGeosphera& o = r.scene.objects.at(0);
  EXPECT_EQ(o.VertexCount, c.vertices) << c.name;
  EXPECT_EQ(faces(o), c.faces) << c.name;
  EXPECT_TRUE(isConsistent(o)) << checkConsistency(o);
}

// A face with more than three corners becomes a fan around its first corner: "f 1 2 3 4 5" gives 1
// 2 3, 1 3 4 and 1 4 5, or 0 1 2, 0 2 3, 0 3 4 counted from 0. Index 0 stands for the same vertex
// as index 1 here, so "f 0 2 3" also gives 0 1 2. One space after the last corner is accepted.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ReaderGrammar,
    ::testing::Values(
        GrammarCase{"no header, first line is the group",
                    "g principal\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"comment before the first vertex",
                    "# comment\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"trailing space after the last corner",
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 3 2 1 \n",
                    {2, 1, 0},
                    3},
        GrammarCase{
            "two spaces after the keyword", "v  0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}, 3},
        GrammarCase{"pentagon split as a fan",
                    "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\nf 1 2 3 4 5\n",
                    {0, 1, 2, 0, 2, 3, 0, 3, 4},
                    5},
        GrammarCase{
            "CR LF line ends", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", {0, 1, 2}, 3},
        GrammarCase{"CR line ends", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r", {0, 1, 2}, 3},
        GrammarCase{"UTF-8 byte-order mark",
                    "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"keywords in capitals, unknown keywords skipped",
                    "V 0 0 0\nv 1 0 0\nvp 1 2\nv 0 1 0\nusemtl x\nF 1 2 3\nl 1 2\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"index 0 kept as 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 2 3\n", {0, 1, 2}, 3},
        GrammarCase{"vertex//normal corners",
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"vertex/texture corners",
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 0 0\nvt 0 0\nf 1/1 2/1 3/1\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"vertex/texture/normal after a normal line",
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 0 0\nvt 0 0\nvn 0 0 1\n"
                    "f 1/1/1 2/1/1 3/1/1\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"exponents, leading dot and plus sign",
                    "v 1e-05 .8e-001 +2\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                    {0, 1, 2},
                    3},
        GrammarCase{"extra tokens after the numbers ignored",
                    "v 0 0 0 1\nv 1 0 0 1\nv 0 1 0 1\nf 1 2 3\n",
                    {0, 1, 2},
                    3}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest takes only letters, digits and underscores in these names and stops on
      // duplicates, so "vertex//normal corners" becomes "vertex__normal_corners". The cast matters
      // because isalnum is undefined for negative char values.
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Reader, TabsAreNotSeparators) {
  // A tab makes "v\t0" one keyword (the line is skipped) and "0\t0" a malformed number.
  TextRead skipped = readText("v\t0 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(skipped.result.ok);
  // Four lines look like vertices but the first is skipped, so three remain and "f 1 2 3" refers
  // to those.
  EXPECT_EQ(skipped.scene.objects[0].VertexCount, 3);
  TextRead broken = readText(kTwoTriangles + "v 0\t0 0\n");
  EXPECT_EQ(messageTexts(broken.result), std::vector<std::string>{"File format not recognized."});
}

// The first number of the text settles the separator for the whole read. With "1,5" first, "0,25"
// further down is a quarter, and whole numbers such as 0 fit either way.
TEST(Reader, DecimalCommaDecidedByFirstNumber) {
  TextRead comma = readText("v 1,5 0 0\nv 1 0,25 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(comma.result.ok);
  EXPECT_EQ(comma.scene.DecimalSeparator, ',');
  EXPECT_FLOAT_EQ(comma.scene.objects[0].Vertices[0].x, 1.5f);
  EXPECT_FLOAT_EQ(comma.scene.objects[0].Vertices[1].y, 0.25f);

  // A later number with a point fails the parse; what came before it is kept.
  TextRead mixed = readText("v 1,5 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nv 2.5 0 0\n");
  // The face was complete before the bad line, so the read succeeds and the error shows only as a
  // message. The failing line adds no vertex, which leaves the count at 3.
  ASSERT_TRUE(mixed.result.ok);
  EXPECT_EQ(messageTexts(mixed.result), std::vector<std::string>{"File format not recognized."});
  EXPECT_EQ(mixed.scene.objects[0].VertexCount, 3);

  TextRead point = readText(kTwoTriangles);
  EXPECT_EQ(point.scene.DecimalSeparator, '.');
}

// Indices in the text run on through the whole file, while each object counts from its own first
// vertex. The second group starts at vertex 4, so "f 5 7 6" becomes 1 3 2 after taking off the
// three vertices before it and one for counting from 0. The space after "second" is not part of
// the name.
TEST(Reader, GroupsBecomeObjectsWithLocalIndices) {
  TextRead r = readText("g first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                        "g second \nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 4 5 6\nf 5 7 6\n");
  ASSERT_TRUE(r.result.ok);
  ASSERT_EQ(r.scene.objects.size(), 2u);
  EXPECT_EQ(r.scene.ObjectCount, 2);
  EXPECT_EQ(r.scene.objects[0].Name, "first");
  EXPECT_EQ(r.scene.objects[1].Name, "second");
  EXPECT_EQ(r.scene.objects[1].Faces, (Tfaces{0, 1, 2, 1, 3, 2}));
  EXPECT_EQ(r.scene.objects[0].Level, 0);
  EXPECT_TRUE(r.scene.objects[0].LevelVertexCounts.empty());
  for (const auto& o : r.scene.objects) EXPECT_TRUE(isConsistent(o)) << checkConsistency(o);
  // MaxCoord runs over the whole file so far.
  EXPECT_FLOAT_EQ(r.scene.objects[0].MaxCoord, 1.0f);
  EXPECT_FLOAT_EQ(r.scene.objects[1].Size, 1.0f);
}

// Colour and texture lines belong to vertices by their order: the first "cor" line colours the
// first vertex. A colour line has three numbers and the alpha is filled in as 1.
TEST(Reader, ColoursAndTextureCoordinatesPerVertex) {
  TextRead cor = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nvt 1 1\nvt 0 0\nf 1 2 3\n"
                          "cor 0.1 0.2 0.3\ncor 1 1 1\ncor 0 0 0\n");
  ASSERT_TRUE(cor.result.ok);
  const TGeosphera& a = cor.scene.objects[0];
  EXPECT_EQ(a.Colors[0], (TRGBA{0.1f, 0.2f, 0.3f, 1.0f}));
  EXPECT_EQ(a.Colors[2].a, 1.0f);
  EXPECT_EQ(a.UV[0], (TGLUV{0, 0})); // with colours the texture coordinates stay zero

  TextRead vt = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nvt 1 1\nvt 0 0\nf 1 2 3\n");
  ASSERT_TRUE(vt.result.ok);
  EXPECT_EQ(vt.scene.objects[0].UV[0], (TGLUV{0.5f, 0.25f}));
  // With no colour lines the whole entry stays zero, alpha included, unlike the alpha of 1 that a
  // colour line gets.
  EXPECT_EQ(vt.scene.objects[0].Colors[0], (TRGBA{0, 0, 0, 0}));
}

// The factor reaches the rest positions too, and MaxCoord is measured after scaling: the corner at
// (1, 1, 0) becomes (2, 2, 0), so the largest coordinate is 2.
TEST(Reader, ScaleMultipliesCoordinates) {
  TextRead r = readText(kTwoTriangles, ReadMode::Met, 2.0f);
  ASSERT_TRUE(r.result.ok);
  EXPECT_EQ(r.scene.objects[0].Vertices[2], (TGLCoord{2, 2, 0}));
  EXPECT_EQ(r.scene.objects[0].RestVertices[2], (TGLCoord{2, 2, 0}));
  EXPECT_FLOAT_EQ(r.scene.objects[0].MaxCoord, 2.0f);
}

// Group lines neither split nor name the object in this mode, so it gets the fallback name.
TEST(Reader, ObjModeIsOneObjectOfQuadsOnlyWhenEveryFaceIsAQuad) {
  const std::string quads = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                            "g a\nf 1 2 3 4\ng b\nf 2 5 6 3\n";
  TextRead q = readText(quads, ReadMode::Obj);
  ASSERT_TRUE(q.result.ok);
  ASSERT_EQ(q.scene.objects.size(), 1u);
  EXPECT_EQ(q.scene.objects[0].FaceKind, kQuadMesh);
  // IndexCount counts triangle corners even for a quad mesh: two quads make four triangles and 12
  // corners, while the Quads list holds 8 entries.
  EXPECT_EQ(q.scene.objects[0].IndexCount, 12);
  EXPECT_EQ(q.scene.objects[0].Quads, (Tfaces{0, 1, 2, 3, 1, 4, 5, 2}));
  EXPECT_EQ(q.scene.objects[0].Name, "Unnamed group0");

  // One triangle among the quads is enough to make the whole object a triangle mesh.
  TextRead mixed = readText(quads + "f 1 2 5\n", ReadMode::Obj);
  ASSERT_TRUE(mixed.result.ok);
  EXPECT_EQ(mixed.scene.objects[0].FaceKind, kTriangleMesh);
  EXPECT_TRUE(isConsistent(mixed.scene.objects[0]));
}

// Files the conversion cannot trust are refused and leave the scene as it was.
struct RejectCase {
  const char* name;
  std::string text;
  // The exact list in order; a text can give more than one message, as the nan coordinate does.
  std::vector<std::string> messages;
};

class ReaderRejects : public ::testing::TestWithParam<RejectCase> {};

// Loads a good text first so that there is something to lose, then checks that the refused one
// changed neither the object count, the name nor the vertices.
TEST_P(ReaderRejects, LeavesSceneUntouched) {
  const RejectCase& c = GetParam();
  Scene scene;
  ASSERT_TRUE(readModelTextIntoScene(scene, kTwoTriangles, "before", 1, 1.0f).ok);
  // Neither text contains this name, so an object rebuilt by the second read would show.
  scene.objects[0].Name = "kept";
  const auto before = scene.objects[0].Vertices;
  const ReadResult result = readModelTextIntoScene(scene, c.text, "after", 1, 1.0f);
  EXPECT_FALSE(result.ok) << c.name;
  EXPECT_EQ(messageTexts(result), c.messages) << c.name;
  ASSERT_EQ(scene.objects.size(), 1u);
  EXPECT_EQ(scene.objects[0].Name, "kept");
  EXPECT_EQ(scene.objects[0].Vertices, before);
  EXPECT_TRUE(isConsistent(scene.objects[0]));
}

// Texts with nothing to show (no vertices, or an empty last group) give the loading message,
// contradictions give the format message. A face may use only its own group's vertices: group b
// owns 4 to 6, so 1 is refused there, and so is 0, although the first group accepts 0. In the
// parse error case the bad line would have been vertex 3, so the face before it points past the
// two vertices that were kept.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, ReaderRejects,
    ::testing::Values(
        RejectCase{"empty", "", {"Failed to load model."}},
        RejectCase{"no vertices", "# nothing\nf 1 2 3\n", {"Failed to load model."}},
        RejectCase{"last group empty",
                   "g a\n" + kTwoTriangles + "g trailing\n",
                   {"Failed to load model."}},
        RejectCase{"index past the end",
                   "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n",
                   {"File format not recognized."}},
        RejectCase{"negative index",
                   "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 2 3\n",
                   {"File format not recognized."}},
        RejectCase{
            "index into the previous group",
            "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng b\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 1 5 6\n",
            {"File format not recognized."}},
        RejectCase{
            "index 0 in a later group",
            "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng b\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 0 5 6\n",
            {"File format not recognized."}},
        RejectCase{"fewer colour lines than vertices",
                   kTwoTriangles + "cor 1 1 1\n",
                   {"File format not recognized."}},
        RejectCase{"fewer texture lines than vertices",
                   kTwoTriangles + "vt 1 1\n",
                   {"File format not recognized."}},
        RejectCase{"parse error leaves a face past the vertices read",
                   "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 x 0\n",
                   {"File format not recognized."}},
        RejectCase{"nan coordinate",
                   "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                   {"File format not recognized.", "Failed to load model."}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// OBJ files as other programs write them: relative face indices (-1 is the last vertex read so
// far, counted where the face line stands) and fewer "vt" lines than vertices.
TEST(ReaderObj, RelativeIndicesAndShortTextureLists) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    const char* name;
    std::string text;
    Tfaces faces;
    // Left empty when the case does not compare texture coordinates.
    Tuv uv;
  };
  // A negative index counts back from the vertices read at that point: after three vertices "-1 -2
  // -3" is 2 1 0, and once a fourth is read "-4 -2 -1" is 0 2 3. Texture lines go to vertices by
  // line order, not by the corner's texture index: in the last case corner "3/1" names texture 1,
  // yet vertex 3 gets (0, 0) because only two lines exist.
  const Case cases[] = {
      {"relative indices", tri + "f -3 -2 -1\n", {0, 1, 2}, {}},
      {"counted from the face line, not the file's end",
       tri + "f -1 -2 -3\nv 1 1 0\nf -4 -2 -1\n",
       {2, 1, 0, 0, 2, 3},
       {}},
      {"relative and absolute in one face, with texture and normal indices",
       tri + "vn 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/-3/-1 -2/-2/-1 3/3/1\n",
       {0, 1, 2},
       {{0, 0}, {1, 0}, {0, 1}}},
      {"fewer texture lines than vertices",
       tri + "v 1 1 0\nvt 0.5 0.25\nvt 1 1\nf 1/1 2/2 3/1 4/2\n",
       {0, 1, 2, 0, 2, 3},
       {{0.5f, 0.25f}, {1, 1}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    TextRead r = readText(c.text, ReadMode::Obj);
    ASSERT_TRUE(r.result.ok) << c.name << ": " << joined(messageTexts(r.result));
    EXPECT_TRUE(r.result.messages.empty()) << c.name;
    const TGeosphera& o = r.scene.objects.at(0);
    EXPECT_EQ(o.Faces, c.faces) << c.name;
    if (!c.uv.empty()) {
      EXPECT_EQ(o.UV, c.uv) << c.name;
    }
    EXPECT_TRUE(isConsistent(o)) << c.name << ": " << checkConsistency(o);
  }
}

// Every face index outside the vertices refuses the file with the same message, whatever its
// size: past the vertices, past 32 bits, or counting back before the first vertex.
TEST(Reader, EveryOutOfRangeIndexRefusesTheFile) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    ReadMode mode;
    std::string face;
  };
  // Several of these would turn into usable indices if they were cut to 32 bits: 4294967297 would
  // become 1 and 4294967296 would become 0, both accepted in this group, and the file would load
  // with wrong faces. -1 is refused in .met mode even though it is in range in OBJ mode, and -4
  // steps back past the first of three vertices.
  const Case cases[] = {
      {ReadMode::Met, "f 1 2 4"},
      {ReadMode::Met, "f 1 2 2147483647"},
      {ReadMode::Met, "f 1 2 2147483648"},
      {ReadMode::Met, "f 1 2 4294967296"},
      {ReadMode::Met, "f 1 2 4294967297"},
      {ReadMode::Met, "f 1 2 123456789012345678901234567890"},
      {ReadMode::Met, "f 1 2 -1"},
      {ReadMode::Obj, "f 1 2 3000000000"},
      {ReadMode::Obj, "f 1/4294967296 2/1 3/1 5000000000/1"},
      {ReadMode::Obj, "f -4 -2 -1"},
      {ReadMode::Obj, "f -1 -2 -2147483649"},
      {ReadMode::Obj, "f -1 -2 -99999999999999999999999"},
  };
  for (const Case& c : cases) {
    TextRead r = readText(tri + c.face + "\n", c.mode);
    EXPECT_FALSE(r.result.ok) << c.face;
    EXPECT_EQ(messageTexts(r.result), std::vector<std::string>{"File format not recognized."})
        << c.face;
  }
}

// "v 1 2" lacks its third number and ends the parse, so the complete vertex after it is not read
// either: the count is 4, not 5. The faces use only the four kept vertices, so the object still
// holds together.
TEST(Reader, ParseErrorKeepsWhatCameBefore) {
  TextRead r = readText(kTwoTriangles + "v 1 2\nv 5 5 5\n");
  ASSERT_TRUE(r.result.ok);
  EXPECT_EQ(messageTexts(r.result), std::vector<std::string>{"File format not recognized."});
  EXPECT_EQ(r.scene.objects[0].VertexCount, 4);
}

TEST(Reader, Utf16FileWithMarkIsRead) {
  // Pure ASCII, so each character becomes one 16-bit unit made of the character and a zero byte.
  // The loop below can therefore encode it without a converter.
  const std::string ascii = "g utf\r\n" + kTwoTriangles;
  for (bool bigEndian : {false, true}) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
      if (bigEndian)
        bytes += '\0', bytes += c;
      else
        bytes += c, bytes += '\0';
    }
    TempDir dir;
    const auto path = dir / "u16.met";
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the read opens it. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    Scene scene;
    const ReadResult result = readModelIntoScene(scene, path, 1, 1.0f);
    ASSERT_TRUE(result.ok) << bigEndian;
    EXPECT_EQ(scene.objects[0].Name, "utf");
    EXPECT_EQ(scene.objects[0].IndexCount, 6);
    EXPECT_EQ(scene.objects[0].FileName, path.string());
  }
}

// A file large enough to be mapped instead of copied reads exactly as its text does from memory,
// byte-order mark and a last line without its end included.
TEST(Reader, AMappedFileReadsAsItsText) {
  // A hex escape takes in every hex digit after it. The "g" ends it here; a text starting with a
  // letter from a to f would have to be a separate literal.
  std::string text = "\xEF\xBB\xBFg big\n";
  const int columns = 1000, rows = 700;
  // Indices go up to 700000, so the two face lines printed together take at most 46 characters.
  char line[96];
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      // The exclusive-or gives the grid a slight relief, so the normals compared at the end are
      // not all alike.
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.001, y * 0.001, (x ^ y) * 1e-6);
      text += line;
    }
  for (int y = 0; y + 1 < rows; ++y)
    for (int x = 0; x + 1 < columns; ++x) {
      // Corners of one grid cell, counted from 1: a and b on this row, c and d below them on the
      // next. The first cell has 1, 2, 1001 and 1002 and is cut into 1 2 1002 and 1 1002 1001.
      const int a = y * columns + x + 1, b = a + 1, c = a + columns, d = c + 1;
      std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
      text += line;
    }
  // Takes off the final line break, so the last face line has to be ended by the end of the data
  // alone.
  text.pop_back();
  // Below this size the file would not be mapped and the comparison would prove nothing about
  // mapping. Keep it true when changing the grid.
  ASSERT_GE(text.size(), TextFile::kMapFileBytes);
  TempDir dir;
  const auto path = dir / "big.met";
  std::ofstream(path, std::ios::binary) << text;
  Scene mapped, inMemory;
  ASSERT_TRUE(readModelIntoScene(mapped, path, 1, 1.0f).ok);
  ASSERT_TRUE(readModelTextIntoScene(inMemory, text, path.string(), 1, 1.0f).ok);
  const TGeosphera &a = mapped.objects.at(0), &b = inMemory.objects.at(0);
  EXPECT_EQ(a.Name, "big");
  EXPECT_EQ(a.VertexCount, columns * rows);
  // Two triangles for each of the 999 by 699 cells, three corners each: 4,189,806 indices.
  EXPECT_EQ(a.IndexCount, 6 * (columns - 1) * (rows - 1));
  EXPECT_TRUE(a.Vertices == b.Vertices);
  EXPECT_TRUE(a.Faces == b.Faces);
  EXPECT_TRUE(a.Normals == b.Normals);
}

TEST(Reader, MissingFileAndBadMode) {
  Scene scene;
  EXPECT_EQ(messageTexts(readModelIntoScene(scene, "/nonexistent/x.met", 1, 1.0f)),
            std::vector<std::string>{"Failed to load model."});
  // The mode is a plain number here, and a value that stands for no mode fails the read even
  // though the text itself is good.
  EXPECT_FALSE(readModelTextIntoScene(scene, kTwoTriangles, "x", 3, 1.0f).ok);
}

TEST(Reader, KeepNameSwitch) {
  Scene scene;
  // A new scene already holds one object, so it can be named before anything is read. Without
  // KeepName the group's name would replace this one.
  scene.objects[0].Name = "typed";
  scene.KeepName = true;
  ASSERT_TRUE(readModelTextIntoScene(scene, "g fromfile\n" + kTwoTriangles, "x", 1, 1.0f).ok);
  EXPECT_EQ(scene.objects[0].Name, "typed");
}

TEST(Reader, SingleRecordVariant) {
  TempDir dir;
  const auto path = dir / "handle.met";
  std::ofstream(path, std::ios::binary) << "g a\nv 9 9 9\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng b\nv 0 0 "
                                           "0\nv 2 0 0\nv 0 3 0\nv 1 1 0\nf 4 5 6\n";
  TGeosphera record;
  record.Name = "arcs1.met";
  record.Size = 1;
  int32_t width = 0;
  char sep = 0;
  const ReadResult result = readModelIntoRecord(path, 1.0f, record, width, sep);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(record.Name, "arcs1.met"); // the caller's name stays
  EXPECT_EQ(record.VertexCount, 4);    // the last non-empty group wins
  // The array has one entry more than there are vertices, so go by VertexCount and not by the
  // array's size.
  EXPECT_EQ(record.Vertices.size(), 5u);
  // Without colour lines this variant fills in an opaque mid grey, where a read into a scene
  // leaves zeros.
  EXPECT_EQ(record.Colors[0], (TRGBA{0.5f, 0.5f, 0.5f, 1.0f}));
  // "f 4 5 6" counts from the start of the file, so the three vertices of the skipped group are
  // still taken off.
  EXPECT_EQ(record.Faces, (Tfaces{0, 1, 2}));
  // The y of 3 in this group and the 9s of the first group do not count.
  EXPECT_FLOAT_EQ(record.MaxCoord, 2.0f); // x only
  EXPECT_EQ(width, 2);

  EXPECT_EQ(messageTexts(readModelIntoRecord(dir / "none.met", 1.0f, record, width, sep)),
            std::vector<std::string>{"Failed to load model rotate."});
}

TEST(Reader, ReadIntoNewObjectAppendsOrRollsBack) {
  TempDir dir;
  std::ofstream(dir / "add.met", std::ios::binary) << "g added\n" << kTwoTriangles;
  Scene scene;
  // This read fills the object the scene starts with, so the next one adds a second.
  ASSERT_TRUE(readModelTextIntoScene(scene, kTwoTriangles, "x", 1, 1.0f).ok);
  ASSERT_TRUE(readIntoNewObject(scene, dir / "add.met").ok);
  ASSERT_EQ(scene.objects.size(), 2u);
  EXPECT_EQ(scene.CurrentObject, 1);
  EXPECT_EQ(scene.objects[1].Name, "added");
  EXPECT_EQ(scene.objects[1].TextureId, 7);
  EXPECT_TRUE(isConsistent(scene.objects[1]));

  // After a failure the scene must have neither an extra object nor a current index that points at
  // one.
  EXPECT_FALSE(readIntoNewObject(scene, dir / "missing.met").ok);
  EXPECT_EQ(scene.objects.size(), 2u);
  EXPECT_EQ(scene.CurrentObject, 1);
}

// The shared model files: counts, face kinds, and clean handling of the odd ones.
struct ModelFileCase {
  const char* file;
  bool ok;
  // -1 leaves a count unchecked, for vertices and triangles alike. The numbers mean nothing when
  // ok is false.
  int vertices;
  int triangles;
  int faceKind;
};

class ReaderModelFiles : public ::testing::TestWithParam<ModelFileCase> {};

TEST_P(ReaderModelFiles, ObjMode) {
  const ModelFileCase& c = GetParam();
  Scene scene;
  const ReadResult result = readModelIntoScene(scene, testdata(c.file), 2, 1.0f);
  ASSERT_EQ(result.ok, c.ok) << c.file;
  // For a file that must be refused it is enough that some message was given; its wording is not
  // compared.
  if (!c.ok) {
    EXPECT_FALSE(result.messages.empty());
    return;
  }
  ASSERT_EQ(scene.objects.size(), 1u);
  const TGeosphera& o = scene.objects[0];
  if (c.vertices >= 0) {
    EXPECT_EQ(o.VertexCount, c.vertices) << c.file;
  }
  if (c.triangles >= 0) {
    EXPECT_EQ(o.IndexCount / 3, c.triangles) << c.file;
  }
  EXPECT_EQ(o.FaceKind, c.faceKind) << c.file;
  EXPECT_TRUE(isConsistent(o)) << c.file << ": " << checkConsistency(o);
}

// Triangle counts are taken after splitting, so a quad counts twice: 2928 quads give 5856
// triangles. The control mesh adds up faces that split into one, two and three triangles (4 + 320
// + 48 = 372), and because not all of them are quads it counts as a triangle mesh.
INSTANTIATE_TEST_SUITE_P(
    SharedModels, ReaderModelFiles,
    ::testing::Values(
        ModelFileCase{"models/spot.obj", true, 2930, 5856, kTriangleMesh},
        ModelFileCase{"models/spot_quadrangulated.obj", true, 2930, 2 * 2928, kQuadMesh},
        ModelFileCase{"models/spot_control_mesh.obj", true, 188, 4 + 160 * 2 + 16 * 3,
                      kTriangleMesh},
        ModelFileCase{"models/stanford-bunny.obj", true, 35947, 69451, kTriangleMesh},
        ModelFileCase{"models/fandisk.obj", true, 6475, 12946, kTriangleMesh},
        ModelFileCase{"models/teapot.obj", true, 3644, 6320, kTriangleMesh},
        ModelFileCase{"models/suzanne.obj", true, 507, 468 * 2 + 32, kTriangleMesh},
        ModelFileCase{"models/cow.obj", true, 2903, 5804, kTriangleMesh},
        ModelFileCase{"models/beast.obj", true, 32311, -1, kTriangleMesh},
        ModelFileCase{"models/features/cornell_box.obj", true, 76, 36, kQuadMesh},
        ModelFileCase{"models/features/invalid-relative-vertex-index.obj", false, 0, 0, 0},
        ModelFileCase{"models/features/issue46.obj", false, 0, 0, 0},
        ModelFileCase{"models/features/test-nan.obj", false, 0, 0, 0},
        ModelFileCase{"models/features/issue-140-zero-face-idx.obj", true, -1, -1, kTriangleMesh},
        ModelFileCase{"models/features/cube.obj", true, 8, 12, kQuadMesh},
        ModelFileCase{"models/features/leading-decimal-dot-issue-201.obj", true, -1, -1,
                      kTriangleMesh},
        ModelFileCase{"models/features/cube-vertex-w-component.obj", true, 8, 12, kQuadMesh},
        ModelFileCase{"models/features/issue-319-002.obj", true, -1, -1, kTriangleMesh},
        ModelFileCase{"models/features/issue-319-003.obj", true, -1, -1, kTriangleMesh},
        ModelFileCase{"models/features/line-prim.obj", true, -1, -1, kQuadMesh}),
    [](const auto& info) {
      // Only the bare file name is used, so two files of the same name in different folders would
      // clash.
      std::string n = std::filesystem::path(info.param.file).stem().string();
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Memory running out during a read fails the read with the reader's message and leaves the target
// exactly as it was; it must not end the program. Each file asks for far more memory than the
// child process reading it may take: the whole of a 100 GB (sparse) file, or the sixty megabytes
// of triangles of one face line that a ten-megabyte file can hold.
TEST(ReaderOutOfMemory, FailsAndLeavesTheTargetAsItWas) {
  // AddressSanitizer reserves a huge address range for itself and by default ends the program when
  // an allocation fails, so neither the cap nor the failure would behave as this test needs.
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  struct Case {
    const char* name;
    // An ASSERT that fails in here leaves only this function, not the test that called it. ASSERT
    // also needs a function that returns void.
    void (*make)(const std::filesystem::path&);
  };
  const Case cases[] = {
      {"100 GB sparse file",
       [](const std::filesystem::path& p) {
         const int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
         ASSERT_GE(fd, 0);
         // Sets the length without writing data, so the file takes up next to no disk space. The
         // cast comes before the shift because the result does not fit in an int.
         ASSERT_EQ(ftruncate(fd, off_t(100) << 30), 0);
         close(fd);
       }},
      {"one face line of five million corners",
       [](const std::filesystem::path& p) {
         std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
         // 1,666,666 repeats of six bytes make a file of about ten megabytes. Its 4,999,998
         // corners form a fan of 4,999,996 triangles, whose indices alone go well past the cap of
         // 32 megabytes set below.
         for (int i = 0; i < 5'000'000 / 3; ++i) text += " 1 2 3";
         std::ofstream(p, std::ios::binary) << text << "\n";
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "huge.met";
    c.make(path);
    // The cap holds in the child only, so it does not starve the tests that follow. Problems are
    // gathered as text because the returned string is what the parent compares.
    const std::string report = runInChild([&] {
      Scene scene;
      readModelTextIntoScene(scene, kTwoTriangles, "before", 1, 1.0f);
      scene.objects[0].Name = "kept";
      scene.DecimalSeparator = ','; // as a read of a file with decimal commas leaves it
      TGeosphera record;
      record.Name = "handle";
      // Starting values that a reader would overwrite if it stored its results before it was sure
      // of success.
      int32_t width = 4;
      char separator = ',';
      const std::string before = sceneState(scene);
      // The cap comes after the setup, so that the two-triangle scene and its description are
      // built without it and only the reads run short.
      if (!capMemoryGrowth(size_t(32) << 20)) return std::string("cannot cap memory");

      std::string problems;
      const ReadResult read = readModelIntoScene(scene, path, 1, 1.0f);
      if (read.ok || joined(messageTexts(read)) != "Failed to load model.")
        problems += "scene read: " + joined(messageTexts(read)) + "\n";
      const ReadResult added = readIntoNewObject(scene, path);
      if (added.ok || joined(messageTexts(added)) != "Failed to load model.")
        problems += "new object: " + joined(messageTexts(added)) + "\n";
      // Looked at after both scene reads, so an object left behind by the failed append shows in
      // the count.
      if (sceneState(scene) != before) problems += "scene now " + sceneState(scene) + "\n";
      const ReadResult single = readModelIntoRecord(path, 1.0f, record, width, separator);
      if (single.ok || joined(messageTexts(single)) != "Failed to load model rotate.")
        problems += "record read: " + joined(messageTexts(single)) + "\n";
      if (record.Name != "handle" || record.VertexCount != 0 || width != 4 || separator != ',')
        problems += "record changed\n";
      return problems.empty() ? std::string("failed cleanly") : problems;
    });
    EXPECT_EQ(report, "failed cleanly") << c.name;
  }
}

// Group lines with no data line between them: only groups with vertices become objects, each
// named by the last group line before its data and numbered from its own first vertex.
TEST(Reader, GroupLinesWithoutData) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // Its faces say 4 5 6, so it only works after the three vertices of the first text.
  const std::string tri2 = "v 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> objects; // names; empty when the read fails
  };
  // Data that stands before any group line takes its name from the first one that follows, so the
  // second case gives "a" and "b". In a run of group lines the last one wins. Texture lines alone
  // make no object, and group lines at the very end fail the whole read.
  const Case cases[] = {
      {"run of group lines before the data", "g a\ng b\n\ng c\n" + tri, {"c"}},
      {"the first group line names the data before it", tri + "g a\ng b\n" + tri2, {"a", "b"}},
      {"runs between groups", "g a\n" + tri + "g b\ng c\ng d\n" + tri2, {"a", "d"}},
      {"a group of texture lines only stays apart", "g a\nvt 0.5 0.5\ng b\n" + tri, {"b"}},
      {"trailing group lines", "g a\n" + tri + "g b\ng c\n", {}},
  };
  for (const Case& c : cases) {
    TextRead r = readText(c.text);
    ASSERT_EQ(r.result.ok, !c.objects.empty()) << c.name << ": " << joined(messageTexts(r.result));
    if (!r.result.ok) continue;
    std::vector<std::string> names;
    for (const TGeosphera& o : r.scene.objects) {
      names.push_back(o.Name);
      EXPECT_EQ(o.Faces, (Tfaces{0, 1, 2})) << c.name;
    }
    EXPECT_EQ(names, c.objects) << c.name;
  }
}

// A group line costs memory only once its group holds data: two million of them (4 MB) read
// under a budget of eight times the file size, with the objects a plain file gives.
TEST(Reader, RunsOfGroupLinesReadInLittleMemory) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> objects;
  };
  // The triangle at the start of the second text is named by the first bare "g" line after it,
  // hence the empty name.
  const Case cases[] = {
      {"group lines first", "", {"last"}},
      {"data, group lines, data", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {"", "last"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "groups.met";
    std::string text = c.head;
    for (int i = 0; i < 2'000'000; ++i) text += "g\n";
    // When the text begins with a triangle, vertices 1 to 3 are taken and the last group starts at
    // 4.
    const int first = c.objects.size() == 1 ? 1 : 4;
    text += "g last\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf " + std::to_string(first) + " " +
            std::to_string(first + 1) + " " + std::to_string(first + 2) + "\n";
    std::ofstream(path, std::ios::binary) << text;
    const std::string report = runInChild([&] {
      // At two bytes a line this allows about 16 bytes for each group line, too little for a
      // record with a name and lists of its own.
      if (!capMemoryGrowth(8 * text.size())) return std::string("cannot cap memory");
      Scene scene;
      const ReadResult result = readModelIntoScene(scene, path, 1, 1.0f);
      if (!result.ok) return "failed: " + joined(messageTexts(result));
      std::string got;
      // Gives one piece per object, such as "[last] 3v 012 ", where the digits are the first
      // triangle counted from 0.
      for (const TGeosphera& o : scene.objects)
        got += "[" + o.Name + "] " + std::to_string(o.VertexCount) + "v " +
               std::to_string(o.Faces.at(0)) + std::to_string(o.Faces.at(1)) +
               std::to_string(o.Faces.at(2)) + " ";
      return got;
    });
    std::string expected;
    for (const std::string& name : c.objects) expected += "[" + name + "] 3v 012 ";
    EXPECT_EQ(report, expected) << c.name;
  }
}

// A face line padded with spaces costs no more than its bytes: the reader sizes its arrays by the
// corners a line can really hold, not by its spaces. Each file reads, as a plain parse does, under
// a budget of twice its size.
TEST(Reader, FaceLinesPaddedWithSpacesReadInLittleMemory) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // Sixteen million spaces. If each were taken for a possible corner, the triangle array would
  // need about 200 megabytes against a budget of some 32.
  const std::string spaces(16 << 20, ' ');
  auto many = [](const std::string& line) {
    std::string out;
    for (int i = 0; i < 1'000'000; ++i) out += line;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    ReadMode mode;
    std::string expected; // messages, then the triangles read
  };
  // A run of spaces in a face line ends the parse there, with a message and the triangles so far.
  // That is why a million padded lines give 1: only the first is reached. The " 2" has no message
  // before its space, since one trailing space is allowed and the long run at the end is a line of
  // its own.
  const Case cases[] = {
      {"spaces after the last corner", tri + "f 1 2 3" + spaces + "\n", ReadMode::Met,
       "File format not recognized. 1"},
      {"spaces between corners", tri + "f 1" + spaces + "2 3\n" + tri + "f 4 5 6\n", ReadMode::Obj,
       "File format not recognized. 1"},
      {"a single space after the last corner, then a face", tri + "f 1 2 3 \nf 3 2 1\n" + spaces,
       ReadMode::Met, " 2"},
      {"a million face lines with a few spaces after them", tri + many("f 1 2 3        \n"),
       ReadMode::Met, "File format not recognized. 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "padded.met";
    std::ofstream(path, std::ios::binary) << c.text;
    const std::string report = runInChild([&] {
      if (!capMemoryGrowth(2 * c.text.size())) return std::string("cannot cap memory");
      Scene scene;
      const ReadResult result = readModelIntoScene(scene, path, static_cast<int32_t>(c.mode), 1);
      if (!result.ok) return "failed: " + joined(messageTexts(result));
      return joined(messageTexts(result)) + " " + std::to_string(scene.objects[0].IndexCount / 3);
    });
    EXPECT_EQ(report, c.expected) << c.name;
  }
}

// An outline read gives exactly what a full read gives for everything it keeps (including which
// files fail and with what messages) and leaves the editing and drawing arrays empty.
TEST(Reader, OutlineKeepsWhatAFullReadGivesAndNothingElse) {
  const std::string quads = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                            "f 1 2 3 4\nf 2 5 6 3\n";
  struct Case {
    const char* name;
    std::string text;
    // 1 reads as .met, 2 as OBJ.
    int32_t mode;
    float scale;
  };
  const Case cases[] = {
      {"groups with colours and textures",
       "g first\n" + kTwoTriangles + "cor 1 0 0\ncor 0 1 0\ncor 0 0 1\ncor 1 1 1\n" +
           "g second\nv 0 0 1\nv 3 0 1\nv 0 3 1\nvt 0 0\nvt 1 0\nvt 0 1\nf 1 2 3\n",
       1, 1.0f},
      {"quads", quads, 2, 1.0f},
      {"quads read as .met", quads, 1, 1.0f},
      {"relative indices, scaled", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", 2, 3.0f},
      {"decimal comma", "v 0,5 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, 1.0f},
      {"fan of a pentagon", "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\nf 1 2 3 4 5\n", 2, 1.0f},
      {"index past the end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", 1, 1.0f},
      {"fewer colour lines", kTwoTriangles + "cor 1 1 1\n", 1, 1.0f},
      {"parse error", kTwoTriangles + "v 0 x 0\nv 1 1 1\n", 1, 1.0f},
      {"last group empty", "g a\n" + kTwoTriangles + "g trailing\n", 1, 1.0f},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "model.txt";
    // Opening the file for writing empties it, so the same path serves each case in turn.
    std::ofstream(path, std::ios::binary) << c.text;
    Scene full, outline;
    const ReadResult a = readModelIntoScene(full, path, c.mode, c.scale);
    const ReadResult b = readModelIntoScene(outline, path, c.mode, c.scale, ReadDetail::Outline);
    EXPECT_EQ(a.ok, b.ok);
    EXPECT_EQ(messageTexts(a), messageTexts(b));
    // Compares the scene-wide part only. The object parts differ by design, because they contain
    // the row count of the corner table, which an outline leaves at 0.
    EXPECT_EQ(sceneState(full).substr(0, sceneState(full).find(" | ")),
              sceneState(outline).substr(0, sceneState(outline).find(" | ")));
    ASSERT_EQ(full.objects.size(), outline.objects.size());
    for (size_t i = 0; i < full.objects.size(); ++i) {
      TGeosphera& f = full.objects[i];
      TGeosphera& o = outline.objects[i];
      EXPECT_EQ(f.Name, o.Name);
      EXPECT_EQ(f.FileName, o.FileName);
      EXPECT_EQ(f.VertexCount, o.VertexCount);
      EXPECT_EQ(f.IndexCount, o.IndexCount);
      EXPECT_EQ(f.FaceKind, o.FaceKind);
      EXPECT_EQ(f.Vertices, o.Vertices);
      EXPECT_EQ(f.Faces, o.Faces);
      // Exact comparison, also for the floating-point values: both kinds of read have to reach
      // them by the same arithmetic, scaling included.
      EXPECT_EQ(f.Center, o.Center);
      EXPECT_EQ(f.MaxCoord, o.MaxCoord);
      EXPECT_EQ(f.Size, o.Size);
      if (!a.ok) continue; // the scene's own first object, untouched by both
      EXPECT_EQ(f.Valence, o.Valence);
      // The outline object has no corner table, so its width is worked out from what it does keep
      // and must match the table a full read built.
      EXPECT_EQ(f.VertexCorners.width(), cornerWidth(o));
      EXPECT_TRUE(o.Normals.empty() && o.RestVertices.empty() && o.Colors.empty() && o.UV.empty() &&
                  o.Quads.empty() && o.VertexState.empty());
      EXPECT_EQ(o.VertexCorners.rowCount(), 0);
    }
  }
}
