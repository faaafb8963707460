// Whole-object operations: adding from a file, placement, the scale and rotate tools, recolouring,
// deletion, detach and mirror, and the blank paint texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "io/image_bmp.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"
#include "topology/scene_objects.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A tetrahedron around the origin, corners (+-1, +-1, +-1) with an even number of minus signs,
// faces wound outwards.
const std::string kTetraVertices = "v 1 1 1\nv 1 -1 -1\nv -1 1 -1\nv -1 -1 1\n";
// Face lines count vertices from 1, while Faces counts from 0. For f 1 2 3 the cross product of
// the two edges from the first corner is (4, 4, -4), which points away from the origin like the
// face's middle, (1, 1, -1) / 3.
const std::string kTetraFaces = "f 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 4 3\n";

// The same five times as large, laid out like the base-mesh files of the program folder: the
// object colour lines, one group line, per-vertex colours.
const std::string kBaseMeshText = "cr 122\ncg 122\ncb 122\nca 178\ng geosphere\n"
                                  "v 5 5 5\nv 5 -5 -5\nv -5 5 -5\nv -5 -5 5\n"
                                  "cor 1 0 0\ncor 0 1 0\ncor 0 0 1\ncor 1 1 1\n" +
                                  kTetraFaces;

// Binary mode writes the bytes as given, so the cases with CR or CR LF line ends and the UTF-16
// text reach the reader without newline translation. An existing file of the same name is
// replaced.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // when the caller opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// ASCII text as UTF-16 little-endian with its byte-order mark.
std::string utf16le(const std::string& text) {
  std::string out = "\xFF\xFE";
  // Built from a list of two chars, because the zero high byte would end a C string and be lost.
  // The letter g, 0x67, becomes the bytes 67 00.
  for (char c : text) out += std::string{c, '\0'};
  return out;
}

// Reads text through the ordinary reader and returns a copy of its first object. A failed read is
// reported with the text, and at(0) throws if the reader gave no object at all.
TGeosphera readRecord(const std::string& text) {
  TextRead r = readText(text);
  EXPECT_TRUE(r.result.ok) << text;
  return r.scene.objects.at(0);
}

// Sets ObjectCount from the vector, since a scene keeps its count apart from the vector's own size
// and the operations are expected to hold the two equal.
Scene sceneOf(std::vector<TGeosphera> objects) {
  Scene scene;
  scene.objects = std::move(objects);
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  return scene;
}

