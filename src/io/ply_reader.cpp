/*
 * Turns the bytes of a PLY file into one mesh group. parseHeader() builds a Header of elements and
 * properties, checkCounts() weighs the declared counts against the bytes that follow, and Reader
 * then walks the body once, in the order the header declares. Values hands out one number at a
 * time as a double, so the code above it is the same for text and for both binary orders. Errors
 * travel as strings, an empty one meaning success, and parsePly() drops a half-built model when it
 * gets one.
 */
#include "io/ply_reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kerovan {

namespace {

enum class Type : uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };
enum class Format { Ascii, LittleEndian, BigEndian };

struct Property {
  std::string name;
  Type type = Type::Float32; // the item type of a list
  bool list = false;
  // Used only when list is set: a list is stored as a count of this type followed by that many
  // items of `type`.
  Type countType = Type::UInt8;
};

struct Element {
  std::string name;
  uint64_t count = 0;
  // In header order, which is also the order of the values in a row; Reader refers to a property
  // by its index here.
  std::vector<Property> properties;
};

struct Header {
  Format format = Format::Ascii;
  std::vector<Element> elements;
  // Offset of the first byte after the end_header line and its line feed.
  size_t bodyStart = 0;
};

size_t sizeOf(Type t) {
  switch (t) {
  case Type::Int8:
  case Type::UInt8:
    return 1;
  case Type::Int16:
  case Type::UInt16:
    return 2;
  case Type::Int32:
  case Type::UInt32:
  case Type::Float32:
    return 4;
  case Type::Float64:
    return 8;
  }
  return 0;
}

bool isInteger(Type t) {
  return t != Type::Float32 && t != Type::Float64;
}

// Leaves `out` as it was when the name is unknown. Each type goes by two names, a C one and a
// sized one.
bool typeNamed(std::string_view name, Type& out) {
  static constexpr struct {
    const char* name;
    Type type;
  } kTypes[] = {{"char", Type::Int8},      {"int8", Type::Int8},       {"uchar", Type::UInt8},
                {"uint8", Type::UInt8},    {"short", Type::Int16},     {"int16", Type::Int16},
                {"ushort", Type::UInt16},  {"uint16", Type::UInt16},   {"int", Type::Int32},
                {"int32", Type::Int32},    {"uint", Type::UInt32},     {"uint32", Type::UInt32},
                {"float", Type::Float32},  {"float32", Type::Float32}, {"double", Type::Float64},
                {"float64", Type::Float64}};
  for (const auto& t : kTypes)
    if (name == t.name) return out = t.type, true;
  return false;
}

// The largest value of an integer type, which a colour of that type divides by.
double colourScale(Type t) {
  switch (t) {
  case Type::Int8:
  case Type::UInt8:
    return 255.0;
  case Type::Int16:
  case Type::UInt16:
    return 65535.0;
  case Type::Int32:
  case Type::UInt32:
    return 4294967295.0;
  default:
    return 1.0;
  }
}

