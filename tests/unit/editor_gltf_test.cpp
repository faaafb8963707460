// glTF through the File menu: Export's glTF entries (with each object's painted texture) read back
// through Import, and the Export entries that add vertex colours to OBJ and PLY.
#ifdef KEROVAN_DATA_DIR
#include <gtest/gtest.h>

#include <fstream>

#include <tiny_gltf.h>

#include "editor/editor.h"
#include "editor_session.h"
#include "io/image_png.h"
#include "scene/scene.h"
#include "scripted_dialogs.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;
using Open = ScriptedDialogs::Open;
using Save = ScriptedDialogs::Save;

namespace {

// Each test here scripts the dialog answers first and then runs the menu command, because the
// command asks for its file name while it runs.
struct EditorGltf : EditorSession {
  // Paints every vertex a colour of its own, so that a read-back shows each one went where it
  // belonged.
  void colourEveryVertex() {
    TGeosphera& r = current();
    // The moduli 7, 11 and 13 share no factor, so the colours repeat only after 1001 vertices.
    // Each divisor is one less than its modulus, which keeps the channels within 0 to 1: vertex 8
    // gets 1/6, 8/10 and 8/12.
    for (int i = 0; i < r.VertexCount; ++i)
      r.Colors[i] = {float(i % 7) / 6, float(i % 11) / 10, float(i % 13) / 12, 1};
  }
};

} // namespace

TEST_F(EditorGltf, ExportEntriesFourAndFiveReadBackThroughImport) {
  colourEveryVertex();
  // These are copies, since auto drops the reference: the import below replaces the model they are
  // compared with.
  const auto vertices = current().Vertices;
  const auto faces = current().Faces;
  const auto colours = current().Colors;
  struct Case {
    int filter;
    const char* extension;
  };
  // The second pass exports the model that the first one imported, yet still compares with the
  // first copies, so a loss in either format shows.
  for (const Case& c : {Case{4, ".glb"}, Case{5, ".gltf"}}) {
    SCOPED_TRACE(c.extension);
    // The name has no extension. The chosen filter has to supply it: entry 4 turns "ball" into
    // "ball.glb".
    const std::string name = (dir / "ball").string();
    dialogs.expect(Save{kFilterExport, SaveChoice{name, c.filter}});
    editor->ExportClick();
    ASSERT_TRUE(std::filesystem::exists(name + c.extension));
    dialogs.expect(Open{kFilterImport, name + c.extension});
    editor->ImportClick();
    ASSERT_EQ(editor->scene.objects.size(), 1u);
    ASSERT_EQ(current().VertexCount, static_cast<int32_t>(vertices.size()));
    EXPECT_EQ(current().Faces, faces);
    // Compared without a tolerance: positions must come back exactly and in the same order, or the
    // face indices would point at other vertices.
    EXPECT_EQ(current().Vertices, vertices);
    EXPECT_EQ(current().Colors, colours);
    EXPECT_FALSE(editor->brush.symmetry); // imported models are not assumed symmetric
    EXPECT_TRUE(isConsistent(current())) << checkConsistency(current());
  }
}

