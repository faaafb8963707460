// Pictures for texturing: every layout of each reader arrives bottom row first with red and blue in
// place, each way a file cannot be used gives its exact message, cut-short and hostile files are
// refused without crashing or taking the memory their headers claim, and new pictures get the
// texture names the watermark rule gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "io/image_jpeg.h"
#include "test_support.h"
#include "texture/texture_loader.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// A picture as one looks at it: rows from the top.
struct Sample {
  int32_t width = 0, height = 0;
  std::vector<Rgba> pixels;
  Rgba& at(int32_t x, int32_t yFromTop) { return pixels[size_t(yFromTop) * size_t(width) + x]; }
  const Rgba& at(int32_t x, int32_t yFromTop) const {
    return pixels[size_t(yFromTop) * size_t(width) + x];
  }
};

const Rgba kRed{255, 0, 0, 128};
const Rgba kBlue{0, 0, 255, 200};

// Every pixel different in every channel, the bottom-left one red and the top-right one blue: a
// picture upside down, shifted by a row's padding or with red and blue swapped cannot pass.
Sample sample(int32_t w, int32_t h) {
  Sample s{w, h, std::vector<Rgba>(size_t(w) * size_t(h))};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      s.at(x, y) = {uint8_t(10 + 20 * x + 3 * y), uint8_t(100 + 7 * x + 11 * y),
                    uint8_t(30 + 5 * x + 40 * y), uint8_t(60 + x + 13 * y)};
  s.at(0, h - 1) = kRed;
  s.at(w - 1, 0) = kBlue;
  return s;
}

// What the loader must give for `s`: rows from the bottom up, no padding.
std::vector<uint8_t> bottomUp(const Sample& s, int32_t channels) {
  std::vector<uint8_t> out;
  for (int32_t y = s.height - 1; y >= 0; --y)
    for (int32_t x = 0; x < s.width; ++x) {
      const Rgba& p = s.at(x, y);
      out.insert(out.end(), {p.r, p.g, p.b});
      if (channels == 4) out.push_back(p.a);
    }
  return out;
}

void le16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}

// An uncompressed bitmap of 24 or 32 bits, rows bottom-up or top-down (negative height), with
// `gap` bytes (a palette) between the 40-byte info header and the pixels. The fourth byte of a
// 32-bit pixel is the sample's alpha, which the reader drops.
std::string bmpFile(const Sample& s, uint32_t bits, bool topDown, uint32_t gap = 0) {
  const uint32_t bpp = bits / 8;
  const uint32_t stride = (uint32_t(s.width) * bpp + 3) & ~3u;
  const uint32_t offset = 54 + gap;
  std::string f = "BM";
  le32(f, offset + stride * uint32_t(s.height));
  le32(f, 0);
  le32(f, offset);
  le32(f, 40);
  le32(f, uint32_t(s.width));
  le32(f, uint32_t(topDown ? -s.height : s.height));
  le16(f, 1);
  le16(f, bits);
  le32(f, 0);
  le32(f, stride * uint32_t(s.height));
  le32(f, 2835);
  le32(f, 2835);
  le32(f, gap / 4);
  le32(f, 0);
  f.append(gap, '\x77');
  for (int32_t i = 0; i < s.height; ++i) {
    const int32_t y = topDown ? i : s.height - 1 - i;
    for (int32_t x = 0; x < s.width; ++x) {
      const Rgba& p = s.at(x, y);
      f += {char(p.b), char(p.g), char(p.r)};
      if (bpp == 4) f.push_back(char(p.a));
    }
    f.append(stride - uint32_t(s.width) * bpp, '\0');
  }
  return f;
}

std::string tgaHeader(int type, int w, int h, int bits, bool topDown, const std::string& id = {},
                      int colourMapType = 0) {
  std::string f(18, '\0');
  f[0] = char(id.size());
  f[1] = char(colourMapType);
  f[2] = char(type);
  f[12] = char(w & 0xFF);
  f[13] = char(w >> 8);
  f[14] = char(h & 0xFF);
  f[15] = char(h >> 8);
  f[16] = char(bits);
  f[17] = char((bits == 32 ? 8 : 0) | (topDown ? 0x20 : 0));
  return f + id;
}

