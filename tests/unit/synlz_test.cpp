#include "io/synlz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace kerovan {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes compress(const Bytes& src) {
  Bytes out(synlzCompressBound(src.size()));
  out.resize(synlzCompress(src.data(), src.size(), out.data()));
  return out;
}

struct ReferenceVector {
  std::string name;
  Bytes input;
  Bytes block;
};

// Every folder under synlz/ is a case: new vectors join the tests without touching this file.
std::vector<ReferenceVector> referenceVectors() {
  std::vector<ReferenceVector> vectors;
  for (const auto& entry : fs::directory_iterator(fs::path(KEROVAN_TESTDATA_DIR) / "synlz")) {
    if (!entry.is_directory()) continue;
    vectors.push_back({entry.path().filename().string(), readFile(entry.path() / "input.bin"),
                       readFile(entry.path() / "compressed.synlz")});
  }
  std::sort(vectors.begin(), vectors.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return vectors;
}

const ReferenceVector& vectorNamed(const std::vector<ReferenceVector>& all,
                                   const std::string& name) {
  for (const auto& v : all)
    if (v.name == name) return v;
  ADD_FAILURE() << "no reference vector " << name;
  static const ReferenceVector none;
  return none;
}

class SynlzReference : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vectors_ = new std::vector<ReferenceVector>(referenceVectors()); }
  static void TearDownTestSuite() {
    delete vectors_;
    vectors_ = nullptr;
  }
  static const std::vector<ReferenceVector>& vectors() { return *vectors_; }

private:
  static inline std::vector<ReferenceVector>* vectors_ = nullptr;
};

TEST_F(SynlzReference, CompressReproducesEveryBlockByteForByte) {
  ASSERT_GE(vectors().size(), 10u) << "reference vectors missing under " KEROVAN_TESTDATA_DIR;
  for (const auto& v : vectors()) {
    SCOPED_TRACE(v.name);
    ASSERT_LE(v.block.size(), synlzCompressBound(v.input.size()));
    const Bytes ours = compress(v.input);
    ASSERT_EQ(ours.size(), v.block.size());
    const auto diff = std::mismatch(ours.begin(), ours.end(), v.block.begin());
    EXPECT_TRUE(diff.first == ours.end())
        << "first difference at byte " << diff.first - ours.begin();
  }
}

TEST_F(SynlzReference, DecompressRestoresEveryInput) {
  for (const auto& v : vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(synlzDecompressedLength(v.block.data(), v.block.size()), v.input.size());

    const SynlzDecoded decoded = synlzDecompress(v.block);
    ASSERT_TRUE(decoded.ok()) << synlzStatusText(decoded.status);
    EXPECT_TRUE(decoded.bytes == v.input);

    // Into a caller buffer of exactly L bytes: the decoder must not need any slack.
    Bytes exact(v.input.size());
    const SynlzDecodeResult r =
        synlzDecompress(v.block.data(), v.block.size(), exact.data(), exact.size());
    ASSERT_TRUE(r.ok()) << synlzStatusText(r.status);
    EXPECT_EQ(r.length, v.input.size());
    EXPECT_TRUE(exact == v.input);
  }
}

// Every prefix of a block either fails or (when only the last group's unused control word is cut)
// still gives the whole input; a prefix that cuts into a token must fail.
TEST_F(SynlzReference, TruncatedBlocksAreRefused) {
  for (const char* name : {"len14_first_match", "lit32", "period3_1000", "random100", "repeat018",
                           "repeat274", "run1000"}) {
    const ReferenceVector& v = vectorNamed(vectors(), name);
    SCOPED_TRACE(name);
    for (size_t k = 0; k < v.block.size(); ++k) {
      const Bytes prefix(v.block.begin(), v.block.begin() + k);
      const SynlzDecoded decoded = synlzDecompress(prefix);
      if (k + 4 < v.block.size()) {
        EXPECT_FALSE(decoded.ok()) << "prefix of " << k << " bytes";
      }
      if (decoded.ok()) {
        EXPECT_TRUE(decoded.bytes == v.input) << "prefix of " << k << " bytes";
      }
    }
  }
  // A block whose last group holds no token decodes without that group's control word.
  const ReferenceVector& lit32 = vectorNamed(vectors(), "lit32");
  const SynlzDecoded cut = synlzDecompress(std::span(lit32.block).first(lit32.block.size() - 4));
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut.bytes == lit32.input);
}

