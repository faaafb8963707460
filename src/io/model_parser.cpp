// Model text parser.
//
// Grammar: one keyword per line ("v", "vt", "vn", "cor", "f" in any case, "g" exact), separated
// from its values by runs of spaces; faces are split as fans around their first corner; the first
// number of the text decides the decimal separator, the first face line the corner form.
//
// Large texts are parsed in two parallel passes over chunks that start at line boundaries:
//   1. scan: classify every line and count what it adds (vertices, triangles, ...), note the group
//      lines, the first number and the first face line;
//   2. plan (sequential): decide separator and corner form, give every group its exact array
//      sizes and every chunk its write offsets;
//   3. parse: convert the numbers straight into the group arrays at those offsets.
// The first parse error ends the text: later chunks are discarded and the group that held the
// error is cut back to what came before it, exactly as a front-to-back parse would leave it.
//
// A "g" line (after the first) that finds the current group still without data only renames it:
// that group would stay empty and give no object. Runs of group lines thus cost nothing, and the
// bookkeeping grows with the groups that hold data, not with the group lines.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include <tbb/parallel_for.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/model_reader.h"

namespace kerovan {

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr size_t kMaxChunks = 512;

inline bool isLineEnd(char c) {
  return c == '\n' || c == '\r';
}
inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Iterates the non-empty lines of [begin, end). CR LF, LF and CR all end a line; the empty line
// between CR and LF is skipped like any empty line. The line ends of 64 bytes are found at once and
// kept as a bit mask, so a line costs a bit scan rather than a search of its own.
class Lines {
public:
  Lines(const char* begin, const char* end) : p_(begin), end_(end), block_(begin) {
    mask_ = lineEnds(block_);
  }
  bool next(const char*& line, const char*& lineEnd) {
    while (p_ < end_) {
      line = p_;
      lineEnd = nextEnd();
      p_ = lineEnd + 1;
      if (lineEnd > line) return true;
    }
    return false;
  }

private:
  // The first line end at or after p_, or end_. The bits left in mask_ are the line ends of
  // block_ after the last one returned, so all of them lie at or after p_.
  const char* nextEnd() {
    while (!mask_) {
      block_ += 64;
      if (block_ >= end_) return end_;
      mask_ = lineEnds(block_);
    }
    const char* e = block_ + std::countr_zero(mask_);
    mask_ &= mask_ - 1;
    return e;
  }
  // Bit i set where block[i] is CR or LF, for the bytes of the block before end_.
  uint64_t lineEnds(const char* block) const {
    const size_t left = static_cast<size_t>(end_ - block);
#if defined(__SSE2__)
    if (left >= 64) {
      const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
      uint64_t mask = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(m)) << (16 * k);
      }
      return mask;
    }
#endif
    uint64_t mask = 0;
    for (size_t i = 0; i < std::min<size_t>(left, 64); ++i)
      mask |= static_cast<uint64_t>(isLineEnd(block[i])) << i;
    return mask;
  }

  const char* p_;
  const char* end_;
  const char* block_; // 64-byte block of the text that mask_ describes
  uint64_t mask_;
};

