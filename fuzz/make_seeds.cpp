// Writes the seed corpora of the fuzz targets that read binary files (pictures, packages, binary
// STL and PLY, undo snapshots): small valid files of every layout the readers take, and a few
// hostile ones that must be refused. The build runs it (the replay tests read its output) and so
// does scripts/fuzz:
//
//   make_fuzz_seeds FOLDER
//
// writes FOLDER/fuzz_image_{bmp,tga,jpeg,png}/, FOLDER/fuzz_installer_payload/,
// FOLDER/fuzz_stl/, FOLDER/fuzz_ply/, FOLDER/fuzz_gltf/, FOLDER/fuzz_snapshot/ and
// FOLDER/fuzz_recovery_manifest/.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "installer/payload.h"
#include "installer/script.h"
#include "io/gltf.h"
#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "io/image_tga.h"
#include "io/recovery_store.h"
#include "io/snapshot.h"
#include "io/stl.h"
#include "io/synlz.h"

using namespace kerovan;

namespace {

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
void putBig32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A picture whose every pixel differs from its neighbours, so that a flipped or shifted row shows.
Picture pattern(int32_t w, int32_t h, int32_t channels) {
  Picture p(w, h, channels);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < channels; ++c)
        p.at(x, y)[c] = static_cast<uint8_t>(x * 50 + y * 90 + c * 70 + 1);
  return p;
}

// An uncompressed bitmap: `bits` 24 or 32, rows bottom-up or top-down (negative height), `gap`
// bytes (a palette, say) between a `headerSize`-byte info header and the pixels.
std::string bmp(const Picture& p, uint32_t bits, bool topDown, uint32_t headerSize = 40,
                uint32_t gap = 0) {
  const uint32_t bpp = bits / 8;
  const uint32_t stride = (static_cast<uint32_t>(p.width) * bpp + 3) & ~3u;
  const uint32_t offset = 14 + headerSize + gap;
  std::string s = "BM";
  put32(s, offset + stride * static_cast<uint32_t>(p.height));
  put32(s, 0);
  put32(s, offset);
  put32(s, headerSize);
  put32(s, static_cast<uint32_t>(p.width));
  put32(s, static_cast<uint32_t>(topDown ? -p.height : p.height));
  put16(s, 1);
  put16(s, bits);
  put32(s, 0);
  put32(s, stride * static_cast<uint32_t>(p.height));
  put32(s, 2835);
  put32(s, 2835);
  put32(s, gap / 4); // colours used: the gap as a palette
  put32(s, 0);
  s.resize(offset, '\x11');
  for (int32_t i = 0; i < p.height; ++i) {
    const int32_t y = topDown ? i : p.height - 1 - i;
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* px = p.at(x, y);
      s.push_back(static_cast<char>(px[2]));
      s.push_back(static_cast<char>(px[1]));
      s.push_back(static_cast<char>(px[0]));
      if (bpp == 4) s.push_back(static_cast<char>(0x80));
    }
    s.append(stride - static_cast<uint32_t>(p.width) * bpp, '\0');
  }
  return s;
}

std::string tgaHeader(int type, int w, int h, int bits, bool topDown, std::string_view id = {}) {
  std::string s(18, '\0');
  s[0] = static_cast<char>(id.size());
  s[2] = static_cast<char>(type);
  s[12] = static_cast<char>(w & 0xFF);
  s[13] = static_cast<char>(w >> 8);
  s[14] = static_cast<char>(h & 0xFF);
  s[15] = static_cast<char>(h >> 8);
  s[16] = static_cast<char>(bits);
  s[17] = static_cast<char>((bits == 32 ? 8 : 0) | (topDown ? 0x20 : 0));
  s += id;
  return s;
}

