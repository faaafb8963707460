// Matcaps: a picture becomes the texture the viewport looks up by the view-space normal (its top
// the normal pointing up, its centred square, averaged down when large), and the "Matcap" choice
// and "Load Matcap..." of the light panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor_session.h"
#include "io/image_bmp.h"
#include "io/image_png.h"
#include "render/matcap.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A picture whose pixel (x, y) is (x, y, 7): each texel says where it came from.
Picture numbered(int w, int h, int channels) {
  Picture p(w, h, channels, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p.at(x, y);
      px[0] = static_cast<uint8_t>(x), px[1] = static_cast<uint8_t>(y), px[2] = 7;
    }
  return p;
}

std::array<int, 3> texel(const TTexturePixels& t, int x, int row) {
  const uint8_t* p = t.at(x, row);
  return {p[0], p[1], p[2]};
}

} // namespace

TEST(MatcapTexture, TheCentredSquareWithThePicturesTopAsTheLastRow) {
  struct Case {
    int width, height, channels;
    int x0, y0, side; // the square of the picture the texture holds
  };
  const Case cases[] = {
      {8, 8, 3, 0, 0, 8},  // square: all of it
      {12, 8, 4, 2, 0, 8}, // wide: two columns cut on each side; alpha dropped
      {6, 11, 3, 0, 2, 6}, // tall: the odd extra row goes to the bottom
      {1, 1, 3, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const TTexturePixels t = matcapTexture(numbered(c.width, c.height, c.channels));
    ASSERT_EQ(t.width, c.side) << c.width << "x" << c.height;
    ASSERT_EQ(t.height, c.side);
    ASSERT_EQ(t.channels, 3);
    ASSERT_EQ(t.pixels.size(), size_t(3) * c.side * c.side);
    for (int row = 0; row < c.side; ++row)
      for (int x = 0; x < c.side; ++x) {
        // Texture row 0 is the bottom row of the square: a normal pointing down finds it.
        const std::array<int, 3> want{c.x0 + x, c.y0 + c.side - 1 - row, 7};
        ASSERT_EQ(texel(t, x, row), want)
            << c.width << "x" << c.height << " at " << x << "," << row;
      }
  }
}

TEST(MatcapTexture, LargePicturesAreAveragedDownAndEmptyOnesGiveNothing) {
  // 2100 wide: a factor of 3 brings the 2100 square under 1024 (700), each texel the mean of 3x3.
  Picture big(2100, 2100, 3, 0);
  for (int y = 0; y < 2100; ++y)
    for (int x = 0; x < 2100; ++x) big.at(x, y)[0] = (x % 3 == 0 && y % 3 == 0) ? 90 : 0;
  const TTexturePixels t = matcapTexture(big);
  EXPECT_EQ(t.width, 700);
  EXPECT_EQ(t.height, 700);
  EXPECT_EQ(texel(t, 0, 0)[0], 10);
  EXPECT_EQ(texel(t, 699, 699)[0], 10);

  EXPECT_EQ(matcapTexture(Picture{}).width, 0);
  Picture broken(4, 4, 3);
  broken.pixels.resize(5);
  EXPECT_EQ(matcapTexture(broken).width, 0);
  EXPECT_EQ(matcapTexture(Picture(4, 4, 2)).width, 0);
}

TEST(MatcapTexture, LoadingReportsWhyAFileCannotBeUsed) {
  TempDir dir;
  writeFile(dir / "ok.png", encodePng(numbered(4, 3, 3)));
  const MatcapLoad ok = loadMatcap(dir / "ok.png");
  ASSERT_TRUE(ok.texture);
  EXPECT_EQ(ok.texture->width, 3);
  EXPECT_TRUE(ok.error.empty());

  writeFile(dir / "damaged.png", "not a picture");
  for (const char* name : {"damaged.png", "missing.png", "notes.txt"}) {
    const MatcapLoad bad = loadMatcap(dir / name);
    EXPECT_FALSE(bad.texture) << name;
    EXPECT_NE(bad.error.find(name), std::string::npos) << bad.error;
  }
  // Formats the core has no codec for go to the toolkit's reader when there is one.
  writeFile(dir / "picture.gif", "GIF89a");
  EXPECT_FALSE(loadMatcap(dir / "picture.gif").texture);
  const MatcapLoad other = loadMatcap(dir / "picture.gif", [](const std::filesystem::path&) {
    return std::optional<Picture>(numbered(5, 5, 4));
  });
  ASSERT_TRUE(other.texture);
  EXPECT_EQ(other.texture->width, 5);
}

TEST(MatcapTexture, PresetKeys) {
  EXPECT_EQ(matcapPresetByKey("clay"), 0);
  EXPECT_EQ(matcapPresetByKey("soft-white"), 5);
  EXPECT_EQ(matcapPresetByKey("Clay"), -1);
  EXPECT_EQ(matcapPresetByKey(""), -1);
}

#ifdef KEROVAN_DATA_DIR
using MatcapChoice = EditorSession;

TEST_F(MatcapChoice, PresetsOffAndTheLoadedPicture) {
  EXPECT_EQ(editor->matcapShown(), nullptr) << "starts off";
  const int redraws = viewport.redraws;
  editor->ComboMatcapChange(4); // chrome
  EXPECT_EQ(editor->light.matcap, 3);
  ASSERT_NE(editor->matcapShown(), nullptr);
  EXPECT_EQ(editor->matcapShown()->width, 256);
  EXPECT_GT(viewport.redraws, redraws);
  const uint64_t chromeVersion = editor->matcapVersion;
  const std::vector<uint8_t> chrome = editor->matcapPicture.pixels;
  editor->ComboMatcapChange(2); // red wax
  EXPECT_GT(editor->matcapVersion, chromeVersion) << "the renderer must take the new picture";
  EXPECT_NE(editor->matcapPicture.pixels, chrome);

  // Nothing loaded yet: the loaded picture's place is no choice.
  editor->ComboMatcapChange(7);
  EXPECT_EQ(editor->light.matcap, 1);

  writeFile(dir / "mine.png", encodePng(numbered(9, 9, 3)));
  dialogs.expect(ScriptedDialogs::Open{"", (dir / "mine.png").string()});
  editor->SpeedLoadMatcapClick();
  EXPECT_EQ(editor->light.matcap, TLightState::kMatcapLoaded);
  EXPECT_EQ(editor->light.matcapFile, (dir / "mine.png").string());
  ASSERT_NE(editor->matcapShown(), nullptr);
  EXPECT_EQ(editor->matcapShown()->width, 9);

  editor->ComboMatcapChange(0);
  EXPECT_EQ(editor->matcapShown(), nullptr);
  // The loaded picture stays a choice, without its file.
  std::filesystem::remove(dir / "mine.png");
  editor->ComboMatcapChange(7);
  ASSERT_NE(editor->matcapShown(), nullptr);
  EXPECT_EQ(editor->matcapShown()->width, 9);
}

TEST_F(MatcapChoice, AFailedLoadOrACancelKeepsTheMatcapShown) {
  editor->ComboMatcapChange(3); // jade
  const std::vector<uint8_t> jade = editor->matcapPicture.pixels;
  writeFile(dir / "broken.png", "not a png");
  dialogs.expect(ScriptedDialogs::Open{"", (dir / "broken.png").string()});
  dialogs.expect(ScriptedDialogs::Box{"The picture " + (dir / "broken.png").string(), Answer::Ok,
                                      ButtonSet::Ok, true});
  editor->SpeedLoadMatcapClick();
  dialogs.expect(ScriptedDialogs::Open{"", std::nullopt});
  editor->SpeedLoadMatcapClick();
  EXPECT_EQ(editor->light.matcap, 2);
  EXPECT_TRUE(editor->light.matcapFile.empty());
  EXPECT_EQ(editor->matcapPicture.pixels, jade);
  editor->ComboMatcapChange(7);
  EXPECT_EQ(editor->light.matcap, 2) << "a failed load gives no loaded choice";
}

// The matcap is a display setting: strokes, undo and redo leave it as chosen.
TEST_F(MatcapChoice, StaysThroughStrokesUndoAndRedo) {
  editor->ComboMatcapChange(1);
  const uint64_t version = editor->matcapVersion;
  stroke({{300, 230}, {320, 240}, {340, 250}});
  editor->UndoClick();
  editor->RedoClick();
  EXPECT_EQ(editor->light.matcap, 0);
  EXPECT_EQ(editor->matcapVersion, version);
  ASSERT_NE(editor->matcapShown(), nullptr);
}

// A preset whose data file is gone is reported, and the choice stays as it was.
TEST(MatcapPresets, AMissingPresetFileIsReported) {
  TempDir data;
  for (const auto& entry : std::filesystem::directory_iterator(KEROVAN_DATA_DIR))
    if (entry.is_regular_file() && entry.path().filename() != "matcap_skin.png" &&
        entry.path().extension() != "" && entry.file_size() < (4 << 20))
      std::filesystem::copy_file(entry.path(), data / entry.path().filename().string());
  ScriptedDialogs dialogs;
  auto scratch = SessionFolder::create();
  ASSERT_TRUE(scratch);
  Editor editor(data.path(), std::move(*scratch), dialogs);
  editor.startUp();
  editor.ComboMatcapChange(1);
  dialogs.expect(ScriptedDialogs::Box{"Cannot open " + (data / "matcap_skin.png").string(),
                                      Answer::Ok, ButtonSet::Ok, true});
  editor.ComboMatcapChange(5);
  EXPECT_EQ(editor.light.matcap, 0);
  EXPECT_TRUE(dialogs.done());
}
#endif