TGLCoord add(const TGLCoord& a, const TGLCoord& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
// The product is formed in double and rounded to float once, so expected values add little error
// of their own to the tolerances used by the tests.
TGLCoord scaled(const TGLCoord& a, double f) {
  return {static_cast<float>(a.x * f), static_cast<float>(a.y * f), static_cast<float>(a.z * f)};
}

// Right-handed turn of v about the unit axis k (Rodrigues' formula).
TGLCoord turned(const TGLCoord& v, const TGLCoord& k, double degrees) {
  const double t = degrees * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
  // The part of v along the axis, which the turn leaves as it is; the last term of the result puts
  // it back. It requires k to have length 1.
  const double kv = dotDouble(k, v);
  // The cross product k x v, which gives the direction of a positive turn. About the y axis, (1,
  // 0, 0) has the cross product (0, 0, -1), so a turn of 90 degrees takes +x to -z.
  const double cross[3] = {double(k.y) * v.z - double(k.z) * v.y,
                           double(k.z) * v.x - double(k.x) * v.z,
                           double(k.x) * v.y - double(k.y) * v.x};
  return {static_cast<float>(v.x * c + cross[0] * s + k.x * kv * (1 - c)),
          static_cast<float>(v.y * c + cross[1] * s + k.y * kv * (1 - c)),
          static_cast<float>(v.z * c + cross[2] * s + k.z * kv * (1 - c))};
}

void expectNear(const TGLCoord& actual, const TGLCoord& expected, float tolerance,
                const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Everything an object operation may change, as one comparable text.
std::string sceneState(const Scene& scene) {
  // Two scenes are taken as equal when their texts are equal, which makes a failed comparison
  // print both states. Colours are not in the text; a test that needs them compares them on its
  // own.
  std::string s = "objects " + std::to_string(scene.objects.size()) + ", current " +
                  std::to_string(scene.CurrentObject) + ", count " +
                  std::to_string(scene.ObjectCount) + ", width " +
                  std::to_string(scene.CornerWidth) + ", keep name " +
                  std::to_string(scene.KeepName);
  for (const TGeosphera& o : scene.objects) {
    s += " | " + o.Name + " " + std::to_string(o.VertexCount) + "v " +
         std::to_string(o.IndexCount) + "i";
    // to_string prints six decimals, so a coordinate counts as changed only if the difference
    // shows at that precision.
    for (const TGLCoord& v : o.Vertices)
      s += " " + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
    for (uint32_t f : o.Faces) s += " f" + std::to_string(f);
    for (uint8_t state : o.VertexState) s += " s" + std::to_string(state);
    s += " rows " + std::to_string(o.VertexCorners.rowCount());
  }
  return s;
}

// Runs `command` on a copy of `before` with its first, second, third ... allocation failing until
// a run gets through. Every failed run must return normally with `failure` as its only message and
// leave the scene as it was.
template <typename Command>
void failEachAllocation(const Scene& before, const Message& failure, Command command) {
  int failures = 0;
  // The upper bound only ends a run in which the operation never gets through; the normal way out
  // is the break below, once n is larger than the number of allocations the command makes.
  for (long n = 1; n < 100000; ++n) {
    // Copied before the failure is armed, so that the copy's own allocations are not counted and
    // the nth failure falls inside the command.
    Scene copy = before;
    // Declared outside the inner block because it is examined after the block ends. The assertions
    // and sceneState allocate memory themselves and must run with the failing allocation out of
    // scope.
    decltype(command(copy)) result;
    bool fired = false;
    {
      FailingAllocation failing(n);
      result = command(copy);
      fired = failing.fired();
    }
    // No failure was triggered, so this run was an undisturbed one and has to succeed. Without
    // this check a command that fails for some other reason could end the loop unnoticed.
    if (!fired) {
      EXPECT_TRUE(result.ok) << "the run without a failing allocation";
      break;
    }
    ++failures;
    if (result.ok) continue; // the failure hit only a scratch the operation could do without
    // ASSERT leaves this function at the first wrong run, so the allocation number in the output
    // is the earliest one that breaks the promise.
    ASSERT_EQ(result.messages, std::vector<Message>{failure}) << "allocation " << n;
    ASSERT_EQ(sceneState(copy), sceneState(before)) << "allocation " << n;
  }
  // Guards against a test that proves nothing: if the failures did not reach the command's
  // allocations, the first run would get through and the checks above would never be made.
  EXPECT_GT(failures, 3);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Composed files

TEST(SceneObjects, IsComposedCountsTheReadersGroupLines) {
  struct Case {
    const char* name;
    std::string bytes;
    bool composed;
  };
  // A group line is a g in the first column followed by a space or the line's end. In the fifth
  // case only "g a" qualifies; a tab, a capital, a leading space or a longer word does not count,
  // so the total stays at one.
  const Case cases[] = {
      {"no group line", kTetraVertices + kTetraFaces, false},
      {"one group line with colour lines", kBaseMeshText, false},
      {"two group lines", "g a\n" + kTetraVertices + "g b\n" + kTetraFaces, true},
      {"two bare group lines", "g\nv 0 0 0\ng\n", true},
      {"lines that only start with g", "g a\ngx b\nG c\n g d\ng\te\ngroup f\n", false},
      {"CR line ends", "g a\rv 0 0 0\rg b\r", true},
      {"CR LF line ends", "g a\r\nv 0 0 0\r\ng b\r\n", true},
      {"UTF-16 text", utf16le("g a\nv 0 0 0\ng b\n"), true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeFile(dir / "model.met", c.bytes);
    EXPECT_EQ(isComposed(dir / "model.met"), c.composed) << c.name;
  }
  // A file that cannot be opened is reported as not composed. Adding an object therefore goes on
  // to the load, which gives the message for the missing file.
  EXPECT_FALSE(isComposed(dir / "missing.met"));
}

// ---------------------------------------------------------------------------------------------
// Adding an object from a file

TEST(SceneObjects, AddObjectScalesNamesAndPreparesTheNewObject) {
  struct Case {
    const char* name;
    float size;
    double factor;
    std::string expectedName;
  };
  // A size of zero or below means no scaling, hence the factor 1.0 in the last two cases. An empty
  // name is replaced by the file's name, extension included.
  const Case cases[] = {
      {"Object2", 0.2f, 0.2, "Object2"},
      {"", 0.2f, 0.2, "basegeosphere.met"},
      {"Big", 0.0f, 1.0, "Big"},
      {"Negative", -3.0f, 1.0, "Negative"},
  };
  TempDir dir;
  const auto file = dir / "basegeosphere.met";
  writeFile(file, kBaseMeshText);
  // The same text read without scaling serves as the yardstick for vertices, colours and faces.
  const TGeosphera source = readRecord(kBaseMeshText);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedName);
    Scene scene = sceneOf({readRecord(kTetraVertices + kTetraFaces)});
    // Both lists start filled so that the clearing is visible: they hold vertex indices of the
    // object that was current, which would mean nothing for the new one.
    scene.TouchedList = {1, 2};
    scene.FootprintList = {3};

    const AddObjectResult result = addObjectFromFile(scene, file, c.size, c.name);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.messages.empty());
    ASSERT_EQ(scene.objects.size(), 2u);
    EXPECT_EQ(result.object, 1);
    EXPECT_EQ(scene.CurrentObject, 1);
    EXPECT_EQ(scene.ObjectCount, 2);
    EXPECT_TRUE(scene.TouchedList.empty());
    EXPECT_TRUE(scene.FootprintList.empty());
    EXPECT_FALSE(scene.KeepName);

    const TGeosphera& o = scene.objects[1];
    EXPECT_EQ(o.Name, c.expectedName);
    ASSERT_EQ(o.VertexCount, 4);
    for (size_t i = 0; i < 4; ++i) {
      // The size goes into the vertices themselves: with 0.2 the corner (5, 5, 5) becomes (1, 1,
      // 1).
      expectNear(o.Vertices[i], scaled(source.Vertices[i], c.factor), 1e-6f, "vertex");
      EXPECT_EQ(o.Colors[i], source.Colors[i]);
      EXPECT_NEAR(std::sqrt(dotDouble(o.Normals[i], o.Normals[i])), 1.0, 1e-5);
    }
    EXPECT_EQ(o.Faces, source.Faces);
    EXPECT_TRUE(isConsistent(o)) << checkConsistency(o);
    EXPECT_EQ(o.FaceKind, kTriangleMesh);
    EXPECT_EQ(o.TextureId, 7);
    EXPECT_EQ(o.ObjectColor, (TObjectColor{122, 122, 122, 178}));
    EXPECT_EQ(o.EditMode, 0);
    EXPECT_EQ(o.Visible, 1);
    EXPECT_EQ(o.Level, 0);
    for (int k = 0; k < 3; ++k) {
      // Scale stays 1 because the size is already in the vertices; keeping it here too would apply
      // it twice.
      EXPECT_EQ(o.Scale[k], 1.0f);
      EXPECT_EQ(o.Offset[k], 0.0f);
      EXPECT_EQ(o.Rotation[k], 0.0f);
    }
    // As after every read: MaxCoord and Size are the largest scaled coordinate.
    EXPECT_FLOAT_EQ(o.MaxCoord, static_cast<float>(5 * c.factor));
    EXPECT_FLOAT_EQ(o.Size, o.MaxCoord);
    // The main object is untouched.
    EXPECT_EQ(scene.objects[0].Vertices, readRecord(kTetraVertices + kTetraFaces).Vertices);
  }
}

TEST(SceneObjects, AddObjectRefusalsAndReadFailuresLeaveTheSceneAsItWas) {
  struct Case {
    const char* name;
    std::string bytes; // empty: no file at all
    std::vector<Message> messages;
  };
  // The cases stop at different stages. Two group lines are refused before loading, a missing file
  // or one without vertices fails to load, and a face naming vertex 9 of 4 is reported as an
  // unknown format, as Information and not as an Error.
  const Case cases[] = {
      {"composed",
       "g a\n" + kTetraVertices + "g b\n" + kTetraFaces,
       {{MessageKind::Error, "Object is composed and can not be loaded"}}},
      {"missing file", "", {{MessageKind::Error, "Failed to load model."}}},
      {"no vertices", "g a\nf 1 2 3\n", {{MessageKind::Error, "Failed to load model."}}},
      {"face outside the group",
       kTetraVertices + "f 1 2 9\n",
       {{MessageKind::Information, "File format not recognized."}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file name, so the missing file is really absent and not one left
    // behind by an earlier case.
    const auto file = dir / (std::string(c.name) + ".met");
    if (!c.bytes.empty()) writeFile(file, c.bytes);
    Scene scene = sceneOf({readRecord(kTetraVertices + kTetraFaces),
                           readRecord("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")});
    // With the second of two objects current, both a reset to 0 and a step on to a new object
    // would change the compared text.
    scene.CurrentObject = 1;
    const std::string before = sceneState(scene);

    const AddObjectResult result = addObjectFromFile(scene, file, 0.2f, "Object3");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(sceneState(scene), before);
  }
}

TEST(SceneObjects, AddObjectRunningOutOfMemoryLeavesTheSceneAsItWas) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  TempDir dir;
  const auto file = dir / "basegeosphere.met";
  writeFile(file, kBaseMeshText);
  const std::string name; // built outside: only the operation's own allocations may fail
  const Scene before = sceneOf({readRecord(kTetraVertices + kTetraFaces)});
  // Running out of memory gives the same message here as an unreadable file, unlike detach and
  // rotate, which name the lack of memory.
  failEachAllocation(before, {MessageKind::Error, "Failed to load model."},
                     [&](Scene& scene) { return addObjectFromFile(scene, file, 0.2f, name); });
}

// ---------------------------------------------------------------------------------------------
// Placement

TEST(SceneObjects, PlacementFollowsThePointerAndTheSecondPressMovesTheVertices) {
  TGeosphera o = readRecord(kTetraVertices + kTetraFaces);
  const Tvertices start = o.Vertices;
  o.EditMode = 0;

  // Front view: depth (x) stays 0, the pointer gives height and width.
  placementFollow(o, 0, {7, 2, 3});
  EXPECT_EQ(o.Offset[0], 0.0f);
  EXPECT_EQ(o.Offset[1], 2.0f);
  EXPECT_EQ(o.Offset[2], 3.0f);
  // Center takes the whole pointer position, including the depth 7 that Offset ignores in this
  // view.
  EXPECT_EQ(o.Center, (TGLCoord{7, 2, 3}));

  // Side view: x and y follow, z stays where the front view left it.
  o.Center = {9, 9, 9};
  placementFollow(o, 1, {4, 5, 6});
  EXPECT_EQ(o.Offset[0], 4.0f);
  EXPECT_EQ(o.Offset[1], 5.0f);
  EXPECT_EQ(o.Offset[2], 3.0f);
  // The side view recomputes Center from the vertices, which replaces the 9s set above. For the
  // unmoved tetrahedron that is the origin.
  EXPECT_EQ(o.Center, centroid(o)); // the vertices have not moved yet
  EXPECT_EQ(o.Vertices, start);

  // Finishing adds the collected offset (4, 5, 3) to the vertices, so (1, 1, 1) ends at (5, 6, 4).
  placementFinish(o);
  for (size_t i = 0; i < start.size(); ++i)
    EXPECT_EQ(o.Vertices[i], add(start[i], {4, 5, 3})) << "vertex " << i;
  // The offset must return to zero once it is in the vertices, or the object would be displaced by
  // it a second time.
  for (float offset : o.Offset) EXPECT_EQ(offset, 0.0f);
  expectNear(o.Center, {4, 5, 3}, 1e-6f, "centre");
  EXPECT_EQ(o.EditMode, 2);
}

// ---------------------------------------------------------------------------------------------
// Scale and rotate tools

TEST(SceneObjects, ScaleStepScalesAboutTheCentre) {
  struct Case {
    int direction;
    double factor;
  };
  // A positive direction shrinks and a negative one enlarges. With factor 0.9 and centre (1, 2,
  // 3), the vertex (1, 1, 1) has the arm (0, -1, -2) and moves to (1, 1.1, 1.2).
  for (const Case c : {Case{+1, 0.9}, Case{-1, 1.1}, Case{0, 1.0}}) {
    SCOPED_TRACE(c.direction);
    TGeosphera o = readRecord(kTetraVertices + kTetraFaces);
    o.Center = {1, 2, 3}; // not the centroid: the step must use Center
    const TGeosphera before = o;

    scaleStep(o, c.direction);
    for (size_t i = 0; i < o.Vertices.size(); ++i) {
      const TGLCoord expected =
          add(o.Center, scaled(subtract(before.Vertices[i], o.Center), c.factor));
      expectNear(o.Vertices[i], expected, 1e-5f, "vertex " + std::to_string(i));
    }
    for (float s : o.Scale) EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(o.Center, before.Center);

    // A second step starts again from Scale 1: the factors multiply.
    scaleStep(o, c.direction);
    // Two steps of 0.9 give 0.81, not 0.8, so the same vertex ends at (1, 1.19, 1.38).
    const TGLCoord expected =
        add(o.Center, scaled(subtract(before.Vertices[0], o.Center), c.factor * c.factor));
    expectNear(o.Vertices[0], expected, 1e-5f, "second step");
  }
}

TEST(SceneObjects, HandleRingsByVertexIndex) {
  // The limits are tested on both sides. Ring 0 ends at 4607, ring 1 runs from 4610 to 9215 and
  // ring 2 starts at 9217; 4608, 4609 and 9216 lie between rings and give -1, as does the index -1
  // for no vertex.
  const std::pair<int32_t, int> cases[] = {{-1, -1},   {0, 0},     {4607, 0}, {4608, -1},
                                           {4609, -1}, {4610, 1},  {9215, 1}, {9216, -1},
                                           {9217, 2},  {13823, 2}, {50000, 2}};
  for (auto [vertex, ring] : cases) EXPECT_EQ(handleRing(vertex), ring) << vertex;
}

TEST(SceneObjects, RotateStepTurnsByTheMotionOfOneEvent) {
  struct Case {
    const char* name;
    int ring, dx, dy;
    TGLCoord axis;
    double degrees;
  };
  // One pixel is a fifth of a degree, so 3 pixels give 0.6. Ring 0 reads only dx and turns about
  // y, rings 1 and 2 read only dy and turn about x and z; the sign is reversed for rings 0 and 2.
  const Case cases[] = {
      {"ring A, 10 px to the left", 0, 10, 0, {0, 1, 0}, -2.0},
      {"ring A, 3 px: a fraction of a degree", 0, 3, 0, {0, 1, 0}, -0.6},
      {"ring A ignores vertical motion", 0, 0, 25, {0, 1, 0}, 0.0},
      {"ring B, 10 px up", 1, 0, 10, {1, 0, 0}, 2.0},
      {"ring C, 10 px up", 2, 0, 10, {0, 0, 1}, -2.0},
      {"ring C, 15 px down", 2, 0, -15, {0, 0, 1}, 3.0},
      {"no ring", -1, 10, 10, {0, 1, 0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGeosphera o = readRecord(kTetraVertices + kTetraFaces);
    // Away from the centroid, so that a turn about the vertices' middle or about the origin would
    // give other positions.
    o.Center = {0.5f, -1, 2};
    const TGeosphera before = o;

    EXPECT_EQ(rotateStep(o, c.ring, c.dx, c.dy), std::nullopt);
    for (size_t i = 0; i < o.Vertices.size(); ++i) {
      const std::string what = "vertex " + std::to_string(i);
      const TGLCoord arm = subtract(before.Vertices[i], o.Center);
      expectNear(o.Vertices[i], add(o.Center, turned(arm, c.axis, c.degrees)), 1e-5f, what);
      // Recomputed normals: those of the turned solid.
      expectNear(o.Normals[i], turned(before.Normals[i], c.axis, c.degrees), 1e-3f, what);
    }
    // As with Scale, the turn is worked into the vertices and the angles return to zero, so the
    // next event starts afresh.
    for (float r : o.Rotation) EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(o.Center, before.Center);
  }
}

TEST(SceneObjects, RotateStepWithoutMemoryForTheNormalsKeepsTheOldOnes) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  TGeosphera o = readRecord(kTetraVertices + kTetraFaces);
  const TGeosphera before = o;
  std::optional<Message> message;
  {
    FailingAllocation failing(1);
    // 450 pixels at a fifth of a degree are 90 degrees, negative for ring 0. The vertex (1, 1, 1)
    // should end at (-1, 1, 1).
    message = rotateStep(o, 0, 450, 0); // a quarter turn
    ASSERT_TRUE(failing.fired());
  }
  EXPECT_EQ(message, (Message{MessageKind::Error, "Not enough memory to complete the operation."}));
  // The turn is not rolled back: the vertices move although the normals could not be recomputed,
  // so after this error the normals belong to the position before the turn.
  EXPECT_EQ(o.Normals, before.Normals);
  expectNear(o.Vertices[0], turned(before.Vertices[0], {0, 1, 0}, -90), 1e-5f, "turned anyway");
}

// ---------------------------------------------------------------------------------------------
// Colour and deletion

TEST(SceneObjects, RecolourSetsEveryVertexColourButNotTheObjectColour) {
  TGeosphera o = readRecord(kBaseMeshText);
  recolourObject(o, 255, 51, 0);
  ASSERT_EQ(o.Colors.size(), 4u);
  // Channels are given as 0 to 255 and stored as fractions of 255, so 51 becomes 0.2. Alpha is set
  // to 1.
  for (const TRGBA& c : o.Colors) EXPECT_EQ(c, (TRGBA{1.0f, 51 / 255.0f, 0.0f, 1.0f}));
  EXPECT_EQ(o.ObjectColor, TObjectColor{});
}

TEST(SceneObjects, DeleteRefusesTheMainObjectAndRenumbersTheRest) {
  auto fourObjects = [] {
    std::vector<TGeosphera> objects(4, readRecord("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    for (int i = 0; i < 4; ++i) objects[i].Name = "Object" + std::to_string(i + 1);
    Scene scene = sceneOf(std::move(objects));
    // The last object is current, so after one deletion the index 3 would lie past the end of the
    // list.
    scene.CurrentObject = 3;
    return scene;
  };
  auto names = [](const Scene& scene) {
    std::vector<std::string> out;
    for (const TGeosphera& o : scene.objects) out.push_back(o.Name);
    return out;
  };

  Scene scene = fourObjects();
  const std::string before = sceneState(scene);
  DeleteResult refused = deleteObject(scene, 0, false);
  EXPECT_FALSE(refused.deleted);
  EXPECT_EQ(refused.messages,
            (std::vector<Message>{{MessageKind::Information, "Cannot delete the main element."}}));
  EXPECT_EQ(sceneState(scene), before);

  // Object3 leaves and Object4 moves down from index 3 to 2. Any index held from before the call
  // may now mean another object, and CurrentObject goes back to 0.
  DeleteResult deleted = deleteObject(scene, 2, false);
  EXPECT_TRUE(deleted.deleted);
  EXPECT_TRUE(deleted.messages.empty());
  EXPECT_EQ(names(scene), (std::vector<std::string>{"Object1", "Object2", "Object4"}));
  EXPECT_EQ(scene.ObjectCount, 3);
  EXPECT_EQ(scene.CurrentObject, 0);

  // The sketch conversion's silent form refuses nothing, but the scene keeps one object.
  Scene silent = fourObjects();
  EXPECT_TRUE(deleteObject(silent, 0, true).deleted);
  EXPECT_EQ(names(silent), (std::vector<std::string>{"Object2", "Object3", "Object4"}));
  Scene single = sceneOf({readRecord(kTetraVertices + kTetraFaces)});
  // The last object stays even in the silent form, and the refusal shows only in the deleted flag
  // because no message is given.
  const DeleteResult last = deleteObject(single, 0, true);
  EXPECT_FALSE(last.deleted);
  EXPECT_TRUE(last.messages.empty());
  EXPECT_EQ(single.objects.size(), 1u);
  EXPECT_FALSE(deleteObject(single, 5, false).deleted);
}

// ---------------------------------------------------------------------------------------------
// Detach and mirror

namespace {

// Five vertices, three triangles: (0 1 2) (0 2 3) (2 4 3); vertices 0, 2, 3 and 4 selected, so
// only the last two triangles are whole. Rest positions, colours and UVs differ from the
// positions so that a copy from the wrong array shows.
Scene detachFixture() {
  TGeosphera o = readRecord("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 0\n"
                            "vt 0 0\nvt 0.1 0\nvt 0.2 0\nvt 0.3 0\nvt 0.4 0\n"
                            "f 1 2 3\nf 1 3 4\nf 3 5 4\n");
  for (size_t i = 0; i < 5; ++i) {
    o.RestVertices[i] = add(o.Vertices[i], {0, 0, 5});
    o.Colors[i] = {0.1f * i, 0.2f, 0.3f, 0.5f};
  }
  // Vertex 1 is the only free one, which rules out the first triangle although its other two
  // corners are selected.
  o.VertexState = {kVertexFrozen, kVertexFree, kVertexFrozen, kVertexFrozen, kVertexFrozen};
  o.Name = "Source";
  o.Center = {1, 0.5f, 0};
  o.Offset[1] = 0.25f;
  o.Scale[2] = 2;
  o.ObjectColor = {10, 20, 30, 40};
  o.MaxCoord = 2;
  // EditMode and Visible differ here from what a detached object must have, so copying them from
  // the source would show. Center, Offset, Scale and the colour are unusual values for the same
  // reason.
  o.EditMode = 1;
  o.Visible = 0;
  TGeosphera other = readRecord(kTetraVertices + kTetraFaces);
  // The other object has a selection too, which lets the test see that detaching clears it in the
  // whole scene and not just in the source.
  other.VertexState.assign(4, kVertexFrozen);
  return sceneOf({other, o});
}

} // namespace

TEST(SceneObjects, DetachCopiesOnlyWholeSelectedTriangles) {
  Scene scene = detachFixture();
  // A copy, not a reference: adding the new object can move the vector's elements, and the call
  // clears the source's selection.
  const TGeosphera source = scene.objects[1];

  const DetachResult result = detachObject(scene, 1, false);
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(result.messages.empty());
  ASSERT_EQ(scene.objects.size(), 3u);
  EXPECT_EQ(result.object, 2);
  EXPECT_EQ(scene.CurrentObject, 2);
  EXPECT_EQ(scene.ObjectCount, 3);

  const TGeosphera& d = scene.objects[2];
  // The number in the name is the index of the source object, not a running count of detached
  // pieces.
  EXPECT_EQ(d.Name, "Detach 1");
  ASSERT_EQ(d.VertexCount, 4);
  const size_t from[] = {0, 2, 3, 4}; // new index -> source index
  for (size_t k = 0; k < 4; ++k) {
    const TGLCoord& p = source.Vertices[from[k]];
    // The copy is enlarged by a thousandth about the origin, so (2, 2, 0) becomes (2.002, 2.002,
    // 0). The rest positions below are taken over without this factor.
    expectNear(d.Vertices[k], scaled(p, 1.001), 1e-6f, "vertex " + std::to_string(k));
    EXPECT_EQ(d.RestVertices[k], source.RestVertices[from[k]]) << k;
    EXPECT_EQ(d.Colors[k], (TRGBA{1, 1, 1, 1})) << k;
    EXPECT_EQ(d.UV[k], source.UV[from[k]]) << k;
  }
  // Source indices 0, 2, 3, 4 become 0, 1, 2, 3, so the triangle (0 2 3) turns into (0 1 2) and (2
  // 4 3) into (1 3 2), with the corner order kept.
  EXPECT_EQ(d.Faces, (Tfaces{0, 1, 2, 1, 3, 2}));
  EXPECT_TRUE(isConsistent(d)) << checkConsistency(d);
  EXPECT_NEAR(d.Normals[0].z, 1.0f, 1e-5f); // the triangles face +z
  EXPECT_EQ(d.FaceKind, kTriangleMesh);
  EXPECT_EQ(d.EditMode, 2);
  EXPECT_EQ(d.Visible, 1);
  EXPECT_EQ(d.Center, centroid(d)); // it turns about its own middle, not the source's
  EXPECT_NE(d.Center, source.Center);
  EXPECT_EQ(d.Offset[1], 0.25f);
  EXPECT_EQ(d.Scale[2], 2.0f);
  EXPECT_EQ(d.ObjectColor, source.ObjectColor);
  EXPECT_EQ(d.MaxCoord, 2.0f);

  // The selection is cleared everywhere; the source keeps everything else.
  for (const TGeosphera& o : scene.objects)
    for (uint8_t state : o.VertexState) EXPECT_EQ(state, kVertexFree) << o.Name;
  TGeosphera sourceAfter = scene.objects[1];
  // Clearing the selection is the one allowed change, so it is put back in this copy before the
  // two states are compared.
  sourceAfter.VertexState = source.VertexState;
  EXPECT_EQ(sceneState(sceneOf({sourceAfter})), sceneState(sceneOf({source})));
  EXPECT_EQ(sourceAfter.Colors, source.Colors);
}

TEST(SceneObjects, MirrorReflectsTheWholeObjectAndKeepsItsFacesOutward) {
  std::vector<TGeosphera> objects = {
      readRecord("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
      readRecord("v 1 2 3\n" + kTetraVertices + "f 2 3 4\n" + "f 2 5 3\nf 2 4 5\nf 3 5 4\n")};
  TGeosphera& source = objects[1];
  // Colours vary by vertex because a mirror keeps them, whereas a plain detach paints the new
  // object white.
  for (size_t i = 0; i < source.Colors.size(); ++i) source.Colors[i] = {0.5f, 0.1f * i, 0, 1};
  source.RestVertices[0] = {4, 5, 6};
  Scene scene = sceneOf(std::move(objects)); // no vertex selected: Mirror takes them all
  const TGeosphera before = scene.objects[1];

  const DetachResult result = mirrorObject(scene, 1);
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(scene.objects.size(), 3u);
  const TGeosphera& m = scene.objects[2];
  EXPECT_EQ(m.Name, "Mirror 1");
  ASSERT_EQ(m.VertexCount, 5);
  EXPECT_FLOAT_EQ(m.Vertices[0].x, 1.001f);
  EXPECT_FLOAT_EQ(m.Vertices[0].y, 2.002f);
  // The reflection negates z and the same factor of 1.001 applies: 3 becomes -3.003. Vertex 0
  // belongs to no triangle and is still copied. Its rest position is negated in z but not
  // enlarged.
  EXPECT_FLOAT_EQ(m.Vertices[0].z, -3.003f);
  EXPECT_EQ(m.RestVertices[0], (TGLCoord{4, 5, -6}));
  EXPECT_EQ(m.Colors, before.Colors);
  EXPECT_EQ(m.UV, before.UV);
  // Corners reversed: third, second, first.
  ASSERT_EQ(m.IndexCount, before.IndexCount);
  // Negating one coordinate turns each triangle's winding over, so the corners are reversed to
  // keep the front outside: (1 2 3) becomes (3 2 1).
  for (int t = 0; t < before.IndexCount / 3; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.Faces[3 * t + k], before.Faces[3 * t + 2 - k]);
  EXPECT_TRUE(isConsistent(m)) << checkConsistency(m);

  // The tetrahedron (vertices 1 to 4) faces outwards in the source and in the reflection.
  const TGLCoord sourceMiddle{0, 0, 0};
  // The origin is the middle of both solids, since the reflection plane z = 0 passes through it. A
  // normal that points outwards has a positive product with the arm from there to its vertex.
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_GT(dotDouble(before.Normals[i], subtract(before.Vertices[i], sourceMiddle)), 0) << i;
    EXPECT_GT(dotDouble(m.Normals[i], subtract(m.Vertices[i], sourceMiddle)), 0) << i;
  }
  for (const TGeosphera& o : scene.objects)
    for (uint8_t state : o.VertexState) EXPECT_EQ(state, kVertexFree);
}

TEST(SceneObjects, DetachWithoutSelectionMakesAnEmptyObject) {
  Scene scene = sceneOf({readRecord(kTetraVertices + kTetraFaces)});
  // An empty selection is no error: the result is a consistent object without vertices, which is
  // added and becomes current.
  const DetachResult result = detachObject(scene, 0, false);
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(scene.objects.size(), 2u);
  const TGeosphera& d = scene.objects[1];
  EXPECT_EQ(d.Name, "Detach 0");
  EXPECT_EQ(d.VertexCount, 0);
  EXPECT_EQ(d.IndexCount, 0);
  EXPECT_TRUE(isConsistent(d)) << checkConsistency(d);
  EXPECT_EQ(scene.CurrentObject, 1);

  // Two objects exist by now, so index 2 is just past the end; the call is refused and adds
  // nothing.
  EXPECT_FALSE(detachObject(scene, 2, false).ok);
  EXPECT_EQ(scene.objects.size(), 2u);
}

TEST(SceneObjects, DetachRunningOutOfMemoryLeavesTheSceneAsItWas) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  // Both forms go through the same call and must undo their partial work alike. The fixture has
  // selected vertices in both objects, so a selection cleared too early would show in the compared
  // state.
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    failEachAllocation(detachFixture(),
                       {MessageKind::Error, "Not enough memory to complete the operation."},
                       [&](Scene& scene) { return detachObject(scene, 1, mirror); });
  }
}

// ---------------------------------------------------------------------------------------------
// Blank paint texture

TEST(SceneObjects, BlankTextureIsA512SquareWhite24BitBitmap) {
  TempDir dir;
  EXPECT_EQ(blankTextureName(12), "circ12.bmp");
  std::string error;
  ASSERT_TRUE(writeBlankTexture(dir.path(), 3, &error)) << error;

  const std::string bytes = slurp(dir / "circ3.bmp");
  // 54 bytes are the 14-byte file header and the 40-byte info header. A row takes 512 * 3 = 1536
  // bytes, a multiple of four, so the format adds no padding.
  ASSERT_EQ(bytes.size(), 54u + 512u * 512u * 3u);
  // The field is two bytes, low byte first. The casts to uint8_t keep a byte above 127 from being
  // widened as a negative number.
  EXPECT_EQ(uint8_t(bytes[28]) | uint8_t(bytes[29]) << 8, 24); // bits per pixel
  Picture picture;
  ASSERT_TRUE(decodeBmp(bytes, picture, error)) << error;
  EXPECT_EQ(picture.width, 512);
  EXPECT_EQ(picture.height, 512);
  // White means 255 in every stored channel, so the count of 255s must equal the number of values.
  EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), 255),
            static_cast<ptrdiff_t>(picture.pixels.size()));

  // The folder is not created on demand. The error text has to contain the path, and a caller that
  // does not want the text may pass a null pointer, as the last check does.
  EXPECT_FALSE(writeBlankTexture(dir / "no such folder", 4, &error));
  EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
  EXPECT_FALSE(writeBlankTexture(dir / "no such folder", 4, nullptr));
}