// Blocks are written into reused buffers, so whatever follows the block must not be decoded.
TEST_F(SynlzReference, BytesAfterTheBlockAreIgnored) {
  std::mt19937 rng(7);
  for (const char* name : {"empty", "len14_first_match", "lit32", "repeat273", "random100"}) {
    const ReferenceVector& v = vectorNamed(vectors(), name);
    SCOPED_TRACE(name);
    for (const Bytes& tail : {Bytes(64, 0xFF), Bytes(64, 0x00), Bytes{0x01, 0x00, 0x00, 0x00}}) {
      Bytes padded = v.block;
      padded.insert(padded.end(), tail.begin(), tail.end());
      const SynlzDecoded decoded = synlzDecompress(padded);
      ASSERT_TRUE(decoded.ok()) << synlzStatusText(decoded.status);
      EXPECT_TRUE(decoded.bytes == v.input);
    }
  }
}

struct HeaderCase {
  size_t length;
  Bytes header;
};

TEST(SynlzHeader, ShortAndLongForms) {
  const HeaderCase cases[] = {
      {0, {0x00, 0x00}},
      {1, {0x01, 0x00}},
      {32767, {0xFF, 0x7F}},
      {32768, {0x00, 0x80, 0x01, 0x00}},
      {32769, {0x01, 0x80, 0x01, 0x00}},
      {100000, {0xA0, 0x86, 0x03, 0x00}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes src(c.length, 'x');
    const Bytes block = compress(src);
    ASSERT_GE(block.size(), c.header.size());
    EXPECT_TRUE(Bytes(block.begin(), block.begin() + c.header.size()) == c.header);
    EXPECT_EQ(synlzDecompressedLength(block.data(), block.size()), c.length);
    EXPECT_TRUE(synlzDecompress(block).bytes == src);
  }
  EXPECT_EQ(compress({}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(synlzDecompressedLength(nullptr, 0), std::nullopt);
  const uint8_t longForm[] = {0x00, 0x80, 0x01};
  EXPECT_EQ(synlzDecompressedLength(longForm, 3), std::nullopt);
}

TEST(SynlzHeader, LengthBeyondThirtyOneBitsIsRefused) {
  uint8_t dst[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  // The source is never read for a length the header cannot express.
  EXPECT_EQ(synlzCompress(dst, synlzMaxLength + 1, dst), 0u);
  EXPECT_TRUE(std::all_of(std::begin(dst), std::end(dst), [](uint8_t b) { return b == 0xAA; }));
}

// Hand-made hostile blocks. Slot 0x457 is where "abc" hashes: its match words are 0x457c.
struct CorruptCase {
  const char* what;
  Bytes block;
  SynlzStatus expected;
};

TEST(SynlzCorrupt, HostileBlocksAreRefused) {
  const CorruptCase cases[] = {
      {"one byte", {0x05}, SynlzStatus::TruncatedHeader},
      {"long header cut", {0x00, 0x80, 0x01}, SynlzStatus::TruncatedHeader},
      {"2 GiB claimed by 9 bytes",
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 'a'},
       SynlzStatus::LengthTooLarge},
      {"92 bytes claimed by 1 byte", {92, 0x00, 0x00}, SynlzStatus::LengthTooLarge},
      {"no control word", {0x03, 0x00, 0x00, 0x00}, SynlzStatus::Truncated},
      {"literal missing", {0x03, 0x00, 0, 0, 0, 0, 'a', 'b'}, SynlzStatus::Truncated},
      {"match word cut", {0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x73}, SynlzStatus::Truncated},
      {"match length byte missing",
       {0x20, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x70, 0x45},
       SynlzStatus::Truncated},
      {"match first, table empty", {0x05, 0x00, 0x01, 0, 0, 0, 0x73, 0x45}, SynlzStatus::BadMatch},
      {"match into an empty slot",
       {0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x13, 0x00},
       SynlzStatus::BadMatch},
      {"match past the length",
       {0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x7F, 0x45},
       SynlzStatus::MatchPastEnd},
  };
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(synlzDecompress(c.block).status, c.expected);
    // The caller-buffer form gives the same verdict and writes nothing beyond its capacity.
    Bytes dst(256, 0xEE);
    const size_t capacity = 128;
    EXPECT_EQ(synlzDecompress(c.block.data(), c.block.size(), dst.data(), capacity).status,
              c.expected);
    EXPECT_TRUE(
        std::all_of(dst.begin() + capacity, dst.end(), [](uint8_t b) { return b == 0xEE; }));
  }
  // The same match with a length that fits is accepted: the cases above fail for their fault.
  const Bytes good = {0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x71, 0x45};
  const SynlzDecoded decoded = synlzDecompress(good);
  ASSERT_TRUE(decoded.ok()) << synlzStatusText(decoded.status);
  EXPECT_EQ(decoded.bytes, (Bytes{'a', 'b', 'c', 'a', 'b', 'c'}));
}

TEST(SynlzCorrupt, DestinationShorterThanLengthIsRefused) {
  const Bytes src(1000, 'q');
  const Bytes block = compress(src);
  Bytes dst(999);
  EXPECT_EQ(synlzDecompress(block.data(), block.size(), dst.data(), dst.size()).status,
            SynlzStatus::DestinationTooSmall);
}

// Content families of different character: incompressible, short periods, long repeats, float
// arrays as snapshots hold them, and a small alphabet that makes hash collisions frequent.
Bytes makeContent(int family, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  switch (family) {
  case 0:
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    break;
  case 1:
    for (size_t i = 0; i < n; ++i) out[i] = "xyz"[i % 3];
    break;
  case 2:
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i / 700) * 31 + (i % 7));
    break;
  case 3:
    for (size_t i = 0; i < n; ++i) {
      const float f = std::sin(static_cast<float>(i / 4) * 0.01f);
      uint8_t bytes[4];
      std::memcpy(bytes, &f, 4);
      out[i] = bytes[i % 4];
    }
    break;
  default:
    for (auto& b : out) b = "ab\0c"[rng() % 4];
    break;
  }
  return out;
}

