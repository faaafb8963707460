// The light controls and the image render through the editor: the modes each render step sets,
// the colours it draws with, what it keeps, and saving the maps.
#ifdef KEROVAN_DATA_DIR
#include "editor_session.h"
#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "io/whole_file.h"
#include "render/ambient_occlusion.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A viewport whose captures record what a frame would show: the render modes on and the first
// vertex colours of the objects. Each capture is a 3 x 2 picture filled with its own number.
struct CapturingViewport : SoftwareViewport {
  explicit CapturingViewport(Editor& e) : SoftwareViewport(640, 480), editor(e) {}
  struct Capture {
    std::array<bool, kMapCount> modes;
    std::vector<TRGBA> firstColours;
  };
  bool captureFrame(TPicture& picture) override {
    if (failing) return false;
    Capture c;
    for (int m = 0; m < kMapCount; ++m) c.modes[m] = *editor.renderModeSwitch(MapKind(m));
    for (const TGeosphera& o : editor.scene.objects) c.firstColours.push_back(o.Colors[0]);
    captures.push_back(c);
    picture.width = 3;
    picture.height = 2;
    picture.rgba.assign(24, static_cast<uint8_t>(10 * captures.size()));
    for (size_t i = 3; i < 24; i += 4) picture.rgba[i] = 255;
    return true;
  }
  Editor& editor;
  bool failing = false;
  std::vector<Capture> captures;
};

struct RenderFixture : EditorSession {
  std::unique_ptr<CapturingViewport> capturing;
  void SetUp() override {
    EditorSession::SetUp();
    capturing = std::make_unique<CapturingViewport>(*editor);
    editor->attachViewport(capturing.get());
  }
  void TearDown() override { editor->attachViewport(&viewport); }
  void renderWithMapsClicked() {
    editor->ImageRenderClick();
    editor->ThumbnailClick(kMapShaded);
  }
};

} // namespace

TEST_F(RenderFixture, LightControls) {
  TLightState& light = editor->light;
  EXPECT_FALSE(light.worldFixed);
  EXPECT_EQ(light.position, (std::array<int, 3>{-5, 3, 0}));
  editor->TrackBarxChange(25);
  editor->TrackBaryChange(-7);
  editor->TrackBarzChange(-30);
  EXPECT_EQ(light.position, (std::array<int, 3>{20, -7, -20}));
  EXPECT_FALSE(light.worldFixed); // the sliders alone do not fix the light to the world
  editor->SpeedLightOnClick();
  EXPECT_TRUE(light.worldFixed);
  editor->SpeedLightOffClick();
  EXPECT_FALSE(light.worldFixed);

  // Shadows come from the world light: on fixes it there, off gives it back to the camera.
  editor->SpeedShadowsClick();
  EXPECT_TRUE(light.shadows && light.worldFixed);
  editor->SpeedShadowsClick();
  EXPECT_FALSE(light.shadows || light.worldFixed);
  editor->SpeedReflectionClick();
  EXPECT_TRUE(light.reflection);

  // The specular button names its next action; off means shininess 0 whatever the slider says.
  EXPECT_STREQ(light.specularCaption(), "Off");
  editor->TrackBarSpecChange(20);
  EXPECT_EQ(light.shininess(), 20.0f);
  editor->SpeedSpecularClick();
  EXPECT_STREQ(light.specularCaption(), "On");
  EXPECT_EQ(light.shininess(), 0.0f);
  editor->SpeedSpecularClick();
  EXPECT_EQ(light.shininess(), 20.0f);
  editor->TrackBarSpecChange(99);
  EXPECT_EQ(light.specularSlider, 25);

  // The stencil is painted under the camera's light, without shadows.
  editor->SpeedShadowsClick();
  editor->SpeedProjectionClick();
  EXPECT_FALSE(light.shadows || light.worldFixed);
  EXPECT_TRUE(light.reflection);
}

