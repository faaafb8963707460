// Pictures that shape and colour the mesh, through the editor: the stamp brush, the heightmap
// slider and the projection stencil with its drags.
#ifdef KEROVAN_DATA_DIR
#include <algorithm>
#include <cmath>
#include <fstream>

#include "child_process.h"
#include "editor_session.h"
#include "io/image_bmp.h"
#include "io/image_png.h"
#include "scene/geometry.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// Drives the editor through the handlers its panels and mouse events call, then compares the
// mesh's vertices, texture coordinates and colours with copies taken beforehand. Each test starts
// from the editor, viewport and temporary folder that the base fixture sets up, and writes its own
// small pictures into that folder where it needs them. An answer to a dialog has to be queued
// before the call that raises it. A picture or mode is chosen first, then a stroke, slider step or
// drag is played, and the mesh is read last.
struct StampFixture : EditorSession {
  const Path path{{380, 240}, {384, 242}, {388, 244}};
  std::filesystem::path data = KEROVAN_DATA_DIR;

  static double length(const TGLCoord& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }
  std::vector<TGLCoord> positions() { return {mesh().Vertices.begin(), mesh().Vertices.end()}; }
  // Pairs vertices by index, so it holds only while the mesh keeps at least as many vertices as
  // the copy, in the same order. Vertices added since would not be counted.
  int moved(const std::vector<TGLCoord>& before) {
    int n = 0;
    for (size_t i = 0; i < before.size(); ++i) n += !(mesh().Vertices[i] == before[i]);
    return n;
  }
  std::string writeBmp(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    Picture p(w, h, 3);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* px = p.at(x, y);
        px[0] = r, px[1] = g, px[2] = b;
      }
    const std::string file = (dir / name).string();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is handed to the editor.
    std::ofstream(file, std::ios::binary) << encodeBmp(p);
    return file;
  }
};

} // namespace

TEST_F(StampFixture, ChoosingStampMapsASphereAndOpensThePanel) {
  editor->RadioModelClick(13);
  EXPECT_EQ(editor->brush.BrushMode, kBrushStamp);
  EXPECT_FLOAT_EQ(editor->brush.BrushStrength, 15.0f / 10'000'000);
  EXPECT_TRUE(editor->stamp.panelVisible);
  EXPECT_EQ(editor->paint.mappingKind, kMappingSpherical);
  EXPECT_EQ(std::filesystem::path(editor->paint.ImagePath).filename(), "xadrez.bmp");
  // A reference, not a copy: the second loop reads the coordinates as "Size:" has remapped them.
  const TGeosphera& o = mesh();
  // A sample of the vertices, 0, 71, 142 and so on. This first mapping is about the origin with a
  // repeat of 10, while the one below uses the object's centre and a repeat of 4.
  for (size_t i = 0; i < o.UV.size(); i += 71)
    EXPECT_EQ(o.UV[i], MapVertexUV(kMappingSpherical, MappingAxis::Y, {0, 0, 0}, 10, 10, 10, 10, 10,
                                   o.Vertices[i]));
  // "Size:" maps again with its repeat about the object's centre.
  editor->TrackBarSizeChange(4);
  EXPECT_EQ(editor->stamp.sizeLabel, "4");
  for (size_t i = 0; i < o.UV.size(); i += 71)
    EXPECT_EQ(o.UV[i], MapVertexUV(kMappingSpherical, MappingAxis::Y, o.Center, 10, 10, 10, 4, 4,
                                   o.Vertices[i]));
}

