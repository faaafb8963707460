#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

#include "io/session_folder.h"
#include "io/snapshot.h"
#include "io/synlz.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A scene whose current object is a square of 4 vertices and 2 triangles.
Scene squareScene() {
  // The faces split the square along the diagonal from vertex 0 to vertex 2; face indices in the
  // text count from 1, in the record from 0.
  TextRead r = readText("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n"
                        "cor 1 0 0\ncor 0 1 0\ncor 0 0 1\ncor 1 1 1\n");
  EXPECT_TRUE(r.result.ok);
  return std::move(r.scene);
}

// A "stroke": moves vertex 2 up by one unit.
void stroke(Scene& scene) {
  // Moves the position alone; normals and other arrays stay as they were.
  scene.current().Vertices[2].z += 1.0f;
}

// Lists the slots for which both files of the pair exist; half a pair does not count. Scanning
// stops at 39, well above the highest slot the callers use, which is 17 at a limit of 15.
std::vector<int> existingSnapshots(const UndoStore& store, int object) {
  std::vector<int> out;
  for (int k = 0; k < 40; ++k)
    if (std::filesystem::exists(store.geometryFile(object, k)) &&
        std::filesystem::exists(store.attributeFile(object, k)))
      out.push_back(k);
  return out;
}

// Both ends are included: range(3, 17) gives 15 numbers, and first > last gives an empty list.
std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int k = first; k <= last; ++k) out.push_back(k);
  return out;
}

} // namespace

// Pins the names and the raw layout, on which the offsets used in DamagedPairsAreRefused depend. A
// one-digit slot is padded with an underscore, a two-digit one is not.
TEST(Snapshot, FileNamesAndRawSizes) {
  TempDir dir;
  UndoStore store(dir.path());
  EXPECT_EQ(store.geometryFile(0, 3).filename(), "0temp_3.dat");
  EXPECT_EQ(store.attributeFile(12, 17).filename(), "12temp17.dat");
  Scene scene = squareScene();
  // A false result means that the snapshot was written; the optional-like value carries an error
  // otherwise.
  ASSERT_FALSE(store.writeSnapshot(scene.current(), 0, 3, false));
  // Two 4-byte counts, then 4 positions and 4 normals of 12 bytes each: 8 + 48 + 48 = 104.
  EXPECT_EQ(std::filesystem::file_size(store.geometryFile(0, 3)), 8u + 96u);
  // 4 UVs of 8 bytes, 6 face indices of 4, 4 vertex states of 1 and 4 colours of 16, in that
  // order: 124 bytes.
  EXPECT_EQ(std::filesystem::file_size(store.attributeFile(0, 3)), 32u + 24u + 4u + 64u);
}

TEST(Snapshot, WriteReadRestoresTheSixArrays) {
  TempDir dir;
  UndoStore store(dir.path());
  for (bool compressed : {false, true}) {
    Scene scene = squareScene();
    TGeosphera& r = scene.current();
    r.UV[1] = {0.25f, 0.75f};
    r.VertexState[3] = kVertexFrozen;
    const TGeosphera saved = r;
    ASSERT_FALSE(store.writeSnapshot(r, 0, 5, compressed));
    // Change everything the snapshot holds, including the counts.
    r.Vertices.assign(3, TGLCoord{9, 9, 9});
    // One triangle and three vertices, while the normals and UVs still have four entries: the read
    // has to resize the arrays from the counts in the file, not from the record.
    r.Faces = {0, 1, 2};
    r.VertexCount = 3;
    r.IndexCount = 3;
    ASSERT_EQ(store.readSnapshot(r, 0, 5, compressed), SnapshotRead::Restored) << compressed;
    EXPECT_EQ(r.Vertices, saved.Vertices);
    EXPECT_EQ(r.Normals, saved.Normals);
    EXPECT_EQ(r.UV, saved.UV);
    EXPECT_EQ(r.Faces, saved.Faces);
    EXPECT_EQ(r.VertexState, saved.VertexState);
    EXPECT_EQ(r.Colors, saved.Colors);
    // The corner table is not among the stored arrays and readSnapshot() is given no corner width,
    // so the table is rebuilt here before the record is checked as a whole.
    buildCornerTable(r, scene.CornerWidth);
    EXPECT_TRUE(isConsistent(r)) << checkConsistency(r);
  }
}

