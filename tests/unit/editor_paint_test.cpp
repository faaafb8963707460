// Painting through the editor: vertex colours from strokes, stamps on the texture canvas from the
// canvas and from viewport strokes, the texture panel's commands, texture names, the UV mapping
// controls.
#ifdef KEROVAN_DATA_DIR
#include <algorithm>
#include <cmath>
#include <fstream>

#include "editor_session.h"
#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "scene/geometry.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

struct PaintFixture : EditorSession {
  static constexpr int W = Editor::kTextureCanvasWidth, H = Editor::kTextureCanvasHeight;
  // Off the mirror plane (the front view's horizontal axis is the model's z), so that the mirror
  // half lands on the other side.
  const Path path{{380, 240}, {382, 242}, {384, 244}};

  // The RGB bytes of texel (x, row), row counted from the bottom.
  static std::array<uint8_t, 3> texel(const std::vector<uint8_t>& image, int x, int row) {
    const size_t at = (static_cast<size_t>(row) * W + static_cast<size_t>(x)) * 3;
    return {image[at], image[at + 1], image[at + 2]};
  }
  static bool allWhite(const std::vector<uint8_t>& image) {
    return std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 255; });
  }
  void paintColour(int r, int g, int b, int a) {
    editor->paintSliderChange(0, r);
    editor->paintSliderChange(1, g);
    editor->paintSliderChange(2, b);
    editor->paintSliderChange(3, a);
  }
  // "Texture Edit" asks about ending vertex painting before it opens the texture tools.
  void textureEdit(Answer answer = Answer::Ok) {
    dialogs.expect(ScriptedDialogs::Box{kMsgPaintDisabled, answer, ButtonSet::OkCancel});
    editor->TextureEditClick();
  }
  std::string writeJpeg(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    Picture p(64, 32, 3);
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x) {
        uint8_t* px = p.at(x, y);
        px[0] = r, px[1] = g, px[2] = b;
      }
    const std::string file = (dir / name).string();
    std::ofstream(file, std::ios::binary) << encodeJpeg(p, 95);
    return file;
  }
};

} // namespace

TEST_F(PaintFixture, VertexPaintStrokeColoursMirroredAndUndoes) {
  editor->PaintToolClick();
  EXPECT_TRUE(editor->paint.paintPanelVisible);
  EXPECT_EQ(editor->paint.paintSliders, (std::array<int, 4>{0, 0, 0, 255}));
  paintColour(255, 0, 0, 255);
  EXPECT_EQ(editor->paint.paintSwatch, 255u);
  editor->ActivePaintClick();
  EXPECT_TRUE(editor->paint.VertexPaintMode);
  EXPECT_EQ(editor->brush.brushItem, -1);

  const TCores before = mesh().Colors;
  const Tvertices positions = mesh().Vertices;
  stroke(path);
  const TGeosphera& o = mesh();
  EXPECT_TRUE(std::equal(positions.begin(), positions.end(), o.Vertices.begin()))
      << "painting moved the surface";
  int positive = 0, negative = 0;
  for (size_t i = 0; i < o.Colors.size(); ++i) {
    const TRGBA& c = o.Colors[i];
    if (c == before[i]) continue;
    // Shape 0 at full alpha replaces the colour; alpha is kept.
    EXPECT_EQ(c, (TRGBA{1, 0, 0, before[i].a})) << i;
    ++(o.Vertices[i].z > 0 ? positive : negative);
  }
  EXPECT_GE(std::min(positive, negative), 3) << "one half painted nothing";

  editor->UndoClick();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mesh().Colors.begin()));
}

TEST_F(PaintFixture, PaintShapesWithoutWeightPaintNothing) {
  editor->PaintToolClick();
  paintColour(0, 255, 0, 255);
  editor->ActivePaintClick();
  editor->BrushShapeClick(4); // "stones": a texture brush only
  const TCores before = mesh().Colors;
  stroke(path);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mesh().Colors.begin()));
}

