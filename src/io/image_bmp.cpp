/*
 * Converts between Picture, with rows from the top down in red, green, blue order, and bitmap
 * bytes, stored in blue, green, red order and usually from the bottom up. Header fields pass
 * through small helpers that fix little-endian order whatever the machine. Decoding judges the
 * header, the size and the bytes present before it allocates, and assigns the caller's picture
 * last, so a refusal leaves that picture as it was.
 */
#include "io/image_bmp.h"

#include <utility>

namespace kerovan {

namespace {

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
// Checks no bounds: the caller must know that at + 1 lies inside b. The uint8_t cast keeps a byte
// of 0x80 or more from being sign-extended into the upper bits.
uint32_t get16(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t get32(std::string_view b, size_t at) {
  return get16(b, at) | get16(b, at + 2) << 16;
}

} // namespace

// The sides are tested before the product, so the multiplication cannot overflow. A full 16384 by
// 16384 picture gives exactly 2^28 and is still allowed.
bool pictureSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= (int64_t(1) << 28);
}

void appendBmpHeader(std::string& s, uint32_t width, uint32_t height, uint16_t bitsPerPixel,
                     uint32_t dataSize) {
  s += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels written below.
  put32(s, 54 + dataSize);
  put32(s, 0);
  put32(s, 54);
  put32(s, 40);
  put32(s, width);
  put32(s, height);
  put16(s, 1);
  put16(s, bitsPerPixel);
  put32(s, 0); // no compression
  put32(s, dataSize);
  put32(s, 2835); // 72 dots per inch
  put32(s, 2835);
  put32(s, 0);
  put32(s, 0);
}

std::string encodeBmp(const Picture& p) {
  // Rounds a row up to a multiple of 4: a width of 5 needs 15 bytes, (15 + 3) & ~3 gives 16, and
  // one zero byte is appended after each row.
  const uint32_t stride = (static_cast<uint32_t>(p.width) * 3 + 3) & ~3u;
  const uint32_t dataSize = stride * static_cast<uint32_t>(p.height);
  std::string s;
  s.reserve(54 + dataSize);
  appendBmpHeader(s, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), 24,
                  dataSize);
  for (int32_t y = p.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* px = p.at(x, y);
      s.push_back(static_cast<char>(px[2]));
      s.push_back(static_cast<char>(px[1]));
      s.push_back(static_cast<char>(px[0]));
    }
    s.append(stride - static_cast<uint32_t>(p.width) * 3, '\0');
  }
  return s;
}

DecodeFault decodeBmpWithFault(std::string_view b, Picture& picture, std::string& error) {
  const auto refuse = [&](DecodeFault fault, const char* text) {
    error = text;
    return fault;
  };
  if (b.size() < 54) return refuse(DecodeFault::HeaderCutShort, "bitmap header cut short");
  // Everything the file stores before its pixels (the rest of a larger info header, a palette,
  // colour masks) is read before anything is judged, so it being cut short comes first.
  const uint32_t dataOffset = get32(b, 10);
  const uint32_t headerSize = get32(b, 14);
  // Summed in 64 bits, since a headerSize near 2^32 would wrap to a small number in 32 bits and
  // pass.
  if (uint64_t(14) + headerSize > b.size() || dataOffset > b.size()) {
    return refuse(DecodeFault::HeaderCutShort, "bitmap cut short before its pixels");
  }
  if (b[0] != 'B' || b[1] != 'M') return refuse(DecodeFault::UnsupportedKind, "not a bitmap file");
  const int32_t width = static_cast<int32_t>(get32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(get32(b, 22));
  const uint32_t bits = get16(b, 28);
  const uint32_t compression = get32(b, 30);
  if (headerSize < 40) return refuse(DecodeFault::Damaged, "bitmap info header too small");
  if (compression != 0) {
    return refuse(DecodeFault::UnsupportedKind, "only uncompressed bitmaps are supported");
  }
  if (bits != 24 && bits != 32) {
    return refuse(DecodeFault::UnsupportedDepth, "only 24- and 32-bit bitmaps are supported");
  }
  // A negative height marks rows stored from the top down.
  const bool topDown = rawHeight < 0;
  // Widened before negating, because -2^31 has no positive counterpart in 32 bits.
  const int64_t height = topDown ? -int64_t(rawHeight) : int64_t(rawHeight);
  if (!pictureSizeAllowed(width, height)) {
    return refuse(DecodeFault::SizeOutOfRange, "bitmap size out of range");
  }
  if (dataOffset < uint64_t(14) + headerSize) {
    return refuse(DecodeFault::Damaged, "bitmap pixels overlap its header");
  }
  const uint64_t bytesPerPixel = bits / 8;
  // The same rounding as in encodeBmp, for 3 or 4 bytes a pixel. The subtraction below cannot
  // wrap, as dataOffset was already held to b.size().
  const uint64_t stride = (uint64_t(width) * bytesPerPixel + 3) & ~uint64_t(3);
  // Checked before the picture is allocated, so a lying header cannot ask for memory the bytes
  // do not back.
  if (stride * uint64_t(height) > b.size() - dataOffset) {
    return refuse(DecodeFault::DataCutShort, "bitmap data cut short");
  }
  Picture p(width, static_cast<int32_t>(height), 3);
  for (int32_t y = 0; y < p.height; ++y) {
    // Maps picture row y to its stored row: in a bottom-up file of height 3, y = 0 reads stored
    // row 2, the last one.
    const size_t row = dataOffset + stride * static_cast<size_t>(topDown ? y : p.height - 1 - y);
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t at = row + static_cast<size_t>(x) * bytesPerPixel;
      uint8_t* px = p.at(x, y);
      px[0] = static_cast<uint8_t>(b[at + 2]);
      px[1] = static_cast<uint8_t>(b[at + 1]);
      px[2] = static_cast<uint8_t>(b[at]);
    }
  }
  picture = std::move(p);
  return DecodeFault::None;
}

bool decodeBmp(std::string_view bytes, Picture& picture, std::string& error) {
  return decodeBmpWithFault(bytes, picture, error) == DecodeFault::None;
}

} // namespace kerovan