std::string tgaPixel(const Rgba& p, int bits) {
  std::string s{char(p.b), char(p.g), char(p.r)};
  if (bits == 32) s.push_back(char(p.a));
  return s;
}

// An uncompressed (type 2) TGA with its origin at the lower or upper left.
std::string tgaRaw(const Sample& s, int bits, bool topDown, const std::string& id = {}) {
  std::string f = tgaHeader(2, s.width, s.height, bits, topDown, id);
  for (int32_t i = 0; i < s.height; ++i)
    for (int32_t x = 0; x < s.width; ++x)
      f += tgaPixel(s.at(x, topDown ? i : s.height - 1 - i), bits);
  return f;
}

// A run-length packet: `count` copies of one pixel, or `count` pixels stored as they are.
struct Packet {
  bool run;
  int count;
};

struct Fixture {
  Sample sample;
  std::string bytes;
};

// A run-length (type 10) TGA made of `packets`, with a fresh colour for every pixel stored; the
// sample is what it must decode to. Pixels follow in file order from the origin's row, so packets
// whose counts do not end on a row's end cross into the next row.
Fixture tgaRle(int w, int h, int bits, bool topDown, const std::vector<Packet>& packets) {
  Fixture f{{w, h, std::vector<Rgba>(size_t(w) * size_t(h))}, tgaHeader(10, w, h, bits, topDown)};
  int stored = 0, placed = 0;
  const auto fresh = [&] {
    const int k = stored++;
    return Rgba{uint8_t(17 * k), uint8_t(200 - 9 * k), uint8_t(3 + 31 * k), uint8_t(90 + 5 * k)};
  };
  const auto place = [&](const Rgba& p) {
    const int row = placed / w, x = placed % w;
    f.sample.at(x, topDown ? row : h - 1 - row) = p;
    ++placed;
  };
  for (const Packet& packet : packets) {
    if (packet.run) {
      const Rgba p = fresh();
      f.bytes += char(0x80 | (packet.count - 1));
      f.bytes += tgaPixel(p, bits);
      for (int k = 0; k < packet.count; ++k) place(p);
    } else {
      f.bytes += char(packet.count - 1);
      for (int k = 0; k < packet.count; ++k) {
        const Rgba p = fresh();
        f.bytes += tgaPixel(p, bits);
        place(p);
      }
    }
  }
  EXPECT_EQ(placed, w * h) << "fixture packets do not fill the picture";
  return f;
}

// A JPEG of `s`, through the codec the program writes with.
std::string jpegFile(const Sample& s) {
  Picture p(s.width, s.height, 3);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      uint8_t* px = p.at(x, y);
      px[0] = s.at(x, y).r, px[1] = s.at(x, y).g, px[2] = s.at(x, y).b;
    }
  return encodeJpeg(p, 95);
}

// 16 x 16, red below and blue above: colours a JPEG keeps well enough to tell apart.
Sample redUnderBlue() {
  Sample s{16, 16, std::vector<Rgba>(256)};
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) s.at(x, y) = y < 8 ? kBlue : kRed;
  return s;
}