TEST_F(RenderFixture, SixRendersEachInItsModeWithItsColoursAndEverythingRestored) {
  editor->addObjectButtonClick(1); // a second object, never baked
  TGeosphera& baked = editor->scene.objects[0];
  for (size_t v = 0; v < baked.Colors.size(); ++v)
    baked.Colors[v] = TRGBA{0.25f + 0.001f * float(v % 100), 0.5f, 0.75f, 0.6f};
  aoBuildElements(baked);
  baked.Elements[0].Accessibility = 0.375f;
  const TCores before0 = editor->scene.objects[0].Colors;
  const TCores before1 = editor->scene.objects[1].Colors;

  editor->ImageRenderClick();
  ASSERT_EQ(capturing->captures.size(), size_t(kMapCount));
  for (int k = 0; k < kMapCount; ++k) {
    const auto& c = capturing->captures[static_cast<size_t>(k)];
    for (int m = 0; m < kMapCount; ++m) EXPECT_EQ(c.modes[m], m == k) << k << " " << m;
    const TRGBA& first = c.firstColours[0];
    const TRGBA& second = c.firstColours[1];
    if (k <= kMapDepth) {
      EXPECT_EQ(first, before0[0]);
      EXPECT_EQ(second, before1[0]);
    } else if (k == kMapAmbientOcclusion) {
      EXPECT_EQ(first, (TRGBA{0.375f, 0.375f, 0.375f, 0.6f}));
      EXPECT_EQ(second, (TRGBA{255, 255, 255, before1[0].a})); // no occlusion data: white
    } else {
      EXPECT_EQ(first, (TRGBA{255, 255, 255, 0.6f}));
    }
    EXPECT_EQ(editor->render.maps[static_cast<size_t>(k)].rgba[0], 10 * (k + 1));
    EXPECT_EQ(editor->render.thumbs[static_cast<size_t>(k)].rgba[0], 10 * (k + 1));
  }
  EXPECT_TRUE(std::equal(before0.begin(), before0.end(), editor->scene.objects[0].Colors.begin()));
  EXPECT_TRUE(std::equal(before1.begin(), before1.end(), editor->scene.objects[1].Colors.begin()));
  EXPECT_TRUE(editor->render.panelVisible);
  EXPECT_TRUE(editor->render.CaptureDone);
  for (int m = 0; m < kMapCount; ++m) EXPECT_FALSE(*editor->renderModeSwitch(MapKind(m)));

  // While the panel is open another render does nothing; "Close" ends the modes but reflection.
  editor->ImageRenderClick();
  EXPECT_EQ(capturing->captures.size(), size_t(kMapCount));
  editor->SpeedShadowsClick();
  editor->SpeedReflectionClick();
  editor->SpeedCloseScreenClick();
  EXPECT_FALSE(editor->render.panelVisible);
  EXPECT_FALSE(editor->light.shadows);
  EXPECT_TRUE(editor->light.reflection);
}

// Occlusion belongs to the triangles it was computed for. After the mesh is subdivided the old
// discs name other vertices (and the new ones none), so the map shows the object white, as one
// never baked; undoing back to the baked mesh shows its occlusion again.
TEST_F(RenderFixture, TheOcclusionMapShowsOcclusionOnlyForTheMeshItWasComputedFor) {
  TGeosphera& o = editor->scene.objects[0];
  aoBuildElements(o);
  for (TDisco& d : o.Elements) d.Accessibility = 0.375f;
  const auto occlusionShown = [&] {
    capturing->captures.clear();
    editor->ImageRenderClick();
    editor->SpeedCloseScreenClick();
    EXPECT_EQ(capturing->captures.size(), size_t(kMapCount));
    return capturing->captures.size() == size_t(kMapCount)
               ? capturing->captures[kMapAmbientOcclusion].firstColours[0].r
               : -1.0f;
  };
  EXPECT_EQ(occlusionShown(), 0.375f);
  const int32_t before = o.VertexCount;
  editor->SpeedSubdivideClick({});
  ASSERT_GT(editor->scene.objects[0].VertexCount, before);
  EXPECT_EQ(occlusionShown(), 255.0f);
  editor->UndoClick();
  ASSERT_EQ(editor->scene.objects[0].VertexCount, before);
  EXPECT_EQ(occlusionShown(), 0.375f);
}