TEST_F(StampFixture, StampImprintsOnlyOnceAPictureIsChosenAndUndoes) {
  editor->ScrollIntensityChange(40);
  editor->RadioModelClick(13);
  editor->ScrollRadiusChange(80);
  auto before = positions();
  stroke(path);
  EXPECT_EQ(moved(before), 0) << "no picture size chosen yet: the stamp does nothing";

  editor->BitStampClick(0);
  EXPECT_GT(editor->stamp.StampWidth, 0);
  EXPECT_EQ(std::filesystem::path(editor->stamp.stampPreview).filename(), "defaultx.bmp");
  before = positions();
  stroke(path);
  // Asks for several moved vertices, so that the direction check below cannot pass by having
  // nothing to look at.
  EXPECT_GT(moved(before), 5);
  // Along the normals, outwards on a sphere about the origin.
  for (size_t i = 0; i < before.size(); ++i) {
    // Untouched vertices are left out because their length is unchanged and would fail the strict
    // comparison.
    if (!(mesh().Vertices[i] == before[i])) {
      EXPECT_GT(length(mesh().Vertices[i]), length(before[i])) << i;
    }
  }
  // One undo takes back the whole stroke, all three points of the path.
  editor->UndoClick();
  EXPECT_EQ(moved(before), 0);
}

// A stamp picture that cannot be read is reported with the reader's message when it is chosen
// (the panel's preview alone would just go blank); the stamp then moves nothing.
TEST_F(StampFixture, AnUnreadableStampPictureIsReported) {
  editor->ScrollIntensityChange(40);
  editor->RadioModelClick(13);
  editor->ScrollRadiusChange(80);
  const std::string good = writeBmp("good.bmp", 8, 8, 255, 255, 255);
  const std::string cut = (dir / "cut.bmp").string();
  // Eight rows of 8 pixels at 3 bytes are 192 bytes of colour alone, so the first 70 bytes cannot
  // hold the whole picture.
  std::ofstream(cut, std::ios::binary) << encodeBmp(Picture(8, 8, 3, 255)).substr(0, 70);
  // Never written, so this case fails on opening the file, where the cut one fails on reading it.
  const std::string missing = (dir / "missing.png").string();
  const std::pair<std::string, std::string> cases[] = {
      {cut, "The picture " + cut + " cannot be read: "},
      {missing, "Cannot open " + missing},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    dialogs.expect(ScriptedDialogs::Box{message, Answer::Ok, ButtonSet::Ok, true});
    EXPECT_FALSE(editor->chooseStampPicture(file));
    EXPECT_TRUE(dialogs.done());
    const auto before = positions();
    stroke(path); // silent: the message was given once
    EXPECT_EQ(moved(before), 0);
    // Leaves a working stamp for the next round, so the second case also shows that a failed
    // choice does not leave the previous picture stamping.
    EXPECT_TRUE(editor->chooseStampPicture(good));
  }
}

// A large stamp picture is looked up where it lies: the first stamp step takes no memory in
// proportion to the picture (it sampled a grid of four bytes a pixel, 256 MB for this one).
TEST_F(StampFixture, ALargeStampPictureCostsNoGridOfItsSize) {
  // AddressSanitizer reserves a huge range of addresses for its own bookkeeping, which does not go
  // together with a cap on them.
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps";
  editor->ScrollIntensityChange(40);
  editor->RadioModelClick(13);
  editor->ScrollRadiusChange(80);
  const std::string file = (dir / "large.png").string();
  std::ofstream(file, std::ios::binary) << encodePng(Picture(8192, 8192, 3, 200));
  // The cap is set in a child process to keep it off the tests that follow; the outcome comes back
  // as text and is checked here.
  const std::string report = runInChild([&] {
    if (!editor->chooseStampPicture(file)) return std::string("not chosen");
    // Set after the picture is chosen, so only what the stroke takes counts. The cap is 64 MB,
    // while four bytes for each of 8192 x 8192 pixels would be 256 MB.
    if (!capMemoryGrowth(size_t(64) << 20)) return std::string("cannot cap memory");
    const auto before = positions();
    stroke(path);
    return moved(before) > 5 ? std::string("stamped") : std::string("nothing moved");
  });
  EXPECT_EQ(report, "stamped");
}

