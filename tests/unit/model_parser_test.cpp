// The parallel parse must give exactly what a front-to-back parse gives, wherever the chunk
// boundaries fall: groups, counts, the error cut, the decimal separator, the corner form.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "io/model_reader.h"

using namespace kerovan;

namespace {

void expectSameModel(const TOBJModel& a, const TOBJModel& b, const std::string& label) {
  ASSERT_EQ(a.groups.size(), b.groups.size()) << label;
  EXPECT_EQ(a.parseError, b.parseError) << label;
  EXPECT_EQ(a.invalidIndex, b.invalidIndex) << label;
  EXPECT_EQ(a.everyFaceQuad, b.everyFaceQuad) << label;
  EXPECT_EQ(a.decimalSeparator, b.decimalSeparator) << label;
  for (size_t g = 0; g < a.groups.size(); ++g) {
    EXPECT_EQ(a.groups[g].name, b.groups[g].name) << label << " group " << g;
    EXPECT_EQ(a.groups[g].positions, b.groups[g].positions) << label << " group " << g;
    EXPECT_EQ(a.groups[g].texCoords, b.groups[g].texCoords) << label << " group " << g;
    EXPECT_EQ(a.groups[g].colors, b.groups[g].colors) << label << " group " << g;
    EXPECT_EQ(a.groups[g].faces, b.groups[g].faces) << label << " group " << g;
    EXPECT_EQ(a.groups[g].normalCount, b.groups[g].normalCount) << label << " group " << g;
  }
}

// A model text of `groups` groups with vertices, colours, normals and polygon faces.
std::string makeText(int groups, int perGroup, const char* eol, bool slashes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coord(-5, 5);
  std::string t = "# header\r\n";
  int base = 0;
  for (int g = 0; g < groups; ++g) {
    t += "g part" + std::to_string(g) + " " + eol;
    for (int i = 0; i < perGroup; ++i)
      t += "v " + std::to_string(coord(rng)) + " " + std::to_string(coord(rng)) + " " +
           std::to_string(coord(rng)) + eol;
    if (slashes) t += std::string("vn 0 0 1") + eol;
    for (int i = 0; i + 4 < perGroup; i += 3) {
      const int corners = 3 + static_cast<int>(rng() % 3);
      t += "f";
      for (int k = 0; k < corners; ++k) {
        const int index = base + 1 + i + k;
        t += " " + std::to_string(index);
        if (slashes) t += "/" + std::to_string(index) + "/1";
      }
      t += eol;
    }
    for (int i = 0; i < perGroup; ++i) t += std::string("cor 0.5 0.25 1") + eol;
    base += perGroup;
  }
  return t;
}

} // namespace

