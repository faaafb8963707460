#include "io/stl.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "io/atomic_file.h"

namespace kerovan {

namespace {

constexpr size_t kHeaderBytes = 80;
constexpr size_t kBinaryPrologue = kHeaderBytes + 4;
// Twelve 4-byte floats (the normal and three corners) make 48 bytes, and 2 attribute bytes follow.
constexpr size_t kBinaryTriangle = 50;
// IndexCount is a 32-bit count of corners.
constexpr uint64_t kMaxTriangles = std::numeric_limits<int32_t>::max() / 3;

// ---------------------------------------------------------------------------------------------
// Welding

// An open-addressing table from position bits to vertex index, over the vertices themselves: a
// corner's position is looked up and either found or appended. Load stays under one half.
class Welder {
public:
  // `expected` is only a hint, since add() grows the table when needed. The capacity must stay a
  // power of two because slots are picked by masking with size - 1: 100 expected vertices give 256
  // slots. The vector is held by reference, so it must outlive the welder and change only through
  // add().
  Welder(Tvertices& positions, size_t expected) : positions_(positions) {
    size_t capacity = 64;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, 0);
  }

  uint32_t add(const TGLCoord& p) {
    const Key k = keyOf(p);
    size_t i = hash(k) & (slots_.size() - 1);
    // Linear probing ends at the first empty slot, and one exists because at least half of the
    // table is free.
    while (uint32_t s = slots_[i]) {
      if (keyOf(positions_[s - 1]) == k) return s - 1;
      i = (i + 1) & (slots_.size() - 1);
    }
    // The corner keeps its own bits: if −0 arrives first, a later +0 gets the index of the vertex
    // holding −0.
    positions_.push_back(p);
    slots_[i] = static_cast<uint32_t>(positions_.size());
    // With 64 slots, the 33rd vertex doubles the table to 128. It must already be in positions_ by
    // now, because grow() rebuilds the slots from there.
    if (positions_.size() * 2 > slots_.size()) grow();
    return static_cast<uint32_t>(positions_.size() - 1);
  }

private:
  struct Key {
    uint32_t x, y, z;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // −0 and +0 are one position; every other value is compared by its bits (so NaNs of the same
  // bits weld, and no two distinct finite values ever do).
  static uint32_t bitsOf(float f) {
    const uint32_t b = std::bit_cast<uint32_t>(f);
    return b == 0x80000000u ? 0 : b;
  }
  static Key keyOf(const TGLCoord& p) { return {bitsOf(p.x), bitsOf(p.y), bitsOf(p.z)}; }
  // Round coordinates have many zero low bits (1.0f is 0x3F800000), and multiplying by an odd
  // number leaves those low bits zero. The shifts fold high bits down to where the slot mask
  // looks; without them such positions would crowd into a few slots.
  static size_t hash(const Key& k) {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ k.y) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 32) ^ k.z) * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
  // Slot numbers depend on the table size, so everything is inserted afresh. No keys are compared,
  // since the stored vertices already differ from one another.
  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (size_t v = 0; v < positions_.size(); ++v) {
      size_t i = hash(keyOf(positions_[v])) & (slots_.size() - 1);
      while (slots_[i]) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = static_cast<uint32_t>(v + 1);
    }
  }

  Tvertices& positions_;
  std::vector<uint32_t> slots_; // vertex index + 1; 0 is empty
};

MeshParse emptyParse() {
  MeshParse out;
  out.model.groups.emplace_back();
  out.model.groups.back().name = "Unnamed group0";
  out.model.everyFaceQuad = false; // an STL is a triangle mesh
  return out;
}

// The result carries no group, so anything parsed before the failure is dropped.
MeshParse refused(std::string reason) {
  MeshParse out;
  out.error = std::move(reason);
  return out;
}