TEST_F(StampFixture, HeightmapStepsDisplaceAndStepBack) {
  // Without a picture from the dialog: the warning, the slider back to 0 (which warns again).
  dialogs.expect(ScriptedDialogs::Box{kMsgLoadDisplacement, Answer::Ok, ButtonSet::Ok});
  dialogs.expect(ScriptedDialogs::Box{kMsgLoadDisplacement, Answer::Ok, ButtonSet::Ok});
  editor->ScrollAlphaIntChange(3);
  EXPECT_EQ(editor->stamp.displacement, 0);

  const auto start = positions();
  mesh().VertexState[0] = kVertexFrozen; // the heightmap ignores the mask
  editor->heightmapPictureChosen((data / "xadrezx.bmp").string());
  EXPECT_EQ(mesh().HasTexture, 1);
  editor->ScrollAlphaIntChange(1);
  const auto one = positions();
  EXPECT_GT(moved(start), static_cast<int>(start.size()) / 4);
  const TGeosphera& o = mesh();
  for (size_t i = 0; i < o.UV.size(); i += 97)
    EXPECT_EQ(o.UV[i],
              MapVertexUV(kMappingSpherical, MappingAxis::Y, o.Center, 10, 10, 10, 1, 1, start[i]))
        << "spherical texture coordinates from the positions before the step";
  editor->ScrollAlphaIntChange(2);
  EXPECT_GT(moved(one), 0);
  editor->ScrollAlphaIntChange(1); // one step back: the snapshot taken before step 2
  EXPECT_EQ(moved(one), 0);
  EXPECT_EQ(editor->stamp.HeightmapPosition, 1);
}

TEST_F(StampFixture, HeightmapReadsOnlyBitmaps) {
  editor->heightmapPictureChosen((data / "ballbase.jpg").string());
  // Queued after the picture is chosen: the refusal is expected from the slider's step, not from
  // the choice.
  dialogs.expect(ScriptedDialogs::Box{kMsgBitmapInvalid, Answer::Ok, ButtonSet::Ok});
  const auto before = positions();
  editor->ScrollAlphaIntChange(1);
  EXPECT_EQ(moved(before), 0);
}

TEST_F(StampFixture, StencilStrokeCopiesTheColourOverEachVertex) {
  editor->SpeedProjectionClick();
  ASSERT_TRUE(editor->stencil.Shown);
  EXPECT_TRUE(editor->stencilPanel.panelVisible);
  // A red picture moved, turned and scaled over the middle of the sphere.
  dialogs.expect(ScriptedDialogs::Open{"", writeBmp("red.bmp", 8, 8, 255, 0, 0)});
  editor->SpeedImportStencilClick();
  EXPECT_NE(editor->stencilTextureName, 0);
  editor->stencil.Translation[0] = -370;
  editor->stencil.Translation[1] = -120;
  editor->stencil.Angle = 30;
  editor->stencil.ScaleFactor[0] = editor->stencil.ScaleFactor[1] = 0.5f;
  const auto before = positions();
  const TCores colours = mesh().Colors;
  stroke(path);
  EXPECT_EQ(moved(before), 0) << "the stencil paints, it does not shape";
  int painted = 0;
  // Must be the view the stroke was painted in, with the viewport's 640 x 480, or the vertices
  // would project onto other pixels.
  const FrameMatrices frame = cameraFrame(editor->camera, 640, 480);
  for (size_t i = 0; i < colours.size(); ++i) {
    if (mesh().Colors[i] == colours[i]) continue;
    ++painted;
    // What lies over the vertex on the screen, the picture or the background.
    const ScreenPoint s = ProjectToScreen(mesh().Vertices[i], frame);
    // Screen y counts up from the bottom and picture rows count down from the top: sy 200 is row
    // 479 - 200 = 279. The 0.5 added below samples the middle of the pixel.
    const double col = std::round(s.sx), row = 480 - 1 - std::round(s.sy);
    EXPECT_EQ(mesh().Colors[i],
              stencilColourAt(editor->stencil, editor->stencilPicture, col + 0.5, row + 0.5))
        << i;
  }
  // Without this the loop would pass when no vertex was painted at all.
  EXPECT_GT(painted, 5);
}