TEST(ParallelParse, SameResultForEveryChunkSize) {
  struct Variant {
    const char* label;
    std::string text;
    ReadMode mode;
  };
  std::string comma = makeText(3, 40, "\n", false, 7);
  for (size_t p = 0; (p = comma.find('.', p)) != std::string::npos;) comma[p] = ',';
  std::string broken = makeText(5, 60, "\r\n", false, 3);
  broken.insert(broken.size() * 3 / 5, "\nv 1 2 x\n"); // a parse error part-way into a group
  std::string forward = makeText(2, 30, "\n", false, 9);
  forward += "f 1 2 999\n"; // an index outside the last group
  // Runs of group lines with nothing between them, at the start, between groups, after a group
  // of texture lines only and at the end, wherever the chunk boundaries cut them.
  std::string body = makeText(1, 9, "\n", false, 13);
  body = body.substr(body.find("\nv ") + 1); // one group's lines without its group line
  const std::string runs = "g a\ng b\n" + makeText(2, 20, "\n", false, 11) + "g c\ng d\ng e\n" +
                           "vt 0 0\ng f\ng g\n" + body + "g h\ng i\n";
  const std::string leading = body + "g x\ng y\ng z\n" + body;
  // OBJ faces that count back from the vertices read so far, wherever a chunk starts.
  std::string relative;
  for (int i = 0; i < 60; ++i) {
    relative += "v " + std::to_string(i) + " 0 0\nv 0 " + std::to_string(i) + " 0\n";
    if (i % 3 == 2) relative += "vt 0.5 0.5\n";
    if (i > 1) relative += "f -1/1 -3/1 " + std::to_string(2 * i - 1) + "/1 -4/1\n";
  }
  const Variant variants[] = {
      {"met LF", makeText(6, 50, "\n", false, 1), ReadMode::Met},
      {"met CR LF with slashes", makeText(4, 45, "\r\n", true, 2), ReadMode::Met},
      {"CR only", makeText(3, 30, "\r", false, 4), ReadMode::Met},
      {"obj mode ignores groups", makeText(4, 30, "\n", true, 5), ReadMode::Obj},
      {"decimal comma", comma, ReadMode::Met},
      {"error cut", broken, ReadMode::Met},
      {"invalid index", forward, ReadMode::Met},
      {"runs of group lines", runs, ReadMode::Met},
      {"data before a run of group lines", leading, ReadMode::Met},
      {"quads only", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 4 3 2 1\n", ReadMode::Obj},
      {"relative indices", relative, ReadMode::Obj},
  };
  const TOBJModel relativeWhole = parseModelText(relative, ReadMode::Obj);
  ASSERT_FALSE(relativeWhole.invalidIndex || relativeWhole.parseError);
  ASSERT_GE(relativeWhole.groups[0].faces.size(), 6u);
  EXPECT_EQ(
      Tfaces(relativeWhole.groups[0].faces.begin(), relativeWhole.groups[0].faces.begin() + 6),
      (Tfaces{5, 3, 2, 5, 2, 2}));
  for (const Variant& v : variants) {
    const TOBJModel whole = parseModelTextInChunks(v.text, v.mode, size_t(1) << 40);
    for (size_t chunk : {size_t(1), size_t(5), size_t(17), size_t(64), size_t(331), size_t(4096)})
      expectSameModel(whole, parseModelTextInChunks(v.text, v.mode, chunk),
                      std::string(v.label) + " chunk " + std::to_string(chunk));
  }
}

TEST(ParallelParse, ErrorCutKeepsEverythingBeforeTheBadLine) {
  const std::string text = "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng b\nv 0 0 1\nv 1 0 1\n"
                           "v 5 5\nv 0 1 1\nf 4 5 6\ng c\nv 9 9 9\n";
  for (size_t chunk : {size_t(1) << 40, size_t(3), size_t(11)}) {
    const TOBJModel m = parseModelTextInChunks(text, ReadMode::Met, chunk);
    ASSERT_EQ(m.groups.size(), 2u) << chunk;
    EXPECT_TRUE(m.parseError);
    EXPECT_EQ(m.groups[1].name, "b");
    EXPECT_EQ(m.groups[1].positions.size(), 2u) << chunk;
    EXPECT_TRUE(m.groups[1].faces.empty());
  }
}

TEST(ParallelParse, NumbersAreCorrectlyRounded) {
  // Every coordinate must be the float nearest to its decimal text, whichever path parses it.
  std::mt19937_64 rng(99);
  std::string text;
  std::vector<std::string> tokens;
  const char* shapes[] = {"%.10f", "%.6f", "%.3f", "%.17g", "%.9e", "%.12f", "%.1f"};
  for (int i = 0; i < 60000; ++i) {
    const double magnitude = std::ldexp(1.0, static_cast<int>(rng() % 60) - 40);
    const double v = (static_cast<double>(rng() % 2000001) / 1000000.0 - 1.0) * magnitude;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, shapes[i % 7], v);
    tokens.emplace_back(buffer);
  }
  // Decimals whose nearest double is exactly a float midpoint: rounding through double would
  // round them to even, though their true values lie above or below the midpoint.
  for (const char* t : {"0.000000190652805542868", "45.72952842712402", "-0.0000404180300392909"})
    tokens.emplace_back(t);
  // Digits eight at a time and past the plain path's limits: long integer parts, 19 and 20
  // digits, leading zeros, 22 and 23 fraction digits.
  for (const char* t : {"123456789012.5", "12345678.87654321", "-87654321.1", "1234567890123456789",
                        "12345678901234567890", "00000000000000000001.5",
                        "0.0000000000000000000001", "0.00000000000000000000001", "16777217",
                        "9007199254740993.0", "0.1234567", "1.23456789", "99999999.99999999"})
    tokens.emplace_back(t);
  // Decimals next to float midpoints, cut to 19 digits or fewer: the plain path's product may
  // land on either side of such a midpoint, so these must go to the exact parser.
  for (int i = 0; i < 60000; ++i) {
    const float f = std::ldexp(static_cast<float>(rng() % (1u << 24)) / float(1u << 24) + 1.0f,
                               static_cast<int>(rng() % 30) - 20);
    const double mid = (double(f) + double(std::nextafter(f, 1e30f))) / 2;
    const int whole = mid >= 1 ? static_cast<int>(std::floor(std::log10(mid))) + 1 : 1;
    const int fraction = std::clamp(static_cast<int>(rng() % 20) - whole + 1, 0, 22);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", fraction, mid);
    tokens.emplace_back(buffer);
  }
  while (tokens.size() % 3) tokens.emplace_back("0");
  for (size_t i = 0; i + 2 < tokens.size(); i += 3)
    text += "v " + tokens[i] + " " + tokens[i + 1] + " " + tokens[i + 2] + "\n";
  const TOBJModel m = parseModelText(text, ReadMode::Met);
  ASSERT_FALSE(m.parseError);
  ASSERT_EQ(m.groups[0].positions.size(), tokens.size() / 3);
  for (size_t i = 0; i + 2 < tokens.size(); i += 3) {
    const TGLCoord& got = m.groups[0].positions[i / 3];
    const float values[3] = {got.x, got.y, got.z};
    for (int k = 0; k < 3; ++k) {
      float expected;
      const std::string& t = tokens[i + k];
      std::from_chars(t.data(), t.data() + t.size(), expected);
      ASSERT_EQ(std::bit_cast<uint32_t>(values[k]), std::bit_cast<uint32_t>(expected)) << t;
    }
  }
}