std::string tgaPixel(uint8_t r, uint8_t g, uint8_t b, int bits) {
  std::string s{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
  if (bits == 32) s.push_back(static_cast<char>(r ^ 0x5A));
  return s;
}

// An uncompressed TGA in the given origin (encodeTga writes bottom-left only).
std::string tgaRaw(const Picture& p, bool topDown, std::string_view id = {}) {
  const int bits = p.channels * 8;
  std::string s = tgaHeader(2, p.width, p.height, bits, topDown, id);
  for (int32_t i = 0; i < p.height; ++i) {
    const int32_t y = topDown ? i : p.height - 1 - i;
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* px = p.at(x, y);
      s += tgaPixel(px[0], px[1], px[2], 24);
      if (bits == 32) s.push_back(static_cast<char>(px[3]));
    }
  }
  return s;
}

// Run-length data for a 5 x 3 picture (15 pixels): a run of 7 crossing from the first row into the
// second, a raw packet of 4 crossing into the third, and a run of 4 ending exactly at the last
// pixel.
std::string tgaRle(int bits, bool topDown) {
  std::string s = tgaHeader(10, 5, 3, bits, topDown);
  s += '\x86' + tgaPixel(200, 10, 20, bits);
  s += '\x03';
  for (uint8_t k = 0; k < 4; ++k) s += tgaPixel(k * 40, 255 - k, k, bits);
  s += '\x83' + tgaPixel(5, 6, 250, bits);
  return s;
}