TEST_F(PaintFixture, CloseAsksBeforeEndingVertexPainting) {
  editor->PaintToolClick();
  editor->ActivePaintClick();
  dialogs.expect(ScriptedDialogs::Box{kMsgPaintDisabled, Answer::Cancel, ButtonSet::OkCancel});
  editor->PaintCloseClick();
  EXPECT_TRUE(editor->paint.VertexPaintMode);
  EXPECT_TRUE(editor->paint.paintPanelVisible);
  dialogs.expect(ScriptedDialogs::Box{kMsgPaintDisabled, Answer::Ok, ButtonSet::OkCancel});
  editor->PaintCloseClick();
  EXPECT_FALSE(editor->paint.VertexPaintMode);
  EXPECT_FALSE(editor->paint.paintPanelVisible);
  EXPECT_EQ(editor->brush.brushItem, 0);
  EXPECT_EQ(editor->brush.BrushMode, kBrushAdd);
}

TEST_F(PaintFixture, TextureEditMapsTheCylinderAndShowsTheTexture) {
  editor->RadioTiposClick(2); // the panel's setting is a plane...
  textureEdit();
  EXPECT_TRUE(editor->paint.toolsPanelVisible);
  EXPECT_TRUE(editor->paint.TexturePaintMode);
  EXPECT_FALSE(editor->paint.VertexPaintMode);
  EXPECT_EQ(editor->paint.mappingKind, kMappingPlane) << "the setting is not changed";
  const TGeosphera& o = mesh();
  for (size_t i = 0; i < o.UV.size(); i += 97) // ...but the texture tools map a cylinder
    EXPECT_EQ(o.UV[i], MapVertexUV(kMappingCylindrical, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 1, 1,
                                   o.Vertices[i]));
  EXPECT_EQ(editor->canvas.pixels(), editor->TextureImage[0]);
}

