// "Dynamic Topology" in the editor: strokes remesh under the brush, Undo and Redo give back the
// exact meshes, the brushes that must not remesh do not, and levels are dropped only when agreed.
// The data files are there only when the program is built.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "editor_session.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "symmetry_check.h"

namespace kerovan::test {
namespace {

struct MeshBytes {
  int32_t vertexCount, indexCount;
  std::vector<TGLCoord> vertices, normals;
  std::vector<uint32_t> faces;
  std::vector<TRGBA> colours;
  std::vector<uint8_t> states;
  std::vector<TGLUV> uvs;
  explicit MeshBytes(const TGeosphera& o)
      : vertexCount(o.VertexCount), indexCount(o.IndexCount),
        vertices(o.Vertices.begin(), o.Vertices.end()), normals(o.Normals.begin(), o.Normals.end()),
        faces(o.Faces.begin(), o.Faces.end()), colours(o.Colors.begin(), o.Colors.end()),
        states(o.VertexState.begin(), o.VertexState.end()), uvs(o.UV.begin(), o.UV.end()) {}
  friend bool operator==(const MeshBytes&, const MeshBytes&) = default;
};

// Empty when every edge of the mesh has exactly one face on each side.
std::string openOrPinched(const TGeosphera& o) {
  if (auto fault = checkConsistency(o); !fault.empty()) return fault;
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t + 2 < o.Faces.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{o.Faces[t + k], o.Faces[t + (k + 1) % 3]}];
  for (const auto& [e, n] : directed) {
    if (n != 1) return "edge used twice one way";
    if (!directed.count({e.second, e.first})) return "open edge";
  }
  return {};
}

struct DynTopoFixture : EditorSession {
  void dynamic(bool on, int detail) {
    editor->ScrollDetailChange(detail);
    editor->CheckDynamicTopologyClick(on);
  }
  const Path path{{300, 220}, {315, 228}, {330, 236}, {345, 244}, {360, 252}};
  // The corner table against one built afresh over the live faces: a removed face is degenerate
  // and listed by no row.
  std::string liveCornerDifference() {
    TGeosphera copy;
    copy.Faces = mesh().Faces;
    for (size_t t = 0; t + 2 < copy.Faces.size(); t += 3)
      if (copy.Faces[t] == copy.Faces[t + 1] && copy.Faces[t] == copy.Faces[t + 2])
        copy.Faces[t] = copy.Faces[t + 1] = copy.Faces[t + 2] = UINT32_MAX;
    copy.VertexCount = mesh().VertexCount;
    copy.IndexCount = mesh().IndexCount;
    buildCornerTable(copy, mesh().VertexCorners.width());
    const CornerTable &a = mesh().VertexCorners, &b = copy.VertexCorners;
    if (a.rowCount() != b.rowCount()) return "row count";
    for (int32_t v = 0; v < a.rowCount(); ++v) {
      const auto p = a.row(v), q = b.row(v);
      if (!std::equal(p.begin(), p.end(), q.begin(), q.end())) return "row " + std::to_string(v);
    }
    return {};
  }
  // Everything the release keeps beside the mesh against what a rebuild would make: the screen
  // grid, the corner table, the valences and the rest positions.
  std::string tablesDifference() {
    if (auto d = gridDifference(); !d.empty()) return "grid: " + d;
    if (auto d = liveCornerDifference(); !d.empty()) return "corners: " + d;
    TGeosphera copy;
    copy.Faces = mesh().Faces;
    copy.VertexCount = mesh().VertexCount;
    copy.IndexCount = mesh().IndexCount;
    cornerWidth(copy);
    if (!std::equal(copy.Valence.begin(), copy.Valence.end(), mesh().Valence.begin(),
                    mesh().Valence.end()))
      return "valences";
    if (!std::equal(mesh().Vertices.begin(), mesh().Vertices.end(), mesh().RestVertices.begin(),
                    mesh().RestVertices.end()))
      return "rest positions";
    return {};
  }
  uint64_t undoFolderBytes() {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(editor->undo.folder()))
      if (entry.is_regular_file()) total += entry.file_size();
    return total;
  }
};