bool finite(const TGLCoord& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A corner that is not a finite position (NaN or infinity) has no place in a mesh: nothing could
// be computed from it, and no file written from it could be read back.
std::string nonFiniteCorner(uint64_t triangle) {
  return "Triangle " + std::to_string(triangle + 1) +
         " of the STL file has a corner that is not a finite number.";
}

// ---------------------------------------------------------------------------------------------
// Binary

uint32_t le32(const char* p) {
  // Unsigned bytes keep a value of 0x80 or more from sign-extending over the higher bits. Reading
  // bytewise also works at any alignment.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t declaredTriangles(std::string_view bytes) {
  return bytes.size() >= kBinaryPrologue ? le32(bytes.data() + kHeaderBytes) : 0;
}

MeshParse parseBinary(std::string_view bytes) {
  if (bytes.size() < kBinaryPrologue)
    return refused("The file is too short for an STL file (" + std::to_string(bytes.size()) +
                   " bytes).");
  const uint64_t count = declaredTriangles(bytes);
  const uint64_t present = (bytes.size() - kBinaryPrologue) / kBinaryTriangle;
  if (count > present)
    return refused("The STL file declares " + std::to_string(count) + " triangles but holds " +
                   std::to_string(present) + ".");
  if (count == 0) return refused("The STL file holds no triangles.");
  if (count > kMaxTriangles) return refused("The STL file has too many triangles.");

  MeshParse out = emptyParse();
  TOBJGroup& g = out.model.groups.back();
  g.faces.reserve(static_cast<size_t>(count) * 3);
  Welder welder(g.positions, static_cast<size_t>(count));
  const char* p = bytes.data() + kBinaryPrologue;
  for (uint64_t t = 0; t < count; ++t, p += kBinaryTriangle) {
    for (int corner = 0; corner < 3; ++corner) {
      const char* c = p + 12 + 12 * corner; // after the facet normal
      const TGLCoord v{std::bit_cast<float>(le32(c)), std::bit_cast<float>(le32(c + 4)),
                       std::bit_cast<float>(le32(c + 8))};
      if (!finite(v)) return refused(nonFiniteCorner(t));
      g.faces.push_back(welder.add(v));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// ASCII

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// `word` must be given in lower case, as only the token is folded.
bool sameWord(std::string_view token, std::string_view word) {
  if (token.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(token[i])) != word[i]) return false;
  return true;
}

// A token quoted in a message: at most 24 bytes, anything unprintable as '?'.
std::string shown(std::string_view token) {
  std::string out = "\"";
  for (char c : token.substr(0, 24)) out += c >= 0x20 && c < 0x7f ? c : '?';
  if (token.size() > 24) out += "...";
  return out + "\"";
}

class Tokens {
public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // Returns a view into the text, not a copy. An empty token means the end of the text, which the
  // callers test for.
  std::string_view next() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    const size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // Stops on the line break without consuming it; next() skips it as white space. Needed because a
  // solid's name may contain any words, even "facet".
  void skipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
  }

private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A whole token as a float; a leading '+' is allowed, as C's strtof allows it.
bool parseFloat(std::string_view token, float& out) {
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  // The whole token must be used, so "1.5mm" fails, and so does "1e99", which is out of range for
  // a float.
  return ec == std::errc() && end == token.data() + token.size();
}

MeshParse parseAscii(std::string_view text) {
  MeshParse out = emptyParse();
  TOBJGroup& g = out.model.groups.back();
  Welder welder(g.positions, 0);
  Tokens tokens(text);
  tokens.next(); // "solid", checked by the caller
  tokens.skipLine();
  std::string error;
  auto expect = [&](std::string_view word) {
    const std::string_view t = tokens.next();
    if (sameWord(t, word)) return true;
    error = "Expected \"" + std::string(word) + "\" in the STL file but found " +
            (t.empty() ? std::string("its end") : shown(t)) + ".";
    return false;
  };
  auto numbers = [&](TGLCoord& v) {
    for (float* f : {&v.x, &v.y, &v.z}) {
      const std::string_view t = tokens.next();
      if (!parseFloat(t, *f)) {
        error = "Expected a number in the STL file but found " +
                (t.empty() ? std::string("its end") : shown(t)) + ".";
        return false;
      }
    }
    return true;
  };
  for (;;) {
    std::string_view t = tokens.next();
    if (sameWord(t, "endsolid")) {
      tokens.skipLine();
      t = tokens.next();
      if (t.empty()) break;
      if (sameWord(t, "solid")) { // files that hold several solids are read as one
        tokens.skipLine();
        continue;
      }
    }
    if (!sameWord(t, "facet"))
      return refused("Expected \"facet\" or \"endsolid\" in the STL file but found " +
                     (t.empty() ? std::string("its end") : shown(t)) + ".");
    TGLCoord normal;
    if (!expect("normal") || !numbers(normal) || !expect("outer") || !expect("loop"))
      return refused(error);
    for (int corner = 0; corner < 3; ++corner) {
      TGLCoord v;
      if (!expect("vertex") || !numbers(v)) return refused(error);
      if (!finite(v)) return refused(nonFiniteCorner(g.faces.size() / 3));
      g.faces.push_back(welder.add(v));
    }
    if (!expect("endloop") || !expect("endfacet")) return refused(error);
    if (g.faces.size() / 3 > kMaxTriangles) return refused("The STL file has too many triangles.");
  }
  if (g.faces.empty()) return refused("The STL file holds no triangles.");
  return out;
}

// Compares the whole first token, so "solidpart" does not count.
bool beginsWithSolid(std::string_view bytes) {
  Tokens tokens(bytes);
  return sameWord(tokens.next(), "solid");
}

// ---------------------------------------------------------------------------------------------
// Writing

void put32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.append(b, 4);
}

void putFloat(std::string& out, float f) {
  put32(out, std::bit_cast<uint32_t>(f));
}

// The unit normal of a triangle, worked out in double; zero for a triangle without area.
TGLCoord facetNormal(const TGLCoord& a, const TGLCoord& b, const TGLCoord& c) {
  // Widening before subtracting keeps the squared products of even the largest floats within
  // double's range. For (0,0,0), (1,0,0), (0,1,0) the result is (0,0,1).
  const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
  const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  // Written as a negation so that a NaN length, for which every comparison is false, is caught
  // too.
  if (!(length > 0) || !std::isfinite(length)) return {};
  return {float(nx / length), float(ny / length), float(nz / length)};
}

void putText(std::string& out, float f) {
  char tmp[32];
  const auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, f);
  // A failed conversion appends an empty range.
  out.append(tmp, ec == std::errc() ? end : tmp);
}

void asciiRow(std::string& out, std::string_view prefix, const TGLCoord& v) {
  out.append(prefix);
  putText(out, v.x), out.push_back(' ');
  putText(out, v.y), out.push_back(' ');
  putText(out, v.z), out.append("\r\n");
}

// Rounds down per object, exactly as emitStl does, because the binary header states this count
// before any triangle is written. Index counts of 4 and 5 give 1 + 1 = 2, not 3; a negative count
// adds nothing.
uint64_t triangleCount(const Scene& scene) {
  uint64_t total = 0;
  for (const TGeosphera& r : scene.objects)
    total += static_cast<uint64_t>(std::max(r.IndexCount, 0)) / 3;
  return total;
}

// Produces the file in pieces: `flush(buffer)` is called whenever the buffer passes a megabyte
// and once at the end, and may empty it. Returns false as soon as a flush does.
template <typename Flush>
bool emitStl(const Scene& scene, StlEncoding encoding, std::string& buffer, Flush flush) {
  constexpr size_t kChunk = 1 << 20;
  const bool ascii = encoding == StlEncoding::Ascii;
  if (ascii) {
    buffer.append("solid kerovan\r\n");
  } else {
    std::string header = "Kerovan binary STL"; // never "solid": that would read as ASCII
    header.resize(kHeaderBytes, '\0');
    buffer.append(header);
    put32(buffer, static_cast<uint32_t>(triangleCount(scene)));
  }
  for (const TGeosphera& r : scene.objects) {
    const size_t corners = static_cast<size_t>(std::max(r.IndexCount, 0)) / 3 * 3;
    // Where the object is drawn: one being placed, and a sketch sphere, keep their place in
    // Offset, as the other writers write them.
    const bool moved = r.Offset[0] != 0 || r.Offset[1] != 0 || r.Offset[2] != 0;
    const auto placed = [&](const TGLCoord& p) {
      return moved ? TGLCoord{p.x + r.Offset[0], p.y + r.Offset[1], p.z + r.Offset[2]} : p;
    };
    for (size_t i = 0; i < corners; i += 3) {
      const TGLCoord a = placed(r.Vertices[r.Faces[i]]);
      const TGLCoord b = placed(r.Vertices[r.Faces[i + 1]]);
      const TGLCoord c = placed(r.Vertices[r.Faces[i + 2]]);
      const TGLCoord n = facetNormal(a, b, c);
      if (ascii) {
        asciiRow(buffer, "  facet normal ", n);
        buffer.append("    outer loop\r\n");
        for (const TGLCoord* v : {&a, &b, &c}) asciiRow(buffer, "      vertex ", *v);
        buffer.append("    endloop\r\n  endfacet\r\n");
      } else {
        for (const TGLCoord* v : {&n, &a, &b, &c})
          putFloat(buffer, v->x), putFloat(buffer, v->y), putFloat(buffer, v->z);
        buffer.append(2, '\0'); // attribute byte count
      }
      if (buffer.size() >= kChunk && !flush(buffer)) return false;
    }
  }
  if (ascii) buffer.append("endsolid kerovan\r\n");
  return flush(buffer);
}

} // namespace