TEST_F(RenderFixture, ShadowsLeftOnAreCapturedWithEveryStepAndEndedByTheirStep) {
  editor->SpeedShadowsClick();
  editor->ImageRenderClick();
  ASSERT_EQ(capturing->captures.size(), size_t(kMapCount));
  // The shaded step's frame is also the shadow map's until the shadow step replaces it.
  EXPECT_TRUE(capturing->captures[0].modes[kMapShadow]);
  EXPECT_EQ(editor->render.maps[kMapShadow].rgba[0], 10 * (kMapShadow + 1));
  EXPECT_FALSE(capturing->captures[kMapAmbientOcclusion].modes[kMapShadow]);
  EXPECT_FALSE(editor->light.shadows);
}

TEST_F(RenderFixture, AFailedCaptureWarnsAndImageSaveStaysUnavailable) {
  capturing->failing = true;
  for (int k = 0; k < kMapCount; ++k) dialogs.expect(ScriptedDialogs::Box{kMsgCaptureFailed});
  editor->ImageRenderClick();
  EXPECT_FALSE(editor->render.CaptureDone);
  editor->SpeedImageSaveClick(); // no dialog: nothing was captured
}

TEST_F(RenderFixture, ImageSaveByFilterEntryAppendsItsExtension) {
  editor->ImageRenderClick();
  const std::string base = (dir.path() / "map").string();
  // Before any thumbnail is clicked the selected map is empty: a bitmap of no pixels is written,
  // a PNG cannot be made of it.
  dialogs.expect(ScriptedDialogs::Save{kMapSaveFilter, SaveChoice{base, 1}});
  dialogs.expect(ScriptedDialogs::Box{kMsgScreenImageSaveFailed});
  editor->SpeedImageSaveClick();
  EXPECT_FALSE(std::filesystem::exists(base + ".png"));
  dialogs.expect(ScriptedDialogs::Save{kMapSaveFilter, SaveChoice{base, 4}});
  dialogs.expect(ScriptedDialogs::Box{kMsgScreenImageSaved});
  editor->SpeedImageSaveClick();
  EXPECT_EQ(std::filesystem::file_size(base + ".bmp"), 54u);

  editor->ThumbnailClick(kMapDepth);
  EXPECT_EQ(editor->render.SelectedMap.rgba, editor->render.maps[kMapDepth].rgba);
  struct Case {
    int filter;
    std::string name, file;
  };
  const Case cases[] = {{1, base + ".png", base + ".png.png"},
                        {2, base, base + ".jpg"},
                        {3, base, base + ".jpeg"},
                        {4, base + "2", base + "2.bmp"}};
  for (const Case& c : cases) {
    dialogs.expect(ScriptedDialogs::Save{kMapSaveFilter, SaveChoice{c.name, c.filter}});
    dialogs.expect(ScriptedDialogs::Box{kMsgScreenImageSaved});
    editor->SpeedImageSaveClick();
    const std::string bytes = slurp(c.file);
    Picture p;
    std::string error;
    const bool decoded = c.filter == 1   ? decodePng(bytes, p, error)
                         : c.filter == 4 ? decodeBmp(bytes, p, error)
                                         : decodeJpeg(bytes, p, error);
    ASSERT_TRUE(decoded) << c.file << ": " << error;
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    EXPECT_NEAR(p.at(2, 1)[0], 10 * (kMapDepth + 1), c.filter == 2 || c.filter == 3 ? 3 : 0);
  }
  // Cancelled, or no name: nothing happens.
  dialogs.expect(ScriptedDialogs::Save{kMapSaveFilter, std::nullopt});
  editor->SpeedImageSaveClick();
  dialogs.expect(ScriptedDialogs::Save{kMapSaveFilter, SaveChoice{"", 1}});
  editor->SpeedImageSaveClick();
}