TEST(SynlzRoundTrip, ManySizesAndContents) {
  const size_t sizes[] = {0,  1,  2,   3,     10,    11,    12,    13,     31,
                          32, 33, 300, 32767, 32768, 32769, 65535, 100000, 300000};
  for (int family = 0; family < 5; ++family) {
    for (size_t n : sizes) {
      SCOPED_TRACE("family " + std::to_string(family) + ", " + std::to_string(n) + " bytes");
      const Bytes src = makeContent(family, n, static_cast<uint32_t>(n * 5 + family));
      const Bytes block = compress(src);
      ASSERT_LE(block.size(), synlzCompressBound(n));
      Bytes dst(n);
      const SynlzDecodeResult r = synlzDecompress(block.data(), block.size(), dst.data(), n);
      ASSERT_TRUE(r.ok()) << synlzStatusText(r.status);
      ASSERT_TRUE(dst == src);
    }
  }
}

// Decodes block into a buffer longer than its length and checks the result and that nothing was
// written past the length: the decoder may write ahead of its output only inside the L bytes.
void expectDecodesInPlace(const Bytes& block, const Bytes& expected) {
  Bytes dst(expected.size() + 64, 0xEE);
  const SynlzDecodeResult r = synlzDecompress(block.data(), block.size(), dst.data(), dst.size());
  ASSERT_TRUE(r.ok()) << synlzStatusText(r.status);
  ASSERT_EQ(r.length, expected.size());
  const auto diff = std::mismatch(expected.begin(), expected.end(), dst.begin());
  EXPECT_TRUE(diff.first == expected.end())
      << "first difference at byte " << diff.first - expected.begin();
  EXPECT_TRUE(std::all_of(dst.begin() + static_cast<ptrdiff_t>(expected.size()), dst.end(),
                          [](uint8_t b) { return b == 0xEE; }));
}