// A name or token quoted in a message: at most 24 bytes, anything unprintable as '?'.
std::string shown(std::string_view token) {
  std::string out = "\"";
  // Bytes from 0x80 up are negative where char is signed and above 0x7f where it is not; either
  // way they become '?', so a message stays plain ASCII.
  for (char c : token.substr(0, 24)) out += c >= 0x20 && c < 0x7f ? c : '?';
  if (token.size() > 24) out += "...";
  return out + "\"";
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The views point into the caller's bytes and hold no copy. A run of separators counts as one, so
// no empty word comes out.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Header

// Reads the header into `h`; returns the reason when it is refused.
std::string parseHeader(std::string_view bytes, Header& h) {
  size_t pos = 0;
  bool first = true, formatSeen = false;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    // The last line may lack its line feed; `next` is then the end of the bytes and the loop stops
    // after it.
    const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Moved on before the line is looked at, so that at end_header `pos` already is the start of
    // the body. A binary body may begin with any byte value, so nothing after the line feed may be
    // passed over as white space.
    pos = next;
    const std::vector<std::string_view> w = words(line);
    if (first) {
      if (w.size() != 1 || w[0] != "ply") return "The file is not a PLY file.";
      first = false;
      continue;
    }
    if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
    if (w[0] == "format") {
      if (w.size() != 3 || w[2] != "1.0") return "Unknown PLY format line " + shown(line) + ".";
      if (w[1] == "ascii")
        h.format = Format::Ascii;
      else if (w[1] == "binary_little_endian")
        h.format = Format::LittleEndian;
      else if (w[1] == "binary_big_endian")
        h.format = Format::BigEndian;
      else
        return "Unknown PLY format line " + shown(line) + ".";
      formatSeen = true;
    } else if (w[0] == "element") {
      Element e;
      if (w.size() != 3) return "Malformed PLY element line " + shown(line) + ".";
      // Parsed as unsigned: a minus sign, trailing characters as in "12x" and a count past 64 bits
      // are all refused.
      const auto [p, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), e.count);
      if (ec != std::errc() || p != w[2].data() + w[2].size())
        return "Malformed PLY element line " + shown(line) + ".";
      e.name = std::string(w[1]);
      h.elements.push_back(std::move(e));
    } else if (w[0] == "property") {
      // A property line carries no element name; it belongs to the element line last seen.
      if (h.elements.empty()) return "A PLY property comes before any element.";
      Property p;
      bool known = false;
      if (w.size() == 3) {
        known = typeNamed(w[1], p.type);
        p.name = std::string(w[2]);
      } else if (w.size() == 5 && w[1] == "list") {
        p.list = true;
        // The count type must be an integer type, since the count drives the loops that read the
        // items.
        known = typeNamed(w[2], p.countType) && isInteger(p.countType) && typeNamed(w[3], p.type);
        p.name = std::string(w[4]);
      }
      if (!known) return "Unknown PLY property line " + shown(line) + ".";
      h.elements.back().properties.push_back(std::move(p));
    } else if (w[0] == "end_header") {
      // Without this test such a file would be read as ASCII, the default in Header.
      if (!formatSeen) return "The PLY header has no format line.";
      h.bodyStart = pos;
      return {};
    } else {
      return "Unknown PLY header line " + shown(line) + ".";
    }
  }
  return first ? "The file is not a PLY file." : "The PLY header has no end_header line.";
}