TEST(Snapshot, CompressedFilesAreFramedSynLZ) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = squareScene();
  ASSERT_FALSE(store.writeSnapshot(scene.current(), 0, 3, true));
  std::ifstream in(store.geometryFile(0, 3), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Decoding must give exactly the raw content, so compression adds a frame around the same layout
  // and nothing else.
  const SynlzDecoded decoded = synlzDecompressFramed(bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.bytes, geometryContent(scene.current()));
}

// With a limit of 15 the slots 3 to 17 fill up after 15 snapshots. The 16th slides the files down
// by one, which drops the oldest, and takes slot 17; the counter stays at 18.
TEST(Snapshot, RingKeepsTheNewest) {
  TempDir dir;
  UndoStore store(dir.path());
  store.setLimit(15);
  EXPECT_EQ(store.MaxUndo, 18);
  EXPECT_FALSE(store.compressed());
  Scene scene = squareScene();
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(store.takeSnapshot(scene));
    stroke(scene);
  }
  EXPECT_EQ(scene.UndoCounter, 18);
  EXPECT_EQ(existingSnapshots(store, 0), range(3, 17));
  // Snapshot 17 holds the state before the 16th stroke: z of vertex 2 was 15 then.
  TGeosphera probe = scene.current();
  ASSERT_EQ(store.readSnapshot(probe, 0, 17, false), SnapshotRead::Restored);
  EXPECT_EQ(probe.Vertices[2].z, 15.0f);
  ASSERT_EQ(store.readSnapshot(probe, 0, 3, false), SnapshotRead::Restored);
  EXPECT_EQ(probe.Vertices[2].z, 1.0f); // the first snapshot was dropped
}

TEST(Snapshot, CompressionFollowsTheLimit) {
  struct Case {
    int maxUndo;
    bool compressed;
  };
  // The switch lies between 16, still raw, and 17, the first compressed limit.
  for (Case c :
       {Case{15, false}, Case{16, false}, Case{17, true}, Case{100, true}, Case{0, false}}) {
    TempDir dir;
    UndoStore store(dir.path());
    store.setLimit(c.maxUndo);
    EXPECT_EQ(store.compressed(), c.compressed) << c.maxUndo;
  }
}

// A limit of 0 makes MaxUndo 3, so the ring is full from the start. Each snapshot then lands in
// slot 2, below the first slot undo reads, and the counter never leaves 3.
TEST(Snapshot, MaxUndoZeroNeverRestores) {
  TempDir dir;
  UndoStore store(dir.path());
  store.setLimit(0);
  Scene scene = squareScene();
  for (int i = 0; i < 3; ++i) {
    store.takeSnapshot(scene);
    stroke(scene);
  }
  EXPECT_EQ(scene.UndoCounter, 3);
  EXPECT_EQ(existingSnapshots(store, 0), std::vector<int>{2});
  const auto before = scene.current().Vertices;
  EXPECT_FALSE(store.undo(scene).has_value());
  EXPECT_EQ(scene.current().Vertices, before);
}

// Two snapshots fill slots 3 and 4 and bring the counter to 5. Each undo steps the counter back
// first and reads the slot it then names: slot 4 gives z = 1, slot 3 gives z = 0. At 3 there is
// nothing left, for painting as well.
TEST(Snapshot, UndoStepsBack) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = squareScene();
  EXPECT_FALSE(store.undo(scene).has_value()); // nothing taken yet: nothing changes
  EXPECT_EQ(scene.UndoCounter, 3);

  store.takeSnapshot(scene);
  stroke(scene);
  store.takeSnapshot(scene);
  stroke(scene);
  EXPECT_EQ(scene.current().Vertices[2].z, 2.0f);
  EXPECT_EQ(store.undo(scene), SnapshotRead::Restored);
  EXPECT_EQ(scene.current().Vertices[2].z, 1.0f);
  EXPECT_EQ(store.undo(scene), SnapshotRead::Restored);
  EXPECT_EQ(scene.current().Vertices[2].z, 0.0f);
  EXPECT_EQ(scene.UndoCounter, 3);
  EXPECT_TRUE(isConsistent(scene.current()));
  EXPECT_FALSE(store.undo(scene, /*painting=*/true).has_value());
}

// Byte images of the mesh as a snapshot holds it.
std::vector<uint8_t> image(const TGeosphera& r) {
  // Geometry followed by attributes: the six stored arrays and the counts. Derived tables and the
  // scene's counter are not covered, so the tests check those separately.
  std::vector<uint8_t> out = geometryContent(r), attributes = attributeContent(r);
  out.insert(out.end(), attributes.begin(), attributes.end());
  return out;
}

