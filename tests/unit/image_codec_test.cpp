// The picture codecs: round trips, the exact layouts other programs rely on, and hostile input
// (every truncation and random damage) that must give an error or a picture, never a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include <jpeglib.h>
#include <zlib.h>

#include "child_process.h"
#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "io/image_tga.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// A smooth picture with different values in every channel, odd width (row padding).
Picture gradient(int32_t w, int32_t h, int32_t channels) {
  Picture p(w, h, channels);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < channels; ++c)
        p.at(x, y)[c] = static_cast<uint8_t>(x * 3 + y * 2 + c * 40);
  return p;
}

using Decoder = std::function<bool(std::string_view, Picture&, std::string&)>;

struct Codec {
  const char* name;
  std::function<std::string(const Picture&)> encode;
  Decoder decode;
  int channels;
  bool lossless;
};

const Codec kCodecs[] = {
    {"bmp", encodeBmp, decodeBmp, 3, true},
    {"tga24", encodeTga, decodeTga, 3, true},
    {"tga32", encodeTga, decodeTga, 4, true},
    {"png24", encodePng, decodePng, 3, true},
    {"png32", encodePng, decodePng, 4, true},
    {"jpeg", [](const Picture& p) { return encodeJpeg(p, 95); }, decodeJpeg, 3, false},
};

} // namespace

TEST(ImageCodecs, RoundTrip) {
  for (const Codec& codec : kCodecs) {
    const Picture in = gradient(37, 21, codec.channels);
    const std::string bytes = codec.encode(in);
    ASSERT_FALSE(bytes.empty()) << codec.name;
    EXPECT_EQ(codec.encode(in), bytes) << codec.name << " is deterministic";
    Picture out;
    std::string error;
    ASSERT_TRUE(codec.decode(bytes, out, error)) << codec.name << ": " << error;
    EXPECT_EQ(out.width, 37) << codec.name;
    EXPECT_EQ(out.height, 21) << codec.name;
    EXPECT_EQ(out.channels, codec.channels) << codec.name;
    if (codec.lossless) {
      EXPECT_EQ(out.pixels, in.pixels) << codec.name;
    } else {
      int worst = 0;
      for (size_t i = 0; i < in.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(in.pixels[i]) - int(out.pixels[i])));
      EXPECT_LT(worst, 12) << codec.name;
    }
  }
}

TEST(ImageCodecs, BmpAndTgaLayouts) {
  // BMP: 54-byte header, bottom row first, blue-green-red, rows padded to 4 bytes.
  Picture p(3, 2, 3);
  p.at(0, 0)[0] = 10; // top-left red
  p.at(2, 1)[2] = 20; // bottom-right blue
  const std::string bmp = encodeBmp(p);
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(uint8_t(bmp[54 + 6]), 20);      // bottom row, third pixel, blue byte
  EXPECT_EQ(uint8_t(bmp[54 + 12 + 2]), 10); // top row, first pixel, red byte
  // TGA: 18-byte header, type 2, origin lower left, 8 alpha bits for 32-bit pixels.
  Picture q(2, 2, 4);
  q.at(0, 1)[3] = 99; // bottom-left alpha
  const std::string tga = encodeTga(q);
  ASSERT_EQ(tga.size(), 18u + 16);
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(tga[16], 32);
  EXPECT_EQ(tga[17], 8);
  EXPECT_EQ(uint8_t(tga[18 + 3]), 99);
}