TEST_F(DynTopoFixture, AStrokeRemeshesAndUndoesToTheExactMesh) {
  editor->RadioModelClick(0); // Add
  editor->ScrollRadiusChange(60);
  dynamic(true, 3);
  // The hover before the press marks the vertex under the brush: that is the state Undo gives back.
  editor->PanelCentroMouseMove(path.front().first, path.front().second);
  draw();
  const MeshBytes before(mesh());
  stroke(path);
  const MeshBytes after(mesh());
  EXPECT_GT(after.vertexCount, before.vertexCount + 50);
  EXPECT_EQ(openOrPinched(mesh()), "");
  // The grid and the corner table after the release are those of the new mesh.
  EXPECT_EQ(mesh().VertexCorners.rowCount(), mesh().VertexCount);

  editor->UndoClick();
  EXPECT_TRUE(MeshBytes(mesh()) == before);
  editor->RedoClick();
  EXPECT_TRUE(MeshBytes(mesh()) == after);
  // A stroke after the redo works on the remeshed object as on any other.
  stroke(path);
  EXPECT_EQ(openOrPinched(mesh()), "");
}

// A remeshing stroke's undo step is a record of the slots it wrote, not a copy of the object; the
// release leaves every table as a rebuild would; and Undo and Redo walk the whole history back and
// forth through the exact meshes (UVs included), whether the strokes grew the mesh or shrank it.
TEST_F(DynTopoFixture, RemeshingStrokesKeepRecordsAndWalkBackAndForthExactly) {
  // Two levels finer than the start-up sphere, so that a stroke changes a part of the object.
  editor->SpeedSubdivideClick();
  editor->SpeedSubdivideClick();
  dialogs.expect(ScriptedDialogs::Box{kMsgDynamicTopologyLevels, Answer::Ok, ButtonSet::OkCancel});
  dynamic(true, 3);
  draw();
  editor->BuildScreenGrid();
  editor->RadioModelClick(0);
  editor->ScrollRadiusChange(60);
  // UVs that differ everywhere: a collapse blends them, and Undo must bring them back.
  for (size_t v = 0; v < mesh().UV.size(); ++v)
    mesh().UV[v] = {static_cast<float>(v % 97) / 97.0f, static_cast<float>(v % 89) / 89.0f};
  const struct Step {
    int detail;
    Path path;
  } steps[] = {{3, path},                                             // grows the mesh
               {3, {{310, 260}, {325, 250}, {340, 240}, {355, 230}}}, // grows it across the first
               {40, {{300, 220}, {315, 228}, {330, 236}}}};           // coarsens: shrinks it
  // Each mesh as its stroke's press found it (the hover's marker included: Undo gives that back).
  std::vector<MeshBytes> meshes;
  const uint64_t snapshotBytes = 40ull * static_cast<uint64_t>(mesh().VertexCount);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.detail);
    dynamic(true, s.detail);
    editor->PanelCentroMouseMove(s.path.front().first, s.path.front().second);
    draw();
    meshes.emplace_back(mesh());
    const uint64_t before = undoFolderBytes();
    stroke(s.path);
    EXPECT_NE(mesh().VertexCount, meshes.back().vertexCount);
    EXPECT_EQ(openOrPinched(mesh()), "");
    EXPECT_EQ(tablesDifference(), "");
    EXPECT_LT(undoFolderBytes() - before, snapshotBytes / 2) << "a whole snapshot was written";
    // The status bar tells the compacted counts, not those of the stroke's last step.
    EXPECT_EQ(editor->status.text[0], "Triangles: " + std::to_string(mesh().IndexCount / 3));
    EXPECT_EQ(editor->status.text[1], "Vertex: " + std::to_string(mesh().VertexCount));
  }
  meshes.emplace_back(mesh());
  EXPECT_TRUE(dialogs.done());
  EXPECT_GT(meshes[2].vertexCount, meshes[1].vertexCount);
  EXPECT_LT(meshes[3].vertexCount, meshes[2].vertexCount);
  for (int k = 2; k >= 0; --k) {
    editor->UndoClick();
    draw();
    EXPECT_TRUE(MeshBytes(mesh()) == meshes[static_cast<size_t>(k)])
        << "undo to " << k << ": " << mesh().VertexCount << " vertices, "
        << meshes[static_cast<size_t>(k)].vertexCount << " expected";
    EXPECT_EQ(tablesDifference(), "") << "undo to " << k;
  }
  for (size_t k = 1; k < meshes.size(); ++k) {
    editor->RedoClick();
    draw();
    EXPECT_TRUE(MeshBytes(mesh()) == meshes[k]) << "redo to " << k;
    EXPECT_EQ(tablesDifference(), "") << "redo to " << k;
  }
}