TEST(Redo, UndoAndRedoSequencesRestoreByteIdenticalMeshes) {
  for (int maxUndo : {15, 40}) { // raw and compressed files
    SCOPED_TRACE(maxUndo);
    TempDir dir;
    UndoStore store(dir.path());
    store.setLimit(maxUndo);
    Scene scene = squareScene();
    // states[i] is the mesh after i edits; states[0] is the untouched square.
    std::vector<std::vector<uint8_t>> states{image(scene.current())};
    for (int i = 0; i < 4; ++i) {
      store.takeSnapshot(scene);
      stroke(scene);
      scene.current().Colors[1].g = 0.1f * float(i); // colours come back too
      states.push_back(image(scene.current()));
    }
    EXPECT_FALSE(store.redo(scene).has_value()); // nothing undone yet
    // Back two, forward one, back three, forward four: each step lands on the state it names.
    int at = 4;
    // From state 4 the steps visit 3, 2, 3, 2, 1, 0, 1, 2, 3 and 4, so redo is tried both after a
    // single undo and after a run of them.
    for (int step : {-1, -1, +1, -1, -1, -1, +1, +1, +1, +1}) {
      const auto r = step < 0 ? store.undo(scene) : store.redo(scene);
      ASSERT_EQ(r, SnapshotRead::Restored) << "at " << at << " step " << step;
      at += step;
      EXPECT_EQ(image(scene.current()), states[static_cast<size_t>(at)]) << at;
      // Redo must move the counter as well as the mesh: state 0 belongs to counter 3, state 4 to
      // counter 7.
      EXPECT_EQ(scene.UndoCounter, 3 + at);
      EXPECT_TRUE(isConsistent(scene.current()));
    }
    EXPECT_FALSE(store.redo(scene).has_value()); // at the newest state
    // The redo that found nothing must leave the undo side usable.
    EXPECT_EQ(store.undo(scene), SnapshotRead::Restored);
    EXPECT_EQ(image(scene.current()), states[3]);
  }
}