std::string pngChunk(const char* type, const std::string& data) {
  std::string s;
  putBig32(s, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  s += body;
  putBig32(s, static_cast<uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  return s;
}

// A PNG with the raw (already filtered) image stream `raw`, in the layouts encodePng does not
// write: palettes, greyscale, 16-bit samples, interlacing.
std::string png(uint32_t w, uint32_t h, int depth, int colourType, int interlace,
                const std::string& raw, const std::string& extraChunks = {}) {
  std::string s = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  putBig32(ihdr, w);
  putBig32(ihdr, h);
  ihdr +=
      {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, static_cast<char>(interlace)};
  s += pngChunk("IHDR", ihdr);
  s += extraChunks;
  uLongf size = compressBound(uLong(raw.size()));
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            uLong(raw.size()), 9);
  z.resize(size);
  s += pngChunk("IDAT", z);
  s += pngChunk("IEND", "");
  return s;
}

// A JPEG in the layouts encodeJpeg does not write: greyscale, progressive, 4:4:4, restart markers.
std::string jpeg(const Picture& p, bool grey, bool progressive, bool fullChroma, int restart) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(p.width);
  info.image_height = static_cast<JDIMENSION>(p.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (grey) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  jpeg_set_quality(&info, 80, TRUE);
  if (fullChroma) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&info);
  info.restart_interval = static_cast<unsigned>(restart);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  while (info.next_scanline < info.image_height) {
    const uint8_t* from = p.at(0, static_cast<int32_t>(info.next_scanline));
    row.assign(from, from + row.size());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// A package: stand-in program bytes, then entries in the order the builder writes them.
std::string package(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string s("\x7f"
                "ELF\2\1\1\0\0A",
                10);
  s += "program bytes, with so!# and eo!# in lower case";
  for (const auto& [name, content] : entries)
    s += installer::startMarker(name) + content + installer::endMarker(name);
  return s;
}

std::string installScript() {
  installer::TInstallScript script;
  script.Project = "Demo";
  script.Folder = "/home/a/out";
  script.Product = "Demo";
  script.Version = "1.0";
  script.Manuf = "Demo Works";
  script.Files = {"/home/a/bin/viewer", "/home/a/data/ball.met"};
  script.ShortCut = "/home/a/bin/viewer";
  script.Start = script.Desktop = true;
  script.Destination = "~/apps/Demo/";
  script.Size = "12 bytes";
  script.GUID = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  script.Format = "*.met";
  return installer::writeScript(script);
}

// The unit cube: 8 corners, 6 faces of four corners each, counter-clockwise seen from outside.
constexpr float kCubeCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
constexpr uint32_t kCubeQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                       {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};

Scene cubeScene() {
  Scene scene;
  TGeosphera& r = scene.objects[0];
  for (const auto& c : kCubeCorners) r.Vertices.push_back({c[0], c[1], c[2]});
  for (const auto& q : kCubeQuads)
    for (uint32_t k : {q[0], q[1], q[2], q[0], q[2], q[3]}) r.Faces.push_back(k);
  r.VertexCount = 8;
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  return scene;
}

void putValue(std::string& s, const void* value, size_t bytes, bool bigEndian) {
  const auto* b = static_cast<const unsigned char*>(value);
  for (size_t i = 0; i < bytes; ++i)
    s.push_back(static_cast<char>(b[bigEndian ? bytes - 1 - i : i]));
}
template <typename T> void put(std::string& s, T value, bool bigEndian) {
  putValue(s, &value, sizeof value, bigEndian);
}

// A binary PLY of the cube as scanners write it: double positions followed by a property to skip,
// uchar colours with alpha, quads (or their triangles) with a flags byte after the index list,
// and an "edge" element the reader must step over.
std::string plyCube(bool bigEndian, bool quads) {
  std::string s = "ply\nformat ";
  s += bigEndian ? "binary_big_endian" : "binary_little_endian";
  s += " 1.0\ncomment seed\nelement vertex 8\n"
       "property double x\nproperty double y\nproperty double z\nproperty float confidence\n"
       "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
  s += quads ? "element face 6\n" : "element face 12\n";
  s += "property list uchar int vertex_indices\nproperty uchar flags\n"
       "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n";
  for (int v = 0; v < 8; ++v) {
    for (float c : kCubeCorners[v]) put<double>(s, c, bigEndian);
    put<float>(s, 0.5f, bigEndian);
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(v * 30 + k));
  }
  for (const auto& q : kCubeQuads) {
    if (quads) {
      s.push_back(4);
      for (uint32_t k : q) put<int32_t>(s, static_cast<int32_t>(k), bigEndian);
      s.push_back(0);
    } else {
      for (int t = 0; t < 2; ++t) {
        s.push_back(3);
        for (uint32_t k : {q[0], q[1 + t], q[2 + t]})
          put<int32_t>(s, static_cast<int32_t>(k), bigEndian);
        s.push_back(0);
      }
    }
  }
  put<int32_t>(s, 0, bigEndian), put<int32_t>(s, 6, bigEndian);
  return s;
}

// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

struct Writer {
  std::filesystem::path folder;
  void operator()(const char* name, const std::string& bytes) const {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  for (const char* target : {"fuzz_image_bmp", "fuzz_image_tga", "fuzz_image_jpeg",
                             "fuzz_image_png", "fuzz_installer_payload", "fuzz_stl", "fuzz_ply",
                             "fuzz_gltf", "fuzz_snapshot", "fuzz_recovery_manifest"}) {
    std::filesystem::create_directories(root / target);
  }

  const Writer b{root / "fuzz_image_bmp"};
  b("b24_bottom_up_4x3.bmp", bmp(pattern(4, 3, 3), 24, false)); // rows need no padding
  b("b24_bottom_up_5x3.bmp", bmp(pattern(5, 3, 3), 24, false)); // 15-byte rows padded to 16
  b("b24_top_down_3x2.bmp", bmp(pattern(3, 2, 3), 24, true));
  b("b32_bottom_up_3x2.bmp", bmp(pattern(3, 2, 3), 32, false));
  b("b32_top_down_2x3.bmp", bmp(pattern(2, 3, 3), 32, true));
  b("b24_palette_gap.bmp", bmp(pattern(3, 3, 3), 24, false, 40, 16));
  b("b24_v5_header.bmp", bmp(pattern(2, 2, 3), 24, true, 124));
  {
    std::string huge = bmp(pattern(1, 1, 3), 24, false);
    huge[18] = huge[19] = huge[20] = '\xff';
    huge[21] = '\x7f';
    b("hostile_huge_width.bmp", huge);
    std::string tall = bmp(pattern(1, 1, 3), 24, true);
    tall[22] = tall[23] = tall[24] = '\0';
    tall[25] = '\x80'; // height -2^31
    b("hostile_min_height.bmp", tall);
    const std::string full = bmp(pattern(5, 4, 3), 24, false);
    b("hostile_rows_cut.bmp", full.substr(0, full.size() - 3));
    b("hostile_palette_cut.bmp", bmp(pattern(2, 2, 3), 24, false, 40, 64).substr(0, 80));
    b("hostile_header_cut.bmp", full.substr(0, 40));
    std::string rle = full;
    rle[30] = 1; // run-length compressed
    b("hostile_compressed.bmp", rle);
    std::string eight = full;
    eight[28] = 8;
    b("hostile_8bit.bmp", eight);
  }

  const Writer t{root / "fuzz_image_tga"};
  t("t2_24_bottom_left.tga", tgaRaw(pattern(3, 2, 3), false));
  t("t2_24_top_left_id.tga", tgaRaw(pattern(3, 2, 3), true, "seed picture"));
  t("t2_32_bottom_left.tga", tgaRaw(pattern(2, 3, 4), false));
  t("t2_32_top_left.tga", tgaRaw(pattern(2, 2, 4), true));
  t("t10_24_bottom_left.tga", tgaRle(24, false));
  t("t10_24_top_left.tga", tgaRle(24, true));
  t("t10_32_bottom_left.tga", tgaRle(32, false));
  t("t10_32_top_left.tga", tgaRle(32, true));
  {
    std::string past = tgaRle(24, false);
    past[past.size() - 4] = '\x84'; // the last run one pixel longer than the picture
    t("hostile_run_past_end.tga", past);
    const std::string rle = tgaRle(32, false);
    t("hostile_rle_cut.tga", rle.substr(0, rle.size() - 2));
    t("hostile_huge_rle.tga", tgaHeader(10, 16384, 16384, 32, false) + "\xff\x01\x02\x03\x04");
    t("hostile_huge_raw.tga", tgaHeader(2, 16384, 16384, 24, false) + "\x01\x02\x03");
    std::string mapped = tgaRaw(pattern(2, 2, 3), false);
    mapped[1] = 1;
    t("hostile_colour_map.tga", mapped);
    std::string indexed = mapped;
    indexed[2] = 1;
    t("hostile_type1.tga", indexed);
    std::string sixteen = tgaRaw(pattern(2, 2, 3), false);
    sixteen[16] = 16;
    t("hostile_16bit.tga", sixteen);
    t("hostile_id_past_end.tga", tgaHeader(2, 1, 1, 24, false).replace(0, 1, "\xff"));
  }

  const Writer j{root / "fuzz_image_jpeg"};
  j("baseline_420_17x9.jpg", encodeJpeg(pattern(17, 9, 3), 75));
  j("grey_8x8.jpg", jpeg(pattern(8, 8, 3), true, false, false, 0));
  j("progressive_444_12x10.jpg", jpeg(pattern(12, 10, 3), false, true, true, 0));
  j("restart_420_24x16.jpg", jpeg(pattern(24, 16, 3), false, false, false, 1));
  {
    const std::string full = encodeJpeg(pattern(16, 16, 3), 75);
    j("hostile_cut.jpg", full.substr(0, full.size() / 2));
    j("hostile_no_eoi.jpg", full.substr(0, full.size() - 2));
    std::string huge = encodeJpeg(pattern(8, 8, 3), 75);
    // The frame header (SOF0) holds height then width, big-endian, 5 bytes after its marker.
    const size_t sof = huge.find("\xff\xc0");
    huge[sof + 5] = huge[sof + 6] = huge[sof + 7] = huge[sof + 8] = '\x7f';
    j("hostile_huge_size.jpg", huge);
    huge[sof + 5] = huge[sof + 7] = '\x40';
    huge[sof + 6] = huge[sof + 8] = '\0';
    j("hostile_largest_size.jpg", huge); // 16384 x 16384 allowed, its data far too short
  }

  const Writer p{root / "fuzz_image_png"};
  p("rgb_5x3.png", encodePng(pattern(5, 3, 3)));
  p("rgba_3x2.png", encodePng(pattern(3, 2, 4)));
  {
    // 4 x 2 with a 4-colour palette at 2 bits, and transparency for the first two colours.
    const std::string plte("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 12);
    p("palette_2bit_trns.png",
      png(4, 2, 2, 3, 0, std::string("\0\x1b\0\xe4", 4),
          pngChunk("PLTE", plte) + pngChunk("tRNS", std::string("\0\x80", 2))));
    // 3 x 2 greyscale at 16 bits, the second row with the Sub filter.
    p("grey16_3x2.png", png(3, 2, 16, 0, 0,
                            std::string("\0\x12\x34\x56\x78\x9a\xbc"
                                        "\1\x01\x00\x01\x00\x01\x00",
                                        14)));
    // 3 x 3 grey + alpha, interlaced: of the seven passes, 2 and 3 hold no pixel of so small a
    // picture; the others hold 1 (pass 1), 1 (4), 2 (5), 1 + 1 (6, two rows) and 3 (7) pixels.
    std::string raw;
    for (int pixels : {1, 1, 2, 1, 1, 3}) {
      raw.push_back('\0');
      for (int k = 0; k < pixels; ++k) raw += std::string("\x40\xff", 2);
    }
    p("grey_alpha_adam7.png", png(3, 3, 8, 4, 1, raw));
    const std::string full = encodePng(pattern(6, 6, 3));
    p("hostile_cut.png", full.substr(0, full.size() - 20));
    std::string crc = full;
    crc[45] ^= 0x40; // inside the image data: the chunk's check sum no longer holds
    p("hostile_bad_crc.png", crc);
    p("hostile_huge_size.png", png(16384, 16384, 8, 6, 0, std::string(8, '\0')));
  }

  const Writer k{root / "fuzz_installer_payload"};
  {
    const std::string script = installScript();
    const std::string full = package({{"jpg0", "JPEG"},
                                      {"license0", "{\\rtf1 licence}"},
                                      {"YourFileName0", "viewer"},
                                      {"YourFile0", "#!/bin/sh\n"},
                                      {"YourFileName1", "ball.met"},
                                      {"YourFile1", ""},
                                      {"ScriptFileName0", "Demo.txt"},
                                      {"scriptFile0", script}});
    k("package.run", full);
    k("files_1_and_10.run", package({{"YourFile1", "one"}, {"YourFile10", "ten"}}));
    k("no_entries.run", package({}));
    k("script.txt", script);
    k("hostile_end_marker_missing.run", full.substr(0, full.size() - 3));
    k("hostile_start_marker_cut.run", full + "SO!#YOURFI");
    k("hostile_bytes_between.run", package({{"A", "a"}}) + "junk" + package({{"B", "b"}}));
    k("hostile_traversal_name.run",
      package(
          {{"YourFileName0", "../../.bashrc"}, {"YourFile0", "evil"}, {"scriptFile0", script}}));
    k("hostile_count.txt", "Project=P\r\nFolder=\r\nProduct=\r\nVersion=\r\nManuf=\r\n"
                           "CountFiles=4294967296000\r\n/a\r\n");
  }

  const Writer st{root / "fuzz_stl"};
  {
    const std::string cube = stlBytes(cubeScene(), StlEncoding::Binary);
    st("cube.stl", cube);
    // Many exporters begin the binary header with "solid": the exact size still says binary.
    st("cube_solid_header.stl", replaced(cube, "Kerovan", "solid K"));
    st("hostile_cut.stl", cube.substr(0, cube.size() - 7));
    std::string huge = cube;
    huge[80] = huge[81] = huge[82] = huge[83] = '\xff';
    st("hostile_huge_count.stl", huge);
    st("hostile_header_only.stl", cube.substr(0, 84));
  }

  // Snapshot pairs in the target's layout: flags, geometry length, geometry file, attribute file.
  const Writer sn{root / "fuzz_snapshot"};
  {
    Scene cube = cubeScene();
    TGeosphera& r = cube.objects[0];
    r.Normals.assign(8, TGLCoord{0, 0, 1});
    r.UV.assign(8, {});
    r.VertexState.assign(8, 0);
    r.Colors.assign(8, TRGBA{0.5f, 0.25f, 1, 1});
    const auto pair = [](uint8_t flags, const std::vector<uint8_t>& geometry,
                         const std::vector<uint8_t>& attributes) {
      std::string s(1, static_cast<char>(flags));
      const uint32_t length = static_cast<uint32_t>(geometry.size());
      s.append(reinterpret_cast<const char*>(&length), 4);
      s.append(geometry.begin(), geometry.end());
      s.append(attributes.begin(), attributes.end());
      return s;
    };
    const std::vector<uint8_t> geometry = geometryContent(r), attributes = attributeContent(r);
    sn("cube_raw.bin", pair(2, geometry, attributes));
    sn("cube_compressed.bin",
       pair(3, synlzCompressFramed(geometry), synlzCompressFramed(attributes)));
    sn("cube_raw_read_as_compressed.bin", pair(1, geometry, attributes));
    std::vector<uint8_t> badIndex = attributes;
    badIndex[8 * 8] = 200; // the first face index past the vertices
    sn("hostile_face_index.bin", pair(2, geometry, badIndex));
    std::vector<uint8_t> hugeCount = geometry;
    hugeCount[4] = hugeCount[5] = hugeCount[6] = 0xff, hugeCount[7] = 0x7f;
    sn("hostile_vertex_count.bin", pair(2, hugeCount, attributes));
    sn("hostile_cut_attributes.bin",
       pair(2, geometry, std::vector<uint8_t>(attributes.begin(), attributes.end() - 9)));
  }

  const Writer pl{root / "fuzz_ply"};
  pl("cube_le_quads.ply", plyCube(false, true));
  pl("cube_be_triangles.ply", plyCube(true, false));
  {
    const std::string cube = plyCube(false, true);
    pl("hostile_huge_vertex_count.ply", replaced(cube, "vertex 8", "vertex 4000000000"));
    pl("hostile_huge_face_count.ply", replaced(cube, "face 6", "face 18446744073709551615"));
    pl("hostile_cut.ply", cube.substr(0, cube.size() - 12));
    pl("hostile_uint_list_count.ply",
       replaced(cube, "list uchar int", "list uint int")); // counts read past the data
    pl("hostile_no_end_header.ply", cube.substr(0, cube.find("end_header")));
  }

  const Writer gl{root / "fuzz_gltf"};
  {
    // Two objects, one moved by its offset and one with a painted texture, in both containers.
    Scene scene;
    scene.objects.resize(2);
    for (int k = 0; k < 2; ++k) {
      TGeosphera& r = scene.objects[static_cast<size_t>(k)];
      r.Name = "object" + std::to_string(k);
      r.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, float(k)}};
      r.Normals.assign(4, TGLCoord{0, 0, 1});
      r.Colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}};
      r.UV = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      r.Faces = {0, 1, 2, 0, 2, 3};
      r.VertexCount = 4, r.IndexCount = 6;
    }
    scene.objects[1].Offset[0] = 3;
    scene.objects[1].HasTexture = 1;
    const GltfTextures textures = {Picture{}, pattern(4, 4, 3)};
    const std::string glb = gltfBytes(scene, GltfContainer::Binary, textures).bytes;
    gl("two_objects.glb", glb);
    gl("two_objects.gltf", gltfBytes(scene, GltfContainer::Text, textures).bytes);
    gl("hostile_cut.glb", glb.substr(0, glb.size() / 2));
    std::string longer = glb;
    longer[8] = static_cast<char>(0xff); // a total length past the bytes
    gl("hostile_length.glb", longer);
  }

  const Writer rm{root / "fuzz_recovery_manifest"};
  {
    RecoveryManifest m;
    m.generation = 7;
    for (int k = 0; k < 2; ++k) {
      TGeosphera r;
      r.Name = "object";
      r.Level = 1;
      r.LevelVertexCounts.assign({42});
      RecoveryObject o = recoveryFields(r);
      o.geometryFile = "o" + std::to_string(k) + "-3.geo";
      o.attributeFile = "o" + std::to_string(k) + "-3.att";
      if (k == 0) o.textureFile = "o0-3.tex";
      m.objects.push_back(o);
    }
    const std::string bytes = manifestBytes(m);
    rm("two_objects.bin", bytes);
    rm("hostile_cut.bin", bytes.substr(0, bytes.size() - 5));
    rm("hostile_outside_name.bin", replaced(bytes, "o1-3.att", "../x.att"));
  }
  return 0;
}