// A message text with its NAME replaced by the path as given.
std::string withName(std::string text, const std::filesystem::path& path) {
  if (const size_t at = text.find("NAME"); at != std::string::npos)
    text.replace(at, 4, path.string());
  return text;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Good files of every layout the BMP and TGA readers take, with the pictures they hold.
struct Good {
  const char* name; // the file name: its ending chooses the reader
  Fixture fixture;
  int32_t channels;
};

std::vector<Good> goodFiles() {
  const Packet run7{true, 7}, raw4{false, 4}, run4{true, 4};
  return {
      {"bmp24_bottom_up_4x3.bmp", {sample(4, 3), bmpFile(sample(4, 3), 24, false)}, 3},
      {"bmp24_bottom_up_5x2.bmp", {sample(5, 2), bmpFile(sample(5, 2), 24, false)}, 3},
      {"bmp24_top_down_5x3.bmp", {sample(5, 3), bmpFile(sample(5, 3), 24, true)}, 3},
      {"bmp24_top_down_2x2.bmp", {sample(2, 2), bmpFile(sample(2, 2), 24, true)}, 3},
      {"bmp32_bottom_up_3x2.bmp", {sample(3, 2), bmpFile(sample(3, 2), 32, false)}, 3},
      {"bmp32_top_down_3x3.bmp", {sample(3, 3), bmpFile(sample(3, 3), 32, true)}, 3},
      {"bmp24_palette_3x2.bmp", {sample(3, 2), bmpFile(sample(3, 2), 24, false, 16)}, 3},
      {"tga2_24_bottom_left.tga", {sample(3, 2), tgaRaw(sample(3, 2), 24, false)}, 3},
      {"tga2_24_top_left_id.tga", {sample(3, 2), tgaRaw(sample(3, 2), 24, true, "kerovan")}, 3},
      {"tga2_32_bottom_left.tga", {sample(2, 3), tgaRaw(sample(2, 3), 32, false)}, 4},
      {"tga2_32_top_left.tga", {sample(4, 2), tgaRaw(sample(4, 2), 32, true)}, 4},
      // A run crossing from the first row into the second, a raw packet crossing into the third,
      // and a run ending exactly at the last pixel.
      {"tga10_24_bottom_left.tga", tgaRle(5, 3, 24, false, {run7, raw4, run4}), 3},
      {"tga10_32_top_left.tga", tgaRle(5, 3, 32, true, {run7, raw4, run4}), 4},
      {"tga10_24_raw_only.tga", tgaRle(4, 2, 24, true, {{false, 3}, {false, 5}}), 3},
      {"tga10_32_one_run.tga", tgaRle(3, 3, 32, false, {{true, 9}}), 4},
      // The longest packets: header bytes 0xFF and 0x7F.
      {"tga10_24_longest.tga", tgaRle(16, 16, 24, true, {{true, 128}, {false, 128}}), 3},
  };
}

} // namespace

TEST(TextureLoader, LayoutsArriveBottomRowFirst) {
  TempDir dir;
  for (const Good& g : goodFiles()) {
    SCOPED_TRACE(g.name);
    writeFile(dir / g.name, g.fixture.bytes);
    const TextureLoad load = LoadTexture(dir / g.name);
    ASSERT_TRUE(load.loaded);
    EXPECT_FALSE(load.message.has_value());
    const TTexturePixels& image = load.image;
    EXPECT_EQ(image.width, g.fixture.sample.width);
    EXPECT_EQ(image.height, g.fixture.sample.height);
    EXPECT_EQ(image.channels, g.channels);
    EXPECT_EQ(image.pixels, bottomUp(g.fixture.sample, g.channels));
  }
  // Spelled out once: the first pixel handed on is the bottom-left one, the last the top-right.
  writeFile(dir / "corners.bmp", bmpFile(sample(5, 3), 24, true));
  const TextureLoad load = LoadTexture(dir / "corners.bmp");
  ASSERT_TRUE(load.loaded);
  EXPECT_EQ(std::vector<uint8_t>(load.image.at(0, 0), load.image.at(0, 0) + 3),
            (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(load.image.at(4, 2), load.image.at(4, 2) + 3),
            (std::vector<uint8_t>{0, 0, 255}));
}

TEST(TextureLoader, JpegArrivesAsOpaqueRgbaBottomRowFirst) {
  TempDir dir;
  writeFile(dir / "red_under_blue.jpg", jpegFile(redUnderBlue()));
  const TextureLoad load = LoadTexture(dir / "red_under_blue.jpg");
  ASSERT_TRUE(load.loaded);
  EXPECT_FALSE(load.message.has_value());
  const TTexturePixels& image = load.image;
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 16);
  ASSERT_EQ(image.channels, 4);
  ASSERT_EQ(image.pixels.size(), 16u * 16u * 4u);
  // Rows counted from the bottom; the two rows either side of the border are left out, where the
  // compression blurs red into blue.
  for (int32_t row : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15})
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t* p = image.at(x, row);
      const bool red = row < 8;
      EXPECT_GT(p[red ? 0 : 2], 200) << x << "," << row;
      EXPECT_LT(p[red ? 2 : 0], 60) << x << "," << row;
      EXPECT_LT(p[1], 60) << x << "," << row;
    }
  for (size_t i = 3; i < image.pixels.size(); i += 4) EXPECT_EQ(image.pixels[i], 255) << i;
}