// Redo is valid only while the scene is just as the last undo left it. Each case breaks that in
// another way, after which redo must change nothing and the redo files must be gone.
TEST(Redo, ANewEditOrAnyChangeSinceTheUndoEndsTheList) {
  struct Case {
    const char* name;
    std::function<void(UndoStore&, Scene&)> change;
  };
  // The first vertex is read with red 1, so writing 0 there is a real change of the mesh.
  const Case cases[] = {
      {"a new snapshot", [](UndoStore& s, Scene& sc) { s.takeSnapshot(sc); }},
      {"a change without a snapshot", [](UndoStore&, Scene& sc) { sc.current().Colors[0].r = 0; }},
      {"another object", [](UndoStore&, Scene& sc) { sc.CurrentObject = 1; }},
      {"a new scene", [](UndoStore& s, Scene&) { s.sceneReplaced(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    UndoStore store(dir.path());
    Scene scene = squareScene();
    // A second object, so that the case which switches to index 1 has a valid current object.
    scene.objects.push_back(scene.objects[0]);
    store.takeSnapshot(scene);
    stroke(scene);
    store.takeSnapshot(scene);
    stroke(scene);
    ASSERT_EQ(store.undo(scene), SnapshotRead::Restored);
    EXPECT_EQ(store.redoCount(), 1u);
    // The third argument selects the redo file; the undone state is kept as redo entry 0.
    EXPECT_TRUE(std::filesystem::exists(store.geometryFile(0, 0, true)));
    c.change(store, scene);
    // Taken after the change, because the change itself may move the counter or alter the mesh;
    // what is tested is that redo adds nothing to it.
    const auto before = image(scene.current());
    const int32_t counter = scene.UndoCounter;
    EXPECT_FALSE(store.redo(scene).has_value());
    EXPECT_EQ(image(scene.current()), before);
    EXPECT_EQ(scene.UndoCounter, counter);
    EXPECT_EQ(store.redoCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(store.geometryFile(0, 0, true)));
  }
}

TEST(Redo, TheRingStillBehavesAfterRedo) {
  TempDir dir;
  UndoStore store(dir.path());
  store.setLimit(2); // room for two snapshots: 3 and 4
  Scene scene = squareScene();
  for (int i = 0; i < 3; ++i) {
    store.takeSnapshot(scene);
    stroke(scene);
  }
  EXPECT_EQ(scene.UndoCounter, 5); // full: holds z = 1 and z = 2
  // Goes to z = 2 and counter 4; the redo returns to z = 3 and counter 5. Slot 4 must still hold z
  // = 2 afterwards, or the slide below would carry a wrong state into slot 3.
  ASSERT_EQ(store.undo(scene), SnapshotRead::Restored);
  ASSERT_EQ(store.redo(scene), SnapshotRead::Restored);
  EXPECT_EQ(scene.current().Vertices[2].z, 3.0f);
  EXPECT_EQ(scene.UndoCounter, 5);
  store.takeSnapshot(scene); // slides the ring: 3 holds z = 2, 4 holds z = 3
  stroke(scene);
  EXPECT_EQ(existingSnapshots(store, 0), range(3, 4));
  ASSERT_EQ(store.undo(scene), SnapshotRead::Restored);
  EXPECT_EQ(scene.current().Vertices[2].z, 3.0f);
  ASSERT_EQ(store.undo(scene), SnapshotRead::Restored);
  EXPECT_EQ(scene.current().Vertices[2].z, 2.0f);
  EXPECT_FALSE(store.undo(scene).has_value());
}

// Found by fuzzing: a pair with as many corners as the record but other faces left the record's
// quad list describing the old faces.
TEST(Snapshot, OtherFacesOfTheSameCountRebuildTheQuadList) {
  Scene scene = squareScene();
  TGeosphera other = scene.current();
  // The same six corners with the square split along the other diagonal, 1 to 3. An equal count
  // alone must not be taken as a sign that the faces are unchanged.
  other.Faces = {0, 1, 3, 1, 2, 3};
  for (bool compressed : {false, true}) {
    TGeosphera record = scene.current();
    buildCornerTable(record, scene.CornerWidth);
    ASSERT_TRUE(isConsistent(record));
    // Only the stored arrays of other go into the bytes, so its own derived lists, now out of
    // date, do not matter.
    std::vector<uint8_t> geometry = geometryContent(other), attributes = attributeContent(other);
    if (compressed) {
      geometry = synlzCompressFramed(geometry);
      attributes = synlzCompressFramed(attributes);
    }
    ASSERT_EQ(restoreSnapshotBytes(record, geometry, attributes, compressed, scene.CornerWidth),
              SnapshotRead::Restored);
    EXPECT_EQ(record.Faces, other.Faces);
    EXPECT_EQ(checkConsistency(record), "");
  }
}

TEST(Snapshot, UndoAfterSwitchingObject) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = squareScene();
  scene.objects.push_back(scene.objects[0]);
  store.takeSnapshot(scene); // object 0, snapshot 3
  scene.CurrentObject = 1;
  stroke(scene);
  const auto before = scene.current().Vertices;
  // No file for object 1: the mesh stays, the counter steps back all the same.
  EXPECT_EQ(store.undo(scene), SnapshotRead::Missing);
  EXPECT_EQ(scene.current().Vertices, before);
  EXPECT_EQ(scene.UndoCounter, 3);
}

TEST(Snapshot, DamagedPairsAreRefused) {
  // Each damage edits the contents of the pair (before compression, when compressed).
  struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>& geometry, std::vector<uint8_t>& attributes, bool& drop);
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Damage. The cuts
  // fall inside the arrays: 50 of 124 attribute bytes end among the face indices, 40 of 104
  // geometry bytes among the positions.
  const Damage damages[] = {
      {"attribute file missing", [](auto&, auto&, bool& drop) { drop = true; }},
      {"attribute file truncated", [](auto&, auto& a, bool&) { a.resize(50); }},
      {"geometry file truncated", [](auto& g, auto&, bool&) { g.resize(40); }},
      {"face index out of range",
       [](auto&, auto& a, bool&) {
         // Offset 32 is the first face index, just behind the 4 UVs of 8 bytes; 1000 is far beyond
         // the 4 vertices.
         const uint32_t bad = 1000;
         std::memcpy(a.data() + 32, &bad, 4);
       }},
      {"negative vertex count",
       [](auto& g, auto&, bool&) {
         // Offset 4 is the second of the two counts at the head of the geometry.
         const int32_t bad = -4;
         std::memcpy(g.data() + 4, &bad, 4);
       }},
  };
  for (const Damage& d : damages) {
    for (bool compressed : {false, true}) {
      TempDir dir;
      UndoStore store(dir.path());
      store.setLimit(compressed ? 30 : 15);
      Scene scene = squareScene();
      std::vector<uint8_t> geometry = geometryContent(scene.current());
      std::vector<uint8_t> attributes = attributeContent(scene.current());
      bool drop = false;
      d.apply(geometry, attributes, drop);
      // Compresses after the damage, so the frame itself decodes and the content checks have to
      // find the fault. The temporary stream closes at the end of its statement, so the file is
      // complete before undo reads it.
      auto store_ = [&](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        const std::vector<uint8_t> stored = compressed ? synlzCompressFramed(bytes) : bytes;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(stored.data()), std::streamsize(stored.size()));
      };
      store_(store.geometryFile(0, 3), geometry);
      if (!drop) store_(store.attributeFile(0, 3), attributes);
      // The pair was written by hand into slot 3, so the counter is set to what takeSnapshot()
      // would have left.
      scene.UndoCounter = 4;
      stroke(scene);
      const TGeosphera before = scene.current();
      EXPECT_EQ(store.undo(scene), SnapshotRead::Refused) << d.what << " compressed " << compressed;
      EXPECT_EQ(scene.current().Vertices, before.Vertices) << d.what;
      EXPECT_EQ(scene.current().Faces, before.Faces) << d.what;
      // A refused pair still uses up its step, as a missing one does, while the mesh stays as it
      // was.
      EXPECT_EQ(scene.UndoCounter, 3) << d.what;
    }
  }
}