// The exact-size test comes first, so a binary file whose header starts with "solid" is recognised
// without trying ASCII: 12 triangles must make 84 + 600 = 684 bytes. The product is taken in 64
// bits, so no declared count can overflow it.
MeshParse parseStl(std::string_view bytes) {
  const bool binarySize =
      bytes.size() >= kBinaryPrologue &&
      (bytes.size() - kBinaryPrologue) == declaredTriangles(bytes) * kBinaryTriangle;
  if (binarySize || !beginsWithSolid(bytes)) return parseBinary(bytes);
  MeshParse ascii = parseAscii(bytes);
  if (ascii.error.empty()) return ascii;
  // A binary file with "solid" in its header and bytes after its triangles. Text never passes for
  // binary: printable bytes at 80..83 declare over 150 million triangles.
  MeshParse binary = parseBinary(bytes);
  return binary.error.empty() ? binary : ascii;
}

std::string stlBytes(const Scene& scene, StlEncoding encoding) {
  std::string out;
  // This flush leaves the buffer alone, so the entire output piles up in `out`.
  emitStl(scene, encoding, out, [](std::string&) { return true; });
  return out;
}

WriteResult writeStl(const Scene& scene, const std::filesystem::path& path, StlEncoding encoding) {
  WriteResult result;
  if (scene.objects.empty() || scene.objects[0].VertexCount <= 0) {
    result.messages.push_back({MessageKind::Information, kMsgNothingToSave});
    return result;
  }
  for (const TGeosphera& r : scene.objects) {
    const size_t corners = static_cast<size_t>(std::max(r.IndexCount, 0)) / 3 * 3;
    for (size_t i = 0; i < corners; ++i)
      if (!finite(r.Vertices[r.Faces[i]])) {
        result.messages.push_back({MessageKind::Error, nonFiniteText(path)});
        return result;
      }
  }
  if (encoding == StlEncoding::Binary && triangleCount(scene) > 0xFFFFFFFFu) {
    result.messages.push_back({MessageKind::Error, "The scene has too many triangles for STL."});
    return result;
  }
  try {
    AtomicFile file(path);
    if (!file.error()) {
      std::string buffer;
      const bool written = emitStl(scene, encoding, buffer, [&](std::string& b) {
        const bool ok = file.write(b);
        b.clear();
        return ok;
      });
      if (written && file.commit()) {
        result.ok = true;
        return result;
      }
    }
    result.messages.push_back({MessageKind::Error, file.error().value_or("Cannot write file.")});
  } catch (const std::bad_alloc&) {
    result.messages.push_back(
        {MessageKind::Error, fileErrorText("Cannot write file", path, ENOMEM)});
  }
  return result;
}

} // namespace kerovan