// The reader goes by the last four characters of the name, whatever the bytes; no other ending
// (".jpeg" included) is read or reported.
TEST(TextureLoader, ReaderChosenByTheNameEnding) {
  TempDir dir;
  const std::string bmp = bmpFile(sample(3, 2), 24, false);
  const std::string tga = tgaRaw(sample(3, 2), 32, false);
  const std::string jpg = jpegFile(redUnderBlue());
  struct Case {
    const char* name;
    const std::string& bytes;
    bool loaded;
  };
  const Case cases[] = {
      {"a.bmp", bmp, true},   {"b.BMP", bmp, true},      {"c.bMp", bmp, true},
      {"d.tga", tga, true},   {"e.TGA", tga, true},      {"f.jpg", jpg, true},
      {"g.JPG", jpg, true},   {"h.jpeg", jpg, false},    {"i.JPEG", jpg, false},
      {"j.png", bmp, false},  {"k.bmp.txt", bmp, false}, {"lbmp", bmp, false},
      {"m.bmp ", bmp, false}, {"bmp", bmp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / c.name, c.bytes);
    const TextureLoad load = LoadTexture(dir / c.name);
    EXPECT_EQ(load.loaded, c.loaded);
    EXPECT_FALSE(load.message.has_value());
  }
  // A missing file with a foreign ending is not looked for, so nothing is reported either.
  EXPECT_FALSE(LoadTexture(dir / "missing.jpeg").message.has_value());
  // Upper and lower case load the same picture.
  EXPECT_EQ(LoadTexture(dir / "f.jpg").image.pixels, LoadTexture(dir / "g.JPG").image.pixels);
  EXPECT_EQ(LoadTexture(dir / "a.bmp").image.pixels, LoadTexture(dir / "b.BMP").image.pixels);
}