TEST_F(PaintFixture, ViewportStrokeStampsAtTheTexelOfTheVertex) {
  textureEdit();
  editor->toolSliderChange(0, 0);
  editor->toolSliderChange(1, 0);
  editor->toolSliderChange(2, 255);
  editor->TextureSizeChange(20);
  const Tvertices positions = mesh().Vertices;
  const int counter = editor->scene.UndoCounter;
  stroke({{320, 240}});
  EXPECT_EQ(editor->scene.UndoCounter, counter) << "stamping took a snapshot";
  EXPECT_EQ(editor->status.text[0], "") << "painting on the texture leaves the status bar";
  EXPECT_EQ(editor->status.text[2], "");
  EXPECT_TRUE(std::equal(positions.begin(), positions.end(), mesh().Vertices.begin()))
      << "stamping moved the surface";
  const int32_t v = editor->stroke.NearestVertex;
  ASSERT_GE(v, 0);
  const TGLUV uv = mesh().UV[static_cast<size_t>(v)];
  const int x = static_cast<int>(std::lround(W * static_cast<double>(uv.u)));
  const int row = static_cast<int>(std::lround(H * static_cast<double>(uv.v)));
  const auto centre =
      texel(editor->TextureImage[0], std::clamp(x, 0, W - 1), std::clamp(row, 0, H - 1));
  EXPECT_LT(centre[0], 128);
  EXPECT_GT(centre[2], 200);
  EXPECT_EQ(editor->canvas.pixels(), editor->TextureImage[0]);
  // Far from the stamp the texture stays white.
  EXPECT_EQ(texel(editor->TextureImage[0], (x + W / 2) % W, (row + H / 2) % H),
            (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST_F(PaintFixture, CanvasStampsWithTheLeftButtonAndReadsBackOnRelease) {
  textureEdit();
  editor->toolSliderChange(0, 200);
  editor->canvasMouseDown(MouseButton::Right, 100, 100);
  editor->canvasMouseMove(120, 100, false);
  EXPECT_TRUE(allWhite(editor->canvas.pixels())) << "only the left button stamps";
  editor->canvasMouseDown(MouseButton::Left, 100, 100);
  editor->canvasMouseMove(110, 100, true);
  EXPECT_FALSE(allWhite(editor->canvas.pixels()));
  EXPECT_TRUE(allWhite(editor->TextureImage[0])) << "read back only at the release";
  const auto version = editor->textureImagesVersion;
  editor->canvasMouseUp();
  EXPECT_EQ(editor->TextureImage[0], editor->canvas.pixels());
  EXPECT_NE(editor->textureImagesVersion, version);
  // The pointer's y counts from the top, the texture's rows from the bottom.
  EXPECT_NE(texel(editor->TextureImage[0], 100, H - 100), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST_F(PaintFixture, NewTextureAndSaveImage) {
  textureEdit();
  editor->canvasMouseDown(MouseButton::Left, 5, 5);
  editor->canvasMouseUp();
  ASSERT_FALSE(allWhite(editor->TextureImage[0]));

  // A painted texture saved: the bottom row of the image is the last row of the picture, and a
  // name whose extension is not exactly ".bmp" gets one.
  const std::string upper = (dir / "paint.BMP").string();
  dialogs.expect(ScriptedDialogs::Save{kFilterSaveImage, SaveChoice{upper, 1}});
  editor->SaveImageClick();
  Picture saved;
  std::string error;
  std::ifstream in(upper + ".bmp", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(decodeBmp(bytes, saved, error)) << error;
  ASSERT_EQ(saved.width, W);
  ASSERT_EQ(saved.height, H);
  for (int row : {0, 1, H - 6, H - 1})
    for (int x : {0, 5, 100, W - 1}) {
      const uint8_t* px = saved.at(x, H - 1 - row);
      EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}),
                texel(editor->TextureImage[0], x, row))
          << x << "," << row;
    }

  editor->NewTextureClick();
  EXPECT_TRUE(allWhite(editor->TextureImage[0]));
  const std::string plain = (dir / "blank").string();
  dialogs.expect(ScriptedDialogs::Save{kFilterSaveImage, SaveChoice{plain, 1}});
  editor->SaveImageClick();
  std::ifstream in2(plain + ".bmp", std::ios::binary);
  const std::string blank((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(decodeBmp(blank, saved, error)) << error;
  EXPECT_TRUE(
      std::all_of(saved.pixels.begin(), saved.pixels.end(), [](uint8_t b) { return b == 255; }));

  // A folder that does not exist: the save fails with the file's error and nothing else.
  dialogs.expect(
      ScriptedDialogs::Save{kFilterSaveImage, SaveChoice{(dir / "no/such.bmp").string(), 1}});
  dialogs.expect(ScriptedDialogs::Box{"Cannot create file", Answer::Ok, std::nullopt, true});
  editor->SaveImageClick();
}

TEST_F(PaintFixture, LoadTextureFollowsTheTextureNames) {
  EXPECT_EQ(mesh().TextureId, 9);
  const std::string red = writeJpeg("red.jpg", 220, 20, 20);
  // Object 0 has a name of its own: the picture replaces its image under the same name.
  dialogs.expect(ScriptedDialogs::Open{kFilterLoadTexture, red});
  editor->LoadTextureClick();
  EXPECT_EQ(mesh().TextureId, 9);
  EXPECT_EQ(mesh().HasTexture, 1);
  EXPECT_EQ(editor->paint.ImagePath, red);
  // The picture is the object's texture at once.
  const auto t = texel(editor->TextureImage[0], W / 2, H / 2);
  EXPECT_GT(t[0], 200);
  EXPECT_LT(t[1], 50);

  // An added object is on the shared default texture: it gets fresh names, then keeps its own.
  editor->addObjectButtonClick(0);
  ASSERT_EQ(editor->scene.CurrentObject, 1);
  EXPECT_EQ(mesh().TextureId, 7);
  dialogs.expect(ScriptedDialogs::Open{kFilterLoadTexture, red});
  editor->LoadTextureClick();
  const int32_t own = mesh().TextureId;
  EXPECT_GT(own, 9);
  dialogs.expect(ScriptedDialogs::Open{kFilterLoadTexture, writeJpeg("blue.jpg", 20, 20, 220)});
  editor->LoadTextureClick();
  EXPECT_EQ(mesh().TextureId, own);
  EXPECT_GT(texel(editor->TextureImage[1], 3, 3)[2], 200);
  EXPECT_GT(texel(editor->TextureImage[0], 3, 3)[0], 200) << "object 0 kept its own picture";

  // A ".jpeg" name loads nothing and says nothing, but names the image.
  const auto image = editor->TextureImage[1];
  dialogs.expect(ScriptedDialogs::Open{kFilterLoadTexture, (dir / "x.jpeg").string()});
  editor->LoadTextureClick();
  EXPECT_EQ(editor->TextureImage[1], image);
  EXPECT_EQ(editor->paint.ImagePath, (dir / "x.jpeg").string());
}

TEST_F(PaintFixture, CanvasNeverCarriesAnotherObjectsTexture) {
  textureEdit();
  editor->canvasMouseDown(MouseButton::Left, 50, 50);
  editor->canvasMouseUp();
  const auto painted = editor->TextureImage[0];
  editor->addObjectButtonClick(0);
  EXPECT_TRUE(allWhite(editor->canvas.pixels())) << "the canvas shows the new object's texture";
  editor->canvasMouseDown(MouseButton::Left, 300, 100);
  editor->canvasMouseUp();
  EXPECT_EQ(editor->TextureImage[0], painted);
  EXPECT_FALSE(allWhite(editor->TextureImage[1]));
  EXPECT_NE(editor->TextureImage[1], painted);
}

TEST_F(PaintFixture, MappingControlsApplyToTheCurrentObject) {
  struct Case {
    int kind, axis;
    MappingAxis expected;
  };
  for (const Case c :
       {Case{2, 0, MappingAxis::X}, Case{1, 2, MappingAxis::Z}, Case{0, 1, MappingAxis::Y}}) {
    editor->RadioTiposClick(c.kind);
    editor->RadioEixoClick(c.axis);
    const TGeosphera& o = mesh();
    ASSERT_EQ(o.UV.size(), o.Vertices.size());
    for (size_t i = 0; i < o.UV.size(); i += 53)
      EXPECT_EQ(o.UV[i],
                MapVertexUV(c.kind, c.expected, {0, 0, 0}, 10, 10, 10, 1, 1, o.Vertices[i]))
          << c.kind << " " << c.axis << " vertex " << i;
  }
}

TEST_F(PaintFixture, SwatchesShareTheColourDialog) {
  dialogs.expect(ScriptedDialogs::Colour{TRGBA{1, 0.5f, 0, 1}});
  editor->toolSwatchClick();
  EXPECT_EQ(editor->paint.toolSliders, (std::array<int, 4>{255, 128, 0, 255}));
  EXPECT_EQ(editor->canvas.colour, (std::array<uint8_t, 4>{255, 128, 0, 255}));
  // "Paint Tool" starts from the dialog's colour; a cancelled dialog changes nothing.
  editor->PaintToolClick();
  EXPECT_EQ(editor->paint.paintSliders, (std::array<int, 4>{255, 128, 0, 255}));
  EXPECT_FLOAT_EQ(editor->paint.PaintColor.g, 128.0f / 255);
  dialogs.expect(ScriptedDialogs::Colour{std::nullopt});
  editor->paintSwatchClick();
  EXPECT_EQ(editor->paint.paintSwatch, 255u + 256u * 128u);
}

TEST_F(PaintFixture, ObjectListEndsTexturePainting) {
  textureEdit();
  editor->TextureViewerClick();
  editor->TextureViewClick(true);
  editor->addObjectButtonClick(0);
  editor->ListElementosClick(0);
  EXPECT_FALSE(editor->paint.TexturePaintMode);
  EXPECT_FALSE(editor->paint.texturePanelVisible);
  EXPECT_FALSE(editor->paint.textureView);
}
#endif