// During a stroke each step updates only what it changed: after every step the screen grid and
// the corner table (over the live faces) are those a rebuild would give; removed slots stay until
// the release compacts them. The brush has no strength, so that what moves is the remeshing
// only (the vertices a brush moves are placed in the grid at the release).
TEST_F(DynTopoFixture, EveryStepLeavesTheTablesAsARebuildWould) {
  const struct Case {
    const char* name;
    int detail;
    bool mirrored;
    Path path;
  } cases[] = {{"refine, mirrored", 3, true, path},
               {"refine, one side", 6, false, {{320, 240}, {330, 240}, {340, 245}, {350, 250}}},
               {"refine then coarsen the same place",
                4,
                false,
                {{300, 240}, {305, 240}, {310, 240}, {315, 240}, {320, 240}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    editor->RadioModelClick(0);
    editor->ScrollRadiusChange(60);
    editor->CheckSymClick(c.mirrored);
    dynamic(true, c.detail);
    editor->brush.BrushStrength = 0;
    const int32_t count = mesh().VertexCount;
    editor->PanelCentroMouseMove(c.path.front().first, c.path.front().second);
    draw();
    editor->PanelCentroMouseDown(MouseButton::Left, c.path.front().first, c.path.front().second,
                                 false);
    int step = 0;
    for (auto [x, y] : c.path) {
      editor->PanelCentroMouseMove(x, y);
      if (step++ == 2 && c.detail == 4) dynamic(true, 30); // coarsen what was just refined
      ASSERT_EQ(gridDifference(), "") << step;
      ASSERT_EQ(liveCornerDifference(), "") << step;
      draw();
    }
    EXPECT_NE(mesh().VertexCount, count);
    editor->PanelCentroMouseUp(MouseButton::Left, c.path.back().first, c.path.back().second);
    draw();
    EXPECT_EQ(openOrPinched(mesh()), "");
    EXPECT_EQ(gridDifference(), "");
    EXPECT_EQ(liveCornerDifference(), "");
    for (size_t t = 0; t < mesh().Faces.size(); t += 3)
      ASSERT_NE(mesh().Faces[t], mesh().Faces[t + 1]) << "a removed face left after the release";
  }
}

TEST_F(DynTopoFixture, OnlyRemeshingBrushesWhileSwitchedOnChangeTheTopology) {
  const struct Case {
    const char* name;
    int item;
    bool on;
  } cases[] = {{"off by default", 0, false}, {"Grab", 2, true}, {"Smooth", 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    editor->RadioModelClick(c.item);
    if (c.on) dynamic(true, 3);
    const int32_t count = mesh().VertexCount;
    stroke(path);
    if (c.item == 6)
      EXPECT_NE(mesh().VertexCount, count);
    else
      EXPECT_EQ(mesh().VertexCount, count);
  }
}

// With "Symmetry" the mirrored footprint is remeshed too: about twice the vertices of one side.
TEST_F(DynTopoFixture, TheMirroredFootprintIsRemeshedToo) {
  int32_t gain[2] = {0, 0};
  for (const bool mirrored : {false, true}) {
    SetUp();
    editor->RadioModelClick(0);
    editor->ScrollRadiusChange(60);
    editor->CheckSymClick(mirrored);
    dynamic(true, 3);
    const int32_t count = mesh().VertexCount;
    stroke(path);
    gain[mirrored] = mesh().VertexCount - count;
    EXPECT_EQ(openOrPinched(mesh()), "");
  }
  EXPECT_GT(gain[0], 50);
  EXPECT_GT(gain[1], gain[0] * 3 / 2);
  EXPECT_LT(gain[1], gain[0] * 5 / 2);
}

// The extra symmetry planes and the radial copies are remeshed too: each copy gains about what a
// single footprint gains.
TEST_F(DynTopoFixture, EverySymmetryCopyIsRemeshed) {
  const struct Case {
    const char* name;
    TSymmetrySettings settings;
    int copies;
  } cases[] = {{"none", {}, 1},
               {"X and Y planes", {true, true, false, 1}, 4},
               {"radial 3", {false, false, false, 3}, 3}};
  int32_t single = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    editor->RadioModelClick(0);
    editor->ScrollRadiusChange(50);
    editor->CheckSymClick(false);
    editor->brush.extraSymmetry = c.settings;
    dynamic(true, 3);
    const int32_t count = mesh().VertexCount;
    stroke({{300, 200}, {310, 205}, {320, 210}});
    const int32_t gain = mesh().VertexCount - count;
    EXPECT_EQ(openOrPinched(mesh()), "");
    if (c.copies == 1) {
      single = gain;
      EXPECT_GT(single, 30);
      continue;
    }
    EXPECT_GT(gain, single * (c.copies - 1) + single / 2) << gain << " against " << single;
    EXPECT_LT(gain, single * (c.copies + 1)) << gain << " against " << single;
  }
}

// A mirrored stroke on the symmetric Geosphere leaves halves that are mirror images, vertex for
// vertex and face for face, both where the footprint reaches over the mirror plane (which the
// start-up view shows edge on, down the middle) and away from it. Each side refined on its own
// would pick other triangles.
TEST_F(DynTopoFixture, AMirroredStrokeKeepsTheHalvesMirrorImages) {
  const struct Case {
    const char* name;
    int detail;
    TSymmetrySettings extra;
    Path path;
  } cases[] = {
      {"on the front", 3, {}, path},
      {"off the mirror", 4, {}, {{400, 240}, {405, 250}, {410, 260}, {415, 270}, {420, 280}}},
      {"with the x plane too", 4, {true, false, false, 1}, path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    editor->RadioModelClick(0);
    editor->ScrollRadiusChange(60);
    editor->CheckSymClick(true);
    editor->brush.extraSymmetry = c.extra;
    dynamic(true, c.detail);
    TSymmetrySettings all = c.extra;
    all.z = true;
    std::vector<DynTopoIsometry> maps;
    for (const TSymmetryMap& m : symmetryMaps(all)) maps.push_back({m.m});
    ASSERT_EQ(symmetryFault(mesh(), maps), "") << "the model itself";
    const int32_t count = mesh().VertexCount;
    stroke(c.path);
    EXPECT_GT(mesh().VertexCount, count + 100);
    EXPECT_EQ(openOrPinched(mesh()), "");
    // The brush itself leaves the sides up to about 1e-3 apart on this sphere of radius 5 (with
    // the remeshing off too); the remeshing adds nothing to that. The vertices lie some 0.05
    // apart.
    EXPECT_EQ(symmetryFault(mesh(), maps, 3e-3f), "");
  }
}

TEST_F(DynTopoFixture, LevelsAreDroppedOnlyWhenTheUserAgrees) {
  mesh().Level = 1;
  mesh().LevelVertexCounts.assign(1, 12);
  dialogs.expect(
      ScriptedDialogs::Box{kMsgDynamicTopologyLevels, Answer::Cancel, ButtonSet::OkCancel});
  EXPECT_FALSE(editor->CheckDynamicTopologyClick(true));
  EXPECT_FALSE(editor->brush.dynamicTopology);
  EXPECT_EQ(mesh().Level, 1);
  dialogs.expect(ScriptedDialogs::Box{kMsgDynamicTopologyLevels, Answer::Ok, ButtonSet::OkCancel});
  EXPECT_TRUE(editor->CheckDynamicTopologyClick(true));
  EXPECT_TRUE(editor->brush.dynamicTopology);
  EXPECT_EQ(mesh().Level, 0);
  EXPECT_TRUE(isConsistent(mesh()));
  EXPECT_TRUE(dialogs.done());
}

} // namespace
} // namespace kerovan::test
#endif