TEST_F(StampFixture, StencilKeysDragTheStencilNotTheView) {
  editor->SpeedProjectionClick();
  const TViewCamera camera = editor->camera;
  editor->stencilKeyDown(Editor::StencilKey::Move);
  editor->PanelCentroMouseDown(MouseButton::Middle, 100, 100);
  editor->PanelCentroMouseMove(110, 95);
  EXPECT_FLOAT_EQ(editor->stencil.Translation[0], 10);
  // The pointer went from y 100 to 95, and moving up counts as positive here.
  EXPECT_FLOAT_EQ(editor->stencil.Translation[1], 5);
  editor->PanelCentroMouseUp(MouseButton::Middle, 110, 95);
  // Releasing the button ends the drag and clears the key flag, with no key-up event sent.
  EXPECT_FALSE(editor->stencil.MoveKey);

  editor->stencilKeyDown(Editor::StencilKey::Rotate);
  editor->PanelCentroMouseDown(MouseButton::Right, 100, 100);
  editor->PanelCentroMouseMove(100, 90); // up: counter-clockwise
  editor->PanelCentroMouseMove(100, 95); // down
  editor->PanelCentroMouseMove(100, 80);
  EXPECT_FLOAT_EQ(editor->stencil.Angle, 0.8f);
  editor->PanelCentroMouseUp(MouseButton::Right, 100, 80);
  EXPECT_FALSE(editor->stencil.RotateKey);
  EXPECT_EQ(editor->camera.Yaw, camera.Yaw);
  EXPECT_EQ(editor->camera.Pitch, camera.Pitch);

  // Scaling with the left button paints nothing.
  const TCores colours = mesh().Colors;
  // Hovers over the model with a frame drawn, as a real stroke begins; a left press here would
  // paint if the scale key were not held.
  editor->PanelCentroMouseMove(380, 240);
  draw();
  editor->stencilKeyDown(Editor::StencilKey::Scale);
  editor->PanelCentroMouseDown(MouseButton::Left, 380, 240);
  editor->PanelCentroMouseMove(380, 230);
  editor->PanelCentroMouseMove(380, 220);
  EXPECT_FLOAT_EQ(editor->stencil.ScaleFactor[0], 1.2f);
  EXPECT_FLOAT_EQ(editor->stencil.ScaleFactor[1], 1.2f);
  editor->PanelCentroMouseUp(MouseButton::Left, 380, 220);
  EXPECT_FALSE(editor->stencil.ScaleKey);
  EXPECT_TRUE(std::equal(colours.begin(), colours.end(), mesh().Colors.begin()));
}

TEST_F(StampFixture, StencilImportFitsThePictureIntoItsRectangle) {
  editor->SpeedProjectionClick();
  dialogs.expect(ScriptedDialogs::Open{"", writeBmp("wide.bmp", 1000, 500, 0, 0, 255)});
  editor->SpeedImportStencilClick();
  // The 2:1 shape is kept: 1000 x 500 is halved to 500 x 250, while the picture itself stays 1000
  // wide.
  EXPECT_FLOAT_EQ(editor->stencil.Rect[2], 500);
  EXPECT_FLOAT_EQ(editor->stencil.Rect[3], 250);
  EXPECT_EQ(editor->stencilPicture.width, 1000);
  const int32_t name = editor->stencilTextureName;
  dialogs.expect(ScriptedDialogs::Open{"", writeBmp("square.bmp", 64, 64, 0, 255, 0)});
  editor->SpeedImportStencilClick();
  // A small picture is enlarged too: 250 x 250 is the largest square that fits in the 500 x 250
  // left by the first import.
  EXPECT_FLOAT_EQ(editor->stencil.Rect[2], 250);
  EXPECT_FLOAT_EQ(editor->stencil.Rect[3], 250);
  EXPECT_EQ(editor->stencilTextureName, name) << "later imports replace the picture";
  editor->SpeedCloseStencilClick();
  EXPECT_FALSE(editor->stencil.Shown);
  EXPECT_FLOAT_EQ(editor->stencil.Rect[2], 250) << "closing keeps the rectangle";
}
#endif