// A repeated pattern of every short period gives matches that overlap their own output, of every
// length up to the longest and beyond, where the decoder copies words far from the ends and exact
// bytes near them: in the middle of a long block, ending right before the block's literal tail,
// at its start, and in short blocks.
TEST(SynlzRoundTrip, RepeatedPatternsOfShortPeriods) {
  struct Placement {
    const char* what;
    size_t before, after;
  };
  const Placement placements[] = {
      {"far from both ends", 3000, 3000},
      {"at the end", 3000, 0},
      {"in a short block", 5, 20},
      {"at the start", 0, 3000},
  };
  std::mt19937 rng(11);
  for (const Placement& at : placements) {
    for (size_t period = 1; period <= 20; ++period) {
      for (size_t length : {3, 4, 5, 7, 8, 9, 15, 16, 17, 18, 19, 33, 100, 273, 274, 275, 1000}) {
        SCOPED_TRACE(std::string(at.what) + ", period " + std::to_string(period) + ", " +
                     std::to_string(length) + " bytes");
        Bytes src(at.before);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        Bytes unit(period);
        for (auto& b : unit) b = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < length; ++i) src.push_back(unit[i % period]);
        for (size_t i = 0; i < at.after; ++i) src.push_back(static_cast<uint8_t>(rng()));
        expectDecodesInPlace(compress(src), src);
      }
    }
  }
}