TEST(TextureLoader, MessagesForFilesThatCannotBeUsed) {
  TempDir dir;
  const std::string bmp = bmpFile(sample(5, 4), 24, false);
  const std::string withPalette = bmpFile(sample(2, 2), 24, false, 64);
  const std::string tga = tgaRaw(sample(2, 2), 24, false);
  const std::string rle = tgaRle(5, 3, 32, false, {{true, 7}, {false, 4}, {true, 4}}).bytes;
  const auto patched = [](std::string bytes, size_t at, std::string with) {
    return bytes.replace(at, with.size(), with);
  };
  enum class At { File, Nothing, Folder }; // what the path names
  struct Case {
    const char* name;
    std::string bytes;
    const char* text; // NAME stands for the path as given
    At at = At::File;
  };
  const Case cases[] = {
      // Bitmaps: the headers and whatever lies before the pixels, then everything else.
      {"missing.bmp", "", "Error opening NAME", At::Nothing},
      {"folder.bmp", "", "Error opening NAME", At::Folder},
      {"empty.bmp", "", "Error reading palette"},
      {"header53.bmp", bmp.substr(0, 53), "Error reading palette"},
      {"palette_cut.bmp", withPalette.substr(0, 54 + 63), "Error reading palette"},
      {"palette_cut_not_bm.bmp", patched(withPalette.substr(0, 60), 0, "XX"),
       "Error reading palette"},
      {"rows_cut.bmp", bmp.substr(0, bmp.size() - 1), "Error reading bitmap data"},
      {"header_only.bmp", bmp.substr(0, 54), "Error reading bitmap data"},
      {"not_bm.bmp", patched(bmp, 0, "BA"), "Error reading bitmap data"},
      {"rle8.bmp", patched(bmp, 30, "\x01"), "Error reading bitmap data"},
      {"bitfields.bmp", patched(bmp, 30, "\x03"), "Error reading bitmap data"},
      {"bits16.bmp", patched(bmp, 28, "\x10"), "Error reading bitmap data"},
      {"bits8.bmp", patched(bmp, 28, "\x08"), "Error reading bitmap data"},
      {"core_header.bmp", patched(bmp, 14, "\x0c"), "Error reading bitmap data"},
      {"width0.bmp", patched(bmp, 18, std::string("\0", 1)), "Error reading bitmap data"},
      {"width_huge.bmp", patched(bmp, 18, "\xff\xff\xff\x7f"), "Error reading bitmap data"},
      {"height_min.bmp", patched(bmp, 22, std::string("\0\0\0\x80", 4)),
       "Error reading bitmap data"},
      {"offset_in_header.bmp", patched(bmp, 10, "\x14"), "Error reading bitmap data"},
      // JPEG: one message for everything.
      {"missing.jpg", "", "Couldn't load JPG - \"NAME\"", At::Nothing},
      {"folder.jpg", "", "Couldn't load JPG - \"NAME\"", At::Folder},
      {"empty.jpg", "", "Couldn't load JPG - \"NAME\""},
      {"text.jpg", "not a picture at all", "Couldn't load JPG - \"NAME\""},
      {"bitmap.jpg", bmp, "Couldn't load JPG - \"NAME\""},
      // TGA: image type, then colour map, then bits; short or damaged data last.
      {"missing.tga", "", "File not found  - NAME", At::Nothing},
      {"folder.tga", "", "File not found  - NAME", At::Folder},
      {"type1_mapped.tga", tgaHeader(1, 2, 2, 8, false, {}, 1) + std::string(4, '\0'),
       "Couldn't load \"NAME\". Only 24 and 32bit TGA supported."},
      {"type3_grey.tga", patched(tga, 2, "\x03"),
       "Couldn't load \"NAME\". Only 24 and 32bit TGA supported."},
      {"type9_mapped_rle.tga", patched(tga, 2, "\x09"),
       "Couldn't load \"NAME\". Only 24 and 32bit TGA supported."},
      {"type0.tga", patched(tga, 2, std::string("\0", 1)),
       "Couldn't load \"NAME\". Only 24 and 32bit TGA supported."},
      {"type2_with_map.tga", patched(tga, 1, "\x01"),
       "Couldn't load \"NAME\". Colormapped TGA files not supported."},
      {"type10_with_map_16.tga", patched(patched(rle, 1, "\x01"), 16, "\x10"),
       "Couldn't load \"NAME\". Colormapped TGA files not supported."},
      {"type2_16.tga", patched(tga, 16, "\x10"),
       "Couldn't load \"NAME\". Only 24 and 32 bit TGA files supported."},
      {"type10_16.tga", patched(rle, 16, "\x10"),
       "Couldn't load \"NAME\". Only 24 and 32 bit TGA files supported."},
      {"type2_8.tga", patched(tga, 16, "\x08"),
       "Couldn't load \"NAME\". Only 24 and 32 bit TGA files supported."},
      {"empty.tga", "", "Couldn't read file \"NAME\"."},
      {"header17.tga", tga.substr(0, 17), "Couldn't read file \"NAME\"."},
      {"raw_cut.tga", tga.substr(0, tga.size() - 1), "Couldn't read file \"NAME\"."},
      {"rle_pixel_cut.tga", rle.substr(0, rle.size() - 2), "Couldn't read file \"NAME\"."},
      {"rle_packets_missing.tga", rle.substr(0, rle.size() - 5), "Couldn't read file \"NAME\"."},
      {"rle_run_past_end.tga", patched(rle, rle.size() - 5, "\x84"),
       "Couldn't read file \"NAME\"."},
      {"rle_raw_past_end.tga", tgaHeader(10, 2, 1, 24, false) + "\x02" + std::string(9, '\x33'),
       "Couldn't read file \"NAME\"."},
      {"width0.tga", patched(tga, 12, std::string("\0", 1)), "Couldn't read file \"NAME\"."},
      {"id_past_end.tga", patched(tga, 0, "\xff"), "Couldn't read file \"NAME\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    if (c.at == At::Folder) std::filesystem::create_directory(path);
    if (c.at == At::File) writeFile(path, c.bytes);
    const TextureLoad load = LoadTexture(path);
    EXPECT_FALSE(load.loaded);
    ASSERT_TRUE(load.message.has_value());
    EXPECT_EQ(load.message->kind, MessageKind::Error);
    EXPECT_EQ(load.message->text, withName(c.text, path));
  }
}

// Every file cut short anywhere is refused with its reader's message for the place of the cut.
TEST(TextureLoader, EveryTruncationIsRefused) {
  TempDir dir;
  std::vector<Good> files = goodFiles();
  files.push_back({"jpeg.jpg", {redUnderBlue(), jpegFile(redUnderBlue())}, 4});
  for (const Good& g : files) {
    const std::string& whole = g.fixture.bytes;
    const std::filesystem::path path = dir / g.name;
    const std::string name = path.string();
    const std::string ending = name.substr(name.size() - 4);
    const size_t pixelsAt = uint8_t(whole[10]) | uint8_t(whole[11]) << 8; // of a bitmap
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(std::string(g.name) + " cut to " + std::to_string(cut));
      writeFile(path, whole.substr(0, cut));
      const TextureLoad load = LoadTexture(path);
      EXPECT_FALSE(load.loaded);
      ASSERT_TRUE(load.message.has_value());
      if (ending == ".bmp") {
        EXPECT_EQ(load.message->text,
                  cut < pixelsAt ? "Error reading palette" : "Error reading bitmap data");
      } else if (ending == ".tga") {
        EXPECT_EQ(load.message->text, "Couldn't read file \"" + name + "\".");
      } else {
        EXPECT_EQ(load.message->text, "Couldn't load JPG - \"" + name + "\"");
      }
    }
  }
}