// The limit sets the form for writing, but the files on disk may date from before it was changed.
// Undo therefore has to recognise the form of the pair it finds.
TEST(Snapshot, PairOfTheOtherFormIsRecognised) {
  for (bool writtenCompressed : {false, true}) {
    TempDir dir;
    UndoStore store(dir.path());
    store.setLimit(writtenCompressed ? 30 : 15);
    Scene scene = squareScene();
    store.takeSnapshot(scene);
    stroke(scene);
    store.setLimit(writtenCompressed ? 15 : 30); // the limit crosses the threshold
    EXPECT_EQ(store.undo(scene), SnapshotRead::Restored) << writtenCompressed;
    EXPECT_EQ(scene.current().Vertices[2].z, 0.0f);
  }
}

TEST(Snapshot, UndoOfAChangedVertexCountKeepsTheRecordWhole) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = squareScene();
  store.takeSnapshot(scene);
  TextRead bigger =
      readText("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 0\nf 1 2 3\nf 1 3 4\nf 3 5 4\n");
  // Swaps in a record of 5 vertices and 9 corners. The counter belongs to the scene and stays at
  // 4, so undo brings the 4-vertex square back into the larger record and must shrink every array.
  scene.objects[0] = bigger.scene.objects[0];
  ASSERT_EQ(store.undo(scene), SnapshotRead::Restored);
  EXPECT_EQ(scene.current().VertexCount, 4);
  EXPECT_TRUE(isConsistent(scene.current())) << checkConsistency(scene.current());
}

TEST(Snapshot, StrokeOwesItsSnapshotUntilRelease) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = squareScene();
  // Room in the ring: the press starts the stroke's record, the release puts it in the ring.
  store.strokePressed(scene, 1);
  EXPECT_EQ(store.PendingStrokeVertex, -1);
  EXPECT_EQ(scene.UndoCounter, 3);
  store.strokeReleased(scene);
  EXPECT_EQ(scene.UndoCounter, 4);

  // Full ring and a hit index past the vertices: a whole snapshot owed until the release.
  store.setLimit(1); // MaxUndo 4: the ring is full at counter 4
  store.strokePressed(scene, 99);
  EXPECT_EQ(store.PendingStrokeVertex, 99);
  store.settle(scene);
  EXPECT_EQ(existingSnapshots(store, 0), std::vector<int>{3});
  stroke(scene);
  store.strokeReleased(scene);
  EXPECT_EQ(store.PendingStrokeVertex, -1);
  TGeosphera probe = scene.current();
  ASSERT_EQ(store.readSnapshot(probe, 0, 3, false), SnapshotRead::Restored);
  EXPECT_EQ(probe.Vertices[2].z, 1.0f); // written at the release, after the stroke moved it
}