// Every family of content, and blocks that end in a match of each short length exactly at L or
// one byte before it: hand-made, since the compressor always ends a block with literals.
TEST(SynlzRoundTrip, CallerBufferLongerThanLength) {
  for (int family = 0; family < 5; ++family) {
    SCOPED_TRACE("family " + std::to_string(family));
    const Bytes src = makeContent(family, 20000, static_cast<uint32_t>(family));
    expectDecodesInPlace(compress(src), src);
  }
  // "abc" as literals, then a match of slot 0x457 (where "abc" hashes) from 3 bytes back.
  for (size_t len = 3; len <= 17; ++len) {
    for (size_t spare : {0, 1}) {
      SCOPED_TRACE(std::to_string(len) + "-byte match, " + std::to_string(spare) + " byte left");
      const size_t L = 3 + len + spare;
      Bytes block = {static_cast<uint8_t>(L), 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c'};
      block.push_back(static_cast<uint8_t>(0x70 | (len - 2)));
      block.push_back(0x45);
      Bytes expected = {'a', 'b', 'c'};
      for (size_t i = 0; i < len; ++i) expected.push_back("abc"[i % 3]);
      if (spare) {
        block.push_back('z');
        expected.push_back('z');
      }
      expectDecodesInPlace(block, expected);
    }
  }
}

// Damaged long blocks, where the decoder spends most of its time in its word-copying loop: any
// verdict is allowed, as long as both forms give the same one and nothing outside the buffer or
// past the length is touched, which the sanitizer build and the guard bytes catch.
TEST(SynlzCorrupt, DamagedLongBlocksStayInBounds) {
  // Float arrays give short tokens; long repeats give long matches, so that the output, not the
  // block, runs out first.
  for (const Bytes& src : {makeContent(3, 6000, 5), makeContent(2, 6000, 5)}) {
    const Bytes block = compress(src);
    for (size_t at = 0; at < block.size(); ++at) {
      for (uint8_t flip : {0x01, 0x10, 0xFF}) {
        SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
        Bytes damaged = block;
        damaged[at] ^= flip;
        // A damaged header may claim more; anything beyond what the block can produce is refused.
        const size_t L = std::min<size_t>(*synlzDecompressedLength(damaged.data(), damaged.size()),
                                          size_t{1} << 20);
        Bytes dst(L + 64, 0xEE);
        const SynlzDecodeResult r = synlzDecompress(damaged.data(), damaged.size(), dst.data(), L);
        ASSERT_TRUE(std::all_of(dst.begin() + static_cast<ptrdiff_t>(L), dst.end(),
                                [](uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(synlzDecompress(damaged).status, r.status);
      }
    }
  }
}

// Inputs for the recorded-output table below. Only integer arithmetic, exactly rounded float
// divisions and mt19937 draws, so that every build generates the same bytes.
Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng() >> 24);
  return out;
}

template <typename T> void appendValues(Bytes& out, const std::vector<T>& values) {
  const auto* p = reinterpret_cast<const uint8_t*>(values.data());
  out.insert(out.end(), p, p + values.size() * sizeof(T));
}

// A height-field grid as a snapshot holds it: vertex count, positions, then the triangles.
Bytes gridMesh(int side) {
  std::vector<float> positions;
  std::vector<uint32_t> faces;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      const float x = static_cast<float>(c - side / 2) / static_cast<float>(side);
      const float y = static_cast<float>(r - side / 2) / static_cast<float>(side);
      positions.insert(positions.end(), {x, y, x * x - y * y});
    }
  }
  for (int r = 0; r + 1 < side; ++r) {
    for (int c = 0; c + 1 < side; ++c) {
      const uint32_t a = static_cast<uint32_t>(r * side + c), b = a + 1;
      const uint32_t d = a + static_cast<uint32_t>(side), e = d + 1;
      faces.insert(faces.end(), {a, d, b, b, d, e});
    }
  }
  Bytes out;
  appendValues(out, std::vector<int32_t>{side * side});
  appendValues(out, positions);
  appendValues(out, faces);
  return out;
}

// Random stretches of every length from 0 to 40, each followed by a copy of 3 to 12 bytes from
// 1 to 200 bytes back: matches start at every position relative to a group of 32 tokens and end
// at every distance from the next one.
Bytes literalsBetweenMatches(size_t n) {
  std::mt19937 rng(7);
  Bytes out;
  for (size_t k = 0; out.size() < n; k = (k + 1) % 41) {
    for (size_t i = 0; i < k; ++i) out.push_back(static_cast<uint8_t>(rng() >> 24));
    const size_t len = 3 + rng() % 10, back = 1 + rng() % 200;
    if (out.size() < back) continue;
    for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - back]);
  }
  out.resize(n);
  return out;
}