// A file larger than any picture needs is refused with the reader's message for unreadable data,
// without being read: the process may not grow by more than 64 MB.
TEST(TextureLoader, FilesLargerThanAnyPictureAreNotRead) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  TempDir dir;
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"too_big.bmp", "Error reading bitmap data"},
      {"too_big.jpg", "Couldn't load JPG - \"NAME\""},
      {"too_big.tga", "Couldn't read file \"NAME\"."},
  };
  for (const Case& c : cases) {
    writeFile(dir / c.name, "");
    std::filesystem::resize_file(dir / c.name, kMaxTextureFileBytes + 1); // sparse: holds nothing
  }
  const std::string report = runInChild([&] {
    if (!capMemoryGrowth(size_t(64) << 20)) return std::string("cannot cap memory");
    std::string problems;
    for (const Case& c : cases) {
      const TextureLoad load = LoadTexture(dir / c.name);
      if (load.loaded || !load.message || load.message->text != withName(c.text, dir / c.name))
        problems += std::string(c.name) + ": " + (load.message ? load.message->text : "") + "\n";
    }
    return problems.empty() ? std::string("refused cleanly") : problems;
  });
  EXPECT_EQ(report, "refused cleanly");
}

// The first nine pictures get fresh names; after that a picture replaces the current object's own
// texture image. A load for an object first sets the watermark to its texture name, so an object on
// the shared default texture (7) still gets a fresh name, and one with a name of its own keeps it.
TEST(TextureNames, FreshNamesBelowTheWatermarkThenReplacement) {
  TextureNames names;
  for (int32_t expected = 1; expected <= 9; ++expected) {
    EXPECT_EQ(names.create(TextureNames::kSharedDefault), expected);
    EXPECT_EQ(names.watermark, expected);
  }
  EXPECT_EQ(names.create(3), 3) << "past nine, the current object's texture is replaced";
  EXPECT_EQ(names.watermark, 9);

  names.watermark = TextureNames::kSharedDefault;
  EXPECT_EQ(names.create(TextureNames::kSharedDefault), 10);
  EXPECT_EQ(names.watermark, 8);

  names.watermark = 10;
  EXPECT_EQ(names.create(10), 10);
  EXPECT_EQ(names.watermark, 10);
  EXPECT_EQ(names.allocate(), 11) << "names outside the rule continue the same count";
}