// A snapshot that cannot be written cuts the history: the error is told once per run of
// failures, every snapshot file goes, the counter restarts, and Undo answers Unavailable (without
// touching the mesh) instead of restoring an older state as if it were the last step.
TEST(Snapshot, FailedWriteCutsTheHistoryAndIsToldOnce) {
  // The three cases reach the failing write by different routes: a free slot, a full ring that has
  // to slide, and compressed files.
  struct Case {
    const char* name;
    int maxUndo; // the spin value
    int taken;   // snapshots before the disk fills
  };
  for (const Case c :
       {Case{"room in the ring", 15, 2}, Case{"full ring", 2, 4}, Case{"compressed", 20, 3}}) {
    TempDir dir;
    UndoStore store(dir.path());
    store.setLimit(c.maxUndo);
    Scene scene = squareScene();
    scene.objects.push_back(scene.objects[0]);
    for (int i = 0; i < c.taken; ++i) {
      ASSERT_TRUE(store.takeSnapshot(scene)) << c.name;
      stroke(scene);
    }
    scene.CurrentObject = 1; // the other object's snapshots go too
    ASSERT_TRUE(store.takeSnapshot(scene)) << c.name;
    scene.CurrentObject = 0;
    EXPECT_FALSE(store.takeSnapshotError()) << c.name;

    bool written = true;
    {
      // Lives only for this block, so the disk has room again before the checks that follow.
      FullDisk full;
      written = store.takeSnapshot(scene);
    }
    EXPECT_FALSE(written) << c.name;
    const std::optional<std::string> error = store.takeSnapshotError();
    ASSERT_TRUE(error) << c.name;
    // The slots that fail are 6, 4 and 7 in the three cases; all have one digit, hence the
    // underscore in the expected name.
    EXPECT_NE(error->find("Cannot write file \"" + dir.path().string() + "/0temp_"),
              std::string::npos)
        << *error;
    EXPECT_NE(error->find(std::strerror(EFBIG)), std::string::npos) << *error;
    EXPECT_FALSE(store.takeSnapshotError()) << c.name; // told once
    EXPECT_EQ(scene.UndoCounter, 3) << c.name;
    // The folder must be empty, including the files of object 1: all objects share one counter, so
    // none of the old slots would match it after the restart.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << c.name;

    // A second failure of the same run is not told again; undo restores nothing.
    {
      FullDisk full;
      EXPECT_FALSE(store.takeSnapshot(scene)) << c.name;
    }
    EXPECT_FALSE(store.takeSnapshotError()) << c.name;
    const auto before = scene.current().Vertices;
    EXPECT_EQ(store.undo(scene), SnapshotRead::Unavailable) << c.name;
    // Asked twice, because the answer must last until a snapshot succeeds and not fade into an
    // ordinary empty history.
    EXPECT_EQ(store.undo(scene), SnapshotRead::Unavailable) << c.name;
    EXPECT_EQ(scene.current().Vertices, before) << c.name;
    EXPECT_EQ(scene.UndoCounter, 3) << c.name;

    // Space again: snapshots work as from the start, and a later failure is a new run.
    ASSERT_TRUE(store.takeSnapshot(scene)) << c.name;
    EXPECT_FALSE(store.takeSnapshotError()) << c.name;
    stroke(scene);
    EXPECT_EQ(store.undo(scene), SnapshotRead::Restored) << c.name;
    // The snapshot was taken with the mesh still equal to before, so undoing the stroke leads back
    // to it.
    EXPECT_EQ(scene.current().Vertices, before) << c.name;
    EXPECT_FALSE(store.undo(scene).has_value()) << c.name; // an ordinary empty history
    {
      FullDisk full;
      EXPECT_FALSE(store.takeSnapshot(scene)) << c.name;
    }
    EXPECT_TRUE(store.takeSnapshotError()) << c.name;
  }
}