TEST(ImageCodecs, TgaRunLengthAndTopDown) {
  // 3 x 2, 24-bit, run-length, top-left origin: a run of three red pixels, then three raw pixels.
  std::string t(18, '\0');
  t[2] = 10;
  t[12] = 3;
  t[14] = 2;
  t[16] = 24;
  t[17] = 0x20;
  t += std::string("\x82\x00\x00\xff", 4);
  t += std::string("\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
  Picture p;
  std::string error;
  ASSERT_TRUE(decodeTga(t, p, error)) << error;
  EXPECT_EQ(p.at(2, 0)[0], 255);
  EXPECT_EQ(p.at(0, 1)[0], 3);
  EXPECT_EQ(p.at(0, 1)[2], 1);
  // A run that would write past the last pixel is refused.
  t[18 + 4] = '\x03';
  EXPECT_FALSE(decodeTga(t, p, error));
}

TEST(ImageCodecs, HostileInputNeverCrashes) {
  std::mt19937 rng(11);
  for (const Codec& codec : kCodecs) {
    const std::string good = codec.encode(gradient(19, 9, codec.channels));
    Picture out;
    std::string error;
    for (size_t cut = 0; cut < good.size(); cut += (cut < 64 ? 1 : 17)) {
      // Cut short anywhere: refused, compressed formats too (no picture filled out with grey).
      EXPECT_FALSE(codec.decode(std::string_view(good).substr(0, cut), out, error))
          << codec.name << " cut to " << cut;
    }
    for (int round = 0; round < 300; ++round) {
      std::string bad = good;
      for (int k = 0; k < 4; ++k)
        bad[std::uniform_int_distribution<size_t>(0, std::min<size_t>(bad.size() - 1, 80))(rng)] =
            static_cast<char>(rng());
      if (codec.decode(bad, out, error)) {
        EXPECT_EQ(out.pixels.size(), size_t(out.width) * out.height * out.channels);
      }
    }
  }
  // Headers claiming enormous pictures.
  Picture out;
  std::string error;
  std::string bmp = encodeBmp(Picture(1, 1, 3));
  bmp[19] = bmp[20] = bmp[21] = '\x7f';
  EXPECT_FALSE(decodeBmp(bmp, out, error));
  std::string tga = encodeTga(Picture(1, 1, 3));
  tga[12] = tga[13] = tga[14] = tga[15] = '\xff';
  EXPECT_FALSE(decodeTga(tga, out, error));
}

// A picture written with arithmetic coding, as libjpeg writes it (optionally progressive).
std::string arithmeticJpeg(const Picture& p, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(p.width);
  info.image_height = static_cast<JDIMENSION>(p.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  info.arith_code = TRUE;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  while (info.next_scanline < info.image_height) {
    for (int32_t x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c)
        row[static_cast<size_t>(x) * 3 + c] = p.at(x, static_cast<int32_t>(info.next_scanline))[c];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// Arithmetic-coded scans are fed zeros past their data without a warning, so a header claiming a
// huge picture over a few bytes would be decoded whole, as grey. Such a file is refused from its
// header while the process may not grow by more than 64 MB; real arithmetic-coded pictures, and
// small flat ones, still decode.
TEST(ImageCodecs, ArithmeticCodedHeadersTheDataCannotHoldAreRefused) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  struct Case {
    const char* name;
    Picture picture;
    bool progressive;
    int32_t claimedSide; // 0: as written
    bool decodes;
  };
  const Case cases[] = {
      {"sequential", gradient(37, 21, 3), false, 0, true},
      {"progressive", gradient(37, 21, 3), true, 0, true},
      {"flat 64 x 64", Picture(64, 64, 3, 128), false, 0, true},
      {"sequential claiming 16384", Picture(16, 16, 3, 128), false, 16384, false},
      {"progressive claiming 16384", Picture(16, 16, 3, 128), true, 16384, false},
      {"sequential claiming 3000", gradient(16, 16, 3), false, 3000, false},
  };
  for (const Case& c : cases) {
    std::string bytes = arithmeticJpeg(c.picture, c.progressive);
    if (c.claimedSide) {
      // The frame header (SOF9 or SOF10) holds height then width, big-endian, 5 bytes on.
      size_t sof = bytes.find(c.progressive ? "\xff\xca" : "\xff\xc9");
      ASSERT_NE(sof, std::string::npos) << c.name;
      for (size_t at : {sof + 5, sof + 7}) {
        bytes[at] = static_cast<char>(c.claimedSide >> 8);
        bytes[at + 1] = static_cast<char>(c.claimedSide & 0xff);
      }
    }
    const std::string report = runInChild([&] {
      if (!capMemoryGrowth(size_t(64) << 20)) return std::string("cannot cap memory");
      Picture out;
      std::string error;
      const bool ok = decodeJpeg(bytes, out, error);
      if (ok && (out.width != c.picture.width || out.height != c.picture.height))
        return std::string("wrong size");
      return std::string(ok ? "decoded" : "refused: " + error);
    });
    EXPECT_EQ(report, c.decodes ? "decoded" : "refused: JPEG data too short for its size")
        << c.name;
  }
}

// Headers claiming the largest picture allowed (16384 x 16384) over a few bytes of data are refused
// while the process may not grow by more than 64 MB: no decoder allocates what a header claims
// before the bytes can back it (for JPEG, before the rows have been decoded).
TEST(ImageCodecs, LargestSizesOverFewBytesNeedNoMemory) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "address-space caps and failing allocations";
  const std::string side = std::string("\0\x40", 2); // 16384, little-endian 16 bits
  std::string bmp = encodeBmp(Picture(2, 2, 3));
  bmp.replace(18, 8, side + std::string(2, '\0') + side + std::string(2, '\0'));
  std::string tgaRaw = encodeTga(Picture(2, 2, 4));
  tgaRaw.replace(12, 4, side + side);
  std::string tgaRle = tgaRaw.substr(0, 18) + "\xff\x01\x02\x03\x04";
  tgaRle[2] = 10;
  std::string jpeg = encodeJpeg(Picture(16, 16, 3, 128), 90);
  const size_t sof = jpeg.find("\xff\xc0"); // height and width follow 5 bytes on, big-endian
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\x40" + std::string(1, '\0') + "\x40" + std::string(1, '\0'));
  std::string png = encodePng(Picture(2, 2, 4));
  png.replace(16, 8, std::string("\0\0\x40\0\0\0\x40\0", 8)); // IHDR width, height
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  struct Case {
    const char* name;
    Decoder decode;
    std::string bytes;
  };
  const Case cases[] = {
      {"bmp", decodeBmp, bmp},    {"tga raw", decodeTga, tgaRaw}, {"tga rle", decodeTga, tgaRle},
      {"jpeg", decodeJpeg, jpeg}, {"png", decodePng, png},
  };
  const std::string report = runInChild([&] {
    if (!capMemoryGrowth(size_t(64) << 20)) return std::string("cannot cap memory");
    std::string problems;
    for (const Case& c : cases) {
      Picture out;
      std::string error;
      if (c.decode(c.bytes, out, error)) problems += std::string(c.name) + " decoded\n";
    }
    return problems.empty() ? std::string("refused cleanly") : problems;
  });
  EXPECT_EQ(report, "refused cleanly");
}
