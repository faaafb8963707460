// Export to STL and import of STL and PLY through the File menu's dialogs.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <fstream>

#include "editor/editor.h"
#include "editor_session.h"
#include "io/exchange_reader.h"
#include "io/stl.h"
#include "scene/scene.h"
#include "scripted_dialogs.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;
using Box = ScriptedDialogs::Box;
using Open = ScriptedDialogs::Open;
using Save = ScriptedDialogs::Save;

namespace {

// Drives export and import by queuing the file dialog's answer, calling the menu handler, and then
// examining the file or the current object. Files go into the session's own directory, either
// written by the editor or put there by the fixture's helper. The sphere of the new session is the
// reference model: it is exported, read back, cut short and opened from the command line. Failed
// imports queue a second dialog, the error box, after the file choice.
struct EditorExchange : EditorSession {
  void write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps newline translation from altering STL bytes. The temporary stream closes
    // at the end of the statement, so the file is complete before an import opens it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
};

// One quad with a different colour at each corner. The third vertex is 0 0 255, which must arrive
// as (0, 0, 1, 1) once bytes are scaled to the 0 to 1 range and alpha is filled in.
const char* const kQuadPly = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                             "property float y\nproperty float z\nproperty uchar red\n"
                             "property uchar green\nproperty uchar blue\nelement face 1\n"
                             "property list uchar int vertex_indices\nend_header\n"
                             "0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 255 255 255\n"
                             "4 0 1 2 3\n";

} // namespace

TEST_F(EditorExchange, FiltersKeepTheirFirstEntries) {
  // rfind with position 0 can match only at the start, so this is a prefix test. The save dialog
  // reports the chosen format by its position in the list, so a new entry placed before these
  // would shift their numbers.
  EXPECT_EQ(std::string(kFilterExport)
                .rfind("Wavefront OBJ File|*.obj|Stanford Triangle Format|*.ply|", 0),
            0u);
  EXPECT_EQ(std::string(kFilterImport).rfind("Wavefront OBJ File|*.obj|", 0), 0u);
}

TEST_F(EditorExchange, ExportThirdEntryWritesBinaryStl) {
  const std::string name = (dir / "sphere").string();
  dialogs.expect(Save{kFilterExport, SaveChoice{name + ".stl", 3}});
  editor->ExportClick();
  // The extension is appended as for the other entries.
  const std::string bytes = slurp(name + ".stl.stl");
  // Binary STL has an 80-byte header, a 4-byte triangle count and 50 bytes per triangle: 84 + 50 *
  // 5120 = 256084.
  ASSERT_EQ(bytes.size(), 84u + 50u * 5120);
  EXPECT_EQ(bytes, stlBytes(editor->scene, StlEncoding::Binary));

  // Read back through Import: the same sphere, welded to its 2562 vertices.
  const auto vertices = current().Vertices;
  const auto faces = current().Faces;
  dialogs.expect(Open{kFilterImport, name + ".stl.stl"});
  editor->ImportClick();
  EXPECT_EQ(current().VertexCount, 2562);
  EXPECT_EQ(current().FaceKind, kTriangleMesh);
  // Welding may number the vertices in another order, so positions are compared corner by corner
  // through the face indices instead of array against array.
  for (size_t i = 0; i < faces.size(); ++i)
    ASSERT_EQ(current().Vertices[current().Faces[i]], vertices[faces[i]]) << i;
}

TEST_F(EditorExchange, ImportReadsStlAndPlyByTheirExtension) {
  // The upper-case extension checks that the format is chosen without regard to case.
  write("quad.PLY", kQuadPly);
  dialogs.expect(Open{kFilterImport, (dir / "quad.PLY").string()});
  editor->ImportClick();
  ASSERT_EQ(editor->scene.objects.size(), 1u);
  EXPECT_EQ(current().VertexCount, 4);
  EXPECT_EQ(current().FaceKind, kQuadMesh);
  EXPECT_EQ(current().Colors[2], (TRGBA{0, 0, 1, 1}));
  EXPECT_FALSE(editor->brush.symmetry); // imported models are not assumed symmetric
  EXPECT_EQ(editor->scene.UndoCounter, 3);
  EXPECT_EQ(editor->panels.levelLabel, "0");
  EXPECT_TRUE(isConsistent(current())) << checkConsistency(current());

  // The quad is loaded into a separate scene only to produce the STL text. STL holds triangles, so
  // the quad becomes two of them: 6 indices, whose corners weld back to 4 vertices.
  Scene quad;
  ASSERT_TRUE(readExchangeBytesIntoScene(quad, kQuadPly, ExchangeFormat::Ply, "", 1).ok);
  write("quad.stl", stlBytes(quad, StlEncoding::Ascii));
  dialogs.expect(Open{kFilterImport, (dir / "quad.stl").string()});
  editor->ImportClick();
  EXPECT_EQ(current().VertexCount, 4);
  EXPECT_EQ(current().IndexCount, 6);
  EXPECT_EQ(current().FaceKind, kTriangleMesh);
}

TEST_F(EditorExchange, BrokenStlOrPlyKeepsTheModel) {
  const auto before = current().Vertices;
  // The count in the header still says 5120, but 1000 bytes leave 916 after the first 84, room for
  // 18 whole triangles of 50 bytes.
  write("cut.stl", stlBytes(editor->scene, StlEncoding::Binary).substr(0, 1000));
  dialogs.expect(Open{kFilterImport, (dir / "cut.stl").string()});
  dialogs.expect(Box{"Failed to load model. The STL file declares 5120 triangles but holds 18."});
  editor->ImportClick();
  EXPECT_EQ(current().Vertices, before);

  write("bad.ply", "ply\nformat ascii 1.0\nelement vertex 4\n");
  dialogs.expect(Open{kFilterImport, (dir / "bad.ply").string()});
  dialogs.expect(Box{"Failed to load model. The PLY header has no end_header line."});
  editor->ImportClick();
  EXPECT_EQ(current().Vertices, before);
  EXPECT_EQ(current().Name, "principal");
}

TEST_F(EditorExchange, CommandLineOpensStl) {
  write("sphere.stl", stlBytes(editor->scene, StlEncoding::Binary));
  editor->startUp(dir / "sphere.stl");
  EXPECT_EQ(current().VertexCount, 2562);
  EXPECT_FALSE(editor->panels.startPanelVisible);
  EXPECT_FALSE(editor->brush.symmetry);
}

#endif