// A stroke's record is written after its release, in the background: a write that fails is told
// by the next command of the history (here the next press), once for a run of failures.
TEST(Snapshot, FailedStrokeSnapshotIsToldOnce) {
  TempDir dir;
  UndoStore store(dir.path());
  Scene scene = squareScene();
  const int32_t moved = 2;
  auto recordedStroke = [&] {
    store.strokePressed(scene, 1);
    store.strokeWillChange(scene.current(), {&moved, 1});
    stroke(scene);
    store.strokeReleased(scene);
  };
  recordedStroke();
  store.settle(scene);
  ASSERT_EQ(scene.UndoCounter, 4);
  {
    FullDisk full;
    recordedStroke();
    EXPECT_FALSE(store.takeSnapshotError()); // not known yet at the release
    store.strokePressed(scene, 1);
    EXPECT_TRUE(store.takeSnapshotError());
    store.strokeWillChange(scene.current(), {&moved, 1});
    stroke(scene);
    store.strokeReleased(scene);
    store.settle(scene); // written (and failed) while the disk is still full
    EXPECT_FALSE(store.takeSnapshotError());
  }
  const auto before = scene.current().Vertices;
  EXPECT_EQ(store.undo(scene), SnapshotRead::Unavailable);
  EXPECT_EQ(scene.current().Vertices, before);
  EXPECT_FALSE(std::filesystem::exists(store.geometryFile(0, 3)));
}

// Two folders alive at once must differ, and each is open to its owner alone. The path is copied
// out of the block so that it can be checked after both objects are destroyed.
TEST(SessionFolder, PrivateAndRemoved) {
  std::filesystem::path where;
  {
    auto a = SessionFolder::create();
    auto b = SessionFolder::create();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    struct stat st {};
    ASSERT_EQ(stat(a->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    where = a->path();
    // With a file inside, removing the folder has to include its contents; a plain removal of an
    // empty directory would fail.
    std::ofstream(where / "0temp_3.dat") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

namespace {

// Four objects, each a square whose vertex 0 carries the object's original index in x, with
// snapshots 3 .. 6 taken of objects 1, 2, 3 and 2 again.
struct SharedCounterScene {
  Scene scene;
  std::vector<int> owner = {1, 2, 3, 2}; // owner[k - 3]: the object snapshot k was taken of
  explicit SharedCounterScene(UndoStore& store) {
    const Scene square = squareScene();
    scene.objects.assign(4, square.objects[0]);
    scene.ObjectCount = 4;
    for (int i = 0; i < 4; ++i) scene.objects[static_cast<size_t>(i)].Vertices[0].x = float(i);
    for (int owned : owner) {
      scene.CurrentObject = owned;
      EXPECT_TRUE(store.takeSnapshot(scene));
    }
  }
};

} // namespace

// Deleting an object moves the later ones down: their snapshots must move with them, and the
// deleted object's must not be read into whichever object takes its index.
TEST(Snapshot, SnapshotsFollowTheirObjectsWhenOneIsDeleted) {
  for (int deleted : {1, 2, 3}) {
    SCOPED_TRACE("deleted object " + std::to_string(deleted));
    TempDir dir;
    UndoStore store(dir.path());
    SharedCounterScene s(store);
    store.objectDeleted(deleted);
    for (int now = 0; now < 3; ++now) {
      const int was = now < deleted ? now : now + 1;
      std::vector<int> expected;
      for (int k = 3; k <= 6; ++k)
        if (s.owner[static_cast<size_t>(k - 3)] == was) expected.push_back(k);
      EXPECT_EQ(existingSnapshots(store, now), expected) << "object now " << now;
      for (int k : expected) {
        TGeosphera back = s.scene.objects[0];
        back.Vertices[0].x = -1;
        ASSERT_EQ(store.readSnapshot(back, now, k, store.compressed()), SnapshotRead::Restored);
        EXPECT_EQ(back.Vertices[0].x, float(was)) << "snapshot " << k;
      }
    }
    EXPECT_TRUE(existingSnapshots(store, 3).empty());
  }
}

TEST(Snapshot, DroppedObjectsAndANewHistoryLeaveNothingToRead) {
  TempDir dir;
  UndoStore store(dir.path());
  SharedCounterScene s(store);
  s.scene.CurrentObject = 2;
  ASSERT_EQ(store.undo(s.scene), SnapshotRead::Restored); // leaves a redo entry
  store.objectsDropped(2);
  EXPECT_EQ(existingSnapshots(store, 1), std::vector<int>{3});
  EXPECT_TRUE(existingSnapshots(store, 2).empty());
  EXPECT_TRUE(existingSnapshots(store, 3).empty());
  EXPECT_EQ(store.redoCount(), 0u);

  store.newHistory(s.scene);
  EXPECT_EQ(s.scene.UndoCounter, kUndoFirst);
  for (int object = 0; object < 4; ++object) EXPECT_TRUE(existingSnapshots(store, object).empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