// Refuses element counts that the bytes after the header cannot hold, before anything is
// allocated for them. A binary row takes at least its scalars and list counts; an ASCII row at
// least one character and one separator per property.
std::string checkCounts(const Header& h, size_t bodyBytes) {
  uint64_t left = bodyBytes;
  for (const Element& e : h.elements) {
    // Rows without properties take no bytes, so their count cannot be held against the body;
    // skip() passes them without looping. The test also keeps `row` above zero for the division
    // below.
    if (e.count == 0 || e.properties.empty()) continue;
    uint64_t row = 0;
    for (const Property& p : e.properties)
      row += h.format == Format::Ascii ? 2 : sizeOf(p.list ? p.countType : p.type);
    // The last separator of an ASCII file may be missing.
    const uint64_t room = h.format == Format::Ascii ? bodyBytes + 1 : left;
    // Divided, because count * row could wrap around. Three binary floats make a row of 12 bytes:
    // a body of 100 bytes has room for 8 rows, so a count of 9 is refused.
    if (e.count > room / row)
      return "The PLY file declares " + std::to_string(e.count) + " " + shown(e.name) +
             " elements but is too short to hold them.";
    // Cannot go below zero after the test above. Binary elements share the bytes, so 8 rows of 12
    // leave 4 of 100 for the elements that follow; ASCII elements are each held against the whole
    // body.
    if (h.format != Format::Ascii) left -= e.count * row;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Body

// Values of the body, one at a time, in the file's format. Every read fails rather than going
// past the end.
class Values {
public:
  Values(std::string_view body, Format format) : body_(body), format_(format) {}

  // A double holds a value of any of these types exactly. After a failure error() tells the two
  // causes apart: it is set for a malformed token and stays empty when the data ran out.
  bool read(Type t, double& out) {
    if (format_ == Format::Ascii) return readText(t, out);
    const size_t n = sizeOf(t);
    // pos_ never passes the end, so the subtraction cannot wrap.
    if (body_.size() - pos_ < n) return false;
    unsigned char b[8];
    std::memcpy(b, body_.data() + pos_, n);
    pos_ += n;
    // Assemble the value's bits in the machine's order, from either file order.
    uint64_t bits = 0;
    for (size_t i = 0; i < n; ++i) {
      // The most significant byte goes in first: the last one of a little-endian value, the first
      // one of a big-endian value. The bytes 01 02 as a ushort give 0x0201 = 513 or 0x0102 = 258.
      const size_t k = format_ == Format::LittleEndian ? n - 1 - i : i;
      bits = bits << 8 | b[k];
    }
    switch (t) {
    case Type::Int8:
      // The narrowing cast brings the sign back: the byte 0xff becomes -1, not 255.
      out = static_cast<int8_t>(bits);
      break;
    case Type::UInt8:
      out = static_cast<uint8_t>(bits);
      break;
    case Type::Int16:
      out = static_cast<int16_t>(bits);
      break;
    case Type::UInt16:
      out = static_cast<uint16_t>(bits);
      break;
    case Type::Int32:
      out = static_cast<int32_t>(bits);
      break;
    case Type::UInt32:
      out = static_cast<uint32_t>(bits);
      break;
    case Type::Float32:
      out = std::bit_cast<float>(static_cast<uint32_t>(bits));
      break;
    case Type::Float64:
      out = std::bit_cast<double>(bits);
      break;
    }
    return true;
  }

  // Skips `rows` rows of fixed size `rowBytes` at once (binary only). The header check only
  // knew the smallest size of the rows before, so the bytes left are checked again here.
  bool skipBinary(uint64_t rows, size_t rowBytes) {
    // rowBytes must not be zero; skip() returns early for an element without properties. Dividing
    // keeps a huge row count from wrapping around in a product.
    if (rows > (body_.size() - pos_) / rowBytes) return false;
    pos_ += static_cast<size_t>(rows) * rowBytes;
    return true;
  }

  const std::string& error() const { return error_; }

private:
  // A line break is a space like any other, so a row may be spread over several lines or share one
  // with the next.
  bool readText(Type t, double& out) {
    while (pos_ < body_.size() && isSpace(body_[pos_])) ++pos_;
    const size_t start = pos_;
    while (pos_ < body_.size() && !isSpace(body_[pos_])) ++pos_;
    std::string_view token = body_.substr(start, pos_ - start);
    if (token.empty()) return false;
    // std::from_chars takes a minus sign but no plus sign.
    if (token[0] == '+') token.remove_prefix(1);
    const char* first = token.data();
    const char* last = first + token.size();
    if (isInteger(t)) {
      int64_t v = 0;
      const auto [p, ec] = std::from_chars(first, last, v);
      // The whole token must be used up, so "3.0" and "7x" are no integers; fits() then refuses
      // 300 for a uchar.
      if (ec != std::errc() || p != last || !fits(t, v)) return bad(token);
      out = static_cast<double>(v);
    } else if (t == Type::Float32) {
      // Straight to float: through double, a decimal could round twice and miss the nearest float.
      float f = 0;
      const auto [p, ec] = std::from_chars(first, last, f);
      // A number too large for a float, such as 1e40, gives an error code here. "nan" and "inf" do
      // parse; readVertices() refuses them in the positions and colours it takes.
      if (ec != std::errc() || p != last) return bad(token);
      out = f;
    } else {
      const auto [p, ec] = std::from_chars(first, last, out);
      if (ec != std::errc() || p != last) return bad(token);
    }
    return true;
  }
  static bool fits(Type t, int64_t v) {
    switch (t) {
    case Type::Int8:
      return v >= INT8_MIN && v <= INT8_MAX;
    case Type::UInt8:
      return v >= 0 && v <= UINT8_MAX;
    case Type::Int16:
      return v >= INT16_MIN && v <= INT16_MAX;
    case Type::UInt16:
      return v >= 0 && v <= UINT16_MAX;
    case Type::Int32:
      return v >= INT32_MIN && v <= INT32_MAX;
    case Type::UInt32:
      return v >= 0 && v <= int64_t(UINT32_MAX);
    default:
      return true;
    }
  }
  // Returns false so that readText() can pass it on directly as its own failure.
  bool bad(std::string_view token) {
    error_ = "The PLY file holds " + shown(token) + " where a number was expected.";
    return false;
  }

  std::string_view body_;
  Format format_;
  size_t pos_ = 0;
  std::string error_;
};

// Where the vertex element's wanted properties are, by property index (-1: absent).
struct VertexLayout {
  int x = -1, y = -1, z = -1, red = -1, green = -1, blue = -1;
  // Two channels without the third count as no colours at all.
  bool colours() const { return red >= 0 && green >= 0 && blue >= 0; }
};

int propertyIndex(const Element& e, std::string_view name) {
  // Lists do not match but are still counted, so the result is an index into e.properties and row_
  // alike. Of two scalars with the same name the first is taken.
  for (size_t i = 0; i < e.properties.size(); ++i)
    if (!e.properties[i].list && e.properties[i].name == name) return static_cast<int>(i);
  return -1;
}

class Reader {
public:
  // group_ refers to the last group of the model: that group must exist already, and no group may
  // be added while the Reader lives, or the reference would dangle. The header must outlive the
  // Reader too.
  Reader(const Header& h, std::string_view body, MeshParse& out)
      : h_(h), values_(body, h.format), group_(out.model.groups.back()), model_(out.model),
        bodyBytes_(body.size()) {}

  std::string run() {
    const Element* vertex = nullptr;
    const Element* face = nullptr;
    for (const Element& e : h_.elements) {
      const Element** slot = e.name == "vertex" ? &vertex : e.name == "face" ? &face : nullptr;
      if (!slot) continue;
      if (*slot) return "The PLY file has two " + shown(e.name) + " elements.";
      *slot = &e;
    }
    if (!vertex) return "The PLY file has no vertex element.";
    if (vertex->count == 0) return "The PLY file holds no vertices.";
    if (vertex->count > uint64_t(std::numeric_limits<int32_t>::max()))
      return "The PLY file has too many vertices.";
    layout_ = {propertyIndex(*vertex, "x"),     propertyIndex(*vertex, "y"),
               propertyIndex(*vertex, "z"),     propertyIndex(*vertex, "red"),
               propertyIndex(*vertex, "green"), propertyIndex(*vertex, "blue")};
    if (layout_.x < 0 || layout_.y < 0 || layout_.z < 0)
      return "The PLY vertex element has no x, y and z.";
    if (face) {
      for (size_t i = 0; i < face->properties.size(); ++i) {
        const Property& p = face->properties[i];
        // If several lists match, the last one is taken and the others are read past.
        if (p.list && isInteger(p.type) && (p.name == "vertex_indices" || p.name == "vertex_index"))
          indices_ = static_cast<int>(i);
      }
      if (indices_ < 0) return "The PLY face element has no vertex_indices list.";
    }
    // Set before any row is read: the face element may come before the vertex element, and its
    // indices are checked against this count.
    vertexCount_ = vertex->count;

    group_.positions.reserve(static_cast<size_t>(vertex->count));
    if (layout_.colours()) group_.colors.reserve(static_cast<size_t>(vertex->count));
    // A face takes four bytes at the least (a count and three one-byte corners): a face count the
    // bytes cannot back reserves nothing and fails when the data runs out.
    if (face && face->count <= bodyBytes_ / 4) group_.faces.reserve(size_t(face->count) * 3);
    // Unwanted elements take their turn too: the body has no offsets, so an element is reached
    // only by reading past the ones before it.
    for (const Element& e : h_.elements) {
      const std::string error = &e == vertex ? readVertices(e)
                                : &e == face ? readFaces(e)
                                             : skip(e);
      if (!error.empty()) return error;
    }
    return {};
  }

private:
  std::string endsEarly(const Element& e) const {
    // A bad token is the more exact reason, so it goes before the general one.
    if (!values_.error().empty()) return values_.error();
    return "The PLY file ends inside its " + shown(e.name) + " elements.";
  }

  std::string readVertices(const Element& e) {
    // One slot for each property. A list's slot is never filled, nor read, since propertyIndex()
    // passes over lists.
    row_.resize(e.properties.size());
    for (uint64_t i = 0; i < e.count; ++i) {
      for (size_t k = 0; k < e.properties.size(); ++k) {
        const Property& p = e.properties[k];
        if (!p.list) {
          if (!values_.read(p.type, row_[k])) return endsEarly(e);
        } else if (!skipList(p)) {
          return endsEarly(e);
        }
      }
      const TGLCoord p{static_cast<float>(row_[size_t(layout_.x)]),
                       static_cast<float>(row_[size_t(layout_.y)]),
                       static_cast<float>(row_[size_t(layout_.z)])};
      // NaN, infinity, or a double past the float range: no mesh can be made of it.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return "Vertex " + std::to_string(i) + " of the PLY file is not a finite position.";
      group_.positions.push_back(p);
      if (layout_.colours()) {
        auto colour = [&](int k) {
          // A uchar of 51 gives 51 / 255 = 0.2; a float colour is divided by 1 and stays as it is.
          return static_cast<float>(row_[size_t(k)] / colourScale(e.properties[size_t(k)].type));
        };
        const TRGBA c{colour(layout_.red), colour(layout_.green), colour(layout_.blue), 1.0f};
        if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b))
          return "Vertex " + std::to_string(i) +
                 " of the PLY file has a colour that is not a "
                 "finite number.";
        // Done for every vertex or for none, so colors and positions keep the same length.
        group_.colors.push_back(c);
      }
    }
    return {};
  }

  std::string readFaces(const Element& e) {
    for (uint64_t i = 0; i < e.count; ++i) {
      for (size_t k = 0; k < e.properties.size(); ++k) {
        const Property& p = e.properties[k];
        if (static_cast<int>(k) != indices_) {
          double ignored;
          if (p.list ? !skipList(p) : !values_.read(p.type, ignored)) return endsEarly(e);
          continue;
        }
        double count;
        if (!values_.read(p.countType, count)) return endsEarly(e);
        // This also stops a negative count from a signed count type.
        if (count < 3) return "A PLY face has fewer than three corners.";
        // Emptied but not freed, so faces after the first seldom allocate.
        corners_.clear();
        // Nothing is reserved from the count: a false one runs on only until read() finds no more
        // data.
        for (double c = 0; c < count; ++c) {
          double index;
          if (!values_.read(p.type, index)) return endsEarly(e);
          // Tested as a double before the cast, so a negative index never turns into a large
          // unsigned one. With 8 vertices, 0 to 7 pass and 8 is refused.
          if (index < 0 || index >= static_cast<double>(vertexCount_))
            return "A PLY face refers to vertex " + std::to_string(static_cast<int64_t>(index)) +
                   " of " + std::to_string(vertexCount_) + ".";
          corners_.push_back(static_cast<uint32_t>(index));
        }
        // parsePly() starts the flag at true; one face with another number of corners clears it
        // for the whole model.
        if (corners_.size() != 4) model_.everyFaceQuad = false;
        // A polygon is a fan around its first corner.
        for (size_t c = 2; c < corners_.size(); ++c) {
          if (group_.faces.size() / 3 >= kMaxTriangles) return "The PLY file has too many faces.";
          group_.faces.push_back(corners_[0]);
          group_.faces.push_back(corners_[c - 1]);
          group_.faces.push_back(corners_[c]);
        }
      }
    }
    return {};
  }

  std::string skip(const Element& e) {
    if (e.properties.empty()) return {};
    size_t rowBytes = 0;
    // Only a binary element without lists has rows of one size and can be jumped over whole. For a
    // list rowBytes counts a single item, which does no harm because it is then not used.
    bool fixed = h_.format != Format::Ascii;
    for (const Property& p : e.properties) {
      fixed = fixed && !p.list;
      rowBytes += sizeOf(p.type);
    }
    if (fixed) return values_.skipBinary(e.count, rowBytes) ? std::string() : endsEarly(e);
    for (uint64_t i = 0; i < e.count; ++i)
      for (const Property& p : e.properties) {
        double ignored;
        if (p.list ? !skipList(p) : !values_.read(p.type, ignored)) return endsEarly(e);
      }
    return {};
  }

  // Reads past one list; every item read takes bytes, so a huge count ends at the data's end.
  bool skipList(const Property& p) {
    double count, ignored;
    if (!values_.read(p.countType, count)) return false;
    for (double c = 0; c < count; ++c)
      if (!values_.read(p.type, ignored)) return false;
    return true;
  }

  // 2147483647 / 3 = 715827882 triangles, which keeps the number of entries in faces within
  // int32_t.
  static constexpr size_t kMaxTriangles = std::numeric_limits<int32_t>::max() / 3;

  const Header& h_;
  Values values_;
  TOBJGroup& group_;
  TOBJModel& model_;
  VertexLayout layout_;
  int indices_ = -1;
  size_t bodyBytes_;
  uint64_t vertexCount_ = 0;
  std::vector<double> row_;
  std::vector<uint32_t> corners_;
};

} // namespace

MeshParse parsePly(std::string_view bytes) {
  MeshParse out;
  Header h;
  out.error = parseHeader(bytes, h);
  // bodyStart is only meaningful once the header has been accepted, hence the test before it.
  if (out.error.empty()) out.error = checkCounts(h, bytes.size() - h.bodyStart);
  if (!out.error.empty()) return out;
  out.model.groups.emplace_back();
  out.model.groups.back().name = "Unnamed group0";
  out.model.everyFaceQuad = true;
  out.error = Reader(h, bytes.substr(h.bodyStart), out).run();
  // The caller gets either a complete model or an empty one with the reason, never the rows read
  // before the failure.
  if (!out.error.empty()) out.model = TOBJModel{};
  return out;
}

} // namespace kerovan