TEST_F(RenderFixture, AllSaveWritesTheSixBitmapsByName) {
  dialogs.expect(ScriptedDialogs::Folder{kFolderDialogCaption, std::nullopt});
  dialogs.expect(ScriptedDialogs::Box{kMsgImagesNotSaved});
  editor->SpeedAllSaveClick();

  editor->ImageRenderClick();
  dialogs.expect(ScriptedDialogs::Folder{kFolderDialogCaption, dir.path().string()});
  dialogs.expect(ScriptedDialogs::Box{kMsgAllImagesSaved});
  editor->SpeedAllSaveClick();
  const char* names[] = {"shaded.bmp", "depth.bmp",  "reflect.bmp",
                         "mask.bmp",   "shadow.bmp", "ao.bmp"};
  for (int k = 0; k < kMapCount; ++k) {
    const std::string bytes = slurp(dir.path() / names[k]);
    ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 4) << names[k];
    EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 32); // bits per pixel
    EXPECT_EQ(static_cast<uint8_t>(bytes[54]), 10 * (k + 1)) << names[k];
  }
  // A folder that cannot be written is an error, not a success.
  dialogs.expect(ScriptedDialogs::Folder{kFolderDialogCaption, "/nonexistent/folder"});
  dialogs.expect(ScriptedDialogs::Box{kMsgScreenImageSaveFailed});
  editor->SpeedAllSaveClick();
}

// A subset of the maps draws only those, each with the colours it has among the six.
TEST(ImageRender, OnlyTheWantedMapsAreDrawn) {
  struct Recorder : MapRenderer {
    explicit Recorder(Scene& s) : scene(s) {}
    void setMode(MapKind map, bool on) override { modes[map] = on; }
    void coloursChanged() override {}
    void drawAndCapture() override {
      for (int m = 0; m < kMapCount; ++m)
        if (modes[m]) drawn.emplace_back(MapKind(m), scene.objects[0].Colors[0].r);
    }
    Scene& scene;
    std::array<bool, kMapCount> modes{};
    std::vector<std::pair<MapKind, float>> drawn;
  };
  Scene scene;
  TGeosphera& o = scene.objects[0];
  o.VertexCount = 1;
  o.Colors.assign(1, TRGBA{0.5f, 0.5f, 0.5f, 1});
  Recorder recorder(scene);
  std::array<bool, kMapCount> wanted{};
  wanted[kMapMask] = wanted[kMapDepth] = true;
  runImageRender(scene, recorder, wanted);
  const std::vector<std::pair<MapKind, float>> expected = {{kMapDepth, 0.5f}, {kMapMask, 255.0f}};
  EXPECT_EQ(recorder.drawn, expected);
  EXPECT_EQ(o.Colors[0].r, 0.5f);
}

TEST(ImageRender, CaptureRectangleAndFrameRows) {
  const CaptureRect r = captureRect(1280, 720);
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 40);
  EXPECT_EQ(r.width, 880);
  EXPECT_EQ(r.height, 640);
  EXPECT_TRUE(captureRect(400, 500).empty());
  EXPECT_TRUE(captureRect(900, 80).empty());
  // The frame's bottom row becomes the picture's last row.
  const uint8_t rows[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  const TPicture p = pictureFromFrameRows(rows, 2, 2);
  EXPECT_EQ(p.rgba[0], 3);
  EXPECT_EQ(p.rgba[12], 2);
  // Whatever alpha the frame held, the map is opaque.
  const uint8_t clear[16] = {9, 9, 9, 0, 9, 9, 9, 1, 9, 9, 9, 128, 9, 9, 9, 255};
  const TPicture q = pictureFromFrameRows(clear, 2, 2);
  for (size_t i = 3; i < q.rgba.size(); i += 4) EXPECT_EQ(q.rgba[i], 255) << i;
}
#endif