// The decimal digits that start the eight bytes at p (all eight must be readable): their number
// (0 to 8) in `count` and their value. The bytes are one 64-bit word, the first byte the lowest.
inline uint32_t leadingDigits(const char* p, unsigned& count) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  // A digit byte (0x30..0x39) has the high nibble 3, and adding 6 leaves it 3. An addition that
  // carries out of a byte starts at a non-digit and only changes the bytes after it, so the
  // first non-digit is found wherever it is.
  const uint64_t nibbles =
      (v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4);
  const uint64_t other = nibbles ^ 0x3333333333333333; // zero bytes up to the first non-digit
  count = other ? static_cast<unsigned>(std::countr_zero(other)) / 8 : 8;
  if (count == 0) return 0;
  // Keep the digits, moved up so that the bytes below them read as leading zeros (what a
  // subtraction borrows lies in the bytes dropped), then combine pairs, fours and all eight.
  uint64_t d = (v - 0x3030303030303030) << (8 * (8 - count));
  d = (d * 10) + (d >> 8);
  d = (((d & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((d >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<uint32_t>(d);
}

constexpr bool kWordDigits = std::endian::native == std::endian::little;
constexpr uint64_t kTens[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Plain decimals ("-2.6286556721") without the general parser: up to 19 digits and no exponent
// give an exact integer m and a power of ten; m / 10^k is found in double to within a few units
// in the last place, and its rounding to float is correct unless the double lies near a float
// midpoint, which goes to from_chars like every other form. Returns the end of the number, or
// nullptr to fall back.
//
// `readable` (at or after end) bounds the memory that may be read: a line ends in a line-end
// character, which stops every run of digits, or at the end of the text.
const char* plainDecimal(const char* p, const char* end, const char* readable, float& out) {
  static constexpr double kTenths[23] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                         1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                         1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  uint64_t m = 0;
  int digits = 0, fraction = 0;
  const char* start = p;
  // Digits up to eight at a time while eight bytes are readable, then one by one. More than 19
  // digits fall back below, so the wrap of m on such a number never matters.
  auto run = [&](int& count) {
    if constexpr (kWordDigits) {
      while (readable - p >= 8) {
        unsigned n;
        const uint32_t value = leadingDigits(p, n);
        m = m * kTens[n] + value, count += static_cast<int>(n), p += n;
        if (n < 8) return;
      }
    }
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++count)
      m = m * 10 + static_cast<unsigned>(*p - '0');
  };
  run(digits);
  if (p < end && *p == '.') {
    ++p;
    const int before = digits;
    run(digits);
    fraction = digits - before;
  }
  if (digits == 0 || digits > 19 || fraction > 22 || p == start) return nullptr;
  if (p < end && (*p == 'e' || *p == 'E')) return nullptr;
  if (m > (uint64_t(1) << 53)) return nullptr;
  // A product rather than a quotient (a division is many times slower): 10^-k is rounded and so
  // is the product, so d lies within two units in the last place of m / 10^k, where a quotient
  // would be within half of one.
  const double d = static_cast<double>(m) * kTenths[fraction];
  // The 29 bits a float drops: a pattern within four units of one half means that m / 10^k may
  // lie on the other side of the midpoint between two floats; everywhere else d and m / 10^k
  // round to the same float, which is the correctly rounded value.
  const uint64_t dropped = std::bit_cast<uint64_t>(d) & ((uint64_t(1) << 29) - 1);
  const uint64_t half = uint64_t(1) << 28;
  if (dropped + 4 >= half && dropped <= half + 4) return nullptr;
  const float f = static_cast<float>(d);
  out = negative ? -f : f;
  return p;
}

enum class Key : uint8_t { Skip, Vertex, TexCoord, Normal, Color, Face, Group };

// The keyword of a line and, in `rest`, the text after it and its run of spaces.
Key classifyAny(const char* p, const char* end, ReadMode mode, const char*& rest) {
  const char* k = p;
  while (p < end && *p != ' ') ++p;
  const size_t len = static_cast<size_t>(p - k);
  while (p < end && *p == ' ') ++p;
  rest = p;
  switch (len) {
  case 1:
    if (lower(k[0]) == 'v') return Key::Vertex;
    if (lower(k[0]) == 'f') return Key::Face;
    if (k[0] == 'g') return mode == ReadMode::Met ? Key::Group : Key::Skip;
    return Key::Skip;
  case 2:
    if (lower(k[0]) == 'v') {
      if (lower(k[1]) == 't') return Key::TexCoord;
      if (lower(k[1]) == 'n') return Key::Normal;
    }
    return Key::Skip;
  case 3:
    return lower(k[0]) == 'c' && lower(k[1]) == 'o' && lower(k[2]) == 'r' ? Key::Color : Key::Skip;
  default:
    return Key::Skip; // "usemtl", "#", "a", "cr", "ce", ... and empty keywords
  }
}

// The same, with the lines that make up most of a file ("v", "f" and "cor", one space) first.
inline Key classify(const char* p, const char* end, ReadMode mode, const char*& rest) {
  if (end - p >= 3 && p[1] == ' ' && p[2] != ' ' && p[0] != ' ') {
    rest = p + 2;
    const char k = lower(p[0]);
    if (k == 'v') return Key::Vertex;
    if (k == 'f') return Key::Face;
    if (p[0] == 'g') return mode == ReadMode::Met ? Key::Group : Key::Skip;
    return Key::Skip;
  }
  if (end - p >= 5 && p[3] == ' ' && p[4] != ' ' && lower(p[0]) == 'c' && lower(p[1]) == 'o' &&
      lower(p[2]) == 'r') {
    rest = p + 4;
    return Key::Color;
  }
  return classifyAny(p, end, mode, rest);
}

#if defined(__SSE2__)
// Set bits of a 16-bit mask by table: the baseline instruction set has no population count, and
// the library's portable one costs a call.
constexpr auto kBitsOfByte = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::popcount(i));
  return t;
}();
inline size_t bits16(unsigned m) {
  return size_t(kBitsOfByte[m & 0xFF]) + kBitsOfByte[(m >> 8) & 0xFF];
}

// Bit i set where p[i] is a space, for 16 bytes.
inline unsigned spaceMask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
}
#endif

// The spaces of [rest, end) and its space-separated tokens. `floor` is the start of readable
// memory before rest: a short tail is read as the last 16 bytes before end when they lie above it.
struct SpaceCount {
  size_t spaces = 0, tokens = 0;
};
inline SpaceCount countSpaces(const char* rest, const char* end, const char* floor) {
  SpaceCount n;
  const char* p = rest;
  bool inToken = false; // the byte before p is part of a token of this line
#if defined(__SSE2__)
  auto add = [&](unsigned spaces, unsigned valid) {
    const unsigned tokenBytes = ~spaces & valid;
    n.spaces += bits16(spaces & valid);
    n.tokens += bits16(tokenBytes & ~((tokenBytes << 1) | inToken));
  };
  for (; end - p >= 16; p += 16) {
    add(spaceMask(p), 0xFFFF);
    inToken = p[15] != ' ';
  }
  if (p < end && end - floor >= 16) {
    const auto left = static_cast<unsigned>(end - p);
    add(spaceMask(end - 16) >> (16 - left), (1u << left) - 1);
    return n;
  }
#endif
  for (; p < end; ++p) {
    const bool space = *p == ' ';
    n.spaces += space;
    n.tokens += !space && !inToken;
    inToken = !space;
  }
  return n;
}

// Corners of a face line: one more than the spaces after the keyword, a final space not counted.
size_t cornerCount(const char* rest, const char* end, const char* floor) {
  size_t spaces = countSpaces(rest, end, floor).spaces;
  if (end > rest && end[-1] == ' ') --spaces;
  return spaces + 1;
}

// The corners a face line can store: its corner count, capped by its space-separated tokens. A
// line whose corner count is larger (a run of spaces inside or at its end) fails its parse once
// the tokens run out, so only this many corners can ever be stored: the scan sizes the arrays by
// it, and a line padded with spaces costs nothing.
size_t storedCorners(const char* rest, const char* end, const char* floor) {
  const SpaceCount n = countSpaces(rest, end, floor);
  const size_t corners = n.spaces + 1 - (end > rest && end[-1] == ' ');
  return std::min(corners, n.tokens);
}

// Triangles a face line adds when it parses (a line of fewer than three corners fails).
size_t faceTriangles(size_t corners) {
  return corners >= 3 ? corners - 2 : 1;
}

std::string_view trimmed(const char* p, const char* end) {
  while (p < end && static_cast<unsigned char>(*p) <= ' ') ++p;
  while (end > p && static_cast<unsigned char>(end[-1]) <= ' ') --end;
  return {p, static_cast<size_t>(end - p)};
}

enum class CornerForm { VertexOnly, VertexNormal, VertexTextureNormal, VertexTexture };

CornerForm decideForm(const char* rest, const char* end, bool normalsSeen) {
  const char* slash = std::find(rest, end, '/');
  if (slash == end) return CornerForm::VertexOnly;
  if (slash + 1 < end && slash[1] == '/') return CornerForm::VertexNormal;
  return normalsSeen ? CornerForm::VertexTextureNormal : CornerForm::VertexTexture;
}

// ---- pass 1: scan

struct Counts {
  size_t vertices = 0, texCoords = 0, normals = 0, colors = 0, triangles = 0;
  void add(const Counts& o) {
    vertices += o.vertices, texCoords += o.texCoords, normals += o.normals, colors += o.colors,
        triangles += o.triangles;
  }
  bool empty() const {
    return vertices == 0 && texCoords == 0 && normals == 0 && colors == 0 && triangles == 0;
  }
};

// A run of lines of one chunk that feeds one group. A "g" line starts a new run, except after a
// run without data lines, which it takes over instead (see groupLines).
struct Segment {
  bool opensGroup = false;
  size_t groupLines = 0; // "g" lines at the start of the run, with no data line between them
  std::string_view firstGroupName; // of the first of them
  std::string_view groupName;      // of the last of them
  Counts counts;
  Counts offsets;         // plan: where the run writes in its group's arrays
  size_t group = 0;       // plan: index of the group
  int64_t firstIndex = 0; // plan: file-wide index of the group's first vertex
  size_t groupVertices = 0;
};

struct Chunk {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::vector<Segment> segments = std::vector<Segment>(1);
  const char* firstNumber = nullptr; // first number-bearing line
  bool firstNumberComma = false;
  const char* firstFace = nullptr;
  const char* firstFaceEnd = nullptr;
  size_t normalsBeforeFirstFace = 0;
  size_t normals = 0;
  // pass 3 results
  const char* errorLine = nullptr;
  size_t errorSegment = 0;
  Counts errorCursor; // what the erroring run had written, absolute in its group
  const char* firstInvalid = nullptr;
  const char* firstNonQuad = nullptr;
};

void scanChunk(Chunk& c, ReadMode mode) {
  Lines lines(c.begin, c.end);
  const char *line, *lineEnd, *rest;
  while (lines.next(line, lineEnd)) {
    const Key key = classify(line, lineEnd, mode, rest);
    Counts& n = c.segments.back().counts;
    switch (key) {
    case Key::Vertex:
    case Key::TexCoord:
    case Key::Normal:
    case Key::Color:
      if (!c.firstNumber) {
        c.firstNumber = line;
        const char* tokenEnd = std::find(rest, lineEnd, ' ');
        c.firstNumberComma = std::find(rest, tokenEnd, ',') != tokenEnd;
      }
      if (key == Key::Vertex)
        ++n.vertices;
      else if (key == Key::TexCoord)
        ++n.texCoords;
      else if (key == Key::Color)
        ++n.colors;
      else
        ++n.normals, ++c.normals;
      break;
    case Key::Face:
      if (!c.firstFace) {
        c.firstFace = rest;
        c.firstFaceEnd = lineEnd;
        c.normalsBeforeFirstFace = c.normals;
      }
      n.triangles += faceTriangles(storedCorners(rest, lineEnd, c.begin));
      break;
    case Key::Group: {
      // A run without data lines gives its group nothing: this line takes the run over. (The
      // chunk's first run, which continues the group before the chunk, then opens a group.)
      Segment& last = c.segments.back();
      const std::string_view name = trimmed(rest, lineEnd);
      if (last.counts.empty()) {
        if (!last.opensGroup) last.firstGroupName = name;
        last.opensGroup = true;
        ++last.groupLines;
        last.groupName = name;
      } else {
        Segment s;
        s.opensGroup = true;
        s.groupLines = 1;
        s.firstGroupName = s.groupName = name;
        c.segments.push_back(s);
      }
      break;
    }
    case Key::Skip:
      break;
    }
  }
}

// ---- pass 3: parse

struct ParseError {};

class ChunkParser {
public:
  ChunkParser(Chunk& chunk, std::vector<TOBJGroup>& groups, char separator, CornerForm form,
              bool keepLists)
      : c_(chunk), groups_(groups), separator_(separator), form_(form), keepLists_(keepLists) {}

  void run(ReadMode mode) {
    relative_ = mode == ReadMode::Obj;
    Lines lines(c_.begin, c_.end);
    const char *line, *lineEnd, *rest;
    size_t segment = 0;
    enter(0);
    try {
      while (lines.next(line, lineEnd)) {
        current_ = line;
        const Key key = classify(line, lineEnd, mode, rest);
        if (key != Key::Group && key != Key::Skip) runHasData_ = true;
        switch (key) {
        case Key::Vertex: {
          TGLCoord v;
          v.x = number(rest, lineEnd), v.y = number(rest, lineEnd), v.z = number(rest, lineEnd);
          g_->positions[cursor_.vertices++] = v;
          break;
        }
        case Key::TexCoord: {
          TGLUV t;
          t.u = number(rest, lineEnd), t.v = number(rest, lineEnd);
          if (keepLists_) g_->texCoords[cursor_.texCoords] = t;
          ++cursor_.texCoords;
          break;
        }
        case Key::Normal:
          number(rest, lineEnd), number(rest, lineEnd), number(rest, lineEnd);
          ++cursor_.normals;
          break;
        case Key::Color: {
          TRGBA col;
          col.r = number(rest, lineEnd), col.g = number(rest, lineEnd),
          col.b = number(rest, lineEnd);
          col.a = 1.0f;
          if (keepLists_) g_->colors[cursor_.colors] = col;
          ++cursor_.colors;
          break;
        }
        case Key::Face:
          face(rest, lineEnd);
          break;
        case Key::Group:
          if (runHasData_) enter(++segment); // else the scan folded this line into the run
          break;
        case Key::Skip:
          break;
        }
      }
    } catch (const ParseError&) {
      c_.errorLine = current_;
      c_.errorSegment = segment;
      c_.errorCursor = cursor_;
    }
  }

private:
  void enter(size_t segment) {
    const Segment& s = c_.segments[segment];
    g_ = &groups_[s.group];
    cursor_ = s.offsets;
    firstIndex_ = s.firstIndex;
    groupVertices_ = static_cast<int64_t>(s.groupVertices);
    runHasData_ = false;
  }

  // A coordinate token starting at p; p moves past it and the spaces after it.
  float number(const char*& p, const char* end) {
    const char* tokenEnd = p;
    float value;
    if (separator_ == '.') {
      const char* first = p;
      if (first < end && *first == '+') ++first;
      const char* digits = first < end && *first == '-' ? first + 1 : first;
      if (digits >= end || !((*digits >= '0' && *digits <= '9') || *digits == '.'))
        throw ParseError{};
      const char* fast = plainDecimal(first, end, c_.end, value);
      if (fast && (fast == end || *fast == ' ')) {
        tokenEnd = fast;
      } else {
        const auto r = std::from_chars(first, end, value, std::chars_format::general);
        if (r.ec != std::errc() || (r.ptr < end && *r.ptr != ' ')) throw ParseError{};
        tokenEnd = r.ptr;
      }
    } else {
      while (tokenEnd < end && *tokenEnd != ' ') ++tokenEnd;
      value = commaNumber(p, tokenEnd);
    }
    p = tokenEnd;
    while (p < end && *p == ' ') ++p;
    return value;
  }

  // With ',' as separator a '.' is not accepted.
  static float commaNumber(const char* p, const char* end) {
    char buffer[64];
    size_t len = static_cast<size_t>(end - p);
    if (len > 0 && *p == '+') ++p, --len;
    if (len == 0 || len >= sizeof buffer) throw ParseError{};
    for (size_t i = 0; i < len; ++i) {
      if (p[i] == '.') throw ParseError{};
      buffer[i] = p[i] == ',' ? '.' : p[i];
    }
    const char* digits = buffer[0] == '-' ? buffer + 1 : buffer;
    if (digits >= buffer + len || !((*digits >= '0' && *digits <= '9') || *digits == '.'))
      throw ParseError{};
    float value;
    const auto r = std::from_chars(buffer, buffer + len, value, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != buffer + len) throw ParseError{};
    return value;
  }

  // A decimal integer ending at a space, a '/' (when `slashEnds`) or the end of the line. Its
  // magnitude saturates at kHugeIndex: any index that large lies outside every model, and is
  // refused as such rather than as text that is not a number.
  // `readable` as for plainDecimal.
  static int64_t integer(const char*& p, const char* end, bool slashEnds, const char* readable) {
    const char* q = p;
    if (q < end && *q == '+') ++q;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    const char* digits = q;
    int64_t value = 0;
    bool more = true; // digits may follow
    if constexpr (kWordDigits) {
      if (readable - q >= 8) { // eight digits lie far below the saturation
        unsigned n;
        value = leadingDigits(q, n);
        q += n;
        more = n == 8;
      }
    }
    for (; more && q < end && static_cast<unsigned>(*q - '0') < 10; ++q)
      value = std::min(value * 10 + (*q - '0'), kHugeIndex);
    if (q == digits) throw ParseError{};
    if (q < end && *q != ' ' && !(slashEnds && *q == '/')) throw ParseError{};
    p = q;
    return negative ? -value : value;
  }
  static constexpr int64_t kHugeIndex = int64_t(1) << 40;

  // One corner token; returns its vertex index as stored, file-wide (i - 1, an index 0 kept as
  // 0). In OBJ text a negative index counts back from the last vertex read so far (-1 is it).
  int64_t corner(const char*& p, const char* end) {
    int64_t v;
    if (form_ == CornerForm::VertexOnly) {
      v = integer(p, end, false, c_.end);
    } else {
      const int parts = form_ == CornerForm::VertexTextureNormal ? 3 : 2;
      v = integer(p, end, true, c_.end);
      for (int k = 1; k < parts; ++k) {
        if (p < end && *p == '/') {
          while (p < end && *p == '/') ++p;
          integer(p, end, true, c_.end);
        } else {
          throw ParseError{}; // the corner has fewer parts than its form
        }
      }
      while (p < end && *p != ' ') ++p; // further parts are ignored
    }
    while (p < end && *p == ' ') ++p;
    if (v < 0 && relative_) return firstIndex_ + static_cast<int64_t>(cursor_.vertices) + v;
    return v == 0 ? 0 : v - 1;
  }

  uint32_t local(int64_t index) {
    const int64_t l = index - firstIndex_;
    if (l < 0 || l >= groupVertices_) {
      if (!c_.firstInvalid) c_.firstInvalid = current_;
      return 0;
    }
    return static_cast<uint32_t>(l);
  }

  void face(const char* p, const char* end) {
    const size_t corners = cornerCount(p, end, c_.begin);
    if (corners != 4 && !c_.firstNonQuad) c_.firstNonQuad = current_;
    const uint32_t c1 = local(corner(p, end));
    uint32_t previous = local(corner(p, end));
    uint32_t latest = local(corner(p, end));
    auto emit = [&] {
      uint32_t* f = &g_->faces[3 * cursor_.triangles];
      f[0] = c1, f[1] = previous, f[2] = latest;
      ++cursor_.triangles;
    };
    emit();
    for (size_t k = 4; k <= corners; ++k) {
      previous = latest;
      latest = local(corner(p, end));
      emit();
    }
  }

  Chunk& c_;
  std::vector<TOBJGroup>& groups_;
  char separator_;
  CornerForm form_;
  bool keepLists_; // colours and texture coordinates are stored, not only counted
  TOBJGroup* g_ = nullptr;
  Counts cursor_;
  int64_t firstIndex_ = 0;
  int64_t groupVertices_ = 0;
  bool runHasData_ = false; // a data line was read since the run was entered
  bool relative_ = false;   // negative indices count back from the vertices read so far
  const char* current_ = nullptr;
};

std::vector<Chunk> splitChunks(std::string_view text, size_t chunkBytes) {
  const size_t count =
      std::clamp<size_t>(text.size() / std::max<size_t>(chunkBytes, 1), 1, kMaxChunks);
  std::vector<Chunk> chunks;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  for (size_t i = 1; i <= count && p < end; ++i) {
    const char* cut = i == count ? end : begin + text.size() / count * i;
    if (cut < p) cut = p;
    while (cut < end && !isLineEnd(*cut)) ++cut;
    if (cut < end) ++cut;
    Chunk c;
    c.begin = p;
    c.end = cut;
    chunks.push_back(std::move(c));
    p = cut;
  }
  return chunks;
}

template <typename F> void forEachChunk(std::vector<Chunk>& chunks, F f) {
  if (chunks.size() == 1) return f(chunks[0]);
  tbb::parallel_for(size_t(0), chunks.size(), [&](size_t i) { f(chunks[i]); });
}

TOBJModel parseChunked(std::string_view text, ReadMode mode, size_t chunkBytes, bool keepLists) {
  TOBJModel model;
  model.groups.emplace_back();
  model.groups.back().name = "Unnamed group0";
  if (text.empty()) return model;

  std::vector<Chunk> chunks = splitChunks(text, chunkBytes);
  forEachChunk(chunks, [&](Chunk& c) { scanChunk(c, mode); });

  // Plan: separator, corner form, groups and the write offsets of every run.
  model.decimalSeparator = '.';
  CornerForm form = CornerForm::VertexOnly;
  bool separatorFound = false, formFound = false, groupLineSeen = false;
  size_t normalsBefore = 0;
  std::vector<Counts> sizes(1);
  for (Chunk& c : chunks) {
    if (!separatorFound && c.firstNumber) {
      model.decimalSeparator = c.firstNumberComma ? ',' : '.';
      separatorFound = true;
    }
    if (!formFound && c.firstFace) {
      form = decideForm(c.firstFace, c.firstFaceEnd, normalsBefore + c.normalsBeforeFirstFace > 0);
      formFound = true;
    }
    normalsBefore += c.normals;
    for (Segment& s : c.segments) {
      if (s.opensGroup) {
        // The first group line of the text names the initial group, whatever it holds; every
        // later one starts a group, unless the current group holds nothing yet: that one is only
        // renamed, as it would stay empty and give no object. Of the lines of one run only the
        // first can start a group.
        size_t lines = s.groupLines;
        if (!groupLineSeen) {
          model.groups.back().name.assign(s.firstGroupName);
          groupLineSeen = true;
          --lines;
        }
        if (lines > 0) {
          if (!sizes.back().empty()) {
            model.groups.emplace_back();
            sizes.emplace_back();
          }
          model.groups.back().name.assign(s.groupName);
        }
      }
      s.group = model.groups.size() - 1;
      s.offsets = sizes.back();
      sizes.back().add(s.counts);
    }
  }
  int64_t firstIndex = 0;
  std::vector<int64_t> groupFirst(model.groups.size());
  for (size_t g = 0; g < model.groups.size(); ++g) {
    TOBJGroup& group = model.groups[g];
    group.positions.resize(sizes[g].vertices);
    if (keepLists) {
      group.texCoords.resize(sizes[g].texCoords);
      group.colors.resize(sizes[g].colors);
    }
    group.texCoordLines = sizes[g].texCoords;
    group.colorLines = sizes[g].colors;
    group.faces.resize(3 * sizes[g].triangles);
    group.normalCount = sizes[g].normals;
    groupFirst[g] = firstIndex;
    firstIndex += static_cast<int64_t>(sizes[g].vertices);
  }
  for (Chunk& c : chunks)
    for (Segment& s : c.segments) {
      s.firstIndex = groupFirst[s.group];
      s.groupVertices = sizes[s.group].vertices;
    }

  forEachChunk(chunks, [&](Chunk& c) {
    ChunkParser(c, model.groups, model.decimalSeparator, form, keepLists).run(mode);
  });

  // The first error ends the text: cut its group back, drop what follows.
  const Chunk* stop = nullptr;
  for (const Chunk& c : chunks) {
    if (c.errorLine) {
      stop = &c;
      break;
    }
  }
  // Marks of lines at or after the error do not count: those lines were never parsed.
  auto counts = [&](const char* mark) { return mark && (!stop || mark < stop->errorLine); };
  for (const Chunk& c : chunks) {
    if (stop && &c > stop) break;
    if (counts(c.firstInvalid)) model.invalidIndex = true;
    if (counts(c.firstNonQuad)) model.everyFaceQuad = false;
  }
  if (stop) {
    model.parseError = true;
    const Segment& s = stop->segments[stop->errorSegment];
    TOBJGroup& group = model.groups[s.group];
    const Counts& at = stop->errorCursor;
    group.positions.resize(at.vertices);
    if (keepLists) {
      group.texCoords.resize(at.texCoords);
      group.colors.resize(at.colors);
    }
    group.texCoordLines = at.texCoords;
    group.colorLines = at.colors;
    group.faces.resize(3 * at.triangles);
    group.normalCount = at.normals;
    model.groups.resize(s.group + 1);
    // Faces were checked against the group's full vertex count; it is shorter now.
    for (uint32_t index : group.faces)
      if (index >= group.positions.size()) model.invalidIndex = true;
  }
  return model;
}

TOBJModel outOfMemoryModel() {
  TOBJModel model;
  model.outOfMemory = true;
  return model;
}

} // namespace

TOBJModel parseModelText(std::string_view text, ReadMode mode, bool keepLists) {
  return parseModelTextInChunks(text, mode, kChunkBytes, keepLists);
}

TOBJModel parseModelTextInChunks(std::string_view text, ReadMode mode, size_t chunkBytes,
                                 bool keepLists) {
  try {
    return parseChunked(text, mode, chunkBytes, keepLists);
  } catch (const std::bad_alloc&) {
    return outOfMemoryModel();
  } catch (const std::length_error&) {
    return outOfMemoryModel();
  }
}

} // namespace kerovan