uint64_t fnv1a(const Bytes& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The compressed form is a stored file format: these blocks were recorded from the encoder that
// wrote the snapshot files in use, and must come out byte for byte (their length and FNV-1a
// hash) so that files written now stay readable by earlier builds. Each also round-trips.
TEST(SynlzRecordedOutput, BlocksMatchTheirRecordedHashes) {
  struct Case {
    const char* what;
    Bytes input;
    size_t size;
    uint64_t hash;
  };
  Bytes periods;
  for (size_t period = 1; period <= 20; ++period) {
    const Bytes unit = randomBytes(period, static_cast<uint32_t>(period));
    for (size_t i = 0; i < 300; ++i) periods.push_back(unit[i % period]);
  }
  const Case cases[] = {
      {"empty", {}, 2, 0x8328807b4eb6fed},
      {"one byte", {0x41}, 7, 0xb238df8a64b4063f},
      {"eleven bytes", randomBytes(11, 1), 17, 0x59f118c378289faf},
      {"twelve equal bytes", Bytes(12, 'a'), 18, 0xf11b7359810ccd3d},
      {"one group of literals and the tail", randomBytes(43, 2), 53, 0x8533a31584d3cf54},
      {"one group and one more", randomBytes(44, 3), 54, 0x200eaeea7a218a61},
      {"incompressible", randomBytes(70000, 4), 78731, 0xcefb0b277a13ba6f},
      // Every position of a one-byte run finds the position just before it, too close for a
      // match, so the run stays literal; a three-byte period gives the longest matches.
      {"one repeated byte", Bytes(100000, 0), 112508, 0x2520f9c47ef0a858},
      {"three-byte period", makeContent(1, 100000, 0), 1157, 0x5803351e2077a7f2},
      {"runs of changing bytes", makeContent(2, 50000, 0), 1084, 0xa29ed5c57965deb6},
      {"small alphabet", makeContent(4, 40000, 9), 25538, 0xaf90f370a5ea115},
      {"every short period", periods, 1019, 0x4156823dee097ca9},
      {"literals between matches", literalsBetweenMatches(60000), 54800, 0x8e6225e0513f575},
      {"grid mesh", gridMesh(120), 306269, 0x8f6143260d4276b8},
      {"just under the long header", literalsBetweenMatches(32767), 29968, 0x8c40cfe8bbf8f96c},
      {"first long header", literalsBetweenMatches(32768), 29971, 0x840c836085d2e95c},
      {"just over the long header", literalsBetweenMatches(32769), 29972, 0x9a70de641e684208},
      {"small grid mesh", gridMesh(53), 56389, 0xa65362664542d1a2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes block = compress(c.input);
    EXPECT_EQ(block.size(), c.size) << c.input.size() << " bytes in";
    EXPECT_EQ(fnv1a(block), c.hash) << std::hex << "0x" << fnv1a(block);
    const SynlzDecoded decoded = synlzDecompress(block);
    ASSERT_TRUE(decoded.ok()) << synlzStatusText(decoded.status);
    EXPECT_TRUE(decoded.bytes == c.input);
  }
}

TEST(SynlzFramed, RoundTripAndLayout) {
  const Bytes src = makeContent(2, 5000, 1);
  const Bytes block = compress(src);
  const Bytes framed = synlzCompressFramed(src);
  ASSERT_EQ(framed.size(), 4 + block.size());
  const uint32_t n = static_cast<uint32_t>(block.size());
  EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4),
            (Bytes{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}));
  EXPECT_TRUE(Bytes(framed.begin() + 4, framed.end()) == block);

  Bytes padded = framed;
  padded.insert(padded.end(), 100, 0x5A);
  for (const Bytes& stream : {framed, padded}) {
    const SynlzDecoded decoded = synlzDecompressFramed(stream);
    ASSERT_TRUE(decoded.ok()) << synlzStatusText(decoded.status);
    EXPECT_TRUE(decoded.bytes == src);
  }
  EXPECT_EQ(synlzCompressFramed({}), (Bytes{2, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(synlzDecompressFramed(Bytes{2, 0, 0, 0, 0, 0}).ok());
}

TEST(SynlzFramed, BadCountsAreRefused) {
  const Bytes framed = synlzCompressFramed(makeContent(0, 100, 3));
  Bytes negative = framed;
  negative[3] = 0x80;
  Bytes tooLong = framed;
  tooLong[0] += 1;
  const CorruptCase cases[] = {
      {"empty stream", {}, SynlzStatus::FrameTruncated},
      {"count cut", {0x02, 0x00, 0x00}, SynlzStatus::FrameTruncated},
      {"negative count", negative, SynlzStatus::FrameNegativeSize},
      {"count beyond the stream", tooLong, SynlzStatus::FrameTruncated},
      {"block shorter than its tokens", Bytes{5, 0, 0, 0, 3, 0, 0, 0, 0, 'a', 'b', 'c'},
       SynlzStatus::Truncated},
  };
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(synlzDecompressFramed(c.block).status, c.expected);
  }
}

} // namespace
} // namespace kerovan