// Face lines of every length around the 16-byte steps the scan counts corners in: the triangles
// the scan makes room for are exactly those the parse fills, and a run of spaces inside a line or
// at its end still ends the parse at that line (after the triangles of the corners before it).
TEST(ParallelParse, FaceCornersCountedAtEveryLineLength) {
  std::string vertices;
  for (int i = 0; i < 12; ++i) vertices += "v " + std::to_string(i) + " 0 0\n";
  for (int width = 1; width <= 12; ++width)
    for (int corners = 3; corners <= 9; ++corners)
      for (const char* shape : {"plain", "trailing space", "double space", "two at the end"}) {
        const std::string s = shape;
        std::string line = "f";
        for (int k = 0; k < corners; ++k) {
          std::string index = std::to_string(k + 1);
          index.insert(0, static_cast<size_t>(std::max(0, width - int(index.size()))), '0');
          line += (s == "double space" && k == corners - 1 ? "  " : " ") + index;
        }
        if (s == "trailing space") line += " ";
        if (s == "two at the end") line += "  ";
        const bool fails = s == "double space" || s == "two at the end";
        const std::string text = vertices + line + "\n" + line + "\n";
        for (size_t chunk : {size_t(1), size_t(1) << 40}) {
          const TOBJModel m = parseModelTextInChunks(text, ReadMode::Met, chunk);
          const std::string label = line + " / chunk " + std::to_string(chunk);
          ASSERT_EQ(m.groups.size(), 1u) << label;
          EXPECT_EQ(m.parseError, fails) << label;
          // A failing line keeps the triangles of the corners before the missing one.
          EXPECT_EQ(m.groups[0].faces.size(), size_t((fails ? 3 : 6) * (corners - 2))) << label;
          EXPECT_FALSE(m.invalidIndex) << label;
        }
      }
}

// Parsed without keeping them, colour and texture lines are counted and checked all the same:
// everything else, and every error, is what the parse that keeps them gives.
TEST(ParallelParse, CountingTheListsChangesNothingElse) {
  const std::string base = makeText(3, 40, "\n", true, 21);
  std::string badColour = base, badTexture = base + "vt 0.5 0.5\n";
  badColour.insert(badColour.rfind("cor "), "cor 1 x 1\n");
  badTexture.insert(badTexture.find("vn "), "vt 0.5 ,5\n");
  const std::string textures = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1 2 3\n";
  for (const std::string& text : {base, badColour, badTexture, textures}) {
    for (size_t chunk : {size_t(1) << 40, size_t(17)}) {
      const std::string label = text.substr(0, 40) + " / chunk " + std::to_string(chunk);
      const TOBJModel kept = parseModelTextInChunks(text, ReadMode::Met, chunk, true);
      TOBJModel counted = parseModelTextInChunks(text, ReadMode::Met, chunk, false);
      ASSERT_EQ(kept.groups.size(), counted.groups.size()) << label;
      for (size_t g = 0; g < kept.groups.size(); ++g) {
        TOBJGroup& c = counted.groups[g];
        const TOBJGroup& k = kept.groups[g];
        EXPECT_TRUE(c.colors.empty() && c.texCoords.empty()) << label;
        EXPECT_EQ(c.colorLines, k.colors.size()) << label;
        EXPECT_EQ(c.texCoordLines, k.texCoords.size()) << label;
        EXPECT_EQ(k.colorLines, k.colors.size()) << label;
        EXPECT_EQ(k.texCoordLines, k.texCoords.size()) << label;
        c.colors = k.colors, c.texCoords = k.texCoords;
      }
      expectSameModel(kept, counted, label);
    }
  }
}