TEST_F(EditorGltf, ThePaintedTextureGoesIntoTheFileTopRowFirst) {
  constexpr int w = Editor::kTextureCanvasWidth, h = Editor::kTextureCanvasHeight;
  editor->TextureImage.resize(editor->scene.objects.size());
  // This reference is used again in the loop at the end, so TextureImage must not be resized while
  // the test runs.
  std::vector<uint8_t>& image = editor->TextureImage[0];
  image.assign(size_t(w) * h * 3, 255);
  // Sets only the first of the three bytes of each pixel: pixel 5 starts at byte 15 and becomes 7,
  // 255, 255.
  for (int x = 0; x < w; ++x) image[size_t(x) * 3] = 7; // the bottom row, as the canvas keeps it
  current().HasTexture = 1;

  const std::string name = (dir / "painted").string();
  dialogs.expect(Save{kFilterExport, SaveChoice{name, 4}});
  editor->ExportClick();
  const std::string bytes = slurp(name + ".glb");
  tinygltf::TinyGLTF loader;
  // Keeps the embedded PNG bytes undecoded in the image field, so that decodePng can read them
  // below. The same loader serves the later files too.
  loader.SetImageLoader(
      [](tinygltf::Image* out, const int, std::string*, std::string*, int, int,
         const unsigned char* png, int size, void*) {
        out->image.assign(png, png + size);
        return true;
      },
      nullptr);
  tinygltf::Model m;
  std::string err, warn;
  ASSERT_TRUE(loader.LoadBinaryFromMemory(&m, &err, &warn,
                                          reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<unsigned>(bytes.size())))
      << err;
  ASSERT_EQ(m.images.size(), 1u);
  Picture picture;
  std::string error;
  ASSERT_TRUE(
      decodePng({reinterpret_cast<const char*>(m.images[0].image.data()), m.images[0].image.size()},
                picture, error))
      << error;
  ASSERT_EQ(picture.width, w);
  ASSERT_EQ(picture.height, h);
  EXPECT_EQ(picture.at(5, h - 1)[0], 7); // the picture's last row
  // The top row must still be white; a picture written without turning the rows over would have
  // the 7 here.
  EXPECT_EQ(picture.at(5, 0)[0], 255);

  // A canvas painted with the brush counts though HasTexture was never set; a white one, never
  // painted, gives no picture.
  struct Case {
    uint8_t bottomRow;
    size_t images;
  };
  // The order matters: 7 marks the bottom row, then 255 paints it over and leaves the whole canvas
  // white.
  for (const Case& c : {Case{7, 1}, Case{255, 0}}) {
    // With the flag cleared, the pixels alone decide whether a picture is written.
    current().HasTexture = 0;
    for (int x = 0; x < w; ++x) image[size_t(x) * 3] = c.bottomRow;
    const std::string again = name + std::to_string(c.bottomRow);
    dialogs.expect(Save{kFilterExport, SaveChoice{again, 4}});
    editor->ExportClick();
    const std::string file = slurp(again + ".glb");
    tinygltf::Model n;
    ASSERT_TRUE(loader.LoadBinaryFromMemory(&n, &err, &warn,
                                            reinterpret_cast<const unsigned char*>(file.data()),
                                            static_cast<unsigned>(file.size())));
    // The cast prints the value as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(n.images.size(), c.images) << int(c.bottomRow);
  }
}

TEST_F(EditorGltf, ColourEntriesSixAndSevenWriteTheColours) {
  colourEveryVertex();
  const std::string name = (dir / "ball").string();
  dialogs.expect(Save{kFilterExport, SaveChoice{name, 6}});
  editor->ExportClick();
  dialogs.expect(Save{kFilterExport, SaveChoice{name, 7}});
  editor->ExportClick();
  // Entry 1 also writes an .obj, so it needs a name of its own to leave the coloured file in
  // place.
  dialogs.expect(Save{kFilterExport, SaveChoice{name + "-plain", 1}});
  editor->ExportClick();
  const std::string obj = slurp(name + ".obj"), ply = slurp(name + ".ply");
  // Vertex 1 has three different channels, 1/6, 1/10 and 1/12, so swapped channels would be
  // noticed. Vertex 0 is black and would hide them.
  const TRGBA c = current().Colors[1];
  const TGLCoord v = current().Vertices[1];
  char row[256];
  std::snprintf(row, sizeof row, "\nv %.10f %.10f %.10f %.10f %.10f %.10f\r\n", v.x, v.y, v.z, c.r,
                c.g, c.b);
  EXPECT_NE(obj.find(row), std::string::npos) << row;
  EXPECT_NE(ply.find("property float alpha\r\n"), std::string::npos);
  // The line end straight after z makes this match only a row without colours.
  std::snprintf(row, sizeof row, "\nv %.10f %.10f %.10f\r\n", v.x, v.y, v.z);
  EXPECT_NE(slurp(name + "-plain.obj").find(row), std::string::npos);
}

TEST_F(EditorGltf, ImportOffersGltf) {
  EXPECT_NE(std::string(kFilterImport).find("|glTF|*.glb;*.gltf"), std::string::npos);
  // A file that is not glTF says why and keeps the model.
  const auto before = current().Vertices;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // import reads them. They begin like a binary glTF but stop short of its 12-byte header.
  std::ofstream(dir / "bad.glb") << "glTF????";
  dialogs.expect(Open{kFilterImport, (dir / "bad.glb").string()});
  dialogs.expect(ScriptedDialogs::Box{"Failed to load model. the file is not glTF", Answer::Ok,
                                      std::nullopt, true});
  editor->ImportClick();
  EXPECT_EQ(current().Vertices, before);
}
#endif
